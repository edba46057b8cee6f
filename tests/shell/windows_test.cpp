// The error-log and help windows.
#include <gtest/gtest.h>

#include "ShellWorld.h"

namespace vrx::testing {
namespace {

// The first Add_Text_Erreur loads and shows the log, and each text is appended with CRLF after
// what the box already holds.
TEST(ErrorLog, GrowsAtBothEndsAndStartsAfreshWhenClosed) {
    ShellWorld w;
    Form_Erreur& log = w.V().Form_Erreur;
    const Form_MainToolBox& tb = w.tb();
    EXPECT_FALSE(log.Loaded());

    log.Add_Text_Erreur("A");
    EXPECT_TRUE(log.Loaded());
    EXPECT_TRUE(log.Visible);
    // Top is the toolbox height minus the log height, so both bottoms line up. For example, a
    // toolbox 6000 high and a log 2000 high give Top 4000.
    EXPECT_EQ(log.Top, tb.Height - log.Height) << "bottom edges level";
    EXPECT_EQ(log.Left, log.Width + tb.Width);
    EXPECT_EQ(w.errorLog(), "A\r\n");
    log.Add_Text_Erreur("B");
    EXPECT_EQ(w.errorLog(), "A\r\nB\r\n");
    // The answer decoder's way: its line on top.
    ui::TextBox& text = log.Text_Erreur();
    // Writing straight into the text box is enough, because errorLog reads that box. A prepended
    // line therefore comes before the earlier ones.
    text.Text = "Header Error\r\n" + std::string(text.Text);
    EXPECT_EQ(w.errorLog(), "Header Error\r\nA\r\nB\r\n");

    // Closing unloads the form, so the next Add_Text_Erreur loads it again with an empty box. That
    // is why only "C\r\n" remains.
    log.userClose();
    EXPECT_FALSE(log.Loaded());
    log.Add_Text_Erreur("C");
    EXPECT_EQ(w.errorLog(), "C\r\n");
    EXPECT_TRUE(log.Visible);
}

TEST(Toolbox, LivesAsLongAsTheMainWindow) {
    ShellWorld w;
    w.openBus();
    // The toolbox refuses the user's close: it stays loaded and the bus stays open.
    EXPECT_FALSE(w.tb().userClose());
    EXPECT_TRUE(w.tb().Loaded());
    EXPECT_TRUE(w.P().BusOpen);
}

TEST(HelpWindow, FirstTextCreatesItBesideTheToolbox) {
    ShellWorld w;
    Form_Help& help = w.V().Form_Help;
    const Form_MainToolBox& tb = w.tb();
    EXPECT_EQ(std::string(help.Text_HelpCANsetup.Text), "Empty");
    EXPECT_FALSE(help.Loaded());

    // Hovering over the open button is enough to load and show the help window with that button's
    // text.
    w.tb().cmdOpen.userMouseMove();
    EXPECT_TRUE(help.Loaded());
    EXPECT_TRUE(help.Visible);
    // The help window sits right after the toolbox's width, while the error log sits one log-width
    // further right.
    EXPECT_EQ(help.Left, tb.Width);
    EXPECT_EQ(help.Top, tb.Height - help.Height);
    EXPECT_EQ(std::string(help.Text_HelpCANsetup.Text), "Select interface type and CAN baudrate before open CAN bus.");
    w.tb().tvwCANbus_.userMouseMove();
    EXPECT_EQ(std::string(help.Text_HelpCANsetup.Text),
              "Click on the node for select it and begin to work.\r\nWhen node is selected, all device memory is read.");

    // Closed by hand, it comes back from the "&?" menu with its design text.
    help.userClose();
    EXPECT_FALSE(help.Loaded());
    // Reloading from the menu shows the design text "Empty" again, not the last hover text.
    w.V().MDIForm1.Help.userClick();
    EXPECT_TRUE(help.Loaded());
    EXPECT_TRUE(help.Visible);
    EXPECT_EQ(std::string(help.Text_HelpCANsetup.Text), "Empty");
}

}  // namespace
}  // namespace vrx::testing
