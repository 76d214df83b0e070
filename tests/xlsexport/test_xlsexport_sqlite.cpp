// xlsexport over SQLite files, run as a program: its command line, what it
// writes, what it reports, and how it stops.
#include <gtest/gtest.h>

#include <cctype>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ImmutableFolder.h"
#include "TestSupport.h"
#include "ToolSupport.h"
#include "XLSFile.h"

using testsupport::ProgramResult;
using testsupport::RunProgram;
using testsupport::XlrdNumber;
using testsupport::XlrdText;

namespace {

using testsupport::ExecuteSQLite;
using testsupport::RunTool;

class XlsExportSQLite : public ::testing::Test {
protected:
    void SetUp() override {
        ExecuteSQLite(db, "CREATE TABLE goods (id INTEGER PRIMARY KEY, name TEXT, price REAL);"
                    "INSERT INTO goods VALUES (1, 'O''Brien', 2.5), (2, 'tea', 0.5), (3, 'caf' || char(233), 0.25);");
    }
    testsupport::TempDir dir;
    const std::string db = dir.File("shop.db");
};

}  // namespace

TEST_F(XlsExportSQLite, CommandLine) {
    const ProgramResult none = RunTool({});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "xlsexport: missing SOURCE, QUERY and OUTPUT\n" + testsupport::TryHelp);

    const ProgramResult help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: xlsexport", 0), 0u);
    EXPECT_EQ(RunTool({"-h"}).out, help.out);
    // The help and the tool's reference page name every code page the module writes, as it names them.
    std::string reference;  // its words, whatever the line breaks
    for (char c : testsupport::ReadFileText(XLS_TOOL_REFERENCE))
        if (!std::isspace(static_cast<unsigned char>(c)) || (!reference.empty() && reference.back() != ' '))
            reference += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    for (const xlsfile::TCodePageInfo& page : xlsfile::SupportedCodePages()) {
        const std::string named = std::to_string(page.CodePage) + " " + page.Script;
        EXPECT_NE(help.out.find(named), std::string::npos) << named;
        EXPECT_NE(reference.find(named), std::string::npos) << "docs/xlsexport.md lacks " << named;
    }
    const ProgramResult version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "xlsexport 1.0\n");

    const ProgramResult unknown = RunTool({"--frobnicate", db, "SELECT 1", dir.File("x.xls")});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "xlsexport: unknown option --frobnicate\n" + testsupport::TryHelp);
    EXPECT_FALSE(testsupport::PathExists(dir.File("x.xls")));
}

