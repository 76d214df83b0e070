/*
 * TXLSWriter passes each record call to a detail::TWorksheetCells, which holds the layout, the
 * sheet's bounds, each column's widest value and the text report; the writer itself owns only the
 * file stream. The cells are made first and attached to the stream once it is open, so every later
 * record lands in Stream. Field and value cells go through DecideCell, whose callback puts the
 * chosen cell. WriteEOF writes the closing records, prepares the file, then publishes it;
 * WriteEOFUnpublished stops before publishing.
 */
#include "XLSFile.h"

#include <algorithm>

#include "CellWriting.h"

namespace xlsfile {

using platform::String;
using platform::TField;
using platform::TFileStream;

namespace detail {

// The last row and column limit are read once from the sheet layout and kept for the bounds
// checks.
TWorksheetCells::TWorksheetCells(const TLayout& layout) : sheet_(MakeSheetLayout(layout)), layout_(layout) {
    lastRow_ = sheet_->LastRow();
    columnLimit_ = sheet_->ColumnLimit();
    // Widths are tracked only when the layout fits columns; an empty widest_ means no tracking,
    // which EncodedText checks before NoteWidth.
    if (sheet_->FitsColumns()) widest_.assign(columnLimit_, 0.0);
}

// A label's text converted straight into its place by the layout; what it
// lost is added to the report.
void TWorksheetCells::EncodedText(std::uint16_t row, std::uint16_t col, std::string_view value,
                                  TSetOfAtribut attributes, bool heading) {
    // The bounds check comes before any room is reserved, so a cell outside the sheet adds no
    // bytes.
    Check(row, col);
    // Room for the largest label is reserved and the text is encoded at its final offset.
    // PutLabelHead then returns the real record size, and Advance commits only that many bytes, so
    // the text is never copied.
    unsigned char* out = stream_->Room(records::MaxLabelSize);
    const TLabelText text = sheet_->EncodeText(value, out + records::LabelTextOffset, row, col);
    if (text.cut) [[unlikely]]
        NoteCut(report_, row, col);
    if (text.replaced > 0) [[unlikely]]
        NoteReplaced(report_, row, col, text.replaced);
    const records::TAttributes bytes =
        heading ? Attributes(attributes, sheet_->HeadingStyle()) : Attributes(attributes);
    stream_->Advance(records::PutLabelHead(out, row, col, bytes, text.bytes));
    // Heading text is measured through HeadingWidth, since the heading style can show it wider.
    if (!widest_.empty()) NoteWidth(col, heading ? HeadingWidth(text.shown) : static_cast<double>(text.shown));
}

void TWorksheetCells::FieldCell(std::uint16_t row, std::uint16_t col, platform::TField& field) {
    // DecideCell picks the cell from the field's value kind and the sheet's kinds, and the lambda
    // writes it.
    DecideCell(TFieldSource{field}, Kinds(), row, col, report_, {}, [&](const TCell& cell) __attribute__((always_inline)) { Put(row, col, cell); });
}

void TWorksheetCells::ColWidth(std::uint16_t col, double characters) {
    std::uint16_t units = 0;
    // A column past the limit, or a width WidthUnits does not accept, writes nothing.
    if (col < columnLimit_ && WidthUnits(characters, units)) sheet_->ColumnWidth(*stream_, col, units);
}

}  // namespace detail

void SetCellAtribut(TSetOfAtribut value, unsigned char* bytes, int high) {
    const records::TAttributes encoded = detail::Attributes(value);
    // Only bytes 0 to 2 take encoded values; the rest up to high are zeroed. With high = 4, bytes
    // 3 and 4 become 0, and with high = 1 only two bytes are written.
    for (int i = 0; i <= high; ++i) bytes[i] = i < 3 ? encoded.bytes[i] : 0;
}

TXLSWriter::TXLSWriter(const String& FileName, const TLayout& layout)
    : cells_(std::make_unique<detail::TWorksheetCells>(layout)) {
    // The layout (its code page) is checked before the file is touched.
    MaxRows = cells_->LastRow();
    Stream = std::make_unique<TFileStream>(FileName);
    // Attaching after the open lets the cells write into the stream the writer owns.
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
    detail::TWorksheetCells& cells = *cells_;
    // The result is DecideCell's own: false means the callback never ran and no cell was put.
    return detail::DecideCell(detail::TValueSource{value, column, {}}, cells.Kinds(), vrow, vcol, cells.Report(), {},
                              [&](const detail::TCell& cell) __attribute__((always_inline)) { cells.Put(vrow, vcol, cell); });
}

}  // namespace xlsfile
