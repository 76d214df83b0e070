// A worksheet writer's state and its cells, inline: TXLSWriter keeps this
// behind an opaque pointer and forwards its operations here, and the
// whole-table exports (Export.cpp, through TWorksheetFile) write every cell
// through the same bodies, so that an export's loop makes no call per cell
// and a cell's record is laid out straight into the stream's buffer. Internal to the worksheet module:
// not installed, included only by the module's own sources, so that what
// this class holds is no part of the library's ABI.
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CellBounds.h"
#include "Layout.h"

namespace xlsfile::detail {

class TWorksheetCells {
public:
    using TTextReport = TXLSWriter::TTextReport;

    // Checks the layout (its code page) before any file is touched.
    explicit TWorksheetCells(const TLayout& layout);
    // The file the records go into, from the first record on.
    void Attach(platform::TFileStream& stream) { stream_ = &stream; }

    const TLayout& Layout() const { return layout_; }
    // The layout's last row and column count: cells past them are refused.
    std::uint16_t LastRow() const { return lastRow_; }
    std::uint32_t ColumnLimit() const { return columnLimit_; }

    // INTEGER, NUMBER, a NUMBER in a date format, and LABEL (in the heading's
    // style when asked), each within the layout's bounds and noted for
    // DIMENSIONS and the widths.
    [[gnu::always_inline]] inline void Integer(std::uint16_t row, std::uint16_t col, std::uint16_t value,
                                               TSetOfAtribut attributes);
    [[gnu::always_inline]] inline void Number(std::uint16_t row, std::uint16_t col, double value,
                                              TSetOfAtribut attributes);
    [[gnu::always_inline]] inline void DateTime(std::uint16_t row, std::uint16_t col, platform::TDateTime value,
                                                TCellFormat format, TSetOfAtribut attributes);
    [[gnu::always_inline]] inline void Text(std::uint16_t row, std::uint16_t col, std::string_view text,
                                            TSetOfAtribut attributes, bool heading = false);
    // A cell as the cell model decided it: a blank one is an empty LABEL,
    // an integer INTEGER within 0..65535 and NUMBER beyond, a boolean the
    // text of its value (the worksheets have no booleans).
    [[gnu::always_inline]] inline void Put(std::uint16_t row, std::uint16_t col, const TCell& cell);
    // What this layout writes for a value of each kind (the model's table).
    const TKindTable& Kinds() const { return sheet_->Kinds(); }
    TTextReport& Report() { return report_; }

    // A field of the current record, decided and written, out of line (the
    // exports call it only for a value that is not held as a TValue).
    void FieldCell(std::uint16_t row, std::uint16_t col, platform::TField& field);

    // The records before DIMENSIONS; DIMENSIONS as far as they are known
    // when the cells begin (the classic layout's bounds as given).
    void WriteOpening() { sheet_->WriteOpening(*stream_); }
    void WriteDimensions(std::uint16_t maxRows, std::uint16_t maxCols) {
        sheet_->WriteDimensions(*stream_, maxRows, maxCols);
    }
    // A column's width in characters, as the layout writes it.
    void ColWidth(std::uint16_t col, double characters);
    double WidestValue(std::uint16_t col) const { return col < widest_.size() ? widest_[col] : 0.0; }
    void FreezeRows(std::uint16_t rows) { frozenRows_ = rows; }
    // The records after the cells, DIMENSIONS set to the cells' bounds, EOF.
    void WriteClosing() { sheet_->WriteClosing(*stream_, bounds_, frozenRows_); }
    const TTextReport& TextReport() const { return report_; }

private:
    // Every cell passes here before it is written.
    [[gnu::always_inline]] void Check(std::uint16_t row, std::uint16_t col) {
        if (row > lastRow_ || col >= columnLimit_) [[unlikely]]
            FailOutside(row, col, lastRow_, columnLimit_);
        bounds_.Note(row, col);
    }
    [[gnu::always_inline]] void NoteWidth(std::uint16_t col, double shown) {
        if (widest_[col] < shown) widest_[col] = shown;
    }
    // Text's text through the layout (every text but the classic plain one).
    void EncodedText(std::uint16_t row, std::uint16_t col, std::string_view text, TSetOfAtribut attributes,
                     bool heading);

