#pragma once
// The names a professional demonstration derives from its lineup and its recording: the weapon
// a lineup's grenade type stands for, and the recorded player's name as the replay bot may carry
// it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorelix::nades {

// The longest name a bot takes, in bytes.
inline constexpr std::size_t kDemonstrationBotNameMaxBytes = 127;

// "weapon_" dropped from the front of a text of at least 7 characters, then "smoke" ->
// "smokegrenade", "flash" -> "flashbang", "he" -> "hegrenade", "incendiary" -> "incgrenade";
// any other text unchanged. Case-sensitive.
std::string NormalizeGrenadeWeaponName(std::string_view type);

// `name` as a bot may carry it: valid UTF-8 without control bytes (below 0x20, 0x7F), cut at a
// character boundary to at most kDemonstrationBotNameMaxBytes bytes. None for an empty name or
// one that is not clean.
std::optional<std::string> CleanDemonstrationBotName(std::string_view name);

}  // namespace vorelix::nades
