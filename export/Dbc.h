#pragma once
// The CAN database (DBC) text of a device's broadcast frames, built from what its
// page shows: the power boxes' identifiers and output names, the input modules'
// message grid, the lambda controller's frame settings. Plain functions: the
// values come in, the file's bytes (Windows-1252, CR LF) go out.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vrx {

// The power-box page: ID(0..4) texts ("0x" prefix), OutName(0..5), TextKRM_AnalogName(0..1).
struct Dbc_KRM {
    std::array<std::string, 5> ID;
    std::array<std::string, 6> OutName;
    std::array<std::string, 2> AnalogName;
    bool Regulator = false;  // the battery-regulator variant: output 6 counts 2 A
};

// One row of the input modules' message grid (columns 1..8).
struct Dbc_QIX_Row {
    std::string ID, DLC, Period, Config;
    std::array<std::string, 4> Word;  // signal labels of words 1..4
};

// The input setup grid, rows 1..8 (0 unused): a word's scale follows its input's
// decimals ("Dec.") and its "1Hz" configuration item, as the page scales them.
struct Dbc_QIX {
    std::array<Dbc_QIX_Row, 8> Rows;           // message rows 1..8
    std::array<std::string, 9> InputName;      // column 1
    std::array<std::string, 9> InputConfig;    // column 3
    std::array<std::string, 9> InputDecimals;  // column 10
};

// The lambda controller's setup: byte order, frame identifiers TextLSU_ID(0..5),
// the CAN index added to them, the fourth word of frame 0 and the analog input's type
// (list indices, -1 when nothing is selected).
struct Dbc_LSU {
    bool Intel = false;
    std::array<std::string, 6> ID;
    int CANindex = 0;
    int Word4 = -1;
    int TypeAIN = -1;
};

struct Dbc_Source {
    uint8_t Kind = 0;          // the selected device's kind, else the configuration's
    std::string DeviceName;    // the toolbox's device name (UTF-8)
    Dbc_KRM Krm;
    Dbc_QIX Qix;
    Dbc_LSU Lsu;
};

struct Dbc_Text {
    std::string bytes;                  // the file, Windows-1252 with CR LF
    std::vector<std::string> problems;  // what was left out, one line each (UTF-8)
};

// How a word of an input module's message is described: factor, signedness and
// unit, from its signal label (upper case) and the setup of the input it names.
struct Dbc_Word_Scale {
    std::string factor = "1";
    bool isSigned = true;
    std::string unit;  // Windows-1252
};
Dbc_Word_Scale DBC_Word_Scale(const std::string& upperLabel, const std::string& inputConfig,
                              const std::string& inputDecimals);

// Kinds with a description beyond the header: power boxes 7, 9, 15, 22, input
// modules 1, 2, 3, 18, 19 and the lambda controller 14.
bool DBC_Has_Writer(uint8_t kind);

// The whole file. Messages whose identifier is invalid, or repeats one written
// before, are left out and named in `problems`.
Dbc_Text Write_DBC(const Dbc_Source& src);

// "<product>_<device name>", blanks made "_" and characters no file name may hold made "_".
std::string DBC_Default_File_Name(uint8_t kind, const std::string& deviceName);

// A name a DBC reader accepts: letters, digits and "_" only (anything else becomes
// "_"), never starting with a digit, never empty.
std::string DBC_Name(const std::string& utf8);

uint8_t DBC_Channel_From_Label(const std::string& upperLabel);
std::string DBC_Unit_From_Label(const std::string& upperLabel);  // Windows-1252
std::string DBC_Bit_Layout_Text(bool intel, uint8_t start, uint8_t length, bool isSigned);
std::string DBC_Word_Layout_Text(bool intel, uint8_t column, bool isSigned = true);

// The name of a signal that carries something the user names (an output, an input):
// the name as typed, blanks made "_"; `fallback` when the name holds no letter nor
// digit, or is the page's mark of a name never written ("??-" and a number).
std::string DBC_Readable_Name(const std::string& typed, const std::string& fallback);

}  // namespace vrx
