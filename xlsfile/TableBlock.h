// Memory of a fixed size for the shared string table, in one block mapped
// for it: internal to the worksheet module.
#pragma once

#include <cstddef>

#include "platform/detail/HugeBlock.h"

namespace xlsfile::detail {

// One block of a huge page's size, aligned to it and marked for one, whose
// first touch faults it in at once where the system has transparent huge
// pages (else page by page, only the pages touched). The block of the last
// table that ended is kept for the next one, holding what that one left: a
// process that writes workbook after workbook maps it once.
class TTableBlock {
public:
    static constexpr std::size_t Size = platform::detail::HugeBlockSize;

    TTableBlock() = default;  // nothing mapped until Acquire
    ~TTableBlock() { Release(); }
    TTableBlock(const TTableBlock&) = delete;
    TTableBlock& operator=(const TTableBlock&) = delete;

    // Maps the block (or takes the kept one); raises std::bad_alloc.
    void Acquire();
    unsigned char* Data() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    void Release() noexcept;
    unsigned char* data_ = nullptr;
};

}  // namespace xlsfile::detail
