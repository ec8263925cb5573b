#include "crash_capture/capture_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crash_capture_test_support.h"

namespace vorelix::crash_capture {
namespace {

namespace fs = std::filesystem;
using testing::PutText;
using testing::ReadText;
using testing::ScratchFolder;
using testing::ScriptedCrashPlatform;

unsigned ModeOf(const fs::path& path) {
    struct stat entry {};
    EXPECT_EQ(::lstat(path.c_str(), &entry), 0) << path;
    return entry.st_mode & 07777;
}

TEST(CaptureFilesTest, TheFourFilesHaveTheirExactShapes) {
    ScratchFolder scratch;
    const fs::path& dir = scratch.path();

    ASSERT_EQ(WriteReadyStatus(dir, 1234, L"C:\\Games\\cs2\\cs2.exe", 4242, 1700000000123), 0u);
    EXPECT_EQ(ReadText(dir / "capture-status.json"), R"({
  "schemaVersion": 1,
  "state": "ready",
  "serverPid": 1234,
  "serverImage": "C:\\Games\\cs2\\cs2.exe",
  "helperPid": 4242,
  "updatedAtUnixMs": 1700000000123
}
)");

    WriteFailedStatus(dir, "NCR-002", "say \"no\"\n", 121, 5);
    EXPECT_EQ(ReadText(dir / "capture-status.json"), R"({
  "schemaVersion": 1,
  "state": "failed",
  "code": "NCR-002",
  "message": "say \"no\"\n",
  "windowsError": 121,
  "updatedAtUnixMs": 5
}
)");

    ExceptionRecord exception;
    exception.code = 0xC0000005;
    exception.address = 0x7FF6A1B20010;
    DumpWriteResult dump;
    dump.dumpError = 112;
    dump.availableDiskBytes = 104857600;
    WriteCrashContext(dir, 1234, 77, exception, dump, 1700000000999);
    EXPECT_EQ(ReadText(dir / "crash-context.json"), R"({
  "schemaVersion": 1,
  "state": "captured",
  "serverPid": 1234,
  "crashThreadId": 77,
  "exceptionCode": "0xC0000005",
  "exceptionAddress": "0x7FF6A1B20010",
  "firstChance": false,
  "dumpWritten": false,
  "dumpError": 112,
  "dumpType": 6501,
  "availableDiskBytes": 104857600,
  "minimumRequiredDiskBytes": 536870912,
  "pluginCrashContext": "embedded in dump; resolve g_crash_context with the exact PDB",
  "capturedAtUnixMs": 1700000000999
}
)");

    struct FinalCase {
        bool captured;
        bool dumpWritten;
        const char* state;
    };
    for (const FinalCase& c :
         {FinalCase{false, false, "clean-exit"}, FinalCase{true, true, "captured"},
          FinalCase{true, false, "dump-failed"}}) {
        WriteFinalStatus(dir, 1234, 3221225477u, c.captured, c.dumpWritten, 9);
        EXPECT_EQ(ReadText(dir / "capture-status.json"),
                  std::string("{\n  \"schemaVersion\": 1,\n  \"state\": \"") + c.state +
                      "\",\n  \"serverPid\": 1234,\n  \"serverExitCode\": 3221225477,\n"
                      "  \"dumpWritten\": " +
                      (c.dumpWritten ? "true" : "false") + ",\n  \"updatedAtUnixMs\": 9\n}\n");
    }
}

TEST(CaptureFilesTest, InvalidImagePathIsWrittenEmpty) {
    ScratchFolder scratch;
    std::wstring image = L"/srv/cs2";
    image += static_cast<wchar_t>(0xDC00);
    ASSERT_EQ(WriteReadyStatus(scratch.path(), 1, image, 2, 3), 0u);
    EXPECT_NE(ReadText(scratch.path() / "capture-status.json").find("\"serverImage\": \"\",\n"),
              std::string::npos);
}

TEST(CaptureFilesTest, WritesOwnerOnlyFilesAndCreatesOwnerOnlyFolders) {
    ScratchFolder scratch;
    const fs::path target = scratch.path() / "a" / "b" / "capture-status.json";
    std::uint32_t error = 99;
    ASSERT_TRUE(WriteTextFileAtomically(target, "{}\n", error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(ReadText(target), "{}\n");
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_EQ(ModeOf(scratch.path() / "a"), 0700u);
    EXPECT_EQ(ModeOf(scratch.path() / "a" / "b"), 0700u);
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));

    // A leftover temporary file of an earlier failed write is replaced, not appended to.
    PutText(target.string() + ".tmp", "stale and long");
    ASSERT_TRUE(WriteTextFileAtomically(target, "new\n", error));
    EXPECT_EQ(ReadText(target), "new\n");
}

