// Every source of xlsexport held to one table: the kinds and values it
// exports, and how it binds parameters, refuses writes, fails, streams and
// stops. Each source is a fixture below; where one differs, its column in
// the table says so and why. The program runs one source per ctest test:
//   test_source_conformance --gtest_filter='*/SQLite'
// A new source joins with a fixture, a column in each table and a ctest line.
// A source that runs no query (the CSV and TSV tables) is held, at the end,
// to the behaviours that do not need one: an error in a row, a stop while
// it waits, flat memory (test_source_conformance --gtest_filter='Table*').
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "ImmutableFolder.h"
#include "MariaDbServer.h"
#include "PgServer.h"
#include "Readers.h"
#include "TestSupport.h"
#include "ToolSupport.h"

using testsupport::ProgramResult;
using testsupport::RunTool;

namespace {

// The sources: each database directly, then through ODBC with Debian's driver.
enum SourceIndex { SQLite, PostgreSQL, MariaDB, OdbcSQLite, OdbcPostgreSQL, OdbcMariaDB, SourceCount };
constexpr int DirectCount = 3;

// One entry per source: one for all, three (each database, directly and
// through ODBC alike), or six, in SourceIndex order.
class PerSource {
public:
    PerSource(std::initializer_list<const char*> entries) {
        const std::vector<const char*> e(entries);
        for (std::size_t i = 0; i < SourceCount; ++i)
            entries_[i] = e.size() == 1 ? e[0] : e.size() == DirectCount ? e[i % DirectCount] : e.at(i);
    }
    const char* operator[](std::size_t i) const { return entries_[i]; }

private:
    std::array<const char*, SourceCount> entries_{};
};
PerSource Same(const char* all) { return {all}; }

// A source under test: how the test makes its tables and names it to the tool.
class Source {
public:
    virtual ~Source() = default;
    virtual SourceIndex Index() const = 0;
    // Runs statements that make and fill tables.
    virtual void Sql(const std::string& sql) = 0;
    // The SOURCE argument.
    virtual std::string Argument() const = 0;
    // The n-th placeholder (from 1) of the source's queries.
    virtual std::string Placeholder(int /*n*/) const { return "?"; }
    // A SOURCE that reaches no server, and where it says it is; empty for a file.
    virtual std::string Unreachable(const std::string& /*folder*/) const { return ""; }
    // The socket (or its folder) the source's server listens at.
    virtual std::string Where() const { return ""; }
    // The SOURCE with a wrong password, and the password that the messages must not show.
    virtual std::string WrongPassword() const { return ""; }
    virtual std::string Password() const { return ""; }
    // Ways to give the password other than the URI: a SOURCE without it, the
    // environment, and a file to write under $HOME (name, text) when the
    // client reads one.
    struct PasswordWay {
        const char* label;
        std::vector<std::string> env;
        std::string homeFile, homeText;
    };
    virtual std::string WithoutPassword() const { return ""; }
    virtual std::vector<PasswordWay> PasswordWays() const { return {}; }
    // Ends the connection of the tool's query from outside (an administrator's kill); false when none is found.
    virtual bool EndConnectionOf(const std::string& /*query*/) { return false; }
    // The server's main process, whose tree a test may stop; 0 for a file.
    virtual int ServerPid() const { return 0; }
};

class SQLiteSource : public Source {
public:
    SourceIndex Index() const override { return SQLite; }
    void Sql(const std::string& sql) override { testsupport::ExecuteSQLite(file_, sql); }
    std::string Argument() const override { return file_; }

private:
    testsupport::TempDir dir_;
    std::string file_ = dir_.File("conformance.db");
};

class PostgreSQLSource : public Source {
public:
    SourceIndex Index() const override { return PostgreSQL; }
    void Sql(const std::string& sql) override { server_.Sql(sql); }
    std::string Argument() const override { return server_.Uri(); }
    std::string Placeholder(int n) const override { return "$" + std::to_string(n); }
    std::string Unreachable(const std::string& folder) const override {
        return "postgresql://xlstest:pw@/xlstest?host=" + folder;
    }
    std::string WrongPassword() const override {
        return "postgresql://xlstest:not-the-Pw@/xlstest?host=" + server_.SocketDir();
    }
    std::string Password() const override { return server_.Password(); }
    std::string Where() const override { return server_.SocketDir(); }
    int ServerPid() const override { return server_.Pid(); }
    std::string WithoutPassword() const override { return server_.Uri("xlstest", false); }
    std::vector<PasswordWay> PasswordWays() const override {
        return {{"PGPASSWORD", {"PGPASSWORD=" + server_.Password()}, "", ""},
                {"~/.pgpass", {}, ".pgpass", "*:*:*:xlstest:" + server_.Password() + "\n"}};
    }
    // Every connection of the tool's user but the test's own psql.
    bool EndConnectionOf(const std::string&) override {
        return server_.Sql("SELECT coalesce(bool_or(pg_terminate_backend(pid)), false) FROM pg_stat_activity "
                           "WHERE usename = 'xlstest' AND application_name <> 'psql' AND pid <> pg_backend_pid() "
                           "AND state = 'active'") == "t\n";
    }

private:
    testsupport::PgServer server_;
};

class MariaDBSource : public Source {
public:
    SourceIndex Index() const override { return MariaDB; }
    void Sql(const std::string& sql) override { server_.Sql(sql); }
    std::string Argument() const override { return server_.Uri(); }
    std::string Unreachable(const std::string& folder) const override {
        return "mysql://xlstest:pw@/xlstest?socket=" + folder + "/sock";
    }
    std::string WrongPassword() const override {
        return "mysql://xlstest:not-the-Pw@/xlstest?socket=" + server_.Socket();
    }
    std::string Password() const override { return server_.Password(); }
    std::string WithoutPassword() const override { return server_.Uri("xlstest", false); }
    std::vector<PasswordWay> PasswordWays() const override {
        return {{"MYSQL_PWD", {"MYSQL_PWD=" + server_.Password()}, "", ""},
                {"~/.my.cnf", {}, ".my.cnf", "[client]\npassword=" + server_.Password() + "\n"}};
    }
    // The connection of the tool's user whose query runs (the test runs as root).
    bool EndConnectionOf(const std::string&) override {
        const std::string id = server_.Sql(
            "SELECT id FROM information_schema.processlist WHERE user = 'xlstest' AND command = 'Execute' LIMIT 1");
        if (id.empty()) return false;
        try {
            server_.Sql("KILL " + id);
        } catch (const std::runtime_error& e) {
            // Ended between the two statements: gone, as asked.
            if (std::string(e.what()).find("Unknown thread id") == std::string::npos) throw;
        }
        return true;
    }
    std::string Where() const override { return server_.Socket(); }
    int ServerPid() const override { return server_.Pid(); }

private:
    testsupport::MariaDbServer server_;
};

// A database through ODBC: the same tables as its direct source, the SOURCE a
// DSN-less connection string naming Debian's driver (the machine's odbc.ini
// is not touched), with the options that make the driver stream its rows.
class OdbcSource : public Source {
public:
    OdbcSource(SourceIndex index, std::unique_ptr<Source> direct, std::string connection)
        : index_(index), direct_(std::move(direct)), connection_(std::move(connection)) {}
    SourceIndex Index() const override { return index_; }
    void Sql(const std::string& sql) override { direct_->Sql(sql); }
    std::string Argument() const override { return "odbc:" + connection_ + Credentials(direct_->Password()); }
    std::string WrongPassword() const override {
        return direct_->Password().empty() ? "" : "odbc:" + connection_ + Credentials("not-the-Pw");
    }
    std::string Password() const override { return direct_->Password(); }
    bool EndConnectionOf(const std::string& query) override { return direct_->EndConnectionOf(query); }
    int ServerPid() const override { return direct_->ServerPid(); }
    std::string Unreachable(const std::string& folder) const override {
        const std::string direct = direct_->Unreachable(folder);
        if (direct.empty()) return "";
        std::string unreachable = connection_;  // the server's folder swapped for an empty one
        const std::string host = direct_->Where();
        unreachable.replace(unreachable.find(host), host.size(), folder + (index_ == OdbcMariaDB ? "/sock" : ""));
        return "odbc:" + unreachable + Credentials("pw");
    }

private:
    std::string Credentials(const std::string& password) const {
        return password.empty() ? "" : ";UID=xlstest;PWD=" + password;
    }
    SourceIndex index_;
    std::unique_ptr<Source> direct_;
    std::string connection_;
};

// One source per process, started once.
Source& Started(SourceIndex index) {
    static std::unique_ptr<Source> sources[SourceCount];
    if (!sources[index]) {
        switch (index) {
        case SQLite: sources[index] = std::make_unique<SQLiteSource>(); break;
        case PostgreSQL: sources[index] = std::make_unique<PostgreSQLSource>(); break;
        case MariaDB: sources[index] = std::make_unique<MariaDBSource>(); break;
        case OdbcSQLite: {
            // sqliteodbc gathers a whole result unless it steps through it.
            auto direct = std::make_unique<SQLiteSource>();
            const std::string file = direct->Argument();
            sources[index] = std::make_unique<OdbcSource>(index, std::move(direct), "Driver={SQLite3};Database=" + file + ";StepAPI=1;NoCreat=1");
            break;
        }
        case OdbcPostgreSQL: {
            auto direct = std::make_unique<PostgreSQLSource>();
            const std::string host = direct->Where();
            // psqlodbc holds a whole result unless it reads through a cursor,
            // and reports booleans as text unless told otherwise.
            sources[index] = std::make_unique<OdbcSource>(
                index, std::move(direct),
                "Driver={PostgreSQL Unicode};Servername=" + host +
                                                  ";Database=xlstest;UseDeclareFetch=1;Fetch=1000;BoolsAsChar=0");
            break;
        }
        case OdbcMariaDB: {
            auto direct = std::make_unique<MariaDBSource>();
            const std::string socket = direct->Where();
            sources[index] = std::make_unique<OdbcSource>(index, std::move(direct),
                                                          "Driver={MariaDB Unicode};Socket=" + socket + ";Database=xlstest");
            break;
        }
        default: break;
        }
    }
    return *sources[index];
}

class Conformance : public ::testing::TestWithParam<SourceIndex> {
protected:
    void SetUp() override {
        try {
            source = &Started(GetParam());
        } catch (const std::exception& e) {
            FAIL() << "the source's server did not start: " << e.what();
        }
    }
    // The source's own entry of a table row.
    const char* Of(const PerSource& entries) const { return entries[GetParam()]; }

