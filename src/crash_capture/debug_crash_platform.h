#pragma once
// The crash capture session's platform on this system's debugging services (os/debug): the
// ptrace-backed calls in their Windows shape, the free space of the dump's volume, this
// process's id, the process clock's wall time, and the minidump collector in place of DbgHelp's
// MiniDumpWriteDump (on Windows: the kernel's own calls and DbgHelp).
//
// One object for one run, used from the thread that created it (the debugger's thread).

#include <string_view>

#include "crash_capture/crash_platform.h"
#include "os/debug/debug_api.h"

namespace vorelix::crash_capture {

class DebugCrashPlatform final : public CrashPlatform {
  public:
    std::uint32_t OpenProcess(std::uint32_t process_id, std::uint32_t access,
                              PlatformHandle& process) override;
    std::uint32_t QueryProcessImagePath(PlatformHandle process, std::wstring& image_path) override;
    std::uint32_t DebugActiveProcess(std::uint32_t process_id) override;
    std::uint32_t DebugSetProcessKillOnExit(bool kill_on_exit) override;
    std::uint32_t DebugActiveProcessStop(std::uint32_t process_id) override;
    std::uint32_t WaitForDebugEvent(DebugEvent& event, std::uint32_t timeout_ms) override;
    std::uint32_t ContinueDebugEvent(std::uint32_t process_id, std::uint32_t thread_id,
                                     std::uint32_t continue_status) override;
    std::uint32_t AvailableDiskBytes(const std::filesystem::path& folder,
                                     std::uint64_t& bytes) override;
    std::uint32_t WriteMinidump(const DumpRequest& request,
                                const std::filesystem::path& file) override;
    void CloseHandle(PlatformHandle handle) override;
    std::uint32_t GetCurrentProcessId() override;
    std::uint64_t UnixMilliseconds() override;

  private:
    os::debug::DebugApi debug_;
};

// A path's bytes as wide text, one '/'-separated element at a time: an element that is UTF-8 is
// decoded, one that is not keeps its ASCII bytes and turns every other byte B into the lone
// surrogate 0xDC00 + B. The file name thus still compares as it should when only a folder above
// it is no text, and WideToUtf8 gives "" for the whole path, as it does for a Windows path that
// holds invalid UTF-16.
std::wstring PathBytesToWide(std::string_view bytes);

}  // namespace vorelix::crash_capture
