#pragma once
// The narrow view of the operating system that the crash capture session runs over: the
// process, debugging and dump services it needs, each with Windows' meaning and Windows error
// numbers (0 is success). The real one sits on os/debug; tests drive a scripted one.
//
// Every call comes from the session's one thread. Handles are opaque values the platform hands
// out; 0 (`kNullHandle`) and `kInvalidHandle` never name anything and are never closed.
// Output files and folders are the session's own business (os/file_write.h), except the dump,
// which the platform writes whole in one call.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vorelix::crash_capture {

using PlatformHandle = std::uint64_t;
inline constexpr PlatformHandle kNullHandle = 0;
inline constexpr PlatformHandle kInvalidHandle = ~PlatformHandle{0};

// Windows error numbers the session itself names.
inline constexpr std::uint32_t kErrorWriteFault = 29;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorDiskFull = 112;
inline constexpr std::uint32_t kErrorSemTimeout = 121;
inline constexpr std::uint32_t kErrorInvalidName = 123;

// OpenProcess access: PROCESS_QUERY_INFORMATION | PROCESS_DUP_HANDLE | PROCESS_VM_READ.
inline constexpr std::uint32_t kServerProcessAccess = 0x450;

inline constexpr std::uint32_t kExceptionBreakpoint = 0x80000003;
inline constexpr std::uint32_t kDbgContinue = 0x00010002;
inline constexpr std::uint32_t kDbgExceptionNotHandled = 0x80010001;

// EXCEPTION_RECORD, as a debug event carries it (the nested record pointer left out).
struct ExceptionRecord {
    std::uint32_t code = 0;
    std::uint32_t flags = 0;
    std::uint64_t address = 0;
    std::uint32_t parameterCount = 0;  // at most 15
    std::array<std::uint64_t, 15> information{};
};

// The DEBUG_EVENT kinds, numbered as Windows numbers them.
enum class DebugEventKind : std::uint32_t {
    kException = 1,
    kCreateThread = 2,
    kCreateProcess = 3,
    kExitThread = 4,
    kExitProcess = 5,
    kLoadDll = 6,
    kUnloadDll = 7,
    kOutputDebugString = 8,
    kRip = 9,
};

// One debug event. Only the members of its kind mean anything: `file` for process creation and
// DLL loads (the session's to close), `process` and `thread` for process and thread creation
// (the platform's: it closes them itself at the matching exit), `exception` and `firstChance`
// for exceptions, `exitCode` for thread and process exits.
struct DebugEvent {
    DebugEventKind kind = DebugEventKind::kException;
    std::uint32_t processId = 0;
    std::uint32_t threadId = 0;
    PlatformHandle file = kNullHandle;
    PlatformHandle process = kNullHandle;
    PlatformHandle thread = kNullHandle;
    ExceptionRecord exception;
    bool firstChance = false;
    std::uint32_t exitCode = 0;
};

// What one dump is taken of: the server's process (a handle from OpenProcess and its id), the
// thread that raised the exception and the event's record.
struct DumpRequest {
    PlatformHandle process = kNullHandle;
    std::uint32_t processId = 0;
    std::uint32_t threadId = 0;
    ExceptionRecord exception;
};

class CrashPlatform {
  public:
    virtual ~CrashPlatform() = default;

    // OpenProcess(access, FALSE, pid).
    virtual std::uint32_t OpenProcess(std::uint32_t process_id, std::uint32_t access,
                                      PlatformHandle& process) = 0;
    // QueryFullProcessImageNameW in Win32 form (at most 32768 wide characters).
    virtual std::uint32_t QueryProcessImagePath(PlatformHandle process,
                                                std::wstring& image_path) = 0;
    virtual std::uint32_t DebugActiveProcess(std::uint32_t process_id) = 0;
    virtual std::uint32_t DebugSetProcessKillOnExit(bool kill_on_exit) = 0;
    virtual std::uint32_t DebugActiveProcessStop(std::uint32_t process_id) = 0;
    // WaitForDebugEvent; kErrorSemTimeout when nothing arrived within `timeout_ms`.
    virtual std::uint32_t WaitForDebugEvent(DebugEvent& event, std::uint32_t timeout_ms) = 0;
    virtual std::uint32_t ContinueDebugEvent(std::uint32_t process_id, std::uint32_t thread_id,
                                             std::uint32_t continue_status) = 0;
    // GetDiskFreeSpaceExW: the bytes available to the caller on `folder`'s volume.
    virtual std::uint32_t AvailableDiskBytes(const std::filesystem::path& folder,
                                             std::uint64_t& bytes) = 0;
    // The dump of dump type 6501 written to `file` in one go: the file is created new,
    // exclusively and without following a link (owner-only permissions), so that any name
    // already there fails the call with ERROR_FILE_EXISTS (80); the faulting thread is opened
    // (0x48) and its full context read, and the exception goes into the dump when both work,
    // else the dump is written without it; the file is flushed. On failure the error of the
    // failed step, and no file this call created is left at `file`.
    virtual std::uint32_t WriteMinidump(const DumpRequest& request,
                                        const std::filesystem::path& file) = 0;
    virtual void CloseHandle(PlatformHandle handle) = 0;
    virtual std::uint32_t GetCurrentProcessId() = 0;
    // The system clock: milliseconds since 1970-01-01 00:00:00 UTC.
    virtual std::uint64_t UnixMilliseconds() = 0;
};

}  // namespace vorelix::crash_capture
