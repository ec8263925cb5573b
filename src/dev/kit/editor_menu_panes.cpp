// The menu's panes other than the capture tab: the try session, the Lv.1/Lv.2 preview choice, the
// Spray dataset chooser, the module tab and the library tab (its batch sync preview, the official
// scenes and the local drafts). Each pane writes its hint and list rows into the pane and its
// buttons into action group 1, so they fill "ActionLabel" 8 onward in the order added here.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "dev/kit/editor_menu_model.h"
#include "spray/shared/spray_mode_table.h"

namespace vorelix::dev {
namespace {

// The try session.
constexpr EditorText kMenuPanesPreviewReturnText{
    "editor.menu.previewReturn",
    "Return to the original in-memory draft. The scene being tried does not replace it."};
// Same English fallback as kMenuCancelText but a key of its own, so a locale can word the two
// differently.
constexpr EditorText kMenuPanesResumeText{"editor.menu.resume", "Return to editing"};

// The Lv.1/Lv.2 preview choice.
constexpr EditorText kMenuPanesTrySharedText{
    "editor.spray.tryShared",
    "Choose how to try this saved scene. Both modes use the same scene; unsaved edits are "
    "excluded."};
constexpr EditorText kMenuPanesTryNoviceText{"editor.spray.tryNovice", "Try Lv.1 \xC2\xB7 Novice"};
constexpr EditorText kMenuPanesTryBeginnerText{"editor.spray.tryBeginner",
                                               "Try Lv.2 \xC2\xB7 Beginner"};

// The Spray dataset chooser.
constexpr EditorText kMenuPanesChooseDatasetText{
    "editor.spray.choose",
    "Choose a scene dataset. Lv.1/Lv.2 share one entry with three Bots. Other datasets open a "
    "blank scene; save current edits first if you need them."};
constexpr EditorText kMenuPanesBackModulesText{"editor.spray.backModules", "Back to modules"};
// A dataset button reads the mode's own label, its name where no bundle holds one; in the order
// of the mode ids.

// The module tab.
constexpr EditorText kMenuPanesChooseTypeText{"editor.menu.chooseType",
                                              "Choose a training module to edit."};
constexpr EditorText kMenuPanesContinueEditingText{"editor.menu.continueEditing",
                                                   "Continue editing"};
// What "Continue editing" carries as its argument, so the menu can mark it.
constexpr std::string_view kMenuPanesContinueCurrent = "continue-current";

// The batch sync preview.
constexpr EditorText kMenuPanesSyncAddText{"editor.menu.syncAdd", "Add"};
// These labels serve twice: as the start of each plan row and as the names of the counts in the
// hint.
constexpr EditorText kMenuPanesSyncUpdateText{"editor.menu.syncUpdate", "Update"};
constexpr EditorText kMenuPanesSyncSkipText{"editor.menu.syncSkip", "Unchanged"};
constexpr EditorText kMenuPanesSyncDeleteReplayText{"editor.menu.syncDeleteReplay",
                                                    "Delete unused Replay"};
constexpr EditorText kMenuPanesSyncConflictText{"editor.menu.syncConflict", "Needs attention"};
constexpr EditorText kMenuPanesBatchConflictsText{
    "editor.menu.batchConflicts",
    "Resolve the listed problems, then preview again. Nothing has been written."};
constexpr EditorText kMenuPanesBatchNoChangesText{"editor.menu.batchNoChanges",
                                                  "There are no changes to sync."};
constexpr EditorText kMenuPanesBatchSavedOnlyText{
    "editor.menu.batchSavedOnly",
    "Sync saved drafts and remove unreferenced official Replays in this module and map. Unsaved "
    "edits are excluded."};
constexpr EditorText kMenuPanesApplyBatchSyncText{"editor.menu.applyBatchSync", "Confirm sync"};
constexpr EditorText kMenuPanesCancelBatchSyncText{"editor.menu.cancelBatchSync",
                                                   "Return to drafts"};

// The library tab without a plan.
constexpr EditorText kMenuPanesRefreshText{"editor.menu.refresh", "Refresh list"};
constexpr EditorText kMenuPanesOfficialScopeText{
    "editor.menu.officialScope",
    "Project data for this module and map. Try the selected scene or extract it for editing."};
constexpr EditorText kMenuPanesExtractedText{"editor.menu.extracted", "Local draft available"};
// Shown as the disabled reason of both official scene buttons while nothing in the list is
// selected.
constexpr EditorText kMenuPanesSelectOfficialText{"editor.menu.selectOfficial",
                                                  "Select an official scene first."};
constexpr EditorText kMenuPanesExtractOfficialText{"editor.menu.extractOfficial",
                                                   "Extract and edit selected"};
constexpr EditorText kMenuPanesContinueOfficialText{"editor.menu.continueOfficial",
                                                    "Continue editing draft"};
constexpr EditorText kMenuPanesTryOfficialText{"editor.menu.tryOfficial",
                                               "Try selected official scene"};
constexpr EditorText kMenuPanesDraftScopeText{
    "editor.menu.draftScope",
    "Only local drafts for the current module and map are listed. Select before loading or "
    "trying."};
constexpr EditorText kMenuPanesSelectDraftText{"editor.menu.selectDraft",
                                               "Select a local draft first."};
constexpr EditorText kMenuPanesLoadSelectedText{"editor.menu.loadSelected", "Load selected draft"};
constexpr EditorText kMenuPanesTrySelectedText{"editor.menu.trySelected",
                                               "Try selected saved scene"};
constexpr EditorText kMenuPanesSaveSyncSelectedText{"editor.menu.saveSyncSelected",
                                                    "Save and sync selected draft"};
constexpr EditorText kMenuPanesSyncSelectedText{"editor.menu.syncSelected", "Sync selected draft"};
constexpr EditorText kMenuPanesSprayBatchText{"editor.spray.batch",
                                              "Batch sync this dataset\xE2\x80\xA6"};
constexpr EditorText kMenuPanesPlanBatchSyncText{"editor.menu.planBatchSync",
                                                 "Batch sync this module / map\xE2\x80\xA6"};

// " → ": a space, U+2192 and a space.
constexpr std::string_view kMenuPanesArrow = " \xE2\x86\x92 ";

// The draft the view shows; an empty one when the view has none.
const DraftState& MenuPanesDraft(const EditorMenuView& view, const DraftState& empty) noexcept {
    // The result may refer to `empty`, so the caller has to keep that object alive for as long as
    // it uses the draft.
    return view.draft != nullptr ? *view.draft : empty;
}

// The batch sync preview: one row per plan row, its counts and status in the hint, and the
// confirm button refused with that status.
void BuildMenuPanesPlanView(const EditorMenuView& view, const EditorMenuFlags& flags,
                            const DraftState& draft, const SyncPlan& plan, EditorMenuPane& pane,
                            EditorActionGroup& group) {
    // The enumerators index both `labels` and `counts`, and kCounterCount sizes both arrays. A new
    // kind goes before kCounterCount, with its label at the same position.
    enum Counter : std::size_t { kAdd, kUpdate, kUnchanged, kDelete, kConflict, kCounterCount };
    const std::array<std::string, kCounterCount> labels{
        MenuText(view, kMenuPanesSyncAddText),      MenuText(view, kMenuPanesSyncUpdateText),
        MenuText(view, kMenuPanesSyncSkipText),     MenuText(view, kMenuPanesSyncDeleteReplayText),
        MenuText(view, kMenuPanesSyncConflictText),
    };
    std::array<std::size_t, kCounterCount> counts{};
    for (std::size_t i = 0; i < plan.rows.size(); ++i) {
        const SyncPlanRow& row = plan.rows[i];
        // Starting from kConflict means that an action other than the four spelled out below
        // counts as needing attention and so blocks the confirm button, instead of passing
        // unnoticed.
        Counter counter = kConflict;
        if (row.action == "ADD") {
            counter = kAdd;
        } else if (row.action == "UPDATE") {
            counter = kUpdate;
        } else if (row.action == "SKIP") {
            counter = kUnchanged;
        } else if (row.action == "DELETE_REPLAY") {
            counter = kDelete;
        }
        ++counts[counter];
        // With the English texts, an UPDATE row from "a" to "b" reads "Update · a → b".
        std::string text = labels[counter];
        text.append(kMenuSeparator).append(row.source);
        // An empty target, or one equal to the source, adds nothing, so the row shows a single
        // name.
        if (!row.target.empty() && row.target != row.source) {
            text.append(kMenuPanesArrow).append(row.target);
        }
        // The row's key is its index in plan.rows ("0", "1" and so on), not a name, so it only has
        // a meaning together with this same plan.
        pane.rows.push_back({std::to_string(i), std::move(text)});
    }

    // An empty status means the plan can be confirmed. The same string ends the hint and becomes
    // the button's disabled reason, so the two always agree.
    std::string status;
    // Conflicts are tested first: a plan of conflicts alone also has no adds, updates or deletes
    // and would otherwise read as having no changes.
    if (counts[kConflict] > 0) {
        status = MenuText(view, kMenuPanesBatchConflictsText);
    } else if (counts[kAdd] == 0 && counts[kUpdate] == 0 && counts[kDelete] == 0) {
        // Reached when every row is a SKIP, and also when the plan has no rows.
        status = MenuText(view, kMenuPanesBatchNoChangesText);
    }

    std::string& hint = pane.hint;
    hint = flags.moduleTitle;
    hint.append(" / ").append(draft.map).append("\n");
    hint.append(MenuText(view, kMenuPanesBatchSavedOnlyText)).append("\n");
    bool first = true;
    // kDelete is left out here because it gets the next line to itself. Two adds and one skip give
    // "Add: 2 · Update: 0 · Unchanged: 1 · Needs attention: 0", then "Delete unused Replay: 0".
    for (const Counter counter : {kAdd, kUpdate, kUnchanged, kConflict}) {
        if (!first) {
            hint.append(kMenuSeparator);
        }
        first = false;
        hint.append(labels[counter]).append(": ").append(std::to_string(counts[counter]));
    }
    hint.append("\n").append(labels[kDelete]).append(": ");
    hint.append(std::to_string(counts[kDelete]));
    if (!status.empty()) {
        hint.append("\n").append(status);
    }

    group.AddBinding(MenuText(view, kMenuPanesApplyBatchSyncText), MenuBindingType::kApplyBatchSync,
                     {}, status);
    // This button has no disabled reason, so a plan that cannot be confirmed can still be left.
    group.AddBinding(MenuText(view, kMenuPanesCancelBatchSyncText),
                     MenuBindingType::kCancelBatchSync);
}

// The official scenes of the library: extract (or continue) and try the selected one.
void BuildMenuPanesOfficialView(const EditorMenuView& view, EditorMenuPane& pane,
                                EditorActionGroup& group) {
    pane.hint = MenuText(view, kMenuPanesOfficialScopeText);
    // Points into view.libraryScenes and is used only within this call.
    const LibrarySceneRow* selected = nullptr;
    for (const LibrarySceneRow& scene : view.libraryScenes) {
        std::string text = scene.name;
        // A draftId that is not empty means the scene already has a local draft. It adds the note
        // to the row here and picks the first button's wording below.
        if (!scene.draftId.empty()) {
            text.append(kMenuSeparator).append(MenuText(view, kMenuPanesExtractedText));
        }
        pane.rows.push_back({scene.id, std::move(text)});
        // The selection counts only if its id is in the list. An id that is no longer listed
        // leaves `selected` null, and both buttons then carry the reason.
        if (selected == nullptr && scene.id == view.selectedLibraryScene) {
            selected = &scene;
        }
    }
    const std::string reason =
        selected == nullptr ? MenuText(view, kMenuPanesSelectOfficialText) : std::string();
    // Only the label depends on this. Extracting and continuing share the same binding type and
    // argument, so whatever handles the click has to tell the two cases apart.
    const bool extracted = selected != nullptr && !selected->draftId.empty();
    // The final true makes this button ask for confirmation; trying the scene below does not ask.
    group.AddBinding(
        MenuText(view, extracted ? kMenuPanesContinueOfficialText : kMenuPanesExtractOfficialText),
        MenuBindingType::kExtractOfficial, std::string(view.selectedLibraryScene), reason, true);
    group.AddBinding(MenuText(view, kMenuPanesTryOfficialText), MenuBindingType::kPreviewOfficial,
                     std::string(view.selectedLibraryScene), reason);
}

// The map's local drafts: load, try and (with the project tools) sync the selected one, or ask
// for a batch plan.
void BuildMenuPanesLocalView(const EditorMenuView& view, const DraftState& draft,
                             EditorMenuPane& pane, EditorActionGroup& group) {
    pane.hint = MenuText(view, kMenuPanesDraftScopeText);
    for (const LocalDraftRow& local : view.localDrafts) {
        // The "* " marks the file the current draft was saved to. A draft named "Mid" in
        // "mid.json" reads "* Mid · mid.json" when it is the current one.
        std::string text = local.fileName == draft.savedFileName ? "* " : "";
        text.append(local.displayName).append(kMenuSeparator).append(local.fileName);
        pane.rows.push_back({local.fileName, std::move(text)});
    }
    const std::string selected(view.selectedLocalDraft);
    // The reason depends only on whether the selection is empty, not on a search through the rows
    // as in the official view.
    const std::string reason =
        selected.empty() ? MenuText(view, kMenuPanesSelectDraftText) : std::string();
    // The file name travels in the action's arguments, while the binding's own argument stays
    // empty. Loading asks for confirmation, trying does not.
    group.AddAction(MenuText(view, kMenuPanesLoadSelectedText), EditorActionKind::kLoad, {selected},
                    {}, reason, true);
    group.AddAction(MenuText(view, kMenuPanesTrySelectedText), EditorActionKind::kTry, {selected},
                    {}, reason);
    // Returning here leaves out only the last two buttons, so the slots of those before them are
    // the same with and without the project tools.
    if (!view.projectToolsEnabled) {
        return;
    }
    // A draft that was never saved can have an empty savedFileName, which would equal an empty
    // selection; the first test rules that out. The result changes only the label, as the binding
    // is the same either way.
    const bool saveFirst =
        !selected.empty() && selected == draft.savedFileName && view.draftModified;
    group.AddBinding(
        MenuText(view, saveFirst ? kMenuPanesSaveSyncSelectedText : kMenuPanesSyncSelectedText),
        MenuBindingType::kSyncLocalDraft, selected, reason);
    // The wording follows the draft's scene type, but the binding type is the same. With no local
    // drafts there is nothing to plan, so the empty list text becomes the disabled reason.
    group.AddBinding(
        MenuText(view, draft.sceneType == EditorSceneType::kSpray ? kMenuPanesSprayBatchText
                                                                  : kMenuPanesPlanBatchSyncText),
        MenuBindingType::kPlanBatchSync, {},
        view.localDrafts.empty() ? MenuText(view, kMenuEmptyListText) : std::string());
}

}  // namespace

void BuildTryPane(const EditorMenuView& view, EditorMenuPane& pane, EditorActionGroup& group) {
    group.SetGroup(1);
    pane.hint = MenuText(view, kMenuPanesPreviewReturnText);
    // Adds a second line to the hint: a scene named "Mid" gives "Trying: Mid" in English.
    pane.hint.append("\n").append(MenuText(view, kMenuTryingText)).append(": ");
    pane.hint.append(view.tryDisplayName);
    group.AddBinding(MenuText(view, kMenuPanesResumeText), MenuBindingType::kReturnFromTry);
}

void BuildPreviewChoicePane(const EditorMenuView& view, EditorMenuPane& pane,
                            EditorActionGroup& group) {
    group.SetGroup(1);
    pane.hint = MenuText(view, kMenuPanesTrySharedText);
    // Both mode buttons have the same binding type, so the argument alone tells them apart. It is
    // a fixed mode name and must not be translated with the label.
    group.AddBinding(MenuText(view, kMenuPanesTryNoviceText), MenuBindingType::kChoosePreviewMode,
                     "novice");
    group.AddBinding(MenuText(view, kMenuPanesTryBeginnerText), MenuBindingType::kChoosePreviewMode,
                     "beginner");
    group.AddBinding(MenuText(view, kMenuCancelText), MenuBindingType::kCancelPreviewChoice);
}

void BuildDatasetChooserPane(const EditorMenuView& view, EditorMenuPane& pane,
                             EditorActionGroup& group) {
    group.SetGroup(1);
    // Declared before `draft` because `draft` may refer to it until the function ends.
    const DraftState empty;
    const DraftState& draft = MenuPanesDraft(view, empty);
    pane.hint = MenuText(view, kMenuPanesChooseDatasetText);
    // Empty unless the draft is a Spray draft: then every dataset but its own asks first.
    const std::string_view current = DraftSprayDatasetName(draft);
    // If the table has one row for each of the six modes named in kMenuSprayModeTexts, this uses
    // six slots: five entries and the skipped one. The back button takes the seventh, so one of
    // the group's eight is left.
    for (const spray::SprayModeDefinition& row : spray::SprayModeTable()) {
        // Lv.1 and Lv.2 share the first dataset's entry.
        if (row.id == spray::SprayMode::kBeginner) {
            continue;
        }
        const bool shared = row.dataset == spray::SprayDataset::kNoviceBeginner;
        // The text is found by the mode's id, so kMenuSprayModeTexts must stay in id order. A mode
        // added to the table without a text there makes at() throw std::out_of_range.
        const EditorText& text =
            shared ? kMenuSharedModeText : kMenuSprayModeTexts.at(static_cast<std::size_t>(row.id));
        // Compared by dataset rather than by mode, so a draft of the shared dataset matches the
        // shared entry whichever of the two modes it is used with.
        const bool ownDataset = !current.empty() && current == spray::SprayDatasetName(row.dataset);
        // The argument is the row's mode name, not its dataset name. The shared entry therefore
        // carries the name of the one row of its pair that was not skipped.
        group.AddBinding(MenuText(view, text), MenuBindingType::kChooseDataset,
                         std::string(row.name), {}, !ownDataset);
        if (shared) {
            // The slot after the shared entry stays empty, so the single datasets line up.
            group.SkipSlot();
        }
    }
    // Uses the same binding type as the Spray button of the module tab, so one kind of click
    // serves both to enter the chooser and to leave it.
    group.AddBinding(MenuText(view, kMenuPanesBackModulesText), MenuBindingType::kDatasetChooser);
}

void BuildModulePane(const EditorMenuView& view, EditorMenuPane& pane, EditorActionGroup& group) {
    group.SetGroup(1);
    const DraftState empty;
    const DraftState& draft = MenuPanesDraft(view, empty);
    pane.hint = MenuText(view, kMenuPanesChooseTypeText);
    // Without a scene this button is left out and no slot is skipped for it, so the module buttons
    // move up: Prefire takes "ActionLabel8" instead of "ActionLabel9".
    if (draft.sceneType != EditorSceneType::kNone) {
        // This runs the same kind of action as a module button, with the draft's own type as its
        // argument. Only the "continue-current" marker sets it apart, and it never asks for
        // confirmation.
        group.AddAction(MenuText(view, kMenuPanesContinueEditingText), EditorActionKind::kEdit,
                        {std::string(SceneTypeName(draft.sceneType))},
                        std::string(kMenuPanesContinueCurrent));
    }
    // Confirmation is asked only when the draft is of another type, since choosing the type
    // already being edited does not switch modules.
    group.AddAction(MenuText(view, kMenuPrefireModuleText), EditorActionKind::kEdit, {"prefire"},
                    {}, {}, ParseSceneType("prefire") != draft.sceneType);
    // Spray needs a dataset before it can be edited, so this opens the chooser instead of running
    // an edit action. It needs no confirmation itself because the chooser's entries ask where
    // necessary.
    group.AddBinding(MenuText(view, kMenuSprayModuleText), MenuBindingType::kDatasetChooser);
    group.AddAction(MenuText(view, kMenuSniperModuleText), EditorActionKind::kEdit, {"sniper"}, {},
                    {}, ParseSceneType("sniper") != draft.sceneType);
}

void BuildLibraryPane(const EditorMenuView& view, const EditorMenuFlags& flags,
                      EditorMenuPane& pane, EditorActionGroup& group) {
    group.SetGroup(1);
    const DraftState empty;
    const DraftState& draft = MenuPanesDraft(view, empty);
    // A plan takes over the whole tab. Returning before the shared buttons are added puts confirm
    // and cancel in the group's first two slots.
    if (view.planResult != nullptr) {
        BuildMenuPanesPlanView(view, flags, draft, *view.planResult, pane, group);
        return;
    }
    // Added before the two views part, so New scene and Refresh keep the same slots in both. With
    // the project tools, the local view then adds four more, six of the group's eight in all.
    group.AddBinding(MenuText(view, kMenuNewSceneText), MenuBindingType::kNewScene);
    group.AddBinding(MenuText(view, kMenuPanesRefreshText), MenuBindingType::kReloadLibrary);
    if (view.officialLibraryView) {
        BuildMenuPanesOfficialView(view, pane, group);
    } else {
        BuildMenuPanesLocalView(view, draft, pane, group);
    }
}

}  // namespace vorelix::dev
