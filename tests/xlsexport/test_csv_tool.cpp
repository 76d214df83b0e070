// xlsexport with a CSV or TSV source, run as the program: typed values read
// back by every independent reader; the real output of psql --csv, sqlite3
// -csv -header and mariadb --batch from throwaway servers; standard input,
// gzip, several tables as sheets; every bad input refused with its line,
// the earlier OUTPUT kept; a late misfit warned. What every source does
// (a stop while it waits, flat memory) is held in test_source_conformance.cpp.
#include <gtest/gtest.h>


#include <array>
#include <memory>
#include <string>
#include <vector>

#include "MariaDbServer.h"
#include "PgServer.h"
#include "Readers.h"
#include "TestSupport.h"
#include "ToolSupport.h"

namespace {

using testsupport::ProgramResult;
using testsupport::RunTool;
using testsupport::ShownBook;

void Write(const std::string& path, const std::string& text) {
    testsupport::WriteFileBytes(path, testsupport::Bytes(text.begin(), text.end()));
}

// A shell pipeline, xlsexport as $X, failing when any part fails.
ProgramResult Pipeline(const std::string& script, std::vector<std::string> env = {}) {
    env.push_back(std::string("X=") + XLSEXPORT);
    return testsupport::RunProgram({"bash", "-o", "pipefail", "-c", script}, env);
}

// What each reader shows of one cell, "type:text", in the order of Readers.
constexpr std::size_t ReaderCount = 5;
using Shown = std::array<std::string, ReaderCount>;
struct Reader {
    const char* name;
    ShownBook (*read)(const std::string&);
};
const Reader Readers[ReaderCount] = {
    {"xlrd", testsupport::ReadBookAsXlrdShows},       {"POI", testsupport::ReadBookAsPoiShows},
    {"SheetJS", testsupport::ReadBookAsSheetJSShows}, {"Gnumeric", testsupport::ReadBookAsGnumericShows},
    {"LibreOffice", testsupport::ReadBookAsLibreOfficeShows},
};

Shown Number(const std::string& plain, const std::string& repr) {
    return {"number:" + repr, "number:" + plain, "n:" + plain, ":" + plain, ":" + plain};
}
Shown Text(const std::string& text) { return {"text:" + text, "string:" + text, "s:" + text, ":" + text, ":" + text}; }
Shown Boolean(bool value) {
    return {std::string("boolean:") + (value ? "1" : "0"), value ? "boolean:true" : "boolean:false",
            value ? "b:TRUE" : "b:FALSE", value ? ":TRUE" : ":FALSE", value ? ":1" : ":0"};
}
// A date, a date-time (ISO, with a space) or a time, and xlrd's serial.
Shown Day(const std::string& iso, const std::string& serial) {
    std::string slashed = iso;
    for (char& c : slashed)
        if (c == '-') c = '/';
    return {"date:" + serial, "date:" + iso + "T00:00:00", "d:" + iso, ":" + slashed, ":" + iso};
}
Shown Moment(const std::string& iso, const std::string& serial) {
    std::string withT = iso, slashed = iso;
    withT[10] = 'T';
    for (std::size_t i = 0; i < 10; ++i)
        if (slashed[i] == '-') slashed[i] = '/';
    return {"date:" + serial, "date:" + withT, "d:" + iso, ":" + slashed, ":" + iso};
}
Shown Clock(const std::string& hms, const std::string& serial) {
    return {"date:" + serial, "date:1899-12-31T" + hms, "d:" + hms, ":" + hms, ":" + hms};
}
const Shown None = {"(none)", "(none)", "(none)", "(none)", "(none)"};

struct ExpectedCell {
    int row, col;
    Shown shown;
};

// Every reader shows every expected cell of the first sheet so.
void ExpectEveryReaderShows(const std::string& file, const std::vector<ExpectedCell>& cells) {
    for (std::size_t r = 0; r < ReaderCount; ++r) {
        SCOPED_TRACE(Readers[r].name);
        const ShownBook book = Readers[r].read(file);
        ASSERT_EQ(book.error, "");
        ASSERT_FALSE(book.sheets.empty());
        for (const ExpectedCell& cell : cells) {
            const auto found = book.sheets[0].cells.find({cell.row, cell.col});
            const std::string shown =
                found == book.sheets[0].cells.end() ? "(none)" : found->second.type + ":" + found->second.text;
            EXPECT_EQ(shown, cell.shown[r]) << testsupport::CellName({cell.row, cell.col});
        }
    }
}

// The cells of the clients' table below: a heading, then two records.
std::vector<ExpectedCell> ClientCells() {
    return {
        {0, 0, Text("id")},
        {0, 1, Text("zip")},
        {0, 7, Text("note")},
        {1, 0, Number("1", "1.0")},
        {1, 1, Text("01234")},
        {1, 2, Text("Smith, J")},
        {1, 3, Number("2.5", "2.5")},
        {1, 4, Day("2026-12-17", "46373.0")},
        {1, 5, Moment("2026-12-17 08:30:00", "46373.354166666664")},
        {1, 6, Clock("08:30:00", "0.3541666666666667")},
        {1, 7, None},
        {2, 0, Number("-2", "-2.0")},
        {2, 1, Text("00501")},
        {2, 2, Text("a \"q\"\nb")},
        {2, 3, Number("-0.125", "-0.125")},
        {2, 4, Day("2000-02-29", "36585.0")},
        {2, 5, Moment("2026-12-18 09:00:00", "46374.375")},
        {2, 6, Clock("23:59:59", "0.999988425925926")},
        {2, 7, Text("x\ty")},
    };
}

}  // namespace

