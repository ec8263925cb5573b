// The system loader's modules on Windows: GetModuleHandleExW answers which module holds an
// address and which has a name, GetModuleFileNameW its file, its PE headers its size.
#include "os/memory_detail.h"

#include <windows.h>

#include <string>

#include "os/windows/wide_text.h"

namespace vorelix::os::detail {
namespace {

// The longest path the system's wide calls take.
constexpr DWORD kPathCapacity = 32768;

// SizeOfImage from the optional header: the loader mapped the headers readable, and keeps
// them so while the module stays loaded.
std::size_t ImageSize(HMODULE module) noexcept {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0) {
        return 0;
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
        reinterpret_cast<const std::uint8_t*>(module) + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        return 0;
    }
    return nt->OptionalHeader.SizeOfImage;
}

std::optional<ModuleInfo> Describe(HMODULE module) {
    std::wstring path(kPathCapacity, L'\0');
    const DWORD length = ::GetModuleFileNameW(module, path.data(), kPathCapacity);
    if (length == 0 || length >= kPathCapacity) {
        return std::nullopt;
    }
    path.resize(length);
    ModuleInfo info;
    info.base = reinterpret_cast<std::uintptr_t>(module);
    info.size = ImageSize(module);
    if (info.size == 0) {
        return std::nullopt;
    }
    info.path = std::filesystem::path(path);
    info.name = Utf8FromWide(info.path.filename().wstring());
    return info;
}

}  // namespace

std::optional<ModuleInfo> FindLoadedModuleByAddress(std::uintptr_t address) noexcept {
    try {
        HMODULE module = nullptr;
        // The reference count is left alone: the answer describes the module, it does not
        // keep it loaded.
        if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                      GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  reinterpret_cast<LPCWSTR>(address), &module)) {
            return std::nullopt;
        }
        return Describe(module);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<ModuleInfo> FindLoadedModuleByName(std::string_view name) noexcept {
    try {
        // The loader adds ".dll" to a name without an extension itself; a trailing dot keeps
        // a name as it is, which ModuleNameMatches would not match, so none is passed.
        if (name.empty() || name.back() == '.' ||
            name.find_first_of("/\\") != std::string_view::npos) {
            return std::nullopt;
        }
        HMODULE module = nullptr;
        if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  WideFromUtf8(name).c_str(), &module)) {
            return std::nullopt;
        }
        std::optional<ModuleInfo> info = Describe(module);
        if (info && !ModuleNameMatches(info->name, name)) {
            return std::nullopt;
        }
        return info;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace vorelix::os::detail
