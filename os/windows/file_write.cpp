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

constexpr DWORD kNotAFile =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// Creates `pending` anew, writes and flushes the bytes; 0, or GetLastError's number (taken
// before the handle's close can change it).
DWORD WriteAndFlush(const std::filesystem::path& pending, std::span<const std::uint8_t> bytes,
                    bool& created) noexcept {
    // A failed write may have left its pending file; deleting a name never touches what a
    // reparse point or a second hard link points at. Anything but a plain file fails the create.
    const DWORD stale = ::GetFileAttributesW(pending.c_str());
    if (stale != INVALID_FILE_ATTRIBUTES && (stale & kNotAFile) == 0) {
        ::DeleteFileW(pending.c_str());
    }
    // CREATE_NEW fails on any existing name; the reparse flag keeps a link from being followed.
    FileHandle file(::CreateFileW(pending.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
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

// The file takes its folder's inherited access whatever `access` says.
bool WritePendingFile(const std::filesystem::path& pending, std::span<const std::uint8_t> bytes,
                      FileAccess /*access*/, bool& created, std::string& error) {
    created = false;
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

// Folders take their parent's inherited access whatever `access` says.
bool CreateFolders(const std::filesystem::path& folder, FileAccess /*access*/,
                   std::error_code& error) noexcept {
    error.clear();
    try {
        std::filesystem::create_directories(folder, error);
        return !error;
    } catch (...) {
        error = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
}

bool InspectFileEntry(const std::filesystem::path& path, FileEntryKind& kind,
                      std::error_code& error) noexcept {
    error.clear();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD number = ::GetLastError();
        if (number == ERROR_FILE_NOT_FOUND || number == ERROR_PATH_NOT_FOUND) {
            kind = FileEntryKind::kMissing;
            return true;
        }
        error.assign(static_cast<int>(number), std::system_category());
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        kind = FileEntryKind::kLink;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind = FileEntryKind::kDirectory;
    } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        kind = FileEntryKind::kOther;
    } else {
        kind = FileEntryKind::kRegularFile;
    }
    return true;
}

namespace {

bool SizeInRange(std::uint64_t size, std::uint64_t limit) noexcept {
    return size >= 1 && size <= limit;
}

FileReadResult ReadOpenFile(HANDLE file, std::size_t size, std::string& bytes) noexcept {
    try {
        bytes.resize(size);
    } catch (...) {
        return FileReadResult::kReadIncomplete;
    }
    constexpr std::size_t kMostPerCall = std::numeric_limits<DWORD>::max();
    std::size_t done = 0;
    while (done < size) {
        const std::size_t want = size - done < kMostPerCall ? size - done : kMostPerCall;
        DWORD count = 0;
        if (!::ReadFile(file, bytes.data() + done, static_cast<DWORD>(want), &count, nullptr) ||
            count == 0) {  // an error, or the file shrank under us
            return FileReadResult::kReadIncomplete;
        }
        done += count;
    }
    return FileReadResult::kRead;
}

// A handle opened for reading with FILE_FLAG_OPEN_REPARSE_POINT: kRead when it is a regular file
// on disk (`size` its length), else the refusal; GetLastError must still be the open's.
FileReadResult CheckOpenedRegularFile(const FileHandle& file, std::uint64_t& size) noexcept {
    if (file.get() == INVALID_HANDLE_VALUE) {
        const DWORD number = ::GetLastError();
        return number == ERROR_FILE_NOT_FOUND || number == ERROR_PATH_NOT_FOUND
                   ? FileReadResult::kNotRegularFile
                   : FileReadResult::kOpenFailed;
    }
    BY_HANDLE_FILE_INFORMATION opened{};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file.get(), &opened) ||
        (opened.dwFileAttributes & kNotAFile) != 0) {
        return FileReadResult::kNotRegularFile;
    }
    size = (std::uint64_t{opened.nFileSizeHigh} << 32) | opened.nFileSizeLow;
    return FileReadResult::kRead;
}

}  // namespace

FileReadResult ReadRegularFile(const std::filesystem::path& path, std::uint64_t limit,
                               std::string& bytes) noexcept {
    bytes.clear();
    WIN32_FILE_ATTRIBUTE_DATA entry{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &entry) ||
        (entry.dwFileAttributes & kNotAFile) != 0) {
        return FileReadResult::kNotRegularFile;
    }
    if (!SizeInRange((std::uint64_t{entry.nFileSizeHigh} << 32) | entry.nFileSizeLow, limit)) {
        return FileReadResult::kSizeOutOfRange;
    }
    // The reparse flag opens a link swapped in after the check as itself, which the handle's
    // own check below then refuses.
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    std::uint64_t size = 0;
    if (const FileReadResult checked = CheckOpenedRegularFile(file, size);
        checked != FileReadResult::kRead) {
        return checked;
    }
    if (!SizeInRange(size, limit) || size > std::numeric_limits<std::size_t>::max()) {
        return FileReadResult::kSizeOutOfRange;
    }
    const FileReadResult result = ReadOpenFile(file.get(), static_cast<std::size_t>(size), bytes);
    if (result != FileReadResult::kRead) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return result;
}

FileReadResult ReadRegularFileTail(const std::filesystem::path& path, std::uint64_t limit,
                                   std::string& bytes) noexcept {
    bytes.clear();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kNotAFile) != 0) {
        return FileReadResult::kNotRegularFile;
    }
    // Shared for writing and deleting: the process that writes the log may hold it open.
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    std::uint64_t size = 0;
    if (const FileReadResult checked = CheckOpenedRegularFile(file, size);
        checked != FileReadResult::kRead) {
        return checked;
    }
    std::uint64_t count = size < limit ? size : limit;
    if (count > std::numeric_limits<std::size_t>::max()) {
        count = std::numeric_limits<std::size_t>::max();
    }
    LARGE_INTEGER offset{};
    offset.QuadPart = static_cast<LONGLONG>(size - count);
    if (!::SetFilePointerEx(file.get(), offset, nullptr, FILE_BEGIN)) {
        return FileReadResult::kReadIncomplete;
    }
    const FileReadResult result = ReadOpenFile(file.get(), static_cast<std::size_t>(count), bytes);
    if (result != FileReadResult::kRead) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return result;
}

namespace detail {

// Who may write to the folder is its inherited access's business here, as for the folders
// CreateFolders makes: only its kind is checked.
bool InspectNamedFolder(const std::filesystem::path& folder, FolderPrivacy& privacy,
                        std::error_code& error) noexcept {
    FileEntryKind kind = FileEntryKind::kMissing;
    if (!InspectFileEntry(folder, kind, error)) {
        return false;
    }
    switch (kind) {
        case FileEntryKind::kMissing:
            privacy = FolderPrivacy::kMissing;
            break;
        case FileEntryKind::kLink:
            privacy = FolderPrivacy::kLink;
            break;
        case FileEntryKind::kDirectory:
            privacy = FolderPrivacy::kPrivate;
            break;
        case FileEntryKind::kRegularFile:
        case FileEntryKind::kOther:
            privacy = FolderPrivacy::kNotFolder;
            break;
    }
    return true;
}

}  // namespace detail

}  // namespace vorelix::os
