#pragma once
// TrainingModuleHost: the plug-in's one door into the training modules. It owns the registry
// the coordinator finds modules in, the training menus' registry of offered modules, the
// training player's loadout (the one every module receives, so that a choice carries over from
// module to module), the developer-diagnostics settings, and the module set (chosen at link
// time, training_module_set.h); it prepares and registers the six modules at Load and routes
// the plug-in's cross-cutting requests to them: the modules' start, stop and message callbacks,
// desktop messages (to the modules' own rows), desktop hotkey actions, the equipment panel's
// catalogue, the end of the scene editor's preview before another start or stop, the PreAim
// status the map-end and Unload logs print, and the modules' status lines.
//
// Life cycle: constructed with the plug-in's schedulers and hook registry (the set is created
// with them, for the modules' resource scopes) -> Prepare, then the four setters -> at release,
// ClearRegistry, ResetModules and then ResetSharedState -> Prepare again. Game thread only
// (checked in debug builds: Prepare binds the check to its thread, ResetSharedState lets it go,
// so the next Load may come from another thread); no locks; nothing here logs or throws.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/game_thread_checker.h"
#include "runtime/training_developer_diagnostics.h"
#include "training/host/pre_aim_status_snapshot.h"
#include "training/host/training_module_services.h"
#include "training/host/training_module_set.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/loadout/weapon_catalog.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_bot_glow_service.h"
#include "training/services/training_boundary_service.h"
#include "training/services/training_environment_service.h"
#include "training/session/training_menu_registry.h"
#include "training/session/training_module_registry.h"

namespace vorelix::training {

inline constexpr std::string_view kModuleEquipmentUnavailableText =
    "Player equipment is unavailable for this module.";
inline constexpr std::string_view kEquipmentCatalogAllocationFailedText =
    "Player equipment catalog allocation failed.";
// The owner of the PreAim module's bot glows in the glow service.
inline constexpr std::string_view kPreAimBotGlowOwner = "business.preaim.bot_glow";

class TrainingModuleHost {
  public:
    // `create` makes the set with the three runtime services, which outlive the host. A null
    // `create`, or one that gives no set, leaves a host that never prepares (Load fails 1101).
    TrainingModuleHost(runtime::MainScheduler& mainScheduler, runtime::TickScheduler& tickScheduler,
                       hooks::HookRegistry& hookRegistry, const TrainingModuleSetFactory& create);
    // A host of a set made elsewhere (tests); null never prepares.
    explicit TrainingModuleHost(std::unique_ptr<TrainingModuleSet> modules) noexcept
        : modules_(std::move(modules)) {}
    TrainingModuleHost(const TrainingModuleHost&) = delete;
    TrainingModuleHost& operator=(const TrainingModuleHost&) = delete;

    // Clears both registries, writes the loadout's defaults, resets the four shared services,
    // binds the environment and AI profile to the engine service, prepares the glow and
    // boundary services (each keeps its own status; a missing service leaves it unprepared),
    // registers the four menu entries
    // (PreAim "Prefire", Nades "Nades", SprayControl "Spray Control", SniperTraining "Sniper"),
    // prepares the modules with `services` (the host's own members filled in over the caller's)
    // and registers the six in the set's order. True when all six were registered.
    // A refused menu entry fails at once, before any module is prepared (nothing is undone:
    // Load's failure path releases it all). When the registry refuses a module (an empty or
    // repeated name), or there is no set, everything is undone: the modules are reset, both
    // registries cleared and the four shared services reset. Load fails with 1101 either way. What
    // `services` moves in (the content root and the equipment-panel query) is released on every
    // failure.
    bool Prepare(TrainingModuleServices services) noexcept;

    // Hands the modules that start or stop training on their own their copies: the scene
    // editor the start callback only (even empty); PreAim both; Nades and SprayControl both
    // when both are non-empty, else neither; SniperTraining each as it is.
    void SetModuleControlCallbacks(TrainingStartCallback start, TrainingStopCallback stop) noexcept;
    void SetSceneEditorAuthoringSender(TrainingPayloadSender sender) noexcept;
    void SetNadesDataRequestSender(TrainingPayloadSender sender) noexcept;
    void SetNadesMessageSender(TrainingMessageSender sender) noexcept;
    // Resets and switches off the Nades module's coordinate capture (nothing without a set).
    void ResetNadesCoordinateCapture() noexcept;

    // A module's desktop message, delivered to the set's row of its name: the row's line
    // (without the "[VORELIX] " prefix), or empty when the row has nothing to say, no row
    // takes the name (the message is dropped) or there is no set.
    std::string DeliverMessage(const bridge::Envelope& envelope);

