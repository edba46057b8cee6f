// The scooter control unit's settings against a simulated unit: Read All and
// what every box shows, the boxes' rules, Write All byte for byte, the boxes
// written when confirmed and their gate, configuration files.
#include <gtest/gtest.h>

#include <cstring>

#include "ScooterWorld.h"

namespace vrx::testing {
namespace {

using namespace scooter;

const std::vector<Request> READ_ALL = {
    {0, 0xF00016, 1, 0}, {0, 0xF00018, 8, 0}, {0, 0xF00036, 100, 0}, {0, 0xF002B6, 1, 0}, {0, 0xF000E0, 20, 0}};

void Set16(devsim::SimDevice& d, size_t cell, int v) {
    d.setParam(cell, uint8_t(v >> 8));
    d.setParam(cell + 1, uint8_t(v));
}
int Get16(const devsim::SimDevice& d, size_t cell) { return d.param(cell) * 256 + d.param(cell + 1); }

// A unit with every setting set, selected and read.
struct Configured : Scooter {
    explicit Configured(const std::string& commandLine = "/TW") : Scooter(commandLine) {
        dev.setParam(0x37, 0x05);
        dev.setParam(0x38, 0x04);
        Set16(dev, 0x40, 1250);
        dev.setParam(0x42, 10);
        dev.setParam(0x43, 30);
        Set16(dev, 0x44, 3000);
        Set16(dev, 0x46, 4150);
        dev.setParam(0x48, 60);
        Set16(dev, 0x4A, 15000);
        Set16(dev, 0x4C, 500);
        dev.setParam(0x4E, 45);
        dev.setParam(0x4F, 80);
        for (int i = 0; i < 3; ++i) dev.setParam(0x50 + size_t(i), uint8_t(12 + 22 * i));
        Set16(dev, 0x60, 1234);
        Set16(dev, 0x62, 120);
        dev.setParam(0x66, 95);
        const uint8_t modes[3][7] = {{201, 20, 0, 25, 30, 1, 100}, {100, 40, 50, 20, 40, 0, 90}, {60, 60, 250, 15, 50, 0, 80}};
        for (int m = 0; m < 3; ++m)
            for (int k = 0; k < 7; ++k) dev.setParam(0x70 + 16 * size_t(m) + size_t(k), modes[m][k]);
        dev.setParam(0x2B6, 15);
        const char* ble = "R4 Scoot";
        for (size_t i = 0; i < 20; ++i) dev.setParam(0xE0 + i, i < std::strlen(ble) ? uint8_t(ble[i]) : 0);
        dev.setUserName("Sco");
        dev.setParam(24 + 7, 0xFF);  // a blank byte in the user name
        start();
    }
    ui::TextBox& box(const char* name, int index = -1) { return *page().Setting_Box(name, index); }
};

TEST(ScooterSettings, ReadAllAsksTheFiveAreasAndPaintsEveryBox) {
    Configured s;
    Form_ZODozav& p = s.page();
    ASSERT_TRUE(s.w.P().Device_Identified());
    struct Shown {
        const char* name;
        int index;
        const char* text;
    } shown[] = {
        {"TextVCU_Circonf", -1, "1250"},      {"TextVCU_Demul", -1, "10"},          {"TextVCU_KV", -1, "30"},
        {"TextVCU_NbPoles", -1, "15"},        {"TextVCU_TcellMax", -1, "45"},       {"TextVCU_TmotMax", -1, "80"},
        {"TextZODozav_SOCcharge", -1, "95"},  {"TextZODozav_PwrMaxCh", -1, "60"},   {"TextVCU_ImaxRegen", -1, "1000"},
        {"TextVCU_ImaxMot", -1, "30000"},     {"TextVCU_VcellMin", -1, "3000"},     {"TextVCU_VcellMax", -1, "4150"},
        {"TextVCU_PID", 0, "12"},             {"TextVCU_PID", 1, "34"},             {"TextVCU_PID", 2, "56"},
        {"TextVCU_Odometre", -1, "1234"},     {"TextVCU_Trip", -1, "12.0"},         {"TextVCU_AccelRate", 0, "100"},
        {"TextVCU_AccelRate", 1, "50"},       {"TextVCU_Coasting", 2, "60"},        {"TextVCU_MaxPWR", 0, "0"},
        {"TextVCU_MaxPWR", 2, "2500"},        {"TextVCU_SpeedLim", 1, "20"},        {"TextVCU_CoefRegen", 2, "50"},
        {"TextVCU_Kick", 0, "1"},             {"TextVCU_ImotMax", 1, "90"},
    };
    for (const Shown& x : shown) {
        EXPECT_EQ(s.box(x.name, x.index).Text.get(), x.text) << x.name << " " << x.index;
        EXPECT_EQ(s.box(x.name, x.index).BackColor, 0xC8FFC8u) << x.name << " " << x.index;
    }
    EXPECT_EQ(p.TextZODozav_NameBLE.Text.get(), "R4 Scoot");
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.CheckZODozav_Options(i).Value, i == 0 || i == 2 ? 1 : 0) << i;
    EXPECT_EQ(s.w.tb().DeviceName.Text.get(), "??");
    EXPECT_EQ(s.w.tb().Baudrate(1).ListIndex, 1);
    EXPECT_EQ(p.TextVCU_Diviseur.Text.get(), "mm x 0,1s");

