#include "TableBlock.h"

#include "platform/detail/HugeBlock.h"

namespace xlsfile::detail {

namespace {

// The block of the last table that ended, kept for the next one.
std::atomic<unsigned char*> keptBlock{nullptr};

}  // namespace

void TTableBlock::Acquire() {
    if (!data_) data_ = platform::detail::AcquireHugeBlock(keptBlock);
}

void TTableBlock::Release() noexcept {
    if (data_) platform::detail::ReleaseHugeBlock(data_, keptBlock);
    data_ = nullptr;
}

}  // namespace xlsfile::detail
