// The lambda controller's parameter map moved by Read All, the refresh and
// Write All, checked on the simulated controller's memory.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "LambdaWorld.h"

namespace vrx::testing {
namespace {

// Returns a box's shown text as a std::string, so each check compares it with a string literal.
std::string T(const ui::TextBox& b) { return b.Text; }

// Read All requests each area in a fixed order, with its byte count, from the simulated
// controller.
TEST(LambdaReadAll, AreasReadInOrder) {
    LambdaWorld x;
    // Earlier requests are dropped, so only Read All's frames are left to inspect.
    x.dev.clearRequests();
    x.page.ReadAll_LSU49();
    // The simulation runs long enough for every read to be answered.
    x.w.run(3000);
    std::vector<std::pair<uint32_t, uint32_t>> reads;
    for (const TrameCAN& f : x.dev.requests()) {
        // Bytes 1 to 3 carry the 24-bit address, high byte first; for reads, bytes 4 and 5 carry
        // the count. For example, {0xF00020, 124} is a read of 124 bytes at 0xF00020.
        const uint32_t address = uint32_t(f.Data[1]) << 16 | f.Data[2] << 8 | f.Data[3];
        // Byte 0 equal to 0 selects read requests.
        if (f.Data[0] == 0 && address != 0xF00014)  // the identification poll's checksum read aside
            reads.push_back({address, uint32_t(f.Data[4]) << 8 | f.Data[5]});
    }
    // The expected list is compared in the order the requests were sent, so a reordering fails the
    // test.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0xF00016, 1}, {0xF00018, 8}, {0xF00020, 124}, {0xF00100, 8}, {0xF00110, 8}, {0xF00200, 9}, {0xF00210, 9}};
    EXPECT_EQ(reads, expected);  // the engine-speed record whole, so that Write All gives back what it does not show
    // Filling the page from a device leaves CfgFileLoaded false.
    EXPECT_FALSE(x.V().CfgFileLoaded);
}

// With false as the third argument the world is built with its bus left closed.
TEST(LambdaReadAll, ClosedBusRefused) {
    LambdaWorld x(Seeded_Lambda(), {}, false);
    x.page.ReadAll_LSU49();
    // Read All shows exactly one informational message instead of reading.
    ASSERT_EQ(x.w.msg.count(), 1u);
    EXPECT_EQ(x.w.msg.last().text, "Bus not open");
    EXPECT_EQ(x.w.msg.last().title, "Cde not valid");
    EXPECT_EQ(x.w.msg.last().style, ui::vbInformation);
}

// The world's constructor has already read the seeded controller; every control must show the
// seeded value in its own format.
TEST(LambdaRefresh, EveryControlFromTheDevice) {
    LambdaWorld x;
    Form_LSU49& p = x.page;
    // got is captured when the table is built, which is after the page was filled.
    struct Case {
        std::string got, expected;
    } cases[] = {
        {T(p.TextLSU_ID(0)), "0x400"},        {T(p.TextLSU_ID(1)), "0x401"},       {T(p.TextLSU_ID(2)), "0x402"},
        {T(p.TextLSU_ID(5)), "0x403"},        {T(p.TextLSU_ID(6)), "0x1CFF1234"},  {T(p.TextLSU_ID(3)), "0x123"},
        {T(p.TextLSU_ID(4)), "0x124"},        {T(p.TextLSU_VoutXY(0)), "0.800"},   {T(p.TextLSU_VoutXY(2)), "1.200"},
        {T(p.TextLSU_VoutXY(1)), "500"},      {T(p.TextLSU_VoutXY(3)), "4500"},    {T(p.TextLSU_DefaultVal(0)), "1.000"},
        {T(p.TextLSU_DefaultVal(1)), "500"},  {T(p.TextLSU_DefaultVal(2)), "1.200"}, {T(p.TextLSU_DefaultVal(3)), "4500"},
        {T(p.TextLSU_Stoichiometrie), "14.57"}, {T(p.TextLSU_Bstart(0)), " 24"},  {T(p.TextLSU_Blength(0)), " 16"},
        {T(p.TextLSU_Bstart(1)), " 8"},       {T(p.TextLSU_A(0)), " 2"},           {T(p.TextLSU_B(0)), "-10"},
        {T(p.TextLSU_RPMthreshold), " 1500"}, {T(p.TextLSU_TimeoutRPM), " 10"},    {T(p.TextLSU_DelayHeat), " 3"},
        {T(x.w.tb().DeviceName), "Probe A"},  {p.ComboLSU_ECUprot.Text, "MKL1"},  {p.ComboLSU_Filter.Text, "Medium"},
        {p.ComboLSU_4Word.Text, "O2"},        {p.ComboLSU_CANindex.Text, "CAN index 2"},
        {p.ComboLSU_FuelType.Text, "Standard"}, {x.w.tb().Baudrate(1).Text, "500"},
    };
    // Each pair is compared on its own, so every mismatch is reported.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
    EXPECT_TRUE(p.OptionLSU_Legacy(1).Value);
    EXPECT_TRUE(p.OptionLSU_Interpol(0).Value);
    EXPECT_TRUE(p.OptionLSU_Output(2).Value);
    EXPECT_TRUE(p.TextLSU_ID(6).Visible);
    EXPECT_EQ(p.CheckLSU_Msg(0).Value, ui::vbChecked);
    EXPECT_EQ(p.CheckLSU_Msg(2).Value, ui::vbUnchecked);
    EXPECT_EQ(p.CheckLSU_IpDEC.Value, ui::vbChecked);
    EXPECT_EQ(p.CheckLSU_Aliasing.Value, ui::vbUnchecked);
    EXPECT_EQ(p.CheckLSU_SlowWarmup.Value, ui::vbChecked);
    EXPECT_EQ(p.CheckLSU_WarmInit.Value, ui::vbUnchecked);
    // Values that come from the device carry the from-device colour rather than the edit colour.
    EXPECT_EQ(uint32_t(p.TextLSU_ID(0).BackColor), COLOR_FROM_DEVICE);
    EXPECT_EQ(x.P().AppState, 0) << "a refresh ends with AppState 0";
}

TEST(LambdaRefresh, LaterGroupsOverwriteWhatListPresetsSet) {
    // Probe "ADV" presets 785, the device holds 790 / 795; input "TCK2ANA" presets 1, 1, 0,
    // the device holds 9, 5, 320; Gasoline's preset texts follow the device's composition.
    Cells cells = Seeded_Lambda();
    // These cells are added after the seeded ones and hold the values the test comment lists.
    // 0x0316 is 790 and 0x031B is 795, as two 16-bit values high byte first.
    cells.push_back({0x4D, {0}});
    cells.push_back({0x98, {0x03, 0x16, 0x03, 0x1B}});
    // C, H and O are stored times ten: 10, 19, 0 is 1, 1.9, 0, which is what Gasoline presets.
    cells.push_back({0x48, {10, 19, 0}});
    LambdaWorld x(cells);
    Form_LSU49& p = x.page;
    EXPECT_EQ(std::string(p.ComboLSU_TypeSonde.Text), "ADV");
    EXPECT_EQ(T(p.TextLSU_TsetPoint), " 790");
    EXPECT_EQ(T(p.TextLSU_TrefPoint), " 795");
    // The input type comes from the device; its coefficients 9, 5, 320 then replace the 1, 1, 0
    // that type 1's preset would give.
    EXPECT_EQ(p.ComboLSU_TypeAIN.ListIndex, 1);
    EXPECT_EQ(T(p.TextLSU_A(1)), " 9");
    EXPECT_EQ(T(p.TextLSU_C(1)), " 5");
    EXPECT_EQ(T(p.TextLSU_B(1)), " 320");
    EXPECT_EQ(std::string(p.LabelLSU_Input.Caption), "TCK input (\xC2\xBA" "C/F/K)");
    EXPECT_EQ(std::string(p.ComboLSU_FuelType.Text), "Gasoline");
    // The preset keeps its comma text "1,9" because the composition matched Gasoline.
    EXPECT_EQ(T(p.TextLSU49_HCO(1)), "1,9");
    EXPECT_EQ(x.w.msg.count(), 0u) << "painting asks nothing and warns of nothing";
}

// Device values that match no list entry fall to a fixed entry, or to none, instead of failing the
// refresh.
TEST(LambdaRefresh, ValuesOutsideTheListsAndUnmatchedFuel) {
    Cells cells = Seeded_Lambda();
    // O = 1 tenth, which no preset has, so the fuel falls to Custom. Its boxes are then shown with
    // a point: 1, 1.9, 0.1.
    cells.push_back({0x48, {10, 19, 1}});
    cells.push_back({0x3B, {9}});      // no such protocol
    cells.push_back({0x3C, {5}});      // no such filter
    cells.push_back({0x2F, {17}});     // CAN index above 15
    cells.push_back({0x4E, {3}});      // no input scale
    cells.push_back({0x8D, {0xC3}});   // no output use, no input type
    // From 0x213, the words A, C, B are read as signed 16-bit values, high byte first. 0xFFFF
    // gives -1, 0x7FFF gives 32767 and 0x8000 gives -32768.
    cells.push_back({0x210, {0x11, 8, 16, 0xFF, 0xFF, 0x7F, 0xFF, 0x80, 0x00}});
    LambdaWorld x(cells);
    Form_LSU49& p = x.page;
    EXPECT_EQ(std::string(p.ComboLSU_FuelType.Text), "Custom");
    EXPECT_EQ(T(p.TextLSU49_HCO(0)), "1");
    EXPECT_EQ(T(p.TextLSU49_HCO(1)), "1.9");
    EXPECT_EQ(T(p.TextLSU49_HCO(2)), "0.1");
    // An unknown protocol falls to entry 0, an unknown filter to entry 2, and a CAN index above 15
    // to entry 0.
    EXPECT_EQ(p.ComboLSU_ECUprot.ListIndex, 0);
    EXPECT_EQ(p.ComboLSU_Filter.ListIndex, 2);
    EXPECT_EQ(p.ComboLSU_CANindex.ListIndex, 0);
    // With no known interpolation or output use, no option is set, and the output options still
    // take the from-device colour.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(p.OptionLSU_Interpol(i).Value) << i;
        EXPECT_FALSE(p.OptionLSU_Output(i).Value) << i;
        EXPECT_EQ(uint32_t(p.OptionLSU_Output(i).BackColor), COLOR_FROM_DEVICE) << i;
    }
    // An input type matching no entry leaves the list with no selection (-1).
    EXPECT_EQ(p.ComboLSU_TypeAIN.ListIndex, -1);
    EXPECT_EQ(T(p.TextLSU_A(0)), "-1");
    EXPECT_EQ(T(p.TextLSU_C(0)), " 32767");
    EXPECT_EQ(T(p.TextLSU_B(0)), "-32768");
}

// With protocol 1 the toolbox's second bit rate is forced to entry 0 and disabled, and the CAN
// index list holds the protocol's own entries.
TEST(LambdaRefresh, SkynamHoldsTheDeviceBitRate) {
    Cells cells = Seeded_Lambda();
    cells.push_back({0x3B, {1}});
    LambdaWorld x(cells);
    ui::ComboBox& rate = x.w.tb().Baudrate(1);
    EXPECT_EQ(rate.ListIndex, 0);
    EXPECT_FALSE(rate.Enabled);
    EXPECT_EQ(std::string(x.page.ComboLSU_CANindex.Text), "WinjNetSensor 3");
    // When the controller is switched to protocol 2 and read again, the rate is released and the
    // standard list comes back.
    x.dev.setParam(0x3B, 2);
    x.page.ReadAll_LSU49();
    x.w.run(3000);
    EXPECT_TRUE(rate.Enabled);
    EXPECT_EQ(std::string(x.page.ComboLSU_CANindex.Text), "CAN index 2");
}

// A refresh run before any answer has arrived leaves the boxes empty, but still returns AppState
// to 0.
TEST(LambdaRefresh, NothingBeforeAnAnswerArrives) {
    LambdaWorld x(Seeded_Lambda(), {}, false);
    // Init_Image_Param(false) leaves the parameter image without device values.
    x.P().Img.Init_Image_Param(false);
    bool fromFile = true;
    x.P().AppState = 1;
    x.page.Refresh_Value_LSU49(fromFile);
    EXPECT_EQ(T(x.page.TextLSU_ID(0)), "");
    EXPECT_EQ(x.P().AppState, 0);
}

// ---- Write All ----

TEST(LambdaWriteAll, WritesBackWhatItReadByteForByte) {
    // Every seeded byte on the controller is overwritten with 0xEE, so a byte that Write All does
    // not send back keeps 0xEE.
    LambdaWorld x;
    for (const auto& [at, bytes] : Seeded_Lambda())
        for (size_t i = 0; i < bytes.size(); ++i) x.dev.setParam(static_cast<size_t>(at) + i, 0xEE);
    x.writeAll();
    // The write is sent as more than 80 frames.
    EXPECT_GT(x.writesReceived(), 80u);
    for (const auto& [at, bytes] : Seeded_Lambda()) {
        if (at == 0x38) continue;  // the bit rate belongs to the toolbox (written only for Skynam)
        EXPECT_EQ(x.params(at, bytes.size()), bytes) << std::hex << at;
    }
    // The bit rate byte is not written for this protocol, so it keeps 0xEE.
    EXPECT_EQ(x.dev.param(0x38), 0xEE);
    EXPECT_EQ(x.w.msg.count(), 0u);
    // The read-back repainted the page from the device.
    EXPECT_EQ(T(x.page.TextLSU_ID(6)), "0x1CFF1234");
}

// The write blocks as the controller received them: start address and bytes, in order.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Write_Blocks(const devsim::SimDevice& dev) {
    // Groups the write frames into blocks. A frame with byte 0 equal to 1 carries its address in
    // bytes 1 to 3, a count in bytes 4 and 5, and one data byte in byte 6.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks;
    int left = 0;  // frames left in the current block
    for (const TrameCAN& f : dev.requests()) {
        if (f.Data[0] != 1) continue;
        const uint32_t address = uint32_t(f.Data[1]) << 16 | f.Data[2] << 8 | f.Data[3];
        // A new block starts when the previous frame's count was 1 or less. For example, frames
        // with counts 2 and then 1 form one 2-byte block, and the frame after them opens the next
        // block.
        if (left <= 1) blocks.push_back({address, {}});
        // Each write frame adds its single data byte to the current block.
        blocks.back().second.push_back(f.Data[6]);
        // The count is read as the number of frames left in the block, including this one.
        left = f.Data[4] << 8 | f.Data[5];
    }
    return blocks;
}

