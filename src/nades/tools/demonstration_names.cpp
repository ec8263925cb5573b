#include "nades/tools/demonstration_names.h"

#include <cstdint>

#include "runtime/text_encoding.h"

namespace vorelix::nades {

std::string NormalizeGrenadeWeaponName(std::string_view type) {
    constexpr std::string_view kPrefix = "weapon_";
    if (type.size() >= kPrefix.size() && type.starts_with(kPrefix)) {
        type.remove_prefix(kPrefix.size());
    }
    if (type == "smoke") {
        return "smokegrenade";
    }
    if (type == "flash") {
        return "flashbang";
    }
    if (type == "he") {
        return "hegrenade";
    }
    if (type == "incendiary") {
        return "incgrenade";
    }
    return std::string(type);
}

std::optional<std::string> CleanDemonstrationBotName(std::string_view name) {
    if (name.empty()) {
        return std::nullopt;
    }
    std::size_t kept = 0;
    std::size_t i = 0;
    while (i < name.size()) {
        std::uint32_t code_point = 0;
        if (!runtime::DecodeUtf8(name, i, code_point) || code_point < 0x20 || code_point == 0x7F) {
            return std::nullopt;
        }
        if (i <= kDemonstrationBotNameMaxBytes) {
            kept = i;
        }
    }
    return std::string(name.substr(0, kept));
}

}  // namespace vorelix::nades
