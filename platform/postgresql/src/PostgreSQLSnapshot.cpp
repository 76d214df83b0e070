#include "platform/PostgreSQLSnapshot.h"

#include "LibPQ.h"
#include "platform/PostgreSQLDataSet.h"

namespace platform {

class TPostgreSQLSnapshot final : public TSnapshot {
public:
    // REPEATABLE READ takes its snapshot at the transaction's first statement
    // that is not BEGIN: SELECT 1 makes that now. The savepoint is where each
    // later query starts from.
    explicit TPostgreSQLSnapshot(const String& uri)
        : connection_(uri, "SET DateStyle TO ISO, YMD; "
                           "BEGIN TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY; "
                           "SELECT 1; SAVEPOINT each_query"),
          taken_(std::chrono::system_clock::now()) {}

    // connection_'s destructor closes the connection: the server then rolls
    // the transaction back, and nothing here waits on it.
    ~TPostgreSQLSnapshot() override = default;

    TPostgreSQLSnapshot(const TPostgreSQLSnapshot&) = delete;
    TPostgreSQLSnapshot& operator=(const TPostgreSQLSnapshot&) = delete;

    std::unique_ptr<TDataSet> Query(const String& sql, const TQueryParams& params) override {
        detail::CheckSnapshotConnection(connection_.lost_);
        // After a query that failed or was stopped the transaction takes no
        // statement until it is undone to the savepoint; its snapshot stays.
        if (queries_ > 0) {
            connection_.row_.reset(libpq::Loaded().PQexec(connection_.conn_.get(), "ROLLBACK TO SAVEPOINT each_query"));
            if (libpq::Loaded().PQresultStatus(connection_.row_.get()) != PGRES_COMMAND_OK)
                connection_.FailWith(connection_.row_.get());
            connection_.row_.reset();
        }
        ++queries_;
        return std::unique_ptr<TDataSet>(new TPostgreSQLDataSet(connection_, sql, params));
    }

    std::chrono::system_clock::time_point Taken() const override { return taken_; }

private:
    TPostgreSQLDataSet connection_;  // runs no query itself: lends its connection to each
    std::chrono::system_clock::time_point taken_;
    unsigned queries_ = 0;
};

std::unique_ptr<TSnapshot> OpenPostgreSQLSnapshot(const String& uri) {
    return std::make_unique<TPostgreSQLSnapshot>(uri);
}

}  // namespace platform
