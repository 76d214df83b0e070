#include "WorkbookSheet.h"

namespace xlsfile::detail {

biff8::TBytes SheetHead(const TSheet& sheet, std::uint32_t position, std::uint32_t bodyAt) {
    biff8::TBytes settings;
    biff8::PutSheetGlobals(settings);
    biff8::PutPageSetup(settings);
    const std::size_t dbCount = sheet.dbCells.size();
    const std::uint32_t defColWidthAt =
        position + static_cast<std::uint32_t>(20 + biff8::IndexSize(dbCount) + settings.size());
    std::vector<std::uint32_t> dbCells;
    dbCells.reserve(dbCount);
    for (std::uint32_t offset : sheet.dbCells) dbCells.push_back(bodyAt + offset);
    biff8::TBytes head;
    biff8::PutBOF(head, biff8::BofWorksheet);
    const bool any = sheet.bounds.Any();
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
        if (++records == 255) last = sheet.widths.size() - 1;
        biff8::PutColInfo(head, static_cast<std::uint16_t>(col), static_cast<std::uint16_t>(last), sheet.widths[col]);
        col = last + 1;
    }
    if (any)
        biff8::PutDimensions(head, sheet.bounds.firstRow, sheet.bounds.lastRow + 1,
                             static_cast<std::uint16_t>(sheet.bounds.firstCol),
                             static_cast<std::uint16_t>(sheet.bounds.lastCol + 1));
    else
        biff8::PutDimensions(head, 0, 0, 0, 0);
    return head;
}

std::size_t SheetHeadSize(const TSheet& sheet) { return SheetHead(sheet, 0, 0).size(); }

biff8::TBytes SheetTail(const TSheet& sheet, bool selected) {
    biff8::TBytes tail;
    biff8::PutWindow2(tail, sheet.frozenRows > 0, selected);
    if (sheet.frozenRows > 0) {
        biff8::PutPane(tail, sheet.frozenRows);
        biff8::PutSelection(tail, 2, sheet.frozenRows, 0);
    }
    biff8::PutEOF(tail);
    return tail;
}

}  // namespace xlsfile::detail
