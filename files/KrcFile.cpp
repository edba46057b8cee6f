/*
 * Reads old power-box configuration files line by line: each line is padded with empty fields,
 * matched against the KEYS table, stripped of its key and split on semicolons. The matching key's
 * handler then turns chosen fields into Krc_Value records appended to Krc_File::Values in file
 * order. Line_Reader ties one line's fields to the file being filled, so handlers name only the
 * control, the element and the field. Apply_KRC later replays those values onto a Krc_Target,
 * where list values pass through Krc_List_Item against the target's own item counts.
 * Krc_Control_Name and Krc_Window_Of map controls to their window-side names and windows.
 */
#include "files/KrcFile.h"

#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>

#include "files/Settings.h"
#include "protocol/Fields.h"

namespace vrx {

namespace {

using C = Krc_Control;

// Semicolons appended to every line so that each key sees at least 29 fields.
constexpr std::string_view FIELD_PAD = ";;;;;;;;;;;;;;;;;;;;;;;;;;;;";
// The handlers read field indices up to 12; with 28 semicolons appended, even an empty line splits
// into 29 fields, so every index they use exists.
static_assert(FIELD_PAD.size() == 28);

constexpr int OUTPUT_COUNT = 6;
constexpr int MSG_ROWS = 14;
constexpr int CHANNEL_ROWS = 16;
constexpr int CONDITION_ROWS = 12;
// An [OUT] line whose overload field reads at least this number marks the whole file as a
// high-current box.
constexpr double HIGH_CURRENT_OVERLOAD = 26;

// The number of a field rounded to an integer (half to even); numbers beyond
// the int range stay beyond every list and row.
int Field_Integer(std::string_view text) {
    // Example: "3.5" gives 4 and "2.5" gives 2. Clamping before the cast keeps a huge value such
    // as 1e12 from overflowing int: it becomes INT_MAX, which no row range or list count accepts.
    const double v = std::nearbyint(Leading_Number(text));
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Splits on every ';' with no quoting or trimming: "a;;b" gives "a", "", "b", a trailing ';' gives
// a final empty field, and text without ';' gives one field.
std::vector<std::string> Split_Fields(std::string_view text) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        const size_t semi = text.find(';', start);
        if (semi == std::string_view::npos) {
            f.emplace_back(text.substr(start));
            return f;
        }
        f.emplace_back(text.substr(start, semi - start));
        start = semi + 1;
    }
}

// Per-line adapter for the KEYS handlers. It keeps references to the file being filled and to the
// line's fields, so it must not outlive the fields vector built in Read_KRC. Each text, check,
// list or clamped call appends exactly one value.
class Line_Reader {
public:
    Line_Reader(Krc_File& file, const std::vector<std::string>& fields) : file_(file), f_(fields) {}

