/*
 * Builds a sheet's cell table one block at a time: a block's cells collect in a buffer after a ROW
 * area, and FlushBlock writes the block's ROW records just in front of those cells, appends a
 * DBCELL and hands the whole block to the sink. Start must come before any cell, and Finish
 * flushes the last block.
 */
#include "WorkbookCells.h"

#include "Layout.h"

namespace xlsfile::detail {

void TCellTable::Start() {
    open_ = true;
    blockStart_ = 0;
    bounds_ = {};
}

void TCellTable::Finish() {
    if (!open_) return;
    FlushBlock();
    open_ = false;
}

void TCellTable::Fail(std::uint16_t row, std::uint16_t col, const std::string& why) {
    FailCell(row, col, why);
}

void TCellTable::FailRowOrder(std::uint16_t row, std::uint16_t col, std::uint32_t after) {
    // Rows are counted from zero here but shown from one, so an after of 0 reads "row 1".
    Fail(row, col, "comes after row " + std::to_string(after + 1) + ": rows are written in order");
}

void TCellTable::FailColumnOrder(std::uint16_t row, std::uint16_t col, std::uint16_t after) {
    Fail(row, col, "comes after column " + std::to_string(after + 1) + " of its row: cells are written in order");
}

void TCellTable::FlushBlock() {
    if (!any_) return;
    unsigned char* bytes = bytes_.get();
    std::size_t rows = 0;
    for (const TRowSlot& r : rows_) rows += r.any ? 1 : 0;
    // The ROW records end exactly where the cells begin: with 3 rows they start 3 * RowSize before
    // RowArea.
    const std::size_t first = RowArea - rows * biff8::RowSize;  // the block's first ROW
    // DBCELL: back to the first ROW, then each row's first cell, the first
    // from the second ROW (the end of the first, for one row), each next
    // from the previous row's first cell.
    unsigned char* dbCell = bytes + blockEnd_;
    biff8::Set16(dbCell, biff8::IdDbCell);
    // The length counts the 4-byte offset and one 16-bit offset per row: 3 rows give 10.
    biff8::Set16(dbCell + 2, static_cast<std::uint16_t>(4 + 2 * rows));
    biff8::Set32(dbCell + 4, static_cast<std::uint32_t>(blockEnd_ - first));
    std::size_t at = first, k = 0, previous = 0;
    for (std::size_t i = 0; i < RowsPerBlock; ++i) {
        const TRowSlot& r = rows_[i];
        if (!r.any) continue;
        biff8::SetRow(bytes + at, static_cast<std::uint16_t>(blockStart_ + i), r.firstCol,
                      static_cast<std::uint16_t>(r.lastCol + 1));
        at += biff8::RowSize;
        const std::size_t offset = k == 0 ? biff8::RowSize * (rows - 1) : r.cellsAt - previous;
        biff8::Set16(dbCell + 8 + 2 * k, static_cast<std::uint16_t>(offset));
        previous = r.cellsAt;
        ++k;
    }
    const std::size_t end = blockEnd_ + biff8::HeadSize + 4 + 2 * rows;
    sink_.TakeBlock(bytes + first, end - first, blockEnd_ - first);
    // These are cleared so that the next block starts with no rows and an empty cell area.
    for (TRowSlot& r : rows_) r.any = false;
    blockEnd_ = RowArea;
    any_ = false;
}

}  // namespace xlsfile::detail
