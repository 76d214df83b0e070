// xlsexport writing the .xlsx, run as the program on SQLite files: the name or
// --layout choosing the format, every value as each of seven independent
// readers shows it (openpyxl, pandas, Apache POI's XSSF with its schema check,
// LibreOffice, Gnumeric, SheetJS, xlsx2csv), the package read back, a sheet
// filled to its last row and the next one going on, and a source failing
// part-way leaving the earlier file byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "Readers.h"
#include "TestSupport.h"
#include "ToolSupport.h"

namespace {

using testsupport::CellAddress;
using testsupport::CellName;
using testsupport::ExecuteSQLite;
using testsupport::ProgramResult;
using testsupport::RunTool;
using testsupport::ShownBook;
using testsupport::ShownCell;
using testsupport::ShownSheet;

// A ZIP file's first local header, and a compound file's signature.
const std::string ZipStart = "504b0304", CompoundStart = "d0cf11e0";

std::string FirstBytes(const std::string& path) {
    testsupport::Bytes bytes = testsupport::ReadFileBytes(path);
    bytes.resize(std::min<std::size_t>(bytes.size(), 4));
    std::string hex;  // "504b0304", as ReadXlsxPackage gives it
    for (const char c : testsupport::Hex(bytes))
        if (c != ' ') hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

// "type:text" of a cell as a reader shows it, "-" where it shows none.
std::string Shown(const ShownSheet& sheet, int row, int col) {
    const auto found = sheet.cells.find({row, col});
    return found == sheet.cells.end() ? "-" : found->second.type + ":" + found->second.text;
}

// The readers, in the order of the expectations' columns.
enum Reader { Openpyxl, Pandas, Poi, LibreOffice, Gnumeric, SheetJS, Xlsx2csv, ReaderCount };
const struct {
    const char* name;
    ShownBook (*read)(const std::string&);
} Readers[ReaderCount] = {
    {"openpyxl", testsupport::ReadXlsxAsOpenpyxlShows},   {"pandas", testsupport::ReadXlsxAsPandasShows},
    {"POI XSSF", testsupport::ReadXlsxAsPoiShows},        {"LibreOffice", testsupport::ReadBookAsLibreOfficeShows},
    {"Gnumeric", testsupport::ReadBookAsGnumericShows},   {"SheetJS", testsupport::ReadBookAsSheetJSShows},
    {"xlsx2csv", testsupport::ReadXlsxAsXlsx2csvShows},
};

// One cell of the book, as each reader shows it ("type:text"; the CSV
// readers give no type).
struct CellCase {
    const char* what;
    int sheet, row, col;
    std::string shown[ReaderCount];
};

// The same text in every reader; pandas takes the first row as names.
CellCase Text(const char* what, int sheet, int row, int col, const std::string& text) {
    const std::string pandas = row == 0 ? "name:" : "object:";
    return {what, sheet, row, col, {"s:" + text, pandas + text, "string:" + text, ":" + text, ":" + text, "s:" + text,
                                    ":" + text}};
}

class XlsxTool : public ::testing::Test {
protected:
    // The SQLite source opens an existing file only; each test adds its tables.
    void SetUp() override { ExecuteSQLite(db, "PRAGMA user_version = 1;"); }
    testsupport::TempDir dir;
    const std::string db = dir.File("shop.db");
};

}  // namespace

// OUTPUT's name chooses the .xlsx in any case; --layout wins over the name.
TEST_F(XlsxTool, TheNameOrTheLayoutChoosesTheFormat) {
    ExecuteSQLite(db, "CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2);");
    const struct {
        std::vector<std::string> options;
        const char* name;
        const std::string& starts;
    } cases[] = {
        {{}, "a.xlsx", ZipStart},
        {{}, "b.XLSX", ZipStart},
        {{}, "c.XlSx", ZipStart},
        {{}, "d.xls", CompoundStart},
        {{}, "e.xlsx.xls", CompoundStart},
        {{}, "f.xlsxx", CompoundStart},
        {{"--layout", "xlsx"}, "g.xls", ZipStart},
        {{"--layout=xlsx"}, "h", ZipStart},
        {{"--layout", "workbook"}, "i.xlsx", CompoundStart},
        {{"--split=1"}, "j.xlsx", ZipStart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {db, "SELECT n FROM t", out});
        const ProgramResult r = RunTool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(FirstBytes(out), c.starts);
    }
    // Split, the sheets of one .xlsx, as the workbook's.
    EXPECT_EQ(RunTool({"--split=1", db, "SELECT n FROM t", dir.File("k.xlsx")}).err,
              "xlsexport: wrote " + dir.File("k.xlsx") + ": sheet Sheet1 (1 record), sheet Sheet2 (1 record)\n");
    // The .xlsx is no layout of a code page, nor of one sheet a file.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{"--codepage", "1251", db, "SELECT 1", dir.File("x.xlsx")},
         "xlsexport: --codepage applies to the portable layout only\n"},
        {{"--layout", "xlsx", "--replace-unmappable", db, "SELECT 1", dir.File("x.xls")},
         "xlsexport: --replace-unmappable applies to the portable layout only\n"},
        {{"--split=1048576", db, "SELECT 1", dir.File("x.xlsx")},
         "xlsexport: --split=N takes a number of records from 1 to 1048575 for the xlsx layout, not 1048576\n"},
        {{"--layout", "xslx", db, "SELECT 1", dir.File("x.xlsx")},
         "xlsexport: unknown layout xslx (xlsx, workbook, portable or classic)\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        const ProgramResult r = RunTool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message + testsupport::TryHelp);
        EXPECT_FALSE(testsupport::PathExists(dir.File("x.xlsx")));
    }
    const ProgramResult help = RunTool({"--help"});
    EXPECT_NE(help.out.find("--layout xlsx"), std::string::npos);
    EXPECT_NE(help.out.find("A --layout given wins over OUTPUT's name"), std::string::npos);
}

