#pragma once
// SimEntityLifecycle: the simulated server.dll's entity life cycle, the game side of the four
// functions the plug-in finds by byte pattern (bound by BindImports, serving the live one):
//
// - UTIL_CreateEntityByName (designer name, forced index): an unspawned entity of the designer
//   name's Schema class (the table below; a class the Schema table lacks is made with the size
//   of its nearest base there), at the forced index when it is free, else the lowest free index
//   above the player indexes; null for a designer name the table does not hold (letter case
//   counts). As the game gives every entity it makes, the entity gets a body component and a
//   scene node (m_CBodyComponent -> CBodyComponent, m_pSceneNode -> CGameSceneNode, each with
//   its class's virtual table and the served Schema's size; the node's m_flScale is 1), owned
//   here and freed with the entity.
// - CBaseEntity::DispatchSpawn (entity, key values or null): the entity is spawned with its key
//   values; each key is read by its symbol hash and named by the text tier0's string-token
//   registry holds for it (an unregistered key is kept as "?<hash>"). "targetname" renames the
//   entity, "model" sets its model, "origin" and "angles" ("X Y Z") place it (the game's state
//   and the scene node's m_vecAbsOrigin / m_angAbsRotation alike). It takes a
//   reference on the key values for the call, as the game does, and drops it after.
// - CBaseModelEntity::SetModel (entity, model): the entity's model.
// The grenade projectiles ("smokegrenade_projectile", "flashbang_projectile",
// "hegrenade_projectile", "decoy_projectile", "molotov_projectile"), the smoke's particle
// effect ("env_particlesmokegrenade"), the molotov's fire ("inferno") and "point_camera" are
// made as any other (SimProjectiles throws and bursts them).
// The designer name "basemodelentity" makes a plain CBaseModelEntity (its own virtual table in
// the image), which the training glow proxies are; "entity_blocker" a CEntityBlocker, a model
// entity with its own table and RTTI whose Teleport (slot 165) and CollisionRulesChanged
// (slot 188) are CBaseEntity's, holding the collision property m_Collision inline.
// - UTIL_Remove (entity): the entity is removed from the entity system.
//
// Each call is recorded (EntityCall) with the entity's handle; a call on an object that is no
// live entity is recorded with the invalid handle and changes nothing. Nothing is thrown into
// game code. One at a time; game thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/entity_lifecycle.h"
#include "sdk/game_abi.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"
#include "sim/server/bounded_records.h"
#include "sim/server/sim_players.h"

namespace vorelix::sim::server {

enum class EntityCallKind : std::uint8_t { kCreate, kSpawn, kSetModel, kRemove };

struct EntityCall {
    EntityCallKind kind = EntityCallKind::kCreate;
    std::uint32_t handle = sdk::kInvalidEntityHandle;
    std::string text;  // the designer name (create), the model (set model)
    std::vector<std::pair<std::string, std::string>> keyValues;  // spawn, in their order
    bool keyValuesGiven = false;                                 // spawn: not null
    std::int32_t keyValuesReferences = 0;  // spawn: the references the caller held
};

// What the game knows of an entity beyond the entity system's identity.
struct SimEntityState {
    std::string designer;
    bool spawned = false;
    std::string model;
    std::array<float, 3> origin{};
    std::array<float, 3> angles{};
    // The entity it follows ("FollowEntity"), the invalid handle for none.
    std::uint32_t parent = sdk::kInvalidEntityHandle;
    // How often CollisionRulesChanged ran on it.
    std::uint32_t collisionRulesChanged = 0;
    // When the game made it by designer name: 1 for the first entity it made, 2 for the next;
    // 0 for an entity made otherwise.
    std::uint64_t made = 0;
};

class SimEntityLifecycle {
  public:
    // Designer-name-made entities go above the player indexes.
    static constexpr std::uint32_t kFirstFreeIndex = 128;

    static void BindImports(game::GameImportTable& imports);

    // `world` is the engine's entities, Schema and tables; `tokenText` answers tier0's registry
    // text of a symbol hash; `setTargetName` renames an entity.
    SimEntityLifecycle(PlayerWorld world,
                       std::function<std::optional<std::string>(std::uint32_t)> token_text,
                       std::function<bool(std::uint32_t, std::string_view)> set_target_name);
    SimEntityLifecycle(const SimEntityLifecycle&) = delete;
    SimEntityLifecycle& operator=(const SimEntityLifecycle&) = delete;

    // The Schema class the game makes for `designer`, and the nearest base it is sized from
    // when the Schema table lacks that class; none for a name it does not know.
    static std::optional<std::string_view> ClassOfDesigner(std::string_view designer);
    static std::optional<std::string_view> BaseOfDesigner(std::string_view designer);

    // The game's own functions, as the bound bodies run them: the handle, or the invalid
    // handle; false for a stale handle.
    std::uint32_t CreateByName(std::string_view designer, std::int32_t forced_index = -1);
    bool Spawn(std::uint32_t handle,
               const std::vector<std::pair<std::string, std::string>>& key_values);
    bool SetModel(std::uint32_t handle, std::string_view model);
    bool Remove(std::uint32_t handle);

