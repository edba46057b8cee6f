// Event rules of the control model: who caused an event, when events are raised, focus and
// validation, exclusive options, list selection and control arrays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "ui/Ui.h"
#include "ui/testing/Testing.h"

using namespace vrx::ui;
using ::testing::ElementsAre;

namespace {

// Each frame holds its own option buttons, so exclusivity can be checked per container. Combo1
// starts with three items at indices 0 to 2.
struct SampleForm : Form {
    explicit SampleForm(FormRegistry& r) : Form(r, "SampleForm") {
        // Elements 1 to 6 go inside Frame2, so the array's bounds are 1 and 6, not 0-based.
        for (int i = 1; i <= 6; ++i) OutName.add(i, &Frame2);
        Combo1.AddItem("125");
        Combo1.AddItem("250");
        Combo1.AddItem("500");
    }
    TextBox Text1{*this, "Text1"};
    TextBox Text2{*this, "Text2"};
    CommandButton Command1{*this, "Command1"};
    CheckBox Check1{*this, "Check1"};
    ComboBox Combo1{*this, "Combo1"};
    Frame Frame1{*this, "Frame1"};
    Frame Frame2{*this, "Frame2"};
    OptionButton OptA{Frame1, "OptA"};
    OptionButton OptB{Frame1, "OptB"};
    OptionButton OptC{Frame2, "OptC"};
    ControlArray<TextBox> OutName{*this, "OutName"};
};

std::string originName(Origin o) { return o == Origin::User ? "user" : "program"; }

class Events : public ::testing::Test {
protected:
    FormRegistry reg;
    SampleForm f{reg};
    std::vector<std::string> log;
    // Every handler appends "Name.Event" to log, so a test can compare the exact order of events.
    // KeyPress also logs the key code, for example 13 for Enter.
    void record(Control& c) {
        c.onClick([this, &c](Origin o) { log.push_back(c.Name + ".Click/" + originName(o)); });
        c.onGotFocus([this, &c] { log.push_back(c.Name + ".GotFocus"); });
        c.onLostFocus([this, &c] { log.push_back(c.Name + ".LostFocus"); });
        // This handler leaves cancel alone, so recording a control never refuses validation by
        // itself.
        c.onValidate([this, &c](bool&) { log.push_back(c.Name + ".Validate"); });
        c.onKeyPress([this, &c](int& k) { log.push_back(c.Name + ".KeyPress " + std::to_string(k)); });
    }
};

}  // namespace

TEST_F(Events, uiTextChangeCarriesItsOriginAndNeedsARealChange) {
    std::vector<std::string> changes;
    f.Text1.onChange([&](Origin o) { changes.push_back(originName(o) + ":" + f.Text1.Text()); });

    f.Text1.Text = "12";                    // program
    // Assigning the text the box already holds raises no Change, so nothing is recorded here.
    f.Text1.Text = "12";                    // same text: nothing
    // userType raises Change with Origin::User. Set with Origin::User does the same, while plain
    // assignment reports program.
    EXPECT_TRUE(f.Text1.userType("3000"));  // user
    f.Text1.Text.set("7", Origin::User);
    EXPECT_THAT(changes, ElementsAre("program:12", "user:3000", "user:7"));

    // Reading and comparing like form code.
    std::string s = f.Text1.Text;
    EXPECT_EQ(s, "7");
    EXPECT_TRUE(f.Text1.Text == "7");
    EXPECT_TRUE("7" == f.Text1.Text);
    EXPECT_EQ(f.Text1.Text + "V", "7V");
    f.Text2.Text = f.Text1.Text;
    EXPECT_EQ(f.Text2.Text, "7");
}

