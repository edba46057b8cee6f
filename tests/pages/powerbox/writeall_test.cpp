// Write All: the blocks on the box, the same bytes in the configuration image,
// and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "KrmWorld.h"
#include "files/FileTestSupport.h"

namespace vrx::testing {
namespace {

using Block = std::pair<uint32_t, int>;

std::vector<uint32_t> Addresses(const std::vector<Block>& blocks) {
    std::vector<uint32_t> a;
    for (auto [start, n] : blocks)
        for (int k = 0; k < n; ++k) a.push_back(start + uint32_t(k));
    return a;
}

const std::vector<Block> PAGE_BLOCKS{
    {0xF00018, 8}, {0xF00090, 48}, {0xF00020, 4}, {0xF00024, 4}, {0xF00028, 4}, {0xF0002C, 4}, {0xF0003C, 4},
    {0xF00030, 6}, {0xF00040, 1}, {0xF00038, 1}, {0xF000E0, 6}, {0xF000E8, 6}, {0xF000D0, 7}, {0xF000D8, 7},
    {0xF00039, 1}, {0xF0003A, 1}, {0xF000F0, 1}, {0xF000F1, 1}, {0xF000FF, 1}, {0xF00050, 8}, {0xF00058, 8},
    {0xF00060, 8}, {0xF00068, 8}, {0xF00070, 8}, {0xF00078, 8}, {0xF00018, 8}};
const std::vector<Block> KEYPAD_BLOCKS{{0xF003C0, 60}, {0xF001F0, 15}};

struct Writing : KrmWorld {
    explicit Writing(uint8_t kind) : KrmWorld(kind) {
        page().Show();
        V().AutoSend = false;  // edits wait for Write All
    }
    void type(ui::TextBox& box, const std::string& text) {
        box.userType(text);
        box.userKeyPress(13);
    }
    std::vector<uint32_t> written() const {
        std::vector<uint32_t> a;
        for (auto [addr, b] : writes()) a.push_back(addr);
        return a;
    }
};

TEST(KrmWriteAll, PaintedPageGoesToTheBoxInBlockOrderAndIntoTheFileImage) {
    for (uint8_t kind : {uint8_t(7), uint8_t(8)}) {
        SCOPED_TRACE(int(kind));
        Writing x(kind);
        Form_KRM& p = x.page();
        x.type(p.Iovl(2), "3.3");
        x.type(p.Tpwm, "4.8");
        x.type(p.OutName(1), "Wiper");
        x.type(p.ID(3), "0x1ABCDEF0");
        p.Combo_Mode_.userSelect(1);
        x.dev.clearRequests();

        bool save = true;  // the configuration file's image first: nothing may reach the box
        p.WriteAll_KRM(save);
        x.w.run(200);
        EXPECT_TRUE(x.writes().empty());
        std::vector<uint8_t> image;
        for (int c = 0; c < PARAM_SIZE; ++c) image.push_back(x.P().Img.Image_Param[size_t(c)].Value);

        x.w.tb().WriteAll_.userClick();
        x.w.run(8000);
        const std::vector<uint32_t> got = x.written();
        const std::vector<uint32_t> head = Addresses(PAGE_BLOCKS), tail = Addresses(KEYPAD_BLOCKS);
        ASSERT_GE(got.size(), head.size() + tail.size());
        EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.begin() + long(head.size())), head);
        EXPECT_EQ(std::vector<uint32_t>(got.end() - long(tail.size()), got.end()), tail);
        const size_t channelBytes = got.size() - head.size() - tail.size();
        if (kind == 8) EXPECT_EQ(channelBytes, 0u);
        else EXPECT_GT(channelBytes, 600u);

        EXPECT_EQ(x.dev.param(0xA0), 33);
        EXPECT_EQ(x.dev.param(0x40), 253);
        EXPECT_EQ(x.params(0x58, 8), (std::vector<uint8_t>{'W', 'i', 'p', 'e', 'r', ' ', ' ', ' '}));
        EXPECT_EQ(x.params(0x2C, 4), (std::vector<uint8_t>{0x9A, 0xBC, 0xDE, 0xF0}));
        EXPECT_EQ(x.dev.param(0x39), kind == 8 ? 0 : 1);  // the LED driver's mode list is locked
        for (uint32_t a : got) EXPECT_EQ(x.dev.param(a - 0xF00000), image[a - 0xF00000]) << std::hex << a;
        // Write All ends with a full read of what the box now holds.
        bool reread = false;
        for (auto [a, n] : x.reads()) reread |= a == 0xF00300 || (kind == 8 && a == 0xF003C0);
        EXPECT_TRUE(reread);
    }
}

