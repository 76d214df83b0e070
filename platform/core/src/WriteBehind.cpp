// The threads that write and sync a stream's full buffers behind it (FileStreamParts.h).
#include <cerrno>

#include "FileStreamParts.h"

namespace platform::detail {

TWriteBehind::TWriteBehind(int fd, unsigned char* spare) : fd_(fd), spare_(spare), syncing_([this] { Sync(); }) {
    try {
        writing_ = std::thread([this] { Write(); });
    } catch (...) {
        Finish();  // the syncing thread is ended and joined before the error goes on
        throw;
    }
}

TWriteBehind::~TWriteBehind() { Finish(); }

int TWriteBehind::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (writing_.joinable()) writing_.join();
    if (syncing_.joinable()) syncing_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void TWriteBehind::Fail(int error) {
    if (error_ == 0) error_ = error;
}

void TWriteBehind::Write() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A buffer handed over is written even when told to stop: the file keeps whole buffers.
        changed_.wait(lock, [this] { return size_ > 0 || stop_; });
        if (size_ == 0) return;
        const unsigned char* data = spare_;
        const std::size_t count = size_;
        lock.unlock();
        const int failure = WriteAll(data, count);
        lock.lock();
        Fail(failure);
        size_ = 0;
        ++written_;
        changed_.notify_all();
    }
}

void TWriteBehind::Sync() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return written_ > synced_ || stop_; });
        if (stop_) return;  // what is left, the file's own sync takes
        const std::uint64_t covered = written_;
        lock.unlock();
        int failure = 0;
        if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) failure = errno;
        lock.lock();
        Fail(failure);
        synced_ = covered;
    }
}

int TWriteBehind::WriteAll(const unsigned char* data, std::size_t count) const {
    for (std::size_t done = 0; done < count;) {
        const ssize_t n = ::write(fd_, data + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return -1;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int TWriteBehind::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return size_ == 0; });
    return error_;
}

void TWriteBehind::Hand(unsigned char*& buffer, std::size_t count) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(buffer, spare_);
        size_ = count;
    }
    changed_.notify_all();
}

}  // namespace platform::detail
