/*
 * Moves the settings between the ini text and a Settings record. Reading strips each line's CR and
 * hands the line to Apply_Line, which tries every key in file order, cutting a matched key off the
 * line before the next test. Numbers go through rounding helpers that either reject or clamp
 * out-of-range values. Writing builds all lines with Ini_Text and passes them to
 * Write_File_Atomic. The key helpers here are also used by the .KRC reader.
 */
#include "files/Settings.h"

#include <cmath>
#include <fstream>
#include <limits>

#include "files/FileIO.h"
#include "protocol/Fields.h"

namespace vrx {

namespace {

// The keys in the order of the file.
constexpr std::string_view K_BRATE = "[BRATE]:";
constexpr std::string_view K_TCABLE = "[TCABLE]:";
constexpr std::string_view K_CFGPATH = "[CFGPATH]:";
constexpr std::string_view K_FWPATH = "[FWPATH]:";
constexpr std::string_view K_DBCPATH = "[DBCPATH]:";
constexpr std::string_view K_CAPTION = "[CAPTION]:";
constexpr std::string_view K_AUTOSEND = "[AutoSend]:";
constexpr std::string_view K_SHOWMODE = "[ShowMode]:";
constexpr std::array<std::string_view, 4> K_IDRICH = {"[IDrich1]:", "[IDrich2]:", "[IDrich3]:", "[IDrich4]:"};
constexpr std::array<std::string_view, 4> K_NOMRICH = {"[NomRich1]:", "[NomRich2]:", "[NomRich3]:", "[NomRich4]:"};
constexpr std::string_view K_DRIVER = "[DRIVER:]";
constexpr std::string_view K_MACHINE = "[MACHINE:]";
constexpr std::string_view K_CIRCUIT = "[CIRCUIT:]";
constexpr std::string_view K_DBC = "[DBC]:";
constexpr std::string_view K_DATAIN = "[DATAin]:";
constexpr std::string_view K_DATAOUT = "[DATAout]:";
constexpr std::string_view K_DATACOMMENT = "[DATAcomment]:";

// The leading number of a text rounded to an integer (half to even), or false
// when it does not lie within lo..hi.
bool Integer_In_Range(std::string_view text, double lo, double hi, int64_t& value) {
    // Example: "12.5" rounds to 12 and passes 0..255, while "300" fails and leaves the setting
    // untouched. A NaN also fails, since both comparisons are then false.
    const double v = std::nearbyint(Leading_Number(text));
    if (!(v >= lo && v <= hi)) return false;
    value = static_cast<int64_t>(v);
    return true;
}

// A list index: numbers beyond the int range stay beyond every list.
int List_Index_Value(std::string_view text) {
    // Example: "2" gives 2; "-1" gives -1 and "1e20" gives INT_MAX, and List_Index_Applies rejects
    // both later.
    const double v = std::nearbyint(Leading_Number(text));
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// The line is taken by value because take() shortens it in place; after a key matches, `line`
// holds only the value text.
void Apply_Line(std::string line, Settings& s, bool tallwoodMode) {
    // Every key is tested in order against the line as the earlier keys left it.
    auto take = [&line](std::string_view key) {
        if (!Line_Starts_With_Key(line, key)) return false;
        Value_After_Key(line, key);
        return true;
    };
    int64_t n = 0;
    // In Tallwood mode the file's number is ignored and 1 is stored, though the key is still
    // consumed. Example: "[BRATE]:3" gives 3, or 1 in that mode.
    if (take(K_BRATE)) s.Baudrate = tallwoodMode ? 1 : List_Index_Value(line);
    if (take(K_TCABLE)) s.Combo_TypeCable = List_Index_Value(line);
    if (take(K_CFGPATH)) s.LastCfgDir = line;
    if (take(K_FWPATH)) s.LastFwDir = line;
    if (take(K_DBCPATH)) s.LastDbcDir = line;
    if (take(K_CAPTION)) s.App_Caption = line;
    // Whatever it says: the toolbox turns immediate sending on after reading.
    if (take(K_AUTOSEND)) s.AutoSend = false;
    if (take(K_SHOWMODE) && Integer_In_Range(line, 0, 255, n)) s.Show_Mode = static_cast<uint8_t>(n);
    // Each numbered key is tested in turn on the current line: "[IDrich2]:7" skips IDrich1 and
    // sets Display_MsgID[1] to 7. A value beyond 32 bits leaves the entry unchanged.
    for (size_t i = 0; i < 4; ++i)
        if (take(K_IDRICH[i]) &&
            Integer_In_Range(line, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), n))
            s.Display_MsgID[i] = static_cast<int32_t>(n);
    for (size_t i = 0; i < 4; ++i)
        if (take(K_NOMRICH[i])) s.Display_Name[i] = line;
    if (take(K_DRIVER)) s.Driver_Text = line;
    if (take(K_MACHINE)) s.Machine_Text = line;
    if (take(K_CIRCUIT)) s.Circuit_Text = line;
    if (take(K_DBC)) s.DBC_Text = line;
    if (take(K_DATAIN)) s.DataIn_Text = line;
    if (take(K_DATAOUT)) s.DataOut_Text = line;
    if (take(K_DATACOMMENT)) s.DataComment_Text = line;
}

}  // namespace

bool List_Index_Applies(int index, int count) { return index >= 0 && index < count; }

bool Line_Starts_With_Key(std::string_view line, std::string_view key) { return line.starts_with(key); }

std::string Value_After_Key(std::string& line, std::string_view key) {
    // When the line is no longer than the key, for example exactly "[BRATE]:", the value becomes
    // empty.
    line = line.size() > key.size() ? line.substr(key.size()) : std::string();
    return line;
}

std::string Extract_Directory(std::string_view path) {
    // Only '/' counts as a separator; a path written with '\' has no folder and gives "".
    const size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return {};
    std::string_view dir = path.substr(0, slash);
    while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    if (dir.empty()) return "/";
    return std::string(dir);
}

void Read_Ini_File(std::istream& in, Settings& s, bool tallwoodMode) {
    s.App_Caption = std::string(DEFAULT_APP_CAPTION);
    s.AutoSend = false;
    s.Show_Mode = 0;
    std::string line;
    while (std::getline(in, line)) {
        // Without this, a CR LF file would leave '\r' at the end of every text value, so a path
        // would read "/data/cfg\r".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Apply_Line(std::move(line), s, tallwoodMode);
    }
}

bool Read_Ini_File(const std::filesystem::path& path, Settings& s, bool tallwoodMode) {
    std::error_code ec;
    // The directory check ignores its error code; a path that cannot be examined still goes on to
    // the open attempt.
    if (std::filesystem::is_directory(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Returns true once the file has opened, even if reading later stopped on a stream error.
    Read_Ini_File(in, s, tallwoodMode);
    return true;
}

std::string Ini_Text(const Settings& s) {
    std::string t;
    auto put = [&t](std::string_view key, std::string_view value) {
        t.append(key);
        t.append(value);
        t.append("\r\n");
    };
    put(K_BRATE, std::to_string(s.Baudrate));
    put(K_TCABLE, std::to_string(s.Combo_TypeCable));
    put(K_CFGPATH, s.LastCfgDir);
    put(K_FWPATH, s.LastFwDir);
    put(K_DBCPATH, s.LastDbcDir);
    // The caption written is always the default, whatever s.App_Caption holds.
    put(K_CAPTION, DEFAULT_APP_CAPTION);
    put(K_AUTOSEND, s.AutoSend ? "YES" : "NO");
    // std::to_string promotes the uint8_t to int, so 5 is written as the digit "5", not as a raw
    // byte.
    put(K_SHOWMODE, std::to_string(s.Show_Mode));
    for (size_t i = 0; i < 4; ++i) put(K_IDRICH[i], std::to_string(s.Display_MsgID[i]));
    for (size_t i = 0; i < 4; ++i) put(K_NOMRICH[i], s.Display_Name[i]);
    put(K_DRIVER, s.Driver_Text);
    put(K_MACHINE, s.Machine_Text);
    put(K_CIRCUIT, s.Circuit_Text);
    put(K_DBC, s.DBC_Text);
    put(K_DATAIN, s.DataIn_Text);
    put(K_DATAOUT, s.DataOut_Text);
    put(K_DATACOMMENT, s.DataComment_Text);
    return t;
}

bool Write_Ini_File(const std::filesystem::path& path, const Settings& s, std::string* error) {
    std::string why;
    const bool ok = Write_File_Atomic(path, Ini_Text(s), why);
    // `why` is copied out only on failure, and only when the caller passed an error string.
    if (!ok && error) *error = why;
    return ok;
}

}  // namespace vrx