TEST(CaptureFilesTest, NeverWritesThroughALinkAtTheTemporaryName) {
    ScratchFolder scratch;
    const fs::path target = scratch.path() / "capture-status.json";
    const fs::path victim = scratch.path() / "victim";
    PutText(victim, "keep");
    PutText(target, "old\n");
    fs::create_symlink(victim, target.string() + ".tmp");

    std::uint32_t error = 0;
    EXPECT_FALSE(WriteTextFileAtomically(target, "new\n", error));
    EXPECT_EQ(error, kErrorWriteFault);
    EXPECT_EQ(ReadText(victim), "keep");
    EXPECT_EQ(ReadText(target), "old\n");
    EXPECT_TRUE(fs::is_symlink(target.string() + ".tmp"));
}

TEST(CaptureFilesTest, AFailedMoveReportsAndRemovesTheTemporaryFile) {
    ScratchFolder scratch;
    // A folder that is not empty cannot be replaced by a file.
    const fs::path target = scratch.path() / "crash-context.json";
    fs::create_directories(target / "inside");

    std::uint32_t error = 0;
    EXPECT_FALSE(WriteTextFileAtomically(target, "new\n", error));
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
    EXPECT_TRUE(fs::is_directory(target / "inside"));

    // The "ready" status reports the same failure.
    fs::create_directories(scratch.path() / "capture-status.json" / "inside");
    EXPECT_EQ(WriteReadyStatus(scratch.path(), 1, L"", 2, 3), kErrorWriteFault);
}

TEST(CaptureFilesTest, CopiesTheServerLogsTailOnlyFromARegularFileWithTheDumpsFreeSpace) {
    constexpr std::uint64_t kMiB = 1ull << 20;
    constexpr std::uint64_t kBigLog = 40 * kMiB;
    struct Case {
        const char* name;
        int kind;  // 0 regular, 1 folder, 2 link to a regular file, 3 missing, 4 empty, 5 none,
                   // 6 a big log (sparse, marked where its last 8 MiB start)
        std::uint32_t disk_error;
        std::uint64_t free_bytes;
        bool copied;
        const char* copy;
    };
    const Case cases[] = {
        {"regular file", 0, 0, 600 * kMiB, true, "line one\nline two\n"},
        {"folder", 1, 0, 600 * kMiB, false, ""},
        {"link to a regular file", 2, 0, 600 * kMiB, false, ""},
        {"missing", 3, 0, 600 * kMiB, false, ""},
        {"empty regular file", 4, 0, 600 * kMiB, true, ""},
        {"no log named", 5, 0, 600 * kMiB, false, ""},
        {"exactly 512 MiB free", 0, 0, 512 * kMiB, true, "line one\nline two\n"},
        {"one byte short of 512 MiB", 0, 0, 512 * kMiB - 1, false, ""},
        {"free space unknown", 0, 5, 0, false, ""},
        {"a big log", 6, 0, 600 * kMiB, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const fs::path log = scratch.path() / "console.log";
        const fs::path real = scratch.path() / "real.log";
        PutText(real, "secret\n");
        switch (c.kind) {
            case 0:
                PutText(log, "line one\nline two\n");
                break;
            case 1:
                fs::create_directory(log);
                break;
            case 2:
                fs::create_symlink(real, log);
                break;
            case 4:
                PutText(log, "");
                break;
            case 6: {
                PutText(log, "the first line\n");
                fs::resize_file(log, kBigLog);
                std::fstream out(log, std::ios::binary | std::ios::in | std::ios::out);
                out.seekp(static_cast<std::streamoff>(kBigLog - kServerLogCopyLimit));
                out << "tail starts";
                out.seekp(static_cast<std::streamoff>(kBigLog - 4));
                out << "end\n";
                break;
            }
            default:
                break;
        }
        ScriptedCrashPlatform platform;
        platform.diskError = c.disk_error;
        platform.diskBytes = c.free_bytes;
        CaptureOptions options;
        options.outputDir = scratch.path() / "out";
        fs::create_directory(options.outputDir);
        if (c.kind != 5) {
            options.serverLog = log;
        }
        PutText(options.outputDir / "recent-native-plugin.log", "older copy");

        CopyServerLog(options, platform);
        const fs::path copy = options.outputDir / "recent-native-plugin.log";
        if (c.kind == 6) {
            const std::string text = ReadText(copy);
            EXPECT_EQ(text.size(), kServerLogCopyLimit);
            EXPECT_EQ(text.rfind("tail starts", 0), 0u);
            EXPECT_EQ(text.substr(text.size() - 5), std::string("\0end\n", 5));
        } else {
            EXPECT_EQ(ReadText(copy), c.copied ? std::string(c.copy) : "older copy");
        }
        if (c.copied) {
            EXPECT_EQ(ModeOf(copy), 0600u);
        }
        if (c.kind != 5) {
            EXPECT_EQ(platform.diskQueries, std::vector<fs::path>{options.outputDir});
        }
    }
}

}  // namespace
}  // namespace vorelix::crash_capture
