// The independent spreadsheet readers that the tests read worksheets back
// with, each run as the real program: xlrd (Python), Gnumeric's ssconvert,
// LibreOffice headless, SheetJS (Node.js), Apache POI (Java), olefile (the
// compound file) and pandas' format check. ReadAs...Shows gives what a reader
// shows of a file's first sheet; ReadBookAs...Shows every sheet of a
// workbook, so that a test compares what a user would see.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// One cell as a reader shows it.
struct ShownCell {
    // The reader's own type where it reports one: xlrd "text", "number",
    // "date", "other<ctype>"; SheetJS "s", "n", "b", "d"; empty for the CSV
    // readers (Gnumeric, LibreOffice), which give text only.
    std::string type;
    // The text (UTF-8) or, for xlrd's numbers and dates, Python's repr of the
    // value; SheetJS: the text it formats.
    std::string text;
    // Where a book's reader gives it, the cell's number format: xlrd and
    // SheetJS for every cell, POI for dates ("YYYY-MM-DD"); empty elsewhere.
    std::string format = {};

    bool operator==(const ShownCell&) const = default;
};

// (row, column) from 0, as in the file.
using CellAddress = std::pair<int, int>;

struct ShownSheet {
    std::string error;  // the reader refused the file, or failed: what it said
    std::map<CellAddress, ShownCell> cells;  // the non-empty cells (and blank ones where a reader shows them)
    // What a book's reader shows of the sheet beyond its cells, where it shows it.
    std::string name;
    std::map<int, int> widths;        // column -> width in 1/256 of a character (xlrd, POI, SheetJS)
    std::string pane;                 // "frozen <rows> <columns>" or "split ..." (xlrd, POI); "" none
    std::map<int, bool> boldHeading;  // each cell of the first row: column -> its font is bold (xlrd, POI)
};

// Every sheet of a workbook as a reader shows it, in the book's order.
struct ShownBook {
    std::string error;  // the reader refused the file, or failed: what it said
    std::vector<ShownSheet> sheets;
    // The sheet of that name, or nullptr.
    const ShownSheet* Find(const std::string& name) const;
};

// Cell types: xlrd "text", "number", "date", "boolean" (text "1"/"0"), "blank",
// "error"; POI "string", "number", "date" (text yyyy-MM-ddTHH:mm:ss), "boolean"
// ("true"/"false"), "blank", "formula", "error"; SheetJS "s", "n", "b", "d",
// "z" (blank); none for Gnumeric and LibreOffice (CSV: text as shown, empty
// cells left out). Numbers: xlrd Python's repr ("-42.0"), POI its shortest
// digits ("-42"), the others as formatted.
ShownBook ReadBookAsXlrdShows(const std::string& path);
ShownBook ReadBookAsPoiShows(const std::string& path);
ShownBook ReadBookAsSheetJSShows(const std::string& path);
// ssconvert -S: one CSV a sheet.
ShownBook ReadBookAsGnumericShows(const std::string& path);
// One CSV a sheet (LibreOffice 7.2 on), in the order it writes them.
ShownBook ReadBookAsLibreOfficeShows(const std::string& path);

// What pandas' format check (pandas.io.excel._base.inspect_excel_format, the
// one read_excel asks without an engine) says of a file: "xls" for a
// workbook, "xlsx", "None" when it does not recognise it, or "ERROR: ..." when
// the check fails.
std::string PandasFormatOf(const std::string& path);

// Writes a small BIFF8 workbook with xlwt (tests/tools/make_workbook_fixture.py):
// a fixture that another program wrote, to check the readers on. Returns ""
// or what went wrong.
std::string MakeWorkbookFixture(const std::string& path);

ShownSheet ReadAsXlrdShows(const std::string& path);
ShownSheet ReadAsGnumericShows(const std::string& path);
ShownSheet ReadAsLibreOfficeShows(const std::string& path);
ShownSheet ReadAsSheetJSShows(const std::string& path);

// A compound file (a workbook's container) as olefile reads it
// (tests/tools/cfb_dump.py): olefile raises on every defect it rates incorrect.
struct ShownStream {
    std::string path;  // its names from the root, joined by "/": "Workbook"
    std::uint64_t length = 0;
    std::string crc32;  // of its bytes, 8 hex digits
};
struct ShownContainer {
    std::string error;  // olefile refused the file, or failed: what it said
    // The header: major version, minor version, FAT sectors, DIFAT sectors,
    // mini FAT sectors, first mini FAT sector (hex).
    std::vector<std::string> header;
    // Each used directory entry: stream ID, name, type, colour, left, right,
    // child, first sector (hex), size.
    std::vector<std::vector<std::string>> entries;
    std::vector<ShownStream> streams;  // every stream, storages' ones included
    std::string marks;                 // "ok", or how the FAT mis-marks its own or the DIFAT's sectors
    std::vector<std::string> defects;  // what olefile noted and let pass
};
ShownContainer ReadAsOlefileShows(const std::string& path);
// The bytes of one stream ("Workbook") as olefile reads them; error set (and
// nothing returned) when it refuses the file or has no such stream.
std::vector<std::uint8_t> ReadStreamAsOlefileGives(const std::string& path, const std::string& stream,
                                                   std::string& error);

// "A1" for (0, 0): the address a user sees, for failure messages.
std::string CellName(const CellAddress& address);

}  // namespace testsupport
