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

namespace detail {
// The parts of a file stream, each the one owner of what it holds
// (FileStreamParts.h): the file the bytes go to, the memory of the buffers,
// and the thread that writes them behind.
class TSaveTarget;
class TWriteBehind;
class TSaveSet;  // the files of one save, published together

// The memory of a stream's two buffers: one block, given back (or kept for
// the next stream) by Release() or the destructor.
class TBufferBlock {
public:
    PLATFORM_LOCAL TBufferBlock();  // raises std::bad_alloc
    PLATFORM_LOCAL ~TBufferBlock();
    TBufferBlock(const TBufferBlock&) = delete;
    TBufferBlock& operator=(const TBufferBlock&) = delete;

    unsigned char* First() const { return block_; }
    // The half that is not half (the write-behind's, while half fills).
    PLATFORM_LOCAL unsigned char* OtherHalf(const unsigned char* half) const;
    PLATFORM_LOCAL void Release() noexcept;

private:
    unsigned char* block_ = nullptr;
};
}  // namespace detail

// A file opened with no sharing: an exclusive flock and an exclusive
// open-file-description fcntl lock are held on the named file for the stream's
// whole life, so another writer, ours or another program's, is refused.
//
// Writes are buffered here and handed to the system when the buffer fills, on
// Flush() and on Commit(). A regular file that outgrows the buffer is written
// behind: from its first full buffer on (or a Flush() of at least half of
// one), a thread of the stream's own writes each buffer and syncs it
// (fdatasync) while the next fills, so the export waits neither for the
// system nor, at the end, for the disk; two buffers at most. Every failed
// or short write raises EWriteError, at once or, written behind, at the next
// Flush(), WriteAt() or Commit(), always before the file can count as
// complete; nothing is ever dropped silently on a path that returns.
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
// where a failure still cuts the earlier file; WrittenInPlace() tells it).
class PLATFORM_API TFileStream : public TObject {
public:
    static constexpr std::size_t BufferSize = 1024 * 1024;

    // Raises EFCreateError when no new file can be made beside a name that
    // does not exist, and EFOpenError when an existing file cannot be opened
    // or another writer holds it, each with the file name as given.
    explicit TFileStream(const String& fileName);
    // Without Commit(): removes the new file (the named file keeps its bytes);
    // a regular file written in place keeps what was handed to the system
    // (nothing of the last buffer); a device or a FIFO gets what is buffered,
    // best effort. Then closes. Never raises.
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

    // Hands every buffered byte on: to the system, or, once the file is
    // written behind, to that thread (its failure is raised by the next call
    // that waits for it). Raises EWriteError on failure, and once the file is
    // complete or given up.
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
    // Written in place, Prepare() completes the file (Committed() is true).
    void Prepare();
    void Publish();

    // Bytes written so far (handed to the system or still buffered).
    std::uint64_t Position() const { return handed_ + used_; }
    // True when WriteAt may go back to offset: the bytes there are still
    // buffered, or the file is a regular one.
    bool CanWriteAt(std::uint64_t offset) const { return canGoBack_ || offset >= handed_; }
    // True when WriteAt reaches every byte however many were written: the
    // file is a regular one.
    bool CanGoBack() const { return canGoBack_; }
    // Writes count bytes over bytes already written, at offset; the position
    // stays at the end. Raises EWriteError when !CanWriteAt(offset) or when
    // offset + count passes Position().
    void WriteAt(std::uint64_t offset, const void* data, std::size_t count);

    // Gives up an unfinished save now, as the destructor would: closes and
    // removes the new file. Returns "" when there was none or it is gone, or
    // "the unfinished file <path> could not be removed: <reason>" when it
    // stays. A regular file written in place (WrittenInPlace()) cannot be
    // given back: the result says what became of it, "<name> was emptied
    // (its folder takes no new files)", "<name> was written in place and is
    // incomplete (...)", or, when it was complete already (a part of a
    // split export), "<name> was already rewritten in place (...)". Later
    // writes raise. Never raises.
    String Discard() noexcept;

    // True once Commit() has succeeded.
    bool Committed() const { return state_ == TState::Committed; }
    // True when the named regular file itself is written, emptied first:
    // its folder takes no new file. A failure then cuts the earlier file.
    bool WrittenInPlace() const;

private:
    // A set takes each of its files' names in turn and says what holds.
    friend class detail::TSaveSet;

    // Where the stream is in its life; each later state refuses more bytes.
    enum class TState : std::uint8_t {
        Writing,    // bytes are taken
        Finishing,  // in Prepare or the last push: the last bytes go straight to the file
        Prepared,   // complete and closed under its temporary name
        Committed,  // complete under its name
        GivenUp,    // discarded: nothing more is taken
    };

    // Hands count bytes to the system; done counts what it took, also when it raises.
    PLATFORM_LOCAL void WriteThrough(const unsigned char* data, std::size_t count, std::size_t& done);
    // Raises unless bytes may still be written.
    PLATFORM_LOCAL void RequireWriting() const;
    // True when the buffer goes to the write-behind thread, started if need be.
    PLATFORM_LOCAL bool WritesBehind();
    // Waits until the write-behind thread has written all it was handed, and
    // raises what it met.
    PLATFORM_LOCAL void WaitWriteBehind();
    // A device or a FIFO given up gets what is buffered, best effort.
    PLATFORM_LOCAL void PushToDevice() noexcept;
    // No more bytes: the write-behind thread ended, the buffer given back.
    PLATFORM_LOCAL void EndWriting(TState state) noexcept;

    String fileName_;  // as the caller gave it: every message names it
    // Declared in the order they are needed, so destroyed the other way:
    // the thread is joined before its buffer goes, the buffer before the file.
    std::unique_ptr<detail::TSaveTarget> target_;
    detail::TBufferBlock block_;
    std::unique_ptr<detail::TWriteBehind> behind_;  // once the file passed half a buffer
    // The buffer being filled: one half of block_ (the other is written
    // behind); none once the file is complete.
    unsigned char* buffer_ = nullptr;
    std::size_t used_ = 0;
    std::uint64_t handed_ = 0;  // bytes handed to the system
    TState state_ = TState::Writing;
    bool canGoBack_ = false;    // the file is a regular one: pwrite reaches earlier bytes
};

}  // namespace platform
