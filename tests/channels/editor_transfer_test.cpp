// The device pages' side of the editor: painting it from the parameter image
// (received cells only, forgotten once painted, values no list can show reported)
// and Write All / file save from its controls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ChannelsWorld.h"
#include "protocol/Fields.h"

namespace vrx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A whole configuration as a device would hold it.
ChannelArea Sample() {
    // Every field gets a value that depends on its index, so a byte painted into the wrong control
    // or encoded at the wrong offset shows up. Channel 6, for example, has start 18, length 7, A
    // -2, B -600 and C 7.
    ChannelArea a;
    for (int m = 0; m < MESSAGE_COUNT; ++m) {
        CanMessage& msg = a.Messages[static_cast<size_t>(m)];
        // 11-bit identifiers 0x101.. on odd rows, 29-bit ones 0x18FF0010.. on even rows.
        msg.Id.set(m % 2 ? "0x" + Long_To_Hex(0x100 + m, 3) : "0x18FF00" + Long_To_Hex(0x10 + m, 2));
        // Message m's default is m*1000 - 5000, so message 2 shows -3000.
        msg.Default.set(m * 1000 - 5000);
        msg.Name.set("Msg " + std::to_string(m));
    }
    a.Specials[0].Source.set(3);
    a.Specials[0].BitNb.set(7);
    a.Specials[1].Source.set(14);
    a.Specials[1].BitNb.set(0);
    a.Specials[2].Source.set(1);  // also the default of channel 14
    a.Specials[2].BitNb.set(0);   // and of channel 15
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        CanChannel& ch = a.Channels[static_cast<size_t>(c)];
        ch.NumMsg.set(c % 14);
        ch.Intel.set(c % 2 == 0);
        ch.Signed.set(c % 3 == 0);
        // Channel 14 is the only toggle, and it is given length 1.
        ch.Toggle.set(c == 14);
        ch.BStart.set(c * 3);
        ch.BLength.set(c == 14 ? 1 : 1 + c % 16);
        ch.CoefA.set(c - 8);
        ch.CoefC.set(c + 1);
        ch.CoefB.set(-100 * c);
        ch.Name.set("Sig" + std::to_string(c));
    }
    // Set h of strategy s uses k = 2s + h, so row 3 is strategy 1's set 1. That row gets Ch2 47 -
    // 3 = 44, threshold 1 of 3000 - 6000 = -3000, threshold 3 of -30, delay 150 and operator 2
    // item 3. Strategy 4 gets type 4 % 5 = 4, shown as "True Table".
    for (int s = 0; s < STRATEGY_COUNT; ++s) {
        Strategy& st = a.Strategies[static_cast<size_t>(s)];
        st.Type.set(s % 5);
        st.IGN.set(s % 2 == 0);
        st.KILL.set(s % 3 == 0);
        for (int h = 0; h < 2; ++h) {
            ConditionSet& set = st.Set[static_cast<size_t>(h)];
            const int k = 2 * s + h;
            set.Ch1.set(k);
            set.Cond1.set(k % 8);
            set.Seuil1.set(1000 * k - 6000);
            set.Ch2.set(47 - k);
            set.Cond2.set(7 - k % 8);
            set.Seuil2.set(-k);
            set.OpLogique.set(k % 7);
            set.Ch3.set(20 + k);
            set.Cond3.set(k % 3);
            set.Seuil3.set(k * 10 - 60);
            set.OpLogique2.set(k % 7);
            set.TrueTable.set(k % 7);
            set.Delai.set(k * 50);
        }
    }
    // A True Table strategy's byte +13 is its table.
    a.Strategies[4].Set[0].TrueTable.set(0xA5);
    a.Strategies[4].Set[0].OpLogique2.set(0xA5);
    return a;
}

class EditorTransfer : public ::testing::Test {
protected:
    // Load copies bytes into the image starting at cell 0x100, which is address 0xF00100, and
    // marks each one received, as a device answer would.
    void Load(const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            Image_Cell& c = x.P().Img.Image_Param[0x100 + i];
            c.Value = bytes[i];
            c.Received = true;
        }
    }

    // x must stay before w, because w binds to x.w.
    ChannelsWorld x;
    CANchannels& w = x.w;
};

