// A worksheet part of a .xlsx workbook (xl/worksheets/sheetN.xml), written
// as its cells come. The rows go straight into the part's buffer as XML and
// are deflated as it fills (TDeflatedPart), so memory stays flat; what
// stands before them (the dimension, the frozen pane, the column widths) is
// known only at the sheet's end, so it is a deflate stream of its own, made
// then, which the ZIP entry puts in front of the rows' stream (the two join:
// see DeflatedPart.h). A sheet's links follow its rows (hyperlinks after
// sheetData): they are deflated as they come into a part of their own that
// the entry puts after the rows, and their targets into the sheet's
// relationships part, so that neither is held in memory. Internal to the
// worksheet module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CellModel.h"
#include "DeflatedPart.h"
#include "XmlText.h"

namespace xlsfile::detail {

class TXlsxSheet {
public:
    static constexpr std::uint32_t LastRow = 1048575;
    static constexpr std::uint32_t ColumnLimit = 16384;
    // Excel's widest column, in characters.
    static constexpr double MaxWidth = 255.0;

    TXlsxSheet();

    // Starts a sheet: its rows from here.
    void Start();
    bool Open() const { return open_; }

    // Raises ECellError "Cell row R, column C ..." unless a cell may come at
    // row, col now: a sheet open, inside the worksheet, after the cells
    // before it. Changes nothing.
    [[gnu::always_inline]] void Check(std::uint32_t row, std::uint32_t col) const {
        if (!open_) Fail(row, col, "comes before any sheet was added");
        if (row > LastRow || col >= ColumnLimit) FailOutside(row, col, LastRow, ColumnLimit);
        if (any_ && row <= row_) {
            if (row < row_) FailRowOrder(row, col, row_);
            if (col <= lastCol_) FailColumnOrder(row, col, lastCol_);
        }
    }

    // The cells, each after Check: a number, an integer (its digits), a
    // boolean, a shared string by its index; style 0 writes no s=.
    [[gnu::always_inline]] void Number(std::uint32_t row, std::uint32_t col, double value, std::uint16_t style) {
        char* const start = body_.Room(MaxCellSize);
        char* p = OpenCell(start, row, col, style);
        p = PutChars(p, "><v>");
        p = PutDouble(p, value);
        p = PutChars(p, "</v></c>");
        body_.Advance(static_cast<std::size_t>(p - start));
    }
    [[gnu::always_inline]] void Integer(std::uint32_t row, std::uint32_t col, std::int64_t value, std::uint16_t style) {
        char* const start = body_.Room(MaxCellSize);
        char* p = OpenCell(start, row, col, style);
        p = PutChars(p, "><v>");
        p = PutInteger(p, value);
        p = PutChars(p, "</v></c>");
        body_.Advance(static_cast<std::size_t>(p - start));
    }
    [[gnu::always_inline]] void Boolean(std::uint32_t row, std::uint32_t col, bool value) {
        char* const start = body_.Room(MaxCellSize);
        char* p = OpenCell(start, row, col, 0);
        p = PutChars(p, value ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>");
        body_.Advance(static_cast<std::size_t>(p - start));
    }
    [[gnu::always_inline]] void Shared(std::uint32_t row, std::uint32_t col, std::uint32_t index, std::uint16_t style) {
        char* const start = body_.Room(MaxCellSize);
        char* p = OpenCell(start, row, col, style);
        p = PutChars(p, " t=\"s\"><v>");
        p = PutInteger(p, index);
        p = PutChars(p, "</v></c>");
        body_.Advance(static_cast<std::size_t>(p - start));
    }

    // The width of a column, in characters (kept to 1/256, as Excel does);
    // the last call holds. Ignored for a column outside the sheet or a width
    // that is no number or below 0.
    void ColWidth(std::uint32_t col, double characters);
    void FreezeRows(std::uint32_t rows) { frozenRows_ = rows > LastRow ? LastRow : rows; }
    // Filter buttons on the first row over the first columns, down to the last row.
    void Filter(std::uint32_t columns) { filterColumns_ = columns > ColumnLimit ? ColumnLimit : columns; }
    // The cell at row, col (written already) links to target, an absolute
    // address (UTF-8): its hyperlink and its external relationship.
    void Link(std::uint32_t row, std::uint32_t col, std::string_view target);
    std::uint32_t Links() const { return linkCount_; }

    // Ends the sheet: the rows' stream ends (final, or followed by the
    // links' when the sheet has links), and what stands before them is
    // deflated into head (a stream that the rows' follows).
    // selected: the sheet is the one shown when the workbook opens.
    void Finish(TDeflatedPart& head, bool selected);
    TDeflatedPart& Body() { return body_; }
    // With Links() > 0, once finished: the hyperlinks element's end of the
    // part, and the sheet's relationships part.
    TDeflatedPart& LinksPart() { return *links_; }
    TDeflatedPart& Relationships() { return *rels_; }
    // The range the filter covers ("A1:C20"), empty for none; once finished.
    const std::string& FilterRef() const { return filterRef_; }

private:
    // Room a cell's XML takes at most: the row's start, the reference, the
    // style, the type, a number of MaxNumberSize and the closing tags.
    static constexpr std::size_t MaxCellSize = 160;

    // "<c r="A1"" (with " s="N"" for a style other than 0), after "<row ...>"
    // when the cell starts a row (and "</row>" before it when one was open).
    [[gnu::always_inline]] char* OpenCell(char* p, std::uint32_t row, std::uint32_t col, std::uint16_t style) {
        if (!any_ || row != row_) p = StartRow(p, row);
        if (col < minCol_) minCol_ = col;
        if (col > maxCol_) maxCol_ = col;
        lastCol_ = col;
        p = PutChars(p, "<c r=\"");
        p = PutColumn(p, col);
        p = PutChars(p, std::string_view(rowDigits_, rowDigitCount_));
        *p++ = '"';
        if (style != 0) {
            p = PutChars(p, " s=\"");
            p = PutInteger(p, style);
            *p++ = '"';
        }
        return p;
    }
    char* StartRow(char* p, std::uint32_t row);

    [[noreturn, gnu::cold, gnu::noinline]] static void Fail(std::uint32_t row, std::uint32_t col, const std::string& why);
    [[noreturn, gnu::cold, gnu::noinline]] static void FailRowOrder(std::uint32_t row, std::uint32_t col,
                                                                    std::uint32_t after);
    [[noreturn, gnu::cold, gnu::noinline]] static void FailColumnOrder(std::uint32_t row, std::uint32_t col,
                                                                       std::uint32_t after);

    TDeflatedPart body_;
    bool open_ = false;
    bool any_ = false;                     // a cell was written
    std::uint32_t firstRow_ = 0, row_ = 0;  // the first and the current row
    std::uint32_t lastCol_ = 0;            // the current row's last cell
    std::uint32_t minCol_ = 0, maxCol_ = 0;
    char rowDigits_[8] = {};  // the current row's number as text
    std::size_t rowDigitCount_ = 0;
    std::uint32_t frozenRows_ = 0;
    std::uint32_t filterColumns_ = 0;
    std::string filterRef_;
    std::uint32_t linkCount_ = 0;
    std::unique_ptr<TDeflatedPart> links_, rels_;  // made at the first link
    std::vector<std::uint32_t> widths_;  // per column, in 1/256 character; 0: not set
    std::vector<std::uint32_t> widthsSet_;  // the columns given a width
};

}  // namespace xlsfile::detail
