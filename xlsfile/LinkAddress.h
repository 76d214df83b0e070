// Which cell texts may become links: absolute http, https, ftp and mailto
// addresses that a reader opens as they are. Internal: not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xlsfile {

// The longest address Excel opens as a link, in characters: Excel refuses
// (repairs away) a link target of 2080 characters or more, a limit that
// writers of the format keep (EPPlus issue 778, XlsxWriter's max_url_length
// of 2079). Excel 2007 and 2010 took only 255.
inline constexpr std::size_t LongestLinkAddress = 2079;

// Links a sheet may hold in Excel.
inline constexpr std::size_t MostLinksInASheet = 65530;

enum class TLinkAddress : std::uint8_t {
    Link,     // an absolute address of an allowed scheme: a link
    NoLink,   // anything else (relative, file:, javascript:, text): plain text
    TooLong,  // an address past LongestLinkAddress: plain text, to be counted
};

// What text (UTF-8) is as a link: an absolute URI (RFC 3986; characters
// beyond ASCII as an IRI has them) whose scheme, in any case, is http, https
// or ftp with a host ("//host", an optional user and port), or mailto with
// an address (someone@somewhere); the whole text, with no blank, control,
// invisible or bidirectional character, no character a URI leaves out
// (" < > \ ^ ` { | }) and every % followed by two hexadecimal digits.
TLinkAddress CheckLinkAddress(std::string_view text);

}  // namespace xlsfile