TEST_F(XlsExportSQLite, ExportsAQueryWithBoundParameters) {
    const std::string out = dir.File("cheap.xls");
    // A parameter that looks like an option, or like SQL, is only a value.
    const ProgramResult r =
        RunTool({db, "SELECT id, name FROM goods WHERE price < ? AND name <> ? ORDER BY id", out, "1", "-x' OR '1'='1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, testsupport::Wrote(out, 2));
    // The portable layout by default: text in code page 1252.
    const std::vector<std::string> expected = {
        "SHEET\t1\t3\t2",          XlrdText(0, 0, "id"),      XlrdNumber(1, 0, "2.0"),
        XlrdNumber(2, 0, "3.0"),   XlrdText(0, 1, "name"),    XlrdText(1, 1, "tea"),
        XlrdText(2, 1, "caf\xE9")};
    EXPECT_EQ(testsupport::ReadWithXlrd(out), expected);

    // The classic layout keeps the bytes as they come.
    const ProgramResult classic = RunTool({"--layout=classic", db, "SELECT name FROM goods WHERE id = 3", out});
    EXPECT_EQ(classic.status, 0) << classic.err;
    EXPECT_EQ(testsupport::ReadWithXlrd(out),
              (std::vector<std::string>{"SHEET\t1\t2\t1", XlrdText(0, 0, "name"), XlrdText(1, 0, "caf\xC3\xA9")}));
}

TEST_F(XlsExportSQLite, LayoutAndCodePageOptions) {
    const std::string out = dir.File("x.xls");
    const struct {
        std::vector<std::string> options;
        std::string message;
    } wrong[] = {
        {{"--layout", "fancy"}, "xlsexport: unknown layout fancy (xlsx, workbook, portable or classic)\n"},
        {{"--layout="}, "xlsexport: unknown layout  (xlsx, workbook, portable or classic)\n"},
        {{"--codepage", "65001"}, "xlsexport: unsupported code page 65001\n"},
        {{"--codepage=12x"}, "xlsexport: unsupported code page 12x\n"},
        {{"--layout", "classic", "--codepage", "1251"}, "xlsexport: --codepage applies to the portable layout only\n"},
        {{"--layout", "workbook", "--codepage", "1251"}, "xlsexport: --codepage applies to the portable layout only\n"},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = c.options;
        for (const std::string& a : {db, std::string("SELECT 1"), out}) args.push_back(a);
        const ProgramResult r = RunTool(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message + testsupport::TryHelp);
        EXPECT_FALSE(testsupport::PathExists(out));
    }
    // A character that the chosen code page has none for fails the export, naming where it is.
    const ProgramResult cyrillic = RunTool({"--codepage", "1251", db, "SELECT name FROM goods ORDER BY id", out});
    EXPECT_EQ(cyrillic.status, 1);
    EXPECT_EQ(cyrillic.err,
              "xlsexport: The text at row 4, column 1 holds U+00E9 \"\xC3\xA9\", which code page 1251 has no "
              "character for\n");
    EXPECT_FALSE(testsupport::PathExists(out));
}

TEST_F(XlsExportSQLite, WritesToAPipeThroughDevStdout) {
    // A pipe cannot be replaced or gone back in: it is written as it is, and
    // a worksheet this small has its real bounds set before any byte leaves.
    const ProgramResult r =
        RunTool({"--layout", "portable", db, "SELECT id, name, price FROM goods ORDER BY id", "/dev/stdout"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto records = testsupport::ParseRecords(testsupport::Bytes(r.out.begin(), r.out.end()));
    const auto dims = std::find_if(records.begin(), records.end(), [](const auto& x) { return x.id == 0x0000; });
    ASSERT_NE(dims, records.end());
    EXPECT_EQ(testsupport::Hex(dims->data), "00 00 04 00 00 00 03 00");  // rows 0..3, columns 0..2
    EXPECT_EQ(testsupport::ParseCells(records).size(), 12u);
    EXPECT_EQ(records.back().id, 0x000A);
    // A workbook is written front to back: a pipe takes it whole.
    const ProgramResult book = RunTool({db, "SELECT id, name, price FROM goods ORDER BY id", "/dev/stdout"});
    ASSERT_EQ(book.status, 0) << book.err;
    const std::string piped = dir.File("piped.xls");
    testsupport::WriteFileBytes(piped, testsupport::Bytes(book.out.begin(), book.out.end()));
    const std::vector<std::string> cells = testsupport::ReadWithXlrd(piped);
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells[0], "SHEET\t1\t4\t3");
}

TEST_F(XlsExportSQLite, AnErrorIsOneLineAndTouchesNoFile) {
    const std::string out = dir.File("kept.xls");
    testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"missing database", {dir.File("none.db"), "SELECT 1", out},
         "Cannot open database " + dir.File("none.db") + ": unable to open database file"},
        {"unknown table", {db, "SELECT * FROM nope", out}, "no such table: nope"},
        {"a statement that writes", {db, "DELETE FROM goods", out}, "The query must only read the database"},
        {"too many parameters", {db, "SELECT ?", out, "1", "2"}, "The query takes 1 parameter, not 2"},
        {"the database as the output", {db, "SELECT * FROM goods", db},
         "Cannot export to " + db + ": it is the file the data is read from"},
        // A scheme that no source takes is no file name: refused, naming the scheme alone.
        {"an unknown scheme", {"postgresq://me:secret@host/db", "SELECT 1", out},
         "Unknown kind of source postgresq: the sources are postgresql://, postgres://, mysql://, mariadb://, "
         "odbc:, csv:, tsv:, a .csv or .tsv file and a database file"},
        {"an unknown connection string", {"odbcc:DSN=x;PWD=secret", "SELECT 1", out},
         "Unknown kind of source odbcc: the sources are postgresql://, postgres://, mysql://, mariadb://, "
         "odbc:, csv:, tsv:, a .csv or .tsv file and a database file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult r = RunTool(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "xlsexport: " + c.message + "\n");
        EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
    }
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), (std::vector<std::string>{"kept.xls", "shop.db"}));
}

