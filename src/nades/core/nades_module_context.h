#pragma once
// NadesModuleContext: the state of the Nades module that its parts share, held by the module
// and lent to each part at construction. The bound services (NadesBindings, all null before
// Prepare and after the runtime reset), the module's messages, the running session (its payload
// copy, ids, texts and data generation), the status record, the loaded lineup data, the
// training player binding with its key edges, the hint HUD, the two visibility flags, the entry
// loadout flags and the resource scope's task groups and hook group (through the scope, which the
// module owns and which outlives the context's use).
//
// A plain aggregate of members with no behaviour of its own beyond resetting groups of them;
// game thread only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nades/core/nades_hint_hud.h"
#include "nades/core/nades_input_edges.h"
#include "nades/core/nades_messages.h"
#include "nades/core/nades_module_status.h"
#include "nades/tools/nades_lineup_data.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "runtime/module_resource_scope.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/session/start_training_payload.h"

namespace vorelix::commands {
class CommandService;
}  // namespace vorelix::commands
namespace vorelix::content {
class PackedContentStore;
}  // namespace vorelix::content
namespace vorelix::engine {
class EngineService;
class ResourceManifestService;
class TraceService;
}  // namespace vorelix::engine
namespace vorelix::entities {
class EntityLifecycleService;
class EntityOutputService;
class EntitySystem;
class EntityTeleportService;
}  // namespace vorelix::entities
namespace vorelix::events {
class GameEventService;
}  // namespace vorelix::events
namespace vorelix::i18n {
class Localizer;
}  // namespace vorelix::i18n
namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players
namespace vorelix::training {
class TrainingBotAiProfileService;
class TrainingBoundaryService;
class TrainingEnvironmentService;
class TrainingEventPublisher;
class TrainingMenuRegistry;
class TrainingPlayerLoadoutService;
}  // namespace vorelix::training
namespace vorelix::ui {
class CustomHudService;
class HudService;
class MenuInputRouter;
class MenuService;
}  // namespace vorelix::ui

namespace vorelix::nades {

// Whether the equipment panel is open for a player slot.
using EquipmentPanelQuery = std::function<bool(int slot)>;

// What Prepare bound, in its argument order; all null (no thread, no query) before Prepare and
// after ResetRuntimeState.
struct NadesBindings {
    events::GameEventService* gameEvents = nullptr;
    commands::CommandService* commands = nullptr;
    engine::EngineService* engine = nullptr;
    players::PlayerService* players = nullptr;
    ui::HudService* hud = nullptr;
    ui::CustomHudService* customHud = nullptr;
    ui::MenuService* menus = nullptr;
    ui::MenuInputRouter* menuInput = nullptr;
    const content::PackedContentStore* content = nullptr;
    engine::ResourceManifestService* manifest = nullptr;
    training::TrainingEventPublisher* publisher = nullptr;
    training::TrainingMenuRegistry* menuRegistry = nullptr;
    training::TrainingPlayerLoadoutService* loadout = nullptr;
    training::TrainingEnvironmentService* environment = nullptr;
    training::TrainingBotAiProfileService* aiProfile = nullptr;
    i18n::Localizer* localizer = nullptr;
    void* schemaSystem = nullptr;
    entities::EntityLifecycleService* entityLifecycle = nullptr;
    entities::EntitySystem* entitySystem = nullptr;
    entities::EntityOutputService* entityOutput = nullptr;
    entities::EntityTeleportService* entityTeleport = nullptr;
    engine::TraceService* trace = nullptr;
    training::TrainingBoundaryService* boundary = nullptr;
    os::ThreadId gameThread = 0;
    EquipmentPanelQuery equipmentPanelQuery;
};

// The running session: what the coordinator started and what the module derived from it.
struct NadesSession {
    training::StartTrainingPayload payload;
    std::string pendingTargetId;
    std::string pendingFocusIndex;
    std::optional<bool> bookmarkFilter;
    std::string lastAppliedSource;
    std::string currentRequestId;
    // Raised by every applied data response, by Stop and by the runtime reset; menus, panels and
    // scheduled selections compare it.
    std::uint64_t dataGeneration = 0;
};

// The training player: the identity bound last (it stays readable after unbinding) and whether
// it is bound now; the movement-services identity bound to its input (the opaque value the
// user-command slots pass, never dereferenced; 0 none) with the slot it was bound for; the
// equipment the module gave him.
struct NadesTrainingPlayerBinding {
    std::optional<players::PlayerIdentity> identity;
    bool bound = false;
    std::uint64_t pawn = 0;
    std::int32_t inputSlot = -1;
    training::TrainingEquipmentSnapshot equipment;

    void ResetInput() noexcept {
        pawn = 0;
        inputSlot = -1;
    }
};

// The module's entry loadout: owed at a start, applied once, stamped by a generation.
struct NadesEntryLoadout {
    bool pending = false;  // respawn required
    bool applied = false;  // respawn attempted
    std::uint64_t generation = 0;

    void Clear() noexcept {
        pending = false;
        applied = false;
        ++generation;
    }
};

struct NadesModuleContext {
    explicit NadesModuleContext(runtime::ModuleResourceScope& resource_scope) noexcept
        : scope(resource_scope) {}
    NadesModuleContext(const NadesModuleContext&) = delete;
    NadesModuleContext& operator=(const NadesModuleContext&) = delete;

    runtime::ModuleResourceScope& scope;
    NadesBindings bindings;
    NadesMessages messages;
    NadesSession session;
    NadesModuleStatus status;
    // Reads the bindings and writes the status above.
    NadesHintHud hintHud{bindings, status};
    std::vector<NadesCluster> clusters;
    NadesTrainingPlayerBinding trainingPlayer;
    bool commandWallShown = true;
    bool grenadeMarkersShown = true;
    NadesEntryLoadout entryLoadout;
    // The training player's key edges and commands, written by the user-command observer.
    NadesInputEdges inputEdges;
    std::atomic<std::uint64_t> observedCommandCount{0};
    // Raised before each request id of the desktop exchanges that number their requests (the
    // debug export, the replay save and load); back to 0 with the runtime reset.
    std::uint64_t requestCounter = 0;
};

}  // namespace vorelix::nades
