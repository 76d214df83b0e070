// A data set over one query of a MySQL or MariaDB server, read row by row.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/DB.h"
#include "platform/Source.h"

struct st_mysql;
struct st_mysql_stmt;
struct st_mysql_bind;

namespace platform {

// Where a MySQL or MariaDB server is, from a URI
// mysql://[user[:password]@][host][:port][/database][?socket=PATH]
// (or mariadb://...); user, password and database percent-decoded.
struct TMariaDBAddress {
    String User, Password, Host, Database, Socket;
    unsigned Port = 0;           // 0: the client's default (3306)
    bool HasUser = false;
    bool HasPassword = false;

    // Raises Exception "Invalid MySQL URI: <why>", which never shows the password.
    static TMariaDBAddress Parse(const String& uri);
    // The server as messages name it: the socket, or the host.
    String Where() const;
};

// Connects as the mysql client does: what the URI leaves out (user, password,
// host, socket) comes from the client's option files (group [client], e.g.
// ~/.my.cnf) or MYSQL_PWD; no message ever shows the password. The
// connection speaks utf8mb4, whatever the server's default.
//
// The session is made read-only (so that a statement that commits by itself,
// such as CREATE TABLE, cannot write either) and the query runs once in a
// READ ONLY transaction, as a server-side prepared statement: one statement,
// each parameter bound as text to the next ?, never spliced into it. Rows
// stream from the server as the data set moves, so a result of any length is
// read in constant memory; the data set moves forward only.
//
// Fields: one per result column, named after it, its kind from the column's
// type: TINYINT(1) and BIT(1) Boolean; the other integer types, YEAR and the
// other BITs Integer (an unsigned BIGINT beyond 2^63 is text, every digit
// kept); FLOAT, DOUBLE Float; DECIMAL BCD; DATE Date; TIME Time; DATETIME,
// TIMESTAMP DateTime (a zero date such as 0000-00-00, and a TIME outside a
// day, is text); the binary string types Blob; CHAR, VARCHAR, TEXT, ENUM,
// SET, JSON and every other type String, in the server's text form.
//
// Raises Exception: "Cannot connect to <host or socket>/<database>: <reason>";
// the server's message when the query fails, at the start or on any row.
class TMariaDBDataSet : public TForwardDataSet {
public:
    TMariaDBDataSet(const String& uri, const String& sql, const TQueryParams& params = {});
    ~TMariaDBDataSet() override;

    TMariaDBDataSet(const TMariaDBDataSet&) = delete;
    TMariaDBDataSet& operator=(const TMariaDBDataSet&) = delete;

private:
    friend class TMariaDBSnapshot;
    struct Column;
    struct Close {
        Close() : owned(true) {}
        explicit Close(bool isOwned) : owned(isOwned) {}
        bool owned;  // false: a snapshot's connection, lent to one query
        void operator()(st_mysql* conn) const;
    };
    // Connected, the setup statements run in order, no query yet: as a
    // snapshot's, the connection it lends to its queries.
    TMariaDBDataSet(const String& uri, std::initializer_list<const char*> setup);
    // Runs sql on lender's connection, in the transaction it has begun; the
    // connection stays lender's and goes on after this query.
    TMariaDBDataSet(TMariaDBDataSet& lender, const String& sql, const TQueryParams& params);
    struct CloseStatement {
        void operator()(st_mysql_stmt* stmt) const;
    };
    void Execute(const String& sql, const TQueryParams& params);
    void BindColumns();
    void Fetch() override;
    // The row's values, from the buffers the columns are bound to.
    void Decode();
    TValue FieldValue(std::size_t column, bool asText, char* digits) const override;
    [[noreturn]] void FailWithStatement() const;

    TMariaDBAddress address_;
    std::unique_ptr<st_mysql, Close> conn_;               // declared first: closed last
    std::unique_ptr<st_mysql_stmt, CloseStatement> stmt_;
    std::vector<Column> columns_;
    std::vector<st_mysql_bind> binds_;  // where each column's value goes
    TMariaDBDataSet* lender_ = nullptr;      // whose connection this query runs on
    bool lost_ = false;  // (a lender's) its connection was shut down with a query's rows unread
    detail::TRunningQuery::TToken running_;  // declared after conn_: unregistered before it closes
};

// The MySQL and MariaDB source as a program offers it.
const TSourceKind& MariaDBSource();

}  // namespace platform
