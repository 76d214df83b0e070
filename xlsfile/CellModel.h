// The cell model: what every value of an export becomes, decided once and
// the same for every file format. The export loop turns each value into a
// TCell here (its type, its value, its format from the one table of
// formats); a file format's sink only encodes the cells it is handed (see
// CellSink, Export.cpp). What a format cannot hold at all is said by its
// table of cell kinds (the classic worksheet has no dates, the worksheets no
// booleans); every other rule is here:
// - a NULL and a binary value are a blank cell;
// - a date before 1900-03-01, or a time outside one day, is its text (the
//   1900 date system counts the day 1900-02-29 that never was, so readers
//   disagree on every earlier date);
// - an infinity or a NaN is the text "inf", "-inf" or "NaN", counted in the
//   sheet's report (readers show #NUM!, INF or inf);
// - an integer beyond +-2^53 is the text of its digits (a double rounds it);
// - a boolean column's value is a boolean where it reads "True" or "False".
// A text's composition (NFC), its cut and its check for UTF-8 are the
// encoder's, which knows its limit, through the helpers at the end.
// Internal to the worksheet module.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "LinkAddress.h"
#include "XLSFile.h"

namespace xlsfile::detail {

// A refusal of the writer's own that names its cell already (a text the code
// page cannot hold, a cell past the sheet): the exports pass it on as it is.
class ECellError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// Largest integer magnitude that a double holds exactly.
inline constexpr std::int64_t ExactDoubleLimit = std::int64_t{1} << 53;

// 1900-03-01 in days since 1899-12-30.
inline constexpr double FirstPortableDate = 61;

// The built-in rows of the table of formats, by TCellFormat: what every
// export has. Each file format writes a row as its own records (the
// worksheet's FORMAT, the workbook's FORMAT and XF, the .xlsx's numFmt and xf).
struct TFormatRow {
    std::string_view code;  // the number format code, as Excel writes it
    std::uint8_t shown;     // the characters a value in it shows (0: as General shows it)
};
inline constexpr TFormatRow Formats[] = {
    {"General", 0},
    {"yyyy-mm-dd", 10},
    {"hh:mm:ss", 8},
    {"yyyy-mm-dd hh:mm:ss", 19},
};
static_assert(std::size(Formats) == cfDateTime + 1, "a row for every TCellFormat");

// The one table of formats of an export: a cell's format is a row of it (an
// id of 16 bits), the built-in rows first (the ids of TCellFormat), then the
// codes the export adds (a column's --format, its decimal scale). A sink
// turns every row into its own records before the cells; a new format costs
// no code in the loop nor in the sources.
class TFormatTable {
public:
    struct TRow {
        std::string code;
        std::uint8_t shown = 0;  // the characters any value in it shows (a date's); 0: by the value
        std::uint8_t pad = 0;    // the characters it adds to a number as General shows it (decimals, %, text)
        bool text = false;       // it shows texts (@, a fourth section): the column's text cells carry it too
    };
    // Excel's most cell formats beyond the built-in ones in an .xls workbook
    // (218 FORMAT records, 8 of them the currency ones, 3 the dates').
    static constexpr std::size_t MostAdded = 207;

