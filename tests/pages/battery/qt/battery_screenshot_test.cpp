// The battery page rendered by the Qt host, offscreen, filled from a simulated
// kind-12 unit with its charger board (settings, statistics, history, live
// values). The picture goes to the test output folder for the eye.
#include <gtest/gtest.h>

// Before any Qt header: the simulator's emit() is no Qt keyword.
#include "ShellWorld.h"
#include "pages/battery/Form_BMS.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QWidget>
#include <cstdlib>

#include "ui/qt/QtHost.h"
#include "tests/support/QtShellWorld.h"

namespace vrx::testing {
namespace {

TEST(BatteryScreenshot, PageFilledFromASimulatedUnit) {
    App();
    ui::QtHost* host = nullptr;
    ShellWorldOptions o;
    o.CommandLine = "/ZEVADA";
    o = With_Qt_Host(host, o);
    ShellWorld w(o);
    Register_Battery_Page(w.V());
    devsim::SimDevice& unit = w.sim.add(12, 2);
    w.sim.live(w.clock.nowMs());  // the unit takes its settings and history
    w.openBus();
    w.announce(unit);
    w.run(4000);
    auto* page = dynamic_cast<Form_BMS*>(w.V().Pages.Find(PAGE_BMS));
    ASSERT_NE(page, nullptr);
    page->CommandeBMS_RefreshStat.userClick();
    page->CommandBMS_ReadStat_.userClick();
    for (int i = 0; i < 20; ++i) {
        w.run(100);
        w.sim.live(w.clock.nowMs());
    }
    w.run(100);
    EXPECT_NE(std::string(page->TextBMS_Vaux(0).Text), "Text1");
    EXPECT_NE(std::string(page->TextBMS_Vcell(0).Text), "Vcell1");
    EXPECT_EQ(page->History().size(), 8u);
    EXPECT_EQ(std::string(page->Box(bms::Field::CutOff).Text), "3000");

    ASSERT_NE(Show_Main_Window(*host, 1600, 1150), nullptr);
    QWidget* window = host->windowFor(*page);
    ASSERT_NE(window, nullptr);
    window->resize(QSize(page->Width / 15, page->Height / 15));
    QApplication::processEvents();
    const QString dir = OutputDir();
    QDir().mkpath(dir);
    const QImage shot = window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(dir + "/battery.png"));
}

}  // namespace
}  // namespace vrx::testing