    s.dev.clearRequests();
    s.w.tb().ReadAll_.userClick();
    s.w.run(2000);
    EXPECT_EQ(Requests(s.dev, 0), READ_ALL);
}

// Enter in a box: a number out of range is brought to the nearest bound, shown
// and said; a text that is no number is refused and the box shows its previous
// value again; nothing is sent.
TEST(ScooterSettings, EachBoxChecksItsEntryAndSendsNothing) {
    Configured s;
    struct Case {
        const char* name;
        int index;
        const char* typed;
        const char* shown;
        const char* said;  // the field a message names, "" none
    } cases[] = {
        {"TextVCU_SpeedLim", 0, "0", "1", "Drive Mode 1 SpeedLim"},
        {"TextVCU_SpeedLim", 1, "80", "50", "Drive Mode 2 SpeedLim"},
        {"TextVCU_AccelRate", 0, "150", "100", "Drive Mode 1 Accel"},
        {"TextVCU_MaxPWR", 0, "2505", "2500", "Drive Mode 1 Power"},
        {"TextVCU_MaxPWR", 1, "15", "15", ""},
        {"TextVCU_ImaxMot", -1, "1001", "1000", ""},
        {"TextVCU_ImaxRegen", -1, "200000", "130000", "I maxRegen"},
        {"TextVCU_ImaxRegen", -1, "-7", "0", "I maxRegen"},
        {"TextVCU_VcellMin", -1, "1500", "2000", "VcellMin"},
        {"TextVCU_VcellMax", -1, "5000", "4200", "VcellMax"},
        {"TextVCU_Circonf", -1, "abc", "1250", "Circonference"},
        {"TextVCU_Circonf", -1, "", "1250", "Circonference"},
        {"TextVCU_Demul", -1, "1,5", "10", "Ratio"},
        {"TextVCU_Demul", -1, "12V", "10", "Ratio"},
        {"TextVCU_Demul", -1, "2.5", "2", ""},
        {"TextVCU_KV", -1, "99999999999", "255", "KV"},
        {"TextVCU_Kick", 2, "-99999999999", "0", "Drive Mode 3 KickSp"},
    };
    s.dev.clearRequests();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index) + " \"" + c.typed + "\"");
        ui::TextBox& b = s.box(c.name, c.index);
        s.w.msg.clear();
        ASSERT_TRUE(b.userType(c.typed));
        EXPECT_EQ(b.BackColor, 0xC0C0FFu);
        b.userKeyPress(13);
        EXPECT_EQ(b.Text.get(), c.shown);
        if (*c.said) {
            ASSERT_EQ(s.w.msg.count(), 1u);
            EXPECT_EQ(s.w.msg.last().title, c.said);
            EXPECT_NE(s.w.msg.last().text.find(std::string("\"") + c.said + "\""), std::string::npos) << s.w.msg.last().text;
            const bool number = std::string(c.typed) != "abc" && *c.typed && std::string(c.typed) != "1,5" &&
                                std::string(c.typed) != "12V";
            if (number) {
                EXPECT_EQ(s.w.msg.last().text.rfind("value out off range. must be between ", 0), 0u);
            }
        } else {
            EXPECT_EQ(s.w.msg.count(), 0u);
        }
    }
    ASSERT_TRUE(s.page().TextZODozav_NameBLE.userType("R4 a name much longer than twenty"));
    s.page().TextZODozav_NameBLE.userKeyPress(13);
    EXPECT_EQ(s.page().TextZODozav_NameBLE.Text.get(), "R4 a name much longe");
    s.w.run(400);
    EXPECT_TRUE(Requests(s.dev, 1).empty());
}

