// The sinks of the export loop: what a file format is to the loop. The loop
// decides every cell by the cell model (CellModel.h) and hands it to a sink,
// which only encodes: cells, the columns' widths, the frozen heading rows,
// and its sheet's opening. A sink is a type that meets CellSink; the loop
// is a template over it, so that no call per cell goes through a virtual
// table (each format's cell body stays inline in the loop). A new file
// format is a new sink here and its place in Export.cpp's MakeBook.
// Internal to the worksheet module.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <vector>

#include "CellModel.h"
#include "CellWriting.h"
#include "WorkbookAccess.h"
#include "WorkbookGlobals.h"
#include "XlsxBook.h"

namespace xlsfile::detail {

template <typename S>
concept CellSink = requires(S& sink, const S& shown, std::uint32_t row, std::uint16_t col, const TCell& cell,
                            double characters, int count, const TFormatTable& formats) {
    // What the format holds of each kind of value (the model's table), and
    // the report of the sheet being written, which the model counts in.
    { shown.Kinds() } -> std::same_as<const TKindTable&>;
    { sink.Report() } -> std::same_as<TTextReport&>;
    // A decided cell, in the sink's order (S::RowMajor: row by row, cells
    // of a row in ascending columns; else column by column).
    sink.Put(row, col, cell);
    { S::RowMajor } -> std::convertible_to<bool>;
    // The sheet's bounds: its last row, its columns; the rows a grid fills.
    { shown.LastRow() } -> std::convertible_to<std::uint32_t>;
    { shown.ColumnLimit() } -> std::convertible_to<std::uint32_t>;
    { shown.GridRowSlots() } -> std::convertible_to<std::uint32_t>;
    // Presentation: widths fitted, the heading bold and kept in view.
    { shown.Presents() } -> std::convertible_to<bool>;
    sink.ColWidth(col, characters);
    { shown.WidestValue(col) } -> std::convertible_to<double>;
    sink.FreezeRows(row);
    // The export's table of formats, before any cell: the sink makes each
    // row its own records (a worksheet holds the built-in rows only).
    sink.UseFormats(formats);
    // Filter buttons on the heading row over count columns, to the sheet's
    // last row (a worksheet file has none: the exports refuse it there).
    sink.Filter(col);
    // The sheet's opening: its column count known (the classic layout's
    // bound), then before the widths, then before the cells.
    sink.CoverColumns(count);
    sink.Open();
    sink.OpenCells();
};

// One worksheet file (classic or portable): a TXLSWriter's state, held by
// the export itself.
class TWorksheetSink {
public:
    explicit TWorksheetSink(TWorksheetFile& file) : file_(file), cells_(file.cells) {}

    const TKindTable& Kinds() const { return cells_.Kinds(); }
    TTextReport& Report() { return cells_.Report(); }
    // The loop's rows stay within LastRow(): they fit the worksheet's 16 bits.
    [[gnu::always_inline]] void Put(std::uint32_t row, std::uint16_t col, const TCell& cell) {
        cells_.Put(static_cast<std::uint16_t>(row), col, cell);
    }
    // Cells go in column by column (the order these files have always had).
    // A worksheet file has no links: a cell's link is never asked of it.
    static constexpr bool RowMajor = false;

    std::uint32_t LastRow() const { return file_.maxRows; }
    std::uint32_t ColumnLimit() const { return cells_.ColumnLimit(); }
    // The classic grid keeps rows 0 .. maxRows - 1, as its files always had;
    // the portable one every row up to its last, maxRows.
    std::uint32_t GridRowSlots() const { return Presents() ? file_.maxRows + 1u : file_.maxRows; }

    bool Presents() const { return cells_.Layout().IsPortable(); }
    void ColWidth(std::uint16_t col, double characters) { cells_.ColWidth(col, characters); }
    double WidestValue(std::uint16_t col) const { return cells_.WidestValue(col); }
    void FreezeRows(std::uint32_t rows) { cells_.FreezeRows(static_cast<std::uint16_t>(rows)); }
    void Filter(std::uint16_t) {}

    // The layouts' formats are the built-in rows, which cells name by TCellFormat.
    void UseFormats(const TFormatTable&) {}
    // The classic layout's column bound raised to cover count columns.
    void CoverColumns(int count) {
        if (count > file_.maxCols) file_.maxCols = static_cast<std::uint16_t>(std::min(count, 0xFFFE) + 1);
    }
    void Open() { cells_.WriteOpening(); }
    void OpenCells() { cells_.WriteDimensions(file_.maxRows, file_.maxCols); }

private:
    TWorksheetFile& file_;
    TWorksheetCells& cells_;
};

// One sheet of a workbook (the sheet is added before, ended after). Each
// row of the export's formats is an XF of the workbook's (the built-in rows
// until UseFormats).
class TWorkbookSink {
public:
    // The built-in rows' XFs only: the rest are set by UseFormats.
    explicit TWorkbookSink(TWorkbookWriter& book) : book_(book) {
        for (std::uint16_t id = 0; id < std::size(XfOfFormat); ++id) xf_[id] = XfOfFormat[id], shown_[id] = Formats[id].shown;
    }

