/*
 * Holds a grid of strings in one flat vector. Resize lays cells out column by column, cell (c, r)
 * at c*rows+r. OnSizeChanged and OnCellChanged fire after the change is stored.
 */
#include "platform/Grids.h"

namespace platform {

TStringGrid::TStringGrid() : cells_(static_cast<std::size_t>(colCount_ * rowCount_)) {}

void TStringGrid::SetColCount(int count) { Resize(count, rowCount_); }
void TStringGrid::SetRowCount(int count) { Resize(colCount_, count); }

// Negative sizes raise. An unchanged size returns without firing OnSizeChanged. When growing 3x2
// to 2x4, columns 0-1 and rows 0-1 are moved: cell (1,1) goes to 1*4+1 = 5, and new cells are
// empty.
void TStringGrid::Resize(int cols, int rows) {
    if (cols < 0 || rows < 0) throw Exception("Grid index out of range");
    if (cols == colCount_ && rows == rowCount_) return;
    std::vector<String> cells(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    const int keepCols = std::min(cols, colCount_);
    const int keepRows = std::min(rows, rowCount_);
    for (int c = 0; c < keepCols; ++c)
        for (int r = 0; r < keepRows; ++r)
            cells[static_cast<std::size_t>(c) * static_cast<std::size_t>(rows) +
                  static_cast<std::size_t>(r)] = std::move(cells_[Index(c, r)]);
    // The new size is stored before the callback, so a handler sees it.
    cells_ = std::move(cells);
    colCount_ = cols;
    rowCount_ = rows;
    if (OnSizeChanged) OnSizeChanged();
}

void TStringGrid::OutOfRange() { throw Exception("Grid index out of range"); }

void TStringGrid::SetCells(int col, int row, const String& text) {
    cells_[Index(col, row)] = text;
    if (OnCellChanged) OnCellChanged(col, row);
}

}  // namespace platform
