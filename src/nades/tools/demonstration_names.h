#pragma once
// The names a professional demonstration derives from its lineup and its recording: the weapon
// a lineup's grenade type stands for, and the recorded player's name as the replay bot may carry
// it; and the name the module's replay bots play under.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorelix::nades {

// The longest name a bot takes, in bytes.
inline constexpr std::size_t kDemonstrationBotNameMaxBytes = 127;

// The name a replay bot plays under; a bot already on the server is reused only by this name.
inline constexpr std::string_view kReplayBotName = "VORELIX-REPLAY";

// What a recorded name equal to one of the module's own bot names gets after it.
inline constexpr std::string_view kReservedBotNameSuffix = " (pro)";

// "weapon_" dropped from the front of a text of at least 7 characters, then "smoke" ->
// "smokegrenade", "flash" -> "flashbang", "he" -> "hegrenade", "incendiary" -> "incgrenade";
// any other text unchanged. Case-sensitive.
std::string NormalizeGrenadeWeaponName(std::string_view type);

// Whether `name` is, ignoring ASCII case, one of the names the module gives its own bots:
// kReplayBotName or a manual bot's "VORELIX-BOT[n]" (manual_bot_names.h).
bool IsReservedNadesBotName(std::string_view name);

// `name` as a bot may carry it, shown to everyone: its console-safe form without the escapes
// (runtime::ConsoleSafePlainText: control bytes, bytes that are not UTF-8, C1 controls, line and
// paragraph separators and bidirectional controls dropped), at most kDemonstrationBotNameMaxBytes
// bytes cut at a character boundary; a reserved name (IsReservedNadesBotName) gets
// kReservedBotNameSuffix, so that no recording can pass its bot off as one of the module's. None
// when nothing is left.
std::optional<std::string> CleanDemonstrationBotName(std::string_view name);

}  // namespace vorelix::nades
