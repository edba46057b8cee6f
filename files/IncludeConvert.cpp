/*
 * Turns a C array source into assembler text and writes it beside the source. C_To_Include works
 * line by line on the raw bytes. Convert_C_To_Include reads the source under a size cap, builds
 * the text, writes it atomically and reports where it went. Include_Exists lets the caller ask
 * before that write replaces an earlier result.
 */
#include "files/IncludeConvert.h"

#include "files/FileIO.h"

namespace vrx {

namespace {
// A C source larger than this is no patch bundle.
constexpr std::size_t MAX_SOURCE_SIZE = 64u << 20;
}  // namespace

std::string C_To_Include(std::string_view source) {
    std::string out = "ORG 0x4000\r\n\r\n";
    // The first line (up to and including its line feed) is the declaration.
    const size_t firstLf = source.find('\n');
    // A source without a line feed holds only the declaration, so the result is the ORG line and
    // an empty line.
    if (firstLf == std::string_view::npos) return out;
    size_t pos = firstLf + 1;
    while (pos < source.size()) {
        size_t lf = source.find('\n', pos);
        if (lf == std::string_view::npos) lf = source.size();
        std::string line;
        for (char ch : source.substr(pos, lf - pos))
            if (ch != '}') line += ch;
        // When the last line has no line feed, lf equals source.size() and pos moves past the end,
        // which ends the loop.
        pos = lf + 1;
        // The "}" characters are already gone here. For example, "  0x12, 0x34,\r" becomes "    DE
        // 0x12, 0x34", and "0x56};" becomes "    DE   0x56".
        if (line.find("0x") == std::string::npos || line.find("int") != std::string::npos) continue;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && (line.back() == ',' || line.back() == ';')) line.pop_back();
        out += "    DE   ";
        out += line;
        out += "\r\n";
    }
    return out;
}

std::filesystem::path Include_Path_For(const std::filesystem::path& cFile) {
    return cFile.parent_path() / INCLUDE_FILE_NAME;
}

bool Include_Exists(const std::filesystem::path& cFile) {
    std::error_code ec;
    return std::filesystem::exists(Include_Path_For(cFile), ec);
}

bool Convert_C_To_Include(const std::filesystem::path& cFile, std::filesystem::path& written, std::string& error) {
    std::string source;
    bool tooLarge = false;
    // The 64 MiB cap keeps an unrelated large file from being read whole.
    if (!Read_File_Bytes(cFile, source, MAX_SOURCE_SIZE, tooLarge, error)) return false;
    if (tooLarge) {
        error = cFile.string() + " is too large for a C patch file";
        return false;
    }
    const std::filesystem::path target = Include_Path_For(cFile);
    if (!Write_File_Atomic(target, C_To_Include(source), error)) return false;
    // `written` is set only once the include file has replaced any earlier one.
    written = target;
    return true;
}

}  // namespace vrx