// Write All sends the same common blocks before and after one group that depends on the protocol;
// each block's bytes are the seeded settings.
TEST(LambdaWriteAll, BlocksInOrderByProtocol) {
    // The steps every protocol writes, around the protocol's own: (address, count).
    const std::vector<std::pair<int, int>> before = {{0x58, 2}, {0x5C, 2}, {0x5A, 2}, {0x5E, 2}, {0x44, 2}, {0x46, 2},
                                                     {0x40, 2}, {0x42, 2}, {0x3C, 1}, {0x3D, 1}, {0x4E, 1}, {0x20, 4},
                                                     {0x24, 4}, {0x28, 4}, {0x3A, 1}, {0x3B, 1}};
    // The blocks written after the protocol's own ones, in their fixed order.
    const std::vector<std::pair<int, int>> after = {
        {0x2F, 1}, {0x48, 3},  {0x3E, 2},  {0x100, 4}, {0x110, 4}, {0x60, 4}, {0x200, 9}, {0x88, 5}, {0x4C, 2}, {0x4F, 1},
        {0x210, 3}, {0x213, 2}, {0x215, 2}, {0x217, 2}, {0x8D, 1}, {0x90, 2}, {0x92, 2}, {0x94, 2}, {0x98, 2}, {0x9A, 2}};
    struct Case {
        int protocol;
        std::vector<std::pair<int, std::vector<uint8_t>>> own;  // the protocol's steps and bytes
    } cases[] = {
        {0, {}},
        {1, {{0x38, {0}}}},
        {3, {{0x30, {0, 0, 0x04, 0x60}}}},
        {5, {{0x30, {0x9C, 0xFF, 0x12, 0x34}}}},
    };
    for (const Case& c : cases) {
        LambdaWorld x;
        // Protocol 5 is the seeded one and needs no selection.
        if (c.protocol != 5) ASSERT_TRUE(x.page.ComboLSU_ECUprot.userSelect(c.protocol));
        // The selection's own traffic is dropped, so Write_Blocks sees only this write.
        x.dev.clearRequests();
        x.writeAll();
        // The seeded settings give the bytes of every common step; the protocol byte is the choice.
        std::map<int, uint8_t> seeded;
        // The seeded cells are laid out byte by byte, by address, to build the expected blocks.
        for (const auto& [at, bytes] : Seeded_Lambda())
            for (size_t i = 0; i < bytes.size(); ++i) seeded[at + static_cast<int>(i)] = bytes[i];
        // The protocol byte is the one just chosen, not the seeded one.
        seeded[0x3B] = static_cast<uint8_t>(c.protocol);
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> expected;
        // Builds an expected block of n seeded bytes at 0xF00000 + at; seeded.at throws if a byte
        // was never seeded.
        auto add = [&](int at, int n) {
            std::vector<uint8_t> bytes;
            for (int i = 0; i < n; ++i) bytes.push_back(seeded.at(at + i));
            expected.push_back({0xF00000u + uint32_t(at), bytes});
        };
        for (const auto& [at, n] : before) add(at, n);
        // The protocol's own blocks carry fixed bytes and go between the two common lists.
        for (const auto& [at, bytes] : c.own) expected.push_back({0xF00000u + uint32_t(at), bytes});
        for (const auto& [at, n] : after) add(at, n);
        EXPECT_EQ(Write_Blocks(x.dev), expected) << "protocol " << c.protocol;
    }
}

