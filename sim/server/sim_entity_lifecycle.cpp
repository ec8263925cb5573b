/*
 * Creates, spawns, changes and removes simulated entities, keyed by handle. A designer name picks
 * a table row that gives the class and its size; creation then makes the entity through world_,
 * keeps its state in states_ and hangs a body component and scene node, owned by parts_, on it.
 * Spawn and Place copy the state into that node. Entities can also vanish by other paths, so a
 * state counts only while world_.findEntity still knows its handle. The bound functions at the end
 * turn raw pointers into handles, log the calls in calls_ and keep exceptions from their callers.
 */
#include "sim/server/sim_entity_lifecycle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vorelix::sim::server {
namespace {

struct DesignerRow {
    std::string_view designer;
    std::string_view schemaClass;
    std::string_view base;  // sized from here when the Schema table lacks the class
};

// A row is what makes a designer creatable: for a name without one, CreateByName answers the
// invalid handle. Names are compared whole and by case, so "weapon_ak47" matches and "ak47" does
// not.
constexpr std::array kDesigners = {
    DesignerRow{"basemodelentity", "CBaseModelEntity", "CBaseModelEntity"},
    DesignerRow{"beam", "CBeam", "CBaseModelEntity"},
    DesignerRow{"entity_blocker", "CEntityBlocker", "CBaseModelEntity"},
    DesignerRow{"point_worldtext", "CPointWorldText", "CBaseModelEntity"},
    DesignerRow{"info_particle_system", "CParticleSystem", "CBaseModelEntity"},
    DesignerRow{"prop_dynamic", "CDynamicProp", "CBaseModelEntity"},
    DesignerRow{"trigger_multiple", "CBaseTrigger", "CBaseModelEntity"},
    DesignerRow{"func_buyzone", "CBuyZone", "CBaseTrigger"},
    DesignerRow{"func_bomb_target", "CBombTarget", "CBaseTrigger"},
    DesignerRow{"custom_hud_layout", "CCSCustomHudLayout", "CBaseModelEntity"},
    DesignerRow{"prop_door_rotating", "CPropDoorRotating", "CBaseModelEntity"},
    DesignerRow{"func_clip_vphysics", "CFuncClipVPhysics", "CBaseModelEntity"},
    DesignerRow{"weapon_ak47", "CAK47", "CBasePlayerWeapon"},
    DesignerRow{"weapon_m4a1", "CWeaponM4A1", "CBasePlayerWeapon"},
    DesignerRow{"weapon_m4a1_silencer", "CWeaponM4A1Silencer", "CBasePlayerWeapon"},
    DesignerRow{"weapon_awp", "CWeaponAWP", "CBasePlayerWeapon"},
    DesignerRow{"weapon_deagle", "CDEagle", "CBasePlayerWeapon"},
    DesignerRow{"weapon_glock", "CWeaponGlock", "CBasePlayerWeapon"},
    DesignerRow{"weapon_usp_silencer", "CWeaponUSPSilencer", "CBasePlayerWeapon"},
    DesignerRow{"weapon_knife", "CKnife", "CBasePlayerWeapon"},
    DesignerRow{"weapon_hegrenade", "CHEGrenade", "CBaseCSGrenade"},
    DesignerRow{"weapon_flashbang", "CFlashbang", "CBaseCSGrenade"},
    DesignerRow{"weapon_smokegrenade", "CSmokeGrenade", "CBaseCSGrenade"},
    DesignerRow{"weapon_molotov", "CMolotovGrenade", "CBaseCSGrenade"},
    DesignerRow{"weapon_incgrenade", "CIncendiaryGrenade", "CBaseCSGrenade"},
    DesignerRow{"weapon_decoy", "CDecoyGrenade", "CBaseCSGrenade"},
    DesignerRow{"smokegrenade_projectile", "CSmokeGrenadeProjectile", "CBaseCSGrenadeProjectile"},
    DesignerRow{"flashbang_projectile", "CFlashbangProjectile", "CBaseCSGrenadeProjectile"},
    DesignerRow{"hegrenade_projectile", "CHEGrenadeProjectile", "CBaseCSGrenadeProjectile"},
    DesignerRow{"decoy_projectile", "CDecoyProjectile", "CBaseCSGrenadeProjectile"},
    DesignerRow{"molotov_projectile", "CMolotovProjectile", "CBaseCSGrenadeProjectile"},
    DesignerRow{"env_particlesmokegrenade", "CParticleSmokeGrenade", "CBaseModelEntity"},
    DesignerRow{"inferno", "CInferno", "CBaseModelEntity"},
    DesignerRow{"point_camera", "CPointCamera", "CBaseEntity"},
};

// The row lies in a static table, so the views that ClassOfDesigner and BaseOfDesigner take from
// it stay valid for the whole run.
const DesignerRow* FindDesigner(std::string_view designer) {
    const auto* row = std::find_if(kDesigners.begin(), kDesigners.end(),
                                   [&](const DesignerRow& r) { return r.designer == designer; });
    return row != kDesigners.end() ? row : nullptr;
}

SimEntityLifecycle* LiveEntityLifecycle() noexcept {
    return game::ImportTarget<SimEntityLifecycle>::Current();
}

bool ParseVector(const std::string& text, std::array<float, 3>& out) {
    std::array<float, 3> parsed{};
    char rest = 0;
    // The trailing %c catches text after the third number: "1 2 3" converts three items and
    // passes, "1 2 3 4" converts four and "1 2" two, so both fail. Trailing spaces are skipped and
    // do no harm. `out` changes only on success.
    if (std::sscanf(text.c_str(), "%f %f %f %c", &parsed[0], &parsed[1], &parsed[2], &rest) != 3) {
        return false;
    }
    out = parsed;
    return true;
}

}  // namespace