TEST_F(XlsExportSQLite, RowsPastTheCapAreCountedAndReported) {
    ExecuteSQLite(db, "CREATE TABLE big (n INTEGER);"
                "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 70000)"
                " INSERT INTO big SELECT n FROM s;");
    const std::string out = dir.File("big.xls");
    const struct {
        const char* layout;
        std::string warning;
        std::uint16_t lastRow;
    } cases[] = {
        {"portable", testsupport::Wrote(out, 16383) + "xlsexport: warning: 53617 rows left out: the worksheet holds the first 16383\n", 16383},
        {"classic", testsupport::Wrote(out, 65535) + "xlsexport: warning: 4465 rows left out: the worksheet holds the first 65535\n", 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        const ProgramResult r = RunTool({"--layout", c.layout, db, "SELECT n FROM big ORDER BY n", out});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.warning);
        const auto cells = testsupport::ParseCells(testsupport::ParseRecords(testsupport::ReadFileBytes(out)));
        ASSERT_EQ(cells.size(), c.lastRow + 1u);
        EXPECT_EQ(cells.back().row, c.lastRow);
        EXPECT_EQ(cells.back().word, c.lastRow);
    }

    const ProgramResult quiet = RunTool({"-q", db, "SELECT n FROM big", out});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(XlsExportSQLite, CtrlCOrSIGTERMStopsAndKeepsTheEarlierFile) {
    const std::string out = dir.File("kept.xls");
    testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
    // A query that takes minutes: its rows are counted past the cap.
    const std::string endless =
        "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 2000000000) SELECT n FROM s";
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(status);
        testsupport::RunningProgram tool({XLSEXPORT, db, endless, out});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::kill(tool.Pid(), signal);
        const ProgramResult r = tool.Wait();
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
        EXPECT_EQ(testsupport::ListFolder(dir.Path()), (std::vector<std::string>{"kept.xls", "shop.db"}));
    }
}

// What the format cannot hold is said, never dropped without a word: texts
// cut to 255 bytes, and characters the code page lacks written as '?' when asked.
TEST_F(XlsExportSQLite, TextsCutAndCharactersReplacedAreReported) {
    ExecuteSQLite(db, "CREATE TABLE notes (id INTEGER, note TEXT);"
                      "INSERT INTO notes VALUES (1, 'short'), (2, printf('%.300c', 'x')), (3, 'x' || char(20013)),"
                      " (4, printf('%.256c', 'y'));");
    const std::string out = dir.File("notes.xls");
    const ProgramResult cut = RunTool({"--replace-unmappable", db, "SELECT * FROM notes ORDER BY id", out});
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.err,
              testsupport::Wrote(out, 4) +
              "xlsexport: warning: 2 texts cut to 255 bytes, the first at row 3, column 2\n"
              "xlsexport: warning: 1 character that code page 1252 has none for written as ?, the first at row 4, "
              "column 2\n");
    const ProgramResult quiet = RunTool({"-q", "--replace-unmappable", db, "SELECT * FROM notes", out});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    const ProgramResult classic = RunTool({"--layout=classic", "--replace-unmappable", db, "SELECT 1", out});
    EXPECT_EQ(classic.status, 2);
}

// What the tool prints says what happened, on one line, every character
// visible, and where in the rows it happened.
TEST_F(XlsExportSQLite, MessagesAreOneLineAndSayWhere) {
    const std::string out = dir.File("kept.xls");
    testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
    ExecuteSQLite(db, "CREATE TABLE n (i INTEGER, amount INTEGER);"
                      "INSERT INTO n VALUES (1, 5), (2, 6), (3, -9223372036854775807 - 1);");
    const struct {
        const char* label;
        std::string query;
        std::string message;
    } cases[] = {
        // A line break and invisible characters in the source's text.
        {"a line break", "SELECT * FROM \"a\nb\"", "no such table: a b"},
        {"a byte order mark and a C1 control", "SELECT * FROM \"x\xEF\xBB\xBFy\xC2\x81\"",
         "no such table: xU+FEFFyU+0081"},
        {"a combining mark after a quote", "SELECT * FROM \"\xCC\x81z\"", "no such table: U+0301z"},
        // An error while reading a row names it, and its field where known.
        {"an error in a row's field", "SELECT i, abs(amount) AS amount FROM n", "At row 4: integer overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ProgramResult r = RunTool({db, c.query, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "xlsexport: " + c.message + "\n");
        EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
    }
    const ProgramResult empty = RunTool({db, "SELECT 1", ""});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "xlsexport: OUTPUT is empty: name the worksheet file to write\n" + testsupport::TryHelp);
    const ProgramResult none = RunTool({db, "PRAGMA foreign_keys = ON", out});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "xlsexport: The query returns no columns: there is nothing to export\n");
    EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), (std::vector<std::string>{"kept.xls", "shop.db"}));
}

