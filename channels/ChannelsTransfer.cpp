/*
 * Moves the CAN channel editor's values between its controls and the protocol's parameter image.
 * Refresh_Channels decodes the image and paints each control whose cells have arrived. It records,
 * per control, the cells it was painted from, then forgets them. Read_Channels gathers the
 * controls into a ChannelArea, with each field marked present when its control holds a value.
 * WriteAll_Channels checks the edited fields, encodes the area into parameter blocks, shows back
 * any values encoding changed, and restores painted bytes wherever no control standing for them
 * was edited; Send_Blocks then writes the blocks. The untouched test relies on sources recorded by
 * an earlier refresh, so writing depends on what the last painting stored.
 */
#include "channels/ChannelsTransfer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include "protocol/Fields.h"
#include "protocol/Text.h"

namespace vrx {

namespace {

// Turns a device address into its index in the image's parameter table by subtracting the 0xF00000
// base; for example 0xF00012 gives index 18.
int Index_Of(uint32_t address) { return static_cast<int>(address - 0xF00000); }

// The value comes from the box text through Field_Value. Present follows Holds_Value, so a box
// holding no value yields a field marked not present.
Field<int32_t> Number_Of(CANchannels& w, ui::TextBox& box) { return {Field_Value(box.Text), w.Holds_Value(box)}; }
// A list with no selection (index -1) reads as 0 rather than as a negative byte.
Field<int32_t> Index_Of(CANchannels& w, ui::ComboBox& list) { return {std::max(0, list.ListIndex()), w.Holds_Value(list)}; }
// Only vbChecked reads as true; any other check state reads as false.
Field<bool> Checked_Of(CANchannels& w, ui::CheckBox& box) { return {box.Value == ui::vbChecked, w.Holds_Value(box)}; }

// Reads condition set k from its controls: three comparisons, two operators, the delay, and the
// truth-table box, whose text is converted as eight bits by Bin8_To_Byte.
ConditionSet Read_Set(CANchannels& w, int k) {
    ConditionSet set;
    set.Ch1 = Index_Of(w, w.Combo_Ch1(k));
    set.Cond1 = Index_Of(w, w.Combo_Cond1(k));
    set.Seuil1 = Number_Of(w, w.Seuil1(k));
    set.Ch2 = Index_Of(w, w.Combo_Ch2(k));
    set.Cond2 = Index_Of(w, w.Combo_Cond2(k));
    set.Seuil2 = Number_Of(w, w.Seuil2(k));
    set.OpLogique = Index_Of(w, w.Combo_OpLogique(k));
    set.Ch3 = Index_Of(w, w.Combo_Ch3(k));
    set.Cond3 = Index_Of(w, w.Combo_Cond3(k));
    set.Seuil3 = Number_Of(w, w.Seuil3(k));
    set.OpLogique2 = Index_Of(w, w.Combo_OpLogique2(k));
    set.TrueTable = {Bin8_To_Byte(std::string(w.TrueTable(k).Text)), w.Holds_Value(w.TrueTable(k))};
    set.Delai = Number_Of(w, w.Delai(k));
    return set;
}

// Local short name for Source_Key, the key under which the image's sources recognise what a
// control showed when it was painted.
std::string Key(const ui::Control& c) { return Source_Key(c); }

using Untouched_Test = std::function<bool(const ui::Control&)>;
// The test holds sources by reference, so it must not outlive that Field_Sources. A control counts
// as untouched when Untouched finds a source recorded for its current key, meaning it still shows
// what was painted.
Untouched_Test Is_Untouched(const Field_Sources& sources) {
    return [&sources](const ui::Control& c) { return sources.Untouched(c, Key(c)) != nullptr; };
}

// Shows a value that Write All clamped or normalised, where it differs from what
// the field showed (a field still showing what was painted sends that, unchanged).
void Show_If_Changed(CANchannels& w, const Untouched_Test& untouched, ui::TextBox& box, const Field<int32_t>&,
                     const Field<int32_t>& sent, bool spaced) {
    if (untouched(box)) return;
    // For example, a touched start box showing 70, sent as 63, is rewritten as Str(63); spaced
    // picks Str, otherwise Num_Text is used.
    if (Leading_Number(box.Text()) != sent.Value) w.Show_Text(box, spaced ? Str(sent.Value) : Num_Text(sent.Value));
}

void Show_If_Changed(CANchannels& w, const Untouched_Test& untouched, ui::TextBox& box, const Field<std::string>& before,
                     const Field<std::string>& sent, bool deviceText) {
    if (untouched(box)) return;
    // Compares the value read before encoding with the value sent, not the box text. With
    // deviceText set, the sent value is converted back by Device_To_Text before it is shown.
    if (before.Value != sent.Value) w.Show_Text(box, deviceText ? Device_To_Text(sent.Value) : sent.Value);
}

// Pairs each message, channel and condition-set field read from the controls with the same field
// after encoding. Only text boxes are re-shown, never lists, checks or truth tables.
void Show_Sent(CANchannels& w, const Untouched_Test& untouched, const ChannelArea& before, const ChannelArea& sent) {
    for (int m = 0; m < MESSAGE_COUNT; ++m) {
        const CanMessage& b = before.Messages[static_cast<size_t>(m)];
        const CanMessage& a = sent.Messages[static_cast<size_t>(m)];
        Show_If_Changed(w, untouched, w.ID_CANmsg(m), b.Id, a.Id, false);
        Show_If_Changed(w, untouched, w.Name_CANmsg(m), b.Name, a.Name, true);
    }
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        const CanChannel& b = before.Channels[static_cast<size_t>(c)];
        const CanChannel& a = sent.Channels[static_cast<size_t>(c)];
        Show_If_Changed(w, untouched, w.Ch_BStart(c), b.BStart, a.BStart, true);
        Show_If_Changed(w, untouched, w.Ch_BLength(c), b.BLength, a.BLength, true);
        Show_If_Changed(w, untouched, w.Ch_CoefA(c), b.CoefA, a.CoefA, true);
        Show_If_Changed(w, untouched, w.Ch_CoefB(c), b.CoefB, a.CoefB, true);
        Show_If_Changed(w, untouched, w.Ch_CoefC(c), b.CoefC, a.CoefC, true);
        Show_If_Changed(w, untouched, w.Ch_Name(c), b.Name, a.Name, true);
        // Defaults go through Channel_Default in both areas, because where a channel's default is
        // stored depends on the channel.
        Show_If_Changed(w, untouched, w.Ch_DefVal(c), Channel_Default(before, c), Channel_Default(sent, c), true);
    }
    for (int k = 0; k < CONDITION_SET_COUNT; ++k) {
        const ConditionSet& b = Condition_Set(before, k);
        const ConditionSet& a = Condition_Set(sent, k);
        // Thresholds and delays are shown through Num_Text (spaced false), like Refresh_Channels
        // paints them.
        Show_If_Changed(w, untouched, w.Seuil1(k), b.Seuil1, a.Seuil1, false);
        Show_If_Changed(w, untouched, w.Seuil2(k), b.Seuil2, a.Seuil2, false);
        Show_If_Changed(w, untouched, w.Seuil3(k), b.Seuil3, a.Seuil3, false);
        Show_If_Changed(w, untouched, w.Delai(k), b.Delai, a.Delai, false);
    }
}

// A control Write All takes bytes from, with the cells (and, in a shared byte,
// the bits) it stands for.
struct Owner {
    // The control whose edited state decides whether these cells are taken from the controls or
    // from the painting.
    const ui::Control* c;
    // First device address covered; consecutive cells follow it.
    uint32_t address;
    // Number of consecutive cells, such as 4 for a message identifier or 2 for a coefficient.
    int count;
    // Bits of each cell the control stands for; 0xFF when it owns whole bytes.
    uint8_t mask;
};

// Lists every control Write All reads from, with the device cells it covers, in the same layout
// Refresh_Channels paints from. A cell listed by no owner is always sent exactly as the encoder
// built it.
std::vector<Owner> Owners(CANchannels& w) {
    std::vector<Owner> o;
    for (int m = 0; m < MESSAGE_COUNT; ++m) {
        o.push_back({&w.ID_CANmsg(m), Message_Address(m), 4, 0xFF});
        o.push_back({&w.Name_CANmsg(m), Message_Address(m) + 8, MESSAGE_NAME_LENGTH, 0xFF});
    }
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        const uint32_t at = Channel_Address(c);
        // The first channel byte packs the message number in the low four bits, and the Intel,
        // signed and toggle flags in bits 4, 5 and 6; bit 7 has no owner, so it always keeps its
        // painted value.
        o.push_back({&w.Ch_NumMsg(c), at, 1, 0x0F});
        o.push_back({&w.Check_Intel(c), at, 1, 0x10});
        o.push_back({&w.Check_Signed(c), at, 1, 0x20});
        o.push_back({&w.Check_Toggle(c), at, 1, 0x40});
        o.push_back({&w.Ch_BStart(c), at + 1, 1, 0xFF});
        o.push_back({&w.Ch_BLength(c), at + 2, 1, 0xFF});
        // Coefficients lie in the order A, C, B: A at +3, C at +5, B at +7.
        o.push_back({&w.Ch_CoefA(c), at + 3, 2, 0xFF});
        o.push_back({&w.Ch_CoefC(c), at + 5, 2, 0xFF});
        o.push_back({&w.Ch_CoefB(c), at + 7, 2, 0xFF});
        o.push_back({&w.Ch_Name(c), at + 9, CHANNEL_NAME_LENGTH, 0xFF});
        // Channels 14 and 15: the Kill special channel's bytes.
        o.push_back({&w.Ch_DefVal(c), Channel_Default_Address(c), c < MESSAGE_COUNT ? 2 : 1, 0xFF});
    }
    for (int j = 0; j < SPECIAL_COUNT; ++j) {
        // The Kill special's bytes are owned as the defaults of channels 14 and 15 instead.
        if (j == SPECIAL_KILL) continue;
        o.push_back({&w.ComboKRM_SpecialCH(j), Special_Address(j), 1, 0xFF});
        o.push_back({&w.ComboKRM_BitNb(j), Special_Address(j) + 1, 1, 0xFF});
    }
    for (int s = 0; s < STRATEGY_COUNT; ++s) {
        o.push_back({&w.Combo_StratType(s), Strategy_Address(s), 1, 0xFF});
        // IGN and KILL share byte +16 of the strategy as bits 0 and 1.
        o.push_back({&w.Check_IGN(s), Strategy_Address(s) + 16, 1, 0x01});
        o.push_back({&w.Check_KILL(s), Strategy_Address(s) + 16, 1, 0x02});
    }
    for (int k = 0; k < CONDITION_SET_COUNT; ++k) {
        const uint32_t at = Condition_Set_Address(k);
        // Offsets +1 to +15 of the set are owned here; offset +0 is not listed, so Keep_Painted
        // leaves it as computed.
        o.push_back({&w.Combo_Ch1(k), at + 1, 1, 0xFF});
        o.push_back({&w.Combo_Cond1(k), at + 2, 1, 0xFF});
        o.push_back({&w.Seuil1(k), at + 3, 2, 0xFF});
        o.push_back({&w.Combo_Ch2(k), at + 5, 1, 0xFF});
        o.push_back({&w.Combo_Cond2(k), at + 6, 1, 0xFF});
        o.push_back({&w.Seuil2(k), at + 7, 2, 0xFF});
        o.push_back({&w.Combo_OpLogique(k), at + 9, 1, 0xFF});
        o.push_back({&w.Combo_Ch3(k), at + 10, 1, 0xFF});
        o.push_back({&w.Combo_Cond3(k), at + 11, 1, 0xFF});
        // Threshold 3 is a single byte, unlike thresholds 1 and 2.
        o.push_back({&w.Seuil3(k), at + 12, 1, 0xFF});
        // Byte +13: the second operator, or the truth table of a True Table strategy.
        o.push_back({&w.Combo_OpLogique2(k), at + 13, 1, 0xFF});
        // Both controls own the whole byte, so an edit to either lets the computed byte through;
        // the painted byte returns only when both are untouched.
        o.push_back({&w.TrueTable(k), at + 13, 1, 0xFF});
        o.push_back({&w.Delai(k), at + 14, 2, 0xFF});
    }
    return o;
}

