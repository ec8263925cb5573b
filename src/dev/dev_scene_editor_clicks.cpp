// DevSceneEditorModule: the HUD's clicks and what their bindings do. A click arrives inside the
// custom HUD service's message filter; it is checked, turned into one binding and run by a tick
// task on the next tick, which checks again that the HUD, the layout and the map are the ones
// clicked. Nothing runs inside the filter.

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_click_id.h"
#include "dev/kit/editor_text.h"
#include "engine/entities/entity_system.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "spray/shared/spray_mode_table.h"

namespace vorelix::dev {
namespace {

// Two clicks on one Prefire target row at most this far apart teleport to the target.
constexpr std::uint64_t kEditorClickDoubleWindowNs = 400'000'000;
// The menu tabs.
constexpr std::uint8_t kEditorClickCaptureTab = 0;
// Opened by the tab word "drafts". Entering the tab reloads its list, and officialLibraryView
// decides whether that list holds local drafts or the official scenes.
constexpr std::uint8_t kEditorClickLibraryTab = 1;
constexpr std::uint8_t kEditorClickModuleTab = 2;
// A plan row with this action blocks the whole batch in kApplyBatchSync and is shown as an error
// by kShowPlanRow, so the text must equal what the plan's rows carry.
constexpr std::string_view kEditorClickConflictAction = "CONFLICT";

// Bindings store their type as a number. Comparisons go through this cast, and ExecuteMenuBinding
// casts the number back before its switch.
constexpr std::uint8_t EditorClickTypeOf(MenuBindingType type) noexcept {
    return static_cast<std::uint8_t>(type);
}

constexpr std::uint8_t EditorClickKindOf(EditorActionKind kind) noexcept {
    return static_cast<std::uint8_t>(kind);
}

// The arguments are copied into the binding's own strings, because the binding runs a tick later,
// when the text it was built from may be gone. Confirmation and disabled reason keep their
// defaults unless the caller sets them.
MenuBinding EditorClickActionBinding(EditorActionKind kind,
                                     std::initializer_list<std::string_view> arguments = {}) {
    MenuBinding binding;
    binding.type = EditorClickTypeOf(MenuBindingType::kAction);
    binding.action.kind = EditorClickKindOf(kind);
    for (const std::string_view argument : arguments) {
        binding.action.arguments.emplace_back(argument);
    }
    return binding;
}

MenuBinding EditorClickTypeBinding(MenuBindingType type) {
    MenuBinding binding;
    binding.type = EditorClickTypeOf(type);
    return binding;
}

// The view points into `action`: it is stale once the action is moved or its arguments are
// replaced. An action without arguments gives an empty view.
std::string_view EditorClickFirstArgument(const EditorAction& action) noexcept {
    return action.arguments.empty() ? std::string_view() : std::string_view(action.arguments[0]);
}

}  // namespace

// Runs inside the message filter, so it only checks, maps and schedules. A refused click returns
// without feedback; an exception becomes the general failure line through ReportMenuClickFailure,
// since none may leave this noexcept method.
void DevSceneEditorModule::HandleEditorMenuClick(const ui::CustomHudClick& click) noexcept {
    if (!OnGameThread() || !enabled_ || !(active_ || trySession_.has_value()) || !hud_.hudOpen) {
        return;
    }
    const std::optional<players::PlayerRef> player = HudPlayer();
    // The click must come from the slot the HUD belongs to and carry the handle of the HUD that is
    // up now; a late click on an earlier HUD fails the handle test.
    if (!player.has_value() || player->slot != click.slot || click.handle != hud_.hudHandle) {
        return;
    }
    try {
        const std::string_view id = click.buttonId;
        // While a library request is pending, closing the menu is the one click let through, so
        // nothing changes the draft or the lists under the request from here.
        if (!library_.pendingRequestId.empty() && id != kEditorClickClose) {
            return;
        }
        // These three buttons act on the open draft, not on the official scene the list shows, so
        // they are refused in that view.
        if (hud_.menuTab == kEditorClickLibraryTab && library_.officialLibraryView &&
            (id == kEditorClickSave || id == kEditorClickTry || id == kEditorClickUndo)) {
            return;
        }
        // A shown sync plan narrows the menu to closing, paging, the action slots and ids with the
        // row prefix. Tabs, saving and the other fixed buttons stay blocked until the plan is
        // dropped, for example by kCancelBatchSync.
        if (library_.planResult.has_value() && id != kEditorClickClose && id != kEditorClickPrev &&
            id != kEditorClickNext && !id.starts_with(kEditorClickActionPrefix) &&
            !id.starts_with(kEditorClickRowPrefix)) {
            return;
        }
        // The slot is resolved now and its binding copied, so a render between the click and the
        // next tick cannot change what the click means. No value means the click is dropped before
        // it can disturb a pending double click.
        std::optional<MenuBinding> binding = MapEditorMenuClick(id);
        if (!binding.has_value()) {
            return;
        }
        // A Prefire target row clicked twice in a short time teleports to the target; the
        // first click's select, when it has not run yet, is cancelled.
        const bool targetRow = binding->type == EditorClickTypeOf(MenuBindingType::kSelectRow) &&
                               IsPrefireScene(work_.draft.sceneType) &&
                               hud_.menuTab == kEditorClickCaptureTab && !trySession_.has_value() &&
                               !clicks_.pendingConfirmation.has_value() &&
                               ParseTargetNumber(binding->argument).has_value();
        if (targetRow) {
            const auto now = static_cast<std::uint64_t>(os::SteadyNowNs());
            // Both the row and the time must match, and the window's end counts. Clicks on one row
            // at 1.000 s and 1.350 s are 350 ms apart and teleport; at 1.000 s and 1.500 s the
            // second only starts a new pair. The unsigned subtraction relies on the steady clock
            // not running backwards.
            if (clicks_.lastClickLabel == binding->argument &&
                now - clicks_.lastClickTime <= kEditorClickDoubleWindowNs) {
                // Besides cancelling the first click's select, this clears the remembered row, so
                // a quick third click starts a new pair instead of teleporting again.
                CancelPendingClick();
                MenuBinding teleport =
                    EditorClickActionBinding(EditorActionKind::kGoToTarget, {binding->argument});
                teleport.argument = binding->argument;
                binding = std::move(teleport);
            } else {
                // The cancel comes first because it also clears the label and the time; after the
                // two assignments it would wipe the click just remembered.
                CancelPendingClick();
                clicks_.lastClickLabel = binding->argument;
                clicks_.lastClickTime = now;
            }
        } else {
            // A click on anything else ends the pair: a select still waiting is cancelled and the
            // remembered row forgotten, so row, button, row is not a double click.
            CancelPendingClick();
        }
        // The task owns copies of all it needs. The handle and both generations are what
        // RunDeferredMenuClick compares with the state a tick later.
        DeferredMenuClick deferred{*player,
                                   click.handle,
                                   click.mapGeneration,
                                   hud_.hudGeneration,
                                   std::string(id),
                                   std::move(*binding),
                                   targetRow};
        const std::uint64_t task = menuScope_.TickTasks().ScheduleAfterTicksQueued(
            1, [this, deferred = std::move(deferred)] { RunDeferredMenuClick(deferred); });
        // Only a target row's task is remembered, so only its select can be cancelled by a later
        // click; every other accepted click stays scheduled.
        if (targetRow) {
            clicks_.pendingClickTask = task;
        }
    } catch (...) {
        ReportMenuClickFailure();
    }
}

// Turns a button id into a binding without changing any state. No value drops the click. An empty
// binding still reaches the task, which handles navigation by id and ignores the binding. A
// binding with a disabledReason also goes through, so that ExecuteMenuBinding can show the reason
// instead of leaving the button mute.
std::optional<MenuBinding> DevSceneEditorModule::MapEditorMenuClick(std::string_view id) const {
    const bool noTry = !trySession_.has_value();
    const bool captureTab = hud_.menuTab == kEditorClickCaptureTab;
    const bool noConfirmation = !clicks_.pendingConfirmation.has_value();
    const EditorSceneType type = work_.draft.sceneType;
    const bool sceneChosen = type != EditorSceneType::kNone;
    const EditorMenuBindings& slots = clicks_.bindings;

    // The three ids up to the slot parser are tested by their full text first, each with its own
    // conditions. None of them is accepted during a try or while a confirmation waits.
    if (id == kEditorClickUpdateOfficial) {
        if (!projectToolsEnabled_ || !noTry || !captureTab || !noConfirmation) {
            return std::nullopt;
        }
        MenuBinding binding = EditorClickTypeBinding(MenuBindingType::kUpdateOfficial);
        // A draft without a saved file has no name to import, so the button answers with a reason
        // rather than running.
        if (work_.draft.savedFileName.empty()) {
            binding.disabledReason = Localize(kMenuSaveFirstText);
        }
        return binding;
    }
    if (id == kEditorClickNewScene) {
        if (!noTry || !sceneChosen || !noConfirmation) {
            return std::nullopt;
        }
        return EditorClickTypeBinding(MenuBindingType::kNewScene);
    }
    if (id == kEditorClickGeometryTools) {
        if (!noTry || !noConfirmation) {
            return std::nullopt;
        }
        return EditorClickTypeBinding(MenuBindingType::kGeometryTools);
    }
    // Ids of numbered slots are split into a kind and an index. The index then picks the binding
    // stored for that slot; ids without a slot come back as kFixed and are compared by text below.
    const EditorClickId slot = ParseEditorClickId(id);
    switch (slot.kind) {
        case EditorClickKind::kBadSlot:
            return std::nullopt;
        case EditorClickKind::kGeometry:
            if (!noTry || !captureTab || !hud_.geometryToolsShown || !noConfirmation) {
                return std::nullopt;
            }
            // Here and in the slot cases below, at() throws on an index outside the array; the
            // catch in HandleEditorMenuClick turns that into the failure line.
            return slots.geometryBindings.at(slot.index);
        case EditorClickKind::kRowDelete:
            return slots.rowDeleteBindings.at(slot.index);
        case EditorClickKind::kRowInsert:
            if (!noTry || !captureTab || !IsPrefireScene(type) || !noConfirmation) {
                return std::nullopt;
            }
            return slots.rowInsertBindings.at(slot.index);
        // Each row holds two move bindings, up at 0 and down at 1: "down" on row index 3 takes
        // rowMoveBindings[3][1]. Moving is offered for Prefire and Spray scenes but not for Sniper
        // ones.
        case EditorClickKind::kRowUp:
        case EditorClickKind::kRowDown:
            if (!noTry || !captureTab ||
                (type != EditorSceneType::kPrefire && type != EditorSceneType::kSpray) ||
                !noConfirmation) {
                return std::nullopt;
            }
            return slots.rowMoveBindings.at(slot.index)
                .at(slot.kind == EditorClickKind::kRowUp ? 0 : 1);
        // Action slots, rows and row deletion are not gated here by tab, try or confirmation. What
        // they do rests on the stored binding and on the checks made when it runs.
        case EditorClickKind::kAction:
            return slots.actionBindings.at(slot.index);
        case EditorClickKind::kRow:
            return slots.rowBindings.at(slot.index);
        case EditorClickKind::kFixed:
            break;
    }
    if (id == kEditorClickModelAuto || id == kEditorClickModelT || id == kEditorClickModelCt) {
        if (!noTry || !captureTab || !sceneChosen || !noConfirmation) {
            return std::nullopt;
        }
        // The executor takes ".t" and ".ct" for a team's model and ".botmodel" only for "auto".
        if (id == kEditorClickModelAuto) {
            return EditorClickActionBinding(EditorActionKind::kBotModel, {"auto"});
        }
        return EditorClickActionBinding(id == kEditorClickModelT ? EditorActionKind::kT
                                                                 : EditorActionKind::kCt);
    }
    if (id == kEditorClickSave) {
        MenuBinding binding = EditorClickActionBinding(EditorActionKind::kSave);
        if (!sceneChosen) {
            binding.disabledReason = Localize(kNoSceneTypeText);
        }
        return binding;
    }
    if (id == kEditorClickTry) {
        MenuBinding binding = EditorClickActionBinding(EditorActionKind::kTry);
        if (work_.draft.savedFileName.empty()) {
            binding.disabledReason = Localize(kMenuSaveFirstText);
        }
        return binding;
    }
    if (id == kEditorClickUndo) {
        return EditorClickActionBinding(EditorActionKind::kUndo);
    }
    if (id == kEditorClickMouseTools) {
        return EditorClickTypeBinding(MenuBindingType::kMouseTools);
    }
    // Confirming replays the parked binding with its flag cleared; with the flag still set,
    // ExecuteMenuBinding would park it again and the question would never end. The parked copy is
    // dropped later, by the task, as this method is const.
    if (id == kEditorClickConfirm) {
        if (!clicks_.pendingConfirmation.has_value()) {
            return MenuBinding{};
        }
        MenuBinding binding = *clicks_.pendingConfirmation;
        binding.requiresConfirmation = false;
        return binding;
    }
    // Navigation ids are the task's; any other id runs the default binding, which does nothing.
    return MenuBinding{};
}

// Second half of a click, one tick later. It repeats the state checks, finds the player again,
// then handles navigation by id and hands everything else to ExecuteMenuBinding. Exceptions end
// here as the general failure line.
void DevSceneEditorModule::RunDeferredMenuClick(const DeferredMenuClick& click) {
    // In the tick between, the HUD may have been folded or replaced or the map changed. A mismatch
    // drops the click silently, because its binding was made for a state that no longer holds.
    if (hud_.hudGeneration != click.hudGeneration || hud_.hudHandle != click.handle ||
        CurrentMapGeneration() != click.mapGeneration || !hud_.hudOpen ||
        !(active_ || trySession_.has_value())) {
        return;
    }
    // The remembered task is the one running now. Forgetting its number keeps a later
    // CancelPendingClick from cancelling a task that has already run.
    if (click.kept) {
        clicks_.pendingClickTask = 0;
    }
    // The player captured at the click is resolved again by identity, since the slot may have been
    // left or taken by someone else meanwhile. Without the service, a valid slot or the game
    // thread it stays empty.
    std::optional<players::PlayerRef> player;
    if (services_.players != nullptr && players::IsPlayerSlot(click.player.slot) &&
        OnGameThread()) {
        std::string error;
        player = services_.players->ResolvePlayerObject(players::IdentityOf(click.player), error);
    }
    // The empty test must come first: it also proves that services_.players is not null before
    // IsBot is called. A player who is gone or a bot cannot keep the HUD, so it is closed.
    if (!player.has_value() || services_.players->IsBot(*player)) {
        CloseEditorHud();
        return;
    }
    try {
        const std::string_view id = click.id;
        const bool noTry = !trySession_.has_value();
        if (id == kEditorClickClose) {
            SetHudFolded();
        } else if (id == kEditorClickCancel) {
            clicks_.pendingConfirmation.reset();
            RenderMenu();
        } else if (id == kEditorClickLibraryLocal || id == kEditorClickLibraryOfficial) {
            const bool official = id == kEditorClickLibraryOfficial;
            // Both library buttons work only on the library tab and outside a try; the official
            // view also needs the project tools.
            if (!noTry || hud_.menuTab != kEditorClickLibraryTab ||
                (official && !projectToolsEnabled_)) {
                return;
            }
            // The view must be switched before ReloadLibraryList, which reads it to choose the
            // list. The page returns to the first, as the old number belonged to the other list.
            library_.officialLibraryView = official;
            hud_.menuPage = 0;
            clicks_.pendingConfirmation.reset();
            ReloadLibraryList();
            RenderMenu();
        } else if (id.starts_with(kEditorClickTabPrefix)) {
            if (!noTry) {
                return;
            }
            const std::string_view word = id.substr(kEditorClickTabPrefix.size());
            std::uint8_t tab = 0;
            if (word == "capture") {
                tab = kEditorClickCaptureTab;
            } else if (word == "drafts") {
                tab = kEditorClickLibraryTab;
            } else if (word == "settings") {
                tab = kEditorClickModuleTab;
            } else {
                return;
            }
            // Everything opened or waiting on the old tab is dropped. A confirmation left behind
            // would otherwise be answered from a tab that does not show what it asks about.
            hud_.menuTab = tab;
            hud_.menuPage = 0;
            hud_.datasetChooserOpen = false;
            hud_.mouseToolsShown = false;
            clicks_.pendingPreviewChoice.reset();
            clicks_.pendingConfirmation.reset();
            if (tab == kEditorClickLibraryTab) {
                ReloadLibraryList();
            }
            RenderMenu();
        } else if (id == kEditorClickPrev) {
            // The page is unsigned, so stepping back from page 0 would wrap to a huge number;
            // there the click only renders again.
            if (hud_.menuPage != 0) {
                --hud_.menuPage;
            }
            RenderMenu();
        } else if (id == kEditorClickNext) {
            // The render clamps the page to the list's last one.
            if (hud_.menuPage != UINT64_MAX) {
                // At the largest value the increment would wrap to page 0, so the page stays put
                // instead.
                ++hud_.menuPage;
            }
            RenderMenu();
        } else {
            // The binding to run was copied when the click was mapped, so the parked one can go
            // before it is executed.
            if (id == kEditorClickConfirm) {
                clicks_.pendingConfirmation.reset();
            }
            ExecuteMenuBinding(click.binding, *player);
        }
    } catch (...) {
        ReportMenuClickFailure();
    }
}

// The gates run in a fixed order: project tools, disabled reason, choice of a try mode, the
// open-draft shortcut, confirmation. Only then does the switch act. A case that breaks gets the
// final RenderMenu; one that returns has changed nothing to show or leaves the rendering to the
// method it called.
void DevSceneEditorModule::ExecuteMenuBinding(const MenuBinding& binding,
                                              const players::PlayerRef& player) {
    const auto type = static_cast<MenuBindingType>(binding.type);
    // The test is a numeric range, so it depends on the order of the enumerators: a type placed
    // between these two is refused without project tools, and one moved outside them is not.
    if (binding.type >= EditorClickTypeOf(MenuBindingType::kExtractOfficial) &&
        binding.type <= EditorClickTypeOf(MenuBindingType::kApplyBatchSync) &&
        !projectToolsEnabled_) {
        ShowMenuError(Localize(kProjectToolsUnavailableText));
        RenderMenu();
        return;
    }
    if (!binding.disabledReason.empty()) {
        ShowMenuError(binding.disabledReason);
        RenderMenu();
        return;
    }
    const bool tries = type == MenuBindingType::kPreviewOfficial ||
                       (type == MenuBindingType::kAction &&
                        binding.action.kind == EditorClickKindOf(EditorActionKind::kTry));
    // The two-mode dataset does not say which mode to try, so the binding is parked in
    // pendingPreviewChoice and the menu drawn again. AnswerPreviewChoice runs it once a mode is
    // picked. A recording, a replay waiting or a geometry capture must be finished first.
    if (tries && !trySession_.has_value() &&
        CurrentSprayDatasetName() ==
            spray::SprayDatasetName(spray::SprayDataset::kNoviceBeginner)) {
        // The author first chooses the mode the two-mode dataset is tried in.
        if (recording_.recording.has_value() || recording_.pendingReplay.has_value() ||
            geometry_.geometryCapture != kNoGeometryCapture) {
            ShowMenuError(Localize(kMenuFinishCaptureText));
        } else {
            clicks_.pendingPreviewChoice = binding;
            hud_.feedbackLine.clear();
            hud_.feedbackIsError = false;
        }
        RenderMenu();
        return;
    }
    // Extracting a scene whose draft is already open would only replace the draft with itself. The
    // shortcut links the draft to that scene and shows the capture tab, before the confirmation
    // gate, so unsaved edits stay and no question is asked.
    if (type == MenuBindingType::kExtractOfficial) {
        for (const LibrarySceneRow& row : library_.libraryScenes) {
            if (row.id == binding.argument && !row.draftId.empty() &&
                row.draftId == work_.draft.savedFileName) {
                // That scene is the open draft already.
                work_.draft.originId = row.id;
                work_.draft.originName = row.name;
                hud_.menuTab = kEditorClickCaptureTab;
                RenderMenu();
                return;
            }
        }
    }
    // Deleting a draft file asks whenever the binding wants confirmation, even with nothing
    // unsaved. Other bindings with the flag ask only when there is unsaved work to lose. The
    // confirmed copy comes back with the flag cleared and passes.
    if (binding.requiresConfirmation &&
        (type == MenuBindingType::kDeleteLocalDraft || HoldsUnsavedWork())) {
        clicks_.pendingConfirmation = binding;
        RenderMenu();
        return;
    }
    // Any binding that gets this far replaces whatever question was still waiting.
    clicks_.pendingConfirmation.reset();
    EditorAction action = binding.action;
    const std::string& argument = binding.argument;
    std::string error;
    switch (type) {
        case MenuBindingType::kNone:
            return;
        case MenuBindingType::kAction:
            RunMenuBindingAction(binding, std::move(action), player);
            return;
        case MenuBindingType::kSelectRow:
            // Selecting a Sniper path also loads its settings into the menu's defaults, so the
            // path buttons start from what the path has. A path stores its movement as "points"
            // while the command and the menu say "point"; any other stored value becomes "replay".
            if (IsSniperScene(work_.draft.sceneType)) {
                const DraftSniperPath* path = FindDraftPath(work_.draft, argument);
                if (path == nullptr) {
                    return;
                }
                work_.selectedPathId = path->id;
                work_.defaultPathMode = path->mode;
                work_.defaultPathMovement = path->movement == "points" ? "point" : "replay";
                work_.defaultPathTrace = path->trace;
            }
            work_.selection = argument;
            break;
        case MenuBindingType::kLibraryRow:
            (library_.officialLibraryView ? library_.selectedLibraryScene
                                          : hud_.selectedLocalDraft) = argument;
            break;
        case MenuBindingType::kReloadLibrary:
            ReloadLibraryList();
            break;
        case MenuBindingType::kDeleteLocalDraft:
            if (!DeleteDraft(argument, error)) {
                ShowMenuError(error);
            }
            break;
        case MenuBindingType::kPathMode:
            if (argument != "cross" && argument != "duel") {
                return;
            }
            work_.defaultPathMode = argument;
            // A trace belongs to duel paths only. Clearing it here means that switching from duel
            // to cross and back leaves the trace off.
            if (argument == "cross") {
                work_.defaultPathTrace = false;
            }
            break;
        case MenuBindingType::kPathMovement:
            if (argument != "point" && argument != "replay") {
                return;
            }
            work_.defaultPathMovement = argument;
            break;
        case MenuBindingType::kTraceToggle:
            if (work_.defaultPathMode == "duel") {
                work_.defaultPathTrace = !work_.defaultPathTrace;
            }
            break;
        case MenuBindingType::kCreatePath:
            RunMenuPathBinding(NextFreePathId(), false, player);
            return;
        // Applying sends the menu's current choices to the path. Resetting first copies the path's
        // own settings back into the menu, so changes made there but not applied are discarded,
        // and then sends them with the reset flag.
        case MenuBindingType::kApplyPath:
        case MenuBindingType::kResetPath: {
            const DraftSniperPath* path = FindDraftPath(work_.draft, argument);
            if (path == nullptr) {
                return;
            }
            const bool reset = type == MenuBindingType::kResetPath;
            if (reset) {
                work_.defaultPathMode = path->mode;
                work_.defaultPathMovement = path->movement == "points" ? "point" : "replay";
                work_.defaultPathTrace = path->trace;
            }
            RunMenuPathBinding(path->id, reset, player);
            return;
        }
        case MenuBindingType::kReturnFromTry:
            SetHudFolded();
            static_cast<void>(ExecuteEditorAction(
                EditorAction{EditorClickKindOf(EditorActionKind::kEdit), {"resume"}}, player,
                error));
            return;
        case MenuBindingType::kMouseTools:
            hud_.mouseToolsShown = !hud_.mouseToolsShown;
            break;
        case MenuBindingType::kNewScene:
            static_cast<void>(ExecuteEditorAction(
                EditorAction{EditorClickKindOf(EditorActionKind::kEdit), {"new"}}, player, error));
            return;
        case MenuBindingType::kGeometryTools:
            if (!IsPrefireScene(work_.draft.sceneType) && !IsSniperScene(work_.draft.sceneType)) {
                return;
            }
            hud_.geometryToolsShown = !hud_.geometryToolsShown;
            break;
        case MenuBindingType::kExtractOfficial:
        case MenuBindingType::kPreviewOfficial:
            if (!RequestAuthoring(type == MenuBindingType::kExtractOfficial ? "extract" : "preview",
                                  argument, error)) {
                ShowMenuError(error);
            }
            break;
        case MenuBindingType::kUpdateOfficial: {
            if (work_.draft.savedFileName.empty()) {
                return;
            }
            // The import request carries only a file name, not the draft itself, so the edits must
            // be written first. A failed save stops here and no outdated file is requested.
            if (!ExecuteEditorAction(EditorAction{EditorClickKindOf(EditorActionKind::kSave), {}},
                                     player, error)) {
                return;
            }
            // Read after the save, so the request uses the name the draft has at that point.
            const std::string scene = work_.draft.savedFileName;
            if (!RequestAuthoring("import", scene, error)) {
                ShowMenuError(error);
            }
            break;
        }
        case MenuBindingType::kSyncLocalDraft:
            // Only the open draft can have edits that its file lacks. Any other draft, or an
            // unchanged open one, is requested as it stands on disk.
            if (argument == work_.draft.savedFileName && IsDraftModified() &&
                !ExecuteEditorAction(EditorAction{EditorClickKindOf(EditorActionKind::kSave), {}},
                                     player, error)) {
                return;
            }
            if (!RequestAuthoring("import", argument, error)) {
                ShowMenuError(error);
            }
            break;
        case MenuBindingType::kPlanBatchSync:
            if (!RequestAuthoring("plan", {}, error)) {
                ShowMenuError(error);
            }
            break;
        case MenuBindingType::kApplyBatchSync: {
            if (!library_.planResult.has_value()) {
                return;
            }
            // One conflicting row refuses the batch as a whole; the rows without conflict are not
            // applied on their own.
            for (const SyncPlanRow& row : library_.planResult->rows) {
                if (row.action == kEditorClickConflictAction) {
                    return;
                }
            }
            if (!RequestAuthoring("batch", {}, error)) {
                ShowMenuError(error);
            }
            break;
        }
        case MenuBindingType::kCancelBatchSync:
            library_.planResult.reset();
            hud_.menuPage = 0;
            hud_.feedbackLine.clear();
            hud_.feedbackIsError = false;
            break;
        case MenuBindingType::kShowPlanRow: {
            // The argument is a 0-based index into the plan's rows: with three rows "2" is the
            // last one accepted and "3" is refused, as is text that is no number or a click after
            // the plan was dropped.
            const std::optional<std::uint64_t> index = ParseEditorNumber(argument);
            if (!library_.planResult.has_value() || !index.has_value() ||
                *index >= library_.planResult->rows.size()) {
                return;
            }
            const SyncPlanRow& row = library_.planResult->rows[*index];
            std::string line = row.source;
            if (!row.target.empty()) {
                line += " \xE2\x86\x92 ";
                line += row.target;
            }
            if (!row.message.empty()) {
                line += '\n';
                line += row.message;
            }
            hud_.feedbackLine = std::move(line);
            hud_.feedbackIsError = row.action == kEditorClickConflictAction;
            break;
        }
        case MenuBindingType::kDatasetChooser:
            clicks_.pendingPreviewChoice.reset();
            hud_.datasetChooserOpen = !hud_.datasetChooserOpen;
            break;
        case MenuBindingType::kChooseDataset: {
            const std::optional<spray::SprayMode> mode = spray::FindSprayModeByName(argument);
            if (!mode.has_value()) {
                return;
            }
            // A Spray draft changes its dataset in place. Any other draft type goes through the
            // edit command with "spray" and the dataset's name. The menu moves to the capture tab
            // only on success; on failure the chooser stays open beside the error.
            const bool chosen =
                work_.draft.sceneType == EditorSceneType::kSpray
                    ? SelectSprayDataset(static_cast<std::uint8_t>(*mode), error)
                    : ExecuteEditorAction(EditorAction{EditorClickKindOf(EditorActionKind::kEdit),
                                                       {"spray", argument}},
                                          player, error);
            if (chosen) {
                hud_.datasetChooserOpen = false;
                hud_.menuTab = kEditorClickCaptureTab;
                hud_.menuPage = 0;
            } else {
                ShowMenuError(error);
            }
            break;
        }
        case MenuBindingType::kChoosePreviewMode:
            AnswerPreviewChoice(argument, player);
            return;
        case MenuBindingType::kCancelPreviewChoice:
            clicks_.pendingPreviewChoice.reset();
            break;
        default:
            return;
    }
    RenderMenu();
}

// Task number 0 means that no select is waiting. The remembered row and time are cleared either
// way, so after this call the next click on a target row counts as a first one.
void DevSceneEditorModule::CancelPendingClick() noexcept {
    if (clicks_.pendingClickTask != 0) {
        static_cast<void>(menuScope_.TickTasks().Cancel(clicks_.pendingClickTask));
        clicks_.pendingClickTask = 0;
    }
    clicks_.lastClickLabel.clear();
    clicks_.lastClickTime = 0;
}

// Without an entity system there is no generation. The empty result differs from every real
// number, so a check against a captured generation fails and the deferred work is dropped.
std::optional<std::uint64_t> DevSceneEditorModule::CurrentMapGeneration() const noexcept {
    if (services_.entitySystem == nullptr) {
        return std::nullopt;
    }
    return services_.entitySystem->MapGeneration();
}

// Fits a menu action to the command it stands for: the row's id becomes the command's argument,
// and captures wait until the menu is folded. Everything else goes straight to
// ExecuteEditorAction. During a try nothing runs, as these commands would change the draft being
// tried.
void DevSceneEditorModule::RunMenuBindingAction(const MenuBinding& binding, EditorAction action,
                                                const players::PlayerRef& player) {
    if (trySession_.has_value()) {
        return;
    }
    const auto kind = static_cast<EditorActionKind>(action.kind);
    const std::string_view first = EditorClickFirstArgument(action);
    const DraftState& draft = work_.draft;
    if (IsSniperScene(draft.sceneType) && kind == EditorActionKind::kRecord && first == "start") {
        // A replay is recorded for the selected path, which must move by one.
        const DraftSniperPath* path = FindDraftPath(draft, work_.selection);
        if (path == nullptr || path->movement != "replay") {
            return;
        }
        // The recording takes its path from selectedPathId, while the menu marks a row in
        // `selection`; the two are brought together before the start.
        work_.selectedPathId = path->id;
    }
    // A binding without a row argument keeps the arguments it came with. With one, the item is
    // looked up again, because the row may have gone from the draft since the menu was drawn.
    if ((kind == EditorActionKind::kDel || kind == EditorActionKind::kInsert) &&
        !binding.argument.empty()) {
        // The row's item by the name the command takes: a path id, a 1-based position.
        std::string item;
        switch (draft.sceneType) {
            case EditorSceneType::kSniper:
                if (FindDraftPath(draft, binding.argument) == nullptr) {
                    return;
                }
                item = binding.argument;
                break;
            case EditorSceneType::kSpray: {
                // The command counts groups from 1. With groups a, b and c, the argument "b" stops
                // the loop at position 1 and sends "2"; an id not found runs to the end and sends
                // nothing.
                std::size_t position = 0;
                while (position < draft.sprayBots.size() &&
                       draft.sprayBots[position].id != binding.argument) {
                    ++position;
                }
                if (position == draft.sprayBots.size()) {
                    return;
                }
                item = std::to_string(position + 1);
                break;
            }
            case EditorSceneType::kPrefire: {
                const std::optional<std::size_t> position = ParseTargetNumber(binding.argument);
                if (!position.has_value()) {
                    return;
                }
                // The parsed target number counts from 0 and the command from 1, so 4 is sent as
                // "5".
                item = std::to_string(*position + 1);
                break;
            }
            case EditorSceneType::kNone:
                return;
        }
        // This replaces the text `first` points to. The test below is still sound: it reads
        // `first` only for kRecord, which never enters this block.
        action.arguments.assign(1, std::move(item));
    }
    if ((kind == EditorActionKind::kRecord && first == "start") ||
        kind == EditorActionKind::kBoundStart || kind == EditorActionKind::kLineStart) {
        // A capture listens while the menu is folded: fold now, start on the next tick.
        SetHudFolded();
        const std::optional<std::uint64_t> generation = CurrentMapGeneration();
        if (!generation.has_value()) {
            return;
        }
        // Read after the fold, so a generation that folding itself changes does not void the
        // start; only a later change does.
        const std::uint64_t hudGeneration = hud_.hudGeneration;
        static_cast<void>(menuScope_.TickTasks().ScheduleAfterTicksQueued(
            1,
            [this, player, mapGeneration = *generation, hudGeneration, action = std::move(action)] {
                RunDeferredCaptureStart(player, mapGeneration, hudGeneration, action);
            }));
        return;
    }
    std::string error;
    static_cast<void>(ExecuteEditorAction(action, player, error));
}

// The reverse of the click's check: the HUD must still exist but be folded, because the player may
// have opened the menu again in the tick between. The same owner must still be editing on the same
// map, or nothing starts.
void DevSceneEditorModule::RunDeferredCaptureStart(const players::PlayerRef& player,
                                                   std::uint64_t mapGeneration,
                                                   std::uint64_t hudGeneration,
                                                   const EditorAction& action) {
    if (hud_.hudGeneration != hudGeneration || CurrentMapGeneration() != mapGeneration ||
        !active_ || !owner_.has_value() || !(*owner_ == player) || hud_.hudOpen ||
        hud_.hudHandle == kNoEditorHud || services_.players == nullptr) {
        return;
    }
    try {
        std::string error;
        const std::optional<players::PlayerRef> owner =
            services_.players->ResolvePlayerObject(players::IdentityOf(*owner_), error);
        if (!owner.has_value()) {
            return;
        }
        static_cast<void>(ExecuteEditorAction(action, *owner, error));
    } catch (const std::exception&) {
        // Out of memory for the start: the menu stays folded and nothing captures.
    }
}

// Builds the path command as id, mode, movement and then flags. Path "a" as a traced duel by
// replay gives "a", "duel", "replay", "--trace". Creating, applying and resetting a path all come
// through here.
void DevSceneEditorModule::RunMenuPathBinding(const std::string& id, bool reset,
                                              const players::PlayerRef& player) {
    EditorAction action;
    action.kind = EditorClickKindOf(EditorActionKind::kPath);
    action.arguments = {id, work_.defaultPathMode, work_.defaultPathMovement};
    if (work_.defaultPathTrace && work_.defaultPathMode == "duel") {
        action.arguments.emplace_back("--trace");
    }
    if (reset) {
        action.arguments.emplace_back("--reset");
    }
    std::string error;
    // The path becomes the selected row only when the command succeeded; a refused creation must
    // not leave the selection on an id that does not exist.
    if (ExecuteEditorAction(action, player, error)) {
        work_.selection = id;
    }
    RenderMenu();
}

// Answers the question ExecuteMenuBinding parked. Only the dataset's two modes count, and the
// binding must still be waiting with that dataset still current; otherwise the answer is ignored.
void DevSceneEditorModule::AnswerPreviewChoice(std::string_view modeName,
                                               const players::PlayerRef& player) {
    const std::optional<spray::SprayMode> mode = spray::FindSprayModeByName(modeName);
    if (!mode.has_value() ||
        (*mode != spray::SprayMode::kNovice && *mode != spray::SprayMode::kBeginner) ||
        !clicks_.pendingPreviewChoice.has_value() ||
        CurrentSprayDatasetName() !=
            spray::SprayDatasetName(spray::SprayDataset::kNoviceBeginner)) {
        return;
    }
    // Moving the value out does not empty the optional, so it is reset explicitly; without that
    // the menu would still see a choice waiting.
    const MenuBinding waiting = std::move(*clicks_.pendingPreviewChoice);
    clicks_.pendingPreviewChoice.reset();
    const auto modeId = static_cast<std::uint8_t>(*mode);
    work_.draft.sprayModeId = modeId;
    // The undo snapshots take the mode too, so undoing an edit after the try does not bring back
    // the mode from before the answer.
    for (UndoSnapshot& snapshot : work_.undoStack) {
        snapshot.draft.sprayModeId = modeId;
    }
    std::string error;
    // The waiting binding is run directly. ExecuteMenuBinding parks a try by its dataset, not by
    // whether a mode was chosen, so sending it back there could raise the same question again.
    if (waiting.type == EditorClickTypeOf(MenuBindingType::kPreviewOfficial)) {
        if (!RequestAuthoring("preview", waiting.argument, error)) {
            ShowMenuError(error);
        }
        RenderMenu();
        return;
    }
    static_cast<void>(ExecuteEditorAction(waiting.action, player, error));
}

// Fills the list for the current view: the official one through an authoring request, the local
// one from the saved drafts. It does not render; each caller does that after setting the rest of
// the menu state.
void DevSceneEditorModule::ReloadLibraryList() {
    std::string error;
    const bool loaded = library_.officialLibraryView ? RequestAuthoring("list", {}, error)
                                                     : RefreshDraftList(error);
    if (!loaded) {
        ShowMenuError(error);
    }
}

// Called from catch blocks, possibly with memory exhausted, so building the text may fail as well.
// Then the line is emptied, which needs no memory, and the error mark is still set.
void DevSceneEditorModule::ReportMenuClickFailure() noexcept {
    try {
        hud_.feedbackLine = Localize(kMenuActionFailedText);
    } catch (...) {
        hud_.feedbackLine.clear();
    }
    hud_.feedbackIsError = true;
    RenderMenu();
}

// Command errors may carry chat color tags, which are removed for the HUD line. Only the state is
// set; the caller has to render.
void DevSceneEditorModule::ShowMenuError(std::string_view error) {
    hud_.feedbackLine = StripColorTags(error);
    hud_.feedbackIsError = true;
}

}  // namespace vorelix::dev
