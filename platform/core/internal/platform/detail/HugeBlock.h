// Memory in one block of a huge page's size, for what is written to often and
// at once (a stream's buffers, a table of texts): internal, not installed.
#pragma once

#include <atomic>
#include <cstddef>

namespace platform::detail {

// A block of HugeBlockSize bytes, aligned to its size and marked for a huge
// page: the first byte written faults in the whole block at once where the
// system has transparent huge pages ("madvise" or "always"), else page by
// page as any memory. Measured here: 1 MiB faulted page by page 2.5-2.8 ms,
// in one huge page 0.13 ms.
inline constexpr std::size_t HugeBlockSize = 2 * 1024 * 1024;

// Each kind of user keeps the block of its last user that ended, for the
// next one (a process that saves again and again maps and faults it once):
// kept is that kind's one slot. The block holds what its last user left.
// Raises std::bad_alloc.
unsigned char* AcquireHugeBlock(std::atomic<unsigned char*>& kept);
// Keeps block in kept when that is empty, else unmaps it.
void ReleaseHugeBlock(unsigned char* block, std::atomic<unsigned char*>& kept) noexcept;

}  // namespace platform::detail
