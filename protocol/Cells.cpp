/*
 * Converts between groups of cells in the parameter or memory image and decimal text, numbers,
 * blank-padded text and CAN identifiers. Each number reader gathers its cells through Read_Cells
 * and combines them most significant first. Writers reach single cells through Param_Cell or
 * Mem_Cell and text ranges through Param_Range. Text passes through Device_To_Text on the way out
 * and Text_To_Device on the way in. Writes set each cell's Received flag, and Get_Param_Text
 * clears the flags of the cells it reads.
 */
#include "protocol/Cells.h"

#include "protocol/Text.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "protocol/Fields.h"

namespace vrx {

namespace {

// The values of n cells from index, or false (reported) when one lies outside.
template <size_t N>
bool Read_Cells(const Images& img, int index, std::array<uint32_t, N>& v) {
    // Entries are filled in order, so on failure the earlier ones are already set; every caller
    // discards v then.
    for (size_t i = 0; i < N; ++i) {
        // Widening to int64_t before adding keeps index + i from overflowing int when index is
        // near INT_MAX.
        const Image_Cell* c = img.Param_Cell(int64_t{index} + static_cast<int64_t>(i));
        if (!c) return false;
        v[i] = c->Value;
    }
    return true;
}

// Four cells of an identifier; nothing is written unless all four lie inside.
template <typename CellAt>
void Put_CAN_ID(const std::string& text, CellAt cellAt) {
    // All four cells are looked up before any byte is computed, so a missing fourth cell leaves
    // the first three unchanged.
    std::array<Image_Cell*, 4> cells{};
    for (size_t i = 0; i < 4; ++i)
        if (!(cells[i] = cellAt(static_cast<int64_t>(i)))) return;
    // The first two characters are dropped without checking that they are "0x"; a text of two
    // characters or fewer leaves s empty.
    const std::string_view s = text.size() > 2 ? std::string_view(text).substr(2) : std::string_view();
    // substr clamps at the end, so a trailing lone digit yields a one-character view rather than a
    // pair.
    const auto pair = [&](size_t pos) { return pos < s.size() ? s.substr(pos, 2) : std::string_view(); };
    std::array<uint8_t, 4> b{};
    // Three digits are the 11-bit form: the first digit alone goes to byte 2 and the last two to
    // byte 3, e.g. "0x7FF" gives {0, 0, 0x07, 0xFF}.
    if (s.size() == 3) {
        b = {0, 0, static_cast<uint8_t>(Hex_Digits_Value(s.substr(0, 1))), static_cast<uint8_t>(Hex_Digits_Value(s.substr(1)))};
    } else {
        // Otherwise the digits are read in pairs and bit 7 of the first byte marks the 29-bit
        // form, e.g. "0x1ABCDEF0" gives {0x9A, 0xBC, 0xDE, 0xF0}.
        b = {static_cast<uint8_t>(Hex_Digits_Value(pair(0)) | 0x80), static_cast<uint8_t>(Hex_Digits_Value(pair(2))),
             static_cast<uint8_t>(Hex_Digits_Value(pair(4))), static_cast<uint8_t>(Hex_Digits_Value(pair(6)))};
    }
    for (size_t i = 0; i < 4; ++i) {
        cells[i]->Value = b[i];
        cells[i]->Received = true;
    }
}

}  // namespace

std::string Get_Param_Int16_Text(const Images& img, int index) {
    std::array<uint32_t, 2> v{};
    if (!Read_Cells(img, index, v)) return {};
    // A word of 0x8000 or more is negative in two's complement, e.g. cells {0xFF, 0xFE} give
    // 65534, read as -2.
    const int32_t w = static_cast<int32_t>(v[0] * 256 + v[1]);
    return Num_Text(w >= 0x8000 ? w - 0x10000 : w);
}

std::string Get_Param_UInt16_Text(const Images& img, int index) {
    std::array<uint32_t, 2> v{};
    if (!Read_Cells(img, index, v)) return {};
    return Num_Text(v[0] * 256 + v[1]);
}

std::string Get_Param_Int32_Text(Images& img, int index) {
    std::array<uint32_t, 4> v{};
    if (!Read_Cells(img, index, v)) return {};
    if (v[0] & 0x80) {
        // The first cell is overwritten with 127, so the image afterwards holds the saturated
        // value that is reported.
        img.Image_Param[static_cast<size_t>(index)].Value = 127;
        return "2147483647";
    }
    // With bit 7 of the first cell clear, the combined value fits in int32_t.
    return Num_Text((v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3]);
}

std::string Get_Param_Time_Text(const Images& img, int index) {
    std::array<uint32_t, 3> v{};
    if (!Read_Cells(img, index, v)) return {};
    // Three cells form a 24-bit count of seconds, e.g. {0x00, 0x0E, 0x10} is 3600, giving
    // "1h0mn0s".
    const uint32_t s = (v[0] << 16) | (v[1] << 8) | v[2];
    return Num_Text(s / 3600) + "h" + Num_Text((s % 3600) / 60) + "mn" + Num_Text(s % 60) + "s";
}

std::string Get_Param_Int8_Text(const Images& img, int index) {
    std::array<uint32_t, 1> v{};
    if (!Read_Cells(img, index, v)) return {};
    const int b = static_cast<int>(v[0]);
    // A byte of 200 reads as -56.
    return Num_Text(b >= 128 ? b - 256 : b);
}

std::string Get_Param_Text(Images& img, int start, int count) {
    std::string s;
    int64_t lo = 0, hi = 0;
    // Param_Range clips start..start+count to the image and gives the half-open range lo..hi that
    // the loop walks.
    img.Param_Range(start, count, lo, hi);
    for (int64_t i = lo; i < hi; ++i) {
        Image_Cell& c = img.Image_Param[static_cast<size_t>(i)];
        s += static_cast<char>(c.Value);
        c.Received = false;
    }
    // An empty or all-blank range gives the empty text.
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return Device_To_Text(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

void Put_Param_Byte(Images& img, uint8_t value, int index) {
    if (Image_Cell* c = img.Param_Cell(index)) {
        c->Value = value;
        c->Received = true;
    }
}

namespace {
void Put_Param_Word(Images& img, uint32_t word, int index) {
    Image_Cell* hi = img.Param_Cell(index);
    // Both cells must exist before either is written, so a word at the last cell of the image is
    // not half written.
    Image_Cell* lo = img.Param_Cell(int64_t{index} + 1);
    if (!hi || !lo) return;
    hi->Value = static_cast<uint8_t>(word >> 8);
    lo->Value = static_cast<uint8_t>(word);
    hi->Received = lo->Received = true;
}
}  // namespace

void Put_Param_Int16(Images& img, int32_t value, int index) {
    value = std::clamp<int32_t>(value, -32768, 32767);
    // A negative value becomes its 16-bit two's complement, e.g. -1 goes to 0xFFFF.
    Put_Param_Word(img, static_cast<uint32_t>(value < 0 ? value + 0x10000 : value), index);
}

void Put_Param_UInt16(Images& img, int32_t value, int index) {
    Put_Param_Word(img, static_cast<uint32_t>(std::clamp<int32_t>(value, 0, 0xFFFF)), index);
}

void Put_Param_Text(Images& img, const std::string& utf8, int length, int start) {
    const std::string text = Text_To_Device(utf8);
    int64_t lo = 0, hi = 0;
    img.Param_Range(start, length, lo, hi);
    for (int64_t i = lo; i < hi; ++i) {
        Image_Cell& c = img.Image_Param[static_cast<size_t>(i)];
        // k counts from the requested start, not from lo, so a range clipped at its low end still
        // puts each character in its own cell.
        const size_t k = static_cast<size_t>(i - start);
        // Cells past the end of the converted text are filled with blanks (32).
        c.Value = k < text.size() ? static_cast<uint8_t>(text[k]) : 32;
        c.Received = true;
    }
}

void Put_Param_CAN_ID(Images& img, const std::string& text, int index) {
    // Offsets 0..3 are taken from index in the parameter image; the memory variant below does the
    // same through Mem_Cell.
    Put_CAN_ID(text, [&](int64_t i) { return img.Param_Cell(int64_t{index} + i); });
}

void Put_Memoire_CAN_ID(Images& img, const std::string& text, int32_t index) {
    Put_CAN_ID(text, [&](int64_t i) { return img.Mem_Cell(int64_t{index} + i); });
}

std::string CAN_ID_Bytes_To_Text(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    if (b0 & 0x80) {
        // Only the low five bits of b0 belong to the 29-bit value, e.g. {0x9A, 0xBC, 0xDE, 0xF0}
        // gives 0x1ABCDEF0, printed as 8 digits.
        int32_t v = static_cast<int32_t>((uint32_t{b0 & 0x1Fu} << 24) | (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | b3);
        return "0x" + Long_To_Hex(v, 8);
    }
    // Without bit 7, b0 and b1 are ignored and only the low three bits of b2 are used, e.g. {0, 0,
    // 0x07, 0xFF} gives 0x7FF, printed as 3 digits.
    int32_t v = (b2 & 7) * 256 + b3;
    return "0x" + Long_To_Hex(v, 3);
}

}  // namespace vrx
