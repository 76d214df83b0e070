// The floors of the database exports: a query's rows read through the
// source's own client library the plain way and thrown away, each value
// touched. An export cannot be faster than its floor; the benchmark gives
// each export's time as a multiple of it. Each floor is also a program of its
// own (floor_main.cpp), linked to its client library alone, so that the
// whole-process lines compare programs that start alike.
#pragma once

#include <string>

namespace benchfloor {

// SQLite: "SELECT * FROM t" stepped through, every column read as what it
// holds, with the memory map the data set uses.
void ReadSQLiteRows(const std::string& path);

// PostgreSQL: "SELECT * FROM t" in single-row mode, as the data set reads
// it, every value's text touched.
void ReadPostgreSQLRows(const std::string& uri);

// ODBC: the query's rows fetched in blocks of 1024 through the driver named
// in the connection string, each column bound in its own C type (integers
// and reals as numbers, the rest as text).
void ReadODBCRows(const std::string& connection, const char* sql);

// MariaDB, in the two plain ways: the text protocol streamed
// (mysql_use_result), and a prepared statement streamed into buffers of each
// column's own type (the binary protocol, as the data set reads). The faster
// of the two is the floor.
struct MariaDBLogin {
    std::string socket, password;
};
void ReadMariaDBText(const MariaDBLogin& server, const char* sql);
void ReadMariaDBBinary(const MariaDBLogin& server, const char* sql);

}  // namespace benchfloor
