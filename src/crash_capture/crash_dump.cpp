#include "crash_capture/crash_dump.h"

namespace vorelix::crash_capture {

DumpWriteResult WriteCrashDump(CrashPlatform& platform, const DumpRequest& request,
                               const std::filesystem::path& dump_file) {
    DumpWriteResult result;
    std::uint64_t available = 0;
    if (const std::uint32_t error = platform.AvailableDiskBytes(dump_file.parent_path(), available);
        error != 0) {
        result.dump_error = error;
        return result;
    }
    result.available_disk_bytes = available;
    // A dump that fills the disk would take the server's own log and saves down with it.
    if (available < kMinimumDumpDiskBytes) {
        result.dump_error = kErrorDiskFull;
        return result;
    }
    result.dump_error = platform.WriteMinidump(request, dump_file);
    result.dump_written = result.dump_error == 0;
    return result;
}

}  // namespace vorelix::crash_capture