    Source* source = nullptr;
    testsupport::TempDir dir;
};

// An xlrd line for row, col from "N<repr>" (number), "D<repr>" (date),
// "T<bytes>" (text, as the file holds it).
std::string Line(int row, int col, const std::string& expected) {
    const std::string value = expected.substr(1);
    switch (expected[0]) {
    case 'N': return testsupport::XlrdNumber(row, col, value);
    case 'D': return testsupport::XlrdDate(row, col, value);
    default: return testsupport::XlrdText(row, col, value);
    }
}

// An error message of the tool: one line that holds what the source said.
void ExpectOneLineSaying(const std::string& err, const std::string& part) {
    EXPECT_EQ(err.rfind("xlsexport: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find(part), std::string::npos) << "lacks \"" << part << "\": " << err;
}

// A kind and a value, as each source writes its column and its literal, and
// what the worksheet then holds (nullptr type: the source has no such type;
// empty expected: an empty cell).
struct KindCase {
    const char* label;
    PerSource type;
    PerSource literal;
    PerSource expected;
};

// clang-format off
const KindCase KindCases[] = {
    {"small integer", {"INTEGER", "int2", "SMALLINT"}, Same("-2"), Same("N-2.0")},
    {"integer", {"INTEGER", "int4", "INT"}, Same("70000"), Same("N70000.0")},
    // Beyond 2^53 a double would round it: every digit is kept, as text.
    {"integer beyond 2^53", {"INTEGER", "int8", "BIGINT"}, Same("9007199254740993"), Same("T9007199254740993")},
    {"largest 64-bit integer", {"INTEGER", "int8", "BIGINT"}, Same("9223372036854775807"),
     Same("T9223372036854775807")},
    // Only MariaDB has unsigned 64-bit integers: SQLite keeps the literal as a
    // real, PostgreSQL needs numeric, a decimal kind; both are then numbers.
    // (sqliteodbc writes a real with 15 digits.)
    {"unsigned integer beyond 2^63", {"INTEGER", "numeric(20)", "BIGINT UNSIGNED"}, Same("18446744073709551615"),
     {"N1.8446744073709552e+19", "N1.8446744073709552e+19", "T18446744073709551615", "N1.84467440737096e+19",
      "N1.8446744073709552e+19", "T18446744073709551615"}},
    {"year", {nullptr, nullptr, "YEAR"}, Same("2026"), Same("N2026.0")},
    {"real", {"REAL", "float8", "DOUBLE"}, Same("-0.125"), Same("N-0.125")},
    // A single-precision value is the number it shows, not its binary neighbour.
    {"single-precision real", {"REAL", "float4", "FLOAT"}, Same("0.1"), Same("N0.1")},
    {"decimal", {"NUMERIC(10,2)", "numeric(10,2)", "DECIMAL(10,2)"}, Same("12.25"), Same("N12.25")},
    // MariaDB's ODBC driver reports a BOOLEAN as the TINYINT it is.
    {"boolean true", {"BOOLEAN", "bool", "BOOLEAN"}, {"1", "true", "true"},
     {"TTrue", "TTrue", "TTrue", "TTrue", "TTrue", "N1.0"}},
    {"boolean false", {"BOOLEAN", "bool", "BOOLEAN"}, {"0", "false", "false"},
     {"TFalse", "TFalse", "TFalse", "TFalse", "TFalse", "N0.0"}},
    {"bit", {nullptr, nullptr, "BIT(1)"}, Same("b'1'"), Same("TTrue")},
    // MariaDB's ODBC driver reports a BIT(8) as binary.
    {"bits", {nullptr, "bit(8)", "BIT(8)"}, Same("b'10000001'"), {"", "T10000001", "N129.0", "", "T10000001", ""}},
    {"date", {"DATE", "date", "DATE"}, Same("'2026-12-16'"), Same("D46372.0")},
    {"time", {"TIME", "time", "TIME"}, Same("'08:30:00'"), Same("D0.3541666666666667")},
    {"date-time", {"DATETIME", "timestamp", "DATETIME"}, Same("'2026-12-16 08:30:00'"), Same("D46372.354166666664")},
    {"date-time with milliseconds", {"DATETIME", "timestamp(3)", "DATETIME(3)"}, Same("'2026-12-16 08:30:00.125'"),
     Same("D46372.35416811342")},
    // Shown at the wall-clock time of the session's zone (UTC here).
    // psqlodbc reports a time with its zone as text.
    {"time with its zone", {nullptr, "timetz", nullptr}, Same("'08:30:00+02'"),
     {"", "D0.3541666666666667", "", "", "T08:30:00+02", ""}},
    {"timestamp", {nullptr, "timestamptz", "TIMESTAMP"}, {"", "'2026-12-16 08:30:00+00'", "'2026-12-16 08:30:00'"},
     Same("D46372.354166666664")},
    // MariaDB's zero date, and a time outside one day, are no calendar values: text.
    {"zero date", {"DATE", nullptr, "DATE"}, Same("'0000-00-00'"), Same("T0000-00-00")},
    {"time beyond a day", {"TIME", "interval", "TIME"}, Same("'838:59:59'"),
     {"T838:59:59", "T838:59:59", "T838:59:59"}},
    {"text", {"TEXT", "text", "VARCHAR(40)"}, Same("'Gr\xC3\xB6\xC3\x9F" "e caf\xC3\xA9'"),
     Same("TGr\xF6\xDF" "e caf\xE9")},  // in code page 1252
    {"digits as text", {"TEXT", "text", "VARCHAR(10)"}, Same("'007'"), Same("T007")},
    {"quotes in text", {"TEXT", "text", "VARCHAR(20)"}, Same("'O''Brien \"x\"'"), Same("TO'Brien \"x\"")},
    {"empty text", {"TEXT", "text", "VARCHAR(10)"}, Same("''"), Same("")},  // an empty cell, as NULL
    // MariaDB pads no CHAR on reading; PostgreSQL shows the padding.
    {"fixed-length text", {"TEXT", "char(4)", "CHAR(4)"}, {"'ab  '", "'ab'", "'ab'"}, {"Tab  ", "Tab  ", "Tab"}},
    {"JSON", {"TEXT", "json", "JSON"}, Same("'{\"a\": 1}'"), Same("T{\"a\": 1}")},
    // psqlodbc reports a uuid as a GUID, which it writes in capitals.
    {"UUID", {"TEXT", "uuid", "UUID"}, Same("'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"),
     {"Ta0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "Ta0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
      "Ta0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "Ta0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
      "TA0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11", "Ta0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"}},
    {"object id", {nullptr, "oid", nullptr}, Same("7"), Same("N7.0")},
    {"name", {nullptr, "name", nullptr}, Same("'nm'"), Same("Tnm")},
    {"binary JSON", {nullptr, "jsonb", nullptr}, Same("'{\"b\": [1, 2]}'"), Same("T{\"b\": [1, 2]}")},
    {"enumeration", {"TEXT", nullptr, "ENUM('small','large')"}, Same("'large'"), Same("Tlarge")},
    // Binary values have no cell a reader could show.
    {"binary", {"BLOB", "bytea", "VARBINARY(8)"}, {"x'00ff'", "'\\x00ff'", "x'00ff'"}, Same("")},
};
// clang-format on

}  // namespace

// Every kind of the table in one export, a row of values and a row of NULLs
// (all empty cells, which xlrd does not list).
TEST_P(Conformance, EveryKindExportsItsValue) {
    std::string columns, values, nulls, select;
    std::vector<const KindCase*> cases;
    for (const KindCase& c : KindCases) {
        if (!Of(c.type)) continue;
        const std::string name = "c" + std::to_string(cases.size());
        columns += (columns.empty() ? "" : ", ") + name + " " + Of(c.type);
        values += (values.empty() ? "" : ", ") + std::string(Of(c.literal));
        nulls += (nulls.empty() ? "" : ", ") + std::string("NULL");
        select += (select.empty() ? "" : ", ") + name;
        cases.push_back(&c);
    }
    source->Sql("DROP TABLE IF EXISTS kinds; CREATE TABLE kinds (ord INTEGER, " + columns + ");" +
                "INSERT INTO kinds VALUES (1, " + values + "); INSERT INTO kinds VALUES (2, " + nulls + ");");
    const std::string out = dir.File("kinds.xls");
    const ProgramResult r =
        RunTool({"--layout=portable", source->Argument(), "SELECT " + select + " FROM kinds ORDER BY ord", out},
                {"PGTZ=UTC", "TZ=UTC"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = testsupport::ReadWithXlrd(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "SHEET\t1\t3\t" + std::to_string(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i]->label);
        const int col = static_cast<int>(i);
        std::vector<std::string> got;
        for (const std::string& line : lines)
            if (line.rfind("1\t" + std::to_string(col) + "\t", 0) == 0 ||
                line.rfind("2\t" + std::to_string(col) + "\t", 0) == 0)
                got.push_back(line);
        const std::string expected = Of(cases[i]->expected);
        EXPECT_EQ(got, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{Line(1, col, expected)});
    }
}

// Text in several scripts arrives as the UTF-8 it is (the classic layout
// writes the bytes as they come).
TEST_P(Conformance, TextInEveryScriptArrivesWhole) {
    const char* texts[] = {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",   // Greek
                           "\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0",  // Cyrillic
                           "\xE4\xB8\xAD\xE6\x96\x87",                                           // Chinese
                           "\xF0\x9F\x98\x80",                                                   // beyond the BMP
                           "e\xCC\x81"};                                                         // a combining accent
    std::string inserts;
    for (std::size_t i = 0; i < std::size(texts); ++i)
        inserts += "INSERT INTO scripts VALUES (" + std::to_string(i) + ", '" + texts[i] + "');";
    source->Sql(std::string("DROP TABLE IF EXISTS scripts; CREATE TABLE scripts (ord INTEGER, t ") +
                Of({"TEXT", "text", "VARCHAR(20)"}) + ");" + inserts);
    const std::string out = dir.File("scripts.xls");
    const ProgramResult r = RunTool({"--layout=classic", source->Argument(), "SELECT t FROM scripts ORDER BY ord", out});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected = {"SHEET\t1\t6\t1", testsupport::XlrdText(0, 0, "t")};
    for (std::size_t i = 0; i < std::size(texts); ++i)
        expected.push_back(testsupport::XlrdText(static_cast<int>(i) + 1, 0, texts[i]));
    EXPECT_EQ(testsupport::ReadWithXlrd(out), expected);
}

TEST_P(Conformance, ParametersAreBoundNeverSpliced) {
    source->Sql("DROP TABLE IF EXISTS people; CREATE TABLE people (id INTEGER, name VARCHAR(40));"
                "INSERT INTO people VALUES (1, 'O''Brien'); INSERT INTO people VALUES (2, 'Ann');");
    const std::string out = dir.File("p.xls");
    const std::string byName = "SELECT id FROM people WHERE name = " + source->Placeholder(1) +
                               " AND id > " + Of({"?", "$2::int", "?", "?", "CAST(? AS INTEGER)", "?"});
    const ProgramResult hit = RunTool({source->Argument(), byName, out, "O'Brien", "0"});
    ASSERT_EQ(hit.status, 0) << hit.err;
    EXPECT_EQ(testsupport::ReadWithXlrd(out), (std::vector<std::string>{"SHEET\t1\t2\t1", testsupport::XlrdText(0, 0, "id"),
                                                                       testsupport::XlrdNumber(1, 0, "1.0")}));
    const ProgramResult sly = RunTool({source->Argument(), "SELECT id FROM people WHERE name = " + source->Placeholder(1),
                                       out, "x'; DROP TABLE people; --"});
    ASSERT_EQ(sly.status, 0) << sly.err;
    EXPECT_EQ(testsupport::ReadWithXlrd(out), (std::vector<std::string>{"SHEET\t1\t1\t1", testsupport::XlrdText(0, 0, "id")}));
    const ProgramResult wrong = RunTool({source->Argument(), "SELECT " + source->Placeholder(1), out});
    EXPECT_EQ(wrong.status, 1);
    const char* takes = "The query takes 1 parameter, not 0";
    ExpectOneLineSaying(wrong.err, Of({takes, "bind message supplies 0 parameters, but prepared statement \"\" requires 1",
                                       takes, takes, takes, takes}));
}

// What the query may not do is refused by the source, in its own words; the
// earlier file stays and the data is unchanged.
TEST_P(Conformance, WritesAndSecondStatementsAreRefused) {
    source->Sql("DROP TABLE IF EXISTS stock; CREATE TABLE stock (n INTEGER); INSERT INTO stock VALUES (1);");
    const std::string out = dir.File("kept.xls");
    testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
    const struct {
        const char* label;
        const char* query;
        PerSource message;
    } cases[] = {
        // Through ODBC the database's own read-only setting refuses them (the
        // drivers take the read-only request as a hint only).
        {"a statement that writes", "DELETE FROM stock",
         {"The query must only read the database", "cannot execute DELETE in a read-only transaction",
          "Cannot execute statement in a READ ONLY transaction", "attempt to write a readonly database",
          "cannot execute DELETE in a read-only transaction", "Cannot execute statement in a READ ONLY transaction"}},
        // A statement that commits by itself (MariaDB) must not get past.
        {"a statement that changes the schema", "DROP TABLE stock",
         {"The query must only read the database", "cannot execute DROP TABLE in a read-only transaction",
          "Cannot execute statement in a READ ONLY transaction", "attempt to write a readonly database",
          "cannot execute DROP TABLE in a read-only transaction",
          "Cannot execute statement in a READ ONLY transaction"}},
        {"a statement that returns no columns", Of({"PRAGMA foreign_keys = ON", "SET search_path = public",
                                                    "SET @x = 1", "PRAGMA foreign_keys = ON",
                                                    "SET search_path = public", "SET @x = 1"}),
         Same("The query returns no columns")},
        {"two statements", "SELECT 1; DELETE FROM stock",
         {"The query holds more than one statement", "cannot insert multiple commands into a prepared statement",
          "You have an error in your SQL syntax; check the manual that corresponds to your MariaDB server version "
          "for the right syntax to use near 'DELETE FROM stock' at line 1",
          "only one SQL statement allowed", "cannot execute DELETE in a read-only transaction",
          "You have an error in your SQL syntax"}},
        {"an unknown table", "SELECT * FROM nope",
         {"no such table: nope", "relation \"nope\" does not exist", "Table 'xlstest.nope' doesn't exist"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ProgramResult r = RunTool({source->Argument(), c.query, out});
        EXPECT_EQ(r.status, 1);
        ExpectOneLineSaying(r.err, Of(c.message));
        EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
    }
    const ProgramResult count = RunTool({"--layout=classic", source->Argument(), "SELECT count(*) FROM stock", out});
    ASSERT_EQ(count.status, 0) << count.err;
    EXPECT_EQ(testsupport::ParseCells(testsupport::ParseRecords(testsupport::ReadFileBytes(out))).back().word, 1);
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"kept.xls"});
}

// A value that fails at the third row fails the export: the earlier file
// stays, no part of the new one is left.
TEST_P(Conformance, AnErrorAtTheThirdRowKeepsTheEarlierFile) {
    source->Sql("DROP TABLE IF EXISTS five; CREATE TABLE five (n INTEGER);"
                "INSERT INTO five VALUES (1); INSERT INTO five VALUES (2); INSERT INTO five VALUES (3);"
                "INSERT INTO five VALUES (4); INSERT INTO five VALUES (5);");
    const std::string out = dir.File("kept.xls");
    testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
    // Each source's own way to fail on one row.
    const char* query = Of({"SELECT n, CASE WHEN n = 3 THEN abs(-9223372036854775807 - 1) END FROM five ORDER BY n",
                            "SELECT n, 10 / (3 - n) FROM five ORDER BY n",
                            "SELECT n, IF(n = 3, (SELECT 1 UNION SELECT 2), n) FROM five ORDER BY n"});
    const ProgramResult r = RunTool({source->Argument(), query, out});
    EXPECT_EQ(r.status, 1);
    ExpectOneLineSaying(r.err, Of({"integer overflow", "division by zero", "Subquery returns more than 1 row"}));
    EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"kept.xls"});
}

namespace {

// The state letter of a process (/proc/PID/stat): 'T' once it is stopped.
char ProcessState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

// The text xlrd shows at a cell of a sheet, or "(none)".
std::string CellText(const testsupport::ShownSheet& sheet, int row, int col) {
    const auto found = sheet.cells.find({row, col});
    return found == sheet.cells.end() ? "(none)" : found->second.text;
}

// A decimal column with a declared scale shows that many decimals in the
// workbook, its values the numbers they are; --format overrides it. sqliteodbc
// reports a DECIMAL column as SQL_DOUBLE, with no scale: General there.
TEST_P(Conformance, ADecimalColumnShowsTheDecimalsItsTypeDeclares) {
    source->Sql(std::string("DROP TABLE IF EXISTS priced; CREATE TABLE priced (ord INTEGER, price ") +
                Of({"NUMERIC(12,2)", "numeric(12,2)", "DECIMAL(10,2)"}) + ", total " +
                Of({"NUMERIC(12,2)", "numeric(12,2)", "DECIMAL(10,2)"}) +
                "); INSERT INTO priced VALUES (1, 4.50, 1234.5); INSERT INTO priced VALUES (2, 1200.00, 0);");
    const std::string out = dir.File("priced.xls");
    const ProgramResult r = RunTool(
        {"--format", "total=#,##0.00", source->Argument(), "SELECT price, total FROM priced ORDER BY ord", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const bool scaled = GetParam() != OdbcSQLite;
    const testsupport::ShownBook codes = testsupport::ReadBookAsXlrdShows(out);
    ASSERT_EQ(codes.error, "");
    ASSERT_EQ(codes.sheets.size(), 1u);
    const testsupport::ShownSheet& held = codes.sheets[0];
    EXPECT_EQ(held.cells.at({1, 0}).text, "4.5");  // the number, as xlrd holds it
    EXPECT_EQ(held.cells.at({2, 0}).text, "1200.0");
    EXPECT_EQ(held.cells.at({1, 0}).format, scaled ? "0.00" : "General");
    EXPECT_EQ(held.cells.at({1, 1}).format, "#,##0.00");
    const testsupport::ShownBook shown = testsupport::ReadBookAsLibreOfficeShows(out);
    ASSERT_EQ(shown.error, "");
    ASSERT_EQ(shown.sheets.size(), 1u);
    EXPECT_EQ(CellText(shown.sheets[0], 1, 0), scaled ? "4.50" : "4.5");
    EXPECT_EQ(CellText(shown.sheets[0], 2, 0), scaled ? "1200.00" : "1200");
    EXPECT_EQ(CellText(shown.sheets[0], 1, 1), "1,234.50");
    EXPECT_EQ(CellText(shown.sheets[0], 2, 1), "0.00");
}

}  // namespace

// The queries of one call read one moment of the database where the source
// gives one: rows that another connection commits between the first query
// and a later one are not in the later sheet. The tool is frozen (SIGSTOP)
// as soon as its unfinished file appears, which is while it reads the first
// query (65535 rows and then their count), before a second query that takes
// two seconds to run; the rows are inserted and committed, and it goes on.
// A driver without a snapshot shows the new rows, as the manual says.
TEST_P(Conformance, RowsCommittedDuringACallAreNotInItsLaterSheets) {
    // WAL, so that SQLite takes a commit while the tool holds its read.
    source->Sql(std::string(Of({"PRAGMA journal_mode = WAL; ", "", ""})) +
                "DROP TABLE IF EXISTS snap; CREATE TABLE snap (v INTEGER); INSERT INTO snap VALUES (1), (2), (3);");
    // The first query goes on without end where the rows stream (its count
    // then stops after 10 s, the data set left with rows unread), and to
    // 200,000 rows through the two drivers that gather a whole result first.
    const char* first =
        Of({"WITH RECURSIVE n(i) AS (SELECT count(*) FROM snap UNION ALL SELECT i + 1 FROM n) SELECT i FROM n",
            "WITH RECURSIVE n(i) AS (SELECT count(*) FROM snap UNION ALL SELECT i + 1 FROM n) SELECT i FROM n",
            "SELECT seq + (SELECT count(*) FROM snap) FROM seq_1_to_1000000000",
            "WITH RECURSIVE n(i) AS (SELECT count(*) FROM snap UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
            "SELECT i FROM n",
            "WITH RECURSIVE n(i) AS (SELECT count(*) FROM snap UNION ALL SELECT i + 1 FROM n) SELECT i FROM n",
            "SELECT seq + (SELECT count(*) FROM snap) FROM seq_1_to_200000"});
    // What the sheet Count counts: 3 in one snapshot, 5 when its query reads
    // at its own moment. Every source here gives a snapshot, the
    // three drivers too (each offers REPEATABLE READ or SERIALIZABLE).
    const char* counted = Of({"3.0", "3.0", "3.0", "3.0", "3.0", "3.0"});
    // Where the first query streams, its data set is left with rows unread,
    // and the later queries still run in the snapshot's transaction.
    const bool leftUnread = GetParam() != OdbcSQLite && GetParam() != OdbcMariaDB;
    // The servers' isolation level, as their transaction sees it (also
    // through ODBC: the driver's REPEATABLE READ was chosen, not SERIALIZABLE).
    const char* level = Of({nullptr, "SELECT current_setting('transaction_isolation')", "SELECT @@tx_isolation"});
    testsupport::TempDir outDir;
    const std::string out = outDir.File("snap.xls");
    // Then a query that takes two seconds or more to run: the frozen tool
    // is surely short of the count, even where the first query was gathered
    // whole before the file began and is written out within a moment.
    const char* pause = Of({"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000000) "
                            "SELECT max(i) FROM n",
                            "SELECT pg_sleep(2)", "SELECT SLEEP(2)"});
    std::vector<std::string> argv = {XLSEXPORT, source->Argument(), out, "--sheet", "First", first, "--sheet",
                                     "Pause", pause, "--sheet", "Count", "SELECT count(*) AS n, max(v) AS top FROM snap"};
    if (level) argv.insert(argv.end(), {"--sheet", "Level", level});
    testsupport::RunningProgram tool(argv);
    bool writing = false;
    for (int i = 0; i < 60000 && !writing; ++i) {
        writing = !testsupport::ListFolder(outDir.Path()).empty();
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(::kill(tool.Pid(), SIGSTOP), 0);
    ASSERT_TRUE(writing) << "the tool never began its file";
    for (int i = 0; i < 30000 && ProcessState(tool.Pid()) != 'T'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ProcessState(tool.Pid()), 'T');
    source->Sql("INSERT INTO snap VALUES (4), (5);");
    ASSERT_EQ(::kill(tool.Pid(), SIGCONT), 0);
    const ProgramResult r = tool.Wait();
    ASSERT_EQ(r.status, 0) << r.err;
    std::printf("%s", r.err.c_str());
    // The first sheet was cut at the cap: the insertion came while it was read.
    EXPECT_NE(r.err.find(std::string("xlsexport: warning: sheet 'First': ") + (leftUnread ? "at least " : "")),
              std::string::npos)
        << r.err;

    const testsupport::ShownBook book = testsupport::ReadBookAsXlrdShows(out);
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), level ? 4u : 3u);
    const std::string count = CellText(book.sheets[2], 1, 0);
    std::printf("the sheet Count counts %s rows (3 before the insertion, 5 after)\n", count.c_str());
    EXPECT_EQ(count, counted);
    if (level) {
        std::printf("isolation level: %s\n", CellText(book.sheets[3], 1, 0).c_str());
        EXPECT_EQ(CellText(book.sheets[3], 1, 0), Of({"", "repeatable read", "REPEATABLE-READ"}));
    }
    // The rows are there for a call of its own.
    const std::string fresh = outDir.File("fresh.xls");
    ASSERT_EQ(RunTool({source->Argument(), fresh, "--sheet", "Count", "SELECT count(*) AS n FROM snap"}).status, 0);
    const testsupport::ShownBook after = testsupport::ReadBookAsXlrdShows(fresh);
    ASSERT_EQ(after.sheets.size(), 1u);
    EXPECT_EQ(CellText(after.sheets[0], 1, 0), "5.0");
}

// All or nothing: a query of a call that fails, at its start or at a row,
// leaves the earlier file as it was and no other; the message names its sheet.
TEST_P(Conformance, AFailingLaterQueryOfACallKeepsTheEarlierFile) {
    source->Sql("DROP TABLE IF EXISTS five; CREATE TABLE five (n INTEGER);"
                "INSERT INTO five VALUES (1); INSERT INTO five VALUES (2); INSERT INTO five VALUES (3);"
                "INSERT INTO five VALUES (4); INSERT INTO five VALUES (5);");
    struct Case {
        const char* label;
        PerSource query;
        PerSource saying;
    };
    const Case cases[] = {
        {"a missing table", Same("SELECT n FROM no_such_table"), Same("no_such_table")},
        {"an error at the third row",
         {"SELECT n, CASE WHEN n = 3 THEN abs(-9223372036854775807 - 1) END FROM five ORDER BY n",
          "SELECT n, 10 / (3 - n) FROM five ORDER BY n",
          "SELECT n, IF(n = 3, (SELECT 1 UNION SELECT 2), n) FROM five ORDER BY n"},
         {"integer overflow", "division by zero", "Subquery returns more than 1 row"}},
    };
    const std::string out = dir.File("kept.xls");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
        const ProgramResult r = RunTool({source->Argument(), out, "--sheet", "First", "SELECT n FROM five", "--sheet",
                                         "Second", Of(c.query), "--sheet", "Third", "SELECT n FROM five"});
        EXPECT_EQ(r.status, 1);
        ExpectOneLineSaying(r.err, Of(c.saying));
        EXPECT_EQ(r.err.rfind("xlsexport: Sheet 'Second': ", 0), 0u) << r.err;
        EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
        EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"kept.xls"});
    }
}

