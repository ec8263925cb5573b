#pragma once
// A shared library loaded by path, and symbols resolved from it: what LoadLibraryW and
// GetProcAddress give on the game's platform.
//
// `Library` owns one reference of the system loader's handle: it is move-only, and the
// destructor (or Close) drops the reference. Failures report a sentence in the caller's error
// string: on Linux the dynamic linker's own text (dlerror), on Windows one naming the path or
// symbol with GetLastError's number. Any thread; one object is not shared between threads
// without a lock.
//
// Where a library's own dependencies are found: on Linux as dlopen searches; on Windows a path
// with a folder is loaded with LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
// (the library's own folder, then the application's and the system's, never the current
// folder or PATH), a bare file name with the default folders alone.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "os/export.h"

namespace vorelix::os {

class VORELIX_OS_API Library {
  public:
    Library() noexcept = default;
    ~Library();
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Loads the library at `path` with its symbols resolved now and kept local. Empty result
    // and the loader's text in `error` on failure.
    static std::optional<Library> Open(const std::filesystem::path& path, std::string& error);
    // The same, and on failure the system's error number in `system_error`: GetLastError on
    // Windows, on Linux what dlopen left in errno (0 when it left none); 0 on success.
    static std::optional<Library> Open(const std::filesystem::path& path, std::string& error,
                                       std::uint32_t& system_error);

    // The address of `symbol`; null and a sentence in `error` when the library is not open or
    // does not define it.
    void* Resolve(const char* symbol, std::string& error) const;

    bool IsOpen() const noexcept { return handle_ != nullptr; }
    void Close() noexcept;

  private:
    explicit Library(void* handle) noexcept : handle_(handle) {}

    void* handle_ = nullptr;
};

}  // namespace vorelix::os
