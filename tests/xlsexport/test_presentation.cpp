// What a person sees on opening an exported table, in the portable layout and
// in the workbook: each of the four readers shows the columns fitted to their
// values, the heading row bold and kept in view, and LibreOffice prints every
// date-time in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "Readers.h"
#include "TestSupport.h"
#include "ToolSupport.h"

using testsupport::ProgramResult;
using testsupport::RunProgram;

namespace {

const std::string LongNote(250, 'n');

class Presentation : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testsupport::TempDir;
        const std::string db = dir->File("shop.db");
        testsupport::ExecuteSQLite(
            db, "CREATE TABLE orders (customer TEXT, city TEXT, amount REAL, ordered DATE, shipped DATETIME, note TEXT);"
                "INSERT INTO orders VALUES ('M\xC3\xBCller GmbH', 'K\xC3\xB6ln', 1234.5, '2024-01-02',"
                " '2024-01-03 14:30:00', '" + LongNote + "'),"
                " ('Smith & Sons', 'London', 99.25, '2024-02-29', '2024-03-01 09:05:00', 'short');");
        for (const char* layout : {"portable", "workbook"}) {
            files.push_back(dir->File(std::string(layout) + "/orders.xls"));
            testsupport::RunProgram({"mkdir", dir->File(layout)});
            const ProgramResult r = testsupport::RunTool({"--layout", layout, db, "SELECT * FROM orders", files.back()});
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
        files.clear();
    }

    // Runs a shell line over a file ($1, in a folder of its own: $2) and
    // gives what it printed.
    static std::string Shell(const std::string& line, const std::string& file) {
        const std::string folder = file.substr(0, file.rfind('/'));
        const ProgramResult r = RunProgram({"bash", "-c", line, "bash", file, folder});
        EXPECT_EQ(r.status, 0) << line << ": " << r.err;
        return r.out;
    }

    static testsupport::TempDir* dir;
    static std::vector<std::string> files;  // the portable layout's, the workbook's
};

testsupport::TempDir* Presentation::dir = nullptr;
std::vector<std::string> Presentation::files;

// The first group of every match of pattern in text, each followed by a space.
std::string AllMatches(const std::string& text, const std::string& pattern) {
    std::string found;
    const std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) found += (*it)[1].str() + " ";
    return found;
}

// Each column's width, in 1/256 of a character: the widest value (the bold
// heading a tenth wider) and 2 characters of room, within 6 and 60.
const char* const Widths = "3584 2048 2330 3072 5376 15360";  // 14, 8, 9.1, 12, 21, 60

}  // namespace

TEST_F(Presentation, Xlrd) {
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Shell("/usr/bin/python3 -c \""
                        "import sys, xlrd\n"
                        "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
                        "s = b.sheet_by_index(0)\n"
                        "print(*[s.colinfo_map[c].width for c in range(s.ncols)])\n"
                        "bold = lambda r: [b.font_list[b.xf_list[s.cell_xf_index(r, c)].font_index].bold for c in range(s.ncols)]\n"
                        "print(*bold(0), '|', *bold(1))\n"
                        "print(s.horz_split_pos, s.vert_split_pos)\" \"$1\"",
                        file),
                  std::string(Widths) + "\n1 1 1 1 1 1 | 0 0 0 0 0 0\n1 0\n");
    }
}

TEST_F(Presentation, Gnumeric) {
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string xml = Shell("ssconvert \"$1\" \"$2/g.gnumeric\" 2>/dev/null && zcat \"$2/g.gnumeric\"", file);
        // Widths in points, about 5.3 a character.
        EXPECT_EQ(AllMatches(xml, "<gnm:ColInfo No=\"\\d+\" Unit=\"([0-9.]+)\""), "73.56 42 47.79 63.04 110.4 315.5 ");
        EXPECT_NE(xml.find("Bold=\"1\""), std::string::npos) << "no bold font";
        EXPECT_NE(xml.find("<gnm:FreezePanes FrozenTopLeft=\"A1\" UnfrozenTopLeft=\"A2\"/>"), std::string::npos);
    }
}

