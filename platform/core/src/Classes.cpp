#include "platform/Classes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

String SystemReason(int err) { return std::strerror(err); }

}  // namespace

TFileStream::TFileStream(const String& fileName, TFileMode mode)
    : fileName_(fileName), buffer_(new unsigned char[BufferSize]) {
    const int flags = mode == TFileMode::fmCreate ? (O_RDWR | O_CREAT) : O_WRONLY;
    fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC, 0666);
    // No sharing: a second stream on the same file is refused, not interleaved.
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) {
        if (mode == TFileMode::fmCreate) throw EFCreateError(fileName);
        throw EFOpenError(fileName);
    }
}

TFileStream::~TFileStream() {
    try {
        Flush();
    } catch (...) {
        // A destructor runs on error paths too; the first error has been raised already.
    }
    ::close(fd_);
}

void TFileStream::WriteThrough(const unsigned char* data, std::size_t count,
                               std::size_t& done) {
    while (done < count) {
        const ssize_t n = ::write(fd_, data + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EWriteError(fileName_, SystemReason(errno));
        if (n == 0) throw EWriteError(fileName_, "the system accepted no bytes");
        done += static_cast<std::size_t>(n);
    }
}

void TFileStream::Flush() {
    if (used_ == 0) return;
    std::size_t done = 0;
    try {
        WriteThrough(buffer_.get(), used_, done);
    } catch (...) {
        // Keep what the system did not take, so nothing is written twice.
        std::memmove(buffer_.get(), buffer_.get() + done, used_ - done);
        used_ -= done;
        throw;
    }
    used_ = 0;
}

void TFileStream::WriteSlow(const void* data, std::size_t count) {
    Flush();
    if (count < BufferSize) {
        std::memcpy(buffer_.get(), data, count);
        used_ = count;
        return;
    }
    // A block at least as large as the buffer goes straight to the system.
    std::size_t done = 0;
    WriteThrough(static_cast<const unsigned char*>(data), count, done);
}

void TFileStream::SetSize(std::uint64_t size) {
    Flush();
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw EWriteError(fileName_, SystemReason(errno));
    if (!S_ISREG(st.st_mode)) return;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
        throw EWriteError(fileName_, SystemReason(errno));
    }
}

}  // namespace platform