// Puts the painted bytes back into the blocks wherever no control standing for
// them was edited (bits of a shared byte one by one; bits no control shows as painted).
void Keep_Painted(CANchannels& w, const Field_Sources& sources, std::vector<Param_Block>& blocks) {
    // Per cell: known when an owner had a recorded source of the right length, the byte as
    // painted, and the union of the masks of edited owners.
    struct Cell {
        bool known = false;
        uint8_t painted = 0;
        uint8_t edited = 0;  // bits taken from the controls
    };
    // Keyed by device address; operator[] below creates a cell for every owned address, known or
    // not.
    std::map<uint32_t, Cell> cells;
    for (const Owner& o : Owners(w)) {
        const Field_Sources::Source* s = sources.Find(*o.c);
        const bool untouched = sources.Untouched(*o.c, Key(*o.c)) != nullptr;
        for (int k = 0; k < o.count; ++k) {
            Cell& cell = cells[o.address + static_cast<uint32_t>(k)];
            // Only a source covering exactly this owner's cell count supplies painted bytes;
            // otherwise this owner leaves the cell's painted state unchanged.
            if (s && s->Bytes.size() == static_cast<size_t>(o.count)) {
                cell.known = true;
                cell.painted = s->Bytes[static_cast<size_t>(k)];
            }
            // An edited owner marks its bits as taken from the controls, whether or not any source
            // was recorded for it.
            if (!untouched) cell.edited |= o.mask;
        }
    }
    for (Param_Block& b : blocks)
        for (size_t k = 0; k < b.Bytes.size(); ++k) {
            const auto it = cells.find(b.Address + static_cast<uint32_t>(k));
            // Cells no owner covers, or with no usable painted byte, keep what the encoder
            // computed.
            if (it == cells.end() || !it->second.known) continue;
            const Cell& c = it->second;
            // Example: painted 0x93, only the Intel box edited (mask 0x10), computed 0x05: (0x05 &
            // 0x10) | (0x93 & 0xEF) = 0x00 | 0x83 = 0x83.
            b.Bytes[k] = static_cast<uint8_t>((b.Bytes[k] & c.edited) | (c.painted & ~c.edited));
        }
}

