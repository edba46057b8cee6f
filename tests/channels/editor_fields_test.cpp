// The editor's fields against a simulated power box: what a user's edit writes and
// reads back, byte for byte; what the program puts into the fields (a refresh, a
// file load) never reaches the device; the gate of device kind, identification
// and "Write If Changed"; the bit-position and true-table dialogs opened from the
// window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ChannelsWorld.h"

namespace vrx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Each test gets its own ChannelsWorld, connected in SetUp before the body runs. The tests then
// act on the window's controls as a user would and inspect the simulated device's request log.
class EditorFields : public ::testing::Test {
protected:
    // An ASSERT inside SetUp ends the test before its body whenever connecting leaves AppState at
    // anything but 1.
    void SetUp() override {
        x.connect();
        ASSERT_EQ(x.P().AppState, 1) << "a device answer just came: a user's edit still counts";
    }

    // The writes of one field followed by the read-back of the same bytes.
    void ExpectWriteAndReadBack(uint32_t address, const std::vector<int>& bytes, const std::string& what) {
        // One write is expected per byte, at consecutive addresses, so a 16-bit value is expected
        // high byte first: 32767 at 0xF00223 puts 0x7F there and 0xFF at 0xF00224.
        std::vector<Access> expected;
        for (size_t i = 0; i < bytes.size(); ++i) expected.push_back({address + static_cast<uint32_t>(i), bytes[i]});
        EXPECT_THAT(x.writes(), ElementsAreArray(expected)) << what;
        // The read-back is expected as a single block read that covers the whole field from its
        // first address, coming after the writes.
        EXPECT_THAT(x.reads(), ElementsAre(Access{address, static_cast<int>(bytes.size())})) << what;
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Device and image cells are indexed from 0xF00000, so address 0xF00223 is index
            // 0x223. Once the read-back has been answered, both the simulated device and the
            // program's image must hold the sent bytes.
            EXPECT_EQ(x.dev.param(address - 0xF00000 + i), bytes[i]) << what << " byte " << i;
            EXPECT_EQ(x.P().Img.Image_Param[address - 0xF00000 + i].Value, bytes[i]) << what << " read back";
        }
    }

    // x must stay declared before w, because w is bound to x.w and members are initialised in
    // declaration order.
    ChannelsWorld x;
    CANchannels& w = x.w;
};

