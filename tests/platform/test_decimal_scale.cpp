// The scale each source's fields tell (TField::DecimalScale): one table of
// declared column types and what each source makes of them, each database
// directly and through its ODBC driver, against throwaway servers the test
// starts itself and an SQLite file it makes.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

#include "MariaDbServer.h"
#include "PgServer.h"
#include "ToolSupport.h"
#include "platform/MariaDBDataSet.h"
#include "platform/ODBCDataSet.h"
#include "platform/PostgreSQLDataSet.h"
#include "platform/SQLiteDataSet.h"

using namespace platform;

namespace {

enum Source { SQLite, PostgreSQL, MariaDB, OdbcSQLite, OdbcPostgreSQL, OdbcMariaDB, SourceCount };
const char* const SourceNames[SourceCount] = {"SQLite",           "PostgreSQL",          "MariaDB",
                                              "ODBC over SQLite", "ODBC over PostgreSQL", "ODBC over MariaDB"};

// One column of the table: its declaration in each database (the column
// name first), or an expression of the query; and the scale each source
// tells, in Source order.
struct Column {
    const char* sqlite;
    const char* postgresql;
    const char* mariadb;
    std::array<int, SourceCount> scale;
};

// -1 where the type fixes no scale. Where a source differs, and why:
// - an expression (price * 2) has no declared type in SQLite nor a type
//   modifier in PostgreSQL, while MariaDB gives it the DECIMAL type of its
//   result (DECIMAL(15,2)) and so its scale;
// - MariaDB's DECIMAL without (p,s) is DECIMAL(10,0);
// - psqlodbc reports a numeric without modifier (the expression's too) by
//   the scale of the values it has read (2.00: 2), or as 6 decimal digits,
//   its default, when they show none (1): a field cannot tell either from a
//   declared scale;
// - sqliteodbc reports DECIMAL and NUMERIC columns as SQL_DOUBLE, a real.
const Column Columns[] = {
    {"price DECIMAL(12,2)", "price numeric(12,2)", "price DECIMAL(12,2)", {2, 2, 2, -1, 2, 2}},
    {"rate NUMERIC(10, 4)", "rate numeric(10,4)", "rate DECIMAL(10,4)", {4, 4, 4, -1, 4, 4}},
    {"whole DECIMAL(10)", "whole numeric(10)", "whole DECIMAL(10)", {0, 0, 0, -1, 0, 0}},
    {"wide NUMERIC(38,30)", "wide numeric(38,30)", "wide DECIMAL(38,30)", {30, 30, 30, -1, 30, 30}},
    {"free NUMERIC", "free numeric", "free DECIMAL", {-1, -1, 0, -1, 6, 0}},
    {"n INTEGER", "n integer", "n INT", {-1, -1, -1, -1, -1, -1}},
    {"r REAL", "r double precision", "r DOUBLE", {-1, -1, -1, -1, -1, -1}},
    {"s TEXT", "s text", "s VARCHAR(20)", {-1, -1, -1, -1, -1, -1}},
    {"price * 2", "price * 2", "price * 2", {-1, -1, 2, -1, 2, 2}},
};

// Makes the table in a database: the declared columns, and one row.
std::string CreateTable(const char* Column::*declaration) {
    std::string create = "CREATE TABLE scales (", values = "INSERT INTO scales VALUES (";
    const char* separator = "";
    for (const Column& column : Columns) {
        const std::string declared = column.*declaration;
        if (declared.find('*') != std::string::npos) continue;  // an expression of the query
        create += separator + declared;
        values += separator + std::string(declared.rfind("s ", 0) == 0 ? "'x'" : "1");
        separator = ", ";
    }
    return create + "); " + values + ");";
}

std::string SelectAll(const char* Column::*declaration) {
    std::string select = "SELECT ";
    const char* separator = "";
    for (const Column& column : Columns) {
        const std::string declared = column.*declaration;
        const bool expression = declared.find('*') != std::string::npos;
        select += separator + (expression ? declared : declared.substr(0, declared.find(' ')));
        separator = ", ";
    }
    return select + " FROM scales";
}

testsupport::PgServer& Pg() {
    static testsupport::PgServer server;
    static const bool made = (server.Sql(CreateTable(&Column::postgresql)), true);
    (void)made;
    return server;
}

testsupport::MariaDbServer& My() {
    static testsupport::MariaDbServer server;
    static const bool made = (server.Sql(CreateTable(&Column::mariadb)), true);
    (void)made;
    return server;
}

}  // namespace

TEST(DecimalScale, EachSourceTellsTheScaleItsColumnTypeDeclares) {
    testsupport::TempDir dir;
    const std::string file = dir.File("scales.db");
    testsupport::ExecuteSQLite(file, CreateTable(&Column::sqlite));
    const std::string odbcSQLite = "Driver={SQLite3};Database=" + file + ";StepAPI=1;NoCreat=1";
    const std::string odbcPg = "Driver={PostgreSQL Unicode};Servername=" + Pg().SocketDir() +
                               ";Database=xlstest;UseDeclareFetch=1;Fetch=1000;UID=xlstest;PWD=" + Pg().Password();
    const std::string odbcMy =
        "Driver={MariaDB Unicode};Socket=" + My().Socket() + ";Database=xlstest;UID=xlstest;PWD=" + My().Password();
    const std::function<std::unique_ptr<TDataSet>()> open[SourceCount] = {
        [&] { return std::make_unique<TSQLiteDataSet>(file, SelectAll(&Column::sqlite)); },
        [&] { return std::make_unique<TPostgreSQLDataSet>(Pg().Uri(), SelectAll(&Column::postgresql)); },
        [&] { return std::make_unique<TMariaDBDataSet>(My().Uri(), SelectAll(&Column::mariadb)); },
        [&] { return std::make_unique<TODBCDataSet>(odbcSQLite, SelectAll(&Column::sqlite)); },
        [&] { return std::make_unique<TODBCDataSet>(odbcPg, SelectAll(&Column::postgresql)); },
        [&] { return std::make_unique<TODBCDataSet>(odbcMy, SelectAll(&Column::mariadb)); },
    };
    for (int source = 0; source < SourceCount; ++source) {
        SCOPED_TRACE(SourceNames[source]);
        const std::unique_ptr<TDataSet> data = open[source]();
        ASSERT_EQ(data->FieldCount(), static_cast<int>(std::size(Columns)));
        for (int c = 0; c < data->FieldCount(); ++c) {
            SCOPED_TRACE(Columns[c].postgresql);
            EXPECT_EQ(data->Fields(c).DecimalScale(), Columns[c].scale[static_cast<std::size_t>(source)]);
        }
        // The value stays the number it is: only its format may follow the scale.
        ASSERT_FALSE(data->Eof());
        EXPECT_EQ(data->Fields(0).AsFloat(), 1.0);
    }
}

// PostgreSQL 15's negative scale (numeric(5,-2) rounds to hundreds) shows
// no decimals; a domain over numeric(8,3) is read as its base type.
TEST(DecimalScale, PostgreSQLNegativeScaleAndDomain) {
    Pg().Sql("CREATE DOMAIN money3 AS numeric(8,3)");
    TPostgreSQLDataSet data(Pg().Uri(), String("SELECT 12345::numeric(5,-2) AS hundreds, 1.5::money3 AS domain"));
    EXPECT_EQ(data.Fields(0).DecimalScale(), 0);
    EXPECT_EQ(data.Fields(1).DecimalScale(), 3);
}
