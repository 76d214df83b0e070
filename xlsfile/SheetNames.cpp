/*
 * Checks sheet names against the rules enforced below and tracks the names one workbook has taken,
 * treating two names as one when either their case-folded or their capitalized NFC forms match.
 * KeysOf builds both keys. TSheetNames stores them beside each name, so Add and Contains only scan
 * the stored keys through Find. AddPart derives a numbered follow-on name " (n)" from a taken one,
 * cuts the stem to keep within MaxSheetNameUnits UTF-16 units, and remembers the last number per
 * base so the next call starts past it.
 */
#include "SheetNames.h"

#include <unicase.h>
#include <unigbrk.h>
#include <uninorm.h>
#include <unistr.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace xlsfile {

using platform::String;

namespace {

const std::uint8_t* Bytes(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

bool IsUtf8(std::string_view text) { return u8_check(Bytes(text), text.size()) == nullptr; }

String Quoted(std::string_view name) { return platform::QuotedExcerpt(String(name)); }

// A result of libunistring, which it allocates with malloc.
String Adopt(std::uint8_t* bytes, std::size_t length) {
    // A null result means libunistring could not allocate, so it is reported before anything is
    // wrapped.
    if (!bytes) throw platform::Exception("Out of memory comparing sheet names");
    // owned frees the malloc'd buffer when the function returns, after the String on the next line
    // has copied its bytes.
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> owned(bytes, &std::free);
    return String(reinterpret_cast<const char*>(bytes), length);
}

String Composed(std::string_view text) {
    std::size_t length = 0;
    std::uint8_t* bytes = u8_normalize(UNINORM_NFC, Bytes(text), text.size(), nullptr, &length);
    return Adopt(bytes, length);
}

// A character's UTF-16 units.
std::size_t UnitsOf(ucs4_t c) { return c >= 0x10000 ? 2 : 1; }

// The text must already be well-formed UTF-8, since u8_mbtouc_unsafe does not check it; a
// character above U+FFFF counts two units, so "a" followed by one emoji counts 3.
std::size_t UnitsOfValid(std::string_view text) {
    std::size_t units = 0;
    const std::uint8_t* p = Bytes(text);
    const std::uint8_t* end = p + text.size();
    while (p < end) {
        ucs4_t c = 0;
        p += u8_mbtouc_unsafe(&c, p, static_cast<std::size_t>(end - p));
        units += UnitsOf(c);
    }
    return units;
}

// The longest start of a valid name that fits in room units, cut after a
// whole grapheme cluster (a letter and its combining marks stay together);
// after a whole character when not even the first cluster fits.
String CutToUnits(std::string_view name, std::size_t room) {
    const std::uint8_t* start = Bytes(name);
    const std::uint8_t* end = start + name.size();
    const std::uint8_t* cut = start;
    std::size_t units = 0;
    for (const std::uint8_t* p = start; p < end;) {
        // Whole clusters are taken while they fit: with room 2 and a name starting e, combining
        // acute, x, the first cluster (2 units) is kept and x would make 3, so the cut falls after
        // the accent.
        const std::uint8_t* next = u8_grapheme_next(p, end);
        const std::size_t clusterUnits = UnitsOfValid(std::string_view(reinterpret_cast<const char*>(p),
                                                                       static_cast<std::size_t>(next - p)));
        if (units + clusterUnits > room) break;
        units += clusterUnits;
        cut = p = next;
    }
    // Not even the first cluster fitted, so the name is cut by character instead: a three-unit
    // cluster with room 2 keeps its first two one-unit characters.
    if (cut == start) {
        for (const std::uint8_t* p = start; p < end;) {
            ucs4_t c = 0;
            const int n = u8_mbtouc_unsafe(&c, p, static_cast<std::size_t>(end - p));
            if (units + UnitsOf(c) > room) break;
            units += UnitsOf(c);
            cut = p += n;
        }
    }
    return String(name.substr(0, static_cast<std::size_t>(cut - start)));
}

// What SameSheetName compares: the composed form, case-folded in full and
// mapped to capitals a character at a time.
void KeysOf(std::string_view name, String& folded, String& capitals) {
    const String composed = Composed(name);
    std::size_t length = 0;
    // Full folding may change the length (ß becomes ss), while the capitals key maps each
    // character alone; a pair of names matching under either key counts as the same name.
    std::uint8_t* bytes = u8_casefold(Bytes(composed), composed.size(), nullptr, UNINORM_NFC, nullptr, &length);
    folded = Adopt(bytes, length);
    capitals.clear();
    const std::uint8_t* p = Bytes(composed);
    const std::uint8_t* end = p + composed.size();
    while (p < end) {
        ucs4_t c = 0;
        p += u8_mbtouc_unsafe(&c, p, static_cast<std::size_t>(end - p));
        std::uint8_t unit[6];
        const int n = u8_uctomb(unit, uc_toupper(c), sizeof unit);
        if (n > 0) capitals.append(reinterpret_cast<const char*>(unit), static_cast<std::size_t>(n));
    }
}

}  // namespace

std::size_t SheetNameUnits(std::string_view name) {
    // Validity is checked first because UnitsOfValid decodes without checking.
    if (!IsUtf8(name)) throw platform::Exception("The sheet name " + Quoted(name) + " is not UTF-8 text");
    return UnitsOfValid(name);
}

void CheckSheetName(std::string_view name) {
    if (name.empty()) throw platform::Exception("A sheet name cannot be empty: it takes 1 to 31 characters");
    const std::size_t units = SheetNameUnits(name);
    // The limit is in UTF-16 units, not bytes, so a name of 20 two-byte letters passes while one
    // of 16 emoji (32 units) fails.
    if (units > MaxSheetNameUnits)
        throw platform::Exception("The sheet name " + Quoted(name) + " is " + std::to_string(units) +
                                  " characters long as Excel counts them (UTF-16 units); a sheet name has at most 31");
    const std::size_t forbidden = name.find_first_of(SheetNameForbidden);
    if (forbidden != std::string_view::npos)
        throw platform::Exception("The sheet name " + Quoted(name) + " holds " + String(1, name[forbidden]) +
                                  ", which no sheet name may hold (nor any of [ ] : * ? / \\)");
    const std::uint8_t* p = Bytes(name);
    const std::uint8_t* end = p + name.size();
    while (p < end) {
        ucs4_t c = 0;
        p += u8_mbtouc_unsafe(&c, p, static_cast<std::size_t>(end - p));
        // Rejects C0 controls, DEL and the C1 range U+0080 to U+009F.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            throw platform::Exception("The sheet name " + Quoted(name) + " holds the control character " + code +
                                      ", which no sheet name may hold");
        }
    }
    // front() and back() are safe here because the empty name was rejected first.
    if (name.front() == '\'')
        throw platform::Exception("The sheet name " + Quoted(name) + " starts with an apostrophe, which Excel refuses");
    if (name.back() == '\'')
        throw platform::Exception("The sheet name " + Quoted(name) + " ends with an apostrophe, which Excel refuses");
}