void SimEntityLifecycle::BindImports(game::GameImportTable& imports) {
    imports.Bind("server.dll", "UTIL_CreateEntityByName", &CreateEntityByNameFn);
    imports.Bind("server.dll", "CBaseEntity_DispatchSpawn", &DispatchSpawnFn);
    imports.Bind("server.dll", "CBaseModelEntity_SetModel", &SetModelFn);
    imports.Bind("server.dll", "UTIL_Remove", &RemoveFn);
}

SimEntityLifecycle::SimEntityLifecycle(
    PlayerWorld world, std::function<std::optional<std::string>(std::uint32_t)> token_text,
    std::function<bool(std::uint32_t, std::string_view)> set_target_name)
    : world_(std::move(world)),
      tokenText_(std::move(token_text)),
      setTargetName_(std::move(set_target_name)) {}

std::optional<std::string_view> SimEntityLifecycle::ClassOfDesigner(std::string_view designer) {
    const DesignerRow* row = FindDesigner(designer);
    return row != nullptr ? std::optional<std::string_view>(row->schemaClass) : std::nullopt;
}

std::optional<std::string_view> SimEntityLifecycle::BaseOfDesigner(std::string_view designer) {
    const DesignerRow* row = FindDesigner(designer);
    return row != nullptr ? std::optional<std::string_view>(row->base) : std::nullopt;
}

std::uint32_t SimEntityLifecycle::CreateByName(std::string_view designer,
                                               std::int32_t forced_index) {
    const DesignerRow* row = FindDesigner(designer);
    std::uint32_t handle = sdk::kInvalidEntityHandle;
    // The order of the tests matters: TakeFailure counts down only for a known designer with
    // createEntity at hand, so an unknown name does not use up a planned failure.
    if (row != nullptr && world_.createEntity && !TakeFailure(EntityCallKind::kCreate)) {
        std::int32_t size = world_.classSize(row->schemaClass);
        if (size <= 0) {
            size = world_.classSize(row->base);
        }
        // A negative size is raised to 0 before the cast, which would otherwise turn it into a
        // huge count; kLeastEntityBytes is then the floor, also when neither class has a size.
        const std::size_t bytes = std::max<std::size_t>(static_cast<std::size_t>(std::max(size, 0)),
                                                        SimPlayers::kLeastEntityBytes);
        // Index 0 counts as forced; a negative value such as -1 means no wish, and kFirstFreeIndex
        // is passed.
        const std::uint32_t first =
            forced_index >= 0 ? static_cast<std::uint32_t>(forced_index) : kFirstFreeIndex;
        handle = world_.createEntity(designer, bytes, first, world_.table(row->schemaClass));
        if (handle != sdk::kInvalidEntityHandle) {
            // Sweeping at each successful creation keeps states_ and parts_ from growing with
            // entities that were removed elsewhere.
            ForgetRemoved();
            SimEntityState& state = states_[handle];
            state.designer = designer;
            // Newest orders entities by this rising count, not by their handles.
            state.made = ++made_;
            AttachSceneParts(handle, world_.findEntity ? world_.findEntity(handle) : nullptr,
                             bytes);
        }
    }
    // Refused and failed creations are logged as well, with the invalid handle.
    calls_.Push({EntityCallKind::kCreate, handle, std::string(designer), {}, false, 0});
    return handle;
}

