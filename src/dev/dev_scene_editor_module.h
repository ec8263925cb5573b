#pragma once
// DevSceneEditorModule: the developers' scene editor.
// Until its own work fills it, a shell (training/session/training_module_shell.h): it refuses
// to start with "This training module is not built yet." and accepts Stop at any time. What
// the core calls of it is here already, with the least behaviour: the module host binds its
// services after Shutdown, hands it the start callback, the authoring sender and the
// menu-opened callback, and reads and writes the editor state below; the hotkeys, the
// equipment reads and the equipment pick find no editor work and refuse.
//
// The module owns three ModuleResourceScopes built from the plug-in's schedulers and hook
// registry (which must outlive it): its own ("business.devsceneeditor"), its menu's
// ("business.devsceneeditor.menu") and its preview's ("business.devsceneeditor.preview"); and
// the prop-collision and world-text preview services. Game thread only, checked in debug
// builds from Bind to Shutdown (the user-command slots, left to TrainingModule, hold nothing
// and may run on any thread); nothing throws.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entities/prop_collision_service.h"
#include "entities/world_text_preview_service.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "runtime/module_resource_scope.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/training_module_message.h"
#include "training/session/training_module_shell.h"

namespace vorelix::commands {
class CommandService;
}  // namespace vorelix::commands
namespace vorelix::engine {
class EngineService;
}  // namespace vorelix::engine
namespace vorelix::entities {
class EntityLifecycleService;
class EntitySystem;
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
class TrainingBoundaryService;
class TrainingEventPublisher;
}  // namespace vorelix::training
namespace vorelix::ui {
class CustomHudService;
class HudService;
}  // namespace vorelix::ui

namespace vorelix::dev {

// What the module host bound after Shutdown, in its order; all null (no thread) before that and
// after the next Shutdown.
struct DevSceneEditorBindings {
    events::GameEventService* gameEvents = nullptr;
    commands::CommandService* commands = nullptr;
    engine::EngineService* engine = nullptr;
    players::PlayerService* players = nullptr;
    ui::HudService* hud = nullptr;
    i18n::Localizer* localizer = nullptr;
    training::TrainingBoundaryService* boundary = nullptr;
    training::TrainingEventPublisher* publisher = nullptr;
    training::TrainingPlayerLoadoutService* loadout = nullptr;
    entities::EntityLifecycleService* entityLifecycle = nullptr;
    entities::EntitySystem* entitySystem = nullptr;
    ui::CustomHudService* customHud = nullptr;
    os::ThreadId gameThread = 0;
};

// A scene being tried from the editor.
struct EditorTrySession {
    std::string sceneId;
};

// The editor state the module host and the plug-in read and write. Plain values; Shutdown
// puts them back as constructed.
struct DevSceneEditorState {
    std::optional<EditorTrySession> trySession;
    // Set only while the editor itself calls the start callback for a try.
    bool issuingTryStart = false;
    // Set only while the editor itself restarts the editor module with a try session.
    bool issuingEditorStart = false;
    // The draft: its scene kind (1 PreAim, 2 SprayControl, 3 SniperTraining) and map name.
    std::uint8_t draftSceneKind = 0;
    std::string draftMap;
    // Set by the editor's Start, cleared by its Stop.
    bool sessionRunning = false;
    bool menuOpen = false;
    // The player the equipment panel was opened for.
    std::optional<players::PlayerRef> equipmentUser;
    // A scene-library preview is shown, and whose it is.
    bool previewActive = false;
    std::optional<players::PlayerRef> previewOwner;
    // The player of the authoring session, when one runs.
    std::optional<players::PlayerRef> authoringOwner;
    // The two players the editor's HUD was shown to.
    std::optional<players::PlayerRef> hudPlayer;
    std::optional<players::PlayerRef> hudSecondPlayer;
    bool hudOpen = false;
    bool hudFolded = false;
};

// What Configure stored.
struct DevSceneEditorConfiguration {
    bool enabled = false;
    bool projectToolsEnabled = false;
    std::filesystem::path sceneDirectory;
};

class DevSceneEditorModule final : public training::TrainingModuleShell {
  public:
    static constexpr std::string_view kResourceOwner = "business.devsceneeditor";
    static constexpr std::string_view kMenuResourceOwner = "business.devsceneeditor.menu";
    static constexpr std::string_view kPreviewResourceOwner = "business.devsceneeditor.preview";
    // The clean-up reason of a preview that ends.
    static constexpr std::string_view kPreviewEndedReason = "scene-editor-preview-ended";

    using StartCallback = training::TrainingStartCallback;
    // Sends a "scene-editor-authoring-request" (payload, error) -> queued.
    using AuthoringSender = std::function<bool(std::string_view payload, std::string& error)>;
    // Called with the slot before the editor opens its menu for it.
    using MenuOpenedCallback = std::function<void(int slot)>;

    DevSceneEditorModule(runtime::MainScheduler& main_scheduler,
                         runtime::TickScheduler& tick_scheduler,
                         hooks::HookRegistry& hook_registry);

