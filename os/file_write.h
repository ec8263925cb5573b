#pragma once
// Files that must never be reached through a link: a whole file written so that it appears
// complete or not at all, a whole file read, and the query of what one path element is.
//
// Writing: the bytes go to a pending file beside the destination (its name with ".pending"
// appended, or the suffix the caller names, such as ".tmp"), are flushed to the disk, and the
// pending file is moved onto the destination with write-through. After a crash the destination
// holds either its earlier content or all of the new bytes. A regular file left at the pending name
// by an earlier failed write is removed first; then the pending file is created exclusively and
// without following a link, so that nothing planted at that name (a symbolic link, a hard link to a
// file elsewhere, a folder) is ever written through: such a name fails the write and is left as it
// is.
//
// Linux: unlink a stale regular pending file; open it O_CREAT|O_EXCL|O_NOFOLLOW, write, fsync,
// close; rename it over the destination, or where the name must stay new renameat2 with
// RENAME_NOREPLACE (link then unlink where the file system lacks it); fsync the destination's
// folder. Windows: DeleteFileW a stale pending file that is no reparse point; CreateFileW with
// CREATE_NEW and FILE_FLAG_OPEN_REPARSE_POINT, WriteFile, FlushFileBuffers, CloseHandle;
// MoveFileExW with MOVEFILE_WRITE_THROUGH, and MOVEFILE_REPLACE_EXISTING when replacing.
//
// A failure reports a sentence in the caller's error string (with strerror's text on Linux,
// GetLastError's number on Windows) and removes the pending file it created; the destination is
// then as it was. The destination's folder must exist: it is not created. Any thread, but one
// writer per destination at a time: two writers would share one pending file.
//
// Reading: the path's last element is checked without following it (a regular file of 1 to the
// limit's bytes), opened without following it, and the open file's type and size are checked
// again on the descriptor (the handle), so a link, folder or device swapped in after the first
// check is refused the same way. None of these functions throws.
//
// A folder that is to hold private files can be asked whether anyone else may change what is in
// it: who could plant a link or a file there could steer or read what is written into it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "os/export.h"

