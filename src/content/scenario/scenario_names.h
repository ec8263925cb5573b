#pragma once
// The rules for the names a scenario file gives that reach a file name or the game: ids (a local
// scene's id is its file's name) and weapon classes (handed to the game as designer names).
// Pure; any thread.

#include <cstddef>
#include <string_view>

namespace vorelix::content {

// A scenario, path or bot id: no path separator ("/" or "\"), no "..", and no control character
// (below 0x20, or 0x7F). Emptiness and blankness are the readers' own rules.
constexpr bool IsScenarioIdText(std::string_view id) noexcept {
    if (id.find("..") != std::string_view::npos) {
        return false;
    }
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') {
            return false;
        }
    }
    return true;
}

// A weapon class as the game's designer names are written: 1 to 64 ASCII letters, digits and
// "_".
constexpr bool IsWeaponDesignerName(std::string_view name) noexcept {
    constexpr std::size_t kMaxLength = 64;
    if (name.empty() || name.size() > kMaxLength) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_')) {
            return false;
        }
    }
    return true;
}

}  // namespace vorelix::content
