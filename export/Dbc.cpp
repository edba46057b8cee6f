/*
 * Produces the text of a DBC file for one device. Write_DBC writes a fixed header and then the
 * writer of the device's family, chosen by kind; a kind with no writer gets only the header. Every
 * message goes through Writer. Writer refuses invalid or repeated identifiers, records each
 * refusal in Dbc_Text's problems instead of failing, and drops the signals of a refused message.
 * Signal names pass through DBC_Name and are made unique within their message.
 */
#include "export/Dbc.h"

#include <cmath>
#include <set>
#include <string_view>

#include "protocol/DeviceKinds.h"
#include "protocol/Fields.h"

namespace vrx {

namespace {

// Every line ends in CR LF, whatever the platform.
const char* const CRLF = "\r\n";
const char* const DEG = "\xBA";  // "º" in Windows-1252

// Only leading blanks are removed; tabs and trailing blanks stay.
std::string LTrim(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

std::string Replace_All(std::string s, char from, char to) {
    for (char& c : s)
        if (c == from) c = to;
    return s;
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Collects what Check_CAN_ID would say instead of showing it.
class Silent_Box : public ui::MessageBoxService {
public:
    // Instead of showing the text, the box records that something was said and answers vbOK.
    int MsgBox(const std::string& text, int, const std::string&) override {
        said = true;
        return ui::vbOK;
    }
    bool said = false;
};

struct Identifier {
    bool textValid = false;  // the text is an identifier
    bool valid = false;      // and, with what is added to it, still one
    bool extended = false;
    uint32_t value = 0;
};

// Uppercase digits with no padding: 0 gives "0x0" and 418 gives "0x1A2".
std::string Hex_Text(uint32_t v) {
    static const char* const digits = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v != 0);
    return "0x" + s;
}

// An identifier text of a page, normalised as the page's own fields are, plus what
// the device adds to it; a text that is no identifier, or a sum too high for the
// identifier's width, is invalid.
Identifier Parse_Identifier(const std::string& text, uint32_t add = 0) {
    Identifier id;
    std::string normalised;
    Silent_Box box;
    // A text that Check_CAN_ID accepts but still comments on is treated as no identifier.
    if (!Check_CAN_ID(text, normalised, box) || box.said) return id;
    id.textValid = true;
    // A normalised text of 10 characters is taken as a 29-bit identifier; any other length is
    // treated as 11-bit.
    id.extended = normalised.size() == 10;
    // For an 11-bit identifier, a value of 0x7F0 plus 16 gives 0x800, which is above 0x7FF, so the
    // identifier is valid as text but not as sent.
    id.value = Hex_To_Long(normalised) + add;
    id.valid = id.value <= (id.extended ? 0x1FFFFFFFu : 0x7FFu);
    return id;
}

// Builds the file: message lines, with every name made acceptable and unique in
// its message, and identifiers checked.
class Writer {
public:
    explicit Writer(Dbc_Text& out) : out_(out) {}

    void line(const std::string& text = {}) { out_.bytes += text + CRLF; }

    // Starts a message; false (and the message is left out) when its identifier is
    // invalid or was written before.
    bool message(const std::string& idText, uint32_t add, const std::string& name, const std::string& length,
                 const std::string& what) {
        const Identifier id = Parse_Identifier(idText, add);
        // open_ is cleared first, so signals offered after a refused message write nothing.
        open_ = false;
        if (!id.textValid) {
            out_.problems.push_back(what + ": the identifier \"" + idText + "\" is not valid; the message is left out.");
            return false;
        }
        if (!id.valid) {
            out_.problems.push_back(what + ": the identifier \"" + idText + "\" plus the CAN index " + std::to_string(add) +
                                    " gives " + Hex_Text(id.value) + ", above the highest " +
                                    (id.extended ? "29-bit identifier 0x1FFFFFFF" : "11-bit identifier 0x7FF") +
                                    "; the message is left out.");
            return false;
        }
        // Extended identifiers are written with bit 31 set, as DBC marks them. This also keeps
        // 11-bit and 29-bit 0x100 apart in ids_: the extended one is written as 2147483904.
        const uint32_t written = id.value | (id.extended ? 0x80000000u : 0u);
        if (!ids_.insert(written).second) {
            out_.problems.push_back(what + ": the identifier \"" + idText +
                                    "\" is already used by another message; the message is left out.");
            return false;
        }
        // names_ is reset for each message, so names are unique only within their message.
        names_.clear();
        open_ = true;
        id_ = std::to_string(written);
        line("BO_ " + id_ + " " + DBC_Name(name) + ": " + length + " Vector__XXX");
        return true;
    }

    // A signal line of the open message; returns the name used.
    std::string signal(const std::string& rawName, const std::string& layoutAndScaling, const std::string& unit) {
        // Without an open message nothing is written and an empty name is returned.
        if (!open_) return {};
        const std::string name = unique(DBC_Name(rawName));
        line(" SG_ " + name + " : " + layoutAndScaling + "\"" + unit + "\" Vector__XXX");
        return name;
    }

    const std::string& id() const { return id_; }
    bool open() const { return open_; }

private:
    std::string unique(const std::string& name) {
        std::string n = name;
        // A repeated name gets a number suffix, as in "Vout", "Vout_2", "Vout_3". Frame 6's second
        // Pexhaust, for example, becomes "<device>_Pexhaust_2".
        for (int k = 2; !names_.insert(n).second; ++k) n = name + "_" + std::to_string(k);
        return n;
    }
    Dbc_Text& out_;
    std::set<uint32_t> ids_;
    std::set<std::string> names_;
    bool open_ = false;
    std::string id_;
};

void Write_DBC_Header(Writer& w) {
    // The NS_ section lists these keywords, one per line after a tab; the BS_ and BU_ sections
    // stay empty.
    static const char* const keys[] = {
        "NS_DESC_", "CM_", "BA_DEF_", "BA_", "VAL_", "CAT_DEF_", "CAT_", "FILTER", "BA_DEF_DEF_", "EV_DATA_",
        "ENVVAR_DATA_", "SGTYPE_", "SGTYPE_VAL_", "BA_DEF_SGTYPE_", "BA_SGTYPE_", "SIG_TYPE_REF_", "VAL_TABLE_",
        "SIG_GROUP_", "SIG_VALTYPE_", "SIGTYPE_VALTYPE_", "BO_TX_BU_", "BA_DEF_REL_", "BA_REL_",
        "BA_DEF_DEF_REL_", "BU_SG_REL_", "BU_EV_REL_", "BU_BO_REL_", "SG_MU_VAL_"};
    w.line("VERSION \"\"");
    w.line();
    w.line("NS_ :");
    for (const char* k : keys) w.line(std::string("\t") + k);
    w.line();
    w.line();
    w.line("BS_:");
    w.line();
    w.line("BU_: ");
    w.line();
}

// Bit b is labelled by its value 1<<b, giving ` 1 "first" 2 "second" … 128 "eighth"`.
std::string Value_Pairs(const char* const (&texts)[8]) {
    std::string s;
    for (int b = 0; b < 8; ++b) s += " " + std::to_string(1 << b) + " \"" + texts[b] + "\"";
    return s;
}

void Write_DBC_KRM(Writer& w, const Dbc_Source& src) {
    const Dbc_KRM& k = src.Krm;
    const std::string& D = src.DeviceName;
    // An output without a readable typed name is called Output1..Output6.
    std::array<std::string, 6> N;
    for (int i = 0; i < 6; ++i) N[i] = DBC_Readable_Name(k.OutName[i], "Output" + std::to_string(i + 1));

    struct Scales {
        const char *out1, *out23, *out456, *total;
    };
    // Each text is " (factor,offset) [min|max] ". Kinds not listed in the switch keep these 0.1
    // scalings.
    Scales s{" (0.1,0) [0|25] ", " (0.1,0) [0|25] ", " (0.1,0) [0|25] ", " (0.1,0) [0|500] "};
    switch (src.Kind) {
    case 9: s = {" (1,0) [0|250] ", " (1,0) [0|250] ", " (1,0) [0|250] ", " (1,0) [0|500] "}; break;
    case 15: s = {" (1,0) [0|250] ", " (0.2,0) [0|50] ", " (0.1,0) [0|25] ", " (0.1,0) [0|300] "}; break;
    case 22: s = {" (0.2,0) [0|50] ", " (0.2,0) [0|50] ", " (0.2,0) [0|50] ", " (0.1,0) [0|1200] "}; break;
    default: break;
    }
    if (w.message(k.ID[0], 0, D + "_Currents", "8", "Currents message")) {
        for (int i = 0; i < 6; ++i) {
            // Output 1 takes out1, outputs 2–3 take out23 and outputs 4–6 take out456.
            const char* sc = i == 0 ? s.out1 : i < 3 ? s.out23 : s.out456;
            // The regulator variant's output 6 counts 2 A, as the page divides it.
            if (src.Kind == 7 && k.Regulator && i == 5) sc = " (2,0) [0|510] ";
            // Big-endian start bit 8*i+7 puts output i in byte i, so i = 2 gives "23|8@0+". The
            // total's "55|16@0+" covers bytes 6 and 7.
            w.signal(N[i] + "_Current", std::to_string(8 * i + 7) + "|8@0+" + sc, "A");
        }
        w.signal("Total_Current", std::string("55|16@0+") + s.total, "A");
    }
    std::array<std::string, 6> stateNames;
    // The id is taken now because each later message overwrites it; it is used only when the
    // message was written.
    const bool states = w.message(k.ID[1], 0, D + "_States", "8", "States message");
    std::string statesId = w.id();
    if (states) {
        for (int i = 0; i < 6; ++i) stateNames[i] = w.signal(N[i] + "_State", std::to_string(8 * i + 7) + "|8@0+ (1,0) [0|255] ", "");
        w.signal("Vbat", "55|8@0+ (0.1,0) [0|25] ", "V");
        w.signal("Tcpu", "63|8@0+ (1,0) [0|100] ", std::string(DEG) + "C");
    }
    if (w.message(k.ID[3], 0, D + "_I2t", "8", "I2t message")) {
        for (int i = 0; i < 6; ++i) w.signal(N[i] + "_I2t", std::to_string(8 * i + 7) + "|8@0+ (1,0) [0|255] ", "A2s");
    }
    // Each of the two analog inputs has two 16-bit words with the same name, so unique() calls the
    // second one A_2.
    if (src.Kind == 15 && w.message(k.ID[4], 0, D + "_AIN", "8", "Analog message")) {
        for (int j = 0; j < 2; ++j) {
            const std::string A = DBC_Readable_Name(k.AnalogName[j], "Analog" + std::to_string(j + 1));
            w.signal(A, std::to_string(32 * j + 7) + "|16@0+ (1,0) [0|5000] ", "mV");
            w.signal(A, std::to_string(32 * j + 23) + "|16@0- (1,0) [0|0] ", "UserDef");
        }
    }
    // A blank line separates the messages from the VAL_ lines.
    w.line();
    if (states) {
        static const char* const texts[8] = {"FeedBack",     "Output On", "Open Load",
                                             "Over Load",    "Vbat protect",
                                             "Mosfet Internal protect", "Always On", "Strategy State"};
        // The names come from what signal() returned, so the VAL_ lines match even when a name was
        // given a suffix.
        for (int i = 0; i < 6; ++i) w.line("VAL_ " + statesId + " " + stateNames[i] + Value_Pairs(texts) + " ;");
    }
}

void Write_DBC_QIX(Writer& w, const Dbc_Source& src) {
    for (int i = 1; i <= 8; ++i) {
        const Dbc_QIX_Row& row = src.Qix.Rows[size_t(i - 1)];
        // A row whose period reads as 0 describes no message.
        if (Leading_Number(row.Period) == 0) continue;
        // The DLC is rounded by nearbyint and kept to 0..8: "8.6" gives 8, and a NaN or negative
        // value gives 0.
        double dlc = std::nearbyint(Leading_Number(row.DLC));
        if (!(dlc >= 0)) dlc = 0;
        if (dlc > 8) dlc = 8;
        const int length = int(dlc);
        if (!w.message(row.ID, 0, src.DeviceName + "_Msg" + std::to_string(i), std::to_string(length),
                       "Message " + std::to_string(i)))
            continue;
        // Words are little-endian unless the configuration text contains "Big".
        const bool intel = !Contains(row.Config, "Big");
        // Only the words that lie inside the message's length.
        for (int c = 5; c < 5 + length / 2; ++c) {
            const std::string cell = row.Word[size_t(c - 5)];
            // The upper-cased label is used for matching; the name is built from the cell as
            // typed.
            const std::string label = Upper(cell);
            const uint8_t ch = DBC_Channel_From_Label(label);
            std::string labelName = LTrim(cell);
            // For example, " Freq.raw 1" becomes "Freq_raw_1".
            for (char from : {' ', '/', '.'}) labelName = Replace_All(labelName, from, '_');
            // A word of an input is named after it; an unnamed input after the word's label.
            const std::string name = ch > 0 ? DBC_Readable_Name(src.Qix.InputName[ch], labelName) : labelName;
            const Dbc_Word_Scale scale = ch > 0 ? DBC_Word_Scale(label, src.Qix.InputConfig[ch], src.Qix.InputDecimals[ch])
                                                : DBC_Word_Scale(label, "", "");
            w.signal(name, DBC_Word_Layout_Text(intel, uint8_t(c), scale.isSigned) + " (" + scale.factor + ",0) [0|0] ",
                     scale.unit);
        }
    }
}

void Write_DBC_LSU49(Writer& w, const Dbc_Source& src) {
    const Dbc_LSU& l = src.Lsu;
    const std::string P = src.DeviceName + "_";
    // A negative CAN index counts as 0; the index is added to every frame identifier.
    const uint32_t index = l.CANindex > 0 ? uint32_t(l.CANindex) : 0;
    auto sig = [&](const std::string& name, uint8_t start, uint8_t length, bool sign, const std::string& scaling,
                   const std::string& unit) {
        w.signal(P + name, DBC_Bit_Layout_Text(l.Intel, start, length, sign) + scaling, unit);
    };
    const std::string degC = std::string(DEG) + "C";
    const bool misc = w.message(l.ID[0], index, P + "Miscellaneous", "8", "Frame 1");
    const std::string miscId = w.id();
    std::string diagName;
    if (misc) {
        sig("Vbat", 0, 8, false, "(0.1,0) [0|25] ", "V");
        sig("Vheat", 8, 8, false, "(0.1,0) [0|25] ", "V");
        sig("Iheat", 16, 8, false, "(0.1,0) [0|25] ", "A");
        // This equals the name that sig() gives below, because Diag is the first use of that name
        // in this message.
        diagName = DBC_Name(P + "Diag");
        sig("Diag", 24, 8, false, "(1,0) [0|255] ", "");
        sig("Tprobe", 32, 16, false, "(1,0) [0|1000] ", degC);
        // Word4 chooses what the last word of Frame 1 holds. Any other value writes an empty line
        // and no signal.
        switch (l.Word4) {
        case 0: sig("Vout", 48, 16, false, "(1,0) [0|5000] ", "mV"); break;
        case 1: sig("Richness", 48, 16, false, "(0.001,0) [0|2] ", ""); break;
        case 2: sig("Lambda", 48, 16, false, "(0.001,0) [0|32000] ", ""); break;
        case 3: sig("O2", 48, 16, true, "(0.01,0) [-30|30] ", "%"); break;
        case 4: sig("AFR", 48, 16, false, "(0.01,0) [0|320] ", ""); break;
        case 5: sig("Ip", 48, 16, true, "(0.001,0) [-5|5] ", "mA"); break;
        case 6:
            // The analog input in tenths when it is a TCK2ANA input, as the page shows it.
            if (l.TypeAIN == 1) sig("ElabVin", 48, 16, true, "(0.1,0) [0|1200] ", degC + "/K/F");
            else sig("ElabVin", 48, 16, true, "(1,0) [0|5000] ", "UserInit");
            break;
        default: w.line(); break;
        }
    }
    if (w.message(l.ID[1], index, P + "Rich_All_Scales", "8", "Frame 2")) {
        sig("Vout", 0, 16, false, "(1,0) [0|5000] ", "");
        sig("Richnesse", 16, 16, false, "(0.001,0) [0|2] ", "");
        sig("Lambda", 32, 16, false, "(0.001,0) [0|32] ", "");
        sig("O2", 48, 16, true, "(0.01,0) [-30|30] ", "");  // negative for a rich mixture
    }
    if (w.message(l.ID[5], index, P + "Level4_MSG", "8", "Frame 6")) {
        switch (l.TypeAIN) {
        case 0: sig("Pexhaust", 0, 16, true, "(1,0) [0|5000] ", "mb"); break;
        case 1: sig("TCK", 0, 16, true, "(0.1,0) [0|1200] ", degC + "/K/F"); break;
        case 2: sig("ElabVin", 0, 16, true, "(1,0) [0|5000] ", "UserUnit"); break;
        default: break;  // no type chosen: the first word is not described
        }
        sig("Pexhaust", 16, 16, false, "(1,0) [0|5000] ", "mb");
        sig("Ip_Raw", 32, 16, true, "(0.001,0) [-5|5] ", "mA");
        sig("IpRef", 48, 16, true, "(0.001,0) [-5|5] ", "mA");
    }
    // The blank line comes before the diagnostic value table.
    w.line();
    if (misc) {
        static const char* const texts[8] = {"Warming",        "Heater Open Circuit", "Heater Short Circuit",
                                             "Probe too Cold", "Ip Regulation Off",   "Virtual GND out of range",
                                             "Vbat error",     "Vs out of range"};
        w.line("VAL_ " + miscId + " " + diagName + Value_Pairs(texts) + " ;");
    }
}

// These sets of kinds decide which writer Write_DBC calls.
bool Is_KRM_Writer_Kind(uint8_t k) { return k == 7 || k == 9 || k == 15 || k == 22; }
bool Is_QIX_Writer_Kind(uint8_t k) { return k == 1 || k == 2 || k == 3 || k == 18 || k == 19; }

}  // namespace

// Kind 14 is served by Write_DBC_LSU49.
bool DBC_Has_Writer(uint8_t kind) { return Is_KRM_Writer_Kind(kind) || Is_QIX_Writer_Kind(kind) || kind == 14; }

Dbc_Text Write_DBC(const Dbc_Source& src) {
    Dbc_Text out;
    Writer w(out);
    Write_DBC_Header(w);
    // The checks run in this order, so each kind reaches at most one writer.
    if (Is_KRM_Writer_Kind(src.Kind)) Write_DBC_KRM(w, src);
    else if (Is_QIX_Writer_Kind(src.Kind)) Write_DBC_QIX(w, src);
    else if (src.Kind == 14) Write_DBC_LSU49(w, src);
    return out;
}

// Reads UTF-8 by its lead byte, so a 2-, 3- or 4-byte character becomes a single '_', as does
// every other byte that is not an ASCII letter, a digit or '_'. For example, "Öl temp" gives
// "_l_temp".
std::string DBC_Name(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        size_t len = 1;
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        out += ok ? char(c) : '_';
        i += len;
    }
    // An empty name, or one that starts with a digit, gets a leading '_': "2nd" gives "_2nd".
    if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(out.begin(), '_');
    return out;
}

std::string DBC_Default_File_Name(uint8_t kind, const std::string& deviceName) {
    // Leading blanks are trimmed and the other blanks become '_'. Then control characters and
    // characters that file names cannot hold become '_'.
    std::string name = Replace_All(LTrim(Device_Name(kind)), ' ', '_') + "_" + Replace_All(LTrim(deviceName), ' ', '_');
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    }
    return name;
}