// A CSV file of every type, read back by the five readers cell by cell.
TEST(CsvTool, TypedValuesAreWhatEveryReaderShows) {
    testsupport::TempDir dir;
    Write(dir.File("typed.csv"),
          "\xEF\xBB\xBFid,zip,name,price,ok,day,at,t,note\r\n"
          "1,01234,\"Smith, J\",2.50,true,2026-12-17,2026-12-17 08:30:00,08:30,\r\n"
          "-2,00501,\"a \"\"q\"\"\nb\",-0.125,FALSE,2000-02-29,2026-12-18T09:00:00,23:59:59,plain\r\n");
    const ProgramResult r = RunTool({dir.File("typed.csv"), dir.File("typed.xls")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, testsupport::Wrote(dir.File("typed.xls"), 2));
    ExpectEveryReaderShows(dir.File("typed.xls"),
                           {{0, 0, Text("id")},
                            {1, 0, Number("1", "1.0")},
                            {1, 1, Text("01234")},
                            {1, 2, Text("Smith, J")},
                            {1, 3, Number("2.5", "2.5")},
                            {1, 4, Boolean(true)},
                            {1, 5, Day("2026-12-17", "46373.0")},
                            {1, 6, Moment("2026-12-17 08:30:00", "46373.354166666664")},
                            {1, 7, Clock("08:30:00", "0.3541666666666667")},
                            {1, 8, None},
                            {2, 0, Number("-2", "-2.0")},
                            {2, 1, Text("00501")},
                            {2, 2, Text("a \"q\"\nb")},
                            {2, 3, Number("-0.125", "-0.125")},
                            {2, 4, Boolean(false)},
                            {2, 5, Day("2000-02-29", "36585.0")},
                            {2, 6, Moment("2026-12-18 09:00:00", "46374.375")},
                            {2, 7, Clock("23:59:59", "0.999988425925926")},
                            {2, 8, Text("plain")}});
}

namespace {

// The table every client prints: an integer, a ZIP code, a text with a
// comma, quotes, a line break and a tab, a decimal, a date, a date-time, a
// time, and a NULL.
const char ClientRows[] =
    "(1, '01234', 'Smith, J', 2.50, '2026-12-17', '2026-12-17 08:30:00', '08:30:00', NULL), "
    "(-2, '00501', 'a \"q\"' || CHR(10) || 'b', -0.125, '2000-02-29', '2026-12-18 09:00:00', '23:59:59', "
    "'x' || CHR(9) || 'y')";

}  // namespace

TEST(CsvTool, SQLiteCsvOutputThroughAPipe) {
    testsupport::TempDir dir;
    const std::string db = dir.File("c.db");
    std::string rows = ClientRows;
    for (std::size_t at; (at = rows.find("CHR(")) != std::string::npos;) rows.replace(at, 3, "char");
    testsupport::ExecuteSQLite(db, "CREATE TABLE c (id INTEGER, zip TEXT, name TEXT, price REAL, day TEXT, "
                                   "at TEXT, t TEXT, note TEXT); INSERT INTO c VALUES " + rows);
    const std::string out = dir.File("sqlite.xls");
    const ProgramResult r =
        Pipeline("sqlite3 -csv -header '" + db + "' 'SELECT * FROM c ORDER BY id DESC' | \"$X\" csv:- '" + out + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, testsupport::Wrote(out, 2));
    ExpectEveryReaderShows(out, ClientCells());
}

TEST(CsvTool, PsqlCsvOutputThroughAPipe) {
    std::unique_ptr<testsupport::PgServer> server;
    try {
        server = std::make_unique<testsupport::PgServer>();
    } catch (const std::exception& e) {
        FAIL() << "the PostgreSQL server did not start: " << e.what();
    }
    server->Sql(std::string("CREATE TABLE c (id int, zip text, name text, price numeric(6,3), day date, "
                            "at timestamp, t time, note text); INSERT INTO c VALUES ") + ClientRows);
    testsupport::TempDir dir;
    const std::string out = dir.File("psql.xls");
    const ProgramResult r = Pipeline("psql -X --csv -h '" + server->SocketDir() +
                                         "' -U xlstest -d xlstest -c 'SELECT * FROM c ORDER BY id DESC' | \"$X\" csv:- '" +
                                         out + "'",
                                     {"PGPASSWORD=" + server->Password()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, testsupport::Wrote(out, 2));
    ExpectEveryReaderShows(out, ClientCells());
}

// mariadb --batch: TSV with PostgreSQL's escapes, NULL as the word NULL.
TEST(CsvTool, MariaDbBatchOutputThroughAPipe) {
    std::unique_ptr<testsupport::MariaDbServer> server;
    try {
        server = std::make_unique<testsupport::MariaDbServer>();
    } catch (const std::exception& e) {
        FAIL() << "the MariaDB server did not start: " << e.what();
    }
    std::string rows = ClientRows;
    // MariaDB's CHR is CHAR, and || is OR: the texts are joined by CONCAT.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"'a \"q\"' || CHR(10) || 'b'",
                                                                       "CONCAT('a \"q\"', CHAR(10), 'b')"},
                                   {"'x' || CHR(9) || 'y'", "CONCAT('x', CHAR(9), 'y')"}})
        rows.replace(rows.find(from), from.size(), to);
    server->Sql("CREATE TABLE c (id INT, zip VARCHAR(10), name TEXT, price DECIMAL(6,3), day DATE, at DATETIME, "
                "t TIME, note TEXT); INSERT INTO c VALUES " + rows);
    testsupport::TempDir dir;
    const std::string out = dir.File("mariadb.xls");
    const ProgramResult r =
        Pipeline("mariadb --no-defaults --batch --default-character-set=utf8mb4 -S '" + server->Socket() +
                     "' -u xlstest xlstest -e 'SELECT * FROM c ORDER BY id DESC' | \"$X\" --input-null NULL tsv:- '" +
                     out + "'",
                 {"MYSQL_PWD=" + server->Password()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, testsupport::Wrote(out, 2));
    ExpectEveryReaderShows(out, ClientCells());
}

