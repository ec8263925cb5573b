#include "os/file_write.h"

#include "os/file_write_detail.h"

#include <windows.h>

#include <limits>
#include <string>
#include <utility>

#include "os/windows/wide_text.h"

namespace vorelix::os {
namespace {

// Owns one file handle; closing it is where a delayed write error can still show.
class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) noexcept : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE get() const noexcept { return handle_; }
    bool Close() noexcept { return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)); }

  private:
    HANDLE handle_;
};

// "<what> <path> (error <GetLastError's number>)."
std::string Sentence(std::string_view what, const std::filesystem::path& path, DWORD number) {
    std::string sentence(what);
    sentence += " ";
    sentence += detail::Utf8FromWide(path.wstring());
    sentence += " (error ";
    sentence += std::to_string(number);
    sentence += ").";
    return sentence;
}

bool WriteAll(HANDLE file, std::span<const std::uint8_t> bytes) noexcept {
    // WriteFile takes at most 4 GiB - 1 bytes a call.
    constexpr std::size_t kMostPerCall = std::numeric_limits<DWORD>::max();
    while (!bytes.empty()) {
        const std::size_t count = bytes.size() < kMostPerCall ? bytes.size() : kMostPerCall;
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(count), &written, nullptr)) {
            return false;
        }
        if (written == 0) {  // no progress: stop rather than ask again forever
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes = bytes.subspan(written);
    }
    return true;
}

// Creates or truncates `pending`, writes and flushes the bytes; 0, or GetLastError's number
// (taken before the handle's close can change it).
DWORD WriteAndFlush(const std::filesystem::path& pending, std::span<const std::uint8_t> bytes,
                    bool& created) noexcept {
    FileHandle file(::CreateFileW(pending.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return ::GetLastError();
    }
    created = true;
    if (!WriteAll(file.get(), bytes) || !::FlushFileBuffers(file.get()) || !file.Close()) {
        return ::GetLastError();
    }
    return ERROR_SUCCESS;
}

}  // namespace

namespace detail {

bool WritePendingFile(const std::filesystem::path& pending, std::span<const std::uint8_t> bytes,
                      std::string& error) {
    bool created = false;
    const DWORD number = WriteAndFlush(pending, bytes, created);
    if (number == ERROR_SUCCESS) {
        return true;
    }
    if (created) {
        ::DeleteFileW(pending.c_str());
    }
    error = Sentence("Cannot write the file", pending, number);
    return false;
}

bool MovePendingFile(const std::filesystem::path& pending, const std::filesystem::path& destination,
                     FileMove move, std::string& error) {
    const DWORD flags = move == FileMove::kReplace
                            ? MOVEFILE_WRITE_THROUGH | MOVEFILE_REPLACE_EXISTING
                            : MOVEFILE_WRITE_THROUGH;
    if (::MoveFileExW(pending.c_str(), destination.c_str(), flags)) {
        return true;
    }
    const DWORD number = ::GetLastError();
    ::DeleteFileW(pending.c_str());
    error = Sentence("Cannot move the pending file onto", destination, number);
    return false;
}

}  // namespace detail

}  // namespace vorelix::os
