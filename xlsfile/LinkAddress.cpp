#include "LinkAddress.h"

#include <array>
#include <cctype>
#include <cstring>

#include "platform/detail/Utf8.h"

namespace xlsfile {

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// What each byte is to an address: an ASCII character it may hold as it is
// (none of the controls, the blank or " < > \ ^ ` { | }), the % of an escape,
// a byte of a character beyond ASCII, or none it may hold (a table: every
// cell of a link column passes through here).
enum TByteKind : unsigned char { ByteRefused, ByteAscii, BytePercent, ByteBeyond };
constexpr std::array<TByteKind, 256> ByteKinds = [] {
    std::array<TByteKind, 256> t{};
    for (int c = 0x21; c < 0x7F; ++c) t[c] = ByteAscii;
    for (char c : std::string_view("\"<>\\^`{|}")) t[static_cast<unsigned char>(c)] = ByteRefused;
    t['%'] = BytePercent;
    for (int c = 0x80; c < 0x100; ++c) t[c] = ByteBeyond;
    return t;
}();

// The ASCII characters of a host's name: letters, digits and - . _ ~ %.
constexpr std::array<bool, 128> HostCharacters = [] {
    std::array<bool, 128> t{};
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = true;
    for (char c : std::string_view("-._~%")) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

// A character beyond ASCII that a link must not hold: C1 controls, blanks,
// and the invisible and bidirectional marks that make an address read as
// another.
bool IsHiddenOrBlank(char32_t c) {
    return (c >= 0x80 && c <= 0xA0) || c == 0xAD || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF ||
           (c >= 0xFFF0 && c <= 0xFFFF);
}

// Up to five digits (none: the scheme's port).
bool IsPort(std::string_view port) {
    if (port.size() > 5) return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The host of "//host..." at text[at]: an optional user before '@', a name
// (letters, digits, - . _ ~, %xx, characters beyond ASCII) or an [IPv6]
// address, an optional :port; true when there is one, with at past it.
bool ReadAuthority(std::string_view text, std::size_t& at) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#') ++end;
    std::string_view host = text.substr(at, end - at);
    at = end;
    const std::size_t user = host.rfind('@');
    if (user != std::string_view::npos) host.remove_prefix(user + 1);
    if (!host.empty() && host[0] == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        for (char c : host.substr(1, close - 1))
            if (!IsHex(c) && c != ':' && c != '.') return false;
        const std::string_view after = host.substr(close + 1);
        return after.empty() || (after[0] == ':' && IsPort(after.substr(1)));
    }
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
        if (!IsPort(host.substr(colon + 1))) return false;
        host = host.substr(0, colon);
    }
    if (host.empty()) return false;
    // A name starts with a letter, a digit or a character beyond ASCII.
    if (!IsAlnum(host[0]) && static_cast<unsigned char>(host[0]) < 0x80) return false;
    for (char c : host)
        if (static_cast<unsigned char>(c) < 0x80 && !HostCharacters[static_cast<unsigned char>(c)]) return false;
    return true;
}

// "someone@somewhere" before any '?': a mail address, not only headers.
bool HasMailAddress(std::string_view rest) {
    const std::string_view to = rest.substr(0, rest.find('?'));
    const std::size_t at = to.find('@');
    return at != std::string_view::npos && at > 0 && at + 1 < to.size();
}

}  // namespace

TLinkAddress CheckLinkAddress(std::string_view text) {
    // Every character: none hidden, blank or outside a URI, and a % escape whole.
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        const TByteKind kind = ByteKinds[static_cast<unsigned char>(text[at])];
        if (kind == ByteAscii) [[likely]] {  // a byte a character
            ++units;
            ++at;
            continue;
        }
        if (kind == ByteRefused) return TLinkAddress::NoLink;
        char32_t c = 0;
        const std::size_t length = platform::detail::DecodeUtf8(text, at, c);
        if (length == 0 || c <= 0x20 || c == 0x7F || IsHiddenOrBlank(c)) return TLinkAddress::NoLink;
        if (c < 0x80 && std::strchr("\"<>\\^`{|}", static_cast<char>(c)) != nullptr) return TLinkAddress::NoLink;
        if (c == '%' && (at + 2 >= text.size() || !IsHex(text[at + 1]) || !IsHex(text[at + 2])))
            return TLinkAddress::NoLink;
        units += c > 0xFFFF ? 2 : 1;
        at += length;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return TLinkAddress::NoLink;
    // The scheme in any case (ASCII letters: the characters are checked already).
    const std::string_view given = text.substr(0, colon);
    const auto scheme = [given](std::string_view name) {
        if (given.size() != name.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if ((given[i] | 0x20) != name[i]) return false;
        return true;
    };
    const std::string_view rest = text.substr(colon + 1);
    bool link = false;
    if (scheme("http") || scheme("https") || scheme("ftp")) {
        std::size_t at = 2;
        link = rest.substr(0, 2) == "//" && ReadAuthority(rest, at);
    } else if (scheme("mailto")) {
        link = HasMailAddress(rest);
    }
    if (!link) return TLinkAddress::NoLink;
    return units > LongestLinkAddress ? TLinkAddress::TooLong : TLinkAddress::Link;
}

}  // namespace xlsfile