    // A desktop hotkey action the plug-in does not handle itself; true when the Nades module
    // or the scene editor ran it. Names match ignoring ASCII case, at equal length. The Nades
    // rows need the Nades training player (none: not handled); an action no Nades row
    // handled goes to the scene editor.
    bool RunHotkeyAction(std::string_view action) noexcept;

    // The equipment panel's catalogue for `moduleName` (exact): the editor's own state for
    // "DevSceneEditor", the loadout's resolution and the catalogue's choices for the four
    // training modules; else false with kModuleEquipmentUnavailableText. The outputs are reset
    // first and again on failure.
    bool ReadModuleEquipment(std::string_view moduleName, TrainingLoadoutWeapons& selection,
                             std::vector<WeaponCatalogRow>& primary,
                             std::vector<WeaponCatalogRow>& secondary,
                             std::vector<WeaponCatalogRow>& knife, std::string& error) noexcept;

    // Before every stop request: the scene-library preview released; with a try session, the
    // editor HUD closed, its menu scope cleaned up ("scene-editor-preview-ended"), the try
    // session discarded and, unless the editor's own session runs, its menu marked closed.
    void EndScenePreview() noexcept;
    // Before every start request: keeps the preview when the start continues the editor's own
    // work (its try start of the draft's scene, or its restart of the editor on the draft's
    // map); else EndScenePreview (without a try session, just the preview's release).
    void EndScenePreviewForStart(const StartTrainingPayload& payload) noexcept;

    // The PreAim module's status with its counts taken now. Read around the release as well
    // (Unload's counts before and after it), so it leaves the thread check alone.
    PreAimStatusSnapshot SnapshotPreAimStatus() noexcept;
    // The status line of the module named `moduleName` (exact case) into `line`, for the
    // plug-in's diagnostics view, as the set builds it. False, `line` untouched, for a name
    // that is no known module, a module without a line, or no set.
    bool ModuleStatusLine(std::string_view moduleName, std::string& line) noexcept;

    // The registry the coordinator binds to. Its modules live as long as the host.
    TrainingModuleRegistry& Registry() noexcept { return registry_; }
    const TrainingModuleRegistry& Registry() const noexcept { return registry_; }
    // The modules the training menus offer, as Prepare registered them.
    TrainingMenuRegistry& MenuRegistry() noexcept { return menuRegistry_; }
    const TrainingMenuRegistry& MenuRegistry() const noexcept { return menuRegistry_; }
    // The training player's chosen weapons, shared by the modules.
    TrainingPlayerLoadoutService& Loadout() noexcept { return loadout_; }
    const TrainingPlayerLoadoutService& Loadout() const noexcept { return loadout_; }
    // The four services the modules share.
    TrainingEnvironmentService& Environment() noexcept { return environment_; }
    TrainingBotAiProfileService& AiProfile() noexcept { return aiProfile_; }
    TrainingBotGlowService& Glow() noexcept { return glow_; }
    TrainingBoundaryService& Boundary() noexcept { return boundary_; }
    // The slow-operation reporter the modules time their work with.
    TrainingDeveloperDiagnostics& DeveloperDiagnostics() noexcept { return diagnostics_; }
    const TrainingDeveloperDiagnostics& DeveloperDiagnostics() const noexcept {
        return diagnostics_;
    }
    // The set, for the plug-in's per-module steps (equipment hooks, disconnect); null in a
    // host that never prepares.
    TrainingModuleSet* Modules() noexcept { return modules_.get(); }

    // The release's steps, in this order: the registry emptied, every module's reset, then the
    // state the modules share (the menu registry emptied, the loadout's defaults written, the
    // environment, AI profile, glow and boundary services reset).
    void ClearRegistry() noexcept {
        gameThread_.Check("TrainingModuleHost");
        registry_.Clear();
    }
    void ResetModules() noexcept;
    void ResetSharedState() noexcept;

  private:
    bool RunNadesHotkey(std::string_view action) noexcept;
    void ClearAll() noexcept;
    void ResetServices() noexcept;

    TrainingModuleRegistry registry_;
    TrainingMenuRegistry menuRegistry_;
    TrainingPlayerLoadoutService loadout_;
    TrainingEnvironmentService environment_;
    TrainingBotAiProfileService aiProfile_;
    TrainingBotGlowService glow_;
    TrainingBoundaryService boundary_;
    TrainingDeveloperDiagnostics diagnostics_;
    std::unique_ptr<TrainingModuleSet> modules_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::training
