#include "platform/Classes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

String SystemReason(int err) { return std::strerror(err); }

String DirectoryOf(const String& path) {
    const auto slash = path.rfind('/');
    if (slash == String::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a name ends at: symbolic links followed, also to a file that does
// not exist yet, so that replacing it replaces what the link points to.
String ResolveLinks(String path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) return path;
        const String link(target, static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : DirectoryOf(path) + "/" + link;
    }
    return path;  // a loop: the open fails with ELOOP and says so
}

// No sharing with any writer: an flock (what other streams of ours take) and
// an open-file-description fcntl lock (what lockf/fcntl users take, and what
// conflicts with their process-wide locks). False when either is held elsewhere.
bool LockExclusive(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long it grows
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    // A file system without record locks still has the flock.
    return errno != EAGAIN && errno != EACCES;
}

// "abcdef": six random letters and digits for a new file's name.
String RandomSuffix() {
    static const char alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char noise[6] = {};
    if (::getrandom(noise, sizeof noise, 0) != static_cast<ssize_t>(sizeof noise)) {
        const auto seed = static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(::time(nullptr));
        for (std::size_t i = 0; i < sizeof noise; ++i) noise[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    String out;
    for (unsigned char b : noise) out += alphabet[b % (sizeof alphabet - 1)];
    return out;
}

// Creates "<target>.unfinished-save-XXXXXX" beside target, so that one left
// by a power cut says what it is. Returns the descriptor (or -1 with errno).
int CreateSibling(const String& target, String& path) {
    static const String marker = ".unfinished-save-";
    const String dir = DirectoryOf(target);
    String base = target.substr(target.rfind('/') == String::npos ? 0 : target.rfind('/') + 1);
    const std::size_t room = NAME_MAX - marker.size() - 6;
    if (base.size() > room) base.resize(room);
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = dir + "/" + base + marker + RandomSuffix();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Syncs a folder, so that a rename in it survives a power cut.
int SyncDirectory(const String& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    // As for every close: EINTR leaves the descriptor closed and loses nothing.
    if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
    return err;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

TObject::~TObject() = default;

namespace {

// A stream's two buffers lie in one block of a huge page's size, aligned to
// it and marked for one: the first byte written faults in the whole block at
// once where the system has huge pages (transparent huge pages "madvise" or
// "always"), else page by page as any memory. Measured here: 1 MiB faulted
// page by page 2.5-2.8 ms, in one huge page 0.13 ms. A block is found from
// any pointer into it by its alignment.
constexpr std::size_t BlockSize = 2 * 1024 * 1024;
static_assert(2 * TFileStream::BufferSize <= BlockSize);

// The block of the last stream that ended, kept for the next one: a process
// that saves again and again maps and faults in its buffers once.
std::atomic<unsigned char*> keptBlock{nullptr};

unsigned char* AcquireBlock() {
    if (unsigned char* kept = keptBlock.exchange(nullptr)) return kept;
    const std::size_t mapped = 2 * BlockSize;  // room to align within
    void* area = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<unsigned char*>(area);
    auto* block = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<std::uintptr_t>(start) + BlockSize - 1) & ~(std::uintptr_t{BlockSize} - 1));
    if (block > start) ::munmap(start, static_cast<std::size_t>(block - start));
    if (block + BlockSize < start + mapped)
        ::munmap(block + BlockSize, static_cast<std::size_t>(start + mapped - block - BlockSize));
    ::madvise(block, BlockSize, MADV_HUGEPAGE);  // a wish: without huge pages, small ones
    return block;
}

unsigned char* BlockOf(unsigned char* inside) {
    return reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(inside) & ~(std::uintptr_t{BlockSize} - 1));
}

void ReleaseBlock(unsigned char* inside) noexcept {
    if (!inside) return;
    unsigned char* block = BlockOf(inside);
    unsigned char* none = nullptr;
    if (!keptBlock.compare_exchange_strong(none, block)) ::munmap(block, BlockSize);
}

}  // namespace

TFileStream::TFileStream(const String& fileName) : fileName_(fileName), buffer_(AcquireBlock()) {
    try {
        OpenReplacing();
    } catch (...) {
        ReleaseBlock(buffer_);  // no destructor runs for a constructor that raises
        throw;
    }
    struct stat opened {};
    regular_ = ::fstat(fd_, &opened) == 0 && S_ISREG(opened.st_mode);
}

void TFileStream::OpenReplacing() {
    // A name that leads to a device, a FIFO or a pipe (also through a magic
    // link such as /dev/stdout, whose target is no path) is written as it is.
    struct stat direct {};
    if (::stat(fileName_.c_str(), &direct) == 0 && !S_ISREG(direct.st_mode) && !S_ISDIR(direct.st_mode)) {
        OpenStream();
        return;
    }
    targetPath_ = ResolveLinks(fileName_);
    struct stat named {};
    if (::stat(targetPath_.c_str(), &named) != 0) {
        // A new file: it takes the name when it is complete.
        if (errno != ENOENT) throw EFCreateError(fileName_);
        fd_ = CreateSibling(targetPath_, tempPath_);
        if (fd_ < 0) {
            tempPath_.clear();
            throw EFCreateError(fileName_);
        }
        return;
    }
    if (S_ISDIR(named.st_mode)) throw EFCreateError(fileName_);

    // An existing file: open it for writing (which also asks whether we may)
    // and hold it for the whole export. Non-blocking, so that a FIFO with no
    // reader fails at once instead of hanging.
    lockFd_ = ::open(targetPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat held {};
    if (lockFd_ < 0 || !LockExclusive(lockFd_) || ::fstat(lockFd_, &held) != 0 ||
        !SameFile(held, named)) {
        // Not writable, held by another writer, or replaced by one meanwhile.
        if (lockFd_ >= 0) ::close(lockFd_);
        lockFd_ = -1;
        throw EFOpenError(fileName_);
    }

    if (!S_ISREG(held.st_mode)) {  // became a device or a FIFO meanwhile
        ::close(lockFd_);
        lockFd_ = -1;
        OpenStream();
        return;
    }

    fd_ = CreateSibling(targetPath_, tempPath_);
    if (fd_ < 0) {
        const int err = errno;
        tempPath_.clear();
        if (err == EACCES || err == EPERM || err == EROFS) {
            // No new file may be made in this folder, but the file itself may be
            // written: write it in place, emptied now that it is ours.
            fd_ = lockFd_;
            lockFd_ = -1;
            if (::ftruncate(fd_, 0) != 0) {
                const int truncateError = errno;
                ::close(fd_);  // no destructor runs for a constructor that raises
                fd_ = -1;
                FailWrite(truncateError);
            }
            return;
        }
        ::close(lockFd_);
        lockFd_ = -1;
        throw EFCreateError(fileName_);
    }
    // The replacement keeps what the earlier file had: owner and group where we
    // may set them, then the permission bits (a change of owner clears set-id bits).
    if (::fchown(fd_, held.st_uid, held.st_gid) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(fd_, static_cast<uid_t>(-1), held.st_gid);
    }
    if (::fchmod(fd_, held.st_mode & 07777) != 0) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        ::close(lockFd_);
        lockFd_ = -1;
        throw EWriteError(fileName_, SystemReason(err));
    }
}

void TFileStream::OpenStream() {
    // Without blocking, so that a FIFO with no reader fails at once instead of hanging.
    fd_ = ::open(fileName_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0 || !LockExclusive(fd_)) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        throw EFOpenError(fileName_);
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
}

// The thread that writes a full buffer while the next one fills, and then
// syncs it (fdatasync): the disk takes the file a buffer at a time while the
// rest is made, so the sync that completes the file has only its last
// buffer and its metadata left (measured: 0.3 ms instead of 7.5 ms for 7 MiB).
struct TFileStream::TWriteBehind {
    TWriteBehind(int fd, unsigned char* spare) : fd(fd), spare(spare) {
        thread = std::thread([this] { Run(); });
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return size > 0 || stop; });
            if (size == 0) return;
            const unsigned char* data = spare;
            const std::size_t count = size;
            lock.unlock();
            int failure = WriteAll(data, count);
            if (failure == 0 && ::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) failure = errno;
            lock.lock();
            if (error == 0) error = failure;
            size = 0;
            changed.notify_all();
        }
    }

    // 0, errno, or -1 when the system accepted no bytes.
    int WriteAll(const unsigned char* data, std::size_t count) const {
        for (std::size_t done = 0; done < count;) {
            const ssize_t n = ::write(fd, data + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return -1;
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }

    // Blocks until the thread is idle; the first error it met (0 for none).
    int Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return size == 0; });
        return error;
    }

    // Hands the thread a buffer of count bytes to write at the end of the
    // file (after Wait()): the caller gets the thread's empty one back.
    void Hand(unsigned char*& buffer, std::size_t count) {
        std::lock_guard<std::mutex> lock(mutex);
        std::swap(buffer, spare);
        size = count;
        changed.notify_all();
    }

    void Stop() noexcept {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return size == 0; });
            stop = true;
            changed.notify_all();
        }
        thread.join();
    }

    const int fd;
    unsigned char* spare;  // the buffer being written, or the empty one
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t size = 0;  // bytes of spare still to write; 0: idle
    int error = 0;         // errno of the first failure, -1 for no bytes taken
    bool stop = false;
    std::thread thread;
};

