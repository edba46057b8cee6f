/*
 * Reads Intel HEX firmware files into the image's edit copies. Each record is fully checked (hex
 * digits, length, checksum) before its data goes into the memory, parameter or header copy chosen
 * by the last extended linear address record. Load_Hex_File parses a whole stream into a staging
 * copy and commits it only once an end record and a valid code range in parameters 16..19 are
 * present; it then derives the boot length and writes the code checksum into parameter 20.
 * Open_Firmware_File adds the file dialog, error boxes and a downgrade check around it, while
 * Parse_Hex_Line writes a single line straight into the live copies.
 */
#include "protocol/IntelHex.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "protocol/Fields.h"

namespace vrx {

namespace {

// A data record with more bytes than this is reported Unsupported, which ends the load.
constexpr size_t MAX_DATA_RECORD = 16;           // longer data records are not read
// The longest sound line is 521 characters: the colon, then two digits for each of the count, two
// address bytes, type, up to 255 data bytes and the checksum.
constexpr size_t MAX_LINE = 1 + 2 * (5 + 255);   // ":" + count, address, type, 255 bytes, checksum

// Value of each character as a hexadecimal digit, -1 for any other.
constexpr std::array<int8_t, 256> Make_Hex_Table() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
    return t;
}
constexpr std::array<int8_t, 256> HEX_TABLE = Make_Hex_Table();

// Where data records are stored.
struct Copies {
    uint8_t* mem;
    int16_t* param;
    int16_t* header;
};

enum class Record {
    Data,         // data record stored (or passed over in an area that is not read)
    Area,         // extended linear address: the current area changed
    End,          // end record
    Ignored,      // start address records (3, 5): nothing to store
    Malformed,    // not a sound record
    Unsupported,  // a sound record this reader cannot place (type 2, data longer than 16 bytes, ...)
    OutOfArea,    // a data record reaching past its area
};

// Only trailing CR, LF, spaces and tabs are removed; a leading blank is kept and makes the line
// Malformed.
std::string_view Trim_End(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

// Checks one record (trailing blanks and CR already removed) and stores its
// data; nothing is stored unless the whole record is sound and fits its area.
Record Parse_Record(std::string_view line, uint16_t& area, const Copies& dst) {
    // The minimum of 11 is a colon plus five bytes (count, two address bytes, type, checksum) with
    // no data. An odd number of digits cannot form whole bytes.
    if (line.size() < 11 || line.size() > MAX_LINE || line[0] != ':' || (line.size() - 1) % 2 != 0)
        return Record::Malformed;
    std::array<uint8_t, 5 + 255> bytes;
    const size_t count = (line.size() - 1) / 2;
    const auto* p = reinterpret_cast<const unsigned char*>(line.data()) + 1;
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const int hi = HEX_TABLE[p[2 * i]];
        const int lo = HEX_TABLE[p[2 * i + 1]];
        // Each value is -1 or 0..15, so their OR is negative exactly when either character is not
        // a hex digit.
        if ((hi | lo) < 0) return Record::Malformed;
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
        sum += bytes[i];
    }
    const size_t n = bytes[0];
    // The line must hold exactly its declared count plus five bytes, and all its bytes, checksum
    // included, must sum to 0 modulo 256. For example, :0100000041BE gives 01+00+00+00+41+BE =
    // 0x100.
    if (count != n + 5 || (sum & 0xFF) != 0) return Record::Malformed;
    const uint32_t address = uint32_t(bytes[1]) << 8 | bytes[2];
    const uint8_t* data = bytes.data() + 4;

    switch (bytes[3]) {
    case 0: {
        if (n > MAX_DATA_RECORD) return Record::Unsupported;
        if (n == 0) return Record::Data;
        // end is one past the last byte. In the memory area, address 0xFFF8 with 16 bytes gives
        // 0x10008 > MEM_SIZE, so the record is OutOfArea and nothing is copied.
        const uint32_t end = address + static_cast<uint32_t>(n);
        switch (area) {
        case HEX_AREA_MEMORY:
            if (end > MEM_SIZE) return Record::OutOfArea;
            std::memcpy(dst.mem + address, data, n);
            break;
        case HEX_AREA_PARAM:
            if (end > PARAM_SIZE) return Record::OutOfArea;
            // The parameter and header copies are int16_t, so each byte widens to 0..255 and
            // replaces COPY_UNDEFINED.
            std::copy(data, data + n, dst.param + address);
            break;
        case HEX_AREA_HEADER:
            if (end > HEADER_SIZE) return Record::OutOfArea;
            std::copy(data, data + n, dst.header + address);
            break;
        default:
            break;  // an area the program does not read
        }
        return Record::Data;
    }
    case 1:
        return Record::End;
    case 4:
        if (n != 2) return Record::Malformed;
        // Takes the two data bytes, high byte first, as the area for the data records that follow.
        area = static_cast<uint16_t>(data[0] << 8 | data[1]);
        return Record::Area;
    case 3:
    case 5:
        return Record::Ignored;
    // Type 2 and any other unlisted type are Unsupported.
    default:
        return Record::Unsupported;
    }
}

// The edit copies a file is read into before it is accepted.
struct Staging {
    std::array<uint8_t, MEM_SIZE> mem;
    std::array<int16_t, PARAM_SIZE> param;
    std::array<int16_t, HEADER_SIZE> header;
    Staging() {
        mem.fill(0xFF);
        param.fill(COPY_UNDEFINED);
        header.fill(COPY_UNDEFINED);
    }
    Copies copies() { return {mem.data(), param.data(), header.data()}; }
};

std::string Line_Text(size_t lineNo) { return Num_Text(static_cast<double>(lineNo)); }

}  // namespace

