// The menu's frame: titles, classes and the confirmation box in the main states, the compact
// status, and (over panes built by hand) the list's paging, its row slots with their bindings and
// badges, the groups and the action buttons' classes.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dev/kit/editor_menu_model.h"

namespace vorelix::dev {
namespace {

// A Prefire draft on de_dust2, saved as "Dust A" and unchanged, on the capture tab; every key
// unbound unless a test binds one.
struct EditorMenuFrameScene {
    // The view built below keeps a pointer to this member, so a test may change or replace the
    // draft in place at any time before building. Assigning DraftState{} keeps that pointer valid.
    DraftState draft;
    EditorMenuView view;
    // Maps a binding name such as "menuKey" to the key label a test wants shown. The keyName
    // callback reads this map at each call, so entries added after construction still count.
    std::unordered_map<std::string, std::string> keys;
    std::vector<LocalDraftRow> localDrafts;
    std::unordered_map<std::string, SyncStatusEntry> syncStatus;
    // Storage for a confirmation under test. The view holds pointers, not bindings, so the object
    // pointed at has to live as long as the scene.
    MenuBinding confirmation;

    EditorMenuFrameScene() {
        draft.sceneType = EditorSceneType::kPrefire;
        draft.map = "de_dust2";
        draft.savedFileName = "dust_a";
        draft.savedDisplayName = "Dust A";
        view.draft = &draft;
        view.currentMap = "de_mirage";
        // The lambda captures this and looks names up live. A name missing from the map gives an
        // empty string, which the frame treats as unbound: the close label then reads "Return to
        // aim" with no brackets, and the help line says "Unbound" for Replay.
        view.keyName = [this](std::string_view binding, bool) {
            const auto found = keys.find(std::string(binding));
            return found == keys.end() ? std::string() : found->second;
        };
        // The prefix marks text that came through this callback. A row meta of "badge:id-synced"
        // therefore proves both that the callback was used and that it received the draft's id,
        // not its file name or its row key.
        view.syncBadge = [](std::string_view id) { return "badge:" + std::string(id); };
    }
    // The view points at this object's own draft, and keyName captures its address. A copy would
    // keep reading the original scene, or a destroyed one, so copying is ruled out; declaring
    // these also keeps the compiler from adding implicit moves.
    EditorMenuFrameScene(const EditorMenuFrameScene&) = delete;
    EditorMenuFrameScene& operator=(const EditorMenuFrameScene&) = delete;