// Each edit is followed by Write All, and one area of the device is compared.
TEST(LambdaWriteAll, EditsAndProtocolSpecialCases) {
    struct Case {
        const char* name;
        std::function<void(LambdaWorld&)> edit;
        int at;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"Microtec", [](LambdaWorld& x) { x.page.ComboLSU_ECUprot.userSelect(2); }, 0x30, {0, 0, 0x06, 0x00}},
        {"Motec", [](LambdaWorld& x) { x.page.ComboLSU_ECUprot.userSelect(3); }, 0x30, {0, 0, 0x04, 0x60}},
        {"no protocol leaves the ECU identifier", [](LambdaWorld& x) { x.page.ComboLSU_ECUprot.userSelect(0); }, 0x30,
         {0xEE, 0xEE, 0xEE, 0xEE}},
        {"MKL4 writes ID ECU",
         [](LambdaWorld& x) {
             x.page.ComboLSU_ECUprot.userSelect(6);
             x.page.TextLSU_ID(6).userType("7ff");
         },
         0x30, {0, 0, 0x07, 0xFF}},
        {"Skynam writes 1000 kbit/s", [](LambdaWorld& x) { x.page.ComboLSU_ECUprot.userSelect(1); }, 0x38, {0}},
        {"J1939 ticks Intel", [](LambdaWorld& x) {
             x.page.CheckLSU_Intel.userClick();  // unticked by the user first
             x.page.ComboLSU_ECUprot.userSelect(4);
         }, 0x3A, {0x73}},
        {"Methanol",
         [](LambdaWorld& x) {
             x.w.msg.push(ui::vbOK);
             x.page.ComboLSU_FuelType.userSelect(4);
         },
         0x48, {10, 40, 10}},
        {"Methanol's stoichiometry after OK",
         [](LambdaWorld& x) {
             x.w.msg.push(ui::vbOK);
             x.page.ComboLSU_FuelType.userSelect(4);
         },
         0x3E, {0x02, 0x8A}},
        {"Cancel keeps the stoichiometry",
         [](LambdaWorld& x) {
             x.w.msg.push(ui::vbCancel);
             x.page.ComboLSU_FuelType.userSelect(4);
         },
         0x3E, {0x05, 0xB1}},
        {"custom H typed with a comma",
         [](LambdaWorld& x) {
             x.page.ComboLSU_FuelType.userSelect(7);
             x.page.TextLSU49_HCO(1).userType("1,9");
         },
         0x48, {10, 19, 0}},
        {"equal RPM and Pexh identifiers",
         [](LambdaWorld& x) {
             x.page.TextLSU_ID(4).userType("0x123");
             x.page.CheckLSU_IntelRPM(1).userClick();
         },
         0x210, {0x00, 8, 16}},
        {"X1 under AFR",
         [](LambdaWorld& x) {
             x.page.OptionLSU_Interpol(2).userClick();
             x.page.TextLSU_VoutXY(0).userType("7");
         },
         0x58, {0x02, 0xBC}},
        {"probe LSU5.2", [](LambdaWorld& x) { x.page.ComboLSU_TypeSonde.userSelect(2); }, 0x4C, {0, 1}},
        {"LSU5.2 temperatures", [](LambdaWorld& x) { x.page.ComboLSU_TypeSonde.userSelect(2); }, 0x98,
         {0x03, 0x20, 0x03, 0x20}},
    };
    for (const Case& c : cases) {
        LambdaWorld x;
        c.edit(x);
        // What the writes must put back and what they must leave alone, told apart.
        for (int i = 0x20; i < 0xA0; ++i) x.dev.setParam(static_cast<size_t>(i), 0xEE);
        for (int i = 0x200; i < 0x220; ++i) x.dev.setParam(static_cast<size_t>(i), 0xEE);
        // Expected stoichiometry bytes are hundredths, high byte first: 0x028A is 650 (6.5,
        // Methanol's value), and 0x05B1 is 1457, the seeded 14.57 kept after Cancel.
        x.writeAll();
        EXPECT_EQ(x.params(c.at, c.expected.size()), c.expected) << c.name;
    }
}