TEST_F(Presentation, LibreOfficeShowsAndPrintsEveryValueInFull) {
    const std::string soffice =
        "soffice -env:UserInstallation=file://\"$2\"/profile --headless --norestore --convert-to ";
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // As LibreOffice saves what it read: the widths, the bold heading and the frozen row.
        const std::string sheet = Shell(soffice + "xlsx --outdir \"$2\" \"$1\" >/dev/null 2>&1 &&"
                                        " unzip -p \"$2/orders.xlsx\" xl/worksheets/sheet1.xml", file);
        // LibreOffice converts the portable layout's COLWIDTH with its own font's
        // digit, the workbook's COLINFO as Excel does (the 9.1 characters of the
        // amount are the workbook's default width: LibreOffice names no width for it).
        EXPECT_EQ(AllMatches(sheet, "<col [^>]* width=\"([0-9.]+)\""),
                  file == files[0] ? "12.23 6.99 7.95 10.48 18.35 52.43 " : "13.99 7.99 11.99 20.99 59.99 ");
        EXPECT_NE(sheet.find("ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\""),
                  std::string::npos);
        EXPECT_NE(Shell("unzip -p \"$2/orders.xlsx\" xl/styles.xml", file).find("<b val=\"true\"/>"), std::string::npos);

        // Its printed page: every date-time in full, no ###.
        const std::string page =
            Shell(soffice + "pdf --outdir \"$2\" \"$1\" >/dev/null 2>&1 && pdftotext -layout \"$2/orders.pdf\" -", file);
        for (const char* shown : {"2024-01-03 14:30:00", "2024-03-01 09:05:00", "2024-01-02", "2024-02-29",
                                  "M\xC3\xBCller GmbH", "Smith & Sons"})
            EXPECT_NE(page.find(shown), std::string::npos) << shown << " not printed in:\n" << page;
        EXPECT_EQ(page.find("###"), std::string::npos) << page;
    }
}

TEST_F(Presentation, SheetJS) {
    // SheetJS reads no fonts and no panes from these formats; widths in characters.
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Shell("cd " XLS_TEST_TOOLS_DIR "/sheetjs && node -e \""
                        "const X = require('xlsx');"
                        "const s = X.readFile(process.argv[1], {cellStyles: true});"
                        "console.log(s.Sheets[s.SheetNames[0]]['!cols'].map(c => c.wch).join(' '))\" \"$1\"",
                        file),
                  "13.17 7.17 8.33 11.17 20.17 59.17\n");
    }
}

// Never a row lost: 50,000 records split over four files, each of which every
// reader opens with the heading row; together they hold every record once.
TEST(Split, FiftyThousandRowsInFourFilesEveryReaderReadsWhole) {
    testsupport::TempDir dir;
    const std::string db = dir.File("big.db"), out = dir.File("big.xls");
    testsupport::ExecuteSQLite(db, "CREATE TABLE t (n INTEGER, label TEXT);"
                                   "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 50000)"
                                   " INSERT INTO t SELECT x, 'row ' || x FROM c;");
    const ProgramResult r =
        testsupport::RunTool({"--layout", "portable", "--split", db, "SELECT n, label FROM t ORDER BY n", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> parts = {out, dir.File("big-2.xls"), dir.File("big-3.xls"), dir.File("big-4.xls")};
    EXPECT_EQ(r.err, "xlsexport: wrote " + parts[0] + " (16383 records), " + parts[1] + " (16383 records), " + parts[2] +
                         " (16383 records), " + parts[3] + " (851 records)\n");
    EXPECT_EQ(testsupport::ListFolder(dir.Path()),
              (std::vector<std::string>{"big-2.xls", "big-3.xls", "big-4.xls", "big.db", "big.xls"}));
    const struct {
        const char* name;
        testsupport::ShownSheet (*read)(const std::string&);
    } readers[] = {{"xlrd", testsupport::ReadAsXlrdShows},
                   {"Gnumeric", testsupport::ReadAsGnumericShows},
                   {"LibreOffice", testsupport::ReadAsLibreOfficeShows},
                   {"SheetJS", testsupport::ReadAsSheetJSShows}};
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        std::vector<int> seen(50001, 0);
        for (const std::string& part : parts) {
            SCOPED_TRACE(part);
            const testsupport::ShownSheet sheet = reader.read(part);
            ASSERT_EQ(sheet.error, "");
            ASSERT_TRUE(sheet.cells.count({0, 0}) && sheet.cells.count({0, 1}));
            EXPECT_EQ(sheet.cells.at({0, 0}).text, "n");
            EXPECT_EQ(sheet.cells.at({0, 1}).text, "label");
            for (const auto& [at, cell] : sheet.cells) {
                if (at.first == 0 || at.second != 0) continue;
                const int n = std::stoi(cell.text);
                ASSERT_TRUE(n >= 1 && n <= 50000) << cell.text;
                ++seen[n];
                ASSERT_TRUE(sheet.cells.count({at.first, 1}));
                EXPECT_EQ(sheet.cells.at({at.first, 1}).text, "row " + std::to_string(n));
            }
        }
        EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), 1), 50000) << "every record once";
    }
}