// A million rows stream: the tool's peak memory is that of ten thousand, and
// the rows past the worksheet's cap are counted in the warning.
TEST_P(Conformance, AMillionRowsInFlatMemoryWithTheRowsLeftOutWarned) {
    const char* million = Of({"WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < %) "
                              "SELECT n, 'row ' || n AS label FROM s",
                              "SELECT g AS n, 'row ' || g AS label FROM generate_series(1, %) g",
                              "SELECT seq AS n, concat('row ', seq) AS label FROM seq_1_to_%"});
    const auto rows = [&](const char* count) {
        std::string q = million;
        q.replace(q.find('%'), 1, count);
        return q;
    };
    // GNU time reports the tool's own peak; a sanitizer build's quarantine is
    // turned off so that memory in use is measured.
    const std::vector<std::string> env = {"ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0"};
    const auto peakKiB = [&](const std::string& query, const std::string& out, ProgramResult& r,
                             const std::vector<std::string>& options = {"--layout=classic"}) {
        const std::string rss = dir.File("rss");
        std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", rss, XLSEXPORT};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {source->Argument(), query, out});
        r = testsupport::RunProgram(argv, env);
        return std::stol(testsupport::ReadFileText(rss));
    };
    ProgramResult big, small;
    const long bigKiB = peakKiB(rows("1000000"), dir.File("million.xls"), big);
    ASSERT_EQ(big.status, 0) << big.err;
    // The rows past the cap are counted for 10 s at most: a slow machine (a
    // sanitized build, a busy one) may stop short and say "at least".
    const std::string wrote = testsupport::Wrote(dir.File("million.xls"), 65535), warning = "xlsexport: warning: ",
                      tail = " rows left out: the worksheet holds the first 65535\n";
    if (big.err.rfind(wrote + warning + "at least ", 0) == 0) {
        const std::string count = big.err.substr(wrote.size() + warning.size() + 9);
        EXPECT_EQ(count.size() - count.find(' '), tail.size()) << big.err;
        EXPECT_LT(std::stoul(count), 934465u) << big.err;
        EXPECT_EQ(big.err.substr(big.err.size() - tail.size()), tail);
    } else {
        EXPECT_EQ(big.err, wrote + warning + "934465" + tail);
    }
    const auto cells = testsupport::ParseCells(testsupport::ParseRecords(testsupport::ReadFileBytes(dir.File("million.xls"))));
    ASSERT_EQ(cells.size(), 2u * 65536u);
    EXPECT_EQ(cells.back().text, "row 65535");
    const long smallKiB = peakKiB(rows("10000"), dir.File("small.xls"), small);
    ASSERT_EQ(small.status, 0) << small.err;
    std::printf("peak memory: 1,000,000 rows %ld KiB, 10,000 rows %ld KiB\n", bigKiB, smallKiB);
    EXPECT_GT(smallKiB, 1000);  // a real figure
    // Two drivers hold a whole result, which no option of theirs changes
    // here: sqliteodbc while a transaction is open (its NoTXN=1 streams, but
    // then no rollback would undo a write it let through), and MariaDB's
    // 3.1 driver for every prepared statement (NO_CACHE=1 has no effect).
    if (GetParam() != OdbcSQLite && GetParam() != OdbcMariaDB) {
        EXPECT_LE(bigKiB - smallKiB, 2048);
    }

    // The workbook: every one of the million rows, in 16 sheets, and their
    // texts (each its own) in a shared string table, in flat memory too.
    ProgramResult bookBig, bookSmall;
    const long bookBigKiB = peakKiB(rows("1000000"), dir.File("million-book.xls"), bookBig, {"--split"});
    ASSERT_EQ(bookBig.status, 0) << bookBig.err;
    const long bookSmallKiB = peakKiB(rows("10000"), dir.File("small-book.xls"), bookSmall, {"--split"});
    ASSERT_EQ(bookSmall.status, 0) << bookSmall.err;
    std::printf("workbook peak memory: 1,000,000 rows %ld KiB, 10,000 rows %ld KiB\n", bookBigKiB, bookSmallKiB);
    if (GetParam() != OdbcSQLite && GetParam() != OdbcMariaDB) {
        EXPECT_LE(bookBigKiB - bookSmallKiB, 2048);
    }
    std::remove(dir.File("million-book.xls").c_str());

    // The .xlsx: the million rows in one sheet, their distinct texts spooled
    // as they come, within 1.5 times the peak of ten thousand.
    ProgramResult xlsxBig, xlsxSmall;
    const long xlsxBigKiB = peakKiB(rows("1000000"), dir.File("million.xlsx"), xlsxBig, {"-q"});
    ASSERT_EQ(xlsxBig.status, 0) << xlsxBig.err;
    const long xlsxSmallKiB = peakKiB(rows("10000"), dir.File("small.xlsx"), xlsxSmall, {"-q"});
    ASSERT_EQ(xlsxSmall.status, 0) << xlsxSmall.err;
    std::printf("xlsx peak memory: 1,000,000 rows %ld KiB, 10,000 rows %ld KiB\n", xlsxBigKiB, xlsxSmallKiB);
    if (GetParam() != OdbcSQLite && GetParam() != OdbcMariaDB) {
        EXPECT_LE(xlsxBigKiB, xlsxSmallKiB * 3 / 2);
    }
    const testsupport::ProgramResult extent =
        testsupport::RunProgram({"xlsx2csv", "-s", "1", dir.File("million.xlsx"), dir.File("million.csv")});
    ASSERT_EQ(extent.status, 0) << extent.err;
    const std::string csv = testsupport::ReadFileText(dir.File("million.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1000001);
    EXPECT_EQ(csv.substr(csv.rfind('\n', csv.size() - 2) + 1), "1000000,row 1000000\n");
    std::remove(dir.File("million.xlsx").c_str());
    std::remove(dir.File("million.csv").c_str());

    // The portable layout's cap.
    const ProgramResult portable =
        RunTool({"--layout=portable", source->Argument(), rows("20000"), dir.File("portable.xls")});
    EXPECT_EQ(portable.status, 0) << portable.err;
    EXPECT_EQ(portable.err, testsupport::Wrote(dir.File("portable.xls"), 16383) +
                                "xlsexport: warning: 3617 rows left out: the worksheet holds the first 16383\n");
}

// Ctrl-C or SIGTERM stops a query whose first row has not come yet.
TEST_P(Conformance, ASignalStopsAQueryThatIsWaitedOn) {
    const std::string out = dir.File("kept.xls");
    testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
    // No row for a minute or more (SQLite: counting to ten thousand million).
    const char* slow = Of({"WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 10000000000) "
                           "SELECT count(*) FROM s",
                           "SELECT pg_sleep(60)", "SELECT SLEEP(60)"});
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(status);
        testsupport::RunningProgram tool({XLSEXPORT, source->Argument(), slow, out});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto start = std::chrono::steady_clock::now();
        ::kill(tool.Pid(), signal);
        const ProgramResult r = tool.Wait();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
        EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"kept.xls"});
    }
}

