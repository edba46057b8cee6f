#pragma once
// Whole-file reads and writes shared by the file formats. A file is never
// written in place: the bytes go to a temporary file in the target's folder,
// which is flushed to disk and then renamed over the target, so a failed write
// leaves the old file as it was.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vrx {

// Writes `bytes` as the whole content of `target`. The new file keeps the old
// file's permissions (a new one gets the default permissions). On failure the
// temporary file is removed, `target` is untouched and `error` says why.
bool Write_File_Atomic(const std::filesystem::path& target, std::string_view bytes, std::string& error);

// Reads the whole file into `bytes`. A file larger than `maxSize` bytes is not
// read: `bytes` then holds its first maxSize + 1 bytes and `tooLarge` is set,
// so the caller can name the size it refuses. False with `error` when the
// file cannot be opened or read.
bool Read_File_Bytes(const std::filesystem::path& path, std::string& bytes, std::size_t maxSize,
                     bool& tooLarge, std::string& error);

}  // namespace vrx
