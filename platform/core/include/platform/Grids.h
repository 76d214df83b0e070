// TStringGrid: a grid of strings, its cells and settings, with no GUI toolkit.
//
// A view on screen (platform/ui) shows it and is told of changes through the
// two notification hooks; the exports read it directly.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/Controls.h"

namespace platform {

// Grid options that the window's resource can set.
struct TGridOptions {
    bool fixedVertLine = true;
    bool fixedHorzLine = true;
    bool vertLine = true;
    bool horzLine = true;
    bool rangeSelect = true;
    bool editing = false;
};

class PLATFORM_API TStringGrid : public TControl {
public:
    TStringGrid();

    int ColCount() const { return colCount_; }
    int RowCount() const { return rowCount_; }
    // Resizing keeps the text of every cell that stays inside the grid.
    void SetColCount(int count);
    void SetRowCount(int count);

    // The text of the cell at column col and row row; raises Exception
    // "Grid index out of range" outside the grid.
    const String& Cells(int col, int row) const { return cells_[Index(col, row)]; }
    void SetCells(int col, int row, const String& text);

    int FixedCols = 1;
    int FixedRows = 1;
    int DefaultColWidth = 64;
    int DefaultRowHeight = 24;
    TGridOptions Options;

    // Called after a cell's text changed, and after the grid changed size.
    std::function<void(int col, int row)> OnCellChanged;
    std::function<void()> OnSizeChanged;

private:
    // Inline: the exports read every cell through it.
    std::size_t Index(int col, int row) const {
        if (static_cast<unsigned>(col) >= static_cast<unsigned>(colCount_) ||
            static_cast<unsigned>(row) >= static_cast<unsigned>(rowCount_))
            OutOfRange();
        return static_cast<std::size_t>(col) * static_cast<std::size_t>(rowCount_) +
               static_cast<std::size_t>(row);
    }
    [[noreturn]] static void OutOfRange();
    void Resize(int cols, int rows);

    int colCount_ = 5;
    int rowCount_ = 5;
    std::vector<String> cells_;  // column by column, as the exports read them
};

}  // namespace platform
