// The file a stream's bytes go to: a new file beside the name, the named
// file itself, or a device; and how it takes the name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "FileStreamParts.h"

namespace platform::detail {

namespace {

String SystemReason(int err) { return std::strerror(err); }

// Why a file that could be opened is still not ours to write.
const char BeingWritten[] = "another program is writing it";
const char ReplacedMeanwhile[] = "another file took its name meanwhile";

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

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int SyncFolder(const String& dir) {
    TDescriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Open()) return errno;
    const int err = ::fsync(folder.Get()) == 0 || errno == EINVAL ? 0 : errno;
    const int closed = folder.Close();
    return err ? err : closed;
}

int TDescriptor::Close() noexcept {
    const int fd = std::exchange(fd_, -1);
    if (fd < 0) return 0;
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

TSaveTarget::TSaveTarget(const String& fileName) : fileName_(fileName) { OpenReplacing(); }

TSaveTarget::~TSaveTarget() {
    // Never published: the new file goes, the named file keeps its bytes.
    if (kind_ == TKind::InPlace) unfinished_.Untrack();  // before its descriptor closes
    fd_.Reset();
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

void TSaveTarget::Fail(int err) const { throw EWriteError(fileName_, SystemReason(err)); }

void TSaveTarget::OpenReplacing() {
    // A name that leads to a device, a FIFO or a pipe (also through a magic
    // link such as /dev/stdout, whose target is no path) is written as it is.
    struct stat direct {};
    if (::stat(fileName_.c_str(), &direct) == 0 && !S_ISREG(direct.st_mode) && !S_ISDIR(direct.st_mode)) {
        OpenDevice();
        return;
    }
    targetPath_ = ResolveLinks(fileName_);
    struct stat named {};
    if (::stat(targetPath_.c_str(), &named) != 0) {
        // A new file: it takes the name when it is complete.
        if (errno != ENOENT) throw EFCreateError(fileName_, SystemReason(errno));
        if (!CreateNewFile()) throw EFCreateError(fileName_, SystemReason(errno));
        return;
    }
    if (S_ISDIR(named.st_mode)) throw EFCreateError(fileName_, SystemReason(EISDIR));
    hadEarlier_ = true;

    // An existing file: open it for writing (which also asks whether we may)
    // and hold it for the whole export. Non-blocking, so that a FIFO with no
    // reader fails at once instead of hanging.
    lock_ = TDescriptor(::open(targetPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!lock_.Open()) throw EFOpenError(fileName_, SystemReason(errno));  // not writable
    struct stat held {};
    if (!LockExclusive(lock_.Get())) {
        lock_.Reset();
        throw EFOpenError(fileName_, BeingWritten);
    }
    if (::fstat(lock_.Get(), &held) != 0 || !SameFile(held, named)) {
        lock_.Reset();
        throw EFOpenError(fileName_, ReplacedMeanwhile);
    }
    if (!S_ISREG(held.st_mode)) {  // became a device or a FIFO meanwhile
        lock_.Reset();
        OpenDevice();
        return;
    }

    if (!CreateNewFile()) {
        const int err = errno;
        if (err != EACCES && err != EPERM && err != EROFS) throw EFCreateError(fileName_, SystemReason(err));
        // No new file may be made in this folder, but the file itself may be
        // written: write it in place, emptied now that it is ours.
        kind_ = TKind::InPlace;
        fd_ = std::move(lock_);
        unfinished_.Track(TUnfinishedFile::TKind::InPlace, fileName_, fileName_, fd_.Get());
        if (::ftruncate(fd_.Get(), 0) != 0) Fail(errno);
        return;
    }
    // The replacement keeps what the earlier file had: owner and group where we
    // may set them, then the permission bits (a change of owner clears set-id bits).
    if (::fchown(fd_.Get(), held.st_uid, held.st_gid) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(fd_.Get(), static_cast<uid_t>(-1), held.st_gid);
    }
    if (::fchmod(fd_.Get(), held.st_mode & 07777) != 0) {
        const String reason = SystemReason(errno);
        const String leftover = RemoveUnfinished();
        throw EWriteError(fileName_, reason + (leftover.empty() ? "" : "; " + leftover));
    }
}

bool TSaveTarget::CreateNewFile() {
    fd_ = TDescriptor(CreateSibling(targetPath_, tempPath_));
    if (!fd_.Open()) {
        const int err = errno;
        tempPath_.clear();
        errno = err;
        return false;
    }
    try {
        unfinished_.Track(TUnfinishedFile::TKind::NewFile, tempPath_, fileName_);
    } catch (...) {
        RemoveUnfinished();
        throw;
    }
    return true;
}

String TSaveTarget::RemoveUnfinished() noexcept {
    fd_.Reset();
    if (tempPath_.empty()) return String();
    const String path = std::move(tempPath_);
    tempPath_.clear();
    const bool removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
    const int err = errno;
    unfinished_.Untrack();
    errno = err;
    if (removed) return String();
    try {
        return "the unfinished file " + path + " could not be removed: " + SystemReason(errno);
    } catch (...) {
        return String();
    }
}

void TSaveTarget::OpenDevice() {
    kind_ = TKind::Device;
    // Without blocking, so that a FIFO with no reader fails at once instead of hanging.
    fd_ = TDescriptor(::open(fileName_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // A FIFO without a reader refuses a non-blocking open with ENXIO.
    if (!fd_.Open()) throw EFOpenError(fileName_, errno == ENXIO ? "no program reads from it" : SystemReason(errno));
    if (!LockExclusive(fd_.Get())) {
        fd_.Reset();
        throw EFOpenError(fileName_, BeingWritten);
    }
    const int flags = ::fcntl(fd_.Get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd_.Get(), F_SETFL, flags & ~O_NONBLOCK);
    struct stat opened {};
    regularDevice_ = ::fstat(fd_.Get(), &opened) == 0 && S_ISREG(opened.st_mode);
}

void TSaveTarget::Complete() {
    // Durable before it counts as written. Devices and pipes have nothing to sync.
    if (::fsync(fd_.Get()) != 0 && errno != EINVAL && errno != EROFS) Fail(errno);
    if (kind_ == TKind::InPlace) unfinished_.Completed();  // complete, and its descriptor about to close
    // A failed close can mean lost bytes (NFS reports write errors there).
    if (const int err = fd_.Close()) Fail(err);
}

void TSaveTarget::Publish() {
    if (tempPath_.empty()) return;  // written in place: complete already
    Rename();
    if (const int err = SyncFolder(Folder())) throw ENotSyncedError(fileName_, SystemReason(err));
    FolderSynced();
}

String TSaveTarget::Folder() const { return DirectoryOf(targetPath_); }

void TSaveTarget::Rename() {
    if (tempPath_.empty()) return;
    // The new file takes the name. A name that was free when we began must
    // still be: a file another writer put there meanwhile is not overwritten.
    const bool wasFree = !lock_.Open();
    unfinished_.Renaming();  // an abandon meanwhile asks the file system whether it happened
    int moved = wasFree ? ::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, targetPath_.c_str(),
                                      RENAME_NOREPLACE)
                        : ::rename(tempPath_.c_str(), targetPath_.c_str());
    if (moved != 0 && wasFree && errno == EINVAL)  // a file system without no-replace renames
        moved = ::rename(tempPath_.c_str(), targetPath_.c_str());
    if (moved != 0) {
        const int err = errno;
        unfinished_.RenameFailed();
        if (wasFree && err == EEXIST) throw EFOpenError(fileName_, ReplacedMeanwhile);
        Fail(err);
    }
    tempPath_.clear();
    unfinished_.Renamed();
    // The lock descriptor wrote nothing: its close cannot lose bytes.
    lock_.Reset();
}

void TSaveTarget::FolderSynced() noexcept { unfinished_.FolderSynced(); }

String TSaveTarget::GiveUp(bool complete) noexcept {
    if (kind_ != TKind::InPlace) return RemoveUnfinished();
    unfinished_.Untrack();  // what it holds is said here
    try {
        if (complete) return fileName_ + " was already rewritten in place (its folder takes no new files)";
        struct stat st {};
        const bool empty = fd_.Open() && ::fstat(fd_.Get(), &st) == 0 && st.st_size == 0;
        fd_.Reset();
        return fileName_ + (empty ? " was emptied" : " was written in place and is incomplete") +
               " (its folder takes no new files)";
    } catch (...) {
        fd_.Reset();
        return String();
    }
}

}  // namespace platform::detail
