// The stateless calls on Windows: free disk space, the process id, a path's UTF-8 text.

#include <windows.h>

#include "os/debug/debug_api.h"

namespace vorelix::os::debug {

WinError GetDiskFreeSpaceExW(const std::filesystem::path& directory,
                             std::uint64_t& freeBytesAvailable) {
    freeBytesAvailable = 0;
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(directory.c_str(), &available, nullptr, nullptr)) {
        return ::GetLastError();
    }
    freeBytesAvailable = available.QuadPart;
    return kErrorSuccess;
}

std::uint32_t GetCurrentProcessId() noexcept {
    return ::GetCurrentProcessId();
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (text.empty()) {
        return {};
    }
    const int size =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                              static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          utf8.data(), size, nullptr, nullptr);
    return utf8;
}

}  // namespace vorelix::os::debug