// Numbers are clamped to the field's range rather than refused: 70000 in a 16-bit coefficient
// becomes 32767, -1e300 becomes -32768, 12.5 is cut to 12 and text that is no number gives 0.
// Coefficients and defaults show a non-negative value with a leading space, while thresholds and
// delays show it without one. A one-byte default, for channel 14 or 15, takes 0 to 255, so 300
// shows 255 and -4 shows 0.
TEST_F(EditorFields, TypedFieldsWriteTheirBytesAndShowWhatWasSent) {
    // Channel names keep their last seven characters once the surrounding spaces are trimmed, and
    // are padded with spaces ("Öl" goes out as 0xD6, 'l' and five spaces); message names keep
    // their last eight. Identifiers are read as hex and shown with 0x and upper-case digits, and
    // the 29-bit one is sent with 0x80 added to its top byte. Thresholds also take h for hex and b
    // or B for binary: hFFFF is the 16-bit pattern of -1, and B11111111, which is 255, clamps to
    // the one-byte threshold's 127.
    struct Case {
        std::function<ui::TextBox&(CANchannels&)> box;
        std::string typed, shown;
        uint32_t address;
        std::vector<int> bytes;
    } cases[] = {
        {[](CANchannels& w) -> ui::TextBox& { return w.Ch_CoefA(2); }, "70000", " 32767", 0xF00223, {0x7F, 0xFF}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Ch_CoefC(0); }, "-3", "-3", 0xF00205, {0xFF, 0xFD}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Ch_CoefC(0); }, "-1e300", "-32768", 0xF00205, {0x80, 0x00}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Ch_CoefB(1); }, "12.5", " 12", 0xF00217, {0x00, 0x0C}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Ch_CoefB(1); }, "abc", " 0", 0xF00217, {0x00, 0x00}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Ch_DefVal(3); }, "300", " 300", 0xF00134, {0x01, 0x2C}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Ch_DefVal(14); }, "300", " 255", 0xF001E4, {0xFF}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Ch_DefVal(15); }, "-4", " 0", 0xF001E5, {0x00}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Ch_Name(4); }, " LongName9 ", "ngName9", 0xF00249,
         {'n', 'g', 'N', 'a', 'm', 'e', '9'}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Ch_Name(0); }, "Öl", "Öl", 0xF00209,
         {0xD6, 'l', ' ', ' ', ' ', ' ', ' '}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Name_CANmsg(1); }, "Motor ECU1", "tor ECU1", 0xF00118,
         {'t', 'o', 'r', ' ', 'E', 'C', 'U', '1'}},
        {[](CANchannels& w) -> ui::TextBox& { return w.ID_CANmsg(0); }, " 18ff0012 ", "0x18FF0012", 0xF00100,
         {0x98, 0xFF, 0x00, 0x12}},
        {[](CANchannels& w) -> ui::TextBox& { return w.ID_CANmsg(3); }, "7ff", "0x7FF", 0xF00130, {0, 0, 0x07, 0xFF}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Seuil1(0); }, "40000", "32767", 0xF00303, {0x7F, 0xFF}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Seuil1(0); }, "-40000", "-32768", 0xF00303, {0x80, 0x00}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Seuil2(1); }, "hFFFF", "-1", 0xF00317, {0xFF, 0xFF}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Seuil2(1); }, "h7FFF", "32767", 0xF00317, {0x7F, 0xFF}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Seuil1(2); }, "b00000110", "6", 0xF00323, {0x00, 0x06}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Seuil1(2); }, "  12", "12", 0xF00323, {0x00, 0x0C}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Seuil3(3); }, "200", "127", 0xF0033C, {0x7F}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Seuil3(0); }, "-200", "-128", 0xF0030C, {0x80}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Seuil3(0); }, "B11111111", "127", 0xF0030C, {0x7F}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Delai(0); }, "150", "150", 0xF0030E, {0x00, 0x96}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Delai(1); }, "40000", "32767", 0xF0031E, {0x7F, 0xFF}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Delai(1); }, "-5", "-5", 0xF0031E, {0xFF, 0xFB}},
        {[](CANchannels& w) -> ui::TextBox& { return w.Delai(1); }, "9e99", "32767", 0xF0031E, {0x7F, 0xFF}},
    };
    // The cases run in order on one world. Each ends by clearing the device's request log, so the
    // next case's writes and reads are checked on their own.
    for (const Case& k : cases) {
        ui::TextBox& box = k.box(w);
        const std::string what = box.Name + "(" + std::to_string(box.Index) + ") " + k.typed;
        // The box is revealed before typing. ASSERT_TRUE ends the test at the first case whose
        // typing or blur the fixture reports as not done.
        x.reveal(box);
        ASSERT_TRUE(box.userType(k.typed)) << what;
        // Typing alone marks the box as edited. The text is rewritten to its clamped form only
        // when the field is left, and the edited mark stays after that.
        EXPECT_EQ(box.BackColor, COLOR_EDITED) << what;
        ASSERT_TRUE(box.userBlur()) << what;  // leaving the field runs its rule once
        EXPECT_EQ(box.Text.get(), k.shown) << what;
        EXPECT_EQ(box.BackColor, COLOR_EDITED) << what;
        // pump advances the simulated link enough steps for the queued writes and their read-back
        // to be answered.
        x.pump(5);
        ExpectWriteAndReadBack(k.address, k.bytes, what);
        x.dev.clearRequests();
    }
    // No message came up across all the cases, so out-of-range and unreadable numbers are brought
    // into range silently.
    EXPECT_EQ(x.msg.count(), 0u);
}

// An identifier with a non-hex character is refused when Enter (key 13) is pressed. That gives one
// message, leaves the typed text as it is and still marked edited, and sends no write even after
// pumping.
TEST_F(EditorFields, ARefusedIdentifierKeepsItsTextAndSendsNothing) {
    ASSERT_TRUE(w.ID_CANmsg(5).userType("12G"));
    w.ID_CANmsg(5).userKeyPress(13);
    ASSERT_EQ(x.msg.count(), 1u);
    EXPECT_EQ(x.msg.last().text, "Invalid caracter");
    EXPECT_EQ(w.ID_CANmsg(5).Text.get(), "12G");
    EXPECT_EQ(w.ID_CANmsg(5).BackColor, COLOR_EDITED);
    x.pump(3);
    EXPECT_THAT(x.writes(), IsEmpty());
}