FirmwareFile::FirmwareFile(Images& img, ui::Services svc, std::string& lastMessage, FirmwareHooks hooks)
    : Img(img), Svc(svc), Last_Message(lastMessage), Hooks(std::move(hooks)) {}

// Parses one line into the live edit copies, with Current_Area carried from call to call. Data and
// Area records are taken and End reports the end; every other result, the ignored start address
// records included, is not taken.
int16_t FirmwareFile::Parse_Hex_Line(std::string_view line) {
    const Copies dst{Img.Mem_Copy.data(), Img.Param_Copy.data(), Img.Header_Table.data()};
    switch (Parse_Record(Trim_End(line), Current_Area, dst)) {
    case Record::Data:
    case Record::Area:
        return HEX_LINE_TAKEN;
    case Record::End:
        return HEX_LINE_END;
    default:
        return HEX_LINE_NOT_TAKEN;
    }
}

FirmwareFile::Load_Result FirmwareFile::Load_Hex_File(std::istream& in) {
    Last_Message.clear();
    if (Hooks.Reset_Upload_Counters) Hooks.Reset_Upload_Counters();

    // Parses into a heap staging copy, so a file that is refused or fails part way leaves the edit
    // copies as they were.
    auto stage = std::make_unique<Staging>();
    const Copies dst = stage->copies();
    uint16_t area = HEX_AREA_MEMORY;  // every file starts in the memory area
    bool ended = false;
    size_t lineNo = 0;
    std::string text;
    // Reading stops at the end record, and lines after it are never read. Blank lines are skipped
    // but still counted, so messages give the file's own line numbers.
    while (!ended && std::getline(in, text)) {
        ++lineNo;
        const std::string_view line = Trim_End(text);
        if (line.empty()) continue;
        switch (Parse_Record(line, area, dst)) {
        case Record::Data:
        case Record::Area:
        case Record::Ignored:
            break;
        case Record::End:
            ended = true;
            break;
        // Malformed or unsupported records refuse the file with the format message; a record that
        // runs past its area fails it, naming its line.
        case Record::Malformed:
        case Record::Unsupported:
            Last_Message = HEX_FORMAT_ERROR;
            return Load_Result::Refused;
        case Record::OutOfArea:
            Last_Message = "Address out of range at line " + Line_Text(lineNo);
            return Load_Result::Failed;
        }
    }
    // bad() means a stream error rather than the end of the file; the line that failed is the one
    // after the last line read.
    if (in.bad()) {
        Last_Message = "Read error at line " + Line_Text(lineNo + 1);
        return Load_Result::Failed;
    }
    if (!ended) {  // the file ends without its end record
        Last_Message = HEX_FORMAT_ERROR;
        return Load_Result::Refused;
    }

    const auto& param = stage->param;
    // All four of parameters 16..19 must be set to give the code range.
    for (int i = 16; i <= 19; ++i) {
        if (param[static_cast<size_t>(i)] == COPY_UNDEFINED) {
            Last_Message = "Code range missing in file (parameters 16 to 19)";
            return Load_Result::Refused;
        }
    }
    // Each bound is two big-endian bytes: parameters 0x10, 0x00, 0x7F, 0xFF give start 4096 and
    // end 32767. End may equal MEM_SIZE and start may equal end.
    const int32_t start = param[16] * 256 + param[17];
    const int32_t end = param[18] * 256 + param[19];
    if (start > end || end > MEM_SIZE) {
        Last_Message = "Code range not valid in file: start " + Num_Text(start) + ", end " + Num_Text(end);
        return Load_Result::Refused;
    }

    // Only now are the image's copies replaced. This has to happen before Checksum_Flash, which
    // reads Img.Mem_Copy. The boot length is the code start capped at FW_BOOT_MAX.
    Img.Mem_Copy = stage->mem;
    Img.Param_Copy = stage->param;
    Img.Header_Table = stage->header;
    FW_CodeStart = start;
    FW_CodeEnd = end;
    FW_BootLength = std::min(start, FW_BOOT_MAX);
    Img.Param_Copy[20] = Checksum_Flash(start, end);
    return Load_Result::Loaded;
}

// Shows the failure when a message service exists, stores the box's answer as text in Last_Message
// and returns an empty name, as a cancelled dialog does.
std::string FirmwareFile::Open_Failed(const std::string& fileName, const std::string& description) {
    int answer = ui::vbOK;
    if (Svc.msg) answer = Svc.msg->MsgBox("Fail to open file " + fileName + ". " + description, ui::vbCritical, "Error");
    Last_Message = std::to_string(answer);
    return {};
}

