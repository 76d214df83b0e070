// TObject and TFileStream: the root class and the one place that writes files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/SysUtils.h"

namespace platform {

// Root of the platform's classes; only its destructor is virtual.
class TObject {
public:
    virtual ~TObject() = default;
};

// How a TFileStream opens its file.
enum class TFileMode {
    fmCreate,     // create the file (read-write), or reuse it if it appears meanwhile
    fmOpenWrite,  // open an existing file for writing, positioned at its start
};

// A file opened with no sharing: an exclusive advisory lock (flock) is held for
// the stream's whole life, so a second stream on the same file fails to open.
//
// Writes are buffered here and handed to the system when the buffer fills, on
// Flush(), and (best effort) on destruction. Every failed or short write raises
// EWriteError at once; nothing is ever dropped silently on a path that returns.
// This class is the only code in the system that touches the OS for files.
class TFileStream : public TObject {
public:
    static constexpr std::size_t BufferSize = 64 * 1024;

    // Raises EFCreateError (fmCreate) or EFOpenError (fmOpenWrite) with the
    // file name as given when the file cannot be opened or locked.
    TFileStream(const String& fileName, TFileMode mode);
    // Pushes what is buffered to the system, swallowing any error, and closes.
    ~TFileStream() override;

    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Appends count bytes at the current position.
    void Write(const void* data, std::size_t count) {
        if (count <= BufferSize - used_) {
            std::memcpy(buffer_.get() + used_, data, count);
            used_ += count;
        } else {
            WriteSlow(data, count);
        }
    }

    // Hands every buffered byte to the system; raises EWriteError on failure.
    void Flush();

    // Cuts (or extends) a regular file to size bytes and moves to its end.
    // Files without a size (devices, pipes) are left alone.
    void SetSize(std::uint64_t size);

    const String& FileName() const { return fileName_; }

private:
    void WriteSlow(const void* data, std::size_t count);
    // Hands count bytes to the system; done counts what it took, also when it raises.
    void WriteThrough(const unsigned char* data, std::size_t count, std::size_t& done);

    String fileName_;
    int fd_ = -1;
    std::size_t used_ = 0;
    std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace platform
