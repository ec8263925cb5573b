#include "crash_capture/crash_dump.h"

namespace vorelix::crash_capture {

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
    result.dumpError = platform.WriteMinidump(request, dump_file);
    result.dumpWritten = result.dumpError == 0;
    return result;
}

}  // namespace vorelix::crash_capture