    // The module host's binding after Shutdown, in this order.
    void Bind(events::GameEventService* game_events, commands::CommandService* commands,
              engine::EngineService* engine, players::PlayerService* players, ui::HudService* hud,
              i18n::Localizer* localizer, training::TrainingBoundaryService* boundary,
              training::TrainingEventPublisher* publisher,
              training::TrainingPlayerLoadoutService* loadout,
              entities::EntityLifecycleService* entity_lifecycle,
              entities::EntitySystem* entity_system, ui::CustomHudService* custom_hud,
              os::ThreadId game_thread) noexcept;
    // The two services the host prepares after the binding.
    entities::PropCollisionService& PropCollision() noexcept { return propCollision_; }
    entities::WorldTextPreviewService& WorldTextPreview() noexcept { return worldText_; }

    // Stops the editor, clears its previews, its state, bindings, callbacks and configuration,
    // and resets its resource scopes and its two services (Load hands the callbacks over after
    // Prepare, which shuts the editor down first, and AllPluginsLoaded configures it).
    void Shutdown() noexcept;

    // Resets the library state, closes the HUD and stores the settings. The editor counts as
    // enabled (with the project tools as asked) only when asked to, with a non-empty existing
    // directory and a bound command service.
    void Configure(bool scene_editor_enabled, bool project_tools_enabled,
                   std::filesystem::path scene_directory) noexcept;

    // Stored even when empty.
    void SetStartCallback(StartCallback start) noexcept { start_ = std::move(start); }
    void SetAuthoringRequestSender(AuthoringSender sender) noexcept {
        authoring_ = std::move(sender);
    }
    void SetMenuOpenedCallback(MenuOpenedCallback callback) noexcept {
        menuOpened_ = std::move(callback);
    }

    // The editor's desktop messages; the shell refuses its hotkey bindings
    // (training_module_message.h).
    static std::vector<training::TrainingModuleMessageRow> MessageRows() {
        return training::SceneEditorShellMessageRows();
    }

    // An editor hotkey ("editor.player", "editor.sprayHide", ...); true when handled. The
    // shell has no editor work to act on: false.
    bool HandleHotkeyAction(std::string_view action) noexcept;

    // The editor owner's loadout and the catalogue lists; the shell has no owner, so the
    // outputs are emptied and it fails with kTrainingModuleNotBuiltText.
    bool BuildEquipmentState(training::TrainingLoadoutWeapons& selection,
                             std::vector<training::WeaponCatalogRow>& primary,
                             std::vector<training::WeaponCatalogRow>& secondary,
                             std::vector<training::WeaponCatalogRow>& knife,
                             std::string& error) noexcept;
    // The editor's current owner must be this live human player; the shell has none:
    // kTrainingModuleNotBuiltText.
    bool CheckEquipmentOwner(const players::PlayerRef& player, std::string& error) noexcept;
    // The equipment pick; refused with kTrainingModuleNotBuiltText.
    bool ApplyEquipmentSelection(const players::PlayerRef& player, training::WeaponSlot slot_kind,
                                 std::string_view weapon_class, std::string& error) noexcept;

    // The previews and the HUD.
    void ReleaseActivePreview() noexcept;
    void CloseEditorHud() noexcept;
    void SetHudFolded() noexcept { state_.hudFolded = true; }
    void ResetLibraryState() noexcept;
    void ClearBoundaryPreview() noexcept {}
    void ClearAllPreviews() noexcept;
    // A player leaves: a preview of theirs ends (HUD closed, preview scope cleaned up with
    // "scene-editor-preview-ended", record cleared); an authoring session of theirs ends
    // (library state reset, HUD closed, authoring record reset, previews cleared).
    void EndPlayerWorkAtDisconnect(const players::PlayerRef& player) noexcept;

    DevSceneEditorState& State() noexcept { return state_; }
    const DevSceneEditorState& State() const noexcept { return state_; }
    const DevSceneEditorBindings& Bindings() const noexcept { return bindings_; }
    const DevSceneEditorConfiguration& Configuration() const noexcept { return configuration_; }
    const StartCallback& StartTrainingCallback() const noexcept { return start_; }
    const AuthoringSender& AuthoringRequestSender() const noexcept { return authoring_; }
    const MenuOpenedCallback& MenuOpened() const noexcept { return menuOpened_; }
    runtime::ModuleResourceScope& ResourceScope() noexcept { return scope_; }
    runtime::ModuleResourceScope& MenuScope() noexcept { return menuScope_; }
    runtime::ModuleResourceScope& PreviewScope() noexcept { return previewScope_; }

  private:
    runtime::ModuleResourceScope scope_;
    runtime::ModuleResourceScope menuScope_;
    runtime::ModuleResourceScope previewScope_;
    entities::PropCollisionService propCollision_;
    entities::WorldTextPreviewService worldText_;
    DevSceneEditorBindings bindings_;
    DevSceneEditorState state_;
    DevSceneEditorConfiguration configuration_;
    StartCallback start_;
    AuthoringSender authoring_;
    MenuOpenedCallback menuOpened_;
};

}  // namespace vorelix::dev
