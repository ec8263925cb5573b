#pragma once
// The audited implementations behind two fixed virtual slots of the server's entities, as
// offsets from server.dll's base: slot 165 Teleport (three places, 0 where the build has none)
// and slot 188 CollisionRulesChanged. Compare constants of the audited build only: a slot's
// target is trusted when server.dll's digest equals the audited one and the target is one of
// these. The build derives them from the generated game images (vorelix/game_audit.h).

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/audit/audited_game_build.h"

namespace vorelix::engine::audited_entity_slots {

inline constexpr std::string_view kServerDigest = audited::kServerDigest;
inline constexpr std::array<std::uint64_t, 3> kTeleportOffsets = audited::kEntityTeleportRvas;
inline constexpr std::uint64_t kCollisionRulesChangedOffset =
    audited::kCBaseEntityCollisionRulesChangedRva;

}  // namespace vorelix::engine::audited_entity_slots