    std::unique_ptr<TSheetLayout> sheet_;  // how this file's records are arranged
    TLayout layout_;
    platform::TFileStream* stream_ = nullptr;
    TCellBounds bounds_;
    std::uint16_t lastRow_ = 0;
    std::uint32_t columnLimit_ = 0;
    std::vector<double> widest_;  // per column, when the layout fits columns
    std::uint16_t frozenRows_ = 0;
    TTextReport report_;
};

// One worksheet file as the exports write it: the state a TXLSWriter keeps
// behind its pointer, here held by value in the export's own frame, so that
// the loop reaches the cells' state with no pointer to load between them.
struct TWorksheetFile {
    // Checks the layout, then makes the new file (as TXLSWriter does).
    TWorksheetFile(const platform::String& fileName, const TLayout& layout)
        : cells(layout), stream(std::make_unique<platform::TFileStream>(fileName)), maxRows(cells.LastRow()) {
        cells.Attach(*stream);
    }
    TWorksheetCells cells;
    std::unique_ptr<platform::TFileStream> stream;
    std::uint16_t maxRows;  // the exports' last row (TXLSWriter::MaxRows)
    // The classic layout's column bound in DIMENSIONS (TXLSWriter::MaxCols).
    std::uint16_t maxCols = TXLSWriter::DefaultMaxCols;

    void WriteEOFUnpublished() {
        cells.WriteClosing();
        stream->Prepare();
    }
};

inline void TWorksheetCells::Integer(std::uint16_t row, std::uint16_t col, std::uint16_t value,
                                     TSetOfAtribut attributes) {
    Check(row, col);
    if (!widest_.empty()) NoteWidth(col, static_cast<double>(ShownIntegerWidth(value)));
    unsigned char* out = stream_->Room(records::IntegerSize);
    stream_->Advance(records::PutInteger(out, row, col, Attributes(attributes), value));
}

inline void TWorksheetCells::Number(std::uint16_t row, std::uint16_t col, double value, TSetOfAtribut attributes) {
    Check(row, col);
    if (!widest_.empty()) NoteWidth(col, static_cast<double>(ShownNumberWidth(value)));
    unsigned char* out = stream_->Room(records::NumberSize);
    stream_->Advance(records::PutNumber(out, row, col, Attributes(attributes), value));
}

inline void TWorksheetCells::DateTime(std::uint16_t row, std::uint16_t col, platform::TDateTime value,
                                      TCellFormat format, TSetOfAtribut attributes) {
    Check(row, col);
    if (!widest_.empty() && format < std::size(Formats)) NoteWidth(col, static_cast<double>(Formats[format].shown));
    unsigned char* out = stream_->Room(records::NumberSize);
    stream_->Advance(records::PutNumber(out, row, col, Attributes(attributes, sheet_->StyleOf(format)), value));
}

// A LABEL. The classic layout's plain text (its bytes as they are, when
// they fit) is laid out here; every other text goes through the layout.
inline void TWorksheetCells::Text(std::uint16_t row, std::uint16_t col, std::string_view value,
                                  TSetOfAtribut attributes, bool heading) {
    // A classic heading is a plain label: that layout has no styles.
    if (layout_.Kind == TLayoutKind::Classic && value.size() <= records::MaxLabelBytes && attributes.Bits == 0)
        [[likely]] {
        Check(row, col);
        unsigned char* out = stream_->Room(records::MaxLabelSize);
        const std::size_t bytes = CopyPlainText(value, out + records::LabelTextOffset);
        stream_->Advance(records::PutLabelHead(out, row, col, {}, bytes));
        return;
    }
    EncodedText(row, col, value, attributes, heading);
}

inline void TWorksheetCells::Put(std::uint16_t row, std::uint16_t col, const TCell& cell) {
    switch (cell.type) {
    case TCellType::Text:
        Text(row, col, cell.text, {}, cell.heading);
        return;
    case TCellType::Integer:
        if (cell.integer >= 0 && cell.integer <= 0xFFFF) Integer(row, col, static_cast<std::uint16_t>(cell.integer), {});
        else Number(row, col, static_cast<double>(cell.integer), {});
        return;
    case TCellType::Number:
        Number(row, col, cell.number, {});
        return;
    case TCellType::Moment:
        // A worksheet's formats are the built-in rows (its exports add none).
        DateTime(row, col, cell.number, static_cast<TCellFormat>(cell.format), {});
        return;
    case TCellType::Boolean:
        Text(row, col, platform::TColumnField::BooleanText(cell.boolean), {});
        return;
    case TCellType::Blank:
        break;
    }
    Text(row, col, std::string_view(), {});
}

}  // namespace xlsfile::detail
