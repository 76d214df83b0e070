#include "platform/SQLiteSnapshot.h"

#include <sqlite3.h>

#include "platform/SQLiteDataSet.h"

namespace platform {

namespace {

constexpr int BusyTimeoutMs = 5000;  // as a single query waits

class TSQLiteSnapshot final : public TSnapshot {
public:
    explicit TSQLiteSnapshot(const String& databaseFile) : fileName_(databaseFile) {
        if (databaseFile.empty()) OpenFailed("no file name given");
        // A file name, never a URI nor ":memory:", as for a single query.
        const String path = databaseFile.front() == '/' ? databaseFile : "./" + databaseFile;
        const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const String reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            OpenFailed(reason);
        }
        sqlite3_busy_timeout(db_, BusyTimeoutMs);
        // BEGIN (deferred) takes no lock; the first read does, and from it on
        // every statement of the transaction sees the database as it was then.
        int step = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        if (step == SQLITE_OK) step = sqlite3_exec(db_, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
        if (step != SQLITE_OK) {
            const String reason = sqlite3_errmsg(db_);
            sqlite3_close(db_);
            if (step == SQLITE_BUSY || step == SQLITE_LOCKED)
                throw Exception("The database " + fileName_ + " is busy: another program kept it locked for " +
                                std::to_string(BusyTimeoutMs / 1000) + " seconds");
            OpenFailed(reason);
        }
        taken_ = std::chrono::system_clock::now();
    }

    ~TSQLiteSnapshot() override {
        // Nothing was written: the end of the transaction only lets go of the
        // read lock. close_v2 waits for a data set still open, if any.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
    }

    TSQLiteSnapshot(const TSQLiteSnapshot&) = delete;
    TSQLiteSnapshot& operator=(const TSQLiteSnapshot&) = delete;

    std::unique_ptr<TDataSet> Query(const String& sql, const TQueryParams& params) override {
        return std::make_unique<TSQLiteDataSet>(db_, fileName_, sql, params);
    }

    std::chrono::system_clock::time_point Taken() const override { return taken_; }

private:
    [[noreturn]] void OpenFailed(const String& reason) const {
        throw Exception("Cannot open database " + fileName_ + ": " + reason);
    }

    String fileName_;
    sqlite3* db_ = nullptr;
    std::chrono::system_clock::time_point taken_;
};

}  // namespace

std::unique_ptr<TSnapshot> OpenSQLiteSnapshot(const String& databaseFile) {
    return std::make_unique<TSQLiteSnapshot>(databaseFile);
}

}  // namespace platform
