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
struct sigaction earlierInt, earlierTerm;

void OnStopSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    StopSignal.compare_exchange_strong(none, signal);  // the first signal is the one that stopped
    const char byte = static_cast<char>(signal);
    // Non-blocking: a full pipe already holds a wake-up.
    if (const int fd = wakeFd.load(); fd >= 0) [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

TStopWatcher::TStopWatcher() {
    static_assert(std::atomic<int>::is_always_lock_free, "the handler reads an atomic");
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

// The last resort: the export's owners are held in a call that does not
// return, so their clean-up is done here and the process ends without them.
[[noreturn]] void EndAtOnce() noexcept {
    const platform::detail::TAbandonedFiles left = platform::detail::AbandonUnfinishedFiles();
    int status = 128 + StopSignal.load();
    if (!left.notes.empty()) {
        status = left.inPlace ? 4 : 1;  // as the export's own clean-up would report it
        try {
            const platform::String said = TStopped(StopSignal.load()).what() + left.notes;
            const platform::String line = "xlsexport: " + PrintableLine(said) + "\n";
            [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
        } catch (...) {
            // No memory for the line: the status still says it.
        }
    }
    ::_exit(status);
}

}  // namespace

void TStopWatcher::Stop() noexcept {
    CancelRunningQueries(abandon_[0]);
    pollfd abandoned{abandon_[0], POLLIN, 0};
    while (::poll(&abandoned, 1, -1) < 0 && errno == EINTR) {
    }
    ShutDownRunningQueries();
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
        if (Clock::now() >= lastResortAt) EndAtOnce();
    }
    // The export is over: a request still under way is no longer wanted.
    if (stopper.joinable()) {
        const char now = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(abandon_[1], &now, 1);
        stopper.join();
    }
}

}  // namespace xlsexport