bool SimEntityLifecycle::Spawn(std::uint32_t handle,
                               const std::vector<std::pair<std::string, std::string>>& key_values) {
    SimEntityState* state = LiveState(handle);
    if (state == nullptr) {
        return false;
    }
    // Pairs are applied in order, so the last of two equal keys wins. A vector that does not parse
    // leaves the earlier value in place, and keys not named here have no effect on the state.
    for (const auto& [key, value] : key_values) {
        if (key == "targetname") {
            setTargetName_(handle, value);
        } else if (key == "model") {
            state->model = value;
        } else if (key == "origin") {
            ParseVector(value, state->origin);
        } else if (key == "angles") {
            ParseVector(value, state->angles);
        }
    }
    // The scene node is where the engine reads an entity's place: it takes the spawned one.
    WriteSceneNode(handle, *state);
    // Spawned filters on this flag; an entity that was only created shows up in LiveOf but not
    // there.
    state->spawned = true;
    return true;
}

bool SimEntityLifecycle::Place(std::uint32_t handle, const std::array<float, 3>& origin) {
    SimEntityState* state = LiveState(handle);
    if (state == nullptr) {
        return false;
    }
    state->origin = origin;
    // Place does not come through a teleport, so it has to bring the scene node in line with the
    // state itself.
    WriteSceneNode(handle, *state);
    return true;
}

void SimEntityLifecycle::WriteSceneNode(std::uint32_t handle, const SimEntityState& state) {
    // Parts exist only for entities made by CreateByName. For one that LiveState took in later
    // there is nothing to write, and only its state changes.
    const auto found = parts_.find(handle);
    if (found == parts_.end()) {
        return;
    }
    const Part& node = found->second.node;
    if (std::uint8_t* origin = PartField(node.bytes.get(), node.size, "CGameSceneNode",
                                         "m_vecAbsOrigin", sizeof(state.origin))) {
        std::memcpy(origin, state.origin.data(), sizeof(state.origin));
    }
    if (std::uint8_t* angles = PartField(node.bytes.get(), node.size, "CGameSceneNode",
                                         "m_angAbsRotation", sizeof(state.angles))) {
        std::memcpy(angles, state.angles.data(), sizeof(state.angles));
    }
}

bool SimEntityLifecycle::SetModel(std::uint32_t handle, std::string_view model) {
    SimEntityState* state = LiveState(handle);
    if (state == nullptr) {
        return false;
    }
    // The model is kept in the state alone; no entity memory is written for it.
    state->model = model;
    return true;
}

bool SimEntityLifecycle::Remove(std::uint32_t handle) {
    Forget(handle);
    return world_.removeEntity && world_.removeEntity(handle);
}

// Being const, this hides a stale entry instead of erasing it as LiveState does. The result points
// into states_ and must not be used once that entry is erased, for example by Remove.
const SimEntityState* SimEntityLifecycle::State(std::uint32_t handle) const {
    const auto found = states_.find(handle);
    if (found == states_.end() || !world_.findEntity || world_.findEntity(handle) == nullptr) {
        return nullptr;
    }
    return &found->second;
}

std::uint32_t SimEntityLifecycle::Newest(std::string_view designer) const {
    std::uint32_t newest = sdk::kInvalidEntityHandle;
    // The first live match is taken whatever its count, so a state whose `made` is 0 can still be
    // found; after that only a higher count replaces it.
    std::uint64_t newestMade = 0;
    for (const auto& [handle, state] : states_) {
        // A state outlives an entity the engine removed behind the game's back: State asks.
        if (state.designer == designer && State(handle) != nullptr &&
            (newest == sdk::kInvalidEntityHandle || state.made > newestMade)) {
            newest = handle;
            newestMade = state.made;
        }
    }
    return newest;
}

