#pragma once
// Writes a `MinidumpContent` as a minidump file in the published Windows layout (see
// os/debug/minidump_content.h for the streams). Pure: the content is gathered by the caller.
//
// Results are Windows error numbers: 0 written; 112 (ERROR_DISK_FULL) when the disk filled up;
// 87 (ERROR_INVALID_PARAMETER) for content the format cannot hold (a context that is not 1232
// bytes, more than 15 exception parameters); 223 (ERROR_FILE_TOO_LARGE) when the file would pass
// the 4 GiB its 32-bit offsets reach; otherwise the open or write error through the errno table.
// A failure also puts a sentence into `error`; success leaves it as it was.
//
// Linux only: on Windows DbgHelp writes the dump (os/debug/minidump_collector.h).

#include <cstdint>
#include <filesystem>
#include <string>

#include "os/debug/minidump_content.h"
#include "os/debug/windows_error.h"

namespace vorelix::os::debug {

// How `WriteMinidumpFile` opens its file; neither follows a link at the last path element, and
// both create the file 0600 (the dump holds the server's memory, its secrets too).
enum class MinidumpFileOpen : std::uint8_t {
    kCreateNew,  // O_CREAT|O_EXCL|O_NOFOLLOW: an existing name fails with 80 (ERROR_FILE_EXISTS)
    kReplace,    // O_CREAT|O_TRUNC|O_NOFOLLOW: an older file is replaced
};

// Writes the dump from the descriptor's current position (normally an empty file just opened)
// in one sequential pass. The descriptor is neither flushed nor closed.
std::uint32_t WriteMinidump(const MinidumpContent& content, int fd, std::string& error);

// Opens `path` as `open` says, writes the dump, flushes it to the disk and closes it. Content
// the format cannot hold is refused before the file is touched; on a failure after the open the
// file is removed.
std::uint32_t WriteMinidumpFile(const MinidumpContent& content, const std::filesystem::path& path,
                                MinidumpFileOpen open, std::string& error);

}  // namespace vorelix::os::debug
