// The yardstick of the start benchmark: a minimal Qt 6 Widgets program with what every
// such program shows (a main window with a menu bar and an MDI area, the Fusion style),
// which reports when its window is on the screen and quits.
#include <QMdiArea>
#include <QMenuBar>

#include "Probe.h"

int main(int argc, char** argv) {
    std::printf("main_ns=%llu\n", vrx::bench::Now_Ns());
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    QMainWindow main;
    main.setCentralWidget(new QMdiArea);
    main.menuBar()->addMenu("&File");
    main.resize(1024, 700);
    return vrx::bench::Show_Report_Quit(app, main);
}