// Write All: a box untouched since it was read gives back its bytes, an edited
// one its checked value (nothing wraps), each field one write in the order the
// unit expects, then the five areas read back.
TEST(ScooterSettings, WriteAllWritesEveryFieldByteForByte) {
    Configured s;
    Form_ZODozav& p = s.page();
    struct Edit {
        const char* name;
        int index;
        const char* typed;
        bool enter;
    } edits[] = {
        {"TextVCU_AccelRate", 1, "150", true}, {"TextVCU_MaxPWR", 0, "2505", true}, {"TextVCU_MaxPWR", 1, "15", true},
        {"TextVCU_ImaxMot", -1, "1001", true}, {"TextVCU_ImaxRegen", -1, "200000", true},
        {"TextVCU_Kick", 1, "3000", true},     {"TextVCU_Circonf", -1, "2000.5", false},
        {"TextVCU_VcellMin", -1, "1500", true}, {"TextVCU_Demul", -1, "11", false},
    };
    for (int i : {0, 2}) p.CheckZODozav_Options(i).userClick();  // 0x05 becomes 0x82
    for (int i : {1, 7}) p.CheckZODozav_Options(i).userClick();
    ASSERT_TRUE(p.TextZODozav_NameBLE.userType("R4 New"));
    for (const Edit& e : edits) {
        ui::TextBox& b = s.box(e.name, e.index);
        if (e.enter) {
            ASSERT_TRUE(b.userType(e.typed));
            b.userKeyPress(13);
        } else {
            b.Text.set(e.typed, ui::Origin::User);  // typed, never confirmed: the focus stays in the box
        }
    }

    s.dev.clearRequests();
    s.w.tb().WriteAll_.userClick();
    EXPECT_EQ(s.box("TextVCU_Kick", 1).Text.get(), "255");
    EXPECT_EQ(s.box("TextVCU_Circonf").Text.get(), "2000");
    s.w.run(6000);

    // One block per field: its first frame's address and its number of frames.
    std::vector<std::pair<uint32_t, int>> expected = {
        {0xF00040, 2}, {0xF00042, 1}, {0xF00043, 1}, {0xF002B6, 1}, {0xF0004E, 1}, {0xF0004F, 1}, {0xF00066, 1},
        {0xF00048, 1}, {0xF0004C, 2}, {0xF0004A, 2}, {0xF00044, 2}, {0xF00046, 2}, {0xF00037, 1}};
    for (int k = 0; k < 7; ++k)
        for (int m = 0; m < 3; ++m) expected.push_back({0xF00070 + 16u * uint32_t(m) + uint32_t(k), 1});
    expected.push_back({0xF000E0, 20});
    std::vector<std::pair<uint32_t, int>> got;
    int left = 0;
    for (const Request& r : Requests(s.dev, 1)) {
        if (left == 0) {
            got.push_back({r.Address, r.Count});
            left = r.Count;
        }
        --left;
    }
    EXPECT_EQ(got, expected);

    EXPECT_EQ(s.dev.param(0x80), 200);         // accel 100 % stored doubled
    EXPECT_EQ(s.dev.param(0x70), 201);         // shown 100, untouched: as read
    EXPECT_EQ(s.dev.param(0x72), 250);         // 2500 W in tens
    EXPECT_EQ(s.dev.param(0x82), 1);           // 15 W truncated to one ten
    EXPECT_EQ(Get16(s.dev, 0x4A), 500);        // 1000 mA in 2 mA steps
    EXPECT_EQ(Get16(s.dev, 0x4C), 65000);      // 130000 mA
    EXPECT_EQ(s.dev.param(0x85), 255);         // 3000 never becomes 184 (3000 mod 256)
    EXPECT_EQ(Get16(s.dev, 0x40), 2000);       // typed, not confirmed: its rule at Write All
    EXPECT_EQ(s.dev.param(0x42), 11);
    EXPECT_EQ(Get16(s.dev, 0x44), 2000);
    EXPECT_EQ(s.dev.param(0x37), 0x82);
    EXPECT_EQ(s.dev.param(0x43), 30);          // as read
    EXPECT_EQ(s.dev.param(0x91), 60);
    const char ble[] = "R4 New";
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(s.dev.param(0xE0 + i), i < 6 ? uint8_t(ble[i]) : 0) << i;
    EXPECT_EQ(Requests(s.dev, 0), READ_ALL);
    EXPECT_EQ(s.box("TextVCU_MaxPWR", 1).Text.get(), "10");  // as read back
    EXPECT_EQ(s.box("TextVCU_AccelRate", 1).Text.get(), "100");
}

