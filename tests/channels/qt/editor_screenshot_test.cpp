// The channel editor rendered by the Qt host, offscreen, on a strategy tab with
// values read from a simulated power box. The picture goes to the test output
// folder for the eye; the test checks that the host built the window from the model.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTabBar>
#include <QWidget>
#include <cstdlib>

#include "ChannelsWorld.h"
#include "ui/qt/QtHost.h"
#include "tests/support/QtTestApp.h"

namespace vrx::testing {
namespace {

TEST(EditorScreenshot, StrategyTabOfAPowerBox) {
    App();
    ChannelsWorld x;
    ui::QtHost host(x.forms);
    CANchannels& w = x.w;

    // Values as a Read All of a power box leaves them.
    x.P().DeviceKind = 7;
    x.P().AppState = 1;
    x.received(0xF00008, {3, 6});
    x.received(0xF00100, {0x98, 0xFF, 0x00, 0x12, 0, 0, 0xFF, 0xFF, 'E', 'n', 'g', 'i', 'n', 'e', ' ', ' '});
    x.received(0xF00200, {0x30, 24, 16, 0, 1, 0, 4, 0, 0, 'R', 'P', 'M', ' ', ' ', ' ', ' '});
    x.received(0xF00210, {0x00, 8, 1, 0, 1, 0, 1, 0, 0, 'F', 'l', 'a', 's', 'h', 'S', 'w'});
    x.received(0xF00300, {0, 0, 2, 0x03, 0xE8, 1, 0, 0, 1, 1, 30, 6, 2, 1, 0, 50});
    x.received(0xF00310, {3, 0, 5, 0x01, 0xF4, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100});
    Refresh_Channels(w, x.P());
    x.P().AppState = 0;

    w.Show_Editor();
    ASSERT_TRUE(w.TabStrip_SETUP.userSelectTab(3));
    ASSERT_TRUE(w.Seuil2(1).userType("12"));  // one field in the edit colour
    host.render(w);
    host.flush();
    QApplication::processEvents();

    QWidget* window = host.windowFor(w);
    ASSERT_NE(window, nullptr);
    window->resize(window->sizeHint().expandedTo(QSize(w.Width / 15, w.Height / 15)));
    QApplication::processEvents();
    QWidget* strategy = host.widgetFor(w.Frame_Strategies(0));
    ASSERT_NE(strategy, nullptr);
    EXPECT_TRUE(strategy->isVisible());
    EXPECT_FALSE(host.widgetFor(w.Frame_MSG)->isVisible());
    auto* tabs = host.widgetFor(w.TabStrip_SETUP)->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 8);
    EXPECT_EQ(tabs->currentIndex(), 2);

    const QString dir = OutputDir();
    QDir().mkpath(dir);
    const QImage shot = window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(dir + "/channels_editor_strategy1.png"));
}

}  // namespace
}  // namespace vrx::testing
