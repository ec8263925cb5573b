// ReadMinidump on Windows files: opened without following a link (a reparse point is opened as
// itself and refused as not a regular file), read whole.

#include <windows.h>

#include <string>
#include <vector>

#include "os/debug/debug_api.h"
#include "os/debug/minidump_reader.h"

namespace vorelix::os::debug {

bool ReadMinidump(const std::filesystem::path& path, MinidumpFile& out, std::string& error) {
    const std::string name = PathToUtf8(path);
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error =
            name + " could not be opened: Windows error " + std::to_string(::GetLastError()) + ".";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::string failure;
    BY_HANDLE_FILE_INFORMATION information{};
    LARGE_INTEGER size{};
    if (!::GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        !::GetFileSizeEx(file, &size)) {
        failure = name + " is not a regular file.";
    } else {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD got = 0;
            const auto want =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 0x40000000));
            if (!::ReadFile(file, bytes.data() + done, want, &got, nullptr) || got == 0) {
                failure = name + " could not be read.";
                break;
            }
            done += got;
        }
    }
    ::CloseHandle(file);
    if (!failure.empty()) {
        error = std::move(failure);
        return false;
    }
    return ParseMinidump(bytes, out, error);
}

}  // namespace vorelix::os::debug
