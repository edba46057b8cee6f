// The toolbox's controls that write to the selected device: bit rate,
// termination, automatic bit rate, user name.
#include <gtest/gtest.h>

#include "ShellWorld.h"

namespace vrx::testing {
namespace {

struct Session {
    ShellWorld w;
    devsim::SimDevice& dev;
    Session(uint8_t kind, const std::string& commandLine = "") : w(commandLine), dev(w.sim.add(kind, 4)) {
        w.openBus();
        w.announce(dev);
        w.run(3000);
    }
    Form_MainToolBox& tb() { return w.tb(); }
    // What a page does with the device's CAN settings byte on its Read All: the
    // stand-in pages read no such byte.
    // `count` 2 reads the byte after it too.
    void readSettings(int cell, int count = 1) {
        w.P().Send_Read(0xF00000u + uint32_t(cell), uint32_t(count));
        w.run(300);
        w.tb().CAN_Settings_Painted(cell);
        w.P().Img.Forget_Params(cell, count);
    }
    // Requests of one command to one parameter address since the device was last cleared.
    size_t requests(uint8_t command, uint32_t address) {
        size_t n = 0;
        for (const TrameCAN& f : dev.requests())
            if (f.Data[0] == command && (uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3]) == address) ++n;
        return n;
    }
};

TEST(DeviceBaudrate, InputModuleTakesRateAndTerminationInOneByte) {
    Session s(18);
    s.readSettings(0x17);
    ASSERT_TRUE(s.w.P().Device_Identified());
    ASSERT_EQ(s.w.P().AppState, 0) << "the page's refresh left the edit state";
    EXPECT_TRUE(s.tb().CheckQIX_CANterm.Visible);
    EXPECT_TRUE(s.tb().CheckQIX_AutoBaudRate.Visible);
    s.tb().CheckQIX_CANterm.userClick();
    s.w.run(300);  // the page's refresh leaves the edit state again
    EXPECT_EQ(s.dev.param(0x17) & 0x01, 0x01);

    s.tb().Baudrate(1).userSelect(2);  // "250"
    ASSERT_EQ(s.w.msg.count(), 1u);
    EXPECT_EQ(s.w.msg.last().text,
              "Change baudrate can generate trouble on the bus. Make sure that device is alone. Laptop baudrate must also "
              "be change.");
    s.w.run(100);
    EXPECT_EQ(s.dev.param(0x17), 0x09);
    EXPECT_EQ(s.tb().BoutonAsk4Reset.BackColor, 0x0080FFu);

    // Cancelled: nothing written, the device's value read again.
    s.dev.clearRequests();
    s.w.msg.push(ui::vbCancel);
    s.w.run(300);  // the page's refresh leaves the edit state again
    s.tb().Baudrate(1).userSelect(3);
    ASSERT_EQ(s.w.msg.count(), 2u);
    s.w.run(100);
    EXPECT_EQ(s.dev.param(0x17), 0x09);
    EXPECT_EQ(s.requests(1, 0xF00017), 0u);
    EXPECT_EQ(s.requests(0, 0xF00017), 1u);
}

TEST(DeviceBaudrate, OtherKindsWriteTheirSettingsByteOnlyWhenAllowed) {
    // Outside factory mode, byte 0x39 as the device holds it decides; one never
    // read decides nothing. The power boxes' Write All writes the rate later in any case.
    const std::string neverRead =
        "The CAN settings of the device were never read: the bit rate is not written. Use Read All first.";
    const std::string notTaken =
        "The bit rate is not written: this device takes a new bit rate from the toolbox only in factory mode, or when "
        "bit 5 of its parameter 0xF00039 is set.";
    struct Case {
        uint8_t kind;
        const char* commandLine;
        uint8_t options;  // the device's parameter 0x39
        bool readOptions;
        bool written;
        bool orange;
        const char* said;  // besides the warning
    } cases[] = {
        {7, "", 0x00, true, false, true, nullptr},
        {7, "", 0x20, true, true, true, nullptr},
        {7, "/ZEVADA", 0x00, true, true, true, nullptr},
        {14, "", 0x00, true, false, false, notTaken.c_str()},
        {14, "", 0x20, true, true, true, nullptr},
        {14, "/ZEVADA", 0x00, true, true, true, nullptr},
        // No Read All for this kind: 0x39 never read, whatever the device holds.
        {21, "", 0x20, false, false, false, neverRead.c_str()},
        {21, "/ZEVADA", 0x00, false, true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.commandLine + " " + std::to_string(c.options) +
                     (c.readOptions ? " read" : " never read"));
        Session s(c.kind, c.commandLine);
        s.dev.setParam(0x38, 0xF1);
        s.dev.setParam(0x39, c.options);
        s.readSettings(0x38, c.readOptions ? 2 : 1);
        s.dev.clearRequests();
        s.w.msg.clear();
        s.tb().Baudrate(1).userSelect(1);  // "500"
        s.w.run(100);
        EXPECT_EQ(s.requests(1, 0xF00038), c.written ? 1u : 0u);
        EXPECT_EQ(s.dev.param(0x38), c.written ? 0xF5 : 0xF1);
        EXPECT_EQ(s.requests(1, 0xF00017), 0u);
        EXPECT_EQ(s.tb().BoutonAsk4Reset.BackColor == 0x0080FFu, c.orange);
        ASSERT_EQ(s.w.msg.count(), c.said ? 2u : 1u);
        if (c.said) {
            EXPECT_EQ(s.w.msg.last().text, c.said);
            EXPECT_EQ(s.tb().Baudrate(1).Text.get(), "1000") << "the device's rate shown again";
        }
    }
}

TEST(DeviceBaudrate, NeverReadSettingsByteIsNotWritten) {
    // Its other bits are unknown: the rate alone would clear them.
    for (uint8_t kind : {uint8_t(18), uint8_t(7)}) {
        Session s(kind, "/ZEVADA");
        const size_t cell = kind == 18 ? 0x17 : 0x38;
        s.dev.setParam(cell, 0xF1);
        s.dev.clearRequests();
        s.w.msg.setDefaultAnswer(ui::vbOK);
        s.tb().Baudrate(1).userSelect(1);  // "500"
        s.w.run(300);
        EXPECT_EQ(s.dev.param(cell), 0xF1) << int(kind);
        EXPECT_EQ(s.requests(1, 0xF00000u + uint32_t(cell)), 0u) << int(kind);
        ASSERT_GE(s.w.msg.count(), 2u);
        EXPECT_EQ(s.w.msg.last().text,
                  "The CAN settings of the device were never read: the bit rate is not written. Use Read All first.");
        EXPECT_NE(s.tb().BoutonAsk4Reset.BackColor, 0x0080FFu) << "nothing to reset for";
    }
}

TEST(DeviceName, EightCharactersOfTheDeviceCodePage) {
    Session s(7);
    struct Case {
        const char* typed;
        const char* shown;
        std::string bytes;
    } cases[] = {
        {"ABCDEFGHIJ", "CDEFGHIJ", "CDEFGHIJ"},
        {"AB", "AB", "AB      "},
        {"Z\xC3\xBCrich12", "Z\xC3\xBCrich12", "Z\xFCrich12"},
    };
    for (const Case& c : cases) {
        ui::TextBox& name = s.tb().DeviceName;
        ASSERT_TRUE(name.userType(c.typed));
        EXPECT_EQ(name.BackColor, 0xC0C0FFu);
        name.userKeyPress(13);
        s.w.run(300);  // the read-back, then the page's refresh
        EXPECT_EQ(std::string(name.Text), c.shown);
        EXPECT_EQ(s.dev.userName(), c.bytes) << c.typed;
    }
    // No device identified: nothing goes out.
    s.tb().cmdOpen.userClick();
    s.dev.clearRequests();
    s.tb().DeviceName.userType("XY");
    s.tb().DeviceName.userKeyPress(13);
    EXPECT_TRUE(s.dev.requests().empty());
}

TEST(AutoBaudrate, LambdaControllerNeedsFactoryModeAndFirmware311) {
    // The lambda controller keeps the bit in its own settings byte, 0x38.
    struct Case {
        const char* commandLine;
        uint8_t minor;
        bool kept;
        size_t boxes;
    } cases[] = {{"", 20, false, 0}, {"/ZEVADA", 10, false, 1}, {"/ZEVADA", 11, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.commandLine) + " 3." + std::to_string(c.minor));
        Session s(14, c.commandLine);
        s.dev.setFirmware(3, c.minor, 0);
        s.dev.setParam(0x38, 0xF1);
        s.w.P().Send_Read(0xF00008, 2);  // the firmware as the device now says
        s.readSettings(0x38);
        s.dev.clearRequests();
        ui::CheckBox& box = s.tb().CheckQIX_AutoBaudRate;
        box.Visible = true;
        box.userClick();
        s.w.run(100);
        EXPECT_EQ(box.Value == ui::vbChecked, c.kept);
        EXPECT_EQ(s.dev.param(0x38), c.kept ? 0xF3 : 0xF1);
        EXPECT_EQ(s.requests(1, 0xF00038), c.kept ? 1u : 0u);
        EXPECT_EQ(s.requests(1, 0xF00017), 0u);
        ASSERT_EQ(s.w.msg.count(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(s.w.msg.last().text, "Firmware must be at least 3.11 for this option");
        }
    }
}

TEST(AutoBaudrate, NeverReadSettingsByteIsNotWritten) {
    for (uint8_t kind : {uint8_t(14), uint8_t(18)}) {
        SCOPED_TRACE(int(kind));
        Session s(kind, "/ZEVADA");
        s.dev.setParam(0x38, 0xF1);
        s.dev.setParam(0x17, 0xF1);
        s.dev.clearRequests();
        ui::CheckBox& box = s.tb().CheckQIX_AutoBaudRate;
        box.Visible = true;
        box.userClick();
        s.w.run(100);
        EXPECT_EQ(s.dev.countRequests(1), 0u);
        EXPECT_EQ(box.Value.get(), ui::vbUnchecked);
        ASSERT_EQ(s.w.msg.count(), 1u);
        EXPECT_EQ(s.w.msg.last().text,
                  "The CAN settings of the device were never read: the automatic bit rate is not written. Use Read "
                  "All first.");
    }
}

}  // namespace
}  // namespace vrx::testing
