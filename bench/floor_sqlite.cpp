/*
 * Steps through every row of "SELECT * FROM t" in a read-only SQLite database. Integers and
 * truncated reals are added to a sum; any other value adds its first byte plus its byte count. A
 * zero sum raises.
 */
#include "Floors.h"

#include <sqlite3.h>

#include <stdexcept>

namespace benchfloor {

void ReadSQLiteRows(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // Lets SQLite read up to 1 GiB of the file through a memory map.
    sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &stmt, nullptr);
    const int columns = sqlite3_column_count(stmt);
    long long sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        for (int c = 0; c < columns; ++c) switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER: sum += sqlite3_column_int64(stmt, c); break;
            case SQLITE_FLOAT: sum += static_cast<long long>(sqlite3_column_double(stmt, c)); break;
            default: sum += sqlite3_column_text(stmt, c)[0] + sqlite3_column_bytes(stmt, c); break;
            }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (sum == 0) throw std::runtime_error("no rows read");
}

}  // namespace benchfloor
