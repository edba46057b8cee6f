// The program's windows rendered by the Qt host, offscreen, after a whole
// session with two simulated devices: a screenshot for the eye, saved in the
// test output folder.
#include <gtest/gtest.h>

// Before any Qt header: the simulator's emit() is no Qt keyword.
#include "../Scenario.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QTest>
#include <QTreeWidget>

#include "ui/qt/QtHost.h"

namespace vrx::testing {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "shell_qt_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        auto* q = new QApplication(argc, argv);
        QApplication::setApplicationName("VRX_Monitor");
        QApplication::setStyle("Fusion");
        return q;
    }();
    return *a;
}

QString Output_Dir() {
    QByteArray dir = qgetenv("VRX_TEST_OUTPUT");
    if (dir.isEmpty()) dir = VRX_TEST_OUTPUT_DIR;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    return QString::fromLocal8Bit(dir);
}

TEST(ShellOnScreen, MainWindowAfterATwoDeviceSession) {
    App();
    ui::QtHost* host = nullptr;
    ShellWorldOptions o;
    o.beforeShell = [&host](ui::FormRegistry& forms) {
        auto h = std::make_shared<ui::QtHost>(forms);
        h->setQuitOnMainUnload(false);
        host = h.get();
        return std::shared_ptr<void>(h);
    };
    ShellWorld w(o);
    TwoDevices s(w);
    s.first_device();
    s.second_device();
    s.pick_second();
    w.V().Form_Erreur.Add_Text_Erreur("Retry read Address  57344");
    w.tb().tvwCANbus_.userMouseMove();  // a help text

    host->flush();
    QMainWindow* main = host->mainWindow();
    ASSERT_NE(main, nullptr);
    main->resize(1280, 760);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    host->flush();
    QApplication::processEvents();

    EXPECT_EQ(main->windowTitle(), "VRX DoravizV1.22.2");
    EXPECT_EQ(host->windowFor(w.tb())->windowTitle(), "Tool Box");
    auto* tree = qobject_cast<QTreeWidget*>(host->widgetFor(w.tb().tvwCANbus_));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);

    const QString file = Output_Dir() + "/shell_main_window.png";
    EXPECT_TRUE(main->grab().save(file)) << file.toStdString();
}

TEST(ShellOnScreen, MainWindowMenusArrangeAndExit) {
    App();
    ui::QtHost* host = nullptr;
    ShellWorldOptions o;
    o.beforeShell = [&host](ui::FormRegistry& forms) {
        auto h = std::make_shared<ui::QtHost>(forms);
        h->setQuitOnMainUnload(false);
        host = h.get();
        return std::shared_ptr<void>(h);
    };
    ShellWorld w(o);
    host->flush();
    QMainWindow* main = host->mainWindow();
    ASSERT_NE(main, nullptr);
    QApplication::processEvents();
    QStringList titles;
    for (QAction* a : main->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, QStringList({"&File", "&Firmware", "&Window", "&PKP2600 Setup", "&?"}));
    MDIForm1& m = w.V().MDIForm1;
    EXPECT_EQ(m.Height, w.tb().Height + 500);
    m.TileVertical.userClick();
    EXPECT_EQ(m.lastArrange(), ui::vbTileVertical);
    m.PrgExit.userClick();
    EXPECT_FALSE(m.Loaded());
}

}  // namespace
}  // namespace vrx::testing
