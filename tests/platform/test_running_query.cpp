// The one registration of a running query: a stop reaches the query only
// while it is registered, a polite cancel that cannot ask falls back to the
// shutdown, and a cancel under way keeps what it uses alive.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "platform/Source.h"

using platform::detail::TQueryStop;
using platform::detail::TRunningQuery;

namespace {

struct Counts {
    int cancels = 0, shutdowns = 0;
};

class FakeStop : public TQueryStop {
public:
    FakeStop(Counts& counts, bool canAsk) : counts_(counts), canAsk_(canAsk) {}
    bool Cancel(int) noexcept override { return ++counts_.cancels, canAsk_; }
    void ShutDown() noexcept override { ++counts_.shutdowns; }

private:
    Counts& counts_;
    bool canAsk_;
};

}  // namespace

TEST(RunningQuery, AStopReachesOnlyARegisteredQuery) {
    TRunningQuery running;
    Counts counts;
    {
        TRunningQuery::TToken token = running.Register(std::make_shared<FakeStop>(counts, true));
        running.Cancel(-1);
        EXPECT_EQ(counts.cancels, 1);
        EXPECT_EQ(counts.shutdowns, 0);  // it could ask: no shutdown
        running.ShutDown();
        EXPECT_EQ(counts.shutdowns, 1);
    }
    // The token is gone: nothing reaches the query.
    running.Cancel(-1);
    running.ShutDown();
    EXPECT_EQ(counts.cancels, 1);
    EXPECT_EQ(counts.shutdowns, 1);
}

TEST(RunningQuery, ACancelThatCannotAskShutsTheQueryDown) {
    TRunningQuery running;
    Counts counts;
    const TRunningQuery::TToken token = running.Register(std::make_shared<FakeStop>(counts, false));
    running.Cancel(-1);
    EXPECT_EQ(counts.cancels, 1);
    EXPECT_EQ(counts.shutdowns, 1);
}

TEST(RunningQuery, AnEarlierTokenDoesNotUnregisterALaterQuery) {
    TRunningQuery running;
    Counts first, second;
    TRunningQuery::TToken early = running.Register(std::make_shared<FakeStop>(first, true));
    const TRunningQuery::TToken late = running.Register(std::make_shared<FakeStop>(second, true));
    early.Reset();
    running.ShutDown();
    EXPECT_EQ(first.shutdowns, 0);
    EXPECT_EQ(second.shutdowns, 1);
    // A moved token unregisters once, from where it went.
    TRunningQuery::TToken moved = std::move(early);
    moved.Reset();
    running.ShutDown();
    EXPECT_EQ(second.shutdowns, 2);
}

// A cancel asking a server that does not answer neither keeps the data set
// from going (its token unregisters at once) nor loses what it uses.
TEST(RunningQuery, ACancelUnderWayOutlivesTheQuery) {
    class SlowStop : public TQueryStop {
    public:
        explicit SlowStop(std::shared_future<void> release) : release_(std::move(release)) {}
        bool Cancel(int) noexcept override {
            started.set_value();
            release_.wait();
            return true;
        }
        void ShutDown() noexcept override {}
        std::promise<void> started;

    private:
        std::shared_future<void> release_;
    };
    TRunningQuery running;
    std::promise<void> release;
    auto stop = std::make_shared<SlowStop>(release.get_future().share());
    std::future<void> started = stop->started.get_future();
    const std::weak_ptr<SlowStop> watch = stop;
    auto token = std::make_unique<TRunningQuery::TToken>(running.Register(std::move(stop)));
    std::thread cancelling([&] { running.Cancel(-1); });
    started.wait();
    token.reset();  // the data set goes while the cancel waits: it does not wait for it
    EXPECT_FALSE(watch.expired());  // the cancel still holds what it uses
    release.set_value();
    cancelling.join();
    EXPECT_TRUE(watch.expired());
}
