// What the tool prints of a message it did not write itself (a server's, a
// driver's, a file name): always one line, every character visible; and the
// texts of the lines that name a sheet of a workbook.
#pragma once

#include <cstdint>
#include <string_view>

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

}  // namespace xlsexport