// The cases build on each other, because channel 2's message list and its Signed, Intel and Toggle
// boxes share the byte at 0xF00220. Selecting message 5 gives 0x05, and each click then adds its
// flag, 0x20, 0x10 and 0x40, to reach 0x75. Selecting item 14 keeps the flags, giving 0x70 plus
// 0x0E. IGN and KILL of strategy index 1 share 0xF00330 the same way: IGN gives 1, KILL then gives
// 3, and clearing IGN leaves 2.
TEST_F(EditorFields, ClickedListsAndBoxesWriteTheirByte) {
    struct Case {
        std::function<void(CANchannels&)> act;
        uint32_t address;
        int byte;
    } cases[] = {
        {[](CANchannels& w) { w.Ch_NumMsg(2).userSelect(5); }, 0xF00220, 0x05},
        {[](CANchannels& w) { w.Check_Signed(2).userClick(); }, 0xF00220, 0x25},
        {[](CANchannels& w) { w.Check_Intel(2).userClick(); }, 0xF00220, 0x35},
        {[](CANchannels& w) { w.Check_Toggle(2).userClick(); }, 0xF00220, 0x75},
        {[](CANchannels& w) { w.Ch_NumMsg(2).userSelect(14); }, 0xF00220, 0x7E},  // "DirectDRV"
        {[](CANchannels& w) { w.Combo_Ch1(0).userSelect(28); }, 0xF00301, 28},
        {[](CANchannels& w) { w.Combo_Cond2(5).userSelect(7); }, 0xF00356, 7},
        {[](CANchannels& w) { w.Combo_OpLogique(1).userSelect(3); }, 0xF00319, 3},
        {[](CANchannels& w) { w.Combo_Ch3(11).userSelect(47); }, 0xF003BA, 47},
        {[](CANchannels& w) { w.Combo_OpLogique2(3).userSelect(6); }, 0xF0033D, 6},
        {[](CANchannels& w) { w.ComboKRM_SpecialCH(0).userSelect(3); }, 0xF001E0, 3},
        {[](CANchannels& w) { w.ComboKRM_BitNb(1).userSelect(15); }, 0xF001E3, 15},
        {[](CANchannels& w) { w.Check_IGN(1).userClick(); }, 0xF00330, 1},
        {[](CANchannels& w) { w.Check_KILL(1).userClick(); }, 0xF00330, 3},
        {[](CANchannels& w) { w.Check_IGN(1).userClick(); }, 0xF00330, 2},
    };
    // Tab 2 is used for channel and special-channel rows, and tab s + 3 for strategy s, whose
    // block covers the 32 bytes from Strategy_Address(s).
    w.TabStrip_SETUP.userSelectTab(2);
    for (const Case& k : cases) {
        // The strategy's frame shown, as the user would have it.
        for (int s = 0; s < 6; ++s)
            if (k.address >= Strategy_Address(s) && k.address < Strategy_Address(s) + 32) w.TabStrip_SETUP.userSelectTab(s + 3);
        // Addresses below STRATEGIES_ADDRESS, which belong to channels and special channels,
        // switch back to tab 2 after a strategy case.
        if (k.address < STRATEGIES_ADDRESS) w.TabStrip_SETUP.userSelectTab(2);
        k.act(w);
        x.pump(5);
        ExpectWriteAndReadBack(k.address, {k.byte}, "at " + std::to_string(k.address));
        x.dev.clearRequests();
    }
}

// Special channel 2's source and channel 14's default are one byte, 0xF001E4; its bit number and
// channel 15's default are another, 0xF001E5. So each edit shows in both controls: source 4
// appears as " 4", and typing 9 moves the bit list to item 9 before Enter sends the value.
TEST_F(EditorFields, KillSpecialChannelAndDefaultsOf14And15AreOneValue) {
    w.TabStrip_SETUP.userSelectTab(2);
    ASSERT_TRUE(w.ComboKRM_SpecialCH(2).userSelect(4));
    x.pump(5);
    ExpectWriteAndReadBack(0xF001E4, {4}, "Kill source");
    EXPECT_EQ(w.Ch_DefVal(14).Text.get(), " 4");
    x.dev.clearRequests();

    ASSERT_TRUE(w.Ch_DefVal(15).userType("9"));
    EXPECT_EQ(w.ComboKRM_BitNb(2).ListIndex, 9);
    w.Ch_DefVal(15).userKeyPress(13);
    x.pump(5);
    ExpectWriteAndReadBack(0xF001E5, {9}, "default of channel 15");

    // A default no list item stands for leaves the list without a selection.
    ASSERT_TRUE(w.Ch_DefVal(14).userType("200"));
    EXPECT_EQ(w.ComboKRM_SpecialCH(2).ListIndex, -1);
}