    void text(C c, int index, int field) { add(c, index, Krc_Kind::Text, f_[size_t(field)], 0); }
    // Only the exact field "YES" checks the box; "yes" or "YES " with a trailing space give 0.
    void check(C c, int index, int field) { add(c, index, Krc_Kind::Check, {}, f_[size_t(field)] == "YES" ? 1 : 0); }
    void list(C c, int index, int field) { add(c, index, Krc_Kind::List, {}, Field_Integer(f_[size_t(field)])); }
    void clamped(C c, int index, int field) {
        add(c, index, Krc_Kind::Clamped_List, {}, Field_Integer(f_[size_t(field)]));
    }
    // The row number of field 0 when it lies within first..last.
    bool row(int first, int last, int& r) const {
        // Example: an [OUT] line whose field 0 is "7" gives r = 7, outside 1..6, so the handler
        // returns without adding any value for that line.
        r = Field_Integer(f_[0]);
        return r >= first && r <= last;
    }
    const std::string& field(int i) const { return f_[size_t(i)]; }

private:
    void add(C c, int index, Krc_Kind kind, std::string text, int number) {
        file_.Values.push_back(Krc_Value{c, index, kind, std::move(text), number});
    }
    Krc_File& file_;
    const std::vector<std::string>& f_;
};

using Key_Handler = void (*)(Line_Reader&, Krc_File&);

struct Key_Entry {
    std::string_view Key;
    Key_Handler Handle;
};

// Each entry pairs a key with the handler for the fields after it. Read_KRC tries every entry on
// every line, so keys are matched in this table's order.
const std::array<Key_Entry, 16> KEYS = {{
    {"[CAN]:", [](Line_Reader& r, Krc_File&) {
         r.text(C::Baudrate, 1, 0);
         for (int i = 0; i < 4; ++i) r.text(C::ID, i, 1 + i);
     }},
    {"[REC]:", [](Line_Reader& r, Krc_File&) {
         for (int i = 0; i < 3; ++i) r.text(C::RecurrenceTX, i, i);
     }},
    {"[TPWM]:", [](Line_Reader& r, Krc_File&) { r.text(C::Tpwm, 0, 0); }},
    {"[OUT]:", [](Line_Reader& r, Krc_File& file) {
         int n = 0;
         // Outputs are numbered 1..6 in the file but stored at elements 0..5.
         if (!r.row(1, OUTPUT_COUNT, n)) return;
         const int i = n - 1;
         r.text(C::Iovl, i, 1);
         // This only ever raises the kind: once any output reaches the threshold the file stays
         // HP, and no line sets it back. Example: "25.9" leaves the kind as it is, while "26" sets
         // HP.
         if (Leading_Number(r.field(1)) >= HIGH_CURRENT_OVERLOAD) file.FileDeviceKind = KRC_KIND_HP;
         r.text(C::I2t, i, 2);
         r.text(C::Vmin, i, 3);
         r.text(C::Vmax, i, 4);
         r.text(C::PWM0, i, 5);
         r.check(C::VminCheck, i, 6);
         r.check(C::VmaxCheck, i, 7);
         r.check(C::AutoRearmCheck, i, 8);
         r.check(C::TOcanCheck, i, 9);
         r.check(C::PermanentCheck, i, 10);
     }},
    {"[NAMES]:", [](Line_Reader& r, Krc_File&) {
         for (int i = 0; i < OUTPUT_COUNT; ++i) r.text(C::OutName, i, i);
     }},
    {"[DNAME]:", [](Line_Reader& r, Krc_File&) { r.text(C::DeviceName, 0, 0); }},
    {"[MODE]:", [](Line_Reader& r, Krc_File&) { r.clamped(C::Combo_Mode, 0, 0); }},
    {"[KRMi]:", [](Line_Reader& r, Krc_File&) { r.clamped(C::Combo_KRMindex, 0, 0); }},
    {"[SEL_STRAT]:", [](Line_Reader& r, Krc_File&) {
         for (int i = 0; i < OUTPUT_COUNT; ++i) r.clamped(C::Combo_Drive, i, i);
     }},
    {"[MSG]:", [](Line_Reader& r, Krc_File&) {
         int m = 0;
         if (!r.row(0, MSG_ROWS - 1, m)) return;
         // Message rows keep the file's numbering 0..13 as the element index; field 0 is the row,
         // and fields 1 and 2 fill the two texts.
         r.text(C::Name_CANmsg, m, 1);
         r.text(C::ID_CANmsg, m, 2);
     }},
    {"[CHANNELS]:", [](Line_Reader& r, Krc_File&) {
         int c = 0;
         if (!r.row(0, CHANNEL_ROWS - 1, c)) return;
         r.text(C::Ch_Name, c, 1);
         r.list(C::Ch_NumMsg, c, 2);
         r.check(C::Check_Intel, c, 3);
         r.text(C::Ch_BStart, c, 4);
         r.text(C::Ch_BLength, c, 5);
         r.check(C::Check_Signed, c, 6);
         r.text(C::Ch_CoefA, c, 7);  // the file's order is A, B, C
         r.text(C::Ch_CoefB, c, 8);
         r.text(C::Ch_CoefC, c, 9);
         r.check(C::Check_Toggle, c, 10);
     }},
    {"[STRAT]:", [](Line_Reader& r, Krc_File&) {
         for (int i = 0; i < OUTPUT_COUNT; ++i) r.list(C::Combo_StratType, i, i);
     }},
    {"[ON/OFF]:", [](Line_Reader& r, Krc_File&) {
         int k = 0;
         if (!r.row(0, CONDITION_ROWS - 1, k)) return;
         // Fields 1..12 fill the row in three groups of four: Combo_Ch1, Combo_Cond1, Seuil1,
         // Combo_OpLogique, then the same with 2, then Combo_Ch3, Combo_Cond3, Seuil3 and Delai.
         r.list(C::Combo_Ch1, k, 1);
         r.list(C::Combo_Cond1, k, 2);
         r.text(C::Seuil1, k, 3);
         r.list(C::Combo_OpLogique, k, 4);
         r.list(C::Combo_Ch2, k, 5);
         r.list(C::Combo_Cond2, k, 6);
         r.text(C::Seuil2, k, 7);
         r.list(C::Combo_OpLogique2, k, 8);
         r.list(C::Combo_Ch3, k, 9);
         r.list(C::Combo_Cond3, k, 10);
         r.text(C::Seuil3, k, 11);
         r.text(C::Delai, k, 12);
     }},
    {"[IGN]:", [](Line_Reader& r, Krc_File&) {
         for (int i = 0; i < OUTPUT_COUNT; ++i) r.check(C::Check_IGN, i, i);
     }},
    {"[KILL]:", [](Line_Reader& r, Krc_File&) {
         for (int i = 0; i < OUTPUT_COUNT; ++i) r.check(C::Check_KILL, i, i);
     }},
    {"[KeyPad]:", [](Line_Reader& r, Krc_File&) {
         // Both key-pad values come from one line, fields 0 and 1; each falls back to item 0 when
         // it is out of range.
         r.clamped(C::Combo_KeyPad, 0, 0);
         r.clamped(C::Combo_KeyPadNumMsg, 0, 1);
     }},
}};

}  // namespace

