// The number format code check: a table of codes Excel takes, with what a
// cell under each shows, and of codes it refuses, with the clause that says why.
#include <gtest/gtest.h>

#include <string>

#include "FormatCode.h"

using xlsfile::CheckFormatCode;
using xlsfile::TFormatKind;

// Each code must be valid and of the given kind. As the rows show, the kind follows the first
// section: [Red]dd.mm.yyyy;@ is a date, 0;0;0;"text "@ is a number, only a code that is all text
// is Text, and ;;; with every section empty is a number.
TEST(FormatCode, ValidCodesAndWhatTheirCellsShow) {
    const struct {
        const char* code;
        TFormatKind kind;
    } cases[] = {
        // numbers
        {"General", TFormatKind::Number},
        {"general", TFormatKind::Number},
        {"0", TFormatKind::Number},
        {"0.00", TFormatKind::Number},
        {"#,##0.00", TFormatKind::Number},
        {"#,##0,,\" M\"", TFormatKind::Number},  // thousands scaled away
        {"0.0%", TFormatKind::Number},
        {"0.00E+00", TFormatKind::Number},
        {"##0.0e-0", TFormatKind::Number},
        {"# ?/?", TFormatKind::Number},
        {"# ?" "?/16", TFormatKind::Number},  // a fixed denominator
        {"$#,##0.00_);($#,##0.00)", TFormatKind::Number},
        {"#,##0.00_);[Red](#,##0.00)", TFormatKind::Number},
        {"[Blue]0;[Red]-0;[Color10]0;@", TFormatKind::Number},
        {"[color56]0", TFormatKind::Number},
        {"[>=100][Green]#,##0;[<=-100][Magenta]-#,##0;0", TFormatKind::Number},
        {"[<>0]0;[=0]\"zero\"", TFormatKind::Number},
        {"[>-1.5]0.0;0", TFormatKind::Number},
        {"[$\xE2\x82\xAC-407] #,##0.00", TFormatKind::Number},  // [$€-407]
        {"[$USD] 0.00", TFormatKind::Number},
        {"#,##0.00 \xE2\x82\xAC", TFormatKind::Number},  // a euro sign beyond ASCII, as it is
        {"0;-0;;@", TFormatKind::Number},                 // an empty zero section
        {";;;", TFormatKind::Number},                     // every value hidden
        {"\"Total: \"0", TFormatKind::Number},
        {"\\$0\\ \\k", TFormatKind::Number},
        {"0*-", TFormatKind::Number},
        {"_(0_)", TFormatKind::Number},
        {"(0) +0 -0 ^0 ~0 {0} <0> =0 !0 &0 '0' :0", TFormatKind::Number},
        // dates and times
        {"dd.mm.yyyy", TFormatKind::DateTime},
        {"yyyy-mm-dd hh:mm:ss", TFormatKind::DateTime},
        {"d/m/yy", TFormatKind::DateTime},
        {"DDDD, MMMM D, YYYY", TFormatKind::DateTime},
        {"h:mm AM/PM", TFormatKind::DateTime},
        {"h:mm a/p", TFormatKind::DateTime},
        {"[h]:mm", TFormatKind::DateTime},
        {"[mm]:ss", TFormatKind::DateTime},
        {"[ss].000", TFormatKind::DateTime},
        {"hh:mm:ss.00", TFormatKind::DateTime},
        {"[$-409]mmmm d, yyyy", TFormatKind::DateTime},
        {"[$-F800]", TFormatKind::DateTime},  // the system's long date: no part of its own
        {"[$-x-sysdate]dddd", TFormatKind::DateTime},
        {"[Red]dd.mm.yyyy;@", TFormatKind::DateTime},
        // text
        {"@", TFormatKind::Text},
        {"\"Name: \"@", TFormatKind::Text},
        {"0;0;0;\"text \"@", TFormatKind::Number},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const xlsfile::TFormatCheck check = CheckFormatCode(c.code);
        // The error is printed on failure and names the clause that rejected the code.
        EXPECT_TRUE(check.Valid()) << check.Error;
        EXPECT_EQ(check.Kind, c.kind);
    }
}

