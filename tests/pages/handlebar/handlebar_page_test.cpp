// The handlebar unit's page against a simulated unit of kind 240: what Read All
// asks, what the fields show, their Enter rule, and the bytes Write All puts
// into the unit.
#include <gtest/gtest.h>

#include <vector>

#include "ShellWorld.h"
#include "pages/handlebar/Form_HNDqMOD.h"

namespace vrx::testing {
namespace {

using handlebar::TIMING_FIELDS;

// One decoded request frame. The defaulted == lets whole vectors be compared field by field.
struct Request {
    uint8_t Command;
    uint32_t Address;
    int Count;  // read: bytes asked; write: frames left including this one
    uint8_t Value;
    friend bool operator==(const Request&, const Request&) = default;
};

// The requests of one command the device received, but for the code checksum
// the toolbox asks for twice a second.
std::vector<Request> Requests(const devsim::SimDevice& d, int command) {
    // Decodes frames: byte 0 is the command, bytes 1 to 3 a big-endian address, bytes 4 and 5 the
    // count, byte 6 the value. For example, 01 F0 00 23 00 03 0C gives {1, 0xF00023, 3, 12}.
    std::vector<Request> out;
    for (const TrameCAN& f : d.requests()) {
        if (f.Data[0] != command) continue;
        // Frames at 0xF00014 are skipped for any command.
        const bool poll = f.Data[1] == 0xF0 && f.Data[2] == 0x00 && f.Data[3] == 0x14;
        if (poll) continue;  // the toolbox's identification poll, twice a second
        out.push_back({f.Data[0], uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3],
                       f.Data[4] * 256 + f.Data[5], f.Data[6]});
    }
    return out;
}

// The four reads in order: 1 byte at F00016, 2 at F00038, 8 at F00018, and the 4 timing bytes at
// F00022.
const std::vector<Request> READ_ALL = {
    {0, 0xF00016, 1, 0}, {0, 0xF00038, 2, 0}, {0, 0xF00018, 8, 0}, {0, 0xF00022, 4, 0}};

// A handlebar unit alone on the bus, selected, identified and read.
struct Handlebar {
    // w must be declared before dev, because dev is bound to a device inside w.sim and members are
    // initialised in declaration order.
    ShellWorld w;
    devsim::SimDevice& dev;
    // With start=false the bus stays closed, so a test can change the unit's bytes or the image
    // first.
    explicit Handlebar(bool start = true) : dev(w.sim.add(240, 7)) {
        Register_Handlebar_Page(w.V());
        dev.setUserName("Bar 1");
        dev.setParam(0x38, 0x08);  // 250 kbit/s
        // Timing bytes 0x22 to 0x25 feed fields 0 to 3, so they should read back as "10", "20",
        // "30" and "15".
        const uint8_t timings[] = {10, 20, 30, 15};
        for (int i = 0; i < 4; ++i) dev.setParam(0x22 + i, timings[i]);
        if (!start) return;
        // Opens the bus, announces the unit and runs 3000 ms of simulated time, so identification
        // and the first Read All finish.
        w.openBus();
        w.announce(dev);
        w.run(3000);
    }
    Form_HNDqMOD& page() { return *w.V().Pages.Get_As<Form_HNDqMOD>(PAGE_HNDQMOD); }
};

TEST(HandlebarPage, ReadAllAsksTheFourAreasAndPaintsWhatArrived) {
    Handlebar h;
    ASSERT_TRUE(h.w.P().Device_Identified());
    Form_HNDqMOD& p = h.page();
    EXPECT_TRUE(p.Visible);
    const char* shown[] = {"10", "20", "30", "15"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.Field(i).Text.get(), shown[i]) << i;
        // Every field gets 0xC8FFC8 after a read. Other tests expect 0xC0C0FF while a field is
        // typed and 0xFFC0C0 when it is loaded from a file.
        EXPECT_EQ(p.Field(i).BackColor, 0xC8FFC8u) << i;
    }
    EXPECT_EQ(h.w.tb().DeviceName.Text.get(), "Bar 1");
    EXPECT_EQ(h.w.tb().Baudrate(1).Text.get(), "250");  // the unit's own bit rate
    EXPECT_EQ(p.Caption.get(), "HND qMOD");
    // The page is placed to the right of the toolbox, not over it.
    EXPECT_GE(p.Left.get(), h.w.tb().Width.get());