    TFormatTable();
    // The row of code (a valid format code, CheckFormatCode): the built-in
    // or earlier row of that code, or a new one. Raises past MostAdded.
    std::uint16_t Add(std::string_view code);
    const TRow& operator[](std::uint16_t id) const { return rows_[id]; }
    std::uint16_t Size() const { return static_cast<std::uint16_t>(rows_.size()); }

private:
    std::vector<TRow> rows_;
};

// The format code that shows scale decimals ("0" for 0, "0.00" for 2), at
// most MostDecimals of them (Excel's most); "" for no declared scale (< 0).
inline constexpr int MostDecimals = 30;
std::string DecimalsCode(int scale);

// The formats of a column's cells: its numbers' (and, when not General, its
// dates' and times' instead of their built-in ones), its texts' (General but
// for a format that shows texts: @, a fourth section).
struct TColumnLook {
    std::uint16_t number = cfGeneral;
    std::uint16_t text = cfGeneral;
};
inline constexpr TColumnLook GeneralLook{};  // every cell in its built-in format

// What a file format writes for a value of a field kind.
enum class TCellKind : std::uint8_t {
    Text,      // the value's text
    Integer,   // an integer (its digits beyond +-2^53)
    Number,    // a double
    Date,      // a date, a time of day or both as a day number in its format,
    Time,      //   where the value is one (a date from 1900-03-01 on);
    DateTime,  //   otherwise its text
    Boolean,   // true or false where the value's text says so, else its text
    Empty,     // a blank cell
};
using TKindTable = std::array<TCellKind, platform::FieldTypeCount>;

// Every kind as the value it is: numbers as numbers, dates as dates, every
// other kind as its text; only the binary kinds stay blank. booleans: the
// kind of ftBoolean (Text where the format has no booleans).
constexpr TKindTable TypedKinds(TCellKind booleans) {
    using namespace platform;
    TKindTable t{};
    t.fill(TCellKind::Text);
    for (TFieldType k : {ftSmallInt, ftInteger, ftWord, ftAutoInc, ftLargeInt}) t[k] = TCellKind::Integer;
    for (TFieldType k : {ftFloat, ftCurrency, ftBCD, ftFMTBcd}) t[k] = TCellKind::Number;
    t[ftDate] = TCellKind::Date;
    t[ftTime] = TCellKind::Time;
    t[ftDateTime] = t[ftSQLTimeStamp] = TCellKind::DateTime;
    t[ftBoolean] = booleans;
    for (TFieldType k : {ftBytes, ftVarBytes, ftBlob, ftGraphic, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftHugeBlob})
        t[k] = TCellKind::Empty;
    return t;
}

enum class TCellType : std::uint8_t { Blank, Text, Integer, Number, Boolean, Moment };

// One cell, as the model decided it. A text is a view: valid until the
// source moves (or, for digits, while the cell lives).
struct TCell {
    // type, heading, format and link in the first word: a cell is made with one store.
    TCellType type = TCellType::Blank;
    bool heading = false;              // a heading's text: bold
    std::uint16_t format = cfGeneral;  // its row of the export's TFormatTable
    bool link = false;                 // a text that is also a link to itself (an address)
    union {
        std::int64_t integer = 0;  // within +-2^53
        double number;             // finite; a moment: days since 1899-12-30
        bool boolean;
    };
    std::string_view text;
    char digits[24];  // an integer's digits, when it is text

