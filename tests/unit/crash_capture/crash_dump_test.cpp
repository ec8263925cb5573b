/*
 * Runs WriteCrashDump against a scripted platform and a real scratch folder, in two table-driven
 * tests. The first varies the free space and the platform's answers, then compares the returned
 * result with what the platform was asked to do. The second plants files and links at the dump's
 * name or its ".tmp" name before the call, then looks at what the folder holds. Each row builds
 * its own folder and platform, so nothing written or recorded for one row reaches the next.
 */
#include "crash_capture/crash_dump.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "crash_capture_test_support.h"

namespace vorelix::crash_capture {
namespace {

namespace fs = std::filesystem;
using testing::PutText;
using testing::ReadText;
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
        // Tells a refusal made before the dump call from a failure of the call itself, since both
        // leave `written` false.
        bool asked_platform_to_dump;
    };
    // The limit is inclusive: 536870912 free bytes are enough, while 536870911 give error 112 with
    // no dump requested. A failed space query also stops the write, and its error 5 is passed on
    // with 0 bytes reported. When the dump call fails, its own error comes back and the 600 MiB
    // measured before it stay in the result.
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
        // The dump type and the required space are filled in for failed rows as well.
        EXPECT_EQ(result.dumpType, 6501u);
        EXPECT_EQ(result.minimumRequiredDiskBytes, 536870912u);
        ASSERT_EQ(platform.diskQueries.size(), 1u);
        // The space is asked for the folder that will hold the dump, not for the file, which does
        // not exist yet.
        EXPECT_EQ(platform.diskQueries[0], scratch.path());
        // An assertion that ends the test here, because dumps[0] below must not be read from an
        // empty vector.
        ASSERT_EQ(platform.dumps.size(), c.asked_platform_to_dump ? 1u : 0u);
        if (c.asked_platform_to_dump) {
            EXPECT_EQ(platform.dumps[0].threadId, 77u);
            EXPECT_EQ(platform.dumps[0].exception.code, 0xC0000005u);
        }
        EXPECT_EQ(fs::exists(file), c.written);
    }
}

// What already holds the dump's name is replaced by the move, never written through; what holds
// the temporary name is removed only when it is a regular file left from an earlier attempt.
TEST(WriteCrashDumpTest, TheDumpIsMovedOverWhateverHoldsItsName) {
    struct Case {
        const char* name;
        void (*plant)(const fs::path& dump, const fs::path& victim);
        bool written;
        std::uint32_t error;
        bool dump_left;  // a file or link at the dump's name afterwards
    };
    const Case cases[] = {
        {"nothing there", [](const fs::path&, const fs::path&) {}, true, 0, true},
        {"an older dump", [](const fs::path& dump, const fs::path&) { PutText(dump, "old"); }, true,
         0, true},
        {"a link to a file elsewhere",
         [](const fs::path& dump, const fs::path& victim) { fs::create_symlink(victim, dump); },
         true, 0, true},
        {"a link to nothing",
         [](const fs::path& dump, const fs::path& victim) {
             // The link's target is never created, so a check that follows links would report
             // nothing at the dump's name.
             fs::create_symlink(victim.string() + ".absent", dump);
         },
         true, 0, true},
        {"a stale temporary file",
         [](const fs::path& dump, const fs::path&) { PutText(dump.string() + ".tmp", "stale"); },
         true, 0, true},
        {"a link at the temporary name and an older dump",
         [](const fs::path& dump, const fs::path& victim) {
             // The link at the temporary name is left alone, so the scripted platform finds the
             // name taken and answers kErrorFileExists. The older dump is gone all the same, which
             // is why `dump_left` is false: after a failed attempt no old dump can pass for the
             // new one.
             PutText(dump, "old");
             fs::create_symlink(victim, dump.string() + ".tmp");
         },
         false, kErrorFileExists, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        ScriptedCrashPlatform platform;
        const fs::path file = scratch.path() / "crash.dmp";
        const fs::path victim = scratch.path() / "victim";
        PutText(victim, "keep");
        c.plant(file, victim);

        const DumpWriteResult result = WriteCrashDump(platform, DumpRequest{}, file);
        EXPECT_EQ(result.dumpWritten, c.written);
        EXPECT_EQ(result.dumpError, c.error);
        ASSERT_EQ(platform.dumpFiles.size(), 1u);
        // The platform is given the temporary name in the same folder, even in rows where the
        // dump's own name is free.
        EXPECT_EQ(platform.dumpFiles[0], scratch.path() / "crash.dmp.tmp");
        EXPECT_EQ(ReadText(victim), "keep");
        EXPECT_EQ(fs::symlink_status(file).type() != fs::file_type::not_found, c.dump_left);
        if (c.written) {
            // symlink_status does not follow links, so a link still standing at the dump's name
            // would fail here even if it led to a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
            EXPECT_EQ(ReadText(file), "MDMP");
            EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.path() / "crash.dmp.tmp")));
        } else {
            EXPECT_TRUE(fs::is_symlink(scratch.path() / "crash.dmp.tmp"));
        }
    }
}

}  // namespace
}  // namespace vorelix::crash_capture
