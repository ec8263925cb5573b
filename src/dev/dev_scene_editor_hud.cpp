// DevSceneEditorModule: the HUD panel (its layout opened, folded and closed for the HUD player,
// every text and class pushed through the value cache) and the menu's render: the kit's model
// computed whole from the editor's view, then pushed in its order.

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "dev/dev_scene_editor_module.h"
#include "engine/entities/entity_system.h"
#include "engine/server/engine_service.h"
#include "players/player_service.h"
#include "runtime/log.h"
#include "ui/custom_hud_service.h"

namespace vorelix::dev {
namespace {

// Keeps one custom HUD layout open for the editor and brings it in line with the editor's state.
// RenderMenu opens the layout if there is none, has BuildEditorMenu turn the MenuView snapshot
// into text and class updates, and hands them to SetHudText and SetHudFlag, which skip what
// hudValueCache already holds. OpenMenu starts from a fresh layout and takes the player's input,
// SetHudFolded gives the input back and keeps the layout, and CloseEditorHud drops layout and
// cache together. That pairing matters: a new layout has received none of the cached values. A
// push that fails during a render closes the HUD.
constexpr std::string_view kEditorHudLayoutPath =
    "panorama/layout/custom_game/vorelix/scene_editor.xml";
// The value cache's entry that is never sent: the compact status's first part.
constexpr std::string_view kEditorHudCompactBaseKey = "CompactBase";
constexpr std::string_view kEditorHudCompactStatusElement = "CompactStatus";
constexpr std::string_view kEditorHudRootElement = "EditorRoot";
constexpr std::string_view kEditorHudRecordKey = "sniperRecordKey";
constexpr std::string_view kEditorHudRecordEndCommand = ".record end";
// U+2014 and U+2026: no status known yet, and a status request on its way.
constexpr std::string_view kEditorHudBadgeUnknown = "\xE2\x80\x94";
constexpr std::string_view kEditorHudBadgePending = "\xE2\x80\xA6";

// The cache key of one class of an element, "#" + element + ":" + class, composed on the stack
// when it is short.
class EditorHudClassKey {
  public:
    // The leading '#' keeps class entries apart from texts, which SetHudText stores in the same
    // cache under the bare element name. Element Row with class On gives "#Row:On": 3 + 2 + 2 = 7
    // characters.
    EditorHudClassKey(std::string_view element, std::string_view className) {
        const std::size_t length = element.size() + className.size() + 2;
        char* out = small_.data();
        // Up to 96 characters stay in the array; from 97 on the string is sized first and written
        // through the same pointer. No terminator is added, so the key must be read through
        // View().
        if (length > small_.size()) {
            large_.resize(length);
            out = large_.data();
        }
        view_ = std::string_view(out, length);
        *out++ = '#';
        out = std::copy(element.begin(), element.end(), out);
        *out++ = ':';
        std::copy(className.begin(), className.end(), out);
    }
    // view_ points into this object's own buffer, so a copied key would still look into the one it
    // was copied from.
    EditorHudClassKey(const EditorHudClassKey&) = delete;
    EditorHudClassKey& operator=(const EditorHudClassKey&) = delete;

    std::string_view View() const noexcept { return view_; }

