// Text as the package's XML holds it, laid out straight into a buffer:
// element content escaped, attribute values escaped, numbers in their
// shortest form, cell references. Internal to the worksheet module.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace xlsfile::detail {

// The most bytes EscapeText writes for n bytes of text: "_x001F_" for one.
constexpr std::size_t MaxEscapedSize(std::size_t n) { return 7 * n; }

inline char* PutChars(char* to, std::string_view s) {
    std::memcpy(to, s.data(), s.size());
    return to + s.size();
}

namespace xml_detail {
inline bool IsHex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline char* PutEscape(char* to, unsigned code) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    to = PutChars(to, "_x00");
    *to++ = Hex[(code >> 4) & 0xF];
    *to++ = Hex[code & 0xF];
    *to++ = '_';
    return to;
}
}  // namespace xml_detail

// Well-formed UTF-8 (composed, cut already) as the content of a <t>
// element: &, < and > as entities; the control characters other than tab
// and line feed, and U+FFFE, U+FFFF, which XML cannot hold, as the escape
// _xHHHH_ that the readers decode (a carriage return as the reference &#xD;,
// which an XML parser keeps where it would make a raw one a line feed); an
// underscore that would start such an escape as _x005F_, so that text which
// reads like one comes back as it was. Returns the end of what was written.
inline char* EscapeText(char* to, std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        // The common case: a byte that needs nothing.
        if (c >= 0x20 && c != '&' && c != '<' && c != '>' && c != '_' && c != 0xEF) {
            *to++ = static_cast<char>(c);
            ++p;
            continue;
        }
        switch (c) {
        case '&': to = PutChars(to, "&amp;"); break;
        case '<': to = PutChars(to, "&lt;"); break;
        case '>': to = PutChars(to, "&gt;"); break;
        case '\t': case '\n': *to++ = static_cast<char>(c); break;
        case '\r': to = PutChars(to, "&#xD;"); break;
        case '_':
            if (end - p >= 7 && (p[1] == 'x' || p[1] == 'X') && xml_detail::IsHex(p[2]) &&
                xml_detail::IsHex(p[3]) && xml_detail::IsHex(p[4]) && xml_detail::IsHex(p[5]) && p[6] == '_')
                to = PutChars(to, "_x005F_");
            else
                *to++ = '_';
            break;
        case 0xEF:  // U+FFFE and U+FFFF are EF BF BE and EF BF BF
            if (end - p >= 3 && static_cast<unsigned char>(p[1]) == 0xBF &&
                (static_cast<unsigned char>(p[2]) & 0xFE) == 0xBE) {
                to = PutChars(to, static_cast<unsigned char>(p[2]) == 0xBE ? "_xFFFE_" : "_xFFFF_");
                p += 3;
                continue;
            }
            *to++ = static_cast<char>(c);
            break;
        default:  // the other control characters
            to = xml_detail::PutEscape(to, c);
            break;
        }
        ++p;
    }
    return to;
}

// True when the text starts or ends with white space that XML would let a
// reader drop: its <t> then says xml:space="preserve".
inline bool NeedsPreserve(std::string_view text) {
    if (text.empty()) return false;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return space(text.front()) || space(text.back());
}

// Text as an attribute value between double quotes (names of sheets, number
// format codes): &, <, > and " as entities; tab, LF and CR as references,
// which attribute normalisation would otherwise make spaces.
inline std::string EscapeAttribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#x9;"; break;
        case '\n': out += "&#xA;"; break;
        case '\r': out += "&#xD;"; break;
        default: out += c;
        }
    }
    return out;
}

constexpr std::size_t MaxNumberSize = 32;
inline char* PutInteger(char* to, std::int64_t value) { return std::to_chars(to, to + 24, value).ptr; }
// A double as a text that reads back as the same double: a whole number
// within +-2^53 as its digits, as Excel writes it ("100000", where the
// shortest form is "1e+05"); a number of up to four decimals that its
// digits give back exactly (money, measures: "1234.25") without a search
// for the shortest form; anything else as the shortest text (std::to_chars).
// The decimals are checked, not assumed: n / 10^k, n below 2^53, is one
// correctly rounded division, the double a reader makes of "n" with its
// point k places in.
inline char* PutDouble(char* to, double value) {
    if (value >= -9007199254740992.0 && value <= 9007199254740992.0) {
        const auto whole = static_cast<std::int64_t>(value);
        if (static_cast<double>(whole) == value && (whole != 0 || !std::signbit(value))) return PutInteger(to, whole);
        constexpr double Scales[] = {10.0, 100.0, 1000.0, 10000.0};
        // n stays below 2^53 at every scale; a zero here is -0, for to_chars
        if (value > -900719925474.0 && value < 900719925474.0 && value != 0) {
            for (int k = 0; k < 4; ++k) {
                const double scaled = value * Scales[k];
                const auto n = static_cast<std::int64_t>(scaled);
                if (static_cast<double>(n) != scaled || static_cast<double>(n) / Scales[k] != value) continue;
                // The digits of |n|, the point k + 1 places from the right.
                std::uint64_t digits = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
                if (value < 0) *to++ = '-';
                char buffer[24];
                char* end = buffer + sizeof buffer;
                char* at = end;
                int places = k + 1;
                for (int i = 0; i < places || digits > 0; ++i) {
                    *--at = static_cast<char>('0' + digits % 10);
                    digits /= 10;
                    if (i + 1 == places) *--at = '.';
                }
                if (*at == '.') *--at = '0';
                while (end[-1] == '0') --end;  // 1.50 as 1.5
                if (end[-1] == '.') --end;
                for (; at < end; ++at) *to++ = *at;
                return to;
            }
        }
    }
    return std::to_chars(to, to + MaxNumberSize, value).ptr;
}

// A column's letters: A..Z, AA..ZZ, AAA..XFD (col from 0).
constexpr std::size_t MaxColumnLetters = 3;
inline char* PutColumn(char* to, std::uint32_t col) {
    if (col < 26) {
        *to++ = static_cast<char>('A' + col);
    } else if (col < 26 + 26 * 26) {
        col -= 26;
        *to++ = static_cast<char>('A' + col / 26);
        *to++ = static_cast<char>('A' + col % 26);
    } else {
        col -= 26 + 26 * 26;
        *to++ = static_cast<char>('A' + col / (26 * 26));
        *to++ = static_cast<char>('A' + col / 26 % 26);
        *to++ = static_cast<char>('A' + col % 26);
    }
    return to;
}

// A cell's reference, "A1" for row 0, col 0.
inline std::string CellReference(std::uint32_t row, std::uint32_t col) {
    char buffer[MaxColumnLetters + 12];
    char* end = PutColumn(buffer, col);
    end = std::to_chars(end, buffer + sizeof buffer, static_cast<std::uint64_t>(row) + 1).ptr;
    return std::string(buffer, end);
}

}  // namespace xlsfile::detail
