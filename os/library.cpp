#include "os/library.h"

#include <utility>

namespace vorelix::os {

Library::~Library() {
    Close();
}

Library::Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

std::optional<Library> Library::Open(const std::filesystem::path& path, std::string& error) {
    std::uint32_t ignored = 0;
    return Open(path, ignored, error);
}

}  // namespace vorelix::os
