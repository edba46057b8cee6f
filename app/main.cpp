// VRX_Monitor: builds the windows, hands them to the Qt host and runs the event loop.
#include <QApplication>
#include <clocale>

#include "app/StartWindows.h"
#include "ui/qt/QtHost.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");  // QApplication took the system locale: numbers stay "."
    QApplication::setApplicationName("VRX_Monitor");
    QApplication::setStyle("Fusion");

    vrx::ui::FormRegistry forms;
    vrx::ui::QtHost host(forms);
    vrx::app::Form_MainToolBox toolbox(forms);
    vrx::app::MDIForm1 main(forms, toolbox);
    main.Show();
    return app.exec();
}
