// The toolbox's device bit rate on every kind that keeps its rate in bits 2..3
// of a CAN settings byte: chosen in the list and answered OK, written at once,
// then Write All. Only the rate's bits and the bits of the boxes the toolbox
// shows for the kind change; every other bit goes back as read, and the boxes
// never carry the bits of the device selected before. Then the rule of when a
// rate is written outside factory mode, and the "Auto Baudrate" box.
#include <gtest/gtest.h>

#include "AllPagesWorld.h"

namespace vrx::testing {
namespace {

struct Rate_Case {
    uint8_t kind;
    int cell;                    // the CAN settings byte
    const char* commandLine;     // "/ZEVADA": factory mode, the rate goes at once for every kind
    uint8_t options = 0;         // parameter 0x39 (bit 5: the unit takes its rate from the toolbox)
};

void PrintTo(const Rate_Case& c, std::ostream* os) {
    *os << "kind " << int(c.kind) << (*c.commandLine ? " factory mode" : "");
}

const std::vector<Rate_Case>& Cases() {
    static const std::vector<Rate_Case> cases = {
        // input modules: 0xF00017, the rate always goes at once
        {1, 0x17, "/ZEVADA"}, {2, 0x17, "/ZEVADA"}, {3, 0x17, "/ZEVADA"}, {18, 0x17, "/ZEVADA"}, {19, 0x17, "/ZEVADA"},
        {3, 0x17, ""}, {18, 0x17, ""},
        // the others: 0xF00038, at once in factory mode or when their mode byte says so
        {7, 0x38, "/ZEVADA"}, {8, 0x38, "/ZEVADA"}, {9, 0x38, "/ZEVADA"}, {15, 0x38, "/ZEVADA"}, {22, 0x38, "/ZEVADA"},
        {12, 0x38, "/ZEVADA"}, {17, 0x38, "/ZEVADA"}, {13, 0x38, "/ZEVADA"}, {14, 0x38, "/ZEVADA"},
        {16, 0x38, "/ZEVADA"}, {240, 0x38, "/ZEVADA"},
        {7, 0x38, "", 0x20}, {14, 0x38, "", 0x20}, {16, 0x38, "", 0x20}, {240, 0x38, "", 0x20},
    };
    return cases;
}

class DeviceBitRate : public ::testing::TestWithParam<Rate_Case> {};

TEST_P(DeviceBitRate, OnlyTheRateAndTheShownBoxesChangeAtOnceAndByWriteAll) {
    const Rate_Case& c = GetParam();
    // held: the device's settings byte; rate bits 00 ("1000"). 0xF1 has the
    // automatic-bit-rate bit clear and bit 0 set, 0xF2 the other way round.
    for (uint8_t held : {uint8_t(0xF1), uint8_t(0xF2)}) {
        SCOPED_TRACE("settings byte " + std::to_string(int(held)));
        AllPagesWorld a(c.kind, 5, c.commandLine);
        a.w.msg.setDefaultAnswer(ui::vbOK);
        a.dev.setParam(size_t(c.cell), held);
        if (c.options) a.dev.setParam(0x39, c.options);
        // Selected before: an input module with automatic bit rate and termination on.
        devsim::SimDevice& before = a.w.sim.add(18, 9);
        before.setParam(0x17, 0x03);

        a.w.openBus();
        a.w.announce(before);
        a.w.run(1500);
        Form_MainToolBox& tb = a.w.tb();
        if (a.w.P().Adresse_Module != before.address()) ASSERT_TRUE(a.w.click(before));
        a.w.run(6000);
        a.w.announce(a.dev);
        a.w.run(1500);
        ASSERT_EQ(tb.CheckQIX_AutoBaudRate.Value.get(), ui::vbChecked) << "painted from the input module";
        ASSERT_TRUE(a.w.click(a.dev));
        a.w.run(6000);
        ASSERT_EQ(a.w.P().Adresse_Module, a.dev.address());
        ASSERT_EQ(tb.Baudrate(1).Text.get(), "1000") << "painted from the device";
        if (!tb.CheckQIX_AutoBaudRate.Visible) {
            EXPECT_EQ(tb.CheckQIX_AutoBaudRate.Value.get(), ui::vbUnchecked) << "a hidden box holds nothing";
        }

        EXPECT_EQ(a.dev.countRequests(1), 0u) << "painting the boxes wrote to the device";
        before.clearRequests();
        const size_t asked = a.w.msg.count();
        tb.Baudrate(1).userSelect(2);  // "250", answered OK
        ASSERT_EQ(a.w.msg.count(), asked + 1) << "the bit-rate warning";
        a.w.run(1000);
        const uint8_t expected = static_cast<uint8_t>((held & ~0x0C) | 0x08);
        EXPECT_EQ(int(a.dev.param(size_t(c.cell))), int(expected)) << "written at once";

        a.writeAll();
        EXPECT_EQ(int(a.dev.param(size_t(c.cell))), int(expected)) << "after Write All";
        EXPECT_EQ(before.countRequests(1), 0u) << "the device selected before was written";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DeviceBitRate, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Rate_Case>& i) {
                             return "kind" + std::to_string(i.param.kind) + (*i.param.commandLine ? "_factory" : "");
                         });


// Writes (command 1) the device received to one parameter address.
size_t Writes_To(const devsim::SimDevice& d, uint32_t address) {
    size_t n = 0;
    for (const TrameCAN& f : d.requests())
        if (f.Data[0] == 1 && (uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]) == address) ++n;
    return n;
}

constexpr uint32_t ORANGE = 0x0080FF;

// Outside factory mode a kind other than the input modules takes a new rate
// from the toolbox only when bit 5 of its byte 0x39, as it holds it, is set;
// the power boxes' Write All writes the rate the list shows in any case. A rate
// that will not be written is said at once, the list shows the device's rate
// again and nothing waits for a reset.
struct Rule_Case {
    uint8_t kind;
    uint8_t mode;  // the device's parameter 0x39
    enum When { At_Once, By_Write_All, Never } when;
};

void PrintTo(const Rule_Case& c, std::ostream* os) { *os << "kind " << int(c.kind) << " 0x39 = " << int(c.mode); }

class DeviceBitRateRule : public ::testing::TestWithParam<Rule_Case> {};

TEST_P(DeviceBitRateRule, WrittenOnlyWhereTheDeviceTakesItElseSaidAtOnce) {
    const Rule_Case& c = GetParam();
    AllPagesWorld a(c.kind, 5, "");
    a.w.msg.setDefaultAnswer(ui::vbOK);
    a.dev.setParam(0x38, 0xF1);  // "1000", every other bit set but bit 1
    a.dev.setParam(0x39, c.mode);
    a.select();
    Form_MainToolBox& tb = a.w.tb();
    ASSERT_TRUE(a.w.P().Device_Identified());
    ASSERT_EQ(tb.Baudrate(1).Text.get(), "1000");

    a.dev.clearRequests();
    const size_t asked = a.w.msg.count();
    tb.Baudrate(1).userSelect(2);  // "250", the warning answered OK
    a.w.run(1000);
    const uint8_t changed = 0xF9;  // only bits 2..3
    if (c.when == Rule_Case::At_Once) {
        EXPECT_EQ(int(a.dev.param(0x38)), int(changed));
        EXPECT_EQ(Writes_To(a.dev, 0xF00038), 1u);
        EXPECT_EQ(a.w.msg.count(), asked + 1) << "the warning only";
        EXPECT_EQ(tb.BoutonAsk4Reset.BackColor, ORANGE);
    } else {
        EXPECT_EQ(int(a.dev.param(0x38)), 0xF1);
        EXPECT_EQ(Writes_To(a.dev, 0xF00038), 0u);
        if (c.when == Rule_Case::By_Write_All) {
            EXPECT_EQ(a.w.msg.count(), asked + 1) << "the warning only";
            EXPECT_EQ(tb.BoutonAsk4Reset.BackColor, ORANGE);
        } else {
            ASSERT_EQ(a.w.msg.count(), asked + 2) << "the warning, then why nothing is written";
            EXPECT_EQ(a.w.msg.last().text,
                      "The bit rate is not written: this device takes a new bit rate from the toolbox only in factory "
                      "mode, or when bit 5 of its parameter 0xF00039 is set.");
            EXPECT_EQ(tb.Baudrate(1).Text.get(), "1000") << "the device's rate shown again";
            EXPECT_NE(tb.BoutonAsk4Reset.BackColor, ORANGE) << "nothing waits for a reset";
        }
    }

    a.writeAll();
    EXPECT_EQ(int(a.dev.param(0x38)), c.when == Rule_Case::Never ? 0xF1 : int(changed)) << "after Write All";
    EXPECT_EQ(int(a.dev.param(0x39)), int(c.mode));
    if (c.when == Rule_Case::Never) {
        EXPECT_EQ(tb.Baudrate(1).Text.get(), "1000");
    }
}

INSTANTIATE_TEST_SUITE_P(NormalMode, DeviceBitRateRule,
                         ::testing::Values(Rule_Case{7, 0x00, Rule_Case::By_Write_All}, Rule_Case{7, 0x20, Rule_Case::At_Once},
                                           Rule_Case{12, 0x00, Rule_Case::Never}, Rule_Case{12, 0x20, Rule_Case::At_Once},
                                           Rule_Case{14, 0x00, Rule_Case::Never}, Rule_Case{14, 0x20, Rule_Case::At_Once},
                                           Rule_Case{16, 0x00, Rule_Case::Never}, Rule_Case{16, 0x23, Rule_Case::At_Once},
                                           Rule_Case{13, 0x00, Rule_Case::Never}, Rule_Case{13, 0x20, Rule_Case::At_Once},
                                           Rule_Case{240, 0x00, Rule_Case::Never}, Rule_Case{240, 0x20, Rule_Case::At_Once}),
                         [](const ::testing::TestParamInfo<Rule_Case>& i) {
                             return "kind" + std::to_string(i.param.kind) + "_mode" + std::to_string(i.param.mode);
                         });

// Factory mode: the "Auto Baudrate" box sets and clears bit 1 of the byte that
// holds it for the kind, as the device holds it, and nothing else: the lambda
// controller's 0x38, an input module's 0x17.
TEST(AutoBaudrateBox, OnlyBit1OfTheByteThatHoldsIt) {
    struct Case {
        uint8_t kind;
        int cell;   // the byte that holds the bit
        int other;  // the other kinds' byte, never written
    } cases[] = {{14, 0x38, 0x17}, {3, 0x17, 0x38}, {18, 0x17, 0x38}};
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(int(c.kind)));
        AllPagesWorld a(c.kind, 5, "/ZEVADA");
        a.dev.setFirmware(3, 12, 0);
        a.dev.setParam(size_t(c.cell), 0xF5);  // "500", bit 0 set, bit 1 clear
        a.dev.setParam(size_t(c.other), 0x5A);
        a.select();
        Form_MainToolBox& tb = a.w.tb();
        ui::CheckBox& box = tb.CheckQIX_AutoBaudRate;
        ASSERT_TRUE(box.Visible);
        ASSERT_EQ(box.Value.get(), ui::vbUnchecked);
        a.dev.clearRequests();

        box.userClick();
        a.w.run(1000);
        EXPECT_EQ(int(a.dev.param(size_t(c.cell))), 0xF7);
        a.readAll();
        EXPECT_EQ(box.Value.get(), ui::vbChecked) << "painted from the device again";
        EXPECT_EQ(tb.Baudrate(1).Text.get(), "500");

        box.userClick();
        a.w.run(1000);
        EXPECT_EQ(box.Value.get(), ui::vbUnchecked);
        EXPECT_EQ(int(a.dev.param(size_t(c.cell))), 0xF5);
        EXPECT_EQ(Writes_To(a.dev, 0xF00000u + uint32_t(c.cell)), 2u);
        EXPECT_EQ(Writes_To(a.dev, 0xF00000u + uint32_t(c.other)), 0u);
        EXPECT_EQ(int(a.dev.param(size_t(c.other))), 0x5A);
    }
}

}  // namespace
}  // namespace vrx::testing
