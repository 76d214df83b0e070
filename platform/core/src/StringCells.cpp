/*
 * Keeps a grid of strings in one vector, with the columns laid out one after another (cell c, r at
 * c * rows + r). This is why a change of column count is a plain resize, while a change of row
 * count rebuilds the vector. CellChanged and SizeChanged are empty hooks, called after each
 * change.
 */
#include "platform/StringCells.h"

#include <algorithm>

namespace platform {

TStringCells::TStringCells() : cells_(static_cast<std::size_t>(colCount_ * rowCount_)) {}
TStringCells::~TStringCells() = default;

void TStringCells::CellChanged(int, int) {}
void TStringCells::SizeChanged() {}

void TStringCells::SetColCount(int count) {
    if (count < 0) throw Exception("Grid index out of range");
    if (count == colCount_) return;
    // Column by column: the columns that stay keep their place.
    cells_.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(rowCount_));
    colCount_ = count;
    SizeChanged();
}

void TStringCells::SetRowCount(int rows) {
    if (rows < 0) throw Exception("Grid index out of range");
    if (rows == rowCount_) return;
    // Every column's start moves when the height changes. Each kept cell is therefore moved to c *
    // rows + r in a new vector, and rows past the new height are dropped.
    std::vector<String> cells(static_cast<std::size_t>(colCount_) * static_cast<std::size_t>(rows));
    const int keepRows = std::min(rows, rowCount_);
    for (int c = 0; c < colCount_; ++c)
        for (int r = 0; r < keepRows; ++r)
            cells[static_cast<std::size_t>(c) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(r)] =
                std::move(cells_[Index(c, r)]);
    cells_ = std::move(cells);
    rowCount_ = rows;
    SizeChanged();
}

void TStringCells::SetCells(int col, int row, const String& text) {
    cells_[Index(col, row)] = text;
    CellChanged(col, row);
}

}  // namespace platform
