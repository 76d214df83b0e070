/*
 * Reads every row of a query from a MariaDB server over a local socket, either as text rows or as
 * a prepared statement's binary rows. Each value is folded into a sum, and a sum of zero raises
 * "no rows read". Both readers connect through ConnectBench, which raises the client's error
 * message when the login fails.
 */
#include "Floors.h"

#include <mysql.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace benchfloor {

namespace {

// Logs in as xlstest to the xlstest database, with the login's password, through the login's
// socket.
MYSQL* ConnectBench(const MariaDBLogin& server) {
    MYSQL* conn = mysql_init(nullptr);
    if (!mysql_real_connect(conn, nullptr, "xlstest", server.password.c_str(), "xlstest", 0,
                            server.socket.c_str(), 0))
        throw std::runtime_error(mysql_error(conn));
    return conn;
}

}  // namespace

void ReadMariaDBText(const MariaDBLogin& server, const char* sql) {
    MYSQL* conn = ConnectBench(server);
    if (mysql_real_query(conn, sql, std::strlen(sql)) != 0) throw std::runtime_error(mysql_error(conn));
    // mysql_use_result takes rows from the server as they are fetched instead of storing the whole
    // result first. The lengths give each field's byte length, and NULL fields are skipped.
    MYSQL_RES* result = mysql_use_result(conn);
    const unsigned fields = mysql_num_fields(result);
    unsigned long sum = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (unsigned f = 0; f < fields; ++f)
            if (row[f]) sum += static_cast<unsigned char>(row[f][0]) + lengths[f];
    }
    mysql_free_result(result);
    mysql_close(conn);
    if (sum == 0) throw std::runtime_error("no rows read");
}

void ReadMariaDBBinary(const MariaDBLogin& server, const char* sql) {
    MYSQL* conn = ConnectBench(server);
    MYSQL_STMT* stmt = mysql_stmt_init(conn);
    if (mysql_stmt_prepare(stmt, sql, std::strlen(sql)) != 0 || mysql_stmt_execute(stmt) != 0)
        throw std::runtime_error(mysql_stmt_error(stmt));
    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
    const unsigned fields = mysql_num_fields(meta);
    const MYSQL_FIELD* f = mysql_fetch_fields(meta);
    struct Value {
        long long integer = 0;
        double real = 0;
        char text[256];
        unsigned long length = 0;
        my_bool isNull = 0, error = 0;
    };
    // values and binds are sized once and never resized, so the addresses placed in each
    // MYSQL_BIND stay valid for every fetch.
    std::vector<Value> values(fields);
    std::vector<MYSQL_BIND> binds(fields);
    for (unsigned c = 0; c < fields; ++c) {
        MYSQL_BIND& b = binds[c];
        b = MYSQL_BIND{};
        b.is_null = &values[c].isNull;
        b.length = &values[c].length;
        b.error = &values[c].error;
        // LONG and LONGLONG columns land in a long long and DOUBLE in a double. Every other type
        // comes as text into a 256-byte buffer.
        if (f[c].type == MYSQL_TYPE_LONG || f[c].type == MYSQL_TYPE_LONGLONG) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &values[c].integer;
        } else if (f[c].type == MYSQL_TYPE_DOUBLE) {
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &values[c].real;
        } else {
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = values[c].text;
            b.buffer_length = sizeof values[c].text;
        }
    }
    // The metadata was needed only for the column types read in the loop above.
    mysql_free_result(meta);
    mysql_stmt_bind_result(stmt, binds.data());
    unsigned long sum = 0;
    while (mysql_stmt_fetch(stmt) == 0)
        for (const Value& v : values) sum += static_cast<unsigned long>(v.integer) + v.length + (v.real > 0);
    mysql_stmt_close(stmt);
    mysql_close(conn);
    if (sum == 0) throw std::runtime_error("no rows read");
}

}  // namespace benchfloor
