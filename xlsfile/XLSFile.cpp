#include "XLSFile.h"

#include <algorithm>
#include <cmath>

#include "Layout.h"

namespace xlsfile {

using platform::String;
using platform::TField;
using platform::TFileStream;

namespace {

using detail::ExactDoubleLimit;
using detail::FirstPortableDate;
using detail::FormatWidth;
using detail::ShownNumberWidth;

std::size_t ShownIntegerWidth(std::uint16_t value) {
    return value >= 10000 ? 5 : value >= 1000 ? 4 : value >= 100 ? 3 : value >= 10 ? 2 : 1;
}


[[noreturn, gnu::cold, gnu::noinline]] void FailOutside(std::uint16_t row, std::uint16_t col, std::uint16_t lastRow,
                                                        std::uint32_t columnLimit) {
    throw detail::ECellError("Cell row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1) +
                              " is outside the worksheet, which holds rows 1.." + std::to_string(lastRow + 1) +
                              " and columns 1.." + std::to_string(columnLimit));
}


// Every cell passes here before it is written: within the layout's bounds,
// and noted for DIMENSIONS.
inline void CheckCell(detail::TCellBounds& bounds, std::uint16_t lastRow, std::uint32_t columnLimit,
                      std::uint16_t row, std::uint16_t col) {
    if (row > lastRow || col >= columnLimit) [[unlikely]]
        FailOutside(row, col, lastRow, columnLimit);
    bounds.Note(row, col);
}

}  // namespace

void SetCellAtribut(TSetOfAtribut value, unsigned char* bytes, int high) {
    const records::TAttributes encoded = detail::Attributes(value);
    for (int i = 0; i <= high; ++i) bytes[i] = i < 3 ? encoded.bytes[i] : 0;
}

TXLSWriter::TXLSWriter(const String& FileName, const TLayout& layout)
    : sheet_(detail::MakeSheetLayout(layout)), layout_(layout) {
    // The layout (its code page) is checked before the file is touched.
    MaxRows = lastRow_ = sheet_->LastRow();
    columnLimit_ = sheet_->ColumnLimit();
    if (sheet_->FitsColumns()) widest_.assign(columnLimit_, 0.0);
    for (int kind = 0; kind < platform::FieldTypeCount; ++kind)
        cellKinds_[kind] = static_cast<std::uint8_t>(sheet_->CellKindOf(static_cast<platform::TFieldType>(kind)));
    Stream = std::make_unique<TFileStream>(FileName);
}

TXLSWriter::~TXLSWriter() = default;

std::uint32_t TXLSWriter::ColumnLimit() const { return sheet_->ColumnLimit(); }

void TXLSWriter::WriteWord(std::uint16_t value) {
    unsigned char bytes[2];
    records::PutWord(bytes, value);
    Stream->Write(bytes, sizeof bytes);
}

void TXLSWriter::WriteBOF() { sheet_->WriteOpening(*Stream); }

void TXLSWriter::WriteDimension() { sheet_->WriteDimensions(*Stream, MaxRows, MaxCols); }

void TXLSWriter::CellWord(std::uint16_t vrow, std::uint16_t vcol, std::uint16_t avalue, TSetOfAtribut vatribut) {
    CheckCell(bounds_, lastRow_, columnLimit_, vrow, vcol);
    if (!widest_.empty()) NoteWidth(vcol, static_cast<double>(ShownIntegerWidth(avalue)));
    unsigned char* out = Stream->Room(records::IntegerSize);
    Stream->Advance(records::PutInteger(out, vrow, vcol, detail::Attributes(vatribut), avalue));
}

void TXLSWriter::CellDouble(std::uint16_t vrow, std::uint16_t vcol, double avalue, TSetOfAtribut vatribut) {
    CheckCell(bounds_, lastRow_, columnLimit_, vrow, vcol);
    if (!widest_.empty()) NoteWidth(vcol, static_cast<double>(ShownNumberWidth(avalue)));
    unsigned char* out = Stream->Room(records::NumberSize);
    Stream->Advance(records::PutNumber(out, vrow, vcol, detail::Attributes(vatribut), avalue));
}

void TXLSWriter::CellDateTime(std::uint16_t vrow, std::uint16_t vcol, platform::TDateTime avalue,
                              TCellFormat format, TSetOfAtribut vatribut) {
    CheckCell(bounds_, lastRow_, columnLimit_, vrow, vcol);
    if (!widest_.empty() && format < std::size(FormatWidth)) NoteWidth(vcol, static_cast<double>(FormatWidth[format]));
    unsigned char* out = Stream->Room(records::NumberSize);
    Stream->Advance(
        records::PutNumber(out, vrow, vcol, detail::Attributes(vatribut, sheet_->StyleOf(format)), avalue));
}

namespace {

// A LABEL, its text converted straight into its place; what the text lost is
// added to the report.
inline detail::TLabelText WriteLabel(TXLSWriter& w, detail::TSheetLayout& sheet, TXLSWriter::TTextReport& report,
                                     std::uint16_t row, std::uint16_t col, std::string_view value,
                                     const records::TAttributes& attributes) {
    unsigned char* out = w.Stream->Room(records::MaxLabelSize);
    const detail::TLabelText text = sheet.EncodeText(value, out + records::LabelTextOffset, row, col);
    w.Stream->Advance(records::PutLabelHead(out, row, col, attributes, text.bytes));
    if (text.cut && report.Cut++ == 0) {
        report.FirstCutRow = row;
        report.FirstCutCol = col;
    }
    if (text.replaced > 0) {
        if (report.Replaced == 0) {
            report.FirstReplacedRow = row;
            report.FirstReplacedCol = col;
        }
        report.Replaced += text.replaced;
    }
    return text;
}

}  // namespace

void TXLSWriter::CellStr(std::uint16_t vrow, std::uint16_t vcol, std::string_view avalue, TSetOfAtribut vatribut) {
    CheckCell(bounds_, lastRow_, columnLimit_, vrow, vcol);
    const detail::TLabelText text = WriteLabel(*this, *sheet_, report_, vrow, vcol, avalue, detail::Attributes(vatribut));
    if (!widest_.empty()) NoteWidth(vcol, static_cast<double>(text.shown));
}

void TXLSWriter::CellHeading(std::uint16_t vrow, std::uint16_t vcol, std::string_view avalue) {
    CheckCell(bounds_, lastRow_, columnLimit_, vrow, vcol);
    const detail::TLabelText text =
        WriteLabel(*this, *sheet_, report_, vrow, vcol, avalue, detail::Attributes({}, sheet_->HeadingStyle()));
    if (!widest_.empty()) NoteWidth(vcol, detail::HeadingWidth(text.shown));
}

void TXLSWriter::ColWidth(std::uint16_t vcol, double characters) {
    if (vcol >= columnLimit_ || !(characters >= 0)) return;
    const double units = std::min(characters * 256.0, 65535.0);
    sheet_->ColumnWidth(*Stream, vcol, static_cast<std::uint16_t>(units + 0.5));
}

double TXLSWriter::WidestValue(std::uint16_t vcol) const { return vcol < widest_.size() ? widest_[vcol] : 0.0; }

void TXLSWriter::WriteEOF() {
    WriteEOFUnpublished();
    Stream->Publish();
}

void TXLSWriter::WriteEOFUnpublished() {
    sheet_->WriteClosing(*Stream, bounds_, frozenRows_);
    Stream->Prepare();
}

using detail::TFieldSource;
using detail::TValueSource;

void TXLSWriter::WriteField(std::uint16_t vrow, std::uint16_t vcol, TField& field) {
    WriteCell(vrow, vcol, TFieldSource{field});
}

bool TXLSWriter::WriteValue(std::uint16_t vrow, std::uint16_t vcol, const platform::TValue& value,
                            platform::TFieldType column) {
    return WriteCell(vrow, vcol, TValueSource{value, column, {}});
}

template <typename Source>
bool TXLSWriter::WriteCell(std::uint16_t vrow, std::uint16_t vcol, const Source& source) {
    using detail::TCellKind;
    if (source.IsNull()) {
        CellStr(vrow, vcol, std::string_view());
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
            (kind == TCellKind::Time ? moment >= 0 && moment < 1 : moment >= FirstPortableDate)) {
            CellDateTime(vrow, vcol, moment,
                         kind == TCellKind::Date ? cfDate : kind == TCellKind::Time ? cfTime : cfDateTime);
        } else {
            CellStr(vrow, vcol, source.Text());
        }
        break;
    }
    case TCellKind::Text:
        CellStr(vrow, vcol, source.Text());
        break;
    case TCellKind::Integer: {
        std::int64_t value = 0;
        if (!source.Integer(value)) return false;
        if (value >= 0 && value <= 0xFFFF)
            CellWord(vrow, vcol, static_cast<std::uint16_t>(value));
        else if (value >= -ExactDoubleLimit && value <= ExactDoubleLimit)
            CellDouble(vrow, vcol, static_cast<double>(value));
        else  // a double would round it: keep every digit as text
            CellStr(vrow, vcol, std::to_string(value));
        break;
    }
    case TCellKind::Number: {
        double value = 0;
        if (!source.Float(value)) return false;
        if (std::isfinite(value)) {
            CellDouble(vrow, vcol, value);
            break;
        }
        // Readers show an IEEE infinity as #NUM!, INF or inf: the text says what it is.
        if (report_.NonFinite++ == 0) {
            report_.FirstNonFiniteRow = vrow;
            report_.FirstNonFiniteCol = vcol;
        }
        CellStr(vrow, vcol, std::isnan(value) ? "NaN" : value > 0 ? "inf" : "-inf");
        break;
    }
    case TCellKind::Empty:
        CellStr(vrow, vcol, std::string_view());
        break;
    }
    return true;
}

}  // namespace xlsfile
