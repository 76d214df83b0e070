// The server sources' rows as an export reads them (CurrentValues, through
// the one table of values, no call per value) and as a field reads them: the
// same kind, text, number and date at every value, each database directly
// and through ODBC, against throwaway servers the test starts itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>

#include "MariaDbServer.h"
#include "PgServer.h"
#include "platform/MariaDBDataSet.h"
#include "platform/ODBCDataSet.h"
#include "platform/PostgreSQLDataSet.h"

using namespace platform;

// Every allocation of this process through operator new, counted: the rows
// of a source are read without any once its buffers have grown.
namespace {
std::atomic<long long> allocations{0};

void* CountedAlloc(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    allocations.fetch_add(1, std::memory_order_relaxed);
    return p;
}
}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

bool IsNumberKind(TFieldType kind) {
    return kind == ftSmallInt || kind == ftInteger || kind == ftFloat || kind == ftBCD || kind == ftLargeInt;
}

// Every value of data, read both ways; returns the fields' texts, row by
// row, for the checks of each source.
std::vector<std::vector<std::string>> ReadBothWays(TDataSet& data) {
    std::vector<std::vector<std::string>> texts;
    for (data.First(); !data.Eof(); data.Next()) {
        const TValue* row = data.CurrentValues();
        EXPECT_NE(row, nullptr);
        if (!row) break;
        texts.emplace_back();
        for (int c = 0; c < data.FieldCount(); ++c) {
            TField& field = data.Fields(c);
            const TValue& value = row[c];
            SCOPED_TRACE(field.FieldName() + " at row " + std::to_string(texts.size()));
            const TFieldType kind = values::KindOf(value, field.DataType());
            EXPECT_EQ(field.ValueKind(), kind);
            EXPECT_EQ(field.IsNull(), value.Form == TValueForm::Null);
            char digits[32];
            // A number's text is never what an export writes of it.
            if (!IsNumberKind(kind)) {
                EXPECT_EQ(field.AsStringView(), values::Text(value, field.DataType(), digits));
            }
            std::int64_t integer = 0;
            if (values::Integer(value, integer)) {
                EXPECT_EQ(field.AsInteger(), integer);
            } else {
                EXPECT_THROW(field.AsInteger(), Exception);
            }
            double number = 0;
            if (values::Float(value, number)) {
                EXPECT_EQ(field.AsFloat(), number);
            } else {
                EXPECT_THROW(field.AsFloat(), Exception);
            }
            TDateTime moment = -1, fieldMoment = -1;
            EXPECT_EQ(field.TryAsDateTime(fieldMoment), values::DateTime(value, kind, moment));
            EXPECT_EQ(fieldMoment, moment);
            texts.back().push_back(field.AsString());
        }
    }
    EXPECT_EQ(data.CurrentValues(), nullptr);
    return texts;
}

const char* const Rows = " (ord, i, big, r, f, d, b, dt, t, ts, s, digits) VALUES (1, 70000, 9007199254740993, 0.30000000000000004, 0.1, 12.25, true, '2026-12-16',"
                         " '08:30:00', '2026-12-16 08:30:00.125', 'caf\xC3\xA9', '007'),"
                         " (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)";
const String Select = "SELECT i, big, r, f, d, b, dt, t, ts, s, digits FROM kinds ORDER BY ord";

// What every source reads of the first row (a float4 or FLOAT as it shows).
void ExpectFirstRow(const std::vector<std::vector<std::string>>& texts, const std::string& boolean) {
    ASSERT_EQ(texts.size(), 2u);
    const std::vector<std::string> expected = {"70000",      "9007199254740993",        "0.30000000000000004",
                                               "0.1",        "12.25",                   boolean,
                                               "2026-12-16", "08:30:00",                "2026-12-16 08:30:00.125",
                                               "caf\xC3\xA9", "007"};
    EXPECT_EQ(texts[0], expected);
    EXPECT_EQ(texts[1], std::vector<std::string>(expected.size(), ""));
}

testsupport::PgServer& Pg() {
    static testsupport::PgServer server;
    static const bool made = (server.Sql(std::string("CREATE TABLE kinds (ord int, i int4, big int8, r float8, "
                                                     "f float4, d numeric(10,2), b bool, dt date, t time, "
                                                     "ts timestamp(3), s text, digits text); INSERT INTO kinds") +
                                         Rows),
                              true);
    (void)made;
    return server;
}