std::string FirmwareFile::Open_Firmware_File() {
    ui::FileDialogRequest request;
    request.title = "Open Firmware File";
    request.filter = "Firmware File(*.HEX)|*.HEX";
    request.defaultExt = "HEX";
    request.initDir = LastFwDir;
    request.fileName = "";
    request.fileMustExist = true;
    std::optional<std::string> chosen;
    if (Svc.files) chosen = Svc.files->ShowDialog(request);
    // Open_Cancelled tells a cancelled dialog apart from a failed open, since both return an empty
    // name.
    Open_Cancelled = !chosen;
    if (!chosen) return {};  // cancelled: nothing changes
    const std::string fileName = *chosen;

    // errno is cleared so a failed open reports its own cause, or a generic text when the library
    // set none.
    errno = 0;
    std::ifstream file(fileName, std::ios::binary);
    if (!file) return Open_Failed(fileName, errno ? std::strerror(errno) : "Cannot open the file");
    // The folder is remembered only once the file has actually opened.
    LastFwDir = std::filesystem::path(fileName).parent_path().string();

    // Only Failed brings up the error box. A Refused file still returns its name, with the reason
    // in Last_Message and the edit copies untouched.
    if (Load_Hex_File(file) == Load_Result::Failed) return Open_Failed(fileName, Last_Message);

    // The downgrade check runs only when loading left no message.
    if (Last_Message.empty()) {
        const uint8_t kind = Hooks.DeviceKind ? Hooks.DeviceKind() : 0;
        const bool regulator = Hooks.Regulator_Variant && Hooks.Regulator_Variant();
        if (Downgrade_Refused(kind, regulator)) Last_Message = HEX_DOWNGRADE_REFUSED;
    }
    return fileName;
}

// Only device kinds 7, 8, 9 and 15 without the regulator variant are checked. They are refused
// when the file's parameter 8 is below 2 while the high nibble of device memory byte 0x50 is 5 or
// more: byte 0x52 with parameter 8 equal to 1 is refused, and an undefined parameter 8 (256) never
// is.
bool FirmwareFile::Downgrade_Refused(uint8_t deviceKind, bool regulatorVariant) const {
    const bool powerBox = deviceKind == 7 || deviceKind == 8 || deviceKind == 9 || deviceKind == 15;
    if (!powerBox || regulatorVariant) return false;
    const int fileMajor = Img.Param_Copy[8];
    const int deviceBootMajor = Img.Image_Memoire[0x50].Value >> 4;
    return fileMajor < 2 && deviceBootMajor >= 5;
}

// Returns 255 minus the low byte of the sum of Mem_Copy over start..end-1 after clamping; bytes
// 0x01 and 0x02 give 255 - 3 = 252, and end below start gives an empty range and 255. The same
// formula over all-0xFF bytes gives the blank value, for example 255 for 256 bytes. When Master()
// holds, both values are logged, and if they are equal a warning box is shown whose answer goes to
// Last_Message.
uint8_t FirmwareFile::Checksum_Flash(int32_t start, int32_t end) {
    const int32_t lo = std::clamp<int32_t>(start, 0, MEM_SIZE);
    const int32_t hi = std::clamp<int32_t>(end, lo, MEM_SIZE);
    unsigned sum = 0;
    for (int32_t a = lo; a < hi; ++a) sum += Img.Mem_Copy[static_cast<size_t>(a)];
    const unsigned blankSum = static_cast<unsigned>(hi - lo) * 0xFFu;
    const uint8_t result = static_cast<uint8_t>(255 - (sum & 0xFF));
    const uint8_t blank = static_cast<uint8_t>(255 - (blankSum & 0xFF));
    if (Master()) {
        Log("-> Chksum File: " + Str(result) + "    Chksum FF :" + Str(blank));
        if (result == blank) {
            int answer = ui::vbOK;
            if (Svc.msg) answer = Svc.msg->MsgBox("Checksum = Checksum Flash vierge !!!", ui::vbCritical, "WARNING");
            Last_Message = std::to_string(answer);
        }
    }
    return result;
}

void FirmwareFile::Clear_Mem_Copy() { Img.Mem_Copy.fill(0xFF); }

void FirmwareFile::Clear_Param_Copy() { Img.Param_Copy.fill(COPY_UNDEFINED); }

void FirmwareFile::Clear_Header_Table() { Img.Header_Table.fill(COPY_UNDEFINED); }

// Copies the image's current values into the edit copies whether or not they were received; every
// parameter copy becomes 0..255, so none stays COPY_UNDEFINED.
void FirmwareFile::Copy_Images_To_Edit() {
    for (size_t i = 0; i < Img.Image_Param.size(); ++i) Img.Param_Copy[i] = Img.Image_Param[i].Value;
    for (size_t i = 0; i < Img.Image_Memoire.size(); ++i) Img.Mem_Copy[i] = Img.Image_Memoire[i].Value;
}

}  // namespace vrx
