#include "StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include "Messages.h"
#include "Sources.h"
#include "WatchedDataSet.h"
#include "platform/SysUtils.h"
#include "platform/detail/UnfinishedFiles.h"

namespace xlsexport {

std::atomic<int> StopSignal{0};

namespace {

// The write end of the watcher's pipe, for the handler (-1: none watches).
std::atomic<int> wakeFd{-1};
// Handlers between their read of wakeFd and the end of their write: the pipe
// is closed only once none is, so that a handler running on another thread
// while the watcher ends never writes to a descriptor closed (or reused) meanwhile.
std::atomic<int> handlersWriting{0};
struct sigaction earlierInt, earlierTerm;

void OnStopSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    StopSignal.compare_exchange_strong(none, signal);  // the first signal is the one that stopped
    const char byte = static_cast<char>(signal);
    handlersWriting.fetch_add(1);  // before the read: the destructor's wait then sees it
    // Non-blocking: a full pipe already holds a wake-up.
    if (const int fd = wakeFd.load(); fd >= 0) [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    handlersWriting.fetch_sub(1);
    errno = savedErrno;
}

}  // namespace

TStopWatcher::TStopWatcher() {
    static_assert(std::atomic<int>::is_always_lock_free, "the handler uses atomics");
    const auto closePipes = [this] {
        for (int fd : {wake_[0], wake_[1], abandon_[0], abandon_[1]})
            if (fd >= 0) ::close(fd);
    };
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(abandon_, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        closePipes();
        throw platform::Exception("Cannot make a pipe: " + platform::String(std::strerror(error)));
    }
    try {
        watcher_ = std::thread([this] { Watch(); });
    } catch (...) {
        closePipes();
        throw;
    }
    wakeFd.store(wake_[1]);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &earlierInt);
    sigaction(SIGTERM, &action, &earlierTerm);
}

TStopWatcher::~TStopWatcher() {
    sigaction(SIGINT, &earlierInt, nullptr);
    sigaction(SIGTERM, &earlierTerm, nullptr);
    wakeFd.store(-1);
    // A handler already running (on any thread) may still hold the descriptor:
    // its one non-blocking write ends soon, and the pipe closes after it.
    while (handlersWriting.load() != 0) std::this_thread::yield();
    // The end: a 0 byte, written blocking-free; a full pipe is read on by
    // the watcher, which then finds the 0.
    const char end = 0;
    while (::write(wake_[1], &end, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
        pollfd room{wake_[1], POLLOUT, 0};
        ::poll(&room, 1, 100);
    }
    watcher_.join();
    for (int fd : {wake_[0], wake_[1], abandon_[0], abandon_[1]}) ::close(fd);
}

namespace {

// The status of what a stop that cannot unwind leaves, as the export's own
// clean-up would report it: 4 after a file written in place; 0 when every
// file of the export took its name and its folder was synced (the stop came
// after the save: what holds is "written"); 3 when one took its name before
// its folder's sync ended; 1 when some parts took their names and the rest
// were given up, or a file could not be removed; else 128 + the signal (the
// earlier files kept).
int LastResortStatus(const platform::detail::TAbandonedFiles& left, int signal) noexcept {
    if (left.inPlace) return 4;
    if (left.namedCount > 0 && left.removed == 0) return left.namedUnsynced ? 3 : 0;
    if (left.namedCount > 0) return 5;  // the first parts new, the rest the earlier ones: a mixed set
    if (!left.notes.empty()) return 1;
    return 128 + signal;
}

// "; out.xls was already written" and the like: what the line adds to the stop.
platform::String LastResortWords(const platform::detail::TAbandonedFiles& left) {
    if (left.namedCount == 0) return left.notes;
    const bool one = left.namedCount == 1;
    if (left.removed > 0)
        return "; " + left.named + (one ? " was" : " were") + " already replaced, the other parts not: the set is mixed" +
               left.notes;
    if (left.namedUnsynced)
        return "; " + left.named +
               (one ? " had already taken its name, but its folder's sync had not ended: the new file may"
                    : " had already taken their names, but their folder's sync had not ended: the new files may") +
               " not survive a power cut" + left.notes;
    return "; " + left.named + (one ? " was" : " were") + " already written" + left.notes;
}

// The last resort: the export's owners are held in a call that does not
// return, so their clean-up is done here and the process ends without them.
[[noreturn]] void EndAtOnce() noexcept {
    const platform::detail::TAbandonedFiles left = platform::detail::AbandonUnfinishedFiles();
    const int signal = StopSignal.load();
    try {
        if (const platform::String words = LastResortWords(left); !words.empty()) {
            const platform::String line = "xlsexport: " + PrintableLine(TStopped(signal).what() + words) + "\n";
            [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
        }
    } catch (...) {
        // No memory for the line: the status still says it.
    }
    ::_exit(LastResortStatus(left, signal));
}

}  // namespace

void TStopWatcher::Stop() noexcept {
    CancelRunningQueries(abandon_[0]);
    pollfd abandoned{abandon_[0], POLLIN, 0};
    while (::poll(&abandoned, 1, -1) < 0 && errno == EINTR) {
    }
    ShutDownRunningQueries();
    stopperDone_.store(true);
}

void TStopWatcher::Watch() {
    using Clock = std::chrono::steady_clock;
    std::thread stopper;  // asks the server, then shuts down; joined before Watch returns
    constexpr Clock::time_point never = Clock::time_point::max();
    Clock::time_point shutDownAt = never, lastResortAt = never;
    const auto shutDown = [&] {
        const char now = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(abandon_[1], &now, 1);  // never read: stays readable
        if (!stopper.joinable()) ShutDownRunningQueries();  // no thread to do it
        shutDownAt = never;
        lastResortAt = Clock::now() + LastResortTime;
    };
    int signals = 0;
    for (bool ending = false; !ending;) {
        int timeout = -1;
        if (const Clock::time_point next = std::min(shutDownAt, lastResortAt); next != never)
            timeout = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1));
        pollfd wake{wake_[0], POLLIN, 0};
        if (::poll(&wake, 1, timeout) < 0 && errno != EINTR) break;
        int arrived = 0;
        char bytes[64];
        for (ssize_t n; (n = ::read(wake_[0], bytes, sizeof bytes)) > 0;)
            for (ssize_t i = 0; i < n; ++i) {
                if (bytes[i] == 0) ending = true;
                else ++arrived;
            }
        if (ending) break;  // the export is over, however it ended
        if (arrived > 0 && signals == 0) {
            try {
                stopper = std::thread([this] { Stop(); });
                shutDownAt = Clock::now() + PoliteStopTime;
            } catch (const std::system_error&) {
                shutDown();  // no thread to ask the server with: the query ends now
            }
        }
        signals += arrived;
        if ((signals >= 2 && arrived > 0 && lastResortAt == never) || Clock::now() >= shutDownAt) shutDown();
        if (Clock::now() >= lastResortAt) {
            // A stopper that is done is joined (it waits on nothing now); one
            // held in a driver's call is left to the end of the process.
            if (stopper.joinable() && stopperDone_.load()) stopper.join();
            EndAtOnce();
        }
    }
    // The export is over: a request still under way is no longer wanted.
    if (stopper.joinable()) {
        const char now = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(abandon_[1], &now, 1);
        stopper.join();
    }
}

}  // namespace xlsexport