testsupport::MariaDbServer& My() {
    static testsupport::MariaDbServer server;
    static const bool made =
        (server.Sql(std::string("CREATE TABLE kinds (ord INT, i INT, big BIGINT, r DOUBLE, f FLOAT, "
                                "d DECIMAL(10,2), b BOOLEAN, dt DATE, t TIME, ts DATETIME(3), s VARCHAR(20), "
                                "digits VARCHAR(10), zero DATE, huge BIGINT UNSIGNED); INSERT INTO kinds") +
                    Rows + "; UPDATE kinds SET zero = '0000-00-00', huge = 18446744073709551615 WHERE ord = 1"),
         true);
    (void)made;
    return server;
}

}  // namespace

TEST(ServerCursor, PostgreSQLReadsItsRowOneWay) {
    TPostgreSQLDataSet data(Pg().Uri(), Select);
    ExpectFirstRow(ReadBothWays(data), "True");
}

TEST(ServerCursor, MariaDBReadsItsRowOneWay) {
    TMariaDBDataSet data(My().Uri(), Select);
    ExpectFirstRow(ReadBothWays(data), "True");
    // A zero date and an unsigned integer beyond 2^63 are their text.
    TMariaDBDataSet odd(My().Uri(), "SELECT zero, huge FROM kinds ORDER BY ord");
    ASSERT_FALSE(odd.Eof());
    EXPECT_EQ(odd.Fields(0).ValueKind(), ftString);
    EXPECT_EQ(odd.Fields(1).ValueKind(), ftString);
    EXPECT_EQ(ReadBothWays(odd)[0], (std::vector<std::string>{"0000-00-00", "18446744073709551615"}));
}

TEST(ServerCursor, ODBCReadsItsRowOneWay) {
    const std::string pg = "Driver={PostgreSQL Unicode};Servername=" + Pg().SocketDir() +
                           ";Database=xlstest;UseDeclareFetch=1;Fetch=1000;BoolsAsChar=0;UID=xlstest;PWD=" +
                           Pg().Password();
    TODBCDataSet throughPg(pg, Select);
    ExpectFirstRow(ReadBothWays(throughPg), "True");
    const std::string my =
        "Driver={MariaDB Unicode};Socket=" + My().Socket() + ";Database=xlstest;UID=xlstest;PWD=" + My().Password();
    TODBCDataSet throughMy(my, Select);
    ExpectFirstRow(ReadBothWays(throughMy), "1");  // MariaDB's driver reports a BOOLEAN as the TINYINT it is
}

