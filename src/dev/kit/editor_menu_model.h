#pragma once
// The scene editor's menu model: everything its HUD panel shows, computed whole from a read-only
// view of the editor. BuildEditorMenu fills one frame: the element updates in the order they are
// pushed (texts and classes), the 45 click bindings, the compact status's base and the list's
// clamped page. The module pushes the frame through its value cache, so only changed values
// travel; a frame that cannot be built (an action group's ninth button) fails before anything is
// pushed.
//
// The frame is built in three parts: the frame itself, the compact status and the list with its
// row slots (editor_menu_frame.cpp); the panes of the try session, the choosers, the module tab
// and the library tab (editor_menu_panes.cpp); the capture tab and the scene sections
// (editor_menu_capture.cpp). The small building blocks are here (editor_menu_model.cpp).
//
// Menu texts are EditorText values whose keys are written whole ("editor.menu.capture"), read
// through the view's text source (the owner's locale, else the English fallback). Pure; any
// thread; throws only std::bad_alloc, apart from EditorActionGroup::Add's std::length_error,
// which BuildEditorMenu turns into its failure.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dev/kit/editor_command.h"
#include "dev/kit/editor_draft.h"
#include "dev/kit/editor_keys.h"
#include "dev/kit/editor_library.h"
#include "dev/kit/editor_text.h"

