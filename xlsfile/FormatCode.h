// Number format codes as Excel takes them ("#,##0.00", "0.0%", "dd.mm.yyyy",
// "[h]:mm", "@"): whether a text is one, why not in one clause, and what a
// cell of that format shows. Internal: not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xlsfile {

// What a cell under a format shows. A date or time is still a number (its
// serial day); only text cells take a text format's @.
enum class TFormatKind : std::uint8_t { Number, DateTime, Text };

struct TFormatCheck {
    // Empty when the code is valid; else one clause saying why not
    // ("unbalanced quote", "more than four sections", "unknown colour [Purple]").
    std::string Error;
    // What its first section shows (a code of one text section: Text).
    TFormatKind Kind = TFormatKind::Number;
    bool Valid() const { return Error.empty(); }
};

// The longest code in characters: a FORMAT record holds 255, and Office
// takes a numFmt's formatCode only when shorter than 255 (the stricter holds
// for both file formats).
inline constexpr std::size_t LongestFormatCode = 254;

// Checks code (UTF-8) against the grammar of number format codes (ECMA-376
// Part 1, 18.8.31; the FORMAT record's grammar in MS-XLS), en-US tokens:
// up to four sections separated by ';' (positive; negative; zero; text),
// each of
//   literals: "quoted text", \x, _x (x's width), *x (x repeated to fill:
//             one a section), the characters $ - + / ( ) : ! ^ & ' ~ { } < >
//             = space and any beyond ASCII, as they are;
//   brackets: a colour ([Red], the eight names, [Color1]..[Color56], one a
//             section), a condition ([>=100], one a section), elapsed time
//             ([h] [mm] [ss]), a locale or currency ([$€-407], [$-409]);
//   numbers:  0 # ? . , % E+ E- / and General;
//   dates:    y m d h s (any run, either case), AM/PM, A/P, and 0 after
//             seconds' decimal point;
//   text:     @ (not beside number or date parts).
// Every other letter must be quoted or escaped.
TFormatCheck CheckFormatCode(std::string_view code);

}  // namespace xlsfile
