// The CANopen keypad window against a simulated keypad: exact SDO and NMT frames,
// nothing sent by opening or filling the window, confirmations, and the boot-up
// message that tells the program the keypad's node.
#include <gtest/gtest.h>

#include "pages/powerbox/CanOpenKeypad.h"
#include "pages/powerbox/Form_PKP2600.h"
#include "tests/shell/ShellWorld.h"
#include "tools/devsim/SimKeypad.h"

namespace vrx {
namespace {

using Bytes = std::array<uint8_t, 8>;

// Builds a shell that is not started yet, so the keypad window can be registered before Start,
// then opens the bus and opens the window through the menu as a user would. The simulated keypad
// sits at node 0x15 on the same bus and records every frame it gets.
struct KeypadWorld {
    testing::ShellWorld w{[] {
        testing::ShellWorldOptions o;
        o.start = false;
        return o;
    }()};
    devsim::SimKeypad keypad{w.bus, 0x15};
    Form_PKP2600* win = nullptr;

    KeypadWorld() {
        Register_PKP2600_Window(w.V());
        w.V().Start();
        w.openBus();
        w.run(500);
        // The answer must be queued before the click that raises the warning box, since the box
        // takes its reply from this queue.
        w.msg.push(ui::vbOK);  // the menu's warning
        w.V().MDIForm1.PKP2600_Setup.userClick();
        win = w.V().Pages.Get_As<Form_PKP2600>(WINDOW_PKP2600);
    }
    // Last frame the keypad received; call it only after checking that one arrived, since back()
    // on an empty list is undefined.
    const TrameCAN& last() const { return keypad.received().back(); }
};

// CANopen framing: an expedited one-byte SDO download goes to 0x600 + node, here 0x615, with
// command 0x2F, the object index low byte first (0x2010 as 0x10, 0x20), then the subindex and the
// value. The NMT frame goes to identifier 0 with two bytes, the command and the node.
TEST(CanOpenKeypad, FrameBuilders) {
    const TrameCAN sdo = PKP_SDO_Frame(0x15, 0x2010, 0, 3);
    EXPECT_EQ(sdo.ID, 0x615u);
    EXPECT_EQ(sdo.Flags, 0);
    EXPECT_EQ(sdo.DLC, 8);
    EXPECT_EQ(sdo.Data, (Bytes{0x2F, 0x10, 0x20, 0x00, 0x03, 0, 0, 0}));
    const TrameCAN nmt = PKP_NMT_Frame(NMT_RESET, 0x15);
    EXPECT_EQ(nmt.ID, 0u);
    EXPECT_EQ(nmt.DLC, 2);
    EXPECT_EQ(nmt.Data, (Bytes{0x81, 0x15, 0, 0, 0, 0, 0, 0}));
    // Brightness percent maps into 0..63, and the three cases fit percent × 63 / 100 rounded down:
    // 50 gives 31.5 and so 31, and 1 gives 0. Baudrate codes are not the list index: index 1
    // becomes 2 and index 3 becomes 4.
    EXPECT_EQ(PKP_Brightness(50), 31);
    EXPECT_EQ(PKP_Brightness(100), 63);
    EXPECT_EQ(PKP_Brightness(1), 0);
    EXPECT_EQ(PKP_Baudrate_Code(0), 0);
    EXPECT_EQ(PKP_Baudrate_Code(1), 2);
    EXPECT_EQ(PKP_Baudrate_Code(3), 4);
}

TEST(Form_PKP2600, OpeningSendsNothingAndShowsTheNode) {
    KeypadWorld k;
    ASSERT_NE(k.win, nullptr);
    EXPECT_TRUE(k.win->Visible);
    EXPECT_EQ(k.w.msg.last().text,
              "If the keypad has not been initialized, the CAN baudrate must be 125kb (BlinkMarine default setting)");
    // The node list has 128 entries, one per 7-bit node number, with entry 0 named "Not used" and
    // the rest in hex; its selection equals the keypad's node, 0x15.
    EXPECT_EQ(k.win->PKP2600_CANindex().Text.get(), "0x15");
    EXPECT_EQ(k.win->Combo_PKP_Index.ListCount(), 128);
    EXPECT_EQ(k.win->Combo_PKP_Index.List(0), "Not used");
    EXPECT_EQ(k.win->Combo_PKP_Index.List(0x7F), "0x7F");
    EXPECT_EQ(k.win->Combo_PKP_Index.ListIndex, 0x15);
    // The three setting lists show the keypad's factory settings, filled as
    // their captions say, and nothing was sent to show them.
    EXPECT_EQ(k.win->ComboPKP2600_CANbaudrate.ListCount(), 4);
    EXPECT_EQ(k.win->ComboPKP2600_CANbaudrate.Text.get(), "125k");
    EXPECT_EQ(k.win->ComboPKP2600_StUpLED.ListCount(), 3);
    EXPECT_EQ(k.win->ComboPKP2600_StUpLED.Text.get(), "Complete LED Show");
    EXPECT_EQ(k.win->ComboPKP2600_BckLColor.ListCount(), 10);
    EXPECT_EQ(k.win->ComboPKP2600_BckLColor.List(9), "Yellow/green");
    EXPECT_EQ(k.win->ComboPKP2600_BckLColor.Text.get(), "Amber/Orange");
    EXPECT_EQ(k.win->Label_LastSent.Caption.get(), "Nothing sent yet: the lists show the keypad's factory settings.");
    // Showing the window and filling its lists must put no frame on the bus.
    EXPECT_TRUE(k.keypad.received().empty());
}

// Each user action must send exactly one SDO to the keypad's node, carrying the object and
// subindex listed with it. The startup check box is clicked twice, so it sends 1 and then 0; the
// slider at 50 % sends 0x1F, the same 31 that PKP_Brightness gives.
TEST(Form_PKP2600, EachSettingWritesItsObjectToTheKeypad) {
    KeypadWorld k;
    struct Case {
        std::function<void(Form_PKP2600&)> act;
        Bytes data;
    };
    const std::vector<Case> cases = {
        {[](Form_PKP2600& f) { f.CheckPKP2600_ActiveStartup.userClick(); }, {0x2F, 0x12, 0x20, 0, 1, 0, 0, 0}},
        {[](Form_PKP2600& f) { f.CheckPKP2600_ActiveStartup.userClick(); }, {0x2F, 0x12, 0x20, 0, 0, 0, 0, 0}},
        {[](Form_PKP2600& f) { f.ComboPKP2600_StUpLED.userSelect(2); }, {0x2F, 0x14, 0x20, 0, 2, 0, 0, 0}},
        {[](Form_PKP2600& f) { f.ComboPKP2600_BckLColor.userSelect(8); }, {0x2F, 0x03, 0x20, 4, 8, 0, 0, 0}},
        {[](Form_PKP2600& f) { f.SliderPKP2600_BckLBright.userSlide(50); }, {0x2F, 0x03, 0x20, 6, 0x1F, 0, 0, 0}},
        {[](Form_PKP2600& f) { f.SliderPKP2600_LedBright.userSlide(100); }, {0x2F, 0x03, 0x20, 5, 63, 0, 0, 0}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const size_t before = k.keypad.received().size();
        cases[i].act(*k.win);
        ASSERT_EQ(k.keypad.received().size(), before + 1) << i;
        EXPECT_EQ(k.last().ID, 0x615u) << i;
        EXPECT_EQ(k.last().Data, cases[i].data) << i;
    }
    // The simulated keypad keeps what it received, so object 0x2003 holds the last colour and
    // backlight values written.
    EXPECT_EQ(k.keypad.object(0x2003, 4), 8);
    EXPECT_EQ(k.keypad.object(0x2003, 6), 31);
    EXPECT_EQ(k.win->Label_LastSent.Caption.get(), "Sent to keypad 0x15: LED Brightness 100 %");
    // A change made by the program (a refill) sends nothing.
    const size_t before = k.keypad.received().size();
    // Setting ListIndex or Value directly is the program's own refill, not a user event, so no
    // write may follow.
    k.win->ComboPKP2600_BckLColor.ListIndex = 3;
    k.win->SliderPKP2600_LedBright.Value = 10;
    EXPECT_EQ(k.keypad.received().size(), before);
}

// Bit rate and node changes ask for confirmation first. A No leaves the bus silent and puts the
// list back on its previous entry; a Yes writes list index 2 as value 3.
TEST(Form_PKP2600, BitRateAndNodeChangesAskFirst) {
    KeypadWorld k;
    k.w.msg.push(ui::vbNo);
    k.win->ComboPKP2600_CANbaudrate.userSelect(2);
    EXPECT_TRUE(k.keypad.received().empty());
    EXPECT_EQ(k.win->ComboPKP2600_CANbaudrate.ListIndex, 3) << "declined: the list shows what it showed";

    k.w.msg.push(ui::vbYes);
    k.win->ComboPKP2600_CANbaudrate.userSelect(2);
    ASSERT_EQ(k.keypad.received().size(), 1u);
    EXPECT_EQ(k.last().Data, (Bytes{0x2F, 0x10, 0x20, 0, 3, 0, 0, 0}));

    k.w.msg.push(ui::vbNo);
    k.win->Combo_PKP_Index.userSelect(0x20);
    EXPECT_EQ(k.keypad.received().size(), 1u);
    EXPECT_EQ(k.win->Combo_PKP_Index.ListIndex, 0x15);

    // On Yes the new node number goes to object 0x2013, but the frame is addressed to the node the
    // keypad has now, 0x615, and the caption names 0x15 too.
    k.w.msg.push(ui::vbYes);
    k.win->Combo_PKP_Index.userSelect(0x20);
    ASSERT_EQ(k.keypad.received().size(), 2u);
    EXPECT_EQ(k.last().ID, 0x615u);  // still the old node
    EXPECT_EQ(k.last().Data, (Bytes{0x2F, 0x13, 0x20, 0, 0x20, 0, 0, 0}));

    EXPECT_EQ(k.win->Label_LastSent.Caption.get(), "Sent to keypad 0x15: CAN ID device index 0x20");

    // "Default": the keypad gets the default index and the window shows it.
    k.w.msg.push(ui::vbYes);
    // Default writes 0x15 to object 0x2013 and moves the node list back to 0x15.
    k.win->Button_PKP2600_DefaultIndex.userClick();
    ASSERT_EQ(k.keypad.received().size(), 3u);
    EXPECT_EQ(k.last().Data, (Bytes{0x2F, 0x13, 0x20, 0, 0x15, 0, 0, 0}));
    EXPECT_EQ(k.keypad.object(0x2013, 0), 0x15);
    EXPECT_EQ(k.win->Combo_PKP_Index.ListIndex, 0x15);
    EXPECT_EQ(k.win->Combo_PKP_Index.Text.get(), "0x15");
    EXPECT_EQ(k.win->Label_LastSent.Caption.get(), "Sent to keypad 0x15: CAN ID device index 0x15 (default)");
}

// The answer to the broadcast question picks the target: No sends the NMT command to node 0x15
// alone (start, 0x01), Yes sends it to node 0, which addresses all nodes (reset, 0x81), and Cancel
// sends nothing.
TEST(Form_PKP2600, NmtGoesToTheKeypadUnlessABroadcastIsConfirmed) {
    KeypadWorld k;
    k.w.msg.push(ui::vbNo);
    k.win->CommandPKP2600_Start.userClick();
    ASSERT_EQ(k.keypad.received().size(), 1u);
    EXPECT_EQ(k.last().ID, 0u);
    EXPECT_EQ(k.last().DLC, 2);
    EXPECT_EQ(k.last().Data[0], 0x01);
    EXPECT_EQ(k.last().Data[1], 0x15);
    EXPECT_TRUE(k.keypad.operational());

    k.w.msg.push(ui::vbYes);
    k.win->CommandPKP2600_Reset.userClick();
    ASSERT_EQ(k.keypad.received().size(), 2u);
    EXPECT_EQ(k.last().Data[0], 0x81);
    EXPECT_EQ(k.last().Data[1], 0x00);
    EXPECT_EQ(k.keypad.resets(), 1u);

    k.w.msg.push(ui::vbCancel);
    k.win->CommandPKP2600_Reset.userClick();
    EXPECT_EQ(k.keypad.received().size(), 2u);
}

// With the bus closed, no action sends. With the bus open but a node of 200, outside the 1 to 127
// CANopen range, one message box appears naming the node in hex, 0xC8, and nothing is sent.
TEST(Form_PKP2600, ClosedBusOrUnusableNodeSendsNothing) {
    KeypadWorld k;
    k.w.tb().cmdOpen.userClick();  // closes the bus
    ASSERT_FALSE(k.w.P().BusOpen);
    k.win->ComboPKP2600_StUpLED.userSelect(1);
    k.win->CommandPKP2600_Start.userClick();
    EXPECT_TRUE(k.keypad.received().empty());

    k.w.openBus();
    k.w.P().PKP2600NodeID = 200;
    const size_t boxes = k.w.msg.count();
    k.win->ComboPKP2600_StUpLED.userSelect(1);
    EXPECT_TRUE(k.keypad.received().empty());
    EXPECT_EQ(k.w.msg.count(), boxes + 1);
    EXPECT_NE(k.w.msg.last().text.find("0xC8"), std::string::npos);
}

// Only a CANopen boot-up message moves the keypad's node: a standard identifier from 0x701 to
// 0x77F, one data byte, that byte 0. Node 0 (0x700), 0x780, another function code (0x215), an
// extended frame, two bytes or a nonzero byte all leave the node at its default of 21, which is
// 0x15, and add no tree node.
TEST(KeypadBootUp, OnlyACanOpenBootUpMessageMovesTheNode) {
    struct Case {
        uint32_t id;
        bool extended;
        uint8_t dlc, data0;
        bool accepted;
    };
    for (const Case& c : {Case{0x715, false, 1, 0, true}, Case{0x77F, false, 1, 0, true}, Case{0x701, false, 1, 0, true},
                          Case{0x700, false, 1, 0, false}, Case{0x780, false, 1, 0, false},
                          Case{0x215, false, 1, 0, false}, Case{0x715, true, 1, 0, false},
                          Case{0x715, false, 2, 0, false}, Case{0x715, false, 1, 5, false}}) {
        SCOPED_TRACE(c.id);
        // A fresh shell per case, so a node moved by one case cannot carry into the next.
        testing::ShellWorld w;
        w.openBus();
        auto node = w.bus.attachNode([](const TrameCAN&) {});
        TrameCAN f{};
        f.ID = c.id;
        f.Flags = c.extended ? TrameCAN::EXTENDED : 0;
        f.DLC = c.dlc;
        f.Data[0] = c.data0;
        node->transmit(f);
        w.run(200);
        // An accepted frame sets the node to the identifier's low seven bits, 0x715 giving 0x15.
        EXPECT_EQ(w.P().PKP2600NodeID, c.accepted ? uint8_t(c.id & 0x7F) : 21);
        EXPECT_EQ(w.node(c.id) != nullptr, c.accepted);
    }
}

// A second keypad booting at 0x22 moves the node and adds a tree entry under its boot-up
// identifier 0x722; clicking that entry reopens the hidden window on node 0x22 without sending
// anything to that keypad.
TEST(KeypadBootUp, TreeNodeOpensTheWindowOnTheKeypadsNode) {
    KeypadWorld k;
    k.win->Hide();
    devsim::SimKeypad other(k.w.bus, 0x22);
    other.bootUp();
    k.w.run(200);
    EXPECT_EQ(k.w.P().PKP2600NodeID, 0x22);
    ui::Node* n = k.w.node(0x722);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Text.get(), "Keypad Idx: 0x22");
    k.w.tb().tvwCANbus_.userClickNode(*n);
    EXPECT_TRUE(k.win->Visible);
    EXPECT_EQ(k.win->PKP2600_CANindex().Text.get(), "0x22");
    EXPECT_TRUE(other.received().empty());
}

}  // namespace
}  // namespace vrx
