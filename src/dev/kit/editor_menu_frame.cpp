// The menu's frame: the render flags, the compact status, the header, tabs, footer, confirmation
// box, feedback and help, the choice of the pane, the hint, the action groups' classes, the
// shortcut rows and the paged list with its five row slots.

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dev/kit/editor_menu_model.h"
#include "spray/shared/spray_mode_table.h"

namespace vorelix::dev {
namespace {

// Turns one EditorMenuView into an EditorMenuFrame: the texts, the CSS-like classes and the click
// bindings for the whole menu. BuildEditorMenu resets the frame, computes the shared flags, writes
// the compact status base and the fixed texts and classes, then lets one pane fill the pane and
// action group objects. CompleteEditorMenu turns these into details, shortcuts, list, rows and
// buttons. The order matters: the list step clamps the page that the row step reads, and the
// button step reads the bindings the pane left. EditorCompactStatus runs apart from this and adds
// the recording state to a finished base.
constexpr EditorText kMenuFrameUnnamedText{"editor.menu.unnamed", "Unnamed draft"};
constexpr std::string_view kMenuFrameEditorTitle = "Scene Editor";
// Compared with the draft's dataset name in two places: it swaps the mode label for the shared
// one, and it lights the "novice" dataset button although the draft's row may have another name.
constexpr std::string_view kMenuFrameSharedDataset = "novice_beginner";
constexpr EditorText kMenuFrameNotSavedText{"editor.menu.notSaved", "Not saved"};
constexpr EditorText kMenuFrameModifiedText{"editor.menu.modified", "Unsaved changes"};
constexpr EditorText kMenuFrameSavedText{"editor.menu.saved", "Saved"};
// Shown after the menu key, or alone when no key is bound, so the menu hint is not blank.
constexpr std::string_view kMenuFrameMenuCommand = ".editmenu";

// The compact status.
constexpr EditorText kMenuFrameChooseModuleText{"editor.menu.chooseModuleTitle",
                                                "Choose a training module"};
constexpr EditorText kMenuFrameReturnHintText{"editor.menu.returnHint",
                                              "Open the editor menu to return to your draft."};
constexpr EditorText kMenuFrameMenuHintText{"editor.menu.menuHint", "Menu: {0}"};
constexpr EditorText kMenuFrameRecordingText{"editor.menu.recording", "Recording"};
constexpr EditorText kMenuFrameFramesText{"editor.menu.frames", "frames"};
constexpr EditorText kMenuFrameEndWithKeyText{"editor.menu.endWithKey", "End and save with {0}."};
// Stands in for the record key in the compact status when none is bound, so the status still says
// how to end a recording.
constexpr std::string_view kMenuFrameRecordEndCommand = ".record end";

// The frame's texts.
constexpr EditorText kMenuFrameCurrentMapText{"editor.menu.currentMap", "Current map: {0}"};
constexpr EditorText kMenuFrameChooseTryText{"editor.spray.chooseTry", "Choose a preview mode"};
constexpr EditorText kMenuFrameChooseModeText{"editor.spray.chooseMode", "Choose a Spray dataset"};
constexpr EditorText kMenuFrameCaptureTabText{"editor.menu.capture", "Edit scene"};
constexpr EditorText kMenuFrameLibraryTabText{"editor.menu.library", "Scene library"};
constexpr EditorText kMenuFrameDraftsText{"editor.menu.drafts", "Local drafts"};
constexpr EditorText kMenuFrameOfficialText{"editor.menu.official", "Official data"};
constexpr EditorText kMenuFrameSyncCurrentText{"editor.menu.syncCurrent",
                                               "Save and sync current scene"};
constexpr EditorText kMenuFrameSettingsTabText{"editor.menu.settings", "Choose module"};
constexpr EditorText kMenuFrameReturnAimText{"editor.menu.returnAim", "Return to aim"};
constexpr EditorText kMenuFrameSaveCurrentText{"editor.menu.saveCurrent", "Save current"};
constexpr EditorText kMenuFrameTrySavedText{"editor.menu.trySaved", "Try saved version"};
constexpr EditorText kMenuFrameUndoPointText{"editor.menu.undoCapturePoint",
                                             "Undo last capture point"};
constexpr EditorText kMenuFrameUndoText{"editor.menu.undo", "Undo edit"};
constexpr EditorText kMenuFramePreviousText{"editor.menu.previous", "Previous"};
constexpr EditorText kMenuFrameNextText{"editor.menu.next", "Next"};
constexpr EditorText kMenuFrameDeleteConfirmText{"editor.menu.deleteDraftConfirm",
                                                 "Delete local draft"};
constexpr EditorText kMenuFrameReplaceText{"editor.menu.replace", "Continue and replace"};
constexpr EditorText kMenuFrameReplaceWarningText{
    "editor.menu.replaceWarning",
    "This replaces draft content, movement data or an unsaved Replay. Continue?"};
constexpr EditorText kMenuFrameMovementResetText{
    "editor.menu.movementReset",
    "Applying a different movement mode clears the old points or Replay reference. Removing a "
    "Replay also clears undo history and schedules file cleanup."};
constexpr EditorText kMenuFrameReplaceReplayText{
    "editor.menu.replaceReplay",
    "The captured Replay has not been saved. Starting another recording discards it."};
constexpr EditorText kMenuFrameDeleteWarningText{
    "editor.menu.deleteDraftWarning",
    "Delete local draft \"{0}\"? This cannot be undone. Official data is unchanged."};
constexpr EditorText kMenuFrameDeleteLoadedText{
    "editor.menu.deleteLoadedDraftWarning",
    "This draft is open. Its current edits will also be cleared."};
constexpr EditorText kMenuFrameHotkeyHelpText{
    "editor.menu.hotkeyHelp",
    "Menu: {0}. Replay: {1}. Point capture uses your current position and view."};
constexpr EditorText kMenuFrameTryOldText{
    "editor.menu.tryOld",
    "Trying uses the last saved version. Save current changes first if needed."};

// The list.
constexpr EditorText kMenuFrameSyncPreviewText{"editor.menu.syncPreview", "Sync preview"};
constexpr EditorText kMenuFramePathListText{"editor.menu.pathList", "Paths"};
constexpr EditorText kMenuFrameBotGroupsText{"editor.menu.botGroups", "Bot groups"};
constexpr EditorText kMenuFrameTargetListText{"editor.menu.targetList", "Target positions"};
constexpr EditorText kMenuFramePrefireHintText{
    "editor.menu.prefireTargetHint", "Click to select; double-click to teleport to the target."};
constexpr EditorText kMenuFrameEmptyPathsText{
    "editor.menu.emptyPaths", "No paths yet. Choose settings above and create a path."};
constexpr EditorText kMenuFrameInsertRowText{"editor.menu.insertRow", "Insert"};
constexpr EditorText kMenuFrameMoveUpText{"editor.menu.moveUp", "Up"};
constexpr EditorText kMenuFrameMoveDownText{"editor.menu.moveDown", "Down"};
constexpr EditorText kMenuFrameDeleteRowText{"editor.menu.deleteRow", "Delete"};
// The sync badge of a row whose local draft is not in the list: U+2014.
constexpr std::string_view kMenuFrameNoBadge = "\xE2\x80\x94";

// A Prefire draft holds at most this many targets; the insert buttons stop there.
constexpr std::size_t kMenuFramePrefireTargetLimit = 64;
// Covers the slots of both action groups, so one pass over the buttons restyles settings and extra
// actions alike, including slots that no pane filled.
constexpr std::size_t kMenuFrameActionSlots = 2 * kMenuGroupCapacity;
// Shortcut pairs past the fourth are not drawn; the text loop stops at this bound as well as at
// the end of the list.
constexpr std::size_t kMenuFrameShortcutRows = 4;
constexpr std::size_t kMenuFrameExtraPairs = 4;

// Indices are zero-based and follow the prefix directly: "editor_row_up_" with 2 gives
// "editor_row_up_2". These names are the link to the layout, so a changed prefix must be changed
// there too.
std::string MenuFrameElement(std::string_view prefix, std::size_t index) {
    return std::string(prefix) + std::to_string(index);
}

// Returns a reference to one of its two arguments. The caller must keep "empty" alive as long as
// the result is used, which is why callers pass a named local and not a temporary.
const DraftState& MenuFrameDraft(const EditorMenuView& view, const DraftState& empty) noexcept {
    return view.draft != nullptr ? *view.draft : empty;
}

// The draft's Spray row (the "transfer" row for an id no row has).
const spray::SprayModeDefinition& MenuFrameSprayRow(const DraftState& draft) noexcept {
    return spray::FindSprayModeById(static_cast<spray::SprayMode>(draft.sprayModeId));
}

// An empty result means either that the view has no lookup function or that the lookup gave no
// name. Each caller picks its own fallback: a command, the unbound text, or passing the empty name
// on to AppendKeyHint.
std::string MenuFrameKeyName(const EditorMenuView& view, std::string_view binding) {
    return view.keyName ? view.keyName(binding, false) : std::string();
}

// A draft without a type, or with a value outside the cases, leaves the switch and gets the fixed
// editor title, which does not go through MenuText.
std::string MenuFrameModuleTitle(const EditorMenuView& view, EditorSceneType type) {
    switch (type) {
        case EditorSceneType::kPrefire:
            return MenuText(view, kMenuPrefireModuleText);
        case EditorSceneType::kSpray:
            return MenuText(view, kMenuSprayModuleText);
        case EditorSceneType::kSniper:
            return MenuText(view, kMenuSniperModuleText);
        case EditorSceneType::kNone:
            break;
    }
    return std::string(kMenuFrameEditorTitle);
}

// The confirmation box's text for the confirmation held (none: the general warning).
std::string MenuFrameConfirmText(const EditorMenuView& view, const DraftState& draft) {
    // Starts from the general warning and lets each later match overwrite it, so the order of the
    // checks decides when several apply: deletion wins over recording, and recording over a path
    // change.
    std::string text = MenuText(view, kMenuFrameReplaceWarningText);
    const MenuBinding* pending = view.pendingConfirmation;
    if (pending == nullptr) {
        return text;
    }
    if (pending->type == static_cast<std::uint8_t>(MenuBindingType::kApplyPath)) {
        text = MenuText(view, kMenuFrameMovementResetText);
    }
    if (pending->action.kind == static_cast<std::uint8_t>(EditorActionKind::kRecord)) {
        text = MenuText(view, kMenuFrameReplaceReplayText);
    }
    if (pending->type == static_cast<std::uint8_t>(MenuBindingType::kDeleteLocalDraft)) {
        // The file name is the fallback: if the draft is not in the list, the question still names
        // what will be deleted.
        std::string_view name = pending->argument;
        for (const LocalDraftRow& row : view.localDrafts) {
            if (row.fileName == pending->argument) {
                name = row.displayName;
                break;
            }
        }
        text = MenuFormat(view, kMenuFrameDeleteWarningText, {name});
        // Deleting the draft that is open also loses its edits, so this case gets a second line
        // below the question instead of a different text.
        if (pending->argument == draft.savedFileName) {
            text += '\n';
            text += MenuText(view, kMenuFrameDeleteLoadedText);
        }
    }
    return text;
}

void PushMenuFrameTexts(const EditorMenuView& view, const EditorMenuFlags& flags,
                        const DraftState& draft, EditorMenuFrame& frame) {
    if (flags.moduleChooser) {
        frame.SetText("Title", MenuText(view, kMenuFrameChooseModuleText));
    } else {
        // An open dataset chooser shows the plain module name, since the heading would also carry
        // the mode that is about to be chosen.
        std::string title =
            view.datasetChooserOpen ? MenuText(view, kMenuSprayModuleText) : flags.heading;
        title += kMenuSeparator;
        title += flags.mapName;
        frame.SetText("Title", std::move(title));
    }

    std::string subtitle;
    if (flags.moduleChooser) {
        subtitle = MenuFormat(view, kMenuFrameCurrentMapText, {flags.mapName});
    } else if (flags.previewChoiceShown) {
        subtitle = MenuText(view, kMenuFrameChooseTryText);
    } else if (view.datasetChooserOpen) {
        subtitle = MenuText(view, kMenuFrameChooseModeText);
    } else {
        subtitle = flags.draftName;
        // Skips the save state when it would repeat the name, for example a draft that is itself
        // called "Saved": the subtitle is then "Saved" once, without a separator.
        if (flags.draftName != flags.saveState) {
            subtitle += kMenuSeparator;
            subtitle += flags.saveState;
        }
    }
    frame.SetText("Subtitle", std::move(subtitle));

    frame.SetText("TabCapture", MenuText(view, kMenuFrameCaptureTabText));
    frame.SetText("TabDrafts", MenuText(view, kMenuFrameLibraryTabText));
    frame.SetText("LibraryLocalLabel", MenuText(view, kMenuFrameDraftsText));
    frame.SetText("LibraryOfficialLabel", MenuText(view, kMenuFrameOfficialText));
    frame.SetText("UpdateOfficialLabel", MenuText(view, kMenuFrameSyncCurrentText));
    frame.SetText("TabSettings", MenuText(view, kMenuFrameSettingsTabText));
    frame.SetText("CloseLabel", AppendKeyHint(MenuText(view, kMenuFrameReturnAimText),
                                              MenuFrameKeyName(view, "menuKey")));
    frame.SetText("SaveLabel", MenuText(view, kMenuFrameSaveCurrentText));
    frame.SetText("TryLabel", MenuText(view, kMenuFrameTrySavedText));
    // While geometry is being captured, undo speaks of capture points instead of edits. The
    // availability of the same button switches its counter on the same condition, so label and
    // state must change together.
    frame.SetText("UndoLabel",
                  AppendKeyHint(MenuText(view, view.geometryCapture != kNoGeometryCapture
                                                   ? kMenuFrameUndoPointText
                                                   : kMenuFrameUndoText),
                                MenuFrameKeyName(view, "undoKey")));
    frame.SetText("PreviousLabel", MenuText(view, kMenuFramePreviousText));
    frame.SetText("NextLabel", MenuText(view, kMenuFrameNextText));
    // The confirm button and the text above it both depend on the pending binding's type; here
    // only deletion has its own label, and every other confirmation uses the replace label.
    const bool deleting = view.pendingConfirmation != nullptr &&
                          view.pendingConfirmation->type ==
                              static_cast<std::uint8_t>(MenuBindingType::kDeleteLocalDraft);
    frame.SetText("ConfirmLabel",
                  MenuText(view, deleting ? kMenuFrameDeleteConfirmText : kMenuFrameReplaceText));
    frame.SetText("CancelLabel", MenuText(view, kMenuCancelText));
    frame.SetText("ConfirmText", MenuFrameConfirmText(view, draft));
    // The line may carry chat colour tags, which are stripped because the panel would show them as
    // text.
    frame.SetText("Feedback", StripColorTags(view.feedbackLine));

    // A missing record key is spelled out as unbound, since an empty argument would leave a gap in
    // the sentence. The menu key needs no such step: its text already falls back to the command.
    std::string recordKey = MenuFrameKeyName(view, "sniperRecordKey");
    if (recordKey.empty()) {
        recordKey = MenuText(view, kMenuUnboundText);
    }
    frame.SetText("Help", MenuFormat(view, kMenuFrameHotkeyHelpText,
                                     {flags.menuKeyText, std::string_view(recordKey)}));
}

void PushMenuFrameClasses(const EditorMenuView& view, const EditorMenuFlags& flags,
                          const DraftState& draft, EditorMenuFrame& frame) {
    // A request that has not been answered yet is known by its non-empty id. The rows and action
    // buttons test the same field to grey themselves out.
    const bool busy = !view.pendingRequestId.empty();
    const bool capturing = view.geometryCapture != kNoGeometryCapture;
    // The source switch belongs to tab 1 and the sync button below to tab 0, with otherwise equal
    // conditions, so at most one of them is visible at a time.
    frame.SetClass("LibrarySources", kMenuClassHidden,
                   !view.projectToolsEnabled || flags.trying || view.menuTab != 1 ||
                       flags.planShown || flags.chooserShown);
    frame.SetClass("editor_library_local", kMenuClassSelected, !view.officialLibraryView);
    frame.SetClass("editor_library_official", kMenuClassSelected, view.officialLibraryView);
    frame.SetClass("editor_update_official", kMenuClassHidden,
                   !view.projectToolsEnabled || flags.trying || view.menuTab != 0 ||
                       flags.planShown || flags.chooserShown);
    // Sync works on a saved file, so a draft without a file name cannot use it. A running request,
    // a recording, an unsaved Replay or an open capture also greys it out. This sets only the
    // look; no binding is touched here.
    frame.SetClass(
        "editor_update_official", kMenuClassUnavailable,
        draft.savedFileName.empty() || busy || view.recording || view.pendingReplay || capturing);
    frame.SetClass("Feedback", kMenuClassError, view.feedbackIsError);
    frame.SetClass("EditorRoot", kMenuClassExpanded, view.hudOpen);
    // The tabs go away whenever another view has taken over the menu: a try, a plan, a chooser or
    // the module tab.
    const bool tabsHidden =
        flags.trying || flags.planShown || flags.chooserShown || flags.moduleChooser;
    frame.SetClass("Tabs", kMenuClassHidden, tabsHidden);
    // The footer follows the tabs, and is also hidden in the official library, where the tabs
    // themselves must stay so that the user can leave.
    frame.SetClass("Footer", kMenuClassHidden,
                   tabsHidden || (view.menuTab == 1 && view.officialLibraryView));
    // The box and the content are exact opposites: while a confirmation is pending, the content is
    // hidden and the question takes its place.
    frame.SetClass("ConfirmBox", kMenuClassHidden, view.pendingConfirmation == nullptr);
    frame.SetClass("Content", kMenuClassHidden, view.pendingConfirmation != nullptr);
    frame.SetClass("editor_save", kMenuClassUnavailable, draft.sceneType == EditorSceneType::kNone);
    frame.SetClass("editor_try", kMenuClassUnavailable, draft.savedFileName.empty() || capturing);
    // Undo counts captured points during a capture and draft edits otherwise. With 3 edits in the
    // history but no point captured yet, the button is therefore unavailable until the first
    // point.
    frame.SetClass("editor_undo", kMenuClassUnavailable,
                   capturing ? view.geometryPoints == 0 : view.undoCount == 0);
    frame.SetClass("editor_tab_capture", kMenuClassSelected, view.menuTab == 0);
    frame.SetClass("editor_tab_drafts", kMenuClassSelected, view.menuTab == 1);
    frame.SetClass("editor_tab_settings", kMenuClassSelected, view.menuTab == 2);
}

// The pane the first rule that applies chooses; its buttons go to group 1, the capture tab's
// settings to group 0.
void BuildMenuFramePane(const EditorMenuView& view, const EditorMenuFlags& flags,
                        EditorMenuPane& pane, EditorActionGroup& group, EditorMenuFrame& frame) {
    // The checks run from the strongest state to the weakest: a try beats a preview choice, which
    // beats the dataset chooser, which beats the tabs. ComputeEditorMenuFlags ranks the try and
    // the choosers above the tabs too, so a new state has to be added in both places.
    group.SetGroup(1);
    if (flags.trying) {
        BuildTryPane(view, pane, group);
    } else if (flags.previewChoiceShown) {
        BuildPreviewChoicePane(view, pane, group);
    } else if (view.datasetChooserOpen) {
        BuildDatasetChooserPane(view, pane, group);
    } else if (view.menuTab == 2) {
        BuildModulePane(view, pane, group);
    } else if (view.menuTab == 1) {
        BuildLibraryPane(view, flags, pane, group);
    } else {
        // Overrides the group set at the top, because the capture tab begins with its settings.
        // The pane builder receives the group object and the frame as well.
        group.SetGroup(0);
        BuildCapturePane(view, flags, pane, group, frame);
    }
    // Runs after whichever pane was built, with that finished pane, and not only for the capture
    // tab.
    PushSceneSections(view, flags, pane, frame);
}

// The library tab lists the local drafts (not the official view, a plan or a chooser).
bool MenuFrameLocalList(const EditorMenuView& view, const EditorMenuFlags& flags) noexcept {
    return view.menuTab == 1 && !view.officialLibraryView && !flags.planShown &&
           !flags.chooserShown;
}

std::string MenuFrameDetails(const EditorMenuView& view, const EditorMenuFlags& flags,
                             const DraftState& draft, const EditorMenuPane& pane) {
    // The lines are appended in a fixed order: the pane's hint, the capture names, the warning
    // about the saved version, then the Spray dataset. Only the saved-version line adds its own
    // line break here.
    std::string details = pane.hint;
    if (flags.capturePane) {
        details += CaptureNameLines(view);
    }
    // The warning also belongs in the library, but only when the selected row is the open draft;
    // for another draft the unsaved edits do not matter.
    const bool localListOfOpenDraft =
        MenuFrameLocalList(view, flags) && view.selectedLocalDraft == draft.savedFileName;
    // The test for a file name also covers two empty strings: with nothing selected and nothing
    // saved, the comparison above is true, yet there is no saved version to try.
    if ((flags.capturePane || localListOfOpenDraft) && view.draftModified &&
        !draft.savedFileName.empty()) {
        details += '\n';
        details += MenuText(view, kMenuFrameTryOldText);
    }
    if (flags.capturePane && draft.sceneType == EditorSceneType::kSpray) {
        details += SprayDatasetLine(view);
    }
    return details;
}

void PushMenuFrameGroups(const EditorMenuView& view, const EditorMenuFlags& flags,
                         const EditorMenuPane& pane, const EditorActionGroup& group,
                         EditorMenuFrame& frame) {
    // An empty settings group hides its whole section, so no empty heading or gap is left. The
    // counts are final here because the pane has already been built.
    frame.SetClass("ConfigSection", kMenuClassHidden, group.Count(0) == 0);
    // Extra actions need at least one button. In the capture pane that is not enough: the mouse
    // tools must be open or a Replay must be waiting, while the other panes show them at once.
    frame.SetClass("ExtraActions", kMenuClassHidden,
                   !(group.Count(1) > 0 &&
                     (!flags.capturePane || view.mouseToolsShown || view.pendingReplay)));
    for (std::size_t n = 0; n < kMenuFrameExtraPairs; ++n) {
        // The module tab stacks its button pairs; every other pane clears the class again, so the
        // layout does not carry over from an earlier render.
        frame.SetClass(MenuFrameElement("ExtraPair", n), kMenuClassStacked, flags.moduleChooser);
    }
    frame.SetClass("Help", kMenuClassHidden,
                   flags.capturePane || flags.moduleChooser || flags.chooserShown);
    const auto& pairs = pane.shortcuts.Pairs();
    // Every row gets its class, shown or not. With two pairs the sizes compare as 2 < 1, 2 < 2, 2
    // < 3 and 2 < 4, so rows 0 and 1 are visible and rows 2 and 3 are hidden.
    for (std::size_t n = 0; n < kMenuFrameShortcutRows; ++n) {
        frame.SetClass(MenuFrameElement("ShortcutRow", n), kMenuClassHidden, pairs.size() < n + 1);
    }
    // Both bounds are needed: a pane may supply fewer pairs than there are rows, which would read
    // past the list, or more, which would name elements outside the four rows.
    for (std::size_t n = 0; n < kMenuFrameShortcutRows && n < pairs.size(); ++n) {
        frame.SetText(MenuFrameElement("ShortcutAction", n), pairs[n].first);
        frame.SetText(MenuFrameElement("ShortcutKey", n), pairs[n].second);
    }
}

std::string MenuFrameListTitle(const EditorMenuView& view, const EditorMenuFlags& flags,
                               const DraftState& draft) {
    // A plan is tested before the tab, because its rows replace the normal list whichever tab is
    // open.
    if (flags.planShown) {
        return MenuText(view, kMenuFrameSyncPreviewText);
    }
    if (view.menuTab == 1) {
        return MenuText(view,
                        view.officialLibraryView ? kMenuFrameOfficialText : kMenuFrameDraftsText);
    }
    switch (draft.sceneType) {
        case EditorSceneType::kSniper:
            return MenuText(view, kMenuFramePathListText);
        case EditorSceneType::kSpray:
            return MenuText(view, kMenuFrameBotGroupsText);
        // Covers Prefire and also a draft without a type, whose list title is then the one for
        // targets.
        default:
            return MenuText(view, kMenuFrameTargetListText);
    }
}

// The page is clamped to the last page and kept in the frame.
void PushMenuFrameList(const EditorMenuView& view, const EditorMenuFlags& flags,
                       const DraftState& draft, const EditorMenuPane& pane,
                       EditorMenuFrame& frame) {
    const std::size_t rows = pane.rows.size();
    // Rounds up, and keeps one page for an empty list so that the subtraction below cannot wrap
    // around. With five rows a page, 12 rows give (12 + 4) / 5 = 3 pages, and 0 rows give 4 / 5 =
    // 0, raised to 1.
    const std::uint64_t pages =
        std::max<std::uint64_t>(1, (rows + kMenuRowsPerPage - 1) / kMenuRowsPerPage);
    // A page can lie past the end after rows were deleted or the tab changed. With 3 pages, a
    // requested page 7 becomes 2, shown as "3 / 3". PushMenuFrameRows reads this clamped value, so
    // it must run later.
    frame.menuPage = std::min<std::uint64_t>(view.menuPage, pages - 1);
    frame.SetText("PageLabel", std::to_string(frame.menuPage + 1) + " / " + std::to_string(pages));
    frame.SetClass("ListArea", kMenuClassHidden,
                   view.menuTab == 2 || flags.trying || flags.chooserShown);
    // The number after the title is the length of the whole list, not the rows on the current
    // page.
    frame.SetText("ListTitle", MenuFrameListTitle(view, flags, draft) +
                                   std::string(kMenuSeparator) + std::to_string(rows));
    const bool prefireHint = IsPrefireScene(draft.sceneType) && view.menuTab == 0 &&
                             !flags.trying && !flags.chooserShown;
    frame.SetClass("ListHint", kMenuClassHidden, !prefireHint);
    // A hidden hint is also emptied, so the element does not keep the Prefire sentence when
    // another module is shown.
    frame.SetText("ListHint",
                  prefireHint ? MenuText(view, kMenuFramePrefireHintText) : std::string());
    frame.SetClass("Pager", kMenuClassHidden, pages < 2);
    frame.SetClass("editor_prev", kMenuClassUnavailable, frame.menuPage == 0);
    // Written as a sum on the left, so no subtraction is needed: on the last of 3 pages the test
    // is 2 + 1 >= 3.
    frame.SetClass("editor_next", kMenuClassUnavailable, frame.menuPage + 1 >= pages);
    // The text is set even when the list has rows; only the class below decides whether it is
    // seen. The path sentence refers to settings above the list, so it is limited to the Sniper
    // capture pane.
    frame.SetText("EmptyList", MenuText(view, flags.capturePane && IsSniperScene(draft.sceneType)
                                                  ? kMenuFrameEmptyPathsText
                                                  : kMenuEmptyListText));
    frame.SetClass("EmptyList", kMenuClassHidden, rows > 0);
}

// The result points into the view's own list and is valid only as long as that list is unchanged.
// Null means that no draft has this file name.
const LocalDraftRow* MenuFrameFindLocalDraft(const EditorMenuView& view,
                                             std::string_view fileName) noexcept {
    for (const LocalDraftRow& row : view.localDrafts) {
        if (row.fileName == fileName) {
            return &row;
        }
    }
    return nullptr;
}

// The status knows no record of the draft, or records it as not synced (a record without a
// value is unknown, as its badge shows).
bool MenuFrameUnsynced(const EditorMenuView& view, const std::string& authoringId) {
    // No status table at all counts as unsynced. The caller asks only when the sync status is
    // known, so a status that has not arrived yet does not mark every row.
    if (view.syncStatus == nullptr) {
        return true;
    }
    // Three results are kept apart: no entry is unsynced, an entry that says false is unsynced,
    // and an entry that says true or has no value is not.
    const auto found = view.syncStatus->find(authoringId);
    return found == view.syncStatus->end() ||
           (found->second.synced.has_value() && !*found->second.synced);
}

void PushMenuFrameRowMoves(const EditorMenuView& view, const EditorMenuFlags& flags,
                           const DraftState& draft, const MenuListRow* row, bool draftRow,
                           std::size_t index, std::size_t rows, std::size_t n,
                           EditorMenuFrame& frame) {
    const bool prefire = IsPrefireScene(draft.sceneType);
    // A set draftRow implies that row is not null, so everything past the "shown" test may read
    // the row without checking it again.
    const bool shown =
        draftRow && (prefire || draft.sceneType == EditorSceneType::kSpray) && !flags.chooserShown;
    // The view's refusal concerns Spray bots only. Prefire targets ignore it and get an empty
    // reason, which leaves their moves allowed.
    const std::string_view refusal = prefire ? std::string_view() : view.reorderRefusal;
    const bool allowed = shown && refusal.empty();
    constexpr std::array<std::string_view, 2> kElements = {"editor_row_up_", "editor_row_down_"};
    constexpr std::array<std::string_view, 2> kLabels = {"RowUpLabel", "RowDownLabel"};
    constexpr std::array<std::string_view, 2> kDirections = {"up", "down"};
    for (std::size_t direction = 0; direction < 2; ++direction) {
        // Uses the position in the whole list, not the slot on the page. With 12 rows, slot 0 of
        // the second page has index 5, so it can still move up across the page border; only index
        // 0 and index 11 are edges.
        const bool edge = direction == 0 ? index == 0 : index + 1 >= rows;
        const std::string element = MenuFrameElement(kElements[direction], n);
        // Both classes are written before the early exits, so a slot that is hidden or at an edge
        // still gets its state for this render.
        frame.SetClass(element, kMenuClassHidden, !shown);
        frame.SetClass(element, kMenuClassUnavailable,
                       !(allowed && !edge && view.pendingRequestId.empty()));
        if (!shown) {
            continue;
        }
        frame.SetText(
            MenuFrameElement(kLabels[direction], n),
            MenuText(view, direction == 0 ? kMenuFrameMoveUpText : kMenuFrameMoveDownText));
        // The first row's "up" and the last row's "down" keep the default binding from the fresh
        // frame, so a click on the greyed button does nothing.
        if (edge) {
            continue;
        }
        // Direction 0 is up and 1 is down, in the binding array as well as in the three name
        // tables above; they must keep the same order.
        MenuBinding& binding = frame.bindings.rowMoveBindings.at(n).at(direction);
        binding.type = static_cast<std::uint8_t>(MenuBindingType::kAction);
        binding.action.kind = static_cast<std::uint8_t>(prefire ? EditorActionKind::kMoveTarget
                                                                : EditorActionKind::kMoveBot);
        // The action takes the row's key first and the direction word second. A refusal does not
        // remove the binding: it stays filled and carries the reason beside it.
        binding.action.arguments = {row->key, std::string(kDirections[direction])};
        binding.disabledReason = std::string(refusal);
    }
}

void PushMenuFrameRows(const EditorMenuView& view, const EditorMenuFlags& flags,
                       const DraftState& draft, const EditorMenuPane& pane,
                       EditorMenuFrame& frame) {
    const std::size_t rows = pane.rows.size();
    // Local drafts may not be deleted while a recording, an unsaved Replay or a geometry capture
    // is unfinished. It is computed once because it is the same for all rows of the page.
    const bool localBlocked =
        view.recording || view.pendingReplay || view.geometryCapture != kNoGeometryCapture;
    // Walks the slots, not the rows, so that a short last page also hides and resets its unused
    // slots.
    for (std::size_t n = 0; n < kMenuRowsPerPage; ++n) {
        // The clamped page gives the absolute position. On page 2 with 12 rows, slot 1 is 2 * 5 +
        // 1 = 11, the last row; slot 2 is 12, which is out of range and leaves the row null.
        const std::uint64_t wideIndex = frame.menuPage * kMenuRowsPerPage + n;
        const MenuListRow* row = wideIndex < rows ? &pane.rows[wideIndex] : nullptr;
        const std::size_t index = static_cast<std::size_t>(wideIndex);
        frame.SetClass(MenuFrameElement("RowContainer", n), kMenuClassHidden, row == nullptr);

        // Draft rows need tab 0 and local rows need tab 1, so a row is one or the other or
        // neither, but not both. Both flags include the null test, and later code relies on that
        // before it reads the row.
        const bool draftRow = row != nullptr && view.menuTab == 0 &&
                              draft.sceneType != EditorSceneType::kNone && !flags.trying;
        const bool localRow = row != nullptr && MenuFrameLocalList(view, flags) && !flags.trying;

        const std::string deleteElement = MenuFrameElement("editor_row_delete_", n);
        frame.SetClass(deleteElement, kMenuClassHidden, !(draftRow || localRow));
        // The blocking states apply to deleting a local file; a row of the open draft keeps its
        // delete button in the normal look.
        frame.SetClass(deleteElement, kMenuClassUnavailable,
                       localRow && (localBlocked || !view.pendingRequestId.empty()));

        const bool insertShown = draftRow && IsPrefireScene(draft.sceneType);
        // The limit is reached at the count itself: 63 targets still allow one insert, 64 do not.
        const bool targetsFull = draft.prefireTargets.size() >= kMenuFramePrefireTargetLimit;
        const std::string insertElement = MenuFrameElement("editor_row_insert_", n);
        frame.SetClass(insertElement, kMenuClassHidden, !insertShown);
        frame.SetClass(insertElement, kMenuClassUnavailable,
                       targetsFull || !view.pendingRequestId.empty());
        if (insertShown) {
            frame.SetText(MenuFrameElement("RowInsertLabel", n),
                          MenuText(view, kMenuFrameInsertRowText));
            MenuBinding& binding = frame.bindings.rowInsertBindings.at(n);
            binding.type = static_cast<std::uint8_t>(MenuBindingType::kAction);
            binding.action.kind = static_cast<std::uint8_t>(EditorActionKind::kInsert);
            // The key goes into the binding's own argument, unlike the move and delete actions,
            // which pass it in the action's argument list. The code that handles the click has to
            // look in the matching place.
            binding.argument = row->key;
            if (targetsFull) {
                // The binding stays in place at the limit and only gains a reason, so the full
                // list is told apart from an empty slot.
                binding.disabledReason = MenuText(view, kPrefireTargetLimitText);
            }
        }

        PushMenuFrameRowMoves(view, flags, draft, row, draftRow, index, rows, n, frame);

        const bool badgeShown =
            row != nullptr && view.projectToolsEnabled && MenuFrameLocalList(view, flags);
        const std::string metaElement = MenuFrameElement("RowMeta", n);
        frame.SetClass(metaElement, kMenuClassHidden, !badgeShown);
        bool unsynced = false;
        if (badgeShown) {
            // In the local list a row's key is the draft's file name, and this lookup depends on
            // it to find the authoring id that the sync status is keyed by.
            const LocalDraftRow* local = MenuFrameFindLocalDraft(view, row->key);
            if (local == nullptr) {
                frame.SetText(metaElement, std::string(kMenuFrameNoBadge));
            } else {
                frame.SetText(metaElement, view.syncBadge ? view.syncBadge(local->authoringId)
                                                          : std::string(kMenuFrameNoBadge));
                // Without a known status the mark stays off, so the badge text alone tells the
                // state. A row whose draft is missing from the list also keeps false.
                unsynced = view.syncStatusKnown && MenuFrameUnsynced(view, local->authoringId);
            }
        }
        frame.SetClass(metaElement, kMenuClassUnsynced, unsynced);

        bool selected = false;
        if (row != nullptr) {
            if (draftRow || localRow) {
                frame.SetText(MenuFrameElement("RowDeleteLabel", n),
                              MenuText(view, kMenuFrameDeleteRowText));
                MenuBinding& binding = frame.bindings.rowDeleteBindings.at(n);
                binding.argument = row->key;
                // The two kinds of delete differ: a local draft is a file and must be confirmed
                // first, while a row of the open draft goes through the edit action without a
                // confirmation.
                if (localRow) {
                    binding.type = static_cast<std::uint8_t>(MenuBindingType::kDeleteLocalDraft);
                    binding.requiresConfirmation = true;
                    if (localBlocked) {
                        binding.disabledReason = MenuText(view, kFinishBeforeDeleteText);
                    }
                } else {
                    binding.type = static_cast<std::uint8_t>(MenuBindingType::kAction);
                    binding.action.kind = static_cast<std::uint8_t>(EditorActionKind::kDel);
                    binding.action.arguments = {row->key};
                }
            }
            // Each view keeps its own selection: the official scene, the local draft, or the
            // target, path or bot of the open draft. The row keys are compared with the one that
            // belongs to the list on screen.
            const std::string_view current =
                view.menuTab == 1 ? (view.officialLibraryView ? view.selectedLibraryScene
                                                              : view.selectedLocalDraft)
                                  : view.selection;
            // Plan rows have no selection of their own, so a key that happens to equal the
            // remembered one must not light up.
            selected = !flags.planShown && row->key == current;
            frame.SetText(MenuFrameElement("RowLabel", n),
                          (selected ? std::string("> ") : std::string()) + row->text);
            MenuBinding& binding = frame.bindings.rowBindings.at(n);
            // The plan is tested first here too, as in the list title: its rows open plan details
            // even when tab 1 is active behind it.
            binding.type =
                static_cast<std::uint8_t>(flags.planShown     ? MenuBindingType::kShowPlanRow
                                          : view.menuTab == 1 ? MenuBindingType::kLibraryRow
                                                              : MenuBindingType::kSelectRow);
            binding.argument = row->key;
        }
        // Stands outside the row test so that an empty slot drops a highlight it may have had in
        // an earlier render.
        frame.SetClass(MenuFrameElement("editor_row_", n), kMenuClassSelected, selected);
    }
}

// Whether a button shows the current choice is worked out from its binding alone, so the pane
// builders do not have to say which of their buttons is active. The first match ends the search.
bool MenuFrameButtonSelected(const EditorMenuView& view, const DraftState& draft,
                             const MenuBinding& binding) {
    const auto type = static_cast<MenuBindingType>(binding.type);
    if (draft.sceneType == EditorSceneType::kSpray) {
        const std::string_view rowName = MenuFrameSprayRow(draft).name;
        // A dataset button matches by the name of the draft's row. The shared dataset is the
        // exception: it is offered under "novice", so that button must also light when the draft's
        // dataset name is the shared one.
        if (type == MenuBindingType::kChooseDataset &&
            (binding.argument == rowName ||
             (binding.argument == "novice" &&
              DraftSprayDatasetName(draft) == kMenuFrameSharedDataset))) {
            return true;
        }
        if (type == MenuBindingType::kChoosePreviewMode && binding.argument == rowName) {
            return true;
        }
        // On a Spray draft the button that opens the dataset chooser counts as selected as long as
        // the chooser is closed.
        if (type == MenuBindingType::kDatasetChooser && !view.datasetChooserOpen) {
            return true;
        }
    }
    // Only an edit action with exactly one word can name a module. The size test also protects the
    // front() call below, which is undefined on an empty list.
    if (type == MenuBindingType::kAction &&
        binding.action.kind == static_cast<std::uint8_t>(EditorActionKind::kEdit) &&
        binding.action.arguments.size() == 1) {
        // A word that names no module ("new", "resume") selects nothing, even on a draft that
        // has no type yet.
        const EditorSceneType named = ParseSceneType(binding.action.arguments.front());
        if (named != EditorSceneType::kNone && named == draft.sceneType) {
            return true;
        }
    }
    // These compare with the defaults for new paths held in the view, so they need no draft type.
    // The trace button is a plain switch and has no argument to compare.
    return (type == MenuBindingType::kPathMode && binding.argument == view.defaultPathMode) ||
           (type == MenuBindingType::kPathMovement &&
            binding.argument == view.defaultPathMovement) ||
           (type == MenuBindingType::kTraceToggle && view.defaultPathTrace);
}

void PushMenuFrameButtons(const EditorMenuView& view, const EditorMenuFlags& flags,
                          const DraftState& draft, EditorMenuFrame& frame) {
    // Reads the bindings that the pane placed in the frame, so it has to run after the pane is
    // complete. A slot nobody filled still has type kNone and is hidden.
    for (std::size_t n = 0; n < kMenuFrameActionSlots; ++n) {
        const MenuBinding& binding = frame.bindings.actionBindings.at(n);
        const auto type = static_cast<MenuBindingType>(binding.type);
        const std::string element = MenuFrameElement("editor_action_", n);
        // The trace switch has a meaning only for the "duel" path mode. It is hidden in other
        // modes while its binding stays in the slot.
        frame.SetClass(element, kMenuClassHidden,
                       type == MenuBindingType::kNone || (type == MenuBindingType::kTraceToggle &&
                                                          view.defaultPathMode != "duel"));
        frame.SetClass(element, kMenuClassUnavailable,
                       !binding.disabledReason.empty() || !view.pendingRequestId.empty());
        // Highlights the main step of a pane: creating a path, applying a batch sync, or going on
        // with the current draft. The last one is an edit action like the others on the module
        // tab, so its argument is what tells it apart.
        frame.SetClass(
            element, kMenuClassPrimary,
            type == MenuBindingType::kCreatePath || type == MenuBindingType::kApplyBatchSync ||
                (flags.moduleChooser && type == MenuBindingType::kAction &&
                 binding.action.kind == static_cast<std::uint8_t>(EditorActionKind::kEdit) &&
                 binding.argument == "continue-current"));
        frame.SetClass(element, kMenuClassSelected, MenuFrameButtonSelected(view, draft, binding));
    }
}

}  // namespace

// Derives everything the other steps share in one place and changes nothing in the view. All texts
// are copied into the result, so it does not depend on the local empty draft after the return.
EditorMenuFlags ComputeEditorMenuFlags(const EditorMenuView& view) {
    const DraftState empty;
    const DraftState& draft = MenuFrameDraft(view, empty);
    EditorMenuFlags flags;
    flags.trying = view.trying;
    flags.planShown = view.planResult != nullptr;
    flags.previewChoiceShown = view.pendingPreviewChoice != nullptr;
    flags.chooserShown = view.datasetChooserOpen || flags.previewChoiceShown;
    // The module and capture flags exclude each other by tab, and both are off during a try or
    // while a chooser is open. A plan does not turn them off; code that cares must test planShown
    // itself.
    flags.moduleChooser = !flags.trying && !flags.chooserShown && view.menuTab == 2;
    flags.capturePane = !flags.trying && !flags.chooserShown && view.menuTab == 0;
    // A draft that has a map keeps showing it even when another map is loaded; the current map is
    // used only for a draft without one.
    flags.mapName = draft.map.empty() ? std::string(view.currentMap) : draft.map;
    // The name the user saved comes first, then the suggested one, then the unnamed text, so the
    // name is not taken from an empty field.
    if (!draft.savedDisplayName.empty()) {
        flags.draftName = draft.savedDisplayName;
    } else if (!draft.suggestedName.empty()) {
        flags.draftName = draft.suggestedName;
    } else {
        flags.draftName = MenuText(view, kMenuFrameUnnamedText);
    }
    flags.moduleTitle = MenuFrameModuleTitle(view, draft.sceneType);

    const spray::SprayModeDefinition& row = MenuFrameSprayRow(draft);
    // The row's id is used as an index, so the texts must stay in the order of the mode ids and
    // have an entry for each; at() throws if an id is past the end.
    flags.modeName = MenuText(view, kMenuSprayModeTexts.at(static_cast<std::size_t>(row.id)));
    // The label describes the dataset and the name describes the mode played. They differ only for
    // the shared dataset, where one set of data serves more than one mode.
    flags.modeLabel = DraftSprayDatasetName(draft) == kMenuFrameSharedDataset
                          ? MenuText(view, kMenuSharedModeText)
                          : flags.modeName;
    flags.heading = flags.moduleTitle;
    if (draft.sceneType == EditorSceneType::kSpray) {
        flags.heading += kMenuSeparator;
        // During a try the exact mode matters, so the heading names it even if the dataset is
        // shared; while editing, the label of the dataset is used.
        flags.heading += flags.trying ? flags.modeName : flags.modeLabel;
    }

    // The file name is tested before the modified flag: a draft that was not saved yet reads "Not
    // saved", even if it has changes.
    if (draft.savedFileName.empty()) {
        flags.saveState = MenuText(view, kMenuFrameNotSavedText);
    } else if (view.draftModified) {
        flags.saveState = MenuText(view, kMenuFrameModifiedText);
    } else {
        flags.saveState = MenuText(view, kMenuFrameSavedText);
    }

    // With a key named F6 the text is "F6 / .editmenu"; without a key it is just ".editmenu".
    const std::string menuKey = MenuFrameKeyName(view, "menuKey");
    flags.menuKeyText = menuKey.empty() ? std::string(kMenuFrameMenuCommand)
                                        : menuKey + " / " + std::string(kMenuFrameMenuCommand);
    return flags;
}

// Returns false and fills the error when a pane raises std::length_error. The frame then already
// holds the base status, texts and classes but not the list, the rows or the button states, so the
// caller must check the result before using it.
bool BuildEditorMenu(const EditorMenuView& view, EditorMenuFrame& frame, std::string& error) {
    error.clear();
    // A fresh frame: every binding back at its default, so a slot this render leaves empty does
    // nothing when clicked.
    frame = EditorMenuFrame{};
    // The requested page is kept for the case that the pane fails. On success the list step
    // replaces it with the clamped one.
    frame.menuPage = view.menuPage;
    const DraftState empty;
    const DraftState& draft = MenuFrameDraft(view, empty);
    const EditorMenuFlags flags = ComputeEditorMenuFlags(view);

    // The compact status's base; the module keeps it and pushes the status line itself.
    std::string& base = frame.compactBase;
    // The base is built by overwriting, weakest state first: heading, map, name and save state;
    // then the short form for a draft without a type; then a try. Only the menu hint at the end is
    // added in every case.
    base = flags.heading;
    for (const std::string* part : {&flags.mapName, &flags.draftName, &flags.saveState}) {
        base += kMenuSeparator;
        base += *part;
    }
    if (draft.sceneType == EditorSceneType::kNone) {
        base = MenuText(view, kMenuFrameChooseModuleText);
        base += kMenuSeparator;
        base += flags.mapName;
    }
    // Appended after the typeless form, so the count of captured points is seen there too. It
    // comes before the try, which replaces the whole text and drops the count.
    if (view.geometryCapture != kNoGeometryCapture) {
        base += kMenuSeparator;
        base += MenuText(view, kMenuCapturingText);
        base += ": ";
        base += std::to_string(view.geometryPoints);
    }
    // Assigns instead of appending, since map and save state do not matter during a try. The hint
    // on how to return takes their place.
    if (flags.trying) {
        base = MenuText(view, kMenuTryingText);
        base += ' ';
        base += view.tryDisplayName;
        if (draft.sceneType == EditorSceneType::kSpray) {
            base += kMenuSeparator;
            base += flags.modeName;
        }
        base += kMenuSeparator;
        base += MenuText(view, kMenuFrameReturnHintText);
    }
    base += kMenuSeparator;
    base += MenuFormat(view, kMenuFrameMenuHintText, {flags.menuKeyText});

    PushMenuFrameTexts(view, flags, draft, frame);
    PushMenuFrameClasses(view, flags, draft, frame);

    EditorMenuPane pane(view);
    EditorActionGroup group(view, frame);
    // Only a length error is turned into a failed result; any other exception leaves the function,
    // with the frame partly filled.
    try {
        BuildMenuFramePane(view, flags, pane, group, frame);
    } catch (const std::length_error& full) {
        error = full.what();
        return false;
    }

    // Reached only with a complete pane. The flags are handed on instead of computed again, so
    // both halves of the frame work from the same values.
    CompleteEditorMenu(view, flags, pane, group, frame);
    return true;
}

// Takes pane and group as const because their content must be final: counts, rows and shortcuts
// are read here and not changed. The list step has to come before the row step, which uses the
// page it stores.
void CompleteEditorMenu(const EditorMenuView& view, const EditorMenuFlags& flags,
                        const EditorMenuPane& pane, const EditorActionGroup& group,
                        EditorMenuFrame& frame) {
    const DraftState empty;
    const DraftState& draft = MenuFrameDraft(view, empty);
    frame.SetText("Details", MenuFrameDetails(view, flags, draft, pane));
    PushMenuFrameGroups(view, flags, pane, group, frame);
    PushMenuFrameList(view, flags, draft, pane, frame);
    PushMenuFrameRows(view, flags, draft, pane, frame);
    PushMenuFrameButtons(view, flags, draft, frame);
}

// Works on a copy of the base, so the growing frame count can be shown again and again without a
// rebuild of the menu and without pieces piling up.
std::string EditorCompactStatus(const EditorMenuView& view, std::string_view compactBase) {
    std::string status(compactBase);
    // A recording hides the note about a waiting Replay, because only one of the two is added.
    // With neither, the base is returned unchanged.
    if (view.recording) {
        // The status falls back to the chat command here, while the help text says that the key is
        // unbound: during a recording the user needs something that works at once.
        std::string endKey = MenuFrameKeyName(view, "sniperRecordKey");
        if (endKey.empty()) {
            endKey = kMenuFrameRecordEndCommand;
        }
        status += kMenuSeparator;
        status += MenuText(view, kMenuFrameRecordingText);
        status += ' ';
        status += view.recordingTargetId;
        status += kMenuSeparator;
        status += std::to_string(view.recordingFrames);
        status += ' ';
        status += MenuText(view, kMenuFrameFramesText);
        status += kMenuSeparator;
        status += MenuFormat(view, kMenuFrameEndWithKeyText, {std::string_view(endKey)});
    } else if (view.pendingReplay) {
        status += kMenuSeparator;
        status += MenuText(view, kMenuPendingReplayText);
    }
    return status;
}

}  // namespace vorelix::dev