    h.dev.clearRequests();
    h.w.tb().ReadAll_.userClick();
    h.w.run(1000);
    EXPECT_EQ(Requests(h.dev, 0), READ_ALL);
}

// Enter clamps a value into the field's range and says so, or refuses it and keeps the previous
// text. Field 0 "abc" keeps " 0" from the "-5" case. Field 1 takes one decimal ("12.5"). Field 2
// rounds 12.5 to 12 and 13.5 to 14. Shown text carries a leading space.
TEST(HandlebarPage, EnterClampsOrRefusesAndSendsNothing) {
    Handlebar h;
    Form_HNDqMOD& p = h.page();
    enum Said { Nothing, Clamped, Refused };
    struct Case {
        int field;
        const char* typed;
        const char* shown;
        Said said;
    } cases[] = {
        {3, "300", " 255", Clamped}, {0, "-5", " 0", Clamped},    {1, "200", " 127", Clamped},
        {1, "12.5", " 12.5", Nothing}, {2, "12.5", " 12", Nothing}, {2, "13.5", " 14", Nothing},
        {0, "abc", " 0", Refused},   {2, "128", " 127", Clamped}, {3, "", " 255", Refused},
        {1, "1,5", " 12.5", Refused},
    };
    // Requests are cleared once before the loop; no write may appear after all the cases, so Enter
    // only changes the page.
    h.dev.clearRequests();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " \"" + c.typed + "\"");
        ASSERT_TRUE(p.Field(c.field).userType(c.typed));
        EXPECT_EQ(p.Field(c.field).BackColor, 0xC0C0FFu);
        h.w.msg.clear();
        p.Field(c.field).userKeyPress(13);
        EXPECT_EQ(p.Field(c.field).Text.get(), c.shown);
        // Exact count: no message when accepted, one when clamped or refused.
        ASSERT_EQ(h.w.msg.count(), c.said == Nothing ? 0u : 1u);
        if (c.said == Nothing) continue;
        const ui::MsgBoxCall& m = h.w.msg.last();
        EXPECT_EQ(m.title, TIMING_FIELDS[size_t(c.field)].Label);
        EXPECT_NE(m.text.find(c.said == Clamped ? " was set to " : " keeps its previous value"), std::string::npos) << m.text;
    }
    h.w.run(400);
    EXPECT_TRUE(Requests(h.dev, 1).empty());
}

TEST(HandlebarPage, WriteAllSendsOneBlockOfFourThenReadsBack) {
    Handlebar h;
    Form_HNDqMOD& p = h.page();
    // Field 1 accepts "12.5", but the unit gets 12 at 0xF00023, and the field shows "12" after the
    // read-back.
    ASSERT_TRUE(p.P2Prampe.userType("12.5"));
    p.P2Prampe.userKeyPress(13);
    h.dev.clearRequests();
    h.w.tb().WriteAll_.userClick();
    h.w.run(2000);

    // One block of four frames; each count is the number of frames left, from 4 down to 1.
    const std::vector<Request> writes = {
        {1, 0xF00022, 4, 10}, {1, 0xF00023, 3, 12}, {1, 0xF00024, 2, 30}, {1, 0xF00025, 1, 15}};
    EXPECT_EQ(Requests(h.dev, 1), writes);
    EXPECT_EQ(Requests(h.dev, 0), READ_ALL);
    EXPECT_EQ(h.dev.param(0x23), 12);
    EXPECT_EQ(p.P2Prampe.Text.get(), "12");  // as read back
}

// Fields not edited are written back as the unit holds them, even above Enter's range: 200 and
// 255. Enter on an unchanged field does nothing and raises no message.
TEST(HandlebarPage, UntouchedFieldsWriteBackWhatTheUnitHoldsWhateverTheirRange) {
    Handlebar h(false);
    const uint8_t held[] = {0, 200, 255, 255};  // ramp and period above what Enter accepts
    for (int i = 0; i < 4; ++i) h.dev.setParam(0x22 + size_t(i), held[i]);
    h.w.openBus();
    h.w.announce(h.dev);
    h.w.run(3000);
    Form_HNDqMOD& p = h.page();
    EXPECT_EQ(p.P2Prampe.Text.get(), "200");
    p.P2Prampe.userEnter();  // unchanged: nothing happens
    p.P2Pperiode.userEnter();
    EXPECT_EQ(p.P2Prampe.Text.get(), "200");
    EXPECT_EQ(h.w.msg.count(), 0u);
    ASSERT_TRUE(p.STLdelay.userType("7"));
    p.STLdelay.userEnter();
    h.dev.clearRequests();
    h.w.tb().WriteAll_.userClick();
    h.w.run(2000);
    const std::vector<Request> writes = {
        {1, 0xF00022, 4, 7}, {1, 0xF00023, 3, 200}, {1, 0xF00024, 2, 255}, {1, 0xF00025, 1, 255}};
    EXPECT_EQ(Requests(h.dev, 1), writes);
}