// An input-type byte that matches no list entry is written back unchanged, unless the user picks a
// type.
TEST(LambdaWriteAll, InputTypeOutsideTheListGivenBackAsRead) {
    // A controller whose input-type bits match no entry: the list stays as it was
    // (disabled unless the output is used as input) and Write All still goes through.
    struct Case {
        uint8_t held;
        std::function<void(Form_LSU49&)> edit;
        uint8_t written;
    } cases[] = {
        {0x00, [](Form_LSU49&) {}, 0x00},
        {0x43, [](Form_LSU49&) {}, 0x43},
        {0x40,
         [](Form_LSU49& p) {
             p.OptionLSU_Output(2).userClick();
             p.ComboLSU_TypeAIN.userSelect(2);
         },
         0x84},
    };
    for (const Case& c : cases) {
        Cells cells = Seeded_Lambda();
        cells.push_back({0x8D, {c.held}});
        LambdaWorld x(cells);
        // Each held byte matches no entry, so the list starts with no selection.
        EXPECT_EQ(x.page.ComboLSU_TypeAIN.ListIndex, -1);
        c.edit(x.page);
        // The byte is overwritten before the write, so the value read afterwards must come from
        // Write All.
        x.dev.setParam(0x8D, 0xEE);
        x.writeAll();
        EXPECT_EQ(x.w.msg.count(), 0u) << int(c.held);
        EXPECT_EQ(x.dev.param(0x8D), c.written) << int(c.held);
    }
}

