// The factory page: identity writes, the output test's start, the output
// offset calibration and the C-to-include conversion.
#include <gtest/gtest.h>

#include <filesystem>

#include "../files/FileTestSupport.h"
#include "PowerBoxStandIn.h"
#include "shell/Form_SuperUser.h"

namespace vrx::testing {
namespace {

using vrx::test::Read_All;
using vrx::test::TempDir;
using vrx::test::Write_All;

using Frames = std::vector<std::pair<uint32_t, int>>;

// Write frames (command 1) a device received, as (address, byte).
Frames Writes(const devsim::SimDevice& d) {
    Frames out;
    // Takes command 1 frames only. The address is rebuilt big-endian from Data[1..3] and the value
    // comes from Data[6]. For example, Data 01 F0 00 0A with Data[6] = 2 gives (0xF0000A, 2).
    for (const TrameCAN& f : d.requests())
        if (f.Data[0] == 1) out.emplace_back((uint32_t(f.Data[1]) << 16) | (uint32_t(f.Data[2]) << 8) | f.Data[3], f.Data[6]);
    return out;
}

// start stays false so that the caller can register pages and devices before it calls V().Start()
// itself.
ShellWorldOptions Factory_Mode() {
    ShellWorldOptions o;
    o.CommandLine = "/ZEVADA";
    o.start = false;
    return o;
}

// Factory mode with the real factory page and a power box on the bus, identified.
struct Factory {
    // Members are initialised in declaration order: w exists before dev takes a device from w.sim.
    ShellWorld w{Factory_Mode()};
    StandInPowerBox* krm = nullptr;
    devsim::SimDevice& dev = w.sim.add(7, 5);
    Form_SuperUser* su = nullptr;

