// Scratch bytes of the workbook writer: the sheets' cells and the shared
// strings, written once in order and read back once in order when the file
// is made. Internal to the worksheet module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace xlsfile::detail {

// Where the workbook's bytes go, in order: the compound file's stream.
using TByteSink = std::function<void(const unsigned char* data, std::size_t count)>;

class TScratch {
public:
    TScratch();
    ~TScratch();
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;

    void Write(const void* data, std::size_t count);
    std::uint64_t Size() const { return size_; }
    // Hands length bytes from offset to sink, in order. Ranges are read in
    // ascending order, each once.
    void CopyTo(std::uint64_t offset, std::uint64_t length, const TByteSink& sink);

private:
    std::vector<unsigned char> bytes_;
    std::uint64_t size_ = 0;
};

}  // namespace xlsfile::detail