// Show_Text and Show_Index fill fields the way the program does, which sends nothing. Choosing
// type 4 then writes the type at +0 and byte +13 of both condition sets, at +0x0D and +0x1D, each
// taken from the true table: "10100101" gives 0xA5 and "00000011" gives 0x03. Going back to type 0
// writes the same two bytes from the operator lists instead, items 2 and 5. Each write is read
// back as one byte, in the same order.
TEST_F(EditorFields, TypeChangeSendsTheTypeAndByte13OfBothSets) {
    w.TabStrip_SETUP.userSelectTab(3);
    w.Show_Text(w.TrueTable(0), "10100101");
    w.Show_Text(w.TrueTable(1), "00000011");
    w.Show_Index(w.Combo_OpLogique2(0), 2);
    w.Show_Index(w.Combo_OpLogique2(1), 5);
    x.pump(3);
    ASSERT_THAT(x.writes(), IsEmpty());

    ASSERT_TRUE(w.Combo_StratType(0).userSelect(4));
    x.pump(5);
    EXPECT_THAT(x.writes(), ElementsAre(Access{0xF00300, 4}, Access{0xF0030D, 0xA5}, Access{0xF0031D, 0x03}));
    EXPECT_THAT(x.reads(), ElementsAre(Access{0xF00300, 1}, Access{0xF0030D, 1}, Access{0xF0031D, 1}));
    x.dev.clearRequests();

    ASSERT_TRUE(w.Combo_StratType(0).userSelect(0));
    x.pump(5);
    EXPECT_THAT(x.writes(), ElementsAre(Access{0xF00300, 0}, Access{0xF0030D, 2}, Access{0xF0031D, 5}));
    // Cell 0x30D now holds the operator, which replaced the table sent just before.
    EXPECT_EQ(x.dev.param(0x30D), 2);
}

// A set whose byte +13 was never read, loaded or typed keeps the device's byte.
TEST_F(EditorFields, TypeChangeLeavesAnUnfilledByte13Alone) {
    // Each case fills one source for byte +13 and expects only that byte besides the type. Type 3
    // takes set 0's operator, type 4 takes set 1's table, and type 1 with nothing filled writes
    // the type alone.
    struct Case {
        int type;
        std::function<void(CANchannels&)> fill;  // the one set whose field holds a value
        std::vector<Access> written;
    } cases[] = {
        {3, [](CANchannels& w) { w.Show_Index(w.Combo_OpLogique2(0), 2); }, {{0xF00300, 3}, {0xF0030D, 2}}},
        {4, [](CANchannels& w) { w.Show_Text(w.TrueTable(1), "00000011"); }, {{0xF00300, 4}, {0xF0031D, 3}}},
        {1, [](CANchannels&) {}, {{0xF00300, 1}}},
    };
    for (const Case& c : cases) {
        // A fresh world per case keeps one case's filled fields out of the next. The device's two
        // +13 bytes are preset so that a byte left alone can be told apart from one that was
        // overwritten.
        ChannelsWorld y;
        y.connect();
        y.dev.setParam(0x30D, 0x06);
        y.dev.setParam(0x31D, 0x05);
        y.w.TabStrip_SETUP.userSelectTab(3);
        c.fill(y.w);
        // Requests from connecting and filling are dropped, so only the writes caused by the type
        // change are compared.
        y.dev.clearRequests();
        ASSERT_TRUE(y.w.Combo_StratType(0).userSelect(c.type));
        y.pump(5);
        EXPECT_THAT(y.writes(), ElementsAreArray(c.written)) << "type " << c.type;
        // Any +13 byte missing from the expected writes must still hold its preset: 0x06 at 0x30D
        // and 0x05 at 0x31D.
        for (uint32_t a : {0x30Du, 0x31Du}) {
            const bool sent = std::any_of(c.written.begin(), c.written.end(),
                                          [&](const Access& w) { return w.address == 0xF00000 + a; });
            if (!sent) {
                EXPECT_EQ(y.dev.param(a), a == 0x30D ? 0x06 : 0x05) << "type " << c.type << " byte " << a;
            }
        }
    }
}

