// What a workbook's stream holds of each sheet around its cell table: the
// head (BOF, INDEX, the sheet's settings and page setup, DEFCOLWIDTH, COLINFO,
// AUTOFILTERINFO for a filter, DIMENSIONS) and the tail (WINDOW2, PANE and
// SELECTION for frozen rows, the HLINKs, EOF), from what the writer kept of
// the sheet. The HLINKs, which may be many, wait in a scratch file: the tail
// is its views, then those, then EOF. Internal to the worksheet module.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Biff8Records.h"
#include "CellBounds.h"
#include "WorkbookCells.h"
#include "XLSFile.h"

namespace xlsfile::detail {

// A sheet as the writer keeps it once its cells are written.
struct TSheet {
    biff8::TChars name;
    std::uint64_t bodyOffset = 0, bodyLength = 0;  // its cell table, in the scratch of the later sheets
    std::vector<std::uint32_t> dbCells;            // each DBCELL's offset in the cell table
    TCellBounds bounds;
    std::array<std::uint16_t, TCellTable::ColumnLimit> widths{};  // 1/256 character; 0: the default
    std::uint16_t frozenRows = 0;
    std::uint16_t filterColumns = 0;               // filter buttons over the first columns; 0: no filter
    std::uint64_t linksOffset = 0, linksLength = 0;  // its HLINK records, in the links' scratch
};

// The head of a sheet whose BOF is at position in the stream and whose cell
// table starts at bodyAt (INDEX points at its DEFCOLWIDTH and DBCELLs).
biff8::TBytes SheetHead(const TSheet& sheet, std::uint32_t position, std::uint32_t bodyAt);
// The head's size, which does not depend on where it is.
std::size_t SheetHeadSize(const TSheet& sheet);
// The tail's records before its HLINKs; selected: the sheet the workbook opens on.
biff8::TBytes SheetViews(const TSheet& sheet, bool selected);
// The tail's bytes: its views, its HLINKs, EOF.
std::uint64_t SheetTailSize(const TSheet& sheet, bool selected);
// The range a sheet's filter covers: the heading row down to its last row.
biff8::TRange FilterRange(const TSheet& sheet);

}  // namespace xlsfile::detail