TEST(KrmWriteAll, BitRateChangeNeedsConfirmationAndKeepsTheOtherBits) {
    for (int answer : {ui::vbCancel, ui::vbOK}) {
        Writing x(7);
        x.dev.setParam(0x38, 0x03);
        x.w.tb().ReadAll_.userClick();
        x.w.run(4000);
        x.P().AppState = 1;  // shown as if painted: only Write All may send it
        x.w.tb().Baudrate(1).ListIndex = 2;  // "250"
        x.P().AppState = 0;
        x.w.msg.setDefaultAnswer(answer);
        x.w.tb().WriteAll_.userClick();
        x.w.run(8000);
        EXPECT_EQ(x.dev.param(0x38), answer == ui::vbOK ? 0x0B : 0x03);
    }
}

TEST(KrmWriteAll, RefusedWhileAnAreaIsBlankOrAnIdentifierIsInvalid) {
    {
        // The answers for the output records are lost: that area was never painted.
        KrmWorld x(7, true, false);
        x.dev.dropAnswersIf([](const TrameCAN& f) {
            const uint32_t a = (uint32_t(f.Data[1]) << 16) | (uint32_t(f.Data[2]) << 8) | f.Data[3];
            return a >= 0xF00090 && a < 0xF000C0;
        });
        x.w.openBus();
        x.w.announce(x.dev);
        x.w.run(1500);  // identified (its stalled read ends its identification later)
        ASSERT_TRUE(x.P().Device_Identified());
        x.dev.dropAnswersIf({});
        x.dev.clearRequests();
        bool toDevice = false;
        x.page().WriteAll_KRM(toDevice);
        x.w.run(2000);
        EXPECT_TRUE(x.writes().empty());
        ASSERT_GE(x.w.msg.count(), 1u);
        EXPECT_NE(x.w.msg.last().text.find("Output 1"), std::string::npos) << x.w.msg.last().text;
    }
}

TEST(KrmWriteAll, ARefusedWriteAllNamesEveryFieldAndChangesNothing) {
    Writing x(7);
    Form_KRM& p = x.page();
    // Texts left in the boxes without Enter (or put there by an old text file).
    p.ID(1).userType("0xZZZ");
    p.Vmax(0).Text = "300";
    p.PWM0(4).Text = "abc";
    p.Tpwm.Text = "";
    x.dev.clearRequests();
    x.w.msg.clear();
    const uint32_t reset = x.w.tb().BoutonAsk4Reset.BackColor;
    x.w.tb().WriteAll_.userClick();
    x.w.run(2000);
    EXPECT_EQ(x.dev.countRequests(1), 0u);
    ASSERT_EQ(x.w.msg.count(), 1u);
    EXPECT_EQ(x.w.msg.last().text,
              "Write All refused: nothing was written.\n"
              "\"Output 1 Vmax\": value out off range. must be >0 and <25\n"
              "\"Output 5 PWM0\": \"abc\" is not a number. must be >0 and <255\n"
              "\"CAN ID 2\": Invalid caracter\n"
              "\"PWM period\": empty. must be >0 and <400");
    EXPECT_EQ(x.w.tb().BoutonAsk4Reset.BackColor, reset);
    EXPECT_TRUE(x.w.tb().WriteAll_.Enabled.get());
    // No power-cycle question at the next device change.
    devsim::SimDevice& other = x.w.sim.add(9, 6);
    x.w.announce(other);
    x.w.run(1500);
    x.w.msg.clear();
    ASSERT_TRUE(x.w.click(other));
    x.w.run(500);
    for (const ui::MsgBoxCall& c : x.w.msg.calls()) EXPECT_EQ(c.text.find("powercycle"), std::string::npos) << c.text;
}

