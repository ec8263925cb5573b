#pragma once
// Positions inside engine2's objects that EntitySystem reads: part of the audited engine2.dll
// layout, used only when engine2.dll's digest equals the audited one. The game-image generator
// must provide these in vorelix/game_audit.h; until it does they are the positions of the
// layout that sdk/entity_system.h declares and the simulated server follows.

#include <cstddef>
#include <cstdint>

#include "sdk/entity_system.h"

namespace vorelix::engine::audited_entity_layout {

// The entity-system pointer inside the game resource service.
inline constexpr std::uint64_t kEntitySystemOffset =
    offsetof(sdk::GameResourceService, entitySystem);
// Inside the entity system: the identity chunk list, the listener list, the maximum players.
inline constexpr std::uint64_t kIdentityChunksOffset =
    offsetof(sdk::GameEntitySystem, identityChunks);
inline constexpr std::uint64_t kListenersOffset = offsetof(sdk::GameEntitySystem, listeners);
inline constexpr std::uint64_t kMaxPlayersOffset = offsetof(sdk::GameEntitySystem, maxPlayers);
// The identity record's size, and where an entity instance keeps its identity pointer.
inline constexpr std::uint64_t kIdentitySize = sizeof(sdk::EntityIdentity);
inline constexpr std::uint64_t kInstanceIdentityOffset = offsetof(sdk::EntityInstance, identity);

}  // namespace vorelix::engine::audited_entity_layout
