// The program's windows rendered by the Qt host, offscreen, after a whole
// session with two simulated devices: a screenshot for the eye, saved in the
// test output folder.
#include <gtest/gtest.h>

// Before any Qt header: the simulator's emit() is no Qt keyword.
#include "../Scenario.h"

#include <algorithm>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QTest>
#include <QTreeWidget>
#include "tests/support/TestPaths.h"

#include "shell/Form_SuperUser.h"
#include "ui/qt/QtHost.h"
#include "tests/support/QtShellWorld.h"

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
    if (dir.isEmpty()) dir = vrx::test::Build_Test_Output_Dir();
    QDir().mkpath(QString::fromLocal8Bit(dir));
    return QString::fromLocal8Bit(dir);
}

TEST(ShellOnScreen, MainWindowAfterATwoDeviceSession) {
    App();
    ui::QtHost* host = nullptr;
    ShellWorldOptions o;
    o = With_Qt_Host(host, o);
    ShellWorld w(o);
    TwoDevices s(w);
    s.first_device();
    s.second_device();
    s.pick_second();
    w.V().Form_Erreur.Add_Text_Erreur("Retry read Address  57344");
    w.tb().tvwCANbus_.userMouseMove();  // a help text

    QMainWindow* main = Show_Main_Window(*host, 1280, 760);
    ASSERT_NE(main, nullptr);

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
    o = With_Qt_Host(host, o);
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

// The program started in factory mode with its factory page, shown by the Qt host.
struct FactoryShell {
    ui::QtHost* host = nullptr;
    ShellWorld w;
    FactoryShell() : w(Options(host)) {
        w.V().Pages.Register(WINDOW_SUPERUSER, [this] { return std::make_unique<Form_SuperUser>(w.V()); });
        w.V().Start();
    }
    static ShellWorldOptions Options(ui::QtHost*& host) {
        App();
        ShellWorldOptions o;
        o.CommandLine = "/ZEVADA";
        o.start = false;
        return With_Qt_Host(host, o);
    }
};

// Factory mode (the most windows) in a 1024 px main window: every window the shell
// opens is inside the visible area, the factory page in front of the firmware
// window; cascading and tiling keep each window at least its form's size as far as
// the area beside the docked toolbox allows (a larger page scrolls in its window).
TEST(ShellOnScreen, WindowsStayInSightAndKeepTheirSize) {
    FactoryShell f;
    ui::QtHost* host = f.host;
    ShellWorld& w = f.w;
    host->flush();
    QMainWindow* main = host->mainWindow();
    ASSERT_NE(main, nullptr);
    main->resize(1024, 700);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    // The other windows the shell opens: the error log and the help window.
    w.V().Form_Erreur.Add_Text_Erreur("Retry read Address  57344");
    w.V().MDIForm1.Help.userClick();
    host->flush();
    QApplication::processEvents();
    QApplication::processEvents();

    QMdiArea* area = host->mdiArea();
    const QRect visible = area->viewport()->rect();
    QStringList shown;
    for (QMdiSubWindow* sub : area->subWindowList()) {
        if (!sub->isVisible()) continue;
        shown << sub->windowTitle();
        EXPECT_TRUE(visible.contains(sub->geometry())) << sub->windowTitle().toStdString() << " at "
                                                       << sub->geometry().x() << "," << sub->geometry().y() << " "
                                                       << sub->width() << "x" << sub->height() << " in "
                                                       << visible.width() << "x" << visible.height();
    }
    for (const char* title : {"Tool Box", "Error", "Help", "Firmware", "SUPER USER"})
        EXPECT_TRUE(shown.contains(title)) << title;
    const auto stack = area->subWindowList(QMdiArea::StackingOrder);
    auto at = [&](const ui::Form& f) { return stack.indexOf(static_cast<QMdiSubWindow*>(host->windowFor(f))); };
    ui::Form& factory = w.V().Pages.Find(WINDOW_SUPERUSER)->form();
    EXPECT_GT(at(factory), at(w.V().ProtCAN_VRX)) << "the factory page in front of the firmware window";
    main->grab().save(Output_Dir() + "/shell_factory_windows.png");

    auto keeps = [&](const char* how) {
        const QWidget* toolbox = host->windowFor(w.tb());
        for (const ui::Form* f : {static_cast<const ui::Form*>(&w.tb()), static_cast<const ui::Form*>(&w.V().ProtCAN_VRX)}) {
            const QWidget* win = host->windowFor(*f);
            const int room = f == &w.tb() ? area->viewport()->width() : area->viewport()->width() - toolbox->geometry().right() - 1;
            EXPECT_GE(win->width(), std::min(f->Width / 15, room)) << how << " " << f->Name;
            EXPECT_GE(win->height(), std::min(f->Height / 15, area->viewport()->height())) << how << " " << f->Name;
            EXPECT_TRUE(area->viewport()->rect().contains(win->geometry())) << how << " " << f->Name;
            if (f != &w.tb()) {
                EXPECT_FALSE(win->geometry().intersects(toolbox->geometry())) << how << " " << f->Name;
            }
        }
    };
    w.V().MDIForm1.WindowCascade.userClick();
    QApplication::processEvents();
    keeps("cascade");
    w.V().MDIForm1.TileVertical.userClick();
    QApplication::processEvents();
    keeps("tile vertical");
    w.V().MDIForm1.TileHorizontal.userClick();
    QApplication::processEvents();
    keeps("tile horizontal");
}

// The factory page beside a toolbox whose bus is open on an identified device:
// its identity captions, and the toolbox's bus figures each named.
TEST(ShellOnScreen, FactoryPageAndBusFigures) {
    FactoryShell f;
    ui::QtHost* host = f.host;
    ShellWorld& w = f.w;
    devsim::SimDevice& dev = w.sim.add(7, 5);
    w.openBus();
    w.announce(dev);
    w.run(3000);
    QMainWindow* main = Show_Main_Window(*host, 1366, 768);
    ASSERT_NE(main, nullptr);
    auto* su = dynamic_cast<Form_SuperUser*>(w.V().Pages.Find(WINDOW_SUPERUSER));
    ASSERT_NE(su, nullptr);
    su->Show();
    su->ZOrder(0);
    w.P().Bus_Bits = 19098;  // a busy bus: the longest figures the toolbox shows
    w.tb().Timer1_Timer();
    host->flush();
    QApplication::processEvents();
    EXPECT_NE(std::string(w.tb().Label21.Caption).find(" bits  ring "), std::string::npos);
    for (const ui::Label* l : {&su->Label_HWmsb, &su->Label_HWlsb, &su->Label_TDev, &su->Label_SN})
        EXPECT_TRUE(host->widgetFor(*l) && host->widgetFor(*l)->isVisible()) << l->Name;
    main->grab().save(Output_Dir() + "/shell_factory_page.png");
}

}  // namespace
}  // namespace vrx::testing