// Strips spaces and tabs at both ends; text made only of blanks gives an empty string.
std::string Trimmed(const std::string& text) {
    const size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

// An edited number as the editor's rules read it: a whole or decimal number (a
// threshold may also be "b" and 8 bits or "h" and 4 hexadecimal digits).
std::optional<double> Typed_Field(const std::string& text, bool threshold) {
    std::string t = Trimmed(text);
    // A threshold may be written as "b" followed by bits.
    if (threshold && !t.empty() && (t[0] == 'b' || t[0] == 'B')) {
        const std::string bits = t.substr(1);
        // A bare prefix, or any character other than 0, 1 or space, is not a number.
        if (bits.empty() || bits.find_first_not_of("01 ") != std::string::npos) return std::nullopt;
        return Bin8_To_Byte(t.substr(1));
    }
    if (threshold && !t.empty() && (t[0] == 'h' || t[0] == 'H')) {
        const std::string digits = t.substr(1);
        // A bare "h", or any character that is not a hexadecimal digit or space, is not a number.
        if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF ") != std::string::npos) return std::nullopt;
        return Hex4_To_Int16(t.substr(1));
    }
    // Any other text, including a threshold without a prefix, is read by Typed_Number.
    return Typed_Number(text);
}

}  // namespace

// A list is keyed by its selected index (index 3 gives "#3"), so it counts as untouched whenever
// it again selects the painted entry. Other controls use the key Field_Sources::Shown gives for
// what they show.
std::string Source_Key(const ui::Control& c) {
    if (auto* l = dynamic_cast<const ui::ListControl*>(&c)) return "#" + std::to_string(int(l->ListIndex));
    return Field_Sources::Shown(c);
}