// A gzip'd file, gzip through a pipe, and several tables as the sheets of
// one workbook (one of them standard input).
TEST(CsvTool, GzipAndSeveralTablesAsSheets) {
    testsupport::TempDir dir;
    Write(dir.File("orders.csv"), "id,amount\n1,10.5\n2,20\n");
    Write(dir.File("stock.tsv"), "item\tcount\nnut\t7\n");
    ASSERT_EQ(Pipeline("gzip -k '" + dir.File("stock.tsv") + "'").status, 0);
    const std::string out = dir.File("book.xls");
    const ProgramResult r = Pipeline("gzip -c '" + dir.File("orders.csv") + "' | \"$X\" '" + out +
                                     "' --sheet Orders csv:- --sheet Stock '" + dir.File("stock.tsv.gz") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "xlsexport: wrote " + out + ", 2 sheets\nxlsexport: sheet 'Orders': 2 records\n"
                     "xlsexport: sheet 'Stock': 1 record\n");
    const ShownBook book = testsupport::ReadBookAsPoiShows(out);
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].name, "Orders");
    EXPECT_EQ(book.sheets[0].cells.at({1, 1}).text, "10.5");
    EXPECT_EQ(book.sheets[0].cells.at({2, 0}).type, "number");
    EXPECT_EQ(book.sheets[1].name, "Stock");
    EXPECT_EQ(book.sheets[1].cells.at({1, 0}).text, "nut");
    EXPECT_EQ(book.sheets[1].cells.at({1, 1}).text, "7");
    EXPECT_EQ(book.sheets[1].cells.at({1, 1}).type, "number");
}

