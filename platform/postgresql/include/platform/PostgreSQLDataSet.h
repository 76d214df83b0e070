// A data set over one query of a PostgreSQL server, read row by row.
#pragma once

#include <memory>
#include <vector>

#include "platform/DB.h"
#include "platform/Source.h"

struct pg_conn;
struct pg_result;

namespace platform {

// Connects with a libpq connection URI (postgresql://... or postgres://...);
// a password comes only from where libpq takes it (the URI, PGPASSWORD,
// ~/.pgpass, a service file) and no message ever shows it.
//
// The query runs once, in a READ ONLY transaction that is rolled back at the
// end, as one statement of the extended protocol; each parameter is bound by
// position ($1, $2, ...) as text, never spliced into it. Rows arrive one at a
// time (single-row mode), so a result of any length is read in constant memory;
// the data set moves forward only.
//
// Fields: one per result column, named after it, its kind from the column's
// type: int2 SmallInt; int4, oid Integer; int8 Integer (its 64-bit value);
// float4, float8 Float; numeric BCD; bool Boolean ("True"/"False"); date Date;
// time, timetz Time; timestamp, timestamptz DateTime; bytea Blob; every other
// type String. Values are the server's text form.
//
// Raises Exception: "Cannot connect to <host or socket>/<database>: <reason>";
// the server's message when the query fails, at the start or on any row
// (one line, e.g. 'relation "nope" does not exist').
class TPostgreSQLDataSet : public TForwardDataSet {
public:
    TPostgreSQLDataSet(const String& uri, const String& sql, const TQueryParams& params = {});
    ~TPostgreSQLDataSet() override;

    TPostgreSQLDataSet(const TPostgreSQLDataSet&) = delete;
    TPostgreSQLDataSet& operator=(const TPostgreSQLDataSet&) = delete;

private:
    friend class TPostgreSQLSnapshot;
    struct Finish {
        Finish() : owned(true) {}
        explicit Finish(bool isOwned) : owned(isOwned) {}
        bool owned;  // false: a snapshot's connection, lent to one query
        void operator()(pg_conn* conn) const;
    };
    // Connected (its text UTF-8), setup run (one or more statements), no
    // query yet: as a snapshot's, the connection it lends to its queries.
    TPostgreSQLDataSet(const String& uri, const char* setup);
    // Runs sql on lender's connection, in the transaction it has begun; the
    // connection stays lender's and goes on after this query.
    TPostgreSQLDataSet(TPostgreSQLDataSet& lender, const String& sql, const TQueryParams& params);
    // Sends sql with params, registers its stop and reads the first row.
    void Start(const String& sql, const TQueryParams& params);
    // On a lent connection, the query stopped and its rows left dropped
    // within a time limit; false when the server did not end it in time.
    bool StopOnLentConnection() noexcept;
    struct Clear {
        void operator()(pg_result* result) const;
    };
    void Fetch() override;
    // Takes the next result: a row, the end, or an error (raised).
    void NextResult();
    // The row's values: the server's text of each, as libpq holds it.
    void Decode();
    [[noreturn]] void FailWith(pg_result* result) const;

    std::unique_ptr<pg_conn, Finish> conn_;
    std::unique_ptr<pg_result, Clear> row_;  // the current row
    std::vector<TValueForm> forms_;          // how each column's value is held
    String uri_;                             // for a cancel's own connection
    TPostgreSQLDataSet* lender_ = nullptr;   // whose connection this query runs on
    bool lost_ = false;  // (a lender's) its connection was shut down with a query's rows unread
    detail::TRunningQuery::TToken running_;  // declared after conn_: unregistered before it closes
};

// The PostgreSQL source as a program offers it.
const TSourceKind& PostgreSQLSource();

}  // namespace platform
