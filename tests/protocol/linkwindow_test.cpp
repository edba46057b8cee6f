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
    int asked = 0;
    w.link.Stop_Run_Agreed = [&] {
        ++asked;
        return false;
    };
    // A run going on: closing asks; refused, the run goes on and its window
    // stays, with its progress and its log.
    w.link.Show();
    w.link.FWTimer1.Enabled = true;
    w.link.ProgressBar_Upgrade.Max = 100;
    w.link.ProgressBar_Upgrade.Value = 40;
    w.link.WStatus.Text = "- Waiting end of upload";
    w.link.userClose();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(w.link.Visible);
    EXPECT_TRUE(w.link.Loaded()) << "the receive timer lives on";
    EXPECT_TRUE(w.link.FWTimer1.Enabled) << "the run goes on";
    EXPECT_EQ(int(w.link.ProgressBar_Upgrade.Value), 40);
    EXPECT_EQ(std::string(w.link.WStatus.Text), "- Waiting end of upload");

    // No run: closing asks nothing; the bus open, the log stays; the bus closed,
    // the logs are emptied.
    w.link.FWTimer1.Enabled = false;
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "bus open" : "bus closed");
        w.P.BusOpen = open;
        w.link.Show();
        w.link.userClose();
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(w.link.Visible);
        EXPECT_TRUE(w.link.Loaded());
        EXPECT_EQ(std::string(w.link.WStatus.Text), open ? "- Waiting end of upload" : "");
    }
}

}  // namespace
}  // namespace vrx::testing