// Each case closes one part of the gate on a fresh world, then makes four kinds of edit: a typed
// coefficient, a list, a check box and a typed delay. The edits are still formatted and kept as
// edits, but nothing reaches the device. BusOpen is set back to true before pumping, which shows
// that an edit made while the bus was closed does not go out later either.
TEST_F(EditorFields, NothingIsSentWithoutTheGate) {
    struct Case {
        const char* why;
        std::function<void(ChannelsWorld&)> set;
    } cases[] = {
        {"Write If Changed off", [](ChannelsWorld& x) { x.autoSend = false; }},
        {"no device identified", [](ChannelsWorld& x) { x.toolbox.LabelDevice_.Caption = "No Device Identified"; }},
        {"bus closed", [](ChannelsWorld& x) { x.P().BusOpen = false; }},
        // A power-box file still shown while a battery unit is selected.
        {"a device of another kind", [](ChannelsWorld& x) {
             x.fileKind = 7;
             x.P().DeviceKind = 12;
         }},
    };
    for (const Case& k : cases) {
        ChannelsWorld y;
        y.connect();
        k.set(y);
        y.w.TabStrip_SETUP.userSelectTab(3);
        y.w.Ch_CoefA(0).userType("5");
        y.w.Ch_CoefA(0).userKeyPress(13);
        y.w.Combo_Ch1(0).userSelect(3);
        y.w.Check_IGN(0).userClick();
        y.w.Delai(1).userType("100");
        y.w.Delai(1).userKeyPress(13);
        y.P().BusOpen = true;
        y.pump(5);
        EXPECT_THAT(y.writes(), IsEmpty()) << k.why;
        EXPECT_EQ(y.w.Ch_CoefA(0).Text.get(), " 5") << k.why;
        EXPECT_EQ(y.w.Ch_CoefA(0).BackColor, COLOR_EDITED) << k.why << ": still an edit, for Write All";
        // The delay, the last value typed, sits in the write buffer as two bytes: 100 is 0x00 then
        // 0x64, at positions 1 and 2.
        EXPECT_EQ(y.P().WriteBuffer(1), 0x00) << k.why << ": the write buffer is still filled";
        EXPECT_EQ(y.P().WriteBuffer(2), 100) << k.why;
    }
}

// Record bytes that are received and then painted by Refresh_Channels take the device colour
// without any write. Bytes 3 and 4 of channel 0's record, 0x00 and 0x0A, show as " 10", and
// strategy 0's type byte, 3, selects item 3.
TEST_F(EditorFields, RefreshAndFileLoadWriteNothing) {
    // A Read All's answers painted by the page's refresh.
    x.received(0xF00200, {0x12, 8, 4, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00, 'R', 'P', 'M', ' ', ' ', ' ', ' '});
    x.received(0xF00300, {3, 29, 6, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x64});
    x.received(0xF00310, {0x03});
    Refresh_Channels(w, x.P());
    EXPECT_EQ(w.Ch_CoefA(0).Text.get(), " 10");
    EXPECT_EQ(w.Ch_CoefA(0).BackColor, COLOR_FROM_DEVICE);
    EXPECT_EQ(w.Combo_StratType(0).ListIndex, 3);
    EXPECT_EQ(w.Check_IGN(0).Value, 1);

    // Leaving painted fields without editing them sends nothing either.
    w.TabStrip_SETUP.userSelectTab(3);
    // Focusing and leaving fields that were never typed into triggers no write.
    w.Ch_CoefA(0).userFocus();
    w.Delai(0).userFocus();
    w.Seuil1(0).userFocus();
    w.Seuil1(0).userBlur();

    // A configuration file loaded, and the old text-file reader filling fields.
    x.P().AppState = 2;
    x.received(0xF00100, {0x80, 0x00, 0x01, 0x23});
    x.received(0xF00320, {0x05});
    Refresh_Channels(w, x.P());
    EXPECT_EQ(w.ID_CANmsg(0).Text.get(), "0x00000123");
    EXPECT_EQ(w.ID_CANmsg(0).BackColor, COLOR_FROM_FILE);
    // Assigning Text, ListIndex and Value directly goes round the user handlers, so nothing is
    // queued and the file colour stays.
    w.Ch_BStart(1).Text = "5";
    w.Ch_CoefB(1).Text = "-7";
    w.Combo_StratType(1).ListIndex = 4;
    w.Check_KILL(2).Value = 1;
    w.TrueTable(2).Text = "101";
    x.pump(5);
    EXPECT_THAT(x.writes(), IsEmpty());
    EXPECT_EQ(w.Ch_CoefB(1).BackColor, COLOR_FROM_FILE);
}

