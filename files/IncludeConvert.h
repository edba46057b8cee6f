#pragma once
// The factory page's conversion of a C source array (a TI TPS26750 patch
// bundle) into an assembler include file: "ORG 0x4000", an empty line, then
// one "    DE   " line for each source line after the first that holds "0x"
// and no "int", with every "}" dropped and the line's trailing "," or ";" cut.
// Output lines end with CR LF; bytes are kept as they are.
#include <filesystem>
#include <string>
#include <string_view>

namespace vrx {

constexpr std::string_view INCLUDE_FILE_NAME = "PatchBundle_TPS26750.INC";

// The include text for the bytes of a C file. A line's trailing CR, then one
// trailing "," or ";" are cut, so CR LF and LF sources give the same output.
std::string C_To_Include(std::string_view source);

// Where the include file of a C file goes: beside it.
std::filesystem::path Include_Path_For(const std::filesystem::path& cFile);

// True when the include file beside the C file exists already (the caller asks
// before replacing it).
bool Include_Exists(const std::filesystem::path& cFile);

// Reads the C file and writes its include file beside it (temporary file, then
// rename). `written` gets the include file's path. False, with the reason in
// `error`, when the C file cannot be read or the include file not written; an
// existing include file is then left as it was.
bool Convert_C_To_Include(const std::filesystem::path& cFile, std::filesystem::path& written, std::string& error);

}  // namespace vrx