TEST_F(EditorTransfer, RefreshPaintsReceivedAreasOnceInTheReadColour) {
    x.P().AppState = 1;
    // Cells 8 and 9 are set before the refresh. ValuesNoListCanShowAreReported shows that with 5
    // in cell 9 message index 14 is out of range, and with 6 it is the item "DirectDRV".
    x.P().Img.Image_Param[8].Value = 3;
    x.P().Img.Image_Param[9].Value = 6;
    Load(encode(Sample()));
    // Nothing in the sample falls outside a list, so Out_Of_Range stays false; the painted names
    // make Names_Changed true.
    const Channels_Refresh r = Refresh_Channels(w, x.P());
    EXPECT_FALSE(r.Out_Of_Range);
    EXPECT_TRUE(r.Names_Changed);

    EXPECT_EQ(w.ID_CANmsg(0).Text.get(), "0x18FF0010");
    EXPECT_EQ(w.ID_CANmsg(1).Text.get(), "0x101");
    EXPECT_EQ(w.Name_CANmsg(3).Text.get(), "Msg 3");
    EXPECT_EQ(w.Ch_NumMsg(5).Text.get(), "Msg 5") << "the lists follow the painted names";
    EXPECT_EQ(w.Ch_DefVal(2).Text.get(), "-3000");
    EXPECT_EQ(w.Ch_DefVal(14).Text.get(), " 1");
    // Specials[2].Source, which is 1, is both this list's item and channel 14's default.
    EXPECT_EQ(w.ComboKRM_SpecialCH(2).ListIndex, 1) << "one value shown in two places";
    EXPECT_EQ(w.ComboKRM_BitNb(2).ListIndex, 0);
    EXPECT_EQ(w.ComboKRM_SpecialCH(1).ListIndex, 14);
    EXPECT_EQ(w.ComboKRM_BitNb(0).ListIndex, 7);
    EXPECT_EQ(w.Ch_Name(6).Text.get(), "Sig6");
    EXPECT_EQ(w.Combo_Ch1(0).List(6).str(), "Sig6");
    EXPECT_EQ(w.Ch_BStart(6).Text.get(), " 18");
    EXPECT_EQ(w.Ch_BLength(6).Text.get(), " 7");
    EXPECT_EQ(w.Ch_CoefA(6).Text.get(), "-2");
    EXPECT_EQ(w.Ch_CoefB(6).Text.get(), "-600");
    EXPECT_EQ(w.Ch_CoefC(6).Text.get(), " 7");
    EXPECT_EQ(w.Check_Intel(6).Value, 1);
    EXPECT_EQ(w.Check_Signed(6).Value, 1);
    EXPECT_EQ(w.Check_Toggle(14).Value, 1);
    EXPECT_EQ(w.Combo_StratType(4).Text.get(), "True Table");
    EXPECT_EQ(w.TrueTable(8).Text.get(), "10100101");
    EXPECT_TRUE(w.TrueTable(8).Visible) << "the strategy is laid out for its type";
    EXPECT_EQ(w.Combo_Ch2(3).ListIndex, 44);
    EXPECT_EQ(w.Seuil1(3).Text.get(), "-3000");
    EXPECT_EQ(w.Seuil3(3).Text.get(), "-30");
    EXPECT_EQ(w.Delai(3).Text.get(), "150");
    EXPECT_EQ(w.Combo_OpLogique2(3).ListIndex, 3);
    EXPECT_EQ(w.Check_KILL(3).Value, 1);
    EXPECT_EQ(w.Check_IGN(3).Value, 0);
    for (const ui::Control* c : std::initializer_list<const ui::Control*>{&w.ID_CANmsg(0), &w.Ch_CoefA(6), &w.Combo_Ch2(3),
                                                                          &w.Check_IGN(3), &w.TrueTable(8)})
        EXPECT_EQ(c->BackColor, COLOR_FROM_DEVICE) << c->Name;
    // Every painted cell is forgotten; the spare bytes of the message records and
    // 0xF001E6.. are not the editor's.
    for (int i = 0x100; i < 0x3C0; ++i) {
        const bool spare = (i < 0x1E0 && (i & 15) >= 6 && (i & 15) <= 7) || (i >= 0x1E6 && i < 0x200);
        EXPECT_EQ(x.P().Img.Image_Param[i].Received, spare) << std::hex << i;
    }

    // Painted once: a field changed since stays as it is at the next refresh.
    w.Seuil1(3).Text = "1";
    Refresh_Channels(w, x.P());
    EXPECT_EQ(w.Seuil1(3).Text.get(), "1");
}