TEST_F(Events, uiTypingGoesThroughKeyPressAndMaxLength) {
    // An upper-casing filter that swallows blanks, as classic KeyPress handlers do.
    f.Text1.onKeyPress([](int& k) {
        // Setting the key to 0 drops it. With "ab cdef", the blank is dropped and the rest is
        // upper-cased, and MaxLength 4 stops after "ABCD", so E and F never arrive.
        if (k == ' ') k = 0;
        else k = std::toupper(k);
    });
    f.Text1.MaxLength = 4;
    EXPECT_TRUE(f.Text1.userType("ab cdef"));
    EXPECT_EQ(f.Text1.Text, "ABCD");

    f.Text1.Locked = true;
    // A locked box refuses typing, and userType reports that by returning false.
    EXPECT_FALSE(f.Text1.userType("x"));
    f.Text1.Locked = false;
    f.Frame1.Enabled = false;  // containers do not matter to a control outside them
    EXPECT_TRUE(f.Text1.userType("x"));
    f.Enabled = false;  // a disabled form takes no input at all
    EXPECT_FALSE(f.Text1.userType("y"));
    // Only the earlier "x" got through, upper-cased by the filter. The "y" typed into the disabled
    // form was refused.
    EXPECT_EQ(f.Text1.Text, "X");
}

TEST_F(Events, uiEnterAndFocusLossRaiseValidate) {
    record(f.Text1);
    record(f.Text2);
    // userEnter first gives the box focus, then sends key 13. Validate follows because the box is
    // single-line, and no LostFocus is raised since the focus stays.
    EXPECT_TRUE(f.Text1.userEnter());
    EXPECT_THAT(log, ElementsAre("Text1.GotFocus", "Text1.KeyPress 13", "Text1.Validate"));

    log.clear();
    EXPECT_TRUE(f.Text2.userFocus());
    // When focus moves, the old control validates and loses focus before the new one gets it.
    EXPECT_THAT(log, ElementsAre("Text1.Validate", "Text1.LostFocus", "Text2.GotFocus"));

    log.clear();
    EXPECT_TRUE(f.Text2.userBlur());
    EXPECT_THAT(log, ElementsAre("Text2.Validate", "Text2.LostFocus"));
    EXPECT_EQ(f.ActiveControl(), nullptr);

    // A multi-line box takes Enter as a line break, not as a validation.
    log.clear();
    f.Text2.MultiLine = true;
    // Text2 gets the focus back because the blur cleared it. Being multi-line, it receives key 13
    // without a Validate.
    f.Text2.userEnter();
    EXPECT_THAT(log, ElementsAre("Text2.GotFocus", "Text2.KeyPress 13"));
}

TEST_F(Events, uiValidateCancelKeepsTheFocusAndStopsTheClick) {
    record(f.Text1);
    record(f.Command1);
    bool refuse = true;
    // This second Validate handler decides cancel. The recording handler still logs its single
    // "Text1.Validate" entry.
    f.Text1.onValidate([&](bool& cancel) { cancel = refuse; });
    f.Text1.userFocus();
    log.clear();

    // The refused validation blocks the whole click: Command1 gets neither focus nor Click, and
    // userClick returns false.
    EXPECT_FALSE(f.Command1.userClick());
    EXPECT_THAT(log, ElementsAre("Text1.Validate"));
    EXPECT_TRUE(f.Text1.hasFocus());
    EXPECT_FALSE(f.Text1.userBlur());
    EXPECT_TRUE(f.Text1.hasFocus());

    refuse = false;
    log.clear();
    EXPECT_TRUE(f.Command1.userClick());
    EXPECT_THAT(log, ElementsAre("Text1.Validate", "Text1.LostFocus", "Command1.GotFocus", "Command1.Click/user"));

    // A button that does not cause validation lets the focus go without Validate.
    f.Text1.userFocus();
    // The target's CausesValidation set to false skips the leaving control's Validate entirely,
    // even though refuse is true again.
    f.Command1.CausesValidation = false;
    refuse = true;
    log.clear();
    EXPECT_TRUE(f.Command1.userClick());
    EXPECT_THAT(log, ElementsAre("Text1.LostFocus", "Command1.GotFocus", "Command1.Click/user"));
}