// Infinities and NaN are no numbers a reader shows: written as text, counted.
TEST_F(XlsExportSQLite, InfinitiesAndNaNAreWrittenAsTextAndCounted) {
    ExecuteSQLite(db, "CREATE TABLE r (x REAL); INSERT INTO r VALUES (9e999), (-9e999), (0.5);");
    const std::string out = dir.File("r.xls");
    const ProgramResult r = RunTool({db, "SELECT x FROM r ORDER BY rowid", out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, testsupport::Wrote(out, 3) +
                         "xlsexport: warning: 2 numbers that no reader shows (inf, -inf, NaN) written as text, the "
                         "first at row 2, column 1\n");
    EXPECT_EQ(testsupport::ReadWithXlrd(out),
              (std::vector<std::string>{"SHEET\t1\t4\t1", XlrdText(0, 0, "x"), XlrdText(1, 0, "inf"),
                                        XlrdText(2, 0, "-inf"), XlrdNumber(3, 0, "0.5")}));
}

// An endless query ends: the rows past the cap are counted for a bounded time.
TEST_F(XlsExportSQLite, CountingPastTheCapIsBounded) {
    const std::string out = dir.File("endless.xls");
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r = RunTool({"--layout", "portable", db,
                                     "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c", out});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind(testsupport::Wrote(out, 16383) + "xlsexport: warning: at least ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" rows left out: the worksheet holds the first 16383\n"), std::string::npos) << r.err;
    EXPECT_LT(took, std::chrono::seconds(60));
    const auto cells = testsupport::ParseCells(testsupport::ParseRecords(testsupport::ReadFileBytes(out)));
    ASSERT_EQ(cells.size(), 16384u);
    EXPECT_EQ(cells.back().word, 16383);
}

// The options users ask for: the query from a file or standard input, NULL as
// a text, no heading row, a split every N records; getopt_long's forms.
TEST_F(XlsExportSQLite, QueryFileNullTextNoHeadingAndSplitEvery) {
    ExecuteSQLite(db, "CREATE TABLE gaps (id INTEGER, note TEXT); INSERT INTO gaps VALUES (1, 'one'), (2, NULL), (3, 'three');");
    const std::string out = dir.File("g.xls"), queryFile = dir.File("q.sql");
    const std::string query = "SELECT id, note\nFROM gaps\nORDER BY id\n";
    testsupport::WriteFileBytes(queryFile, testsupport::Bytes(query.begin(), query.end()));
    const std::vector<std::string> withNull = {
        "SHEET\t1\t3\t2", XlrdNumber(0, 0, "1.0"), XlrdNumber(1, 0, "2.0"), XlrdNumber(2, 0, "3.0"),
        XlrdText(0, 1, "one"), XlrdText(1, 1, "(null)"), XlrdText(2, 1, "three")};
    // --null TEXT and --null=TEXT, --no-heading, -f FILE and --query-file=FILE.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--null", "(null)", "--no-heading", "-f", queryFile},
          std::vector<std::string>{"--null=(null)", "--no-heading", "--query-file=" + queryFile}}) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {db, out});
        const ProgramResult r = RunTool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testsupport::ReadWithXlrd(out), withNull);
    }
    // QUERY - (and -f -) read standard input.
    for (const std::string& form : {std::string("'") + db + "' - '" + out + "'", "-f - '" + db + "' '" + out + "'"}) {
        SCOPED_TRACE(form);
        const ProgramResult r = RunProgram(
            {"bash", "-c", "printf 'SELECT note FROM gaps WHERE id = ?' | \"$0\" " + form + " 3", XLSEXPORT});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testsupport::ReadWithXlrd(out),
                  (std::vector<std::string>{"SHEET\t1\t2\t1", XlrdText(0, 0, "note"), XlrdText(1, 0, "three")}));
    }
    // --split=N: a new file every N records, the number before the extension
    // (or at the end of a name without one).
    const std::string bare = dir.File("parts");
    const ProgramResult split = RunTool({"--layout=portable", "--split=2", db, "SELECT id FROM gaps ORDER BY id", bare});
    ASSERT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(split.err, "xlsexport: wrote " + bare + " (2 records), " + bare + "-2 (1 record)\n");
    // In the workbook, a new sheet every N records, each with the heading.
    const ProgramResult sheets = RunTool({"--split=2", db, "SELECT id FROM gaps ORDER BY id", out});
    ASSERT_EQ(sheets.status, 0) << sheets.err;
    EXPECT_EQ(sheets.err, "xlsexport: wrote " + out + ": sheet Sheet1 (2 records), sheet Sheet2 (1 record)\n");
    EXPECT_EQ(testsupport::ReadWithXlrd(bare + "-2"),
              (std::vector<std::string>{"SHEET\t1\t2\t1", XlrdText(0, 0, "id"), XlrdNumber(1, 0, "3.0")}));
    // What is wrong is said before anything is read or written.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } wrong[] = {
        {{"--split=0", db, "SELECT 1", out}, "--split=N takes a number of records from 1 to 65535 for the workbook layout, not 0"},
        {{"--layout=portable", "--split=16384", db, "SELECT 1", out},
         "--split=N takes a number of records from 1 to 16383 for the portable layout, not 16384"},
        {{"--layout=classic", "--split=65536", db, "SELECT 1", out},
         "--split=N takes a number of records from 1 to 65535 for the classic layout, not 65536"},
        {{"--null"}, "--null needs a value"},
        {{"-f"}, "-f needs a value"},
        {{"-x", db, "SELECT 1", out}, "unknown option -x"},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.message);
        const ProgramResult r = RunTool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "xlsexport: " + c.message + "\n" + testsupport::TryHelp);
    }
    // Parts go beside a file: a device has no "beside".
    const ProgramResult device = RunTool({"--layout=portable", "--split", db, "SELECT 1", "/dev/null"});
    EXPECT_EQ(device.status, 1);
    EXPECT_EQ(device.err, "xlsexport: Cannot split into /dev/null: it is no regular file\n");
    const ProgramResult missing = RunTool({"-f", dir.File("none.sql"), db, out});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "xlsexport: Cannot read the query from " + dir.File("none.sql") + ": No such file or directory\n");
}

