/*
 * Turns the parameter image's CAN-input area into ChannelArea records and back into write blocks
 * or a full byte image. Reader fetches cells relative to 0xF00000 and pairs every value with
 * whether all its cells were received; decode uses it to fill the records. The encoders clamp each
 * record in place through Clamp and List_Code, so a caller holding the record sees the values that
 * were sent. Write_All_Blocks and Type_Change_Blocks produce the device writes; encode runs
 * Write_All_Blocks on a copy with a message box that shows nothing, and lays the blocks into a
 * 704-byte buffer.
 */
#include "channels/ChannelMap.h"

#include <algorithm>
#include <stdexcept>

#include "protocol/Cells.h"
#include "protocol/Fields.h"

namespace vrx {

namespace {

// ---- Reading the image ----

class Reader {
public:
    explicit Reader(const Images& img) : img_(img) {}

    // Whether every cell of the bytes address .. address + count - 1 is received.
    bool present(uint32_t address, int count) const {
        for (int i = 0; i < count; ++i) {
            const Image_Cell* c = cell(address + static_cast<uint32_t>(i));
            if (!c || !c->Received) return false;
        }
        return true;
    }
    uint8_t byte(uint32_t address) const {
        // A missing cell reads as 0xFF; the value is still formed, but present() reports it as
        // absent.
        const Image_Cell* c = cell(address);
        return c ? c->Value : 0xFF;
    }
    Field<int32_t> u8(uint32_t address) const { return {byte(address), present(address, 1)}; }
    Field<int32_t> s8(uint32_t address) const {
        // Sign from the top bit, e.g. byte 200 gives 200 - 256 = -56.
        const int b = byte(address);
        return {b >= 128 ? b - 256 : b, present(address, 1)};
    }
    Field<int32_t> s16(uint32_t address) const {
        return {Bytes_To_Int16(byte(address), byte(address + 1)), present(address, 2)};
    }
    Field<bool> bit(uint32_t address, uint8_t mask) const { return {(byte(address) & mask) != 0, present(address, 1)}; }
    Field<std::string> text(uint32_t address, int count) const {
        std::string s;
        // Missing cells become 0xFF characters here; only blanks and tabs are trimmed afterwards,
        // so those characters stay in the text.
        for (int i = 0; i < count; ++i) s += static_cast<char>(byte(address + static_cast<uint32_t>(i)));
        return {Trim(s), present(address, count)};
    }
    template <size_t N>
    Field<std::array<uint8_t, N>> raw(uint32_t address) const {
        Field<std::array<uint8_t, N>> f;
        for (size_t i = 0; i < N; ++i) f.Value[i] = byte(address + static_cast<uint32_t>(i));
        f.Present = present(address, static_cast<int>(N));
        return f;
    }