TEST_F(Events, uiCheckBoxClickFollowsValueChanges) {
    record(f.Check1);
    // A program change of Value raises Click/program. Repeating the same value raises nothing, and
    // 7 is no check state, so it is refused.
    f.Check1.Value = 1;
    f.Check1.Value = 1;   // same value: nothing
    f.Check1.Value = 7;   // not a check state: refused
    EXPECT_EQ(f.Check1.Value, 1);
    // A user click first gives the box focus, then toggles 1 to 0 and raises Click/user.
    EXPECT_TRUE(f.Check1.userClick());  // 1 -> 0
    // Switching to grayed is a program change, so it raises Click/program. A user click from
    // grayed goes to 1.
    f.Check1.Value = vbGrayed;
    EXPECT_TRUE(f.Check1.userClick());  // grayed -> 1
    EXPECT_EQ(f.Check1.Value, 1);
    f.Check1.Enabled = false;
    // A disabled box takes no click and logs nothing.
    EXPECT_FALSE(f.Check1.userClick());
    EXPECT_THAT(log, ElementsAre("Check1.Click/program", "Check1.GotFocus", "Check1.Click/user", "Check1.Click/program",
                                 "Check1.Click/user"));
    EXPECT_EQ(f.Check1.Value, 1);
}

TEST_F(Events, uiOptionButtonsAreExclusiveWithinTheirContainer) {
    record(f.OptA);
    record(f.OptB);
    record(f.OptC);
    f.OptA.Value = true;
    // OptC is in Frame2, so it forms its own group and setting it leaves OptA selected.
    f.OptC.Value = true;  // another container: OptA stays
    EXPECT_TRUE(f.OptA.Value);
    EXPECT_TRUE(f.OptB.userClick());
    EXPECT_FALSE(f.OptA.Value);  // cleared without an event
    EXPECT_TRUE(f.OptB.Value);
    EXPECT_TRUE(f.OptC.Value);
    // OptB is already selected, so setting it again raises no event.
    f.OptB.Value = true;  // already selected: nothing
    EXPECT_THAT(log, ElementsAre("OptA.Click/program", "OptC.Click/program", "OptB.GotFocus", "OptB.Click/user"));
}

TEST_F(Events, uiListIndexSetsTextAndAlwaysClicks) {
    std::vector<std::string> events;
    f.Combo1.onClick([&](Origin o) { events.push_back("click/" + originName(o) + ":" + f.Combo1.Text()); });
    f.Combo1.onChange([&](Origin o) { events.push_back("change/" + originName(o) + ":" + f.Combo1.Text()); });

    f.Combo1.ListIndex = 1;
    // Unlike Text, ListIndex raises Click even when the index does not change. Text follows the
    // item, here "250".
    f.Combo1.ListIndex = 1;        // classic combo boxes click again
    // Only 0 to 2 and -1 are accepted, so 3 and -2 leave the selection and raise nothing.
    f.Combo1.ListIndex = 3;        // no such item: refused
    f.Combo1.ListIndex = -2;       // refused
    EXPECT_TRUE(f.Combo1.userSelect(2));
    EXPECT_FALSE(f.Combo1.userSelect(5));
    // Typing into a style 0 combo raises Change only and selects no item.
    f.Combo1.userType("1000");     // style 0: edit text, no item
    // Assigning an item's text selects that item: ListIndex becomes 0 and Change is raised, but no
    // Click.
    f.Combo1.Text = "125";         // matches an item: selects it without Click
    EXPECT_EQ(f.Combo1.ListIndex, 0);
    // -1 clears both the selection and the text, and it still raises Click with empty text.
    f.Combo1.ListIndex = -1;
    EXPECT_THAT(events, ElementsAre("click/program:250", "click/program:250", "click/user:500", "change/user:1000",
                                    "change/program:125", "click/program:"));
    EXPECT_EQ(f.Combo1.Text, "");

    // Style 2: the text is the selection; a text that is no item is refused.
    f.Combo1.Style = 2;
    events.clear();
    // Style 2 selects "500" at index 2 with a Click. "42" is no item, so it is refused silently,
    // and typing is refused too.
    f.Combo1.Text = "500";
    f.Combo1.Text = "42";
    EXPECT_FALSE(f.Combo1.userType("x"));
    EXPECT_THAT(events, ElementsAre("click/program:500"));
    EXPECT_EQ(f.Combo1.ListIndex, 2);
}