// A server that stops answering mid-export (its processes stopped, as a hung
// host or a dead network would leave it): a stop still ends the tool within
// 10 s, the earlier file kept and the unfinished one removed; the first
// signal asks the server with a time limit, then shuts the connection down,
// a second one shuts it down at once. Through ODBC, which has no shutdown
// and whose drivers' cancel waits on the server, the tool ends without
// waiting for the driver, its unfinished file removed all the same. A file
// written in place (its folder takes no new files) is said to be gone.
TEST_P(Conformance, AStopEndsTheToolWhenTheServerNoLongerAnswers) {
    if (source->ServerPid() == 0) GTEST_SKIP() << "a file source has no server";
    const std::string kept = dir.File("kept.xls");
    const std::string locked = dir.File("locked"), inPlace = locked + "/kept.xls";
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    const std::string slow = Of({"", "SELECT g, pg_sleep(0.001) FROM generate_series(1, 100000) g",
                                 "SELECT seq, SLEEP(0.001) FROM seq_1_to_100000"});
    struct Case {
        const char* label;
        int signal, count, status;
        bool sheets;   // the several-sheet form: its queries in one snapshot
        bool inPlace;  // into a folder that takes no new files
    };
    for (const Case& c : {Case{"Ctrl-C", SIGINT, 1, 130, false, false},
                          Case{"Ctrl-C twice", SIGINT, 2, 130, false, false},
                          Case{"SIGTERM", SIGTERM, 1, 143, false, false},
                          Case{"Ctrl-C, two sheets", SIGINT, 1, 130, true, false},
                          Case{"Ctrl-C, written in place", SIGINT, 1, 4, false, true}}) {
        SCOPED_TRACE(c.label);
        const std::string out = c.inPlace ? inPlace : kept;
        const testsupport::Bytes earlier(300, 0x42);
        testsupport::WriteFileBytes(out, earlier);
        std::optional<testsupport::ImmutableFolder> immutable;
        if (c.inPlace) {
            immutable.emplace(locked);
            if (!immutable->Set()) {
                std::printf("skipped: cannot set the immutable attribute here\n");
                continue;
            }
        }
        // MariaDB's ODBC driver reads a whole result before it gives the first
        // row, so the file is there while a query waits only when an earlier
        // sheet has made it.
        const bool wholeResults = GetParam() == OdbcMariaDB;
        testsupport::RunningProgram tool(
            wholeResults ? std::vector<std::string>{XLSEXPORT, source->Argument(), out, "--sheet", "One", "SELECT 1",
                                                    "--sheet", "Slow", slow}
            : c.sheets   ? std::vector<std::string>{XLSEXPORT, source->Argument(), out, "--sheet", "Slow", slow,
                                                  "--sheet", "One", "SELECT 1"}
                         : std::vector<std::string>{XLSEXPORT, source->Argument(), slow, out});
        // Rows are coming once the unfinished file is there, or the file
        // written in place has been emptied (waited for up to a minute: a
        // busy machine starts the tool late).
        bool writing = false;
        for (int i = 0; i < 1200 && !writing; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            writing = c.inPlace ? testsupport::ReadFileBytes(out) != earlier
                                : testsupport::ListFolder(dir.Path()).size() > 2;
        }
        EXPECT_TRUE(writing);
        if (c.inPlace) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        testsupport::SignalProcessTree(source->ServerPid(), SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = std::chrono::steady_clock::now();
        // A tool that never ends is killed after a minute, so that the test ends.
        std::atomic<bool> ended{false};
        std::thread backstop([&] {
            for (int i = 0; i < 600 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!ended) ::kill(tool.Pid(), SIGKILL);
        });
        for (int i = 0; i < c.count; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::kill(tool.Pid(), c.signal);
        }
        const ProgramResult r = tool.Wait();
        const auto took = std::chrono::steady_clock::now() - start;
        ended = true;
        backstop.join();
        testsupport::SignalProcessTree(source->ServerPid(), SIGCONT);
        // runuser, when the server runs under it, stops itself with its child
        // and waits for a SIGCONT of its own.
        if (const int parent = testsupport::ParentProcess(source->ServerPid()); parent > 1) ::kill(parent, SIGCONT);
        // The server, awake again, would run the ended tool's query until it
        // next sent a row; ended now, so that no later case or test meets it.
        for (int i = 0; i < 20 && source->EndConnectionOf(slow); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::printf("%s: ended after %.1f s\n", c.label, std::chrono::duration<double>(took).count());
        EXPECT_LT(took, std::chrono::seconds(10));
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.inPlace) {
            // What the file holds now, in the one line.
            EXPECT_EQ(r.err.rfind("xlsexport: ", 0), 0u) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            EXPECT_NE(r.err.find("; " + out + " was "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(" (its folder takes no new files)"), std::string::npos) << r.err;
            EXPECT_EQ(testsupport::ListFolder(locked), std::vector<std::string>{"kept.xls"});
        } else {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(testsupport::ReadFileBytes(out), earlier);
        }
        EXPECT_EQ(testsupport::ListFolder(dir.Path()), (std::vector<std::string>{"kept.xls", "locked"}));
    }
}

// A server that takes the connection and never answers it (a hung host met
// at the connect, before any query runs to be stopped): a stop still ends
// the tool within 10 s, the earlier file kept.
TEST_P(Conformance, AStopEndsTheToolWhileItConnects) {
    if (GetParam() != PostgreSQL && GetParam() != MariaDB) GTEST_SKIP() << "a direct server source's case";
    testsupport::TempDir away;
    const std::string socketPath = away.Path() + (GetParam() == PostgreSQL ? "/.s.PGSQL.5432" : "/sock");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);  // taken by the system, never accepted nor answered
    const std::string out = dir.File("kept.xls");
    testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
    testsupport::RunningProgram tool({XLSEXPORT, source->Unreachable(away.Path()), "SELECT 1", out});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto start = std::chrono::steady_clock::now();
    ::kill(tool.Pid(), SIGINT);
    const ProgramResult r = tool.Wait();
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(listener);
    std::printf("ended after %.1f s\n", std::chrono::duration<double>(took).count());
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"kept.xls"});
}