    // Points the view's spans and pointers at the scene's own lists.
    void Link() {
        // This has to run after a test has filled the list, because assigning to or growing the
        // vector can move its storage and change its length. Build() and the hand-built pane run
        // both call Link() first, so tests can simply assign the lists and build.
        view.localDrafts = localDrafts;
        view.syncStatus = &syncStatus;
    }
    // Takes the binding by value and keeps it in the scene before pointing the view at it, so a
    // caller can pass a temporary such as {} without leaving a dangling pointer.
    void Confirm(MenuBinding binding) {
        confirmation = std::move(binding);
        view.pendingConfirmation = &confirmation;
    }
    // Runs the whole menu build on the current state of the scene and returns the frame by value.
    // It can be called again after further changes, and earlier frames keep their contents.
    EditorMenuFrame Build() {
        Link();
        EditorMenuFrame frame;
        std::string error;
        // EXPECT is used because the fatal ASSERT macros need a function returning void. A failed
        // build prints the builder's error text, and the test goes on with whatever the frame
        // holds.
        EXPECT_TRUE(BuildEditorMenu(view, frame, error)) << error;
        return frame;
    }
};

using EditorMenuFrameSetup = std::function<void(EditorMenuFrameScene&)>;

// Gives the text pushed for an element, or a marker when there was no push. The marker keeps a
// missing element apart from one pushed with empty text, so a comparison against an empty string
// cannot pass by accident. Returning a copy also lets callers pass a temporary frame.
std::string EditorMenuFrameText(const EditorMenuFrame& frame, std::string_view element) {
    const EditorMenuUpdate* update = frame.Find(element);
    return update != nullptr ? update->text : "<not pushed>";
}

// The class as pushed; a class the frame never pushed fails the test.
bool EditorMenuFrameHas(const EditorMenuFrame& frame, std::string_view element,
                        std::string_view className) {
    const EditorMenuUpdate* update = frame.Find(element, className);
    if (update == nullptr) {
        // ADD_FAILURE is what makes a missing class visible. The false returned below would
        // satisfy EXPECT_FALSE on its own, so without this line a misspelt element or class name
        // would pass each check that expects the class to be off.
        ADD_FAILURE() << element << " " << className << " not pushed";
        return false;
    }
    return update->on;
}

// Builds a binding with just the fields the confirmation texts depend on. The kind matters where
// the type is kAction, as in the record case; the other callers leave it at its default.
MenuBinding EditorMenuFrameBinding(MenuBindingType type, std::string argument = {},
                                   EditorActionKind kind = EditorActionKind::kEditStatus) {
    MenuBinding binding;
    binding.type = static_cast<std::uint8_t>(type);
    binding.action.kind = static_cast<std::uint8_t>(kind);
    binding.argument = std::move(argument);
    return binding;
}

TEST(EditorMenuFrameTest, TitlesAndSubtitles) {
    struct Case {
        std::string_view name;
        EditorMenuFrameSetup setup;
        std::string_view title;
        std::string_view subtitle;
    };
    // Each case starts from the default scene, so a setup lists just its differences. The second
    // case covers a draft whose name is itself "Saved": the subtitle must collapse to one "Saved"
    // instead of reading "Saved · Saved".
    const Case cases[] = {
        {"saved Prefire", [](EditorMenuFrameScene&) {}, "Prefire training · de_dust2",
         "Dust A · Saved"},
        {"name equal to the save state",
         [](EditorMenuFrameScene& s) { s.draft.savedDisplayName = "Saved"; },
         "Prefire training · de_dust2", "Saved"},
        {"modified, suggested name",
         [](EditorMenuFrameScene& s) {
             // With no display name the subtitle falls back to the suggested name, even though the
             // saved file name is still "dust_a". The modified flag then swaps "Saved" for
             // "Unsaved changes".
             s.draft.savedDisplayName.clear();
             s.draft.suggestedName = "A site";
             s.view.draftModified = true;
         },
         "Prefire training · de_dust2", "A site · Unsaved changes"},
        {"unnamed, never saved, map from the server",
         [](EditorMenuFrameScene& s) {
             // Replacing the draft also clears its map, so the title has to fall back to the
             // view's current map, de_mirage. With no name and no saved file left, the subtitle
             // uses "Unnamed draft · Not saved".
             s.draft = DraftState{};
             s.draft.sceneType = EditorSceneType::kSniper;
         },
         "Sniper training · de_mirage", "Unnamed draft · Not saved"},
        {"shared Spray dataset",
         [](EditorMenuFrameScene& s) {
             // Mode 1 is shown under a label that covers two levels, "Lv.1 / Lv.2 · Novice &
             // Beginner". The next case uses mode 4, which has no shared label and appears under
             // its plain mode name, "expert".
             s.draft.sceneType = EditorSceneType::kSpray;
             s.draft.sprayModeId = 1;
         },
         "Recoil training · Lv.1 / Lv.2 · Novice & Beginner · de_dust2", "Dust A · Saved"},
        {"Spray dataset by its mode name",
         [](EditorMenuFrameScene& s) {
             s.draft.sceneType = EditorSceneType::kSpray;
             s.draft.sprayModeId = 4;
         },
         "Recoil training · expert · de_dust2", "Dust A · Saved"},
        {"Spray try names the mode, not the shared label",
         [](EditorMenuFrameScene& s) {
             s.draft.sceneType = EditorSceneType::kSpray;
             s.draft.sprayModeId = 1;
             // Same draft as the shared dataset case, but while trying the title must name the
             // mode that is running. Mode 1 therefore reads "beginner" here instead of the shared
             // label.
             s.view.trying = true;
         },
         "Recoil training · beginner · de_dust2", "Dust A · Saved"},
        {"module chooser",
         [](EditorMenuFrameScene& s) {
             s.draft = DraftState{};
             s.view.menuTab = 2;
         },
         "Choose a training module", "Current map: de_mirage"},
        {"dataset chooser of a Prefire draft",
         [](EditorMenuFrameScene& s) {
             // The draft stays a Prefire one. The open dataset chooser alone turns the title into
             // "Recoil training", while the map part still comes from the draft.
             s.view.menuTab = 2;
             s.view.datasetChooserOpen = true;
         },
         "Recoil training · de_dust2", "Choose a Spray dataset"},
        {"preview choice",
         [](EditorMenuFrameScene& s) { s.view.pendingPreviewChoice = &s.confirmation; },
         "Prefire training · de_dust2", "Choose a preview mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // A fresh scene for each case keeps one setup's changes out of the next. The setup must
        // run before Build(), since the frame is a snapshot and does not follow later changes.
        EditorMenuFrameScene scene;
        c.setup(scene);
        const EditorMenuFrame frame = scene.Build();
        EXPECT_EQ(EditorMenuFrameText(frame, "Title"), c.title);
        EXPECT_EQ(EditorMenuFrameText(frame, "Subtitle"), c.subtitle);
    }
}

TEST(EditorMenuFrameTest, ClassesInTheMainStates) {
    // One class on one element. For "Hidden" and "Unavailable" the value false is the positive
    // state: {"Footer", "Hidden", false} means the footer is shown. The class must have been
    // pushed either way, because the lookup fails on a missing one.
    struct Expected {
        std::string_view element;
        std::string_view className;
        bool on;
    };
    struct Case {
        std::string_view name;
        EditorMenuFrameSetup setup;
        std::vector<Expected> expected;
    };
    // The first case is the baseline: on the capture tab with project tools the list, footer and
    // tabs are shown, undo is unavailable as there is nothing to undo, and trying is allowed. The
    // later cases switch one state on and list the classes that should react to it.
    const Case cases[] = {
        {"capture tab",
         [](EditorMenuFrameScene& s) { s.view.projectToolsEnabled = true; },
         {{"Tabs", "Hidden", false},
          {"Footer", "Hidden", false},
          {"ListArea", "Hidden", false},
          {"Help", "Hidden", true},
          {"LibrarySources", "Hidden", true},
          {"editor_update_official", "Hidden", false},
          {"editor_update_official", "Unavailable", false},
          {"editor_tab_capture", "Selected", true},
          {"editor_tab_drafts", "Selected", false},
          {"editor_undo", "Unavailable", true},
          {"editor_try", "Unavailable", false},
          {"ConfirmBox", "Hidden", true},
          {"Content", "Hidden", false}}},
        {"trying",
         [](EditorMenuFrameScene& s) { s.view.trying = true; },
         {{"Tabs", "Hidden", true},
          {"Footer", "Hidden", true},
          {"ListArea", "Hidden", true},
          {"Help", "Hidden", false}}},
        {"module chooser",
         [](EditorMenuFrameScene& s) { s.view.menuTab = 2; },
         {{"Tabs", "Hidden", true},
          {"ListArea", "Hidden", true},
          {"Help", "Hidden", true},
          {"ExtraPair3", "Stacked", true},
          {"editor_tab_settings", "Selected", true}}},
        {"official library view, request pending",
         [](EditorMenuFrameScene& s) {
             // Project tools stay on here so that the hidden update button is due to the official
             // view and not to missing tools. The pending request adds "Unavailable", which shows
             // that both classes are pushed independently: a hidden button still gets its state.
             s.view.projectToolsEnabled = true;
             s.view.menuTab = 1;
             s.view.officialLibraryView = true;
             s.view.pendingRequestId = "req-1";
         },
         {{"Tabs", "Hidden", false},
          {"Footer", "Hidden", true},
          {"LibrarySources", "Hidden", false},
          {"editor_library_official", "Selected", true},
          {"editor_library_local", "Selected", false},
          {"editor_update_official", "Hidden", true},
          {"editor_update_official", "Unavailable", true},
          {"ExtraPair0", "Stacked", false}}},
        {"geometry capture with a point, unsaved draft without type",
         [](EditorMenuFrameScene& s) {
             s.draft.sceneType = EditorSceneType::kNone;
             s.draft.savedFileName.clear();
             s.view.geometryCapture = 1;
             // One captured point is enough to make undo available although undoCount is 0,
             // because during a capture undo takes back points instead of edits. The same draft
             // has neither a type nor a saved file, and both save and try are expected to be
             // unavailable.
             s.view.geometryPoints = 1;
             s.view.undoCount = 0;
             s.view.hudOpen = true;
             s.view.feedbackIsError = true;
         },
         {{"editor_save", "Unavailable", true},
          {"editor_try", "Unavailable", true},
          {"editor_undo", "Unavailable", false},
          {"EditorRoot", "Expanded", true},
          {"Feedback", "Error", true}}},
        {"confirmation held",
         [](EditorMenuFrameScene& s) { s.Confirm({}); },
         {{"ConfirmBox", "Hidden", false}, {"Content", "Hidden", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EditorMenuFrameScene scene;
        c.setup(scene);
        const EditorMenuFrame frame = scene.Build();
        for (const Expected& e : c.expected) {
            // The lookup and the comparison are both non-fatal, so one run reports each wrong
            // class of a case. The streamed names are needed because the trace identifies just the
            // case, not the entry.
            EXPECT_EQ(EditorMenuFrameHas(frame, e.element, e.className), e.on)
                << e.element << " " << e.className;
        }
    }
}

TEST(EditorMenuFrameTest, KeyLabelsHelpAndFeedback) {
    EditorMenuFrameScene scene;
    // The line mixes three kinds of brackets. The "[Editor]" prefix and the colour tags "[lime]"
    // and "[/]" are dropped, while "[Mouse4]" is a key name the player needs and must stay. The
    // space after the prefix stays too, so the expected text starts with a blank.
    scene.view.feedbackLine = "[Editor] [lime]Saved.[/] [Mouse4]";
    EditorMenuFrame frame = scene.Build();
    EXPECT_EQ(EditorMenuFrameText(frame, "CloseLabel"), "Return to aim");
    EXPECT_EQ(EditorMenuFrameText(frame, "UndoLabel"), "Undo edit");
    EXPECT_EQ(EditorMenuFrameText(frame, "Help"),
              "Menu: .editmenu. Replay: Unbound. Point capture uses your current position and "
              "view.");
    EXPECT_EQ(EditorMenuFrameText(frame, "Feedback"), " Saved. [Mouse4]");

    // Three different names are bound so that a mix-up shows: menuKey feeds the close label and
    // the help, undoKey the undo label, and sniperRecordKey the Replay part of the help. The
    // .editmenu command stays in the help beside the key, since it works without a binding.
    scene.keys = {{"menuKey", "F6"}, {"undoKey", "Z"}, {"sniperRecordKey", "Mouse4"}};
    // The running capture changes what undo acts on, so the label changes from "Undo edit" to
    // "Undo last capture point". The "[Z]" suffix comes from the key bound above.
    scene.view.geometryCapture = 2;
    frame = scene.Build();
    EXPECT_EQ(EditorMenuFrameText(frame, "CloseLabel"), "Return to aim [F6]");
    EXPECT_EQ(EditorMenuFrameText(frame, "UndoLabel"), "Undo last capture point [Z]");
    EXPECT_EQ(EditorMenuFrameText(frame, "Help"),
              "Menu: F6 / .editmenu. Replay: Mouse4. Point capture uses your current position "
              "and view.");
}

TEST(EditorMenuFrameTest, ConfirmationTexts) {
    // The fallback wording. It is expected both with nothing pending and for a binding that has no
    // text of its own, so the two labels are pushed even while the confirmation box is hidden.
    const std::string_view general =
        "This replaces draft content, movement data or an unsaved Replay. Continue?";
    struct Case {
        std::string_view name;
        // An empty optional leaves the view's pendingConfirmation unset, which is a different
        // input from a default binding with type 0.
        std::optional<MenuBinding> pending;
        std::string_view text;
        std::string_view label;
    };
    MenuBinding record =
        EditorMenuFrameBinding(MenuBindingType::kAction, {}, EditorActionKind::kRecord);
    const Case cases[] = {
        {"none", std::nullopt, general, "Continue and replace"},
        {"another binding", EditorMenuFrameBinding(MenuBindingType::kNewScene), general,
         "Continue and replace"},
        {"apply path settings", EditorMenuFrameBinding(MenuBindingType::kApplyPath),
         "Applying a different movement mode clears the old points or Replay reference. "
         "Removing a Replay also clears undo history and schedules file cleanup.",
         "Continue and replace"},
        {"record", record,
         "The captured Replay has not been saved. Starting another recording discards it.",
         "Continue and replace"},
        {"delete a listed draft", EditorMenuFrameBinding(MenuBindingType::kDeleteLocalDraft, "b"),
         "Delete local draft \"Bravo\"? This cannot be undone. Official data is unchanged.",
         "Delete local draft"},
        {"delete an unlisted draft",
         EditorMenuFrameBinding(MenuBindingType::kDeleteLocalDraft, "gone"),
         "Delete local draft \"gone\"? This cannot be undone. Official data is unchanged.",
         "Delete local draft"},
        {"delete the open draft",
         EditorMenuFrameBinding(MenuBindingType::kDeleteLocalDraft, "dust_a"),
         "Delete local draft \"Dust A\"? This cannot be undone. Official data is unchanged.\n"
         "This draft is open. Its current edits will also be cleared.",
         "Delete local draft"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EditorMenuFrameScene scene;
        // The delete texts resolve the binding's argument against this list: "b" becomes "Bravo",
        // while "gone" has no entry and is shown as it is. "dust_a" also equals the draft's
        // savedFileName, which marks it as the open draft and adds the second line about losing
        // its current edits.
        scene.localDrafts = {{"b", "Bravo", "id-b"}, {"dust_a", "Dust A", "id-a"}};
        if (c.pending) {
            scene.Confirm(*c.pending);
        }
        const EditorMenuFrame frame = scene.Build();
        EXPECT_EQ(EditorMenuFrameText(frame, "ConfirmText"), c.text);
        EXPECT_EQ(EditorMenuFrameText(frame, "ConfirmLabel"), c.label);
    }
}

TEST(EditorMenuFrameTest, CompactBase) {
    struct Case {
        std::string_view name;
        EditorMenuFrameSetup setup;
        std::string_view base;
    };
    // The base joins the title, the subtitle and the menu hint with " · ". While trying, the title
    // and save state give way to the tried scene's name and a reminder of how to return, and the
    // menu hint stays last.
    const Case cases[] = {
        {"draft", [](EditorMenuFrameScene&) {},
         "Prefire training · de_dust2 · Dust A · Saved · Menu: .editmenu"},
        {"without scene type",
         [](EditorMenuFrameScene& s) {
             s.draft = DraftState{};
             s.view.menuTab = 2;
         },
         "Choose a training module · de_mirage · Menu: .editmenu"},
        {"capturing, menu key bound",
         [](EditorMenuFrameScene& s) {
             // The number shown is the count of captured points, not the capture kind, so the two
             // fields get different values: kind 1 with 3 points must read "Capturing: 3".
             s.view.geometryCapture = 1;
             s.view.geometryPoints = 3;
             s.keys["menuKey"] = "F6";
         },
         "Prefire training · de_dust2 · Dust A · Saved · Capturing: 3 · Menu: F6 / .editmenu"},
        {"trying a Spray scene while capturing",
         [](EditorMenuFrameScene& s) {
             // Mode 0 reads "novice", and a Spray scene names its mode after the tried scene. The
             // capture is set as well to show that trying takes precedence: no "Capturing" part
             // appears. The Prefire case that follows has no mode part.
             s.draft.sceneType = EditorSceneType::kSpray;
             s.draft.sprayModeId = 0;
             s.view.geometryCapture = 1;
             s.view.trying = true;
             s.view.tryDisplayName = "Mid peek";
         },
         "Trying Mid peek · novice · Open the editor menu to return to your draft. · Menu: "
         ".editmenu"},
        {"trying a Prefire scene",
         [](EditorMenuFrameScene& s) {
             s.view.trying = true;
             s.view.tryDisplayName = "Dust A";
         },
         "Trying Dust A · Open the editor menu to return to your draft. · Menu: .editmenu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EditorMenuFrameScene scene;
        c.setup(scene);
        const EditorMenuFrame frame = scene.Build();
        // compactBase is the fixed part of the compact line. EditorCompactStatus later takes such
        // a base and appends the recording or replay state to it, which is why it is kept in the
        // frame as a plain string.
        EXPECT_EQ(frame.compactBase, c.base);
        EXPECT_EQ(frame.Find("CompactBase"), nullptr);  // kept, never pushed
    }
}

TEST(EditorMenuFrameTest, CompactStatus) {
    EditorMenuFrameScene scene;
    // With no recording and no waiting replay the base comes back unchanged, with no trailing
    // separator.
    EXPECT_EQ(EditorCompactStatus(scene.view, "base"), "base");
    scene.view.pendingReplay = true;
    EXPECT_EQ(EditorCompactStatus(scene.view, "base"), "base · Replay awaiting save");
    scene.view.recording = true;  // recording wins over the replay awaiting save
    scene.view.recordingTargetId = "bot2";
    scene.view.recordingFrames = 128;
    EXPECT_EQ(EditorCompactStatus(scene.view, "base"),
              "base · Recording bot2 · 128 frames · End and save with .record end.");
    scene.keys["sniperRecordKey"] = "Mouse4";
    // The separator is added without looking at the base, so an empty base gives a line that
    // starts with " · ". Binding the record key also replaces the ".record end" command in the
    // closing hint.
    EXPECT_EQ(EditorCompactStatus(scene.view, ""),
              " · Recording bot2 · 128 frames · End and save with Mouse4.");
}

// The frame after a pane built by hand: `rows` rows keyed "k0", "k1", ... with texts "row 0", ...
struct EditorMenuFramePaneRun {
    // A member so that a test can look at the latest result again through run.frame without
    // another run.
    EditorMenuFrame frame;
    // Runs just the completion step, so a test controls the exact number of rows and buttons. The
    // frame is returned by value: a caller's const reference extends the life of its own copy, and
    // a later call on the same run does not alter frames obtained before.
    EditorMenuFrame Complete(
        EditorMenuFrameScene& scene, std::size_t rows,
        const std::function<void(EditorMenuPane&, EditorActionGroup&)>& fill = {}) {
        scene.Link();
        // The action group below writes into this frame, so it starts empty. Otherwise an update
        // left from the previous run could answer a lookup and hide that the current run did not
        // push it.
        frame = EditorMenuFrame{};
        const EditorMenuFlags flags = ComputeEditorMenuFlags(scene.view);
        EditorMenuPane pane(scene.view);
        pane.hint = "hint";
        for (std::size_t i = 0; i < rows; ++i) {
            pane.rows.push_back({"k" + std::to_string(i), "row " + std::to_string(i)});
        }
        EditorActionGroup group(scene.view, frame);
        // Buttons added by fill go to the second group unless fill selects another one. The first
        // button of this group is editor_action_8, which the button class test relies on.
        group.SetGroup(1);
        // The default argument is an empty std::function, and calling one throws
        // std::bad_function_call, so it is tested first.
        if (fill) {
            fill(pane, group);
        }
        // This must come last: it turns the rows, shortcuts and buttons gathered so far into
        // updates and bindings, so anything added to the pane afterwards would be missing from the
        // frame.
        CompleteEditorMenu(scene.view, flags, pane, group, frame);
        return frame;
    }
};

TEST(EditorMenuFrameTest, PagingClampsToTheLastPage) {
    EditorMenuFrameScene scene;
    // Eleven rows at five a page make three pages, numbered 0 to 2. The requested page 3 is past
    // the end and clamps to 2, shown as "3 / 3". That page starts at row 2 * 5 = 10, so slot 0
    // holds "row 10" and the other slots are unused.
    scene.view.menuPage = 3;
    EditorMenuFramePaneRun run;
    const EditorMenuFrame& frame = run.Complete(scene, 11);
    EXPECT_EQ(frame.menuPage, 2U);
    EXPECT_EQ(EditorMenuFrameText(frame, "PageLabel"), "3 / 3");
    EXPECT_EQ(EditorMenuFrameText(frame, "ListTitle"), "Target positions · 11");
    EXPECT_FALSE(EditorMenuFrameHas(frame, "Pager", "Hidden"));
    EXPECT_FALSE(EditorMenuFrameHas(frame, "editor_prev", "Unavailable"));
    EXPECT_TRUE(EditorMenuFrameHas(frame, "editor_next", "Unavailable"));
    EXPECT_TRUE(EditorMenuFrameHas(frame, "EmptyList", "Hidden"));
    EXPECT_FALSE(EditorMenuFrameHas(frame, "RowContainer0", "Hidden"));
    EXPECT_EQ(EditorMenuFrameText(frame, "RowLabel0"), "row 10");
    EXPECT_EQ(frame.bindings.rowBindings[0].argument, "k10");
    EXPECT_EQ(frame.bindings.rowBindings[0].type,
              static_cast<std::uint8_t>(MenuBindingType::kSelectRow));
    // Unused slots need more than hiding. Their bindings must have type 0, meaning unbound, or a
    // click on a slot could still act on a row from another page.
    for (std::size_t n = 1; n < kMenuRowsPerPage; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(EditorMenuFrameHas(frame, "RowContainer" + std::to_string(n), "Hidden"));
        EXPECT_EQ(frame.bindings.rowBindings[n].type, 0);
        EXPECT_EQ(frame.bindings.rowDeleteBindings[n].type, 0);
    }

    // With no rows the page clamps to 0 and the label still counts one page, "1 / 1", rather than
    // "1 / 0". The pager is hidden and the empty text takes the list's place.
    const EditorMenuFrame& empty = run.Complete(scene, 0);
    EXPECT_EQ(empty.menuPage, 0U);
    EXPECT_EQ(EditorMenuFrameText(empty, "PageLabel"), "1 / 1");
    EXPECT_TRUE(EditorMenuFrameHas(empty, "Pager", "Hidden"));
    EXPECT_TRUE(EditorMenuFrameHas(empty, "editor_prev", "Unavailable"));
    EXPECT_FALSE(EditorMenuFrameHas(empty, "EmptyList", "Hidden"));
    EXPECT_EQ(EditorMenuFrameText(empty, "EmptyList"), "No items in this module on this map.");

    scene.draft.sceneType = EditorSceneType::kSniper;
    EXPECT_EQ(EditorMenuFrameText(run.Complete(scene, 0), "EmptyList"),
              "No paths yet. Choose settings above and create a path.");
}

TEST(EditorMenuFrameTest, DraftRowsMoveInsertDeleteAndSelect) {
    EditorMenuFrameScene scene;
    scene.view.selection = "k1";
    EditorMenuFramePaneRun run;
    const EditorMenuFrame& frame = run.Complete(scene, 3);
    // Indexed by slot and then by direction: [n][0] moves the row up and [n][1] moves it down.
    const auto& moves = frame.bindings.rowMoveBindings;

    // The first row cannot move up, the last cannot move down: shown, unavailable, unbound.
    EXPECT_FALSE(EditorMenuFrameHas(frame, "editor_row_up_0", "Hidden"));
    EXPECT_TRUE(EditorMenuFrameHas(frame, "editor_row_up_0", "Unavailable"));
    EXPECT_EQ(EditorMenuFrameText(frame, "RowUpLabel0"), "Up");
    EXPECT_EQ(moves[0][0].type, 0);
    EXPECT_FALSE(EditorMenuFrameHas(frame, "editor_row_down_0", "Unavailable"));
    EXPECT_EQ(moves[0][1].action.kind, static_cast<std::uint8_t>(EditorActionKind::kMoveTarget));
    // The action carries the row's key and a direction word, not slot numbers, so it still names
    // the right row when the list is on a later page.
    EXPECT_EQ(moves[0][1].action.arguments, (std::vector<std::string>{"k0", "down"}));
    EXPECT_TRUE(EditorMenuFrameHas(frame, "editor_row_down_2", "Unavailable"));
    EXPECT_EQ(moves[2][1].type, 0);
    EXPECT_EQ(moves[2][0].action.arguments, (std::vector<std::string>{"k2", "up"}));

    EXPECT_FALSE(EditorMenuFrameHas(frame, "editor_row_insert_1", "Hidden"));
    EXPECT_FALSE(EditorMenuFrameHas(frame, "editor_row_insert_1", "Unavailable"));
    EXPECT_EQ(frame.bindings.rowInsertBindings[1].action.kind,
              static_cast<std::uint8_t>(EditorActionKind::kInsert));
    EXPECT_EQ(frame.bindings.rowInsertBindings[1].argument, "k1");
    EXPECT_EQ(frame.bindings.rowDeleteBindings[1].action.kind,
              static_cast<std::uint8_t>(EditorActionKind::kDel));
    EXPECT_EQ(frame.bindings.rowDeleteBindings[1].action.arguments, std::vector<std::string>{"k1"});
    EXPECT_FALSE(EditorMenuFrameHas(frame, "editor_row_delete_1", "Unavailable"));

    // Selection shows in two ways that have to agree: the "> " prefix in the label and the
    // "Selected" class on the row. Row 0 is checked as well, to show that neither leaks to an
    // unselected row.
    EXPECT_EQ(EditorMenuFrameText(frame, "RowLabel1"), "> row 1");
    EXPECT_TRUE(EditorMenuFrameHas(frame, "editor_row_1", "Selected"));
    EXPECT_EQ(EditorMenuFrameText(frame, "RowLabel0"), "row 0");
    EXPECT_FALSE(EditorMenuFrameHas(frame, "editor_row_0", "Selected"));
    EXPECT_FALSE(EditorMenuFrameHas(frame, "ListHint", "Hidden"));
    EXPECT_TRUE(EditorMenuFrameHas(frame, "RowMeta0", "Hidden"));

    // A full Prefire draft: insert refused with the limit text.
    scene.draft.prefireTargets.assign(64, "0 0 0 0 0 0;false");
    const EditorMenuFrame& full = run.Complete(scene, 3);
    EXPECT_TRUE(EditorMenuFrameHas(full, "editor_row_insert_0", "Unavailable"));
    EXPECT_EQ(full.bindings.rowInsertBindings[0].disabledReason, "Prefire target limit reached.");

    // Spray groups move by "movebot" and carry the reorder refusal.
    scene.draft.sceneType = EditorSceneType::kSpray;
    // The view supplies the refusal as text, and it must arrive unchanged as disabledReason. Row 1
    // of 3 is used because it could otherwise move both ways, so being first or last does not
    // explain the unavailable button.
    scene.view.reorderRefusal = "Finish recording first.";
    const EditorMenuFrame& spray = run.Complete(scene, 3);
    EXPECT_TRUE(EditorMenuFrameHas(spray, "editor_row_insert_1", "Hidden"));
    EXPECT_TRUE(EditorMenuFrameHas(spray, "editor_row_up_1", "Unavailable"));
    EXPECT_EQ(spray.bindings.rowMoveBindings[1][0].action.kind,
              static_cast<std::uint8_t>(EditorActionKind::kMoveBot));
    EXPECT_EQ(spray.bindings.rowMoveBindings[1][0].disabledReason, "Finish recording first.");
    EXPECT_TRUE(EditorMenuFrameHas(spray, "ListHint", "Hidden"));
    EXPECT_EQ(EditorMenuFrameText(spray, "ListTitle"), "Bot groups · 3");

    // Sniper paths neither move nor take inserts; a pending request blocks moves and inserts.
    scene.draft.sceneType = EditorSceneType::kSniper;
    const EditorMenuFrame& sniper = run.Complete(scene, 3);
    EXPECT_TRUE(EditorMenuFrameHas(sniper, "editor_row_up_1", "Hidden"));
    EXPECT_FALSE(EditorMenuFrameHas(sniper, "editor_row_delete_1", "Hidden"));
    scene.draft.sceneType = EditorSceneType::kPrefire;
    // The 64 targets from the full-draft step would refuse inserts by themselves. Clearing them
    // leaves the pending request as the cause of the refused insert.
    scene.draft.prefireTargets.clear();
    scene.view.pendingRequestId = "req";
    const EditorMenuFrame& busy = run.Complete(scene, 3);
    EXPECT_TRUE(EditorMenuFrameHas(busy, "editor_row_down_0", "Unavailable"));
    EXPECT_TRUE(EditorMenuFrameHas(busy, "editor_row_insert_0", "Unavailable"));
}

TEST(EditorMenuFrameTest, LocalDraftRowsBadgesAndDeletion) {
    EditorMenuFrameScene scene;
    scene.view.menuTab = 1;
    scene.view.projectToolsEnabled = true;
    scene.view.syncStatusKnown = true;
    // The same name as the draft's savedFileName, so the selected row is the open draft. Together
    // with draftModified this triggers the extra line in Details.
    scene.view.selectedLocalDraft = "dust_a";
    scene.view.draftModified = true;
    // The file names match the keys the pane gives its rows, which is how a row finds its draft.
    // The ids are separate strings, because the sync status is looked up by id and not by file
    // name.
    scene.localDrafts = {{"k0", "A", "id-synced"},
                         {"k1", "B", "id-not-synced"},
                         {"k2", "C", "id-unrecorded"},
                         {"k3", "D", "id-null"}};
    scene.syncStatus = {
        {"id-synced", {true, 0}}, {"id-not-synced", {false, 0}}, {"id-null", {std::nullopt, 0}}};
    // k4 has no local draft entry.
    struct Expected {
        std::string_view badge;
        bool unsynced;
    };
    // A draft is marked unsynced when its status says false or when the status map has no entry
    // for its id. A status that is present but null is unknown and is not marked, and a row
    // without a draft entry shows a dash instead of a badge.
    const Expected expected[] = {{"badge:id-synced", false},
                                 {"badge:id-not-synced", true},
                                 {"badge:id-unrecorded", true},
                                 {"badge:id-null", false},
                                 {"—", false}};
    EditorMenuFramePaneRun run;
    const EditorMenuFrame& frame = run.Complete(scene, 5);
    for (std::size_t n = 0; n < kMenuRowsPerPage; ++n) {
        SCOPED_TRACE(n);
        const std::string meta = "RowMeta" + std::to_string(n);
        EXPECT_FALSE(EditorMenuFrameHas(frame, meta, "Hidden"));
        EXPECT_EQ(EditorMenuFrameText(frame, meta), expected[n].badge);
        EXPECT_EQ(EditorMenuFrameHas(frame, meta, "Unsynced"), expected[n].unsynced);
        const MenuBinding& remove = frame.bindings.rowDeleteBindings[n];
        EXPECT_EQ(remove.type, static_cast<std::uint8_t>(MenuBindingType::kDeleteLocalDraft));
        // The key alone identifies the draft to delete, so even k4, which has no list entry, gets
        // a complete binding. Deletion cannot be undone, which is why the binding must also ask
        // for confirmation.
        EXPECT_EQ(remove.argument, "k" + std::to_string(n));
        EXPECT_TRUE(remove.requiresConfirmation);
        EXPECT_TRUE(remove.disabledReason.empty());
        EXPECT_EQ(frame.bindings.rowBindings[n].type,
                  static_cast<std::uint8_t>(MenuBindingType::kLibraryRow));
        EXPECT_TRUE(EditorMenuFrameHas(frame, "editor_row_insert_" + std::to_string(n), "Hidden"));
    }
    EXPECT_EQ(EditorMenuFrameText(frame, "ListTitle"), "Local drafts · 5");
    // The open draft is the selected one and has changes: trying it uses the saved copy.
    EXPECT_EQ(EditorMenuFrameText(frame, "Details"),
              "hint\nTrying uses the last saved version. Save current changes first if needed.");

    // Before any status answer nothing is marked unsynced; while recording deletion is refused.
    scene.view.syncStatusKnown = false;
    scene.view.recording = true;
    // Moving the selection to k1 moves the "> " marker. It also removes the saved-version notice
    // from Details, since k1 is not the open draft, although the draft still has unsaved changes.
    scene.view.selectedLocalDraft = "k1";
    const EditorMenuFrame& recording = run.Complete(scene, 5);
    EXPECT_FALSE(EditorMenuFrameHas(recording, "RowMeta1", "Unsynced"));
    EXPECT_TRUE(EditorMenuFrameHas(recording, "editor_row_delete_1", "Unavailable"));
    EXPECT_EQ(recording.bindings.rowDeleteBindings[1].disabledReason,
              "Finish recording or capture before deleting a local draft.");
    EXPECT_EQ(EditorMenuFrameText(recording, "RowLabel1"), "> row 1");
    EXPECT_EQ(EditorMenuFrameText(recording, "Details"), "hint");

    // Without project tools no badge; the official view and a plan list no local rows.
    scene.view.projectToolsEnabled = false;
    EXPECT_TRUE(EditorMenuFrameHas(run.Complete(scene, 1), "RowMeta0", "Hidden"));
    scene.view.officialLibraryView = true;
    // The official view takes its selection from its own field. The local selection is still "k1"
    // at this point, so a marker on row 0 can only come from this one.
    scene.view.selectedLibraryScene = "k0";
    const EditorMenuFrame& official = run.Complete(scene, 1);
    EXPECT_TRUE(EditorMenuFrameHas(official, "editor_row_delete_0", "Hidden"));
    EXPECT_EQ(EditorMenuFrameText(official, "RowLabel0"), "> row 0");
    EXPECT_EQ(EditorMenuFrameText(official, "ListTitle"), "Official data · 1");
    const SyncPlan plan;
    // A plan result takes over the list even with the official view still on: rows open plan
    // entries, the title changes, and the library selection "k0" no longer marks row 0.
    scene.view.planResult = &plan;
    const EditorMenuFrame& planned = run.Complete(scene, 1);
    EXPECT_EQ(planned.bindings.rowBindings[0].type,
              static_cast<std::uint8_t>(MenuBindingType::kShowPlanRow));
    EXPECT_EQ(EditorMenuFrameText(planned, "RowLabel0"), "row 0");  // nothing selected in a plan
    EXPECT_EQ(EditorMenuFrameText(planned, "ListTitle"), "Sync preview · 1");
}

TEST(EditorMenuFrameTest, GroupsAndShortcutRows) {
    EditorMenuFrameScene scene;
    EditorMenuFramePaneRun run;
    const auto addExtra = [](EditorMenuPane&, EditorActionGroup& group) {
        group.AddBinding("New", MenuBindingType::kNewScene);
    };
    // On the capture tab the capture buttons show only with the mouse tools or a waiting replay.
    EXPECT_TRUE(EditorMenuFrameHas(run.Complete(scene, 0, addExtra), "ExtraActions", "Hidden"));
    // Reads the frame of the run just above. That run added its button to the second group, so the
    // first group is empty and its section stays hidden.
    EXPECT_TRUE(EditorMenuFrameHas(run.frame, "ConfigSection", "Hidden"));
    scene.view.pendingReplay = true;
    EXPECT_FALSE(EditorMenuFrameHas(run.Complete(scene, 0, addExtra), "ExtraActions", "Hidden"));
    scene.view.pendingReplay = false;
    scene.view.mouseToolsShown = true;
    EXPECT_FALSE(EditorMenuFrameHas(run.Complete(scene, 0, addExtra), "ExtraActions", "Hidden"));
    // The mouse tools permit the group but do not force it open: with no button added it stays
    // hidden.
    EXPECT_TRUE(EditorMenuFrameHas(run.Complete(scene, 0), "ExtraActions", "Hidden"));
    scene.view.mouseToolsShown = false;
    scene.view.menuTab = 1;
    // Away from the capture tab neither the mouse tools nor a waiting replay is needed, and having
    // a button is enough to show the group.
    EXPECT_FALSE(EditorMenuFrameHas(run.Complete(scene, 0, addExtra), "ExtraActions", "Hidden"));

    scene.view.menuTab = 0;
    // A lone bracket as key label checks that the text reaches the screen intact, since brackets
    // also delimit the tags that are stripped from the feedback line.
    scene.keys["playerKey"] = "[";
    const EditorMenuFrame& frame =
        run.Complete(scene, 0, [](EditorMenuPane& pane, EditorActionGroup& group) {
            // Switches from the default second group to the first, so the button makes
            // ConfigSection appear.
            group.SetGroup(0);
            group.AddBinding("Bots", MenuBindingType::kPathMode);
            // Five shortcuts for four rows. "a" to "d" fill rows 0 to 3 and "e" has no place, so
            // nothing may be pushed for a row 4.
            for (const char* action : {"a", "b", "c", "d", "e"}) {
                pane.shortcuts.Add(action, "playerKey");
            }
        });
    EXPECT_FALSE(EditorMenuFrameHas(frame, "ConfigSection", "Hidden"));
    for (std::size_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(EditorMenuFrameHas(frame, "ShortcutRow" + std::to_string(n), "Hidden"));
        EXPECT_EQ(EditorMenuFrameText(frame, "ShortcutKey" + std::to_string(n)), "[");
    }
    EXPECT_EQ(EditorMenuFrameText(frame, "ShortcutAction3"), "d");
    EXPECT_EQ(frame.Find("ShortcutAction4"), nullptr);

    const EditorMenuFrame& one = run.Complete(
        scene, 0,
        [](EditorMenuPane& pane, EditorActionGroup&) { pane.shortcuts.Add("only", "playerKey"); });
    EXPECT_FALSE(EditorMenuFrameHas(one, "ShortcutRow0", "Hidden"));
    EXPECT_TRUE(EditorMenuFrameHas(one, "ShortcutRow1", "Hidden"));
    EXPECT_TRUE(EditorMenuFrameHas(one, "ShortcutRow3", "Hidden"));
}

TEST(EditorMenuFrameTest, ActionButtonClasses) {
    struct Case {
        std::string_view name;
        EditorMenuFrameSetup setup;
        std::function<void(EditorActionGroup&)> add;  // the button lands at slot 8
        bool hidden;
        bool unavailable;
        bool primary;
        bool selected;
    };
    // These helpers return closures that run later, inside Complete(). Capturing by value is
    // required, because references to the helper's parameters would dangle once it has returned.
    const auto binding = [](MenuBindingType type, std::string argument = {},
                            std::string reason = {}) {
        return [=](EditorActionGroup& group) { group.AddBinding("b", type, argument, reason); };
    };
    const auto edit = [](std::string word, std::string argument = {}) {
        return [=](EditorActionGroup& group) {
            group.AddAction("b", EditorActionKind::kEdit, {word}, argument);
        };
    };
    const auto spray = [](std::uint8_t mode) {
        return [=](EditorMenuFrameScene& s) {
            s.draft.sceneType = EditorSceneType::kSpray;
            s.draft.sprayModeId = mode;
        };
    };
    const auto none = [](EditorMenuFrameScene&) {};
    // The four flags are independent, so a hidden or unavailable button can still be primary or
    // selected. With a Spray draft in mode 1, the dataset entry "novice" counts as selected
    // because the two levels share one entry, while the preview modes are matched exactly:
    // "beginner" is selected and "novice" is not.
    const Case cases[] = {
        {"empty slot", none, {}, true, false, false, false},
        {"trace while cross",
         [](EditorMenuFrameScene& s) {
             // Tracing stays switched on while the "cross" mode hides its button, so "Selected"
             // must still follow the setting. The next case changes the mode to "duel" and expects
             // the same button to be visible.
             s.view.defaultPathMode = "cross";
             s.view.defaultPathTrace = true;
         },
         binding(MenuBindingType::kTraceToggle), true, false, false, true},
        {"trace while duel",
         [](EditorMenuFrameScene& s) {
             s.view.defaultPathMode = "duel";
             s.view.defaultPathTrace = true;
         },
         binding(MenuBindingType::kTraceToggle), false, false, false, true},
        {"create path", none, binding(MenuBindingType::kCreatePath), false, false, true, false},
        {"confirm sync with a reason", none,
         binding(MenuBindingType::kApplyBatchSync, {}, "Nothing to sync."), false, true, true,
         false},
        {"request in flight", [](EditorMenuFrameScene& s) { s.view.pendingRequestId = "r"; },
         binding(MenuBindingType::kNewScene), false, true, false, false},
        {"continue editing on the module chooser",
         [](EditorMenuFrameScene& s) { s.view.menuTab = 2; }, edit("prefire", "continue-current"),
         false, false, true, true},
        {"continue-current off the module chooser", none, edit("prefire", "continue-current"),
         false, false, false, true},
        {"another module", none, edit("sniper"), false, false, false, false},
        {"a word that names no module on a draft without type",
         [](EditorMenuFrameScene& s) { s.draft.sceneType = EditorSceneType::kNone; }, edit("new"),
         false, false, false, false},
        {"path mode", [](EditorMenuFrameScene& s) { s.view.defaultPathMode = "duel"; },
         binding(MenuBindingType::kPathMode, "duel"), false, false, false, true},
        {"other path mode", [](EditorMenuFrameScene& s) { s.view.defaultPathMode = "duel"; },
         binding(MenuBindingType::kPathMode, "cross"), false, false, false, false},
        {"path movement", [](EditorMenuFrameScene& s) { s.view.defaultPathMovement = "replay"; },
         binding(MenuBindingType::kPathMovement, "replay"), false, false, false, true},
        {"dataset of the draft", spray(4), binding(MenuBindingType::kChooseDataset, "expert"),
         false, false, false, true},
        {"shared entry on beginner", spray(1), binding(MenuBindingType::kChooseDataset, "novice"),
         false, false, false, true},
        {"another dataset", spray(4), binding(MenuBindingType::kChooseDataset, "advanced"), false,
         false, false, false},
        {"dataset of a Prefire draft", none, binding(MenuBindingType::kChooseDataset, "transfer"),
         false, false, false, false},
        {"preview mode of the draft", spray(1),
         binding(MenuBindingType::kChoosePreviewMode, "beginner"), false, false, false, true},
        {"other preview mode", spray(1), binding(MenuBindingType::kChoosePreviewMode, "novice"),
         false, false, false, false},
        {"Recoil training on a Spray draft", spray(5), binding(MenuBindingType::kDatasetChooser),
         false, false, false, true},
        {"back to modules in the open chooser",
         [=](EditorMenuFrameScene& s) {
             // Reuses the Spray setup and then opens the chooser. The button has the same binding
             // type as in the case before, but in the open chooser it leads back to the modules,
             // so it must not look selected despite the Spray draft.
             spray(5)(s);
             s.view.datasetChooserOpen = true;
         },
         binding(MenuBindingType::kDatasetChooser), false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EditorMenuFrameScene scene;
        c.setup(scene);
        EditorMenuFramePaneRun run;
        const EditorMenuFrame& frame =
            run.Complete(scene, 0, [&](EditorMenuPane&, EditorActionGroup& group) {
                // The empty slot case has no add function. Nothing is put in slot 8, and all four
                // classes must still be pushed for it, with "Hidden" on.
                if (c.add) {
                    c.add(group);
                }
            });
        EXPECT_EQ(EditorMenuFrameHas(frame, "editor_action_8", "Hidden"), c.hidden);
        EXPECT_EQ(EditorMenuFrameHas(frame, "editor_action_8", "Unavailable"), c.unavailable);
        EXPECT_EQ(EditorMenuFrameHas(frame, "editor_action_8", "Primary"), c.primary);
        EXPECT_EQ(EditorMenuFrameHas(frame, "editor_action_8", "Selected"), c.selected);
    }
}

}  // namespace
}  // namespace vorelix::dev
