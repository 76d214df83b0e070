/*
 * Reads every row of a query through an ODBC driver, fetching blocks of up to RowArray rows into
 * arrays bound by column. Connecting, executing or fetching failures raise with the driver's first
 * diagnostic. Each value adds its first byte and its length indicator to a sum, and a zero sum
 * raises.
 */
#include "Floors.h"

#include <sql.h>
#include <sqlext.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace benchfloor {

namespace {

// Rows per SQLFetch. The driver writes how many came into fetched, which is fewer on the last
// block.
constexpr SQLULEN RowArray = 1024;

// Raises the first diagnostic record of a failed call.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (SQL_SUCCEEDED(rc)) return;
    // An SQLSTATE is five characters plus its terminator.
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    throw std::runtime_error(std::string(what) + ": [" + reinterpret_cast<char*>(state) + "] " +
                             reinterpret_cast<char*>(message));
}

}  // namespace

void ReadODBCRows(const std::string& connection, const char* sql) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    Check(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection.c_str())), SQL_NTS,
                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, "connect");
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLULEN fetched = 0;
    // Both attributes are set before the execute, so every fetch returns a block and reports its
    // row count in fetched.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(RowArray), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    Check(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS), SQL_HANDLE_STMT, stmt,
          "execute");
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);

    // Each column bound by column, in its own C type: integers and reals as
    // numbers, everything else as text.
    struct Column {
        SQLSMALLINT cType = SQL_C_CHAR;
        SQLLEN width = 0;
        std::vector<char> values;
        std::vector<SQLLEN> lengths;
    };
    std::vector<Column> bound(static_cast<std::size_t>(columns));
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
        SQLCHAR name[256];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(stmt, c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable);
        Column& column = bound[c - 1];
        switch (type) {
        case SQL_INTEGER: case SQL_SMALLINT: case SQL_TINYINT: case SQL_BIGINT:
            column.cType = SQL_C_SBIGINT;
            column.width = sizeof(SQLBIGINT);
            break;
        case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE:
            column.cType = SQL_C_DOUBLE;
            column.width = sizeof(double);
            break;
        default:
            // A text column's width is its size plus one for the terminator when the size is
            // between 1 and 255, else 256. A size of 20 takes 21 bytes a row, or 21504 bytes for
            // the 1024-row array.
            column.width = static_cast<SQLLEN>(size > 0 && size < 256 ? size + 1 : 256);
            break;
        }
        // Each column gets one contiguous array, with row r at r * width. This is the column-wise
        // layout SQLFetch fills by default.
        column.values.resize(static_cast<std::size_t>(column.width) * RowArray);
        column.lengths.resize(RowArray);
        SQLBindCol(stmt, c, column.cType, column.values.data(), column.width, column.lengths.data());
    }
    unsigned long long sum = 0;
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA) break;
        Check(rc, SQL_HANDLE_STMT, stmt, "fetch");
        // Only the first fetched rows of each array hold this block's values.
        for (const Column& column : bound)
            for (SQLULEN r = 0; r < fetched; ++r)
                sum += static_cast<unsigned char>(column.values[r * static_cast<std::size_t>(column.width)]) +
                       static_cast<unsigned long long>(column.lengths[r]);
    }
    // Handles are freed in reverse order of their making: statement, connection, environment.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    if (sum == 0) throw std::runtime_error("no rows read");
}

}  // namespace benchfloor
