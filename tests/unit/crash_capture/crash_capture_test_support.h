#pragma once
// Shared by the crash capture tests: a scratch folder and a scripted CrashPlatform that plays
// a list of debug events and records what the session asks of it.

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "crash_capture/crash_platform.h"
#include "os/random_source.h"

namespace vorelix::crash_capture::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::array<std::uint8_t, 8> bytes{};
        EXPECT_TRUE(os::FillRandomBytes(bytes));
        std::string name = "vorelix_crash_capture_";
        for (const std::uint8_t byte : bytes) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", byte);
            name += pair;
        }
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void PutText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct ContinueCall {
    std::uint32_t processId;
    std::uint32_t threadId;
    std::uint32_t status;
    bool operator==(const ContinueCall&) const = default;
};

// Each call answers with its error member (0: success). Wait answers the scripted results in
// order: a DebugEvent, or an error number in `error`; once they run out, a time-out ends the
// test with a failure rather than looping for ever.
class ScriptedCrashPlatform final : public CrashPlatform {
  public:
    struct WaitResult {
        std::uint32_t error = 0;
        DebugEvent event;
    };

    static constexpr PlatformHandle kProcessHandle = 0x100;

    std::uint32_t openError = 0;
    std::wstring imagePath = L"C:\\Games\\cs2\\bin\\win64\\cs2.exe";
    std::uint32_t imageError = 0;
    std::uint32_t attachError = 0;
    std::uint32_t killOnExitError = 0;
    std::uint32_t continueError = 0;
    std::uint32_t diskError = 0;
    std::uint64_t diskBytes = 600ull << 20;
    std::uint32_t dumpError = 0;
    std::deque<WaitResult> waits;
    std::uint64_t nowMs = 1'700'000'000'000;

    // What the session did.
    std::uint32_t openedPid = 0;
    std::uint32_t openedAccess = 0;
    std::vector<std::uint32_t> attached;
    std::vector<bool> killOnExitSettings;
    std::vector<std::uint32_t> detached;
    std::vector<ContinueCall> continues;
    std::vector<PlatformHandle> closed;
    std::vector<DumpRequest> dumps;
    std::vector<std::filesystem::path> dumpFiles;
    std::vector<std::filesystem::path> diskQueries;
    int waitCalls = 0;
    // When set, the file's text at each wait (empty when it is missing).
    std::filesystem::path watchedFile;
    std::vector<std::string> watchedAtWait;

    std::uint32_t OpenProcess(std::uint32_t processId, std::uint32_t access,
                              PlatformHandle& process) override {
        openedPid = processId;
        openedAccess = access;
        process = openError == 0 ? kProcessHandle : kNullHandle;
        return openError;
    }
    std::uint32_t QueryProcessImagePath(PlatformHandle, std::wstring& path) override {
        path = imageError == 0 ? imagePath : L"";
        return imageError;
    }
    std::uint32_t DebugActiveProcess(std::uint32_t processId) override {
        attached.push_back(processId);
        return attachError;
    }
    std::uint32_t DebugSetProcessKillOnExit(bool kill_on_exit) override {
        killOnExitSettings.push_back(kill_on_exit);
        return killOnExitError;
    }
    std::uint32_t DebugActiveProcessStop(std::uint32_t processId) override {
        detached.push_back(processId);
        return 0;
    }
    std::uint32_t WaitForDebugEvent(DebugEvent& event, std::uint32_t timeout_ms) override {
        ++waitCalls;
        if (!watchedFile.empty()) {
            watchedAtWait.push_back(ReadText(watchedFile));
        }
        EXPECT_EQ(timeout_ms, 1000u);
        if (waits.empty()) {
            ADD_FAILURE() << "the session waited past the end of the script";
            return 6;  // ERROR_INVALID_HANDLE: ends the loop with exit 17
        }
        const WaitResult next = waits.front();
        waits.pop_front();
        event = next.event;
        ++nowMs;
        return next.error;
    }
    std::uint32_t ContinueDebugEvent(std::uint32_t processId, std::uint32_t threadId,
                                     std::uint32_t status) override {
        continues.push_back({processId, threadId, status});
        return continueError;
    }
    std::uint32_t AvailableDiskBytes(const std::filesystem::path& folder,
                                     std::uint64_t& bytes) override {
        diskQueries.push_back(folder);
        bytes = diskError == 0 ? diskBytes : 0;
        return diskError;
    }
    // As the real one: a new file, and any name already there (a link too) is refused.
    std::uint32_t WriteMinidump(const DumpRequest& request,
                                const std::filesystem::path& file) override {
        dumps.push_back(request);
        dumpFiles.push_back(file);
        if (dumpError != 0) {
            return dumpError;
        }
        std::error_code error;
        if (std::filesystem::symlink_status(file, error).type() !=
            std::filesystem::file_type::not_found) {
            return kErrorFileExists;
        }
        PutText(file, "MDMP");
        return 0;
    }
    void CloseHandle(PlatformHandle handle) override { closed.push_back(handle); }
    std::uint32_t GetCurrentProcessId() override { return 4242; }
    std::uint64_t UnixMilliseconds() override { return nowMs; }
};

}  // namespace vorelix::crash_capture::testing