    // Only ' ' and '\t' count as blanks; a string of blanks alone trims to empty.
    static std::string Trim(const std::string& s) {
        size_t first = 0, last = s.size();
        while (first < last && (s[first] == ' ' || s[first] == '\t')) ++first;
        while (last > first && (s[last - 1] == ' ' || s[last - 1] == '\t')) --last;
        return s.substr(first, last - first);
    }

private:
    const Image_Cell* cell(uint32_t address) const {
        // Parameter-image cells are numbered from 0xF00000, so 0xF00104 is cell 0x104; an address
        // below that base has no cell.
        return address < 0xF00000 ? nullptr : img_.Param_Cell(static_cast<int64_t>(address - 0xF00000));
    }
    const Images& img_;
};

// ---- Clamps ----

int32_t Clamp(Field<int32_t>& f, int32_t lo, int32_t hi) {
    // Written back into the field so the record shows the value actually encoded.
    f.Value = std::clamp(f.Value, lo, hi);
    return f.Value;
}

// A list index outside 0..count-1 becomes 0, the item its list shows.
int32_t List_Code(Field<int32_t>& f, int count) {
    // Example: a message index of 15 with count 15 becomes 0, and so does -1.
    if (f.Value < 0 || f.Value >= count) f.Value = 0;
    return f.Value;
}

void Put16(uint8_t* out, int32_t v) {
    // Big-endian two's complement; callers clamp to -32768..32767 first. Example: -2 gives 0xFFFE,
    // so out[0] = 0xFF and out[1] = 0xFE.
    const int32_t w = v < 0 ? v + 0x10000 : v;
    out[0] = static_cast<uint8_t>(w >> 8);
    out[1] = static_cast<uint8_t>(w & 0xFF);
}

// A type outside 0..4 is handled as 0 ("Std"), so byte +13 is then treated as the second operator.
int32_t Effective_Type(int32_t type) { return type >= 0 && type < STRAT_TYPE_COUNT ? type : 0; }

// Check_CAN_ID's messages go nowhere.
class SilentMsgBox : public ui::MessageBoxService {
public:
    // Answers vbOK to every message, so a refused identifier only drops its block and nothing is
    // shown.
    int MsgBox(const std::string&, int, const std::string&) override { return ui::vbOK; }
};

template <size_t N>
Param_Block Block(uint32_t address, const std::array<uint8_t, N>& bytes) {
    return {address, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

}  // namespace

// ---- Addresses and accessors ----

uint32_t Channel_Default_Address(int c) {
    // Example: c = 3 gives 0xF00100 + 48 + 4 = 0xF00134; c = 14 and c = 15 give 0xF001E4 and
    // 0xF001E5.
    if (c >= 0 && c < MESSAGE_COUNT) return Message_Address(c) + 4;
    if (c == 14 || c == 15) return Special_Address(SPECIAL_KILL) + static_cast<uint32_t>(c - 14);
    throw std::out_of_range("no channel " + std::to_string(c));
}

Field<int32_t>& Channel_Default(ChannelArea& area, int c) {
    if (c >= 0 && c < MESSAGE_COUNT) return area.Messages[static_cast<size_t>(c)].Default;
    // Channels 14 and 15 have no message record: their one-byte defaults are the Kill special
    // channel's source and bit bytes.
    if (c == 14) return area.Specials[SPECIAL_KILL].Source;
    if (c == 15) return area.Specials[SPECIAL_KILL].BitNb;
    throw std::out_of_range("no channel " + std::to_string(c));
}

const Field<int32_t>& Channel_Default(const ChannelArea& area, int c) {
    return Channel_Default(const_cast<ChannelArea&>(area), c);
}

ConditionSet& Condition_Set(ChannelArea& area, int k) {
    if (k < 0 || k >= CONDITION_SET_COUNT) throw std::out_of_range("no condition set " + std::to_string(k));
    // Example: k = 5 is strategy 2's OFF set (Set[1]), whose bytes start at 0xF00300 + 80 =
    // 0xF00350.
    return area.Strategies[static_cast<size_t>(k / 2)].Set[static_cast<size_t>(k % 2)];
}

const ConditionSet& Condition_Set(const ChannelArea& area, int k) {
    return Condition_Set(const_cast<ChannelArea&>(area), k);
}

// ---- Decoding ----

ChannelArea decode(const Images& img) {
    const Reader r(img);
    ChannelArea a;
    for (int m = 0; m < MESSAGE_COUNT; ++m) {
        const uint32_t at = Message_Address(m);
        CanMessage& msg = a.Messages[static_cast<size_t>(m)];
        // The text is built from all four bytes, but it counts as present only when all four cells
        // were received.
        msg.Id = {CAN_ID_Bytes_To_Text(r.byte(at), r.byte(at + 1), r.byte(at + 2), r.byte(at + 3)), r.present(at, 4)};
        msg.Default = r.s16(at + 4);
        msg.Spare = r.raw<2>(at + 6);
        msg.Name = r.text(at + 8, MESSAGE_NAME_LENGTH);
    }
    for (int j = 0; j < SPECIAL_COUNT; ++j) {
        a.Specials[static_cast<size_t>(j)].Source = r.u8(Special_Address(j));
        a.Specials[static_cast<size_t>(j)].BitNb = r.u8(Special_Address(j) + 1);
    }
    a.Unused = r.raw<UNUSED_SIZE>(UNUSED_ADDRESS);
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        const uint32_t at = Channel_Address(c);
        CanChannel& ch = a.Channels[static_cast<size_t>(c)];
        // Only the low nibble is the message index (0..15); bits 16, 32 and 64 of the same byte
        // become the three flags below.
        ch.NumMsg = {r.byte(at) & 0x0F, r.present(at, 1)};
        ch.Intel = r.bit(at, 16);
        ch.Signed = r.bit(at, 32);
        ch.Toggle = r.bit(at, 64);
        ch.BStart = r.u8(at + 1);
        ch.BLength = r.u8(at + 2);
        // The coefficients lie in the order A, C, B at +3, +5, +7, not in alphabetical order.
        ch.CoefA = r.s16(at + 3);
        ch.CoefC = r.s16(at + 5);
        ch.CoefB = r.s16(at + 7);
        ch.Name = r.text(at + 9, CHANNEL_NAME_LENGTH);
    }
    for (int s = 0; s < STRATEGY_COUNT; ++s) {
        Strategy& st = a.Strategies[static_cast<size_t>(s)];
        st.Type = r.u8(Strategy_Address(s));
        // The flags byte sits at +16 of the strategy, between the ON set (+1..+15) and the OFF set
        // (+17..+31).
        st.IGN = r.bit(Strategy_Address(s) + 16, 1);
        st.KILL = r.bit(Strategy_Address(s) + 16, 2);
        for (int h = 0; h < 2; ++h) {
            const uint32_t at = Condition_Set_Address(2 * s + h);
            ConditionSet& set = st.Set[static_cast<size_t>(h)];
            set.Ch1 = r.u8(at + 1);
            set.Cond1 = r.u8(at + 2);
            set.Seuil1 = r.s16(at + 3);
            set.Ch2 = r.u8(at + 5);
            set.Cond2 = r.u8(at + 6);
            set.Seuil2 = r.s16(at + 7);
            set.OpLogique = r.u8(at + 9);
            set.Ch3 = r.u8(at + 10);
            set.Cond3 = r.u8(at + 11);
            set.Seuil3 = r.s8(at + 12);
            set.OpLogique2 = r.u8(at + 13);
            // Both fields take byte +13; which of them is encoded back depends on the strategy
            // type.
            set.TrueTable = r.u8(at + 13);
            set.Delai = r.s16(at + 14);
        }
    }
    return a;
}

int List_Index_For(int32_t value, int count, bool& outOfRange) {
    // outOfRange is only ever set, never cleared, so one flag can collect the result of many
    // calls.
    if (value >= 0 && value < count) return value;
    outOfRange = true;
    return 0;
}

bool Out_Of_Range_Found(const ChannelArea& area, int messageCount) {
    bool out = false;
    const auto check = [&](const Field<int32_t>& f, int count) {
        // Absent fields are skipped, since an unread value has nothing to show.
        if (f.Present) List_Index_For(f.Value, count, out);
    };
    for (const CanChannel& ch : area.Channels) check(ch.NumMsg, messageCount);
    for (const Strategy& st : area.Strategies) {
        check(st.Type, STRAT_TYPE_COUNT);
        // A type that is out of range is shown as "Std": its sets read as operators.
        const bool trueTable = st.Type.Present && st.Type.Value == STRAT_TRUE_TABLE;
        for (const ConditionSet& set : st.Set) {
            check(set.Ch1, COND_CHANNEL_COUNT);
            check(set.Ch2, COND_CHANNEL_COUNT);
            check(set.Ch3, COND_CHANNEL_COUNT);
            check(set.Cond1, COMPARISON_COUNT);
            check(set.Cond2, COMPARISON_COUNT);
            check(set.Cond3, COMPARISON_COUNT);
            check(set.OpLogique, OPERATOR_COUNT);
            if (!trueTable) check(set.OpLogique2, OPERATOR_COUNT);
        }
    }
    return out;
}

// ---- Encoding ----

std::vector<uint8_t> Encode_Name(std::string& name, int length) {
    std::string t = Reader::Trim(name);
    // Keeps the rightmost characters and trims again, since the cut may start on a blank. Example:
    // "Gear  1234567" with length 8 keeps " 1234567", then "1234567", padded with one blank.
    if (static_cast<int>(t.size()) > length) t = Reader::Trim(t.substr(t.size() - static_cast<size_t>(length)));
    name = t;
    std::vector<uint8_t> out(static_cast<size_t>(length), ' ');
    std::copy(t.begin(), t.end(), out.begin());
    return out;
}

std::vector<uint8_t> Encode_CAN_ID(std::string& id, ui::MessageBoxService& msg) {
    std::string normalised;
    // On refusal id is left untouched and the empty result tells Write_All_Blocks to skip this
    // message's identifier.
    if (!Check_CAN_ID(Reader::Trim(id), normalised, msg)) return {};
    id = normalised;
    const Data_Buffer b = Parse_ID_Text(normalised);
    // The parsed buffer is 1-based, so its bytes 1..4 are the identifier bytes in order.
    return {b(1), b(2), b(3), b(4)};
}

std::array<uint8_t, 16> Encode_Channel(CanChannel& ch) {
    std::array<uint8_t, 16> out{};
    // Example: message index 3 with Intel and signed set gives 3 + 16 + 32 = 51; index 15 is first
    // reset to 0 by List_Code.
    out[0] = static_cast<uint8_t>(List_Code(ch.NumMsg, MESSAGE_LIST_MAX) + (ch.Intel.Value ? 16 : 0) +
                                  (ch.Signed.Value ? 32 : 0) + (ch.Toggle.Value ? 64 : 0));
    out[1] = static_cast<uint8_t>(Clamp(ch.BStart, 0, 63));
    out[2] = static_cast<uint8_t>(Clamp(ch.BLength, 1, 16));
    Put16(&out[3], Clamp(ch.CoefA, -32768, 32767));
    Put16(&out[5], Clamp(ch.CoefC, -32768, 32767));
    Put16(&out[7], Clamp(ch.CoefB, -32768, 32767));
    const std::vector<uint8_t> name = Encode_Name(ch.Name.Value, CHANNEL_NAME_LENGTH);
    std::copy(name.begin(), name.end(), out.begin() + 9);
    return out;
}

std::array<uint8_t, 2> Encode_Default(Field<int32_t>& value) {
    std::array<uint8_t, 2> out{};
    Put16(out.data(), Clamp(value, -32768, 32767));
    return out;
}

std::array<uint8_t, 6> Encode_Specials(SpecialChannels& specials) {
    std::array<uint8_t, 6> out{};
    for (size_t j = 0; j < specials.size(); ++j) {
        // Source and bit of special j go to bytes 2j and 2j + 1, so Kill (j = 2) fills bytes 4 and
        // 5, the defaults of channels 14 and 15.
        out[2 * j] = static_cast<uint8_t>(Clamp(specials[j].Source, 0, 255));
        out[2 * j + 1] = static_cast<uint8_t>(Clamp(specials[j].BitNb, 0, 255));
    }
    return out;
}

uint8_t Encode_Byte13(ConditionSet& set, int32_t type) {
    // A truth table is any byte value 0..255, while the second operator is limited to list codes
    // 0..6.
    if (Effective_Type(type) == STRAT_TRUE_TABLE) return static_cast<uint8_t>(Clamp(set.TrueTable, 0, 255));
    return static_cast<uint8_t>(List_Code(set.OpLogique2, OPERATOR_COUNT));
}

std::array<uint8_t, 15> Encode_Condition_Set(ConditionSet& set, int32_t type) {
    // A 16-byte record indexed by the set's own offsets keeps the indices equal to the map's
    // offsets; byte +0 is dropped at the end, leaving 15 bytes.
    std::array<uint8_t, 16> rec{};  // indexed by the offset in the set; +0 is not the set's
    rec[1] = static_cast<uint8_t>(List_Code(set.Ch1, COND_CHANNEL_COUNT));
    rec[2] = static_cast<uint8_t>(List_Code(set.Cond1, COMPARISON_COUNT));
    Put16(&rec[3], Clamp(set.Seuil1, -32768, 32767));
    rec[5] = static_cast<uint8_t>(List_Code(set.Ch2, COND_CHANNEL_COUNT));
    rec[6] = static_cast<uint8_t>(List_Code(set.Cond2, COMPARISON_COUNT));
    Put16(&rec[7], Clamp(set.Seuil2, -32768, 32767));
    rec[9] = static_cast<uint8_t>(List_Code(set.OpLogique, OPERATOR_COUNT));
    rec[10] = static_cast<uint8_t>(List_Code(set.Ch3, COND_CHANNEL_COUNT));
    rec[11] = static_cast<uint8_t>(List_Code(set.Cond3, COMPARISON_COUNT));
    const int32_t s3 = Clamp(set.Seuil3, -128, 127);
    // The third threshold is a single signed byte: -5 is stored as 251.
    rec[12] = static_cast<uint8_t>(s3 < 0 ? s3 + 256 : s3);
    rec[13] = Encode_Byte13(set, type);
    Put16(&rec[14], Clamp(set.Delai, -32768, 32767));
    std::array<uint8_t, 15> out{};
    std::copy(rec.begin() + 1, rec.end(), out.begin());
    return out;
}

std::array<uint8_t, 32> Encode_Strategy(Strategy& st) {
    std::array<uint8_t, 32> out{};
    // The type is clamped before the sets are encoded, so st.Type.Value passed below is already
    // 0..4.
    out[0] = static_cast<uint8_t>(List_Code(st.Type, STRAT_TYPE_COUNT));
    out[16] = static_cast<uint8_t>((st.IGN.Value ? 1 : 0) + (st.KILL.Value ? 2 : 0));
    for (size_t h = 0; h < 2; ++h) {
        const std::array<uint8_t, 15> set = Encode_Condition_Set(st.Set[h], st.Type.Value);
        // Set h goes to bytes 16h + 1 onward: the ON set to 1..15 and the OFF set to 17..31, which
        // leaves byte 16 for the flags.
        std::copy(set.begin(), set.end(), out.begin() + static_cast<std::ptrdiff_t>(16 * h + 1));
    }
    return out;
}

void Fill_Buffer(const Param_Block& block, Data_Buffer& buf) {
    for (size_t i = 0; i < block.Bytes.size(); ++i) buf(static_cast<int>(i) + 1) = block.Bytes[i];
}

std::vector<Param_Block> Write_All_Blocks(ChannelArea& area, ui::MessageBoxService& msg) {
    std::vector<Param_Block> blocks;
    for (int m = 0; m < MESSAGE_COUNT; ++m) {
        CanMessage& cm = area.Messages[static_cast<size_t>(m)];
        std::vector<uint8_t> id = Encode_CAN_ID(cm.Id.Value, msg);
        // A refused identifier drops only its four bytes; the default and name of that message are
        // still written.
        if (!id.empty()) blocks.push_back({Message_Address(m), std::move(id)});
        blocks.push_back(Block(Message_Address(m) + 4, Encode_Default(cm.Default)));
        blocks.push_back({Message_Address(m) + 8, Encode_Name(cm.Name.Value, MESSAGE_NAME_LENGTH)});
    }
    // One six-byte block covers all three special channels, including the defaults of channels 14
    // and 15.
    blocks.push_back(Block(SPECIALS_ADDRESS, Encode_Specials(area.Specials)));
    for (int c = 0; c < CHANNEL_COUNT; ++c)
        blocks.push_back(Block(Channel_Address(c), Encode_Channel(area.Channels[static_cast<size_t>(c)])));
    for (int s = 0; s < STRATEGY_COUNT; ++s)
        blocks.push_back(Block(Strategy_Address(s), Encode_Strategy(area.Strategies[static_cast<size_t>(s)])));
    return blocks;
}

std::vector<Param_Block> Type_Change_Blocks(Strategy& st, int s) {
    if (s < 0 || s >= STRATEGY_COUNT) throw std::out_of_range("no strategy " + std::to_string(s));
    std::vector<Param_Block> blocks;
    // List_Code clamps the type first, so Effective_Type below sees a value in 0..4.
    blocks.push_back({Strategy_Address(s), {static_cast<uint8_t>(List_Code(st.Type, STRAT_TYPE_COUNT))}});
    // Byte +13 of a set goes only when the new type's field holds a value: a
    // set never read, loaded or typed keeps what the device has there.
    const bool table = Effective_Type(st.Type.Value) == STRAT_TRUE_TABLE;
    for (int h = 0; h < 2; ++h) {
        ConditionSet& set = st.Set[static_cast<size_t>(h)];
        // Picks whichever field byte +13 means under the new type; an ON or OFF set lacking it
        // adds no block.
        if (!(table ? set.TrueTable.Present : set.OpLogique2.Present)) continue;
        blocks.push_back({Condition_Set_Address(2 * s + h) + 13, {Encode_Byte13(set, st.Type.Value)}});
    }
    return blocks;
}

std::vector<std::string> Blank_Areas(const ChannelArea& a) {
    std::vector<std::string> blank;
    bool ok = true;
    // Any message with a missing identifier, default or name marks the whole message area as
    // blank.
    for (const CanMessage& m : a.Messages) ok = ok && m.Id.Present && m.Default.Present && m.Name.Present;
    if (!ok) blank.push_back("CAN Frame ID filter");
    ok = true;
    for (const SpecialChannel& sc : a.Specials) ok = ok && sc.Source.Present && sc.BitNb.Present;
    if (!ok) blank.push_back("Special channels");
    ok = true;
    for (const CanChannel& ch : a.Channels)
        ok = ok && ch.NumMsg.Present && ch.Intel.Present && ch.Signed.Present && ch.Toggle.Present && ch.BStart.Present &&
             ch.BLength.Present && ch.CoefA.Present && ch.CoefC.Present && ch.CoefB.Present && ch.Name.Present;
    if (!ok) blank.push_back("Channels descriptions");
    for (int s = 0; s < STRATEGY_COUNT; ++s) {
        const Strategy& st = a.Strategies[static_cast<size_t>(s)];
        // ok is reset for each strategy, so each strategy is reported on its own.
        ok = st.Type.Present && st.IGN.Present && st.KILL.Present;
        for (const ConditionSet& set : st.Set) {
            // As in encoding, byte +13 must be present in the meaning the effective type gives it.
            const bool byte13 = Effective_Type(st.Type.Value) == STRAT_TRUE_TABLE ? set.TrueTable.Present : set.OpLogique2.Present;
            ok = ok && set.Ch1.Present && set.Cond1.Present && set.Seuil1.Present && set.Ch2.Present && set.Cond2.Present &&
                 set.Seuil2.Present && set.OpLogique.Present && set.Ch3.Present && set.Cond3.Present && set.Seuil3.Present &&
                 byte13 && set.Delai.Present;
        }
        if (!ok) blank.push_back("Strategy " + std::to_string(s + 1));
    }
    return blank;
}

std::vector<uint8_t> encode(const ChannelArea& area) {
    // The encoders clamp in place, so working on a copy leaves the caller's area unchanged.
    ChannelArea copy = area;
    SilentMsgBox silent;
    // Every byte no block writes stays 0xFF, such as a refused identifier or absent spare and
    // unused bytes.
    std::vector<uint8_t> out(static_cast<size_t>(CHANNEL_AREA_SIZE), 0xFF);
    const auto put = [&](uint32_t address, const auto& bytes) {
        // Offsets are taken from 0xF00100, so 0xF00200 lands at index 256.
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(address - CHANNEL_AREA_FIRST));
    };
    for (const Param_Block& b : Write_All_Blocks(copy, silent)) put(b.Address, b.Bytes);
    // Spare and unused bytes are never written to the device, but the image keeps them when they
    // were present.
    for (int m = 0; m < MESSAGE_COUNT; ++m)
        if (copy.Messages[static_cast<size_t>(m)].Spare.Present) put(Message_Address(m) + 6, copy.Messages[static_cast<size_t>(m)].Spare.Value);
    if (copy.Unused.Present) put(UNUSED_ADDRESS, copy.Unused.Value);
    return out;
}

}  // namespace vrx
