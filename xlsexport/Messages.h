// What the tool prints of a message it did not write itself (a server's, a
// driver's, a file name): always one line, every character visible; the
// texts of the lines that name a sheet of a workbook; and the report and
// warnings at the end of an export, one wording for every form.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "XLSFile.h"
#include "platform/Source.h"
#include "platform/SysUtils.h"

namespace xlsexport {

// text on one line, as a terminal shows it plainly: line breaks and tabs
// become spaces; control and format characters (U+0081, U+FEFF, U+200B, ...),
// line and paragraph separators, and a combining mark that follows no letter
// (it would fuse with a quote) are written by their code point ("U+FEFF"); a
// byte that is not UTF-8 as "\xE9".
platform::String PrintableLine(std::string_view text);

// "'Orders'": a sheet's name in a line, whole and printable.
platform::String SheetNamed(std::string_view name);

// The first line of the report at the end of a several-sheet export:
// "wrote week.xls, 3 sheets".
platform::String WorkbookReportLine(std::string_view file, std::size_t sheets);

// The report's line for one sheet: "sheet 'Orders': 1200 records"; for a
// further sheet of a split one, the sheet it goes on from:
// "sheet 'Orders (2)': 65535 records, going on from 'Orders'".
platform::String SheetReportLine(std::string_view name, std::uint64_t records, std::string_view goesOnFrom = {});

// The progress line's text: "65535 rows written, 2.3 s", or past the
// worksheet's cap "16383 rows written, 200 more counted, 12.0 s"; with a
// sheet named, that sheet first: "sheet 'Orders': 65535 rows written, 2.3 s".
platform::String ProgressText(std::string_view sheet, std::uint64_t rows, std::uint64_t rowCap, double seconds);

// A failure of one sheet's query: "Sheet 'Orders': <message>".
platform::String SheetFailure(std::string_view sheet, std::string_view message);

// What one query of an export wrote, as the report tells it.
struct TSheetWritten {
    // The sheet's name in the several-sheet form, named before each of its
    // warnings ("sheet 'Orders': "); empty for the one query of the
    // one-query form, whose lines name no sheet.
    platform::String name;
    xlsfile::TExportResult result;
    unsigned columns = 0;       // the query's columns, those left out too
    bool countStopped = false;  // the rows past the cap were counted only in part
    platform::TMisfits misfits = {};  // a table's values written as text, not of their column's type
};

// The lines (each without "xlsexport: ") that end an export to output in
// layout: what was written, then the warnings of each sheet in its order
// (earlier parts left alone, rows and columns left out, texts cut,
// characters replaced, non-finite numbers, a table's values that did not fit
// their column's type: "warning: 2 values that do not fit their column's
// type written as text, the first at line 20004, column 'zip'").
// One-query form (sheets holds one without a name): "wrote out.xls (101
// records)", or each part of a split ("wrote out.xls (65535 records),
// out-2.xls (10 records)", "wrote out.xls: sheet Sheet1 (65535 records),
// sheet Sheet2 (10 records)"); a warning names the part that holds its
// first cell. Several-sheet form: WorkbookReportLine, then a SheetReportLine
// for every sheet written.
std::vector<platform::String> ReportLines(std::string_view output, const xlsfile::TLayout& layout,
                                          const std::vector<TSheetWritten>& sheets);

}  // namespace xlsexport
