/*
 * Parses a comma-separated value descriptor and converts between a scaled value and its 1..4 image
 * bytes, most significant first. Parse_Descriptor reads the fields in the order address, size,
 * factor, offset, min, max, decimals. Convert_Descriptor_Value writes first in mode 1 and then
 * reads the cells back, whatever the mode. The descriptor's address, or 0xF00000 and above,
 * selects the parameter image through Cell_At.
 */
#include "protocol/Descriptor.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "protocol/Fields.h"

namespace vrx {

namespace {

constexpr int64_t PARAM_BASE = 0xF00000;

int64_t Rounded(double v, int64_t lo, int64_t hi) {
    // A NaN gives 0, not lo.
    if (std::isnan(v)) return 0;
    const double r = std::nearbyint(v);
    if (r <= static_cast<double>(lo)) return lo;
    if (r >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(r);
}

// The cell of byte `b` of a value at a device address: memory below
// 0xF00000, parameters from there on; nullptr (reported) outside the images.
Image_Cell* Cell_At(Images& img, int64_t address, int b) {
    if (address < PARAM_BASE) return img.Mem_Cell(address + b);
    return img.Param_Cell(address - PARAM_BASE + b);
}

}  // namespace

Value_Descriptor Parse_Descriptor(const std::string& descriptor) {
    std::vector<std::string_view> f;
    std::string_view s(descriptor);
    // Each comma ends a field, so an empty descriptor yields one empty field and a trailing comma
    // yields a trailing empty field.
    for (;;) {
        const size_t comma = s.find(',');
        f.push_back(s.substr(0, comma));
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
    }
    // Missing trailing fields are padded as empty views, so fields 0..6 can always be indexed.
    f.resize(std::max<size_t>(f.size(), 7));
    Value_Descriptor d;
    d.Address = static_cast<int32_t>(Rounded(Leading_Number(f[0]), INT32_MIN, INT32_MAX));
    // Size is clamped to 1..4, which keeps the cells[4] array below large enough.
    d.Size = static_cast<uint8_t>(Rounded(Leading_Number(f[1]), 1, 4));
    d.Factor = Leading_Number(f[2]);
    d.Offset = static_cast<int16_t>(Rounded(Leading_Number(f[3]), INT16_MIN, INT16_MAX));
    d.Min = Leading_Number(f[4]);
    d.Max = Leading_Number(f[5]);
    d.Decimals = static_cast<uint8_t>(Rounded(Leading_Number(f[6]), 0, 255));
    return d;
}

// Returns the read-back text. In mode 1, value is updated to the clamped value and address may be
// replaced before the read.
std::string Convert_Descriptor_Value(Images& img, uint8_t mode, double& value, int32_t& address,
                                     const std::string& descriptor,
                                     const std::function<void(const std::string&)>& addTextErreur) {
    const Value_Descriptor d = Parse_Descriptor(descriptor);
    const auto log = [&](const std::string& line) {
        if (addTextErreur) addTextErreur(line);
    };
    // full is 256 to the power Size, e.g. 65536 for two bytes.
    const double full = std::pow(256.0, d.Size);

    if (mode == 1) {
        if (value < d.Min) {
            value = d.Min;
            log("Value truncated to min : " + Str(d.Min));
        }
        if (value > d.Max) {
            value = d.Max;
            log("Value truncated to max : " + Str(d.Max));
        }
        // For example, a value of 12.5 with factor 0.1 and offset 0 gives raw 125.
        double raw = (value - d.Offset) / d.Factor;
        if (!std::isfinite(raw)) raw = 0;  // a factor of 0 has no raw value
        // A signed descriptor wraps a negative raw value into two's complement, e.g. -1 with Size
        // 2 becomes 65535.
        if (d.Min < 0 && raw < 0) raw += full;
        // A value that does not lie wholly inside an image is not written at all.
        Image_Cell* cells[4] = {};
        bool inside = true;
        // The lookup stops at the first missing cell, and inside then stays false for every byte.
        for (int b = 0; b < d.Size && inside; ++b) inside = (cells[b] = Cell_At(img, address, b)) != nullptr;
        for (int b = 0; b < d.Size; ++b) {
            const int64_t weight = int64_t{1} << (8 * (d.Size - 1 - b));
            // Each byte is found by dividing the rounded remainder by the byte's weight, e.g. raw
            // 65535 with Size 2 gives 255, leaving 255 for the second byte.
            int64_t byte = Rounded(raw, -(int64_t{1} << 40), int64_t{1} << 40) / weight;
            if (byte > 255) {
                byte = 255;
                log("Value truncated : " + Str(d.Max));
            }
            if (byte < 0) byte = 0;  // below the raw range: the lowest byte
            if (inside) {
                cells[b]->Value = static_cast<uint8_t>(byte);
                // Only memory cells get their Received flag set; parameter cells keep theirs.
                if (address < PARAM_BASE) cells[b]->Received = true;
            }
            raw -= static_cast<double>(byte * weight);
        }
    }

    // An address beyond the parameter range is replaced by the descriptor's address for the
    // read-back.
    if (address > 0xF0FFFF) address = d.Address;

    double raw = 0;
    for (int b = 0; b < d.Size; ++b) {
        const Image_Cell* c = Cell_At(img, address, b);
        if (!c) return {};
        raw = raw * 256 + c->Value;
    }
    // For a signed descriptor, a raw value of half the range or more is negative, e.g. 65535 with
    // Size 2 reads as -1.
    if (d.Min < 0 && raw >= full / 2) raw -= full;
    double v = d.Factor * raw + d.Offset;
    if (v < d.Min) {
        v = d.Min;
        log("Value truncated to min : " + Str(d.Min));
    }
    if (v > d.Max) {
        v = d.Max;
        log("Value truncated to max : " + Str(d.Max));
    }
    // No decimals gives Num_Text, 1..4 decimals give fixed-point text, and more than 4 give the
    // empty text.
    if (d.Decimals == 0) return Num_Text(v);
    if (d.Decimals <= 4) return Format_Fixed(v, d.Decimals);
    return {};
}

}  // namespace vrx
