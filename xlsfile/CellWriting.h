// The worksheet writer's cells, inline: the writer's own operations
// (XLSFile.cpp) and the whole-table exports (Export.cpp) both write every
// cell through these bodies, so that an export's loop makes no call per cell
// and a cell's record is laid out straight into the stream's buffer.
// Internal to the worksheet module.
#pragma once

#include <cmath>
#include <string>

#include "Layout.h"

namespace xlsfile {

namespace detail {

[[noreturn, gnu::cold, gnu::noinline]] void FailOutside(std::uint16_t row, std::uint16_t col, std::uint16_t lastRow,
                                                        std::uint32_t columnLimit);

// Every cell passes here before it is written: within the layout's bounds,
// and noted for DIMENSIONS.
inline void CheckCell(TCellBounds& bounds, std::uint16_t lastRow, std::uint32_t columnLimit, std::uint16_t row,
                      std::uint16_t col) {
    if (row > lastRow || col >= columnLimit) [[unlikely]]
        FailOutside(row, col, lastRow, columnLimit);
    bounds.Note(row, col);
}

// The writer's inline cells, as the module's exports reach them.
struct TWriterAccess {
    [[gnu::always_inline]] static void Text(TXLSWriter& w, std::uint16_t row, std::uint16_t col,
                                            std::string_view text) {
        w.TextCell(row, col, text, {});
    }
    [[gnu::always_inline]] static bool Value(TXLSWriter& w, std::uint16_t row, std::uint16_t col,
                                             const platform::TValue& value, platform::TFieldType column) {
        return w.WriteCell(row, col, TValueSource{value, column, {}});
    }
};

}  // namespace detail

inline void TXLSWriter::IntegerCell(std::uint16_t row, std::uint16_t col, std::uint16_t value,
                                    TSetOfAtribut attributes) {
    detail::CheckCell(bounds_, lastRow_, columnLimit_, row, col);
    if (!widest_.empty()) NoteWidth(col, static_cast<double>(detail::ShownIntegerWidth(value)));
    unsigned char* out = Stream->Room(records::IntegerSize);
    Stream->Advance(records::PutInteger(out, row, col, detail::Attributes(attributes), value));
}

inline void TXLSWriter::NumberCell(std::uint16_t row, std::uint16_t col, double value, TSetOfAtribut attributes) {
    detail::CheckCell(bounds_, lastRow_, columnLimit_, row, col);
    if (!widest_.empty()) NoteWidth(col, static_cast<double>(detail::ShownNumberWidth(value)));
    unsigned char* out = Stream->Room(records::NumberSize);
    Stream->Advance(records::PutNumber(out, row, col, detail::Attributes(attributes), value));
}

inline void TXLSWriter::DateTimeCell(std::uint16_t row, std::uint16_t col, platform::TDateTime value,
                                     TCellFormat format, TSetOfAtribut attributes) {
    detail::CheckCell(bounds_, lastRow_, columnLimit_, row, col);
    if (!widest_.empty() && format < std::size(detail::FormatWidth))
        NoteWidth(col, static_cast<double>(detail::FormatWidth[format]));
    unsigned char* out = Stream->Room(records::NumberSize);
    Stream->Advance(
        records::PutNumber(out, row, col, detail::Attributes(attributes, sheet_->StyleOf(format)), value));
}

// A LABEL. The classic layout's plain text (its bytes as they are, when
// they fit) is laid out here; every other text goes through the layout.
inline void TXLSWriter::TextCell(std::uint16_t row, std::uint16_t col, std::string_view value,
                                 TSetOfAtribut attributes, bool heading) {
    // A classic heading is a plain label: that layout has no styles.
    if (layout_.Kind == TLayoutKind::Classic && value.size() <= records::MaxLabelBytes && attributes.Bits == 0)
        [[likely]] {
        detail::CheckCell(bounds_, lastRow_, columnLimit_, row, col);
        unsigned char* out = Stream->Room(records::MaxLabelSize);
        const std::size_t bytes = detail::CopyPlainText(value, out + records::LabelTextOffset);
        Stream->Advance(records::PutLabelHead(out, row, col, {}, bytes));
        return;
    }
    EncodedTextCell(row, col, value, attributes, heading);
}

template <typename Source>
inline bool TXLSWriter::WriteCell(std::uint16_t vrow, std::uint16_t vcol, const Source& source) {
    using detail::TCellKind;
    if (source.IsNull()) {
        TextCell(vrow, vcol, std::string_view(), {});
        return true;
    }
    const platform::TFieldType valueKind = source.Kind();
    const TCellKind kind =
        valueKind < platform::FieldTypeCount ? static_cast<TCellKind>(cellKinds_[valueKind]) : TCellKind::Empty;
    switch (kind) {
    case TCellKind::Date:
    case TCellKind::Time:
    case TCellKind::DateTime: {
        platform::TDateTime moment;
        if (source.DateTime(moment) &&
            (kind == TCellKind::Time ? moment >= 0 && moment < 1 : moment >= detail::FirstPortableDate)) {
            DateTimeCell(vrow, vcol, moment,
                         kind == TCellKind::Date ? cfDate : kind == TCellKind::Time ? cfTime : cfDateTime, {});
        } else {
            TextCell(vrow, vcol, source.Text(), {});
        }
        break;
    }
    case TCellKind::Text:
        TextCell(vrow, vcol, source.Text(), {});
        break;
    case TCellKind::Integer: {
        std::int64_t value = 0;
        if (!source.Integer(value)) return false;
        if (value >= 0 && value <= 0xFFFF)
            IntegerCell(vrow, vcol, static_cast<std::uint16_t>(value), {});
        else if (value >= -detail::ExactDoubleLimit && value <= detail::ExactDoubleLimit)
            NumberCell(vrow, vcol, static_cast<double>(value), {});
        else  // a double would round it: keep every digit as text
            TextCell(vrow, vcol, std::to_string(value), {});
        break;
    }
    case TCellKind::Number: {
        double value = 0;
        if (!source.Float(value)) return false;
        if (std::isfinite(value)) {
            NumberCell(vrow, vcol, value, {});
            break;
        }
        // Readers show an IEEE infinity as #NUM!, INF or inf: the text says what it is.
        if (report_.NonFinite++ == 0) {
            report_.FirstNonFiniteRow = vrow;
            report_.FirstNonFiniteCol = vcol;
        }
        TextCell(vrow, vcol, std::isnan(value) ? "NaN" : value > 0 ? "inf" : "-inf", {});
        break;
    }
    case TCellKind::Empty:
        TextCell(vrow, vcol, std::string_view(), {});
        break;
    }
    return true;
}

}  // namespace xlsfile