// A box with no text stops the whole write, and the message names it.
TEST(LambdaWriteAll, BlankAreaRefusedByName) {
    LambdaWorld x;
    x.page.TextLSU_TimeoutRPM.Text = "";  // as if never read
    x.dev.clearRequests();
    x.writeAll();
    // countRequests(1) counts write frames; none may be sent.
    EXPECT_EQ(x.dev.countRequests(1), 0u);
    ASSERT_GE(x.w.msg.count(), 1u);
    EXPECT_NE(x.w.msg.last().text.find("\"Timeout (s)\""), std::string::npos) << x.w.msg.last().text;
}

// Until the setup area has arrived, Write All sends nothing and names the boxes it could not fill.
TEST(LambdaWriteAll, NothingWrittenBeforeTheAreasArrive) {
    LambdaWorld x(Seeded_Lambda(), {}, false);
    // The controller answers its identification but not the setup area.
    x.dev.dropAnswersIf([](const TrameCAN& f) {
        const uint32_t a = uint32_t(f.Data[1]) << 16 | f.Data[2] << 8 | f.Data[3];
        return a >= 0xF00020 && a < 0xF000A0;
    });
    x.w.openBus();
    x.w.announce(x.dev);
    x.w.run(1500);  // identified (its stalled read ends its identification later)
    ASSERT_TRUE(x.P().Device_Identified());
    x.dev.clearRequests();
    x.w.msg.clear();
    // false means a write to the device rather than to a file; the file case appears further down.
    x.page.WriteAll_LSU49(false);
    EXPECT_EQ(x.dev.countRequests(1), 0u);
    ASSERT_EQ(x.w.msg.count(), 1u);
    // X1 belongs to the area that never arrived, so it is named.
    EXPECT_NE(x.w.msg.last().text.find("\"X1\""), std::string::npos) << x.w.msg.last().text;
}

