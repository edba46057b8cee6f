#pragma once
// Device configuration files: a byte-for-byte copy of the 1024 parameter bytes
// (0xF00000..0xF003FF) and, for the DSX4810 (kind 20) only, of the 65536
// memory bytes after them. No header: the device kind is parameter byte 13.
//
// Loading keeps the connected device's identity: parameter cells 0..15 (name,
// versions, firmware build, device kind, serial number) are never loaded, so
// the identification that reads them keeps describing the device on the bus.
// The file's kind is handed back to the caller instead. Saving takes the kind
// of the configuration and writes it as byte 13, so a file always names the
// kind it was made for, even when no device was identified.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "protocol/Images.h"

namespace vrx {

constexpr uint8_t KIND_DSX4810 = 20;
constexpr int CONFIG_KIND_CELL = 13;     // parameter byte that holds the device kind
constexpr int CONFIG_IDENTITY_CELLS = 16;  // cells 0..15 describe the connected device

// File extension of a kind's configuration files, without the dot: "KRM_Std"
// for 7 ..., "*" for 0 (no kind), "" for a kind without configuration files.
std::string Get_Config_Extension(int kind);

// True when a kind's files carry the 64 KB memory after the parameters.
constexpr bool Config_Has_Memory(int kind) { return kind == KIND_DSX4810; }

// Size of a kind's configuration file: 1024, or 66560 for kind 20.
constexpr std::size_t Config_File_Size(int kind) {
    return PARAM_SIZE + (Config_Has_Memory(kind) ? std::size_t{MEM_SIZE} : 0);
}

struct Config_Load_Result {
    bool Ok = false;
    uint8_t Kind = 0;    // the file's device kind (parameter byte 13)
    std::string Error;   // why the file was refused
};

// Checks a configuration file's bytes and, only when they are sound, loads
// them: Image_Param cells 16..1023 get Value and Received; for kind 20 the
// Image_Memoire cells 0..65535 get Value (their flags are kept). The file's
// size must be that of its own kind (1024, or 66560 for kind 20) and the kind a
// known one; otherwise nothing changes and Error says why. The caller sets
// AppState and FileDeviceKind (from Kind).
Config_Load_Result Load_Config_Bytes(std::string_view bytes, Images& img);

// The same from a file (read and checked before anything changes).
Config_Load_Result Load_Config_File(const std::filesystem::path& path, Images& img);

// The bytes of a configuration file of `kind`: Param_Copy (an undefined 256
// written as 255) with byte 13 set to `kind`, then Mem_Copy for kind 20.
std::string Config_File_Bytes(const Images& img, uint8_t kind);

// Writes a complete new file (temporary file, then rename). False, with the
// reason in `error`, when it could not be written or `kind` is no known device
// kind; the old file is then left as it was.
bool Save_Config_File(const std::filesystem::path& path, const Images& img, uint8_t kind, std::string& error);

}  // namespace vrx
