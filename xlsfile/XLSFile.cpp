#include "XLSFile.h"

#include <algorithm>

#include "CellWriting.h"

namespace xlsfile {

using platform::String;
using platform::TField;
using platform::TFileStream;

namespace detail {

void FailOutside(std::uint16_t row, std::uint16_t col, std::uint16_t lastRow, std::uint32_t columnLimit) {
    throw ECellError("Cell row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1) +
                     " is outside the worksheet, which holds rows 1.." + std::to_string(lastRow + 1) +
                     " and columns 1.." + std::to_string(columnLimit));
}

}  // namespace detail

namespace {

// What a label's text lost, added to the report.
void NoteTextLoss(TXLSWriter::TTextReport& report, std::uint16_t row, std::uint16_t col, const detail::TLabelText& text) {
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

// A label's text converted straight into its place by the layout; what it
// lost is added to the report.
void TXLSWriter::EncodedTextCell(std::uint16_t row, std::uint16_t col, std::string_view value,
                                 TSetOfAtribut attributes, bool heading) {
    detail::CheckCell(bounds_, lastRow_, columnLimit_, row, col);
    unsigned char* out = Stream->Room(records::MaxLabelSize);
    const detail::TLabelText text = sheet_->EncodeText(value, out + records::LabelTextOffset, row, col);
    if (text.cut || text.replaced > 0) NoteTextLoss(report_, row, col, text);
    const records::TAttributes bytes =
        heading ? detail::Attributes(attributes, sheet_->HeadingStyle()) : detail::Attributes(attributes);
    Stream->Advance(records::PutLabelHead(out, row, col, bytes, text.bytes));
    if (!widest_.empty())
        NoteWidth(col, heading ? detail::HeadingWidth(text.shown) : static_cast<double>(text.shown));
}

void TXLSWriter::CellWord(std::uint16_t vrow, std::uint16_t vcol, std::uint16_t avalue, TSetOfAtribut vatribut) {
    IntegerCell(vrow, vcol, avalue, vatribut);
}

void TXLSWriter::CellDouble(std::uint16_t vrow, std::uint16_t vcol, double avalue, TSetOfAtribut vatribut) {
    NumberCell(vrow, vcol, avalue, vatribut);
}

void TXLSWriter::CellDateTime(std::uint16_t vrow, std::uint16_t vcol, platform::TDateTime avalue,
                              TCellFormat format, TSetOfAtribut vatribut) {
    DateTimeCell(vrow, vcol, avalue, format, vatribut);
}

void TXLSWriter::CellStr(std::uint16_t vrow, std::uint16_t vcol, std::string_view avalue, TSetOfAtribut vatribut) {
    TextCell(vrow, vcol, avalue, vatribut);
}

void TXLSWriter::CellHeading(std::uint16_t vrow, std::uint16_t vcol, std::string_view avalue) {
    TextCell(vrow, vcol, avalue, {}, true);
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

}  // namespace xlsfile