    static TCell Text(std::string_view value, bool heading = false) {
        TCell cell;
        cell.type = TCellType::Text;
        cell.text = value;
        cell.heading = heading;
        return cell;
    }
};

// A field as the model reads it.
struct TFieldSource {
    platform::TField& field;
    bool IsNull() const { return field.IsNull(); }
    platform::TFieldType Kind() const { return field.ValueKind(); }
    bool DateTime(platform::TDateTime& moment) const { return field.TryAsDateTime(moment); }
    std::string_view Text() const { return field.AsStringView(); }
    // A field raises, naming itself, when its value has no such form.
    bool Integer(std::int64_t& value) const { return value = field.AsInteger(), true; }
    bool Float(double& value) const { return value = field.AsFloat(), true; }
};

// A value and its column as the model reads them: the one table of values,
// with no call per value through a field.
struct TValueSource {
    const platform::TValue& value;
    platform::TFieldType column;
    mutable char digits[32];
    // The forms every source holds most are read here; the table answers the rest.
    bool IsNull() const { return value.Form == platform::TValueForm::Null; }
    platform::TFieldType Kind() const {
        // Only a value of a kind of its own (SQLite's storage classes) or an
        // unsigned one (digits beyond 2^63) may show another than its column's.
        if (value.Kind == platform::ftUnknown && value.Form != platform::TValueForm::Unsigned) return column;
        return platform::values::KindOf(value, column);
    }
    bool DateTime(platform::TDateTime& moment) const { return platform::values::DateTime(value, Kind(), moment); }
    std::string_view Text() const {
        if (value.Form == platform::TValueForm::Text) return value.Text;
        return platform::values::Text(value, column, digits);
    }
    bool Integer(std::int64_t& result) const {
        if (value.Form == platform::TValueForm::Integer) return result = value.Integer, true;
        return platform::values::Integer(value, result);
    }
    bool Float(double& result) const {
        if (value.Form == platform::TValueForm::Double) return result = value.Double, true;
        return platform::values::Float(value, result);
    }
};

// An integer as the model keeps it: within +-2^53 as itself (in format),
// beyond as the text of its digits. Handed to put as a cell of its type.
template <typename Put>
[[gnu::always_inline]] inline void DecideInteger(std::int64_t value, std::uint16_t format, Put&& put) {
    TCell cell;
    if (value >= -ExactDoubleLimit && value <= ExactDoubleLimit) [[likely]] {
        cell.type = TCellType::Integer;
        cell.integer = value;
        cell.format = format;
        put(cell);
        return;
    }
    const auto end = std::to_chars(cell.digits, cell.digits + sizeof cell.digits, value).ptr;
    cell.type = TCellType::Text;
    cell.text = std::string_view(cell.digits, static_cast<std::size_t>(end - cell.digits));
    put(cell);
}

// The one decision of a cell for a value, read from source, in a format
// whose table of kinds is kinds, in a column of look: the cell is handed to put (a call of a
// sink's Put, inline: each kind's cell reaches its encoding with its type
// known where it was decided). False, with nothing handed on, when the
// source has no number where its kind wants one (the caller then asks the
// field, which raises naming itself).
template <typename Source, typename Put>
[[gnu::always_inline]] inline bool DecideCell(const Source& source, const TKindTable& kinds, std::uint32_t row,
                                              std::uint16_t col, TTextReport& report, const TColumnLook& look,
                                              Put&& put) {
    TCell cell;
    if (source.IsNull()) {
        put(cell);  // blank
        return true;
    }
    const platform::TFieldType valueKind = source.Kind();
    const TCellKind kind = valueKind < platform::FieldTypeCount ? kinds[valueKind] : TCellKind::Empty;
    switch (kind) {
    case TCellKind::Text:
        cell.type = TCellType::Text;
        cell.text = source.Text();
        cell.format = look.text;
        put(cell);
        return true;
    case TCellKind::Integer: {
        std::int64_t value = 0;
        if (!source.Integer(value)) return false;
        DecideInteger(value, look.number, put);
        return true;
    }
    case TCellKind::Number: {
        double value = 0;
        if (!source.Float(value)) return false;
        if (std::isfinite(value)) [[likely]] {
            cell.type = TCellType::Number;
            cell.number = value;
            cell.format = look.number;
        } else {
            if (report.NonFinite++ == 0) {
                report.FirstNonFiniteRow = row;
                report.FirstNonFiniteCol = col;
            }
            cell.type = TCellType::Text;
            cell.text = std::isnan(value) ? "NaN" : value > 0 ? "inf" : "-inf";
        }
        put(cell);
        return true;
    }
    case TCellKind::Date:
    case TCellKind::Time:
    case TCellKind::DateTime: {
        platform::TDateTime moment;
        if (source.DateTime(moment) &&
            (kind == TCellKind::Time ? moment >= 0 && moment < 1 : moment >= FirstPortableDate)) {
            cell.type = TCellType::Moment;
            cell.number = moment;
            const TCellFormat builtIn = kind == TCellKind::Date ? cfDate : kind == TCellKind::Time ? cfTime : cfDateTime;
            cell.format = look.number != cfGeneral ? look.number : std::uint16_t{builtIn};
        } else {
            cell.type = TCellType::Text;
            cell.text = source.Text();
        }
        put(cell);
        return true;
    }
    case TCellKind::Boolean: {
        const std::string_view text = source.Text();
        const bool isTrue = text == platform::TColumnField::BooleanText(true);
        if (isTrue || text == platform::TColumnField::BooleanText(false)) {
            cell.type = TCellType::Boolean;
            cell.boolean = isTrue;
        } else {
            cell.type = TCellType::Text;
            cell.text = text;
        }
        put(cell);
        return true;
    }
    case TCellKind::Empty:
        break;
    }
    put(cell);  // blank
    return true;
}

// The links of one sheet as the model decides them: which columns' texts
// may be links, and how many the sheet holds so far.
class TSheetLinks {
public:
    // chosen: per column, whether its addresses become links (empty: none does).
    explicit TSheetLinks(std::vector<bool> chosen) : chosen_(std::move(chosen)) {
        for (bool c : chosen_) any_ = any_ || c;
    }
    bool Any() const { return any_; }
    bool Chosen(std::size_t col) const { return col < chosen_.size() && chosen_[col]; }

