/*
 * Maps grenade types to weapon names without their prefix and makes recorded player names fit for
 * a bot, marking those that would collide with the module's own.
 */
#include "nades/tools/demonstration_names.h"

#include <cstdint>

#include "nades/tools/manual_bot_names.h"
#include "runtime/console_safe_text.h"
#include "runtime/text_trim.h"

namespace vorelix::nades {

std::string NormalizeGrenadeWeaponName(std::string_view type) {
    constexpr std::string_view kPrefix = "weapon_";
    // One prefix at most is dropped, before the short names are compared: "weapon_he" becomes "he"
    // and then "hegrenade".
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

bool IsReservedNadesBotName(std::string_view name) {
    if (runtime::EqualsIgnoreCase(name, kReplayBotName)) {
        return true;
    }
    // The number is formatted back and the whole name compared, so a name that merely contains a
    // number is not taken as reserved.
    const std::int32_t number = ParseManualBotNumber(name);
    return number > 0 && runtime::EqualsIgnoreCase(name, FormatManualBotName(number));
}

std::optional<std::string> CleanDemonstrationBotName(std::string_view name) {
    // Cleaning must come before the reserved check, because dropping a control byte inside a name
    // can turn it into "VORELIX-REPLAY".
    std::string clean = runtime::ConsoleSafePlainText(name, kDemonstrationBotNameMaxBytes);
    if (clean.empty()) {
        return std::nullopt;
    }
    // The reserved names are short: the suffix always fits.
    if (IsReservedNadesBotName(clean)) {
        clean.append(kReservedBotNameSuffix);
    }
    return clean;
}

}  // namespace vorelix::nades
