#pragma once
// The map names the Spray and Sniper scenario files may name and their sources load: 1 to 64
// bytes, each an ASCII letter, digit or "_". Pure; any thread.

#include <cstddef>
#include <string_view>

namespace vorelix::content {

constexpr bool IsScenarioMapName(std::string_view map) noexcept {
    constexpr std::size_t kMaxLength = 64;
    if (map.empty() || map.size() > kMaxLength) {
        return false;
    }
    for (const char c : map) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_')) {
            return false;
        }
    }
    return true;
}

}  // namespace vorelix::content
