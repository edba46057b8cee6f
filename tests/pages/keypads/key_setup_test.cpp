// The power box's keypad: the click grid of each model, the key records, and the
// key setup dialog writing a record to a simulated power box.
#include <gtest/gtest.h>

#include "pages/powerbox/Form_KeyPad.h"
#include "pages/powerbox/KeyPadModel.h"
#include "tests/shell/ShellWorld.h"

namespace vrx {
namespace {

// Each model's picture is split into a grid of keys: a click maps to a key number, points past the
// right or bottom edge clamp to the last key, and a negative x clamps to key 0. Models 0 and 7 and
// a picture of zero size give KEYPAD_NO_KEY.
TEST(KeyPadGrid, ClicksMapToTheModelsKeys) {
    struct Case {
        int model;
        double x, y;
        uint8_t key;
    };
    // Pictures of 1200 x 600 twips.
    for (const Case& c : {Case{1, 10, 10, 0}, Case{2, 10, 10, 0}, Case{2, 450, 350, 8}, Case{1, 1199, 599, 14},
                          Case{1, 1300, 700, 14},  // past the edge: clamped to the last key
                          Case{5, 5000, 5000, 3}, Case{6, 700, 0, 2}, Case{3, 1199, 0, 3}, Case{4, -50, 10, 0}}) {
        EXPECT_EQ(KeyPad_Key_At(c.model, 1200, 600, c.x, c.y), c.key) << c.model << " " << c.x << " " << c.y;
    }
    EXPECT_EQ(KeyPad_Key_At(0, 1200, 600, 10, 10), KEYPAD_NO_KEY);
    EXPECT_EQ(KeyPad_Key_At(7, 1200, 600, 10, 10), KEYPAD_NO_KEY);
    EXPECT_EQ(KeyPad_Key_At(1, 0, 0, 10, 10), KEYPAD_NO_KEY);
}

TEST(KeyPadRecords, AddressesBytesAndBrightness) {
    // Records are five bytes apart: key 0 at 0xF003C0 and key 11 at 0xF003C0 + 11 × 5 = 0xF003F7.
    // Keys 12 to 14 sit in a second block from 0xF001F0, and key 15 at 0xF003FC.
    EXPECT_EQ(KeyPad_Record_Address(0), 0xF003C0u);
    EXPECT_EQ(KeyPad_Record_Address(11), 0xF003F7u);
    EXPECT_EQ(KeyPad_Record_Address(12), 0xF001F0u);
    EXPECT_EQ(KeyPad_Record_Address(13), 0xF001F5u);
    EXPECT_EQ(KeyPad_Record_Address(14), 0xF001FAu);
    EXPECT_EQ(KeyPad_Record_Address(15), 0xF003FCu);

    // An erased record of all 0xFF decodes to channel 0, bit 15, a full blink mask and colour 0
    // everywhere.
    const Key_Record blank = Decode_Key_Record({0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(blank.channel, 0);
    EXPECT_EQ(blank.bit, 15);
    EXPECT_EQ(blank.blinkMask, 0xFFFF);
    EXPECT_EQ(blank.blinkColor, 0);
    EXPECT_EQ(blank.onColor, 0);
    EXPECT_EQ(blank.offColor, 0);

    Key_Record r;
    r.channel = 9;
    r.bit = 12;
    r.blinkColor = 3;
    r.blinkMask = 1u << 3 | 1u << 9;
    r.onColor = 1;
    r.offColor = 4;
    // Byte layout shown by this record: byte 0 the channel (9); byte 1 the blink colour in the
    // high nibble and the bit in the low one (3 and 12 give 0x3C); bytes 2 and 3 the mask, high
    // byte first (bits 3 and 9 give 0x0208); byte 4 the on colour high and the off colour low (1
    // and 4 give 0x14).
    const std::array<uint8_t, 5> b = Encode_Key_Record(r);
    EXPECT_EQ(b, (std::array<uint8_t, 5>{9, 0x3C, 0x02, 0x08, 0x14}));
    const Key_Record back = Decode_Key_Record(b);
    EXPECT_EQ(Encode_Key_Record(back), b);

    // Brightness bytes run from 0 to 63. A normal byte of 31 reads as 49 %, and 49 % writes back
    // as 30, so a round trip need not return the same byte; 0xFF reads as 100 % and is corrected
    // to 63 in after. The low level reads 63 as 20 % and corrects it to 16.
    uint8_t after = 0;
    EXPECT_EQ(KeyPad_Normal_Percent(31, after), 49);
    EXPECT_EQ(after, 31);
    EXPECT_EQ(KeyPad_Percent_To_Byte(49), 30);
    EXPECT_EQ(KeyPad_Normal_Percent(0xFF, after), 100);
    EXPECT_EQ(after, 63);
    EXPECT_EQ(KeyPad_Low_Percent(63, after), 20);
    EXPECT_EQ(after, 16);
    EXPECT_EQ(KeyPad_Percent_To_Byte(100), 63);
    EXPECT_EQ(KeyPad_Percent_To_Byte(20), 12);
}

// A power box identified on the bus, and the dialog.
struct KeyWorld {
    testing::ShellWorld w;
    devsim::SimDevice& box;
    Form_KeyPad dlg;
    // The box is announced and given three seconds so it is identified before a test uses the
    // dialog; OutName supplies the channel names the dialog lists, "Out1" for index 0.
    KeyWorld() : box(w.sim.add(7, 5)), dlg(w.V()) {
        w.openBus();
        w.announce(box);
        w.run(3000);
        dlg.OutName = [](int i) { return "Out" + std::to_string(i + 1); };
    }
    // Image cell of a power-box address: the image is indexed from 0xF00000, so 0xF003FE is cell
    // 0x3FE.
    uint8_t cell(uint32_t address) { return w.P().Img.Image_Param[address - 0xF00000].Value; }
};

// Key 13's record lies at 0xF001F5, image cell 0x1F5, so the bytes seeded there are what the
// dialog loads; the caption numbers keys from 1.
TEST(Form_KeyPad, LoadsARecordAndAppliesItToTheDevice) {
    KeyWorld k;
    ASSERT_TRUE(k.w.P().Device_Identified());
    auto& img = k.w.P().Img.Image_Param;
    const std::array<uint8_t, 5> stored{3, 0x32, 0x00, 0x05, 0x21};  // output 3, bit 2, blink 3, mask 0/2, on 2 off 1
    for (int i = 0; i < 5; ++i) img[0x1F5 + i].Value = stored[size_t(i)];
    k.dlg.KeyPadIndex = 13;
    k.dlg.Show();
    EXPECT_EQ(k.dlg.Caption.get(), "Cfg PKPxx00 Key  14");
    EXPECT_EQ(k.dlg.ComboKey_Channel.ListCount(), 23);
    EXPECT_EQ(k.dlg.ComboKey_Channel.List(3), "Out3");
    EXPECT_EQ(k.dlg.ComboKey_Channel.ListIndex, 3);
    EXPECT_TRUE(k.dlg.OptionKey_Bit[2].Value);
    EXPECT_FALSE(k.dlg.OptionKey_Bit[8].Enabled);  // an output channel has 8 bits
    EXPECT_EQ(k.dlg.CheckKey_Mask[0].Value, ui::vbChecked);
    EXPECT_EQ(k.dlg.CheckKey_Mask[2].Value, ui::vbChecked);
    EXPECT_EQ(k.dlg.CheckKey_Mask[1].Value, ui::vbUnchecked);
    // Colour list 0 holds the off colour, 1 the on colour and 2 the blink colour; loading alone
    // leaves Key_Changed false.
    EXPECT_EQ(k.dlg.ComboKey_Color[0].ListIndex, 1);
    EXPECT_EQ(k.dlg.ComboKey_Color[1].ListIndex, 2);
    EXPECT_EQ(k.dlg.ComboKey_Color[2].ListIndex, 3);
    EXPECT_FALSE(k.dlg.Key_Changed);
    // On green (2) blinking red/green (3): the key shows red (1); off red (1): green (2).
    EXPECT_EQ(k.dlg.TextKey_ColorOn[0].BackColor, KeyPad_Color_Back(1));
    EXPECT_EQ(k.dlg.TextKey_ColorOn[1].BackColor, KeyPad_Color_Back(2));

    // A user selection marks the record changed and enables bits 8 and up. The edits then give
    // channel 9, bit 12, mask bits 3 and 9, on 1 and off 4, with the blink colour kept at 3: the
    // record encoded in KeyPadRecords.
    k.dlg.ComboKey_Channel.userSelect(9);  // CAN channel 3: 16 bits
    EXPECT_TRUE(k.dlg.OptionKey_Bit[8].Enabled);
    EXPECT_TRUE(k.dlg.Key_Changed);
    k.dlg.OptionKey_Bit[12].Value = true;
    k.dlg.CheckKey_Mask[0].Value = ui::vbUnchecked;
    k.dlg.CheckKey_Mask[2].Value = ui::vbUnchecked;
    k.dlg.CheckKey_Mask[3].Value = ui::vbChecked;
    k.dlg.CheckKey_Mask[9].Value = ui::vbChecked;
    k.dlg.ComboKey_Color[1].userSelect(1);
    k.dlg.ComboKey_Color[0].userSelect(4);
    // Apply clears Key_Changed at once; the second of running lets the writes reach the box.
    k.dlg.CommandKey_Apply.userClick();
    EXPECT_FALSE(k.dlg.Key_Changed);
    k.w.run(1000);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(k.box.param(0x1F5 + i), (std::array<uint8_t, 5>{9, 0x3C, 0x02, 0x08, 0x14})[size_t(i)]) << i;
    EXPECT_TRUE(k.dlg.Visible);  // the dialog stays open
}

TEST(Form_KeyPad, BrightnessPageAndExitQuestion) {
    KeyWorld k;
    // On a blank image the brightness page reads 100 % and 20 % and corrects the image cells to 63
    // and 16, yet sends nothing. Apply then writes 63 and the byte for 20 %, which is 12, not the
    // 16 held before.
    k.dlg.KeyPadIndex = KEYPAD_BRIGHTNESS_INDEX;
    k.dlg.Show();  // the image is still blank
    EXPECT_EQ(k.dlg.Caption.get(), "Cfg PKPxx00 Brightness");
    EXPECT_FALSE(k.dlg.CheckKey_Mask[0].Visible);
    EXPECT_EQ(k.dlg.SliderKRM_Keypad[0].Value, 100);
    EXPECT_EQ(k.dlg.SliderKRM_Keypad[1].Value, 20);
    EXPECT_EQ(k.cell(0xF003FE), 63);
    EXPECT_EQ(k.cell(0xF003FF), 16);
    EXPECT_TRUE(k.box.requests().empty() || k.box.countRequests(1) == 0);  // loading writes nothing
    k.dlg.CommandKey_Apply.userClick();
    k.w.run(1000);
    EXPECT_EQ(k.box.param(0x3FE), 63);
    EXPECT_EQ(k.box.param(0x3FF), 12);

    // A change not applied makes Exit ask first; No keeps the dialog open, Yes hides it.
    k.dlg.ComboKey_Channel.userSelect(2);
    k.w.msg.push(ui::vbNo);
    k.dlg.CommandKey_Exit.userClick();
    EXPECT_EQ(k.w.msg.last().text, "Some changes was done and not applied. Are you sure to exit?");
    EXPECT_EQ(k.w.msg.last().title, "Keyboard setting exit");
    EXPECT_TRUE(k.dlg.Visible);
    k.w.msg.push(ui::vbYes);
    k.dlg.CommandKey_Exit.userClick();
    EXPECT_FALSE(k.dlg.Visible);
    EXPECT_EQ(k.w.P().Last_Message, "6");
}

// Each colour's label, list and preview stand in one column: "Color for Off"
// above the Off list and the "Color if Off" preview, "Color for On" above the On
// list and the "Color if On" preview.
TEST(Form_KeyPad, EachConditionsLabelListAndPreviewShareAColumn) {
    // Only left edges and top-to-bottom order are compared, so the columns may move as long as
    // each stays aligned.
    KeyWorld k;
    k.dlg.KeyPadIndex = 0;
    k.dlg.Show();
    struct Column {
        ui::Label& label;
        const char* caption;
        ui::ComboBox& list;
        ui::TextBox& preview;
        const char* previewText;
    } columns[] = {{k.dlg.LabelKeyPad4, "Color for Off", k.dlg.ComboKey_Color[0], k.dlg.TextKey_ColorOn[1], "Color if Off"},
                   {k.dlg.LabelKeyPad5, "Color for On", k.dlg.ComboKey_Color[1], k.dlg.TextKey_ColorOn[0], "Color if On"}};
    for (const Column& c : columns) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(std::string(c.label.Caption), c.caption);
        EXPECT_EQ(std::string(c.preview.ToolTipText), c.previewText);
        EXPECT_EQ(int(c.label.Left), int(c.list.Left));
        EXPECT_EQ(int(c.label.Left), int(c.preview.Left));
        EXPECT_LT(int(c.label.Top), int(c.list.Top));
        EXPECT_LT(int(c.list.Top), int(c.preview.Top));
    }
}

}  // namespace
}  // namespace vrx
