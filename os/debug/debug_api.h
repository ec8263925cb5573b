#pragma once
// The kernel's process, thread, debugging and file services in the shape the crash helper uses
// them on Windows: one call per Windows function, errors as Windows error numbers, handles as
// small values that the caller closes with CloseHandle. The plug-in never links this library.
//
// Linux backend (os/debug/posix/):
// - OpenProcess pins the process with pidfd_open; QueryFullProcessImageNameW reads the
//   /proc/<pid>/exe link.
// - DebugActiveProcess seizes every thread of the process with ptrace (PTRACE_SEIZE with
//   clone and exit tracing, and PTRACE_O_EXITKILL while kill-on-exit is on, as it is on Windows
//   until DebugSetProcessKillOnExit turns it off), until the set of threads holds still, and
//   stops them all. The events then come as Windows gives them: process creation, a thread
//   creation for each other thread, a DLL load for each mapped file with code (the executable
//   itself excepted), and the attach breakpoint (first chance, on the main thread).
// - While an event is out, every thread of the process stays stopped; ContinueDebugEvent
//   resumes them once no further event is waiting.
// - A new thread is a thread creation; a thread's exit a thread exit; the last one the process
//   exit, whose code is the exit status, or, for a process killed by a signal, that signal's
//   exception code below (else 128 + the signal).
// - A stop for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP or SIGABRT is an exception
//   (0xC0000005, 0xC0000006, 0xC000001D, 0xC0000094, 0x80000003, 0xC0000409) at RIP; an int3 is
//   reported at the int3's own address. An access violation carries the access (0 read, 1 write,
//   8 execute) and the address in its two parameters. It is a first chance when the thread has
//   a handler for the signal and does not block it, else the second chance. Other signals are
//   delivered without an event. DBG_CONTINUE drops the signal, DBG_EXCEPTION_NOT_HANDLED
//   delivers it: a second chance passed back ends the process.
// - The handles that events hand over: the file handles of process creation and DLL loads are
//   the caller's to close; the process and thread handles belong to the layer, which closes
//   them when the matching exit event is continued (as Windows does).
//
// Windows backend (os/debug/windows/): each call is the kernel32 function of its name and its
// error GetLastError() as it stands; CONTEXT is copied into X64Context (the same layout). Debug
// strings and system debugging errors (events this shape has no kind for) are continued inside
// WaitForDebugEvent. The events' image names come from their file handles.
//
// Threads: a `DebugApi` stands for one debugger thread. Every call of one object from
// DebugActiveProcess to the process exit must come from the thread that attached (the kernel
// takes ptrace requests only from the tracing thread, as Windows sends the events only to the
// thread that attached). One process is debugged at a time. The free functions are callable from
// any thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "os/debug/windows_error.h"
#include "os/debug/x64_context.h"

namespace vorelix::os::debug {

// A kernel object's handle. Zero is no handle; all ones is INVALID_HANDLE_VALUE.
struct Handle {
    std::uintptr_t value = 0;
    friend bool operator==(Handle, Handle) = default;
};
inline constexpr Handle kNullHandle{0};
inline constexpr Handle kInvalidHandleValue{~std::uintptr_t{0}};

// Access rights (kept for the Windows shape; the Linux backend grants what ptrace allows).
inline constexpr std::uint32_t kProcessQueryInformation = 0x0400;
inline constexpr std::uint32_t kProcessDupHandle = 0x0040;
inline constexpr std::uint32_t kProcessVmRead = 0x0010;
inline constexpr std::uint32_t kThreadGetContext = 0x0008;
inline constexpr std::uint32_t kThreadQueryInformation = 0x0040;

// The longest image path QueryFullProcessImageNameW gives, in characters with the terminator.
inline constexpr std::size_t kMaxImagePathChars = 32768;

// Continue statuses.
inline constexpr std::uint32_t kDbgContinue = 0x00010002;
inline constexpr std::uint32_t kDbgExceptionNotHandled = 0x80010001;

// Exception codes.
inline constexpr std::uint32_t kExceptionAccessViolation = 0xC0000005;
inline constexpr std::uint32_t kExceptionInPageError = 0xC0000006;
inline constexpr std::uint32_t kExceptionIllegalInstruction = 0xC000001D;
inline constexpr std::uint32_t kExceptionIntDivideByZero = 0xC0000094;
inline constexpr std::uint32_t kExceptionBreakpoint = 0x80000003;
inline constexpr std::uint32_t kStatusStackBufferOverrun = 0xC0000409;

inline constexpr std::size_t kExceptionMaximumParameters = 15;

struct ExceptionRecord {
    std::uint32_t ExceptionCode = 0;
    std::uint32_t ExceptionFlags = 0;
    std::uint64_t ExceptionRecord = 0;  // a nested record's address: always 0 here
    std::uint64_t ExceptionAddress = 0;
    std::uint32_t NumberParameters = 0;
    std::array<std::uint64_t, kExceptionMaximumParameters> ExceptionInformation{};
};

enum class DebugEventCode : std::uint32_t {
    kException = 1,
    kCreateThread = 2,
    kCreateProcess = 3,
    kExitThread = 4,
    kExitProcess = 5,
    kLoadDll = 6,
    kUnloadDll = 7,
};

// DEBUG_EVENT: the member of the event's kind is filled, the others stay empty.
struct DebugEvent {
    DebugEventCode code = DebugEventCode::kException;
    std::uint32_t processId = 0;
    std::uint32_t threadId = 0;

