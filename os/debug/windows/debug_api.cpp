// DebugApi on the kernel's own debugging calls: each call is the Windows function of its name,
// its failure GetLastError() as it stands. The events' handles are the kernel's: the file handles
// of process creation and DLL loads go to the caller, the process and thread handles are closed
// by the kernel when the matching exit event is continued. The layer keeps the handles that
// OpenProcess and OpenThread gave, to close those still open at the end.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>

#include "os/debug/debug_api.h"

namespace vorelix::os::debug {

static_assert(sizeof(CONTEXT) == sizeof(X64Context));
static_assert(alignof(CONTEXT) == alignof(X64Context));
static_assert(offsetof(CONTEXT, Rip) == offsetof(X64Context, Rip));
static_assert(offsetof(CONTEXT, FltSave) == offsetof(X64Context, FltSave));
static_assert(offsetof(CONTEXT, LastExceptionFromRip) ==
              offsetof(X64Context, LastExceptionFromRip));

struct DebugApi::State {
    std::set<std::uintptr_t> opened;  // from OpenProcess and OpenThread, not yet closed
    std::uint32_t attached = 0;       // the process being debugged, 0 for none
    bool killOnExit = true;
};

namespace {

HANDLE ToNative(Handle handle) noexcept {
    return reinterpret_cast<HANDLE>(handle.value);
}

Handle FromNative(HANDLE handle) noexcept {
    return Handle{reinterpret_cast<std::uintptr_t>(handle)};
}

// The path of a file the kernel opened for an event: the event's own name is a pointer into the
// debugged process, where it may not even be present.
std::filesystem::path PathOfFile(HANDLE file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(length + 1);
    }
    // The long-path prefix the call puts in front of a drive path.
    if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() > 6 && path[5] == L':') {
        path.erase(0, 4);
    }
    return path;
}

void Convert(const DEBUG_EVENT& raw, DebugEvent& event) {
    event = DebugEvent{};
    event.code = static_cast<DebugEventCode>(raw.dwDebugEventCode);
    event.processId = raw.dwProcessId;
    event.threadId = raw.dwThreadId;
    switch (raw.dwDebugEventCode) {
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& record = raw.u.Exception.ExceptionRecord;
            event.exception.firstChance = raw.u.Exception.dwFirstChance != 0;
            event.exception.record.ExceptionCode = record.ExceptionCode;
            event.exception.record.ExceptionFlags = record.ExceptionFlags;
            event.exception.record.ExceptionAddress =
                reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
            event.exception.record.NumberParameters =
                std::min<DWORD>(record.NumberParameters, kExceptionMaximumParameters);
            for (std::size_t i = 0; i < event.exception.record.NumberParameters; ++i) {
                event.exception.record.ExceptionInformation[i] = record.ExceptionInformation[i];
            }
            break;
        }
        case CREATE_PROCESS_DEBUG_EVENT: {
            const CREATE_PROCESS_DEBUG_INFO& info = raw.u.CreateProcessInfo;
            event.createProcess.file = FromNative(info.hFile);
            event.createProcess.process = FromNative(info.hProcess);
            event.createProcess.thread = FromNative(info.hThread);
            event.createProcess.baseOfImage = reinterpret_cast<std::uintptr_t>(info.lpBaseOfImage);
            event.createProcess.imageName = PathOfFile(info.hFile);
            break;
        }
        case CREATE_THREAD_DEBUG_EVENT:
            event.createThread.thread = FromNative(raw.u.CreateThread.hThread);
            break;
        case EXIT_THREAD_DEBUG_EVENT:
            event.exitThread.exitCode = raw.u.ExitThread.dwExitCode;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            event.exitProcess.exitCode = raw.u.ExitProcess.dwExitCode;
            break;
        case LOAD_DLL_DEBUG_EVENT:
            event.loadDll.file = FromNative(raw.u.LoadDll.hFile);
            event.loadDll.baseOfDll = reinterpret_cast<std::uintptr_t>(raw.u.LoadDll.lpBaseOfDll);
            event.loadDll.imageName = PathOfFile(raw.u.LoadDll.hFile);
            break;
        default:
            break;
    }
}

}  // namespace

DebugApi::DebugApi() : state_(std::make_unique<State>()) {}

DebugApi::~DebugApi() {
    if (state_->attached != 0) {
        if (state_->killOnExit) {
            if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, state_->attached)) {
                ::TerminateProcess(process, 1);
                ::CloseHandle(process);
            }
        }
        ::DebugActiveProcessStop(state_->attached);
    }
    for (const std::uintptr_t handle : state_->opened) {
        ::CloseHandle(reinterpret_cast<HANDLE>(handle));
    }
}