// Every kind of value in the sheets of one .xlsx, with their names escaped in
// the XML, as each reader shows it; the warnings of what was written
// otherwise than asked; the looks (widths, bold frozen heading) where a
// reader shows them; a sheet wider than the .xls holds; the Queries sheet.
TEST_F(XlsxTool, EveryValueInEverySheetAsEachReaderShowsIt) {
    const std::string cut(32766, 'b'), full(32767, 'a');
    ExecuteSQLite(db,
                  "CREATE TABLE kinds (i INTEGER, r REAL, big INTEGER, b BOOL, d DATE, dt DATETIME, tm TIME,"
                  " old DATE, inf REAL, ninf REAL, nul TEXT, esc TEXT, lit TEXT);"
                  "INSERT INTO kinds VALUES (-42, 0.1, 9007199254740993, 1, '2024-02-29', '2026-12-16 08:30:00',"
                  " '08:30:00', '1899-12-31', 9e999, -9e999, NULL, 'tab' || char(1) || 'x', '_x0041_');"
                  "CREATE TABLE scripts (ord INTEGER, t TEXT);"
                  "INSERT INTO scripts VALUES (1, 'Ελληνικά'), (2, '中文'), (3, 'Русский'), (4, 'العربية');");
    // 32,767 UTF-16 units fit; 32,766 and a character of two units do not, and
    // the cut keeps the whole characters before it.
    std::string wide;
    for (int c = 1; c <= 300; ++c) wide += (c == 1 ? "SELECT " : ", ") + std::to_string(c) + " AS c" + std::to_string(c);
    const std::string out = dir.File("book.xlsx");
    const std::string values = "Values & <kinds>", scripts = "O'Brien Σύνολο 中文";
    const ProgramResult r = RunTool({"--queries-sheet", db, out, "--sheet", values, "SELECT * FROM kinds", "--sheet",
                                     scripts, "SELECT t FROM scripts ORDER BY ord", "--sheet", "Long",
                                     "SELECT printf('%.*c', 32767, 'a') AS long UNION ALL SELECT printf('%.*c', "
                                     "32766, 'b') || '😀'",
                                     "--sheet", "Wide", wide});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "xlsexport: wrote " + out + ", 5 sheets\n"
                     "xlsexport: sheet 'Values & <kinds>': 1 record\n"
                     "xlsexport: sheet 'O'Brien Σύνολο 中文': 4 records\n"
                     "xlsexport: sheet 'Long': 2 records\n"
                     "xlsexport: sheet 'Wide': 1 record\n"
                     "xlsexport: sheet 'Queries': 4 records\n"
                     "xlsexport: warning: sheet 'Values & <kinds>': 2 numbers that no reader shows (inf, -inf, NaN) "
                     "written as text, the first at row 2, column 9\n"
                     "xlsexport: warning: sheet 'Long': 1 text cut to 32767 characters, the first at row 3, column 1\n");

    // clang-format off
    std::vector<CellCase> cells = {
        Text("a heading", 0, 0, 0, "i"),
        {"an integer", 0, 1, 0, {"n:-42", "int64:-42", "number:-42", ":-42", ":-42", "n:-42", ":-42"}},
        {"a double", 0, 1, 1, {"n:0.1", "float64:0.1", "number:0.1", ":0.1", ":0.1", "n:0.1", ":0.1"}},
        // pandas infers its column's type from the texts too: the digits as
        // an int64 (which holds them exactly), "inf" as a float.
        {"an integer beyond 2^53, as its digits", 0, 1, 2, {"s:9007199254740993", "int64:9007199254740993",
            "string:9007199254740993", ":9007199254740993", ":9007199254740993", "s:9007199254740993",
            ":9007199254740993"}},
        {"a boolean", 0, 1, 3, {"b:True", "bool:True", "boolean:true", ":TRUE", ":TRUE", "b:TRUE", ":TRUE"}},
        // Gnumeric shows yyyy-mm-dd in its own date order (2024/02/29);
        // xlsx2csv shows hh:mm:ss without its seconds.
        {"a date", 0, 1, 4, {"d:2024-02-29T00:00:00", "datetime64[ns]:2024-02-29T00:00:00", "date:2024-02-29T00:00:00",
                              ":2024-02-29", ":2024/02/29", "d:2024-02-29", ":2024-02-29"}},
        {"a date-time", 0, 1, 5, {"d:2026-12-16T08:30:00", "datetime64[ns]:2026-12-16T08:30:00",
                                   "date:2026-12-16T08:30:00", ":2026-12-16 08:30:00", ":2026/12/16 08:30:00",
                                   "d:2026-12-16 08:30:00", ":2026-12-16 08:30:00"}},
        {"a time", 0, 1, 6, {"d:08:30:00", "object:08:30:00", "date:1899-12-31T08:30:00", ":08:30:00", ":08:30:00",
                              "d:08:30:00", ":08:30"}},
        Text("a date before 1900-03-01, as text", 0, 1, 7, "1899-12-31"),
        {"an infinity, as text", 0, 1, 8, {"s:inf", "float64:inf", "string:inf", ":inf", ":inf", "s:inf", ":inf"}},
        {"a negative infinity, as text", 0, 1, 9, {"s:-inf", "float64:-inf", "string:-inf", ":-inf", ":-inf", "s:-inf",
                                                   ":-inf"}},
        {"NULL, no cell", 0, 1, 10, {"-", "-", "-", "-", "-", "-", "-"}},
        // U+0001, which XML cannot hold, as _x0001_: decoded by POI, SheetJS
        // and LibreOffice, shown as written by openpyxl, Gnumeric and xlsx2csv.
        {"a control character", 0, 1, 11, {"s:tab_x0001_x", "object:tab_x0001_x", "string:tab\x01x", ":tab\x01x",
                                            ":tab_x0001_x", "s:tab\x01x", ":tab_x0001_x"}},
        // A text that reads as an escape is kept by escaping its underscore,
        // which Gnumeric and xlsx2csv show as written.
        {"a text like an escape", 0, 1, 12, {"s:_x0041_", "object:_x0041_", "string:_x0041_", ":_x0041_",
                                              ":_x005F_x0041_", "s:_x0041_", ":_x005F_x0041_"}},
        Text("Greek", 1, 1, 0, "Ελληνικά"),
        Text("Chinese", 1, 2, 0, "中文"),
        Text("Cyrillic", 1, 3, 0, "Русский"),
        Text("Arabic", 1, 4, 0, "العربية"),
        Text("32767 units", 2, 1, 0, full),
        Text("a longer text, cut after a whole character", 2, 2, 0, cut),
        Text("the first of 300 columns", 3, 0, 0, "c1"),
        Text("the 300th heading", 3, 0, 299, "c300"),
        {"the 300th column", 3, 1, 299, {"n:300", "int64:300", "number:300", ":300", ":300", "n:300", ":300"}},
        Text("the queries sheet names the first", 4, 1, 0, values),
    };
    // clang-format on
    const std::vector<std::string> names = {values, scripts, "Long", "Wide", "Queries"};
    for (int reader = 0; reader < ReaderCount; ++reader) {
        SCOPED_TRACE(Readers[reader].name);
        const ShownBook book = Readers[reader].read(out);
        ASSERT_EQ(book.error, "");
        ASSERT_EQ(book.sheets.size(), names.size());
        // Gnumeric names its CSV files by the sheets, which is all it tells of them.
        for (std::size_t s = 0; s < names.size(); ++s) EXPECT_EQ(book.sheets[s].name, names[s]) << s;
        for (const CellCase& c : cells) {
            const std::string shown = Shown(book.sheets[c.sheet], c.row, c.col);
            EXPECT_TRUE(shown == c.shown[reader]) << c.what << " at " << CellName({c.row, c.col}) << " of "
                                                  << names[c.sheet] << ": shown " << shown.substr(0, 80) << " ("
                                                  << shown.size() << " bytes), not " << c.shown[reader].substr(0, 80);
        }
        EXPECT_EQ(book.sheets[3].cells.count({0, 300}), 0u) << "no 301st column";
        // The moments' number formats, where the reader gives them.
        if (reader == Openpyxl || reader == Poi || reader == SheetJS) {
            const std::pair<int, const char*> formats[] = {
                {4, "yyyy-mm-dd"}, {5, "yyyy-mm-dd hh:mm:ss"}, {6, "hh:mm:ss"}};
            for (const auto& [col, format] : formats) {
                const auto cell = book.sheets[0].cells.find({1, col});
                if (cell != book.sheets[0].cells.end()) {
                    EXPECT_EQ(cell->second.format, format) << CellName({1, col});
                }
            }
        }
        if (reader == Poi) {
            EXPECT_EQ(book.schema.error, "");
            EXPECT_EQ(book.schema.checked.size(), 8u) << "the workbook, styles, shared strings and five sheets";
            EXPECT_TRUE(book.schema.invalid.empty()) << testing::PrintToString(book.schema.invalid);
        }
        // The looks, where the reader shows them: each column fitted, the
        // long text's the widest a column takes, the heading bold and frozen.
        if (reader == Openpyxl || reader == Poi || reader == SheetJS) {
            for (std::size_t s = 0; s + 1 < names.size(); ++s) {
                SCOPED_TRACE(names[s]);
                const ShownSheet& sheet = book.sheets[s];
                const std::size_t columns = s == 0 ? 13 : s == 3 ? 300 : 1;
                EXPECT_EQ(sheet.widths.size(), columns);
                if (reader == SheetJS) continue;  // it shows no pane and no font
                EXPECT_EQ(sheet.pane, "frozen 1 0");
                EXPECT_EQ(sheet.boldHeading.size(), columns);
                for (const auto& [col, bold] : sheet.boldHeading) EXPECT_TRUE(bold) << col;
            }
            const auto& valueWidths = book.sheets[0].widths;
            EXPECT_GT(book.sheets[2].widths.at(0), valueWidths.at(0)) << "the long texts' column is wider than -42's";
            EXPECT_GT(valueWidths.at(5), valueWidths.at(0)) << "a date-time's column is wider than -42's";
        }
    }
    const testsupport::ShownSchemaCheck xmllint = testsupport::CheckXlsxWithXmllint(out);
    EXPECT_EQ(xmllint.error, "");
    EXPECT_EQ(xmllint.checked.size(), 8u);
    EXPECT_TRUE(xmllint.invalid.empty()) << testing::PrintToString(xmllint.invalid);
}

