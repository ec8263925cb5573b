/*
 * Gives module tests one set of default-constructed objects whose addresses can be handed to a
 * module and compared afterwards. The runtime part and the service part are separate structs and
 * nothing here connects them; a test does that itself. The service set also carries a small
 * pretend Schema system, built by hand as a function table, which answers each type-scope lookup
 * with null. The modules refer to these objects by address, so both structs have to outlive
 * whatever is bound to them.
 */
#pragma once
// Every service a training module is prepared with, as real but unprepared objects, plus the
// runtime the modules' resource scopes stand on. Module tests bind a module to these and check
// which object each binding names; nothing here reaches an engine.

#include "commands/command_service.h"
#include "content/packed_content_store.h"
#include "engine/entities/entity_system.h"
#include "engine/manifest/resource_manifest_service.h"
#include "engine/server/engine_service.h"
#include "engine/trace/trace_service.h"
#include "entities/collision_rules_service.h"
#include "entities/entity_input_service.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_output_service.h"
#include "entities/entity_teleport_service.h"
#include "events/game_event_service.h"
#include "i18n/localizer.h"
#include "players/player_service.h"
#include "runtime/hook_registry.h"
#include "runtime/main_scheduler.h"
#include "runtime/main_thread_dispatcher.h"
#include "runtime/tick_scheduler.h"
#include "runtime/training_developer_diagnostics.h"
#include "sdk/game_abi.h"
#include "sdk/schema_system.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_bot_glow_service.h"
#include "training/services/training_boundary_service.h"
#include "training/services/training_environment_service.h"
#include "training/session/training_event_publisher.h"
#include "training/session/training_menu_registry.h"
#include "ui/custom_hud_service.h"
#include "ui/hud_service.h"
#include "ui/menu_input_router.h"
#include "ui/menu_service.h"

namespace vorelix::testing {

// Members are destroyed in reverse order, the hook registry first and the main scheduler last.
// Resource scopes that stand on them must be gone by then.
struct TrainingModuleRuntime {
    runtime::MainScheduler mainScheduler;
    runtime::TickScheduler tickScheduler;
    hooks::HookRegistry hookRegistry;
};

// Stands for the game's Schema system: it knows no type scope, so whatever binds Schema fields
// through it binds nothing.
struct EmptySchemaSystem {
    // Reached through an untyped table entry, so the calling convention and parameters have to
    // match the caller's; the compiler cannot check them there.
    static void* VORELIX_GAME_CALL GlobalTypeScope(void*) { return nullptr; }
    static void* VORELIX_GAME_CALL FindTypeScope(void*, const char*) { return nullptr; }
    // Written two entries to a row, so the right-hand column holds the odd indices:
    // GlobalTypeScope lands at 11 and FindTypeScope at 13. The other entries are null and must not
    // be called.
    static inline const void* const kTable[] = {
        nullptr, nullptr,
        nullptr, nullptr,
        nullptr, nullptr,
        nullptr, nullptr,
        nullptr, nullptr,
        nullptr, reinterpret_cast<const void*>(&GlobalTypeScope),
        nullptr, reinterpret_cast<const void*>(&FindTypeScope)};
    // Ties the positions above to the slot constants. If a constant moves, the build stops here
    // instead of a test calling a null entry.
    static_assert(sdk::schema_system_slot::kGlobalTypeScope == 11 &&
                  sdk::schema_system_slot::kFindTypeScopeForModule == 13);

    // The only non-static member, so it sits at the start of the object, where a caller reading a
    // function table through the object's address finds it.
    const void* const* table = kTable;
};

struct TrainingModuleServiceObjects {
    events::GameEventService gameEvents;
    commands::CommandService commands;
    engine::EngineService engine;
    players::PlayerService players;
    ui::HudService hud;
    ui::CustomHudService customHud;
    ui::MenuService menus;
    ui::MenuInputRouter menuInput;
    content::PackedContentStore contentStore;
    engine::ResourceManifestService manifest;
    training::TrainingEventPublisher publisher;
    training::TrainingMenuRegistry menuRegistry;
    training::TrainingPlayerLoadoutService loadout;
    training::TrainingEnvironmentService environment;
    training::TrainingBotAiProfileService aiProfile;
    training::TrainingBotGlowService glow;
    training::TrainingBoundaryService boundary;
    training::TrainingDeveloperDiagnostics diagnostics;
    i18n::Localizer localizer;
    EmptySchemaSystem schemaSystem;
    entities::EntityLifecycleService entityLifecycle;
    entities::EntitySystem entitySystem;
    entities::CollisionRulesService collisionRules;
    entities::EntityInputService entityInput;
    entities::EntityOutputService entityOutput;
    entities::EntityTeleportService entityTeleport;
    engine::TraceService trace;
    runtime::MainThreadDispatcher dispatcher;
    // A fixed number, not the id of the running thread, so a test can recognise it in a binding.
    os::ThreadId gameThread = 42;
};

}  // namespace vorelix::testing