    struct Exception {
        ExceptionRecord record;
        bool firstChance = false;
    } exception;

    struct CreateProcess {
        Handle file;     // the executable, opened for reading: the caller closes it
        Handle process;  // the layer's: closed when the process exit is continued
        Handle thread;   // the layer's: closed when that thread's exit is continued
        std::uint64_t baseOfImage = 0;
        std::filesystem::path imageName;
    } createProcess;

    struct CreateThread {
        Handle thread;  // the layer's
    } createThread;

    struct ExitCode {
        std::uint32_t exitCode = 0;
    } exitThread, exitProcess;

    struct LoadDll {
        Handle file;  // the mapped file, opened for reading (null when it cannot be): the caller's
        std::uint64_t baseOfDll = 0;
        std::filesystem::path imageName;
    } loadDll;
};

class DebugApi {
  public:
    DebugApi();
    // Detaches from a process still attached (killing it while kill-on-exit is on) and closes
    // every handle still open.
    ~DebugApi();
    DebugApi(const DebugApi&) = delete;
    DebugApi& operator=(const DebugApi&) = delete;

    // No such process: 87.
    WinError OpenProcess(std::uint32_t desiredAccess, bool inheritHandle, std::uint32_t processId,
                         Handle& process);
    // The full path of the process's executable. A path of `capacity` characters or more
    // (with its terminator) gives 122.
    WinError QueryFullProcessImageNameW(Handle process, std::filesystem::path& imagePath,
                                        std::size_t capacity = kMaxImagePathChars);
    WinError DebugActiveProcess(std::uint32_t processId);
    WinError DebugSetProcessKillOnExit(bool killOnExit);
    // Detaches: every thread runs on, with no signal lost that it was stopped for.
    WinError DebugActiveProcessStop(std::uint32_t processId);
    // No event within `milliseconds`: 121.
    WinError WaitForDebugEvent(DebugEvent& event, std::uint32_t milliseconds);
    // Only for the last event's process and thread ids (else 87).
    WinError ContinueDebugEvent(std::uint32_t processId, std::uint32_t threadId,
                                std::uint32_t continueStatus);
    WinError OpenThread(std::uint32_t desiredAccess, bool inheritHandle, std::uint32_t threadId,
                        Handle& thread);
    // Fills the groups `context.ContextFlags` asks for from the stopped thread.
    WinError GetThreadContext(Handle thread, X64Context& context);
    WinError CloseHandle(Handle handle);

    // The process a process handle names, for readers of its memory (0 when it names none).
    std::uint32_t ProcessIdOfHandle(Handle process) const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// The bytes free to the caller on the volume that holds `directory` (statvfs: f_bavail *
// f_frsize).
WinError GetDiskFreeSpaceExW(const std::filesystem::path& directory,
                             std::uint64_t& freeBytesAvailable);

std::uint32_t GetCurrentProcessId() noexcept;

// A path's text in UTF-8; empty when the path's bytes are not UTF-8 (as WideCharToMultiByte
// with WC_ERR_INVALID_CHARS gives nothing for invalid UTF-16).
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace vorelix::os::debug
