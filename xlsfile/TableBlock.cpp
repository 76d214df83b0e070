#include "TableBlock.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace xlsfile::detail {

namespace {

std::atomic<unsigned char*> keptBlock{nullptr};

}  // namespace

void TTableBlock::Acquire() {
    if (data_) return;
    if (unsigned char* kept = keptBlock.exchange(nullptr)) {
        data_ = kept;
        return;
    }
    const std::size_t mapped = 2 * Size;  // room to align within
    void* area = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<unsigned char*>(area);
    auto* block = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<std::uintptr_t>(start) + Size - 1) & ~(std::uintptr_t{Size} - 1));
    if (block > start) ::munmap(start, static_cast<std::size_t>(block - start));
    if (block + Size < start + mapped) ::munmap(block + Size, static_cast<std::size_t>(start + mapped - block - Size));
    ::madvise(block, Size, MADV_HUGEPAGE);  // a wish: without huge pages, small ones
    data_ = block;
}

void TTableBlock::Release() noexcept {
    if (!data_) return;
    unsigned char* none = nullptr;
    if (!keptBlock.compare_exchange_strong(none, data_)) ::munmap(data_, Size);
    data_ = nullptr;
}

}  // namespace xlsfile::detail