void TFileStream::WaitWriteBehind() {
    if (!behind_) return;
    const int error = behind_->Wait();
    if (error > 0) FailWrite(error);
    if (error < 0) throw EWriteError(fileName_, "the system accepted no bytes");
}

void TFileStream::StopWriteBehind() noexcept {
    if (!behind_) return;
    behind_->Stop();
    behind_.reset();
}

TFileStream::~TFileStream() {
    StopWriteBehind();
    if (!committed_) {
        if (!tempPath_.empty()) {
            // Incomplete: the new file goes, the named file keeps its bytes.
            ::close(fd_);
            ::unlink(tempPath_.c_str());
        } else if (fd_ >= 0) {
            try {
                Flush();
            } catch (...) {
                // A destructor runs on error paths too; the first error has been raised already.
            }
            ::close(fd_);
        }
    }
    if (lockFd_ >= 0) ::close(lockFd_);
    ReleaseBlock(buffer_);
}

String TFileStream::Discard() noexcept {
    if (committed_ || tempPath_.empty()) return String();
    StopWriteBehind();
    ::close(fd_);
    fd_ = -1;
    used_ = BufferSize;  // every later Write reaches WriteThrough, which refuses it
    committed_ = true;   // nothing is left for the destructor to do but the lock
    const String path = tempPath_;
    tempPath_.clear();
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return String();
    try {
        return "the unfinished file " + path + " could not be removed: " + SystemReason(errno);
    } catch (...) {
        return String();
    }
}

