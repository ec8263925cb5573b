#include "os/file_write.h"

#include "os/file_write_detail.h"
#include "os/posix_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vorelix::os {
namespace {

// "<what> <path>: <strerror's text>."
std::string Sentence(std::string_view what, const std::filesystem::path& path, int number) {
    std::string sentence(what);
    sentence += " ";
    sentence += path.string();
    sentence += ": ";
    sentence += std::strerror(number);
    sentence += ".";
    return sentence;
}

// errno's number, never 0: a failure is never mistaken for success.
int FailureNumber() noexcept {
    return errno != 0 ? errno : EIO;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {  // no progress (0) is a failure too, not a reason to ask again forever
            if (count == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return true;
}

// Creates `pending` anew, writes and flushes the bytes; 0, or errno's number (taken before the
// descriptor's close can change it).
int WriteAndFlush(const std::filesystem::path& pending, std::span<const std::uint8_t> bytes,
                  FileAccess access, bool& created) noexcept {
    // A failed write may have left its pending file; unlinking a name never touches what a link
    // or a second hard link points at. Only a regular file goes: anything else fails the create.
    struct stat entry {};
    if (::lstat(pending.c_str(), &entry) == 0 && S_ISREG(entry.st_mode)) {
        ::unlink(pending.c_str());
    }
    // Exclusive and never through a link: whatever was planted at the name in between (a
    // symbolic link, a hard link to a file elsewhere) makes the create fail instead of
    // redirecting the write.
    PosixDescriptor file(::open(pending.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                access == FileAccess::kOwnerOnly ? 0600 : 0666));
    if (file.get() < 0) {
        return FailureNumber();
    }
    created = true;
    if (!WriteAll(file.get(), bytes) || ::fsync(file.get()) != 0 || !file.Close()) {
        return FailureNumber();
    }
    return 0;
}

// Moves without replacing; false with errno EEXIST when `to` exists.
enum class NameStatus { kFound, kMissing, kFailed };

// lstat of `path`, never following a link at its name: kMissing when nothing stands there (or a
// folder on the way is missing), kFailed with `error` set when the entry cannot be read.
NameStatus StatName(const std::filesystem::path& path, struct stat& entry,
                    std::error_code& error) noexcept {
    error.clear();
    if (::lstat(path.c_str(), &entry) == 0) {
        return NameStatus::kFound;
    }
    const int number = FailureNumber();
    if (number == ENOENT || number == ENOTDIR) {
        return NameStatus::kMissing;
    }
    error.assign(number, std::system_category());
    return NameStatus::kFailed;
}

bool MoveMustBeNew(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // The file system lacks the flag: a hard link is refused where the name exists.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

// Flushes the folder holding `path`, so that a new or changed name in it is on the disk; 0, or
// errno's number.
int FlushFolderOf(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    PosixDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
        return FailureNumber();
    }
    return 0;
}

}  // namespace

namespace detail {

bool WritePendingFile(const std::filesystem::path& pending, std::span<const std::uint8_t> bytes,
                      FileAccess access, bool& created, std::string& error) {
    created = false;
    const int number = WriteAndFlush(pending, bytes, access, created);
    if (number == 0) {
        return true;
    }
    if (created) {
        ::unlink(pending.c_str());
    }
    error = Sentence("Cannot write the file", pending, number);
    return false;
}

bool MovePendingFile(const std::filesystem::path& pending, const std::filesystem::path& destination,
                     FileMove move, std::string& error) {
    const bool moved = move == FileMove::kReplace
                           ? ::rename(pending.c_str(), destination.c_str()) == 0
                           : MoveMustBeNew(pending, destination);
    if (!moved) {
        const int number = errno;
        ::unlink(pending.c_str());
        error = Sentence("Cannot move the pending file onto", destination, number);
        return false;
    }
    if (const int number = FlushFolderOf(destination); number != 0) {
        error = Sentence("Cannot flush to disk the folder of", destination, number);
        return false;
    }
    return true;
}

}  // namespace detail

bool CreateFolders(const std::filesystem::path& folder, FileAccess access,
                   std::error_code& error) noexcept {
    error.clear();
    try {
        // Top down, each element made with the mode asked for: a chmod after the fact would leave
        // a moment in which the folder is open to others.
        const mode_t mode = access == FileAccess::kOwnerOnly ? 0700 : 0777;
        std::filesystem::path chain;
        for (const std::filesystem::path& element : folder) {
            chain /= element;
            if (element.empty() || element == chain.root_path() || element == "." ||
                element == "..") {
                continue;
            }
            if (::mkdir(chain.c_str(), mode) == 0) {
                continue;
            }
            const int number = FailureNumber();
            struct stat entry {};
            if (number != EEXIST || ::stat(chain.c_str(), &entry) != 0) {
                error.assign(number, std::system_category());
                return false;
            }
            if (!S_ISDIR(entry.st_mode)) {
                error.assign(ENOTDIR, std::system_category());
                return false;
            }
        }
        return true;
    } catch (...) {
        error = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
}

bool InspectFileEntry(const std::filesystem::path& path, FileEntryKind& kind,
                      std::error_code& error) noexcept {
    struct stat entry {};
    const NameStatus status = StatName(path, entry, error);
    if (status == NameStatus::kMissing) {
        kind = FileEntryKind::kMissing;
        return true;
    }
    if (status == NameStatus::kFailed) {
        return false;
    }
    if (S_ISLNK(entry.st_mode)) {
        kind = FileEntryKind::kLink;
    } else if (S_ISDIR(entry.st_mode)) {
        kind = FileEntryKind::kDirectory;
    } else if (S_ISREG(entry.st_mode)) {
        kind = FileEntryKind::kRegularFile;
    } else {
        kind = FileEntryKind::kOther;
    }
    return true;
}

namespace {

bool SizeInRange(off_t size, std::uint64_t limit) noexcept {
    return size >= 1 && static_cast<std::uint64_t>(size) <= limit;
}

FileReadResult ReadOpenFile(int fd, std::size_t size, std::string& bytes) noexcept {
    try {
        bytes.resize(size);
    } catch (...) {
        return FileReadResult::kReadIncomplete;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::read(fd, bytes.data() + done, size - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {  // an error, or the file shrank under us
            return FileReadResult::kReadIncomplete;
        }
        done += static_cast<std::size_t>(count);
    }
    return FileReadResult::kRead;
}

// Reads `size` bytes from `offset` on; a file that shrank under us is an incomplete read.
FileReadResult ReadOpenFileFrom(int fd, off_t offset, std::size_t size,
                                std::string& bytes) noexcept {
    try {
        bytes.resize(size);
    } catch (...) {
        return FileReadResult::kReadIncomplete;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count =
            ::pread(fd, bytes.data() + done, size - done, offset + static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return FileReadResult::kReadIncomplete;
        }
        done += static_cast<std::size_t>(count);
    }
    return FileReadResult::kRead;
}

// O_NONBLOCK: a pipe swapped in after the caller's check must not block the open;
// CheckOpenedRegularFile refuses it.
int OpenForReading(const std::filesystem::path& path) noexcept {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

// What an OpenForReading gave: kRead when `file` is a regular file (`opened` its status), else
// the refusal; errno must still be the open's.
FileReadResult CheckOpenedRegularFile(const PosixDescriptor& file, struct stat& opened) noexcept {
    if (file.get() < 0) {
        const int number = errno;
        return number == ELOOP || number == ENOENT || number == ENOTDIR
                   ? FileReadResult::kNotRegularFile
                   : FileReadResult::kOpenFailed;
    }
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size < 0) {
        return FileReadResult::kNotRegularFile;
    }
    return FileReadResult::kRead;
}

}  // namespace

FileReadResult ReadRegularFile(const std::filesystem::path& path, std::uint64_t limit,
                               std::string& bytes) noexcept {
    bytes.clear();
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) {
        return FileReadResult::kNotRegularFile;
    }
    if (!SizeInRange(entry.st_size, limit)) {
        return FileReadResult::kSizeOutOfRange;
    }
    PosixDescriptor file(OpenForReading(path));
    struct stat opened {};
    if (const FileReadResult checked = CheckOpenedRegularFile(file, opened);
        checked != FileReadResult::kRead) {
        return checked;
    }
    if (!SizeInRange(opened.st_size, limit) ||
        static_cast<std::uint64_t>(opened.st_size) > std::numeric_limits<std::size_t>::max()) {
        return FileReadResult::kSizeOutOfRange;
    }
    const FileReadResult result =
        ReadOpenFile(file.get(), static_cast<std::size_t>(opened.st_size), bytes);
    if (result != FileReadResult::kRead) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return result;
}

FileReadResult ReadRegularFileTail(const std::filesystem::path& path, std::uint64_t limit,
                                   std::string& bytes) noexcept {
    bytes.clear();
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) {
        return FileReadResult::kNotRegularFile;
    }
    PosixDescriptor file(OpenForReading(path));
    struct stat opened {};
    if (const FileReadResult checked = CheckOpenedRegularFile(file, opened);
        checked != FileReadResult::kRead) {
        return checked;
    }
    const auto size = static_cast<std::uint64_t>(opened.st_size);
    const std::uint64_t count = std::min<std::uint64_t>(
        {size, limit, static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max())});
    const FileReadResult result = ReadOpenFileFrom(file.get(), static_cast<off_t>(size - count),
                                                   static_cast<std::size_t>(count), bytes);
    if (result != FileReadResult::kRead) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return result;
}

namespace detail {

bool InspectNamedFolder(const std::filesystem::path& folder, FolderPrivacy& privacy,
                        std::error_code& error) noexcept {
    struct stat entry {};
    const NameStatus status = StatName(folder, entry, error);
    if (status == NameStatus::kMissing) {
        privacy = FolderPrivacy::kMissing;
        return true;
    }
    if (status == NameStatus::kFailed) {
        return false;
    }
    if (S_ISLNK(entry.st_mode)) {
        privacy = FolderPrivacy::kLink;
    } else if (!S_ISDIR(entry.st_mode)) {
        privacy = FolderPrivacy::kNotFolder;
    } else if (entry.st_uid != ::geteuid() || (entry.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // Its owner may change its mode at will; the sticky bit keeps others from removing
        // names, not from planting new ones.
        privacy = FolderPrivacy::kOpenToOthers;
    } else {
        privacy = FolderPrivacy::kPrivate;
    }
    return true;
}

}  // namespace detail

}  // namespace vorelix::os
