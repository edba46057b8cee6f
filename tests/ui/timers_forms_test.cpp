// Timers on virtual time, forms' life cycle, the tree and the grid.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/Ui.h"
#include "ui/testing/Testing.h"

using namespace vrx::ui;
using ::testing::ElementsAre;

namespace {

struct TimerForm : Form {
    // Both timers belong to this form, so they tick only while it is loaded.
    explicit TimerForm(FormRegistry& r) : Form(r, "Form_MainToolBox") {}
    Timer Timer1{*this, "Timer1"};
    Timer Timer2{*this, "Timer2"};
};

class Timers : public ::testing::Test {
protected:
    // The registry gets the virtual scheduler, so timer ticks happen only when the test calls
    // advance.
    Timers() { reg.setScheduler(&timers); }
    FormRegistry reg;
    // The clock starts at 1000 ms.
    VirtualClock clock{1000};
    VirtualTimers timers{clock};
    ScriptedMsgBox msg;
    TimerForm f{reg};
};

std::vector<std::string> fired(const VirtualTimers& t) {
    std::vector<std::string> v;
    // Each entry is written as "name@time", using the scheduler's own time for that tick.
    for (const auto& e : t.log()) v.push_back(e.name + "@" + std::to_string(e.atMs));
    return v;
}

}  // namespace

TEST_F(Timers, uiTicksFireInTimeOrderOnlyWhileTheFormIsLoaded) {
    f.Timer1.Interval = 200;
    f.Timer2.Interval = 500;
    timers.advance(1000);
    // The time passes with the form unloaded, so no timer runs.
    EXPECT_TRUE(timers.log().empty());  // form not loaded yet

    f.Load();
    std::vector<uint32_t> ticks;
    f.Timer1.onTimer([&] { ticks.push_back(clock.GetTickCount()); });
    timers.advance(1000);
    // Log times count from the scheduler's start, while the clock counts from 1000. So Timer1's
    // first tick is logged at 1200 while the clock reads 2200. At 2000 both timers are due, and
    // Timer1 comes first.
    EXPECT_THAT(fired(timers), ElementsAre("Timer1@1200", "Timer1@1400", "Timer2@1500", "Timer1@1600", "Timer1@1800",
                                           "Timer1@2000", "Timer2@2000"));
    // Only Timer1 has a handler, so only its five ticks are collected.
    EXPECT_THAT(ticks, ElementsAre(2200u, 2400u, 2600u, 2800u, 3000u));  // the clock is at each tick's time
    EXPECT_EQ(clock.GetTickCount(), 3000u);

    f.Timer2.Interval = 0;  // stops
    f.Unload();             // and unloading stops the rest
    timers.advance(1000);
    // Interval 0 and Unload both stop ticking, so the log stays at seven entries.
    EXPECT_EQ(timers.log().size(), 7u);
}

TEST_F(Timers, uiATickIsNotReenteredWhileItsModalBoxLetsTimePass) {
    f.Timer1.Interval = 100;
    f.Timer2.Interval = 150;
    int depth = 0, maxDepth = 0, boxes = 0, timer2 = 0;
    f.Timer1.onTimer([&] {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        // Only the first tick opens a box. While it is open, the user is simulated reading it for
        // 1000 ms.
        if (boxes++ == 0) msg.MsgBox("Timeout from device", vbExclamation, "Warning");
        --depth;
    });
    f.Timer2.onTimer([&] { ++timer2; });
    msg.whileOpen([&](const MsgBoxCall&) { timers.advance(1000); });  // the user reads the box for a second
    f.Load();
    timers.advance(100);

    // Timer1's handler never runs inside itself: its ticks that fall due while the box is open are
    // not run.
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(boxes, 1);
    EXPECT_GE(f.Timer1.dropped(), 9u);  // ticks during the box were dropped, not queued
    // Timer2 keeps ticking while the box is open. Every 150 ms from load up to 1100 gives 150,
    // 300, …, 1050, which is seven ticks.
    EXPECT_EQ(timer2, 7);               // other timers kept running meanwhile
    timers.advance(100);                // afterwards the timer ticks normally again
    // The next tick runs the handler again, but opens no second box.
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(msg.count(), 1u);
    EXPECT_EQ(msg.last().title, "Warning");
}

TEST_F(Timers, uiATimerDisabledInItsOwnTickStops) {
    int n = 0;
    f.Timer1.Interval = 40;
    f.Timer1.onTimer([&] {
        // With interval 40, ticks come at 40, 80 and 120, and the third one disables the timer.
        if (++n == 3) f.Timer1.Enabled = false;
    });
    f.Load();
    timers.advance(1000);
    EXPECT_EQ(n, 3);
    // Re-enabling counts the interval from the moment of enabling, so the next tick comes after 40
    // ms, not 39.
    f.Timer1.Enabled = true;  // restarts the count from now
    timers.advance(39);
    EXPECT_EQ(n, 3);
    timers.advance(1);
    EXPECT_EQ(n, 4);
}