std::vector<std::uint32_t> SimEntityLifecycle::Spawned(std::string_view designer) const {
    std::vector<std::uint32_t> spawned;
    for (const auto& [handle, state] : states_) {
        if (state.designer == designer && state.spawned && State(handle) != nullptr) {
            spawned.push_back(handle);
        }
    }
    return spawned;
}

std::vector<std::uint32_t> SimEntityLifecycle::LiveOf(std::string_view designer) const {
    std::vector<std::uint32_t> handles;
    for (const auto& [handle, state] : states_) {
        if (state.designer == designer && State(handle) != nullptr) {
            handles.push_back(handle);
        }
    }
    return handles;
}

std::uint32_t SimEntityLifecycle::HandleOf(const void* entity) const {
    if (entity == nullptr || !world_.findEntity) {
        return sdk::kInvalidEntityHandle;
    }
    // The entity is read here to reach its identity, so a non-null pointer must lead to readable
    // memory.
    const auto* instance = static_cast<const sdk::EntityInstance*>(entity);
    if (instance->identity == nullptr) {
        return sdk::kInvalidEntityHandle;
    }
    const std::uint32_t handle = instance->identity->handle;
    // The round trip turns down a pointer whose handle now resolves to another entity or to none.
    return world_.findEntity(handle) == entity ? handle : sdk::kInvalidEntityHandle;
}

// Gives the state to change, or null for a handle without a live entity. Unlike State it also
// tidies up: a stale entry is erased, and a live entity seen for the first time gets an entry, so
// entities not made by CreateByName can be spawned, moved and followed too.
SimEntityState* SimEntityLifecycle::LiveState(std::uint32_t handle) {
    if (handle == sdk::kInvalidEntityHandle || !world_.findEntity) {
        return nullptr;
    }
    void* entity = world_.findEntity(handle);
    if (entity == nullptr) {
        Forget(handle);
        return nullptr;
    }
    auto [found, added] = states_.try_emplace(handle);
    if (added) {
        // The new entry survives this sweep because findEntity has just answered for its handle.
        ForgetRemoved();
        const sdk::EntityIdentity* identity = static_cast<sdk::EntityInstance*>(entity)->identity;
        found->second.designer = identity->designerName != nullptr ? identity->designerName : "";
    }
    return &found->second;
}

bool SimEntityLifecycle::Follow(const void* entity, const void* parent) {
    // HandleOf answers the invalid handle for a pointer it cannot resolve, and LiveState turns
    // that into null, so the one test below covers a null, unknown or removed entity.
    SimEntityState* state = LiveState(HandleOf(entity));
    const std::uint32_t parentHandle = HandleOf(parent);
    if (state == nullptr || parentHandle == sdk::kInvalidEntityHandle || entity == parent) {
        return false;
    }
    // Kept as a handle, so a later look-up can tell that the parent is gone; a stored pointer
    // could not.
    state->parent = parentHandle;
    return true;
}

void SimEntityLifecycle::Forget(std::uint32_t handle) {
    states_.erase(handle);
    parts_.erase(handle);
}

void SimEntityLifecycle::ForgetRemoved() {
    const auto removed = [this](const auto& entry) {
        // Without findEntity nothing can be shown to be live, so every entry counts as removed and
        // both maps are emptied.
        return !world_.findEntity || world_.findEntity(entry.first) == nullptr;
    };
    std::erase_if(states_, removed);
    // The same test is used for both maps, so the memory of body and node is released together
    // with the state of a removed entity.
    std::erase_if(parts_, removed);
}

