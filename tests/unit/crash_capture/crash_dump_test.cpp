#include "crash_capture/crash_dump.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "crash_capture_test_support.h"

namespace vorelix::crash_capture {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::ScriptedCrashPlatform;

TEST(WriteCrashDumpTest, WritesOnlyWithEnoughFreeSpaceAndReportsEachFailure) {
    struct Case {
        const char* name;
        std::uint32_t disk_error;
        std::uint64_t free_bytes;
        std::uint32_t dumpError;
        bool written;
        std::uint32_t error;
        std::uint64_t reported_free;
        bool asked_platform_to_dump;
    };
    const Case cases[] = {
        {"600 MiB free", 0, 600ull << 20, 0, true, 0, 600ull << 20, true},
        {"exactly 512 MiB free", 0, 536870912, 0, true, 0, 536870912, true},
        {"one byte short", 0, 536870911, 0, false, 112, 536870911, false},
        {"100 MiB free", 0, 104857600, 0, false, 112, 104857600, false},
        {"free space unknown", 5, 0, 0, false, 5, 0, false},
        {"dump fails", 0, 600ull << 20, 112, false, 112, 600ull << 20, true},
        {"file cannot be created", 0, 600ull << 20, 5, false, 5, 600ull << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        ScriptedCrashPlatform platform;
        platform.diskError = c.disk_error;
        platform.diskBytes = c.free_bytes;
        platform.dumpError = c.dumpError;
        DumpRequest request;
        request.process = ScriptedCrashPlatform::kProcessHandle;
        request.processId = 1234;
        request.threadId = 77;
        request.exception.code = 0xC0000005;
        const fs::path file = scratch.path() / "crash.dmp";

        const DumpWriteResult result = WriteCrashDump(platform, request, file);
        EXPECT_EQ(result.dumpWritten, c.written);
        EXPECT_EQ(result.dumpError, c.error);
        EXPECT_EQ(result.availableDiskBytes, c.reported_free);
        EXPECT_EQ(result.dumpType, 6501u);
        EXPECT_EQ(result.minimumRequiredDiskBytes, 536870912u);
        ASSERT_EQ(platform.diskQueries.size(), 1u);
        EXPECT_EQ(platform.diskQueries[0], scratch.path());
        ASSERT_EQ(platform.dumps.size(), c.asked_platform_to_dump ? 1u : 0u);
        if (c.asked_platform_to_dump) {
            EXPECT_EQ(platform.dumps[0].threadId, 77u);
            EXPECT_EQ(platform.dumps[0].exception.code, 0xC0000005u);
        }
        EXPECT_EQ(fs::exists(file), c.written);
    }
}

}  // namespace
}  // namespace vorelix::crash_capture