// Clicking the start box opens the bit dialog modally, and onModal runs inside that call. Its
// checks therefore see the dialog filled from row 3: start 8, length 4, and byte order 1 from the
// checked Intel box. After the slide and Apply, the start comes back as 20 and is written alone at
// 0xF00231, because the length did not change.
TEST_F(EditorFields, BitDialogOpensOnTheRowAndWritesWhatChanged) {
    w.TabStrip_SETUP.userSelectTab(2);
    w.Show_Text(w.Ch_BStart(3), " 8");
    w.Show_Text(w.Ch_BLength(3), " 4");
    w.Show_Check(w.Check_Intel(3), true);
    x.onModal = [&](ui::Form& f) {
        ASSERT_EQ(&f, &x.bitsDialog);
        EXPECT_EQ(x.bits.BitStart, 8);
        EXPECT_EQ(x.bits.BitLength, 4);
        EXPECT_EQ(x.bits.ByteOrder, 1);
        EXPECT_EQ(x.bitsDialog.Txt_BitStart.Text.get(), "8");
        x.bitsDialog.Slider_Start.userSlide(-20);
        x.bitsDialog.BitApply.userClick();
    };
    ASSERT_TRUE(w.Ch_BStart(3).userClick());
    EXPECT_EQ(x.msg.count(), 1u) << "the Intel warning of the dialog";
    EXPECT_EQ(w.Ch_BStart(3).Text.get(), " 20");
    EXPECT_EQ(w.Ch_BStart(3).BackColor, COLOR_EDITED);
    EXPECT_EQ(w.Ch_BLength(3).Text.get(), " 4");
    x.pump(5);
    ExpectWriteAndReadBack(0xF00231, {20}, "start only");
    x.dev.clearRequests();

    // Cancel: nothing changes, nothing is sent.
    x.onModal = [&](ui::Form&) {
        x.bitsDialog.Slider_Length.userSlide(-30);
        x.bitsDialog.BitCancel.userClick();
    };
    ASSERT_TRUE(w.Ch_BLength(3).userClick());
    x.pump(3);
    EXPECT_EQ(w.Ch_BLength(3).Text.get(), " 4");
    EXPECT_THAT(x.writes(), IsEmpty());
}

TEST_F(EditorFields, BitDialogLengthClearsTheToggleAndClampsWhatItIsGiven) {
    w.TabStrip_SETUP.userSelectTab(2);
    // A length of 0 opens the dialog with 1, which comes back and is written.
    w.Show_Text(w.Ch_BStart(5), " 0");
    w.Show_Text(w.Ch_BLength(5), " 0");
    // The dialog is handed length 1 for the row's 0 and returns it on closing. So the length box
    // changes to " 1" and is written even though nothing was moved.
    x.onModal = [&](ui::Form& f) {
        EXPECT_EQ(x.bits.BitLength, 1);
        f.Unload();  // closed by its frame: the values are kept
    };
    ASSERT_TRUE(w.Ch_BLength(5).userClick());
    x.pump(5);
    EXPECT_EQ(w.Ch_BLength(5).Text.get(), " 1");
    ExpectWriteAndReadBack(0xF00252, {1}, "length 0 becomes 1");
    x.dev.clearRequests();

    // A longer field is no toggle: the box is cleared and byte 0 sent.
    w.Show_Index(w.Ch_NumMsg(5), 2);
    w.Show_Check(w.Check_Toggle(5), true);
    x.onModal = [&](ui::Form&) {
        x.bitsDialog.Slider_Length.userSlide(-7);
        x.bitsDialog.BitApply.userClick();
    };
    ASSERT_TRUE(w.Ch_BLength(5).userClick());
    x.pump(5);
    EXPECT_EQ(w.Check_Toggle(5).Value, 0);
    EXPECT_THAT(x.writes(), ElementsAre(Access{0xF00252, 8}, Access{0xF00250, 0x02}));
    EXPECT_THAT(x.reads(), ElementsAre(Access{0xF00252, 1}, Access{0xF00250, 1}));
    x.dev.clearRequests();

    // Values a file left out of range reach the dialog clamped, and come back as sent.
    w.Ch_BStart(6).Text = "300";
    w.Ch_BLength(6).Text = "40";
    x.onModal = [&](ui::Form&) {
        EXPECT_EQ(x.bits.BitStart, 63);
        EXPECT_EQ(x.bits.BitLength, 1);
        x.bitsDialog.BitApply.userClick();
    };
    ASSERT_TRUE(w.Ch_BStart(6).userClick());
    x.pump(5);
    EXPECT_EQ(w.Ch_BStart(6).Text.get(), " 63");
    EXPECT_EQ(w.Ch_BLength(6).Text.get(), " 1");
    EXPECT_THAT(x.writes(), ElementsAre(Access{0xF00261, 63}, Access{0xF00262, 1}));
}

