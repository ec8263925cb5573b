#include "os/library.h"

#include <dlfcn.h>

#include <cerrno>

namespace vorelix::os {
namespace {

// dlerror's text is per thread and cleared by reading it; take it once, right after the call.
std::string TakeLinkerError(const char* fallback) {
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace

void Library::Close() noexcept {
    if (handle_ != nullptr) {
        ::dlclose(handle_);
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
        ::dlerror();
        errno = 0;
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // dlopen reports no number of its own; errno is what its failed open left.
            system_error = static_cast<std::uint32_t>(errno);
            error = TakeLinkerError("The library could not be loaded.");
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
        ::dlerror();
        void* address = ::dlsym(handle_, symbol);
        if (address == nullptr) {
            error = TakeLinkerError("The symbol is not defined by the library.");
        }
        return address;
    } catch (...) {
        error.clear();
        return nullptr;
    }
}

}  // namespace vorelix::os
