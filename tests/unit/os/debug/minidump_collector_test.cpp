#include "os/debug/minidump_collector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/debug/minidump_reader.h"
#include "tests/unit/os/debug/debug_target_support.h"

namespace vorelix::os::debug {
namespace {

// The marker the target program writes at the end of its .bss block before it acts.
std::vector<std::uint8_t> TargetBssMarker() {
    std::vector<std::uint8_t> marker(32);
    for (std::size_t i = 0; i < marker.size(); ++i) {
        marker[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 29));
    }
    return marker;
}

class MinidumpCollectorTest : public testing::DebugTargetTest {
  protected:
    void SetUp() override {
        DebugTargetTest::SetUp();
        folder_ = std::filesystem::path(::testing::TempDir()) /
                  ("vorelix_collector_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The next exception event, continuing every other event.
    DebugEvent NextException() {
        for (int events = 0; events < 100; ++events) {
            const DebugEvent event = Next();
            if (event.code == DebugEventCode::kException) {
                return event;
            }
            Continue(event);
        }
        ADD_FAILURE() << "no exception";
        return {};
    }

    // What the crash helper passes for the event: the record and the thread's full context.
    MinidumpExceptionInformation ExceptionOf(const DebugEvent& event) {
        MinidumpExceptionInformation information;
        information.threadId = event.threadId;
        information.exceptionRecord = event.exception.record;
        Handle thread;
        EXPECT_EQ(api_.OpenThread(kThreadGetContext | kThreadQueryInformation, false,
                                  event.threadId, thread),
                  0u);
        information.context.ContextFlags = kContextAll;
        EXPECT_EQ(api_.GetThreadContext(thread, information.context), 0u);
        api_.CloseHandle(thread);
        return information;
    }

    std::filesystem::path folder_;
};

struct CrashCase {
    const char* mode;
    bool onOtherThread;
};

TEST_F(MinidumpCollectorTest, ASecondChanceDumpHoldsTheFaultTheThreadsAndTheModulesData) {
    const CrashCase cases[] = {{"segv", false}, {"segv-thread", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        testing::Target target({c.mode});
        ASSERT_GT(target.pid(), 0);
        Attach(target);
        SKIP_WHEN_PTRACE_REFUSED(attachResult_);
        ASSERT_EQ(attachResult_, 0u);
        Handle process;
        ASSERT_EQ(api_.OpenProcess(kProcessVmRead, false, target.id(), process), 0u);
        target.Go();
        const DebugEvent fault = NextException();
        ASSERT_EQ(fault.exception.record.ExceptionCode, kExceptionAccessViolation);
        ASSERT_FALSE(fault.exception.firstChance);
        EXPECT_EQ(fault.threadId != target.id(), c.onOtherThread);

        const MinidumpExceptionInformation information = ExceptionOf(fault);
        const auto file = folder_ / (std::string(c.mode) + ".dmp");
        std::string error;
        const WinError written =
            MiniDumpWriteDump(api_, process, target.id(), file, &information, error);
        // The target ends before anything is checked: a failed check never leaves it stopped.
        Continue(fault, kDbgExceptionNotHandled);
        EXPECT_EQ(RunToExit().exitProcess.exitCode, kExceptionAccessViolation);
        target.Reap();
        ASSERT_EQ(written, 0u) << error;

        struct stat info {};
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        MinidumpFile dump;
        ASSERT_TRUE(ReadMinidump(file, dump, error)) << error;
        EXPECT_EQ(dump.flags, kMinidumpType);
        std::vector<std::uint32_t> types;
        for (const auto& entry : dump.directory) {
            types.push_back(entry.type);
        }
        std::sort(types.begin(), types.end());
        EXPECT_EQ(types, (std::vector<std::uint32_t>{3, 4, 5, 6, 7, 12, 14, 15, 16, 17}));
        const MinidumpContent& content = dump.content;
        EXPECT_EQ(content.systemInfo.processorArchitecture, kProcessorArchitectureAmd64);
        EXPECT_EQ(content.systemInfo.platformId, kPlatformIdLinux);
        EXPECT_EQ(content.miscInfo.processId, target.id());

        // The exception: its thread, code, address, and the context at the fault.
        ASSERT_TRUE(content.exception.has_value());
        EXPECT_EQ(content.exception->threadId, fault.threadId);
        EXPECT_EQ(content.exception->code, kExceptionAccessViolation);
        EXPECT_EQ(content.exception->address, fault.exception.record.ExceptionAddress);
        EXPECT_EQ(content.exception->parameters,
                  (std::vector<std::uint64_t>{1, 16}));  // a write to address 16
        X64Context context{};
        ASSERT_EQ(content.exception->context.size(), sizeof(context));
        std::memcpy(&context, content.exception->context.data(), sizeof(context));
        EXPECT_EQ(context.Rip, fault.exception.record.ExceptionAddress);

        // Every thread, the faulting one with its context and the stack from its RSP.
        EXPECT_EQ(content.threads.size(), c.onOtherThread ? 2u : 1u);
        EXPECT_EQ(content.threadInfos.size(), content.threads.size());
        const auto thread =
            std::find_if(content.threads.begin(), content.threads.end(),
                         [&](const MinidumpThread& t) { return t.threadId == fault.threadId; });
        ASSERT_NE(thread, content.threads.end());
        EXPECT_EQ(thread->context, content.exception->context);
        EXPECT_EQ(thread->stackStart, information.context.Rsp);
        EXPECT_FALSE(thread->stack.empty());
        EXPECT_NE(thread->teb, 0u);

        // The target among the modules, and the marker in its .bss past the file's pages.
        const auto module = std::find_if(
            content.modules.begin(), content.modules.end(), [](const MinidumpModule& m) {
                return std::filesystem::path(m.name).filename() == "vorelix_debug_target";
            });
        ASSERT_NE(module, content.modules.end());
        const auto marker = TargetBssMarker();
        const auto found = FindDumpMemory(content, marker, 1);
        ASSERT_TRUE(found.has_value());
        EXPECT_GE(*found, module->baseOfImage + module->sizeOfImage);
        EXPECT_TRUE(std::any_of(content.memoryInfo.begin(), content.memoryInfo.end(),
                                [&](const MinidumpMemoryInfo& region) {
                                    return region.baseAddress == module->baseOfImage &&
                                           region.type == 0x1000000;
                                }));
        // The pipe the target reads from is its descriptor 0.
        ASSERT_FALSE(content.handles.empty());
        EXPECT_EQ(content.handles.front().handle, 0u);
        EXPECT_EQ(content.handles.front().typeName, "File");
        EXPECT_EQ(content.handles.front().objectName.rfind("pipe:", 0), 0u);
    }
}

TEST_F(MinidumpCollectorTest, WithoutExceptionNoStreamAndAFailureLeavesNoFile) {
    testing::Target target({"int3"});
    ASSERT_GT(target.pid(), 0);
    Attach(target);
    SKIP_WHEN_PTRACE_REFUSED(attachResult_);
    ASSERT_EQ(attachResult_, 0u);
    Handle process;
    ASSERT_EQ(api_.OpenProcess(kProcessVmRead, false, target.id(), process), 0u);
    target.Go();
    const DebugEvent stopped = NextException();
    ASSERT_EQ(stopped.exception.record.ExceptionCode, kExceptionBreakpoint);

    const auto file = folder_ / "crash.dmp.tmp";
    std::string error;
    const WinError written = MiniDumpWriteDump(api_, process, target.id(), file, nullptr, error);
    MinidumpFile dump;
    const bool read = ReadMinidump(file, dump, error);

    // The file is new: a name already there, the dump just written too, is refused and kept.
    const WinError again = MiniDumpWriteDump(api_, process, target.id(), file, nullptr, error);
    const bool kept = ReadMinidump(file, dump, error);

    // A handle of another process, or none: refused, and no dump is left behind.
    const auto other = folder_ / "other.dmp";
    const WinError otherProcess =
        MiniDumpWriteDump(api_, process, target.id() + 1, other, nullptr, error);
    const WinError noProcess =
        MiniDumpWriteDump(api_, Handle{12345}, target.id(), other, nullptr, error);
    const bool leftBehind = std::filesystem::exists(std::filesystem::symlink_status(other));

    // A link at the dump's name is not written through.
    const auto elsewhere = folder_ / "elsewhere";
    const auto link = folder_ / "linked.dmp";
    std::ofstream(elsewhere) << "keep";
    std::filesystem::create_symlink(elsewhere, link);
    const WinError throughLink =
        MiniDumpWriteDump(api_, process, target.id(), link, nullptr, error);

    Continue(stopped, kDbgExceptionNotHandled);
    RunToExit();
    target.Reap();

    ASSERT_EQ(written, 0u);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(again, kErrorFileExists);
    EXPECT_TRUE(kept);
    EXPECT_FALSE(dump.content.exception.has_value());
    EXPECT_EQ(dump.directory.size(), 9u);
    EXPECT_FALSE(dump.content.memory.empty());
    EXPECT_EQ(otherProcess, kErrorInvalidParameter);
    EXPECT_FALSE(leftBehind);
    EXPECT_EQ(noProcess, kErrorInvalidHandle);
    EXPECT_EQ(throughLink, kErrorFileExists);
    std::ifstream kept_elsewhere(elsewhere);
    std::string text;
    kept_elsewhere >> text;
    EXPECT_EQ(text, "keep");
}

}  // namespace
}  // namespace vorelix::os::debug
