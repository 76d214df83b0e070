// A part of a package deflated as its bytes come: the text is laid out
// straight into a buffer, and each full buffer is deflated (raw DEFLATE,
// ISA-L's igzip) into a scratch file, with the CRC-32 and the sizes the ZIP
// entry needs. Internal to the worksheet module.
//
// Parts join: a part ended by Finish(false) ends on a byte boundary with a
// non-final block (a sync flush), and every part is a deflate stream of its
// own that refers to nothing before it, so its bytes followed by another
// part's make one deflate stream; JoinedCrc gives the CRC of the whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "Scratch.h"

struct isal_zstream;

namespace xlsfile::detail {

class TDeflatedPart {
public:
    static constexpr std::size_t BufferSize = 256 * 1024;
    // igzip's levels: 0 (fastest) to 3; 1 is what the package uses.
    static constexpr int DefaultLevel = 1;

    explicit TDeflatedPart(int level = DefaultLevel);
    ~TDeflatedPart();
    TDeflatedPart(const TDeflatedPart&) = delete;
    TDeflatedPart& operator=(const TDeflatedPart&) = delete;

    // Room for count more bytes of text (at most BufferSize), kept by Advance.
    char* Room(std::size_t count) {
        if (count > BufferSize - used_) Deflate(false, false);
        return buffer_.get() + used_;
    }
    void Advance(std::size_t count) { used_ += count; }
    void Put(std::string_view text) {
        while (text.size() > BufferSize - used_) {
            const std::size_t n = BufferSize - used_;
            std::memcpy(buffer_.get() + used_, text.data(), n);
            used_ += n;
            text.remove_prefix(n);
            Deflate(false, false);
        }
        std::memcpy(buffer_.get() + used_, text.data(), text.size());
        used_ += text.size();
    }

    // The text is complete: its last bytes deflated, then a final block
    // (last) or a sync flush that another part's stream may follow.
    void Finish(bool last);
    // Empties the part for new text, a new deflate stream.
    void Reset();

    std::uint32_t Crc() const { return crc_; }
    std::uint64_t Size() const { return size_; }  // bytes of text
    std::uint64_t CompressedSize() const { return out_.Size(); }
    // The deflated bytes, complete once Finish was called.
    TScratch& Compressed() { return out_; }

private:
    void Deflate(bool flush, bool last);

    int level_;
    std::unique_ptr<isal_zstream> stream_;
    std::unique_ptr<unsigned char[]> levelBuffer_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
    TScratch out_;
};

// The CRC-32 (ZIP's) of count bytes after crc, the CRC of those before.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t count);
// The CRC-32 of the bytes of first (CRC a) followed by second (CRC b, secondSize bytes).
std::uint32_t JoinedCrc(std::uint32_t a, std::uint32_t b, std::uint64_t secondSize);

}  // namespace xlsfile::detail
