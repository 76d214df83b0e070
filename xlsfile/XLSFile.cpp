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

namespace {

// What a label's text lost, added to the report.
void NoteTextLoss(TXLSWriter::TTextReport& report, std::uint16_t row, std::uint16_t col, const TLabelText& text) {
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

TWorksheetCells::TWorksheetCells(const TLayout& layout) : sheet_(MakeSheetLayout(layout)), layout_(layout) {
    lastRow_ = sheet_->LastRow();
    columnLimit_ = sheet_->ColumnLimit();
    if (sheet_->FitsColumns()) widest_.assign(columnLimit_, 0.0);
    for (int kind = 0; kind < platform::FieldTypeCount; ++kind)
        cellKinds_[kind] = static_cast<std::uint8_t>(sheet_->CellKindOf(static_cast<platform::TFieldType>(kind)));
}

// A label's text converted straight into its place by the layout; what it
// lost is added to the report.
void TWorksheetCells::EncodedText(std::uint16_t row, std::uint16_t col, std::string_view value,
                                  TSetOfAtribut attributes, bool heading) {
    Check(row, col);
    unsigned char* out = stream_->Room(records::MaxLabelSize);
    const TLabelText text = sheet_->EncodeText(value, out + records::LabelTextOffset, row, col);
    if (text.cut || text.replaced > 0) NoteTextLoss(report_, row, col, text);
    const records::TAttributes bytes =
        heading ? Attributes(attributes, sheet_->HeadingStyle()) : Attributes(attributes);
    stream_->Advance(records::PutLabelHead(out, row, col, bytes, text.bytes));
    if (!widest_.empty()) NoteWidth(col, heading ? HeadingWidth(text.shown) : static_cast<double>(text.shown));
}

void TWorksheetCells::FieldCell(std::uint16_t row, std::uint16_t col, platform::TField& field) {
    Cell(row, col, TFieldSource{field});
}

void TWorksheetCells::ColWidth(std::uint16_t col, double characters) {
    if (col >= columnLimit_ || !(characters >= 0)) return;
    const double units = std::min(characters * 256.0, 65535.0);
    sheet_->ColumnWidth(*stream_, col, static_cast<std::uint16_t>(units + 0.5));
}

}  // namespace detail

void SetCellAtribut(TSetOfAtribut value, unsigned char* bytes, int high) {
    const records::TAttributes encoded = detail::Attributes(value);
    for (int i = 0; i <= high; ++i) bytes[i] = i < 3 ? encoded.bytes[i] : 0;
}

TXLSWriter::TXLSWriter(const String& FileName, const TLayout& layout)
    : cells_(std::make_unique<detail::TWorksheetCells>(layout)) {
    // The layout (its code page) is checked before the file is touched.
    MaxRows = cells_->LastRow();
    Stream = std::make_unique<TFileStream>(FileName);
    cells_->Attach(*Stream);
}

TXLSWriter::~TXLSWriter() = default;

const TLayout& TXLSWriter::Layout() const { return cells_->Layout(); }

std::uint32_t TXLSWriter::ColumnLimit() const { return cells_->ColumnLimit(); }

void TXLSWriter::WriteWord(std::uint16_t value) {
    unsigned char bytes[2];
    records::PutWord(bytes, value);
    Stream->Write(bytes, sizeof bytes);
}

void TXLSWriter::WriteBOF() { cells_->WriteOpening(); }

void TXLSWriter::WriteDimension() { cells_->WriteDimensions(MaxRows, MaxCols); }

void TXLSWriter::CellWord(std::uint16_t vrow, std::uint16_t vcol, std::uint16_t avalue, TSetOfAtribut vatribut) {
    cells_->Integer(vrow, vcol, avalue, vatribut);
}

void TXLSWriter::CellDouble(std::uint16_t vrow, std::uint16_t vcol, double avalue, TSetOfAtribut vatribut) {
    cells_->Number(vrow, vcol, avalue, vatribut);
}

void TXLSWriter::CellDateTime(std::uint16_t vrow, std::uint16_t vcol, platform::TDateTime avalue,
                              TCellFormat format, TSetOfAtribut vatribut) {
    cells_->DateTime(vrow, vcol, avalue, format, vatribut);
}

void TXLSWriter::CellStr(std::uint16_t vrow, std::uint16_t vcol, std::string_view avalue, TSetOfAtribut vatribut) {
    cells_->Text(vrow, vcol, avalue, vatribut);
}

void TXLSWriter::CellHeading(std::uint16_t vrow, std::uint16_t vcol, std::string_view avalue) {
    cells_->Text(vrow, vcol, avalue, {}, true);
}

void TXLSWriter::ColWidth(std::uint16_t vcol, double characters) { cells_->ColWidth(vcol, characters); }

double TXLSWriter::WidestValue(std::uint16_t vcol) const { return cells_->WidestValue(vcol); }

void TXLSWriter::FreezeRows(std::uint16_t rows) { cells_->FreezeRows(rows); }

const TXLSWriter::TTextReport& TXLSWriter::TextReport() const { return cells_->TextReport(); }

void TXLSWriter::WriteEOF() {
    WriteEOFUnpublished();
    Stream->Publish();
}

void TXLSWriter::WriteEOFUnpublished() {
    cells_->WriteClosing();
    Stream->Prepare();
}

void TXLSWriter::WriteField(std::uint16_t vrow, std::uint16_t vcol, TField& field) {
    cells_->FieldCell(vrow, vcol, field);
}

bool TXLSWriter::WriteValue(std::uint16_t vrow, std::uint16_t vcol, const platform::TValue& value,
                            platform::TFieldType column) {
    return cells_->Cell(vrow, vcol, detail::TValueSource{value, column, {}});
}

}  // namespace xlsfile
