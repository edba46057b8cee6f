// The link window's debug log, placement and closing.
#include <gtest/gtest.h>

#include "World.h"

namespace vrx::testing {
namespace {

TEST(LinkWindow, DebugLogOnlyInFactoryModeAndEmptiedPast500Lines) {
    World w;
    w.link.Add_Text_Debug("dropped", true);
    EXPECT_EQ(std::string(w.link.Text_Wdebug.Text), "") << "not ticked";
    w.link.Check_Debug.Value = 1;
    w.link.Add_Text_Debug("dropped", false);
    EXPECT_EQ(w.link.Debug_Lines, 0) << "outside factory mode the counter does not move";

    w.link.Add_Text_Debug("first", true);
    w.link.Add_Text_Debug("second", true);
    EXPECT_EQ(std::string(w.link.Text_Wdebug.Text), "second\r\nfirst\r\n");
    for (int i = 3; i <= 501; ++i) w.link.Add_Text_Debug("line", true);
    EXPECT_EQ(w.link.Debug_Lines, 501);
    w.link.Add_Text_Debug("502nd", true);
    EXPECT_EQ(std::string(w.link.Text_Wdebug.Text), "502nd\r\n");
    EXPECT_EQ(w.link.Debug_Lines, 2);

    w.link.Text_Wdebug.userDblClick();
    EXPECT_EQ(std::string(w.link.Text_Wdebug.Text), "");
}

TEST(LinkWindow, PlacedBesideTheToolboxAndKeptLoadedWhenClosed) {
    World w;
    w.link.Place(3000, 9000, true);
    EXPECT_EQ(int(w.link.Width), 14000);
    EXPECT_EQ(int(w.link.Left), 8000);
    EXPECT_EQ(int(w.link.Top), 9000 - 4200);
    EXPECT_TRUE(w.link.Frame_Debug.Visible);
    w.link.Place(3000, 9000, false);
    EXPECT_EQ(int(w.link.Width), 8000);
    EXPECT_FALSE(w.link.Frame_Debug.Visible);

    w.link.BusOpen = [&] { return w.P.BusOpen; };
    w.P.BusOpen = true;
    w.link.Show();
    w.link.FWTimer1.Enabled = true;
    w.link.WStatus.Text = "- Waiting end of upload";
    w.link.userClose();
    EXPECT_FALSE(w.link.Visible);
    EXPECT_TRUE(w.link.Loaded()) << "the receive timer lives on";
    EXPECT_FALSE(w.link.FWTimer1.Enabled);
    EXPECT_EQ(std::string(w.link.WStatus.Text), "- Waiting end of upload");
}

}  // namespace
}  // namespace vrx::testing