// Every enumerator has a case, so the trailing empty return is reached only for a value outside
// the enum.
std::string_view Krc_Control_Name(Krc_Control c) {
    switch (c) {
    case C::Baudrate: return "Baudrate";
    case C::DeviceName: return "DeviceName";
    case C::ID: return "ID";
    case C::RecurrenceTX: return "RecurrenceTX";
    case C::Tpwm: return "Tpwm";
    case C::Iovl: return "Iovl";
    case C::I2t: return "I2t";
    case C::Vmin: return "Vmin";
    case C::Vmax: return "Vmax";
    case C::PWM0: return "PWM0";
    case C::VminCheck: return "VminCheck";
    case C::VmaxCheck: return "VmaxCheck";
    case C::AutoRearmCheck: return "AutoRearmCheck";
    case C::TOcanCheck: return "TOcanCheck";
    case C::PermanentCheck: return "PermanentCheck";
    case C::OutName: return "OutName";
    case C::Combo_Mode: return "Combo_Mode";
    case C::Combo_KRMindex: return "Combo_KRMindex";
    case C::Combo_Drive: return "Combo_Drive";
    case C::Combo_KeyPad: return "Combo_KeyPad";
    case C::Combo_KeyPadNumMsg: return "Combo_KeyPadNumMsg";
    case C::Name_CANmsg: return "Name_CANmsg";
    case C::ID_CANmsg: return "ID_CANmsg";
    case C::Ch_Name: return "Ch_Name";
    case C::Ch_NumMsg: return "Ch_NumMsg";
    case C::Check_Intel: return "Check_Intel";
    case C::Ch_BStart: return "Ch_BStart";
    case C::Ch_BLength: return "Ch_BLength";
    case C::Check_Signed: return "Check_Signed";
    case C::Ch_CoefA: return "Ch_CoefA";
    case C::Ch_CoefB: return "Ch_CoefB";
    case C::Ch_CoefC: return "Ch_CoefC";
    case C::Check_Toggle: return "Check_Toggle";
    case C::Combo_StratType: return "Combo_StratType";
    case C::Combo_Ch1: return "Combo_Ch1";
    case C::Combo_Cond1: return "Combo_Cond1";
    case C::Seuil1: return "Seuil1";
    case C::Combo_OpLogique: return "Combo_OpLogique";
    case C::Combo_Ch2: return "Combo_Ch2";
    case C::Combo_Cond2: return "Combo_Cond2";
    case C::Seuil2: return "Seuil2";
    case C::Combo_OpLogique2: return "Combo_OpLogique2";
    case C::Combo_Ch3: return "Combo_Ch3";
    case C::Combo_Cond3: return "Combo_Cond3";
    case C::Seuil3: return "Seuil3";
    case C::Delai: return "Delai";
    case C::Check_IGN: return "Check_IGN";
    case C::Check_KILL: return "Check_KILL";
    }
    return "";
}

