/*
 * Builds the records around each sheet's cell table: the head, which INDEX ties to absolute stream
 * offsets, and the views that open the tail. SheetHeadSize measures a head built at position 0,
 * which works because position and bodyAt change only the head's values, never its length. The
 * layout relies on that size to find where the cells start.
 */
#include "WorkbookSheet.h"

namespace xlsfile::detail {

biff8::TBytes SheetHead(const TSheet& sheet, std::uint32_t position, std::uint32_t bodyAt) {
    biff8::TBytes settings;
    biff8::PutSheetGlobals(settings);
    biff8::PutPageSetup(settings);
    const std::size_t dbCount = sheet.dbCells.size();
    // DEFCOLWIDTH's offset is position plus 20, then INDEX's size for its DBCELL count, then the
    // settings' size, since those come before it.
    const std::uint32_t defColWidthAt =
        position + static_cast<std::uint32_t>(20 + biff8::IndexSize(dbCount) + settings.size());
    std::vector<std::uint32_t> dbCells;
    dbCells.reserve(dbCount);
    // DBCELL offsets are kept relative to the cell table; bodyAt makes them stream offsets.
    for (std::uint32_t offset : sheet.dbCells) dbCells.push_back(bodyAt + offset);
    biff8::TBytes head;
    biff8::PutBOF(head, biff8::BofWorksheet);
    const bool any = sheet.bounds.Any();
    // INDEX takes the first row and one past the last; an empty sheet gives 0 and 0.
    biff8::PutIndex(head, any ? sheet.bounds.firstRow : 0, any ? sheet.bounds.lastRow + 1 : 0, defColWidthAt, dbCells);
    head.insert(head.end(), settings.begin(), settings.end());
    biff8::PutDefColWidth(head);
    // Runs of columns of one width, at most 255 records (the last runs to the last column).
    std::size_t records = 0;
    for (std::size_t col = 0; col < sheet.widths.size();) {
        if (sheet.widths[col] == 0) {
            ++col;
            continue;
        }
        std::size_t last = col;
        while (last + 1 < sheet.widths.size() && sheet.widths[last + 1] == sheet.widths[col]) ++last;
        // The 255th record runs to the last column and covers any columns after it, including
        // default ones.
        if (++records == 255) last = sheet.widths.size() - 1;
        biff8::PutColInfo(head, static_cast<std::uint16_t>(col), static_cast<std::uint16_t>(last), sheet.widths[col]);
        col = last + 1;
    }
    if (sheet.filterColumns > 0) biff8::PutAutoFilterInfo(head, sheet.filterColumns);
    if (any)
        biff8::PutDimensions(head, sheet.bounds.firstRow, sheet.bounds.lastRow + 1,
                             static_cast<std::uint16_t>(sheet.bounds.firstCol),
                             static_cast<std::uint16_t>(sheet.bounds.lastCol + 1));
    else
        biff8::PutDimensions(head, 0, 0, 0, 0);
    return head;
}

std::size_t SheetHeadSize(const TSheet& sheet) { return SheetHead(sheet, 0, 0).size(); }

biff8::TBytes SheetViews(const TSheet& sheet, bool selected) {
    biff8::TBytes views;
    biff8::PutWindow2(views, sheet.frozenRows > 0, selected);
    if (sheet.frozenRows > 0) {
        biff8::PutPane(views, sheet.frozenRows);
        biff8::PutSelection(views, 2, sheet.frozenRows, 0);
    }
    return views;
}

std::uint64_t SheetTailSize(const TSheet& sheet, bool selected) {
    return SheetViews(sheet, selected).size() + sheet.linksLength + biff8::HeadSize;  // EOF: a head alone
}

biff8::TRange FilterRange(const TSheet& sheet) {
    const std::uint16_t lastRow = sheet.bounds.Any() ? static_cast<std::uint16_t>(sheet.bounds.lastRow) : 0;
    // With filterColumns 3 and a last row of 99, the range is rows 0 to 99 and columns 0 to 2.
    return {0, lastRow, 0, static_cast<std::uint16_t>(sheet.filterColumns - 1)};
}

}  // namespace xlsfile::detail
