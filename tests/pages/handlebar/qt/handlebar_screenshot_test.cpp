// The handlebar unit's page rendered by the Qt host, offscreen, filled from a
// simulated unit: a picture for the eye in the test output folder.
#include <gtest/gtest.h>

// Before any Qt header: the simulator's emit() is no Qt keyword.
#include "ShellWorld.h"
#include "pages/handlebar/Form_HNDqMOD.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

#include "ui/qt/QtHost.h"
#include "tests/support/QtShellWorld.h"

namespace vrx::testing {
namespace {

TEST(HandlebarOnScreen, PageFilledFromASimulatedUnit) {
    App();
    ui::QtHost* host = nullptr;
    ShellWorldOptions o;
    ShellWorld w(With_Qt_Host(host, o));
    Register_Handlebar_Page(w.V());
    devsim::SimDevice& dev = w.sim.add(240, 7);
    const uint8_t timings[] = {25, 12, 100, 40};
    for (int i = 0; i < 4; ++i) dev.setParam(0x22 + size_t(i), timings[i]);
    dev.setUserName("Bar 1");
    w.openBus();
    w.announce(dev);
    w.run(3000);
    auto* page = w.V().Pages.Get_As<Form_HNDqMOD>(PAGE_HNDQMOD);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->P2Ppwm.userType("45"));  // one field in the edit colour

    ASSERT_NE(Show_Main_Window(*host, 1000, 700), nullptr);

    QWidget* window = host->windowFor(*page);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    auto* period = qobject_cast<QLineEdit*>(host->widgetFor(page->P2Pperiode));
    ASSERT_NE(period, nullptr);
    EXPECT_EQ(period->text().toStdString(), "100");
    EXPECT_TRUE(window->grab().save(OutputDir() + "/Form_HNDqMOD.png"));
}

}  // namespace
}  // namespace vrx::testing
