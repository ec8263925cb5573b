#pragma once
// The Windows form of ReadOnlyCode (unit/hookkit/read_only_code.h), which includes it.

#include <windows.h>

#include <algorithm>

namespace vorelix::testing {

// A section backed by the paging file, filled through a writable view that is then dropped,
// and seen through a view mapped for reading and execution only: VirtualProtect refuses any
// protection beyond the view's access, as it does for a protected image page.
inline ReadOnlyCode::ReadOnlyCode(std::span<const std::uint8_t> bytes) {
    HANDLE section = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_EXECUTE_READWRITE, 0,
                                          kSize, nullptr);
    if (section == nullptr) {
        return;
    }
    if (void* writable = ::MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, kSize)) {
        auto* page = static_cast<std::uint8_t*>(writable);
        std::fill(page, page + kSize, std::uint8_t{0xCC});
        std::copy(bytes.begin(), bytes.end(), page);
        ::UnmapViewOfFile(writable);
        data_ = static_cast<std::uint8_t*>(
            ::MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_EXECUTE, 0, 0, kSize));
    }
    ::CloseHandle(section);
}

inline ReadOnlyCode::~ReadOnlyCode() {
    if (data_ != nullptr) {
        ::UnmapViewOfFile(data_);
    }
}

}  // namespace vorelix::testing
