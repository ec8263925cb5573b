#include "os/library.h"

#include <windows.h>

#include <string>

#include "os/windows/wide_text.h"

namespace vorelix::os {
namespace {

std::string WithNumber(std::string sentence, DWORD number) {
    sentence += " (error ";
    sentence += std::to_string(number);
    sentence += ").";
    return sentence;
}

}  // namespace

void Library::Close() noexcept {
    if (handle_ != nullptr) {
        ::FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = nullptr;
    }
}

std::optional<Library> Library::Open(const std::filesystem::path& path, std::uint32_t& system_error,
                                     std::string& error) {
    error.clear();
    system_error = 0;
    try {
        if (path.empty()) {
            error = "Cannot load a library from an empty path.";
            return std::nullopt;
        }
        // The library's own folder is searched for its dependencies; that search needs the
        // full path. A bare name is looked for in the application's and the system's folders.
        const bool bare = !path.has_parent_path();
        const std::filesystem::path full = bare ? path : std::filesystem::absolute(path);
        const DWORD flags =
            bare ? LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
                 : LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
        HMODULE handle = ::LoadLibraryExW(full.c_str(), nullptr, flags);
        if (handle == nullptr) {
            system_error = ::GetLastError();
            error = WithNumber(
                "The library " + detail::Utf8FromWide(full.wstring()) + " could not be loaded",
                system_error);
            return std::nullopt;
        }
        return Library(handle);
    } catch (...) {
        error.clear();
        return std::nullopt;
    }
}

void* Library::Resolve(const char* symbol, std::string& error) const {
    error.clear();
    try {
        if (handle_ == nullptr || symbol == nullptr || *symbol == '\0') {
            error = "Cannot resolve a symbol without an open library and a name.";
            return nullptr;
        }
        FARPROC address = ::GetProcAddress(static_cast<HMODULE>(handle_), symbol);
        if (address == nullptr) {
            error =
                WithNumber(std::string("The symbol ") + symbol + " is not exported by the library",
                           ::GetLastError());
            return nullptr;
        }
        return reinterpret_cast<void*>(address);
    } catch (...) {
        error.clear();
        return nullptr;
    }
}

}  // namespace vorelix::os