namespace vorelix::os {

enum class FileMove : std::uint8_t {
    kReplace,    // an existing destination is replaced
    kMustBeNew,  // an existing destination is kept and the write fails
};

enum class FileWriteResult : std::uint8_t {
    kWritten,
    kWriteFailed,  // the pending file could not be created, written or flushed
    // It could not be moved onto the destination (for kMustBeNew: it may exist), or, on Linux,
    // it was moved but the folder's new entry could not be flushed to the disk.
    kMoveFailed,
};

// The step at which a write stopped, for callers that report each failure in its own words.
enum class FileWriteFailure : std::uint8_t {
    kNone,    // written
    kCreate,  // kWriteFailed: the pending file could not be created (or the arguments were wrong)
    kWrite,   // kWriteFailed: it was created but could not be written or flushed; it is removed
    kMove,    // kMoveFailed
};

// Who may read a file or folder this API creates. Linux: kShared is 0666 for files and 0777 for
// folders, less the process's umask; kOwnerOnly is 0600 and 0700. Windows: both take the
// folder's inherited access.
enum class FileAccess : std::uint8_t {
    kShared,
    kOwnerOnly,  // for files that hold another process's memory or secrets
};

inline constexpr std::string_view kPendingSuffix = ".pending";

// The pending file `WriteFileThrough` writes `destination`'s bytes to: its name with `suffix`
// appended.
VORELIX_OS_API std::filesystem::path PendingPathFor(const std::filesystem::path& destination,
                                                    std::string_view suffix = kPendingSuffix);

// Writes `bytes` (any number, none included) as the whole content of `destination`, through the
// pending file named with `pending_suffix`: a non-empty ending without a folder separator, else
// the write fails before it touches the disk.
// The pending file (and so the destination) is created with `access`. `failure` tells where a
// failed write stopped.
VORELIX_OS_API FileWriteResult WriteFileThrough(const std::filesystem::path& destination,
                                                std::span<const std::uint8_t> bytes, FileMove move,
                                                std::string_view pending_suffix, FileAccess access,
                                                FileWriteFailure& failure, std::string& error);

inline FileWriteResult WriteFileThrough(const std::filesystem::path& destination,
                                        std::span<const std::uint8_t> bytes, FileMove move,
                                        std::string_view pending_suffix, FileAccess access,
                                        std::string& error) {
    FileWriteFailure failure = FileWriteFailure::kNone;
    return WriteFileThrough(destination, bytes, move, pending_suffix, access, failure, error);
}

inline FileWriteResult WriteFileThrough(const std::filesystem::path& destination,
                                        std::span<const std::uint8_t> bytes, FileMove move,
                                        std::string_view pending_suffix, std::string& error) {
    return WriteFileThrough(destination, bytes, move, pending_suffix, FileAccess::kShared, error);
}

inline FileWriteResult WriteFileThrough(const std::filesystem::path& destination,
                                        std::span<const std::uint8_t> bytes, FileMove move,
                                        std::string& error) {
    return WriteFileThrough(destination, bytes, move, kPendingSuffix, error);
}

inline FileWriteResult WriteFileThrough(const std::filesystem::path& destination,
                                        std::string_view text, FileMove move,
                                        std::string_view pending_suffix, FileAccess access,
                                        FileWriteFailure& failure, std::string& error) {
    return WriteFileThrough(destination,
                            std::span<const std::uint8_t>(
                                reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                            move, pending_suffix, access, failure, error);
}

inline FileWriteResult WriteFileThrough(const std::filesystem::path& destination,
                                        std::string_view text, FileMove move,
                                        std::string_view pending_suffix, FileAccess access,
                                        std::string& error) {
    FileWriteFailure failure = FileWriteFailure::kNone;
    return WriteFileThrough(destination, text, move, pending_suffix, access, failure, error);
}

inline FileWriteResult WriteFileThrough(const std::filesystem::path& destination,
                                        std::string_view text, FileMove move,
                                        std::string_view pending_suffix, std::string& error) {
    return WriteFileThrough(destination, text, move, pending_suffix, FileAccess::kShared, error);
}

inline FileWriteResult WriteFileThrough(const std::filesystem::path& destination,
                                        std::string_view text, FileMove move, std::string& error) {
    return WriteFileThrough(destination, text, move, kPendingSuffix, error);
}

// Creates `folder` and each missing folder above it, those it creates with `access`; folders
// that exist stay as they are. False with the system's error in `error` when one cannot be made
// or a path element that exists is no folder.
VORELIX_OS_API bool CreateFolders(const std::filesystem::path& folder, FileAccess access,
                                  std::error_code& error) noexcept;

// What one path element is, its last element not followed (Linux: lstat; Windows:
// GetFileAttributesW, where every reparse point, junctions and mount points included, is kLink).
enum class FileEntryKind : std::uint8_t {
    kMissing,  // neither it nor one of its folders exists
    kDirectory,
    kRegularFile,
    kLink,
    kOther,  // a device, pipe or socket
};

// The kind of `path`'s entry; false with the system's error in `error` when it cannot be known
// (a missing element is no error: kMissing).
VORELIX_OS_API bool InspectFileEntry(const std::filesystem::path& path, FileEntryKind& kind,
                                     std::error_code& error) noexcept;

enum class FileReadResult : std::uint8_t {
    kRead,
    kNotRegularFile,  // missing, a link, or not a regular file, at the check or at the open
    kSizeOutOfRange,  // empty, or more bytes than the limit
    kOpenFailed,      // it could not be opened for another reason
    kReadIncomplete,  // fewer bytes arrived than its size said, or no room for them
};

// Reads the whole of `path`, a regular file of 1 to `limit` bytes, never through a link.
// `bytes` holds the file on kRead and is empty otherwise.
VORELIX_OS_API FileReadResult ReadRegularFile(const std::filesystem::path& path,
                                              std::uint64_t limit, std::string& bytes) noexcept;

// Reads the last `limit` bytes of `path` (all of it when it is shorter, none when it is empty), a
// regular file of any size, never through a link and with the checks of `ReadRegularFile`. Other
// processes may keep it open for writing meanwhile (a log). `bytes` holds them on kRead and is
// empty otherwise; kSizeOutOfRange never comes.
VORELIX_OS_API FileReadResult ReadRegularFileTail(const std::filesystem::path& path,
                                                  std::uint64_t limit, std::string& bytes) noexcept;

// The last step of `WriteFileThrough`, for a pending file that another writer created
// exclusively and flushed (a minidump, which its own library writes): moves `pending` onto
// `destination` with write-through, as `move` says. Whatever holds the destination's name, a link
// too, is replaced as a name and never written through. On failure false, a sentence in `error`,
// and `pending` removed.
VORELIX_OS_API bool MovePendingFile(const std::filesystem::path& pending,
                                    const std::filesystem::path& destination, FileMove move,
                                    std::string& error);

// Whether a folder is private to this process's user.
enum class FolderPrivacy : std::uint8_t {
    kPrivate,  // a folder no other account may change (Linux: see kOpenToOthers)
    kMissing,
    kLink,       // the last element is a link (Windows: any reparse point, junctions included)
    kNotFolder,  // a file, device, pipe or socket
    // Linux: owned by another user, or writable by its group or by others (the sticky bit does
    // not help: others could still plant new names). Windows leaves who may write to the
    // folder's inherited access and never gives this.
    kOpenToOthers,
};

// The privacy of `folder`, its last element not followed; false with the system's error in
// `error` when it cannot be known (a missing element is no error: kMissing).
VORELIX_OS_API bool InspectFolderPrivacy(const std::filesystem::path& folder,
                                         FolderPrivacy& privacy, std::error_code& error) noexcept;

}  // namespace vorelix::os