// Reading a row allocates nothing in the data set: a row's values point into
// the client's or the driver's buffers, or into the data set's own, grown once
// (the first rows read grow them). Each source directly and through ODBC,
// with every kind of column, 3000 rows (ODBC's blocks of rows among them).
TEST(ServerCursor, RowsAreReadWithoutAnAllocationPerRow) {
    const String pgRows =
        "SELECT g AS i, g::int8 * 1000 AS big, g * 0.5::float8 AS r, (g * 0.25)::float4 AS f,"
        " (g * 0.01)::numeric(10,2) AS d, g % 2 = 0 AS b, DATE '2026-01-01' + g % 300 AS dt, TIME '08:30:00' AS t,"
        " TIMESTAMP '2026-12-16 08:30:00.125' AS ts, 'text ' || lpad(g::text, 6, '0') AS s,"
        " CASE WHEN g % 3 = 0 THEN NULL ELSE g END AS n FROM generate_series(1, 3000) g";
    const String myRows =
        "SELECT seq AS i, seq * 1000 AS big, seq * 0.5e0 AS r, CAST(seq * 0.25 AS FLOAT) AS f,"
        " CAST(seq * 0.01 AS DECIMAL(10,2)) AS d, seq % 2 = 0 AS b, DATE '2026-01-01' + INTERVAL (seq % 300) DAY AS dt,"
        " TIME '08:30:00' AS t, TIMESTAMP '2026-12-16 08:30:00.125' AS ts, CONCAT('text ', LPAD(seq, 6, '0')) AS s,"
        " CASE WHEN seq % 3 = 0 THEN NULL ELSE seq END AS n FROM seq_1_to_3000";
    const std::string odbcPg = "Driver={PostgreSQL Unicode};Servername=" + Pg().SocketDir() +
                               ";Database=xlstest;UseDeclareFetch=1;Fetch=1000;BoolsAsChar=0;UID=xlstest;PWD=" +
                               Pg().Password();
    const std::string odbcMy =
        "Driver={MariaDB Unicode};Socket=" + My().Socket() + ";Database=xlstest;UID=xlstest;PWD=" + My().Password();
    const struct {
        const char* label;
        std::function<std::unique_ptr<TDataSet>()> open;
    } sources[] = {
        {"PostgreSQL", [&] { return std::make_unique<TPostgreSQLDataSet>(Pg().Uri(), pgRows); }},
        {"MariaDB", [&] { return std::make_unique<TMariaDBDataSet>(My().Uri(), myRows); }},
        {"ODBC, psqlodbc", [&] { return std::make_unique<TODBCDataSet>(odbcPg, pgRows); }},
        {"ODBC, MariaDB's driver", [&] { return std::make_unique<TODBCDataSet>(odbcMy, myRows); }},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.label);
        const std::unique_ptr<TDataSet> data = source.open();
        data->First();
        std::uint64_t rows = 0, texts = 0;
        for (; !data->Eof() && rows < 100; data->Next()) ++rows;  // the buffers grow to the values' sizes
        const long long before = allocations.load();
        for (; !data->Eof(); data->Next()) {
            const TValue* row = data->CurrentValues();
            for (int c = 0; c < data->FieldCount(); ++c) texts += row[c].Text.size();
            ++rows;
        }
        const long long made = allocations.load() - before;
        EXPECT_EQ(rows, 3000u);
        EXPECT_GT(texts, 0u);
        EXPECT_EQ(made, 0) << "allocations while reading rows 101 to " << rows;
    }
}

// Through ODBC the rows come in blocks of bound columns: a REAL and a BIT in
// every row of a block read as the server holds them (MariaDB's driver lays a
// block's SQL_C_FLOAT values 8 bytes apart and leaves its SQL_C_BIT values
// unset, which read as every other value lost, past the buffer's end, and as NULLs).
TEST(ServerCursor, ODBCReadsARealAndABitInEveryRowOfABlock) {
    My().Sql("CREATE TABLE blocks (ord INT, f FLOAT, b BIT(1));"
             "INSERT INTO blocks SELECT seq, seq * 0.25, seq % 2 FROM seq_1_to_3000");
    const struct {
        const char* label;
        std::string connection, sql;
    } cases[] = {
        {"psqlodbc",
         "Driver={PostgreSQL Unicode};Servername=" + Pg().SocketDir() +
             ";Database=xlstest;UseDeclareFetch=1;Fetch=1000;BoolsAsChar=0;UID=xlstest;PWD=" + Pg().Password(),
         "SELECT (g * 0.25)::float4 AS f, g % 2 = 1 AS b FROM generate_series(1, 3000) g ORDER BY g"},
        {"MariaDB's driver",
         "Driver={MariaDB Unicode};Socket=" + My().Socket() + ";Database=xlstest;UID=xlstest;PWD=" + My().Password(),
         "SELECT f, b FROM blocks ORDER BY ord"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TODBCDataSet data(c.connection, c.sql);
        ASSERT_EQ(data.Fields(0).DataType(), ftFloat);
        ASSERT_EQ(data.Fields(1).DataType(), ftBoolean);
        int row = 0, wrong = 0;
        for (data.First(); !data.Eof(); data.Next()) {
            ++row;
            const bool right = !data.Fields(0).IsNull() && data.Fields(0).AsFloat() == row * 0.25 &&
                               data.Fields(1).AsString() == (row % 2 ? "True" : "False");
            if (!right && ++wrong <= 3)
                ADD_FAILURE() << "row " << row << ": " << data.Fields(0).AsString() << ", "
                              << data.Fields(1).AsString();
        }
        EXPECT_EQ(row, 3000);
        EXPECT_EQ(wrong, 0);
    }
}