// Single-byte form of Keep_Painted for callers outside this file: owners are the controls sharing
// one byte, each with its mask.
uint8_t Keep_Painted_Bits(const Field_Sources& sources, std::initializer_list<std::pair<const ui::Control*, uint8_t>> owners,
                          uint8_t computed) {
    std::optional<uint8_t> painted;
    uint8_t edited = 0;
    for (auto [c, mask] : owners) {
        // The painted byte comes from the last owner whose recorded source is exactly one byte
        // long.
        if (const Field_Sources::Source* s = sources.Find(*c); s && s->Bytes.size() == 1) painted = s->Bytes[0];
        if (!sources.Untouched(*c, Source_Key(*c))) edited |= mask;
    }
    // With no usable painting, the computed byte is sent unchanged.
    if (!painted) return computed;
    // Example: painted 0x03, only the mask-0x01 control edited, computed 0x00: (0x00 & 0x01) |
    // (0x03 & 0xFE) = 0x02.
    return static_cast<uint8_t>((computed & edited) | (*painted & ~edited));
}

int32_t Field_Value(const std::string& text) {
    // Reads the number at the start of the text, then turns it into a 32-bit integer.
    const double n = Leading_Number(text);
    // NaN and infinities read as 0.
    if (!std::isfinite(n)) return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    // Clamping comes before the cast, because converting an out-of-range double to int32_t is
    // undefined. Example: 3e9 gives 2147483647. nearbyint rounds in the current mode, so 12.5
    // gives 12 under the default round-to-even.
    return static_cast<int32_t>(std::nearbyint(std::clamp(n, lo, hi)));
}

// ---- Painting from the image ----