// Each value would not fit its field's stored width or range. One of them stops the write and is
// named in a single message.
TEST(LambdaWriteAll, FieldsThatWouldWrapRefused) {
    struct Case {
        std::function<ui::TextBox&(Form_LSU49&)> box;
        const char* text;
        const char* named;
    } cases[] = {
        {[](Form_LSU49& p) -> ui::TextBox& { return p.TextLSU_TimeoutRPM; }, "300", "Timeout (s)"},
        {[](Form_LSU49& p) -> ui::TextBox& { return p.TextLSU_DelayHeat; }, "-1", "Delay (s)"},
        {[](Form_LSU49& p) -> ui::TextBox& { return p.TextLSU_Bstart(1); }, "256", "Pexh start bit"},
        {[](Form_LSU49& p) -> ui::TextBox& { return p.TextLSU_RPMthreshold; }, "-5", "RPM Threshold"},
        {[](Form_LSU49& p) -> ui::TextBox& { return p.TextLSU_A(1); }, "70000", "Input A"},
        {[](Form_LSU49& p) -> ui::TextBox& { return p.TextLSU_TsetPoint; }, "650", "T set"},
    };
    for (const Case& c : cases) {
        LambdaWorld x;
        ASSERT_TRUE(c.box(x.page).userType(c.text));
        x.dev.clearRequests();
        x.writeAll();
        EXPECT_EQ(x.dev.countRequests(1), 0u) << c.named;
        // The read-back of the setup area, at the address ending in 0x0020, must not run when
        // nothing was written.
        for (const TrameCAN& f : x.dev.requests())
            EXPECT_FALSE(f.Data[0] == 0 && f.Data[2] == 0x00 && f.Data[3] == 0x20) << "no read-back of a write that did not happen";
        ASSERT_EQ(x.w.msg.count(), 1u);
        // The message must start with the refusal line, followed by the quoted name.
        EXPECT_EQ(x.w.msg.last().text.rfind("Write All refused: nothing was written.\n\"", 0), 0u) << x.w.msg.last().text;
        EXPECT_NE(x.w.msg.last().text.find(c.named), std::string::npos) << x.w.msg.last().text;
        // The page records the refusal in Write_Refused.
        EXPECT_TRUE(x.P().Write_Refused);
    }
}

