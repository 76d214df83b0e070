// Which cell texts become links: a table of addresses and what each is.
#include <gtest/gtest.h>

#include <string>

#include "LinkAddress.h"

using xlsfile::CheckLinkAddress;
using xlsfile::TLinkAddress;

TEST(LinkAddress, AbsoluteAddressesOfTheFourSchemesAloneAreLinks) {
    const struct {
        std::string text;
        TLinkAddress is;
    } cases[] = {
        {"http://example.com", TLinkAddress::Link},
        {"https://example.com/a/b?q=1&r=%20x#part", TLinkAddress::Link},
        {"HTTPS://Example.COM/", TLinkAddress::Link},  // the scheme in any case
        {"HtTp://example.com", TLinkAddress::Link},
        {"ftp://files.example.org/pub/file.tar.gz", TLinkAddress::Link},
        {"http://user:secret@example.com:8080/path", TLinkAddress::Link},
        {"http://127.0.0.1:65535", TLinkAddress::Link},
        {"http://[2001:db8::1]:80/", TLinkAddress::Link},
        {"https://b\xC3\xBC" "cher.example/caf\xC3\xA9", TLinkAddress::Link},  // an IRI: bücher, café
        {"https://example.com?q", TLinkAddress::Link},
        {"mailto:someone@example.com", TLinkAddress::Link},
        {"MAILTO:someone@example.com?subject=Hello%20there", TLinkAddress::Link},
        // not absolute, or of another scheme
        {"example.com", TLinkAddress::NoLink},
        {"www.example.com/page", TLinkAddress::NoLink},
        {"/relative/path", TLinkAddress::NoLink},
        {"../up.html", TLinkAddress::NoLink},
        {"//example.com/no-scheme", TLinkAddress::NoLink},
        {"file:///etc/passwd", TLinkAddress::NoLink},
        {"javascript:alert(1)", TLinkAddress::NoLink},
        {"JavaScript://example.com/%0Aalert(1)", TLinkAddress::NoLink},
        {"data:text/html,hi", TLinkAddress::NoLink},
        {"vbscript:msgbox", TLinkAddress::NoLink},
        {"httpx://example.com", TLinkAddress::NoLink},
        {"news:comp.lang.c", TLinkAddress::NoLink},
        {"", TLinkAddress::NoLink},
        {"plain text", TLinkAddress::NoLink},
        // a scheme without a host or an address
        {"http:", TLinkAddress::NoLink},
        {"http://", TLinkAddress::NoLink},
        {"http:///path", TLinkAddress::NoLink},
        {"http:example.com", TLinkAddress::NoLink},
        {"https://user@/path", TLinkAddress::NoLink},
        {"http://:80/", TLinkAddress::NoLink},
        {"http://-bad.example/", TLinkAddress::NoLink},
        {"http://host:http/", TLinkAddress::NoLink},
        {"http://host:123456/", TLinkAddress::NoLink},
        {"http://[]/", TLinkAddress::NoLink},
        {"http://[2001:db8::1/", TLinkAddress::NoLink},
        {"http://ex*ample.com/", TLinkAddress::NoLink},
        {"mailto:", TLinkAddress::NoLink},
        {"mailto:?subject=hi", TLinkAddress::NoLink},
        {"mailto:someone", TLinkAddress::NoLink},
        {"mailto:@example.com", TLinkAddress::NoLink},
        {"mailto:someone@", TLinkAddress::NoLink},
        // blanks, controls, hidden marks, characters a URI leaves out, bad escapes
        {" http://example.com", TLinkAddress::NoLink},
        {"http://example.com ", TLinkAddress::NoLink},
        {"http://example.com/a b", TLinkAddress::NoLink},
        {"http://example.com/\t", TLinkAddress::NoLink},
        {"http://example.com/\n", TLinkAddress::NoLink},
        {std::string("http://example.com/\x00", 20), TLinkAddress::NoLink},
        {"http://example.com/\x7F", TLinkAddress::NoLink},
        {"http://example.com/\xC2\x85", TLinkAddress::NoLink},      // U+0085, a C1 control
        {"http://example.com/\xC2\xA0", TLinkAddress::NoLink},      // U+00A0, no-break space
        {"http://exa\xE2\x80\x8Bmple.com", TLinkAddress::NoLink},    // U+200B, zero width space
        {"https://example.com/\xE2\x80\xAEgpj.exe", TLinkAddress::NoLink},  // U+202E, right-to-left override
        {"http://example.com/\xEF\xBB\xBF", TLinkAddress::NoLink},  // U+FEFF
        {"http://example.com/\xC3", TLinkAddress::NoLink},          // cut-off UTF-8
        {"http://example.com/\"onmouseover", TLinkAddress::NoLink},
        {"http://example.com/<script>", TLinkAddress::NoLink},
        {"http:\\\\example.com", TLinkAddress::NoLink},
        {"http://example.com/{x}", TLinkAddress::NoLink},
        {"http://example.com/a|b", TLinkAddress::NoLink},
        {"http://example.com/%", TLinkAddress::NoLink},
        {"http://example.com/%2", TLinkAddress::NoLink},
        {"http://example.com/%zz", TLinkAddress::NoLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CheckLinkAddress(c.text), c.is);
    }
}

// The longest address, counted in characters as the file holds them
// (UTF-16 units), is a link; one character more is too long. Too long is
// said only of an address that would be a link.
TEST(LinkAddress, AddressesPastTheLongestAreTooLong) {
    const std::string head = "https://example.com/";
    const std::string longest = head + std::string(xlsfile::LongestLinkAddress - head.size(), 'a');
    EXPECT_EQ(CheckLinkAddress(longest), TLinkAddress::Link);
    EXPECT_EQ(CheckLinkAddress(longest + "a"), TLinkAddress::TooLong);
    std::string faces = head;  // U+1F600, 4 bytes and two units each
    while (faces.size() - head.size() < (xlsfile::LongestLinkAddress - head.size()) / 2 * 4) faces += "\xF0\x9F\x98\x80";
    EXPECT_EQ(CheckLinkAddress(faces + (xlsfile::LongestLinkAddress % 2 ? "a" : "")), TLinkAddress::Link);
    EXPECT_EQ(CheckLinkAddress(faces + "\xF0\x9F\x98\x80"), TLinkAddress::TooLong);
    EXPECT_EQ(CheckLinkAddress("file:///" + std::string(3000, 'a')), TLinkAddress::NoLink);
    EXPECT_EQ(CheckLinkAddress(std::string(3000, 'a')), TLinkAddress::NoLink);
}