uint8_t DBC_Channel_From_Label(const std::string& label) {
    // Later tests override earlier ones, so "TCK 1 INPUT2" gives channel 2. A label with none of
    // these gives 0.
    uint8_t ch = 0;
    if (Contains(label, "TCK 1") || Contains(label, "INPUT1")) ch = 1;
    if (Contains(label, "TCK 2") || Contains(label, "INPUT2")) ch = 2;
    if (Contains(label, "TCK 3") || Contains(label, "INPUT3")) ch = 3;
    if (Contains(label, "TCK 4") || Contains(label, "INPUT4")) ch = 4;
    if (Contains(label, "INPUT5")) ch = 5;
    if (Contains(label, "INPUT6")) ch = 6;
    if (Contains(label, "INPUT7")) ch = 7;
    if (Contains(label, "INPUT8")) ch = 8;
    return ch;
}

std::string DBC_Unit_From_Label(const std::string& label) {
    // The last match wins: "TCK 1 R INPUT" gives °C, not Ohm.
    std::string unit;
    if (Contains(label, "ADC MV")) unit = "mV";
    if (Contains(label, "R INPUT")) unit = "Ohm";
    if (Contains(label, "FREQ.RAW")) unit = "Hz";
    if (Contains(label, "T COLD") || Contains(label, "TCK ")) unit = std::string(DEG) + "C";
    return unit;
}

