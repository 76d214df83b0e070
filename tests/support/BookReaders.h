// Every sheet of a workbook as the independent readers show it, each run as
// the real program: xlrd (tests/tools/xlrd_workbook.py), Gnumeric's ssconvert
// (a CSV per sheet), LibreOffice headless (a CSV per sheet), SheetJS
// (tests/tools/sheetjs/sheetjs_book.js), and pandas' format check.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Readers.h"

namespace testsupport {

struct ShownBook {
    std::string error;               // the reader refused the file, or failed: what it said
    std::vector<std::string> names;  // the sheets' names, in order (where the reader gives them)
    std::vector<ShownSheet> sheets;  // their non-empty cells, in order
    // Where the reader reports them: column widths in 1/256 of a character
    // (xlrd) or characters (SheetJS), by (sheet, column); frozen rows by
    // sheet; the cells in a bold font, as (sheet, row, column).
    std::map<std::pair<int, int>, double> widths;
    std::map<int, int> frozen;
    std::set<std::tuple<int, int, int>> bold;
};

ShownBook ReadBookAsXlrdShows(const std::string& path);
ShownBook ReadBookAsGnumericShows(const std::string& path);
ShownBook ReadBookAsLibreOfficeShows(const std::string& path);
ShownBook ReadBookAsSheetJSShows(const std::string& path);
// What pandas.io.excel's format check calls the file: "xls", or what it said.
std::string PandasFormatOf(const std::string& path);

}  // namespace testsupport
