#include "crash_capture/crash_capture_session.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crash_capture_test_support.h"

namespace vorelix::crash_capture {
namespace {

namespace fs = std::filesystem;
using testing::ContinueCall;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::PutText;
using testing::ReadText;
using testing::ScratchFolder;
using testing::ScriptedCrashPlatform;

constexpr std::uint32_t kPid = 1234;
constexpr std::uint32_t kMainThread = 1234;
constexpr std::uint32_t kWorkerThread = 1240;
constexpr std::uint32_t kAccessViolation = 0xC0000005;

using WaitResult = ScriptedCrashPlatform::WaitResult;

WaitResult Event(DebugEventKind kind, std::uint32_t threadId = kMainThread) {
    WaitResult result;
    result.event.kind = kind;
    result.event.processId = kPid;
    result.event.threadId = threadId;
    return result;
}

WaitResult Exception(std::uint32_t code, bool firstChance, std::uint32_t threadId,
                     std::uint64_t address = 0x7FF6A1B20010) {
    WaitResult result = Event(DebugEventKind::kException, threadId);
    result.event.exception.code = code;
    result.event.exception.address = address;
    result.event.firstChance = firstChance;
    return result;
}

WaitResult WaitError(std::uint32_t error) {
    WaitResult result;
    result.error = error;
    return result;
}

WaitResult ProcessExit(std::uint32_t code) {
    WaitResult result = Event(DebugEventKind::kExitProcess);
    result.event.exitCode = code;
    return result;
}

// What attaching reports first: the process with its handles, a second thread, a module, then
// the attach breakpoint.
void ScriptAttach(ScriptedCrashPlatform& platform) {
    WaitResult created = Event(DebugEventKind::kCreateProcess);
    created.event.file = 0x11;
    created.event.process = 0x12;
    created.event.thread = 0x13;
    WaitResult thread = Event(DebugEventKind::kCreateThread, kWorkerThread);
    thread.event.thread = 0x21;
    WaitResult dll = Event(DebugEventKind::kLoadDll);
    dll.event.file = 0x31;
    WaitResult no_file_dll = Event(DebugEventKind::kLoadDll);
    no_file_dll.event.file = kInvalidHandle;
    platform.waits.insert(
        platform.waits.end(),
        {created, thread, dll, no_file_dll, Exception(kExceptionBreakpoint, true, kWorkerThread)});
}

struct SessionFixture {
    SessionFixture() {
        options.serverPid = kPid;
        options.outputDir = scratch.path() / "capture" / "run";
        options.serverLog = scratch.path() / "console.log";
        PutText(*options.serverLog, "L 01: map de_dust2\n");
        platform.watchedFile = options.outputDir / "capture-status.json";
    }
    int Run() { return CrashCaptureSession(options, platform).Run(); }
    std::string File(const char* name) const { return ReadText(options.outputDir / name); }
    bool Exists(const char* name) const { return fs::exists(options.outputDir / name); }

