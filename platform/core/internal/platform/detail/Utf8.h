// UTF-8 as the system reads it: one decoder of well-formed characters and the
// one rule for cutting text without splitting a character. Internal: not
// installed.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::detail {

// Length of the well-formed UTF-8 character at text[offset] (1..4) and its
// code point; 0 when none starts there (overlong forms, surrogates, values
// past U+10FFFF and cut-off sequences included).
inline std::size_t DecodeUtf8(std::string_view text, std::size_t offset, char32_t& code) {
    if (offset >= text.size()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    char32_t min;
    if (lead < 0x80) { code = lead; return 1; }
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; code = lead & 0x1F; min = 0x80; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; code = lead & 0x0F; min = 0x800; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; code = lead & 0x07; min = 0x10000; }
    else return 0;
    if (text.size() - offset < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// The characters of UTF-8 text: the bytes that are no continuation byte.
inline std::size_t Utf8CharacterCount(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// How many of text's bytes to keep to hold at most max of them: all when they
// fit; otherwise max, or fewer when the cut at max falls inside a well-formed
// UTF-8 character, which is then left out whole. Text in any other encoding
// is cut at max.
inline std::size_t Utf8CutLength(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text.size();
    std::size_t lead = max;
    while (lead > 0 && lead + 3 > max && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    if (lead == max) return max;
    char32_t code;
    const std::size_t length = DecodeUtf8(text, lead, code);
    return length != 0 && lead + length > max ? lead : max;
}

}  // namespace platform::detail
