#pragma once
// A shared library loaded by path, and symbols resolved from it: what LoadLibraryW and
// GetProcAddress give on the game's platform.
//
// `Library` owns one reference of the dynamic linker's handle: it is move-only, and the
// destructor (or Close) drops the reference. Failures report the dynamic linker's own text
// (dlerror) in the caller's error string. Any thread; one object is not shared between
// threads without a lock.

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
    // and the linker's text in `error` on failure.
    static std::optional<Library> Open(const std::filesystem::path& path, std::string& error);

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