namespace vorelix::dev {

// The menu's classes.
inline constexpr std::string_view kMenuClassHidden = "Hidden";
inline constexpr std::string_view kMenuClassSelected = "Selected";
inline constexpr std::string_view kMenuClassUnavailable = "Unavailable";
inline constexpr std::string_view kMenuClassPrimary = "Primary";
inline constexpr std::string_view kMenuClassStacked = "Stacked";
inline constexpr std::string_view kMenuClassExpanded = "Expanded";
inline constexpr std::string_view kMenuClassError = "Error";
inline constexpr std::string_view kMenuClassUnsynced = "Unsynced";
// The separator of the menu's texts: a space, U+00B7 and a space.
inline constexpr std::string_view kMenuSeparator = " \xC2\xB7 ";
// The list shows this many rows a page.
inline constexpr std::size_t kMenuRowsPerPage = 5;
// An action group holds this many buttons; group g's slot s is "ActionLabel" + (g * 8 + s).
inline constexpr std::size_t kMenuGroupCapacity = 8;
inline constexpr std::string_view kMenuGroupFullText = "Editor action group capacity exceeded.";
// The menu texts more than one part of the menu shows.
inline constexpr EditorText kMenuUnboundText{"editor.menu.unbound", "Unbound"};
inline constexpr EditorText kMenuCancelText{"editor.menu.cancel", "Return to editing"};
inline constexpr EditorText kMenuTryingText{"editor.menu.trying", "Trying"};
inline constexpr EditorText kMenuCapturingText{"editor.menu.capturing", "Capturing"};
inline constexpr EditorText kMenuPendingReplayText{"editor.menu.pendingReplay",
                                                   "Replay awaiting save"};
inline constexpr EditorText kMenuEmptyListText{"editor.menu.emptyList",
                                               "No items in this module on this map."};
inline constexpr EditorText kMenuNewSceneText{"editor.menu.newScene", "New blank scene"};
inline constexpr EditorText kMenuSharedModeText{"editor.spray.sharedMode",
                                                "Lv.1 / Lv.2 \xC2\xB7 Novice & Beginner"};
inline constexpr EditorText kMenuPrefireModuleText{"training.module.prefire", "Prefire training"};
inline constexpr EditorText kMenuSprayModuleText{"training.module.spray", "Recoil training"};
inline constexpr EditorText kMenuSniperModuleText{"training.module.sniper", "Sniper training"};
// The name of each Spray mode, by its id in the Spray mode table (the row's name as fallback).
inline constexpr std::array<EditorText, 6> kMenuSprayModeTexts = {{
    {"spray.mode.novice", "novice"},
    {"spray.mode.beginner", "beginner"},
    {"spray.mode.normal", "normal"},
    {"spray.mode.advanced", "advanced"},
    {"spray.mode.expert", "expert"},
    {"spray.mode.transfer", "transfer"},
}};

// The binding types (0-27) of a MenuBinding.
enum class MenuBindingType : std::uint8_t {
    kNone = 0,
    kAction = 1,
    kSelectRow = 2,
    kLibraryRow = 3,
    kReloadLibrary = 4,
    kDeleteLocalDraft = 5,
    kPathMode = 6,
    kPathMovement = 7,
    kTraceToggle = 8,
    kCreatePath = 9,
    kApplyPath = 10,
    kResetPath = 11,
    kReturnFromTry = 12,
    kMouseTools = 13,
    kNewScene = 14,
    kGeometryTools = 15,
    kExtractOfficial = 16,
    kUpdateOfficial = 17,
    kPreviewOfficial = 18,
    kSyncLocalDraft = 19,
    kPlanBatchSync = 20,
    kApplyBatchSync = 21,
    kCancelBatchSync = 22,
    kShowPlanRow = 23,
    kDatasetChooser = 24,
    kChooseDataset = 25,
    kChoosePreviewMode = 26,
    kCancelPreviewChoice = 27,
};
inline constexpr std::size_t kMenuBindingTypeCount = 28;

// The slots the clicks find their bindings in, as one render fills them.
struct EditorMenuBindings {
    std::array<MenuBinding, 16> actionBindings{};
    std::array<MenuBinding, 4> geometryBindings{};
    std::array<MenuBinding, kMenuRowsPerPage> rowBindings{};
    std::array<MenuBinding, kMenuRowsPerPage> rowDeleteBindings{};
    std::array<MenuBinding, kMenuRowsPerPage> rowInsertBindings{};
    // Per row: up (0) and down (1).
    std::array<std::array<MenuBinding, 2>, kMenuRowsPerPage> rowMoveBindings{};
};

// What the menu reads of the editor. Every pointer and view refers to the editor's own state
// for the length of one render; the callbacks are the editor's.
struct EditorMenuView {
    // The owner's locale: the key's text, else the English fallback, {0}... filled.
    EditorTextSource texts;
    // The display of a hotkey binding ("menuKey", "undoKey", "sniperRecordKey", "playerKey",
    // "prefireTargetKey", "sprayHideKey", "sprayPeekKey", "sniperPointKey", "sniperEndKey"), in
    // its crouch form when asked; empty when unbound.
    std::function<std::string(std::string_view binding, bool crouch)> keyName;
    // The display of the hotkey that does what `action` does; empty when none does.
    std::function<std::string(const EditorAction& action)> actionKey;
    // The sync badge of a library scene's authoring id.
    std::function<std::string(std::string_view authoringId)> syncBadge;

    // The draft and the work around it.
    const DraftState* draft = nullptr;
    std::string_view currentMap;
    bool draftModified = false;
    // Why the Spray groups cannot be reordered now; empty when they can.
    std::string_view reorderRefusal;
    std::string_view nextFreePathId;
    std::string_view selection;
    std::string_view selectedPathId;
    std::span<const std::uint64_t> prefireTargetIds;
    std::size_t undoCount = 0;
    std::string_view defaultPathMode;
    std::string_view defaultPathMovement;
    bool defaultPathTrace = false;

    // The HUD and its clicks.
    bool hudOpen = false;
    bool mouseToolsShown = false;
    bool geometryToolsShown = false;
    std::uint8_t menuTab = 0;
    std::uint64_t menuPage = 0;
    bool datasetChooserOpen = false;
    std::string_view feedbackLine;
    bool feedbackIsError = false;
    std::string_view selectedLocalDraft;
    const MenuBinding* pendingConfirmation = nullptr;
    const MenuBinding* pendingPreviewChoice = nullptr;