// Every bad input: status 1, one line that names the input's line, the
// earlier OUTPUT as it was and nothing else left in its folder.
TEST(CsvTool, EveryBadInputKeepsTheEarlierFile) {
    struct Case {
        const char* label;
        std::string script;  // writes the input to standard output
        const char* source;
        std::string message;
    };
    const std::string rows = "printf 'a,b\\n1,2\\n3,4\\n'";
    const std::vector<Case> cases = {
        {"a record with more fields", "printf 'a,b\\n1,2\\n3,4,5\\n'", "csv:-",
         "standard input, line 3: 3 fields where the heading has 2"},
        {"an unterminated quote", "printf 'a,b\\n1,\"2\\n3,4\\n'", "csv:-",
         "standard input, line 2, field 2: a quote that is never closed (the input ends inside it)"},
        {"bytes that are not UTF-8", "printf 'a,b\\n1,\\xe9\\n'", "csv:-",
         "standard input, line 2, field 2: bytes that are not UTF-8 (\\xE9); the input must be UTF-8"},
        // A pipe's last record must end with its line break: the writer may have died mid-record.
        {"a pipe cut inside a record", "printf 'a,b\\n1,2\\n3,4'", "csv:-",
         "standard input ends inside line 3 (2 of its 2 fields, no line break): the input was cut short"},
        {"a pipe cut inside gzip data", rows + " | gzip -c | head -c 20", "csv:-",
         "standard input ends inside its gzip data: the input was cut short"},
        {"a TSV record with fewer fields", "printf 'a\\tb\\n1\\n'", "tsv:-",
         "standard input, line 2: 1 field where the heading has 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir dir;
        const std::string out = dir.File("kept.xls");
        testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
        const ProgramResult r = Pipeline(c.script + " | \"$X\" " + c.source + " '" + out + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "xlsexport: " + c.message + "\n");
        EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
        EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"kept.xls"});
    }
}

// A value past the sample that does not fit its column is its text, and
// the report says how many there were and where the first was.
TEST(CsvTool, ALateMisfitIsWrittenAsTextAndWarned) {
    testsupport::TempDir dir;
    std::string text = "n,zip\n";
    for (int i = 1; i <= 20000; ++i) text += std::to_string(i) + "," + std::to_string(10000 + i) + "\n";
    text += "20001,01234\n20002,n/a\n";
    Write(dir.File("late.csv"), text);
    const std::string out = dir.File("late.xls");
    const ProgramResult r = RunTool({dir.File("late.csv"), out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, testsupport::Wrote(out, 20002) +
                         "xlsexport: warning: 2 values that do not fit their column's type written as text, the "
                         "first at line 20002, column 'zip'\n");
    const ShownBook book = testsupport::ReadBookAsXlrdShows(out);
    ASSERT_EQ(book.error, "");
    EXPECT_EQ(book.sheets.at(0).cells.at({20000, 1}).type, "number");
    EXPECT_EQ(book.sheets.at(0).cells.at({20001, 1}), (testsupport::ShownCell{"text", "01234", "General"}));
    EXPECT_EQ(book.sheets.at(0).cells.at({20002, 1}).text, "n/a");

    // --text keeps the column text from the start: nothing to warn of.
    const ProgramResult kept = RunTool({"--text", "zip", dir.File("late.csv"), out});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.err, testsupport::Wrote(out, 20002));
    EXPECT_EQ(testsupport::ReadBookAsXlrdShows(out).sheets.at(0).cells.at({1, 1}).type, "text");
}

// The command line of a table: no QUERY, no -f, the table options only
// with a table, and the tables' form's checks.
TEST(CsvTool, TheCommandLineOfATable) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"a.csv", "SELECT 1", "out.xls"}, "the TABLE 'a.csv' takes no QUERY and no PARAMETER: TABLE OUTPUT"},
        {{"a.csv"}, "missing OUTPUT after TABLE"},
        {{"a.csv", "out.xls", "--no-types"}, "--no-types is an option: options come before SOURCE"},
        {{"-f", "q.sql", "a.csv", "out.xls"}, "-f gives a query, which the TABLE 'a.csv' does not take"},
        {{"--delimiter", ";", "shop.db", "SELECT 1", "out.xls"},
         "--delimiter, --text, --no-types and --input-null apply to a CSV or TSV TABLE only"},
        {{"--delimiter", ";;", "a.csv", "out.xls"},
         "--delimiter takes one character (not a quote, a backslash or a line break), not ';;'"},
        {{"out.xls", "--sheet", "A", "shop.db"},
         "--sheet 'A': 'shop.db' is no CSV or TSV table (FILE.csv, FILE.tsv, csv:PATH, tsv:PATH)"},
        {{"out.xls", "--sheet", "A", "csv:-", "--sheet", "B", "tsv:-"},
         "Only one TABLE can be read from standard input, but the sheets 'A' and 'B' both give it"},
        {{"out.xls", "--sheet", "A", "a.csv", "--sheet", "a", "b.csv"}, ""},  // the names' own rule
        {{"a.csv", "out.xls", "--sheet", "A", "SELECT 1"},
         "a TABLE is a sheet of its own: OUTPUT --sheet NAME TABLE [--sheet NAME TABLE] ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const ProgramResult r = RunTool(c.args);
        EXPECT_EQ(r.status, 2);
        if (!c.message.empty()) EXPECT_EQ(r.err, "xlsexport: " + c.message + "\n" + testsupport::TryHelp);
        else EXPECT_EQ(r.err.rfind("xlsexport: ", 0), 0u) << r.err;
    }
}