// The package of two sheets as Python's zipfile and a walk of its headers
// read it: the ZIP file starts with its first local header, every entry
// deflated, no ZIP64 where nothing passes 4 GiB; every part's content type
// declared, relationship ids unique, every target present.
TEST_F(XlsxTool, ThePackageHoldsEveryPartTypedAndRelated) {
    ExecuteSQLite(db, "CREATE TABLE t (n INTEGER, s TEXT); INSERT INTO t VALUES (1, 'one'), (2, 'two');");
    const std::string out = dir.File("two.xlsx");
    const ProgramResult r = RunTool({"-q", db, out, "--sheet", "A & B", "SELECT * FROM t", "--sheet", "C",
                                     "SELECT s FROM t"});
    ASSERT_EQ(r.status, 0) << r.err;
    const testsupport::ShownPackage package = testsupport::ReadXlsxPackage(out);
    ASSERT_EQ(package.error, "");
    EXPECT_EQ(package.firstBytes, ZipStart);
    EXPECT_FALSE(package.zip64);
    EXPECT_EQ(package.crc, "ok");
    EXPECT_TRUE(package.localHeadersInOrder);
    std::vector<std::string> entries;
    for (const testsupport::ShownZipEntry& e : package.entries) {
        entries.push_back(e.name);
        EXPECT_EQ(e.method, 8) << e.name;
        EXPECT_EQ(e.versionNeeded, 20) << e.name;
    }
    std::vector<std::string> sorted = entries;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                                                "docProps/core.xml", "xl/_rels/workbook.xml.rels",
                                                "xl/sharedStrings.xml", "xl/styles.xml", "xl/workbook.xml",
                                                "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}));
    EXPECT_EQ(entries.front(), "[Content_Types].xml");
    const std::string sml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    const std::map<std::string, std::string> types = {
        {"/_rels/.rels", "application/vnd.openxmlformats-package.relationships+xml"},
        {"/xl/_rels/workbook.xml.rels", "application/vnd.openxmlformats-package.relationships+xml"},
        {"/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
        {"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
        {"/xl/workbook.xml", sml + "sheet.main+xml"},
        {"/xl/styles.xml", sml + "styles+xml"},
        {"/xl/sharedStrings.xml", sml + "sharedStrings+xml"},
        {"/xl/worksheets/sheet1.xml", sml + "worksheet+xml"},
        {"/xl/worksheets/sheet2.xml", sml + "worksheet+xml"},
    };
    EXPECT_EQ(package.contentTypes.size(), types.size());
    for (const auto& [part, type] : types) {
        const auto found = package.contentTypes.find(part);
        ASSERT_NE(found, package.contentTypes.end()) << part;
        EXPECT_EQ(found->second.first, type) << part;
        EXPECT_NE(found->second.second, "none") << part;
    }
    std::vector<std::string> targets;
    for (const testsupport::ShownRelationship& rel : package.relationships) {
        EXPECT_EQ(rel.state, "present") << rel.source << " " << rel.id << " " << rel.target;
        targets.push_back(rel.target);
    }
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"/docProps/app.xml", "/docProps/core.xml", "/xl/sharedStrings.xml",
                                                 "/xl/styles.xml", "/xl/workbook.xml", "/xl/worksheets/sheet1.xml",
                                                 "/xl/worksheets/sheet2.xml"}));
    EXPECT_TRUE(package.duplicateIds.empty()) << testing::PrintToString(package.duplicateIds);
}