// A folder that takes no new files, over a writable earlier file: OUTPUT
// itself is written. Complete, that is a save like any other; failed, its one
// line says what OUTPUT holds now, and the status is 4, not the 1 that
// promises the earlier file. Small, past half the stream's buffer (512 KiB,
// where it starts writing behind) and past a whole one.
TEST_F(XlsExportSQLite, AFailedSaveWrittenInPlaceSaysSoWithStatus4) {
    // About 85 bytes a row: 512 KiB at about row 6200, 1 MiB at about 12300.
    ExecuteSQLite(db, "CREATE TABLE big (n INTEGER, t TEXT);"
                      "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 16000)"
                      " INSERT INTO big SELECT n, printf('%.60c', 'x') FROM s;");
    const std::string folder = dir.File("kept"), out = folder + "/book.xls";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const auto query = [](int failAt) {
        return "SELECT n, t, CASE WHEN n >= " + std::to_string(failAt) +
               " THEN abs(-9223372036854775807 - 1) ELSE n END AS c FROM big";
    };
    const testsupport::Bytes earlier(5000, 0x42);
    testsupport::WriteFileBytes(out, earlier);
    testsupport::ImmutableFolder immutable(folder);
    if (!immutable.Set()) GTEST_SKIP() << "cannot set the immutable attribute here (needs CAP_LINUX_IMMUTABLE)";

    // The portable layout streams its records into the file as they come; a
    // workbook writes its whole stream once every row is read, so a failed
    // source always leaves it emptied.
    const struct {
        const char* layout;
        int failAt;  // the record whose value fails
        const char* holds;
    } cases[] = {{"portable", 3, " was emptied"},
                 {"portable", 8000, " was emptied"},
                 {"portable", 15000, " was written in place and is incomplete"},
                 {"workbook", 15000, " was emptied"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.failAt));
        // The whole file, saved the usual way elsewhere.
        ASSERT_EQ(RunTool({"-q", "--layout", c.layout, db, query(99999), dir.File("whole.xls")}).status, 0);
        const testsupport::Bytes whole = testsupport::ReadFileBytes(dir.File("whole.xls"));
        testsupport::WriteFileBytes(out, earlier);
        const ProgramResult r = RunTool({"--layout", c.layout, db, query(c.failAt), out});
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, "xlsexport: At row " + std::to_string(c.failAt + 1) + ": integer overflow; " + out + c.holds +
                             " (its folder takes no new files)\n");
        const testsupport::Bytes now = testsupport::ReadFileBytes(out);
        if (std::string(c.holds) == " was emptied") {
            EXPECT_TRUE(now.empty());
        } else {
            // What reached the file before the failure: the export's first
            // records (past the opening ones, whose widths and bounds are set at the end).
            ASSERT_GT(now.size(), 1000u);
            ASSERT_LT(now.size(), whole.size());
            EXPECT_TRUE(std::equal(now.begin() + 1000, now.end(), whole.begin() + 1000));
        }
        EXPECT_EQ(testsupport::ListFolder(folder), std::vector<std::string>{"book.xls"});

        // The same failure in a sheet of several says the same.
        if (std::string(c.layout) == "workbook") {
            testsupport::WriteFileBytes(out, earlier);
            const ProgramResult sheets =
                RunTool({db, out, "--sheet", "Whole", query(99999), "--sheet", "Failing", query(c.failAt)});
            EXPECT_EQ(sheets.status, 4);
            EXPECT_EQ(sheets.err, "xlsexport: Sheet 'Failing': At row " + std::to_string(c.failAt + 1) +
                                      ": integer overflow; " + out + c.holds + " (its folder takes no new files)\n");
            EXPECT_EQ(testsupport::ListFolder(folder), std::vector<std::string>{"book.xls"});
        }

        // Without a failure the file is whole, as saved elsewhere.
        testsupport::WriteFileBytes(out, earlier);
        const ProgramResult saved = RunTool({"--layout", c.layout, db, query(99999), out});
        EXPECT_EQ(saved.status, 0) << saved.err;
        EXPECT_EQ(saved.err, testsupport::Wrote(out, 16000));
        EXPECT_EQ(testsupport::ReadFileBytes(out), whole);
        EXPECT_EQ(testsupport::ListFolder(folder), std::vector<std::string>{"book.xls"});
    }
}

