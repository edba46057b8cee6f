#pragma once
// Device texts are Windows-1252, one byte a character; the windows hold UTF-8.
// These two convert at the boundary, so a name read from a device and written
// back comes out byte for byte.
#include <string>
#include <string_view>

namespace vrx {

// Device bytes to UTF-8. The five bytes Windows-1252 leaves undefined keep their
// code (U+0081, U+008D, U+008F, U+0090, U+009D), as the system's own conversion does.
std::string Device_To_Text(std::string_view bytes);

// UTF-8 to device bytes; a character the code page cannot hold becomes "?".
std::string Text_To_Device(std::string_view text);

}  // namespace vrx
