// Scratch bytes of the workbook writer: what cannot go into the file as it
// comes (the later sheets' cells; in a file that cannot go back, every
// sheet's and the shared strings' records after the first) goes to temporary
// files and is read back once, in order, into the workbook's stream.
// Internal to the worksheet module.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/detail/SpoolFile.h"

namespace xlsfile::detail {

using TScratch = platform::detail::TSpoolFile;

// Where the workbook's bytes go, in order: the compound file's stream.
using TByteSink = std::function<void(const unsigned char* data, std::size_t count)>;

// Hands length bytes of scratch from offset to sink, a chunk at a time. The
// chunk is left unset and small: each page of it new to the process is a
// fault, and a short export pays them once.
inline void CopyScratch(TScratch& scratch, std::uint64_t offset, std::uint64_t length, const TByteSink& sink) {
    constexpr std::size_t Chunk = 64 * 1024;
    std::unique_ptr<unsigned char[]> buffer;
    if (length > 0) buffer.reset(new unsigned char[std::min<std::uint64_t>(length, Chunk)]);
    while (length > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, Chunk));
        scratch.ReadAt(offset, buffer.get(), n);
        sink(buffer.get(), n);
        offset += n;
        length -= n;
    }
}

}  // namespace xlsfile::detail