// An empty expected error means the code is valid, as with one colour in each section or 254
// zeros, the longest code. Quoting does not excuse a control character, so the 128-character
// quoted code fails for that and not for length.
TEST(FormatCode, InvalidCodesSayWhyInOneClause) {
    const struct {
        // This is a std::string so a code can hold a NUL, built by giving the length 2, or be made
        // with the repeat constructor.
        std::string code;
        const char* error;
    } cases[] = {
        {"", "empty"},
        {"0.00\"", "unbalanced quote"},
        {"\"abc", "unbalanced quote"},
        {"0;0;0;@;0", "more than four sections"},
        {";;;;", "more than four sections"},
        {"[Purple]0", "unknown colour [Purple]"},
        {"[Color0]0", "colour [Color0] is not one of [Color1] to [Color56]"},
        {"[Color57]0", "colour [Color57] is not one of [Color1] to [Color56]"},
        {"[Color]0", "colour [Color] is not one of [Color1] to [Color56]"},
        {"[Red][Blue]0", "more than one colour in a section"},
        {"[Red]0;[Blue]0", ""},  // one a section: valid, in the valid table's sense
        {"[>=100][<5]0", "more than one condition in a section"},
        {"[>=]0", "condition [>=] is not a comparison with a number"},
        {"[>=1x]0", "condition [>=1x] is not a comparison with a number"},
        {"[=>1]0", "condition [=>1] is not a comparison with a number"},
        {"[==1]0", "condition [==1] is not a comparison with a number"},
        {"[><1]0", "condition [><1] is not a comparison with a number"},
        {"[Red0", "unclosed bracket"},
        {"[]0", "empty brackets []"},
        {"[h:mm]", "unknown bracket [h:mm]"},
        {"[$]0", "locale [$] names no currency or locale"},
        {"[$\xE2\x82\xAC-40Z]0", "locale [$\xE2\x82\xAC-40Z] has no hexadecimal identifier after '-'"},
        {"[$-]0", "locale [$-] has no hexadecimal identifier after '-'"},
        {"0\\", "a backslash at the end escapes nothing"},
        {"0_", "an underscore at the end has no character to take the width of"},
        {"0*", "an asterisk at the end has no character to repeat"},
        {"*-0*x", "more than one fill (*) in a section"},
        {"0E0", "the letter E must be quoted or escaped (an exponent is E+ or E-)"},
        {"0.00 eur", "the letter e must be quoted or escaped (an exponent is E+ or E-)"},
        {"0.0E+", "the exponent E+ has no digit placeholder after it"},
        {"0.0E-x", "the exponent E- has no digit placeholder after it"},
        {"0 kg", "the letter k must be quoted or escaped"},
        {"Total 0", "the letter T must be quoted or escaped"},
        {"am 0", "the letter a must be quoted or escaped"},
        {"0|0", "the character | must be quoted or escaped"},
        {"05", "the digit 5 must be quoted or escaped"},
        {"0\t0", "a control character"},
        {std::string("0\x00", 2), "a control character"},
        {"0\xC3", "not valid UTF-8"},
        {"0 @", "text (@) beside number or date parts in a section"},
        {"dd@", "text (@) beside number or date parts in a section"},
        {"@;0", "text (@) in a section other than the last"},
        {"0;0;0;0", "number or date parts in the fourth (text) section"},
        {"0.00 yyyy", "number placeholders beside date or time parts in a section"},
        {"hh:mm ss0", "number placeholders beside date or time parts in a section"},  // no point: no fraction
        {"mm:ss.0%", "number placeholders beside date or time parts in a section"},
        {std::string(254, '0'), ""},  // the longest code
        {std::string(255, '0'), "longer than 254 characters"},
        {"\"" + std::string(126, '\x01') + "\"", "a control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The messages are compared whole, so any change of wording needs this table changed too.
        EXPECT_EQ(CheckFormatCode(c.code).Error, c.error);
    }
}

// Length is counted in characters as the records hold them (UTF-16 units):
// 254 euro signs (3 bytes each) are a code, 255 are not; a character beyond
// the Basic Multilingual Plane counts two.
TEST(FormatCode, LengthIsCountedInCharactersNotBytes) {
    std::string euros;
    for (int i = 0; i < 254; ++i) euros += "\xE2\x82\xAC";
    // 252 euros between two quotes are 254 characters, at the limit although they take 758 bytes.
    EXPECT_TRUE(CheckFormatCode("\"" + euros.substr(0, 252 * 3) + "\"").Valid());
    // 254 unquoted euros are 762 bytes but 254 units.
    EXPECT_TRUE(CheckFormatCode(euros).Valid());
    // One more euro makes 255 units.
    EXPECT_EQ(CheckFormatCode(euros + "\xE2\x82\xAC").Error, "longer than 254 characters");
    std::string faces;
    for (int i = 0; i < 127; ++i) faces += "\xF0\x9F\x98\x80";  // U+1F600, two units each
    // 127 faces are 254 units, 508 bytes, and valid.
    EXPECT_TRUE(CheckFormatCode(faces).Valid());
    // A single "0" added makes 255 units.
    EXPECT_EQ(CheckFormatCode(faces + "0").Error, "longer than 254 characters");
}
