#include "engine/manifest/resource_path.h"

namespace vorelix::engine {

std::string NormalizeResourcePath(std::string_view path) noexcept {
    while (!path.empty() && static_cast<unsigned char>(path.front()) < '!') {
        path.remove_prefix(1);
    }
    while (!path.empty() && static_cast<unsigned char>(path.back()) < '!') {
        path.remove_suffix(1);
    }
    if (path.empty() || path.size() > kMaxResourcePathLength) {
        return {};
    }
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < ' ' || c == ':') {
            return {};
        }
    }
    // The length is checked before the slashes go, so "/" * 260 + "a" is refused as too long.
    const std::size_t first = path.find_first_not_of("/\\");
    if (first == std::string_view::npos) {
        return {};
    }
    try {
        std::string normalized(path.substr(first));
        for (char& c : normalized) {
            if (c == '\\') {
                c = '/';
            }
        }
        return normalized;
    } catch (...) {
        return {};
    }
}

}  // namespace vorelix::engine
