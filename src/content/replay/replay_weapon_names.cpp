#include "content/replay/replay_weapon_names.h"

#include <algorithm>

#include "runtime/text_trim.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kKnife = "weapon_knife";
constexpr std::string_view kBayonet = "weapon_bayonet";
constexpr std::string_view kWeaponPrefix = "weapon_";

// The folded name as a view of `name` or of the knife's constant, so that a walk over every
// frame copies only the names it keeps.
std::string_view FoldedWeaponName(std::string_view name) noexcept {
    const std::string_view trimmed = runtime::TrimWhitespace(name);
    if (trimmed.starts_with(kKnife) || runtime::EqualsIgnoreCase(trimmed, kBayonet)) {
        return kKnife;
    }
    if (trimmed.starts_with(kWeaponPrefix)) {
        return trimmed;
    }
    return {};
}

}  // namespace

std::string NormalizeKnifeWeaponName(std::string_view name) {
    return std::string(FoldedWeaponName(name));
}

std::vector<std::string> BuildRequiredReplayWeapons(const BotReplayRecording& recording) {
    std::vector<std::string> weapons{std::string(kKnife)};
    for (const BotReplayFrame& frame : recording.frames) {
        const std::string_view weapon = FoldedWeaponName(frame.activeWeaponDesignerName);
        if (weapon.empty()) {
            continue;
        }
        const bool listed = std::any_of(
            weapons.begin(), weapons.end(),
            [weapon](const std::string& held) { return runtime::EqualsIgnoreCase(held, weapon); });
        if (!listed) {
            weapons.emplace_back(weapon);
        }
    }
    return weapons;
}

}  // namespace vorelix::training