TEST(uiServices, ScriptedServicesAnswerInOrderAndRecord) {
    ScriptedMsgBox msg;
    msg.push(vbNo);
    EXPECT_EQ(msg.MsgBox("Save changes?", vbYesNo + vbQuestion, "VRX"), vbNo);
    // With no queued answer, the box answers vbOK. Every call is still recorded.
    EXPECT_EQ(msg.MsgBox("Done"), vbOK);  // empty queue
    EXPECT_EQ(msg.calls()[0].style, vbYesNo + vbQuestion);
    EXPECT_EQ(msg.last().text, "Done");

    ScriptedFileDialog files;
    files.push("/tmp/a.KRM");
    FileDialogRequest save;
    save.save = true;
    save.defaultExt = "KRM";
    EXPECT_EQ(files.ShowDialog(save), "/tmp/a.KRM");
    // With no queued path, the dialog returns nullopt, which acts as cancel.
    EXPECT_EQ(files.ShowDialog({}), std::nullopt);  // cancel
    EXPECT_TRUE(files.requests()[0].save);

    VirtualClock clock(0xFFFFFF00u);  // the tick count wraps like the system's
    clock.Sleep(0x200);
    // 0xFFFFFF00 plus 0x200 overflows 32 bits and leaves 0x100.
    EXPECT_EQ(clock.GetTickCount(), 0x100u);
    clock.setMicrosPerRead(3);
    uint64_t t0 = clock.Micros();
    // Each Micros read moves time forward by the set 3 µs.
    EXPECT_EQ(clock.Micros() - t0, 3u);
}

TEST(uiForms, LoadShowUnloadAndActivation) {
    FormRegistry reg;
    MDIForm mdi{reg, "MDIForm1"};
    Form a{reg, "Form_KRM"}, b{reg, "Form_BMS"};
    std::vector<std::string> log;
    a.onLoad([&] { log.push_back("a.Load"); });
    a.onActivate([&] { log.push_back("a.Activate"); });
    a.onDeactivate([&] { log.push_back("a.Deactivate"); });
    a.onQueryUnload([&](bool&, int mode) { log.push_back("a.QueryUnload " + std::to_string(mode)); });
    bool keep = true;
    a.onUnload([&](bool& cancel) {
        log.push_back("a.Unload");
        cancel = keep;
    });

    a.Show();
    a.Show();  // already loaded
    b.Show();
    // Closing sends QueryUnload with mode 0, then Unload. Its cancel keeps the form loaded and
    // visible, and userClose returns false.
    EXPECT_FALSE(a.userClose());  // the Unload handler keeps it
    EXPECT_TRUE(a.Visible);
    keep = false;
    // Unload from code sends QueryUnload with mode 1.
    EXPECT_TRUE(a.Unload());
    EXPECT_FALSE(a.Loaded());
    EXPECT_FALSE(a.Visible);
    // A form that is not loaded unloads with no events and still returns true.
    EXPECT_TRUE(a.Unload());  // not loaded: nothing more
    a.Show();
    // Showing b deactivates a. The second a.Show raised nothing, and showing a after its unload
    // loads it again.
    EXPECT_THAT(log, ElementsAre("a.Load", "a.Activate", "a.Deactivate", "a.QueryUnload 0", "a.Unload", "a.QueryUnload 1",
                                 "a.Unload", "a.Load", "a.Activate"));
    EXPECT_EQ(mdi.ActiveForm(), &a);
    EXPECT_THAT(mdi.children(), ElementsAre(&a, &b));
    EXPECT_EQ(reg.find("Form_BMS"), &b);
    EXPECT_EQ(reg.mdi(), &mdi);

    // A modal Show returns when the runner is done with the form.
    Form dlg{reg, "CANStartLength"};
    dlg.MDIChild = false;
    Slider len{dlg, "Slider_Length"};
    // Show(true) hands the form to this runner. Show returns when the runner ends, and isModal is
    // true only inside it.
    reg.setModalRunner([&](Form& shown) {
        EXPECT_TRUE(shown.isModal());
        len.userSlide(4);
        shown.Hide();
    });
    dlg.Show(true);
    EXPECT_FALSE(dlg.isModal());
    EXPECT_EQ(len.Value, 4);
}

