#pragma once
// The settings file "VRX_monitor.ini" beside the program: the user's last
// choices between runs, one "key value" line each, CR LF line ends, texts kept
// as Windows-1252 bytes. The toolbox reads it when it loads and writes it when
// it unloads; these functions only move values between the file and a
// Settings record, the toolbox applies them to its controls.
#include <array>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

namespace vrx {

constexpr std::string_view INI_FILE_NAME = "VRX_monitor.ini";
constexpr std::string_view DEFAULT_APP_CAPTION = "VRX Doraviz";

struct Settings {
    // List indices as the file holds them: the toolbox applies one only when
    // List_Index_Applies (a list keeps its selection otherwise).
    int Baudrate = 0;          // "[BRATE]:"   PC bit-rate list Baudrate(0)
    int Combo_TypeCable = 0;   // "[TCABLE]:"  adapter list
    std::string LastCfgDir;    // "[CFGPATH]:"
    std::string LastFwDir;     // "[FWPATH]:"
    std::string LastDbcDir;    // "[DBCPATH]:"
    std::string App_Caption{DEFAULT_APP_CAPTION};  // "[CAPTION]:" (always written as "VRX Doraviz")
    bool AutoSend = false;     // "[AutoSend]:" written YES / NO; reading it always gives False
    uint8_t Show_Mode = 0;     // "[ShowMode]:" lambda page's scale mode
    std::array<int32_t, 4> Display_MsgID{};    // "[IDrich1]:".."[IDrich4]:" (elements 1..4 at 0..3)
    std::array<std::string, 4> Display_Name;   // "[NomRich1]:".."[NomRich4]:"
    std::string Driver_Text;        // "[DRIVER:]"
    std::string Machine_Text;       // "[MACHINE:]"
    std::string Circuit_Text;       // "[CIRCUIT:]"
    std::string DBC_Text;           // "[DBC]:"
    std::string DataIn_Text;        // "[DATAin]:"
    std::string DataOut_Text;       // "[DATAout]:"
    std::string DataComment_Text;   // "[DATAcomment]:"

    friend bool operator==(const Settings&, const Settings&) = default;
};

// True when a list index read from the file selects an entry of a list of
// `count` items (0 <= index < count).
bool List_Index_Applies(int index, int count);

// True when the line begins with the key, compared case-sensitively.
bool Line_Starts_With_Key(std::string_view line, std::string_view key);

// The line without its first key-length characters; the caller's line is
// replaced by that text (empty when the line is shorter than the key).
std::string Value_After_Key(std::string& line, std::string_view key);

// The folder of a full file path, "/" separated, without a trailing "/":
// "/data/cfg/unit.KRM_Std" gives "/data/cfg". A file in the root folder gives
// "/" (the only folder written with its separator); a path without any "/"
// has no folder and gives "".
std::string Extract_Directory(std::string_view path);

// Reads the settings from the stream into `s`. Before the first line the
// caption becomes "VRX Doraviz", AutoSend False and Show_Mode 0; every other
// value keeps what `s` held unless a line of its key is found (the last one
// wins). Lines without a known key are ignored. In the Tallwood mode the
// bit-rate index read is always 1. A number outside its value's range
// (Show_Mode 0..255, Display_MsgID 32-bit) is ignored.
void Read_Ini_File(std::istream& in, Settings& s, bool tallwoodMode);

// The same from a file. False when the file cannot be opened: `s` is then
// left exactly as it was (not even the caption is reset).
bool Read_Ini_File(const std::filesystem::path& path, Settings& s, bool tallwoodMode);

// The 23 lines of the file for `s`, in order, each ended by CR LF.
std::string Ini_Text(const Settings& s);

// Replaces the file with Ini_Text(s) (temporary file, then rename). False,
// with the reason in `error` when given, when it could not be written; the
// old file is then left as it was.
bool Write_Ini_File(const std::filesystem::path& path, const Settings& s, std::string* error = nullptr);

}  // namespace vrx