// Another controller selected after the first was read: what the page showed
// of the first holds no value for the second. With the second's setup area
// lost, Write All names what it could not read and writes nothing to either.
TEST(LambdaWriteAll, AnotherControllerNeverGetsTheFirstOnesValues) {
    // A second controller joins; its answers for the setup area are dropped.
    LambdaWorld x;
    auto& second = x.w.sim.add(14, 4);
    second.dropAnswersIf([](const TrameCAN& f) {
        const uint32_t a = uint32_t(f.Data[1]) << 16 | f.Data[2] << 8 | f.Data[3];
        return a >= 0xF00020 && a < 0xF000A0;
    });
    x.w.announce(second);
    x.w.run(1000);
    ASSERT_TRUE(x.w.click(second));
    x.w.run(3000);  // identified and read; the setup area's answers never come
    // The stalled read, given up, ends its identification for a moment: it comes back.
    for (int i = 0; i < 30 && !x.P().Device_Identified(); ++i) x.w.run(100);
    ASSERT_TRUE(x.P().Device_Identified());
    ASSERT_EQ(x.P().Adresse_Module, second.address());
    // The first controller's values are cleared instead of being shown for the second.
    EXPECT_EQ(T(x.page.TextLSU_ID(0)), "") << "the first controller's identifier is not shown as the second's";
    EXPECT_EQ(T(x.page.TextLSU_TsetPoint), "");
    x.dev.clearRequests();
    second.clearRequests();
    x.w.msg.clear();
    x.writeAll();
    // Neither controller receives a single write frame.
    EXPECT_EQ(second.countRequests(1), 0u);
    EXPECT_EQ(x.dev.countRequests(1), 0u);
    ASSERT_EQ(x.w.msg.count(), 1u);
    // One message names boxes from several areas: X1, ID 1, Stoichiometry and T set.
    for (const char* area : {"\"X1\"", "\"ID 1\"", "\"Stoichiometry\"", "\"T set"})
        EXPECT_NE(x.w.msg.last().text.find(area), std::string::npos) << area << "\n" << x.w.msg.last().text;
    EXPECT_TRUE(x.P().Write_Refused);
}

