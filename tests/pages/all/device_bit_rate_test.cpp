// The toolbox's device bit rate on every kind that keeps its rate in bits 2..3
// of a CAN settings byte: chosen in the list and answered OK, written at once,
// then Write All. Only the rate's bits and the bits of the boxes the toolbox
// shows for the kind change; every other bit goes back as read, and the boxes
// never carry the bits of the device selected before.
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

}  // namespace
}  // namespace vrx::testing