void SimEntityLifecycle::AttachSceneParts(std::uint32_t handle, void* entity,
                                          std::size_t entity_size) {
    if (entity == nullptr) {
        return;
    }
    SceneParts parts{NewPart("CBodyComponent"), NewPart("CGameSceneNode")};
    // These raw addresses are stored in the entity and the body, while `parts` is moved into the
    // map at the end. Moving a unique_ptr hands over the block without relocating it, so the
    // stored addresses stay right for as long as the parts_ entry lives.
    void* body = parts.body.bytes.get();
    void* node = parts.node.bytes.get();
    // The links run entity, body, node: the path SimEntityActions::Teleport follows to write a
    // place. A link whose field the Schema table lacks is left out, and Teleport then stops at the
    // null pointer.
    if (std::uint8_t* field =
            PartField(body, parts.body.size, "CBodyComponent", "m_pSceneNode", sizeof(node))) {
        std::memcpy(field, &node, sizeof(node));
    }
    if (std::uint8_t* field =
            PartField(entity, entity_size, "CBaseEntity", "m_CBodyComponent", sizeof(body))) {
        std::memcpy(field, &body, sizeof(body));
    }
    if (std::uint8_t* field =
            PartField(node, parts.node.size, "CGameSceneNode", "m_flScale", sizeof(float))) {
        // The part's memory starts zeroed, so without this write the scale would read as 0.
        constexpr float kUnitScale = 1.0F;
        std::memcpy(field, &kUnitScale, sizeof(kUnitScale));
    }
    parts_[handle] = std::move(parts);
}

SimEntityLifecycle::Part SimEntityLifecycle::NewPart(std::string_view schema_class) const {
    const std::int32_t declared = world_.classSize ? world_.classSize(schema_class) : 0;
    Part part;
    // At least one pointer's width, so that the table address written below fits even when the
    // class has no declared size.
    part.size =
        std::max<std::size_t>(static_cast<std::size_t>(std::max(declared, 0)), sizeof(void*));
    // Rounded up to whole 8-byte words: a size of 20 gives (20 + 7) / 8 = 3 words, or 24 bytes.
    // The word type aligns the block for pointers, and make_unique zeroes it.
    part.bytes = std::make_unique<std::uint64_t[]>((part.size + 7) / 8);
    if (world_.table) {
        const void* const* table = world_.table(schema_class);
        // The table's address goes into the first bytes of the object, where a C++ object with
        // virtual functions commonly keeps it.
        std::memcpy(part.bytes.get(), &table, sizeof(table));
    }
    return part;
}

std::uint8_t* SimEntityLifecycle::PartField(void* object, std::size_t object_size,
                                            std::string_view class_name,
                                            std::string_view field_name, std::size_t width) const {
    std::int32_t offset = -1;
    std::int32_t size = 0;
    // Besides the table's own answer, the field must end inside the block that was really
    // allocated: 12 bytes at offset 200 fit an object of 212 bytes but not one of 208. This
    // matters for a part of undeclared size, which is only one pointer wide.
    if (object == nullptr || !world_.field || !world_.field(class_name, field_name, offset, size) ||
        offset < 0 || static_cast<std::size_t>(size) < width ||
        static_cast<std::size_t>(offset) + width > object_size) {
        return nullptr;
    }
    return static_cast<std::uint8_t*>(object) + offset;
}

void SimEntityLifecycle::FailCall(EntityCallKind kind, std::uint32_t nth) {
    // Only creations and spawns can be made to fail; another kind is ignored and does not index
    // failAfter_. An `nth` of 1 fails the next counted call, and 0 cancels a planned failure.
    if (kind == EntityCallKind::kCreate || kind == EntityCallKind::kSpawn) {
        failAfter_[static_cast<std::size_t>(kind)] = nth;
    }
}

bool SimEntityLifecycle::TakeFailure(EntityCallKind kind) {
    std::uint32_t& left = failAfter_[static_cast<std::size_t>(kind)];
    // With 3 planned, the calls leave 2, 1 and 0, and only the third answers true. At 0 the first
    // test stops the decrement, so the counter does not wrap round and the failure happens once.
    return left != 0 && --left == 0;
}

// Only the state is updated: SimEntityActions::Teleport writes the scene node itself before this
// is called. A null position or angles keeps the recorded value.
void SimEntityLifecycle::Moved(const void* entity, const float* position, const float* angles) {
    SimEntityState* state = LiveState(HandleOf(entity));
    if (state == nullptr) {
        return;
    }
    if (position != nullptr) {
        std::copy_n(position, 3, state->origin.begin());
    }
    if (angles != nullptr) {
        std::copy_n(angles, 3, state->angles.begin());
    }
}

