// The bounds of the cells a sheet has written, for its DIMENSIONS record.
// Internal to the worksheet module.
#pragma once

#include <cstdint>

namespace xlsfile::detail {

struct TCellBounds {
    std::uint32_t firstRow = UINT32_MAX, lastRow = 0, firstCol = UINT32_MAX, lastCol = 0;
    bool Any() const { return firstRow <= lastRow; }
    void Note(std::uint16_t row, std::uint16_t col) {
        if (row < firstRow) firstRow = row;
        if (row > lastRow) lastRow = row;
        if (col < firstCol) firstCol = col;
        if (col > lastCol) lastCol = col;
    }
};

}  // namespace xlsfile::detail
