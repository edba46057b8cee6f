// The vehicle control unit's page when the technician goes from one unit to
// another: nothing of the first unit reaches the second, a refused Write All
// changes nothing, and configuration files stay with the unit they came from.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../files/FileTestSupport.h"
#include "VcuWorld.h"
#include "files/ConfigFile.h"

namespace vrx::testing {
namespace {

using vrx::test::Read_All;
using vrx::test::TempDir;
using vrx::test::Write_All;

// A unit whose settings differ from every other unit's by `tag`.
devsim::SimDevice& Unit(VcuWorld& x, uint16_t serial, uint8_t tag) {
    auto& d = x.w.sim.add(16, serial);
    const std::pair<size_t, uint8_t> cells[] = {{0x20, tag},        {0x38, 0x04},  {0x39, 0x03},      {0x40, 0x00},
                                                {0x41, 0x00},       {0x42, 0x01},  {0x43, tag},       {0x100, 0x00},
                                                {0x101, 0x00},      {0x102, 0x03}, {0x103, tag},      {0x288, uint8_t(100 + tag)},
                                                {0x28A, uint8_t(tag)}, {0x290, uint8_t(40 + tag)}};
    for (const auto& [i, v] : cells) d.setParam(i, v);
    for (size_t i = 0; i < 7; ++i) d.setParam(0x50 + i, static_cast<uint8_t>(tag + i));
    return d;
}

// The answers of a unit for some of its parameter cells are lost.
void Lose_Answers(devsim::SimDevice& d, std::vector<uint32_t> addresses) {
    d.dropAnswersIf([addresses](const TrameCAN& f) {
        const uint32_t a = uint32_t{f.Data[1]} << 16 | uint32_t{f.Data[2]} << 8 | f.Data[3];
        return f.Data[0] == 0 && std::find(addresses.begin(), addresses.end(), a) != addresses.end();
    });
}

std::vector<uint8_t> Params(const devsim::SimDevice& d) {
    std::vector<uint8_t> p;
    for (size_t i = 0; i < PARAM_SIZE; ++i) p.push_back(d.param(i));
    return p;
}

// Unit A read; then unit B selected with the tree, some of its answers lost.
struct TwoUnits {
    VcuWorld x;
    devsim::SimDevice& a;
    devsim::SimDevice& b;
    TwoUnits(std::vector<uint32_t> lostOfB = {}) : a(Unit(x, 5, 10)), b(Unit(x, 6, 20)) {
        x.connect(a);
        EXPECT_EQ(page().TextVCU_PWMslowDown.Text.get(), " 50");
        aSetPoint = page().TextVCU_VsetPoint.Text.get();
        x.w.announce(b);
        x.w.run(1500);
        Lose_Answers(b, std::move(lostOfB));
        // A Read All whose answers are lost on every try stops after the stall
        // limit (shortened here): what it read is shown, the rest stays blank.
        x.P().Stall_Limit_Ms = 3000;
        EXPECT_TRUE(x.w.click(b));
        x.w.run(3000);
        for (int i = 0; i < 30 && !(x.P().Device_Identified() && x.w.tb().ReadAll_.Enabled); ++i) x.w.run(100);
        EXPECT_EQ(x.P().Adresse_Module, b.address());
        EXPECT_TRUE(x.P().Device_Identified());
        a.clearRequests();
        b.clearRequests();
        x.w.msg.clear();
    }
    Form_VCU& page() { return x.page(); }
    std::string aSetPoint;  // the first unit's set point as its page showed it
};

// With one answer lost, the second unit's field shows nothing of the first and
// Write All refuses it by name: the first unit's duty cycle is never written
// into the second.
TEST(VcuDeviceChange, ALostAnswerNeverCarriesTheFirstUnitsValue) {
    TwoUnits t({0xF00290});
    Form_VCU& p = t.page();
    EXPECT_EQ(p.TextVCU_PWMslowDown.Text.get(), "");
    // The Read All stopped at the lost answer: nothing of the first unit stays shown.
    EXPECT_NE(p.TextVCU_VsetPoint.Text.get(), t.aSetPoint);
    const std::vector<uint8_t> before = Params(t.b);
    t.x.w.tb().WriteAll_.userClick();
    t.x.w.run(3000);
    EXPECT_EQ(t.b.countRequests(1), 0u) << "nothing is written while a field was never read";
    EXPECT_EQ(t.a.countRequests(1), 0u);
    EXPECT_EQ(Params(t.b), before);
    ASSERT_EQ(t.x.w.msg.count(), 1u);
    EXPECT_NE(t.x.w.msg.last().text.find("PWM slowDown"), std::string::npos) << t.x.w.msg.last().text;

    // The unit answers again (the toolbox identifies it anew after the silence);
    // read again, everything arrives: Write All writes the second unit's own bytes.
    Lose_Answers(t.b, {});
    t.x.w.run(3000);
    t.x.w.tb().ReadAll_.userClick();
    t.x.w.run(3000);
    EXPECT_EQ(p.TextVCU_PWMslowDown.Text.get(), " 60");
    t.x.w.msg.clear();
    t.x.w.tb().WriteAll_.userClick();
    t.x.w.run(3000);
    for (const ui::MsgBoxCall& c : t.x.w.msg.calls()) ADD_FAILURE() << c.text;
    EXPECT_GT(t.b.countRequests(1), 0u);
    EXPECT_EQ(Params(t.b), before);
    EXPECT_EQ(t.a.countRequests(1), 0u);
}

// A refused Write All sends no frame, leaves "Reset Device" as it was (no
// power-cycle question at the next device change) and names every refused
// field in one message: two fields never read, one typed out of its range.
TEST(VcuDeviceChange, ARefusedWriteAllChangesNothing) {
    TwoUnits t({0xF00290, 0xF00288});
    Form_VCU& p = t.page();
    Form_MainToolBox& tb = t.x.w.tb();
    ASSERT_TRUE(p.TextVCU_ExcMax.userType("99"));  // not entered yet: Write All finds it
    const uint32_t reset = tb.BoutonAsk4Reset.BackColor;
    const size_t framesBefore = t.x.w.bus.history().size();
    tb.WriteAll_.userClick();
    ASSERT_EQ(t.x.w.msg.count(), 1u);
    const std::string text = t.x.w.msg.last().text;
    for (const char* field : {"PWM slowDown", "Set point (V)", "Exc Max (A)"})
        EXPECT_NE(text.find(field), std::string::npos) << field << " in: " << text;
    EXPECT_EQ(t.x.w.bus.history().size(), framesBefore) << "a refused Write All sends no frame";
    // The buttons are as before (later, the unit's lost answers take its
    // identification, and the buttons with it, away for a moment now and then).
    EXPECT_EQ(std::string(tb.WriteAll_.Caption), "Write All");
    EXPECT_TRUE(tb.WriteAll_.Enabled);
    EXPECT_TRUE(tb.ReadAll_.Enabled);
    t.x.w.run(3000);
    EXPECT_EQ(t.b.countRequests(1), 0u);
    EXPECT_EQ(tb.BoutonAsk4Reset.BackColor, reset);

    // The next device change asks nothing about a power cycle.
    t.x.w.msg.clear();
    ASSERT_TRUE(t.x.w.click(t.a));
    t.x.w.run(3000);
    for (const ui::MsgBoxCall& c : t.x.w.msg.calls()) EXPECT_EQ(c.text.find("powercycle"), std::string::npos) << c.text;
    EXPECT_EQ(t.a.resetCount() + t.b.resetCount(), 0u);
}

// Save after another unit of the same kind was selected asks for a file name
// first: the first unit's file keeps its bytes.
TEST(VcuDeviceChange, SaveNeverOverwritesTheFirstUnitsFileWithoutAsking) {
    VcuWorld x;
    TempDir dir;
    auto& a = Unit(x, 5, 10);
    auto& b = Unit(x, 6, 20);
    x.connect(a);
    Shell& V = x.w.V();
    const std::string fileA = (dir / ("unitA." + Get_Config_Extension(16))).string();
    x.w.files.push(fileA);
    V.MDIForm1.FileSaveAs.userClick();
    ASSERT_EQ(V.Config_FileName, fileA);
    const std::string savedA = Read_All(fileA);
    ASSERT_EQ(savedA.size(), PARAM_SIZE);
    EXPECT_EQ(uint8_t(savedA[0x290]), 50);  // the first unit's duty cycle

    x.w.announce(b);
    x.w.run(1500);
    ASSERT_TRUE(x.w.click(b));
    x.w.run(6000);
    ASSERT_EQ(x.P().Adresse_Module, b.address());
    const size_t dialogs = x.w.files.requests().size();
    V.MDIForm1.FileSave.userClick();  // the dialog is cancelled
    ASSERT_EQ(x.w.files.requests().size(), dialogs + 1) << "Save asks for a file name";
    EXPECT_EQ(x.w.files.last().title, "Save Configuration File As");
    EXPECT_EQ(Read_All(fileA), savedA);

    const std::string fileB = (dir / ("unitB." + Get_Config_Extension(16))).string();
    x.w.files.push(fileB);
    V.MDIForm1.FileSave.userClick();
    EXPECT_EQ(Read_All(fileA), savedA);
    EXPECT_EQ(uint8_t(Read_All(fileB)[0x290]), 60);  // the second unit's own
}

// "Open and Write" of a file of another kind is refused and leaves the
// selected unit's page, caption and toolbox as they were; nothing is written.
TEST(VcuDeviceChange, ARefusedOpenAndWriteLeavesThePageAsItWas) {
    VcuWorld x;
    TempDir dir;
    auto& unit = Unit(x, 5, 10);
    x.connect(unit);
    Form_VCU& p = x.page();
    Shell& V = x.w.V();
    Form_MainToolBox& tb = x.w.tb();
    ASSERT_TRUE(p.TextVCU_PWMslowDown.userType("70"));  // an edit of the technician's
    Images other;
    for (size_t i = 0; i < PARAM_SIZE; ++i) other.Param_Copy[i] = 0x33;
    const std::string path = (dir / ("module." + Get_Config_Extension(18))).string();
    Write_All(path, Config_File_Bytes(other, 18));

    struct Seen {
        std::string caption, pwm, setPoint, name, config;
        bool visible;
        int baud;
        uint8_t fileKind;
        bool operator==(const Seen&) const = default;
    };
    auto seen = [&] {
        return Seen{p.Caption, p.TextVCU_PWMslowDown.Text, p.TextVCU_VsetPoint.Text, tb.DeviceName.Text,
                    V.Config_FileName, p.Visible, tb.Baudrate(1).ListIndex, V.FileDeviceKind};
    };
    const Seen before = seen();
    x.w.files.push(path);
    x.w.msg.clear();
    unit.clearRequests();
    V.MDIForm1.FileOpenWrite.userClick();
    x.w.run(3000);
    ASSERT_GE(x.w.msg.count(), 1u);
    EXPECT_EQ(x.w.msg.calls().front().title, "Write Error");
    EXPECT_TRUE(seen() == before) << "caption " << std::string(p.Caption) << ", file " << V.Config_FileName;
    EXPECT_EQ(unit.countRequests(1), 0u);
    EXPECT_EQ(unit.param(0x290), 50);

    // The page still writes the unit's own settings, with the technician's edit.
    x.w.msg.clear();
    tb.WriteAll_.userClick();
    x.w.run(3000);
    EXPECT_EQ(x.w.msg.count(), 0u);
    EXPECT_EQ(unit.param(0x290), 70);
    EXPECT_EQ(unit.param(0x288), 110);
}

// Save, then "Open and Write" into a blank unit: the blank unit gets every
// setting of the first, byte for byte.
TEST(VcuDeviceChange, SavedFileWrittenIntoABlankUnit) {
    VcuWorld x;
    TempDir dir;
    auto& a = Unit(x, 5, 10);
    a.setParam(0x288, 250);  // values a typed entry could not give
    a.setParam(0x28A, 251);
    a.setParam(0x39, 0xF1);
    a.setParam(0x50, 255);
    auto& blank = x.w.sim.add(16, 7);
    for (size_t i = 24; i < PARAM_SIZE; ++i) blank.setParam(i, 0xFF);
    x.connect(a);
    Shell& V = x.w.V();
    const std::string file = (dir / ("unit." + Get_Config_Extension(16))).string();
    x.w.files.push(file);
    V.MDIForm1.FileSaveAs.userClick();
    ASSERT_EQ(V.Config_FileName, file);

    x.w.announce(blank);
    x.w.run(1500);
    ASSERT_TRUE(x.w.click(blank));
    x.w.run(6000);
    ASSERT_EQ(x.P().Adresse_Module, blank.address());
    x.w.msg.clear();
    x.w.files.push(file);
    V.MDIForm1.FileOpenWrite.userClick();
    x.w.run(6000);
    for (const ui::MsgBoxCall& c : x.w.msg.calls()) ADD_FAILURE() << c.text;
    // Every cell the page writes: application type, CAN settings and options,
    // identifiers, periods, set point, excitation, duty cycle.
    for (int cell : {0x20, 0x38, 0x39, 0x40, 0x41, 0x42, 0x43, 0x100, 0x101, 0x102, 0x103, 0x50, 0x51, 0x52, 0x53, 0x54,
                     0x55, 0x56, 0x288, 0x28A, 0x290})
        EXPECT_EQ(int(blank.param(size_t(cell))), int(a.param(size_t(cell)))) << "cell 0x" << std::hex << cell;
    EXPECT_EQ(a.countRequests(1), 0u);
}

}  // namespace
}  // namespace vrx::testing
