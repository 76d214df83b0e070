// Helpers of the tests that run the exporter tool and of those that make
// SQLite databases for it: one way each.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

// Runs SQL on a database file that the test makes (read-write).
inline void ExecuteSQLite(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// The line after a wrong command line's message, pointing to the help.
inline const std::string TryHelp = "Try 'xlsexport --help' for more information.\n";

// What the tool says of a file it wrote: "xlsexport: wrote out.xls (2 records)".
inline std::string Wrote(const std::string& file, unsigned long long records) {
    return "xlsexport: wrote " + file + " (" + std::to_string(records) + (records == 1 ? " record)\n" : " records)\n");
}

#ifdef XLSEXPORT
// Runs xlsexport with these arguments and extra environment entries.
inline ProgramResult RunTool(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), XLSEXPORT);
    return RunProgram(args, env);
}
#endif

}  // namespace testsupport