Channels_Refresh Refresh_Channels(CANchannels& w, Protocol& P) {
    // Paints only the cells the image marks as received, leaving every other control as it was.
    // Names_Changed and Out_Of_Range in the result report what was painted.
    Images& img = P.Img;
    Channels_Refresh r;
    // "DirectDRV" first, so a channel on it from older firmware counts as out of range.
    w.Follow_Firmware();
    // The whole area is decoded once; each field below is used only where its cells were received.
    const ChannelArea a = decode(img);

    // range needs all count cells received; flag tests one cell.
    const auto range = [&](uint32_t address, int count) { return img.Params_Received(Index_Of(address), count); };
    const auto flag = [&](uint32_t address) { return img.Image_Param[static_cast<size_t>(Index_Of(address))].Received; };
    // Every painted group is passed to Forget_Params right after its source is recorded; painted
    // always precedes forget for the same cells.
    const auto forget = [&](uint32_t address, int count) { img.Forget_Params(Index_Of(address), count); };
    // What each field now shows stands for the cells it was painted from.
    const auto painted = [&](const ui::Control& c, uint32_t address, int count) {
        // The key is taken from what the control shows, so this must follow the Show_ call that
        // set it; Write All later compares against this record.
        img.Sources.Painted(c, Key(c), img, Index_Of(address), count);
    };
    const auto list = [&](ui::ComboBox& l, int32_t value, int count) {
        bool out = false;
        // List_Index_For fits value into a list of count entries and sets out when it does not
        // fit.
        w.Show_Index(l, List_Index_For(value, count, out));
        if (out) {
            // Only shown: the stored byte stays what the list stands for.
            w.Show_Out_Of_Range(l);
            r.Out_Of_Range = true;
        }
    };

    for (int m = 0; m < MESSAGE_COUNT; ++m) {
        const uint32_t at = Message_Address(m);
        const CanMessage& msg = a.Messages[static_cast<size_t>(m)];
        // A message name needs all of its cells; painting one marks the names as changed, so the
        // dependent lists are rebuilt below.
        if (range(at + 8, MESSAGE_NAME_LENGTH)) {
            w.Show_Text(w.Name_CANmsg(m), Device_To_Text(msg.Name.Value));
            painted(w.Name_CANmsg(m), at + 8, MESSAGE_NAME_LENGTH);
            forget(at + 8, MESSAGE_NAME_LENGTH);
            r.Names_Changed = true;
        }
        // A message identifier takes four cells, all of which must have arrived.
        if (range(at, 4)) {
            w.Show_Text(w.ID_CANmsg(m), msg.Id.Value);
            painted(w.ID_CANmsg(m), at, 4);
            forget(at, 4);
        }
    }

    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        const uint32_t at = Channel_Address(c);
        const CanChannel& ch = a.Channels[static_cast<size_t>(c)];
        if (range(at + 9, CHANNEL_NAME_LENGTH)) {
            w.Show_Text(w.Ch_Name(c), Device_To_Text(ch.Name.Value));
            painted(w.Ch_Name(c), at + 9, CHANNEL_NAME_LENGTH);
            forget(at + 9, CHANNEL_NAME_LENGTH);
            r.Names_Changed = true;
        }
        // One received byte feeds four controls: the message list and three check boxes.
        if (flag(at)) {
            list(w.Ch_NumMsg(c), ch.NumMsg.Value, w.Message_List_Count());
            w.Show_Check(w.Check_Intel(c), ch.Intel.Value);
            w.Show_Check(w.Check_Signed(c), ch.Signed.Value);
            w.Show_Check(w.Check_Toggle(c), ch.Toggle.Value);
            // Each control gets its own source over the same cell, so Keep_Painted can judge its
            // bits by that control's edits alone.
            for (const ui::Control* b : {static_cast<const ui::Control*>(&w.Ch_NumMsg(c)), static_cast<const ui::Control*>(&w.Check_Intel(c)),
                                         static_cast<const ui::Control*>(&w.Check_Signed(c)), static_cast<const ui::Control*>(&w.Check_Toggle(c))})
                painted(*b, at, 1);
            forget(at, 1);
        }
        if (flag(at + 1)) {
            w.Show_Text(w.Ch_BStart(c), Str(ch.BStart.Value));
            painted(w.Ch_BStart(c), at + 1, 1);
            forget(at + 1, 1);
        }
        if (flag(at + 2)) {
            w.Show_Text(w.Ch_BLength(c), Str(ch.BLength.Value));
            painted(w.Ch_BLength(c), at + 2, 1);
            forget(at + 2, 1);
        }
        const struct {
            ui::TextBox& box;
            uint32_t offset;
            const Field<int32_t>& value;
        } coefs[] = {{w.Ch_CoefA(c), 3, ch.CoefA}, {w.Ch_CoefB(c), 7, ch.CoefB}, {w.Ch_CoefC(c), 5, ch.CoefC}};
        for (const auto& k : coefs) {
            if (range(at + k.offset, 2)) {
                w.Show_Text(k.box, Str(k.value.Value));
                painted(k.box, at + k.offset, 2);
                forget(at + k.offset, 2);
            }
        }
        // Channels 14 and 15: one byte each, the Kill special channel's (shown there too).
        const uint32_t def = Channel_Default_Address(c);
        const int width = c < MESSAGE_COUNT ? 2 : 1;
        // Channels below MESSAGE_COUNT need both cells of their two-byte default; the others need
        // their single cell.
        if (c < MESSAGE_COUNT ? range(def, width) : flag(def)) {
            w.Show_Text(w.Ch_DefVal(c), Str(Channel_Default(a, c).Value));
            painted(w.Ch_DefVal(c), def, width);
            forget(def, width);
        }
    }

    for (int j = 0; j < SPECIAL_COUNT; ++j) {
        if (j == SPECIAL_KILL) continue;  // painted with the defaults of channels 14 and 15
        const SpecialChannel& sc = a.Specials[static_cast<size_t>(j)];
        if (flag(Special_Address(j))) {
            list(w.ComboKRM_SpecialCH(j), sc.Source.Value, CHANNEL_COUNT);
            painted(w.ComboKRM_SpecialCH(j), Special_Address(j), 1);
            forget(Special_Address(j), 1);
        }
        if (flag(Special_Address(j) + 1)) {
            // The bit-number list has 16 entries.
            list(w.ComboKRM_BitNb(j), sc.BitNb.Value, 16);
            painted(w.ComboKRM_BitNb(j), Special_Address(j) + 1, 1);
            forget(Special_Address(j) + 1, 1);
        }
    }

    // Strategy types are painted before the condition sets, because the operator byte at +13 below
    // reads the type just shown.
    for (int s = 0; s < STRATEGY_COUNT; ++s) {
        if (flag(Strategy_Address(s))) {
            list(w.Combo_StratType(s), a.Strategies[static_cast<size_t>(s)].Type.Value, STRAT_TYPE_COUNT);
            painted(w.Combo_StratType(s), Strategy_Address(s), 1);
            forget(Strategy_Address(s), 1);
        }
    }

    // Condition sets are painted list by list, then number by number, each only where its cells
    // arrived.
    for (int k = 0; k < CONDITION_SET_COUNT; ++k) {
        const uint32_t at = Condition_Set_Address(k);
        const ConditionSet& set = Condition_Set(a, k);
        const struct {
            ui::ComboBox& box;
            uint32_t offset;
            const Field<int32_t>& value;
            int count;
        } lists[] = {
            {w.Combo_Ch1(k), 1, set.Ch1, COND_CHANNEL_COUNT},   {w.Combo_Ch2(k), 5, set.Ch2, COND_CHANNEL_COUNT},
            {w.Combo_Ch3(k), 10, set.Ch3, COND_CHANNEL_COUNT},  {w.Combo_Cond1(k), 2, set.Cond1, COMPARISON_COUNT},
            {w.Combo_Cond2(k), 6, set.Cond2, COMPARISON_COUNT}, {w.Combo_Cond3(k), 11, set.Cond3, COMPARISON_COUNT},
        };
        for (const auto& l : lists) {
            if (flag(at + l.offset)) {
                list(l.box, l.value.Value, l.count);
                painted(l.box, at + l.offset, 1);
                forget(at + l.offset, 1);
            }
        }
        const struct {
            ui::TextBox& box;
            uint32_t offset;
            int width;
            const Field<int32_t>& value;
        } numbers[] = {{w.Seuil1(k), 3, 2, set.Seuil1},
                       {w.Seuil2(k), 7, 2, set.Seuil2},
                       {w.Seuil3(k), 12, 1, set.Seuil3},
                       {w.Delai(k), 14, 2, set.Delai}};
        for (const auto& n : numbers) {
            if (range(at + n.offset, n.width)) {
                // Numbers are shown through Num_Text, the same form Show_Sent uses for them.
                w.Show_Text(n.box, Num_Text(n.value.Value));
                painted(n.box, at + n.offset, n.width);
                forget(at + n.offset, n.width);
            }
        }
        if (flag(at + 9)) {
            list(w.Combo_OpLogique(k), set.OpLogique.Value, OPERATOR_COUNT);
            painted(w.Combo_OpLogique(k), at + 9, 1);
            forget(at + 9, 1);
        }
        if (flag(at + 13)) {
            // The second operator, or in a True Table strategy its table.
            const int32_t v = set.OpLogique2.Value;
            // Below OPERATOR_COUNT the byte is a plain operator. A larger value is flagged out of
            // range unless strategy k / 2 (two sets per strategy) is a True Table one, in which
            // case the operator list is left as it was.
            if (v < OPERATOR_COUNT)
                w.Show_Index(w.Combo_OpLogique2(k), v);
            else if (w.Combo_StratType(k / 2).ListIndex != STRAT_TRUE_TABLE)
                list(w.Combo_OpLogique2(k), v, OPERATOR_COUNT);
            // The truth-table box always shows the byte as eight bits, whatever the strategy type.
            w.Show_Text(w.TrueTable(k), Byte_To_Bin8(static_cast<uint8_t>(set.TrueTable.Value)));
            painted(w.Combo_OpLogique2(k), at + 13, 1);
            painted(w.TrueTable(k), at + 13, 1);
            forget(at + 13, 1);
        }
    }

    // IGN and KILL share byte +16 and are painted together from it.
    for (int s = 0; s < STRATEGY_COUNT; ++s) {
        const uint32_t at = Strategy_Address(s) + 16;
        if (flag(at)) {
            const Strategy& st = a.Strategies[static_cast<size_t>(s)];
            w.Show_Check(w.Check_IGN(s), st.IGN.Value);
            w.Show_Check(w.Check_KILL(s), st.KILL.Value);
            painted(w.Check_IGN(s), at, 1);
            painted(w.Check_KILL(s), at, 1);
            forget(at, 1);
        }
    }

    // After painting, the message and channel lists and the layout are refreshed so they follow
    // any names just painted.
    w.Actualise_Liste_des_Msg_CAN(false);
    w.Actualise_Liste_Canaux_CAN(false);
    w.Apply_Layout();
    return r;
}

