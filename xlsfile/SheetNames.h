// Sheet names as Excel takes them: the rules a workbook's sheet names keep,
// the comparison that makes two names one, and the names of the further
// sheets that a split sheet goes on in.
//
// A name is UTF-8 here and UTF-16 in the file; it is written as given (not
// normalised), so its length is counted as given. Two names are the same
// when Excel would take them as one (SameSheetName), which a workbook may not
// hold twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/SysUtils.h"

#ifndef XLSFILE_API
#define XLSFILE_API __attribute__((visibility("default")))
#endif

namespace xlsfile {

// The most UTF-16 units that Excel allows in a sheet name.
inline constexpr std::size_t MaxSheetNameUnits = 31;

// The characters Excel refuses anywhere in a sheet name.
inline constexpr std::string_view SheetNameForbidden = "[]:*?/\\";

// The length of UTF-8 text as Excel counts it, in UTF-16 units (a character
// past U+FFFF counts two). Raises for text that is not UTF-8.
XLSFILE_API std::size_t SheetNameUnits(std::string_view name);

// Raises platform::Exception, naming the name and the rule, for a name that
// Excel refuses: text that is not UTF-8; empty, or longer than 31 units; one
// holding any of [ ] : * ? / \ or a control character (U+0000..U+001F,
// U+007F..U+009F); one that starts or ends with an apostrophe.
XLSFILE_API void CheckSheetName(std::string_view name);

// True when Excel would take the two names as one: their composed forms
// (NFC) are equal after full Unicode case folding ("Straße" and "STRASSE",
// "ΣΊΣΥΦΟΣ" and "σίσυφος"), or after mapping each character to its capital
// ("ı" and "i" both give "I"). The one comparison refuses every pair that
// either way of ignoring case would take as one.
// Text that is not UTF-8 is the same only as itself.
XLSFILE_API bool SameSheetName(std::string_view a, std::string_view b);

// Every name checked (CheckSheetName) and no two the same (SameSheetName);
// raises for the first that is not, naming it (and the other of a pair).
XLSFILE_API void CheckSheetNames(const std::vector<platform::String>& names);

// The names of a workbook's sheets, in their order: each checked
// (CheckSheetName) and none the same as another (SameSheetName).
class XLSFILE_API TSheetNames {
public:
    // Takes a name the caller chose. Raises when CheckSheetName refuses it,
    // or when it is the same as a name already taken (the message names both).
    void Add(std::string_view name);

    // True when a name the same as this one is taken.
    bool Contains(std::string_view name) const;

    // Takes and returns the name of the next further sheet of the sheet
    // named base (a name taken; raises otherwise): "<base> (2)", then
    // "<base> (3)", ... A number whose name is the same as one taken is
    // passed over for the next free one; when "<base> (n)" would pass 31
    // units, base is cut after a whole character (a letter and its marks
    // kept together, a space left at the cut dropped) so that it fits.
    platform::String AddPart(std::string_view base);

    const std::vector<platform::String>& Names() const { return names_; }

private:
    // The index of the name taken that has these keys, or -1.
    PLATFORM_LOCAL std::ptrdiff_t Find(const platform::String& folded, const platform::String& capitals) const;

    std::vector<platform::String> names_;
    // What SameSheetName compares, made once a name.
    std::vector<platform::String> folded_, capitals_;
    std::vector<std::uint32_t> lastPart_;  // a name's last further sheet's number; 1 while none
};

}  // namespace xlsfile