// A server's connection errors: one line, where it tried, never the password.
TEST_P(Conformance, ConnectionErrorsNameTheServerAndShowNoPassword) {
    if (source->WrongPassword().empty()) GTEST_SKIP() << "a file source has no connection";
    const std::string out = dir.File("kept.xls");
    testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
    const ProgramResult away = RunTool({source->Unreachable(dir.Path()), "SELECT 1", out});
    EXPECT_EQ(away.status, 1);
    // Where it tried: the direct sources name it; through ODBC, the driver's diagnostics do.
    EXPECT_EQ(away.err.rfind(GetParam() < DirectCount ? "xlsexport: Cannot connect to " + dir.Path()
                                                       : "xlsexport: Cannot connect through ODBC: [",
                             0),
              0u)
        << away.err;
    const ProgramResult wrong = RunTool({source->WrongPassword(), "SELECT 1", out});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find(Of({"", "password authentication failed", "Access denied for user 'xlstest'"})),
              std::string::npos) << wrong.err;
    for (const ProgramResult* r : {&away, &wrong}) {
        EXPECT_EQ(r->err.find('\n'), r->err.size() - 1) << r->err;  // one line
        EXPECT_EQ(r->err.find("not-the-Pw"), std::string::npos) << r->err;
        EXPECT_EQ(r->err.find(source->Password()), std::string::npos) << r->err;
    }
    EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
}

