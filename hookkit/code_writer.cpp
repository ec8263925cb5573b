#include "hookkit/code_writer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hookkit/memory_map.h"

namespace vorelix::hookkit {
namespace {

void Protect(const MemoryRegion& piece, int protection) noexcept {
    ::mprotect(reinterpret_cast<void*>(piece.begin), piece.end - piece.begin, protection);
}

}  // namespace

HookError CodeWriter::Write(void* address, std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.empty()) {
        return HookError::kOk;
    }
    try {
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto begin = reinterpret_cast<std::uintptr_t>(address);
        const std::uintptr_t pageBegin = begin & ~(page - 1);
        const std::uintptr_t pageEnd = (begin + bytes.size() + page - 1) & ~(page - 1);

        // Clip each region to the pages written so that protections outside stay untouched.
        std::vector<MemoryRegion> pieces = MemoryMap::Query(pageBegin, pageEnd);
        std::uintptr_t covered = pageBegin;
        for (MemoryRegion& piece : pieces) {
            piece.begin = std::max(piece.begin, pageBegin);
            piece.end = std::min(piece.end, pageEnd);
            if (piece.begin != covered) {
                return HookError::kProtectionFailed;
            }
            covered = piece.end;
        }
        if (covered != pageEnd) {
            return HookError::kProtectionFailed;
        }

        std::size_t opened = 0;
        for (; opened < pieces.size(); ++opened) {
            const MemoryRegion& piece = pieces[opened];
            // Executable stays set: another thread may run code elsewhere on the same page.
            if (::mprotect(reinterpret_cast<void*>(piece.begin), piece.end - piece.begin,
                           piece.protection | PROT_READ | PROT_WRITE) != 0) {
                break;
            }
        }
        if (opened == pieces.size()) {
            std::memcpy(address, bytes.data(), bytes.size());
        }
        for (std::size_t i = 0; i < opened; ++i) {
            Protect(pieces[i], pieces[i].protection);
        }
        return opened == pieces.size() ? HookError::kOk : HookError::kProtectionFailed;
    } catch (...) {
        return HookError::kProtectionFailed;
    }
}

}  // namespace vorelix::hookkit
