#include "protocol/Text.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace vrx {

namespace {

// One conversion descriptor per direction and thread, opened on first use.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv: ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts one character; false when the target cannot hold it.
    bool one(std::string_view in, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[8];
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) return false;
        out.append(buf, static_cast<size_t>(dst - buf));
        return true;
    }

private:
    iconv_t cd_;
};

Converter& To_Utf8() {
    thread_local Converter c("UTF-8", "WINDOWS-1252");
    return c;
}
Converter& To_Cp1252() {
    thread_local Converter c("WINDOWS-1252", "UTF-8");
    return c;
}

// Length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
size_t Sequence_Length(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::string Device_To_Text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else if (!To_Utf8().one(std::string_view(&c, 1), out)) {
            // Undefined in the code page: keep the byte's own code point.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string Text_To_Device(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += text[i++];
            continue;
        }
        const size_t n = std::min(Sequence_Length(lead), text.size() - i);
        const std::string_view ch = text.substr(i, n);
        i += n;
        if (To_Cp1252().one(ch, out)) continue;
        // The five undefined bytes come back from their own code points.
        if (n == 2 && lead == 0xC2) {
            const auto b = static_cast<unsigned char>(0x80 | (static_cast<unsigned char>(ch[1]) & 0x3F));
            if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
                out += static_cast<char>(b);
                continue;
            }
        }
        out += '?';
    }
    return out;
}

}  // namespace vrx