// A sheet holds the heading and 1,048,575 records: the 1,048,576th is
// counted and warned, or with --split the first record of the next sheet.
// xlsx2csv reads the sheets as it streams them (the other readers hold a
// sheet whole, too slow for a million rows here).
TEST_F(XlsxTool, ASheetHoldsAMillionRecordsAndTheNextGoesOnInTheNextSheet) {
    const std::string rows =
        "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 1048576) SELECT n FROM s";
    const std::string full = dir.File("full.xlsx"), split = dir.File("split.xlsx");
    const ProgramResult capped = RunTool({db, rows, full});
    ASSERT_EQ(capped.status, 0) << capped.err;
    EXPECT_EQ(capped.err, testsupport::Wrote(full, 1048575) +
                              "xlsexport: warning: 1 rows left out: the sheet holds the first 1048575\n");
    const ProgramResult going = RunTool({"--split", db, rows, split});
    ASSERT_EQ(going.status, 0) << going.err;
    EXPECT_EQ(going.err, "xlsexport: wrote " + split +
                             ": sheet Sheet1 (1048575 records), sheet Sheet2 (1 record)\n");
    for (const std::string& file : {full, split}) {
        SCOPED_TRACE(file);
        const ShownBook book = testsupport::ReadXlsxAsXlsx2csvShows(file);
        ASSERT_EQ(book.error, "");
        ASSERT_EQ(book.sheets.size(), file == full ? 1u : 2u);
        const ShownSheet& first = book.sheets[0];
        EXPECT_EQ(first.cells.size(), 1048576u);
        EXPECT_EQ(Shown(first, 0, 0), ":n");
        EXPECT_EQ(Shown(first, 1, 0), ":1");
        EXPECT_EQ(Shown(first, 1048575, 0), ":1048575");
        if (file == split) {
            EXPECT_EQ(book.sheets[1].cells.size(), 2u);
            EXPECT_EQ(Shown(book.sheets[1], 0, 0), ":n");
            EXPECT_EQ(Shown(book.sheets[1], 1, 0), ":1048576");
        }
    }
}

