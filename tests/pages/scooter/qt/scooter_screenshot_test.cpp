// The scooter control unit's page rendered by the Qt host, offscreen, filled
// from a simulated unit (settings read, live frames received): a picture for
// the eye in the test output folder.
#include <gtest/gtest.h>

// Before any Qt header: the simulator's emit() is no Qt keyword.
#include "../ScooterWorld.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

#include "ui/qt/QtHost.h"
#include "tests/support/QtShellWorld.h"

namespace vrx::testing {
namespace {

TEST(ScooterOnScreen, PageFilledFromASimulatedUnit) {
    App();
    ui::QtHost* host = nullptr;
    ShellWorldOptions o;
    o.CommandLine = "/TW";
    ShellWorld w(With_Qt_Host(host, o));
    Register_Scooter_Page(w.V());
    devsim::SimDevice& dev = w.sim.add(13, 6);
    dev.setFirmware(6, 2, 0);
    for (int m = 0; m < 3; ++m) {
        const uint8_t mode[7] = {uint8_t(40 + 40 * m), uint8_t(20 * m), uint8_t(50 + 50 * m), uint8_t(15 + 5 * m), 30, 1, 100};
        for (int k = 0; k < 7; ++k) dev.setParam(0x70 + 16 * size_t(m) + size_t(k), mode[k]);
    }
    dev.setParam(0x40, 0x04);
    dev.setParam(0x41, 0xE2);
    dev.setParam(0x37, 0x05);
    w.openBus();
    w.announce(dev);
    w.run(3000);
    for (int t = 0; t < 3; ++t) {
        w.sim.live(w.clock.nowMs());
        w.run(100);
    }
    auto* page = w.V().Pages.Get_As<Form_ZODozav>(PAGE_ZODOZAV);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->Setting_Box("TextVCU_SpeedLim", 2)->userType("22"));  // one box in the edit colour

    ASSERT_NE(Show_Main_Window(*host, 1700, 1000), nullptr);

    QWidget* window = host->windowFor(*page);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    auto* speed = qobject_cast<QLineEdit*>(host->widgetFor(page->TextVCU_Speed));
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->text().toStdString(), page->TextVCU_Speed.Text.get());
    EXPECT_NE(page->TextVCU_Speed.Text.get(), "Speed");
    EXPECT_TRUE(window->grab().save(OutputDir() + "/Form_ZODozav.png"));
}

}  // namespace
}  // namespace vrx::testing
