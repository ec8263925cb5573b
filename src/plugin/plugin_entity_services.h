#pragma once
// PluginEntityServices: the entity services over the entity system and the Schema fields, in
// their construction order: teleports, the players'
// weapons, the entities the plug-in owns, every output the map fires (seen before the game
// handles it), inputs and collision rules on the server's live entities.

#include "engine/trace/trace_service.h"
#include "entities/collision_rules_service.h"
#include "entities/entity_input_service.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_output_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/player_weapon_service.h"
#include "ui/custom_hud_service.h"

namespace vorelix::plugin {

struct PluginEntityServices {
    entities::EntityTeleportService teleport;
    entities::PlayerWeaponService playerWeapons;
    entities::EntityLifecycleService lifecycle;
    // Custom HUD: Panorama layouts it owns through the life cycle above, and their clicks.
    ui::CustomHudService customHud;
    entities::EntityOutputService outputs;
    // Traces: line and box traces through the game's physics query.
    engine::TraceService trace;
    entities::EntityInputService input;
    entities::CollisionRulesService collisionRules;
};

}  // namespace vorelix::plugin
