// What a box holds goes into a file and from the file into another box byte for
// byte; names outside ASCII are shown converted once and go back unchanged.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "KrmWorld.h"
#include "files/FileTestSupport.h"

namespace vrx::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Cells of the parameter memory that no Write All of the page writes.
std::set<size_t> Never_Written() {
    std::set<size_t> s{0x36, 0x37, 0x3B, 0xD7, 0xDF, 0xE6, 0xE7, 0xEE, 0xEF, 0x1FF};
    for (size_t c = 0x41; c <= 0x4F; ++c) s.insert(c);
    for (size_t c = 0x80; c <= 0x8F; ++c) s.insert(c);
    for (size_t c = 0xC0; c <= 0xCF; ++c) s.insert(c);
    for (size_t c = 0xF2; c <= 0xFE; ++c) s.insert(c);
    for (size_t m = 0; m < 14; ++m) s.insert({0x106 + 16 * m, 0x107 + 16 * m});
    for (size_t c = 0x1E6; c <= 0x1EF; ++c) s.insert(c);
    for (size_t c = 0x3FC; c <= 0x3FF; ++c) s.insert(c);
    return s;
}

TEST(KrmFiles, SaveThenOpenAndWriteIntoABlankBoxGivesTheFirstBoxsBytes) {
    for (uint8_t kind : {uint8_t(7), uint8_t(8), uint8_t(15)}) {
        SCOPED_TRACE(int(kind));
        KrmWorld x(kind, false, false);
        // A box with any bytes where the page writes, and blank (0xFF) where it never does.
        std::mt19937 rng(kind);
        std::uniform_int_distribution<int> any(0, 255);
        const std::set<size_t> never = Never_Written();
        for (size_t c = 0x18; c < PARAM_SIZE; ++c) x.dev.setParam(c, never.count(c) ? 0xFF : uint8_t(any(rng)));
        x.dev.setParam(0x16, 0xFF);  // unlocked
        // Values the editors would refuse, as a box may hold them: I2t 0, Iovl 0 and 250,
        // inhibition 2500 ms, Vmin 0, Vmax 25 V, a 400 ms PWM period, a 2000 ms message
        // period, names holding an erased byte.
        for (auto [cell, byte] : std::initializer_list<std::pair<size_t, uint8_t>>{
                 {0x90, 0}, {0x91, 0}, {0x92, 250}, {0x93, 0}, {0x94, 250}, {0x98, 250}, {0x40, 6}, {0x30, 0x07},
                 {0x31, 0xD0}, {0x1A, 0xFF}, {0x52, 0xFF}})
            x.dev.setParam(cell, byte);
        x.w.openBus();
        x.w.announce(x.dev);
        x.w.run(6000);
        ASSERT_TRUE(x.P().Device_Identified());

        vrx::test::TempDir dir;
        const std::string file = (dir / "first.cfg").string();
        x.w.files.push(file);
        x.V().MDIForm1.FileSaveAs.userClick();
        x.w.run(200);
        ASSERT_EQ(x.V().Config_FileName, file);

        devsim::SimDevice& blank = x.w.sim.add(kind, 6);
        for (size_t c = 0x18; c < PARAM_SIZE; ++c) blank.setParam(c, 0xFF);
        x.w.announce(blank);
        x.w.run(1500);
        x.w.msg.setDefaultAnswer(ui::vbYes);
        ASSERT_TRUE(x.w.click(blank));
        x.w.run(6000);
        ASSERT_EQ(x.P().Adresse_Module, blank.address());
        x.w.msg.clear();
        x.w.files.push(file);
        x.V().MDIForm1.FileOpenWrite.userClick();
        x.w.run(12000);
        for (const ui::MsgBoxCall& c : x.w.msg.calls()) ADD_FAILURE() << "message: " << c.text;
        for (size_t c = 0x18; c < PARAM_SIZE; ++c)
            if (kind != 8 || c < 0x100 || (c >= 0x1F0 && c < 0x200) || c >= 0x3C0)
                EXPECT_EQ(int(blank.param(c)), int(x.dev.param(c))) << "cell 0x" << std::hex << c;
            else  // the LED driver has no channel areas: they stay blank
                EXPECT_EQ(int(blank.param(c)), 0xFF) << "cell 0x" << std::hex << c;
        EXPECT_EQ(x.dev.countRequests(1), 0u) << "the first box was written";
    }
}