    Factory() {
        // Registered before Start, so Start can create the page that Find returns. The pointer
        // dynamic_cast yields nullptr for any other page type, which
        // ShowsBesideTheToolboxWithItsControls checks.
        w.V().Pages.Register(WINDOW_SUPERUSER, [this] { return std::make_unique<Form_SuperUser>(w.V()); });
        // The power box is also set up before Start.
        krm = &Use_Power_Box_Stand_In(w);
        w.V().Start();
        su = dynamic_cast<Form_SuperUser*>(w.V().Pages.Find(WINDOW_SUPERUSER));
        w.openBus();
        w.announce(dev);
        w.run(3000);
        // Requests are cleared after identification, so Writes sees only the frames a test causes.
        dev.clearRequests();
    }
    // The operator types a value and presses Enter.
    void enter(ui::TextBox& box, const std::string& text) {
        box.userType(text);
        // Key code 13 is Enter, which submits the typed value.
        box.userKeyPress(13);
    }
};

TEST(FactoryPage, ShowsBesideTheToolboxWithItsControls) {
    Factory f;
    ASSERT_NE(f.su, nullptr);
    EXPECT_TRUE(f.su->Visible);
    EXPECT_EQ(std::string(f.su->Caption), "SUPER USER");
    EXPECT_EQ(f.su->Left, 9000);
    // Top follows the toolbox height: Height - 1650 - 500.
    EXPECT_EQ(f.su->Top, f.w.tb().Height - 1650 - 500);
    EXPECT_EQ(std::string(f.su->Check_AutoRefreshDevInfo_.ToolTipText), "Rafraichi à chaque demande d'identification");
    EXPECT_EQ(std::string(f.su->Check_AutoIncrement_.Caption), "Auto incrément");
    EXPECT_EQ(std::string(f.su->Command_C2INC.Caption), "Convert C -> INC");
    // The identification poll fills the identity fields.
    EXPECT_EQ(std::string(f.su->Texte_TDev_.Text), "7");
    EXPECT_EQ(std::string(f.su->Texte_HWmsb_.Text), "1");
}

// Each case names its field by member pointer. The serial number is split high byte first: 1000 =
// 0x03E8 gives 0xF0000E = 0x03 and 0xF0000F = 0xE8, while 65535 fills both with 0xFF.
TEST(FactoryPage, IdentityFieldsWriteTheirBytes) {
    struct Case {
        ui::TextBox Form_SuperUser::*box;
        const char* text;
        Frames frames;
    } cases[] = {
        {&Form_SuperUser::Texte_HWmsb_, "2", {{0xF0000A, 2}}},
        {&Form_SuperUser::Texte_HWlsb_, "255", {{0xF0000B, 255}}},
        {&Form_SuperUser::Texte_TDev_, "7", {{0xF0000D, 7}}},
        {&Form_SuperUser::Texte_SN_, "1000", {{0xF0000E, 0x03}, {0xF0000F, 0xE8}}},
        {&Form_SuperUser::Texte_SN_, "65535", {{0xF0000E, 0xFF}, {0xF0000F, 0xFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Factory f;
        f.enter(f.su->*c.box, c.text);
        f.w.run(500);
        EXPECT_EQ(Writes(f.dev), c.frames);
        EXPECT_EQ(f.w.msg.count(), 0u);
        // The parameter index is the address minus 0xF00000, for example 0xF0000E gives 14.
        for (const auto& [address, value] : c.frames) EXPECT_EQ(f.dev.param(address - 0xF00000), value);
    }
}

// Each identity field has its caption over it, inside the identity frame.
TEST(FactoryPage, IdentityFieldsAreLabelled) {
    Factory f;
    Form_SuperUser& su = *f.su;
    struct Case {
        ui::Label& label;
        ui::TextBox& box;
        const char* caption;
    } cases[] = {{su.Label_HWmsb, su.Texte_HWmsb_, "HW msb"},
                 {su.Label_HWlsb, su.Texte_HWlsb_, "HW lsb"},
                 {su.Label_TDev, su.Texte_TDev_, "Type"},
                 {su.Label_SN, su.Texte_SN_, "Num Serie"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(c.label.Caption.get(), c.caption);
        EXPECT_TRUE(c.label.Visible);
        // Same container and same Left: the label sits directly over its field.
        EXPECT_EQ(c.label.container(), c.box.container());
        EXPECT_EQ(c.label.Left, c.box.Left);
        // The label's bottom edge may not pass the field's top edge.
        EXPECT_LE(c.label.Top + c.label.Height, c.box.Top);
        EXPECT_GE(c.label.Top, 0);
        EXPECT_LE(c.label.Width, c.box.Width);
    }
    // Nothing of the frame below the fields runs into them.
    for (ui::CheckBox* b : {&su.Check_AutoRefreshDevInfo_, &su.Check_AutoIncrement_, &su.Check_AutoSendSN_}) {
        // Each check box starts below the serial number field and ends inside the frame.
        EXPECT_GE(b->Top, su.Texte_SN_.Top + su.Texte_SN_.Height);
        EXPECT_LE(b->Top + b->Height, su.Frame_DeviceInfo.Height);
    }
}

// A serial number written from the page is the one the tree names once the
// device holds it; a locked device refuses it and the tree keeps the old one.
TEST(FactoryPage, SerialNumberWrittenShowsInTheTree) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        Factory f;
        ui::Node* node = f.w.node(f.dev);
        ASSERT_NE(node, nullptr);
        const std::string before = node->Text;
        // rfind with a start of 0 only matches at position 0, so this checks the prefix.
        ASSERT_EQ(before.rfind("KRM - SN: 5", 0), 0u) << before;
        // Keeps the rest of the node text, the user name part, to rebuild the expected text.
        const std::string name = before.substr(std::string("KRM - SN: 5").size());
        // 0 in parameter 22 is the value BoutonLock(0) writes in the WriteLock test.
        if (locked) f.dev.setParam(22, 0);
        f.enter(f.su->Texte_SN_, "1234");
        f.w.run(3000);
        // 1234 = 0x04D2, so unlocked gives 14 = 0x04 and 15 = 0xD2. Locked keeps 0 and 5, the
        // serial number 5 the device started with.
        EXPECT_EQ(f.dev.param(14), locked ? 0 : 0x04);
        EXPECT_EQ(f.dev.param(15), locked ? 5 : 0xD2);
        EXPECT_EQ(node->Text.get(), locked ? before : "KRM - SN: 1234" + name);
        const std::string label = f.w.tb().LabelDevice_.Caption;
        EXPECT_NE(label.find(locked ? "S/N:5" : "S/N:1234"), std::string::npos) << label;
        // The node is still the device's: its answers keep it alive under its key.
        EXPECT_EQ(f.w.tb().tvwCANbus_.Nodes.Find("ID" + std::to_string(f.dev.address())), node);
    }
}

// Values past the byte or word range, text and an empty field are each refused with one box naming
// the range.
TEST(FactoryPage, IdentityValuesOutOfRangeAreRefused) {
    struct Case {
        ui::TextBox Form_SuperUser::*box;
        const char* text;
    } cases[] = {
        {&Form_SuperUser::Texte_HWmsb_, "256"},   {&Form_SuperUser::Texte_HWlsb_, "-1"},
        {&Form_SuperUser::Texte_TDev_, "abc"},    {&Form_SuperUser::Texte_TDev_, ""},
        {&Form_SuperUser::Texte_SN_, "65536"},    {&Form_SuperUser::Texte_SN_, "70000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Factory f;
        // Image entry 13 is the one Texte_TDev_ writes through 0xF0000D. It must keep its value
        // after a refusal.
        const uint8_t kind = f.w.P().Img.Image_Param[13].Value;
        f.enter(f.su->*c.box, c.text);
        f.w.run(500);
        EXPECT_TRUE(Writes(f.dev).empty());
        ASSERT_EQ(f.w.msg.count(), 1u);
        // The serial number field allows 0 to 65535, and every other identity field allows 0 to
        // 255.
        EXPECT_NE(f.w.msg.last().text.find(std::string(c.box == &Form_SuperUser::Texte_SN_ ? "0 to 65535" : "0 to 255")),
                  std::string::npos);
        EXPECT_EQ(f.w.P().Img.Image_Param[13].Value, kind) << "nothing reaches the image either";
    }
}

// Moving the focus through the identity fields (as Tab does).
void Tab_Through(Form_SuperUser& su) {
    // Focuses the four fields in order, then Command1_, as Tab would move through them.
    for (ui::TextBox* box : {&su.Texte_HWmsb_, &su.Texte_HWlsb_, &su.Texte_TDev_, &su.Texte_SN_}) box->userFocus();
    su.Command1_.userFocus();
}

TEST(FactoryPage, UntouchedFieldsAreNotValidated) {
    // Before any identification the fields are empty, and leaving them says nothing.
    {
        ShellWorld w(Factory_Mode());
        w.V().Pages.Register(WINDOW_SUPERUSER, [&w] { return std::make_unique<Form_SuperUser>(w.V()); });
        w.V().Start();
        auto* su = dynamic_cast<Form_SuperUser*>(w.V().Pages.Find(WINDOW_SUPERUSER));
        ASSERT_NE(su, nullptr);
        for (ui::TextBox* box : {&su->Texte_HWmsb_, &su->Texte_HWlsb_, &su->Texte_TDev_, &su->Texte_SN_})
            EXPECT_EQ(std::string(box->Text), "") << box->Name;
        // Two passes, so leaving a field a second time is covered too.
        Tab_Through(*su);
        Tab_Through(*su);
        EXPECT_EQ(w.msg.count(), 0u);
    }
    // Filled by the identification poll: leaving them writes nothing either.
    Factory f;
    Tab_Through(*f.su);
    Tab_Through(*f.su);
    f.w.run(500);
    EXPECT_EQ(f.w.msg.count(), 0u);
    EXPECT_TRUE(Writes(f.dev).empty());
    // A value the operator typed is still checked when the field is left.
    f.su->Texte_HWmsb_.userFocus();
    // The value is typed without Enter. Moving the focus away is what triggers the check.
    f.su->Texte_HWmsb_.userType("300");
    f.su->Texte_HWlsb_.userFocus();
    f.w.run(500);
    ASSERT_EQ(f.w.msg.count(), 1u);
    EXPECT_EQ(f.w.msg.last().text, "Value out of range. Must be 0 to 255.");
    EXPECT_TRUE(Writes(f.dev).empty());
    // And a good one is written.
    f.su->Texte_HWlsb_.userType("4");
    f.su->Texte_TDev_.userFocus();
    f.w.run(500);
    EXPECT_EQ(Writes(f.dev), (Frames{{0xF0000B, 4}}));
}

TEST(FactoryPage, TheIdentificationPollLeavesAFieldBeingTyped) {
    Factory f;
    ui::TextBox& hw = f.su->Texte_HWmsb_;
    hw.userType("3");
    // Long enough for identification polls to pass while the field is being typed. The typed "3"
    // must survive them unwritten.
    f.w.run(1500);
    EXPECT_EQ(std::string(hw.Text), "3");
    EXPECT_TRUE(Writes(f.dev).empty());
    hw.userKeyPress(13);
    f.w.run(1500);
    EXPECT_EQ(Writes(f.dev), (Frames{{0xF0000A, 3}}));
    // Enter ends the editing state as well as writing the value.
    EXPECT_FALSE(f.su->Editing(hw));
}

// The bounds cases 10.9 and 13.1 are refused while 11 and 13.0 start the test, so 11 and 13
// themselves are accepted. Mode 1 is refused even at 12.5.
TEST(FactoryPage, AutoTestStartsOnlyAtTheRightSupplyInStandardMode) {
    struct Case {
        const char* vbat;
        int mode;
        const char* message;  // nullptr: the test starts
    } cases[] = {
        {"10.9", 0, "La tension d'alim doit être 11 < V < 13 pour cette fonction"},
        {"11", 0, nullptr},
        {"13.0", 0, nullptr},
        {"13.1", 0, "La tension d'alim doit être 11 < V < 13 pour cette fonction"},
        {"12.5", 1, "Le module doit être en mode standard pour cette fonction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vbat);
        Factory f;
        f.krm->Vbat_.Text = c.vbat;
        f.krm->Combo_Mode_.ListIndex = c.mode;
        f.su->Command1_.userClick();
        if (c.message) {
            ASSERT_EQ(f.w.msg.count(), 1u);
            EXPECT_EQ(f.w.msg.last().text, c.message);
            EXPECT_EQ(f.w.msg.last().title, "Test Warning");
            EXPECT_EQ(f.w.msg.last().style, ui::vbCritical);
            EXPECT_FALSE(f.w.V().AutoTest_Active);
            EXPECT_EQ(f.krm->Check_SendTrameCAN_.Value, ui::vbUnchecked);
        } else {
            EXPECT_EQ(f.w.msg.count(), 0u);
            EXPECT_TRUE(f.w.V().AutoTest_Active);
            // After a start, AutoTest_Step is 128, Timer3_ runs at 1000 and sending is checked on
            // the power box.
            EXPECT_EQ(f.w.V().AutoTest_Step, 128);
            EXPECT_EQ(f.krm->Timer3_.Interval, 1000);
            EXPECT_EQ(f.krm->Check_SendTrameCAN_.Value, ui::vbChecked);
            EXPECT_EQ(f.su->Command1_.BackColor, 0x00FFFFu);
        }
    }
    // Without an open bus nothing happens.
    ShellWorld closed(Factory_Mode());
    closed.V().Pages.Register(WINDOW_SUPERUSER, [&] { return std::make_unique<Form_SuperUser>(closed.V()); });
    Use_Power_Box_Stand_In(closed).Vbat_.Text = "12";
    closed.V().Start();
    dynamic_cast<Form_SuperUser*>(closed.V().Pages.Find(WINDOW_SUPERUSER))->Command1_Click();
    EXPECT_FALSE(closed.V().AutoTest_Active);
}

TEST(FactoryPage, OffsetStoresTheReadingOfEachOutputThatIsOn) {
    Factory f;
    // The first press, with no output on, only shows the information box.
    f.su->Calibration_Offset.userClick();
    ASSERT_EQ(f.w.msg.count(), 1u);
    EXPECT_EQ(f.w.msg.last().text, "les sorties doivent être activée et en circuit ouvert");
    EXPECT_EQ(f.w.msg.last().title, "Info");
    EXPECT_EQ(f.w.msg.last().style, ui::vbInformation);

    // Outputs 1 and 3 on, 5 on but reading 0, 2 off while reading 9.
    f.krm->Check_SendTrameCAN_.Value = ui::vbChecked;
    // Msg1.Data holds one reading per output: output index i reads Data[i]. Outputs 0, 2 and 4 are
    // on with readings 12, 7 and 0. Only the non-zero readings are written, at 0xF00042 + i.
    f.krm->Msg1.Data = {12, 9, 7, 0, 0, 0, 0, 0};
    for (int i : {0, 2, 4}) f.krm->Check_On_(i).Value = ui::vbChecked;
    f.su->Calibration_Offset.userClick();
    f.w.run(500);
    EXPECT_EQ(Writes(f.dev), (Frames{{0xF00042, 12}, {0xF00044, 7}}));

    f.dev.clearRequests();
    // The reset writes 0 to all six offsets, 0xF00042 to 0xF00047, whatever their state.
    f.su->Calibration_ResetOffset.userClick();
    f.w.run(500);
    EXPECT_EQ(Writes(f.dev), (Frames{{0xF00042, 0}, {0xF00043, 0}, {0xF00044, 0}, {0xF00045, 0}, {0xF00046, 0},
                                     {0xF00047, 0}}));
    EXPECT_EQ(f.dev.param(0x42), 0);
}

// The same C source with LF and with CRLF line ends must give byte-identical include files. The
// table declaration line adds no DE line, and each data line becomes one DE line without its
// trailing comma or brace.
TEST(FactoryPage, CToIncludeGivesTheSameFileForCrLfAndLf) {
    const std::string lf =
        "const uint8_t bundle[] = {\n"
        "0x01, 0x02, 0x03,\n"
        "const unsigned int table[] = { 0x40 };\n"
        "0x04, 0x05};\n";
    std::string crlf;
    // Builds the CRLF form by replacing each \n with \r\n.
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const std::string expected = "ORG 0x4000\r\n\r\n    DE   0x01, 0x02, 0x03\r\n    DE   0x04, 0x05\r\n";

    ShellWorld w(Factory_Mode());
    w.V().Pages.Register(WINDOW_SUPERUSER, [&] { return std::make_unique<Form_SuperUser>(w.V()); });
    w.V().Start();
    auto* su = dynamic_cast<Form_SuperUser*>(w.V().Pages.Find(WINDOW_SUPERUSER));
    TempDir dir;
    // LastCfgDir becomes the dialog's initial directory, checked by initDir below.
    w.V().LastCfgDir = dir.path.string();
    for (const char* name : {"lf", "crlf"}) {
        std::filesystem::create_directory(dir / name);
        const std::string source = (dir / name / "patch.C").string();
        Write_All(source, std::string(name) == "lf" ? lf : crlf);
        // Queues the path that the next file dialog returns.
        w.files.push(source);
        su->Command_C2INC.userClick();
        // The include file is written next to the source, under a fixed name.
        const std::filesystem::path written = dir / name / "PatchBundle_TPS26750.INC";
        EXPECT_EQ(Read_All(written), expected) << name;
        EXPECT_EQ(w.msg.last().text, "Include file written: " + written.string());
    }
    EXPECT_EQ(w.files.last().title, "Open Data File");
    EXPECT_EQ(w.files.last().filter, "C File|*.C");
    EXPECT_EQ(w.files.last().initDir, dir.path.string());
    EXPECT_TRUE(w.files.last().fileMustExist);

    // An include file already there is replaced only when the operator agrees.
    const std::filesystem::path target = dir / "lf" / "PatchBundle_TPS26750.INC";
    Write_All(target, "mine");
    Write_All(dir / "lf" / "patch.C", lf);
    w.msg.clear();
    // A queued vbNo declines the overwrite question, so the existing "mine" is kept.
    w.msg.push(ui::vbNo);
    w.files.push((dir / "lf" / "patch.C").string());
    su->Command_C2INC.userClick();
    ASSERT_EQ(w.msg.count(), 1u);
    EXPECT_EQ(w.msg.last().style, ui::vbYesNo | ui::vbQuestion);
    EXPECT_EQ(Read_All(target), "mine");
    EXPECT_EQ(w.P().Last_Message, "7");
    // With vbYes queued, the same conversion replaces the file.
    w.msg.push(ui::vbYes);
    w.files.push((dir / "lf" / "patch.C").string());
    su->Command_C2INC.userClick();
    EXPECT_EQ(Read_All(target), expected);

    // A cancelled dialog is silent.
    w.msg.clear();
    // No path is queued, so the dialog comes back empty and the click ends without a box.
    su->Command_C2INC.userClick();
    EXPECT_EQ(w.msg.count(), 0u);
}

}  // namespace
}  // namespace vrx::testing