    // A text cell of a chosen column made a link where its text is an
    // address a reader opens; an address past the sheet's most links, or too
    // long for Excel, stays text and is counted in report.
    void Decide(TCell& cell, std::uint32_t row, std::uint16_t col, TTextReport& report) {
        if (cell.type != TCellType::Text) return;
        switch (CheckLinkAddress(cell.text)) {
        case TLinkAddress::NoLink: return;
        case TLinkAddress::Link:
            if (made_ < MostLinksInASheet) {
                ++made_;
                cell.link = true;
                return;
            }
            break;
        case TLinkAddress::TooLong: break;
        }
        if (report.LinksLeft++ == 0) {
            report.FirstLinkLeftRow = row;
            report.FirstLinkLeftCol = col;
        }
    }

private:
    std::vector<bool> chosen_;
    bool any_ = false;
    std::size_t made_ = 0;
};

// ---- What every encoder shares.

// The characters General shows of a number (up to 10 significant digits),
// or a little more, never less; no text is made for it.
inline std::size_t ShownNumberWidth(double value) {
    const double a = std::fabs(value);
    const std::size_t sign = value < 0 ? 1 : 0;
    if (!(a < 1e10)) return sign + 11;  // "1.23457E+11", and what is no number
    std::size_t digits = 1;
    for (double p = 10; p <= a; p *= 10) ++digits;
    if (a == std::floor(a)) return sign + digits;
    double scaled = a;  // a few decimals, as money and measures have
    for (std::size_t k = 1; k <= 4 && digits + k <= 10; ++k) {
        scaled *= 10;
        if (scaled == std::floor(scaled)) return sign + digits + 1 + k;
    }
    return sign + 11;  // ten significant digits and the point
}

// ShownNumberWidth of an integer, counted on the integer: its digits and
// sign, or 11 and the sign from 10^10 on.
inline std::size_t ShownIntegerWidth(std::int64_t value) {
    const std::size_t sign = value < 0 ? 1 : 0;
    const std::uint64_t a = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    if (a >= 10000000000ull) return sign + 11;
    std::size_t digits = 1;
    for (std::uint64_t p = 10; p <= a; p *= 10) ++digits;
    return sign + digits;
}

// The characters a heading's text takes: bold ones are about a tenth wider.
inline double HeadingWidth(std::size_t characters) { return static_cast<double>(characters) * 1.1 + 0.5; }

// A column's width in characters as the records hold it, in 1/256 of a
// character; false for a width that is none (negative, NaN).
inline bool WidthUnits(double characters, std::uint16_t& units) {
    if (!(characters >= 0)) return false;
    const double scaled = std::min(characters * 256.0, 65535.0);
    units = static_cast<std::uint16_t>(scaled + 0.5);
    return true;
}

// The text a cut, and one character-replaced text, leaves in the report.
inline void NoteCut(TTextReport& report, std::uint32_t row, std::uint16_t col) {
    if (report.Cut++ == 0) {
        report.FirstCutRow = row;
        report.FirstCutCol = col;
    }
}
inline void NoteReplaced(TTextReport& report, std::uint32_t row, std::uint16_t col, std::uint64_t characters) {
    if (report.Replaced == 0) {
        report.FirstReplacedRow = row;
        report.FirstReplacedCol = col;
    }
    report.Replaced += characters;
}

// "Cell row R, column C <why>": a cell the sheet refuses (outside it, out of order).
[[noreturn, gnu::cold, gnu::noinline]] void FailCell(std::uint32_t row, std::uint32_t col, const std::string& why);
// A cell past the sheet's last row or column.
[[noreturn, gnu::cold, gnu::noinline]] void FailOutside(std::uint32_t row, std::uint32_t col, std::uint32_t lastRow,
                                                        std::uint32_t columnLimit);
// "The text at row R, column C is not UTF-8: <the character> at byte B".
[[noreturn, gnu::cold, gnu::noinline]] void FailNotUtf8(std::uint32_t row, std::uint32_t col, std::string_view text,
                                                        std::size_t faultOffset);

}  // namespace xlsfile::detail
