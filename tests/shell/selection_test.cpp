// Selecting a device in the bus tree, showing and hiding pages, the page of a
// configuration file.
#include <gtest/gtest.h>

#include <algorithm>

#include "Scenario.h"

namespace vrx::testing {
namespace {

// An open bus and a tree node put there as the receive tick makes them.
struct Tree {
    ShellWorld& w;
    // Opening the bus in the constructor lets each test add and click nodes at once.
    explicit Tree(ShellWorld& world) : w(world) { w.openBus(); }
    // Each node is a child of the "BUS" root, keyed "ID" plus the decimal address: 0x070005 gives
    // "ID458757". Checked marks the device as alive, and passing false gives a node not heard
    // lately.
    ui::Node* add(uint32_t address, const std::string& text, bool alive = true) {
        ui::Node* n = w.tb().tvwCANbus_.Nodes.Add("BUS", ui::tvwChild, "ID" + std::to_string(address), text);
        n->Checked = alive;
        return n;
    }
    // The click goes through the tree's user path, so the toolbox's click handling runs as it does
    // for a real click.
    void click(ui::Node* n) { w.tb().tvwCANbus_.userClickNode(*n); }
};

// Only whole log lines that match exactly are counted, so a line logged twice counts 2.
size_t Count(const CallLog& log, const std::string& line) {
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
}

// Each case runs in a fresh world, so nothing carries over between labels. The kind comes from the
// label before any " / " user name. A trailing " - L" marks the left side of a dual only when it
// is not inside the user name.
TEST(Selection, KindComesFromTheDeviceLabel) {
    struct Case {
        uint32_t address;
        const char* text;
        uint8_t kind;
        bool mode11, dualLeft, termination;
    } cases[] = {
        {0x090003, "KRM HP - SN: 3", 9, false, false, false},
        {0x0F8005, "KRM Dual - SN: 5 - L", 15, false, true, false},
        {0x0F0005, "KRM Dual - SN: 5 - R / box - L", 15, false, false, false},
        {17, "QMS7", 18, true, false, false},
        {0x070005, "KRM - SN: 5 / QMS7", 7, false, false, false},      // a user name never changes the kind
        {0x070006, "KRM - SN: 6 / ZADevav", 7, false, false, false},
        {0xF00001, "HND_qMOD - SN: 1", 240, false, false, false},
        {0x120004, "7C20RAL - SN: 4", 18, false, false, true},
        {0x100002, "VCUbasic - SN: 2", 16, false, false, true},
        {0x050009, "Unknow 9", 0, false, false, false},
    };
    for (const Case& c : cases) {
        ShellWorld w;
        Tree t(w);
        ui::Node* n = t.add(c.address, c.text);
        t.click(n);
        Protocol& P = w.P();
        EXPECT_EQ(P.DeviceKind, c.kind) << c.text;
        EXPECT_EQ(P.Adresse_Module, c.address) << c.text;
        EXPECT_EQ(P.Mode_11bit, c.mode11) << c.text;
        EXPECT_EQ(w.V().Dual_Left, c.dualLeft) << c.text;
        // The second baudrate is disabled only on the left side of a dual.
        EXPECT_EQ(w.tb().Baudrate(1).Enabled, !c.dualLeft) << c.text;
        EXPECT_EQ(w.tb().CheckQIX_CANterm.Visible, c.termination) << c.text;
        EXPECT_EQ(w.V().FileDeviceKind, c.kind) << c.text;
        // 0x00FF00 (green) marks the node in work.
        EXPECT_EQ(n->BackColor, 0x00FF00u) << c.text;
        EXPECT_TRUE(P.Img.Image_Param[0].Pending) << c.text << ": identification asked";
        EXPECT_TRUE(w.V().Auto_ReadAll) << c.text;
        // A kind with a page logs exactly one line, for example "Select_Form <page> 15 left" for
        // the left side of a dual.
        if (const char* page = Page_Name_Of_Kind(c.kind)) {
            EXPECT_EQ(Count(w.log, "Select_Form " + std::string(page) + " " + std::to_string(c.kind) +
                                       (c.dualLeft ? " left" : "")),
                      1u)
                << c.text;
            EXPECT_TRUE(w.page(page)->Visible) << c.text;
        }
    }
}

// Address 17 uses the fixed request identifier only when the command line lacks "/QMS7". Both
// command lines give kind 18.
TEST(Selection, FixedRequestIdentifierForAddress17WithoutTheOption) {
    for (const char* line : {"", "/QMS7"}) {
        ShellWorld w(line);
        Tree t(w);
        t.click(t.add(17, "7C20RAL - SN: "));
        // std::string(line).empty() is true only for the empty command line.
        EXPECT_EQ(w.P().Fixed_Request_ID, std::string(line).empty()) << line;
        EXPECT_EQ(w.P().DeviceKind, 18);
        EXPECT_EQ(w.tb().CheckQIX_AutoBaudRate.Visible, true);
    }
}

TEST(Selection, KeypadNodeOpensTheKeypadWindow) {
    ShellWorld w;
    Tree t(w);
    w.P().PKP2600NodeID = 0x15;
    // Node address 0x715 together with PKP2600NodeID 0x15 makes this node the keypad.
    t.click(t.add(0x715, "Keypad Idx: 0x15"));
    auto* keypad = dynamic_cast<StandInKeypad*>(w.V().Pages.Find(WINDOW_PKP2600));
    ASSERT_NE(keypad, nullptr);
    EXPECT_TRUE(keypad->Visible);
    EXPECT_EQ(std::string(keypad->Index.Text), "0x15");
    EXPECT_EQ(w.P().DeviceKind, 0);
    EXPECT_FALSE(w.V().Auto_ReadAll) << "a keypad is not read";
    EXPECT_FALSE(w.P().Img.Image_Param[0].Pending) << "nor asked its identification";
}

TEST(Selection, RootAndLostNodes) {
    ShellWorld w;
    Tree t(w);
    ui::Node* krm = t.add(0x070005, "KRM - SN: 5");
    ui::Node* lost = t.add(0x0C0002, "ZADevav - SN: 2", false);
    t.click(krm);
    // The log size after the first selection, so the lost node's click can be shown to log more.
    const size_t selects = w.log.size();

    // The root: nothing at all changes.
    t.click(w.tb().tvwCANbus_.Nodes.Find("BUS"));
    EXPECT_EQ(w.P().DeviceKind, 7);
    EXPECT_EQ(krm->BackColor, 0x00FF00u);
    EXPECT_EQ(w.P().Adresse_Module, 0x070005u);

    // A device not heard lately is selected as any other: its page is shown and
    // it is asked for its identification; when it stays silent the toolbox says
    // so at the identification time-out, and the error log names it.
    w.tb().LabelDevice_.Caption = "MiniKRM1";
    w.P().Img.Image_Param[0].Value = 'M';
    t.click(lost);
    EXPECT_EQ(std::string(w.tb().LabelDevice_.Caption), "No Device Identified");
    EXPECT_EQ(w.P().DeviceKind, 12);
    EXPECT_EQ(lost->BackColor, 0x00FF00u);
    // 0xFFFFFF (white): the node that was green before loses its mark.
    EXPECT_EQ(krm->BackColor, 0xFFFFFFu);
    EXPECT_EQ(Count(w.log, "Select_Form Form_BMS 12"), 1u);
    EXPECT_FALSE(w.page(PAGE_KRM)->Visible);
    EXPECT_TRUE(w.page(PAGE_BMS)->Visible);
    EXPECT_TRUE(w.P().Img.Image_Param[0].Pending) << "identification asked";
    EXPECT_GT(w.log.size(), selects);
    // No simulated device answers at 0x0C0002, so 2500 of virtual time passes the identification
    // time-out.
    w.run(2500);
    EXPECT_EQ(std::string(w.tb().WorkInProgress_.Text), "Timeout from device");
    EXPECT_NE(w.errorLog().find("Timeout from device: ZADevav - SN: 2 not identified"), std::string::npos) << w.errorLog();
}

TEST(Selection, ResetPromptOfAPendingReset) {
    for (int answer : {ui::vbOK, ui::vbCancel}) {
        ShellWorld w;
        // Only the KRM is simulated, so its reset count shows which device received the reset.
        auto& old = w.sim.add(7, 5);
        Tree t(w);
        ui::Node* bms = t.add(0x0C0002, "ZADevav - SN: 2");
        t.click(t.add(0x070005, "KRM - SN: 5"));
        // The KRM is identified and no answer is awaited before the prompt, so the prompt meets an
        // idle protocol.
        w.run(1100);
        ASSERT_TRUE(w.P().Device_Identified());
        ASSERT_FALSE(w.P().Wait_Answer);
        // This colour on BoutonAsk4Reset is what makes the next selection ask about the reset.
        w.tb().BoutonAsk4Reset.BackColor = 0x0080FF;  // a Write All was sent
        w.msg.push(answer);
        t.click(bms);
        ASSERT_EQ(w.msg.count(), 1u);
        EXPECT_EQ(w.msg.last().text, "Device need powercycle. Do you want to reboot it?");
        EXPECT_EQ(w.msg.last().title, "Warning");
        // Masking with 7 keeps only the low three bits, the button set of the box.
        EXPECT_EQ(w.msg.last().style & 7, ui::vbOKCancel);
        EXPECT_EQ(old.resetCount(), answer == ui::vbOK ? 1u : 0u) << "the reset goes to the device it was meant for";
        EXPECT_EQ(w.tb().BoutonAsk4Reset.BackColor, ui::colors::ButtonFace);
        EXPECT_EQ(w.P().DeviceKind, 12);
    }
}

// No keeps the device in work unchanged: its address, selected node, green mark, kind 7, the
// file's 0x42 and the KRM page. Yes moves to the clicked device and drops the file values.
TEST(Selection, OpenConfigurationFileAsksFirst) {
    for (int answer : {ui::vbNo, ui::vbYes}) {
        ShellWorld w;
        Tree t(w);
        t.click(t.add(0x070005, "KRM - SN: 5"));
        w.V().CfgFileLoaded = true;
        w.P().Img.Image_Param[0x20].Value = 0x42;  // a file's value
        w.msg.push(answer);
        ui::Node* bms = t.add(0x0C0002, "ZADevav - SN: 2");
        t.click(bms);
        ASSERT_EQ(w.msg.count(), 1u);
        EXPECT_EQ(w.msg.last().text, "Configuration file is open. Read data from device? This will erase file values.");
        EXPECT_EQ(w.msg.last().title, "Read data autorisation");
        // Last_Message holds the chosen answer as decimal text.
        EXPECT_EQ(w.P().Last_Message, std::to_string(answer));
        EXPECT_EQ(bms->BackColor == 0x00FF00u, answer == ui::vbYes) << "green marks the device in work";
        if (answer == ui::vbNo) {
            EXPECT_EQ(w.P().Adresse_Module, 0x070005u) << "the device in work stays the target";
            // "ID458757" is 0x070005 in decimal, the key Tree::add gives.
            EXPECT_EQ(w.tb().tvwCANbus_.SelectedItem, w.tb().tvwCANbus_.Nodes.Find("ID458757"));
            EXPECT_EQ(w.tb().tvwCANbus_.Nodes.Find("ID458757")->BackColor, 0x00FF00u);
            EXPECT_EQ(w.P().DeviceKind, 7);
            EXPECT_EQ(w.P().Img.Image_Param[0x20].Value, 0x42);
            EXPECT_TRUE(w.page(PAGE_KRM)->Visible);
        } else {
            EXPECT_EQ(w.P().DeviceKind, 12);
            // After Yes the parameter reads 0xFF, so the file's 0x42 is gone.
            EXPECT_EQ(w.P().Img.Image_Param[0x20].Value, 0xFF);
            EXPECT_FALSE(w.page(PAGE_KRM)->Visible);
        }
    }
}

// "No" to the file prompt: what the label names is what the commands reach.
TEST(Selection, NoToTheFilePromptKeepsLabelAndTargetTogether) {
    ShellWorld w;
    TwoDevices s(w);
    s.first_device();
    s.second_device();
    const std::string label = w.tb().LabelDevice_.Caption;
    ASSERT_EQ(label, "MiniKRM1 HW:1.0 FW:2.10.0   S/N:5");
    w.V().CfgFileLoaded = true;
    w.msg.push(ui::vbNo);
    // The click goes to the BMS node while the label still names the KRM with S/N 5.
    w.click(s.bms);
    w.run(1500);
    EXPECT_EQ(std::string(w.tb().LabelDevice_.Caption), label);
    EXPECT_EQ(w.P().Adresse_Module, s.krm.address());

    // The request logs are cleared so that only Read All's traffic is counted.
    s.krm.clearRequests();
    s.bms.clearRequests();
    w.tb().ReadAll_.userClick();
    w.run(1500);
    EXPECT_GT(s.krm.requests().size(), 0u) << "the labelled device is read";
    EXPECT_EQ(s.bms.requests().size(), 0u) << "the clicked one is not";
    EXPECT_EQ(std::string(w.tb().LabelDevice_.Caption), label);
}

// The only device heard is selected by itself; its user name still reaches the
// tree although the selection dropped the first name read (no page reads it here).
TEST(Selection, TheAutomaticallySelectedDeviceGetsItsUserName) {
    ShellWorldOptions o;
    o.standIns = false;
    ShellWorld w(o);
    devsim::SimDevice& krm = w.sim.add(7, 5);
    krm.setUserName("Alice");
    w.openBus();
    w.announce(krm);
    w.run(3000);
    ASSERT_NE(w.node(krm), nullptr);
    EXPECT_EQ(w.tb().tvwCANbus_.SelectedItem, w.node(krm));
    // The trailing spaces are part of the node text.
    EXPECT_EQ(std::string(w.node(krm)->Text), "KRM - SN: 5 / Alice   ");
}

TEST(Selection, ABoxOpenInTheClickNeverRunsTheClickAgain) {
    ShellWorld w;
    Tree t(w);
    ui::Node* bms = t.add(0x0C0002, "ZADevav - SN: 2");
    t.click(t.add(0x070005, "KRM - SN: 5"));
    w.tb().BoutonAsk4Reset.BackColor = 0x0080FF;
    // once limits the callback to the first box it sees, so a prompt opened from inside it would
    // not start a second nesting.
    bool once = false;
    w.msg.whileOpen([&](const ui::MsgBoxCall&) {
        if (once) return;
        once = true;
        // Time passes and the click arrives once more while the box is open.
        w.run(600);
        // The node click is raised again while the first box is still open, to check that the
        // handler is not re-entered.
        w.tb().tvwCANbus_.raiseNodeClick(*bms);
    });
    w.msg.push(ui::vbCancel);
    t.click(bms);
    EXPECT_EQ(w.msg.count(), 1u) << "no second prompt from inside the first";
    EXPECT_EQ(Count(w.log, "Select_Form Form_BMS 12"), 1u);
    EXPECT_EQ(w.P().DeviceKind, 12);
}

TEST(Pages, ShownAndHiddenByKind) {
    ShellWorld w;
    Tree t(w);
    Shell& V = w.V();
    t.click(t.add(0x140001, "DSX4810 - SN: 1"));
    EXPECT_TRUE(w.page(PAGE_DSX4810)->Visible);
    EXPECT_FALSE(V.MDIForm1.ExportDBC.Enabled);
    t.click(t.add(0x0C0002, "ZADevav - SN: 2"));
    EXPECT_FALSE(w.page(PAGE_DSX4810)->Visible) << "the power-distribution page is hidden like the others";
    EXPECT_TRUE(w.page(PAGE_BMS)->Visible);
    EXPECT_FALSE(w.tb().Check_MainTbox_WrtIfNew.Visible);

    // The power-box page shows the "Write If Changed" box with the sending mode in force.
    w.tb().Check_MainTbox_WrtIfNew.Value = ui::vbChecked;
    // AutoSend is false while the box is ticked, so showing the page must set the box from the
    // mode in force, which unticks it.
    V.AutoSend = false;
    t.click(t.add(0x080003, "LUXdim - SN: 3"));
    EXPECT_TRUE(w.page(PAGE_KRM)->Visible);
    EXPECT_FALSE(w.page(PAGE_BMS)->Visible);
    EXPECT_TRUE(V.MDIForm1.ExportDBC.Enabled);
    EXPECT_TRUE(w.tb().Check_MainTbox_WrtIfNew.Visible);
    EXPECT_EQ(w.tb().Check_MainTbox_WrtIfNew.Value, ui::vbUnchecked);
    EXPECT_FALSE(V.AutoSend);
    // Ticking the box sets the sending mode to automatic.
    w.tb().Check_MainTbox_WrtIfNew.userClick();
    EXPECT_TRUE(V.AutoSend);

    // Kind 255 hides every page here and disables ExportDBC.
    w.tb().Hide_Form(255);
    for (const char* name : {PAGE_DSX4810, PAGE_BMS, PAGE_KRM}) EXPECT_FALSE(w.page(name)->Visible) << name;
    EXPECT_FALSE(V.MDIForm1.ExportDBC.Enabled);
}

TEST(Pages, LoadFormulaireShowsTheFilesPage) {
    ShellWorld w;
    Shell& V = w.V();
    std::string file = "/data/unit.LUX";
    uint8_t kind = 8;
    V.MDIForm1.LoadFormulaire(kind, file);
    StandInPage* krm = w.page(PAGE_KRM);
    ASSERT_NE(krm, nullptr);
    EXPECT_TRUE(krm->Visible);
    // The log line carries the kind, "file" and AppState 2.
    EXPECT_EQ(Count(w.log, "Refresh Form_KRM 8 file, AppState 2"), 1u);
    EXPECT_TRUE(V.MDIForm1.ExportDBC.Enabled);
    EXPECT_EQ(std::string(krm->Caption), "Stand-in Form_KRM(/data/unit.LUX)");
    file = "/data/other.LUX";
    V.MDIForm1.LoadFormulaire(kind, file);
    EXPECT_EQ(std::string(krm->Caption), "Stand-in Form_KRM(/data/other.LUX)") << "set whole, never appended to";
    V.FileDeviceKind = 8;
    V.Form_MainToolBox.Update_DashCaption(file);
    EXPECT_EQ(std::string(krm->Caption), "KRM/LuxDim Dash (/data/other.LUX)");

    // Kinds without a page change nothing; kind 240 keeps its caption on Update_DashCaption.
    V.MDIForm1.ExportDBC.Enabled = false;
    // Kinds 0 and 5 have no page: nothing is logged and ExportDBC stays off.
    for (uint8_t k : {uint8_t(0), uint8_t(5)}) {
        const size_t logged = w.log.size();
        V.MDIForm1.LoadFormulaire(k, file);
        EXPECT_EQ(w.log.size(), logged) << int(k);
        EXPECT_FALSE(V.MDIForm1.ExportDBC.Enabled) << int(k);
    }
    // Kind 240 has a page but leaves ExportDBC off.
    kind = 240;
    V.MDIForm1.LoadFormulaire(kind, file);
    StandInPage* hnd = w.page(PAGE_HNDQMOD);
    ASSERT_NE(hnd, nullptr);
    EXPECT_FALSE(V.MDIForm1.ExportDBC.Enabled);
    V.FileDeviceKind = 240;
    V.Form_MainToolBox.Update_DashCaption("x");
    EXPECT_EQ(std::string(hnd->Caption), "Stand-in Form_HNDqMOD(/data/other.LUX)");
}

TEST(Pages, KeypadSetupMenu) {
    ShellWorld w;
    w.V().MDIForm1.PKP2600_Setup.userClick();
    ASSERT_EQ(w.msg.count(), 1u);
    EXPECT_EQ(w.msg.last().text,
              "CAN Bus must be open. For fisrt keypad setting from factory, default baudrate setting is 125kb.");
    // With the bus closed, only the message is shown and the keypad window is never created.
    EXPECT_EQ(w.V().Pages.Find(WINDOW_PKP2600), nullptr);
    w.openBus();
    w.V().MDIForm1.PKP2600_Setup.userClick();
    ASSERT_EQ(w.msg.count(), 2u);
    EXPECT_EQ(w.msg.last().text,
              "If the keypad has not been initialized, the CAN baudrate must be 125kb (BlinkMarine default setting)");
    EXPECT_EQ(w.msg.last().title, "Warning");
    ASSERT_NE(w.V().Pages.Find(WINDOW_PKP2600), nullptr);
    EXPECT_TRUE(w.V().Pages.Find(WINDOW_PKP2600)->form().Visible);
}

}  // namespace
}  // namespace vrx::testing