void Colour_Channels(CANchannels& w, Protocol& P) {
    // One background colour, from the application state, is applied to the message, channel and
    // condition-set controls.
    const ui::Color colour = P.Etat_Color(P.AppState);
    for (int m = 0; m < MESSAGE_COUNT; ++m) {
        w.ID_CANmsg(m).BackColor = colour;
        w.Name_CANmsg(m).BackColor = colour;
    }
    for (int c = 0; c < CHANNEL_COUNT; ++c)
        for (ui::Control* x : std::initializer_list<ui::Control*>{&w.Ch_Name(c), &w.Ch_NumMsg(c), &w.Ch_BLength(c),
                                                                 &w.Ch_BStart(c), &w.Ch_CoefA(c), &w.Ch_CoefB(c),
                                                                 &w.Ch_CoefC(c), &w.Check_Intel(c), &w.Check_Signed(c),
                                                                 &w.Check_Toggle(c)})
            x->BackColor = colour;
    for (int k = 0; k < CONDITION_SET_COUNT; ++k)
        for (ui::Control* x : std::initializer_list<ui::Control*>{
                 &w.Combo_Ch1(k), &w.Combo_Ch2(k), &w.Combo_Ch3(k), &w.Combo_Cond1(k), &w.Combo_Cond2(k),
                 &w.Combo_Cond3(k), &w.Combo_OpLogique(k), &w.Combo_OpLogique2(k), &w.Seuil1(k), &w.Seuil2(k),
                 &w.Seuil3(k), &w.Delai(k)})
            x->BackColor = colour;
    // Strategy controls are coloured only while the window is visible.
    if (w.Visible)
        for (int s = 0; s < STRATEGY_COUNT; ++s) {
            w.Combo_StratType(s).BackColor = colour;
            w.Check_IGN(s).BackColor = colour;
            w.Check_KILL(s).BackColor = colour;
        }
}