  private:
    std::array<char, 96> small_{};
    std::string large_;
    std::string_view view_;
};

// "%m-%d %H:%M" of a Unix time in whole seconds, in local time; empty when it cannot be formed.
std::string EditorHudLocalStamp(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
#if defined(_WIN32)
    // The two platform calls differ: this one takes the result first and returns an error number,
    // while localtime_r takes the time first and returns null on failure.
    if (localtime_s(&local, &time) != 0) {
        return {};
    }
#else
    if (localtime_r(&time, &local) == nullptr) {
        return {};
    }
#endif
    char text[32] = {};
    // The format needs 11 characters, as in "03-07 14:05", so 32 bytes leave room. strftime
    // returns 0 when it cannot fit its text, which makes the string empty.
    const std::size_t length = std::strftime(text, sizeof(text), "%m-%d %H:%M", &local);
    return std::string(text, length);
}

// A "%.*s" takes its precision as an int, while size() is a size_t; the logged views and strings
// are printed by this length.
int EditorHudWidth(std::string_view text) noexcept {
    return static_cast<int>(text.size());
}

}  // namespace

// Does nothing when a layout is already open, so RenderMenu can call it on each pass. On false no
// handle is stored.
bool DevSceneEditorModule::OpenEditorHud(std::string& error) {
    if (hud_.hudHandle != kNoEditorHud) {
        return true;
    }
    ui::CustomHudService* const customHud = services_.customHud;
    if (customHud != nullptr && customHud->IsReady()) {
        const std::optional<entities::EntityHandle> handle =
            customHud->OpenLayout(kMenuResourceOwner, kEditorHudLayoutPath, error);
        if (!handle.has_value()) {
            return false;
        }
        hud_.hudHandle = *handle;
        // Entries left from an earlier layout would make SetHudText and SetHudFlag skip values
        // that this one never got.
        hud_.hudValueCache.clear();
        hud_.pushedUpdates.clear();
        runtime::Log::Printf("[VORELIX] scene-editor HUD opened handle=%u layout=scene_editor\n",
                             *handle);
        return true;
    }
    error = Localize(kEditorHudUnavailableText);
    runtime::Log::Printf(
        "[VORELIX] scene-editor HUD unavailable: shared Custom HUD service is not ready.\n");
    return false;
}

// Works as a toggle: with the menu open it folds it and returns true. A false with an empty error
// is a silent refusal, since HandleHotkeyAction sends a message only when there is text.
bool DevSceneEditorModule::OpenMenu(const players::PlayerRef& player, std::string& error) {
    error.clear();
    const std::optional<players::PlayerRef> hudPlayer = HudPlayer();
    if (!enabled_ || (!active_ && !trySession_.has_value()) || services_.players == nullptr ||
        services_.players->IsBot(player) || (hudPlayer.has_value() && !(*hudPlayer == player))) {
        return Fail(kEditorHudRequiresEditorText, error);
    }
    if (trySession_.has_value()) {
        // A try of another map or map generation is over: it ends without a word.
        const bool current = services_.entitySystem != nullptr && services_.engine != nullptr &&
                             services_.entitySystem->MapGeneration() == trySession_->generation &&
                             services_.engine->GetMapName() == work_.draft.map;
        if (!current) {
            EndTrySession(true);
            return false;
        }
    }
    if (hud_.hudOpen) {
        SetHudFolded();
        return true;
    }
    // Checked after the fold above, so a menu that is open during a recording can still be folded;
    // only opening it is refused. The hint names the bound key, or the chat command when no key
    // name is known.
    if (recording_.recording.has_value()) {
        std::string key = FormatKeyName(kEditorHudRecordKey, false);
        if (key.empty()) {
            key.assign(kEditorHudRecordEndCommand);
        }
        error = LocalizeFormat(kEditorHudFinishRecordingText, {key});
        return false;
    }
    // Without an owner or a try, the player who opens the menu becomes the owner. This has to
    // happen before the layout is used: HudPlayer would return nobody, the pushes would fail and
    // RenderMenu would return at its first check.
    if (!hudPlayer.has_value()) {
        owner_ = player;
    }
    if (onMenuOpening_) {
        onMenuOpening_(player.slot);
    }
    // The menu always opens on a fresh layout.
    if (hud_.hudHandle != kNoEditorHud) {
        CloseEditorHud();
    }
    if (!OpenEditorHud(error)) {
        return false;
    }
    // Set before RenderMenu, because MenuView copies hudOpen and the tool flags into the frame's
    // input.
    hud_.hudOpen = true;
    hud_.mouseToolsShown = false;
    hud_.geometryToolsShown = geometry_.geometryCapture != kNoGeometryCapture;
    // Input is captured before anything is drawn; if that is refused, the new layout is closed
    // again and `error` keeps the service's reason.
    if (!services_.customHud->SetInputCapture(hud_.hudHandle, player.slot, true, error)) {
        CloseEditorHud();
        return false;
    }
    RenderMenu();
    // RenderMenu returns nothing and reports failure by closing the HUD, so a missing handle is
    // the sign that the menu did not come up.
    return hud_.hudHandle != kNoEditorHud;
}

// Folds the panel without closing its layout: handle and cache stay, and a later render sends just
// the differences. Open questions to the player, such as a pending confirmation, are dropped, and
// so is a plan result.
void DevSceneEditorModule::SetHudFolded() noexcept {
    CancelPendingClick();
    clicks_.pendingConfirmation.reset();
    clicks_.pendingPreviewChoice.reset();
    if (library_.planResult.has_value()) {
        library_.planResult.reset();
        // The page goes back to 0 only along with a dropped plan. Otherwise it is kept, and
        // OpenMenu does not reset it either.
        hud_.menuPage = 0;
    }
    hud_.hudOpen = false;
    // Raised by a fold, a close and a render alike, so a number noted before one of them no longer
    // matches afterwards.
    ++hud_.hudGeneration;
    if (hud_.hudHandle == kNoEditorHud) {
        return;
    }
    std::string reason;
    bool folded = false;
    try {
        // The chain stops at the first step that fails: there must be a player and a service, the
        // layout's entity must be live, the input must be released, and then the expanded class is
        // removed. One failure leaves `folded` false and the whole layout is closed instead.
        const std::optional<players::PlayerRef> player = HudPlayer();
        ui::CustomHudService* const customHud = services_.customHud;
        folded = player.has_value() && customHud != nullptr &&
                 customHud->ResolveLiveEntity(hud_.hudHandle, reason) != nullptr &&
                 customHud->SetInputCapture(hud_.hudHandle, player->slot, false, reason) &&
                 SetHudFlag(kEditorHudRootElement, kMenuClassExpanded, false, reason);
    } catch (const std::exception&) {
        // No memory for the class's cache key: the HUD cannot be trusted folded.
        folded = false;
    }
    if (!folded) {
        runtime::Log::Printf("[VORELIX] scene-editor HUD fold failed: %.*s\n",
                             EditorHudWidth(reason), reason.data());
        CloseEditorHud();
    }
}

// Also runs without an open layout, when it just clears the state. It is the common way out for
// failed renders, so it must leave nothing that belongs to the old layout.
void DevSceneEditorModule::CloseEditorHud() noexcept {
    CancelPendingClick();
    ui::CustomHudService* const customHud = services_.customHud;
    if (hud_.hudHandle != kNoEditorHud && customHud != nullptr) {
        const std::optional<players::PlayerRef> player = HudPlayer();
        std::string ignored;
        if (player.has_value() && customHud->IsReady() &&
            customHud->ResolveLiveEntity(hud_.hudHandle, ignored) != nullptr) {
            // The input is given back while the handle still names a layout. A refusal is ignored,
            // since the layout is closed next in either case.
            static_cast<void>(
                customHud->SetInputCapture(hud_.hudHandle, player->slot, false, ignored));
        }
        customHud->CloseLayout(hud_.hudHandle);
    }
    // 0 stands for no task. The id is zeroed with the cancel, so a later render does not cancel it
    // a second time.
    if (hud_.hudRefreshTask != 0) {
        static_cast<void>(menuScope_.WallTasks().Cancel(hud_.hudRefreshTask));
        hud_.hudRefreshTask = 0;
    }
    hud_.hudHandle = kNoEditorHud;
    hud_.hudOpen = false;
    clicks_.pendingConfirmation.reset();
    clicks_.pendingPreviewChoice.reset();
    library_.planResult.reset();
    hud_.hudValueCache.clear();
    // The send counters are not reset. An empty pushedUpdates is enough to keep RenderMenu from
    // taking its shortcut on the next layout.
    hud_.pushedUpdates.clear();
    ++hud_.hudGeneration;
}

// Sends one text to the HUD player unless the cache holds the same one; a cache hit returns true
// without looking at the player or the service. False with an empty error means that one of those
// two was absent.
bool DevSceneEditorModule::SetHudText(std::string_view element, std::string_view text,
                                      std::string& error) {
    error.clear();
    const auto cached = hud_.hudValueCache.find(element);
    if (cached != hud_.hudValueCache.end() && cached->second == text) {
        return true;
    }
    const std::optional<players::PlayerRef> player = HudPlayer();
    if (!player.has_value() || services_.customHud == nullptr) {
        return false;
    }
    if (!services_.customHud->SetDialogVariable(hud_.hudHandle, player->slot, element, "text", text,
                                                error)) {
        return false;
    }
    // Counts only values that were sent, not cache hits. RenderMenu compares this count with the
    // one noted after its last push to learn whether something else was sent in between.
    ++hud_.hudSends;
    if (cached != hud_.hudValueCache.end()) {
        // The cache is written after the send has succeeded, so it never claims a text that was
        // refused.
        cached->second.assign(text);
    } else {
        hud_.hudValueCache.emplace(std::string(element), std::string(text));
    }
    return true;
}

// The class counterpart of SetHudText, with "1" for on and "0" for off. A class that was never
// sent has no entry, so its first "off" is sent too and does not rely on the layout's default.
bool DevSceneEditorModule::SetHudFlag(std::string_view element, std::string_view className, bool on,
                                      std::string& error) {
    error.clear();
    const EditorHudClassKey key(element, className);
    const std::string_view value = on ? "1" : "0";
    const auto cached = hud_.hudValueCache.find(key.View());
    if (cached != hud_.hudValueCache.end() && cached->second == value) {
        return true;
    }
    const std::optional<players::PlayerRef> player = HudPlayer();
    if (!player.has_value() || services_.customHud == nullptr) {
        return false;
    }
    if (!services_.customHud->SetHasClass(hud_.hudHandle, player->slot, element, className, on,
                                          error)) {
        return false;
    }
    ++hud_.hudSends;
    if (cached != hud_.hudValueCache.end()) {
        cached->second.assign(value);
    } else {
        hud_.hudValueCache.emplace(std::string(key.View()), std::string(value));
    }
    return true;
}

// Tells apart "not known" and "not synced": a dash or an ellipsis stands for missing knowledge,
// while the words or a time stamp stand for an answer.
std::string DevSceneEditorModule::SyncBadgeText(std::string_view authoringId) const {
    if (!library_.syncStatusKnown) {
        return std::string(library_.pendingStatusRequestId.empty() ? kEditorHudBadgeUnknown
                                                                   : kEditorHudBadgePending);
    }
    const auto row = library_.syncStatus.find(std::string(authoringId));
    // Once the status is known, a draft without a row counts as not synced. RequestSyncStatus
    // relies on "known" with an empty map when there are no local drafts.
    if (row == library_.syncStatus.end()) {
        return Localize(kEditorHudNotSyncedText);
    }
    if (!row->second.synced.has_value()) {
        return std::string(kEditorHudBadgeUnknown);
    }
    if (!*row->second.synced) {
        return Localize(kEditorHudNotSyncedText);
    }
    // The time comes in milliseconds and whole seconds are needed: 1700000000999 / 1000 gives
    // 1700000000. A time of zero or less, or one that cannot be formatted, falls through to the
    // plain "synced" text.
    if (row->second.syncedAtUnixMs > 0) {
        std::string stamp = EditorHudLocalStamp(row->second.syncedAtUnixMs / 1000);
        if (!stamp.empty()) {
            return stamp;
        }
    }
    return Localize(kEditorHudSyncedText);
}

// The one place that decides who sees the HUD: during a try it is the try's player, even if an
// owner is set. Texts, classes and the release of input all go to this player's slot.
std::optional<players::PlayerRef> DevSceneEditorModule::HudPlayer() const noexcept {
    if (trySession_.has_value()) {
        return players::RefOf(trySession_->player);
    }
    return owner_;
}

// Brings the HUD up to date and can be called after any change. It never throws; a failure shows
// as a closed HUD, which OpenMenu checks through the handle.
void DevSceneEditorModule::RenderMenu() noexcept {
    if (!((active_ && owner_.has_value()) || trySession_.has_value())) {
        return;
    }
    try {
        std::string error;
        if (!OpenEditorHud(error)) {
            return;
        }
        // The refresh task serves a running recording, so the first render after the recording has
        // ended stops it.
        if (!recording_.recording.has_value() && hud_.hudRefreshTask != 0) {
            static_cast<void>(menuScope_.WallTasks().Cancel(hud_.hudRefreshTask));
            hud_.hudRefreshTask = 0;
        }
        ++hud_.hudGeneration;
        // Without the project tools the library view and a plan are unavailable, so leftovers are
        // dropped before the view is taken.
        if (!projectToolsEnabled_) {
            library_.officialLibraryView = false;
            library_.planResult.reset();
        }
        if (work_.draft.sceneType == EditorSceneType::kNone) {
            hud_.menuTab = 2;
        }
        // The selection is settled before MenuView copies it, so the frame is not built on the
        // state from before this check.
        ValidateSelection();
        // This id and the refusal below are computed here because MenuView is const and only reads
        // them from hud_.
        hud_.viewNextFreePathId = NextFreePathId();
        hud_.viewReorderRefusal.clear();
        if (work_.draft.sceneType == EditorSceneType::kSpray) {
            // The result is dropped because the view needs just the refusal text. For scene types
            // other than Spray that text stays empty.
            static_cast<void>(CheckReorderAllowed(hud_.viewReorderRefusal));
        }

        // The whole frame first: a frame that cannot be built pushes nothing.
        EditorMenuFrame frame;
        if (!BuildEditorMenu(MenuView(), frame, error)) {
            // The click bindings go with the frame they were built for, so none is left for a
            // panel that is being closed.
            clicks_.bindings = EditorMenuBindings{};
            runtime::Log::Printf("[VORELIX] scene-editor HUD render failed: %.*s\n",
                                 EditorHudWidth(error), error.data());
            CloseEditorHud();
            return;
        }
        // Must be stored before RenderCompactStatus, which reads its first part from this entry.
        hud_.hudValueCache.insert_or_assign(std::string(kEditorHudCompactBaseKey),
                                            std::move(frame.compactBase));
        clicks_.bindings = std::move(frame.bindings);
        // The builder returns the page it really used, and that one replaces the requested page.
        hud_.menuPage = frame.menuPage;
        // Nothing sent since the last whole push: the cache holds exactly what it left.
        const bool cacheAsPushed = hud_.pushedAtSends == hud_.hudSends;
        // Runs after the counters were compared, because its own send raises hudSends. It can also
        // close the HUD, hence the check of the handle that follows.
        RenderCompactStatus();
        if (hud_.hudHandle == kNoEditorHud) {
            return;
        }
        // An example: the last push ended at 40 sends and the count is still 40. If the status
        // line sends its text, the count becomes 41, and with an equal frame 41 is noted as the
        // new mark. Had another send come before this render, the full pass below would run, with
        // the cache skipping values that still match.
        if (cacheAsPushed && !hud_.pushedUpdates.empty() && frame.updates == hud_.pushedUpdates) {
            // The compact status is no element of the frame: the frame's values stay as pushed.
            hud_.pushedAtSends = hud_.hudSends;
            return;
        }
        // Stays empty while values go out, so a pass that breaks off is not taken for a complete
        // frame later.
        hud_.pushedUpdates.clear();
        for (const EditorMenuUpdate& update : frame.updates) {
            // An update without a class name is a text; one with a class name switches that class
            // on or off.
            const bool pushed =
                update.className.empty()
                    ? SetHudText(update.element, update.text, error)
                    : SetHudFlag(update.element, update.className, update.on, error);
            if (!pushed) {
                runtime::Log::Printf("[VORELIX] scene-editor HUD render failed: %.*s\n",
                                     EditorHudWidth(error), error.data());
                CloseEditorHud();
                return;
            }
        }
        hud_.pushedUpdates = std::move(frame.updates);
        hud_.pushedAtSends = hud_.hudSends;
    } catch (...) {
        // Out of memory mid-render: the HUD no longer shows the editor's state.
        CloseEditorHud();
    }
}

// Updates the status line alone, between or within renders. It leaves pushedAtSends as it is, so
// after a send from outside RenderMenu the next render goes through the full frame.
void DevSceneEditorModule::RenderCompactStatus() noexcept {
    if (hud_.hudHandle == kNoEditorHud) {
        return;
    }
    try {
        // The first part was computed by the last render; with no such entry the status is built
        // on an empty one.
        const auto cached = hud_.hudValueCache.find(kEditorHudCompactBaseKey);
        const std::string base = cached != hud_.hudValueCache.end() ? cached->second : "";
        // The status reads only the recording's part of the view (the refresh task runs it
        // four times a second while recording).
        EditorMenuView view;
        view.texts = [this](const EditorText& text, std::span<const std::string_view> arguments) {
            return LocalizeFormat(text, arguments);
        };
        view.keyName = [this](std::string_view binding, bool crouch) {
            return FormatKeyName(binding, crouch);
        };
        view.recording = recording_.recording.has_value();
        view.recordingFrames =
            recording_.recording.has_value() ? recording_.recording->frames.size() : 0;
        view.recordingTargetId = recording_.recordingTargetId;
        view.pendingReplay = recording_.pendingReplay.has_value();
        const std::string text = EditorCompactStatus(view, base);
        std::string error;
        if (!SetHudText(kEditorHudCompactStatusElement, text, error)) {
            runtime::Log::Printf("[VORELIX] scene-editor status update failed: %.*s\n",
                                 EditorHudWidth(error), error.data());
            CloseEditorHud();
        }
    } catch (...) {
        CloseEditorHud();
    }
}

// A snapshot for immediate use: it holds pointers into the editor's members and callbacks bound to
// this object, so it must not be kept past the render or used after those members change.
EditorMenuView DevSceneEditorModule::MenuView() const {
    EditorMenuView view;
    view.texts = [this](const EditorText& text, std::span<const std::string_view> arguments) {
        return LocalizeFormat(text, arguments);
    };
    view.keyName = [this](std::string_view binding, bool crouch) {
        return FormatKeyName(binding, crouch);
    };
    view.actionKey = [this](const EditorAction& action) { return HotkeyLabel(action); };
    view.syncBadge = [this](std::string_view authoringId) { return SyncBadgeText(authoringId); };

    view.draft = &work_.draft;
    view.currentMap = currentMap_;
    view.draftModified = IsDraftModified();
    view.reorderRefusal = hud_.viewReorderRefusal;
    view.nextFreePathId = hud_.viewNextFreePathId;
    view.selection = work_.selection;
    view.selectedPathId = work_.selectedPathId;
    view.prefireTargetIds = work_.prefireTargetIds;
    view.undoCount = work_.undoStack.size();
    view.defaultPathMode = work_.defaultPathMode;
    view.defaultPathMovement = work_.defaultPathMovement;
    view.defaultPathTrace = work_.defaultPathTrace;

    view.hudOpen = hud_.hudOpen;
    view.mouseToolsShown = hud_.mouseToolsShown;
    view.geometryToolsShown = hud_.geometryToolsShown;
    view.menuTab = hud_.menuTab;
    view.menuPage = hud_.menuPage;
    view.datasetChooserOpen = hud_.datasetChooserOpen;
    view.feedbackLine = hud_.feedbackLine;
    view.feedbackIsError = hud_.feedbackIsError;
    view.selectedLocalDraft = hud_.selectedLocalDraft;
    // Null stands for "nothing pending". Otherwise the pointer leads into the optional itself and
    // dies when that is reset, as SetHudFolded and CloseEditorHud do.
    view.pendingConfirmation =
        clicks_.pendingConfirmation.has_value() ? &*clicks_.pendingConfirmation : nullptr;
    view.pendingPreviewChoice =
        clicks_.pendingPreviewChoice.has_value() ? &*clicks_.pendingPreviewChoice : nullptr;

    view.projectToolsEnabled = projectToolsEnabled_;
    view.localDrafts = library_.localDrafts;
    view.syncStatus = &library_.syncStatus;
    view.syncStatusKnown = library_.syncStatusKnown;
    view.officialLibraryView = library_.officialLibraryView;
    view.libraryScenes = library_.libraryScenes;
    view.selectedLibraryScene = library_.selectedLibraryScene;
    view.planResult = library_.planResult.has_value() ? &*library_.planResult : nullptr;
    view.pendingRequestId = library_.pendingRequestId;

    view.recording = recording_.recording.has_value();
    view.recordingFrames =
        recording_.recording.has_value() ? recording_.recording->frames.size() : 0;
    view.recordingTargetId = recording_.recordingTargetId;
    view.pendingReplay = recording_.pendingReplay.has_value();
    view.pendingReplayTargetId = recording_.pendingReplayTargetId;
    view.geometryCapture = geometry_.geometryCapture;
    view.geometryPoints = geometry_.geometryPoints.size();
    view.trying = trySession_.has_value();
    view.tryDisplayName =
        trySession_.has_value() ? std::string_view(trySession_->displayName) : std::string_view();
    return view;
}

// Errs on the side of work to lose: a replay waiting for a decision or a single undo snapshot is
// enough, even if the draft now equals its file.
bool DevSceneEditorModule::HoldsUnsavedWork() const {
    if (recording_.pendingReplay.has_value() || !work_.undoStack.empty()) {
        return true;
    }
    const DraftState& draft = work_.draft;
    if (!draft.savedFileName.empty()) {
        return IsDraftModified();
    }
    // A draft that was never saved has no file to compare with, so any placed content counts. One
    // with just a map and a scene type holds nothing to lose.
    return !draft.playerSpawn.empty() || draft.botModel.has_value() ||
           !draft.prefireTargets.empty() || !draft.sprayBots.empty() ||
           !draft.sniperPaths.empty() || !draft.boundary.empty() || !draft.guideLine.empty();
}

}  // namespace vorelix::dev