// In the workbook, 100,000 records are two sheets of one file: the heading and
// 65,535 records, then the heading and the rest; every reader reads every
// record once, the heading bold and frozen and the columns fitted in each.
TEST(Split, OneHundredThousandRowsInTwoSheetsOfOneWorkbook) {
    testsupport::TempDir dir;
    const std::string db = dir.File("big.db"), out = dir.File("big.xls");
    testsupport::ExecuteSQLite(db, "CREATE TABLE t (n INTEGER, label TEXT);"
                                   "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000)"
                                   " INSERT INTO t SELECT x, 'row ' || x FROM c;");
    const ProgramResult r = testsupport::RunTool({"--split", db, "SELECT n, label FROM t ORDER BY n", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "xlsexport: wrote " + out + ": sheet Sheet1 (65535 records), sheet Sheet2 (34465 records)\n");
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), (std::vector<std::string>{"big.db", "big.xls"}));
    const struct {
        const char* name;
        testsupport::ShownBook (*read)(const std::string&);
    } readers[] = {{"xlrd", testsupport::ReadBookAsXlrdShows},
                   {"POI", testsupport::ReadBookAsPoiShows},
                   {"Gnumeric", testsupport::ReadBookAsGnumericShows},
                   {"SheetJS", testsupport::ReadBookAsSheetJSShows}};
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        const testsupport::ShownBook book = reader.read(out);
        ASSERT_EQ(book.error, "");
        ASSERT_EQ(book.sheets.size(), 2u);
        std::vector<int> seen(100001, 0);
        for (std::size_t s = 0; s < 2; ++s) {
            const testsupport::ShownSheet& sheet = book.sheets[s];
            EXPECT_EQ(sheet.cells.at({0, 0}).text, "n");
            EXPECT_EQ(sheet.cells.at({0, 1}).text, "label");
            for (const auto& [at, cell] : sheet.cells) {
                if (at.first == 0 || at.second != 0) continue;
                const int n = static_cast<int>(std::stod(cell.text));
                ASSERT_TRUE(n >= 1 && n <= 100000) << cell.text;
                ASSERT_EQ(at.first, s == 0 ? n : n - 65535);
                ++seen[n];
                EXPECT_EQ(sheet.cells.at({at.first, 1}).text, "row " + std::to_string(n));
            }
        }
        EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), 1), 100000) << "every record once";
        if (std::string(reader.name) != "Gnumeric") {
            for (int s = 0; s < 2; ++s) {
                EXPECT_EQ(book.sheets[s].name, s == 0 ? "Sheet1" : "Sheet2");
                // "row 65535" and "row 100000", each with 2 characters of room.
                EXPECT_EQ(book.sheets[s].widths.at(1), (s == 0 ? 11 : 12) * 256);
            }
        }
        if (std::string(reader.name) == "xlrd")
            for (int s = 0; s < 2; ++s) {
                EXPECT_EQ(book.sheets[s].boldHeading, (std::map<int, bool>{{0, true}, {1, true}}));
                EXPECT_EQ(book.sheets[s].pane, "frozen 1 0");
            }
    }
}
