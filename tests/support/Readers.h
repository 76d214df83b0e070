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
    // SheetJS for every cell, POI for dates ("YYYY-MM-DD") and for texts and
    // numbers not in General ("0.00"); empty elsewhere.
    std::string format = {};
    // The value as the reader holds it, where it gives it beside the text it
    // shows: SheetJS's v ("0.30000000000000004" where it shows "0.3", a date
    // as its wall-clock time "2024-02-29T00:00:00.000"); empty elsewhere.
    std::string value = {};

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

// An .xlsx package's parts validated against SpreadsheetML's schema (ECMA-376
// Part 4, Transitional), each part whose declared content type is a
// SpreadsheetML one, after the markup-compatibility rules (mc:Ignorable,
// mc:AlternateContent) and with xml:space left out, which the schema does not
// declare though Excel writes it.
struct ShownSchemaCheck {
    std::string error;  // the checker could not run: what it said
    // Each part checked ("/xl/workbook.xml") -> the XMLBeans document type it
    // was read as ("WorkbookDocument"; "" from xmllint).
    std::map<std::string, std::string> checked;
    std::vector<std::string> invalid;  // each error: "/xl/worksheets/sheet1.xml: message"
};

// Every sheet of a workbook as a reader shows it, in the book's order.
struct ShownBook {
    std::string error;  // the reader refused the file, or failed: what it said
    std::vector<ShownSheet> sheets;
    ShownSchemaCheck schema;  // where the reader validates the parts (POI's XSSF), before it reads them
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
// ssconvert -S: one CSV a sheet, each value as Gnumeric writes it raw
// (numbers in General, dates as 2024/02/29).
ShownBook ReadBookAsGnumericShows(const std::string& path);
// The same through its configurable text exporter (-O format=preserve):
// each value as its cell's number format shows it ("1,234.50", "12.5%").
ShownBook ReadBookAsGnumericFormats(const std::string& path);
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

// ---- .xlsx workbooks (SpreadsheetML in a ZIP package) ----------------------
// Each reader shows every sheet in the book's order. SheetJS reads .xlsx by
// its content: ReadBookAsSheetJSShows (types s, n, b, d, z; its w text, its
// z format; widths); and so do Gnumeric and LibreOffice: ReadBookAsGnumericShows,
// ReadBookAsLibreOfficeShows (CSV text as each formats it; an .xlsx boolean is
// TRUE or FALSE in both). The _xHHHH_ escape of a character in a text: POI,
// SheetJS and LibreOffice decode it, openpyxl (so pandas) only _x005F_ (an
// underscore), Gnumeric and xlsx2csv none.

// openpyxl (tests/tools/xlsx_openpyxl_dump.py): type its data_type ("s", "n",
// "b", "d", "e", "f") or "blank" (a styled cell with no value); text as
// Python's str() ("1.5", "-42", "True", dates "2024-02-29T00:00:00"); format
// its number_format; widths, pane ("frozen 1 0") and bold heading.
ShownBook ReadXlsxAsOpenpyxlShows(const std::string& path);
// pandas' read_excel with its defaults (tests/tools/xlsx_pandas_dump.py): the
// first row as the column names (type "name"); below, every value that is not
// missing, at its row in the file, its type the dtype pandas inferred for its
// column ("float64", "object", "datetime64[ns]", ...), text as str() gives it.
ShownBook ReadXlsxAsPandasShows(const std::string& path);
// Apache POI's XSSF (tests/tools/XlsxPoiDump.java): what ReadBookAsPoiShows
// gives of a workbook, and in schema each SpreadsheetML part validated by
// XMLBeans against the schema types the build compiles.
ShownBook ReadXlsxAsPoiShows(const std::string& path);
// xlsx2csv (Debian's 0.7.8) -a: every sheet as CSV text, as it formats it.
ShownBook ReadXlsxAsXlsx2csvShows(const std::string& path);

// The same SpreadsheetML parts validated by libxml2's xmllint --schema
// (tests/tools/xlsx_xmllint.py), a check independent of XMLBeans'.
ShownSchemaCheck CheckXlsxWithXmllint(const std::string& path);

// An .xlsx file as a ZIP file and an Open Packaging Conventions package
// (ECMA-376 Part 2), read by Python's zipfile and a walk of its headers
// (tests/tools/xlsx_package.py).
struct ShownZipEntry {
    std::string name;
    int method = -1;         // 0 stored, 8 deflated
    int versionNeeded = -1;  // of its local header: 20 for deflate, 45 for ZIP64
    unsigned flags = 0;      // the general purpose bits (bit 3: a data descriptor follows; bit 11: UTF-8 name)
    int localExtra = 0, centralExtra = 0;  // the lengths of its extra fields
    std::uint64_t size = 0, compressed = 0;
};
struct ShownRelationship {
    std::string source;  // the part it is of ("/" for the package), "/xl/workbook.xml"
    std::string id;
    std::string target;  // resolved against the source's folder, "/xl/worksheets/sheet1.xml"
    std::string state;   // "present", "missing" or "external"
};
struct ShownPackage {
    std::string error;  // no ZIP file, or no [Content_Types].xml: what zipfile said
    std::string firstBytes;              // the file's first four bytes in hex: "504b0304" (a local header)
    std::vector<ShownZipEntry> entries;  // in the central directory's order
    bool localHeadersInOrder = false;    // the local headers in that order too
    bool zip64 = true;                   // a ZIP64 end record, locator or extra field anywhere
    std::string crc;                     // "ok", or the first entry whose bytes fail their CRC-32
    // Each part (every entry but [Content_Types].xml) -> its declared content
    // type and how: "Override", "Default" (by extension) or "none" (type "").
    std::map<std::string, std::pair<std::string, std::string>> contentTypes;
    std::vector<ShownRelationship> relationships;
    std::vector<std::string> duplicateIds;  // "source id" for each id used twice in one part
};
ShownPackage ReadXlsxPackage(const std::string& path);

// Writes a small .xlsx workbook laid out from ECMA-376 by Python's zipfile
// (tests/tools/make_xlsx_fixture.py), to check the .xlsx readers on: valid,
// with two schema errors in its first sheet, or with faults of its package
// (a duplicate relationship id and a missing target, a part with no Override,
// a stored entry, a ZIP64 extra field). Returns "" or what went wrong.
enum class XlsxFixture { Valid, SchemaFaults, PackageFaults };
std::string MakeXlsxFixture(const std::string& path, XlsxFixture kind = XlsxFixture::Valid);

// A workbook's links and filters (.xls or .xlsx) as a reader shows them, one
// a line: "LINK<TAB>sheet<TAB>A1<TAB>target" (sheets from 0), then where the
// reader tells the cell's style (xlrd, openpyxl) "STYLE<TAB>sheet<TAB>A1<TAB>
// style name<TAB>underlined 1/0"; "FILTER<TAB>sheet<TAB>A1:C9" (xlrd: the
// sheet's hidden _FilterDatabase name; any other name as "NAME ..."). reader:
// "xlrd" (.xls), "openpyxl" (.xlsx), "poi" (HSSF or XSSF, after XSSF's
// schema check), "sheetjs", and "soffice", "gnumeric": the .xlsx each makes
// of the file, read by openpyxl. "ERROR<TAB>..." when the reader fails.
std::vector<std::string> LinksAndFiltersAsShown(const std::string& reader, const std::string& path);

// "A1" for (0, 0): the address a user sees, for failure messages.
std::string CellName(const CellAddress& address);

}  // namespace testsupport
