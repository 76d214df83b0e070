// The bytes of one input, a file or standard input, inflated when they are
// gzip's, read in blocks; a read waiting on a pipe ends when asked to stop.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/SysUtils.h"

namespace platform::detail {

class TByteInput {
public:
    // Opens path ("-": standard input, read but never closed here); name
    // says the input in messages. Raises "Cannot open <name>: <reason>".
    TByteInput(const String& path, const String& name);
    ~TByteInput();
    TByteInput(const TByteInput&) = delete;
    TByteInput& operator=(const TByteInput&) = delete;

    // Fills buffer with up to size bytes; 0 only at the end. Raises
    // Exception when the read fails, the gzip data is damaged or ends early,
    // or a stop was asked (Stop).
    std::size_t Read(char* buffer, std::size_t size);
    // True when the input is a regular file (not a pipe, a terminal or a
    // socket), whose end is the end of its data.
    bool Regular() const { return regular_; }
    bool Compressed() const { return inflating_; }
    // Makes a read that waits, and every later one, fail: callable from
    // another thread and from a signal's aftermath (it only writes a byte).
    void Stop() noexcept;

private:
    // The raw bytes: read(2), waiting on a pipe by poll(2) with the stop.
    std::size_t ReadRaw(char* buffer, std::size_t size);
    std::size_t Inflate(char* buffer, std::size_t size);

    // A descriptor closed with its owner (none for standard input's).
    struct TDescriptor {
        int fd = -1;
        bool owned = true;
        TDescriptor() = default;
        TDescriptor(const TDescriptor&) = delete;
        TDescriptor& operator=(const TDescriptor&) = delete;
        ~TDescriptor();
    };

    String name_;
    TDescriptor stopRead_, stopWrite_;  // a pipe: a byte in it asks every read to stop
    TDescriptor input_;
    bool regular_ = false;
    bool inflating_ = false;
    bool streamEnded_ = false;  // the gzip member in hand ended
    bool rawEnded_ = false;
    struct TZStream;
    std::unique_ptr<TZStream> z_;
    std::unique_ptr<unsigned char[]> raw_;  // bytes read, not yet inflated (or given out)
};

}  // namespace platform::detail