// A client's message of several lines or parts is one line of whole
// sentences: libpq's two lines of a refused connection, PostgreSQL's detail
// and hint after its primary text (psql shows them as DETAIL and HINT; the
// drivers of ODBC pass on the primary text alone).
TEST_P(Conformance, AMessageOfSeveralPartsIsOneLineOfSentences) {
    if (source->WrongPassword().empty()) GTEST_SKIP() << "a file source has no connection";
    const std::string out = dir.File("kept.xls");
    testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
    // Nothing listens at port 1 of the loopback: the connection is refused at once.
    const char* pgRefused = "connection to server at \"127.0.0.1\", port 1 failed: Connection refused. Is the server "
                            "running on that host and accepting TCP/IP connections?";
    const struct {
        const char* label;
        PerSource sourceArgument;  // "": the source's own
        const char* query;
        // PostgreSQL's whole line after "xlsexport: "; for the others a part
        // of it ("": not asked of this source), their drivers' words vary
        // with their versions.
        PerSource said;
    } cases[] = {
        {"a refused connection",
         {"", "postgresql://xlstest:pw@127.0.0.1:1/xlstest", "mysql://xlstest:pw@127.0.0.1:1/xlstest", "",
          "odbc:Driver={PostgreSQL Unicode};Servername=127.0.0.1;Port=1;Database=xlstest;UID=xlstest;PWD=pw",
          "odbc:Driver={MariaDB Unicode};Server=127.0.0.1;Port=1;Database=xlstest;UID=xlstest;PWD=pw"},
         "SELECT 1",
         {"", "", "Cannot connect to 127.0.0.1/xlstest: Can't connect to server on '127.0.0.1'", "", pgRefused,
          "Can't connect to server on '127.0.0.1'"}},
        {"a query error with a detail", Same(""), "SELECT CAST('{1,2' AS INTEGER ARRAY)",
         {"", "malformed array literal: \"{1,2\". Detail: Unexpected end of input.", "", "",
          "malformed array literal: \"{1,2\". DETAIL: Unexpected end of input.", ""}},
        {"a query error with a hint", Same(""), "SELECT no_such_function(1)",
         {"", "function no_such_function(integer) does not exist. Hint: No function matches the given name and "
              "argument types. You might need to add explicit type casts.",
          "FUNCTION xlstest.no_such_function does not exist", "",
          "ERROR: function no_such_function(integer) does not exist", "FUNCTION xlstest.no_such_function does not exist"}},
    };
    std::string refusedLine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string argument = *Of(c.sourceArgument) ? Of(c.sourceArgument) : source->Argument();
        const ProgramResult r = RunTool({argument, c.query, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
        if (c.label == cases[0].label) {
            refusedLine = r.err;
        } else if (GetParam() == PostgreSQL) {
            EXPECT_EQ(r.err, std::string("xlsexport: ") + Of(c.said) + "\n");
        }
        if (*Of(c.said)) {
            EXPECT_NE(r.err.find(Of(c.said)), std::string::npos) << r.err;
        }
        EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
    }
    // libpq's own two lines, whichever way it is reached.
    if (GetParam() == PostgreSQL) {
        EXPECT_EQ(refusedLine, std::string("xlsexport: Cannot connect to 127.0.0.1/xlstest: ") + pgRefused + "\n");
    } else if (GetParam() == OdbcPostgreSQL) {
        EXPECT_EQ(refusedLine, std::string("xlsexport: Cannot connect through ODBC: [08001] ") + pgRefused + "\n");
    }
}

// The password may come from where the source's own client takes it.
TEST_P(Conformance, ThePasswordMayComeFromWhereTheClientTakesIt) {
    if (source->WithoutPassword().empty()) GTEST_SKIP() << "a file source has no password";
    const std::string out = dir.File("p.xls");
    for (const Source::PasswordWay& way : source->PasswordWays()) {
        SCOPED_TRACE(way.label);
        testsupport::TempDir home;
        std::vector<std::string> env = way.env;
        env.push_back("HOME=" + home.Path());
        if (!way.homeFile.empty()) {
            testsupport::WriteFileBytes(home.File(way.homeFile), testsupport::Bytes(way.homeText.begin(), way.homeText.end()));
            ::chmod(home.File(way.homeFile).c_str(), 0600);  // the clients ignore a file others may read
        }
        const ProgramResult r = RunTool({source->WithoutPassword(), "SELECT 1 AS one", out}, env);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // And without any, the server refuses.
    testsupport::TempDir empty;
    const ProgramResult none = RunTool({source->WithoutPassword(), "SELECT 1", out}, {"HOME=" + empty.Path()});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err.rfind("xlsexport: Cannot connect to ", 0), 0u) << none.err;
}

// The server ends the connection mid-export: the export fails with the
// server's message and the earlier file stays.
TEST_P(Conformance, AConnectionEndedMidExportKeepsTheEarlierFile) {
    if (source->WrongPassword().empty()) GTEST_SKIP() << "a file source has no connection";
    const std::string out = dir.File("kept.xls");
    testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
    const std::string slow = Of({"", "SELECT g, pg_sleep(0.001) FROM generate_series(1, 100000) g",
                                 "SELECT seq, SLEEP(0.001) FROM seq_1_to_100000"});
    testsupport::RunningProgram tool({XLSEXPORT, source->Argument(), slow, out});
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended = source->EndConnectionOf(slow);
    }
    const ProgramResult r = tool.Wait();
    EXPECT_TRUE(ended);
    EXPECT_EQ(r.status, 1);
    ExpectOneLineSaying(r.err, Of({"", "terminating connection due to administrator command",
                                   "Lost connection to server during query", "", "", ""}));
    EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"kept.xls"});
}

