// The setting editors: text to bytes, refusals and fallbacks, and what a user's
// edit sends to the box.
#include <gtest/gtest.h>

#include "KrmWorld.h"
#include "files/FileTestSupport.h"
#include "pages/powerbox/KrmLogic.h"

namespace vrx::testing {
namespace {

using krm::Editor;
using Bytes = std::vector<uint8_t>;

// Each case gives an editor, a text and a divisor, and expects either the stored bytes or the
// refusal text. With divisor 10, "24.5" becomes 245 and "9.5" becomes 95. Inhibition keeps tenths
// of the value, so "2499" gives 249 and "15" gives 1. Period and AnalogLin store two bytes high
// first: 1000 is 0x03 0xE8 and -1 is 0xFF 0xFF.
TEST(KrmEditors, TextToBytesAndRefusals) {
    struct Case { Editor e; const char* text; double divisor; Bytes bytes; const char* message; } cases[] = {
        {Editor::Iovl, "24.5", 10, {245}, nullptr},
        {Editor::Iovl, "25", 10, {}, "value out off range. must be >0 and < 25"},
        {Editor::Iovl, "0", 10, {}, "value out off range. must be >0 and < 25"},
        {Editor::Iovl, "39", 1, {39}, nullptr},
        {Editor::I2t, "0.5", 10, {0}, nullptr},
        {Editor::I2t, "3", 10, {35}, nullptr},
        {Editor::I2t, "8.9", 10, {250}, nullptr},
        {Editor::I2t, "9", 10, {}, "value out off range. must be >0 and <9"},
        {Editor::PWM0, "0", 10, {0}, nullptr},
        {Editor::PWM0, "255", 10, {255}, nullptr},
        {Editor::PWM0, "-1", 10, {}, "value out off range. must be >0 and <255"},
        {Editor::PWM0, "256", 10, {}, "value out off range. must be >0 and <255"},
        {Editor::Tpwm, "1", 10, {255}, nullptr},
        {Editor::Tpwm, "4.8", 10, {253}, nullptr},
        {Editor::Tpwm, "399", 10, {7}, nullptr},
        {Editor::Tpwm, "400", 10, {}, "value out off range. must be >0 and <400"},
        {Editor::Inhibition, "2499", 10, {249}, nullptr},
        {Editor::Inhibition, "15", 10, {1}, nullptr},
        {Editor::Inhibition, "2500", 10, {}, "value out off range. must be >=0 and <2500"},
        {Editor::Inhibition, "1e9", 10, {}, "value out off range. must be >=0 and <2500"},
        {Editor::Vmin, "9.5", 10, {95}, nullptr},
        {Editor::Vmin, "25", 10, {}, "value out off range. must be >0 and <25"},
        {Editor::Vmax, "0", 10, {}, "value out off range. must be >0 and <25"},
        {Editor::VbatTarget, "14.4", 10, {140}, nullptr},
        {Editor::VbatTarget, "14.5", 10, {140}, nullptr},
        {Editor::VbatTarget, "15", 10, {}, "value out off range. must be >=10 and <15"},
        {Editor::IbatTarget, "11", 10, {110}, nullptr},
        {Editor::IbatTarget, "12", 10, {}, "value out off range. must be >=0 and <12"},
        {Editor::Period, "1000", 10, {0x03, 0xE8}, nullptr},
        {Editor::Period, "0", 10, {0, 0}, nullptr},
        {Editor::Period, "1001", 10, {}, "value out off range. must be <= 1000"},
        {Editor::Period, "-5", 10, {}, "value out off range. must be >=0 and <= 1000"},
        {Editor::AnalogLin, "-1", 10, {0xFF, 0xFF}, nullptr},
        {Editor::AnalogLin, "1000", 10, {0x03, 0xE8}, nullptr},
        // A text that is no number as a whole is refused by every editor, whatever its leading number.
        {Editor::Period, "abc", 10, {}, "\"abc\" is not a number. must be <= 1000"},
        {Editor::PWM0, "abc", 10, {}, "\"abc\" is not a number. must be >0 and <255"},
        {Editor::PWM0, "", 10, {}, "empty. must be >0 and <255"},
        {Editor::Vmin, "1,5", 10, {}, "\"1,5\" is not a number. must be >0 and <25"},
        {Editor::I2t, "3A", 10, {}, "\"3A\" is not a number. must be >0 and <9"},
        {Editor::AnalogLin, "abc", 10, {}, "\"abc\" is not a number. must be between -32768 and 32767"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const krm::Edit_Result r = krm::Apply_Editor(c.e, c.text, c.divisor);
        EXPECT_EQ(r.Accepted, c.message == nullptr);
        // None of these texts is clamped; only an out-of-range AnalogLin value is.
        EXPECT_FALSE(r.Clamped);
        if (c.message) EXPECT_EQ(r.Message, c.message);
        else EXPECT_EQ(r.Bytes, c.bytes);
    }
    // The analog coefficients are brought to their 16-bit range, and say so.
    for (auto [text, bytes, shown] : {std::tuple{"40000", Bytes{0x7F, 0xFF}, "32767"}, std::tuple{"-40000", Bytes{0x80, 0x00}, "-32768"}}) {
        const krm::Edit_Result r = krm::Apply_Editor(Editor::AnalogLin, text);
        EXPECT_TRUE(r.Accepted && r.Clamped) << text;
        EXPECT_EQ(r.Bytes, bytes);
        EXPECT_EQ(r.Shown, shown);
        EXPECT_EQ(r.Message, std::string("value out off range. must be between -32768 and 32767: set to ") + shown);
    }
}

// Page shown, with the box's request log cleared, so reads() and writes() see only what the test's
// own edits cause.
struct Edited : KrmWorld {
    explicit Edited(uint8_t kind = 7) : KrmWorld(kind) {
        page().Show();
        dev.clearRequests();
    }
    void type(ui::TextBox& box, const std::string& text) {
        box.userType(text);
        // Key 13 is Enter, and 600 ms leaves time for the write and any read-back.
        box.userKeyPress(13);
        w.run(600);
    }
};

TEST(KrmEditors, UserEditsWriteAndReadBackTheExactBytes) {
    Edited x;
    Form_KRM& p = x.page();
    // Output 2's block starts at 0x90 + 8 = 0x98, and 7.5 A is stored as 75.
    x.type(p.Iovl(1), "7.5");
    EXPECT_EQ(x.dev.param(0x98), 75);
    // Names are eight bytes each from 0x50, so OutName(2) is at 0x60; a longer name keeps its last
    // eight characters.
    x.type(p.OutName(2), "HeadlightsL");  // cut to its last 8 characters
    EXPECT_EQ(std::string(p.OutName(2).Text), "dlightsL");
    EXPECT_EQ(x.params(0x60, 8), (Bytes{'d', 'l', 'i', 'g', 'h', 't', 's', 'L'}));
    x.type(p.OutName(3), "Fa");
    // A short name is padded with spaces to eight bytes.
    EXPECT_EQ(x.params(0x68, 8), (Bytes{'F', 'a', ' ', ' ', ' ', ' ', ' ', ' '}));
    // "7ff" is shown as "0x7FF" and stored as four bytes, high first, at 0x20 + 4 * 2.
    x.type(p.ID(2), "7ff");
    EXPECT_EQ(std::string(p.ID(2).Text), "0x7FF");
    EXPECT_EQ(x.params(0x28, 4), (Bytes{0, 0, 7, 0xFF}));
    // RecurrenceTX(1) is two bytes at 0x32, holding 1000 as 0x03 0xE8.
    x.type(p.RecurrenceTX(1), "1000");
    EXPECT_EQ(x.params(0x32, 2), (Bytes{0x03, 0xE8}));
    p.Combo_KRMindex.userSelect(5);
    p.ComboKRM_Sleep_.userSelect(3);
    // The check clears bit 2 of output 5's flag byte at 0x90 + 8 * 4 + 5 = 0xB5, so 0x05 becomes
    // 0x01.
    p.AutoRearmCheck(4).userClick();  // 0x05 -> 0x01
    x.w.run(600);
    EXPECT_EQ(x.dev.param(0x3A), 5);
    EXPECT_EQ(x.dev.param(0xFF), 3);
    EXPECT_EQ(x.dev.param(0xB5), 0x01);
    // The identifier and name editors read back always; the others only while locked.
    bool readBack = false;
    // Read requests carry the parameter address with 0xF00000 added; the identifier is read back
    // as its four bytes.
    for (auto [a, n] : x.reads()) readBack |= a == 0xF00028 && n == 4;
    EXPECT_TRUE(readBack);
    // Iovl is not read back, since the box is not locked.
    for (auto [a, n] : x.reads()) EXPECT_NE(a, 0xF00098u);
}

TEST(KrmEditors, RefusalNamesTheFieldKeepsThePreviousValueAndSendsNothing) {
    Edited x;
    Form_KRM& p = x.page();
    // Each case expects one message, worded as the editor's refusal, and the box's previous text,
    // formatted as it was read.
    struct Case { ui::TextBox* box; const char* text; const char* message; const char* title; const char* kept; } cases[] = {
        {&p.I2t(0), "9", "value out off range. must be >0 and <9", "Output 1 I2t", " 3"},
        {&p.I2t(0), "abc", "\"abc\" is not a number. must be >0 and <9", "Output 1 I2t", " 3"},
        {&p.PWM0(1), "", "empty. must be >0 and <255", "Output 2 PWM0", " 100"},
        {&p.Vmin(2), "1,5", "\"1,5\" is not a number. must be >0 and <25", "Output 3 Vmin", " 9"},
        {&p.RecurrenceTX(0), "-1", "value out off range. must be >=0 and <= 1000", "CAN period 1", "100"},
        {&p.ID(0), "0xZZ", "Invalid caracter", "CAN ID 1", "0x0C F00110"},
        {&p.ID(1), "", "empty: a CAN identifier is expected (0x000 to 0x7FF, or 0x00000000 to 0x1FFFFFFF)", "CAN ID 2",
         "0x0CF00111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + std::string(" ") + c.text);
        const std::string before = c.box->Text;
        x.w.msg.clear();
        x.type(*c.box, c.text);
        ASSERT_EQ(x.w.msg.count(), 1u);
        // The refusal text is followed by a line naming the field that kept its value.
        EXPECT_EQ(x.w.msg.last().text, c.message + std::string("\r\n\"") + c.title + "\" keeps its previous value.");
        EXPECT_EQ(x.w.msg.last().title, c.title);
        EXPECT_EQ(x.w.msg.last().style, ui::vbExclamation);
        EXPECT_EQ(std::string(c.box->Text), before);
        EXPECT_NE(c.box->BackColor, COLOR_EDITED);  // back to what was read
    }
    // No refused text, in any case, caused a write.
    EXPECT_TRUE(x.writes().empty());
    // Write All then writes back what the box holds.
    const std::vector<uint8_t> held = x.params(0x20, 0x80);
    x.w.tb().WriteAll_.userClick();
    x.w.run(8000);
    EXPECT_EQ(x.params(0x20, 0x80), held);
}

TEST(KrmEditors, OverloadWarningAtTheEnterThatCausedIt) {
    Edited x;
    Form_KRM& p = x.page();
    // A kind-7 box warns above 10 A and still writes.
    x.type(p.Iovl(0), "12");
    // The warning comes at that Enter, and the value is still written: 12 A as 120.
    ASSERT_EQ(x.w.msg.count(), 1u);
    EXPECT_EQ(x.w.msg.last().text, "Overload threshold set exceeds the output cabability");
    EXPECT_EQ(x.w.msg.last().title, "Warning");
    EXPECT_EQ(x.dev.param(0x90), 120);
    // Nothing more when the box is left, at the next Read All, nor for a value within the output's capability.
    x.V().AutoSend = false;
    p.Iovl(2).userType("11");
    p.Iovl(2).userEnter();
    ASSERT_EQ(x.w.msg.count(), 2u);
    // Leaving the field validates it again without a second warning, and the Read All that follows
    // repaints without one.
    p.Iovl(3).userFocus();  // leaving the box validates it again
    x.w.tb().ReadAll_.userClick();
    x.V().AutoSend = true;
    x.w.run(4000);
    // 9 A is within a kind-7 output's capability: no warning, and 90 is written.
    x.type(p.Iovl(1), "9");
    EXPECT_EQ(x.w.msg.count(), 2u);
    EXPECT_EQ(x.dev.param(0x98), 90);
}

TEST(KrmEditors, AnalogCoefficientIsClampedShownAndSaid) {
    // Kind 15 has analog inputs; coefficient C of input 1 is stored at 0xE2.
    Edited x(15);  // the analog inputs of the dual box
    Form_KRM& p = x.page();
    x.type(p.TextKRM_analogLin(1), "40000");
    ASSERT_EQ(x.w.msg.count(), 1u);
    EXPECT_EQ(x.w.msg.last().title, "Analog input 1 coefficient C");
    // The clamp message is followed by a line naming the field and the value it was set to.
    EXPECT_EQ(x.w.msg.last().text, "value out off range. must be between -32768 and 32767: set to 32767\r\n"
                                    "\"Analog input 1 coefficient C\" was set to 32767.");
    EXPECT_EQ(std::string(p.TextKRM_analogLin(1).Text), "32767");
    EXPECT_EQ(x.params(0xE2, 2), (Bytes{0x7F, 0xFF}));
}

TEST(KrmEditors, EnterInAnUntouchedFieldWritesNothing) {
    Edited x;
    Form_KRM& p = x.page();
    // Values the editors would refuse, as the box holds them.
    x.dev.setParam(0x91, 0);     // I2t 0 (what "0.5" stores)
    x.dev.setParam(0x40, 6);     // a 400 ms PWM period
    x.dev.setParam(0x30, 0x07);  // a 2000 ms period
    x.dev.setParam(0x31, 0xD0);
    x.w.tb().ReadAll_.userClick();
    x.w.run(4000);
    x.dev.clearRequests();
    x.w.msg.clear();
    // Focus and Enter without typing; with the text unchanged, the editor neither checks it nor
    // writes.
    for (ui::TextBox* b : {&p.I2t(0), &p.Tpwm, &p.RecurrenceTX(0), &p.Iovl(3), &p.OutName(2), &p.ID(1)}) {
        b->userFocus();
        b->userEnter();
    }
    // The toolbar's device name follows the same rule.
    x.w.tb().DeviceName.userEnter();
    x.w.run(600);
    EXPECT_EQ(x.w.msg.count(), 0u) << x.w.msg.last().text;
    EXPECT_TRUE(x.writes().empty());
}

TEST(KrmEditors, AConfigurationShownWhileAnotherKindIsSelectedIsNeverWrittenToIt) {
    Edited x;
    vrx::test::TempDir dir;
    // files.push queues the path that the next file dialog returns; this saves the kind-7
    // configuration.
    const std::string file = (dir / "box.KRM").string();
    x.w.files.push(file);
    x.V().MDIForm1.FileSaveAs.userClick();
    // A kind-12 box, serial 9, is added, announced and selected.
    devsim::SimDevice& battery = x.w.sim.add(12, 9);
    x.w.announce(battery);
    x.w.run(1500);
    ASSERT_TRUE(x.w.click(battery));
    x.w.run(4000);
    ASSERT_EQ(x.P().DeviceKind, 12);
    ASSERT_TRUE(x.P().Device_Identified());
    x.w.files.push(file);
    // Opening the saved file shows the power-box page while the kind-12 box stays selected.
    x.V().MDIForm1.FileOpen.userClick();
    x.w.run(1000);
    Form_KRM& p = x.page();
    ASSERT_TRUE(p.Visible);
    battery.clearRequests();
    x.dev.clearRequests();
    // Every route that could send is tried: typed values, a check, combos, the keypad dialog and
    // the drive message.
    x.type(p.Iovl(0), "3");
    x.type(p.OutName(1), "Horn");
    p.AutoRearmCheck(2).userClick();
    p.Combo_KRMindex.userSelect(3);
    p.Combo_ForceOUT(1).userSelect(2);
    p.Combo_KeyPad.userSelect(1);
    ASSERT_TRUE(p.PictureKRM_KeyPad(0).userMouseDown(ui::vbLeftButton, 10, 10));
    ASSERT_TRUE(p.KeyPad_Dialog);
    p.KeyPad_Dialog->ComboKey_Color[0].userSelect(4);
    p.KeyPad_Dialog->CommandKey_Apply.userClick();
    p.Check_SendTrameCAN_.userClick();
    x.w.bus.clearHistory();
    x.w.run(1000);
    // Neither box may receive a command-1 request, the command writes() reads as a write.
    EXPECT_EQ(battery.countRequests(1), 0u);
    EXPECT_EQ(x.dev.countRequests(1), 0u);
    EXPECT_TRUE(x.onBus(0x220).empty()) << "drive message";
    // The edits stay shown on the page even though none is sent.
    EXPECT_EQ(std::string(p.Iovl(0).Text), "3");  // the edits stay on the page
}

TEST(KrmEditors, RefreshAndAutoSendOffWriteNothing) {
    Edited x;
    Form_KRM& p = x.page();
    // A Read All repaints every field.
    x.w.tb().ReadAll_.userClick();
    x.w.run(4000);
    EXPECT_TRUE(x.writes().empty());  // painting every field wrote nothing back
    x.V().AutoSend = false;
    x.type(p.Vmin(0), "10");
    // With AutoSend off, the accepted value is only marked as edited; nothing is written.
    EXPECT_EQ(p.Vmin(0).BackColor, COLOR_EDITED);
    EXPECT_TRUE(x.writes().empty());
}

}  // namespace
}  // namespace vrx::testing
