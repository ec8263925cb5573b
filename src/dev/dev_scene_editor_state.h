#pragma once
// The scene editor's data, grouped by concern: the services the module host binds, the draft and
// the work around it (selection, stable target numbers, aim points, undo), the HUD and its clicks,
// the scene library exchange, movement recording, geometry capture and the world previews. Each
// record's defaults are the editor's state after construction. Game thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "dev/kit/editor_command.h"
#include "dev/kit/editor_draft.h"
#include "dev/kit/editor_library.h"
#include "dev/kit/editor_menu_model.h"
#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_sample_reader.h"
#include "entities/entity_token.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "training/session/training_module.h"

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
class TrainingPlayerLoadoutService;
}  // namespace vorelix::training
namespace vorelix::ui {
class CustomHudService;
class HudService;
}  // namespace vorelix::ui

namespace vorelix::dev {

using training::ActiveTrainingPlayerQuery;

// What Prepare bound; all null (no thread, no query) before Prepare and after Shutdown. Any may
// be absent: each operation says what it needs.
struct DevSceneEditorServices {
    events::GameEventService* gameEvents = nullptr;
    commands::CommandService* commands = nullptr;
    engine::EngineService* engine = nullptr;
    players::PlayerService* players = nullptr;
    ui::HudService* hud = nullptr;
    i18n::Localizer* localizer = nullptr;
    training::TrainingBoundaryService* boundaries = nullptr;
    training::TrainingEventPublisher* publisher = nullptr;
    training::TrainingPlayerLoadoutService* loadout = nullptr;
    entities::EntityLifecycleService* entityLifecycle = nullptr;
    entities::EntitySystem* entitySystem = nullptr;
    ui::CustomHudService* customHud = nullptr;
    os::ThreadId gameThread = 0;
    ActiveTrainingPlayerQuery activeTrainingPlayer;
};

// The scene the author tries from the editor, and the HUD state ".edit resume" restores.
struct EditorTrySession {
    players::PlayerIdentity player;
    std::uint64_t generation = 0;
    std::string sceneFileName;
    std::string displayName;
    std::uint8_t menuTab = 0;
    std::uint64_t menuPage = 0;
    std::string selection;
    std::string selectedLocalDraft;
    bool menuWasOpen = false;
    bool officialLibraryView = false;
    std::string selectedLibraryScene;
};

// The draft and what moves with it.
struct EditorDraftWork {
    DraftState draft;
    // DraftFingerprint at the last save or load; empty when none.
    std::string savedFingerprint;
    // The selected Prefire target number, Spray group id or Sniper path id.
    std::string selection;
    // The stable number of each Prefire target, parallel to draft.prefireTargets; the counter
    // behind them only grows while the editor lives.
    std::vector<std::uint64_t> prefireTargetIds;
    std::uint64_t nextPrefireTargetId = 0;
    CapturedKeyMap capturedKeys;
    // The Sniper path that captures go to.
    std::string selectedPathId;
    // Oldest first, at most kUndoHistoryLimit.
    std::vector<UndoSnapshot> undoStack;
    // What the next Sniper path is offered: mode, movement ("point" or "replay"), trace.
    std::string defaultPathMode = "cross";
    std::string defaultPathMovement = "point";
    bool defaultPathTrace = false;
};

// The HUD handle of no open HUD.
inline constexpr std::uint32_t kNoEditorHud = 0xFFFFFFFFU;

// The HUD's value cache, looked up by a view of the key, so that a value already sent costs no
// copy of its key: element id -> text, "#" + element id + ":" + class -> "1" or "0".
struct EditorHudCacheHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept {
        return std::hash<std::string_view>{}(key);
    }
};
using EditorHudValueCache =
    std::unordered_map<std::string, std::string, EditorHudCacheHash, std::equal_to<>>;

// The editor's HUD panel and its menu.
struct EditorHudState {
    std::uint32_t hudHandle = kNoEditorHud;
    bool hudOpen = false;
    bool mouseToolsShown = false;
    bool geometryToolsShown = false;
    // 0 capture tab, 1 library tab, 2 module tab.
    std::uint8_t menuTab = 0;
    std::uint64_t menuPage = 0;
    // Counts renders and closes; deferred work captures it.
    std::uint64_t hudGeneration = 0;
    // The value last sent per element text and class.
    EditorHudValueCache hudValueCache;
    std::uint64_t hudRefreshTask = 0;
    bool datasetChooserOpen = false;
    std::string selectedLocalDraft;
    // The last feedback line for the owner, colour tags removed, and whether it reports a failure.
    std::string feedbackLine;
    bool feedbackIsError = false;
    // What the menu's view reads that the editor works out afresh at each render: the next free
    // Sniper path id and why the Spray groups cannot be reordered now (empty when they can).
    std::string viewNextFreePathId;
    std::string viewReorderRefusal;
    // The updates of the last render that were all pushed, and the number of values sent when it
    // ended: a render whose frame equals them with nothing sent since has nothing to send.
    std::vector<EditorMenuUpdate> pushedUpdates;
    std::uint64_t hudSends = 0;
    std::uint64_t pushedAtSends = 0;
};

