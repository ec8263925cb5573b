#pragma once
// Where the tests find the Windows deliverables: beside the test program, the build's folder of
// the DLLs, as the plug-in host finds a plug-in's files in its own folder.

#include <windows.h>

#include <filesystem>
#include <string>

namespace vorelix::tests::windows {

inline std::filesystem::path DeliverablePath(const wchar_t* file_name) {
    std::wstring own(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
    own.resize(length);
    return std::filesystem::path(own).parent_path() / file_name;
}

}  // namespace vorelix::tests::windows