    // What the game keeps of a live entity it made or spawned; null otherwise.
    const SimEntityState* State(std::uint32_t handle) const;
    // The live entity of `designer` (letter case counts) that the game made last, or the
    // invalid handle when none lives.
    std::uint32_t Newest(std::string_view designer) const;
    // The live entities of `designer` (letter case counts) that the game made and spawned, in
    // handle order.
    std::vector<std::uint32_t> Spawned(std::string_view designer) const;
    // Every live entity of `designer` (letter case counts) the game made or spawned, by handle.
    std::vector<std::uint32_t> LiveOf(std::string_view designer) const;
    // The game moved a live entity it made: its state's origin and its scene node's
    // m_vecAbsOrigin become `origin`. False for a stale handle.
    bool Place(std::uint32_t handle, const std::array<float, 3>& origin);
    // How many entities the game keeps a state of: the living it knows, and those the engine
    // removed behind its back since it last came to know an entity.
    std::size_t KeptStates() const noexcept { return states_.size(); }
    const std::vector<EntityCall>& Calls() const noexcept { return calls_.Newest(); }
    void ClearCalls() { calls_.Clear(); }
    // Entity builders: the designer names whose entities the game removes while spawning them
    // (after recording the spawn), as it removes an entity it cannot spawn; empty: none.
    void RemoveOnSpawn(std::vector<std::string> designers) {
        removedOnSpawn_ = std::move(designers);
    }
    // Failure injection: the `nth` call of `kind` from now on (1: the next one) fails as the
    // game's own would. A create makes no entity and answers null; a spawn removes the entity
    // once the spawn is recorded, as the game removes an entity it cannot spawn. Set model and
    // remove return nothing the plug-in could see, so they are not offered. 0 withdraws it.
    void FailCall(EntityCallKind kind, std::uint32_t nth);
    // CBaseEntity::Teleport moved a live entity: its state takes each given value.
    void Moved(const void* entity, const float* position, const float* angles);
    // CBaseEntity::CollisionRulesChanged ran on a live entity: its state counts it.
    void CollisionRulesChanged(const void* entity);
    // The input "FollowEntity" attached a live entity to another live one (not itself): its
    // state's parent becomes that entity's handle. False, nothing changed, otherwise.
    bool Follow(const void* entity, const void* parent);

  private:
    static VORELIX_GAME_CALL void* CreateEntityByNameFn(const char* designer,
                                                        std::int32_t forced_slot);
    static VORELIX_GAME_CALL void DispatchSpawnFn(void* entity, sdk::EntityKeyValues* values);
    static VORELIX_GAME_CALL void SetModelFn(void* entity, const char* model);
    static VORELIX_GAME_CALL void RemoveFn(void* entity);

    // The live entity's handle, or the invalid handle.
    std::uint32_t HandleOf(const void* entity) const;
    // The state of a live entity, made on first use (an entity the game made otherwise).
    SimEntityState* LiveState(std::uint32_t handle);
    void Forget(std::uint32_t handle);
    // The states and parts of entities the engine removed behind the game's back go; run as the
    // game comes to know a new entity, so that what it keeps follows the living.
    void ForgetRemoved();
    // The scene node of an entity made by designer name takes its state's place and angles.
    void WriteSceneNode(std::uint32_t handle, const SimEntityState& state);
    // Counts down `kind`'s injected failure; true for the call that fails.
    bool TakeFailure(EntityCallKind kind);

    // A zeroed object the game allocates beside an entity, and its size.
    struct Part {
        std::unique_ptr<std::uint64_t[]> bytes;
        std::size_t size = 0;
    };
    // The body component and scene node of an entity made by designer name.
    struct SceneParts {
        Part body;
        Part node;
    };

    // Gives a just-made entity (of `entity_size` bytes) its body component and scene node.
    void AttachSceneParts(std::uint32_t handle, void* entity, std::size_t entity_size);
    // An object of `schema_class`: its served size, its virtual table first.
    Part NewPart(std::string_view schema_class) const;
    // The field of `class_name` inside `object` (of `object_size` bytes) when the served Schema
    // has it with at least `width` bytes that lie inside the object; null otherwise.
    std::uint8_t* PartField(void* object, std::size_t object_size, std::string_view class_name,
                            std::string_view field_name, std::size_t width) const;

    PlayerWorld world_;
    std::function<std::optional<std::string>(std::uint32_t)> tokenText_;
    std::function<bool(std::uint32_t, std::string_view)> setTargetName_;
    std::map<std::uint32_t, SimEntityState> states_;
    std::map<std::uint32_t, SceneParts> parts_;
    std::uint64_t made_ = 0;  // entities made by designer name so far
    BoundedRecords<EntityCall> calls_;
    std::vector<std::string> removedOnSpawn_;
    // Per kind (create, spawn): calls left before the one that fails; 0 for none.
    std::array<std::uint32_t, 2> failAfter_{};
    game::ImportTarget<SimEntityLifecycle> imports_{
        *this, "Another simulated entity life cycle is running."};
};

}  // namespace vorelix::sim::server