    ScratchFolder scratch;
    CaptureOptions options;
    ScriptedCrashPlatform platform;
};

TEST(CrashCaptureSessionTest, CleanExitAfterReadyWithHandlesClosedPerOwner) {
    SessionFixture f;
    f.options.expectedImage = L"CS2.EXE";
    ScriptAttach(f.platform);
    f.platform.waits.insert(f.platform.waits.end(),
                            {WaitError(kErrorSemTimeout), WaitError(kErrorSemTimeout),
                             Event(DebugEventKind::kExitThread, kWorkerThread), ProcessExit(7)});

    EXPECT_EQ(f.Run(), 0);

    EXPECT_EQ(f.platform.openedPid, kPid);
    EXPECT_EQ(f.platform.openedAccess, 0x450u);
    EXPECT_THAT(f.platform.attached, ElementsAre(kPid));
    EXPECT_THAT(f.platform.killOnExitSettings, ElementsAre(false));
    EXPECT_TRUE(f.platform.detached.empty());
    // The "ready" status is in place before the first wait.
    ASSERT_FALSE(f.platform.watchedAtWait.empty());
    EXPECT_THAT(f.platform.watchedAtWait[0], HasSubstr("\"state\": \"ready\""));
    EXPECT_THAT(f.platform.watchedAtWait[0],
                HasSubstr("\"serverImage\": \"C:\\\\Games\\\\cs2\\\\bin\\\\win64\\\\cs2.exe\""));
    EXPECT_THAT(f.platform.watchedAtWait[0], HasSubstr("\"helperPid\": 4242"));
    // Time-outs only lead to another wait: nothing continued for them.
    EXPECT_EQ(f.platform.continues.size(), 7u);
    for (const ContinueCall& call : f.platform.continues) {
        EXPECT_EQ(call.processId, kPid);
        EXPECT_EQ(call.status, kDbgContinue);
    }
    EXPECT_EQ(f.platform.continues[1].threadId, kWorkerThread);
    // Only the file handles are the session's; the process handle it opened goes at the end.
    EXPECT_THAT(f.platform.closed,
                ElementsAre(0x11u, 0x31u, ScriptedCrashPlatform::kProcessHandle));

    EXPECT_EQ(f.File("capture-status.json"),
              "{\n"
              "  \"schemaVersion\": 1,\n"
              "  \"state\": \"clean-exit\",\n"
              "  \"serverPid\": 1234,\n"
              "  \"serverExitCode\": 7,\n"
              "  \"dumpWritten\": false,\n"
              "  \"updatedAtUnixMs\": " +
                  std::to_string(f.platform.nowMs) + "\n}\n");
    EXPECT_FALSE(f.Exists("crash-context.json"));
    EXPECT_FALSE(f.Exists("crash.dmp"));
    EXPECT_EQ(f.File("recent-native-plugin.log"), "L 01: map de_dust2\n");
}

TEST(CrashCaptureSessionTest, CapturesSecondChanceExceptionsOnlyAndPassesThemBack) {
    struct Case {
        const char* name;
        std::uint64_t free_bytes;
        int exitCode;
        const char* final_state;
        const char* dumpWritten;
        const char* dumpError;
    };
    const Case cases[] = {
        {"600 MiB free", 600ull << 20, 2, "captured", "true", "0"},
        {"100 MiB free", 100ull << 20, 3, "dump-failed", "false", "112"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        f.platform.diskBytes = c.free_bytes;
        ScriptAttach(f.platform);
        f.platform.waits.insert(
            f.platform.waits.end(),
            {Exception(kAccessViolation, true, kWorkerThread),    // the server may handle it
             Exception(kExceptionBreakpoint, true, kMainThread),  // not the attach one any more
             Exception(kExceptionBreakpoint, false, kMainThread, 0x401000),
             Exception(kAccessViolation, false, kWorkerThread, 0x7FF6A1B20010),
             ProcessExit(kAccessViolation)});

        EXPECT_EQ(f.Run(), c.exitCode);

        const std::vector<ContinueCall>& continues = f.platform.continues;
        ASSERT_EQ(continues.size(), 10u);
        EXPECT_EQ(continues[4].status, kDbgContinue);  // the attach breakpoint
        for (std::size_t i = 5; i < 9; ++i) {
            EXPECT_EQ(continues[i].status, kDbgExceptionNotHandled) << i;
        }
        EXPECT_EQ(continues[8], (ContinueCall{kPid, kWorkerThread, kDbgExceptionNotHandled}));
        EXPECT_EQ(continues[9].status, kDbgContinue);

        // Both second-chance exceptions were captured; the later files replaced the earlier.
        const std::size_t dumps = c.exitCode == 2 ? 2u : 0u;
        ASSERT_EQ(f.platform.dumps.size(), dumps);
        if (dumps != 0) {
            EXPECT_EQ(f.platform.dumps[0].exception.code, kExceptionBreakpoint);
            EXPECT_EQ(f.platform.dumps[1].threadId, kWorkerThread);
            EXPECT_EQ(f.platform.dumps[1].process, ScriptedCrashPlatform::kProcessHandle);
            EXPECT_EQ(f.platform.dumps[1].processId, kPid);
        }
        EXPECT_EQ(f.Exists("crash.dmp"), c.exitCode == 2);
        const std::string context = f.File("crash-context.json");
        EXPECT_THAT(context, HasSubstr("\"crashThreadId\": 1240,\n"));
        EXPECT_THAT(context, HasSubstr("\"exceptionCode\": \"0xC0000005\",\n"));
        EXPECT_THAT(context, HasSubstr("\"exceptionAddress\": \"0x7FF6A1B20010\",\n"));
        EXPECT_THAT(context, HasSubstr(std::string("\"dumpWritten\": ") + c.dumpWritten));
        EXPECT_THAT(context, HasSubstr(std::string("\"dumpError\": ") + c.dumpError + ",\n"));
        EXPECT_THAT(context,
                    HasSubstr("\"availableDiskBytes\": " + std::to_string(c.free_bytes) + ",\n"));
        const std::string status = f.File("capture-status.json");
        EXPECT_THAT(status, HasSubstr(std::string("\"state\": \"") + c.final_state + "\""));
        EXPECT_THAT(status, HasSubstr("\"serverExitCode\": 3221225477,\n"));
        // The log is copied by the dump's free-space rule too.
        EXPECT_EQ(f.Exists("recent-native-plugin.log"), c.exitCode == 2);
        if (c.exitCode == 2) {
            EXPECT_EQ(f.File("recent-native-plugin.log"), "L 01: map de_dust2\n");
        }
    }
}

TEST(CrashCaptureSessionTest, EachFailureEndsWithItsCodeStatusAndDetach) {
    struct Case {
        const char* name;
        void (*arrange)(SessionFixture&);
        int exitCode;
        const char* code;  // nullptr: no "failed" status
        const char* message;
        std::uint32_t windows_error;
        bool detached;
    };
    const Case cases[] = {
        {"process cannot be opened",
         [](SessionFixture& f) {
             f.options.serverPid = 4294967295u;
             f.platform.openError = kErrorInvalidParameter;
         },
         11, "NCR-001", "OpenProcess for managed Server PID failed", 87, false},
        {"image path unreadable", [](SessionFixture& f) { f.platform.imageError = 31; }, 12,
         "NCR-001", "QueryFullProcessImageNameW failed", 31, false},
        {"another image",
         [](SessionFixture& f) { f.platform.imagePath = L"C:\\Windows\\notepad.exe"; }, 13,
         "NCR-001", "managed PID image name does not match expected image", 123, false},
        {"attach refused", [](SessionFixture& f) { f.platform.attachError = 5; }, 14, "NCR-001",
         "DebugActiveProcess failed", 5, false},
        {"kill-on-exit stays on", [](SessionFixture& f) { f.platform.killOnExitError = 50; }, 15,
         "NCR-001", "DebugSetProcessKillOnExit failed", 50, true},
        {"wait fails",
         [](SessionFixture& f) {
             ScriptAttach(f.platform);
             f.platform.waits.push_back(WaitError(kErrorSemTimeout));
             f.platform.waits.push_back(WaitError(6));
         },
         17, "NCR-002", "WaitForDebugEvent failed", 6, false},
        {"continue fails",
         [](SessionFixture& f) {
             ScriptAttach(f.platform);
             f.platform.continueError = 6;
         },
         18, "NCR-002", "ContinueDebugEvent failed", 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        c.arrange(f);
        EXPECT_EQ(f.Run(), c.exitCode);
        EXPECT_EQ(f.File("capture-status.json"),
                  std::string("{\n  \"schemaVersion\": 1,\n  \"state\": \"failed\",\n") +
                      "  \"code\": \"" + c.code + "\",\n  \"message\": \"" + c.message +
                      "\",\n  \"windowsError\": " + std::to_string(c.windows_error) +
                      ",\n  \"updatedAtUnixMs\": " + std::to_string(f.platform.nowMs) + "\n}\n");
        EXPECT_EQ(f.platform.detached.size(), c.detached ? 1u : 0u);
        if (c.exitCode != 11) {  // an opened process is closed whatever ends the run
            EXPECT_EQ(f.platform.closed.back(), ScriptedCrashPlatform::kProcessHandle);
        }
        EXPECT_FALSE(f.Exists("crash-context.json"));
    }
}

TEST(CrashCaptureSessionTest, NoFolderOrNoReadyStatusEndsBeforeTheLoop) {
    {
        SCOPED_TRACE("output folder cannot be made");
        SessionFixture f;
        PutText(f.scratch.path() / "capture", "a file where a folder should be");
        EXPECT_EQ(f.Run(), 10);
        EXPECT_EQ(f.platform.openedPid, 0u);
    }
    {
        SCOPED_TRACE("ready status cannot be written");
        SessionFixture f;
        fs::create_directories(f.options.outputDir / "capture-status.json" / "inside");
        EXPECT_EQ(f.Run(), 16);
        EXPECT_THAT(f.platform.detached, ElementsAre(kPid));
        EXPECT_EQ(f.platform.waitCalls, 0);
    }
}

// A folder that is a link, or that another account may change, is refused before anything is
// written into it, however it got there; an existing private one is used.
TEST(CrashCaptureSessionTest, AnOutputFolderOthersCouldChangeIsRefusedWithNothingWritten) {
    using fs::perms;
    struct Case {
        const char* name;
        bool link;  // a link to a private folder elsewhere
        perms mode;
        bool another_owner;
        int exitCode;
    };
    const Case cases[] = {
        {"a link to a private folder", true, perms::owner_all, false, 10},
        {"its group may write", false, perms::owner_all | perms::group_all, false, 10},
        {"others may write", false, perms::owner_all | perms::others_write | perms::others_exec,
         false, 10},
        {"everyone may write, sticky as /tmp", false, perms::all | perms::sticky_bit, false, 10},
        {"another account's", false, perms::owner_all, true, 10},
        {"an existing private folder", false, perms::owner_all, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        const fs::path& output = f.options.outputDir;
        const fs::path elsewhere = f.scratch.path() / "elsewhere";
        fs::create_directories(elsewhere);
        fs::permissions(elsewhere, perms::owner_all);
        if (c.link) {
            fs::create_directories(output.parent_path());
            fs::create_directory_symlink(elsewhere, output);
        } else {
            fs::create_directories(output);
            fs::permissions(output, c.mode);
            if (c.another_owner && ::chown(output.c_str(), 65534, 65534) != 0) {
                continue;  // only the superuser can hand a folder to another account
            }
        }
        if (c.exitCode == 0) {
            f.platform.waits.push_back(ProcessExit(0));
        }

        EXPECT_EQ(f.Run(), c.exitCode);
        if (c.exitCode == 10) {
            EXPECT_EQ(f.platform.openedPid, 0u);
            EXPECT_TRUE(fs::is_empty(elsewhere));
            EXPECT_TRUE(fs::is_empty(output));
        } else {
            EXPECT_THAT(f.File("capture-status.json"), HasSubstr("\"clean-exit\""));
        }
    }
}

}  // namespace
}  // namespace vorelix::crash_capture
