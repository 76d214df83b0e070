// The layouts of a worksheet file: which records open and close it, which
// attribute bytes a cell carries, how text becomes a label's bytes, where the
// cut lies, and what the exports may write for each kind of field. Internal
// to the worksheet module; a writer is given one when it is made.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "CellBounds.h"
#include "Records.h"
#include "XLSFile.h"

namespace xlsfile::detail {

// A refusal of the writer's own that names its cell already (a text the code
// page cannot hold, a cell past the layout): the exports pass it on as it is.
class ECellError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// The indices a cell's attribute bytes name, kept apart: the XF (byte 0), the
// FORMAT (byte 1, bits 0-5) and the FONT (byte 1, bits 6-7).
struct TCellStyle {
    std::uint8_t xf = 0;
    std::uint8_t format = 0;
    std::uint8_t font = 0;
};

// The bits a set of attributes adds to the bytes of a style.
records::TAttributes WithAttributeBits(TSetOfAtribut value, records::TAttributes styled);

// The attribute bytes of a set of attributes in a style. Inline: every cell
// passes here, nearly always with no attributes set.
inline records::TAttributes Attributes(TSetOfAtribut value, TCellStyle style = {}) {
    records::TAttributes a;
    a.bytes[0] = static_cast<unsigned char>(style.xf & 0x3F);
    a.bytes[1] = static_cast<unsigned char>((style.format & 0x3F) | (style.font & 0x03) << 6);
    if (value.Bits == 0) [[likely]]
        return a;  // what every export passes
    return WithAttributeBits(value, a);
}

// Largest integer magnitude that a double holds exactly.
inline constexpr std::int64_t ExactDoubleLimit = std::int64_t{1} << 53;

// 1900-03-01 in days since 1899-12-30: the 1900 date system counts the day
// 1900-02-29 that never was, so readers disagree on every earlier date.
inline constexpr double FirstPortableDate = 61;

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

// What the date formats show: yyyy-mm-dd, hh:mm:ss, yyyy-mm-dd hh:mm:ss (by TCellFormat).
inline constexpr std::size_t FormatWidth[] = {0, 10, 8, 19};

// The characters a heading's text takes: bold ones are about a tenth wider.
inline double HeadingWidth(std::size_t characters) { return static_cast<double>(characters) * 1.1 + 0.5; }

// A field as the writers' one choice of a cell reads it.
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

// A value and its column as the same choice reads them: the one table of
// values, with no call per value through a field.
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

// What the exports write for a field, by the kind of its value.
enum class TCellKind : std::uint8_t {
    Text,      // LABEL of the field's text
    Integer,   // INTEGER, or NUMBER outside 0..65535, or the digits beyond +-2^53
    Number,    // NUMBER of the field's double
    Date,      // a date, a time of day or both as a NUMBER with its format,
    Time,      //   where the layout has formats and the value is one;
    DateTime,  //   otherwise LABEL of its text
    Empty,     // an empty LABEL
};

// One label's text as the layout writes it.
struct TLabelText {
    std::size_t bytes = 0;     // written at out
    std::size_t shown = 0;     // characters a reader shows (when the layout fits columns)
    std::size_t replaced = 0;  // characters written as '?' (the code page has none for them)
    bool cut = false;          // the text did not fit in 255 bytes
};

// The classic layout's text: the bytes as given, when they fit a label
// (at most records::MaxLabelBytes).
inline std::size_t CopyPlainText(std::string_view text, unsigned char* out) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    return text.size();
}

class TSheetLayout {
public:
    virtual ~TSheetLayout() = default;

    // The exports' last row and how many columns they write at most.
    virtual std::uint16_t LastRow() const = 0;
    virtual std::uint32_t ColumnLimit() const = 0;

    // The records before DIMENSIONS.
    virtual void WriteOpening(platform::TFileStream& stream) = 0;
    // DIMENSIONS, as far as they are known when the cells begin.
    virtual void WriteDimensions(platform::TFileStream& stream, std::uint16_t maxRows, std::uint16_t maxCols) = 0;
    // What only the end knows (the cells' bounds), the records after the
    // cells (the first frozenRows rows kept in view, when any), then EOF.
    virtual void WriteClosing(platform::TFileStream& stream, const TCellBounds& bounds,
                              std::uint16_t frozenRows) = 0;

    // True when the layout writes column widths (and the writer should
    // measure what each column shows).
    virtual bool FitsColumns() const = 0;
    // The width of a column in 1/256 of a character: written (both width
    // records) when the column has none yet, else set anew where the stream
    // can still go back (otherwise the first width stays).
    virtual void ColumnWidth(platform::TFileStream& stream, std::uint16_t col, std::uint16_t width) = 0;

    // A label's text, at most 255 bytes of it, into out. Raises, naming the
    // cell, for text the layout cannot write.
    virtual TLabelText EncodeText(std::string_view text, unsigned char* out, std::uint16_t row,
                                  std::uint16_t col) = 0;

    // The style of a cell in a number format, and of a heading cell.
    virtual TCellStyle StyleOf(TCellFormat format) const = 0;
    virtual TCellStyle HeadingStyle() const = 0;
    // What the exports write for a value of this kind.
    virtual TCellKind CellKindOf(platform::TFieldType kind) const = 0;
};

std::unique_ptr<TSheetLayout> MakeSheetLayout(const TLayout& layout);

}  // namespace xlsfile::detail
