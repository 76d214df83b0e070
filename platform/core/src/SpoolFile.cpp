#include "platform/detail/SpoolFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform::detail {

namespace {

String FolderForScratch() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? String(dir) : String("/tmp");
}

// O_TMPFILE's own refusals that say only that this file system has none.
bool NoTmpfileHere(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

}  // namespace

TSpoolFile::TSpoolFile() : folder_(FolderForScratch()) {}

void TSpoolFile::Allocate() { buffer_.reset(new unsigned char[BufferSize]); }

void TSpoolFile::Open() {
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        const int tmpfileError = errno;
        String path = folder_ + "/xlsfile-spool-XXXXXX";
        fd_ = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd_ < 0) FailErrno(NoTmpfileHere(tmpfileError) ? errno : tmpfileError);
        // Nameless from here on: nothing is left behind, however the process ends.
        if (::unlink(path.c_str()) != 0) {
            const int err = errno;
            ::close(fd_);
            fd_ = -1;
            FailErrno(err);
        }
    }
}

TSpoolFile::~TSpoolFile() {
    // Nothing to lose: the bytes are scratch, and the file has no name.
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// "Cannot write the temporary file in <folder>: <reason>".
class ETemporaryFileError final : public EWriteError {
public:
    ETemporaryFileError(const String& folder, const String& reason)
        : EWriteError(TWholeMessage{}, "Cannot write the temporary file in " + folder + ": " + reason) {}
};

}  // namespace

void TSpoolFile::Fail(const String& reason) const { throw ETemporaryFileError(folder_, reason); }

void TSpoolFile::FailErrno(int err) const { Fail(std::strerror(err)); }

void TSpoolFile::Flush() {
    if (used_ == 0) return;
    if (fd_ < 0) Open();
    std::size_t done = 0;
    while (done < used_) {
        const ssize_t n = ::pwrite(fd_, buffer_.get() + done, used_ - done, static_cast<off_t>(onDisk_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : 0;
            // Keep what the system did not take, so that nothing is written twice.
            std::memmove(buffer_.get(), buffer_.get() + done, used_ - done);
            used_ -= done;
            if (err == 0) Fail("the system accepted no bytes");
            FailErrno(err);
        }
        done += static_cast<std::size_t>(n);
        onDisk_ += static_cast<std::uint64_t>(n);
    }
    used_ = 0;
}

void TSpoolFile::Write(const void* data, std::size_t count) {
    if (count > 0 && !buffer_) Allocate();
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (count > 0) {
        if (used_ == BufferSize) Flush();
        const std::size_t part = std::min(count, BufferSize - used_);
        std::memcpy(buffer_.get() + used_, bytes, part);
        used_ += part;
        bytes += part;
        count -= part;
    }
}

void TSpoolFile::ReadAt(std::uint64_t offset, void* data, std::size_t count) {
    if (offset > Size() || count > Size() - offset) Fail("cannot read past the end of what was written");
    auto* out = static_cast<unsigned char*>(data);
    while (count > 0 && offset < onDisk_) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(count, onDisk_ - offset));
        const ssize_t n = ::pread(fd_, out, part, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(String("cannot read it back: ") + std::strerror(errno));
        if (n == 0) Fail("it is shorter than what was written to it");
        out += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    if (count > 0) std::memcpy(out, buffer_.get() + (offset - onDisk_), count);
}

void TSpoolFile::CopyTo(TFileStream& out, std::uint64_t offset, std::uint64_t length) {
    if (offset > Size() || length > Size() - offset) Fail("cannot read past the end of what was written");
    // What is on disk is read into the stream's buffer in place, a quarter
    // of it at a time, so that the stream hands the system full buffers.
    constexpr std::size_t chunk = TFileStream::BufferSize / 4;
    while (length > 0 && offset < onDisk_) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>({length, onDisk_ - offset, chunk}));
        ReadAt(offset, out.Room(part), part);
        out.Advance(part);
        offset += part;
        length -= part;
    }
    if (length > 0) out.Write(buffer_.get() + (offset - onDisk_), static_cast<std::size_t>(length));
}

void TSpoolFile::Clear() {
    if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) FailErrno(errno);
    onDisk_ = 0;
    used_ = 0;
}

}  // namespace platform::detail