// The cases run in order, and each receives one byte and refreshes; since painted cells are
// forgotten, each refresh judges only that case's byte. A byte no list can show leaves the list at
// item 0 in the edited colour and sets Out_Of_Range. A fitting byte selects its own index in the
// device colour.
TEST_F(EditorTransfer, ValuesNoListCanShowAreReported) {
    struct Case {
        const char* what;
        uint32_t address;
        int byte;
        std::function<const ui::ComboBox&(CANchannels&)> list;
        bool outOfRange;
        int index;
    } cases[] = {
        {"type 5", 0xF00320, 5, [](CANchannels& w) -> const ui::ComboBox& { return w.Combo_StratType(1); }, true, 0},
        {"type 4", 0xF00320, 4, [](CANchannels& w) -> const ui::ComboBox& { return w.Combo_StratType(1); }, false, 4},
        {"channel 48", 0xF00301, 48, [](CANchannels& w) -> const ui::ComboBox& { return w.Combo_Ch1(0); }, true, 0},
        {"channel 47", 0xF00301, 47, [](CANchannels& w) -> const ui::ComboBox& { return w.Combo_Ch1(0); }, false, 47},
        {"comparison 8", 0xF0031B, 8, [](CANchannels& w) -> const ui::ComboBox& { return w.Combo_Cond3(1); }, true, 0},
        {"operator 7", 0xF00309, 7, [](CANchannels& w) -> const ui::ComboBox& { return w.Combo_OpLogique(0); }, true, 0},
        {"0xFF", 0xF00305, 0xFF, [](CANchannels& w) -> const ui::ComboBox& { return w.Combo_Ch2(0); }, true, 0},
        {"special source 16", 0xF001E0, 16, [](CANchannels& w) -> const ui::ComboBox& { return w.ComboKRM_SpecialCH(0); }, true, 0},
        {"message 14 on firmware 3.05", 0xF00200, 14, [](CANchannels& w) -> const ui::ComboBox& { return w.Ch_NumMsg(0); }, true, 0},
        {"message 15", 0xF00210, 0x3F, [](CANchannels& w) -> const ui::ComboBox& { return w.Ch_NumMsg(1); }, true, 0},
    };
    x.P().AppState = 1;
    x.P().Img.Image_Param[8].Value = 3;
    x.P().Img.Image_Param[9].Value = 5;
    for (const Case& k : cases) {
        x.received(k.address, {k.byte});
        const Channels_Refresh r = Refresh_Channels(w, x.P());
        const ui::ComboBox& list = k.list(w);
        EXPECT_EQ(r.Out_Of_Range, k.outOfRange) << k.what;
        EXPECT_EQ(list.ListIndex, k.index) << k.what;
        EXPECT_EQ(list.BackColor, k.outOfRange ? COLOR_EDITED : COLOR_FROM_DEVICE) << k.what;
    }
    EXPECT_EQ(w.Check_Signed(1).Value, 1) << "the flags of an out-of-range byte 0 still show";

    // With "DirectDRV" offered, message index 14 is a list item.
    x.P().Img.Image_Param[9].Value = 6;
    x.received(0xF00200, {14});
    EXPECT_FALSE(Refresh_Channels(w, x.P()).Out_Of_Range);
    EXPECT_EQ(w.Ch_NumMsg(0).Text.get(), "DirectDRV");

    // Byte +13 of 7 or more: an out-of-range operator, but a plain table in a True Table strategy.
    x.received(0xF00300, {0});
    x.received(0xF0030D, {0xA5});
    x.received(0xF00320, {4});
    x.received(0xF0032D, {0x81});
    w.Show_Index(w.Combo_OpLogique2(2), 3);
    const Channels_Refresh r = Refresh_Channels(w, x.P());
    EXPECT_TRUE(r.Out_Of_Range);
    EXPECT_EQ(w.Combo_OpLogique2(0).ListIndex, 0);
    EXPECT_EQ(w.Combo_OpLogique2(0).BackColor, COLOR_EDITED);
    EXPECT_EQ(w.TrueTable(0).Text.get(), "10100101");
    EXPECT_EQ(w.Combo_OpLogique2(2).ListIndex, 3) << "left as it was";
    EXPECT_EQ(w.TrueTable(2).Text.get(), "10000001");
    // Received again on its own, 0x81 raises no report, so the earlier report came from strategy
    // 0's byte.
    x.received(0xF0032D, {0x81});
    EXPECT_FALSE(Refresh_Channels(w, x.P()).Out_Of_Range);
}