// A source that fails part-way, in the one query, in a later sheet and in a
// split's later sheet: the message names the row (and the sheet), and the
// earlier .xlsx stays byte for byte, nothing left beside it.
TEST_F(XlsxTool, ASourceFailingPartWayLeavesTheEarlierFile) {
    const std::string rows = "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 30000) ";
    const auto failingAt = [&](int row) {
        return rows + "SELECT n, 'text ' || n, CASE WHEN n >= " + std::to_string(row) +
               " THEN abs(-9223372036854775807 - 1) ELSE n END FROM s";
    };
    const std::string folder = dir.File("out");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string out = folder + "/report.xlsx";
    ASSERT_EQ(RunTool({"-q", db, rows + "SELECT n FROM s", out}).status, 0);
    const testsupport::Bytes earlier = testsupport::ReadFileBytes(out);
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"the one query", {db, failingAt(20000), out}, "xlsexport: At row 20001: integer overflow\n"},
        {"a later sheet", {db, out, "--sheet", "Whole", rows + "SELECT n FROM s", "--sheet", "Failing", failingAt(3)},
         "xlsexport: Sheet 'Failing': At row 4: integer overflow\n"},
        // The row within its sheet (Sheet3), as the .xls workbook's split says it.
        {"a split's later sheet", {"--split=10000", db, failingAt(25000), out},
         "xlsexport: At row 5001: integer overflow\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult r = RunTool(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(testsupport::ReadFileBytes(out), earlier);
        EXPECT_EQ(testsupport::ListFolder(folder), std::vector<std::string>{"report.xlsx"});
    }
}
