// xlsexport against a real PostgreSQL server that this program starts and
// stops itself: kinds, NULLs, parameters, errors, a million rows in flat
// memory, a connection killed mid-export, and a stop by signal.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#include "PgServer.h"
#include "TestSupport.h"
#include "ToolSupport.h"

using testsupport::ProgramResult;
using testsupport::XlrdDate;
using testsupport::XlrdNumber;
using testsupport::XlrdText;

namespace {

class XlsExportPostgreSQL : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        try {
            server = std::make_unique<testsupport::PgServer>();
        } catch (const std::exception& e) {
            startError = e.what();
        }
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override {
        ASSERT_TRUE(server) << "the PostgreSQL server did not start: " << startError;
    }

    static std::unique_ptr<testsupport::PgServer> server;
    static std::string startError;
    testsupport::TempDir dir;
};

std::unique_ptr<testsupport::PgServer> XlsExportPostgreSQL::server;
std::string XlsExportPostgreSQL::startError;

}  // namespace

TEST_F(XlsExportPostgreSQL, EveryKindReadsBackWithItsType) {
    server->Sql(R"(
        CREATE TABLE kinds (s int2, i int4, o oid, b int8, f4 float4, f8 float8, n numeric, ok bool,
            d date, t time, tz timetz, ts timestamp, tstz timestamptz, bin bytea, tx text,
            vc varchar(10), ch char(4), nm name, id uuid, js json, jb jsonb);
        INSERT INTO kinds VALUES (-2, 70000, 7, 9007199254740993, 0.5, -0.125, 12.25, true,
            '2026-12-16', '08:30:00', '08:30:00+02', '2026-12-16 08:30:00', '2026-12-16 08:30:00+00',
            '\x00ff', 'Größe café', 'vc', 'ab', 'nm', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11',
            '{"a": 1}', '{"b": [1, 2]}');
        INSERT INTO kinds (s) VALUES (NULL);
    )");
    const std::string out = dir.File("kinds.xls");
    const ProgramResult r = testsupport::RunTool({server->Uri(), "SELECT * FROM kinds ORDER BY s NULLS LAST", out},
                                 {"PGTZ=UTC"});
    ASSERT_EQ(r.status, 0) << r.err;
    const char* names[] = {"s", "i", "o", "b", "f4", "f8", "n", "ok", "d", "t", "tz",
                           "ts", "tstz", "bin", "tx", "vc", "ch", "nm", "id", "js", "jb"};
    const std::string values[] = {
        XlrdNumber(1, 0, "-2.0"), XlrdNumber(1, 1, "70000.0"), XlrdNumber(1, 2, "7.0"),
        XlrdText(1, 3, "9007199254740993"),  // beyond 2^53: every digit kept, as text
        XlrdNumber(1, 4, "0.5"), XlrdNumber(1, 5, "-0.125"), XlrdNumber(1, 6, "12.25"),
        // Dates and times are dates, at the wall-clock time the server shows.
        XlrdText(1, 7, "True"), XlrdDate(1, 8, "46372.0"), XlrdDate(1, 9, "0.3541666666666667"),
        XlrdDate(1, 10, "0.3541666666666667"), XlrdDate(1, 11, "46372.354166666664"),
        XlrdDate(1, 12, "46372.354166666664"),
        "",  // bytea: an empty cell
        XlrdText(1, 14, "Gr\xF6\xDF" "e caf\xE9"),  // in code page 1252
        XlrdText(1, 15, "vc"), XlrdText(1, 16, "ab  "),
        XlrdText(1, 17, "nm"), XlrdText(1, 18, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"),
        XlrdText(1, 19, "{\"a\": 1}"), XlrdText(1, 20, "{\"b\": [1, 2]}")};
    std::vector<std::string> expected = {"SHEET\t1\t3\t21"};
    static_assert(std::size(names) == std::size(values));
    for (std::size_t c = 0; c < std::size(names); ++c) {
        expected.push_back(XlrdText(0, static_cast<int>(c), names[c]));
        if (!values[c].empty()) expected.push_back(values[c]);
    }
    // Row 2 is all NULL: empty cells, which the reader does not list.
    std::vector<std::string> got = testsupport::ReadWithXlrd(out);
    EXPECT_EQ(got, expected);
}

TEST_F(XlsExportPostgreSQL, ParametersAreBoundNeverSpliced) {
    server->Sql("CREATE TABLE people (id int, name text); INSERT INTO people VALUES (1, 'O''Brien'), (2, 'Ann');");
    const std::string out = dir.File("p.xls");
    const ProgramResult hit = testsupport::RunTool({server->Uri(), "SELECT id FROM people WHERE name = $1 AND id > $2", out,
                                    "O'Brien", "0"});
    ASSERT_EQ(hit.status, 0) << hit.err;
    EXPECT_EQ(testsupport::ReadWithXlrd(out),
              (std::vector<std::string>{"SHEET\t1\t2\t1", XlrdText(0, 0, "id"), XlrdNumber(1, 0, "1.0")}));
    const ProgramResult sly = testsupport::RunTool({server->Uri(), "SELECT id FROM people WHERE name = $1", out,
                                    "x'; DROP TABLE people; --"});
    ASSERT_EQ(sly.status, 0) << sly.err;
    EXPECT_EQ(testsupport::ReadWithXlrd(out), (std::vector<std::string>{"SHEET\t1\t1\t1", XlrdText(0, 0, "id")}));
    EXPECT_EQ(server->Sql("SELECT count(*) FROM people"), "2\n");
}

TEST_F(XlsExportPostgreSQL, ErrorsAreOneLineShowNoPasswordAndTouchNoFile) {
    server->Sql("CREATE TABLE IF NOT EXISTS stock (n int); INSERT INTO stock VALUES (1);");
    const std::string out = dir.File("kept.xls");
    testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
    const std::string host = server->SocketDir();
    const std::string wrongPassword = "postgresql://xlstest:not-the-Pw@/xlstest?host=" + host;
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string start;  // the message starts so
    } cases[] = {
        {"server not running", {"postgresql://xlstest:pw@/xlstest?host=" + dir.Path(), "SELECT 1", out},
         "Cannot connect to " + dir.Path() + "/xlstest: connection to server on socket"},
        {"wrong password", {wrongPassword, "SELECT 1", out},
         "Cannot connect to " + host + "/xlstest: connection to server on socket"},
        {"unknown database", {server->Uri("nodb"), "SELECT 1", out},
         "Cannot connect to " + host + "/nodb: connection to server on socket"},
        {"syntax error", {server->Uri(), "SELEC 1", out}, "syntax error at or near \"SELEC\""},
        {"unknown table", {server->Uri(), "SELECT * FROM nope", out}, "relation \"nope\" does not exist"},
        {"a statement that writes", {server->Uri(), "DELETE FROM stock", out},
         "cannot execute DELETE in a read-only transaction"},
        {"two statements", {server->Uri(), "SELECT 1; DELETE FROM stock", out},
         "cannot insert multiple commands into a prepared statement"},
        {"too few parameters", {server->Uri(), "SELECT $1::int + $2::int", out, "1"},
         "bind message supplies 1 parameters, but prepared statement \"\" requires 2"},
        {"too many parameters", {server->Uri(), "SELECT 1", out, "1"},
         "bind message supplies 1 parameters, but prepared statement \"\" requires 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult r = testsupport::RunTool(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("xlsexport: " + c.start, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
        EXPECT_EQ(r.err.find(server->Password()), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("not-the-Pw"), std::string::npos) << r.err;
        EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
    }
    EXPECT_NE(testsupport::RunTool({wrongPassword, "SELECT 1", out}).err.find("password authentication failed"), std::string::npos);
    EXPECT_EQ(server->Sql("SELECT count(*) FROM stock"), "1\n");  // nothing deleted
    // The password may come from the environment instead of the URI.
    EXPECT_EQ(testsupport::RunTool({server->Uri("xlstest", false), "SELECT 1", out}, {"PGPASSWORD=" + server->Password()}).status, 0);
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"kept.xls"});
}

