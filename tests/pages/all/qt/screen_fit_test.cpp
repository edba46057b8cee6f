// Every page on a laptop screen: with the whole program rendered offscreen, a
// selected device's page never makes the main window larger than the screen,
// and every shown control of every open window can be reached inside the main
// window (the window stands inside the area, its page scrolls where it is larger).
#include <gtest/gtest.h>

// Before any Qt header: the simulator's emit() is no Qt keyword.
#include "AllPages.h"
#include "ShellWorld.h"

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <string>

#include "tests/support/QtShellWorld.h"
#include "ui/qt/QtHost.h"

namespace vrx::testing {
namespace {

struct Screen_Case {
    uint8_t kind;
    const char* commandLine;
};

void PrintTo(const Screen_Case& c, std::ostream* os) { *os << "kind " << int(c.kind) << " " << c.commandLine; }

class ScreenFit : public ::testing::TestWithParam<Screen_Case> {};

// What a window hides: controls of its page outside the part its scroll area can show.
void Expect_All_Reachable(QMainWindow* main, const std::string& where) {
    auto* area = main->findChild<QMdiArea*>();
    ASSERT_NE(area, nullptr);
    const QRect view(QPoint(0, 0), area->viewport()->size());
    for (QMdiSubWindow* sub : area->subWindowList()) {
        if (!sub->isVisible() || sub->isMinimized()) continue;
        const std::string name = where + " " + sub->windowTitle().toStdString();
        EXPECT_TRUE(view.contains(sub->geometry())) << name << ": window outside the area";
        auto* scroll = qobject_cast<QScrollArea*>(sub->widget());
        ASSERT_NE(scroll, nullptr) << name;
        QWidget* client = scroll->widget();
        ASSERT_NE(client, nullptr) << name;
        // The scroll bars reach the whole page.
        const QSize shown = scroll->viewport()->size();
        EXPECT_GE(shown.width() + scroll->horizontalScrollBar()->maximum(), client->width()) << name;
        EXPECT_GE(shown.height() + scroll->verticalScrollBar()->maximum(), client->height()) << name;
        const QRect page(QPoint(0, 0), client->size());
        for (QObject* o : client->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isHidden()) continue;
            EXPECT_TRUE(page.contains(w->geometry()))
                << name << ": " << w->objectName().toStdString() << " at " << w->x() << "," << w->y() << " "
                << w->width() << "x" << w->height() << " outside the page " << client->width() << "x" << client->height();
        }
    }
}

// The offscreen screen (800x600) is smaller than a 1366x768 laptop's: what fits
// there fits on the laptop, and the window asked for 1366x768 is bounded by it.
TEST_P(ScreenFit, EveryControlReachableOnALaptopScreen) {
    App();
    const Screen_Case c = GetParam();
    ui::QtHost* host = nullptr;
    ShellWorldOptions o;
    o.CommandLine = c.commandLine;
    o.standIns = false;
    o.start = false;
    ShellWorld w(With_Qt_Host(host, o));
    devsim::SimDevice& dev = w.sim.add(c.kind, 5);
    Register_All_Pages(w.V());
    w.V().Start();
    QMainWindow* main = Show_Main_Window(*host, 1366, 768);
    ASSERT_NE(main, nullptr);

    w.openBus();
    w.announce(dev);
    w.run(1500);
    if (w.P().Adresse_Module != dev.address()) w.click(dev);
    w.run(6000);
    host->flush();
    QApplication::processEvents();

    // However large the page, the main window stays on the screen.
    const QSize screen = main->screen()->availableGeometry().size();
    EXPECT_LE(main->frameGeometry().width(), screen.width());
    EXPECT_LE(main->frameGeometry().height(), screen.height());
    Expect_All_Reachable(main, "on the screen");

    main->resize(1366, 768);
    QApplication::processEvents();
    host->flush();
    QApplication::processEvents();
    Expect_All_Reachable(main, "asked for 1366x768");
    const std::string file = "screen_kind" + std::to_string(c.kind) + (std::string(c.commandLine).empty() ? "" : "_factory") + ".png";
    EXPECT_TRUE(main->grab().toImage().save(OutputDir() + "/" + QString::fromStdString(file)));
}

INSTANTIATE_TEST_SUITE_P(Pages, ScreenFit,
                         ::testing::Values(Screen_Case{12, ""}, Screen_Case{12, "/ZEVADA"}, Screen_Case{17, "/ZEVADA"},
                                           Screen_Case{21, "/ZEVADA"}, Screen_Case{7, "/ZEVADA"}, Screen_Case{9, "/ZEVADA"},
                                           Screen_Case{15, "/ZEVADA"}, Screen_Case{22, "/ZEVADA"}, Screen_Case{1, "/ZEVADA"},
                                           Screen_Case{18, "/ZEVADA"}, Screen_Case{19, "/ZEVADA"}, Screen_Case{16, "/ZEVADA"},
                                           Screen_Case{240, "/ZEVADA"}, Screen_Case{13, "/ZEVADA"}, Screen_Case{14, "/ZEVADA"},
                                           Screen_Case{20, "/ZEVADA"}),
                         [](const ::testing::TestParamInfo<Screen_Case>& i) {
                             return "kind" + std::to_string(i.param.kind) + (std::string(i.param.commandLine).empty() ? "" : "_factory");
                         });

}  // namespace
}  // namespace vrx::testing