bool SameSheetName(std::string_view a, std::string_view b) {
    // A name that is not UTF-8 has no keys, so only identical bytes count as the same.
    if (!IsUtf8(a) || !IsUtf8(b)) return a == b;
    String foldedA, capitalsA, foldedB, capitalsB;
    KeysOf(a, foldedA, capitalsA);
    KeysOf(b, foldedB, capitalsB);
    return foldedA == foldedB || capitalsA == capitalsB;
}

void TSheetNames::Add(std::string_view name) {
    CheckSheetName(name);
    String folded, capitals;
    KeysOf(name, folded, capitals);
    // The duplicate check comes before any push, so a rejected name leaves the four parallel
    // vectors the same length.
    const std::ptrdiff_t same = Find(folded, capitals);
    if (same >= 0)
        throw platform::Exception("The sheet names " + Quoted(names_[static_cast<std::size_t>(same)]) + " and " +
                                  Quoted(name) + " are one name to Excel, which ignores case in sheet names");
    names_.emplace_back(name);
    folded_.push_back(std::move(folded));
    capitals_.push_back(std::move(capitals));
    // Starting at 1 makes the first AddPart for this name try " (2)".
    lastPart_.push_back(1);
}

bool TSheetNames::Contains(std::string_view name) const {
    if (!IsUtf8(name)) return false;  // no name taken is other than UTF-8
    String folded, capitals;
    KeysOf(name, folded, capitals);
    return Find(folded, capitals) >= 0;
}

String TSheetNames::AddPart(std::string_view base) {
    std::ptrdiff_t found = -1;
    if (IsUtf8(base)) {
        String folded, capitals;
        KeysOf(base, folded, capitals);
        found = Find(folded, capitals);
    }
    if (found < 0) throw platform::Exception("No sheet is named " + Quoted(base) + " to go on after");
    const auto index = static_cast<std::size_t>(found);
    // A copy, not a reference: Add below grows names_ and could move its elements.
    const String whole = names_[index];  // as taken: the base's own spelling
    // The loop ends only if n wraps to 0; numbers whose names are already taken are skipped.
    for (std::uint32_t n = lastPart_[index] + 1; n != 0; ++n) {
        const String suffix = " (" + std::to_string(n) + ")";
        String stem = whole;
        // suffix is ASCII, so its byte count is its unit count; a 30-unit name with " (2)" needs
        // 34 units, so the stem is cut to 27 and trailing spaces are trimmed, keeping at least one
        // byte.
        if (UnitsOfValid(whole) + suffix.size() > MaxSheetNameUnits) {
            stem = CutToUnits(whole, MaxSheetNameUnits - suffix.size());
            while (stem.size() > 1 && stem.back() == ' ') stem.pop_back();
        }
        const String name = stem + suffix;
        // Another sheet may already hold this exact name, and Add would throw on it.
        if (Contains(name)) continue;
        // index stays valid, since Add only appends.
        lastPart_[index] = n;
        Add(name);
        return name;
    }
    throw platform::Exception("No number is left to name a further sheet of " + Quoted(whole));
}

// A linear scan over every taken name; -1 when none matches either key.
std::ptrdiff_t TSheetNames::Find(const String& folded, const String& capitals) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (folded_[i] == folded || capitals_[i] == capitals) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// Throws at the first name that breaks a rule or repeats an earlier one.
void CheckSheetNames(const std::vector<String>& names) {
    TSheetNames taken;
    for (const String& name : names) taken.Add(name);
}

}  // namespace xlsfile
