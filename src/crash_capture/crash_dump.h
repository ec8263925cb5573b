#pragma once
// One attempt at "crash.dmp": no dump unless the dump's volume has 512 MiB free for this
// program, then the platform's dump of type 6501 (data segments, handle data, unloaded
// modules, indirectly referenced memory, process and thread data, full memory info, thread
// info). The dump holds the server's memory, so the platform creates it owner-only.
//
// The dump goes to a new file beside its name (".tmp" appended; a regular file left there by an
// earlier attempt is removed first) and is moved over the name with write-through, so whatever
// held the name, an older dump or a planted link, is replaced and never written through. When
// the dump is not written after the space check, no file stays at its name.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "crash_capture/crash_platform.h"

namespace vorelix::crash_capture {

inline constexpr std::uint32_t kCrashDumpType = 6501;
inline constexpr std::uint64_t kMinimumDumpDiskBytes = 536'870'912;
inline constexpr std::string_view kDumpTemporarySuffix = ".tmp";

struct DumpWriteResult {
    bool dumpWritten = false;
    std::uint32_t dumpError = 0;  // Windows error of the failed step; 112 for too little space
    std::uint32_t dumpType = kCrashDumpType;
    std::uint64_t availableDiskBytes = 0;  // 0 when the query failed
    std::uint64_t minimumRequiredDiskBytes = kMinimumDumpDiskBytes;
};

DumpWriteResult WriteCrashDump(CrashPlatform& platform, const DumpRequest& request,
                               const std::filesystem::path& dump_file);

}  // namespace vorelix::crash_capture
