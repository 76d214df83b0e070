// The thread that writes a stream's full buffers behind it (FileStreamParts.h).
#include <cerrno>

#include "FileStreamParts.h"

namespace platform::detail {

TWriteBehind::TWriteBehind(int fd, unsigned char* spare) : fd_(fd), spare_(spare), thread_([this] { Run(); }) {}

TWriteBehind::~TWriteBehind() {
    {
        // The buffer it holds is written first: the file keeps whole buffers.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return size_ == 0; });
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TWriteBehind::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return size_ > 0 || stop_; });
        if (size_ == 0) return;
        const unsigned char* data = spare_;
        const std::size_t count = size_;
        lock.unlock();
        int failure = WriteAll(data, count);
        if (failure == 0 && ::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) failure = errno;
        lock.lock();
        if (error_ == 0) error_ = failure;
        size_ = 0;
        changed_.notify_all();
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