std::string SourceName(const ::testing::TestParamInfo<SourceIndex>& info) {
    static const char* const names[SourceCount] = {"SQLite", "PostgreSQL", "MariaDB",
                                                   "OdbcSQLite", "OdbcPostgreSQL", "OdbcMariaDB"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Sources, Conformance,
                         ::testing::Values(SQLite, PostgreSQL, MariaDB, OdbcSQLite, OdbcPostgreSQL, OdbcMariaDB),
                         SourceName);

// ---- the sources that run no query: a CSV or TSV table ----------------------

namespace {

void WriteText(const std::string& path, const std::string& text) {
    testsupport::WriteFileBytes(path, testsupport::Bytes(text.begin(), text.end()));
}

}  // namespace

// As every source's error in a row: a record that has a field too many
// stops the export at its line, the earlier file kept.
TEST(TableConformance, AnErrorAtTheThirdRowKeepsTheEarlierFile) {
    testsupport::TempDir dir;
    WriteText(dir.File("five.csv"), "n,m\n1,1\n2,2\n3,3,3\n4,4\n5,5\n");
    const std::string out = dir.File("kept.xls");
    testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
    const ProgramResult r = RunTool({dir.File("five.csv"), out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "xlsexport: " + dir.File("five.csv") + ", line 4: 3 fields where the heading has 2\n");
    EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), (std::vector<std::string>{"five.csv", "kept.xls"}));
}