TEST_F(XlsExportPostgreSQL, AMillionRowsKeepTheFirst65535InFlatMemory) {
    server->Sql("CREATE TABLE million AS SELECT g AS n, 'row ' || g AS label FROM generate_series(1, 1000000) g;"
                "CREATE TABLE tenthousand AS SELECT * FROM million WHERE n <= 10000;");
    const std::string out = dir.File("million.xls");
    // GNU time reports the tool's own peak (a process spawned from this one
    // would count this one's memory too).
    const std::string rssBig = dir.File("rss-big"), rssSmall = dir.File("rss-small");
    // A sanitizer build holds freed memory in quarantine: measure memory in use.
    const std::vector<std::string> env = {"ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0"};
    const ProgramResult big = testsupport::RunProgram(
        {"/usr/bin/time", "-f", "%M", "-o", rssBig, XLSEXPORT, "--layout=classic", server->Uri(), "SELECT n, label FROM million ORDER BY n", out},
        env);
    ASSERT_EQ(big.status, 0) << big.err;
    EXPECT_EQ(big.err, "xlsexport: warning: 934465 rows left out: the worksheet holds the first 65535\n");
    const auto cells = testsupport::ParseCells(testsupport::ParseRecords(testsupport::ReadFileBytes(out)));
    ASSERT_EQ(cells.size(), 2u * 65536u);
    EXPECT_EQ(cells.back().text, "row 65535");

    const ProgramResult small = testsupport::RunProgram(
        {"/usr/bin/time", "-f", "%M", "-o", rssSmall, XLSEXPORT, "--layout=classic", server->Uri(), "SELECT n, label FROM tenthousand ORDER BY n",
         dir.File("s.xls")},
        env);
    ASSERT_EQ(small.status, 0) << small.err;
    auto kib = [](const std::string& file) {
        const testsupport::Bytes b = testsupport::ReadFileBytes(file);
        return std::stol(std::string(b.begin(), b.end()));
    };
    const long bigKiB = kib(rssBig), smallKiB = kib(rssSmall);
    std::printf("peak memory: 1,000,000 rows %ld KiB, 10,000 rows %ld KiB\n", bigKiB, smallKiB);
    EXPECT_GT(smallKiB, 1000);  // a real figure
    EXPECT_LE(bigKiB - smallKiB, 2048);
}