TEST(HandlebarPage, WriteAllRefusesEveryBadFieldAtOnceAndSendsNothing) {
    Handlebar h;
    Form_HNDqMOD& p = h.page();
    // A second unit is added so that selecting another module can be tested after the refusal.
    devsim::SimDevice& other = h.w.sim.add(240, 8);
    h.w.announce(other);
    h.w.run(1000);
    // Typed, never confirmed (the focus has not left them).
    p.STLdelay.Text.set("abc", ui::Origin::User);
    p.P2Ppwm.Text.set("300", ui::Origin::User);
    const uint32_t reset = h.w.tb().BoutonAsk4Reset.BackColor;
    h.dev.clearRequests();
    h.w.msg.clear();
    h.w.tb().WriteAll_.userClick();
    h.w.run(2000);
    ASSERT_EQ(h.w.msg.count(), 1u);
    EXPECT_EQ(h.w.msg.last().text,
              "Write All refused: nothing was written.\n"
              "\"STL Delay (10ms/bit)\": \"abc\" is not a number: it must be a number between 0 and 255\n"
              "\"P2P TimeOn (10ms/b)\": value out off range. must be between 0 and 255");
    EXPECT_TRUE(Requests(h.dev, 1).empty());
    EXPECT_EQ(h.w.tb().BoutonAsk4Reset.BackColor.get(), reset);
    h.w.msg.clear();
    ASSERT_TRUE(h.w.click(other));
    h.w.run(1000);
    // After the refusal, selecting the other unit must not ask for a power cycle.
    for (const ui::MsgBoxCall& c : h.w.msg.calls()) EXPECT_EQ(c.text.find("powercycle"), std::string::npos) << c.text;
}

TEST(HandlebarPage, WriteAllRefusesFieldsThatHoldNoValue) {
    Handlebar h;
    Form_HNDqMOD& p = h.page();
    // Re-selecting kind 240 leaves the three untyped fields holding no value, so each is named in
    // the refusal.
    p.Select_Form(240, false);  // a new selection: nothing of this unit was painted yet
    ASSERT_TRUE(p.P2Ppwm.userType("40"));
    h.dev.clearRequests();
    h.w.msg.clear();
    bool SaveFile = false;
    p.WriteAll_HNDqMOD(SaveFile);
    h.w.run(500);
    ASSERT_EQ(h.w.msg.count(), 1u);
    EXPECT_EQ(h.w.msg.last().text,
              "Write All refused: nothing was written.\n"
              "\"STL Delay (10ms/bit)\": holds no value read from the device, loaded from a file or typed\n"
              "\"P2P Ramp (10ms/b)\": holds no value read from the device, loaded from a file or typed\n"
              "\"P2P Periode (10ms/b)\": holds no value read from the device, loaded from a file or typed");
    EXPECT_TRUE(h.w.P().Write_Refused);
    EXPECT_TRUE(Requests(h.dev, 1).empty());
}