// The bindings behind the HUD's element ids, and the click waiting for its tick.
struct EditorClickState {
    EditorMenuBindings bindings;
    std::string lastClickLabel;
    std::uint64_t lastClickTime = 0;
    std::uint64_t pendingClickTask = 0;
    std::optional<MenuBinding> pendingConfirmation;
    std::optional<MenuBinding> pendingPreviewChoice;
};

// The scene library exchange with the desktop app, and the map's local drafts.
struct EditorLibraryState {
    std::vector<LocalDraftRow> localDrafts;
    std::unordered_map<std::string, SyncStatusEntry> syncStatus;
    std::string pendingStatusRequestId;
    bool syncStatusKnown = false;
    bool officialLibraryView = false;
    std::vector<LibrarySceneRow> libraryScenes;
    std::string selectedLibraryScene;
    std::optional<SyncPlan> planResult;
    std::uint64_t libraryRequestCounter = 0;
    // The authoring request in flight; empty when none.
    std::string pendingRequestId;
    std::string pendingOperation;
    std::string pendingFingerprint;
    std::string pendingScene;
    std::string activePreviewId;
    std::uint64_t requestTimeoutTask = 0;
};

// Movement recording and the replays waiting to be saved or deleted.
struct EditorRecordingState {
    std::optional<training::BotReplayRecording> recording;
    std::optional<training::BotReplayRecording> pendingReplay;
    // Replay names to delete at the next save.
    std::vector<std::string> pendingReplayCleanup;
    std::string recordingTargetId;
    std::string pendingReplayTargetId;
    std::uint64_t recordedMovementServices = 0;
    // The frame capture's reader of the owner's commands and its scratch: the command read, the
    // reads' shared error text and the weapon name last read for its handle (storage kept from
    // command to command).
    movement::UserCmdSampleReader commandReader;
    movement::BotReplayUserCmd command;
    std::string readError;
    std::int32_t weaponHandle = -1;
    std::string weaponName;
};

// The boundary or guide line being shot point by point (the modes are the kit's).
struct EditorGeometryCapture {
    std::uint8_t geometryCapture = kNoGeometryCapture;
    std::vector<ScenePoint> geometryPoints;
    std::uint64_t lastPointTime = 0;
    std::uint64_t geometryShots = 0;
    std::uint64_t lastPointShots = 0;
};

// One preview in the world: its marker key, the owner tag of its aim line, the model and its
// label (released with the record).
struct EditorPreviewEntity {
    std::string key;
    std::string aimOwner;
    entities::EntityToken model;
    entities::EntityToken label;
};
struct EditorPreviewSet {
    std::vector<EditorPreviewEntity> previewEntities;
    std::vector<std::string> previewLineOwners;
    std::uint64_t aimLineCounter = 0;
};

// Holds a flag at `value` for the life of the scope and clears it on the way out, however the
// scope is left: the editor's own starts (".edit", a try and its recovery) are marked this way
// while the start callback runs.
class EditorFlagScope {
  public:
    EditorFlagScope(bool& flag, bool value) noexcept : flag_(flag) { flag_ = value; }
    ~EditorFlagScope() { flag_ = false; }
    EditorFlagScope(const EditorFlagScope&) = delete;
    EditorFlagScope& operator=(const EditorFlagScope&) = delete;

  private:
    bool& flag_;
};

// The diagnostics view's record (`vorelix_sim module DevSceneEditor`).
struct DevSceneEditorStatus {
    bool enabled = false;
    bool active = false;
    std::optional<std::int32_t> ownerSlot;
    EditorSceneType sceneType = EditorSceneType::kNone;
    std::string map;
    bool spawn = false;
    std::size_t targets = 0;
    std::size_t groups = 0;
    std::size_t paths = 0;
    std::size_t boundary = 0;
    std::size_t line = 0;
    std::size_t undo = 0;
    std::string suggested;
    std::string saved;
    std::string trying;
    // The running geometry capture (kNoGeometryCapture, kBoundaryCapture, kGuideLineCapture) and
    // the points it holds so far.
    std::uint8_t geometry = kNoGeometryCapture;
    std::size_t points = 0;
    // The frames of the recording in progress (none when nothing records), whether an ended
    // recording awaits its save, the preview records in the world and the replay names queued
    // for deletion.
    std::optional<std::size_t> recordingFrames;
    bool pendingReplay = false;
    std::size_t previews = 0;
    std::size_t cleanup = 0;
    // The HUD: closed (no layout), folded (a layout, the menu folded) or open; its tab and page.
    std::uint8_t hud = 0;
    std::uint8_t tab = 0;
    std::uint64_t page = 0;
    // The scene library: the operation of the request in flight (empty: none), whether the
    // drafts' synchronisation status is known, asked for or unknown, and the library scene
    // being previewed (empty: none).
    std::string request;
    std::uint8_t status = 0;
    std::string preview;
};
inline constexpr std::uint8_t kEditorSyncStatusUnknown = 0;
inline constexpr std::uint8_t kEditorSyncStatusPending = 1;
inline constexpr std::uint8_t kEditorSyncStatusKnown = 2;
inline constexpr std::uint8_t kEditorHudClosed = 0;
inline constexpr std::uint8_t kEditorHudFolded = 1;
inline constexpr std::uint8_t kEditorHudOpen = 2;

}  // namespace vorelix::dev