void SimEntityLifecycle::CollisionRulesChanged(const void* entity) {
    if (SimEntityState* state = LiveState(HandleOf(entity))) {
        ++state->collisionRulesChanged;
    }
}

void* SimEntityLifecycle::CreateEntityByNameFn(const char* designer, std::int32_t forced_slot) {
    SimEntityLifecycle* self = LiveEntityLifecycle();
    // A null name must be stopped here, since CreateByName takes a string_view, which cannot be
    // built from null. Such a call leaves no record.
    if (self == nullptr || designer == nullptr) {
        return nullptr;
    }
    try {
        const std::uint32_t handle = self->CreateByName(designer, forced_slot);
        return handle != sdk::kInvalidEntityHandle ? self->world_.findEntity(handle) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

void SimEntityLifecycle::DispatchSpawnFn(void* entity, sdk::EntityKeyValues* values) {
    SimEntityLifecycle* self = LiveEntityLifecycle();
    if (self == nullptr) {
        return;
    }
    try {
        // The reference count is read before the AddRef below, so the record shows the count as
        // the caller handed it over.
        EntityCall call{EntityCallKind::kSpawn,
                        self->HandleOf(entity),
                        {},
                        {},
                        values != nullptr,
                        values != nullptr ? values->references : 0};
        if (values != nullptr) {
            // A reference is held while the entries are read, and `values` is not touched after
            // its release.
            sdk::EntityKeyValuesAddRef(values);
            for (std::int32_t i = 0; i < values->values.count; ++i) {
                const sdk::EntityKeyValue& entry = values->values.elements[i];
                // A hash without a known text is still logged, as "?" and its number: hash 1234
                // becomes "?1234". Spawn ignores such a key. A null value text is logged as an
                // empty one.
                std::optional<std::string> key = self->tokenText_(entry.keyHash);
                call.keyValues.emplace_back(key ? *key : "?" + std::to_string(entry.keyHash),
                                            entry.value.text != nullptr ? entry.value.text : "");
            }
            sdk::EntityKeyValuesRelease(values);
        }
        self->Spawn(call.handle, call.keyValues);
        // Copied out first, because the next line moves `call` into the log.
        const std::uint32_t handle = call.handle;
        self->calls_.Push(std::move(call));
        // Entity builders: a spawn the game gives up on removes the entity.
        const bool failed = self->TakeFailure(EntityCallKind::kSpawn);
        // By now the key values are applied and the call is logged, so a spawn that ends in
        // removal still leaves its record. The planned failure was counted above even if the
        // entity cannot be resolved; in that case State answers null and nothing is removed.
        if (const SimEntityState* state = self->State(handle);
            state != nullptr &&
            (failed || std::find(self->removedOnSpawn_.begin(), self->removedOnSpawn_.end(),
                                 state->designer) != self->removedOnSpawn_.end())) {
            self->Remove(handle);
        }
    } catch (...) {
    }
}

void SimEntityLifecycle::SetModelFn(void* entity, const char* model) {
    SimEntityLifecycle* self = LiveEntityLifecycle();
    if (self == nullptr) {
        return;
    }
    try {
        const std::uint32_t handle = self->HandleOf(entity);
        const std::string text = model != nullptr ? model : "";
        // The answer is not needed: for an unknown entity no state changes, yet the call is logged
        // below with the invalid handle.
        self->SetModel(handle, text);
        self->calls_.Push({EntityCallKind::kSetModel, handle, text, {}, false, 0});
    } catch (...) {
    }
}

void SimEntityLifecycle::RemoveFn(void* entity) {
    SimEntityLifecycle* self = LiveEntityLifecycle();
    if (self == nullptr) {
        return;
    }
    try {
        // The handle has to be read before the removal, since HandleOf resolves only entities that
        // findEntity still knows.
        const std::uint32_t handle = self->HandleOf(entity);
        self->calls_.Push({EntityCallKind::kRemove, handle, {}, {}, false, 0});
        if (handle != sdk::kInvalidEntityHandle) {
            self->Remove(handle);
        }
    } catch (...) {
    }
}

}  // namespace vorelix::sim::server
