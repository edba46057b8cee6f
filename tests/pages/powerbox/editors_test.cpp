// The setting editors: text to bytes, refusals and fallbacks, and what a user's
// edit sends to the box.
#include <gtest/gtest.h>

#include "KrmWorld.h"
#include "pages/powerbox/KrmLogic.h"

namespace vrx::testing {
namespace {

using krm::Editor;
using Bytes = std::vector<uint8_t>;

TEST(KrmEditors, TextToBytesRefusalsAndFallbacks) {
    struct Case { Editor e; const char* text; double divisor; Bytes bytes; const char* message; const char* fallback; } cases[] = {
        {Editor::Iovl, "24.5", 10, {245}, nullptr, nullptr},
        {Editor::Iovl, "25", 10, {}, "value out off range. must be >0 and < 25", "1"},
        {Editor::Iovl, "0", 10, {}, "value out off range. must be >0 and < 25", "1"},
        {Editor::Iovl, "39", 1, {39}, nullptr, nullptr},
        {Editor::I2t, "0.5", 10, {0}, nullptr, nullptr},
        {Editor::I2t, "3", 10, {35}, nullptr, nullptr},
        {Editor::I2t, "8.9", 10, {250}, nullptr, nullptr},
        {Editor::I2t, "9", 10, {}, "value out off range. must be >0 and <9", "8"},
        {Editor::PWM0, "0", 10, {0}, nullptr, nullptr},
        {Editor::PWM0, "255", 10, {255}, nullptr, nullptr},
        {Editor::PWM0, "-1", 10, {}, "value out off range. must be >0 and <255", "100"},
        {Editor::PWM0, "256", 10, {}, "value out off range. must be >0 and <255", "100"},
        {Editor::Tpwm, "1", 10, {255}, nullptr, nullptr},
        {Editor::Tpwm, "4.8", 10, {253}, nullptr, nullptr},
        {Editor::Tpwm, "399", 10, {7}, nullptr, nullptr},
        {Editor::Tpwm, "400", 10, {}, "value out off range. must be >0 and <400", "400"},
        {Editor::Inhibition, "2499", 10, {249}, nullptr, nullptr},
        {Editor::Inhibition, "15", 10, {1}, nullptr, nullptr},
        {Editor::Inhibition, "2500", 10, {}, "value out off range. must be >=0 and <2500", "300"},
        {Editor::Inhibition, "1e9", 10, {}, "value out off range. must be >=0 and <2500", "300"},
        {Editor::Vmin, "9.5", 10, {95}, nullptr, nullptr},
        {Editor::Vmin, "25", 10, {}, "value out off range. must be >0 and <25", "5"},
        {Editor::Vmax, "0", 10, {}, "value out off range. must be >0 and <25", "22"},
        {Editor::VbatTarget, "14.4", 10, {140}, nullptr, nullptr},
        {Editor::VbatTarget, "14.5", 10, {140}, nullptr, nullptr},
        {Editor::VbatTarget, "15", 10, {}, "value out off range. must be >=10 and <15", "14"},
        {Editor::IbatTarget, "11", 10, {110}, nullptr, nullptr},
        {Editor::IbatTarget, "12", 10, {}, "value out off range. must be >=0 and <12", "10"},
        {Editor::Period, "1000", 10, {0x03, 0xE8}, nullptr, nullptr},
        {Editor::Period, "0", 10, {0, 0}, nullptr, nullptr},
        {Editor::Period, "1001", 10, {}, "value out off range. must be <= 1000", "10"},
        {Editor::Period, "-5", 10, {}, "value out off range. must be <= 1000", "10"},
        {Editor::Period, "abc", 10, {}, "value out off range. must be <= 1000", "10"},
        {Editor::AnalogLin, "40000", 10, {0x7F, 0xFF}, nullptr, nullptr},
        {Editor::AnalogLin, "-1", 10, {0xFF, 0xFF}, nullptr, nullptr},
        {Editor::AnalogLin, "-40000", 10, {0x80, 0x00}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const krm::Edit_Result r = krm::Apply_Editor(c.e, c.text, c.divisor);
        EXPECT_EQ(r.Accepted, c.message == nullptr);
        if (c.message) {
            EXPECT_EQ(r.Message, c.message);
            EXPECT_EQ(r.Fallback, c.fallback);
        } else {
            EXPECT_EQ(r.Bytes, c.bytes);
        }
    }
}

struct Edited : KrmWorld {
    Edited() : KrmWorld(7) {
        page().Show();
        dev.clearRequests();
    }
    void type(ui::TextBox& box, const std::string& text) {
        box.userType(text);
        box.userKeyPress(13);
        w.run(600);
    }
};

TEST(KrmEditors, UserEditsWriteAndReadBackTheExactBytes) {
    Edited x;
    Form_KRM& p = x.page();
    x.type(p.Iovl(1), "7.5");
    EXPECT_EQ(x.dev.param(0x98), 75);
    x.type(p.OutName(2), "HeadlightsL");  // cut to its last 8 characters
    EXPECT_EQ(std::string(p.OutName(2).Text), "dlightsL");
    EXPECT_EQ(x.params(0x60, 8), (Bytes{'d', 'l', 'i', 'g', 'h', 't', 's', 'L'}));
    x.type(p.OutName(3), "Fa");
    EXPECT_EQ(x.params(0x68, 8), (Bytes{'F', 'a', ' ', ' ', ' ', ' ', ' ', ' '}));
    x.type(p.ID(2), "7ff");
    EXPECT_EQ(std::string(p.ID(2).Text), "0x7FF");
    EXPECT_EQ(x.params(0x28, 4), (Bytes{0, 0, 7, 0xFF}));
    x.type(p.RecurrenceTX(1), "1000");
    EXPECT_EQ(x.params(0x32, 2), (Bytes{0x03, 0xE8}));
    p.Combo_KRMindex.userSelect(5);
    p.ComboKRM_Sleep_.userSelect(3);
    p.AutoRearmCheck(4).userClick();  // 0x05 -> 0x01
    x.w.run(600);
    EXPECT_EQ(x.dev.param(0x3A), 5);
    EXPECT_EQ(x.dev.param(0xFF), 3);
    EXPECT_EQ(x.dev.param(0xB5), 0x01);
    // The identifier and name editors read back always; the others only while locked.
    bool readBack = false;
    for (auto [a, n] : x.reads()) readBack |= a == 0xF00028 && n == 4;
    EXPECT_TRUE(readBack);
    for (auto [a, n] : x.reads()) EXPECT_NE(a, 0xF00098u);
}

TEST(KrmEditors, RefusalShowsTheMessageAndSendsNothing) {
    Edited x;
    Form_KRM& p = x.page();
    x.type(p.I2t(0), "9");
    ASSERT_GE(x.w.msg.count(), 1u);
    EXPECT_EQ(x.w.msg.last().text, "value out off range. must be >0 and <9");
    EXPECT_EQ(x.w.msg.last().style, ui::vbExclamation);
    EXPECT_EQ(x.w.msg.last().title, "");  // no title of its own: the message box shows the program's name
    EXPECT_EQ(std::string(p.I2t(0).Text), "8");
    EXPECT_TRUE(x.writes().empty());
    x.type(p.ID(0), "0xZZ");
    for (auto [a, b] : x.writes()) EXPECT_FALSE(a >= 0xF00020 && a < 0xF00024);
    // A kind-7 box warns above 10 A and still writes.
    x.type(p.Iovl(0), "12");
    EXPECT_EQ(x.w.msg.last().text, "Overload threshold set exceeds the output cabability");
    EXPECT_EQ(x.w.msg.last().title, "Warning");
    EXPECT_EQ(x.dev.param(0x90), 120);
}

TEST(KrmEditors, RefreshAndAutoSendOffWriteNothing) {
    Edited x;
    Form_KRM& p = x.page();
    x.w.tb().ReadAll_.userClick();
    x.w.run(4000);
    EXPECT_TRUE(x.writes().empty());  // painting every field wrote nothing back
    x.V().AutoSend = false;
    x.type(p.Vmin(0), "10");
    EXPECT_EQ(p.Vmin(0).BackColor, COLOR_EDITED);
    EXPECT_TRUE(x.writes().empty());
}

}  // namespace
}  // namespace vrx::testing