Krc_Window Krc_Window_Of(Krc_Control c) {
    // Relies on the enum's declared order: every control from ID through Combo_KeyPadNumMsg is on
    // the power-box page, and every control after it is in the channel editor.
    if (c == C::Baudrate || c == C::DeviceName) return Krc_Window::Toolbox;
    if (c >= C::ID && c <= C::Combo_KeyPadNumMsg) return Krc_Window::PowerBox;
    return Krc_Window::Channels;
}

// By the extension, written as the old files carry it: a ".krc" in lower case
// is read as a configuration record file.
bool Is_KRC_Path(const std::filesystem::path& path) { return path.extension().string() == ".KRC"; }

Krc_File Read_KRC(std::istream& in) {
    Krc_File file;
    std::string line;
    while (std::getline(in, line)) {
        // Strips the CR left by CR LF line ends so the last real field carries no stray '\r',
        // which would, for example, make a final "YES" read as unchecked.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line += FIELD_PAD;
        // Keys are tested in order on the line as the earlier keys left it.
        for (const Key_Entry& k : KEYS) {
            if (!Line_Starts_With_Key(line, k.Key)) continue;
            // Field 0 becomes the text right after the key; for example "[OUT]:3;..." gives field
            // 0 "3".
            Value_After_Key(line, k.Key);
            const std::vector<std::string> fields = Split_Fields(line);
            // The reader refers to `fields`, which lives only for this loop pass.
            Line_Reader r(file, fields);
            k.Handle(r, file);
        }
    }
    return file;
}

// `out` is replaced only on success; on any failure it keeps its earlier contents and `error`
// names the path.
bool Read_KRC_File(const std::filesystem::path& path, Krc_File& out, std::string& error) {
    std::error_code ec;
    // The error code is not examined: if the check itself fails, opening is still tried and
    // reports its own failure.
    if (std::filesystem::is_directory(path, ec)) {
        error = path.string() + " is a folder";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path.string();
        return false;
    }
    Krc_File f = Read_KRC(in);
    // Only bad() counts as a failure: getline stopping at end of file sets eof and fail, which is
    // the normal end of reading.
    if (in.bad()) {
        error = "cannot read " + path.string();
        return false;
    }
    out = std::move(f);
    return true;
}

// Example with count 3: a List value 5 gives -1 and the list is unchanged; a Clamped_List value 5
// or -1 gives 0; any value from 0 to 2 gives itself. With count 0 both kinds give -1, and Text and
// Check values always give -1.
int Krc_List_Item(const Krc_Value& v, int count) {
    const bool inList = v.Number >= 0 && v.Number < count;
    switch (v.Kind) {
    case Krc_Kind::List: return inList ? v.Number : -1;
    case Krc_Kind::Clamped_List: return inList ? v.Number : (count > 0 ? 0 : -1);
    default: return -1;
    }
}

// Values reach the target strictly in file order. Each list's item count is asked of the target at
// the moment that value comes, not once beforehand.
void Apply_KRC(const Krc_File& file, Krc_Target& target) {
    for (const Krc_Value& v : file.Values) {
        switch (v.Kind) {
        case Krc_Kind::Text: target.Set_Text(v.Control, v.Index, v.Text); break;
        // Check values pass their 0 or 1 unchanged.
        case Krc_Kind::Check: target.Set_Value(v.Control, v.Index, v.Number); break;
        case Krc_Kind::List:
        case Krc_Kind::Clamped_List: {
            const int item = Krc_List_Item(v, target.List_Count(v.Control, v.Index));
            if (item >= 0) target.Set_List_Index(v.Control, v.Index, item);
            break;
        }
        }
    }
}

}  // namespace vrx
