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
// A query that the shutdown has not ended within this long is held in a
// client library's call that does not return (ODBC has no shutdown, and a
// driver's cancel may wait on a server that no longer answers): the process
// then removes its unfinished files and ends without unwinding.
inline constexpr std::chrono::seconds LastResortTime{2};

// Catches SIGINT and SIGTERM while it exists. The first signal asks the
// running query to stop (the server asked over a connection of its own,
// with a time limit); a second one, or PoliteStopTime without an end, shuts
// the query's connection down so that the read waiting on it returns, and
// gives up asking; LastResortTime after that the process ends with the
// status of what holds, said in one line: 128 + the signal when the earlier
// files stay; 0 when the export's files had all taken their names and their
// folders were synced, 3 when a folder's sync had not ended; 5 when only some
// parts took their names (a mixed set); 1 when an unfinished file could not
// be removed; 4 when the file was written in place. The watching
// thread, which never waits on a client library, and the one that asks and
// shuts down are its own: joined by its destructor, which puts the earlier
// handlers back.
class TStopWatcher {
public:
    // Raises Exception when it cannot make its pipe.
    TStopWatcher();
    ~TStopWatcher();
    TStopWatcher(const TStopWatcher&) = delete;
    TStopWatcher& operator=(const TStopWatcher&) = delete;

private:
    void Watch();
    // The stopping thread: asks the running queries to stop, then, once the
    // stop is to end at once, shuts them down.
    void Stop() noexcept;

    int wake_[2] = {-1, -1};     // the handler writes a byte per signal, the destructor a 0
    int abandon_[2] = {-1, -1};  // readable once the stop is to end at once
    std::atomic<bool> stopperDone_{false};  // Stop() has returned
    std::thread watcher_;
};

}  // namespace xlsexport
