// The independent spreadsheet readers that the tests read worksheets back
// with, each run as the real program: xlrd (Python), Gnumeric's ssconvert,
// LibreOffice headless and SheetJS (Node.js). Each gives what it shows of a
// file's first sheet, so that a test compares what a user would see.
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

    bool operator==(const ShownCell&) const = default;
};

// (row, column) from 0, as in the file.
using CellAddress = std::pair<int, int>;

struct ShownSheet {
    std::string error;  // the reader refused the file, or failed: what it said
    std::map<CellAddress, ShownCell> cells;  // the non-empty cells
};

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

// "A1" for (0, 0): the address a user sees, for failure messages.
std::string CellName(const CellAddress& address);

}  // namespace testsupport
