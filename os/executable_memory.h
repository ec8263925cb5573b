#pragma once
// Pages for code written at run time (trampolines, jump stubs) and the protection changes that
// patching code needs: what VirtualAlloc, VirtualProtect and FlushInstructionCache give on
// Windows, mmap and mprotect on Linux.
//
// Pages are mapped readable and writable; callers give them their final access once the code
// is in place. Sizes are rounded up to whole pages. Nothing here throws or faults; any thread.

#include <cstddef>
#include <cstdint>

#include "os/export.h"

namespace vorelix::os {

// Access bits of a run of pages; kNoAccess alone keeps the pages mapped but untouchable.
enum PageAccess : std::uint8_t {
    kNoAccess = 0,
    kReadAccess = 1,
    kWriteAccess = 2,
    kExecuteAccess = 4,
};

constexpr PageAccess operator|(PageAccess a, PageAccess b) noexcept {
    return static_cast<PageAccess>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

// Near allocations are placed on this grid (Windows maps at 64 KiB boundaries; Linux probes
// the same grid, which bounds the probes across ±2 GiB).
inline constexpr std::uint64_t kAllocationGranularity = 0x10000;

// The size of one page.
VORELIX_OS_API std::size_t PageSize() noexcept;

// `size` bytes, readable and writable, wherever the system places them; null on failure.
VORELIX_OS_API void* MapPages(std::size_t size) noexcept;

// `size` bytes, readable and writable, every byte within `reach` of `around`, as close to `around`
// as the free address space allows; null when no such place is free (never farther away).
VORELIX_OS_API void* MapPagesNear(std::uintptr_t around, std::size_t size,
                                  std::uint64_t reach) noexcept;

// Gives back pages from MapPages or MapPagesNear (the whole mapping, with the size asked for).
VORELIX_OS_API void UnmapPages(void* address, std::size_t size) noexcept;

// Sets the access of the pages covering [address, address + size); false when any of them is
// not mapped or the access cannot be given (a read-only file mapping refuses write access).
VORELIX_OS_API bool ProtectPages(void* address, std::size_t size, PageAccess access) noexcept;

// Makes code just written at [address, address + size) visible to instruction fetch.
VORELIX_OS_API void FlushInstructionCache(const void* address, std::size_t size) noexcept;

}  // namespace vorelix::os
