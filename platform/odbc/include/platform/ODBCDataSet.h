// A data set over one query through ODBC (unixODBC's driver manager and any
// driver: SQL Server through FreeTDS, Oracle, the warehouses, PostgreSQL,
// MariaDB, SQLite, ...), read a block of rows at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/DB.h"
#include "platform/Source.h"

namespace platform {

// Connects with an ODBC connection string ("DSN=name;UID=...",
// "Driver={...};Server=...;..."), handed to SQLDriverConnect as it stands, so
// DSNs from odbc.ini work as they do for isql; no message shows a PWD value.
//
// The connection asks for read-only access, makes the session read-only by
// the database's own setting where it knows the database (MySQL, MariaDB,
// PostgreSQL, SQLite), and runs the query in a transaction that is rolled
// back at the end, so a driver that ignores the read-only request still
// changes nothing that lasts, unless the database commits by itself. Each parameter is bound as text to the next ?, never spliced in.
// Rows are fetched in blocks into buffers bound by column (at most a few MiB
// in all), so the data set's own memory stays flat at any row count; a
// result with a column of unbounded length is read a row at a time. Text is
// read as wide characters (UTF-16) and converted to UTF-8, which does not
// depend on the driver's or the locale's narrow character set.
//
// Fields: one per result column, named after it, its kind from the SQL type:
// TINYINT, SMALLINT, INTEGER, BIGINT Integer (a BIGINT beyond 2^53 by its
// digits, as every source); REAL, FLOAT, DOUBLE Float; DECIMAL, NUMERIC
// BCD; BIT Boolean; DATE, TIME, TIMESTAMP Date, Time, DateTime; the binary
// types Blob; the character types and every other type String.
//
// Raises Exception: "Cannot connect through ODBC: <diagnostics>"; the
// driver's diagnostic records, on one line with their state codes, for
// every other failure.
class TODBCDataSet : public TForwardDataSet {
public:
    TODBCDataSet(const String& connectionString, const String& sql, const TQueryParams& params = {});
    ~TODBCDataSet() override;

    TODBCDataSet(const TODBCDataSet&) = delete;
    TODBCDataSet& operator=(const TODBCDataSet&) = delete;

private:
    friend class TODBCSnapshot;
    struct Column;
    // A handle of the driver manager, freed by its owner.
    struct Handle {
        explicit Handle(short handleType) : type(handleType) {}
        ~Handle();
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        short type;
        void* handle = nullptr;
        bool owned = true;  // false: a snapshot's connection, lent to one query
    };
    // A connection's handle: once connected, its transaction rolled back
    // and the connection ended before the handle is freed.
    struct Connection : Handle {
        Connection();
        ~Connection();
        bool connected = false;
    };
    // Connected, read-only where it can be, autocommit off, no query yet: as
    // a snapshot's, the connection it lends to its queries.
    explicit TODBCDataSet(const String& connectionString);
    // Runs sql on lender's connection, in its transaction; the connection
    // stays lender's and goes on after this query.
    TODBCDataSet(TODBCDataSet& lender, const String& sql, const TQueryParams& params);
    void MakeSessionReadOnly();
    void Execute(const String& sql, const TQueryParams& params);
    void DescribeColumns();
    // The next row: the block's next, or the next block's first.
    void Fetch() override;
    void FetchBlock();
    // The current row's values, from the block's buffers.
    void Decode();
    TValue FieldValue(std::size_t column, bool asText, char* digits) const override;
    void ReadUnbound();
    [[noreturn]] void Fail(short handleType, void* handle, const String& what) const;

    std::vector<String> secrets_;  // every PWD value, masked in messages
    String dbms_;                  // the database's name, as the driver gives it (SQL_DBMS_NAME)
    Handle env_;    // declared first: freed last
    Connection dbc_;
    Handle stmt_;
    std::vector<Column> columns_;
    unsigned long blockRows_ = 1;     // rows per fetch
    unsigned long fetched_ = 0;       // rows in the block
    unsigned long row_ = 0;           // the current one among them
    unsigned long long rowsBefore_ = 0;  // rows of the earlier blocks
    bool bound_ = true;               // false: each value read by SQLGetData
    struct StatementStop;                    // the stop's hold on stmt_, retired before it is freed
    std::shared_ptr<StatementStop> stop_;
    detail::TRunningQuery::TToken running_;  // declared after stmt_: unregistered before it is freed
};

// The ODBC source as a program offers it.
const TSourceKind& ODBCSource();

}  // namespace platform
