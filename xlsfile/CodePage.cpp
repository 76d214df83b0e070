#include "CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace xlsfile::detail {

namespace {

iconv_t Handle(void* p) { return static_cast<iconv_t>(p); }

// Length of the well-formed UTF-8 character at text[offset] and its code
// point; 0 when none starts there (overlong forms and surrogates included).
std::size_t DecodeUtf8(std::string_view text, std::size_t offset, char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    const std::size_t left = text.size() - offset;
    const unsigned char lead = byte(0);
    std::size_t length;
    char32_t min;
    if (lead < 0x80) { code = lead; return 1; }
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; code = lead & 0x1F; min = 0x80; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; code = lead & 0x0F; min = 0x800; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; code = lead & 0x07; min = 0x10000; }
    else return 0;
    if (left < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

bool IsSupportedCodePage(std::uint16_t codePage) {
    return std::find(std::begin(SupportedCodePages), std::end(SupportedCodePages), codePage) !=
           std::end(SupportedCodePages);
}

TCodePageEncoder::TCodePageEncoder(std::uint16_t codePage) : codePage_(codePage), iconv_(nullptr) {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    if (IsSupportedCodePage(codePage)) cd = iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        platform::String list;
        for (std::uint16_t cp : SupportedCodePages) list += (list.empty() ? "" : ", ") + std::to_string(cp);
        throw platform::Exception("Code page " + std::to_string(codePage) +
                                  " is not supported (supported: " + list + ")");
    }
    iconv_ = cd;
}

TCodePageEncoder::~TCodePageEncoder() { iconv_close(Handle(iconv_)); }

std::ptrdiff_t TCodePageEncoder::Encode(std::string_view utf8, char* out, std::size_t capacity,
                                        Fault& fault) {
    // ASCII is the same bytes in every supported code page.
    const std::size_t plain = std::min(utf8.size(), capacity);
    std::size_t i = 0;
    while (i < plain && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
    if (i == plain) {
        if (plain > 0) std::memcpy(out, utf8.data(), plain);
        return static_cast<std::ptrdiff_t>(plain);
    }

    iconv(Handle(iconv_), nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* to = out;
    std::size_t outLeft = capacity;
    if (iconv(Handle(iconv_), &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1) &&
        errno != E2BIG) {  // E2BIG: the rest does not fit, cut after the last whole character
        fault.offset = static_cast<std::size_t>(in - utf8.data());
        char32_t code;
        fault.invalidUtf8 = DecodeUtf8(utf8, fault.offset, code) == 0;
        return -1;
    }
    return to - out;
}

platform::String DescribeCharacter(std::string_view text, std::size_t offset) {
    char32_t code = 0;
    const std::size_t length = offset < text.size() ? DecodeUtf8(text, offset, code) : 0;
    char buffer[32];
    if (length == 0) {
        std::snprintf(buffer, sizeof buffer, "byte 0x%02X",
                      offset < text.size() ? static_cast<unsigned char>(text[offset]) : 0u);
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code));
    return platform::String(buffer) + " \"" + platform::String(text.substr(offset, length)) + "\"";
}

}  // namespace xlsfile::detail