// A file that cannot be made names itself and the system's reason, in one
// line, with status 1 and nothing left behind.
TEST_F(XlsExportSQLite, AFileThatCannotBeMadeSaysWhy) {
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);  // the unprivileged run reads the database
    ASSERT_EQ(::chmod(db.c_str(), 0644), 0);
    const std::string closed = dir.File("closed");
    ASSERT_EQ(::mkdir(closed.c_str(), 0555), 0);  // nobody but root may add a file
    // Root may write anywhere: the folder's refusal is seen by user 65534.
    const std::vector<std::string> unprivileged =
        ::geteuid() == 0 ? std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}
                         : std::vector<std::string>{};
    const struct {
        const char* label;
        std::vector<std::string> runAs;
        std::string output, line;
    } cases[] = {
        {"a missing folder", {}, dir.File("nodir/o.xls"),
         "Cannot create file " + dir.File("nodir/o.xls") + ": No such file or directory"},
        {"a folder without write permission", unprivileged, closed + "/o.xls",
         "Cannot create file " + closed + "/o.xls: Permission denied"},
        {"a folder as OUTPUT", {}, closed, "Cannot create file " + closed + ": Is a directory"},
        {"a full device", {}, "/dev/full", "Cannot write file /dev/full: No space left on device"},
    };
    // A build in a folder user 65534 may not enter cannot be run as that user.
    std::vector<std::string> probe = unprivileged;
    probe.insert(probe.end(), {XLSEXPORT, "--version"});
    const bool canRunUnprivileged = RunProgram(probe).status == 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.runAs.empty() && !canRunUnprivileged) {
            std::printf("skipped: %s (user 65534 cannot run %s)\n", c.label, XLSEXPORT);
            continue;
        }
        std::vector<std::string> argv = c.runAs;
        for (const std::string& word : {std::string(XLSEXPORT), db, std::string("SELECT id FROM goods"), c.output})
            argv.push_back(word);
        const ProgramResult r = RunProgram(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "xlsexport: " + c.line + "\n");
    }
    EXPECT_EQ(testsupport::ListFolder(closed), std::vector<std::string>{});
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), (std::vector<std::string>{"closed", "shop.db"}));
}