TEST_F(XlsExportPostgreSQL, AConnectionEndedMidExportKeepsTheEarlierFile) {
    const std::string out = dir.File("kept.xls");
    testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
    const std::string slow = "SELECT g, pg_sleep(0.001) FROM generate_series(1, 100000) g";
    testsupport::RunningProgram tool({XLSEXPORT, server->Uri() + "&application_name=victim", slow, out});
    // Terminate its backend from another connection once it is running.
    std::string ended;
    for (int i = 0; i < 100 && ended != "t\n"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended = server->Sql("SELECT coalesce(bool_or(pg_terminate_backend(pid)), false) FROM pg_stat_activity "
                            "WHERE application_name = 'victim'");
    }
    const ProgramResult r = tool.Wait();
    EXPECT_EQ(ended, "t\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "xlsexport: terminating connection due to administrator command\n");
    EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"kept.xls"});
}

TEST_F(XlsExportPostgreSQL, ASignalStopsEvenAQueryThatIsWaitedOn) {
    const std::string out = dir.File("kept.xls");
    testsupport::WriteFileBytes(out, testsupport::Bytes(300, 0x42));
    // No row arrives for a minute: the signal cancels the query on the server.
    testsupport::RunningProgram tool({XLSEXPORT, server->Uri(), "SELECT pg_sleep(60)", out});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = std::chrono::steady_clock::now();
    ::kill(tool.Pid(), SIGTERM);
    const ProgramResult r = tool.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(r.status, 143);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::Bytes(300, 0x42));
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), std::vector<std::string>{"kept.xls"});
}
