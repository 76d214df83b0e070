// TStringCells: a table of strings by column and row, as the grid export
// reads it. The window's grid component (TStringGrid, in the form layer) is
// one of these with a place on a form and a view on screen.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/SysUtils.h"

namespace platform {

class PLATFORM_API TStringCells {
public:
    TStringCells();
    virtual ~TStringCells();
    TStringCells(const TStringCells&) = default;
    TStringCells& operator=(const TStringCells&) = default;

    int ColCount() const { return colCount_; }
    int RowCount() const { return rowCount_; }
    // Resizing keeps the text of every cell that stays inside the table.
    void SetColCount(int count);
    void SetRowCount(int count);

    // The text of the cell at column col and row row; raises Exception
    // "Grid index out of range" outside the table.
    const String& Cells(int col, int row) const { return cells_[Index(col, row)]; }
    void SetCells(int col, int row, const String& text);

    // The heading columns and rows (grey on screen); ordinary cells to the export.
    int FixedCols = 1;
    int FixedRows = 1;

protected:
    // Called after a cell's text changed, and after the table changed size.
    virtual void CellChanged(int col, int row);
    virtual void SizeChanged();

private:
    // Inline: the grid export reads every cell through it.
    std::size_t Index(int col, int row) const {
        if (static_cast<unsigned>(col) >= static_cast<unsigned>(colCount_) ||
            static_cast<unsigned>(row) >= static_cast<unsigned>(rowCount_)) [[unlikely]]
            throw Exception("Grid index out of range");
        return static_cast<std::size_t>(col) * static_cast<std::size_t>(rowCount_) + static_cast<std::size_t>(row);
    }

    int colCount_ = 5;
    int rowCount_ = 5;
    std::vector<String> cells_;  // column by column, as the export reads them
};

}  // namespace platform
