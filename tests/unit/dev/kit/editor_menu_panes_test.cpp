// The menu's panes other than the capture tab: the try session, the preview choice, the Spray
// dataset chooser, the module tab and the library tab's plan, official and local views. Each
// pane is built into a fresh frame and read back through its "ActionLabel" texts, its action
// bindings, its hint and its rows (English texts: the view has no text source).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dev/kit/editor_menu_model.h"

namespace vorelix::dev {
namespace {

// One pane build: the draft and view it reads, the frame its buttons land in.
struct MenuPanesBench {
    // Members are initialised in declaration order. The group is built from view and frame, and
    // the pane from view, so these must stay declared ahead of them.
    DraftState draft;
    EditorMenuView view;
    EditorMenuFrame frame;
    EditorActionGroup group{view, frame};
    EditorMenuPane pane{view};

    // The view points at the bench's own draft, so a test can still change draft fields after
    // construction, as long as it does so before it builds the pane.
    MenuPanesBench() { view.draft = &draft; }
    // A copied view would keep pointing at the draft of the bench it was copied from, so copying
    // is ruled out.
    MenuPanesBench(const MenuPanesBench&) = delete;
    MenuPanesBench& operator=(const MenuPanesBench&) = delete;

    // Returns nullopt when the frame holds no update for that label, which keeps a missing label
    // apart from one whose text is empty.
    std::optional<std::string> Label(std::size_t index) const {
        const EditorMenuUpdate* update = frame.Find("ActionLabel" + std::to_string(index));
        return update != nullptr ? std::optional<std::string>(update->text) : std::nullopt;
    }
    // Uses at(), so an index past the last slot throws instead of reading outside the container.
    const MenuBinding& Binding(std::size_t index) const {
        return frame.bindings.actionBindings.at(index);
    }
    // The indexes that hold a button.
    std::vector<std::size_t> Filled() const {
        std::vector<std::size_t> filled;
        for (std::size_t i = 0; i < frame.bindings.actionBindings.size(); ++i) {
            // Either half is enough. A binding without a label, or a label without a binding, is
            // reported as a filled slot and so shows up in the index comparison.
            if (Binding(i).type != 0 || Label(i).has_value()) {
                filled.push_back(i);
            }
        }
        return filled;
    }
};

// What one button must show and carry.
struct MenuPanesButton {
    // Position in the frame's action slots. The panes tested here fill the second group, so their
    // first button is at 8.
    std::size_t index;
    std::string_view label;
    MenuBindingType type;
    std::string_view argument;
    bool confirm = false;
    // Empty means the button is expected to carry no reason for being disabled.
    std::string_view reason = {};
};

// Checks each expected button field by field, then compares the full set of filled slots. The
// expected list must be in ascending index order, because Filled() scans upwards and the two index
// vectors are compared element by element.
void ExpectMenuPanesButtons(const MenuPanesBench& bench,
                            const std::vector<MenuPanesButton>& expected) {
    std::vector<std::size_t> indexes;
    for (const MenuPanesButton& button : expected) {
        SCOPED_TRACE("ActionLabel" + std::to_string(button.index));
        indexes.push_back(button.index);
        // Compares an optional with a string, so a missing label is an ordinary test failure and
        // nothing is dereferenced.
        EXPECT_EQ(bench.Label(button.index), std::string(button.label));
        const MenuBinding& binding = bench.Binding(button.index);
        EXPECT_EQ(binding.type, static_cast<std::uint8_t>(button.type));
        EXPECT_EQ(binding.argument, button.argument);
        EXPECT_EQ(binding.requiresConfirmation, button.confirm);
        EXPECT_EQ(binding.disabledReason, button.reason);
    }
    // Catches buttons that the pane added but the caller did not list, in the first group as well
    // as the second.
    EXPECT_EQ(bench.Filled(), indexes);
}

// Collects the row texts in display order. Row keys are left out, so tests that care about them
// check them separately.
std::vector<std::string> MenuPanesRowTexts(const EditorMenuPane& pane) {
    std::vector<std::string> texts;
    for (const MenuListRow& row : pane.rows) {
        texts.push_back(row.text);
    }
    return texts;
}

TEST(EditorKitMenuPanesTest, TryPaneOffersOnlyTheReturn) {
    MenuPanesBench bench;
    bench.view.trying = true;
    bench.view.tryDisplayName = "Mirage A site";
    BuildTryPane(bench.view, bench.pane, bench.group);
    // A single expected entry is enough to rule out any other button, since the helper compares
    // the whole set of filled slots.
    ExpectMenuPanesButtons(bench, {{8, "Return to editing", MenuBindingType::kReturnFromTry, ""}});
    // The last line of the hint carries tryDisplayName, and the rest is fixed text.
    EXPECT_EQ(bench.pane.hint,
              "Return to the original in-memory draft. The scene being tried does not replace "
              "it.\nTrying: Mirage A site");
    EXPECT_TRUE(bench.pane.rows.empty());
}

TEST(EditorKitMenuPanesTest, PreviewChoiceOffersBothLevelsAndCancel) {
    MenuPanesBench bench;
    bench.draft.sceneType = EditorSceneType::kSpray;
    bench.draft.sprayModeId = 0;
    BuildPreviewChoicePane(bench.view, bench.pane, bench.group);
    // The bytes \xC2\xB7 are the UTF-8 form of the middle dot. The chosen level travels as a word
    // in the binding's argument, not as a number.
    ExpectMenuPanesButtons(
        bench,
        {
            {8, "Try Lv.1 \xC2\xB7 Novice", MenuBindingType::kChoosePreviewMode, "novice"},
            {9, "Try Lv.2 \xC2\xB7 Beginner", MenuBindingType::kChoosePreviewMode, "beginner"},
            {10, "Return to editing", MenuBindingType::kCancelPreviewChoice, ""},
        });
    EXPECT_EQ(bench.pane.hint,
              "Choose how to try this saved scene. Both modes use the same scene; unsaved edits "
              "are excluded.");
}

// A dataset button skips its confirmation only when the draft is a Spray scene and its mode id
// belongs to that dataset. Novice and beginner share one button, so mode 1 clears the confirmation
// of the shared entry.
TEST(EditorKitMenuPanesTest, DatasetChooserAsksUnlessTheDraftIsOnThatDataset) {
    struct Case {
        std::string_view name;
        EditorSceneType type;
        std::uint8_t modeId;
        // Confirmation of: shared, normal, advanced, expert, transfer.
        std::vector<bool> confirm;
    };
    // In the first case mode 3 is advanced, so only confirm[2] is false and the button at 11
    // switches without asking. Mode 9 matches no named dataset and falls through to transfer,
    // which clears confirm[4]. The last two cases show that the mode id is ignored unless the
    // scene type is Spray.
    const Case cases[] = {
        {"spray advanced", EditorSceneType::kSpray, 3, {true, true, false, true, true}},
        {"spray beginner", EditorSceneType::kSpray, 1, {false, true, true, true, true}},
        {"spray unknown mode counts as transfer",
         EditorSceneType::kSpray,
         9,
         {true, true, true, true, false}},
        // A Prefire draft keeps its default mode id, yet has no dataset of its own.
        {"prefire", EditorSceneType::kPrefire, 5, {true, true, true, true, true}},
        {"no scene type", EditorSceneType::kNone, 0, {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        MenuPanesBench bench;
        bench.draft.sceneType = c.type;
        bench.draft.sprayModeId = c.modeId;
        bench.group.SetGroup(0);  // the pane picks its own group
        BuildDatasetChooserPane(bench.view, bench.pane, bench.group);
        // Index 9 is absent from the list because the pane leaves a gap after the shared button.
        // That puts the other four datasets at 10 to 13 and the way back at 14.
        ExpectMenuPanesButtons(
            bench, {
                       {8, "Lv.1 / Lv.2 \xC2\xB7 Novice & Beginner",
                        MenuBindingType::kChooseDataset, "novice", c.confirm[0]},
                       {10, "normal", MenuBindingType::kChooseDataset, "normal", c.confirm[1]},
                       {11, "advanced", MenuBindingType::kChooseDataset, "advanced", c.confirm[2]},
                       {12, "expert", MenuBindingType::kChooseDataset, "expert", c.confirm[3]},
                       {13, "transfer", MenuBindingType::kChooseDataset, "transfer", c.confirm[4]},
                       {14, "Back to modules", MenuBindingType::kDatasetChooser, ""},
                   });
    }
}

TEST(EditorKitMenuPanesTest, DatasetChooserReadsTheModeLabelsInTheOwnersLocale) {
    MenuPanesBench bench;
    // Returns the key in angle brackets, so a label that bypassed the text source would show up as
    // plain English or as a bare mode word.
    bench.view.texts = [](const EditorText& text, std::span<const std::string_view>) {
        return "<" + std::string(text.key) + ">";
    };
    // The draft is left at its defaults, because only the label source matters here and not which
    // buttons ask for confirmation.
    BuildDatasetChooserPane(bench.view, bench.pane, bench.group);
    EXPECT_EQ(bench.Label(8), "<editor.spray.sharedMode>");
    EXPECT_EQ(bench.Label(11), "<spray.mode.advanced>");
    EXPECT_EQ(bench.Label(13), "<spray.mode.transfer>");
    EXPECT_EQ(bench.pane.hint, "<editor.spray.choose>");
}

// With a scene type set, an extra button at 8 moves the three module buttons down by one: Sniper
// training sits at 10 without a type and at 11 with one.
TEST(EditorKitMenuPanesTest, ModulePaneOffersContinueOnlyWithASceneType) {
    struct Case {
        EditorSceneType type;
        std::vector<MenuPanesButton> buttons;
        // The edit action's argument of each type-1 button, by index.
        std::vector<std::pair<std::size_t, std::string_view>> edits;
    };
    // Choosing the module the draft already belongs to needs no confirmation, while Prefire and
    // Sniper ask in every other case. Recoil training never asks here, since it only opens the
    // dataset chooser, which has its own confirmation rule. For a Prefire draft the buttons at 8
    // and 9 carry the same edit word, and the argument "continue-current" is what tells them
    // apart.
    const Case cases[] = {
        {EditorSceneType::kNone,
         {
             {8, "Prefire training", MenuBindingType::kAction, "", true},
             {9, "Recoil training", MenuBindingType::kDatasetChooser, ""},
             {10, "Sniper training", MenuBindingType::kAction, "", true},
         },
         {{8, "prefire"}, {10, "sniper"}}},
        {EditorSceneType::kPrefire,
         {
             {8, "Continue editing", MenuBindingType::kAction, "continue-current"},
             {9, "Prefire training", MenuBindingType::kAction, "", false},
             {10, "Recoil training", MenuBindingType::kDatasetChooser, ""},
             {11, "Sniper training", MenuBindingType::kAction, "", true},
         },
         {{8, "prefire"}, {9, "prefire"}, {11, "sniper"}}},
        {EditorSceneType::kSniper,
         {
             {8, "Continue editing", MenuBindingType::kAction, "continue-current"},
             {9, "Prefire training", MenuBindingType::kAction, "", true},
             {10, "Recoil training", MenuBindingType::kDatasetChooser, ""},
             {11, "Sniper training", MenuBindingType::kAction, "", false},
         },
         {{8, "sniper"}, {9, "prefire"}, {11, "sniper"}}},
        {EditorSceneType::kSpray,
         {
             {8, "Continue editing", MenuBindingType::kAction, "continue-current"},
             {9, "Prefire training", MenuBindingType::kAction, "", true},
             {10, "Recoil training", MenuBindingType::kDatasetChooser, ""},
             {11, "Sniper training", MenuBindingType::kAction, "", true},
         },
         {{8, "spray"}, {9, "prefire"}, {11, "sniper"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        MenuPanesBench bench;
        bench.draft.sceneType = c.type;
        BuildModulePane(bench.view, bench.pane, bench.group);
        ExpectMenuPanesButtons(bench, c.buttons);
        // Recoil training is not listed in edits, as its binding type is kDatasetChooser and not
        // kAction.
        for (const auto& [index, word] : c.edits) {
            const EditorAction& action = bench.Binding(index).action;
            EXPECT_EQ(action.kind, static_cast<std::uint8_t>(EditorActionKind::kEdit));
            // The whole argument list is compared, so the module word must be the action's only
            // argument.
            EXPECT_EQ(action.arguments, std::vector<std::string>{std::string(word)});
        }
        EXPECT_EQ(bench.pane.hint, "Choose a training module to edit.");
        EXPECT_TRUE(bench.pane.rows.empty());
    }
}

// The status line and the reason on the confirm button must be the same text. Rows that need
// attention decide it first; if there are none, a plan with nothing but unchanged rows, or no rows
// at all, reports that there is nothing to sync.
TEST(EditorKitMenuPanesTest, PlanCountsRowsAndRefusesConfirmWithItsStatus) {
    constexpr std::string_view kConflicts =
        "Resolve the listed problems, then preview again. Nothing has been written.";
    constexpr std::string_view kNoChanges = "There are no changes to sync.";
    struct Case {
        std::string_view name;
        std::vector<std::string> actions;
        std::string_view counts;
        std::string_view deletes;
        std::string_view status;
    };
    // In the first case ADD, SKIP and CONFLICT each add one to their own counter and DELETE_REPLAY
    // goes to the separate line below. The one conflict is enough to refuse the sync even though
    // there are changes to make. Action words match exactly, so "add" is not taken for "ADD":
    // together with "RENAME" it gives a needs-attention count of 2.
    const Case cases[] = {
        {"mixed with a conflict",
         {"ADD", "SKIP", "CONFLICT", "DELETE_REPLAY"},
         "Add: 1 \xC2\xB7 Update: 0 \xC2\xB7 Unchanged: 1 \xC2\xB7 Needs attention: 1",
         "Delete unused Replay: 1",
         kConflicts},
        {"only unchanged",
         {"SKIP", "SKIP"},
         "Add: 0 \xC2\xB7 Update: 0 \xC2\xB7 Unchanged: 2 \xC2\xB7 Needs attention: 0",
         "Delete unused Replay: 0",
         kNoChanges},
        {"empty plan",
         {},
         "Add: 0 \xC2\xB7 Update: 0 \xC2\xB7 Unchanged: 0 \xC2\xB7 Needs attention: 0",
         "Delete unused Replay: 0",
         kNoChanges},
        {"one add",
         {"ADD"},
         "Add: 1 \xC2\xB7 Update: 0 \xC2\xB7 Unchanged: 0 \xC2\xB7 Needs attention: 0",
         "Delete unused Replay: 0",
         ""},
        {"one delete is a change",
         {"DELETE_REPLAY", "UPDATE"},
         "Add: 0 \xC2\xB7 Update: 1 \xC2\xB7 Unchanged: 0 \xC2\xB7 Needs attention: 0",
         "Delete unused Replay: 1",
         ""},
        {"an unknown or lower-case word needs attention",
         {"add", "RENAME"},
         "Add: 0 \xC2\xB7 Update: 0 \xC2\xB7 Unchanged: 0 \xC2\xB7 Needs attention: 2",
         "Delete unused Replay: 0",
         kConflicts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        MenuPanesBench bench;
        bench.draft.sceneType = EditorSceneType::kPrefire;
        bench.draft.map = "de_mirage";
        bench.view.menuTab = 1;
        SyncPlan plan;
        for (const std::string& action : c.actions) {
            // Only the action word varies, since the counts and the status depend on nothing else
            // in the row.
            plan.rows.push_back({action, "a.json", "", ""});
        }
        // A non-null planResult makes the library pane show the plan in place of the scene or
        // draft lists. The view holds a plain pointer, so the plan has to stay alive while the
        // pane is built.
        bench.view.planResult = &plan;
        EditorMenuFlags flags;
        // The first line of the hint joins this title and the draft's map with " / ".
        flags.moduleTitle = "Prefire training";
        BuildLibraryPane(bench.view, flags, bench.pane, bench.group);

        std::string hint =
            "Prefire training / de_mirage\nSync saved drafts and remove unreferenced official "
            "Replays in this module and map. Unsaved edits are excluded.\n";
        hint.append(c.counts).append("\n").append(c.deletes);
        // The status gets its own line only when there is one, so a plan that may be confirmed
        // leaves no trailing newline.
        if (!c.status.empty()) {
            hint.append("\n").append(c.status);
        }
        EXPECT_EQ(bench.pane.hint, hint);
        // A refused plan keeps its confirm button and only gains a reason. Returning to the drafts
        // stays available in every case.
        ExpectMenuPanesButtons(
            bench, {
                       {8, "Confirm sync", MenuBindingType::kApplyBatchSync, "", false, c.status},
                       {9, "Return to drafts", MenuBindingType::kCancelBatchSync, ""},
                   });
    }
}

// A row shows its target after an arrow only if the target is neither empty nor equal to the
// source name. The comparison is case-sensitive, so e.json with target E.json still gets the
// arrow.
TEST(EditorKitMenuPanesTest, PlanRowsShowTheTargetOnlyWhenItDiffers) {
    MenuPanesBench bench;
    bench.view.menuTab = 1;
    // The ADD row has equal names and the DELETE_REPLAY row has no target, so both show one name.
    // The text "id clash" on the CONFLICT row does not appear in the row text.
    const SyncPlan plan{"",
                        {
                            {"ADD", "a.json", "a.json", ""},
                            {"UPDATE", "b.json", "official_b", ""},
                            {"DELETE_REPLAY", "r1.replay", "", ""},
                            {"CONFLICT", "c.json", "d", "id clash"},
                            {"SKIP", "e.json", "E.json", ""},
                        }};
    bench.view.planResult = &plan;
    BuildLibraryPane(bench.view, EditorMenuFlags{}, bench.pane, bench.group);
    EXPECT_EQ(MenuPanesRowTexts(bench.pane), (std::vector<std::string>{
                                                 "Add \xC2\xB7 a.json",
                                                 "Update \xC2\xB7 b.json \xE2\x86\x92 official_b",
                                                 "Delete unused Replay \xC2\xB7 r1.replay",
                                                 "Needs attention \xC2\xB7 c.json \xE2\x86\x92 d",
                                                 "Unchanged \xC2\xB7 e.json \xE2\x86\x92 E.json",
                                             }));
    for (std::size_t i = 0; i < bench.pane.rows.size(); ++i) {
        // A plan row's key is its position written in decimal, unlike scene and draft rows, whose
        // keys identify the item itself.
        EXPECT_EQ(bench.pane.rows[i].key, std::to_string(i));
    }
}

TEST(EditorKitMenuPanesTest, OfficialViewMarksExtractedScenesAndContinuesThem) {
    // The last field names the local draft made from the scene. When it is filled, the row gets
    // the "Local draft available" mark and the first action changes from extracting to continuing.
    const std::vector<LibrarySceneRow> scenes = {
        {"scene-a", "A site", ""},
        {"scene-b", "B site", "draft-b"},
    };
    constexpr std::string_view kSelectFirst = "Select an official scene first.";
    struct Case {
        std::string_view selected;
        std::string_view first;
        std::string_view reason;
    };
    // A selection that is no longer in the list is refused just like an empty one. "scene-gone"
    // still ends up in the binding's argument, so the reason is what stops the button from acting
    // on it.
    const Case cases[] = {
        {"", "Extract and edit selected", kSelectFirst},
        {"scene-gone", "Extract and edit selected", kSelectFirst},
        {"scene-a", "Extract and edit selected", ""},
        {"scene-b", "Continue editing draft", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selected));
        MenuPanesBench bench;
        bench.view.menuTab = 1;
        bench.view.officialLibraryView = true;
        bench.view.libraryScenes = scenes;
        bench.view.selectedLibraryScene = c.selected;
        BuildLibraryPane(bench.view, EditorMenuFlags{}, bench.pane, bench.group);
        // Extracting or continuing asks for confirmation in all four cases, while trying a scene
        // does not. Both buttons share one reason, because both need a listed scene.
        ExpectMenuPanesButtons(
            bench, {
                       {8, "New blank scene", MenuBindingType::kNewScene, ""},
                       {9, "Refresh list", MenuBindingType::kReloadLibrary, ""},
                       {10, c.first, MenuBindingType::kExtractOfficial, c.selected, true, c.reason},
                       {11, "Try selected official scene", MenuBindingType::kPreviewOfficial,
                        c.selected, false, c.reason},
                   });
        // The row texts are the same in every case, since selecting a scene does not change how it
        // is listed.
        EXPECT_EQ(MenuPanesRowTexts(bench.pane),
                  (std::vector<std::string>{"A site", "B site \xC2\xB7 Local draft available"}));
        EXPECT_EQ(bench.pane.rows.at(1).key, "scene-b");
        EXPECT_EQ(bench.pane.hint,
                  "Project data for this module and map. Try the selected scene or extract it "
                  "for editing.");
    }
}

// Nothing is selected and the draft list is empty, which are two separate grounds for refusal.
// Load, try and sync miss the selection, whereas the batch button needs no selection and is
// refused because there is nothing to sync.
TEST(EditorKitMenuPanesTest, LocalViewRefusesWithoutSelectionOrDrafts) {
    MenuPanesBench bench;
    bench.draft.sceneType = EditorSceneType::kPrefire;
    bench.view.menuTab = 1;
    // Brings in the two sync buttons at 12 and 13; with it off the pane ends at 11.
    bench.view.projectToolsEnabled = true;
    BuildLibraryPane(bench.view, EditorMenuFlags{}, bench.pane, bench.group);
    constexpr std::string_view kSelectFirst = "Select a local draft first.";
    ExpectMenuPanesButtons(
        bench,
        {
            {8, "New blank scene", MenuBindingType::kNewScene, ""},
            {9, "Refresh list", MenuBindingType::kReloadLibrary, ""},
            {10, "Load selected draft", MenuBindingType::kAction, "", true, kSelectFirst},
            {11, "Try selected saved scene", MenuBindingType::kAction, "", false, kSelectFirst},
            {12, "Sync selected draft", MenuBindingType::kSyncLocalDraft, "", false, kSelectFirst},
            {13, "Batch sync this module / map\xE2\x80\xA6", MenuBindingType::kPlanBatchSync, "",
             false, "No items in this module on this map."},
        });
    EXPECT_TRUE(bench.pane.rows.empty());
    EXPECT_EQ(bench.pane.hint,
              "Only local drafts for the current module and map are listed. Select before "
              "loading or trying.");
}

// The sync button offers to save first only if the selected file is the open draft and that draft
// has unsaved changes. If another file is selected, the open draft's changes have no effect on the
// label.
TEST(EditorKitMenuPanesTest, LocalViewActsOnTheSelectedDraft) {
    const std::vector<LocalDraftRow> drafts = {
        {"open.json", "Open scene", "id-open"},
        {"other.json", "Other scene", "id-other"},
    };
    struct Case {
        std::string_view name;
        EditorSceneType type;
        std::string_view selected;
        bool modified;
        bool projectTools;
        std::string_view syncLabel;  // empty: no project buttons
        std::string_view batchLabel;
    };
    constexpr std::string_view kPlanBatch = "Batch sync this module / map\xE2\x80\xA6";
    // The first three cases differ in one condition at a time. open.json with changes gives "Save
    // and sync", open.json without changes gives the plain label, and other.json gives the plain
    // label although the open draft is modified. For Spray only the batch label changes, because
    // its scope is a dataset and not a module on a map.
    const Case cases[] = {
        {"modified open draft", EditorSceneType::kPrefire, "open.json", true, true,
         "Save and sync selected draft", kPlanBatch},
        {"unmodified open draft", EditorSceneType::kPrefire, "open.json", false, true,
         "Sync selected draft", kPlanBatch},
        {"other draft while modified", EditorSceneType::kSniper, "other.json", true, true,
         "Sync selected draft", kPlanBatch},
        {"spray draft", EditorSceneType::kSpray, "other.json", false, true, "Sync selected draft",
         "Batch sync this dataset\xE2\x80\xA6"},
        {"project tools off", EditorSceneType::kPrefire, "open.json", true, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        MenuPanesBench bench;
        bench.draft.sceneType = c.type;
        // Marks open.json as the draft being edited. Its row gets the "* " prefix whichever file
        // is selected.
        bench.draft.savedFileName = "open.json";
        bench.view.menuTab = 1;
        bench.view.localDrafts = drafts;
        bench.view.selectedLocalDraft = c.selected;
        bench.view.draftModified = c.modified;
        bench.view.projectToolsEnabled = c.projectTools;
        BuildLibraryPane(bench.view, EditorMenuFlags{}, bench.pane, bench.group);

        // Loading asks for confirmation even when the open draft has no unsaved changes, and
        // trying never does.
        std::vector<MenuPanesButton> buttons = {
            {8, "New blank scene", MenuBindingType::kNewScene, ""},
            {9, "Refresh list", MenuBindingType::kReloadLibrary, ""},
            {10, "Load selected draft", MenuBindingType::kAction, "", true},
            {11, "Try selected saved scene", MenuBindingType::kAction, ""},
        };
        // Sync carries the selected file name in the binding's argument, while load and try leave
        // that empty and put the name in their action's arguments, as checked below.
        if (!c.syncLabel.empty()) {
            buttons.push_back({12, c.syncLabel, MenuBindingType::kSyncLocalDraft, c.selected});
            buttons.push_back({13, c.batchLabel, MenuBindingType::kPlanBatchSync, ""});
        }
        ExpectMenuPanesButtons(bench, buttons);
        const std::vector<std::string> selected{std::string(c.selected)};
        // Load and try must both receive exactly one argument, the file name of the selected
        // draft, and not its title or id.
        EXPECT_EQ(bench.Binding(10).action,
                  (EditorAction{static_cast<std::uint8_t>(EditorActionKind::kLoad), selected}));
        EXPECT_EQ(bench.Binding(11).action,
                  (EditorAction{static_cast<std::uint8_t>(EditorActionKind::kTry), selected}));
        EXPECT_EQ(MenuPanesRowTexts(bench.pane),
                  (std::vector<std::string>{"* Open scene \xC2\xB7 open.json",
                                            "Other scene \xC2\xB7 other.json"}));
        // The key is the file name, the same value that selectedLocalDraft holds.
        EXPECT_EQ(bench.pane.rows.at(1).key, "other.json");
    }
}

// The hint is looked up per action, so only the try button gets "[F6]" and the load button stays
// bare. No draft is selected here, which shows that a refused button keeps its key hint.
TEST(EditorKitMenuPanesTest, LocalViewActionsCarryTheirHotkeys) {
    MenuPanesBench bench;
    bench.view.menuTab = 1;
    bench.view.actionKey = [](const EditorAction& action) {
        const std::uint8_t kind = action.kind;
        return kind == static_cast<std::uint8_t>(EditorActionKind::kTry) ? std::string("F6")
                                                                         : std::string();
    };
    BuildLibraryPane(bench.view, EditorMenuFlags{}, bench.pane, bench.group);
    EXPECT_EQ(bench.Label(10), "Load selected draft");
    EXPECT_EQ(bench.Label(11), "Try selected saved scene [F6]");
}

}  // namespace
}  // namespace vorelix::dev
