#pragma once
// Small helpers the PlayerService's source files share; internal to the players area.

#include <cstdint>
#include <span>

#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "players/player_identity.h"
#include "players/player_view.h"
#include "runtime/world_position.h"

namespace vorelix::players::detail {

inline bool IsFiniteVector(const PlayerVector& v) noexcept {
    return runtime::IsFiniteWorldPosition(v[0], v[1], v[2]);
}

// A value's bytes, as a guarded field write takes them.
template <class T>
std::span<const std::uint8_t> BytesOf(const T& value) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)};
}

// The field's network-state-changed notification, with the entry's network data; false when the
// field is not resolved, there is no object, or no call was made.
inline bool NotifyField(const engine::PlayerSchema& schema, std::uint8_t field_id,
                        void* object) noexcept {
    const engine::PlayerSchemaEntry* entry = schema.Entry(field_id);
    if (entry == nullptr || !entry->resolved || object == nullptr) {
        return false;
    }
    return engine::NotifyNetworkStateChanged(object, entry->offset, entry->hasChainEntity,
                                             entry->plainLayout, entry->chainOffset,
                                             entry->stateChangedIndex);
}

}  // namespace vorelix::players::detail
