// xlsexport's number formats, run as a program over SQLite files: the
// decimals a column's type declares, --format over them, and a COLUMN that
// no sheet has refused with status 2 before OUTPUT is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Readers.h"
#include "TestSupport.h"
#include "ToolSupport.h"

using testsupport::ProgramResult;
using testsupport::RunTool;

namespace {

class FormatsTool : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ExecuteSQLite(db, "CREATE TABLE orders (id INTEGER, price DECIMAL(10,2), share REAL, day DATE);"
                                       "INSERT INTO orders VALUES (1, 4.5, 0.125, '2024-02-29'),"
                                       " (2, 1200, 0.5, '2025-12-31');"
                                       "CREATE TABLE notes (id INTEGER, note TEXT); INSERT INTO notes VALUES (1, 'x');");
    }
    testsupport::TempDir dir;
    const std::string db = dir.File("shop.db");
    const std::string out = dir.File("out.xls");
};

// A declared DECIMAL(10,2) shows two decimals; --format by name and by
// number over the General of a real and the built-in format of a date; in
// the .xls (codes by xlrd) and the .xlsx (codes by openpyxl) alike.
TEST_F(FormatsTool, TheTypesDecimalsAndEachFormatReachTheFile) {
    for (const std::string& file : {out, dir.File("out.xlsx")}) {
        SCOPED_TRACE(file);
        const ProgramResult r = RunTool(
            {"--format", "share=0.0%", "--format", "4=dd.mm.yyyy", db, "SELECT * FROM orders ORDER BY id", file});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, testsupport::Wrote(file, 2));
        const bool xlsx = file.ends_with(".xlsx");
        const testsupport::ShownBook codes =
            xlsx ? testsupport::ReadXlsxAsOpenpyxlShows(file) : testsupport::ReadBookAsXlrdShows(file);
        ASSERT_EQ(codes.error, "");
        ASSERT_EQ(codes.sheets.size(), 1u);
        const char* held[] = {"General", "0.00", "0.0%", "dd.mm.yyyy"};
        for (int row = 1; row <= 2; ++row)
            for (int col = 0; col < 4; ++col)
                EXPECT_EQ(codes.sheets[0].cells.at({row, col}).format, held[col]) << row << col;
        const testsupport::ShownBook shown = testsupport::ReadBookAsLibreOfficeShows(file);
        ASSERT_EQ(shown.error, "");
        ASSERT_EQ(shown.sheets.size(), 1u);
        const char* rows[2][4] = {{"1", "4.50", "12.5%", "29.02.2024"}, {"2", "1200.00", "50.0%", "31.12.2025"}};
        for (int row = 1; row <= 2; ++row)
            for (int col = 0; col < 4; ++col)
                EXPECT_EQ(shown.sheets[0].cells.at({row, col}).text, rows[row - 1][col]) << row << col;
    }
}

// A COLUMN one sheet of several has is that sheet's; the others keep General.
TEST_F(FormatsTool, AColumnOfOneSheetIsThatSheets) {
    const ProgramResult r = RunTool({"--format", "note=@", "--format", "price=#,##0.000", db, out, "--sheet", "Orders",
                                     "SELECT id, price FROM orders ORDER BY id", "--sheet", "Notes",
                                     "SELECT * FROM notes"});
    ASSERT_EQ(r.status, 0) << r.err;
    const testsupport::ShownBook book = testsupport::ReadBookAsXlrdShows(out);
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].cells.at({1, 0}).format, "General");
    EXPECT_EQ(book.sheets[0].cells.at({2, 1}).format, "#,##0.000");
    EXPECT_EQ(book.sheets[1].cells.at({1, 0}).format, "General");
    EXPECT_EQ(book.sheets[1].cells.at({1, 1}).format, "@");
}

// A COLUMN that no sheet has: status 2, the option named, and OUTPUT as it
// was, with nothing left beside it; in the one-query form and when every
// sheet of several has been looked at.
TEST_F(FormatsTool, AColumnNoSheetHasIsRefusedBeforeTheOutputIsTouched) {
    struct Case {
        const char* label;
        std::vector<std::string> words;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"a name", {"--format", "cost=0.00", db, "SELECT * FROM orders", out},
         "xlsexport: --format cost=0.00: no sheet has a column 'cost'"},
        {"a name in another case", {"--format", "Price=0.00", db, "SELECT * FROM orders", out},
         "xlsexport: --format Price=0.00: no sheet has a column 'Price'"},
        {"a number past the columns", {"--format", "5=0", db, "SELECT * FROM orders", out},
         "xlsexport: --format 5=0: no sheet has a column 5"},
        {"the first of two missing", {"--format", "id=0", "--format", "x=0", "--format", "y=0", db, "SELECT id FROM orders", out},
         "xlsexport: --format x=0: no sheet has a column 'x'"},
        {"no sheet of several", {"--format", "share=0%", db, out, "--sheet", "A", "SELECT id FROM orders", "--sheet", "B",
                                 "SELECT * FROM notes"},
         "xlsexport: --format share=0%: no sheet has a column 'share'"},
        {"a table's column", {"--format", "total=0", dir.File("t.csv"), out},
         "xlsexport: --format total=0: no sheet has a column 'total'"},
    };
    testsupport::WriteFileBytes(dir.File("t.csv"), {'a', ',', 'b', '\n', '1', ',', '2', '\n'});
    const testsupport::Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::WriteFileBytes(out, earlier);
        const ProgramResult r = RunTool(c.words);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.line + "\n" + testsupport::TryHelp);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(testsupport::ReadFileBytes(out), earlier);
        std::vector<std::string> files = testsupport::ListFolder(dir.Path());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"out.xls", "shop.db", "t.csv"}));
    }
}

}  // namespace