WinError DebugApi::OpenProcess(std::uint32_t desiredAccess, bool inheritHandle,
                               std::uint32_t processId, Handle& process) {
    const HANDLE opened = ::OpenProcess(desiredAccess, inheritHandle ? TRUE : FALSE, processId);
    if (opened == nullptr) {
        process = kNullHandle;
        return ::GetLastError();
    }
    process = FromNative(opened);
    state_->opened.insert(process.value);
    return kErrorSuccess;
}

WinError DebugApi::QueryFullProcessImageNameW(Handle process, std::filesystem::path& imagePath,
                                              std::size_t capacity) {
    imagePath.clear();
    std::wstring buffer(capacity, L'\0');
    DWORD size = static_cast<DWORD>(capacity);
    if (!::QueryFullProcessImageNameW(ToNative(process), 0, buffer.data(), &size)) {
        return ::GetLastError();
    }
    buffer.resize(size);
    imagePath = std::move(buffer);
    return kErrorSuccess;
}

WinError DebugApi::DebugActiveProcess(std::uint32_t processId) {
    if (!::DebugActiveProcess(processId)) {
        return ::GetLastError();
    }
    state_->attached = processId;
    state_->killOnExit = true;
    return kErrorSuccess;
}

WinError DebugApi::DebugSetProcessKillOnExit(bool killOnExit) {
    if (!::DebugSetProcessKillOnExit(killOnExit ? TRUE : FALSE)) {
        return ::GetLastError();
    }
    state_->killOnExit = killOnExit;
    return kErrorSuccess;
}

WinError DebugApi::DebugActiveProcessStop(std::uint32_t processId) {
    if (!::DebugActiveProcessStop(processId)) {
        return ::GetLastError();
    }
    if (processId == state_->attached) {
        state_->attached = 0;
    }
    return kErrorSuccess;
}

WinError DebugApi::WaitForDebugEvent(DebugEvent& event, std::uint32_t milliseconds) {
    // Debug strings and system debugging errors have no place in the event shape: they are
    // continued here and the wait goes on for what is left of its time.
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        DWORD left = milliseconds;
        if (milliseconds != INFINITE) {
            const ULONGLONG spent = ::GetTickCount64() - start;
            left = spent >= milliseconds ? 0 : static_cast<DWORD>(milliseconds - spent);
        }
        DEBUG_EVENT raw{};
        if (!::WaitForDebugEvent(&raw, left)) {
            return ::GetLastError();
        }
        if (raw.dwDebugEventCode == OUTPUT_DEBUG_STRING_EVENT ||
            raw.dwDebugEventCode == RIP_EVENT) {
            ::ContinueDebugEvent(raw.dwProcessId, raw.dwThreadId, DBG_CONTINUE);
            continue;
        }
        Convert(raw, event);
        if (raw.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT &&
            raw.dwProcessId == state_->attached) {
            // The kernel ends the debugging once this event is continued.
            state_->attached = 0;
        }
        return kErrorSuccess;
    }
}

WinError DebugApi::ContinueDebugEvent(std::uint32_t processId, std::uint32_t threadId,
                                      std::uint32_t continueStatus) {
    if (!::ContinueDebugEvent(processId, threadId, continueStatus)) {
        return ::GetLastError();
    }
    return kErrorSuccess;
}

WinError DebugApi::OpenThread(std::uint32_t desiredAccess, bool inheritHandle,
                              std::uint32_t threadId, Handle& thread) {
    const HANDLE opened = ::OpenThread(desiredAccess, inheritHandle ? TRUE : FALSE, threadId);
    if (opened == nullptr) {
        thread = kNullHandle;
        return ::GetLastError();
    }
    thread = FromNative(opened);
    state_->opened.insert(thread.value);
    return kErrorSuccess;
}

WinError DebugApi::GetThreadContext(Handle thread, X64Context& context) {
    CONTEXT native{};
    native.ContextFlags = context.ContextFlags;
    if (!::GetThreadContext(ToNative(thread), &native)) {
        return ::GetLastError();
    }
    std::memcpy(&context, &native, sizeof(context));
    return kErrorSuccess;
}

WinError DebugApi::CloseHandle(Handle handle) {
    if (!::CloseHandle(ToNative(handle))) {
        return ::GetLastError();
    }
    state_->opened.erase(handle.value);
    return kErrorSuccess;
}

std::uint32_t DebugApi::ProcessIdOfHandle(Handle process) const {
    return ::GetProcessId(ToNative(process));
}

}  // namespace vorelix::os::debug
