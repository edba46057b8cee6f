/*
 * Keeps the host's byte images of the device's parameter and memory areas, with their edit copies,
 * and bounds-checks every indexed access. Clip turns a requested range into the part that lies
 * inside an image and reports any overflow through Debug; the range operations use it, and the
 * single-cell accessors make the same check. Set_Pending and Clear_Pending split device addresses
 * between the parameter image (from 0xF00000) and the memory image (up to 0xFFFF). Each cell's
 * Modified flag comes from comparing it with its edit copy, so it is current only after
 * Update_Modified_Params or Update_Modified_Mem has run.
 */
#include "protocol/Images.h"

#include <algorithm>
#include <utility>

#include "protocol/Fields.h"

namespace vrx {

namespace {
constexpr uint32_t PARAM_BASE = 0xF00000;
}  // namespace

Images::Images() {
    Init_Image_Param(false);
    Init_Image_Memoire(false);
    Init_Header();
}

void Images::Report(const char* image, int64_t index) const {
    if (Debug) Debug(std::string(image) + " index out of range:" + Str(static_cast<double>(index)));
}

// A zero or negative count gives lo = hi = 0 and counts as inside the image. Otherwise the range
// is clamped to 0..size and the first index outside it is reported. With PARAM_SIZE 1024, first
// 1020 and count 10 give lo 1020, hi 1024, a report of 1024 and false. First -3 with count 5 gives
// lo 0, hi 2 and a report of -3.
bool Images::Clip(const char* image, int64_t size, int64_t first, int64_t count, int64_t& lo, int64_t& hi) const {
    if (count <= 0) {
        lo = hi = 0;
        return true;
    }
    const int64_t end = first + count;
    lo = std::clamp<int64_t>(first, 0, size);
    hi = std::clamp<int64_t>(end, 0, size);
    if (hi < lo) hi = lo;
    if (first < 0 || end > size) {
        Report(image, first < 0 ? first : std::max(first, size));
        return false;
    }
    return true;
}

bool Images::Param_Range(int64_t first, int64_t count, int64_t& lo, int64_t& hi) const {
    return Clip("Image_Param", PARAM_SIZE, first, count, lo, hi);
}

bool Images::Mem_Range(int64_t first, int64_t count, int64_t& lo, int64_t& hi) const {
    return Clip("Image_Memoire", MEM_SIZE, first, count, lo, hi);
}

// Uses the const overload so both share one bounds check and report; the const_cast only drops the
// const that std::as_const added to this non-const object.
Image_Cell* Images::Param_Cell(int64_t index) {
    return const_cast<Image_Cell*>(std::as_const(*this).Param_Cell(index));
}

const Image_Cell* Images::Param_Cell(int64_t index) const {
    if (index < 0 || index >= PARAM_SIZE) {
        Report("Image_Param", index);
        return nullptr;
    }
    return &Image_Param[static_cast<size_t>(index)];
}

Image_Cell* Images::Mem_Cell(int64_t index) {
    return const_cast<Image_Cell*>(std::as_const(*this).Mem_Cell(index));
}

const Image_Cell* Images::Mem_Cell(int64_t index) const {
    if (index < 0 || index >= MEM_SIZE) {
        Report("Image_Memoire", index);
        return nullptr;
    }
    return &Image_Memoire[static_cast<size_t>(index)];
}

// Sets every parameter cell to 0xFF and clears Pending, leaving Modified as it was. Both the edit
// copy and the device's answers become COPY_UNDEFINED, so Param_From_Device reports nothing until
// the device answers again.
void Images::Init_Image_Param(bool received) {
    for (Image_Cell& c : Image_Param) {
        c.Value = 0xFF;
        c.Received = received;
        c.Pending = false;
    }
    Param_Copy.fill(COPY_UNDEFINED);
    Param_Answered.fill(COPY_UNDEFINED);
}

std::optional<uint8_t> Images::Param_From_Device(int index) const {
    // Nothing is returned for an index outside the image or for a cell still at COPY_UNDEFINED;
    // any other stored answer fits in a byte.
    if (index < 0 || index >= PARAM_SIZE || Param_Answered[static_cast<size_t>(index)] == COPY_UNDEFINED) return std::nullopt;
    return static_cast<uint8_t>(Param_Answered[static_cast<size_t>(index)]);
}

void Images::Init_Image_Memoire(bool received) {
    for (Image_Cell& c : Image_Memoire) {
        c.Value = 0xFF;
        c.Received = received;
        c.Pending = false;
    }
    // The memory copy has no undefined marker: 0xFF means blank.
    Mem_Copy.fill(0xFF);
}

void Images::Init_Header() { Header_Table.fill(COPY_UNDEFINED); }

namespace {
template <size_t N>
void Set_Pending_Flags(std::array<Image_Cell, N>& image, int64_t lo, int64_t hi, bool pending) {
    for (int64_t i = lo; i < hi; ++i) image[static_cast<size_t>(i)].Pending = pending;
}
}  // namespace

// An address above 0xEFFFFF maps to parameter index address - 0xF00000, so 0xF00010 with count 4
// marks cells 16..19. An address up to 0xFFFF is a memory index. Anything in between is ignored.
// Clip does its sums in 64 bits, so a count near 2^32 cannot wrap, and it keeps only the cells
// inside the image.
void Images::Set_Pending(uint32_t address, uint32_t count) {
    int64_t lo = 0, hi = 0;
    if (address > 0xEFFFFF) {
        Clip("Image_Param", PARAM_SIZE, int64_t{address} - PARAM_BASE, count, lo, hi);
        Set_Pending_Flags(Image_Param, lo, hi, true);
    } else if (address <= 0xFFFF) {
        Clip("Image_Memoire", MEM_SIZE, address, count, lo, hi);
        Set_Pending_Flags(Image_Memoire, lo, hi, true);
    }
}

// Uses the same address split as Set_Pending, but clears the flags.
void Images::Clear_Pending(uint32_t address, uint32_t count) {
    int64_t lo = 0, hi = 0;
    if (address > 0xEFFFFF) {
        Clip("Image_Param", PARAM_SIZE, int64_t{address} - PARAM_BASE, count, lo, hi);
        Set_Pending_Flags(Image_Param, lo, hi, false);
    } else if (address <= 0xFFFF) {
        Clip("Image_Memoire", MEM_SIZE, address, count, lo, hi);
        Set_Pending_Flags(Image_Memoire, lo, hi, false);
    }
}

void Images::Update_Modified_Params() {
    for (size_t i = 0; i < Image_Param.size(); ++i) {
        Image_Cell& c = Image_Param[i];
        // A cell is modified when it differs from its edit copy and no read of it is outstanding.
        // A copy entry of COPY_UNDEFINED (256) never equals a byte, so every such cell that is not
        // pending is flagged.
        c.Modified = c.Value != Param_Copy[i] && !c.Pending;
    }
}

void Images::Update_Modified_Mem() {
    for (size_t i = 0; i < Image_Memoire.size(); ++i) {
        Image_Cell& c = Image_Memoire[i];
        c.Modified = c.Value != Mem_Copy[i] && !c.Pending;
    }
}

void Images::Clear_Modified_Params() {
    for (Image_Cell& c : Image_Param) c.Modified = false;
}

void Images::Clear_Modified_Mem() {
    for (Image_Cell& c : Image_Memoire) c.Modified = false;
}

// Returns false when any cell of the range lies outside the image or has not been received.
// Value_Modified is set when any cell inside is modified; the loop covers the whole range rather
// than stopping at the first cell not received, so that flag reflects every cell.
bool Images::Params_Received(int first, int count) {
    Value_Modified = false;
    int64_t lo = 0, hi = 0;
    // Cells outside the image are never received.
    bool all = Clip("Image_Param", PARAM_SIZE, first, count, lo, hi);
    for (int64_t i = lo; i < hi; ++i) {
        const Image_Cell& c = Image_Param[static_cast<size_t>(i)];
        if (!c.Received) all = false;
        if (c.Modified) Value_Modified = true;
    }
    return all;
}

void Images::Forget_Params(int first, int count) {
    int64_t lo = 0, hi = 0;
    Clip("Image_Param", PARAM_SIZE, first, count, lo, hi);
    for (int64_t i = lo; i < hi; ++i) Image_Param[static_cast<size_t>(i)].Received = false;
}

bool Images::Mem_Received(int32_t first, int count) const {
    int64_t lo = 0, hi = 0;
    bool all = Clip("Image_Memoire", MEM_SIZE, first, count, lo, hi);
    // Stops at the first cell not received, since nothing else is gathered here.
    for (int64_t i = lo; i < hi && all; ++i)
        if (!Image_Memoire[static_cast<size_t>(i)].Received) all = false;
    return all;
}

void Images::Forget_Mem(int32_t first, int count) {
    int64_t lo = 0, hi = 0;
    Clip("Image_Memoire", MEM_SIZE, first, count, lo, hi);
    for (int64_t i = lo; i < hi; ++i) Image_Memoire[static_cast<size_t>(i)].Received = false;
}

// The module kind is parameter cell 13 as the image now holds it.
uint8_t Images::TypeModule_From_Image() const { return Image_Param[13].Value; }

// Builds the ident from edit-copy parameters 0..7. Undefined entries (256) are skipped, so a file
// missing some of them gives a shorter string, not a padded one.
std::string Images::Ident_From_File() const {
    std::string s;
    for (size_t i = 0; i < 8; ++i) {
        const int16_t v = Param_Copy[i];
        if (v >= 0 && v <= 255) s += static_cast<char>(v);
    }
    return s;
}

}  // namespace vrx
