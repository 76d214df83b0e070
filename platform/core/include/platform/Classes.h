// TObject and TFileStream: the root class and the one place that writes files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/SysUtils.h"

namespace platform {

// Root of the platform's classes; only its destructor is virtual (and out of
// line, so that its type information lives in the library alone).
class PLATFORM_API TObject {
public:
    virtual ~TObject();
};

// A file opened with no sharing: an exclusive flock and an exclusive
// open-file-description fcntl lock are held on the named file for the stream's
// whole life, so another writer, ours or another program's, is refused.
//
// Writes are buffered here and handed to the system when the buffer fills, on
// Flush() and on Commit(). A regular file larger than half the buffer is
// written behind: a thread of the stream's own writes each full buffer and
// syncs it (fdatasync) while the next fills, so the export waits neither for
// the system nor, at the end, for the disk; two buffers at most. Every failed or short write raises
// EWriteError, at once or, written behind, at the next Flush(), WriteAt() or
// Commit(), always before the file can count as complete; nothing is ever
// dropped silently on a path that returns.
// This class is the only code in the system that writes files (but for
// scratch bytes read back in the same run: platform::detail::TSpoolFile).
//
// A whole new file is saved under the name: it is written beside the named
// file and takes its name only on Commit(); until then the named file is
// untouched, and a stream destroyed before Commit() leaves no trace.
// For a regular file (or a name that does not exist yet): a new file
// "<name>.unfinished-save-XXXXXX" is created in the folder of the file the name
// resolves to (symbolic links followed, so a link stays a link), with the
// earlier file's permission bits, owner and group where the process may set
// them. Commit() syncs it and renames it over the name, then syncs the folder.
// Two cases write in place instead: a name that is no regular file (a device,
// a FIFO, opened without blocking), and a folder where no new file may be
// created while the file itself is writable (emptied once locked: the one case
// where a failure still cuts the earlier file).
class PLATFORM_API TFileStream : public TObject {
public:
    static constexpr std::size_t BufferSize = 1024 * 1024;

    // Raises EFCreateError when no new file can be made beside a name that
    // does not exist, and EFOpenError when an existing file cannot be opened
    // or another writer holds it, each with the file name as given.
    explicit TFileStream(const String& fileName);
    // Without Commit(): removes the new file (the named file keeps its bytes),
    // or, written in place, pushes what is buffered, best effort. Then closes.
    // Never raises.
    ~TFileStream() override;

    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Appends count bytes at the current position.
    void Write(const void* data, std::size_t count);

    // Room for count more bytes (at most BufferSize), to be filled in place and
    // kept by Advance(count): a record laid out straight into the buffer
    // costs no copy. The place is valid until the next call on the stream.
    unsigned char* Room(std::size_t count) {
        if (count > BufferSize - used_) Flush();
        return buffer_ + used_;
    }
    void Advance(std::size_t count) { used_ += count; }

    // Hands every buffered byte to the system; raises EWriteError on failure.
    void Flush();

    // The file is complete: pushes every byte, syncs it to disk, closes it
    // (checking the close) and, unless written in place, puts it in the place of the
    // named file, then syncs the folder. Raises EWriteError when a step before
    // the rename fails; the named file then keeps its earlier bytes (except
    // when written in place). Raises ENotSyncedError when only the folder's
    // sync fails: the new file has the name then (Committed() is true). Later
    // writes raise.
    void Commit();
    // Commit() in two steps, for a file saved together with others:
    // Prepare() pushes, syncs and closes the new file under its temporary
    // name (and frees the buffer); Publish() then gives it the name and syncs
    // the folder. Until Publish() the named file is untouched, and a stream
    // destroyed before it removes the new file. Raise as Commit() does.
    void Prepare();
    void Publish();

    // Bytes written so far (handed to the system or still buffered).
    std::uint64_t Position() const { return handed_ + used_; }
    // True when WriteAt may go back to offset: the bytes there are still
    // buffered, or the file is a regular one.
    bool CanWriteAt(std::uint64_t offset) const { return regular_ || offset >= handed_; }
    // Writes count bytes over bytes already written, at offset; the position
    // stays at the end. Raises EWriteError when !CanWriteAt(offset) or when
    // offset + count passes Position().
    void WriteAt(std::uint64_t offset, const void* data, std::size_t count);

    // Gives up an unfinished save now, as the destructor would: closes and
    // removes the new file. Returns "" when there was none or it is gone, or
    // "the unfinished file <path> could not be removed: <reason>" when it
    // stays. Later writes raise. Never raises.
    String Discard() noexcept;

    // True once Commit() has succeeded.
    bool Committed() const { return committed_; }

private:
    PLATFORM_LOCAL void OpenReplacing();
    // A device, FIFO or pipe: opened for writing as it is.
    PLATFORM_LOCAL void OpenStream();
    // Hands count bytes to the system; done counts what it took, also when it raises.
    PLATFORM_LOCAL void WriteThrough(const unsigned char* data, std::size_t count, std::size_t& done);
    PLATFORM_LOCAL void CloseChecked(int& fd);
    [[noreturn]] PLATFORM_LOCAL void FailWrite(int err) const;
    // The write-behind thread: waits until it has written all it was handed,
    // and raises what it met; Stop also ends it (never raises).
    PLATFORM_LOCAL void WaitWriteBehind();
    PLATFORM_LOCAL void StopWriteBehind() noexcept;

    String fileName_;      // as the caller gave it: every message names it
    String targetPath_;    // the file the name resolves to
    String tempPath_;      // the new file, while it is not in place yet
    int fd_ = -1;          // where the bytes go
    int lockFd_ = -1;      // the existing named file, held locked (when not fd_ itself)
    bool committed_ = false;
    bool prepared_ = false;     // complete and closed, not yet under its name
    bool finishing_ = false;    // in Prepare: the last bytes go here, not behind
    bool regular_ = false;      // fd_ is a regular file: it can go back
    std::uint64_t handed_ = 0;  // bytes handed to the system
    std::size_t used_ = 0;
    // The buffer being filled: one half of a block that holds both buffers
    // (this one and the one written behind) and that the system may back by
    // one huge page (Classes.cpp); none once the file is complete.
    unsigned char* buffer_ = nullptr;
    // A file larger than the buffer is written by a thread of its own, one
    // full buffer while the next fills (none for a smaller file).
    struct TWriteBehind;
    std::unique_ptr<TWriteBehind> behind_;
};

}  // namespace platform