TEST_F(EditorTransfer, WithoutADeviceOnlyTheStateColourChanges) {
    w.Seuil1(4).Text = "9";
    x.P().AppState = 2;  // a configuration file is shown
    // Colour_Channels repaints backgrounds for the current state without touching the texts; with
    // AppState 2 that means the file colour.
    Colour_Channels(w, x.P());
    EXPECT_EQ(w.Seuil1(4).Text.get(), "9");
    for (const ui::Control* c : std::initializer_list<const ui::Control*>{&w.Seuil1(4), &w.ID_CANmsg(13), &w.Check_Toggle(0),
                                                                          &w.Combo_OpLogique2(11), &w.Ch_BStart(15)})
        EXPECT_EQ(c->BackColor, COLOR_FROM_FILE) << c->Name;
    EXPECT_NE(w.Combo_StratType(0).BackColor, COLOR_FROM_FILE) << "the strategies' own boxes only while the window shows";
    EXPECT_NE(w.Ch_DefVal(0).BackColor, COLOR_FROM_FILE);
    w.Show_Editor();
    Colour_Channels(w, x.P());
    EXPECT_EQ(w.Combo_StratType(0).BackColor, COLOR_FROM_FILE);
    EXPECT_EQ(w.Check_KILL(5).BackColor, COLOR_FROM_FILE);
}

// The sample goes through encode, the image, a refresh and Write All, and must come out as the
// same bytes with no refusal, blank area or message.
TEST_F(EditorTransfer, WriteAllSendsBackWhatWasReadIncludingDefaultsAndSpecialChannels) {
    const ChannelArea sample = Sample();
    const std::vector<uint8_t> bytes = encode(sample);
    x.P().AppState = 1;
    Load(bytes);
    Refresh_Channels(w, x.P());

    Write_Refusals refusals;
    const Channels_Write_All all = WriteAll_Channels(w, x.P(), refusals);
    EXPECT_FALSE(refusals.Any());
    EXPECT_THAT(all.Blank, IsEmpty());
    // Cells start at 0xFF and each block is laid over them at its offset from 0xF00100, so the
    // comparison checks the blocks' addresses as well as their bytes.
    std::vector<uint8_t> written(bytes.size(), 0xFF);
    for (const Param_Block& b : all.Blocks)
        for (size_t i = 0; i < b.Bytes.size(); ++i) written[b.Address - 0xF00100 + i] = b.Bytes[i];
    EXPECT_EQ(written, bytes);
    EXPECT_EQ(x.msg.count(), 0u);

    // A file save fills the image only; Write All to the simulated device writes it all.
    x.connect();
    Send_Blocks(x.P(), all.Blocks, true);
    x.pump(5);
    EXPECT_THAT(x.writes(), IsEmpty());
    // Cell 0x1E4 is special channel 2's source, which is 1 in the sample.
    EXPECT_EQ(x.P().Img.Image_Param[0x1E4].Value, 1);
    Send_Blocks(x.P(), all.Blocks, false);
    // The 200 steps give the queue room to drain. File_Envoi_Level must then be 0 before each byte
    // is checked on the device.
    x.pump(200);
    EXPECT_EQ(x.P().File_Envoi_Level(), 0);
    for (const Param_Block& b : all.Blocks)
        for (size_t i = 0; i < b.Bytes.size(); ++i)
            ASSERT_EQ(x.dev.param(b.Address - 0xF00000 + i), b.Bytes[i]) << std::hex << b.Address + i;
}

