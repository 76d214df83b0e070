/*
 * Hands out anonymous memory blocks of HugeBlockSize, aligned to that size. One spare block is
 * kept in an atomic slot: Acquire takes it if present. Release fills the slot if it is empty and
 * otherwise unmaps the block.
 */
#include "platform/detail/HugeBlock.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace platform::detail {

unsigned char* AcquireHugeBlock(std::atomic<unsigned char*>& kept) {
    if (unsigned char* block = kept.exchange(nullptr)) return block;
    // Mapping twice the size always leaves an aligned block inside. The unused head and tail are
    // unmapped afterward. The mask rounds correctly only when HugeBlockSize is a power of two.
    const std::size_t mapped = 2 * HugeBlockSize;  // room to align within
    void* area = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<unsigned char*>(area);
    auto* block = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<std::uintptr_t>(start) + HugeBlockSize - 1) & ~(std::uintptr_t{HugeBlockSize} - 1));
    if (block > start) ::munmap(start, static_cast<std::size_t>(block - start));
    if (block + HugeBlockSize < start + mapped)
        ::munmap(block + HugeBlockSize, static_cast<std::size_t>(start + mapped - block - HugeBlockSize));
    ::madvise(block, HugeBlockSize, MADV_HUGEPAGE);  // a wish: without huge pages, small ones
    return block;
}

void ReleaseHugeBlock(unsigned char* block, std::atomic<unsigned char*>& kept) noexcept {
    unsigned char* none = nullptr;
    // The block is stored only if the slot is empty, so at most one block is ever kept.
    if (!kept.compare_exchange_strong(none, block)) ::munmap(block, HugeBlockSize);
}

}  // namespace platform::detail
