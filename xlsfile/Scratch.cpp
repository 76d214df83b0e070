// FIXME: held in memory until the platform's spool file is merged; the
// workbook's memory is not flat before that.
#include "Scratch.h"

#include <algorithm>

namespace xlsfile::detail {

TScratch::TScratch() = default;
TScratch::~TScratch() = default;

void TScratch::Write(const void* data, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(data);
    bytes_.insert(bytes_.end(), p, p + count);
    size_ += count;
}

void TScratch::CopyTo(std::uint64_t offset, std::uint64_t length, const TByteSink& sink) {
    constexpr std::uint64_t Chunk = 1 << 20;
    while (length > 0) {
        const std::uint64_t n = std::min(length, Chunk);
        sink(bytes_.data() + offset, static_cast<std::size_t>(n));
        offset += n;
        length -= n;
    }
}

}  // namespace xlsfile::detail