    const TKindTable& Kinds() const { return WorkbookKinds; }
    TTextReport& Report() { return TWorkbookAccess::Report(book_); }
    // A blank cell is no record at all.
    [[gnu::always_inline]] void Put(std::uint32_t row, std::uint16_t col, const TCell& cell) {
        switch (cell.type) {
        case TCellType::Text:
            if (cell.heading) TWorkbookAccess::Heading(book_, row, col, cell.text);
            else if (cell.link) TWorkbookAccess::Link(book_, row, col, cell.text);
            else if (cell.format == cfGeneral) TWorkbookAccess::Text(book_, row, col, cell.text, XfDefault);
            else TWorkbookAccess::Text(book_, row, col, cell.text, xf_[cell.format]);
            return;
        case TCellType::Integer: TWorkbookAccess::Integer(book_, row, col, cell.integer, xf_[cell.format]); return;
        case TCellType::Number: TWorkbookAccess::Number(book_, row, col, cell.number, xf_[cell.format]); return;
        case TCellType::Boolean: TWorkbookAccess::Boolean(book_, row, col, cell.boolean); return;
        case TCellType::Moment:
            TWorkbookAccess::Moment(book_, row, col, cell.number, xf_[cell.format], shown_[cell.format]);
            return;
        case TCellType::Blank: return;
        }
    }
    // A workbook streams its rows: cells go in row by row.
    static constexpr bool RowMajor = true;

    // What a sheet holds, without a sheet.
    static constexpr std::uint32_t SheetLastRow = TWorkbookWriter::LastRow;
    std::uint32_t LastRow() const { return SheetLastRow; }
    std::uint32_t ColumnLimit() const { return TWorkbookWriter::ColumnLimit; }
    std::uint32_t GridRowSlots() const { return SheetLastRow + 1u; }

    bool Presents() const { return true; }
    void ColWidth(std::uint16_t col, double characters) { book_.ColWidth(col, characters); }
    double WidestValue(std::uint16_t col) const { return book_.WidestValue(col); }
    void FreezeRows(std::uint32_t rows) { book_.FreezeRows(static_cast<std::uint16_t>(rows)); }
    void Filter(std::uint16_t columns) { TWorkbookAccess::Filter(book_, columns); }

    void UseFormats(const TFormatTable& formats) {
        for (std::uint16_t id = std::size(XfOfFormat); id < formats.Size(); ++id) {
            xf_[id] = TWorkbookAccess::AddFormat(book_, formats[id].code);
            shown_[id] = formats[id].shown;
        }
    }
    void CoverColumns(int) {}
    void Open() {}
    void OpenCells() {}

private:
    static constexpr std::size_t Rows = std::size(Formats) + TFormatTable::MostAdded;
    TWorkbookWriter& book_;
    // By row of the formats, in the sink itself (one load a cell): its XF,
    // and the characters a moment in it shows. Set up to the table's rows.
    std::uint16_t xf_[Rows];
    std::uint8_t shown_[Rows];
};

// One sheet of an .xlsx (the sheet is added before, ended after).
class TXlsxSink {
public:
    // The built-in rows' styles only: the rest are set by UseFormats.
    explicit TXlsxSink(TXlsxBook& book) : book_(book) {
        const std::uint16_t builtIn[] = {TXlsxBook::StyleGeneral, TXlsxBook::StyleDate, TXlsxBook::StyleTime,
                                         TXlsxBook::StyleDateTime};
        static_assert(std::size(builtIn) == std::size(Formats));
        for (std::uint16_t id = 0; id < std::size(builtIn); ++id) style_[id] = builtIn[id];
    }

    // Every value as what it is, booleans too, as in the .xls workbook.
    const TKindTable& Kinds() const { return WorkbookKinds; }
    TTextReport& Report() { return book_.Report(); }
    // A blank cell is no cell at all; a moment a number in its format's style.
    [[gnu::always_inline]] void Put(std::uint32_t row, std::uint16_t col, const TCell& cell) {
        switch (cell.type) {
        case TCellType::Text:
            if (cell.link) book_.Link(row, col, cell.text);
            else book_.Text(row, col, cell.text, cell.heading ? std::uint16_t{TXlsxBook::StyleHeading} : style_[cell.format]);
            return;
        case TCellType::Integer: book_.Integer(row, col, cell.integer, style_[cell.format]); return;
        case TCellType::Number: book_.Number(row, col, cell.number, style_[cell.format]); return;
        case TCellType::Boolean: book_.Boolean(row, col, cell.boolean); return;
        case TCellType::Moment: book_.Number(row, col, cell.number, style_[cell.format]); return;
        case TCellType::Blank: return;
        }
    }
    static constexpr bool RowMajor = true;

    static constexpr std::uint32_t SheetLastRow = TXlsxBook::LastRow;
    std::uint32_t LastRow() const { return SheetLastRow; }
    std::uint32_t ColumnLimit() const { return TXlsxBook::ColumnLimit; }
    std::uint32_t GridRowSlots() const { return SheetLastRow + 1u; }

    bool Presents() const { return true; }
    void ColWidth(std::uint16_t col, double characters) { book_.ColWidth(col, characters); }
    double WidestValue(std::uint16_t col) const { return book_.WidestValue(col); }
    void FreezeRows(std::uint32_t rows) { book_.FreezeRows(rows); }
    void Filter(std::uint16_t columns) { book_.Filter(columns); }

    // Each row a cell style of the book's (the built-in rows are its first).
    void UseFormats(const TFormatTable& formats) {
        for (std::uint16_t id = std::size(Formats); id < formats.Size(); ++id)
            style_[id] = book_.AddNumberFormat(formats[id].code);
    }
    void CoverColumns(int) {}
    void Open() {}
    void OpenCells() {}

private:
    TXlsxBook& book_;
    // By row of the formats, in the sink itself: its style. Set up to the table's rows.
    std::uint16_t style_[std::size(Formats) + TFormatTable::MostAdded];
};

static_assert(CellSink<TWorksheetSink> && CellSink<TWorkbookSink> && CellSink<TXlsxSink>);

}  // namespace xlsfile::detail