// Little-endian keeps the start bit and uses "@1"; big-endian starts at the byte's top bit and
// uses "@0". Start 48, length 16 gives "48|16@1+ " or "55|16@0+ ".
std::string DBC_Bit_Layout_Text(bool intel, uint8_t start, uint8_t length, bool isSigned) {
    std::string s = intel ? std::to_string(start) + "|" + std::to_string(length) + "@1"
                          : std::to_string(start + 7) + "|" + std::to_string(length) + "@0";
    return s + (isSigned ? "- " : "+ ");
}

std::string DBC_Word_Layout_Text(bool intel, uint8_t column, bool isSigned) {
    // Column 5 starts at bit 0; column 7 gives "32|16@1" or "39|16@0".
    const int base = (int(column) - 5) * 16;
    return (intel ? std::to_string(base) + "|16@1" : std::to_string(base + 7) + "|16@0") + (isSigned ? "- " : "+ ");
}

Dbc_Word_Scale DBC_Word_Scale(const std::string& label, const std::string& inputConfig, const std::string& inputDecimals) {
    Dbc_Word_Scale s;
    s.unit = DBC_Unit_From_Label(label);
    // A linearised value counts 10^-decimals of its input (decimals 0..4).
    auto decimals = [&] {
        const double d = Leading_Number(inputDecimals);
        static const char* const factors[] = {"1", "0.1", "0.01", "0.001", "0.0001"};
        // Decimals of 2 give "0.01", 2.5 is truncated to 2, and values outside 0..4 give "1".
        return d >= 0 && d <= 4 ? std::string(factors[int(d)]) : std::string("1");
    };
    // A frequency counts 1 Hz with the input's "1Hz" item, else 0.1 Hz.
    auto hertz = [&] { return Contains(inputConfig, "1Hz") ? std::string("1") : std::string("0.1"); };
    // Branch order decides: a label with both "FREQ." and "ADC " is scaled as a frequency. VREF1,
    // VREF2 and VBAT must match exactly.
    if (Contains(label, "FREQ.")) {
        s.factor = hertz();
        s.isSigned = false;
    } else if (Contains(label, "TCK ") || Contains(label, " LIN")) {
        s.factor = decimals();
    } else if (Contains(label, "PWM INPUT")) {
        s.factor = "0.1";
        s.isSigned = false;
        s.unit = "%";
    } else if (Contains(label, "ADC ") || Contains(label, "R INPUT")) {
        s.isSigned = false;
    } else if (Contains(label, "T COLD")) {
        s.factor = "0.1";
    } else if (label == "VREF1" || label == "VREF2" || label == "VBAT") {
        s.unit = "mV";
    }
    return s;
}

std::string DBC_Readable_Name(const std::string& typed, const std::string& fallback) {
    // The name needs at least one ASCII letter or digit: a name of blanks, such as "  ", gives the
    // fallback.
    const std::string name = Replace_All(LTrim(typed), ' ', '_');
    bool readable = false;
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) readable = true;
    if (name.rfind("?" "?-", 0) == 0) readable = false;  // the page's mark of a name never written
    return readable ? name : fallback;
}

}  // namespace vrx
