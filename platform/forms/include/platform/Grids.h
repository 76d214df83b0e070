// TStringGrid: the grid component of a form, its cells and settings, with no
// GUI toolkit.
//
// A view on screen (platform/ui) shows it and is told of changes through the
// two notification hooks; the grid export reads its cells (TStringCells).
#pragma once

#include <functional>

#include "platform/Controls.h"
#include "platform/StringCells.h"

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

class TStringGrid : public TControl, public TStringCells {
public:
    int DefaultColWidth = 64;
    int DefaultRowHeight = 24;
    TGridOptions Options;

    // Called after a cell's text changed, and after the grid changed size.
    std::function<void(int col, int row)> OnCellChanged;
    std::function<void()> OnSizeChanged;

protected:
    void CellChanged(int col, int row) override {
        if (OnCellChanged) OnCellChanged(col, row);
    }
    void SizeChanged() override {
        if (OnSizeChanged) OnSizeChanged();
    }
};

}  // namespace platform
