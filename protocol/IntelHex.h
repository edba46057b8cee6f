#pragma once
// Intel-HEX firmware files: a file fills the edit copies of the images (the
// code in Mem_Copy, the parameters it sets in Param_Copy, the header table),
// gives the code range and the code checksum the upgrade writes to the device,
// and is refused whole when one of its lines is not sound. Also the small
// operations that clear the edit copies or copy the device images into them.
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

#include "protocol/Images.h"
#include "ui/Services.h"

namespace vrx {

// Results of Parse_Hex_Line.
constexpr int16_t HEX_LINE_TAKEN = 0;
constexpr int16_t HEX_LINE_NOT_TAKEN = 2;
constexpr int16_t HEX_LINE_END = 255;

// Areas chosen by the extended linear address records (upper 16 address bits).
constexpr uint16_t HEX_AREA_MEMORY = 0x0000;  // Mem_Copy, address = index
constexpr uint16_t HEX_AREA_PARAM = 0x00F0;   // Param_Copy, address = parameter number
constexpr uint16_t HEX_AREA_HEADER = 0x0030;  // Header_Table, address = index 0..20

// The boot area a boot update copies is the code start, at most this long.
constexpr int32_t FW_BOOT_MAX = 4032;

inline constexpr std::string_view HEX_FORMAT_ERROR = "File format error";
inline constexpr std::string_view HEX_DOWNGRADE_REFUSED = "DownGrade not possible with this boot version";

// What the firmware file needs of the rest of the program. Any of them may be
// left empty: no factory mode, device kind 0, no regulator variant, no log.
struct FirmwareHooks {
    std::function<bool()> MasterMode;                       // factory mode
    std::function<uint8_t()> DeviceKind;                    // TypeModule of the selected device
    std::function<bool()> Regulator_Variant;                // the power box runs the regulator variant
    std::function<void(const std::string&)> Log_On_Top;     // upgrade log, newest line on top
    std::function<void()> Reset_Upload_Counters;            // Upload_Count, Upload_Total := 0
};

class FirmwareFile {
public:
    // `lastMessage` is the program's shared Last_Message: empty when the last
    // file operation went well, else its message or a message-box answer code.
    FirmwareFile(Images& img, ui::Services svc, std::string& lastMessage, FirmwareHooks hooks = {});

    Images& Img;
    ui::Services Svc;
    std::string& Last_Message;
    FirmwareHooks Hooks;

    // Code range of the last file loaded (parameters 16..17 and 18..19): the
    // code occupies FW_CodeStart .. FW_CodeEnd - 1. Kept when a file is refused.
    int32_t FW_CodeStart = 0;
    int32_t FW_CodeEnd = 0;
    int32_t FW_BootLength = 0;  // min(FW_CodeStart, FW_BOOT_MAX)

    // Folder of the last firmware file opened (the settings file keeps it).
    std::string LastFwDir;

    // Area into which Parse_Hex_Line stores data records. Load_Hex_File does
    // not use it: every file starts in the memory area.
    uint16_t Current_Area = HEX_AREA_MEMORY;

    // Shows the open dialog and loads the chosen file. Returns its full name,
    // or "" when the user cancelled (nothing changes then) or the file could
    // not be opened or read ("Fail to open file ..." box, Last_Message := the
    // box's answer code). A file that loads but is refused (format error,
    // code range, downgrade, blank code) still gives its name, with the
    // reason in Last_Message.
    std::string Open_Firmware_File();
    // The last Open_Firmware_File ended in the user's cancel.
    bool Open_Cancelled = false;

    enum class Load_Result {
        Loaded,   // the copies hold the file; Last_Message empty (or the blank-code box's answer)
        Refused,  // a line or the code range is not sound; Last_Message says why
        Failed,   // an address outside its area, or a read error; Last_Message is the description
    };
    // Reads a whole file. The lines are checked and stored into a staging copy;
    // the edit copies, the code range and Param_Copy(20) (the code checksum)
    // change only when the whole file is sound. Blank lines are passed over,
    // lines after the end record are not read.
    Load_Result Load_Hex_File(std::istream& in);

    // One record stored into the edit copies at Current_Area: HEX_LINE_TAKEN,
    // HEX_LINE_END, or HEX_LINE_NOT_TAKEN for a line that is malformed (no ":",
    // not hexadecimal, length not matching its byte count, wrong checksum), a
    // record of a type that is not read (2, 3, 5, ...), a data record of more
    // than 16 bytes or one reaching past its area. A line not taken stores nothing.
    int16_t Parse_Hex_Line(std::string_view line);

    // Code checksum of Mem_Copy over start .. end - 1 (clipped to the memory):
    // 255 - (sum of the bytes mod 256). In factory mode the result and that of
    // a blank code are logged, and a result equal to the blank code's raises
    // the "WARNING" box whose answer goes into Last_Message.
    uint8_t Checksum_Flash(int32_t start, int32_t end);

    // Power boxes and the LED driver (kinds 7, 8, 9, 15) whose boot version
    // (memory byte 0x50, high nibble) is 5 or more take no firmware below major
    // version 2 (parameter 8 of the file), unless the regulator variant runs.
    bool Downgrade_Refused(uint8_t deviceKind, bool regulatorVariant) const;

    void Clear_Mem_Copy();      // every byte 0xFF
    void Clear_Param_Copy();    // every entry 256
    void Clear_Header_Table();  // every entry 256
    // Param_Copy := the values of Image_Param, Mem_Copy := those of Image_Memoire.
    void Copy_Images_To_Edit();

private:
    bool Master() const { return Hooks.MasterMode && Hooks.MasterMode(); }
    void Log(const std::string& line) const {
        if (Hooks.Log_On_Top) Hooks.Log_On_Top(line);
    }
    std::string Open_Failed(const std::string& fileName, const std::string& description);
};

}  // namespace vrx