TEST_F(Events, uiListEditingKeepsTheSelectionOnItsItem) {
    f.Combo1.ListIndex = 1;  // "250"
    // Inserting at 0 pushes the selected "250" from index 1 to 2, so the selection follows its
    // item.
    EXPECT_EQ(f.Combo1.AddItem("1000", 0), 0);
    EXPECT_EQ(f.Combo1.ListIndex, 2);
    EXPECT_EQ(f.Combo1.List(2), "250");
    // The list holds four items here, so index 9 is past the end and AddItem returns -1.
    EXPECT_EQ(f.Combo1.AddItem("x", 9), -1);  // beyond the end: refused
    // Removing item 0 moves the selection back from 2 to 1, which is still "250".
    EXPECT_TRUE(f.Combo1.RemoveItem(0));
    EXPECT_EQ(f.Combo1.ListIndex, 1);
    f.Combo1.List(1) = "256";
    // Renaming the selected item updates Text as well.
    EXPECT_EQ(f.Combo1.Text, "256");
    f.Combo1.ItemData(1) = 0x55;
    EXPECT_EQ(f.Combo1.ItemData(1), 0x55);
    EXPECT_EQ(f.Combo1.List(7).str(), "");  // outside: empty, no crash
    // Writing outside the list is ignored, so the count stays 3.
    f.Combo1.List(7) = "ignored";
    EXPECT_EQ(f.Combo1.ListCount(), 3);
    EXPECT_TRUE(f.Combo1.RemoveItem(1));  // the selected item
    // Removing the selected item leaves no selection.
    EXPECT_EQ(f.Combo1.ListIndex, -1);
    f.Combo1.Clear();
    EXPECT_EQ(f.Combo1.ListCount(), 0);

    ListBox sorted{f, "Sorted"};
    sorted.Sorted = true;
    for (const char* s : {"b", "C", "a"}) sorted.AddItem(s);
    // The sort ignores case: plain character order would put "C" before "a", but the list gives
    // "abC".
    EXPECT_EQ(sorted.List(0) + sorted.List(1) + sorted.List(2), "abC");
}

TEST_F(Events, uiControlArrayHandlersReceiveTheElementIndex) {
    std::vector<std::string> seen;
    // Array handlers receive the element's index, so one handler serves all elements.
    f.OutName.onChange([&](int i, Origin o) { seen.push_back(std::to_string(i) + originName(o)); });
    // Only element 6 refuses to lose focus.
    f.OutName.onValidate([&](int i, bool& cancel) { cancel = (i == 6); });
    EXPECT_EQ(f.OutName.LBound(), 1);
    EXPECT_EQ(f.OutName.UBound(), 6);
    EXPECT_EQ(f.OutName.Count(), 6);
    EXPECT_EQ(f.OutName(3).Index, 3);
    // Both [] and () reach the same element, and the element sits in the container given to add.
    EXPECT_EQ(f.OutName[3].container(), &f.Frame2);

    f.OutName(2).Text = "Horn";
    f.OutName[5].userType("Fan");
    TextBox& late = f.OutName.add(7);  // elements added later get the array's handlers too
    late.Text = "x";
    EXPECT_THAT(seen, ElementsAre("2program", "5user", "7program"));

    f.OutName(6).userFocus();
    EXPECT_FALSE(f.OutName(1).userFocus());  // element 6 refuses to be left
    // () throws for an index that is not in the array, while find returns nullptr instead.
    EXPECT_THROW(f.OutName(0), std::out_of_range);
    EXPECT_EQ(f.OutName.find(0), nullptr);
    EXPECT_TRUE(f.OutName.remove(7));
    // Removing an element also drops it from the form's lookup by name and index.
    EXPECT_EQ(f.find("OutName", 7), nullptr);
}

