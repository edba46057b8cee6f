// A device name outside ASCII: the device holds it in its code page
// (Windows-1252), the toolbox shows it converted once, and it goes back to the
// device byte for byte, untouched (Enter, Write All) or typed again as shown.
#include <gtest/gtest.h>

#include "AllPagesWorld.h"

namespace vrx::testing {
namespace {

struct Name_Case {
    uint8_t kind;
    bool known_fault = false;  // the page does not keep the rule yet
};

void PrintTo(const Name_Case& k, std::ostream* os) { *os << "kind " << int(k.kind); }

const std::vector<Name_Case>& Kinds() {
    static const std::vector<Name_Case> kinds = {
        // ---- power boxes
        // ---- battery units
        {12}, {17},
        // ---- input modules and vehicle control unit
        // ---- handlebar unit
        {240},
        // ---- scooter control unit
        // ---- lambda controller
        // ---- power distribution
    };
    return kinds;
}

std::vector<uint8_t> Name_Bytes(const devsim::SimDevice& d) {
    std::vector<uint8_t> v;
    for (size_t i = 0x18; i < 0x20; ++i) v.push_back(d.param(i));
    return v;
}

class DeviceName : public ::testing::TestWithParam<Name_Case> {};

TEST_P(DeviceName, ShownOnceConvertedAndWrittenBackByteForByte) {
    const Name_Case& k = GetParam();
    if (k.known_fault) GTEST_SKIP() << "kind " << int(k.kind) << ": the page does not keep the rule yet";
    AllPagesWorld a(k.kind);
    a.dev.setUserName("Akku-\xE9");  // "Akku-é" in the device's code page
    const std::vector<uint8_t> held = Name_Bytes(a.dev);
    a.select();
    a.readAll();
    ui::TextBox& name = a.w.tb().DeviceName;
    EXPECT_EQ(std::string(name.Text), "Akku-\xC3\xA9");  // UTF-8 on screen, converted once

    // Untouched: Enter and Write All leave the name as the device holds it.
    a.dev.clearRequests();
    name.userEnter();
    a.w.msg.setDefaultAnswer(ui::vbNo);
    a.writeAll();
    EXPECT_EQ(Name_Bytes(a.dev), held);
    for (const TrameCAN& f : a.dev.requests())
        if (f.Data[0] == 1) EXPECT_FALSE(f.Data[1] == 0xF0 && f.Data[2] == 0x00 && f.Data[3] >= 0x18 && f.Data[3] < 0x20);

    // Typed again as shown: the same bytes reach the device.
    const std::string shown = name.Text;
    a.dev.setUserName("Other");
    a.dev.clearRequests();
    name.userType("");
    name.userType(shown);
    name.userEnter();
    a.w.run(2000);
    EXPECT_GT(a.dev.countRequests(1), 0u) << "the name typed was not written";
    EXPECT_EQ(Name_Bytes(a.dev), held);
    EXPECT_EQ(std::string(name.Text), "Akku-\xC3\xA9");
}

INSTANTIATE_TEST_SUITE_P(EveryPage, DeviceName, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<Name_Case>& i) { return "kind" + std::to_string(i.param.kind); });

}  // namespace
}  // namespace vrx::testing
