// TXlsxBook: writes a workbook as Excel 2007 and later write it, the .xlsx
// (Office Open XML SpreadsheetML in a ZIP package), the sibling of
// TWorkbookWriter's .xls: sheets of up to 1,048,576 rows and 16,384
// columns, cells given as typed values (what each value becomes is the
// caller's choice: this class only encodes).
//
// Every part is deflated as it is made, and goes into the file whole, its
// ZIP entry's sizes known at its start: the package front to back, so a
// FIFO or a device gets the same file as a regular one. A sheet's rows are
// deflated as they come (into a scratch file, in memory while small); at
// the sheet's end its head (dimension, pane, widths) is deflated as a
// stream of its own and the entry written: head, then rows. The shared
// strings go the same way, their part written at the commit. The file takes
// FileName's place only once committed. Internal: not installed.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "XLSFile.h"

namespace xlsfile::detail {

class TXlsxBookState;

// Expected order: construct; AddNumberFormat for the cell formats beyond
// the five built in; then for each sheet AddSheet, its cells row by row
// (rows ascending, the cells of a row in ascending columns), ColWidth and
// FreezeRows at any time before its end, EndSheet (or the next AddSheet);
// CommitUnpublished (and Stream().Publish()) or Commit; destroy.
class TXlsxBook {
public:
    static constexpr std::uint32_t LastRow = 1048575;   // 0-based: 1,048,576 rows
    static constexpr std::uint32_t ColumnLimit = 16384;
    static constexpr std::size_t MaxTextUnits = 32767;  // UTF-16 units a cell
    // Style ids; AddNumberFormat adds more (a number format code as Excel
    // writes it, e.g. "0.00").
    enum : std::uint16_t { StyleGeneral = 0, StyleDate = 1, StyleTime = 2, StyleDateTime = 3, StyleHeading = 4 };

    // Opens the new file as TWorkbookWriter does (a TFileStream); writes nothing.
    explicit TXlsxBook(const platform::String& fileName);
    // Without a commit: the new file removed, FileName untouched. Never raises.
    ~TXlsxBook();
    TXlsxBook(const TXlsxBook&) = delete;
    TXlsxBook& operator=(const TXlsxBook&) = delete;

    // A new cell style of this number format code, bold or not; its id.
    // May be called at any time before the commit.
    std::uint16_t AddNumberFormat(std::string_view code, bool bold = false);
    // Ends the current sheet, if any, and starts one named name (UTF-8),
    // the names' rules as TSheetNames's; raises for a name refused, saying why.
    void AddSheet(std::string_view name);
    void EndSheet();
    std::size_t SheetCount() const;

    // The cells. A cell outside the sheet, before a row already passed or a
    // cell already written in its row, before any sheet, or with a style
    // never made raises ECellError "Cell row R, column C ..." (from 1) and
    // writes nothing.
    // Text (UTF-8, brought to NFC, cut after the last whole character within
    // MaxTextUnits, counted in TextReport) as a shared string. Raises,
    // naming the cell, for text that is not UTF-8.
    void Text(std::uint32_t row, std::uint16_t col, std::string_view utf8, std::uint16_t style = StyleGeneral);
    // A finite double (a date or time: its day number in a date style); an
    // infinity or NaN is refused as a cell is.
    void Number(std::uint32_t row, std::uint16_t col, double value, std::uint16_t style = StyleGeneral);
    // An integer within +-2^53, as its digits.
    void Integer(std::uint32_t row, std::uint16_t col, std::int64_t value, std::uint16_t style = StyleGeneral);
    void Boolean(std::uint32_t row, std::uint16_t col, bool value);
    // Text that links to itself (an absolute address, as the cell model
    // decides), in the Hyperlink cell style; its target the text as given.
    void Link(std::uint32_t row, std::uint16_t col, std::string_view utf8);
    // Filter buttons on the current sheet's first row over its first columns,
    // down to its last row: autoFilter and the hidden _xlnm._FilterDatabase name.
    void Filter(std::uint32_t columns);
    // The width of a column of the current sheet, in characters; the last call holds.
    void ColWidth(std::uint16_t col, double characters);
    // The first rows of the current sheet stay in view (a frozen pane).
    void FreezeRows(std::uint32_t rows);

    // What the texts of the current sheet lost; AddSheet starts it anew.
    TTextReport& Report();
    // The most characters a reader shows of any value written in column col
    // of the current sheet (dates by their format, numbers as General shows them).
    double WidestValue(std::uint16_t col) const;

    // Ends the last sheet and writes the rest of the package, complete and
    // synced under the temporary name; Stream().Publish() puts it in place.
    // A workbook needs at least one sheet.
    void CommitUnpublished();
    // CommitUnpublished, then Publish.
    void Commit();
    platform::TFileStream& Stream();

private:
    std::unique_ptr<TXlsxBookState> state_;
};

}  // namespace xlsfile::detail