TEST(KrmWriteAll, EditsTypedWhileAutomaticSendingWasOffAreSavedAndARefusedSaveWritesNoFile) {
    Writing x(7);
    Form_KRM& p = x.page();
    x.type(p.Iovl(2), "3.3");
    x.type(p.OutName(1), "Wiper");
    vrx::test::TempDir dir;
    const std::string file = (dir / "box.KRM").string();
    x.w.files.push(file);
    x.w.V().MDIForm1.FileSaveAs.userClick();
    x.w.run(200);
    const std::string saved = vrx::test::Read_All(file);
    ASSERT_GE(saved.size(), size_t(PARAM_SIZE));
    EXPECT_EQ(uint8_t(saved[0xA0]), 33);
    EXPECT_EQ(saved.substr(0x58, 8), "Wiper   ");
    EXPECT_TRUE(x.writes().empty());

    // A field Write All would refuse: no file at all, and the shown file stays the one saved.
    p.Vmin(3).Text = "abc";
    const std::string other = (dir / "refused.KRM").string();
    x.w.files.push(other);
    x.w.msg.clear();
    x.w.V().MDIForm1.FileSaveAs.userClick();
    x.w.run(200);
    EXPECT_FALSE(std::filesystem::exists(other));
    ASSERT_GE(x.w.msg.count(), 1u);
    EXPECT_EQ(x.w.msg.last().text, "Save refused: nothing was saved.\n\"Output 4 Vmin\": \"abc\" is not a number. must be >0 and <25");
    EXPECT_EQ(x.w.msg.last().title, "Save");
    EXPECT_EQ(x.w.V().Config_FileName, file);
}

TEST(KrmWriteAll, ThresholdsFollowTheDivisorsWhateverOrderTheyArrive) {
    // The regulator flag comes in a later refresh than the output records, as when
    // its first answer was lost and the program asks for it again: output 6 then
    // counts 2 A instead of 0.1 A (and back).
    KrmWorld x(7);
    Form_KRM& p = x.page();
    auto flag_arrives = [&](uint8_t flag) {
        x.dev.setParam(0x41, flag);
        x.P().Send_Read(0xF00041, 1);
        x.w.run(1000);
    };
    x.dev.setParam(0xB8, 100);
    x.w.tb().ReadAll_.userClick();
    x.w.run(4000);
    ASSERT_FALSE(p.Regulator_Variant);
    EXPECT_EQ(std::string(p.Iovl(5).Text), " 10");
    flag_arrives(1);
    EXPECT_TRUE(p.Regulator_Variant);
    EXPECT_EQ(std::string(p.Iovl(5).Text), " 200");
    EXPECT_EQ(std::string(p.Iovl(4).Text), " 5.4");  // the other outputs keep their 0.1 A
    x.w.tb().WriteAll_.userClick();
    x.w.run(8000);
    EXPECT_EQ(x.dev.param(0xB8), 100);

    // The box is a standard one again and holds 10 (1 A): painted first with 2 A a count.
    x.dev.setParam(0xB8, 10);
    x.w.tb().ReadAll_.userClick();
    x.dev.setParam(0x41, 1);
    x.w.run(4000);
    EXPECT_EQ(std::string(p.Iovl(5).Text), " 20");
    flag_arrives(0);
    EXPECT_FALSE(p.Regulator_Variant);
    EXPECT_EQ(std::string(p.Iovl(5).Text), " 1");
    x.w.msg.clear();
    x.w.tb().WriteAll_.userClick();
    x.w.run(8000);
    EXPECT_EQ(x.w.msg.count(), 0u);
    EXPECT_EQ(x.dev.param(0xB8), 10);
    // An edited threshold is a current: it is converted with the divisor in force.
    x.dev.setParam(0x41, 0);
    x.V().AutoSend = false;
    p.Iovl(5).userType("12");
    p.Iovl(5).userEnter();
    flag_arrives(1);
    EXPECT_EQ(std::string(p.Iovl(5).Text), "12");
    x.w.tb().WriteAll_.userClick();
    x.w.run(8000);
    EXPECT_EQ(x.dev.param(0xB8), 6);  // 12 A at 2 A a count
}

TEST(KrmWriteAll, PwmPeriodReadThenWrittenBackForEveryStoredByte) {
    KrmWorld x(22);
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        x.dev.setParam(0x40, uint8_t(b));
        x.w.tb().ReadAll_.userClick();
        x.w.run(3000);
        x.dev.clearRequests();
        x.w.tb().WriteAll_.userClick();
        x.w.run(6000);
        ASSERT_GT(x.writes().size(), 0u);
        ASSERT_EQ(x.dev.param(0x40), b) << "shown " << std::string(x.page().Tpwm.Text);
    }
}

}  // namespace
}  // namespace vrx::testing
