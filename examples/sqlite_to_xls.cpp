// Exports the result of one query of an SQLite database to a worksheet file:
//
//   sqlite_to_xls DATABASE QUERY WORKSHEET [PARAMETER ...]
//
// The database is opened read-only. Each PARAMETER is bound, as text, to the
// query's next placeholder (?, ?NNN or :name), never spliced into the query.
// The first row of the worksheet holds the column names; at most 65535 rows
// of the result follow. Exit status: 0 when written, 1 on an error (its
// message on standard error), 2 on a wrong command line.
#include <cstdio>
#include <vector>

#include "XLSFile.h"
#include "platform/SQLiteDataSet.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "Usage: %s DATABASE QUERY WORKSHEET [PARAMETER ...]\n",
                     argc > 0 ? argv[0] : "sqlite_to_xls");
        return 2;
    }
    try {
        std::vector<platform::TFieldValue> params;
        for (int i = 4; i < argc; ++i) params.emplace_back(platform::String(argv[i]));
        platform::TSQLiteDataSet query(argv[1], argv[2], params);
        xlsfile::DataSetToXLS(query, argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