void TFileStream::FailWrite(int err) const { throw EWriteError(fileName_, SystemReason(err)); }

void TFileStream::WriteThrough(const unsigned char* data, std::size_t count,
                               std::size_t& done) {
    if (committed_ || prepared_) throw EWriteError(fileName_, "the file is already complete");
    WaitWriteBehind();  // in order: what the thread holds goes first
    while (done < count) {
        const ssize_t n = ::write(fd_, data + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailWrite(errno);
        if (n == 0) throw EWriteError(fileName_, "the system accepted no bytes");
        done += static_cast<std::size_t>(n);
        handed_ += static_cast<std::uint64_t>(n);
    }
}

void TFileStream::Flush() {
    if (prepared_) throw EWriteError(fileName_, "the file is already complete");
    if (used_ == 0) return;
    // A buffer that filled (Room or Write found no room) of a regular file:
    // written behind, while the next fills. A file that never fills one is
    // written here, by Prepare.
    if (regular_ && !committed_ && (behind_ || (!finishing_ && used_ >= BufferSize / 2))) {
        if (!behind_) {
            try {
                // The thread's buffer is the other half of the block.
                unsigned char* block = BlockOf(buffer_);
                behind_ = std::make_unique<TWriteBehind>(fd_, buffer_ == block ? block + BufferSize : block);
            } catch (const std::exception&) {
                behind_.reset();  // no thread to be had: written here instead
            }
        }
        if (behind_) {
            WaitWriteBehind();
            behind_->Hand(buffer_, used_);
            handed_ += used_;
            used_ = 0;
            return;
        }
    }
    std::size_t done = 0;
    try {
        WriteThrough(buffer_, used_, done);
    } catch (...) {
        // Keep what the system did not take, so nothing is written twice.
        std::memmove(buffer_, buffer_ + done, used_ - done);
        used_ -= done;
        throw;
    }
    used_ = 0;
}

void TFileStream::Write(const void* data, std::size_t count) {
    if (count <= BufferSize - used_) {
        std::memcpy(buffer_ + used_, data, count);
        used_ += count;
        return;
    }
    Flush();
    if (count < BufferSize) {
        std::memcpy(buffer_, data, count);
        used_ = count;
        return;
    }
    // A block at least as large as the buffer goes straight to the system.
    std::size_t done = 0;
    WriteThrough(static_cast<const unsigned char*>(data), count, done);
}

void TFileStream::CloseChecked(int& fd) {
    const int result = ::close(fd);
    fd = -1;
    if (result != 0 && errno != EINTR) FailWrite(errno);
}

void TFileStream::Commit() {
    Prepare();
    Publish();
}

void TFileStream::Prepare() {
    if (committed_) throw EWriteError(fileName_, "the file is already complete");
    if (prepared_) return;
    finishing_ = true;
    Flush();  // raises after a commit, too
    WaitWriteBehind();
    StopWriteBehind();
    // Durable before it counts as written. Devices and pipes have nothing to sync.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) FailWrite(errno);
    // A failed close can mean lost bytes (NFS reports write errors there).
    // Without a temporary file the stream is then finished all the same.
    if (tempPath_.empty()) {
        committed_ = true;
        used_ = BufferSize;  // every later Write reaches WriteThrough, which refuses it
        CloseChecked(fd_);
        return;
    }
    CloseChecked(fd_);
    prepared_ = true;
    used_ = BufferSize;
    ReleaseBlock(buffer_);  // many parts may wait for their names: each keeps no buffer
    buffer_ = nullptr;
}

void TFileStream::Publish() {
    if (committed_) return;  // written in place: complete already
    if (!prepared_) throw EWriteError(fileName_, "the file is not complete yet");

    // The new file takes the name. A name that was free when we began must
    // still be: a file another writer put there meanwhile is not overwritten.
    const bool wasFree = lockFd_ < 0;
    int moved = wasFree ? ::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, targetPath_.c_str(),
                                      RENAME_NOREPLACE)
                        : ::rename(tempPath_.c_str(), targetPath_.c_str());
    if (moved != 0 && wasFree && errno == EINVAL)  // a file system without no-replace renames
        moved = ::rename(tempPath_.c_str(), targetPath_.c_str());
    if (moved != 0) {
        if (wasFree && errno == EEXIST) throw EFOpenError(fileName_);
        FailWrite(errno);
    }
    tempPath_.clear();
    committed_ = true;
    used_ = BufferSize;
    // The lock descriptor wrote nothing: its close cannot lose bytes.
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    if (const int err = SyncDirectory(DirectoryOf(targetPath_))) throw ENotSyncedError(fileName_, SystemReason(err));
}

void TFileStream::WriteAt(std::uint64_t offset, const void* data, std::size_t count) {
    if (committed_ || prepared_) throw EWriteError(fileName_, "the file is already complete");
    if (offset > Position() || count > Position() - offset)
        throw EWriteError(fileName_, "cannot write past the end of what was written");
    if (!CanWriteAt(offset)) throw EWriteError(fileName_, "this file cannot go back to earlier bytes");
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (offset < handed_) WaitWriteBehind();  // what goes back must be in the file first
    // The part that the system has already taken goes back with pwrite.
    while (count > 0 && offset < handed_) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(count, handed_ - offset));
        const ssize_t n = ::pwrite(fd_, bytes, part, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailWrite(errno);
        if (n == 0) throw EWriteError(fileName_, "the system accepted no bytes");
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    if (count > 0) std::memcpy(buffer_ + (offset - handed_), bytes, count);
}

}  // namespace platform
