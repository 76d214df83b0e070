#include "StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include "Sources.h"
#include "WatchedDataSet.h"
#include "platform/SysUtils.h"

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

void TStopWatcher::Watch() {
    using Clock = std::chrono::steady_clock;
    std::thread polite;  // asks the server to stop; joined before Watch returns
    constexpr Clock::time_point never = Clock::time_point::max();
    Clock::time_point shutDownAt = never;
    int signals = 0;
    for (bool ending = false; !ending;) {
        int timeout = -1;
        if (shutDownAt != never)
            timeout = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(shutDownAt - Clock::now()).count() + 1));
        pollfd wake{wake_[0], POLLIN, 0};
        if (::poll(&wake, 1, timeout) < 0 && errno != EINTR) break;
        int arrived = 0;
        char bytes[64];
        for (ssize_t n; (n = ::read(wake_[0], bytes, sizeof bytes)) > 0;)
            for (ssize_t i = 0; i < n; ++i) {
                if (bytes[i] == 0) ending = true;
                else ++arrived;
            }
        if (arrived > 0 && signals == 0) {
            try {
                polite = std::thread(CancelRunningQueries, abandon_[0]);
                shutDownAt = Clock::now() + PoliteStopTime;
            } catch (const std::system_error&) {
                ShutDownRunningQueries();  // no thread to ask the server with: the query ends now
            }
        }
        signals += arrived;
        if ((signals >= 2 && arrived > 0) || (shutDownAt != never && Clock::now() >= shutDownAt)) {
            const char now = 1;
            [[maybe_unused]] const ssize_t ignored = ::write(abandon_[1], &now, 1);  // never read: stays readable
            ShutDownRunningQueries();
            shutDownAt = never;
        }
    }
    // The export is over: a request still under way is no longer wanted.
    if (polite.joinable()) {
        const char now = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(abandon_[1], &now, 1);
        polite.join();
    }
}

}  // namespace xlsexport
