#pragma once
// Writing a whole file so that it appears complete or not at all: the bytes go to a pending
// file beside the destination (its name with ".pending" appended), are flushed to the disk, and
// the pending file is moved onto the destination with write-through. After a crash the
// destination holds either its earlier content or all of the new bytes.
//
// Linux: open the pending file (never through a symbolic link), write, fsync, close; rename it
// over the destination, or where the name must stay new renameat2 with RENAME_NOREPLACE (link
// then unlink where the file system lacks it); fsync the destination's folder. Windows:
// CreateFileW, WriteFile, FlushFileBuffers, CloseHandle; MoveFileExW with MOVEFILE_WRITE_THROUGH,
// and MOVEFILE_REPLACE_EXISTING when replacing.
//
// A failure reports a sentence in the caller's error string (with strerror's text on Linux,
// GetLastError's number on Windows) and removes the pending file; the destination is then as it
// was. The destination's folder must exist: it is not created. Any thread, but one writer per
// destination at a time: two writers would share one pending file.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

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

// The pending file `WriteFileThrough` writes `destination`'s bytes to.
VORELIX_OS_API std::filesystem::path PendingPathFor(const std::filesystem::path& destination);

// Writes `bytes` (any number, none included) as the whole content of `destination`.
VORELIX_OS_API FileWriteResult WriteFileThrough(const std::filesystem::path& destination,
                                                std::span<const std::uint8_t> bytes, FileMove move,
                                                std::string& error);

inline FileWriteResult WriteFileThrough(const std::filesystem::path& destination,
                                        std::string_view text, FileMove move, std::string& error) {
    return WriteFileThrough(destination,
                            std::span<const std::uint8_t>(
                                reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                            move, error);
}

}  // namespace vorelix::os
