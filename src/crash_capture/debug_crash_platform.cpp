/*
 * Adapts the debugging services of os/debug to the interface the crash capture session works with.
 * Handles, exception records, events and paths are converted on the way in or out, while error
 * codes pass through as they are, 0 meaning success. Most calls go through the one debug_ object,
 * which therefore sees the whole run from attach to detach. The wait call flattens a raw event
 * into a DebugEvent, and the dump call takes a thread id and an exception record of that same flat
 * shape and builds the collector's structures from them.
 */
#include "crash_capture/debug_crash_platform.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "crash_capture/capture_text.h"
#include "os/clock.h"
#include "os/debug/minidump_collector.h"
#include "os/debug/x64_context.h"

namespace vorelix::crash_capture {
namespace {

// Only the number is converted, here and in FromHandle; nothing is duplicated, so whoever had to
// close the handle before still has to.
os::debug::Handle ToHandle(PlatformHandle handle) noexcept {
    return os::debug::Handle{static_cast<std::uintptr_t>(handle)};
}

PlatformHandle FromHandle(os::debug::Handle handle) noexcept {
    return static_cast<PlatformHandle>(handle.value);
}

// Decodes into a separate string first, so that an element that fails halfway leaves no partial
// text in `wide` before the byte-by-byte fallback runs.
void AppendElement(std::string_view element, std::wstring& wide) {
    std::wstring decoded;
    if (Utf8ToWide(element, decoded)) {
        wide += decoded;
        return;
    }
    for (const char c : element) {
        // Without the unsigned cast a byte above 0x7F is negative where char is signed and would
        // pass the ASCII test. As unsigned, 0xE9 fails it and becomes 0xDC00 + 0xE9 = 0xDCE9.
        const auto byte = static_cast<unsigned char>(c);
        wide += byte < 0x80 ? static_cast<wchar_t>(byte) : static_cast<wchar_t>(0xDC00 + byte);
    }
}

ExceptionRecord ToExceptionRecord(const os::debug::ExceptionRecord& record) {
    ExceptionRecord out;
    out.code = record.ExceptionCode;
    out.flags = record.ExceptionFlags;
    out.address = record.ExceptionAddress;
    // The count is capped, so that a reader looping up to parameterCount does not run past the
    // maximum number of parameters, whatever the record claims.
    out.parameterCount =
        std::min<std::uint32_t>(record.NumberParameters, os::debug::kExceptionMaximumParameters);
    out.information = record.ExceptionInformation;
    return out;
}

}  // namespace

std::wstring PathBytesToWide(std::string_view bytes) {
    std::wstring wide;
    // Enough for any input: no UTF-8 sequence decodes to more wide characters than it has bytes,
    // and the fallback writes one per byte.
    wide.reserve(bytes.size());
    for (;;) {
        const std::size_t slash = bytes.find('/');
        // For the last element slash is npos, and substr then takes all that is left. "/srv/a" is
        // split into an empty element, "srv" and "a", so the leading slash is kept.
        AppendElement(bytes.substr(0, slash), wide);
        if (slash == std::string_view::npos) {
            return wide;
        }
        wide += L'/';
        bytes.remove_prefix(slash + 1);
    }
}

std::uint32_t DebugCrashPlatform::OpenProcess(std::uint32_t process_id, std::uint32_t access,
                                              PlatformHandle& process) {
    os::debug::Handle handle;
    const std::uint32_t error = debug_.OpenProcess(access, false, process_id, handle);
    // Set on failure too, so that the caller is not left with an older handle value it might use
    // or close.
    process = error == 0 ? FromHandle(handle) : kNullHandle;
    return error;
}

std::uint32_t DebugCrashPlatform::QueryProcessImagePath(PlatformHandle process,
                                                        std::wstring& image_path) {
    std::filesystem::path path;
    const std::uint32_t error = debug_.QueryFullProcessImageNameW(ToHandle(process), path);
#ifdef _WIN32
    // A native path is already wide on Windows; elsewhere it is bytes in no guaranteed encoding
    // and needs PathBytesToWide.
    image_path = error == 0 ? path.native() : std::wstring();
#else
    image_path = error == 0 ? PathBytesToWide(path.native()) : std::wstring();
#endif
    return error;
}

std::uint32_t DebugCrashPlatform::DebugActiveProcess(std::uint32_t process_id) {
    return debug_.DebugActiveProcess(process_id);
}

std::uint32_t DebugCrashPlatform::DebugSetProcessKillOnExit(bool kill_on_exit) {
    return debug_.DebugSetProcessKillOnExit(kill_on_exit);
}

std::uint32_t DebugCrashPlatform::DebugActiveProcessStop(std::uint32_t process_id) {
    return debug_.DebugActiveProcessStop(process_id);
}

// Waits for one event and copies the fields that belong to its kind; the others keep their
// defaults. On any error `event` is left untouched.
std::uint32_t DebugCrashPlatform::WaitForDebugEvent(DebugEvent& event, std::uint32_t timeout_ms) {
    os::debug::DebugEvent raw;
    if (const std::uint32_t error = debug_.WaitForDebugEvent(raw, timeout_ms); error != 0) {
        return error;
    }
    // Callers may reuse one object for many events, so what the previous event left in it is
    // cleared first.
    event = DebugEvent{};
    // Cast by number: DebugEventKind and the raw DebugEventCode must keep equal values for equal
    // events.
    event.kind = static_cast<DebugEventKind>(raw.code);
    event.processId = raw.processId;
    event.threadId = raw.threadId;
    switch (raw.code) {
        case os::debug::DebugEventCode::kException:
            event.exception = ToExceptionRecord(raw.exception.record);
            event.firstChance = raw.exception.firstChance;
            break;
        case os::debug::DebugEventCode::kCreateProcess:
            // The event's handles are handed on as received and nothing here closes them. In the
            // Windows debugging interface the file handle is the debugger's to close.
            event.file = FromHandle(raw.createProcess.file);
            event.process = FromHandle(raw.createProcess.process);
            event.thread = FromHandle(raw.createProcess.thread);
            break;
        case os::debug::DebugEventCode::kCreateThread:
            event.thread = FromHandle(raw.createThread.thread);
            break;
        case os::debug::DebugEventCode::kExitThread:
            event.exitCode = raw.exitThread.exitCode;
            break;
        case os::debug::DebugEventCode::kExitProcess:
            event.exitCode = raw.exitProcess.exitCode;
            break;
        case os::debug::DebugEventCode::kLoadDll:
            event.file = FromHandle(raw.loadDll.file);
            break;
        case os::debug::DebugEventCode::kUnloadDll:
            break;
    }
    return 0;
}

std::uint32_t DebugCrashPlatform::ContinueDebugEvent(std::uint32_t process_id,
                                                     std::uint32_t thread_id,
                                                     std::uint32_t continue_status) {
    return debug_.ContinueDebugEvent(process_id, thread_id, continue_status);
}

std::uint32_t DebugCrashPlatform::AvailableDiskBytes(const std::filesystem::path& folder,
                                                     std::uint64_t& bytes) {
    return os::debug::GetDiskFreeSpaceExW(folder, bytes);
}

std::uint32_t DebugCrashPlatform::WriteMinidump(const DumpRequest& request,
                                                const std::filesystem::path& file) {
    // The faulting thread's full context puts the exception into the dump; without it the dump
    // is written without exception information.
    std::optional<os::debug::MinidumpExceptionInformation> exception;
    // Closed at the end only if OpenThread filled it, so it has to start out as the null handle.
    os::debug::Handle thread;
    if (debug_.OpenThread(os::debug::kThreadQueryInformation | os::debug::kThreadGetContext, false,
                          request.threadId, thread) == 0) {
        os::debug::X64Context context{};
        // Must be set before the call: the flags tell GetThreadContext which groups of registers
        // to read.
        context.ContextFlags = os::debug::kContextAll;
        if (debug_.GetThreadContext(thread, context) == 0) {
            os::debug::MinidumpExceptionInformation information;
            information.threadId = request.threadId;
            information.exceptionRecord.ExceptionCode = request.exception.code;
            information.exceptionRecord.ExceptionFlags = request.exception.flags;
            information.exceptionRecord.ExceptionAddress = request.exception.address;
            information.exceptionRecord.NumberParameters = request.exception.parameterCount;
            information.exceptionRecord.ExceptionInformation = request.exception.information;
            information.context = context;
            // Stored only once both thread calls have succeeded. A failure of either does not fail
            // the dump, and the returned code is the collector's alone.
            exception = information;
        }
    }
    std::string sentence;
    const std::uint32_t error =
        os::debug::MiniDumpWriteDump(debug_, ToHandle(request.process), request.processId, file,
                                     exception ? &*exception : nullptr, sentence);
    if (thread != os::debug::kNullHandle) {
        debug_.CloseHandle(thread);
    }
    return error;
}

void DebugCrashPlatform::CloseHandle(PlatformHandle handle) {
    debug_.CloseHandle(ToHandle(handle));
}

std::uint32_t DebugCrashPlatform::GetCurrentProcessId() {
    return os::debug::GetCurrentProcessId();
}

std::uint64_t DebugCrashPlatform::UnixMilliseconds() {
    // A clock set before 1970 gives a negative time, which is raised to 0 here; the cast alone
    // would turn -1 into the largest 64-bit value.
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, os::ProcessClock().WallUnixMilliseconds()));
}

}  // namespace vorelix::crash_capture