// Every field Write All cannot take is named in one message; nothing is sent
// and the toolbox asks for no reset.
TEST(LambdaWriteAll, InvalidIdentifierStopsTheWrite) {
    // Write All is started from the toolbox button here, and the toolbox's own state is checked as
    // well.
    LambdaWorld x;
    ASSERT_TRUE(x.page.TextLSU_ID(2).userType("0x4G0"));
    ASSERT_TRUE(x.page.TextLSU_TsetPoint.userType("abc"));
    x.dev.clearRequests();
    x.w.msg.clear();
    // The reset button's colour is saved first, so the test can show that the refused write did
    // not change it.
    const uint32_t resetColour = x.w.tb().BoutonAsk4Reset.BackColor;
    x.w.tb().WriteAll_.userClick();
    x.w.run(4000);
    EXPECT_EQ(x.w.tb().BoutonAsk4Reset.BackColor, resetColour) << "nothing written: no reset asked for";
    // The Write All button is enabled again once the write is refused.
    EXPECT_TRUE(x.w.tb().WriteAll_.Enabled);
    EXPECT_EQ(x.dev.countRequests(1), 0u);
    ASSERT_GE(x.w.msg.count(), 1u);
    // calls()[0] is the first message shown. It lists the temperature error before the identifier
    // error, one per line.
    EXPECT_EQ(x.w.msg.calls()[0].text, "Write All refused: nothing was written.\n"
                                       "\"T set (\xC2\xBA" "C)\": \"abc\" is not a number: must be a number between 700 and 900\n"
                                       "\"ID display\": Invalid caracter");
    EXPECT_TRUE(x.P().Write_Refused);
}

TEST(LambdaWriteAll, NoDeviceRefusedButFileSaveFillsTheImage) {
    LambdaWorld x;
    // Clicking the open button closes the bus that the world had opened.
    x.w.tb().cmdOpen.userClick();  // the bus closes
    ASSERT_FALSE(x.P().Device_Identified());
    x.w.msg.clear();
    x.page.WriteAll_LSU49(false);
    ASSERT_EQ(x.w.msg.count(), 1u);
    EXPECT_EQ(x.w.msg.last().text, "Bus not open or Device not identified");

    x.w.msg.clear();
    // Origin::User marks the text as typed by the user.
    x.page.TextLSU_RPMthreshold.Text.set("2000", ui::Origin::User);
    // The image byte is cleared, so the file save is seen to fill it.
    x.P().Img.Image_Param[0x88].Value = 0;
    // true saves to the image without any device. 2000 is 0x07D0, so it lands as 0x07 at 0x88 and
    // 0xD0 at 0x89.
    x.page.WriteAll_LSU49(true);
    EXPECT_EQ(x.w.msg.count(), 0u);
    EXPECT_EQ(x.P().Img.Image_Param[0x88].Value, 0x07);
    EXPECT_EQ(x.P().Img.Image_Param[0x89].Value, 0xD0);
}

// The user name holds Windows-1252 bytes: shown converted once ("??" for an
// erased byte); Write All does not touch it.
TEST(LambdaRefresh, NameOutsideAsciiShownOnce) {
    for (const auto& [bytes, shown] : {std::pair<std::string, std::string>{"Sonde-\xE9", "Sonde-\xC3\xA9"},
                                       {"Sonde\xFF", "??"}}) {
        LambdaWorld x(Seeded_Lambda(), {}, false);
        x.dev.setUserName(bytes);
        x.w.openBus();
        x.w.announce(x.dev);
        x.w.run(4000);
        ASSERT_TRUE(x.P().Device_Identified());
        EXPECT_EQ(x.w.tb().DeviceName.Text.get(), shown);
        // The eight name bytes at 24 are saved before the write, so the test can show that Write
        // All leaves them as they were.
        const std::vector<uint8_t> name = x.params(24, 8);
        x.writeAll();
        EXPECT_EQ(x.w.msg.count(), 0u);
        EXPECT_EQ(x.params(24, 8), name);
        // The shown name is not converted a second time after the write's read-back.
        EXPECT_EQ(x.w.tb().DeviceName.Text.get(), shown);
    }
}

}  // namespace
}  // namespace vrx::testing
