// A part of a package deflated as its bytes come: the text is laid out
// straight into a buffer, and each full buffer is deflated (raw DEFLATE,
// ISA-L's igzip) into a scratch file, with the CRC-32 and the sizes the ZIP
// entry needs. Internal to the worksheet module.
//
// From its first full buffer on, a part deflates behind: a thread of its own
// deflates the full buffers in turn while the next fills (Buffers of them,
// so that neither side waits for the other's every step), and the text and
// its deflate take two cores; a part that never fills a buffer (a
// sheet's head, a small sheet) starts no thread. A failure of the thread's
// (the scratch file's write) is raised by the next call that hands it a
// buffer, or by Finish.
//
// Parts join: a part ended by Finish(false) ends on a byte boundary with a
// non-final block (a sync flush), and every part is a deflate stream of its
// own that refers to nothing before it, so its bytes followed by another
// part's make one deflate stream; JoinedCrc gives the CRC of the whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <string_view>

#include "Scratch.h"

struct isal_zstream;

namespace xlsfile::detail {

class TDeflatedPart {
public:
    static constexpr std::size_t BufferSize = 256 * 1024;
    static constexpr std::size_t Buffers = 4;  // once deflating behind
    // igzip's levels: 0 (fastest) to 3; 1 is what the package uses.
    static constexpr int DefaultLevel = 1;

    explicit TDeflatedPart(int level = DefaultLevel);
    ~TDeflatedPart();  // joins the thread; never raises
    TDeflatedPart(const TDeflatedPart&) = delete;
    TDeflatedPart& operator=(const TDeflatedPart&) = delete;

    // Room for count more bytes of text (at most BufferSize), kept by Advance.
    char* Room(std::size_t count) {
        if (count > BufferSize - used_) Hand(false, false);
        return buffer_ + used_;
    }
    void Advance(std::size_t count) { used_ += count; }
    void Put(std::string_view text) {
        while (text.size() > BufferSize - used_) {
            const std::size_t n = BufferSize - used_;
            std::memcpy(buffer_ + used_, text.data(), n);
            used_ += n;
            text.remove_prefix(n);
            Hand(false, false);
        }
        std::memcpy(buffer_ + used_, text.data(), text.size());
        used_ += text.size();
    }

    // The text is complete: its last bytes deflated, then a final block
    // (last) or a sync flush that another part's stream may follow.
    void Finish(bool last);
    // Empties the part for new text, a new deflate stream.
    void Reset();

    // Whether parts made from now on deflate behind once they fill a buffer
    // (the default), or on the caller's thread: for the benchmark's comparison.
    static void SetDeflateBehind(bool behind);

    std::uint32_t Crc() const { return crc_; }
    std::uint64_t Size() const { return size_; }  // bytes of text
    std::uint64_t CompressedSize() const { return out_.Size(); }
    // The deflated bytes, complete once Finish was called.
    TScratch& Compressed() { return out_; }

private:
    // Hands the filled buffer on: to the thread (started at the first full
    // buffer), which deflates it while the other fills, or deflated here.
    void Hand(bool flush, bool last);
    // Deflates count bytes of text: on the thread, or here without one.
    void Deflate(const char* text, std::size_t count, bool flush, bool last);
    // Waits until the thread has deflated all it was handed; raises what it met.
    void WaitIdle();
    // Raises, once, what the thread met. Under the lock.
    void RaiseFailure();
    void Work();

    int level_;
    bool mayGoBehind_;
    std::unique_ptr<isal_zstream> stream_;
    std::unique_ptr<unsigned char[]> levelBuffer_;
    std::unique_ptr<char[]> buffers_[Buffers];
    char* buffer_;  // the one filling
    std::size_t used_ = 0;
    // Written by the thread while a buffer is handed to it, read once it is idle.
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
    TScratch out_;

    // The thread and what it is handed: full buffers in order, and the free ones.
    struct TJob {
        char* text;
        std::size_t count;
        bool flush, last;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TJob> jobs_;
    std::vector<char*> free_;
    bool busy_ = false, stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last: started after, and joined before, what it uses
};

// The CRC-32 (ZIP's) of count bytes after crc, the CRC of those before.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t count);
// The CRC-32 of the bytes of first (CRC a) followed by second (CRC b, secondSize bytes).
std::uint32_t JoinedCrc(std::uint32_t a, std::uint32_t b, std::uint64_t secondSize);

}  // namespace xlsfile::detail
