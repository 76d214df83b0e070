// UTF-8 as the system reads it, through GNU libunistring: one decoder of
// well-formed characters, the one rule for cutting text without splitting a
// character, and UTF-16 both ways for the interfaces that take it (ODBC's
// wide calls). Internal: not installed.
#pragma once

#include <unistr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::detail {

inline const std::uint8_t* Utf8Bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Length of the well-formed UTF-8 character at text[offset] (1..4) and its
// code point; 0 when none starts there (overlong forms, surrogates, values
// past U+10FFFF and cut-off sequences included).
inline std::size_t DecodeUtf8(std::string_view text, std::size_t offset, char32_t& code) {
    if (offset >= text.size()) return 0;
    ucs4_t c = 0;
    const int length = u8_mbtoucr(&c, Utf8Bytes(text) + offset, text.size() - offset);
    if (length <= 0) return 0;
    code = c;
    return static_cast<std::size_t>(length);
}

// The characters of UTF-8 text; a byte that starts no character counts as one.
inline std::size_t Utf8CharacterCount(std::string_view text) { return u8_mbsnlen(Utf8Bytes(text), text.size()); }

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

// UTF-16 of UTF-8 text; a byte that starts no well-formed character becomes
// U+FFFD.
inline std::u16string Utf16(std::string_view text) {
    std::u16string out(text.size(), u'\0');  // never more units than bytes
    auto* const start = reinterpret_cast<std::uint16_t*>(out.data());
    std::uint16_t* to = start;
    const std::uint8_t* from = Utf8Bytes(text);
    for (std::size_t left = text.size(); left > 0;) {
        ucs4_t c;
        const int n = u8_mbtoucr(&c, from, left);  // on a fault c is U+FFFD
        const std::size_t took = n > 0 ? static_cast<std::size_t>(n) : 1;
        from += took;
        left -= took;
        to += u16_uctomb(to, c, start + out.size() - to);
    }
    out.resize(static_cast<std::size_t>(to - start));
    return out;
}

// Appends UTF-16 text to out as UTF-8; a lone surrogate becomes U+FFFD.
inline void AppendUtf8(std::string& out, const std::uint16_t* text, std::size_t units) {
    const std::size_t at = out.size();
    out.resize(at + 3 * units);  // at most three bytes a unit
    auto* const start = reinterpret_cast<std::uint8_t*>(out.data());
    std::uint8_t* to = start + at;
    for (const std::uint16_t* const end = text + units; text < end;) {
        ucs4_t c;
        text += u16_mbtouc(&c, text, static_cast<std::size_t>(end - text));  // a lone surrogate: U+FFFD
        to += u8_uctomb(to, c, start + out.size() - to);
    }
    out.resize(static_cast<std::size_t>(to - start));
}

}  // namespace platform::detail
