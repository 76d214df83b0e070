// The server sources' rows as an export reads them (CurrentValues, through
// the one table of values, no call per value) and as a field reads them: the
// same kind, text, number and date at every value, each database directly
// and through ODBC, against throwaway servers the test starts itself.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "MariaDbServer.h"
#include "PgServer.h"
#include "platform/MariaDBDataSet.h"
#include "platform/ODBCDataSet.h"
#include "platform/PostgreSQLDataSet.h"

using namespace platform;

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
