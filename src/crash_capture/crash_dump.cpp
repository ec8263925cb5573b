#include "crash_capture/crash_dump.h"

#include <string>
#include <system_error>

#include "os/file_write.h"

namespace vorelix::crash_capture {
namespace {

// Removes the name `path` when it holds a regular file, or a link when `links_too`: unlinking a
// name never touches what a link points at. A folder or device stays for the create or the move
// to refuse.
void RemoveFileName(const std::filesystem::path& path, bool links_too) {
    os::FileEntryKind kind = os::FileEntryKind::kMissing;
    std::error_code error;
    if (os::InspectFileEntry(path, kind, error) &&
        (kind == os::FileEntryKind::kRegularFile ||
         (links_too && kind == os::FileEntryKind::kLink))) {
        std::filesystem::remove(path, error);
    }
}

}  // namespace

DumpWriteResult WriteCrashDump(CrashPlatform& platform, const DumpRequest& request,
                               const std::filesystem::path& dump_file) {
    DumpWriteResult result;
    std::uint64_t available = 0;
    if (const std::uint32_t error = platform.AvailableDiskBytes(dump_file.parent_path(), available);
        error != 0) {
        result.dumpError = error;
        return result;
    }
    result.availableDiskBytes = available;
    // A dump that fills the disk would take the server's own log and saves down with it.
    if (available < kMinimumDumpDiskBytes) {
        result.dumpError = kErrorDiskFull;
        return result;
    }
    // Written whole beside its name and moved over it, so that whatever holds the name (an older
    // dump, a planted link) is replaced and never written through. A regular file at the
    // temporary name is left from an earlier failed attempt; anything else there fails the
    // exclusive create.
    const std::filesystem::path temporary = os::PendingPathFor(dump_file, kDumpTemporarySuffix);
    RemoveFileName(temporary, false);
    result.dumpError = platform.WriteMinidump(request, temporary);
    if (result.dumpError == 0) {
        std::string sentence;
        if (!os::MovePendingFile(temporary, dump_file, os::FileMove::kReplace, sentence)) {
            result.dumpError = kErrorWriteFault;
        }
    }
    result.dumpWritten = result.dumpError == 0;
    if (!result.dumpWritten) {
        // No older dump stays to be taken for this capture's.
        RemoveFileName(dump_file, true);
    }
    return result;
}

}  // namespace vorelix::crash_capture
