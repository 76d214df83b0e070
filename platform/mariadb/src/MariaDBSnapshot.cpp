#include "platform/MariaDBSnapshot.h"

#include "platform/MariaDBDataSet.h"

namespace platform {

class TMariaDBSnapshot final : public TSnapshot {
public:
    explicit TMariaDBSnapshot(const String& uri)
        : connection_(uri, {"SET SESSION TRANSACTION READ ONLY", "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ",
                            "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY"}),
          taken_(std::chrono::system_clock::now()) {}

    // connection_'s destructor closes the connection: the server then rolls
    // the transaction back, and nothing here waits on it.
    ~TMariaDBSnapshot() override = default;

    TMariaDBSnapshot(const TMariaDBSnapshot&) = delete;
    TMariaDBSnapshot& operator=(const TMariaDBSnapshot&) = delete;

    std::unique_ptr<TDataSet> Query(const String& sql, const TQueryParams& params) override {
        detail::CheckSnapshotConnection(connection_.lost_);
        return std::unique_ptr<TDataSet>(new TMariaDBDataSet(connection_, sql, params));
    }

    std::chrono::system_clock::time_point Taken() const override { return taken_; }

private:
    TMariaDBDataSet connection_;  // runs no query itself: lends its connection to each
    std::chrono::system_clock::time_point taken_;
};

std::unique_ptr<TSnapshot> OpenMariaDBSnapshot(const String& uri) {
    return std::make_unique<TMariaDBSnapshot>(uri);
}

}  // namespace platform
