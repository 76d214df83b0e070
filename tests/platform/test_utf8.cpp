// UTF-8 as the system reads it: the decoder of one character, the count of
// characters, the cut that never splits a character, and UTF-16 both ways
// (what ODBC's wide calls take and give).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/detail/Utf8.h"

using namespace platform::detail;

namespace {

// The one four-byte character in these tests, so a cut inside it, or its split into two UTF-16
// units, shows up in the cases below.
const std::string Clef = "\xF0\x9D\x84\x9E";  // U+1D11E, a surrogate pair in UTF-16
// What AppendUtf8 writes for each unpaired surrogate. It is three bytes in UTF-8.
const std::string Replacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

// DecodeUtf8 returns the byte length of the character starting at offset, or 0. Each malformed
// form must give 0: overlong, surrogate, above U+10FFFF, stray continuation, cut off, or a lead
// byte followed by a non-continuation such as "\xC3" then "A".
TEST(Utf8, DecodesOnlyWellFormedCharacters) {
    struct Case {
        const char* label;
        std::string text;
        std::size_t offset;
        std::size_t length;  // 0: no character starts there
        char32_t code;
    };
    const Case cases[] = {
        {"ASCII", "A", 0, 1, U'A'},
        {"a zero byte is a character", std::string(1, '\0'), 0, 1, 0},
        {"two bytes", "\xC3\xA9", 0, 2, U'\u00E9'},
        {"three bytes, after others", "ab\xE4\xB8\xAD", 2, 3, U'\u4E2D'},
        {"four bytes", Clef, 0, 4, U'\U0001D11E'},
        {"the last code point", "\xF4\x8F\xBF\xBF", 0, 4, U'\U0010FFFF'},
        {"overlong in two bytes", "\xC0\x80", 0, 0, 0},
        {"overlong in three bytes", "\xE0\x80\x80", 0, 0, 0},
        {"overlong in four bytes", "\xF0\x80\x80\x80", 0, 0, 0},
        {"a surrogate", "\xED\xA0\x80", 0, 0, 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0, 0},
        {"no lead byte of any length", "\xF5\x80\x80\x80", 0, 0, 0},
        {"a continuation byte", "\x80", 0, 0, 0},
        {"cut off", "\xE4\xB8", 0, 0, 0},
        {"a continuation byte missing", "\xC3" "A", 0, 0, 0},
        {"past the end", "A", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char32_t code = 0;
        // The decoded code is checked only when a character was found, because the test makes no
        // claim about what a rejected decode leaves in code.
        EXPECT_EQ(DecodeUtf8(c.text, c.offset, code), c.length);
        if (c.length > 0) {
            EXPECT_EQ(code, c.code);
        }
    }
}

// Utf8CharacterCount counts whole characters, and any byte that starts no character counts as one:
// "a\xFF" "b" gives 3.
TEST(Utf8, CountsAndCutsByWholeCharacters) {
    EXPECT_EQ(Utf8CharacterCount(""), 0u);
    EXPECT_EQ(Utf8CharacterCount("abc"), 3u);
    EXPECT_EQ(Utf8CharacterCount("\xC3\xA9\xE4\xB8\xAD" + Clef), 3u);
    EXPECT_EQ(Utf8CharacterCount("a\xFF" "b"), 3u);  // a byte of no character counts as one

    struct Case {
        const char* label;
        std::string text;
        std::size_t max;
        std::size_t kept;
    };
    // Utf8CutLength gives the most bytes, up to max, that do not end inside a well-formed
    // character. For "a\xC3\xA9" with max 2, the cut would fall after the lead byte C3, so only 1
    // byte is kept. Bytes of no character are cut exactly at max.
    const Case cases[] = {
        {"fits", "abc", 5, 3},
        {"ASCII cut at the most", "abcdef", 3, 3},
        {"not inside two bytes", "a\xC3\xA9", 2, 1},
        {"not inside three bytes", "a\xE4\xB8\xAD", 3, 1},
        {"not inside four bytes", "a" + Clef, 4, 1},
        {"a whole character at the cut is kept", "a" + Clef + "b", 5, 5},
        {"other encodings are cut at the most", "\xFF\xFF\xFF", 2, 2},
        {"continuation bytes of no character", "a\x80\x80\x80", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Utf8CutLength(c.text, c.max), c.kept);
    }
}

// Utf16 turns each byte that starts no well-formed character into its own U+FFFD. So the three
// bytes of a surrogate give three replacements, and the cut-off "\xE4\xB8" gives two, not one.
TEST(Utf8, ToUtf16EachFaultyByteBecomesOneReplacement) {
    struct Case {
        const char* label;
        std::string text;
        std::u16string units;
    };
    const Case cases[] = {
        {"empty", "", u""},
        {"ASCII", "abc", u"abc"},
        {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD" + Clef, u"\u00E9\u4E2D\U0001D11E"},
        {"a byte of no character", "a\xFF" "b", u"a\uFFFD" "b"},
        {"a character cut off at the end, byte by byte", "a\xE4\xB8", u"a\uFFFD\uFFFD"},
        {"a surrogate written in UTF-8", "\xED\xA0\x80" "z", u"\uFFFD\uFFFD\uFFFD" "z"},
        {"overlong", "\xC0\x80", u"\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Utf16(c.text), c.units);
    }
}

// AppendUtf8 reads exactly count units and appends to out. A high surrogate joins only a low one
// that follows within those units. Any other surrogate becomes one U+FFFD, so with count 1 the
// pair's high half alone is replaced.
TEST(Utf8, FromUtf16ALoneSurrogateBecomesOneReplacement) {
    struct Case {
        const char* label;
        std::u16string units;
        std::size_t count;  // the units read of them
        std::string text;   // appended to "x"
    };
    const Case cases[] = {
        {"none", u"", 0, "x"},
        {"ASCII", u"abc", 3, "xabc"},
        {"two and three bytes", u"\u00E9\u4E2D", 2, "x\xC3\xA9\xE4\xB8\xAD"},
        {"a pair", u"\U0001D11E", 2, "x" + Clef},
        {"a high surrogate at the end", u"a\xD834", 2, "xa" + Replacement},
        {"a high surrogate before no low one", u"\xD834" "b", 2, "x" + Replacement + "b"},
        {"a low surrogate alone", u"\xDD1E" "b", 2, "x" + Replacement + "b"},
        {"a pair the wrong way round", u"\xDD1E\xD834", 2, "x" + Replacement + Replacement},
        {"only the units given are read", u"\U0001D11E", 1, "x" + Replacement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string out = "x";
        // char16_t and std::uint16_t have the same size, so the units are passed as they are.
        AppendUtf8(out, reinterpret_cast<const std::uint16_t*>(c.units.data()), c.count);
        EXPECT_EQ(out, c.text);
    }
    // Well-formed text comes back as it was.
    for (const std::string& text : {std::string("plain"), "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD" + Clef + Clef}) {
        // Round trip: UTF-8 to UTF-16 and back must give the same bytes for well-formed text,
        // pairs included.
        const std::u16string units = Utf16(text);
        std::string back;
        AppendUtf8(back, reinterpret_cast<const std::uint16_t*>(units.data()), units.size());
        EXPECT_EQ(back, text);
    }
}
