// xlsexport's several-sheet form over SQLite files, run as the program: a
// sheet a query, read back by independent readers; all or nothing; the
// names of split sheets; the Queries sheet.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Readers.h"
#include "TestSupport.h"
#include "ToolSupport.h"

namespace {

using testsupport::ExecuteSQLite;
using testsupport::ProgramResult;
using testsupport::RunTool;
using testsupport::ShownBook;
using testsupport::ShownCell;
using testsupport::ShownSheet;

class XlsExportSheets : public ::testing::Test {
protected:
    void SetUp() override {
        ExecuteSQLite(db,
                      "CREATE TABLE orders (id INTEGER, day TEXT, amount REAL);"
                      "INSERT INTO orders VALUES (1, '2026-12-01', 10.5), (2, '2026-12-07', 20), (3, '2026-12-08', 7.25),"
                      " (4, '2026-12-09', 99), (5, '2026-12-10', 1);"
                      "CREATE TABLE customers (name TEXT, country TEXT);"
                      "INSERT INTO customers VALUES ('Σοφία', 'GR'), ('O''Brien', 'IE'), ('Jürgen', 'DE'), ('Anna', 'DE');");
    }
    // The tool with the query of the sheet that gives - written to its standard input.
    ProgramResult RunWithInput(const std::string& input, const std::vector<std::string>& args) {
        const std::string file = dir.File("query.sql");
        testsupport::WriteFileBytes(file, testsupport::Bytes(input.begin(), input.end()));
        std::vector<std::string> argv = {"bash", "-c", "exec \"$0\" \"$@\" < \"" + file + "\"", XLSEXPORT};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::RunProgram(argv);
    }
    testsupport::TempDir dir;
    const std::string db = dir.File("shop.db");
    const std::string out = dir.File("week.xls");
};

// The text a reader shows at a cell, or "(none)".
std::string At(const ShownSheet& sheet, int row, int col) {
    const auto found = sheet.cells.find({row, col});
    return found == sheet.cells.end() ? "(none)" : found->second.text;
}

std::vector<std::string> Names(const ShownBook& book) {
    std::vector<std::string> names;
    for (const ShownSheet& sheet : book.sheets) names.push_back(sheet.name);
    return names;
}

// True when process pid holds a read-mark lock of the WAL index shmFile:
// SQLite takes one (a shared lock on one of the bytes 123 to 127) for each
// read transaction, and holds it until the transaction ends.
bool HoldsWalReadLock(int pid, const std::string& shmFile) {
    struct stat st {};
    if (::stat(shmFile.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string id, kind, advisory, mode, device;
        long owner = 0, start = 0;
        fields >> id >> kind;
        if (kind == "->") continue;  // a waiter, not a holder
        fields >> advisory >> mode >> owner >> device >> start;
        const std::string inode = device.substr(device.rfind(':') + 1);
        if (owner == pid && mode == "READ" && inode == std::to_string(st.st_ino) && start >= 123 && start <= 127)
            return true;
    }
    return false;
}

}  // namespace

TEST_F(XlsExportSheets, ThreeQueriesWithParametersAreThreeSheetsInTheirOrder) {
    const ProgramResult r = RunWithInput(
        "SELECT name, country FROM customers WHERE country = ? ORDER BY name",
        {db, out, "--sheet", "Orders", "SELECT id, amount FROM orders WHERE day >= ? AND amount > ? ORDER BY id",
         "2026-12-07", "5", "--sheet", "Customers", "-", "DE", "--sheet", "Πελάτες GR",
         "SELECT name FROM customers WHERE country = ?", "GR"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "xlsexport: wrote " + out + ", 3 sheets\n"
                     "xlsexport: sheet 'Orders': 3 records\n"
                     "xlsexport: sheet 'Customers': 2 records\n"
                     "xlsexport: sheet 'Πελάτες GR': 1 record\n");
    struct Reader {
        const char* name;
        ShownBook (*read)(const std::string&);
    };
    for (const Reader& reader : {Reader{"xlrd", testsupport::ReadBookAsXlrdShows},
                                 Reader{"POI", testsupport::ReadBookAsPoiShows},
                                 Reader{"SheetJS", testsupport::ReadBookAsSheetJSShows}}) {
        SCOPED_TRACE(reader.name);
        const ShownBook book = reader.read(out);
        ASSERT_EQ(book.error, "");
        EXPECT_EQ(Names(book), (std::vector<std::string>{"Orders", "Customers", "Πελάτες GR"}));
        ASSERT_EQ(book.sheets.size(), 3u);
        const ShownSheet& orders = book.sheets[0];
        EXPECT_EQ(At(orders, 0, 0), "id");
        EXPECT_EQ(At(orders, 0, 1), "amount");
        // Records 2, 3 and 4 (day from 2026-12-07, amount over 5), and no more.
        const bool xlrd = std::string(reader.name) == "xlrd";
        EXPECT_EQ(At(orders, 1, 0), xlrd ? "2.0" : "2");
        EXPECT_EQ(At(orders, 3, 0), xlrd ? "4.0" : "4");
        EXPECT_EQ(At(orders, 2, 1), "7.25");
        EXPECT_EQ(At(orders, 4, 0), "(none)");
        const ShownSheet& customers = book.sheets[1];
        EXPECT_EQ(At(customers, 1, 0), "Anna");
        EXPECT_EQ(At(customers, 2, 0), "Jürgen");
        EXPECT_EQ(At(customers, 3, 0), "(none)");
        EXPECT_EQ(At(book.sheets[2], 1, 0), "Σοφία");
        EXPECT_EQ(At(book.sheets[2], 2, 0), "(none)");
    }
}

TEST_F(XlsExportSheets, AFailingQueryLeavesTheEarlierFileAndNamesItsSheet) {
    const testsupport::Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    testsupport::WriteFileBytes(out, earlier);
    struct Case {
        const char* label;
        std::vector<std::string> second;  // the second sheet's QUERY and PARAMETERs
        std::string message;
    } cases[] = {
        {"no such column", {"SELECT nope FROM orders"}, "xlsexport: Sheet 'Second': no such column: nope\n"},
        {"parameters", {"SELECT * FROM orders WHERE id = ?"},
         "xlsexport: Sheet 'Second': The query takes 1 parameter, not 0\n"},
        {"a write", {"DELETE FROM orders"}, "xlsexport: Sheet 'Second': The query must only read the database\n"},
        {"a value that is no number", {"SELECT CAST(? AS INTEGER) / 0 + abs(-9223372036854775807 - 1)", "1"},
         "xlsexport: Sheet 'Second': integer overflow\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {db, out, "--sheet", "First", "SELECT * FROM orders", "--sheet", "Second"};
        args.insert(args.end(), c.second.begin(), c.second.end());
        args.insert(args.end(), {"--sheet", "Third", "SELECT * FROM customers"});
        const ProgramResult r = RunTool(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(testsupport::ReadFileBytes(out), earlier);
        // Nothing else left behind: no unfinished workbook.
        EXPECT_EQ(testsupport::ListFolder(dir.Path()), (std::vector<std::string>{"shop.db", "week.xls"}));
    }
    // OUTPUT the database itself: refused before the file is touched.
    const testsupport::Bytes database = testsupport::ReadFileBytes(db);
    const ProgramResult self = RunTool({db, db, "--sheet", "First", "SELECT 1 AS one"});
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(self.err, "xlsexport: Sheet 'First': Cannot export to " + db + ": it is the file the data is read from\n");
    EXPECT_EQ(testsupport::ReadFileBytes(db), database);
}

TEST_F(XlsExportSheets, SplitSheetsAreNamedAfterTheirQueryPastTheNamesGiven) {
    // Orders goes on in further sheets; the name Orders (2) is a later
    // sheet's, so the first further one is Orders (3).
    const ProgramResult r = RunTool({"--split=2", db, out, "--sheet", "Orders", "SELECT id FROM orders ORDER BY id",
                                     "--sheet", "Orders (2)", "SELECT name FROM customers ORDER BY name"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "xlsexport: wrote " + out + ", 5 sheets\n"
                     "xlsexport: sheet 'Orders': 2 records\n"
                     "xlsexport: sheet 'Orders (3)': 2 records, going on from 'Orders'\n"
                     "xlsexport: sheet 'Orders (4)': 1 record, going on from 'Orders'\n"
                     "xlsexport: sheet 'Orders (2)': 2 records\n"
                     "xlsexport: sheet 'Orders (2) (2)': 2 records, going on from 'Orders (2)'\n");
    const ShownBook book = testsupport::ReadBookAsXlrdShows(out);
    ASSERT_EQ(book.error, "");
    EXPECT_EQ(Names(book),
              (std::vector<std::string>{"Orders", "Orders (3)", "Orders (4)", "Orders (2)", "Orders (2) (2)"}));
    ASSERT_EQ(book.sheets.size(), 5u);
    // Each sheet with the heading, the records going on in order.
    EXPECT_EQ(At(book.sheets[1], 0, 0), "id");
    EXPECT_EQ(At(book.sheets[1], 1, 0), "3.0");
    EXPECT_EQ(At(book.sheets[2], 1, 0), "5.0");
    EXPECT_EQ(At(book.sheets[4], 1, 0), "O'Brien");
}

// Every sheet's warnings come after the report, each naming its sheet, in
// the sheets' order, the Queries sheet's too (a query's text past 32767
// characters is cut there).
TEST_F(XlsExportSheets, EachWarningNamesItsSheetTheQueriesSheetToo) {
    const std::string longQuery =
        "SELECT 'a' AS a, replace(hex(zeroblob(20000)), '00', 'xy') AS b -- " + std::string(33000, 'x');
    std::string wideQuery = "SELECT 1 AS c1";
    for (int c = 2; c <= 300; ++c) wideQuery += ", " + std::to_string(c) + " AS c" + std::to_string(c);
    const ProgramResult r =
        RunTool({"--queries-sheet", db, out, "--sheet", "Long", longQuery, "--sheet", "Wide", wideQuery, "--sheet",
                 "Inf", "SELECT 1 AS one, 9e999 AS up, -9e999 AS down", "--sheet", "Past",
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 65540) SELECT i FROM n"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "xlsexport: wrote " + out + ", 5 sheets\n"
                     "xlsexport: sheet 'Long': 1 record\n"
                     "xlsexport: sheet 'Wide': 1 record\n"
                     "xlsexport: sheet 'Inf': 1 record\n"
                     "xlsexport: sheet 'Past': 65535 records\n"
                     "xlsexport: sheet 'Queries': 4 records\n"
                     "xlsexport: warning: sheet 'Long': 1 text cut to 32767 characters, the first at row 2, column 2\n"
                     "xlsexport: warning: sheet 'Wide': 44 columns left out: the sheet holds the first 256\n"
                     "xlsexport: warning: sheet 'Inf': 2 numbers that no reader shows (inf, -inf, NaN) written as "
                     "text, the first at row 2, column 2\n"
                     "xlsexport: warning: sheet 'Past': 5 rows left out: the sheet holds the first 65535\n"
                     "xlsexport: warning: sheet 'Queries': 1 text cut to 32767 characters, the first at row 2, "
                     "column 2\n");
    const ShownBook book = testsupport::ReadBookAsXlrdShows(out);
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(Names(book), (std::vector<std::string>{"Long", "Wide", "Inf", "Past", "Queries"}));
    EXPECT_EQ(At(book.sheets[0], 1, 1).size(), 32767u);
    EXPECT_EQ(At(book.sheets[4], 1, 1).size(), 32767u);
    EXPECT_EQ(At(book.sheets[4], 1, 1), longQuery.substr(0, 32767));
}

TEST_F(XlsExportSheets, TheQueriesSheetHoldsEachQueryItsParametersRowsAndTheMomentRead) {
    const auto before = std::chrono::system_clock::now();
    const std::string formulaLike = "=SUM(A1:A9)";
    const ProgramResult r =
        RunTool({"--queries-sheet", db, out, "--sheet", "Orders", "SELECT * FROM orders WHERE day >= ?", "2026-12-08",
                 "--sheet", "Names", "SELECT ? AS a, ? AS b, ? AS c, name FROM customers", "say \"hi\", twice",
                 formulaLike, "", "--sheet", "All", "SELECT * FROM customers"});
    const auto after = std::chrono::system_clock::now();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("xlsexport: wrote " + out + ", 4 sheets\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("xlsexport: sheet 'Queries': 3 records\n"), std::string::npos) << r.err;

    const ShownBook book = testsupport::ReadBookAsPoiShows(out);
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(Names(book), (std::vector<std::string>{"Orders", "Names", "All", "Queries"}));
    const ShownSheet& queries = book.sheets[3];
    const std::vector<std::string> heading = {"Sheet", "Query", "Parameters", "Rows", "Read at"};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(At(queries, 0, c), heading[c]);
    const std::vector<std::vector<std::string>> rows = {
        {"Orders", "SELECT * FROM orders WHERE day >= ?", "\"2026-12-08\"", "3"},
        {"Names", "SELECT ? AS a, ? AS b, ? AS c, name FROM customers",
         "\"say \"\"hi\"\", twice\", \"=SUM(A1:A9)\", \"\"", "4"},
        {"All", "SELECT * FROM customers", "(none)", "4"},
    };
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE("row " + std::to_string(row + 1) + ", column " + std::to_string(c));
            EXPECT_EQ(At(queries, row + 1, c), rows[row][c]);
        }
    // A formula-like parameter is plain text: no formula is written.
    EXPECT_EQ(queries.cells.at({2, 2}).type, "string");
    // The moment is one date-time cell a row, the same for all (one
    // snapshot), within the run, in this computer's local time.
    const auto localText = [](std::chrono::system_clock::time_point t) {
        const std::time_t s = std::chrono::system_clock::to_time_t(t);
        std::tm tm{};
        ::localtime_r(&s, &tm);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
        return std::string(text);
    };
    const ShownCell& readAt = queries.cells.at({1, 4});
    EXPECT_EQ(readAt.type, "date");
    EXPECT_GE(readAt.text, localText(before - std::chrono::seconds(1)));
    EXPECT_LE(readAt.text, localText(after));
    EXPECT_EQ(queries.cells.at({2, 4}), readAt);
    EXPECT_EQ(queries.cells.at({3, 4}), readAt);

    // xlrd too shows the moment as a date and the formula-like text as text.
    const ShownBook asXlrd = testsupport::ReadBookAsXlrdShows(out);
    ASSERT_EQ(asXlrd.error, "");
    ASSERT_EQ(asXlrd.sheets.size(), 4u);
    EXPECT_EQ(asXlrd.sheets[3].cells.at({1, 4}).type, "date");
    EXPECT_EQ(asXlrd.sheets[3].cells.at({2, 2}).type, "text");
    EXPECT_EQ(At(asXlrd.sheets[3], 2, 2), rows[1][2]);
}

TEST_F(XlsExportSheets, RowsCommittedByAnotherConnectionDuringTheCallAreNotInALaterSheet) {
    // WAL: another connection commits while the export reads.
    ExecuteSQLite(db, "PRAGMA journal_mode = WAL; CREATE TABLE t (v INTEGER);");
    // The .xls workbook and the .xlsx read their sheets alike; each reader
    // shows a number its way (xlsx2csv streams the million-row sheet).
    const struct {
        const char* name;
        ShownBook (*read)(const std::string&);
        const char* three;
        const char* five;
    } files[] = {{"week.xls", testsupport::ReadBookAsXlrdShows, "3.0", "5.0"},
                 {"week.xlsx", testsupport::ReadXlsxAsXlsx2csvShows, "3", "5"}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        ExecuteSQLite(db, "DELETE FROM t; INSERT INTO t VALUES (1), (2), (3);");
        const std::string output = dir.File(file.name);
        // The first sheet reads t, then goes on without end: a sheet's
        // records, then its further rows are counted for up to 10 seconds
        // (or 10,000,000 rows). The insertion comes once the tool holds a
        // read transaction, within a few milliseconds, so well before the
        // second query opens.
        testsupport::RunningProgram tool(
            {XLSEXPORT, db, output, "--sheet", "Endless",
             "WITH RECURSIVE n(i) AS (SELECT count(*) FROM t UNION ALL SELECT i + 1 FROM n) SELECT i FROM n",
             "--sheet", "Count", "SELECT count(*) AS n, max(v) AS top FROM t"});
        // The first sheet's rows are coming once the unfinished file is
        // there (it is made with the first table): the query runs in the
        // snapshot then. A read lock alone may be the connection's opening
        // read of the schema, before the snapshot begins.
        const std::string unfinished = std::string(file.name) + ".unfinished-save-";
        const auto begun = [&] {
            for (const std::string& name : testsupport::ListFolder(dir.Path()))
                if (name.rfind(unfinished, 0) == 0) return HoldsWalReadLock(tool.Pid(), db + "-shm");
            return false;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!begun() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(begun()) << "the tool never began the first sheet";
        ExecuteSQLite(db, "INSERT INTO t VALUES (4), (5);");
        // Still reading the first sheet, in the transaction it began with.
        EXPECT_TRUE(HoldsWalReadLock(tool.Pid(), db + "-shm"));
        const ProgramResult r = tool.Wait();
        ASSERT_EQ(r.status, 0) << r.err;
        // The first sheet ran its whole counting window, after the insertion.
        EXPECT_NE(r.err.find("xlsexport: warning: sheet 'Endless': at least "), std::string::npos) << r.err;

        const ShownBook book = file.read(output);
        ASSERT_EQ(book.error, "");
        ASSERT_EQ(Names(book), (std::vector<std::string>{"Endless", "Count"}));
        EXPECT_EQ(At(book.sheets[1], 1, 0), file.three);
        EXPECT_EQ(At(book.sheets[1], 1, 1), file.three);
        // The rows are there for a query of its own.
        const std::string fresh = dir.File(std::string("fresh-") + file.name);
        ASSERT_EQ(RunTool({db, fresh, "--sheet", "Count", "SELECT count(*) AS n FROM t"}).status, 0);
        EXPECT_EQ(At(file.read(fresh).sheets.at(0), 1, 0), file.five);
    }
}

TEST_F(XlsExportSheets, AStopSignalKeepsTheEarlierFileAndLeavesNoOther) {
    ExecuteSQLite(db, "PRAGMA journal_mode = WAL; CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1);");
    const testsupport::Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        testsupport::WriteFileBytes(out, earlier);
        // Stopped while it reads (its snapshot open), the first sheet done or not.
        testsupport::RunningProgram tool({XLSEXPORT, db, out, "--sheet", "First", "SELECT v FROM t", "--sheet",
                                          "Endless",
                                          "WITH RECURSIVE n(i) AS (SELECT count(*) FROM t UNION ALL "
                                          "SELECT i + 1 FROM n) SELECT i FROM n"});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!HoldsWalReadLock(tool.Pid(), db + "-shm") && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(::kill(tool.Pid(), signal), 0);
        const ProgramResult r = tool.Wait();
        EXPECT_EQ(r.status, 128 + signal) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(testsupport::ReadFileBytes(out), earlier);
        std::vector<std::string> left = testsupport::ListFolder(dir.Path());
        std::erase_if(left, [](const std::string& name) { return name.rfind("shop.db", 0) == 0; });
        EXPECT_EQ(left, (std::vector<std::string>{"week.xls"}));
    }
}