// Ctrl-C or SIGTERM while the tool waits on a pipe that sends nothing more.
TEST(TableConformance, ASignalStopsAReadThatWaitsOnAPipe) {
    testsupport::TempDir dir;
    const std::string fifo = dir.File("rows"), out = dir.File("kept.xls");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(status);
        testsupport::RunningProgram tool({XLSEXPORT, "csv:" + fifo, out});
        // The open returns once the tool opened the pipe to read: its stop
        // handlers are in place by then.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        const char rows[] = "a,b\n1,2\n3,";
        ASSERT_EQ(::write(writer, rows, sizeof rows - 1), static_cast<ssize_t>(sizeof rows - 1));
        ::kill(tool.Pid(), signal);
        const ProgramResult r = tool.Wait();
        ::close(writer);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
        EXPECT_EQ(testsupport::ListFolder(dir.Path()), (std::vector<std::string>{"kept.xls", "rows"}));
    }
}

// A million rows within 1.5 times the peak memory of ten thousand, every
// one written (--split), and in the default form with the rest counted.
TEST(TableConformance, AMillionRowsInFlatMemory) {
    testsupport::TempDir dir;
    const auto make = [&](const std::string& name, int count) {
        std::string text = "n,label,day\n";
        for (int i = 1; i <= count; ++i) text += std::to_string(i) + ",row " + std::to_string(i) + ",2026-12-17\n";
        WriteText(dir.File(name), text);
    };
    make("million.csv", 1000000);
    make("small.csv", 10000);
    const std::vector<std::string> env = {"ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0"};
    const auto peakKiB = [&](const std::vector<std::string>& args, ProgramResult& r) {
        const std::string rss = dir.File("rss");
        std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", rss, XLSEXPORT};
        argv.insert(argv.end(), args.begin(), args.end());
        r = testsupport::RunProgram(argv, env);
        return std::stol(testsupport::ReadFileText(rss));
    };
    ProgramResult big, small;
    const long bigKiB = peakKiB({"--split", dir.File("million.csv"), dir.File("million.xls")}, big);
    ASSERT_EQ(big.status, 0) << big.err;
    EXPECT_NE(big.err.find("sheet Sheet16 (16975 records)"), std::string::npos) << big.err;
    const long smallKiB = peakKiB({"--split", dir.File("small.csv"), dir.File("small.xls")}, small);
    ASSERT_EQ(small.status, 0) << small.err;
    std::printf("peak memory: 1,000,000 rows %ld KiB, 10,000 rows %ld KiB\n", bigKiB, smallKiB);
    EXPECT_GT(smallKiB, 1000);  // a real figure
    EXPECT_LE(bigKiB * 2, smallKiB * 3);
    std::remove(dir.File("million.xls").c_str());

    ProgramResult capped;
    const long cappedKiB = peakKiB({dir.File("million.csv"), dir.File("capped.xls")}, capped);
    ASSERT_EQ(capped.status, 0) << capped.err;
    EXPECT_LE(cappedKiB * 2, smallKiB * 3);
    EXPECT_NE(capped.err.find("rows left out: the sheet holds the first 65535"), std::string::npos) << capped.err;
}

