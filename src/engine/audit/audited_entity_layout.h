#pragma once
// Positions inside engine2's objects that EntitySystem reads: part of the audited engine2.dll
// layout, used only when engine2.dll's digest equals the audited one. The build derives them
// from the generated game images (vorelix/game_audit.h), like every other audited value.

#include <cstdint>

#include "engine/audit/audited_game_build.h"

namespace vorelix::entities::audited_entity_layout {

// The entity-system pointer inside the game resource service.
inline constexpr std::uint64_t kEntitySystemOffset = engine::audited::kEntitySystemOffset;
// Inside the entity system: the identity chunk list, the listener list, the maximum players.
inline constexpr std::uint64_t kIdentityChunksOffset = engine::audited::kIdentityChunksOffset;
inline constexpr std::uint64_t kListenersOffset = engine::audited::kListenersOffset;
inline constexpr std::uint64_t kMaxPlayersOffset = engine::audited::kMaxPlayersOffset;
// The identity record's size and where it keeps its 32-bit flags word, and where an entity
// instance keeps its identity pointer.
inline constexpr std::uint64_t kIdentitySize = engine::audited::kIdentitySize;
inline constexpr std::uint64_t kIdentityFlagsOffset = engine::audited::kIdentityFlagsOffset;
inline constexpr std::uint64_t kInstanceIdentityOffset = engine::audited::kInstanceIdentityOffset;

}  // namespace vorelix::entities::audited_entity_layout
