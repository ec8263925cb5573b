#pragma once
// TrainingModuleServices: everything the module host hands the six modules when it prepares
// them, as one bundle (the modules' own Prepare takes what it needs from it, in its own order),
// and the callback types the host passes on to the modules afterwards.
//
// Pointers, not owners: every service is a member of the plug-in declared before the host, or
// of the host itself, and outlives the set's use of it. Any pointer may be null in tests; a
// module prepared without a service it needs stays unbound for what that service does. The
// host fills in its own members (menu registry, loadout, the four shared services and the
// developer diagnostics) over whatever the caller put there. The content root and the
// equipment-panel query are taken by move (the Nades and Sniper modules keep them).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "os/thread.h"
#include "training/session/training_module_shell.h"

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
class CollisionRulesService;
class EntityInputService;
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
namespace vorelix::runtime {
class MainThreadDispatcher;
}  // namespace vorelix::runtime
namespace vorelix::ui {
class CustomHudService;
class HudService;
class MenuInputRouter;
class MenuService;
}  // namespace vorelix::ui

namespace vorelix::training {

class StartTrainingPayload;
class TrainingBotAiProfileService;
class TrainingBotGlowService;
class TrainingBoundaryService;
class TrainingEnvironmentService;
class TrainingEventPublisher;
class TrainingMenuRegistry;
class TrainingPlayerLoadoutService;
struct TrainingDeveloperDiagnostics;

// A module's way to start a training (start payload, error) and to stop one (error); true when
// the coordinator accepted it.
// Sends one desktop message whose name the sender knows (payload, error) -> queued.
using TrainingPayloadSender = std::function<bool(std::string_view, std::string&)>;
// Sends any named desktop message (name, payload, error) -> queued.
using TrainingMessageSender = std::function<bool(std::string_view, std::string_view, std::string&)>;
// Whether the equipment panel is open for a player slot.
using EquipmentPanelQuery = std::function<bool(int)>;

struct TrainingModuleServices {
    // From the plug-in, in the order Load passes them.
    events::GameEventService* gameEvents = nullptr;
    commands::CommandService* commands = nullptr;
    engine::EngineService* engine = nullptr;
    players::PlayerService* players = nullptr;
    ui::HudService* hud = nullptr;
    ui::MenuService* menus = nullptr;
    ui::MenuInputRouter* menuInput = nullptr;
    const content::PackedContentStore* contentStore = nullptr;
    engine::ResourceManifestService* resourceManifest = nullptr;
    TrainingEventPublisher* eventPublisher = nullptr;
    i18n::Localizer* localizer = nullptr;
    ui::CustomHudService* customHud = nullptr;
    // The game's Schema system interface ("SchemaSystem_001"); null when Load found none.
    void* schemaSystem = nullptr;
    entities::EntityLifecycleService* entityLifecycle = nullptr;
    entities::EntitySystem* entitySystem = nullptr;
    entities::CollisionRulesService* collisionRules = nullptr;
    entities::EntityInputService* entityInput = nullptr;
    entities::EntityOutputService* entityOutput = nullptr;
    entities::EntityTeleportService* entityTeleport = nullptr;
    engine::TraceService* trace = nullptr;
    runtime::MainThreadDispatcher* dispatcher = nullptr;
    // The folder the modules' content files live under (Load derives it).
    std::filesystem::path contentRoot{};
    os::ThreadId gameThread = 0;
    EquipmentPanelQuery equipmentPanelQuery{};
    ActiveTrainingPlayerQuery activeTrainingPlayer{};

    // The host's own, filled in by TrainingModuleHost::Prepare.
    TrainingMenuRegistry* menuRegistry = nullptr;
    TrainingPlayerLoadoutService* loadout = nullptr;
    TrainingEnvironmentService* environment = nullptr;
    TrainingBotAiProfileService* aiProfile = nullptr;
    TrainingBotGlowService* glow = nullptr;
    TrainingBoundaryService* boundary = nullptr;
    TrainingDeveloperDiagnostics* diagnostics = nullptr;
};

// What each module receives of the start and stop callbacks, as the host decided it (an empty
// callback clears the module's). The bot pool takes none; the editor only a start.
struct TrainingModuleControlCallbacks {
    TrainingStartCallback preAimStart;
    TrainingStopCallback preAimStop;
    TrainingStartCallback nadesStart;
    TrainingStopCallback nadesStop;
    TrainingStartCallback sprayStart;
    TrainingStopCallback sprayStop;
    TrainingStartCallback sniperStart;
    TrainingStopCallback sniperStop;
    TrainingStartCallback editorStart;
};

}  // namespace vorelix::training