namespace vrx::testing {
namespace {

// The Window menu lists the open windows: a window covered by a device page,
// such as the factory page, is brought back from there.
TEST(ShellOnScreen, TheWindowMenuBringsBackACoveredWindow) {
    App();
    ui::QtHost* host = nullptr;
    ShellWorldOptions o;
    o.CommandLine = "/ZEVADA";
    o = With_Qt_Host(host, o);
    ShellWorld w(o);
    TwoDevices s(w);
    s.first_device();
    QMainWindow* main = Show_Main_Window(*host, 1366, 768);
    ASSERT_NE(main, nullptr);
    QMdiArea* area = host->mdiArea();
    ui::Form& factory = w.V().Pages.Find(WINDOW_SUPERUSER)->form();
    auto* factoryWindow = static_cast<QMdiSubWindow*>(host->windowFor(factory));
    ASSERT_NE(factoryWindow, nullptr);
    area->setActiveSubWindow(static_cast<QMdiSubWindow*>(host->windowFor(w.tb())));
    QApplication::processEvents();
    ASSERT_NE(area->activeSubWindow(), factoryWindow);

    QMenu* menu = nullptr;
    for (QAction* a : main->menuBar()->actions())
        if (a->menu() && a->text().remove('&') == "Window") menu = a->menu();
    ASSERT_NE(menu, nullptr);
    Q_EMIT menu->aboutToShow();
    QAction* entry = nullptr;
    for (QAction* a : menu->actions())
        if (a->text().endsWith("SUPER USER")) entry = a;
    ASSERT_NE(entry, nullptr) << "no entry for the factory page";
    entry->trigger();
    QApplication::processEvents();
    EXPECT_EQ(area->activeSubWindow(), factoryWindow);
    // Shown again, the list is not doubled.
    Q_EMIT menu->aboutToShow();
    int entries = 0;
    for (QAction* a : menu->actions())
        if (a->text().endsWith("SUPER USER")) ++entries;
    EXPECT_EQ(entries, 1);
}


}  // namespace
}  // namespace vrx::testing
