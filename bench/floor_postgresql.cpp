/*
 * Reads every row of "SELECT * FROM t" from PostgreSQL one row at a time, summing first bytes and
 * lengths; a zero sum raises.
 */
#include "Floors.h"

#include <libpq-fe.h>

#include <stdexcept>

namespace benchfloor {

void ReadPostgreSQLRows(const std::string& uri) {
    PGconn* conn = PQconnectdb(uri.c_str());
    // Single-row mode must be set right after sending, before any result is taken.
    if (PQstatus(conn) != CONNECTION_OK || !PQsendQuery(conn, "SELECT * FROM t") || !PQsetSingleRowMode(conn))
        throw std::runtime_error(PQerrorMessage(conn));
    long long sum = 0;
    while (PGresult* result = PQgetResult(conn)) {
        if (PQresultStatus(result) == PGRES_SINGLE_TUPLE)
            for (int c = 0; c < PQnfields(result); ++c) sum += PQgetvalue(result, 0, c)[0] + PQgetlength(result, 0, c);
        PQclear(result);
    }
    PQfinish(conn);
    if (sum == 0) throw std::runtime_error("no rows read");
}

}  // namespace benchfloor