TEST(ScooterSettings, WriteAllRefusesAreasThatHoldNoValue) {
    Configured s;
    Form_ZODozav& p = s.page();
    p.Select_Form(13, false);  // a new selection: nothing of this unit was painted yet
    EXPECT_EQ(s.box("TextVCU_Circonf").Text.get(), "");
    ASSERT_TRUE(s.box("TextVCU_KV").userType("40"));
    ASSERT_TRUE(p.CheckZODozav_Options(3).userClick());
    s.dev.clearRequests();
    s.w.msg.clear();
    s.w.tb().WriteAll_.userClick();
    s.w.run(500);
    ASSERT_EQ(s.w.msg.count(), 1u);
    std::string expected = "Write All refused: nothing was written.";
    for (const char* area : {"Circonference", "Ratio", "Magnet Pair", "Tcell", "Tmot", "SOCcharge", "PwrMaxCharge",
                             "I maxRegen", "I max Motor Abs", "VcellMin", "VcellMax", "Drive Mode 1",
                             "Drive Mode 2", "Drive Mode 3", "Options", "Name BLE"})
        expected += std::string("\n\"") + area + "\": holds no value read from the device, loaded from a file or typed";
    EXPECT_EQ(s.w.msg.last().text, expected);
    EXPECT_TRUE(Requests(s.dev, 1).empty());
    EXPECT_TRUE(s.w.P().Write_Refused);
}

// Write All with boxes typed into and never confirmed: every one that holds no
// number or one out of its range is named in one message, and nothing is sent;
// the toolbox keeps its state (no reset asked for).
TEST(ScooterSettings, WriteAllRefusesEveryBadEntryAtOnce) {
    Configured s;
    struct Typed {
        const char* name;
        int index;
        const char* text;
    } typed[] = {{"TextVCU_Circonf", -1, "abc"}, {"TextVCU_KV", -1, ""}, {"TextVCU_SpeedLim", 1, "80"},
                 {"TextVCU_ImaxMot", -1, "1,5"}, {"TextVCU_Demul", -1, "12"}};
    for (const Typed& t : typed) s.box(t.name, t.index).Text.set(t.text, ui::Origin::User);
    const uint32_t resetColour = s.w.tb().BoutonAsk4Reset.BackColor;
    s.dev.clearRequests();
    s.w.msg.clear();
    s.w.tb().WriteAll_.userClick();
    s.w.run(3000);
    ASSERT_EQ(s.w.msg.count(), 1u);
    EXPECT_EQ(s.w.msg.last().text,
              "Write All refused: nothing was written.\n"
              "\"Circonference\": \"abc\" is not a number: must be a number between 100 and 65000\n"
              "\"KV\": is empty: must be a number between 1 and 255\n"
              "\"I max Motor Abs\": \"1,5\" is not a number: must be a number between 0 and 130000\n"
              "\"Drive Mode 2 SpeedLim\": value out off range. must be between 1 and 50");
    EXPECT_TRUE(Requests(s.dev, 1).empty());
    EXPECT_TRUE(Requests(s.dev, 0).empty()) << "no read-back of a write that did not happen";
    EXPECT_EQ(s.w.tb().BoutonAsk4Reset.BackColor, resetColour);
    EXPECT_TRUE(s.w.tb().WriteAll_.Enabled);
    EXPECT_EQ(s.box("TextVCU_Circonf").Text.get(), "abc") << "the text stays for the technician to mend";
}

