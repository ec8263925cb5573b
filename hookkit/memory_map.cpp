#include "hookkit/memory_map.h"

#include <algorithm>

#include "os/executable_memory.h"
#include "os/memory_query.h"

namespace vorelix::hookkit {
namespace {

int AccessOf(const os::MemoryRegion& region) noexcept {
    return (region.readable ? os::kReadAccess : 0) | (region.writable ? os::kWriteAccess : 0) |
           (region.executable ? os::kExecuteAccess : 0);
}

}  // namespace

std::vector<MemoryRegion> MemoryMap::Query(std::uintptr_t begin, std::uintptr_t end) noexcept {
    try {
        std::vector<MemoryRegion> regions;
        std::uintptr_t at = begin;
        while (at < end) {
            const os::MemoryRegion region = os::QueryMemory(reinterpret_cast<const void*>(at));
            if (region.size == 0) {
                return {};
            }
            const std::uintptr_t regionEnd = region.base + region.size;
            if (region.state != os::MemoryState::kFree && !region.guard) {
                regions.push_back(MemoryRegion{region.base, regionEnd, AccessOf(region)});
            }
            if (regionEnd <= at) {
                break;
            }
            at = regionEnd;
        }
        return regions;
    } catch (...) {
        return {};
    }
}

std::size_t MemoryMap::Extent(std::uintptr_t address, std::size_t limit, int protection) noexcept {
    std::uintptr_t reached = address;
    for (const MemoryRegion& region : Query(address, address + limit)) {
        if (region.begin > reached || (region.protection & protection) != protection) {
            break;
        }
        reached = region.end;
    }
    return std::min<std::size_t>(reached - address, limit);
}

}  // namespace vorelix::hookkit
