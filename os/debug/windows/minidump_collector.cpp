// MiniDumpWriteDump through DbgHelp: the kernel gathers the process that DbgHelp writes, with
// the exception information given as copies in this process (ClientPointers FALSE).

// clang-format off
#include <windows.h>
#include <dbghelp.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <string>

#include "os/debug/minidump_collector.h"

namespace vorelix::os::debug {
namespace {

WinError Fail(std::string& error, WinError code, const std::string& what) {
    error = what + " (Windows error " + std::to_string(code) + ").";
    return code;
}

// DbgHelp reports a failure as an HRESULT; one made from a Windows error gives that error back.
WinError ErrorOfDbgHelp(DWORD code) noexcept {
    if ((code & 0xFFFF0000U) == 0x80070000U) {
        return code & 0xFFFFU;
    }
    return code == 0 ? kErrorGenFailure : code;
}

}  // namespace

WinError MiniDumpWriteDump(DebugApi& debug, Handle process, std::uint32_t processId,
                           const std::filesystem::path& file,
                           const MinidumpExceptionInformation* exception, std::string& error) {
    const std::uint32_t named = debug.ProcessIdOfHandle(process);
    if (named == 0) {
        return Fail(error, kErrorInvalidHandle, "The process handle names no process");
    }
    if (named != processId) {
        return Fail(error, kErrorInvalidParameter, "The process handle names another process");
    }
    // A new file, unshared while it is written: any name that exists, a link too, fails the
    // create and is never followed.
    const HANDLE out = ::CreateFileW(
        file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return Fail(error, ::GetLastError(), "The dump file could not be created");
    }

    EXCEPTION_RECORD record{};
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{&record, &context};
    MINIDUMP_EXCEPTION_INFORMATION information{};
    if (exception != nullptr) {
        const ExceptionRecord& given = exception->exceptionRecord;
        record.ExceptionCode = given.ExceptionCode;
        record.ExceptionFlags = given.ExceptionFlags;
        record.ExceptionAddress = reinterpret_cast<PVOID>(given.ExceptionAddress);
        record.NumberParameters =
            std::min<DWORD>(given.NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS);
        for (DWORD i = 0; i < record.NumberParameters; ++i) {
            record.ExceptionInformation[i] = given.ExceptionInformation[i];
        }
        std::memcpy(&context, &exception->context, sizeof(context));
        information.ThreadId = exception->threadId;
        information.ExceptionPointers = &pointers;
        information.ClientPointers = FALSE;
    }

    WinError result = kErrorSuccess;
    if (!::MiniDumpWriteDump(reinterpret_cast<HANDLE>(process.value), processId, out,
                             static_cast<MINIDUMP_TYPE>(kMinidumpType),
                             exception != nullptr ? &information : nullptr, nullptr, nullptr)) {
        result = Fail(error, ErrorOfDbgHelp(::GetLastError()), "The dump could not be written");
    } else if (!::FlushFileBuffers(out)) {
        result = Fail(error, ::GetLastError(), "The dump could not be flushed to the disk");
    }
    if (!::CloseHandle(out) && result == kErrorSuccess) {
        result = Fail(error, ::GetLastError(), "The dump file could not be closed");
    }
    if (result != kErrorSuccess) {
        ::DeleteFileW(file.c_str());
    }
    return result;
}

}  // namespace vorelix::os::debug