TEST_F(EditorTransfer, WriteAllRefusesBlankAreasAndShowsClampedValues) {
    Write_Refusals refusals;
    // Nothing was ever received or loaded, so Write All builds no block and names nine blank
    // areas, with one refusal line each.
    Channels_Write_All all = WriteAll_Channels(w, x.P(), refusals);
    EXPECT_THAT(all.Blocks, IsEmpty());
    EXPECT_THAT(all.Blank, ElementsAre("CAN Frame ID filter", "Special channels", "Channels descriptions", "Strategy 1",
                                       "Strategy 2", "Strategy 3", "Strategy 4", "Strategy 5", "Strategy 6"));
    EXPECT_EQ(refusals.Lines().size(), 9u);
    EXPECT_EQ(refusals.Lines()[0], "\"CAN Frame ID filter\": never read from the device nor loaded from a file");

    x.P().AppState = 1;
    Load(encode(Sample()));
    Refresh_Channels(w, x.P());
    // What an old text file may leave in the fields, never validated.
    x.P().AppState = 2;
    // Texts assigned in file state go unchecked until Write All, which rewrites each box to its
    // in-range value. The name is trimmed to its last eight characters. The clamped numbers and
    // the identifier, but not the name, are listed in Clamped, and no message is shown.
    w.Ch_CoefA(0).Text = "70000";
    w.Ch_BLength(1).Text = "40";
    w.Ch_DefVal(15).Text = "300";
    w.Seuil3(0).Text = "-1000";
    w.ID_CANmsg(2).Text = "800";
    w.Name_CANmsg(2).Text = "  Engine ECU  ";
    Write_Refusals none;
    all = WriteAll_Channels(w, x.P(), none);
    EXPECT_FALSE(none.Any()) << none.Message();
    ASSERT_THAT(all.Blank, IsEmpty());
    EXPECT_EQ(w.Ch_CoefA(0).Text.get(), " 32767");
    EXPECT_EQ(w.Ch_BLength(1).Text.get(), " 16");
    EXPECT_EQ(w.Ch_DefVal(15).Text.get(), " 255");
    EXPECT_EQ(w.Seuil3(0).Text.get(), "-128");
    EXPECT_EQ(w.ID_CANmsg(2).Text.get(), "0x7FF");
    EXPECT_EQ(w.Name_CANmsg(2).Text.get(), "gine ECU");
    // Each value brought into its range is listed to be said, the identifier with its own words.
    EXPECT_EQ(x.msg.count(), 0u);
    // Labels count from 1: message row 2 is "Message 3", channel rows 0, 1 and 15 are Channels 1,
    // 2 and 16, and Seuil3(0) is strategy 1's ON threshold 3. The identifier is listed first even
    // though it was set last.
    EXPECT_THAT(all.Clamped, ElementsAre("\"Message 3 ID\": ID 11bit to high. No more than 0x7FF",
                                         "\"Channel 1 A\": value out off range. must be between -32768 and 32767: set to 32767",
                                         "\"Channel 2 length\": value out off range. must be between 1 and 16: set to 16",
                                         "\"Channel 16 default\": value out off range. must be between 0 and 255: set to 255",
                                         "\"Strategy 1 ON threshold 3\": value out off range. must be between -128 and 127: set to -128"));
    // Returns the bytes of the block that starts exactly at address, or an empty vector when there
    // is none.
    const auto block = [&](uint32_t address) {
        for (const Param_Block& b : all.Blocks)
            if (b.Address == address) return b.Bytes;
        return std::vector<uint8_t>{};
    };
    // The special-channel block holds the sample's pairs 3, 7 and 14, 0, then 1 and the clamped
    // 255 in place of the sample's 0. Message 3's identifier block is 0x7FF.
    EXPECT_THAT(block(0xF001E0), ElementsAre(3, 7, 14, 0, 1, 255));
    EXPECT_THAT(block(0xF00120), ElementsAre(0, 0, 0x07, 0xFF));
}

}  // namespace
}  // namespace vrx::testing
