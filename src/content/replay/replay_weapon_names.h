#pragma once
// Weapon class names as a recording holds them, folded for playback and loadouts.
//
// Every knife counts as "weapon_knife": a name that, once cut of white space (space, tab, line
// feed, vertical tab, form feed, carriage return), begins with "weapon_knife" in exactly that
// case, or is "weapon_bayonet" in any case. Any other name beginning with "weapon_" (exact case)
// stands as it is, trimmed; everything else (empty, another case of the prefix, no prefix) folds
// to the empty string, meaning no weapon.
//
// Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"

namespace vorelix::training {

std::string NormalizeKnifeWeaponName(std::string_view name);

// The weapons a bot needs to play `recording`: "weapon_knife" first, then each frame's folded
// weapon in order of first use, once each (names compared ignoring ASCII case).
std::vector<std::string> BuildRequiredReplayWeapons(const BotReplayRecording& recording);

}  // namespace vorelix::training
