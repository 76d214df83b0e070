// --link and --filter run as the program against SQLite files: the links
// open and the filter covers every sheet, read back by xlrd and SheetJS;
// the warning for the addresses left as text; a COLUMN that no sheet has is
// refused with status 2 and OUTPUT left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Readers.h"
#include "TestSupport.h"
#include "ToolSupport.h"

using testsupport::ProgramResult;
using testsupport::RunTool;
using Lines = std::vector<std::string>;

namespace {

const std::string LongUrl = "https://example.com/" + std::string(2100, 'x');

std::string MakeShop(const testsupport::TempDir& dir) {
    const std::string db = dir.File("shop.db");
    testsupport::ExecuteSQLite(
        db, "CREATE TABLE sites (name TEXT, url TEXT, mail TEXT);"
            "INSERT INTO sites VALUES ('home', 'https://example.com/', 'mailto:info@example.com'),"
            " ('script', 'javascript:alert(1)', 'nobody'), ('local', 'docs/index.html', NULL),"
            " ('long', '" + LongUrl + "', 'mailto:a@b.example');"
            "CREATE TABLE notes (note TEXT); INSERT INTO notes VALUES ('https://example.com/not-a-link-column');");
    return db;
}

Lines Sorted(Lines lines) {
    std::erase_if(lines, [](const std::string& line) { return line.rfind("STYLE\t", 0) == 0; });
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

TEST(LinksTool, LinksOpenAndEverySheetHasItsFilter) {
    testsupport::TempDir dir;
    const std::string db = MakeShop(dir);
    struct Case {
        const char* label;
        std::vector<std::string> words;
        Lines shown;
        std::string warning;  // the line that counts the addresses left as text, "" none
    };
    const std::string leftOut = "xlsexport: warning: 1 address left as text, not links: past a sheet's 65530 links "
                                "or longer than 2079 characters, the first at row 5, column 2\n";
    const Case cases[] = {
        {"one query, two link columns by name and number",
         {"--link", "url", "--link", "3", "--filter", db, "SELECT * FROM sites"},
         {"LINK\t0\tB2\thttps://example.com/", "LINK\t0\tC2\tmailto:info@example.com", "LINK\t0\tC5\tmailto:a@b.example",
          "FILTER\t0\tA1:C5"},
         leftOut},
        {"a split: each sheet its links and its filter",
         {"--link", "url", "--filter", "--split=2", db, "SELECT name, url FROM sites"},
         {"LINK\t0\tB2\thttps://example.com/", "FILTER\t0\tA1:B3", "FILTER\t1\tA1:B3"},
         "the first at row 3, column 2 of sheet Sheet2\n"},
        {"several sheets: the column where a sheet has it",
         {"--link", "url", "--filter", db, "out.xls", "--sheet", "Sites", "SELECT name, url FROM sites WHERE name = 'home'",
          "--sheet", "Notes", "SELECT note FROM notes"},
         {"LINK\t0\tB2\thttps://example.com/", "FILTER\t0\tA1:B2", "FILTER\t1\tA1:A2"},
         ""},
        {"the filter alone", {"--filter", db, "SELECT name FROM sites"}, {"FILTER\t0\tA1:A5"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = dir.File("out.xls");
        std::vector<std::string> words = c.words;
        // The one-query forms end with OUTPUT; the several-sheet form names it after SOURCE.
        if (std::find(words.begin(), words.end(), "--sheet") == words.end()) words.push_back(out);
        else std::replace(words.begin(), words.end(), std::string("out.xls"), out);
        const ProgramResult r = RunTool(words);
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.warning.empty()) EXPECT_EQ(r.err.find("left as text"), std::string::npos) << r.err;
        else EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        for (const char* reader : {"xlrd", "sheetjs"}) {
            SCOPED_TRACE(reader);
            EXPECT_EQ(Sorted(testsupport::LinksAndFiltersAsShown(reader, out)), Sorted(c.shown));
        }
        // The stream's records in the grammar's order, every offset right.
        const ProgramResult walk = testsupport::RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/biff8_walk.py", out});
        EXPECT_EQ(walk.out.rfind("ok ", 0), 0u) << walk.out;
    }
}

// A COLUMN that no sheet has: refused before OUTPUT is touched.
TEST(LinksTool, AColumnNoSheetHasIsRefused) {
    testsupport::TempDir dir;
    const std::string db = MakeShop(dir);
    const std::string out = dir.File("kept.xls");
    testsupport::WriteFileBytes(out, {'k', 'e', 'p', 't'});
    struct Case {
        std::vector<std::string> words;
        std::string line;
    };
    const Case cases[] = {
        {{"--link", "website", db, "SELECT * FROM sites", out}, "xlsexport: --link website: no sheet has a column 'website'"},
        {{"--link", "4", db, "SELECT * FROM sites", out}, "xlsexport: --link 4: no sheet has a column 4"},
        {{"--link", "URL", db, "SELECT * FROM sites", out}, "xlsexport: --link URL: no sheet has a column 'URL'"},
        {{"--link", "mail", db, out, "--sheet", "A", "SELECT name FROM sites", "--sheet", "B", "SELECT note FROM notes"},
         "xlsexport: --link mail: no sheet has a column 'mail'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ProgramResult r = RunTool(c.words);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.line + "\n" + testsupport::TryHelp);
        EXPECT_EQ(testsupport::ReadFileBytes(out), (testsupport::Bytes{'k', 'e', 'p', 't'}));
    }
}

// A number format and links in one file: the workbook's own XFs (a format's,
// the Hyperlink style's and its cells') each where its cells say, in the
// .xls and the .xlsx.
TEST(LinksTool, AFormattedColumnBesideALinkColumn) {
    testsupport::TempDir dir;
    const std::string db = MakeShop(dir);
    for (const std::string& out : {dir.File("out.xls"), dir.File("out.xlsx")}) {
        SCOPED_TRACE(out);
        const bool xlsx = out.ends_with(".xlsx");
        const ProgramResult r = RunTool({"--format", "size=#,##0", "--link", "url", db,
                                         "SELECT url, length(url) * 1000 AS size FROM sites WHERE name = 'home'", out});
        ASSERT_EQ(r.status, 0) << r.err;
        const Lines links = testsupport::LinksAndFiltersAsShown(xlsx ? "openpyxl" : "xlrd", out);
        EXPECT_EQ(Sorted(links), (Lines{"LINK\t0\tA2\thttps://example.com/"}));
        // The link's cell in the Hyperlink style, underlined.
        EXPECT_NE(std::find_if(links.begin(), links.end(),
                               [](const std::string& line) {
                                   return line.rfind("STYLE\t0\tA2\t", 0) == 0 && line.ends_with("\t1");
                               }),
                  links.end());
        const testsupport::ShownBook book =
            xlsx ? testsupport::ReadXlsxAsOpenpyxlShows(out) : testsupport::ReadBookAsXlrdShows(out);
        ASSERT_EQ(book.error, "");
        ASSERT_EQ(book.sheets.size(), 1u);
        EXPECT_EQ(book.sheets[0].cells.at({1, 1}).format, "#,##0");
        EXPECT_EQ(book.sheets[0].cells.at({1, 0}).format, "General");
    }
}
