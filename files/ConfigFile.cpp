/*
 * Maps device kinds to configuration-file extensions and moves configuration images between files
 * and the Images tables. Loading checks the minimum size, the kind and the exact size for that
 * kind before touching any cell, so a refused file changes nothing. Saving builds the whole byte
 * string from Param_Copy and Mem_Copy and hands it to Write_File_Atomic.
 */
#include "files/ConfigFile.h"

#include "files/FileIO.h"
#include "protocol/DeviceKinds.h"

namespace vrx {

std::string Get_Config_Extension(int kind) {
    switch (kind) {
    case 0: return "*";
    case 7: return "KRM_Std";
    case 9: return "KRM_HP";
    case 15: return "KRM_Dual";
    case 22: return "KRM_3HB";
    case 20: return "DSX4810";
    case 8: return "LUXdim";
    case 12: return "ZADevav";
    case 21: return "PwrCradle";
    case 17: return "BMSN16";
    case 13: return "ZODozav";
    case 16: return "VCU";
    case 14: return "LSU49-MQ";
    case 240: return "HNDqMOD";
    case 1: return "QIXlight";
    case 2: return "QIXfull";
    case 3: return "QIXtck";
    case 18: return "7C20RAL";
    case 19: return "RemTAG";
    default: return "";
    }
}

Config_Load_Result Load_Config_Bytes(std::string_view bytes, Images& img) {
    Config_Load_Result r;
    // The kind byte sits inside the parameter block, so PARAM_SIZE bytes must be present before it
    // can be read.
    if (bytes.size() < PARAM_SIZE) {
        r.Error = "The file holds " + std::to_string(bytes.size()) +
                  " bytes: it is not a complete configuration file (1024 bytes expected).";
        return r;
    }
    const uint8_t kind = static_cast<uint8_t>(bytes[CONFIG_KIND_CELL]);
    if (kind == 0 || !Is_Known_Kind(kind)) {
        r.Error = "The file is not a device configuration file (unknown device type " + std::to_string(kind) + ").";
        return r;
    }
    // The size must match the file's own kind. A 66560-byte file naming kind 7 is refused, and so
    // is a 1024-byte file naming kind 20.
    if (bytes.size() != Config_File_Size(kind)) {
        r.Error = "The file holds " + std::to_string(bytes.size()) + " bytes; a configuration file of " +
                  Device_Name(kind) + " holds " + std::to_string(Config_File_Size(kind)) + " bytes.";
        return r;
    }
    // Starting at CONFIG_IDENTITY_CELLS keeps cells 0..15, the kind byte 13 among them, as the
    // connected device reported them.
    for (int i = CONFIG_IDENTITY_CELLS; i < PARAM_SIZE; ++i) {
        Image_Cell& c = img.Image_Param[static_cast<size_t>(i)];
        c.Value = static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
        c.Received = true;
    }
    // Only Value is set for memory cells; their Received flags are left as they were.
    if (Config_Has_Memory(kind))
        for (int m = 0; m < MEM_SIZE; ++m)
            img.Image_Memoire[static_cast<size_t>(m)].Value = static_cast<uint8_t>(bytes[static_cast<size_t>(PARAM_SIZE + m)]);
    r.Ok = true;
    r.Kind = kind;
    return r;
}

Config_Load_Result Load_Config_File(const std::filesystem::path& path, Images& img) {
    std::string bytes;
    bool tooLarge = false;
    Config_Load_Result r;
    // The cap is the largest size of any kind, 66560. Read_File_Bytes stops one byte past it, so
    // an oversized file is refused without being read whole.
    if (!Read_File_Bytes(path, bytes, Config_File_Size(KIND_DSX4810), tooLarge, r.Error)) return r;
    if (tooLarge) {
        r.Error = "The file is larger than any configuration file (1024 bytes, 66560 for a DSX4810).";
        return r;
    }
    return Load_Config_Bytes(bytes, img);
}

std::string Config_File_Bytes(const Images& img, uint8_t kind) {
    std::string out(Config_File_Size(kind), '\xFF');
    for (size_t i = 0; i < PARAM_SIZE; ++i) {
        const int16_t v = img.Param_Copy[i];
        // A value outside 0..255 becomes 255. For example, both 256 and -1 are written as 0xFF.
        out[i] = static_cast<char>(v >= 0 && v <= 255 ? v : 255);
    }
    // Set after the loop, so the file names `kind` whatever Param_Copy holds in cell 13.
    out[CONFIG_KIND_CELL] = static_cast<char>(kind);
    if (Config_Has_Memory(kind))
        for (size_t m = 0; m < MEM_SIZE; ++m) out[PARAM_SIZE + m] = static_cast<char>(img.Mem_Copy[m]);
    return out;
}

bool Save_Config_File(const std::filesystem::path& path, const Images& img, uint8_t kind, std::string& error) {
    // A file without a kind could never be loaded again.
    if (kind == 0 || !Is_Known_Kind(kind)) {
        error = "Type of device is not defined. Configuration can't be saved";
        return false;
    }
    return Write_File_Atomic(path, Config_File_Bytes(img, kind), error);
}

}  // namespace vrx
