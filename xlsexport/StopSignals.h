// Ctrl-C and SIGTERM: the handler only records the signal and wakes a thread
// of the tool's own, which stops the running query (a stop may take a
// connection of its own, which no handler may do).
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace xlsexport {

// A stop asked politely ends the query within this long, or its connection
// is shut down.
inline constexpr std::chrono::seconds PoliteStopTime{5};

// Catches SIGINT and SIGTERM while it exists. The first signal asks the
// running query to stop (the server asked over a connection of its own,
// with a time limit); a second one, or PoliteStopTime without an end, shuts
// the query's connection down so that the read waiting on it returns, and
// gives up asking. The watching thread, and the one that asks the server,
// are its own: joined by its destructor, which puts the earlier handlers
// back.
class TStopWatcher {
public:
    // Raises Exception when it cannot make its pipe.
    TStopWatcher();
    ~TStopWatcher();
    TStopWatcher(const TStopWatcher&) = delete;
    TStopWatcher& operator=(const TStopWatcher&) = delete;

private:
    void Watch();

    int wake_[2] = {-1, -1};     // the handler writes a byte per signal, the destructor a 0
    int abandon_[2] = {-1, -1};  // readable once the stop is to end at once
    std::thread watcher_;
};

}  // namespace xlsexport
