#pragma once
// SimEntityActions: what server.dll does when the plug-in acts on a live entity.
//
// The game functions (bound by BindImports, serving the live SimEntityActions):
// - CEntityInstance::AcceptInput (the pattern function): records the entity, the input name,
//   the activator, the caller and the variant value (its text, field type and flags; a null
//   text is told apart from an empty one), and answers whether the input is one the entity
//   takes (TakeInputs; none by default), as the game answers; nothing else changes, but for
//   "ChangeSubclass" on a weapon (an entity whose designer name begins with "weapon_"): as the
//   game turns a knife into another model, a value that is a whole decimal number from 0 to
//   65535 becomes the weapon's item definition index
//   (m_AttributeManager.m_Item.m_iItemDefinitionIndex) and the input is taken; another value,
//   or another entity, changes nothing. "FollowEntity" with the value "!activator" attaches the
//   entity to the activator, a live entity other than itself (the live SimEntityLifecycle keeps
//   the parent), and the input is taken; with another value or activator nothing changes.
// - CBaseEntity::Teleport, slot 165, and the player pawns' own implementation of it: records
//   the call, then writes each value that was given: the position into the entity's scene node
//   (m_CBodyComponent -> m_pSceneNode -> m_vecAbsOrigin), the angles into the scene node's
//   m_angAbsRotation and the velocity into the entity's m_vecAbsVelocity. A field the Schema
//   table lacks, or a missing body component or scene node, is left alone. CBaseEntity's
//   implementation also tells the live SimEntityLifecycle the entity's new place.
// - CBaseEntity::CollisionRulesChanged, slot 188: records the entity and tells the live
//   SimEntityLifecycle, which counts it for a live entity.
// Nothing is thrown into game code.
//
// One at a time (the bound functions carry no context); game thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/entity_io.h"
#include "sdk/game_abi.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"
#include "sim/server/bounded_records.h"
#include "sim/server/sim_players.h"

namespace vorelix::sim::server {

enum class EntityActionKind : std::uint8_t {
    kAcceptInput,
    kTeleport,
    kCollisionRulesChanged,
};

// One call that reached the game's function, with its arguments.
struct EntityAction {
    EntityActionKind kind = EntityActionKind::kAcceptInput;
    void* entity = nullptr;
    // AcceptInput.
    std::string input;
    void* activator = nullptr;
    void* caller = nullptr;
    std::optional<std::string> value;  // none for a null text
    std::uint16_t valueFieldType = 0;
    std::uint16_t valueFlags = 0;
    std::int32_t outputId = 0;
    // Teleport: each value as given, none for a null pointer; which implementation ran.
    std::optional<std::array<float, 3>> position;
    std::optional<std::array<float, 3>> angles;
    std::optional<std::array<float, 3>> velocity;
    bool pawnImplementation = false;
};

class SimEntityActions {
  public:
    static void BindImports(game::GameImportTable& imports);

    // `world` gives the Schema fields the teleport writes (its `field`); nothing else of it is
    // used.
    explicit SimEntityActions(PlayerWorld world);
    SimEntityActions(const SimEntityActions&) = delete;
    SimEntityActions& operator=(const SimEntityActions&) = delete;

    // The newest calls (bounded_records.h), oldest first.
    const std::vector<EntityAction>& Calls() const noexcept { return calls_.Newest(); }
    const BoundedRecords<EntityAction>& Records() const noexcept { return calls_; }
    void ClearCalls() { calls_.Clear(); }
    // The input names AcceptInput answers true for (any entity); empty: none.
    void TakeInputs(std::vector<std::string> inputs) { takenInputs_ = std::move(inputs); }

  private:
    static VORELIX_GAME_CALL bool AcceptInputFn(void* entity, const char* input, void* activator,
                                                void* caller, sdk::GameVariant* value,
                                                std::int32_t output_id);
    static VORELIX_GAME_CALL void EntityTeleportFn(void* entity, const float* position,
                                                   const float* angles, const float* velocity);
    static VORELIX_GAME_CALL void PawnTeleportFn(void* entity, const float* position,
                                                 const float* angles, const float* velocity);
    static VORELIX_GAME_CALL void CollisionRulesChangedFn(void* entity);

    // "ChangeSubclass" on a weapon: true when `value` became its item definition index.
    bool ChangeSubclass(void* entity, const std::optional<std::string>& value) const;
    void Teleport(void* entity, const float* position, const float* angles, const float* velocity,
                  bool pawn);
    // The address of the field in `object`; null when the Schema table lacks it or it is
    // narrower than `width`.
    std::uint8_t* Field(void* object, const char* class_name, const char* field_name,
                        std::size_t width) const;

    PlayerWorld world_;
    BoundedRecords<EntityAction> calls_;
    std::vector<std::string> takenInputs_;
    game::ImportTarget<SimEntityActions> imports_{*this,
                                                  "Another simulated entity action set is live."};
};

}  // namespace vorelix::sim::server