// ---- Reading the controls ----

Strategy Read_Strategy(CANchannels& w, int s) {
    // Strategy s owns condition sets 2s and 2s+1; Write All's captions call them ON and OFF.
    Strategy st;
    st.Type = Index_Of(w, w.Combo_StratType(s));
    st.IGN = Checked_Of(w, w.Check_IGN(s));
    st.KILL = Checked_Of(w, w.Check_KILL(s));
    st.Set[0] = Read_Set(w, 2 * s);
    st.Set[1] = Read_Set(w, 2 * s + 1);
    return st;
}

// Builds a ChannelArea from every control. Each field carries whether its control holds a value,
// which encoding and Blank_Areas use.
ChannelArea Read_Channels(CANchannels& w) {
    ChannelArea a;
    for (int m = 0; m < MESSAGE_COUNT; ++m) {
        CanMessage& msg = a.Messages[static_cast<size_t>(m)];
        // The identifier is kept as typed; Write All checks it with Check_CAN_ID.
        msg.Id = {w.ID_CANmsg(m).Text, w.Holds_Value(w.ID_CANmsg(m))};
        msg.Name = {Text_To_Device(w.Name_CANmsg(m).Text()), w.Holds_Value(w.Name_CANmsg(m))};
    }
    for (int j = 0; j < SPECIAL_COUNT; ++j) {
        if (j == SPECIAL_KILL) continue;
        a.Specials[static_cast<size_t>(j)].Source = Index_Of(w, w.ComboKRM_SpecialCH(j));
        a.Specials[static_cast<size_t>(j)].BitNb = Index_Of(w, w.ComboKRM_BitNb(j));
    }
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        CanChannel& ch = a.Channels[static_cast<size_t>(c)];
        ch.NumMsg = Index_Of(w, w.Ch_NumMsg(c));
        ch.Intel = Checked_Of(w, w.Check_Intel(c));
        ch.Signed = Checked_Of(w, w.Check_Signed(c));
        ch.Toggle = Checked_Of(w, w.Check_Toggle(c));
        ch.BStart = Number_Of(w, w.Ch_BStart(c));
        ch.BLength = Number_Of(w, w.Ch_BLength(c));
        ch.CoefA = Number_Of(w, w.Ch_CoefA(c));
        ch.CoefC = Number_Of(w, w.Ch_CoefC(c));
        ch.CoefB = Number_Of(w, w.Ch_CoefB(c));
        ch.Name = {Text_To_Device(w.Ch_Name(c).Text()), w.Holds_Value(w.Ch_Name(c))};
        // Channels 14 and 15: the Kill special channel's bytes, held when either place holds them.
        Field<int32_t>& def = Channel_Default(a, c);
        def = Number_Of(w, w.Ch_DefVal(c));
        // This lets a Kill special chosen only in the special-channel lists still count the
        // channel default as present.
        if (c == 14) def.Present = def.Present || w.Holds_Value(w.ComboKRM_SpecialCH(SPECIAL_KILL));
        if (c == 15) def.Present = def.Present || w.Holds_Value(w.ComboKRM_BitNb(SPECIAL_KILL));
    }
    for (int s = 0; s < STRATEGY_COUNT; ++s) a.Strategies[static_cast<size_t>(s)] = Read_Strategy(w, s);
    return a;
}

// ---- Write All ----

