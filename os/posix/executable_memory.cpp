#include "os/executable_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace vorelix::os {
namespace {

std::size_t RoundToPages(std::size_t size) noexcept {
    const std::size_t page = PageSize();
    return (size + page - 1) / page * page;
}

int ProtectionOf(PageAccess access) noexcept {
    return ((access & kReadAccess) != 0 ? PROT_READ : 0) |
           ((access & kWriteAccess) != 0 ? PROT_WRITE : 0) |
           ((access & kExecuteAccess) != 0 ? PROT_EXEC : 0);
}

void* MapAt(std::uintptr_t address, std::size_t size) noexcept {
    void* result = ::mmap(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (result == MAP_FAILED) {
        return nullptr;
    }
    // Kernels before 4.17 treat the flag as a hint and may place the pages elsewhere.
    if (reinterpret_cast<std::uintptr_t>(result) != address) {
        ::munmap(result, size);
        return nullptr;
    }
    return result;
}

}  // namespace

std::size_t PageSize() noexcept {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

void* MapPages(std::size_t size) noexcept {
    const std::size_t rounded = RoundToPages(size);
    if (rounded == 0) {
        return nullptr;
    }
    void* data =
        ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return data == MAP_FAILED ? nullptr : data;
}

// Probes the grid outwards from `around`, above and then below at each distance; the kernel
// says at once whether a place is free (MAP_FIXED_NOREPLACE), so no map of the address space
// is read.
void* MapPagesNear(std::uintptr_t around, std::size_t size, std::uint64_t reach) noexcept {
    const std::size_t rounded = RoundToPages(size);
    if (rounded == 0) {
        return nullptr;
    }
    const std::uint64_t base = around & ~(kAllocationGranularity - 1);
    for (std::uint64_t distance = 0; distance + rounded + kAllocationGranularity <= reach;
         distance += kAllocationGranularity) {
        if (base + distance + rounded > base) {
            if (void* data = MapAt(base + distance, rounded)) {
                return data;
            }
        }
        if (distance != 0 && distance < base) {
            if (void* data = MapAt(base - distance, rounded)) {
                return data;
            }
        }
    }
    return nullptr;
}

void UnmapPages(void* address, std::size_t size) noexcept {
    if (address != nullptr) {
        ::munmap(address, RoundToPages(size));
    }
}

bool ProtectPages(void* address, std::size_t size, PageAccess access) noexcept {
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t first = begin & ~(PageSize() - 1);
    return ::mprotect(reinterpret_cast<void*>(first), RoundToPages(begin + size - first),
                      ProtectionOf(access)) == 0;
}

void FlushInstructionCache(const void* address, std::size_t size) noexcept {
    // Nothing to do on x86-64, where instruction fetch sees stores; the builtin says so.
    auto* begin = static_cast<char*>(const_cast<void*>(address));
    __builtin___clear_cache(begin, begin + size);
}

}  // namespace vorelix::os