TEST(uiTree, KeyedNodesIndicesAndPaths) {
    FormRegistry reg;
    Form form{reg, "Form_MainToolBox"};
    TreeView tvw{form, "tvwCANbus"};
    // A root node has an empty relative key. Indices follow the order of adding, starting at 1.
    Node* bus = tvw.Nodes.Add("", tvwLast, "BUS", "BUS");
    ASSERT_NE(bus, nullptr);
    Node* krm = tvw.Nodes.Add("BUS", tvwChild, "ID458757", "KRM - SN: 5");
    Node* bms = tvw.Nodes.Add("BUS", tvwChild, "ID786433", "ZADevav - SN: 1");
    // A key that is already in the tree, or a relative that does not exist, gives nullptr.
    // LastError tells which case happened.
    EXPECT_EQ(tvw.Nodes.Add("BUS", tvwChild, "ID458757", "again"), nullptr);
    EXPECT_EQ(tvw.Nodes.LastError(), NodeError::DuplicateKey);
    EXPECT_EQ(tvw.Nodes.Add("NOPE", tvwChild, "k", "t"), nullptr);
    EXPECT_EQ(tvw.Nodes.LastError(), NodeError::NoRelative);
    EXPECT_EQ(tvw.Nodes.Find("missing"), nullptr);
    EXPECT_EQ(tvw.Nodes.Count(), 3);
    EXPECT_EQ(krm->Index, 2);
    EXPECT_EQ(bms->Index, 3);
    EXPECT_EQ(bus->Children(), 2);
    EXPECT_EQ(bus->Child()->Next(), bms);
    // FullPath joins the texts from the root down with a backslash.
    EXPECT_EQ(bms->FullPath(), "BUS\\ZADevav - SN: 1");

    std::vector<std::string> clicks;
    tvw.onNodeClick([&](Node& n, Origin o) { clicks.push_back(n.Key + "/" + (o == Origin::User ? "user" : "program")); });
    EXPECT_TRUE(tvw.userClickNode(*krm));
    EXPECT_EQ(tvw.SelectedItem, krm);
    EXPECT_EQ(tvw.SelectedItem->Key, "ID458757");
    // Setting SelectedItem from code raises no NodeClick.
    tvw.SelectedItem = bms;  // raises nothing
    EXPECT_THAT(clicks, ElementsAre("ID458757/user"));

    // Removing the selected node clears the selection; its index is reused, others keep theirs.
    EXPECT_TRUE(tvw.Nodes.Remove("ID786433"));
    EXPECT_EQ(tvw.SelectedItem, nullptr);
    EXPECT_EQ(tvw.Nodes.Item(3), nullptr);
    Node* again = tvw.Nodes.Add(bus, tvwChild, "ID17", "QMS7");
    // The index freed by the removal is given to the next node, while node 2 keeps its index. Add
    // also accepts a Node pointer as the relative.
    EXPECT_EQ(again->Index, 3);
    EXPECT_EQ(krm->Index, 2);
    EXPECT_EQ(tvw.Nodes(2), krm);
    EXPECT_EQ(tvw.Nodes("ID17"), again);
    // Removing a node also removes its children, so the tree is empty.
    EXPECT_TRUE(tvw.Nodes.Remove("BUS"));  // with its children
    EXPECT_EQ(tvw.Nodes.Count(), 0);
    EXPECT_EQ(tvw.Nodes.Find("ID17"), nullptr);
}

TEST(uiGrid, CellsAreSafeToAddressAndSurviveResizing) {
    FormRegistry reg;
    Form form{reg, "Form_BMS"};
    Grid g{form, "MSFlexGrid1"};
    g.Rows = 3;
    g.Cols = 3;
    g.TextMatrix(0, 1) = "Volt";
    g.TextMatrix(2, 2) = "3.3";
    g.CellBackColor(2, 2) = 0x00FF00;
    EXPECT_EQ(g.TextMatrix(0, 1), "Volt");
    // Reading outside the grid gives an empty value, and the write below it is dropped.
    EXPECT_EQ(g.TextMatrix(9, 9).get(), "");  // outside: empty, no crash
    g.TextMatrix(9, 9) = "lost";
    EXPECT_EQ(g.CellBackColor(2, 2), 0x00FF00u);
    EXPECT_EQ(g.CellBackColor(0, 2), colors::ButtonFace);  // fixed row
    EXPECT_EQ(g.CellBackColor(1, 1), colors::WindowBackground);
    g.Rows = 2;
    g.Rows = 4;
    EXPECT_EQ(g.TextMatrix(0, 1), "Volt");
    // Shrinking to 2 rows discards row 2's contents, and growing back brings empty cells.
    EXPECT_EQ(g.TextMatrix(2, 2), "");  // dropped with its row
    g.ColWidth(1) = 1500;
    EXPECT_EQ(g.ColWidth(1), 1500);

    std::vector<std::string> clicks;
    g.onClick([&](Origin o) { clicks.push_back(std::to_string(g.Row) + "," + std::to_string(g.Col) + (o == Origin::User ? "u" : "p")); });
    // A click on a body cell makes it the current Row and Col and raises Click.
    EXPECT_TRUE(g.userClickCell(3, 2));
    // A header click still raises Click, but the current cell stays at 3,2, and only MouseRow
    // shows row 0.
    EXPECT_TRUE(g.userClickCell(0, 1));  // a header: the current cell stays
    EXPECT_EQ(g.MouseRow(), 0);
    // The grid has 4 rows, so row 4 is outside and the click is refused without an event.
    EXPECT_FALSE(g.userClickCell(4, 0));
    EXPECT_THAT(clicks, ElementsAre("3,2u", "3,2u"));
}
