/*
 * Simulates the entity calls that game code makes through the import table. The bound static
 * functions find the live SimEntityActions, record the call with its arguments and then apply its
 * effect, so a call that changes nothing is still on record. Effects reach entity memory through
 * Field, which turns Schema names into addresses. Place, parent and collision changes are also
 * passed to the live SimEntityLifecycle, whose entities carry the body component and scene node
 * that Teleport follows. Both objects are looked up at call time, and either may be absent.
 */
#include "sim/server/sim_entity_actions.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "sdk/entity_system.h"
#include "sim/server/sim_entity_lifecycle.h"

namespace vorelix::sim::server {
namespace {

SimEntityActions* LiveEntityActions() noexcept {
    return game::ImportTarget<SimEntityActions>::Current();
}

// The floats belong to the caller and the record outlives the call, so they are copied. A non-null
// pointer must have three readable floats behind it.
std::optional<std::array<float, 3>> Vector(const float* values) {
    if (values == nullptr) {
        return std::nullopt;
    }
    return std::array<float, 3>{values[0], values[1], values[2]};
}

}  // namespace

void SimEntityActions::BindImports(game::GameImportTable& imports) {
    imports.Bind("server.dll", "CEntityInstance_AcceptInput", &AcceptInputFn);
    imports.Bind("server.dll", "CBaseEntity_Teleport", &EntityTeleportFn);
    imports.Bind("server.dll", "CCSPlayerPawnBase_Teleport", &PawnTeleportFn);
    imports.Bind("server.dll", "CBaseEntity_CollisionRulesChanged", &CollisionRulesChangedFn);
}

SimEntityActions::SimEntityActions(PlayerWorld world) : world_(std::move(world)) {}

bool SimEntityActions::AcceptInputFn(void* entity, const char* input, void* activator, void* caller,
                                     sdk::GameVariant* value, std::int32_t output_id) {
    SimEntityActions* live = LiveEntityActions();
    if (live == nullptr) {
        return false;
    }
    try {
        // Filled before the input is acted on, so refused inputs are recorded too. `call` refers
        // into calls_ and is read until the end, so nothing below should add another record.
        EntityAction& call = live->calls_.Emplace();
        call.kind = EntityActionKind::kAcceptInput;
        call.entity = entity;
        call.input = input != nullptr ? input : "";
        call.activator = activator;
        call.caller = caller;
        if (value != nullptr) {
            if (value->text != nullptr) {
                call.value = value->text;
            }
            call.valueFieldType = value->fieldType;
            call.valueFlags = value->flags;
        }
        call.outputId = output_id;
        // A refused subclass change falls through to the takenInputs_ look-up, so the answer can
        // still be true when TakeInputs lists the name.
        if (call.input == "ChangeSubclass" && live->ChangeSubclass(entity, call.value)) {
            return true;
        }
        if (call.input == "FollowEntity" && call.value == "!activator") {
            SimEntityLifecycle* lifecycle = game::ImportTarget<SimEntityLifecycle>::Current();
            if (lifecycle != nullptr && lifecycle->Follow(entity, activator)) {
                return true;
            }
        }
        return std::find(live->takenInputs_.begin(), live->takenInputs_.end(), call.input) !=
               live->takenInputs_.end();
    } catch (...) {
        return false;
    }
}

void SimEntityActions::EntityTeleportFn(void* entity, const float* position, const float* angles,
                                        const float* velocity) {
    if (SimEntityActions* live = LiveEntityActions()) {
        live->Teleport(entity, position, angles, velocity, false);
    }
    // The game's own record of the entity's place, which the entity list shows.
    if (SimEntityLifecycle* lifecycle = game::ImportTarget<SimEntityLifecycle>::Current()) {
        // Moved may add a state for an entity it has not met, which allocates; an exception from
        // that must not reach the game's caller.
        try {
            lifecycle->Moved(entity, position, angles);
        } catch (...) {
        }
    }
}

void SimEntityActions::PawnTeleportFn(void* entity, const float* position, const float* angles,
                                      const float* velocity) {
    if (SimEntityActions* live = LiveEntityActions()) {
        live->Teleport(entity, position, angles, velocity, true);
    }
}

void SimEntityActions::CollisionRulesChangedFn(void* entity) {
    try {
        if (SimEntityActions* live = LiveEntityActions()) {
            EntityAction& call = live->calls_.Emplace();
            call.kind = EntityActionKind::kCollisionRulesChanged;
            call.entity = entity;
        }
        // The game's own record of the entity, which the entity list shows.
        if (SimEntityLifecycle* lifecycle = game::ImportTarget<SimEntityLifecycle>::Current()) {
            lifecycle->CollisionRulesChanged(entity);
        }
    } catch (...) {
    }
}

bool SimEntityActions::ChangeSubclass(void* entity, const std::optional<std::string>& value) const {
    const auto* instance = static_cast<const sdk::EntityInstance*>(entity);
    if (entity == nullptr || instance->identity == nullptr ||
        instance->identity->designerName == nullptr ||
        !std::string_view(instance->identity->designerName).starts_with("weapon_") ||
        !value.has_value()) {
        return false;
    }
    std::uint16_t index = 0;
    const char* const end = value->data() + value->size();
    // from_chars takes digits without a sign or leading space, and the 16-bit target checks the
    // range: "507" gives 507, "65536" fails as out of range, and "507x" converts but stops before
    // the end, so it is refused.
    const auto [stop, fault] = std::from_chars(value->data(), end, index);
    if (value->empty() || fault != std::errc{} || stop != end) {
        return false;
    }
    // Each member is embedded in the one before, so the offsets add up from the entity's start.
    // Width 0 waives the size check for the two enclosing objects, and a null from one step passes
    // through Field to the single check below.
    std::uint8_t* manager = Field(entity, "CEconEntity", "m_AttributeManager", 0);
    std::uint8_t* item = Field(manager, "CAttributeContainer", "m_Item", 0);
    std::uint8_t* field = Field(item, "CEconItemView", "m_iItemDefinitionIndex", sizeof(index));
    if (field == nullptr) {
        return false;
    }
    std::memcpy(field, &index, sizeof(index));
    return true;
}

void SimEntityActions::Teleport(void* entity, const float* position, const float* angles,
                                const float* velocity, bool pawn) {
    // A teleport that cannot be recorded is dropped whole: the handler returns before any entity
    // memory changes.
    try {
        EntityAction& call = calls_.Emplace();
        call.kind = EntityActionKind::kTeleport;
        call.entity = entity;
        call.position = Vector(position);
        call.angles = Vector(angles);
        call.velocity = Vector(velocity);
        call.pawnImplementation = pawn;
    } catch (...) {
        return;
    }
    if (entity == nullptr) {
        return;
    }
    constexpr std::size_t kVector = 3 * sizeof(float);
    // The velocity lies in the entity itself, so it is written before the body look-up and still
    // lands when there is no scene node.
    if (velocity != nullptr) {
        if (std::uint8_t* field = Field(entity, "CBaseEntity", "m_vecAbsVelocity", kVector)) {
            std::memcpy(field, velocity, kVector);
        }
    }
    void* body = nullptr;
    void* node = nullptr;
    // The pointer sits at an offset known only at run time, so its bytes are copied out instead of
    // read through a cast pointer. body and node stay null when a step is missing.
    if (const std::uint8_t* field = Field(entity, "CBaseEntity", "m_CBodyComponent", 8)) {
        std::memcpy(&body, field, sizeof(body));
    }
    if (body != nullptr) {
        if (const std::uint8_t* field = Field(body, "CBodyComponent", "m_pSceneNode", 8)) {
            std::memcpy(&node, field, sizeof(node));
        }
    }
    if (node == nullptr) {
        return;
    }
    if (position != nullptr) {
        if (std::uint8_t* field = Field(node, "CGameSceneNode", "m_vecAbsOrigin", kVector)) {
            std::memcpy(field, position, kVector);
        }
    }
    if (angles != nullptr) {
        if (std::uint8_t* field = Field(node, "CGameSceneNode", "m_angAbsRotation", kVector)) {
            std::memcpy(field, angles, kVector);
        }
    }
}

// A vector asks for 12 bytes, so a field declared with 8 gives null. The object's own extent is
// not checked here: `object` must really be a `class_name`, or the address may lie outside it.
std::uint8_t* SimEntityActions::Field(void* object, const char* class_name, const char* field_name,
                                      std::size_t width) const {
    std::int32_t offset = -1;
    std::int32_t size = 0;
    if (object == nullptr || !world_.field || !world_.field(class_name, field_name, offset, size) ||
        offset < 0 || static_cast<std::size_t>(size) < width) {
        return nullptr;
    }
    return static_cast<std::uint8_t*>(object) + offset;
}

}  // namespace vorelix::sim::server