Channels_Write_All WriteAll_Channels(CANchannels& w, Protocol& P, Write_Refusals& refusals) {
    // Reads the controls, refuses blank areas, then checks every edited identifier and number. It
    // stops if anything was refused; otherwise it builds the blocks, shows the values encoding
    // changed, and restores painted bytes.
    Channels_Write_All out;
    ChannelArea area = Read_Channels(w);
    out.Blank = Blank_Areas(area);
    // Each blank area becomes a refusal; no blocks are built.
    for (const std::string& a : out.Blank) refusals.Add(a, "never read from the device nor loaded from a file");
    if (!out.Blank.empty()) return out;
    const Field_Sources& sources = P.Img.Sources;
    Untouched_Test untouched = Is_Untouched(sources);

    // Edited fields: an identifier or a number as typed.
    for (int m = 0; m < MESSAGE_COUNT; ++m) {
        ui::TextBox& box = w.ID_CANmsg(m);
        // Only edited identifiers are checked; untouched ones are sent as painted.
        if (untouched(box)) continue;
        const std::string caption = "Message " + std::to_string(m + 1) + " ID";
        const std::string t = Trimmed(box.Text());
        // A bare "0x" counts as empty.
        if (t.empty() || t == "0x") {
            refusals.Add(caption, "empty: a CAN identifier is expected");
            continue;
        }
        // Collects Check_CAN_ID's messages instead of showing them, joined by spaces, and answers
        // each one with OK.
        struct Heard : ui::MessageBoxService {
            std::string said;
            int MsgBox(const std::string& text, int, const std::string&) override {
                said += (said.empty() ? "" : " ") + text;
                return ui::vbOK;
            }
        } heard;
        std::string normalised;
        // A failed check is refused with its own words; a passing check that said something is
        // kept as a note in Clamped.
        if (!Check_CAN_ID(t, normalised, heard)) refusals.Add(caption, heard.said);
        else if (!heard.said.empty()) out.Clamped.push_back("\"" + caption + "\": " + heard.said);
    }
    // A number field's caption, its allowed range, and whether the "b"/"h" threshold forms are
    // accepted.
    struct Number {
        ui::TextBox& box;
        std::string caption;
        int32_t lo, hi;
        bool threshold;
    };
    std::vector<Number> numbers;
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        const std::string ch = "Channel " + std::to_string(c + 1);
        numbers.push_back({w.Ch_BStart(c), ch + " start", 0, 63, false});
        numbers.push_back({w.Ch_BLength(c), ch + " length", 1, 16, false});
        numbers.push_back({w.Ch_CoefA(c), ch + " A", -32768, 32767, false});
        numbers.push_back({w.Ch_CoefC(c), ch + " C", -32768, 32767, false});
        numbers.push_back({w.Ch_CoefB(c), ch + " B", -32768, 32767, false});
        // Defaults of channels at or above MESSAGE_COUNT are one byte: 0 to 255.
        numbers.push_back({w.Ch_DefVal(c), ch + " default", c < MESSAGE_COUNT ? -32768 : 0, c < MESSAGE_COUNT ? 32767 : 255, false});
    }
    for (int k = 0; k < CONDITION_SET_COUNT; ++k) {
        // Even sets are ON and odd ones OFF; k = 3 gives "Strategy 2 OFF".
        const std::string set = "Strategy " + std::to_string(k / 2 + 1) + (k % 2 ? " OFF" : " ON");
        numbers.push_back({w.Seuil1(k), set + " threshold 1", -32768, 32767, true});
        numbers.push_back({w.Seuil2(k), set + " threshold 2", -32768, 32767, true});
        numbers.push_back({w.Seuil3(k), set + " threshold 3", -128, 127, true});
        numbers.push_back({w.Delai(k), set + " delay", -32768, 32767, false});
    }
    for (const Number& n : numbers) {
        if (untouched(n.box)) continue;
        const std::optional<double> v = Typed_Field(n.box.Text(), n.threshold);
        if (!v) {
            refusals.Add(n.caption, "\"" + n.box.Text() + "\" is not a number (between " + std::to_string(n.lo) + " and " +
                                        std::to_string(n.hi) + ")");
            continue;
        }
        // An out-of-range number is not refused: it is noted with its clamped value and still goes
        // on to encoding. Example: start 70 gives "set to 63".
        const double r = std::nearbyint(*v);
        if (r < n.lo || r > n.hi)
            out.Clamped.push_back("\"" + n.caption + "\": value out off range. must be between " + std::to_string(n.lo) +
                                  " and " + std::to_string(n.hi) + ": set to " + Num_Text(std::clamp<double>(r, n.lo, n.hi)));
    }
    // Any refusal in the shared list, including ones added before this call, stops here with
    // Blocks empty.
    if (refusals.Any()) return out;

    // Check_CAN_ID has been heard above: the encoders' own messages are not shown again.
    struct Quiet : ui::MessageBoxService {
        int MsgBox(const std::string&, int, const std::string&) override { return ui::vbOK; }
    } quiet;
    // A copy of the area as read, so Show_Sent can see what encoding changed in area.
    const ChannelArea before = area;
    out.Blocks = Write_All_Blocks(area, quiet);
    Show_Sent(w, untouched, before, area);
    // Runs last, on the finished blocks, so untouched cells go out exactly as they were painted.
    Keep_Painted(w, sources, out.Blocks);
    return out;
}

// Sends one Send_Write per block, in order, refilling the shared P.WriteBuffer each time; SaveFile
// is passed through unchanged.
void Send_Blocks(Protocol& P, const std::vector<Param_Block>& blocks, bool SaveFile) {
    for (const Param_Block& b : blocks) {
        Fill_Buffer(b, P.WriteBuffer);
        P.Send_Write(b.Address, static_cast<int>(b.Bytes.size()), P.WriteBuffer, SaveFile);
    }
}

}  // namespace vrx