    // The scene library and the map's local drafts.
    bool projectToolsEnabled = false;
    std::span<const LocalDraftRow> localDrafts;
    const std::unordered_map<std::string, SyncStatusEntry>* syncStatus = nullptr;
    bool syncStatusKnown = false;
    bool officialLibraryView = false;
    std::span<const LibrarySceneRow> libraryScenes;
    std::string_view selectedLibraryScene;
    const SyncPlan* planResult = nullptr;
    std::string_view pendingRequestId;

    // Recording, geometry capture and the try session.
    bool recording = false;
    std::size_t recordingFrames = 0;
    std::string_view recordingTargetId;
    bool pendingReplay = false;
    std::string_view pendingReplayTargetId;
    std::uint8_t geometryCapture = 0;
    std::size_t geometryPoints = 0;
    bool trying = false;
    std::string_view tryDisplayName;
};

// What one render decides first, read by every part of the menu.
struct EditorMenuFlags {
    bool trying = false;
    bool planShown = false;
    bool previewChoiceShown = false;
    bool chooserShown = false;
    bool moduleChooser = false;
    bool capturePane = false;
    std::string mapName;
    std::string draftName;
    std::string moduleTitle;
    std::string modeName;
    std::string modeLabel;
    std::string heading;
    std::string saveState;
    std::string menuKeyText;
};
EditorMenuFlags ComputeEditorMenuFlags(const EditorMenuView& view);

// One element update: a text (`className` empty) or one class switched on or off.
struct EditorMenuUpdate {
    std::string element;
    std::string className;
    std::string text;
    bool on = false;
    bool operator==(const EditorMenuUpdate&) const = default;
};

// One render's result.
struct EditorMenuFrame {
    std::vector<EditorMenuUpdate> updates;
    EditorMenuBindings bindings;
    // The compact status's first part (the module keeps it as "CompactBase").
    std::string compactBase;
    // The list's page after clamping to its last page.
    std::uint64_t menuPage = 0;

    void SetText(std::string_view element, std::string text);
    void SetClass(std::string_view element, std::string_view className, bool on);
    // The last update of `element` (with `className`, empty for its text); null when none.
    const EditorMenuUpdate* Find(std::string_view element, std::string_view className = {}) const;
};

// One row of the paged list: the key the row bindings act on and the text shown.
struct MenuListRow {
    std::string key;
    std::string text;
};

// The shortcut rows: (action text, key label) pairs in order; the HUD shows the first four.
class ShortcutList {
  public:
    explicit ShortcutList(const EditorMenuView& view) : view_(&view) {}
    // The key label is the view's keyName of `binding`; in the crouch form an unbound key leaves
    // the pair out, otherwise it reads "Unbound".
    void Add(std::string actionText, std::string_view binding, bool crouch = false);
    void Clear() noexcept { pairs_.clear(); }
    const std::vector<std::pair<std::string, std::string>>& Pairs() const noexcept {
        return pairs_;
    }

  private:
    const EditorMenuView* view_;
    std::vector<std::pair<std::string, std::string>> pairs_;
};

// The two action groups of one render (0: the scene settings, 1: the other buttons), writing
// their labels into the frame and their bindings into its action slots.
class EditorActionGroup {
  public:
    EditorActionGroup(const EditorMenuView& view, EditorMenuFrame& frame)
        : view_(&view), frame_(&frame) {}
    void SetGroup(std::size_t group) noexcept { group_ = group; }
    std::size_t Group() const noexcept { return group_; }
    std::size_t Count(std::size_t group) const noexcept { return counters_.at(group); }
    // The button at the current group's next slot: "ActionLabel" + index set to `text`, the
    // binding stored. A ninth button of a group throws std::length_error(kMenuGroupFullText).
    void Add(std::string text, MenuBinding binding);
    // A type-1 button running `kind` with `arguments`; the action's key appended to the text.
    void AddAction(std::string text, EditorActionKind kind, std::vector<std::string> arguments,
                   std::string argument = {}, std::string disabledReason = {},
                   bool requiresConfirmation = false);
    // A button of `type` whose action stays "editstatus"; no key appended.
    void AddBinding(std::string text, MenuBindingType type, std::string argument = {},
                    std::string disabledReason = {}, bool requiresConfirmation = false);
    // The current group's next slot left empty.
    void SkipSlot() noexcept { ++counters_.at(group_); }