TEST(HandlebarPage, ConfigurationFileWithoutADevice) {
    Handlebar h(false);
    Images& img = h.w.P().Img;
    const uint8_t timings[] = {7, 8, 9, 250};
    // Marks the parameters as received, as if they had been loaded from a file, with no device on
    // the bus.
    for (int i = 0; i < 4; ++i) {
        img.Image_Param[0x22 + i].Value = timings[i];
        img.Image_Param[0x22 + i].Received = true;
    }
    img.Image_Param[0x38].Value = 0x0C;  // 125 kbit/s
    img.Image_Param[0x38].Received = true;
    uint8_t kind = 240;
    std::string file = "bar.HND";
    h.w.V().MDIForm1.LoadFormulaire(kind, file);
    Form_HNDqMOD& p = h.page();
    EXPECT_TRUE(p.Visible);
    EXPECT_EQ(p.P2Ppwm.Text.get(), "250");
    EXPECT_EQ(p.P2Ppwm.BackColor, 0xFFC0C0u);
    // Byte 0x38 = 0x0C selects index 3 of the bit-rate list.
    EXPECT_EQ(h.w.tb().Baudrate(1).ListIndex, 3);

    bool SaveFile = false;
    h.w.msg.clear();
    p.WriteAll_HNDqMOD(SaveFile);
    ASSERT_EQ(h.w.msg.count(), 1u);
    // Without a device, a Write All that does not save is refused with a message.
    EXPECT_EQ(h.w.msg.last().text, "Bus not open or Device not identified");
    EXPECT_EQ(h.w.msg.last().title, "Cde not valid");

    // "999" is clamped to " 255"; saving to the image then stores 255 in place of 7 and sends no
    // frame.
    ASSERT_TRUE(p.STLdelay.userType("999"));
    p.STLdelay.userEnter();  // the bound, shown and said
    EXPECT_EQ(p.STLdelay.Text.get(), " 255");
    SaveFile = true;
    p.WriteAll_HNDqMOD(SaveFile);
    const uint8_t saved[] = {255, 8, 9, 250};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(img.Image_Param[0x22 + i].Value, saved[i]) << i;
    EXPECT_EQ(h.dev.requestTotal(), 0u);
}

// Writes to the unit's CAN settings byte.
size_t Bit_Rate_Writes(const devsim::SimDevice& d) {
    // Counts write frames addressed to 0xF00038, the unit's CAN settings byte.
    size_t n = 0;
    for (const Request& r : Requests(d, 1)) n += r.Address == 0xF00038;
    return n;
}

TEST(HandlebarPage, TheBitRateShownIsTheUnitsOwnAndNeverWrittenUnasked) {
    Handlebar h;
    ui::ComboBox& rate = h.w.tb().Baudrate(1);
    EXPECT_EQ(rate.ListIndex.get(), 2);
    EXPECT_EQ(rate.Text.get(), "250");

    // Another unit whose bit-rate answer is lost: the list shows no rate, not
    // the previous unit's; the next Read All brings its own.
    devsim::SimDevice& other = h.w.sim.add(240, 8);
    // The second unit's answers for 0xF00038 are dropped, so its bit rate never arrives and the
    // list must go blank rather than keep "250". Write All must not write the byte either.
    other.setParam(0x38, 0x0C);
    other.dropAnswersIf([](const TrameCAN& a) { return a.Data[1] == 0xF0 && a.Data[2] == 0x00 && a.Data[3] == 0x38; });
    h.w.announce(other);
    h.w.run(1000);
    ASSERT_TRUE(h.w.click(other));
    h.w.run(3000);
    ASSERT_EQ(h.w.P().Adresse_Module, other.address());
    EXPECT_EQ(rate.ListIndex.get(), -1);
    EXPECT_EQ(rate.Text.get(), "");
    h.w.tb().WriteAll_.userClick();
    h.w.run(2000);
    other.dropAnswersIf({});
    ASSERT_TRUE(h.w.click(h.dev));
    h.w.run(3000);
    EXPECT_EQ(rate.Text.get(), "250");
    ASSERT_TRUE(h.w.click(other));
    h.w.run(3000);
    EXPECT_EQ(rate.Text.get(), "125");
    EXPECT_EQ(Bit_Rate_Writes(h.dev), 0u);
    EXPECT_EQ(Bit_Rate_Writes(other), 0u);
    EXPECT_EQ(other.param(0x38), 0x0C);

    // A file that holds an erased CAN settings cell names no bit rate either.
    Images& img = h.w.P().Img;
    // Sets Value and Received and leaves the cell's two other flags false. A 0xFF settings byte
    // maps to no list entry.
    for (int i = 0; i < 4; ++i) img.Image_Param[0x22 + i] = {uint8_t(i), true, false, false};
    img.Image_Param[0x38] = {0xFF, true, false, false};
    bool fromFile = true;
    h.page().Refresh_Value_HNDqMOD(fromFile);
    EXPECT_EQ(rate.ListIndex.get(), -1);
    EXPECT_EQ(rate.Text.get(), "");
    h.w.run(1000);
    EXPECT_EQ(Bit_Rate_Writes(other), 0u);
}

}  // namespace
}  // namespace vrx::testing
