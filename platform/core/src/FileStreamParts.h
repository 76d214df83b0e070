// The parts of TFileStream (Classes.h), each the one owner of what it holds:
// a descriptor, the file a save goes to, and the thread that writes behind.
#pragma once

#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/SysUtils.h"
#include "platform/detail/UnfinishedFiles.h"

namespace platform::detail {

// One open file descriptor, closed by its destructor (unchecked: for one that
// wrote nothing, or whose bytes are given up) or by Close(), which says how
// the close went.
class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int fd) : fd_(fd) {}
    ~TDescriptor() { Reset(); }
    TDescriptor(TDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int Get() const { return fd_; }
    bool Open() const { return fd_ >= 0; }
    void Reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // 0, or the errno of a failed close. As for every close on Linux, the
    // descriptor is gone either way, and EINTR loses nothing.
    int Close() noexcept;

private:
    int fd_ = -1;
};

// Where a stream's bytes go, and how they get the name: opened by the
// constructor, completed by Complete() (synced, closed) and Publish() (the
// name taken, the folder synced). Its destructor closes what is open and
// removes a new file that never took the name. Every error names the file
// as the caller gave it.
class TSaveTarget {
public:
    enum class TKind {
        NewFile,  // written beside the name, takes it on Publish()
        InPlace,  // the named regular file itself, emptied: its folder takes no new file
        Device,   // a device, FIFO or pipe, written as it is
    };

    // Raises EFCreateError, EFOpenError or EWriteError (see TFileStream's constructor).
    explicit TSaveTarget(const String& fileName);
    ~TSaveTarget();
    TSaveTarget(const TSaveTarget&) = delete;
    TSaveTarget& operator=(const TSaveTarget&) = delete;

    int Fd() const { return fd_.Get(); }
    TKind Kind() const { return kind_; }
    // A regular file: pwrite reaches earlier bytes, and it can be synced.
    bool Regular() const { return kind_ != TKind::Device || regularDevice_; }

    // Durable and closed, the close checked. Raises EWriteError.
    void Complete();
    // The new file takes the name (a no-op when there is no new file), then the
    // folder is synced. Raises EFOpenError when a name that was free when the
    // save began was taken meanwhile, EWriteError when the rename fails, and
    // ENotSyncedError when only the folder's sync does.
    void Publish();
    // Publish() in two steps, for files saved together: the rename alone
    // (raising as Publish() does before the folder's sync), then the folder's
    // sync, once for every file renamed in it (SyncFolder(Folder())).
    void Rename();
    String Folder() const;
    // The folder's sync after Rename() succeeded: the name is durable (what a
    // stop's last resort reports).
    void FolderSynced() noexcept;
    // True when a regular file had the name when the save began (it holds
    // that file's bytes until the rename, or is that file written in place).
    bool HadEarlier() const { return hadEarlier_; }
    // Closes what is open and removes the new file: "" when it is gone (or
    // there was none), else "the unfinished file <path> could not be removed:
    // <reason>". A file written in place: what became of it ("<name> was
    // emptied ..."), complete says whether it was complete already. Never raises.
    String GiveUp(bool complete) noexcept;

    [[noreturn]] void Fail(int err) const;

private:
    void OpenReplacing();
    void OpenDevice();
    // The unfinished file removed after a failure in the constructor: the
    // reason it stays, or "".
    String RemoveUnfinished() noexcept;
    // The new file beside the name, tracked as unfinished; false with errno
    // when it cannot be made.
    bool CreateNewFile();

    String fileName_;
    String targetPath_;    // the file the name resolves to
    String tempPath_;      // the new file, while it is not in place yet
    TDescriptor fd_;       // where the bytes go
    TDescriptor lock_;     // the existing named file, held locked (when not fd_ itself)
    TUnfinishedFile unfinished_;  // the new file, or the file written in place, until it is complete
    TKind kind_ = TKind::NewFile;
    bool regularDevice_ = false;  // a name that led to a regular file through a magic link
    bool hadEarlier_ = false;
};

// Syncs a folder, so that a rename in it survives a power cut: 0, or the
// errno of its open, sync or close.
int SyncFolder(const String& dir);

// Two threads behind a stream that a file passed half its buffer: one writes
// each full buffer while the next one fills, the other syncs (fdatasync)
// whatever was written and not yet synced, again and again while the file
// grows. The disk takes the file while the rest is made, so the sync that
// completes it has only its last part and its metadata left; and neither the
// stream nor the writing waits for a sync. A sync costs about 0.6 ms of its
// own on this machine besides 0.75 ms a MiB: one per buffer made the thread
// that wrote and synced in turn, not the stream, the slower part, while one
// sync after another covers more buffers the faster they come.
// The descriptor and both buffers belong to the stream; this object owns only
// the threads, which Finish or the destructor ends and joins (after the
// buffer the writing thread holds and the sync in progress).
class TWriteBehind {
public:
    // spare: the empty buffer, the thread's until it is handed back.
    // Raises std::system_error when no thread can be had.
    TWriteBehind(int fd, unsigned char* spare);
    ~TWriteBehind();
    TWriteBehind(const TWriteBehind&) = delete;
    TWriteBehind& operator=(const TWriteBehind&) = delete;

    // Blocks until the writing thread holds no buffer (its bytes are in the
    // file); the first error met: 0 for none, an errno, or -1 when the
    // system accepted no bytes.
    int Wait();
    // Hands the thread a buffer of count bytes to write at the end of the
    // file (after Wait()): the caller gets the thread's empty one back.
    void Hand(unsigned char*& buffer, std::size_t count);
    // Ends both threads (the buffer held is written, the sync in progress
    // ends; the file's own sync, which follows, has the rest) and returns the
    // first error, as Wait. After it no call of theirs can fail unseen.
    int Finish();

private:
    void Write();
    void Sync();
    int WriteAll(const unsigned char* data, std::size_t count) const;
    void Fail(int error);  // under mutex_: the first error is kept

    const int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned char* spare_;          // the buffer being written, or the empty one
    std::size_t size_ = 0;          // bytes of spare_ still to write; 0: idle
    std::uint64_t written_ = 0;     // buffers written so far
    std::uint64_t synced_ = 0;      // of them, covered by a sync that ended
    int error_ = 0;
    bool stop_ = false;
    // Last: they start once everything they read is set. The syncing thread
    // is made first so that the writing one is never left without it.
    std::thread syncing_;
    std::thread writing_;
};

}  // namespace platform::detail