  private:
    const EditorMenuView* view_;
    EditorMenuFrame* frame_;
    std::size_t group_ = 0;
    std::array<std::size_t, 2> counters_{};
};

// What a pane contributes besides its buttons.
struct EditorMenuPane {
    explicit EditorMenuPane(const EditorMenuView& view) : shortcuts(view) {}
    std::string hint;
    std::string captureNote;
    std::vector<MenuListRow> rows;
    ShortcutList shortcuts;
};

// A menu text in the owner's locale, and one with its placeholders filled.
std::string MenuText(const EditorMenuView& view, const EditorText& text);
std::string MenuFormat(const EditorMenuView& view, const EditorText& text,
                       std::initializer_list<std::string_view> arguments);
// `text` + " [" + `keyLabel` + "]", or `text` when the label is empty.
std::string AppendKeyHint(std::string text, std::string_view keyLabel);
// Millionths as a decimal with six places: 700000 gives "0.700000", -1 gives "-0.000001".
std::string FormatMicroUnits(std::int32_t value);

// The whole frame of one render. False with kMenuGroupFullText in `error` (and the frame not to
// be pushed) when an action group overflows.
bool BuildEditorMenu(const EditorMenuView& view, EditorMenuFrame& frame, std::string& error);
// What follows the pane's content in BuildEditorMenu: the completed hint ("Details"), the groups'
// and shortcut rows, the paged list with its row slots (clamping frame.menuPage) and the action
// buttons' classes, all from `pane` and the bindings `group` left in `frame`.
void CompleteEditorMenu(const EditorMenuView& view, const EditorMenuFlags& flags,
                        const EditorMenuPane& pane, const EditorActionGroup& group,
                        EditorMenuFrame& frame);
// The compact status line from the frame's base: while recording the target, frames and end key;
// else, with a replay awaiting save, that note.
std::string EditorCompactStatus(const EditorMenuView& view, std::string_view compactBase);

// The panes (editor_menu_panes.cpp): the try session, the Lv.1/Lv.2 preview choice, the Spray
// dataset chooser, the module tab and the library tab. Each adds its buttons to group 1.
void BuildTryPane(const EditorMenuView& view, EditorMenuPane& pane, EditorActionGroup& group);
void BuildPreviewChoicePane(const EditorMenuView& view, EditorMenuPane& pane,
                            EditorActionGroup& group);
void BuildDatasetChooserPane(const EditorMenuView& view, EditorMenuPane& pane,
                             EditorActionGroup& group);
void BuildModulePane(const EditorMenuView& view, EditorMenuPane& pane, EditorActionGroup& group);
void BuildLibraryPane(const EditorMenuView& view, const EditorMenuFlags& flags,
                      EditorMenuPane& pane, EditorActionGroup& group);

// The capture tab (editor_menu_capture.cpp): its rows, hint, shortcuts, capture note, group 0
// and group 1 buttons and "ConfigHint"; the name and origin lines and the Spray dataset line of
// its hint; and the scene sections pushed on every render (with the geometry bindings).
void BuildCapturePane(const EditorMenuView& view, const EditorMenuFlags& flags,
                      EditorMenuPane& pane, EditorActionGroup& group, EditorMenuFrame& frame);
std::string CaptureNameLines(const EditorMenuView& view);
std::string SprayDatasetLine(const EditorMenuView& view);
void PushSceneSections(const EditorMenuView& view, const EditorMenuFlags& flags,
                       const EditorMenuPane& pane, EditorMenuFrame& frame);

}  // namespace vorelix::dev