// The gains, the odometer and the trip go to the unit when confirmed, and
// only when the user edited them since they were painted.
TEST(ScooterSettings, ConfirmedBoxesAreWrittenAtOnce) {
    Configured s;
    struct Case {
        const char* name;
        int index;
        const char* typed;
        uint32_t address;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"TextVCU_PID", 1, "250", 0xF00051, {230}},  // brought to the bound, shown and said
        {"TextVCU_PID", 2, "7", 0xF00052, {7}},
        {"TextVCU_Odometre", -1, "70000", 0xF00060, {0xFD, 0xE8}},
        {"TextVCU_Trip", -1, "12.5", 0xF00062, {0x00, 0x78}},
        {"TextVCU_Trip", -1, "7000", 0xF00062, {0xFD, 0xE8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ui::TextBox& b = s.box(c.name, c.index);
        s.dev.clearRequests();
        ASSERT_TRUE(b.userType(c.typed));
        b.userKeyPress(13);
        s.w.run(300);
        std::vector<Request> writes;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            writes.push_back({1, c.address + uint32_t(i), int(c.bytes.size() - i), c.bytes[i]});
        EXPECT_EQ(Requests(s.dev, 1), writes);
        EXPECT_TRUE(Requests(s.dev, 0).empty());  // the unit is not locked: no read-back
        // Confirmed again without a change: nothing more.
        s.dev.clearRequests();
        b.userKeyPress(13);
        ASSERT_TRUE(b.userFocus());
        ASSERT_TRUE(b.userBlur());
        s.w.run(300);
        EXPECT_TRUE(Requests(s.dev, 1).empty());
    }
    EXPECT_EQ(s.box("TextVCU_Trip").Text.get(), "6500.0");  // repainted from what the unit took
}

// A refused entry in a box written when confirmed sends nothing: the box shows
// its previous value again, and the next Enter without a change sends nothing.
TEST(ScooterSettings, ARefusedEntryIsNeverWrittenAtOnce) {
    Configured s;
    for (const char* text : {"abc", "", "1,5", "12V"}) {
        for (auto [name, index] : {std::pair<const char*, int>{"TextVCU_Odometre", -1}, {"TextVCU_Trip", -1}, {"TextVCU_PID", 0}}) {
            SCOPED_TRACE(std::string(name) + " \"" + text + "\"");
            ui::TextBox& b = s.box(name, index);
            const std::string before = b.Text;
            s.dev.clearRequests();
            s.w.msg.clear();
            ASSERT_TRUE(b.userType(text));
            b.userKeyPress(13);
            ASSERT_TRUE(b.userFocus());
            ASSERT_TRUE(b.userBlur());
            s.w.run(300);
            EXPECT_EQ(Requests(s.dev, 1), std::vector<Request>{});
            EXPECT_EQ(b.Text.get(), before);
            EXPECT_EQ(s.w.msg.count(), 1u);
        }
    }
    EXPECT_EQ(Get16(s.dev, 0x60), 1234);
    EXPECT_EQ(Get16(s.dev, 0x62), 120);
    EXPECT_EQ(s.dev.param(0x50), 12);
}

// An edit made while the shared modified mark turns every box orange is
// still an edit.
TEST(ScooterSettings, AnEditIsSentWhatEverItsColour) {
    Configured s;
    s.w.P().Img.Value_Modified = true;
    ui::TextBox& b = s.box("TextVCU_PID", 0);
    s.dev.clearRequests();
    ASSERT_TRUE(b.userType("99"));
    EXPECT_EQ(b.BackColor, 0x0080FFu);
    b.userKeyPress(13);
    s.w.run(300);
    EXPECT_EQ(Requests(s.dev, 1), (std::vector<Request>{{1, 0xF00050, 1, 99}}));
}

// A unit the toolbox shows locked would refuse the write, and its refusal would
// empty the send ring of what follows: the write is not sent (nor read back),
// the technician is told, and the box keeps what was typed.
TEST(ScooterSettings, AUnitShownLockedIsNotSentTheWrite) {
    Scooter s("/TW");
    s.dev.setParam(22, 0);              // the toolbox shows the unit locked
    s.dev.setEnforceWriteLock(false);   // even a unit that would answer the write
    s.start();
    ASSERT_TRUE(s.w.tb().BoutonLock(1).Visible);
    ui::TextBox& b = *s.page().Setting_Box("TextVCU_PID", 2);
    s.dev.clearRequests();
    s.w.msg.clear();
    ASSERT_TRUE(b.userType("44"));
    b.userKeyPress(13);
    s.w.run(500);
    std::vector<Request> got;
    for (const Request& r : Requests(s.dev, 1)) got.push_back(r);
    for (const Request& r : Requests(s.dev, 0)) got.push_back(r);
    EXPECT_EQ(got, (std::vector<Request>{}));
    EXPECT_EQ(s.dev.param(0x52), 0);
    ASSERT_EQ(s.w.msg.count(), 1u);
    EXPECT_EQ(s.w.msg.last().text, "Write memory must be unlocked for writing Deriv");
    EXPECT_EQ(std::string(b.Text), "44");
}

// A configuration file shown without a unit: painted in the file colour,
// saved from the boxes, and nothing goes on the bus.
TEST(ScooterSettings, ConfigurationFileWithoutAUnit) {
    Scooter s("/TW");
    Images& img = s.w.P().Img;
    auto put = [&img](int cell, uint8_t v) {
        img.Image_Param[size_t(cell)].Value = v;
        img.Image_Param[size_t(cell)].Received = true;
    };
    for (int c = 0x36; c < 0x36 + 100; ++c) put(c, 0);
    put(0x42, 12);
    put(0x60, 0x01);
    put(0x61, 0x00);
    put(0x2B6, 3);
    for (int c = 0xE0; c < 0xE0 + 20; ++c) put(c, c == 0xE0 ? 'R' : c == 0xE1 ? '4' : 0);
    s.w.V().CfgFileLoaded = true;
    uint8_t kind = 13;
    std::string file = "unit.ZOD";
    s.w.V().MDIForm1.LoadFormulaire(kind, file);
    Form_ZODozav& p = s.page();
    EXPECT_EQ(p.Setting_Box("TextVCU_Demul")->Text.get(), "12");
    EXPECT_EQ(p.Setting_Box("TextVCU_Demul")->BackColor, 0xFFC0C0u);
    EXPECT_EQ(p.TextZODozav_NameBLE.Text.get(), "R4");

    ASSERT_TRUE(p.TextVCU_Odometre.userType("500"));
    p.TextVCU_Odometre.userKeyPress(13);
    // Typed out of range and never confirmed: the save is refused, the image unchanged.
    ASSERT_TRUE(p.Setting_Box("TextVCU_Demul")->userType("300"));
    s.w.msg.clear();
    bool SaveFile = true;
    s.w.P().Write_Refused = false;
    p.WriteAll_ZODozav(SaveFile);
    EXPECT_TRUE(s.w.P().Write_Refused);
    ASSERT_EQ(s.w.msg.count(), 1u);
    EXPECT_NE(s.w.msg.last().text.find("\"Ratio\": value out off range. must be between 1 and 255"), std::string::npos);
    EXPECT_EQ(img.Image_Param[0x42].Value, 12);
    // Confirmed: brought to the bound and said, then saved.
    p.Setting_Box("TextVCU_Demul")->userKeyPress(13);
    EXPECT_EQ(p.Setting_Box("TextVCU_Demul")->Text.get(), "255");
    s.w.P().Write_Refused = false;
    p.WriteAll_ZODozav(SaveFile);
    EXPECT_FALSE(s.w.P().Write_Refused);
    EXPECT_EQ(img.Image_Param[0x42].Value, 255);
    EXPECT_EQ(img.Image_Param[0x2B6].Value, 3);
    EXPECT_EQ(img.Image_Param[0x60].Value, 0x01);  // the odometer is not part of a file save
    EXPECT_EQ(img.Image_Param[0x61].Value, 0x00);
    EXPECT_EQ(s.dev.requestTotal(), 0u);

    // Without SaveFile and without a unit: refused.
    s.w.msg.clear();
    SaveFile = false;
    p.WriteAll_ZODozav(SaveFile);
    ASSERT_EQ(s.w.msg.count(), 1u);
    EXPECT_EQ(s.w.msg.last().text, "Bus not open or Device not identified");
}

TEST(ScooterSettings, SetupIsEditableInFactoryAndTallwoodModesOnly) {
    for (const auto& [line, editable] : {std::pair<const char*, bool>{"", false}, {"/ZEVADA", true}, {"/tw", true}}) {
        Scooter s(line);
        Form_ZODozav& p = s.page();
        p.Show();
        EXPECT_EQ(p.FrameZODozav_Setup.Enabled.get(), editable) << line;
        EXPECT_EQ(p.Height.get(), p.FrameZODozav_Setup.Top.get() + p.FrameZODozav_Setup.Height.get() + 500);
        EXPECT_EQ(p.Top.get(), 0);
        EXPECT_GE(p.Left.get(), s.w.tb().Width.get());
        EXPECT_EQ(p.Setting_Box("TextVCU_KV")->userType("5"), editable) << line;
        EXPECT_TRUE(p.TextVCU_Odometre.userType("5")) << line;
    }
}

// Names hold Windows-1252 bytes: shown converted once; an untouched Bluetooth
// name goes back byte for byte (what follows its end included), an edited one
// as the code page's bytes.
TEST(ScooterSettings, NamesOutsideAsciiShownOnceAndGivenBackAsRead) {
    Scooter s("/TW");
    s.dev.setUserName("Akku-\xE9");
    const std::vector<uint8_t> ble = {'R', '4', ' ', 'C', 'a', 'f', 0xE9, 0, 0x41, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20};
    for (size_t i = 0; i < ble.size(); ++i) s.dev.setParam(0xE0 + i, ble[i]);
    s.start();
    Form_ZODozav& p = s.page();
    ASSERT_TRUE(s.w.P().Device_Identified());
    EXPECT_EQ(s.w.tb().DeviceName.Text.get(), "Akku-\xC3\xA9");
    EXPECT_EQ(p.TextZODozav_NameBLE.Text.get(), "R4 Caf\xC3\xA9");

    for (size_t i = 0; i < ble.size(); ++i) s.dev.setParam(0xE0 + i, 0xEE);
    s.w.msg.clear();
    s.w.tb().WriteAll_.userClick();
    s.w.run(6000);
    EXPECT_EQ(s.w.msg.count(), 0u);
    for (size_t i = 0; i < ble.size(); ++i) EXPECT_EQ(s.dev.param(0xE0 + i), ble[i]) << i;
    EXPECT_EQ(s.dev.userName(), "Akku-\xE9  ");

    ASSERT_TRUE(p.TextZODozav_NameBLE.userType("R4 S\xC3\xA9"));
    s.w.tb().WriteAll_.userClick();
    s.w.run(6000);
    const std::vector<uint8_t> typed = {'R', '4', ' ', 'S', 0xE9};
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(s.dev.param(0xE0 + i), i < typed.size() ? typed[i] : 0) << i;
    EXPECT_EQ(p.TextZODozav_NameBLE.Text.get(), "R4 S\xC3\xA9");  // as read back
}

}  // namespace
}  // namespace vrx::testing