// Row 2 is set 0 of strategy 1, at 0xF0032D, with the strategy set to type 4. The dialog's eight
// lists show the table's bits from bit 0 up, so 0xA5 gives 1, 0, 1, 0, 0, 1, 0, 1. Picking item 1
// in list 1 sets bit 1, turning 0xA5 into 0xA7, which is shown as "10100111" and written once.
TEST_F(EditorFields, TrueTableDialogShowsTheRowsAndWritesTheTable) {
    w.TabStrip_SETUP.userSelectTab(4);
    w.Show_Index(w.Combo_StratType(1), 4);
    w.Show_Text(w.TrueTable(2), "10100101");
    w.Show_Index(w.Combo_Ch1(2), 28);
    w.Show_Index(w.Combo_Ch2(2), 0);
    w.Show_Index(w.Combo_Ch3(2), 47);
    x.onModal = [&](ui::Form& f) {
        ASSERT_EQ(&f, &x.tableDialog);
        EXPECT_FALSE(x.table.TrueTable_IsOff);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(x.tableDialog.Combo_TrueTable(i).ListIndex, (0xA5 >> i) & 1) << i;
        EXPECT_EQ(x.tableDialog.Label_TrueTable_1(11).Caption.get(), "Intern. Vbat");
        EXPECT_EQ(x.tableDialog.Label_TrueTable_1(10).Caption.get(), "Ch1");
        EXPECT_EQ(x.tableDialog.Label_TrueTable_1(9).Caption.get(), "Strat. State");
        EXPECT_EQ(x.tableDialog.Combo_TrueTable(1).List(1).str(), "Put ON");
        x.tableDialog.Combo_TrueTable(1).userSelect(1);
        f.Unload();
    };
    ASSERT_TRUE(w.TrueTable(2).userClick());
    EXPECT_EQ(x.helpText(),
              "'True table' is an another way of logical result between the three conditions.\r\nEach condition can be "
              "True or False. So, the 8 possibilities are resumed on the true table.\r\nSet 'true' or 'false' for each "
              "possible condicion.");
    EXPECT_EQ(w.TrueTable(2).Text.get(), "10100111");
    x.pump(5);
    ExpectWriteAndReadBack(0xF0032D, {0xA7}, "ON table");
    x.dev.clearRequests();

    // The OFF set's table, closed untouched: the value given comes back, nothing is sent.
    w.Show_Text(w.TrueTable(3), "101");
    x.onModal = [&](ui::Form& f) {
        EXPECT_TRUE(x.table.TrueTable_IsOff);
        EXPECT_EQ(x.table.TrueTable_Value, 5);
        EXPECT_EQ(x.tableDialog.Combo_TrueTable(0).Text.get(), "Put OFF");
        f.Unload();
    };
    ASSERT_TRUE(w.TrueTable(3).userClick());
    EXPECT_EQ(w.TrueTable(3).Text.get(), "00000101");
    x.pump(3);
    EXPECT_THAT(x.writes(), ElementsAre(Access{0xF0032D, 0xA7})) << "only the ON table, sent again when it was left";
}

}  // namespace
}  // namespace vrx::testing
