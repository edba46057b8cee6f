// The vehicle control unit (kind 16) on Form_VCU: its live frames, Read All,
// the painting of its settings, Write All with its clamps, "RAZ Odo".
#include <gtest/gtest.h>

#include <sstream>

#include "VcuWorld.h"
#include "channels/ShellChannelsHost.h"
#include "protocol/Fields.h"

namespace vrx::testing {
namespace {

// "K n": the five lamps of key input n as letters (G Y R O B, "." when off);
// "V i", "R i": reference and rotary boxes; "E L", "E R": encoders, "E V": shown.
std::string Shown(Form_VCU& p, const std::string& where) {
    // The first character of the place picks what is read: E takes a second letter, every other
    // letter takes a number after it.
    std::istringstream in(where);
    char what = 0;
    in >> what;
    if (what == 'E') {
        char w = 0;
        in >> w;
        // "E V" is "1" only when the left encoder's text box and the right encoder's label are
        // both visible; one of them hidden gives "0".
        if (w == 'V') return p.TextVCU_EncoderLeft.Visible && p.LabelVCU_EncoderRight.Visible ? "1" : "0";
        return (w == 'L' ? p.TextVCU_EncoderLeft : p.TextVCU_EncoderRight).Text;
    }
    // For K the number is the key counted from 1; for V, R and Q it is used as the index of the
    // box or grid row as it stands.
    int a = 0;
    in >> a;
    switch (what) {
    case 'K': {
        // The order of the rows matches the letters G Y R O B and the colours in on[], so position
        // r of the result always belongs to row r.
        ui::ControlArray<ui::Shape>* rows[] = {&p.Shape_RealTime, &p.Shape_ToggleShort, &p.ShapeToggleLong, &p.ShapeLongPush,
                                               &p.ShapeDobleClick};
        // A lamp prints its letter only when its FillColor is its own row's colour, "." for
        // KEY_OFF and "?" for any other colour, so a lamp painted with another row's colour fails
        // the comparison.
        const uint32_t on[] = {0x00FF00, 0x00FFFF, 0x0000FF, 0x0080FF, 0xFF0000};
        std::string s;
        for (int r = 0; r < 5; ++r) {
            // Key n sits at index n - 1 of each shape array: "K 1" reads index 0.
            const uint32_t c = (*rows[r])(a - 1).FillColor;
            s += c == on[r] ? "GYROB"[r] : c == vcu::KEY_OFF ? '.' : '?';
        }
        return s;
    }
    case 'V': return p.TextVCU_VANA(a).Text;
    case 'R': return p.TextVCU_VirtualRotary(a).Text;
    // Q reads column 1 of row a of the analog grid.
    case 'Q': return p.MSFG_QIXData.TextMatrix(a, 1);
    // An unknown letter gives "?", so a mistyped place fails its comparison.
    default: return "?";
    }
}

// One live frame sent on the base plus an offset, with the application type and Intel order it is
// decoded under, and the texts expected at Shown's places.
struct UnitCase {
    const char* name;
    const char* base;
    bool extended;
    // Added to the typed base as Hex_To_Long reads it: base "0x18FF0000" with offset 2 gives
    // identifier 0x18FF0002.
    uint32_t offset;
    std::array<uint8_t, 8> data;
    // Written into image cell 0x20 before decoding; the case with 3 expects the encoders shown,
    // the case with 0 expects them hidden.
    uint8_t appType;
    bool intel;
    std::vector<std::pair<std::string, std::string>> expected;
};

class VcuLive : public ::testing::TestWithParam<UnitCase> {};

// The page is driven without a connection: kind 16 is set by hand, the base is typed, and frames
// are put into RX_Frame and decoded directly.
TEST_P(VcuLive, FrameReachesItsPlace) {
    const UnitCase& c = GetParam();
    VcuWorld x;
    x.P().DeviceKind = 16;
    x.w.V().FileDeviceKind = 16;
    Form_VCU& p = x.page();
    p.Select_Form(16, false);
    // The base is typed as the user would and goes through the box's validation before any frame
    // is decoded.
    ASSERT_TRUE(p.BaseID.userType(c.base));
    ASSERT_FALSE(p.BaseID.raiseValidate());
    p.Check_VCUintel.Value = c.intel ? 1 : 0;
    x.P().Img.Image_Param[0x20].Value = c.appType;
    for (int i = 0; i < 2; ++i) {  // the second time with the encoders as the first left them
        TrameCAN f;
        // EXTENDED marks a 29-bit frame; the Ignored cases pair a short base with an extended
        // frame or a long base with a standard one and expect every lamp off.
        f.Flags = c.extended ? TrameCAN::EXTENDED : 0;
        f.ID = Hex_To_Long(c.base) + c.offset;
        f.DLC = 8;
        f.Data = c.data;
        // Decripte_Protocole reads the frame from RX_Frame, so it must be set before each call.
        x.P().RX_Frame = f;
        p.Decripte_Protocole(16);
    }
    bool fromFile = true;
    // Decoding only stores values; Refresh_Value paints them into the boxes Shown reads.
    p.Refresh_Value(16, fromFile);
    for (const auto& [where, text] : c.expected) EXPECT_EQ(Shown(p, where), text) << where;
}

// Worked cases: key byte 0x7C has bits 0x04..0x40 set, lighting all five lamps, while 0x83 lights
// none; references 0x01 0xF4 give 500 in Motorola order and 0xF4*256+0x01 = 62465 in Intel order;
// rotary byte 0x12 gives rotaries 1 and 2, and encoders read 0x1234 = 4660 and 0x5678 = 22136;
// analog words 0x01F4 = 500, 0xFFFF = 65535 and 0x0007 = 7 fill grid rows 1 to 4, row 5 stays
// blank.
INSTANTIATE_TEST_SUITE_P(
    Frames, VcuLive,
    ::testing::Values(
        UnitCase{"Keys1to8", "0x000", false, 1, {0x7C, 0x83, 0x04, 0x08, 0x10, 0x20, 0x40, 0}, 0, false,
                 {{"K 1", "GYROB"}, {"K 2", "....."}, {"K 3", "G...."}, {"K 7", "....B"}}},
        UnitCase{"ExtendedIgnoredOnShortBase", "0x000", true, 1, {0x7C, 0, 0, 0, 0, 0, 0, 0}, 0, false, {{"K 1", "....."}}},
        UnitCase{"Keys9to16On29Bit", "0x18FF0000", true, 2, {0x7C, 0, 0, 0, 0, 0, 0, 0x08}, 0, false,
                 {{"K 9", "GYROB"}, {"K 16", ".Y..."}, {"K 1", "....."}}},
        UnitCase{"StandardIgnoredOnLongBase", "0x18FF0000", false, 2, {0x7C, 0, 0, 0, 0, 0, 0, 0}, 0, false, {{"K 9", "....."}}},
        UnitCase{"Keys17and18", "0x100", false, 0, {0, 0, 0, 0, 0, 0, 0x04, 0x40}, 0, false, {{"K 17", "G...."}, {"K 18", "....B"}}},
        UnitCase{"ReferencesMotorola", "0x100", false, 3, {0x01, 0xF4, 0x13, 0x88, 0x13, 0x88, 0x2D, 0}, 0, false,
                 {{"V 10", "500"}, {"V 8", "5000"}, {"V 9", "5000"}, {"V 11", "45"}}},
        UnitCase{"ReferencesIntel", "0x100", false, 3, {0x01, 0xF4, 0x13, 0x88, 0x13, 0x88, 0x2D, 0}, 0, true,
                 {{"V 10", "62465"}, {"V 8", "34835"}, {"V 11", "45"}}},
        UnitCase{"RotariesWithEncoders", "0x100", false, 6, {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0}, 3, true,
                 {{"R 0", "1"}, {"R 7", "8"}, {"E L", " 4660"}, {"E R", " 22136"}, {"E V", "1"}}},
        UnitCase{"RotariesWithoutEncoders", "0x100", false, 6, {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0}, 0, false,
                 {{"R 1", "2"}, {"E V", "0"}}},
        UnitCase{"AnalogFrames", "0x18FF0000", true, 4, {0x01, 0xF4, 0, 0, 0xFF, 0xFF, 0, 7}, 0, true,
                 {{"Q 1", " 500"}, {"Q 3", " 65535"}, {"Q 4", " 7"}, {"Q 5", ""}}}),
    [](const ::testing::TestParamInfo<UnitCase>& i) { return std::string(i.param.name); });

TEST(VcuLiveWatch, EveryFrameOfTheUnitReloadsTheWatchdog) {
    VcuWorld x;
    x.P().DeviceKind = 16;
    Form_VCU& p = x.page();
    p.Select_Form(16, false);
    for (uint32_t id : {0u, 3u, 6u, 7u}) {
        // The watchdog is set to 1 before every frame, so 20 afterwards proves this frame reloaded
        // it.
        x.w.V().Frame_Watchdog = 1;
        TrameCAN f;
        f.ID = id;
        f.DLC = 8;
        x.P().RX_Frame = f;
        p.Decripte_Protocole(16);
        // Identifiers 0, 3 and 6 reload it to 20; identifier 7 leaves the 1.
        EXPECT_EQ(x.w.V().Frame_Watchdog, id <= 6 ? 20 : 1) << id;
    }
}

// Another unit selected: the lamps and boxes of the previous one go blank.
TEST(VcuLiveWatch, AnotherUnitStartsBlank) {
    VcuWorld x;
    x.P().DeviceKind = 16;
    x.w.V().FileDeviceKind = 16;
    Form_VCU& p = x.page();
    p.Select_Form(16, false);
    // Application type 3 makes the encoders painted, so their blanking is checked too.
    x.P().Img.Image_Param[0x20].Value = 3;
    // The same data on keys (1), references (3), analog (4) and rotary (6) frames: analog row 1
    // reads 0x7C12 = 31762.
    for (uint32_t id : {1u, 3u, 4u, 6u}) {
        TrameCAN f;
        f.ID = id;
        f.DLC = 8;
        f.Data = {0x7C, 0x12, 0x34, 0x56, 0x78, 0x9A, 0x2D, 0};
        x.P().RX_Frame = f;
        p.Decripte_Protocole(16);
    }
    bool fromFile = true;
    p.Refresh_Value(16, fromFile);
    ASSERT_EQ(Shown(p, "K 1"), "GYROB");
    ASSERT_EQ(Shown(p, "Q 1"), " 31762");
    // Selecting the form again is what blanks the lamps and boxes; the refresh after it paints the
    // blank state.
    p.Select_Form(16, false);
    p.Refresh_Value(16, fromFile);
    for (const auto& [where, text] : std::vector<std::pair<std::string, std::string>>{
             {"K 1", "....."}, {"V 10", ""}, {"V 11", ""}, {"R 0", ""}, {"E L", ""}, {"Q 1", ""}})
        EXPECT_EQ(Shown(p, where), text) << where;
}

// A unit with its settings, as the simulator holds them.
devsim::SimDevice& Unit(VcuWorld& x) {
    auto& d = x.w.sim.add(16, 5);
    // Base bytes 0x80 0x18 0xFF 0x00 show as "0x0018FF00"; 0x102 and 0x103 give receive identifier
    // 0x321; 156 shows as 14.5 V and 105 as 5.2 A; options byte 0x39 = 0x03 sets both the Intel
    // and termination boxes.
    const std::pair<size_t, uint8_t> cells[] = {{0x20, 3},    {0x38, 0x04}, {0x39, 0x03}, {0x40, 0x80}, {0x41, 0x18},
                                                {0x42, 0xFF}, {0x43, 0x00}, {0x102, 0x03}, {0x103, 0x21}, {0x288, 156},
                                                {0x28A, 105}, {0x290, 50}};
    for (const auto& [i, v] : cells) d.setParam(i, v);
    // Periods of 10 to 70 are shown ten times larger, 100 to 700 ms.
    for (size_t i = 0; i < 7; ++i) d.setParam(0x50 + i, static_cast<uint8_t>(10 * (i + 1)));
    // Memory bytes 2 and 7 are shown as version " 2. 7".
    d.setMem(0x808, 2);
    d.setMem(0x809, 7);
    return d;
}

std::vector<vcu::Read_Request> Page_Reads(const devsim::SimDevice& d) {
    std::vector<vcu::Read_Request> out;
    // Reads of 0xF00014 are dropped, so the list holds only the blocks the page itself asks for.
    for (const auto& r : Reads(d))
        if (r.address != 0xF00014) out.push_back(r);
    return out;
}

TEST(VcuSettings, ReadPaintEditAndWrite) {
    VcuWorld x;
    auto& dev = Unit(x);
    x.connect(dev);
    ASSERT_TRUE(x.P().Device_Identified());
    Form_VCU& p = x.page();
    EXPECT_EQ(p.TextVCU_App.Text.get(), " 3");
    EXPECT_EQ(p.BaseID.Text.get(), "0x0018FF00");
    EXPECT_EQ(p.TextVCU_IDRX.Text.get(), "0x321");
    EXPECT_EQ(p.Text_PeriodeCAN(0).Text.get(), " 100");
    EXPECT_EQ(p.Text_PeriodeCAN(6).Text.get(), " 700");
    EXPECT_EQ(p.TextVCU_VsetPoint.Text.get(), " 14.5");
    EXPECT_EQ(p.TextVCU_ExcMax.Text.get(), " 5.2");
    EXPECT_EQ(p.TextVCU_PWMslowDown.Text.get(), " 50");
    EXPECT_EQ(p.TextVCU_VersionApp.Text.get(), " 2. 7");
    EXPECT_EQ(p.Check_VCUintel.Value, 1);
    EXPECT_EQ(p.Check_VCU_CANTerminaison.Value, 1);
    EXPECT_EQ(x.w.tb().Baudrate(1).ListIndex, 1);

    dev.clearRequests();
    x.w.tb().ReadAll_Click();
    x.w.run(2000);
    // Read All asks for seven blocks, each as an address and a length, ending with the version at
    // 0x000808.
    EXPECT_EQ(Page_Reads(dev), (std::vector<vcu::Read_Request>{{0xF00016, 1}, {0xF00018, 9}, {0xF00038, 72}, {0xF00100, 8},
                                                               {0xF00288, 4}, {0xF00290, 1}, {0x000808, 2}}));

    p.Show();
    struct Edit {
        ui::TextBox* box;
        const char* typed;
        const char* shown;
        size_t messages;  // a clamp or a refusal is said
        uint32_t colour;
    };
    // Each row is typed, then Enter: "14,5" is no number, so the value read before comes back with
    // the other colour; 2504 and 20 and 150 are clamped and said; 125 goes down to 120 silently.
    for (const Edit& e : {Edit{&p.TextVCU_VsetPoint, "14,5", " 14.5", 1, 0xC8FFC8},  // no number: the value read again
                          Edit{&p.Text_PeriodeCAN(0), "2504", "2500", 1, 0xC0C0FF},
                          Edit{&p.Text_PeriodeCAN(1), "125", "120", 0, 0xC0C0FF}, Edit{&p.TextVCU_ExcMax, "20", "12", 1, 0xC0C0FF},
                          Edit{&p.TextVCU_PWMslowDown, "150", "101", 1, 0xC0C0FF},
                          Edit{&p.TextVCU_IDRX, "7ff", "0x7FF", 0, 0xC0C0FF}}) {
        x.w.msg.clear();
        ASSERT_TRUE(e.box->userType(e.typed));
        e.box->userKeyPress(13);
        EXPECT_EQ(e.box->Text.get(), e.shown) << e.typed;
        EXPECT_EQ(e.box->BackColor, e.colour) << e.typed;
        EXPECT_EQ(x.w.msg.count(), e.messages) << e.typed;
    }
    // Unchecking Intel clears bit 0x01 of the options byte, so 0x03 is written as 0x02.
    ASSERT_TRUE(p.Check_VCUintel.userClick());
    EXPECT_EQ(dev.param(0x288), 156);  // nothing sent before Write All

    dev.clearRequests();
    x.w.tb().WriteAll_Click();
    x.w.run(3000);
    // Periods 2500 and 120 ms become 250 and 12; 12 A becomes 12*20+1 = 241; identifier 0x7FF
    // fills four bytes, high byte first.
    EXPECT_EQ(Writes(dev), (std::vector<Written>{{0xF00020, {3}},
                                                 {0xF00038, {0x04}},
                                                 {0xF00039, {0x02}},
                                                 {0xF00040, {0x80, 0x18, 0xFF, 0x00}},
                                                 {0xF00100, {0x00, 0x00, 0x07, 0xFF}},
                                                 {0xF00050, {250, 12, 30, 40, 50, 60, 70}},
                                                 {0xF00288, {156}},
                                                 {0xF0028A, {241}},
                                                 {0xF00290, {101}}}));
    // Write All reads back the same seven blocks Read All reads.
    EXPECT_EQ(Page_Reads(dev).size(), 7u);  // everything read back
}

// A typed value that is no number of its field's range stops Write All before
// anything is sent; one message names every refused field.
TEST(VcuSettings, WriteAllRefusesWhatWouldWrap) {
    struct Case {
        int field;  // -1 application type, 0..6 a period, 7 the receive identifier
        const char* typed;
        const char* named;
    };
    // Out-of-range, negative and non-hexadecimal entries, and an identifier above 29 bits, are
    // each refused.
    for (const Case& c : {Case{-1, "-5", "Applicatif"}, Case{-1, "300", "Applicatif"}, Case{3, "-40", "Periode msg Vref"},
                          Case{7, "0xZZ", "ID RX"}, Case{7, "0x2FFFFFFF", "ID RX"}}) {
        VcuWorld x;
        auto& dev = Unit(x);
        x.connect(dev);
        ASSERT_TRUE(x.P().Device_Identified());
        Form_VCU& p = x.page();
        ui::TextBox& box = c.field < 0 ? p.TextVCU_App : c.field == 7 ? p.TextVCU_IDRX : p.Text_PeriodeCAN(c.field);
        box.Text.set(c.typed, ui::Origin::User);  // the application type is shown in factory mode only
        // Exc Max is made invalid in every case, so the one message must name two fields.
        p.TextVCU_ExcMax.Text.set("abc", ui::Origin::User);
        dev.clearRequests();
        x.w.msg.clear();
        x.w.tb().WriteAll_Click();
        x.w.run(1000);
        EXPECT_TRUE(Writes(dev).empty()) << c.typed;
        ASSERT_EQ(x.w.msg.count(), 1u) << c.typed;
        EXPECT_NE(x.w.msg.last().text.find(c.named), std::string::npos) << x.w.msg.last().text;
        EXPECT_NE(x.w.msg.last().text.find("Exc Max (A)"), std::string::npos) << x.w.msg.last().text;
    }
}

TEST(VcuSettings, OdometerResetAsksFirst) {
    VcuWorld x;
    auto& dev = Unit(x);
    x.connect(dev);
    ASSERT_TRUE(x.P().Device_Identified());
    Form_VCU& p = x.page();
    const size_t resets = dev.resetCount();
    dev.clearRequests();
    // The queued answer is taken by the confirmation the click raises: Cancel first, then OK.
    x.w.msg.push(ui::vbCancel);
    p.Bouton_VCU_RAZodo_Click();
    x.w.run(500);
    EXPECT_EQ(x.w.msg.last().title, "RAZ Odo");
    EXPECT_TRUE(Writes(dev).empty());
    EXPECT_EQ(dev.resetCount(), resets);
    x.w.msg.push(ui::vbOK);
    p.Bouton_VCU_RAZodo_Click();
    x.w.run(500);
    // Confirmed, the reset writes four zero bytes at 0xF00308 and resets the unit once.
    EXPECT_EQ(Writes(dev), (std::vector<Written>{{0xF00308, {0, 0, 0, 0}}}));
    EXPECT_EQ(dev.resetCount(), resets + 1);
}

// The last frame the bus carried with an identifier.
const TrameCAN* Last_Frame(VirtualBus& bus, uint32_t id) {
    // Scans from the newest frame backwards and skips standard frames, as the unit's base is
    // 29-bit.
    const auto& h = bus.history();
    for (auto it = h.rbegin(); it != h.rend(); ++it)
        if (it->ID == id && it->extended()) return &*it;
    return nullptr;
}

// The simulated unit's frames on its base identifier reach the page through
// the bus: the page shows the values of the last frames the unit sent.
TEST(VcuSettings, SimulatedUnitIsShownAlive) {
    VcuWorld x;
    auto& dev = Unit(x);  // base 0x0018FF00 (29-bit), Intel order, application type 3
    x.connect(dev);
    // Live frames are produced at 3000 to 3400 ms, each followed by 100 ms of run so the bus
    // delivers them.
    for (int t = 0; t < 5; ++t) {
        x.w.sim.live(3000 + 100 * static_cast<uint64_t>(t));
        x.w.run(100);
    }
    x.w.run(500);  // the page refresh paints what arrived last
    Form_VCU& p = x.page();
    const uint32_t base = 0x0018FF00;
    const TrameCAN* keys = Last_Frame(x.w.bus, base + 1);
    const TrameCAN* refs = Last_Frame(x.w.bus, base + 3);
    const TrameCAN* analog = Last_Frame(x.w.bus, base + 4);
    const TrameCAN* rotary = Last_Frame(x.w.bus, base + 6);
    ASSERT_TRUE(keys && refs && analog && rotary);
    for (int k = 0; k < 8; ++k) {
        const uint8_t b = keys->Data[size_t(k)];
        EXPECT_EQ(p.Shape_RealTime(k).FillColor, (b & 0x04) ? 0x00FF00u : vcu::KEY_OFF) << "key " << k + 1;
        EXPECT_EQ(p.Shape_ToggleShort(k).FillColor, (b & 0x08) ? 0x00FFFFu : vcu::KEY_OFF) << "key " << k + 1;
    }
    // Intel order: the low byte first.
    EXPECT_EQ(p.TextVCU_VANA(10).Text.get(), std::to_string(refs->Data[1] * 256 + refs->Data[0]));
    EXPECT_EQ(p.TextVCU_VANA(8).Text.get(), "5000");
    EXPECT_EQ(p.TextVCU_VANA(9).Text.get(), "4990");
    EXPECT_EQ(p.TextVCU_VANA(11).Text.get(), std::to_string(refs->Data[6]));
    // The analog words always high byte first.
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(std::string(p.MSFG_QIXData.TextMatrix(k, 1)),
                  " " + std::to_string(analog->Data[size_t(2 * k - 2)] * 256 + analog->Data[size_t(2 * k - 1)]));
    for (int r = 0; r < 8; ++r) {
        // Two rotaries per byte: an even index takes the high nibble, an odd index the low one.
        const uint8_t b = rotary->Data[size_t(r / 2)];
        EXPECT_EQ(p.TextVCU_VirtualRotary(r).Text.get(), std::to_string(r % 2 ? b & 15 : b >> 4)) << "rotary " << r;
    }
    EXPECT_TRUE(p.TextVCU_EncoderLeft.Visible);  // application type 3
    EXPECT_EQ(p.TextVCU_EncoderLeft.Text.get(), " " + std::to_string(rotary->Data[0] * 256 + rotary->Data[1]));
    EXPECT_EQ(p.TextVCU_EncoderRight.Text.get(), " " + std::to_string(rotary->Data[2] * 256 + rotary->Data[3]));
}

// Saving a file puts the fields into the image; a field never filled keeps the image's byte.
TEST(VcuSettings, SaveFileFillsTheImage) {
    VcuWorld x;
    // Cells never received keep the image's starting byte, 0xFF as the checks below expect.
    x.P().Img.Init_Image_Param(false);
    x.received(0x20, {3});
    x.received(0x288, {156});
    x.showFile(16);
    Form_VCU& p = x.page();
    p.Show();
    ASSERT_TRUE(p.TextVCU_VsetPoint.userType("12"));
    const size_t boxes = x.w.msg.count();
    // With save set, WriteAll fills the image instead of sending: no message is shown and the
    // sending level stays 0.
    bool save = true;
    p.WriteAll(16, save);
    EXPECT_EQ(x.w.msg.count(), boxes);
    // Set point 12 V gives (12 - 10.6) / 0.025 = 56, the step that maps 10.6 to 0 and 14.5 to 156.
    EXPECT_EQ(x.cell(0x288), 56);
    EXPECT_EQ(x.cell(0x20), 3);
    EXPECT_EQ(x.cell(0x28A), 0xFF);  // never read nor typed
    EXPECT_EQ(x.cell(0x40), 0xFF);
    EXPECT_EQ(x.P().File_Envoi_Level(), 0);
}

// In factory mode the page offers the channel editor of the unit.
TEST(VcuSettings, RxCanSetupOpensTheChannelEditor) {
    // The world is built with "/ZEVADA", under which the application type box is shown.
    VcuWorld x("/ZEVADA");
    // The editor is registered first, so the button's click has a channel editor to open and
    // Channel_Editor finds it.
    Register_Channel_Editor(x.w.V());
    x.P().DeviceKind = 16;
    Form_VCU& p = x.page();
    p.Select_Form(16, false);
    p.Show();
    EXPECT_TRUE(p.TextVCU_App.Visible);
    ASSERT_TRUE(p.CommandVCU_CANchannels.userClick());
    CANchannels* editor = Channel_Editor(x.w.V());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->Visible);
}

}  // namespace
}  // namespace vrx::testing
