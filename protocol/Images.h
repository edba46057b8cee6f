#pragma once
// The host's mirror of the selected device's memories: one cell per byte with
// its received / pending / modified flags, and beside each image the edited copy
// that configuration and firmware files load and save.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "protocol/Sources.h"

namespace vrx {

struct Image_Cell {
    uint8_t Value = 0xFF;
    bool Received = false;   // value came from the device (or from a file)
    bool Pending = false;    // a read was asked and its answer has not come
    bool Modified = false;   // value differs from the edited copy
};

constexpr int PARAM_SIZE = 1024;
constexpr int MEM_SIZE = 65536;
constexpr int RAM_SIZE = 257;
constexpr int HEADER_SIZE = 21;
constexpr int16_t COPY_UNDEFINED = 256;

class Images {
public:
    std::array<Image_Cell, PARAM_SIZE> Image_Param{};  // 0xF00000 + index
    std::array<Image_Cell, MEM_SIZE> Image_Memoire{};  // 0x000000 + index
    std::array<Image_Cell, RAM_SIZE> Image_RAM{};      // area 0x10, cell = index mod 256
    std::array<int16_t, PARAM_SIZE> Param_Copy{};      // 256 = undefined
    std::array<uint8_t, MEM_SIZE> Mem_Copy{};          // 0xFF = blank
    std::array<int16_t, HEADER_SIZE> Header_Table{};   // area 0x30 of a firmware file, 256 = undefined
    // What the selected device last answered for each parameter cell (a read, or
    // the acknowledgement of a write), 256 = no answer since the parameter image
    // was last blanked. Unlike the cells' values, nothing else changes it: not a
    // page's edit, a write queued, nor a file loaded.
    std::array<int16_t, PARAM_SIZE> Param_Answered{};

    bool Value_Modified = false;    // a tested cell is modified: every field turns orange
    bool Write_After_Open = false;  // "Open and Write" armed a Write All

    // What each settings field was painted from (forgotten on another device).
    Field_Sources Sources;

    // Where out-of-range accesses are reported (the debug log); may be empty.
    std::function<void(const std::string&)> Debug;

    Images();

    void Init_Image_Param(bool received);
    void Init_Image_Memoire(bool received);
    void Init_Header();

    // Device address ranges: parameters when address > 0xEFFFFF, memory when <= 0xFFFF.
    void Set_Pending(uint32_t address, uint32_t count);
    void Clear_Pending(uint32_t address, uint32_t count);

    void Update_Modified_Params();
    void Update_Modified_Mem();
    void Clear_Modified_Params();
    void Clear_Modified_Mem();

    // The byte the device holds at a parameter cell, as it last answered it;
    // nothing when it has not answered that cell.
    std::optional<uint8_t> Param_From_Device(int index) const;

    bool Params_Received(int first, int count);
    void Forget_Params(int first, int count);
    bool Mem_Received(int32_t first, int count) const;
    void Forget_Mem(int32_t first, int count);

    uint8_t TypeModule_From_Image() const;
    std::string Ident_From_File() const;

    // One cell through its index, or nullptr when the index lies outside the
    // image (reported through Debug). Range operations above clip their range
    // to the image the same way.
    Image_Cell* Param_Cell(int64_t index);
    const Image_Cell* Param_Cell(int64_t index) const;
    Image_Cell* Mem_Cell(int64_t index);
    const Image_Cell* Mem_Cell(int64_t index) const;

    // The part of the cells first .. first + count - 1 that lies inside the
    // image, as the indices lo <= i < hi; False (reported) when a part of the
    // range lies outside.
    bool Param_Range(int64_t first, int64_t count, int64_t& lo, int64_t& hi) const;
    bool Mem_Range(int64_t first, int64_t count, int64_t& lo, int64_t& hi) const;

private:
    bool Clip(const char* image, int64_t size, int64_t first, int64_t count, int64_t& lo, int64_t& hi) const;
    void Report(const char* image, int64_t index) const;
};

}  // namespace vrx