TEST(KrmNames, NamesOutsideAsciiAreShownConvertedAndGoBackUnchanged) {
    KrmWorld x(15, true, false);
    auto name = [&](size_t at, const std::string& cp1252, size_t n) {
        for (size_t k = 0; k < n; ++k) x.dev.setParam(at + k, k < cp1252.size() ? uint8_t(cp1252[k]) : uint8_t(' '));
    };
    name(0x18, "Akku-\xE9", 8);         // é
    name(0x50, "Lum\xE8re", 8);          // è
    name(0x58, "\xC4u\xDF" "en", 8);     // Ä, ß
    name(0x60, "Fr\xFFnt", 8);           // an erased byte
    name(0xD0, "D\xE9" "bit", 7);
    name(0x108, "Fr\xE9in", 8);          // a received message
    name(0x209, "\xC9tat", 7);           // a channel
    x.w.openBus();
    x.w.announce(x.dev);
    x.w.run(5000);
    Form_KRM& p = x.page();
    EXPECT_EQ(std::string(x.w.tb().DeviceName.Text), "Akku-\xC3\xA9");
    EXPECT_EQ(std::string(p.OutName(0).Text), "Lum\xC3\xA8re");
    EXPECT_EQ(std::string(p.OutName(1).Text), "\xC3\x84u\xC3\x9F" "en");
    EXPECT_EQ(std::string(p.OutName(2).Text), "?" "?-3");
    EXPECT_EQ(std::string(p.TextKRM_AnalogName(0).Text), "D\xC3\xA9" "bit");
    EXPECT_EQ(std::string(x.editor().Name_CANmsg(0).Text), "Fr\xC3\xA9in");
    EXPECT_EQ(std::string(x.editor().Ch_Name(0).Text), "\xC3\x89tat");

    const Bytes before = x.params(0, PARAM_SIZE);
    // Enter in the untouched names writes nothing.
    x.dev.clearRequests();
    for (ui::TextBox* b : {&x.w.tb().DeviceName, &p.OutName(0), &p.OutName(2), &p.TextKRM_AnalogName(0)}) b->userEnter();
    x.w.run(600);
    EXPECT_TRUE(x.writes().empty());
    x.w.tb().WriteAll_.userClick();
    x.w.run(8000);
    EXPECT_GT(x.writes().size(), 0u);
    EXPECT_EQ(x.params(0, PARAM_SIZE), before);

    // Edited as shown, each character is one byte of the device's code page.
    p.OutName(0).userType("Lumi\xC3\xA8re");
    p.OutName(0).userEnter();
    x.w.tb().DeviceName.userType("V\xC3\xA9lo");
    p.OutName(2).userType("Fr\xC3\xB6nt");
    x.V().AutoSend = false;
    x.w.tb().WriteAll_.userClick();
    x.w.run(8000);
    EXPECT_EQ(x.params(0x50, 8), (Bytes{'L', 'u', 'm', 'i', 0xE8, 'r', 'e', ' '}));
    EXPECT_EQ(x.params(0x18, 8), (Bytes{'V', 0xE9, 'l', 'o', ' ', ' ', ' ', ' '}));
    EXPECT_EQ(x.params(0x60, 8), (Bytes{'F', 'r', 0xF6, 'n', 't', ' ', ' ', ' '}));
    EXPECT_EQ(x.params(0x58, 8), (Bytes(before.begin() + 0x58, before.begin() + 0x60)));
}

}  // namespace
}  // namespace vrx::testing
