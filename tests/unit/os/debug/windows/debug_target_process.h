#pragma once
// Starts the debugging services' target program with its standard input on a pipe: the test
// attaches once it has started up, then lets it fault by writing one byte. The target is ended with
// the fixture.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace vorelix::os::debug::testing {

class DebugTargetProcess {
  public:
    DebugTargetProcess() {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        if (!::CreatePipe(&read, &input_, &inherit, 0)) {
            return;
        }
        if (!::CreatePipe(&output_, &write, &inherit, 0)) {
            ::CloseHandle(read);
            return;
        }
        ::SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = read;
        startup.hStdOutput = write;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        std::wstring command = L"\"" + Path().wstring() + L"\"";
        if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &info_)) {
            // Started up once its byte arrives.
            char byte = 0;
            DWORD got = 0;
            started_ = ::ReadFile(output_, &byte, 1, &got, nullptr) && got == 1;
            if (!started_) {
                ::TerminateProcess(info_.hProcess, 1);
                ::CloseHandle(info_.hThread);
                ::CloseHandle(info_.hProcess);
            }
        }
        ::CloseHandle(read);
        ::CloseHandle(write);
    }
    ~DebugTargetProcess() {
        if (started_) {
            ::TerminateProcess(info_.hProcess, 1);
            ::WaitForSingleObject(info_.hProcess, 5000);
            ::CloseHandle(info_.hThread);
            ::CloseHandle(info_.hProcess);
        }
        for (const HANDLE pipe : {input_, output_}) {
            if (pipe != nullptr) {
                ::CloseHandle(pipe);
            }
        }
    }
    DebugTargetProcess(const DebugTargetProcess&) = delete;
    DebugTargetProcess& operator=(const DebugTargetProcess&) = delete;

    // Beside the test program.
    static std::filesystem::path Path() {
        std::wstring own(32768, L'\0');
        own.resize(::GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
        return std::filesystem::path(own).parent_path() / VORELIX_DEBUG_TARGET;
    }

    bool started() const { return started_; }
    std::uint32_t processId() const { return info_.dwProcessId; }
    std::uint32_t threadId() const { return info_.dwThreadId; }

    // Lets the target go on to its fault.
    bool Release() {
        DWORD written = 0;
        return ::WriteFile(input_, "x", 1, &written, nullptr) && written == 1;
    }

    // The exit code once it has ended within `milliseconds`, else STILL_ACTIVE.
    std::uint32_t ExitCode(std::uint32_t milliseconds) const {
        ::WaitForSingleObject(info_.hProcess, milliseconds);
        DWORD code = STILL_ACTIVE;
        ::GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

  private:
    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
    PROCESS_INFORMATION info_{};
    bool started_ = false;
};

}  // namespace vorelix::os::debug::testing
