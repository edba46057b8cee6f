// A unit whose write memory is locked refuses every parameter write, and its
// refusal empties the send ring. An edit the page would send at once ("Write If
// Changed"), or a button that writes, is therefore refused before anything is
// sent, with a message naming what and why; the Read All clicked right after
// reaches the unit and repaints the field with the unit's own value.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "AllPagesWorld.h"
#include "channels/ShellChannelsHost.h"
#include "pages/battery/Form_BMS.h"
#include "pages/powerbox/Form_KRM.h"
#include "pages/scooter/Form_ZODozav.h"
#include "pages/scooter/ScooterMap.h"
#include "pages/vcu/Form_VCU.h"

namespace vrx::testing {
namespace {

struct Locked_Case {
    uint8_t kind;
    const char* what;  // words the refusal must carry
    std::function<void(AllPagesWorld&)> act;  // the technician's edit (Enter included) or click
    int cell;          // a parameter cell Read All reads (the edited one where it reads it)
    // The field's text, repainted from the unit by Read All (none for a button).
    std::function<std::string(AllPagesWorld&)> shown = {};
    int answer = ui::vbOK;  // to every question asked on the way (go ahead)
};

void PrintTo(const Locked_Case& c, std::ostream* os) { *os << "kind " << int(c.kind) << " " << c.what; }

Form_KRM& Krm(AllPagesWorld& a) { return *a.w.V().Pages.Get_As<Form_KRM>(PAGE_KRM); }

ui::TextBox& Scooter_Setting(AllPagesWorld& a, const char* name) {
    const auto& t = scooter::Setting_Table();
    for (size_t i = 0; i < t.size(); ++i)
        if (std::strcmp(t[i].Name, name) == 0) return a.w.V().Pages.Get_As<Form_ZODozav>(PAGE_ZODOZAV)->Setting(static_cast<int>(i));
    throw std::runtime_error(name);
}

std::function<void(AllPagesWorld&)> Type(std::function<ui::TextBox&(AllPagesWorld&)> box, std::string text) {
    return [box, text](AllPagesWorld& a) {
        box(a).userType(text);
        box(a).userEnter();
        box(a).userBlur();  // and leaves the field: validated again, not said twice
    };
}
std::function<std::string(AllPagesWorld&)> Text(std::function<ui::TextBox&(AllPagesWorld&)> box) {
    return [box](AllPagesWorld& a) { return std::string(box(a).Text); };
}

// One row per way a page writes at once.
std::vector<Locked_Case> Cases() {
    using Box = std::function<ui::TextBox&(AllPagesWorld&)>;
    const Box iovl = [](AllPagesWorld& a) -> ui::TextBox& { return Krm(a).Iovl(2); };
    const Box outName = [](AllPagesWorld& a) -> ui::TextBox& { return Krm(a).OutName(1); };
    const Box id = [](AllPagesWorld& a) -> ui::TextBox& { return Krm(a).ID(0); };
    const Box pid = [](AllPagesWorld& a) -> ui::TextBox& { return Scooter_Setting(a, "TextVCU_PID"); };
    const Box odometer = [](AllPagesWorld& a) -> ui::TextBox& { return Scooter_Setting(a, "TextVCU_Odometre"); };
    std::vector<Locked_Case> c;
    c.push_back({7, "Output 3 Iovl", Type(iovl, "5"), 0xA0, Text(iovl)});
    c.push_back({9, "Output 2 name", Type(outName, "Pump"), 0x58, Text(outName)});
    c.push_back({15, "CAN ID 1", Type(id, "0x123"), 0x20, Text(id)});
    c.push_back({22, "Output 4 options",
                 [](AllPagesWorld& a) { Krm(a).AutoRearmCheck(3).userClick(); }, 0xAE});
    c.push_back({15, "CAN channels",
                 [](AllPagesWorld& a) {
                     Krm(a).StdAlone_Toolbox.userClick();  // the channel editor, on its "Channels Setup" tab
                     CANchannels& e = *Channel_Editor(a.w.V());
                     e.TabStrip_SETUP.userSelectTab(2);
                     e.Ch_CoefA(3).userType("-7");
                     e.Ch_CoefA(3).userEnter();
                 },
                 0x233});
    c.push_back({8, "Sleep message",
                 [](AllPagesWorld& a) { Krm(a).ComboKRM_Sleep().userSelect(3); }, 0xFF});
    c.push_back({13, "Prop", Type(pid, "12"), 0x50, Text(pid)});
    c.push_back({13, "Odometer", Type(odometer, "1234"), 0x60, Text(odometer)});
    c.push_back({12, "CAN settings", [](AllPagesWorld& a) { a.w.tb().Baudrate(1).userSelect(1); }, 0x38});
    c.push_back({1, "odometer",
                 [](AllPagesWorld& a) { a.w.V().Pages.Get_As<Form_VCU>(PAGE_VCU)->Bouton_VCU_RAZodo.userClick(); }, 0x16});
    c.push_back({12, "history",
                 [](AllPagesWorld& a) { a.w.V().Pages.Get_As<Form_BMS>(PAGE_BMS)->CommandBMS_RAZhistory.userClick(); }, 0x60,
                 {}, ui::vbYes});
    return c;
}

class LockedWrite : public ::testing::TestWithParam<Locked_Case> {};

TEST_P(LockedWrite, RefusedBeforeSendingAndTheReadAllClickedNextIsDone) {
    const Locked_Case& c = GetParam();
    AllPagesWorld a(c.kind);
    a.dev.setParam(0x39, 0x20);  // units that take their bit rate from the toolbox
    for (int i = 0x5800; i < 0x5800 + 160; ++i) a.dev.setMem(static_cast<size_t>(i), 0x11);
    a.select();
    const std::string painted = c.shown ? c.shown(a) : std::string();
    a.w.tb().BoutonLock(0).userClick();
    a.w.run(1000);
    ASSERT_EQ(a.dev.param(22), 0x00);
    ASSERT_TRUE(a.w.tb().BoutonLock(1).Visible);

    const std::vector<uint8_t> held = a.params();
    a.dev.clearRequests();
    a.w.msg.clear();
    a.w.msg.setDefaultAnswer(c.answer);
    c.act(a);
    a.readAll();  // clicked at once, while the edit's requests would still be under way

    EXPECT_EQ(a.writes(), 0u) << "a write the locked unit must refuse";
    EXPECT_EQ(a.dev.countRequests(3), 0u) << "half of an operation the unit cannot finish";
    EXPECT_EQ(a.params(), held);
    EXPECT_EQ(a.dev.mem(0x5800), 0x11);
    EXPECT_GE(a.w.msg.count(), 1u);
    int said = 0;
    for (const auto& m : a.w.msg.calls())
        if (m.text.find("Write memory must be unlocked") != std::string::npos) {
            ++said;
            EXPECT_NE(m.text.find(c.what), std::string::npos) << m.text;
        }
    EXPECT_EQ(said, 1) << (a.w.msg.count() ? a.w.msg.last().text : "no message");

    // The Read All reached the unit and ended.
    bool read = false;
    for (const TrameCAN& f : a.dev.requests()) {
        const uint32_t from = (uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]) - 0xF00000u;
        const uint32_t n = uint32_t(f.Data[4]) << 8 | f.Data[5];
        read = read || (f.Data[0] == 0 && f.Data[1] == 0xF0 && from <= uint32_t(c.cell) && uint32_t(c.cell) < from + n);
    }
    EXPECT_TRUE(read) << "Read All lost";
    EXPECT_EQ(a.w.tb().ReadAll_.BackColor.get(), ui::colors::ButtonFace) << "Read All did not end";
    EXPECT_TRUE(a.w.tb().ReadAll_.Enabled);
    if (c.shown) {
        EXPECT_EQ(c.shown(a), painted) << "the unit's own value is shown again";
    }
}

// Locked behind the program's back (another tool, after the last Read All): the
// toolbox still shows the unit open, so the write goes out and is refused. The
// refusal empties the send ring; the log says so, and that the Read All clicked
// meanwhile did not run.
TEST_P(LockedWrite, LockedUnbeknownTheRefusalSaysTheReadAllDidNotRun) {
    const Locked_Case& c = GetParam();
    AllPagesWorld a(c.kind);
    a.dev.setParam(0x39, 0x20);
    a.select();
    a.dev.setParam(22, 0x00);
    ASSERT_TRUE(a.w.tb().BoutonLock(0).Visible);
    const std::vector<uint8_t> held = a.params();
    a.dev.clearRequests();
    a.w.msg.setDefaultAnswer(c.answer);
    c.act(a);
    a.readAll();

    EXPECT_GE(a.writes(), 1u);
    EXPECT_EQ(a.params(), held);
    const std::string log = a.w.errorLog();
    const size_t refused = log.find("Write Protect enable.");
    const size_t stopped = log.find("Read All stopped by this error: ");
    ASSERT_NE(refused, std::string::npos) << log;
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_LT(refused, stopped) << "the consequence beneath the error: " << log;
    EXPECT_EQ(a.w.tb().ReadAll_.BackColor.get(), ui::colors::ButtonFace);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, LockedWrite, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Locked_Case>& i) { return "case" + std::to_string(i.index); });

}  // namespace
}  // namespace vrx::testing
