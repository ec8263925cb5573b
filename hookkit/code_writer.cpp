#include "hookkit/code_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "hookkit/memory_map.h"
#include "os/executable_memory.h"

namespace vorelix::hookkit {
namespace {

bool Protect(const MemoryRegion& piece, int access) noexcept {
    return os::ProtectPages(reinterpret_cast<void*>(piece.begin), piece.end - piece.begin,
                            static_cast<os::PageAccess>(access));
}

}  // namespace

HookError CodeWriter::Write(void* address, std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.empty()) {
        return HookError::kOk;
    }
    try {
        const auto page = static_cast<std::uintptr_t>(os::PageSize());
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
            if (!Protect(piece, piece.protection | os::kReadAccess | os::kWriteAccess)) {
                break;
            }
        }
        if (opened == pieces.size()) {
            std::memcpy(address, bytes.data(), bytes.size());
            os::FlushInstructionCache(address, bytes.size());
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
