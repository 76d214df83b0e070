/*
 * Writes one worksheet part in three deflated pieces. Start opens body_ with sheetData. StartRow
 * and the cell writers fill it row by row, while Link gathers hyperlink elements in links_ and
 * their targets in rels_. Finish closes whichever piece ends the XML, then writes the head
 * (dimension, view, pane, column widths) into the caller's part, because only then are the extent,
 * freeze and widths known. The book stores the entry as head, body, then links. Start must come
 * before any cells, since it resets every per-sheet field.
 */
#include "XlsxSheet.h"

#include <algorithm>
#include <cmath>

#include "Layout.h"

namespace xlsfile::detail {

namespace {
constexpr std::string_view SheetHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
constexpr std::string_view SheetEnd =
    "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
    "footer=\"0.3\"/></worksheet>";
constexpr std::string_view RelationshipsHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
}  // namespace

TXlsxSheet::TXlsxSheet() : widths_(ColumnLimit, 0) {}

void TXlsxSheet::Start() {
    body_.Reset();
    body_.Put("<sheetData>");
    open_ = true;
    any_ = false;
    frozenRows_ = 0;
    filterColumns_ = 0;
    filterRef_.clear();
    linkCount_ = 0;
    // Only the columns recorded in widthsSet_ are cleared, not all 16384. A zero in widths_ means
    // no width was set.
    for (std::uint32_t col : widthsSet_) widths_[col] = 0;
    widthsSet_.clear();
}

char* TXlsxSheet::StartRow(char* p, std::uint32_t row) {
    // Each new row closes the one before it; the last row is closed in Finish. The first row of
    // the sheet records where the used range starts. minCol_ starts above every valid column and
    // maxCol_ starts at 0.
    if (any_) p = PutChars(p, "</row>");
    else {
        firstRow_ = row;
        minCol_ = ColumnLimit;
        maxCol_ = 0;
        any_ = true;
    }
    row_ = row;
    // The 1-based row number's digits are kept in rowDigits_ along with their count, so row 0 is
    // written as r="1".
    rowDigitCount_ = static_cast<std::size_t>(PutInteger(rowDigits_, static_cast<std::int64_t>(row) + 1) - rowDigits_);
    p = PutChars(p, "<row r=\"");
    p = PutChars(p, std::string_view(rowDigits_, rowDigitCount_));
    return PutChars(p, "\">");
}

void TXlsxSheet::ColWidth(std::uint32_t col, double characters) {
    // Calls are ignored when no sheet is open, when the column is out of range, or when the width
    // is negative or NaN; the negated >= test rejects NaN as well. The width is stored in 1/256 of
    // a character, capped at MaxWidth and rounded to the nearest unit. A floor of 1 keeps a width
    // of 0 apart from "unset". For example, 8.43 becomes 2158 and is written back as 8.4296875.
    if (!open_ || col >= ColumnLimit || !(characters >= 0)) return;
    const double units = std::min(characters, MaxWidth) * 256.0;
    if (widths_[col] == 0) widthsSet_.push_back(col);
    widths_[col] = static_cast<std::uint32_t>(std::max(units + 0.5, 1.0));
}

void TXlsxSheet::Link(std::uint32_t row, std::uint32_t col, std::string_view target) {
    // Both parts are made at the first link ever and reused by later sheets. linkCount_, which
    // Start sets to zero, makes the sheet's first link clear them.
    if (!links_) {
        links_ = std::make_unique<TDeflatedPart>();
        rels_ = std::make_unique<TDeflatedPart>();
    }
    if (linkCount_ == 0) {
        links_->Reset();
        rels_->Reset();
        rels_->Put(RelationshipsHead);
    }
    // Ids count from rId1 within each sheet, and each one pairs a hyperlink ref with an external
    // Relationship whose target is escaped.
    const std::string id = "rId" + std::to_string(++linkCount_);
    links_->Put("<hyperlink ref=\"" + CellReference(row, col) + "\" r:id=\"" + id + "\"/>");
    rels_->Put("<Relationship Id=\"" + id +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" Target=\"");
    rels_->Put(EscapeAttribute(target));
    rels_->Put("\" TargetMode=\"External\"/>");
}

void TXlsxSheet::Finish(TDeflatedPart& head, bool selected) {
    if (!open_) return;
    open_ = false;
    if (any_) body_.Put("</row>");
    body_.Put("</sheetData>");
    // The filter over the heading row down to the last row (the heading alone without records).
    if (filterColumns_ > 0) {
        // The filter runs from A1 to the last written row, or covers the heading row alone when
        // there are no rows. Three columns with the last row 19 give A1:C20, which the book also
        // keeps for the workbook's defined name.
        filterRef_ = CellReference(0, 0) + ":" + CellReference(any_ ? row_ : 0, filterColumns_ - 1);
        body_.Put("<autoFilter ref=\"" + filterRef_ + "\"/>");
    }
    // With links, body_ leaves hyperlinks open and ends with false, and the links part closes the
    // XML and ends with true. Without links, body_ itself carries the end. The part finished with
    // true is always the last one in the sheet's entry.
    if (linkCount_ > 0) {
        body_.Put("<hyperlinks>");
        body_.Finish(false);
        links_->Put("</hyperlinks>");
        links_->Put(SheetEnd);
        links_->Finish(true);
        rels_->Put("</Relationships>");
        rels_->Finish(true);
    } else {
        body_.Put(SheetEnd);
        body_.Finish(true);
    }

    head.Reset();
    head.Put(SheetHead);
    head.Put("<dimension ref=\"");
    // An empty sheet claims A1. A single cell is named alone, without a colon.
    if (!any_) head.Put("A1");
    else {
        head.Put(CellReference(firstRow_, minCol_));
        if (firstRow_ != row_ || minCol_ != maxCol_) head.Put(":" + CellReference(row_, maxCol_));
    }
    head.Put("\"/><sheetViews><sheetView ");
    if (selected) head.Put("tabSelected=\"1\" ");
    head.Put("workbookViewId=\"0\"");
    // Freezing n rows splits below them and puts the view and selection at the first unfrozen row,
    // so one frozen row gives A2.
    if (frozenRows_ > 0) {
        const std::string below = CellReference(frozenRows_, 0);
        head.Put("><pane ySplit=\"" + std::to_string(frozenRows_) + "\" topLeftCell=\"" + below +
                 "\" activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\" activeCell=\"" +
                 below + "\" sqref=\"" + below + "\"/></sheetView>");
    } else {
        head.Put("/>");
    }
    head.Put("</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>");
    if (!widthsSet_.empty()) {
        // Sorting makes the runs found below cover neighbouring columns. Columns 0 to 2 and column
        // 4, all set to width 10, give one col for columns 1 to 3 and another for column 5.
        std::sort(widthsSet_.begin(), widthsSet_.end());
        head.Put("<cols>");
        char number[MaxNumberSize];
        for (std::size_t k = 0; k < widthsSet_.size();) {
            // A run of neighbouring columns of one width is one <col>.
            std::size_t end = k + 1;
            while (end < widthsSet_.size() && widthsSet_[end] == widthsSet_[end - 1] + 1 &&
                   widths_[widthsSet_[end]] == widths_[widthsSet_[k]])
                ++end;
            const double width = widths_[widthsSet_[k]] / 256.0;
            head.Put("<col min=\"" + std::to_string(widthsSet_[k] + 1) + "\" max=\"" +
                     std::to_string(widthsSet_[end - 1] + 1) + "\" width=\"");
            head.Put(std::string_view(number, static_cast<std::size_t>(PutDouble(number, width) - number)));
            head.Put("\" customWidth=\"1\"/>");
            k = end;
        }
        head.Put("</cols>");
    }
    // The head ends with false because the body follows it in the same entry.
    head.Finish(false);
}

void TXlsxSheet::Fail(std::uint32_t row, std::uint32_t col, const std::string& why) {
    FailCell(row, col, why);
}

void TXlsxSheet::FailRowOrder(std::uint32_t row, std::uint32_t col, std::uint32_t after) {
    // The row is widened to 64 bits so the +1 for the 1-based message cannot wrap.
    Fail(row, col, "comes after row " + std::to_string(std::uint64_t{after} + 1) + ": rows are written in order");
}

void TXlsxSheet::FailColumnOrder(std::uint32_t row, std::uint32_t col, std::uint32_t after) {
    Fail(row, col,
         "comes after column " + std::to_string(std::uint64_t{after} + 1) + " of its row: cells are written in order");
}

}  // namespace xlsfile::detail
