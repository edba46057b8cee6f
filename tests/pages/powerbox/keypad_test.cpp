// The keypad frame of the power-box page: the model and message lists written at
// once only when the user changed them, the model's picture, and the key setup
// dialog opened from a click on a picture or from "Set Brightness".
#include <gtest/gtest.h>

#include <algorithm>

#include "KrmWorld.h"

namespace vrx::testing {
namespace {

bool Has(const std::vector<std::pair<uint32_t, int>>& v, uint32_t address, int value) {
    return std::find(v.begin(), v.end(), std::make_pair(address, value)) != v.end();
}
bool Touches(const std::vector<std::pair<uint32_t, int>>& v, uint32_t address) {
    return std::any_of(v.begin(), v.end(), [&](const auto& e) { return e.first == address; });
}

struct Keypad : KrmWorld {
    Keypad() : KrmWorld(7) {
        page().Show();
        w.run(200);
    }
    void picturesAre(int shown) {
        for (int k = 0; k < 6; ++k) EXPECT_EQ(page().PictureKRM_KeyPad(k).Visible.get(), k == shown) << k;
        EXPECT_EQ(page().CommandKRM_SetBrighKeyPad.Visible.get(), shown >= 0);
    }
};

TEST(KrmKeypad, ListsWriteOnlyTheUsersChoiceAndShowTheModel) {
    Keypad x;
    Form_KRM& p = x.page();
    // Painted from the box (model 2 "PKP-2600-SI", message 3): its picture shown, nothing written.
    EXPECT_EQ(p.Combo_KeyPad.ListIndex, 2);
    EXPECT_EQ(p.Combo_KeyPadNumMsg().ListIndex, 3);
    EXPECT_FALSE(Touches(x.writes(), 0xF000F0));
    EXPECT_FALSE(Touches(x.writes(), 0xF000F1));
    x.picturesAre(1);
    EXPECT_EQ(p.CommandKRM_SetBrighKeyPad.Caption.get(), "Set Brightness");

    struct Case { ui::ComboBox* list; uint32_t address; int choice; int picture; } cases[] = {
        {&p.Combo_KeyPad, 0xF000F0, 0, -1},   // "No Keypad": every picture and the button hidden
        {&p.Combo_KeyPad, 0xF000F0, 1, 0},
        {&p.Combo_KeyPad, 0xF000F0, 6, 5},
        {&p.Combo_KeyPadNumMsg(), 0xF000F1, 13, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        x.dev.clearRequests();
        c.list->userSelect(c.choice);
        x.w.run(600);
        EXPECT_EQ(x.dev.param(c.address - 0xF00000), c.choice);
        EXPECT_TRUE(Has(x.writes(), c.address, c.choice));
        EXPECT_TRUE(Has(x.reads(), c.address, 1));  // read back
        x.picturesAre(c.picture);
    }

    // Automatic sending off: the choice stays in the list until Write All.
    x.V().AutoSend = false;
    x.dev.clearRequests();
    p.Combo_KeyPad.userSelect(3);
    x.w.run(600);
    EXPECT_FALSE(Touches(x.writes(), 0xF000F0));
    EXPECT_EQ(x.dev.param(0xF0), 6);
    EXPECT_EQ(p.Combo_KeyPad.BackColor, COLOR_EDITED);
    x.picturesAre(2);

    // A Read All repaints the lists from the box and writes nothing back.
    x.V().AutoSend = true;
    x.dev.setParam(0xF0, 5);
    x.dev.clearRequests();
    p.ReadAll_KRM();
    x.w.run(4000);
    EXPECT_EQ(p.Combo_KeyPad.ListIndex, 5);
    EXPECT_FALSE(Touches(x.writes(), 0xF000F0));
    EXPECT_FALSE(Touches(x.writes(), 0xF000F1));
    x.picturesAre(4);
}

TEST(KrmKeypad, PictureClicksOpenTheKeyUnderTheMouse) {
    Keypad x;
    Form_KRM& p = x.page();
    p.Combo_KeyPad.userSelect(1);  // 3 x 5
    x.w.run(600);
    const int w5 = p.PictureKRM_KeyPad(0).Width / 5, h3 = p.PictureKRM_KeyPad(0).Height / 3;
    p.Combo_KeyPad.userSelect(2);  // 2 x 6
    x.w.run(600);
    const int w6 = p.PictureKRM_KeyPad(1).Width / 6, h2 = p.PictureKRM_KeyPad(1).Height / 2;

    struct Case { int model; int button; double x, y; int key; } cases[] = {
        {2, ui::vbLeftButton, 10, 10, 0},
        {2, ui::vbLeftButton, 2.0 * w6 + 10, h2 + 10.0, 8},           // second row, third column
        {2, ui::vbRightButton, 2.0 * w6 + 10, h2 + 10.0, -1},         // only the left button acts
        {2, ui::vbLeftButton, 6.0 * w6 + 30, 2.0 * h2 + 30, 11},       // past the edge: the last key
        {1, ui::vbLeftButton, 2.0 * w5 + 10, 2.0 * h3 + 10, 12},
        {1, ui::vbLeftButton, 4.0 * w5 + 10, 2.0 * h3 + 10, 14},
        {5, ui::vbLeftButton, 5000, 5000, 3},                          // 2 x 2: keys 0..3 only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        if (p.Combo_KeyPad.ListIndex != c.model) p.Combo_KeyPad.userSelect(c.model);
        x.w.run(300);
        p.KeyPad_Dialog.reset();
        p.KeyPadIndex = 200;
        ASSERT_TRUE(p.PictureKRM_KeyPad(c.model - 1).userMouseDown(c.button, c.x, c.y));
        if (c.key < 0) {
            EXPECT_FALSE(p.KeyPad_Dialog);
            EXPECT_EQ(p.KeyPadIndex, 200);
            continue;
        }
        ASSERT_TRUE(p.KeyPad_Dialog);
        EXPECT_EQ(p.KeyPadIndex, c.key);
        EXPECT_TRUE(p.KeyPad_Dialog->Visible);
        EXPECT_EQ(p.KeyPad_Dialog->Caption.get(), "Cfg PKPxx00 Key  " + std::to_string(c.key + 1));
    }
    // A hidden picture takes no click.
    EXPECT_FALSE(p.PictureKRM_KeyPad(0).userMouseDown(ui::vbLeftButton, 10, 10));
}

TEST(KrmKeypad, DialogFromThePageWritesTheRecordToTheBox) {
    Keypad x;
    Form_KRM& p = x.page();
    p.Combo_KeyPad.userSelect(1);  // 3 x 5
    x.w.run(600);
    p.OutName(2).userType("Pump");
    const int w5 = p.PictureKRM_KeyPad(0).Width / 5, h3 = p.PictureKRM_KeyPad(0).Height / 3;
    struct Case { int key; double x, y; size_t at; } cases[] = {
        {8, 3.0 * w5 + 10, h3 + 10.0, 0x3C0 + 5 * 8},
        {13, 3.0 * w5 + 10, 2.0 * h3 + 10, 0x1F5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(p.PictureKRM_KeyPad(0).userMouseDown(ui::vbLeftButton, c.x, c.y));
        ASSERT_TRUE(p.KeyPad_Dialog);
        Form_KeyPad& d = *p.KeyPad_Dialog;
        EXPECT_EQ(d.ComboKey_Channel.List(3), "Pump");  // the page's output names
        d.ComboKey_Channel.userSelect(3);
        d.OptionKey_Bit[4].Value = true;
        d.CheckKey_Mask[1].Value = ui::vbChecked;
        d.ComboKey_Color[0].userSelect(4);
        d.ComboKey_Color[1].userSelect(2);
        d.ComboKey_Color[2].userSelect(0);
        d.CommandKey_Apply.userClick();
        x.w.run(1000);
        EXPECT_EQ(x.params(c.at, 5), (std::vector<uint8_t>{3, 0x04, 0x00, 0x02, 0x24}));
    }

    // "Set Brightness": the brightness record.
    p.CommandKRM_SetBrighKeyPad.userClick();
    ASSERT_TRUE(p.KeyPad_Dialog);
    EXPECT_EQ(p.KeyPadIndex, KEYPAD_BRIGHTNESS_INDEX);
    Form_KeyPad& d = *p.KeyPad_Dialog;
    EXPECT_EQ(d.Caption.get(), "Cfg PKPxx00 Brightness");
    d.SliderKRM_Keypad[0].Value = 100;
    d.SliderKRM_Keypad[1].Value = 20;
    d.ComboKey_Channel.userSelect(8);
    d.OptionKey_Bit[9].Value = true;
    d.CommandKey_Apply.userClick();
    x.w.run(1000);
    EXPECT_EQ(x.params(0x3FC, 4), (std::vector<uint8_t>{8, 9, 63, 12}));
}

TEST(KrmKeypad, HelpTexts) {
    Keypad x;
    Form_KRM& p = x.page();
    p.Combo_KeyPad.raiseGotFocus();
    EXPECT_EQ(x.V().Form_Help.Text_HelpCANsetup.Text.get().rfind("Select the keypad type.\r\nGrayhill model", 0), 0u);
    EXPECT_NE(x.V().Form_Help.Text_HelpCANsetup.Text.get().find("the Keypad index must be change"), std::string::npos);
    p.Combo_KeyPadNumMsg().raiseGotFocus();
    EXPECT_EQ(x.V().Form_Help.Text_HelpCANsetup.Text.get().rfind("Select the CAN message sent by the keypad.\r\n", 0), 0u);
}

}  // namespace
}  // namespace vrx::testing
