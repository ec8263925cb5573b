#include "os/executable_memory.h"

#include <windows.h>

namespace vorelix::os {
namespace {

std::size_t RoundToPages(std::size_t size) noexcept {
    const std::size_t page = PageSize();
    return (size + page - 1) / page * page;
}

DWORD ProtectionOf(PageAccess access) noexcept {
    const bool read = (access & kReadAccess) != 0;
    const bool write = (access & kWriteAccess) != 0;
    if ((access & kExecuteAccess) != 0) {
        return write ? PAGE_EXECUTE_READWRITE : read ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
    }
    return write ? PAGE_READWRITE : read ? PAGE_READONLY : PAGE_NOACCESS;
}

struct AddressLimits {
    std::uintptr_t lowest = 0;
    std::uintptr_t highest = 0;  // the last usable byte
};

AddressLimits Limits() noexcept {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return {reinterpret_cast<std::uintptr_t>(info.lpMinimumApplicationAddress),
            reinterpret_cast<std::uintptr_t>(info.lpMaximumApplicationAddress)};
}

std::uintptr_t AlignDown(std::uintptr_t value) noexcept {
    return value & ~static_cast<std::uintptr_t>(kAllocationGranularity - 1);
}

std::uintptr_t Distance(std::uintptr_t a, std::uintptr_t b) noexcept {
    return a > b ? a - b : b - a;
}

std::uintptr_t AlignUp(std::uintptr_t value) noexcept {
    return AlignDown(value + kAllocationGranularity - 1);
}

bool Query(std::uintptr_t address, MEMORY_BASIC_INFORMATION& info) noexcept {
    return ::VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) ==
           sizeof info;
}

std::uintptr_t EndOf(const MEMORY_BASIC_INFORMATION& info) noexcept {
    return reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
}

// The lowest grid address at or above `from` (on the grid) where `size` free bytes start,
// walking the regions VirtualQuery reports; none past `last_start`.
bool FreeAbove(std::uintptr_t from, std::size_t size, std::uintptr_t last_start,
               std::uintptr_t& found) noexcept {
    std::uintptr_t at = from;
    MEMORY_BASIC_INFORMATION info{};
    while (at <= last_start && Query(at, info)) {
        const std::uintptr_t end = EndOf(info);
        if (info.State == MEM_FREE && end - at >= size) {
            found = at;
            return true;
        }
        if (end <= at) {
            break;
        }
        at = AlignUp(end);
    }
    return false;
}

// The highest grid address at or below `from` where `size` free bytes start; none below
// `first_start`. A free region's report starts at the page asked about, so the walk asks at
// each candidate and, when something is in the way, goes below that allocation's base.
bool FreeBelow(std::uintptr_t from, std::size_t size, std::uintptr_t first_start,
               std::uintptr_t& found) noexcept {
    std::uintptr_t at = AlignDown(from);
    MEMORY_BASIC_INFORMATION info{};
    while (at >= first_start && Query(at, info)) {
        if (info.State == MEM_FREE) {
            const std::uintptr_t end = EndOf(info);
            if (end - at >= size) {
                found = at;
                return true;
            }
            // An allocation starts at `end`, inside the candidate: end below it.
            if (end < size + first_start) {
                break;
            }
            at = AlignDown(end - size);
        } else {
            const auto base = reinterpret_cast<std::uintptr_t>(info.AllocationBase);
            if (base < size + first_start) {
                break;
            }
            at = AlignDown(base - size);
        }
    }
    return false;
}

void* CommitAt(std::uintptr_t address, std::size_t size) noexcept {
    return ::VirtualAlloc(reinterpret_cast<void*>(address), size, MEM_RESERVE | MEM_COMMIT,
                          PAGE_READWRITE);
}

}  // namespace

std::size_t PageSize() noexcept {
    static const std::size_t page = [] {
        SYSTEM_INFO info{};
        ::GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwPageSize);
    }();
    return page;
}

void* MapPages(std::size_t size) noexcept {
    const std::size_t rounded = RoundToPages(size);
    return rounded == 0 ? nullptr : CommitAt(0, rounded);
}

// Walks the free regions above and below `around` (VirtualQuery) and takes the closer candidate
// each round; another thread may take a place between the query and the allocation, and then
// the walk goes on past it.
void* MapPagesNear(std::uintptr_t around, std::size_t size, std::uint64_t reach) noexcept {
    const std::size_t rounded = RoundToPages(size);
    if (rounded == 0 || rounded > reach) {
        return nullptr;
    }
    const AddressLimits limits = Limits();
    // Every byte of [start, start + rounded) within `reach` of `around`.
    const std::uintptr_t lowestStart =
        around > limits.lowest && around - limits.lowest > reach ? around - reach : limits.lowest;
    std::uintptr_t highestStart = around + (reach - rounded);
    if (highestStart < around || highestStart + rounded - 1 > limits.highest) {
        highestStart = limits.highest + 1 - rounded;
    }

    // The grid place holding `around` counts as above; the walk below starts under it. Each
    // side keeps its next candidate until it is taken or lost to another thread.
    std::uintptr_t aboveAt = 0;
    std::uintptr_t belowAt = 0;
    bool haveAbove = FreeAbove(AlignDown(around), rounded, highestStart, aboveAt);
    bool haveBelow =
        AlignDown(around) >= kAllocationGranularity &&
        FreeBelow(AlignDown(around) - kAllocationGranularity, rounded, lowestStart, belowAt);
    while (haveAbove || haveBelow) {
        const bool takeAbove =
            haveAbove && (!haveBelow || Distance(aboveAt, around) <= Distance(belowAt, around));
        const std::uintptr_t candidate = takeAbove ? aboveAt : belowAt;
        if (void* data = CommitAt(candidate, rounded)) {
            return data;
        }
        if (takeAbove) {
            haveAbove =
                FreeAbove(candidate + kAllocationGranularity, rounded, highestStart, aboveAt);
        } else {
            haveBelow =
                candidate >= kAllocationGranularity &&
                FreeBelow(candidate - kAllocationGranularity, rounded, lowestStart, belowAt);
        }
    }
    return nullptr;
}

void UnmapPages(void* address, std::size_t /*size*/) noexcept {
    if (address != nullptr) {
        ::VirtualFree(address, 0, MEM_RELEASE);
    }
}

bool ProtectPages(void* address, std::size_t size, PageAccess access) noexcept {
    DWORD previous = 0;
    return ::VirtualProtect(address, size, ProtectionOf(access), &previous) != 0;
}

void FlushInstructionCache(const void* address, std::size_t size) noexcept {
    ::FlushInstructionCache(::GetCurrentProcess(), address, size);
}

}  // namespace vorelix::os
