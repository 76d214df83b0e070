// Scratch bytes on disk instead of in memory: what a writer must hold back
// until it knows what comes before it (a workbook's later sheets, and in a
// file that cannot go back every sheet and the shared strings, all written
// after the globals that give their lengths). Internal: not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Classes.h"

namespace platform::detail {

// An anonymous temporary file in $TMPDIR (or /tmp when that is unset or
// empty): opened with O_TMPFILE, or where the file system has none created
// under a random name and unlinked at once, so it has no name from the start
// and the system frees it when the descriptor closes, whatever ends the process.
// Writes are buffered here, and the file is made only when the buffer first
// fills: scratch that fits the buffer (a short workbook's later sheets, or
// its cells and strings on a device) never costs a file, whose making
// and freeing are journalled by the file system and so lengthen the sync of
// the file being saved. The file is never synced (it is scratch, read back
// in the same run). Every failure raises EWriteError naming "the temporary
// file in <folder>" with the system's reason.
class TSpoolFile {
public:
    static constexpr std::size_t BufferSize = 256 * 1024;

    // Makes nothing yet: the buffer comes with the first bytes, the file
    // when the buffer first fills.
    TSpoolFile();
    // Closes the file, which the system then frees. Never raises.
    ~TSpoolFile();
    TSpoolFile(const TSpoolFile&) = delete;
    TSpoolFile& operator=(const TSpoolFile&) = delete;

    // Appends count bytes.
    void Write(const void* data, std::size_t count);

    // Room for count more bytes (at most BufferSize), to be filled in place and
    // kept by Advance(count), as TFileStream has. Valid until the next call.
    unsigned char* Room(std::size_t count) {
        if (!buffer_) Allocate();
        if (count > BufferSize - used_) Flush();
        return buffer_.get() + used_;
    }
    void Advance(std::size_t count) { used_ += count; }

    // Bytes written so far (on disk or still buffered).
    std::uint64_t Size() const { return onDisk_ + used_; }

    // Copies count bytes from offset into data. Raises EWriteError when they
    // pass Size() or the system fails to read them.
    void ReadAt(std::uint64_t offset, void* data, std::size_t count);

    // Appends length bytes from offset to out, read straight into out's own
    // buffer. Raises as ReadAt does, and as out's writes do.
    void CopyTo(TFileStream& out, std::uint64_t offset, std::uint64_t length);
    void CopyTo(TFileStream& out) { CopyTo(out, 0, Size()); }

    // Empties the file for new bytes (the system frees the old ones).
    void Clear();

    // The folder the file is in, as the messages name it.
    const String& Folder() const { return folder_; }

private:
    void Allocate();
    void Open();
    void Flush();
    [[noreturn]] void Fail(const String& reason) const;
    [[noreturn]] void FailErrno(int err) const;

    String folder_;
    int fd_ = -1;               // -1 until the buffer first fills
    std::uint64_t onDisk_ = 0;  // bytes handed to the system
    std::size_t used_ = 0;      // bytes in the buffer after them
    std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace platform::detail
