/*
 * Holds the table that ties each event kind to its name, and looks names up by using the kind as
 * an index.
 */
#include "events/game_event_kind.h"

namespace vorelix::events {
namespace {

// Keeps the view's pointer without copying, which holds because the names are literals with static
// lifetime.
constexpr GameEventKindRow Row(GameEventKind kind, std::string_view name) noexcept {
    return {kind, name.data(), name.size()};
}

}  // namespace

// Row n must hold kind n, since the lookup never compares kinds: kPlayerChat is 11 and sits at
// index 11.
const std::array<GameEventKindRow, kGameEventKindCount> kGameEventKinds = {{
    Row(game_event_kind::kPlayerSpawn, "player_spawn"),
    Row(game_event_kind::kPlayerTeam, "player_team"),
    Row(game_event_kind::kPlayerDeath, "player_death"),
    Row(game_event_kind::kPlayerHurt, "player_hurt"),
    Row(game_event_kind::kPlayerBlind, "player_blind"),
    Row(game_event_kind::kGrenadeThrown, "grenade_thrown"),
    Row(game_event_kind::kGrenadeBounce, "grenade_bounce"),
    Row(game_event_kind::kSmokeGrenadeDetonate, "smokegrenade_detonate"),
    Row(game_event_kind::kFlashbangDetonate, "flashbang_detonate"),
    Row(game_event_kind::kHeGrenadeDetonate, "hegrenade_detonate"),
    Row(game_event_kind::kMolotovDetonate, "molotov_detonate"),
    Row(game_event_kind::kPlayerChat, "player_chat"),
    Row(game_event_kind::kBulletImpact, "bullet_impact"),
    Row(game_event_kind::kWeaponFire, "weapon_fire"),
}};

std::string_view GameEventKindName(GameEventKind kind) noexcept {
    // Kind 13 still finds "weapon_fire"; 14 and above would read past the table.
    if (kind >= kGameEventKinds.size()) {
        return {};
    }
    const GameEventKindRow& row = kGameEventKinds[kind];
    return {row.name, row.nameLength};
}

}  // namespace vorelix::events
