#include "os/memory_query.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "os/memory_detail.h"

namespace vorelix::os {
namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kWritable =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kExecutable =
    PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

bool QueryPages(std::uintptr_t address, MEMORY_BASIC_INFORMATION& info) noexcept {
    return ::VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) ==
           sizeof info;
}

// Committed, readable and not a guard page: a plain copy from it cannot fault (while nothing
// frees or protects it meanwhile).
bool ReadableNow(const MEMORY_BASIC_INFORMATION& info) noexcept {
    return info.State == MEM_COMMIT && (info.Protect & kReadable) != 0 &&
           (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0;
}

std::uintptr_t PagesEnd(const MEMORY_BASIC_INFORMATION& info) noexcept {
    return reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
}

}  // namespace

namespace detail {

std::vector<AddressRange> ReadableRangesWithin(std::uintptr_t begin, std::uintptr_t end) {
    std::vector<AddressRange> ranges;
    MEMORY_BASIC_INFORMATION info{};
    for (std::uintptr_t at = begin; at < end && QueryPages(at, info);) {
        const std::uintptr_t stop = std::min(PagesEnd(info), end);
        if (stop <= at) {
            break;
        }
        if (ReadableNow(info)) {
            if (!ranges.empty() && ranges.back().end == at) {
                ranges.back().end = stop;
            } else {
                ranges.push_back({at, stop});
            }
        }
        at = stop;
    }
    return ranges;
}

MemoryRegion QueryRegion(std::uintptr_t address) noexcept {
    MemoryRegion region;
    MEMORY_BASIC_INFORMATION info{};
    if (!QueryPages(address, info)) {
        return region;
    }
    region.base = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
    region.size = info.RegionSize;
    if (info.State == MEM_FREE) {
        return region;
    }
    if (info.State == MEM_RESERVE) {
        region.state = MemoryState::kReserved;
        return region;
    }
    region.state = MemoryState::kCommitted;
    region.guard = (info.Protect & PAGE_GUARD) != 0;
    region.readable = (info.Protect & kReadable) != 0;
    region.writable = (info.Protect & kWritable) != 0;
    region.executable = (info.Protect & kExecutable) != 0;
    return region;
}

// Every page the bytes touch is asked about first; a guard page is never touched, since a
// touch would disarm it and raise the guard exception in the caller's thread. The copy then
// goes through ReadProcessMemory on our own process, which answers a page freed since the
// question with a failure, not a fault.
bool ReadProcessBytes(std::uintptr_t start, void* out, std::size_t size) noexcept {
    MEMORY_BASIC_INFORMATION info{};
    for (std::uintptr_t at = start; at < start + size;) {
        if (!QueryPages(at, info) || !ReadableNow(info) || PagesEnd(info) <= at) {
            return false;
        }
        at = PagesEnd(info);
    }
    SIZE_T copied = 0;
    return ::ReadProcessMemory(::GetCurrentProcess(), reinterpret_cast<const void*>(start), out,
                               size, &copied) != 0 &&
           copied == size;
}

}  // namespace detail

}  // namespace vorelix::os
