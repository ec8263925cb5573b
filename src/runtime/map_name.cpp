#include "runtime/map_name.h"

#include <cstddef>

namespace vorelix::runtime {
namespace {

constexpr bool IsMapNameWhiteSpace(char c) noexcept {
    return static_cast<unsigned char>(c) <= 0x20;
}

constexpr std::string_view kDefusePrefix = "de_";
constexpr std::string_view kMapFileSuffix = ".bsp";
constexpr std::size_t kMaxMapNameLength = 64;

constexpr bool IsMapNameCharacter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == '_';
}

}  // namespace

std::string NormalizeMapName(std::string_view name) {
    while (!name.empty() && IsMapNameWhiteSpace(name.front())) {
        name.remove_prefix(1);
    }
    while (!name.empty() && IsMapNameWhiteSpace(name.back())) {
        name.remove_suffix(1);
    }
    const std::size_t separator = name.find_last_of("/\\");
    if (separator != std::string_view::npos) {
        name.remove_prefix(separator + 1);
    }
    std::string normalized(name);
    for (char& c : normalized) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (normalized.ends_with(kMapFileSuffix)) {
        normalized.resize(normalized.size() - kMapFileSuffix.size());
    }
    return normalized;
}

bool MapNamesEqual(std::string_view first, std::string_view second) {
    const std::string a = NormalizeMapName(first);
    const std::string b = NormalizeMapName(second);
    if (a.empty() || b.empty()) {
        return false;
    }
    if (a == b) {
        return true;
    }
    if (b.starts_with(kDefusePrefix)) {
        return std::string_view(a) == std::string_view(b).substr(kDefusePrefix.size());
    }
    return a.size() == kDefusePrefix.size() + b.size() && a.starts_with(kDefusePrefix) &&
           std::string_view(a).substr(kDefusePrefix.size()) == b;
}

bool IsValidMapName(std::string_view name) noexcept {
    if (name.empty() || name.size() > kMaxMapNameLength) {
        return false;
    }
    for (const char c : name) {
        if (!IsMapNameCharacter(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace vorelix::runtime
