#pragma once
// The event kinds the system names, in one constant table of 14 rows {kind, name, name length}:
// the event the game fires under each kind's name and the typed event it is read into.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorelix::events {

using GameEventKind = std::uint8_t;

namespace game_event_kind {
inline constexpr GameEventKind kPlayerSpawn = 0;           // PlayerSpawnEvent
inline constexpr GameEventKind kPlayerTeam = 1;            // PlayerTeamEvent
inline constexpr GameEventKind kPlayerDeath = 2;           // PlayerDeathEvent
inline constexpr GameEventKind kPlayerHurt = 3;            // PlayerHurtEvent
inline constexpr GameEventKind kPlayerBlind = 4;           // PlayerBlindEvent
inline constexpr GameEventKind kGrenadeThrown = 5;         // GrenadeThrownEvent
inline constexpr GameEventKind kGrenadeBounce = 6;         // PlayerSpawnEvent (the slot only)
inline constexpr GameEventKind kSmokeGrenadeDetonate = 7;  // GrenadeDetonateEvent
inline constexpr GameEventKind kFlashbangDetonate = 8;     // GrenadeDetonateEvent
inline constexpr GameEventKind kHeGrenadeDetonate = 9;     // GrenadeDetonateEvent
inline constexpr GameEventKind kMolotovDetonate = 10;      // PositionEvent
inline constexpr GameEventKind kPlayerChat = 11;           // PlayerChatEvent
inline constexpr GameEventKind kBulletImpact = 12;         // PositionEvent
inline constexpr GameEventKind kWeaponFire = 13;           // WeaponFireEvent
}  // namespace game_event_kind

struct GameEventKindRow {
    GameEventKind kind;
    const char* name;
    std::size_t nameLength;
};

inline constexpr std::size_t kGameEventKindCount = 14;
extern const std::array<GameEventKindRow, kGameEventKindCount> kGameEventKinds;

// The kind's event name; an empty view (null, 0) for an id not in the table.
std::string_view GameEventKindName(GameEventKind kind) noexcept;

}  // namespace vorelix::events