TEST_F(Events, uiEveryPropertyChangeReachesTheObserverOnce) {
    RecordingObserver obs;
    // The observer is told of every actual property change, including properties that raise no
    // model event.
    reg.setObserver(&obs);
    f.Text1.ToolTipText = "help";  // no model event, still observed
    // Setting the same tooltip again is not reported, so the count stays 1.
    f.Text1.ToolTipText = "help";
    f.Text1.BackColor = 0xC0C0FF;
    // Setting ListIndex changes Combo1's Text as well, and that change is reported once.
    f.Combo1.ListIndex = 0;  // Text follows: observed too
    EXPECT_EQ(obs.count(f.Text1, PropId::ToolTipText), 1u);
    EXPECT_EQ(obs.count(f.Text1, PropId::BackColor), 1u);
    EXPECT_EQ(obs.count(f.Combo1, PropId::Text), 1u);
    // The registry outlives this local observer, so the pointer is cleared before obs goes out of
    // scope.
    reg.setObserver(nullptr);

    // Form code compares properties with plain literals and with each other.
    EXPECT_TRUE(f.Text1.BackColor == 0xC0C0FF);
    EXPECT_TRUE(f.Text1.BackColor != 0xC8FFC8);
    EXPECT_TRUE(f.Combo1.ListIndex < 1 && f.Combo1.ListIndex >= 0);
    EXPECT_TRUE(f.Text1.Text != "x");
    EXPECT_TRUE(f.Text1.FontSize > 8);
    EXPECT_TRUE(f.OptA.Value == false && !f.OptA.Value);
    EXPECT_TRUE(f.Text1.Visible == f.Text2.Visible);
}

TEST(uiRanges, SlidersUpDownsAndProgressBarsStayInRange) {
    FormRegistry reg;
    Form form{reg, "F"};
    Slider s{form, "Slider_Start"};
    s.Min = -63;
    s.Max = 0;
    std::vector<std::string> ev;
    s.onChange([&](Origin o) { ev.push_back("change/" + originName(o) + std::to_string(s.Value)); });
    s.onScroll([&](Origin o) { ev.push_back("scroll/" + originName(o) + std::to_string(s.Value)); });
    // -70 is below Min, so the value is clamped to -63. That is a program change and raises
    // Change.
    s.Value = -70;  // clamped
    EXPECT_EQ(s.Value, -63);
    // Scrolling raises only Scroll events with the user origin.
    s.userScroll(-10);
    s.userScroll(-63);
    // Releasing on -63, the value the slider already holds, raises no Change. Releasing on -4
    // later does.
    s.userSlide(-63);  // released where it started: no Change
    s.userScroll(-5);
    s.userSlide(-4);
    EXPECT_THAT(ev, ElementsAre("change/program-63", "scroll/user-10", "scroll/user-63", "scroll/user-5", "change/user-4"));

    ProgressBar p{form, "PB"};
    p.Value = 150;
    // The default maximum of 100 clamps 150.
    EXPECT_EQ(p.Value, 100);
    p.Max = 50;
    // Lowering Max to 50 pulls the current value down with it.
    EXPECT_EQ(p.Value, 50);

    UpDown u{form, "UD"};
    u.Max = 3;
    u.Value = 3;
    // Without Wrap, a step up at Max keeps 3, yet userUp still returns true.
    EXPECT_TRUE(u.userUp());
    EXPECT_EQ(u.Value, 3);
    u.Wrap = true;
    u.userUp();
    // With Wrap on, a step up past Max goes to 0.
    EXPECT_EQ(u.Value, 0);
}

TEST(uiTabStrip, SelectingATabClicksOnlyOnChange) {
    FormRegistry reg;
    Form form{reg, "F"};
    TabStrip tabs{form, "TabStrip_SETUP"};
    Frame page1{tabs, "Frame_MSG"}, page2{tabs, "Frame_Channels"};
    // This Click handler takes no origin. It runs beside the counting handler below, and both are
    // kept.
    tabs.onClick([&] {
        page1.Visible = tabs.SelectedItem == 1;
        page2.Visible = tabs.SelectedItem == 2;
    });
    int clicks = 0;
    tabs.onClick([&](Origin) { ++clicks; });
    tabs.Tabs.Add("Messages Filter");
    tabs.Tabs.Add("Channels");
    // Adding the first tab selects tab 1 without a Click. Tabs count from 1.
    EXPECT_EQ(tabs.SelectedItem, 1);  // the first tab is selected
    EXPECT_TRUE(tabs.userSelectTab(2));
    EXPECT_FALSE(page1.Visible);
    EXPECT_TRUE(page2.Visible);
    tabs.SelectedItem = 2;
    tabs.SelectedItem = 3;  // no such tab
    EXPECT_FALSE(tabs.userSelectTab(0));
    // Only the user's change to tab 2 clicked: reselecting 2, tab 3 and tab 0 raised nothing.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(tabs.Tabs.Caption(2), "Channels");
}
