// The menu's capture tab and scene sections: the Prefire settings buttons and their limits, the
// rows of each scene type, the capture buttons and shortcut rows, the replay awaiting save, the
// Sniper path settings, the geometry tools and their bindings, and the hint's extra lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dev/kit/editor_menu_model.h"

namespace vorelix::dev {
namespace {

using EditorMenuCaptureStrings = std::vector<std::string>;
using EditorMenuCapturePairs = std::vector<std::pair<std::string, std::string>>;

// One capture-tab render over a draft: the view reads the English texts, the keys of `keys`
// (binding name, "+crouch" for the crouch form) and the action keys of `actionKeys`.
struct EditorMenuCaptureBench {
    // Render points the view at this member, so a test fills it in before rendering and the bench
    // must outlive any use of the view.
    DraftState draft;
    // Runs parallel to draft.prefireTargets: entry i is the number of target i, and the rows use
    // it as their key.
    std::vector<std::uint64_t> ids;
    std::map<std::string, std::string, std::less<>> keys;
    std::map<std::uint8_t, std::string> actionKeys;
    EditorMenuView view;
    EditorMenuFlags flags;
    EditorMenuFrame frame;
    // Built from view, which is why view is declared above it: members are initialised in
    // declaration order.
    EditorMenuPane pane{view};

    // The two callbacks capture this, so a copied bench would go on reading the key maps of the
    // bench it was copied from. Each case therefore constructs its own bench in place. The capture
    // tab is on by default; a test that wants another tab clears the flag before Render.
    explicit EditorMenuCaptureBench(EditorSceneType type) {
        draft.sceneType = type;
        flags.capturePane = true;
        view.keyName = [this](std::string_view binding, bool crouch) {
            // The crouch form is a separate entry, so a test can bind the plain key and leave the
            // crouch key out. A missing entry gives an empty string, which the tests see either as
            // "Unbound" or as a row that is left out.
            const auto it = keys.find(std::string(binding) + (crouch ? "+crouch" : ""));
            return it == keys.end() ? std::string() : it->second;
        };
        view.actionKey = [this](const EditorAction& action) {
            const std::uint8_t kind = action.kind;
            // The lookup uses the action's kind and ignores its arguments, so one entry puts the
            // same key on all buttons of that kind.
            const auto it = actionKeys.find(kind);
            return it == actionKeys.end() ? std::string() : it->second;
        };
    }

    // Takes the inputs as they are at the call, so draft, ids, keys and view fields are set first.
    // The pane is built before the scene sections, which are handed that same pane. Off the
    // capture tab the pane stays as constructed and just the sections are pushed. Cases render
    // once on a new bench, so no updates from an earlier render remain in the frame.
    void Render() {
        view.draft = &draft;
        view.prefireTargetIds = ids;
        EditorActionGroup group(view, frame);
        if (flags.capturePane) {
            BuildCapturePane(view, flags, pane, group, frame);
        }
        PushSceneSections(view, flags, pane, frame);
    }

    std::string Text(std::string_view element) const {
        const EditorMenuUpdate* update = frame.Find(element);
        // The marker keeps an element that got no update apart from one whose text was set to
        // empty.
        return update == nullptr ? "<none>" : update->text;
    }
    bool Class(std::string_view element, std::string_view className) const {
        // False means either that the class was switched off or that no update for it was pushed,
        // so a false result does not prove that an update exists.
        const EditorMenuUpdate* update = frame.Find(element, className);
        return update != nullptr && update->on;
    }
    const MenuBinding& Action(std::size_t index) const {
        return frame.bindings.actionBindings.at(index);
    }
    // The labels of group `group`'s buttons, in slot order.
    EditorMenuCaptureStrings Labels(std::size_t group) const {
        EditorMenuCaptureStrings labels;
        for (std::size_t slot = 0; slot < kMenuGroupCapacity; ++slot) {
            // Slots of all groups lie in one flat list. The tests below address group 1 as index 8
            // and up, so they rely on a capacity of 8: slot 2 of group 1 is 1 * 8 + 2 = 10. A slot
            // with type 0 is unused and is skipped.
            const std::size_t index = group * kMenuGroupCapacity + slot;
            if (Action(index).type != 0) {
                labels.push_back(Text("ActionLabel" + std::to_string(index)));
            }
        }
        return labels;
    }
    EditorMenuCapturePairs Shortcuts() const { return pane.shortcuts.Pairs(); }
};

TEST(EditorMenuCaptureTest, PrefireSettingsStepWithinTheirLimits) {
    // The buttons carry the resulting value, not the step: with 5 bots they hold "4" and "6". Bots
    // range from 0 to 64 and the ratio from 0 to 1. The limit is judged by the current value, so
    // 63 bots may still step to 64 without a refusal, while at 64 the plus button repeats "64" and
    // is refused. Ratios are written with six decimals.
    const struct {
        std::uint32_t bots;
        float ratio;
        std::string_view configHint;
        EditorMenuCaptureStrings arguments;  // the value of each of the four buttons
        // One flag for each button, in the same order as arguments; true means that the button
        // must carry the refusal text.
        std::vector<bool> limited;
    } cases[] = {
        {5,
         0.6F,
         "Bot count: 5 \xC2\xB7 Spawn ratio: 60%",
         {"4", "6", "0.500000", "0.700000"},
         {false, false, false, false}},
        {64,
         1.0F,
         "Bot count: 64 \xC2\xB7 Spawn ratio: 100%",
         {"63", "64", "0.900000", "1.000000"},
         {false, true, false, true}},
        {0,
         0.0F,
         "Bot count: 0 \xC2\xB7 Spawn ratio: 0%",
         {"0", "1", "0.000000", "0.100000"},
         {true, false, true, false}},
        // A half rounds away from zero; a step below zero stops at zero without the limit.
        {1,
         0.125F,
         "Bot count: 1 \xC2\xB7 Spawn ratio: 13%",
         {"0", "2", "0.025000", "0.225000"},
         {false, false, false, false}},
        {63,
         0.05F,
         "Bot count: 63 \xC2\xB7 Spawn ratio: 5%",
         {"62", "64", "0.000000", "0.150000"},
         {false, false, false, false}},
    };
    const std::string_view words[] = {"bots", "bots", "ratio", "ratio"};
    // The literals are split after the minus sign because a hex escape takes in all hex digits
    // that follow; "\x92" joined to "1" would be read as one oversized escape.
    const std::string_view labels[] = {
        "Bots \xE2\x88\x92"
        "1",
        "Bots +1",
        "Ratio \xE2\x88\x92"
        "0.1",
        "Ratio +0.1"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configHint);
        EditorMenuCaptureBench bench(EditorSceneType::kPrefire);
        bench.draft.prefireBotCount = c.bots;
        bench.draft.prefireSpawnRatio = c.ratio;
        bench.Render();
        EXPECT_EQ(bench.Text("ConfigHint"), c.configHint);
        // Buttons 0 and 1 change the bots, 2 and 3 the ratio, each pair with minus first.
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const MenuBinding& button = bench.Action(i);
            EXPECT_EQ(bench.Text("ActionLabel" + std::to_string(i)), labels[i]);
            // The binding stays a normal action even at a limit; the refusal is carried by
            // disabledReason alone.
            EXPECT_EQ(button.type, static_cast<std::uint8_t>(MenuBindingType::kAction));
            EXPECT_EQ(button.action.kind, static_cast<std::uint8_t>(EditorActionKind::kPrefire));
            EXPECT_EQ(button.action.arguments,
                      (EditorMenuCaptureStrings{std::string(words[i]), c.arguments[i]}));
            EXPECT_EQ(button.disabledReason,
                      c.limited[i] ? "This setting is already at its limit." : "");
        }
    }
}

TEST(EditorMenuCaptureTest, PrefireRowsButtonsShortcutsAndSelection) {
    EditorMenuCaptureBench bench(EditorSceneType::kPrefire);
    // The last field of a target string decides its row text: true gives Crouching, false gives
    // Standing.
    bench.draft.prefireTargets = {"setpos 1 2 3;setang 0 0 0;true",
                                  "setpos 4 5 6;setang 0 0 0;false"};
    // The ids differ from the positions 1 and 2, so a row that mixed up key and number would show.
    // Key "3" must come with the text "1", and key "7" with "2".
    bench.ids = {3, 7};
    bench.keys = {{"playerKey", "F1"}, {"prefireTargetKey", "F2"}};
    // A key on the mark kind alone has to appear on all three capture buttons, because their
    // actions differ just in the arguments.
    bench.actionKeys = {{static_cast<std::uint8_t>(EditorActionKind::kMark), "M"}};
    bench.view.selection = "3";
    bench.Render();

    ASSERT_EQ(bench.pane.rows.size(), 2U);
    EXPECT_EQ(bench.pane.rows[0].key, "3");
    EXPECT_EQ(bench.pane.rows[0].text, "1 \xC2\xB7 Crouching");
    EXPECT_EQ(bench.pane.rows[1].key, "7");
    EXPECT_EQ(bench.pane.rows[1].text, "2 \xC2\xB7 Standing");
    EXPECT_EQ(bench.pane.hint, "Player spawn: Missing \xC2\xB7 Selected: 1");
    // Without a crouch form of the target key the crouching pair is left out.
    EXPECT_EQ(bench.Shortcuts(), (EditorMenuCapturePairs{{"Record player spawn", "F1"},
                                                         {"Add standing target", "F2"}}));
    EXPECT_EQ(bench.Labels(1),
              (EditorMenuCaptureStrings{"Record player spawn [M]", "Add standing target [M]",
                                        "Add crouching target [M]"}));
    const std::string_view marks[] = {"player", "target", "targetcrouch"};
    // The capture buttons are group 1, so they start at index 8, right after the eight slots of
    // the settings group.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bench.Action(8 + i).action.arguments,
                  (EditorMenuCaptureStrings{std::string(marks[i])}));
    }
    EXPECT_FALSE(bench.Class("ConfigSection", kMenuClassHidden));

    // The selection shows as the target's position, 1 when no target has the number.
    const struct {
        // The selection is compared as a number: "007" finds id 7, which is the second target. "9"
        // is a number no target has and "x" is not a number, and both fall back to position 1.
        std::string_view selection;
        std::string_view suffix;
    } selections[] = {
        {"7", "Selected: 2"}, {"007", "Selected: 2"}, {"9", "Selected: 1"}, {"x", "Selected: 1"}};
    for (const auto& s : selections) {
        SCOPED_TRACE(s.selection);
        EditorMenuCaptureBench again(EditorSceneType::kPrefire);
        again.draft.prefireTargets = bench.draft.prefireTargets;
        again.draft.playerSpawn = "setpos 0 0 0;setang 0 0 0";
        again.ids = bench.ids;
        // The reverse of the first bench: the crouch form now has a key, so its row appears, while
        // the player key is missing. The player row is still listed, as "Unbound", so a missing
        // key does not remove it the way it removes the crouching row.
        again.keys = {{"prefireTargetKey", "F2"}, {"prefireTargetKey+crouch", "Ctrl+F2"}};
        again.view.selection = s.selection;
        again.Render();
        EXPECT_EQ(again.pane.hint, "Player spawn: Ready \xC2\xB7 " + std::string(s.suffix));
        EXPECT_EQ(again.Shortcuts(), (EditorMenuCapturePairs{{"Record player spawn", "Unbound"},
                                                             {"Add standing target", "F2"},
                                                             {"Add crouching target", "Ctrl+F2"}}));
    }
}

TEST(EditorMenuCaptureTest, SprayRowsLabelMovementAndState) {
    // A group shows as Ready in two ways: with a replay file, as bot3 does without hide or peek,
    // or with its points captured. In mode 3 that takes both hide and peek, so bot2 and bot4 each
    // lack one. In mode 2 the peek is enough, and a hide without a peek remains Incomplete.
    const struct {
        const char* what;
        // Selects the row numbering as well as the readiness rule: modes 2 and 3 use the letters A
        // to C before turning to numbers, mode 5 uses numbers from the first row.
        std::uint8_t mode;
        std::vector<DraftSprayBot> bots;
        EditorMenuCaptureStrings texts;
    } cases[] = {
        {"letters, then the fourth group's number",
         3,
         {{"bot1", "h", "p", "", "", false},
          {"bot2", "", "p", "", "", false},
          {"bot3", "", "", "", "r.json", false},
          {"bot4", "h", "", "", "", false}},
         {"A \xC2\xB7 bot1 \xC2\xB7 Point \xC2\xB7 Ready",
          "B \xC2\xB7 bot2 \xC2\xB7 Point \xC2\xB7 Incomplete",
          "C \xC2\xB7 bot3 \xC2\xB7 Replay \xC2\xB7 Ready",
          "4 \xC2\xB7 bot4 \xC2\xB7 Point \xC2\xB7 Incomplete"}},
        {"transfer numbers every group",
         5,
         {{"bot1", "h", "p", "", "", false}, {"bot2", "h", "p", "", "", false}},
         {"1 \xC2\xB7 bot1 \xC2\xB7 Point \xC2\xB7 Ready",
          "2 \xC2\xB7 bot2 \xC2\xB7 Point \xC2\xB7 Ready"}},
        {"static peek needs no hide",
         2,
         {{"bot1", "", "p", "", "", false}, {"bot2", "h", "", "", "", false}},
         {"A \xC2\xB7 bot1 \xC2\xB7 Point \xC2\xB7 Ready",
          "B \xC2\xB7 bot2 \xC2\xB7 Point \xC2\xB7 Incomplete"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditorMenuCaptureBench bench(EditorSceneType::kSpray);
        bench.draft.sprayModeId = c.mode;
        bench.draft.sprayBots = c.bots;
        bench.Render();
        EditorMenuCaptureStrings texts;
        for (std::size_t i = 0; i < bench.pane.rows.size(); ++i) {
            // The key is the bot's own id, while the letter or number in the text comes from its
            // position.
            EXPECT_EQ(bench.pane.rows[i].key, c.bots[i].id);
            texts.push_back(bench.pane.rows[i].text);
        }
        EXPECT_EQ(texts, c.texts);
    }
}

TEST(EditorMenuCaptureTest, SprayButtonsAndShortcutsFollowTheDatasetAndTheReplay) {
    const std::string player = "Record player spawn";
    // The cases vary three inputs. The dataset decides whether hides and replays are offered at
    // all, and mode 2 offers neither. A selection adds the recapture buttons and the replay button
    // for that group. A waiting replay swaps the record buttons for the two saves, and in the
    // shortcuts it leaves the player spawn and the retry.
    const struct {
        const char* what;
        std::uint8_t mode;
        std::string_view selection;
        bool pendingReplay;
        EditorMenuCaptureStrings labels;
        EditorMenuCaptureStrings shortcutTexts;
        std::string_view captureNote;
    } cases[] = {
        {"recorded dataset, no selection",
         5,
         "",
         false,
         {player, "Capture next Hide / Peek", "Record a new Replay group"},
         {player, "Add Bot / record Hide", "Record Peek", "Record a new Replay group"},
         "Return to aim to use these shortcuts. Mouse controls are optional."},
        {"recorded dataset, a group selected",
         3,
         "bot1",
         false,
         {player, "Capture next Hide / Peek", "Recapture selected Hide", "Recapture selected Peek",
          "Recapture crouching Peek", "Record a new Replay group", "Record selected group Replay"},
         {player, "Add Bot / record Hide", "Record Peek", "Record a new Replay group"},
         "Return to aim to use these shortcuts. Mouse controls are optional."},
        {"static peek",
         2,
         "bot1",
         false,
         {player, "Add static target at current position", "Recapture selected Peek",
          "Recapture crouching Peek"},
         {player, "Record Peek"},
         "Return to aim to use these shortcuts. Mouse controls are optional."},
        {"replay awaiting save",
         5,
         "bot1",
         true,
         {player, "Capture next Hide / Peek", "Recapture selected Hide", "Recapture selected Peek",
          "Recapture crouching Peek", "Retry saving Replay", "Save Replay with idle tail"},
         {player, "Retry saving Replay"},
         "Replay awaiting save"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditorMenuCaptureBench bench(EditorSceneType::kSpray);
        bench.draft.sprayModeId = c.mode;
        bench.draft.sprayBots = {{"bot1", "h", "p", "", "", false}};
        bench.view.selection = c.selection;
        bench.view.pendingReplay = c.pendingReplay;
        // Set in all cases, including those with no replay waiting, where the expected labels show
        // no trace of it. The draft has no bot9, so the save buttons must appear without a
        // matching group.
        bench.view.pendingReplayTargetId = "bot9";
        bench.Render();
        EXPECT_EQ(bench.Labels(1), c.labels);
        // Spray has no settings buttons and no ConfigHint update, but its capture buttons keep
        // their place in group 1, and the indexes below depend on that.
        EXPECT_TRUE(bench.Labels(0).empty());
        EXPECT_EQ(bench.frame.Find("ConfigHint"), nullptr);
        EditorMenuCaptureStrings shortcutTexts;
        for (const auto& [text, key] : bench.Shortcuts()) {
            // No keys are set on this bench, so just the texts and their order are compared.
            shortcutTexts.push_back(text);
        }
        EXPECT_EQ(shortcutTexts, c.shortcutTexts);
        EXPECT_EQ(bench.Text("CaptureNote"), c.captureNote);
        // The mouse tools are hidden exactly while a replay waits to be saved.
        EXPECT_EQ(bench.Class("editor_mouse_tools", kMenuClassHidden), c.pendingReplay);
        EXPECT_EQ(bench.pane.hint, c.selection.empty()
                                       ? "Player spawn: Missing"
                                       : "Player spawn: Missing \xC2\xB7 Selected: bot1");
    }

    // What the buttons run: the selection rides along; the replay's two saves carry no refusal
    // in a Spray draft, whatever group the replay belongs to.
    EditorMenuCaptureBench bench(EditorSceneType::kSpray);
    bench.draft.sprayBots = {{"bot1", "h", "p", "", "", false}};
    bench.view.selection = "bot1";
    bench.Render();
    // Indexes follow the labels of the "a group selected" case, starting at 8 for the player
    // spawn. Indexes 13 and 14 differ by one argument: "start" alone records a new group, while
    // "start" with "bot1" records into the selected one.
    const struct {
        std::size_t index;
        EditorActionKind kind;
        EditorMenuCaptureStrings arguments;
    } runs[] = {
        {8, EditorActionKind::kMark, {"player"}},
        {9, EditorActionKind::kPlace, {}},
        {10, EditorActionKind::kMark, {"hide", "bot1"}},
        {11, EditorActionKind::kMark, {"peek", "bot1"}},
        {12, EditorActionKind::kMark, {"peekcrouch", "bot1"}},
        {13, EditorActionKind::kRecord, {"start"}},
        {14, EditorActionKind::kRecord, {"start", "bot1"}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.index);
        EXPECT_EQ(bench.Action(run.index).action.kind, static_cast<std::uint8_t>(run.kind));
        EXPECT_EQ(bench.Action(run.index).action.arguments, run.arguments);
    }
    // Nothing is selected here, so the three recapture buttons are missing and the saves move up
    // to 10 and 11, behind the player spawn at 8 and the capture button at 9.
    EditorMenuCaptureBench pending(EditorSceneType::kSpray);
    pending.view.pendingReplay = true;
    pending.view.pendingReplayTargetId = "bot3";
    pending.Render();
    EXPECT_EQ(pending.Action(10).action.arguments, (EditorMenuCaptureStrings{"save"}));
    EXPECT_EQ(pending.Action(11).action.arguments,
              (EditorMenuCaptureStrings{"save", "--keep-tail"}));
    EXPECT_TRUE(pending.Action(10).disabledReason.empty());
    EXPECT_TRUE(pending.Action(11).disabledReason.empty());
}

TEST(EditorMenuCaptureTest, SniperApplyButtonOnlyWhenTheSelectedPathDiffers) {
    // A default path is cross, point, without trace, which is why the first row offers nothing to
    // apply. A difference in any one of the three settings brings the apply button; of these, the
    // change of movement is the one that asks for confirmation.
    const struct {
        const char* what;
        std::string_view mode;
        std::string_view movement;
        bool trace;
        bool apply;
        bool confirm;
    } cases[] = {
        {"same settings", "cross", "point", false, false, false},
        {"movement to replay", "cross", "replay", false, true, true},
        {"mode to duel", "duel", "point", false, true, false},
        {"trace on", "cross", "point", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditorMenuCaptureBench bench(EditorSceneType::kSniper);
        DraftSniperPath path;
        path.id = "path1";
        bench.draft.sniperPaths = {path};
        bench.view.selection = "path1";
        // The bench supplies the free id, and the label of the create button must repeat it.
        bench.view.nextFreePathId = "path2";
        bench.view.defaultPathMode = c.mode;
        bench.view.defaultPathMovement = c.movement;
        bench.view.defaultPathTrace = c.trace;
        bench.Render();
        // The order fixes the indexes used below: mode at 0 and 1, movement at 2 and 3, trace at
        // 4, create at 5 and apply at 6.
        EditorMenuCaptureStrings labels{"Cross",
                                        "Duel",
                                        "Point",
                                        "Replay",
                                        c.trace ? "Trace: On" : "Trace: Off",
                                        "Create and activate path2"};
        if (c.apply) {
            labels.push_back("Apply settings to path1");
        }
        EXPECT_EQ(bench.Labels(0), labels);
        // The refusal depends on the chosen mode, not on the trace value. In the "trace on" row
        // the mode is cross, so the label reads "Trace: On" while the button is refused.
        EXPECT_EQ(bench.Action(4).disabledReason,
                  c.mode == "duel" ? "" : "Trace is available only in duel mode.");
        EXPECT_EQ(bench.Action(5).type, static_cast<std::uint8_t>(MenuBindingType::kCreatePath));
        // Without a difference slot 6 has to stay empty, so its type is 0 and its argument is
        // blank, not a button that is merely disabled.
        const MenuBinding& apply = bench.Action(6);
        EXPECT_EQ(apply.type, c.apply ? static_cast<std::uint8_t>(MenuBindingType::kApplyPath) : 0);
        EXPECT_EQ(apply.argument, c.apply ? "path1" : "");
        EXPECT_EQ(apply.requiresConfirmation, c.confirm);
        EXPECT_EQ(bench.Text("ConfigHint"),
                  "Use these settings for a new path, or apply changes to the selected path.");
    }
    // The mode and movement buttons carry the value they select, whereas the trace toggle carries
    // none. The bench below has neither paths nor a selection, so these bindings do not depend on
    // either.
    const struct {
        std::size_t index;
        MenuBindingType type;
        std::string_view argument;
    } settings[] = {
        {0, MenuBindingType::kPathMode, "cross"},     {1, MenuBindingType::kPathMode, "duel"},
        {2, MenuBindingType::kPathMovement, "point"}, {3, MenuBindingType::kPathMovement, "replay"},
        {4, MenuBindingType::kTraceToggle, ""},
    };
    EditorMenuCaptureBench bench(EditorSceneType::kSniper);
    bench.Render();
    for (const auto& s : settings) {
        SCOPED_TRACE(s.index);
        EXPECT_EQ(bench.Action(s.index).type, static_cast<std::uint8_t>(s.type));
        EXPECT_EQ(bench.Action(s.index).argument, s.argument);
    }
}

TEST(EditorMenuCaptureTest, SniperCaptureFollowsTheSelectedPath) {
    // This path counts as Ready with just its end captured; no middle points are added.
    DraftSniperPath points;
    points.id = "path1";
    points.mode = "duel";
    points.endCaptured = true;
    // Its mode stays at the default, so the row reads Cross, and with nothing recorded it is
    // Incomplete.
    DraftSniperPath replay;
    replay.id = "path2";
    replay.movement = "replay";
    const std::string player = "Record player spawn";
    // The selected path's movement picks the buttons: point paths get start, end and reset, replay
    // paths get a single record button. With no path there is just the player spawn, unless a
    // replay is waiting: then both saves appear even without a selection.
    const struct {
        const char* what;
        std::string_view selection;
        bool pendingReplay;
        EditorMenuCaptureStrings labels;
        EditorMenuCapturePairs shortcuts;
        std::string_view captureNote;
    } cases[] = {
        {"no path selected",
         "",
         false,
         {player},
         {{player, "F1"}},
         "Create or select a path above before capturing or recording."},
        {"point path",
         "path1",
         false,
         {player, "Record start / middle", "Record end", "Record crouching end",
          "Clear and recapture Point path"},
         {{player, "F1"},
          {"Record start / middle", "F3"},
          {"Record end", "F4"},
          {"Record crouching end", "Ctrl+F4"}},
         "Return to aim to use these shortcuts. Mouse controls are optional."},
        {"replay path",
         "path2",
         false,
         {player, "Record selected Replay path"},
         {{player, "F1"}, {"Record selected Replay path", "Unbound"}},
         "Return to aim to use these shortcuts. Mouse controls are optional."},
        {"replay awaiting save, no path selected",
         "",
         true,
         {player, "Retry saving Replay", "Save Replay with idle tail"},
         {{player, "F1"}, {"Retry saving Replay", "Unbound"}},
         "Replay awaiting save"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditorMenuCaptureBench bench(EditorSceneType::kSniper);
        bench.draft.sniperPaths = {points, replay};
        // No key is given for recording a replay, so that row must read "Unbound" while the others
        // show theirs.
        bench.keys = {{"playerKey", "F1"},
                      {"sniperPointKey", "F3"},
                      {"sniperEndKey", "F4"},
                      {"sniperEndKey+crouch", "Ctrl+F4"}};
        bench.view.selection = c.selection;
        bench.view.pendingReplay = c.pendingReplay;
        bench.Render();
        EXPECT_EQ(bench.Labels(1), c.labels);
        EXPECT_EQ(bench.Shortcuts(), c.shortcuts);
        EXPECT_EQ(bench.Text("CaptureNote"), c.captureNote);
        // The rows come from the draft alone, so they must be the same whichever path is selected
        // and whether or not a replay waits.
        ASSERT_EQ(bench.pane.rows.size(), 2U);
        EXPECT_EQ(bench.pane.rows[0].text, "path1 \xC2\xB7 Duel \xC2\xB7 Point \xC2\xB7 Ready");
        EXPECT_EQ(bench.pane.rows[1].text,
                  "path2 \xC2\xB7 Cross \xC2\xB7 Replay \xC2\xB7 Incomplete");
    }

    EditorMenuCaptureBench bench(EditorSceneType::kSniper);
    bench.draft.sniperPaths = {points, replay};
    bench.view.selection = "path1";
    bench.Render();
    // Capture actions name the selected path as their second argument, after the player spawn
    // button at index 8.
    EXPECT_EQ(bench.Action(9).action.arguments, (EditorMenuCaptureStrings{"point", "path1"}));
    EXPECT_EQ(bench.Action(10).action.arguments, (EditorMenuCaptureStrings{"end", "path1"}));
    EXPECT_EQ(bench.Action(11).action.arguments, (EditorMenuCaptureStrings{"endcrouch", "path1"}));
    // Clearing a path is a binding type of its own, so the path id is in the binding's argument
    // and not in an action's argument list.
    EXPECT_EQ(bench.Action(12).type, static_cast<std::uint8_t>(MenuBindingType::kResetPath));
    EXPECT_EQ(bench.Action(12).argument, "path1");

    // A replay waits for the path it was recorded for: recording again asks first, and saving
    // is refused until that path is selected.
    for (const std::string_view owner : {"path2", "path1"}) {
        SCOPED_TRACE(owner);
        EditorMenuCaptureBench waiting(EditorSceneType::kSniper);
        waiting.draft.sniperPaths = {points, replay};
        waiting.view.selection = "path2";
        waiting.view.selectedPathId = "path2";
        waiting.view.pendingReplay = true;
        waiting.view.pendingReplayTargetId = owner;
        waiting.Render();
        // Unlike the Spray button for a selected group, this one sends "start" without an id. It
        // asks for confirmation in both rounds, whoever owns the waiting replay.
        EXPECT_EQ(waiting.Action(9).action.arguments, (EditorMenuCaptureStrings{"start"}));
        EXPECT_TRUE(waiting.Action(9).requiresConfirmation);
        const std::string reason =
            owner == "path2" ? "" : "Select the path that owns the captured Replay before saving.";
        EXPECT_EQ(waiting.Action(10).disabledReason, reason);
        EXPECT_EQ(waiting.Action(11).disabledReason, reason);
    }
}

TEST(EditorMenuCaptureTest, GeometryToolsOfTheBoundaryAndTheGuideLine) {
    const std::string inProgress =
        "Finish or clear the current geometry capture before restarting.";
    const std::string noVertex = "No temporary point to undo.";
    const std::string needs3 = "Capture at least three boundary vertices.";
    const std::string needs2 = "Capture at least two guide points.";
    // Starting is refused while either geometry is being captured. Undo and finish count the
    // points of the draft's own geometry: a boundary needs three and a guide line two, so two
    // points can finish a line but not a boundary. Clear is not refused in any row.
    const struct {
        const char* what;
        EditorSceneType type;
        // 0 is no capture, 1 the boundary and 2 the guide line. The last row pairs a guide line
        // draft with a boundary capture, so its 5 points are neither shown in the status nor
        // counted for undo and finish.
        std::uint8_t capture;
        std::size_t points;
        std::string_view status;
        EditorMenuCaptureStrings labels;
        std::vector<EditorActionKind> kinds;
        EditorMenuCaptureStrings reasons;
    } cases[] = {
        {"boundary capture with two points",
         EditorSceneType::kSniper,
         1,
         2,
         "Boundary: 4 \xC2\xB7 Capturing: 2",
         {"Start boundary [F6]", "Undo boundary vertex", "Finish boundary", "Clear boundary"},
         {EditorActionKind::kBoundStart, EditorActionKind::kBoundBack, EditorActionKind::kBoundEnd,
          EditorActionKind::kBoundClear},
         {inProgress, "", needs3, ""}},
        {"boundary capture with three points",
         EditorSceneType::kSniper,
         1,
         3,
         "Boundary: 4 \xC2\xB7 Capturing: 3",
         {"Start boundary [F6]", "Undo boundary vertex", "Finish boundary", "Clear boundary"},
         {EditorActionKind::kBoundStart, EditorActionKind::kBoundBack, EditorActionKind::kBoundEnd,
          EditorActionKind::kBoundClear},
         {inProgress, "", "", ""}},
        {"no boundary capture",
         EditorSceneType::kSniper,
         0,
         0,
         "Boundary: 4",
         {"Start boundary [F6]", "Undo boundary vertex", "Finish boundary", "Clear boundary"},
         {EditorActionKind::kBoundStart, EditorActionKind::kBoundBack, EditorActionKind::kBoundEnd,
          EditorActionKind::kBoundClear},
         {"", noVertex, needs3, ""}},
        {"guide line capture with two points",
         EditorSceneType::kPrefire,
         2,
         2,
         "Guide line: 1 \xC2\xB7 Capturing: 2",
         {"Start guide line", "Undo guide point", "Finish guide line", "Clear guide line"},
         {EditorActionKind::kLineStart, EditorActionKind::kLineBack, EditorActionKind::kLineEnd,
          EditorActionKind::kLineClear},
         {inProgress, "", "", ""}},
        {"guide line while the other geometry captures",
         EditorSceneType::kPrefire,
         1,
         5,
         "Guide line: 1",
         {"Start guide line", "Undo guide point", "Finish guide line", "Clear guide line"},
         {EditorActionKind::kLineStart, EditorActionKind::kLineBack, EditorActionKind::kLineEnd,
          EditorActionKind::kLineClear},
         {inProgress, noVertex, needs2, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditorMenuCaptureBench bench(c.type);
        // Both lists are filled, with different sizes, so the number in the status tells which one
        // was read: 4 for the Sniper boundary, 1 for the Prefire guide line.
        bench.draft.boundary.resize(4);
        bench.draft.guideLine.resize(1);
        // Just the boundary's start action has a key, so the suffix "[F6]" must appear on that one
        // label and on none of the guide line's.
        bench.actionKeys = {{static_cast<std::uint8_t>(EditorActionKind::kBoundStart), "F6"}};
        bench.view.geometryCapture = c.capture;
        bench.view.geometryPoints = c.points;
        bench.Render();
        EXPECT_FALSE(bench.Class("SceneGeometry", kMenuClassHidden));
        EXPECT_EQ(bench.Text("SceneGeometryStatus"), c.status);
        for (std::size_t n = 0; n < 4; ++n) {
            SCOPED_TRACE(n);
            // Geometry buttons have their own binding list with indexes from 0, apart from the
            // action groups.
            const MenuBinding& binding = bench.frame.bindings.geometryBindings.at(n);
            EXPECT_EQ(bench.Text("GeometryActionLabel" + std::to_string(n)), c.labels[n]);
            EXPECT_EQ(binding.type, static_cast<std::uint8_t>(MenuBindingType::kAction));
            EXPECT_EQ(binding.action.kind, static_cast<std::uint8_t>(c.kinds[n]));
            EXPECT_TRUE(binding.action.arguments.empty());
            EXPECT_EQ(binding.disabledReason, c.reasons[n]);
            // The unavailable class has to agree with the reason, so a refused button also looks
            // refused.
            EXPECT_EQ(bench.Class("editor_geometry_" + std::to_string(n), kMenuClassUnavailable),
                      !c.reasons[n].empty());
        }
    }

    // A Spray draft has no geometry: the section hides and its slots stay empty.
    EditorMenuCaptureBench spray(EditorSceneType::kSpray);
    spray.Render();
    EXPECT_TRUE(spray.Class("SceneGeometry", kMenuClassHidden));
    EXPECT_EQ(spray.frame.Find("SceneGeometryStatus"), nullptr);
    EXPECT_EQ(spray.frame.bindings.geometryBindings[0].type, 0);

    // The tools' label and the undo key of the hint.
    const struct {
        EditorSceneType type;
        bool toolsShown;
        std::string_view undoKey;
        std::string_view label;
        std::string_view undoShown;
    } tools[] = {
        {EditorSceneType::kSniper, false, "", "Edit boundary", ".undo"},
        {EditorSceneType::kPrefire, false, "Z", "Edit guide line", "Z"},
        {EditorSceneType::kPrefire, true, "", "Hide tools", ".undo"},
    };
    for (const auto& t : tools) {
        SCOPED_TRACE(t.label);
        EditorMenuCaptureBench bench(t.type);
        // With an empty undoKey the map is left without an entry, so the callback reports no key.
        if (!t.undoKey.empty()) {
            bench.keys = {{"undoKey", std::string(t.undoKey)}};
        }
        bench.view.geometryToolsShown = t.toolsShown;
        bench.Render();
        EXPECT_EQ(bench.Text("SceneGeometryLabel"), t.label);
        EXPECT_EQ(bench.Class("SceneGeometryTools", kMenuClassHidden), !t.toolsShown);
        EXPECT_EQ(bench.Text("SceneGeometryHint"),
                  "Start capture, return to aim and shoot points. Use " + std::string(t.undoShown) +
                      " to undo the latest point. Opening the menu pauses capture.");
    }
}

TEST(EditorMenuCaptureTest, SceneSectionsOnAndOffTheCaptureTab) {
    const struct {
        const char* what;
        EditorSceneType type;
        bool capturePane;
        // No value means the automatic choice, which has a button of its own and must show as
        // selected.
        std::optional<std::uint8_t> botModel;
        bool mouseToolsShown;
        std::string_view configTitle;
        std::string_view selectedModel;
        std::string_view mouseLabel;
    } cases[] = {
        {"Sniper on the capture tab", EditorSceneType::kSniper, true, std::nullopt, false,
         "Path settings", "editor_model_auto", "Show mouse controls"},
        {"Sniper on another tab", EditorSceneType::kSniper, false, kBotModelT, true,
         "Training settings", "editor_model_t", "Hide mouse controls"},
        {"Prefire on the capture tab", EditorSceneType::kPrefire, true, kBotModelCt, false,
         "Training settings", "editor_model_ct", "Show mouse controls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditorMenuCaptureBench bench(c.type);
        // When this is false, Render skips the capture pane, so what the checks see comes from the
        // scene sections alone.
        bench.flags.capturePane = c.capturePane;
        bench.draft.botModel = c.botModel;
        bench.view.mouseToolsShown = c.mouseToolsShown;
        bench.Render();
        // The path settings need both conditions: a Sniper draft on another tab gets the general
        // title and no mode or movement rows, and so does Prefire on the capture tab.
        const bool sniperSettings = c.capturePane && c.type == EditorSceneType::kSniper;
        EXPECT_EQ(bench.Class("SceneConfigSection", kMenuClassHidden), !c.capturePane);
        EXPECT_EQ(bench.Class("CaptureTools", kMenuClassHidden), !c.capturePane);
        EXPECT_EQ(bench.Text("SceneConfigTitle"), "Scene settings");
        EXPECT_EQ(bench.Text("NewSceneLabel"), "New blank scene");
        EXPECT_EQ(bench.Text("ConfigTitle"), c.configTitle);
        EXPECT_EQ(bench.Class("ConfigMode", kMenuClassHidden), !sniperSettings);
        EXPECT_EQ(bench.Class("ConfigMovement", kMenuClassHidden), !sniperSettings);
        EXPECT_EQ(bench.Class("ConfigPair2", kMenuClassStacked), sniperSettings);
        EXPECT_EQ(bench.Class("ConfigPair3", kMenuClassStacked), sniperSettings);
        for (const std::string_view model :
             {"editor_model_auto", "editor_model_t", "editor_model_ct"}) {
            // Checking all three buttons shows that the chosen model is marked and that the other
            // two are not.
            EXPECT_EQ(bench.Class(model, kMenuClassSelected), model == c.selectedModel) << model;
        }
        EXPECT_EQ(bench.Text("MouseToolsLabel"), c.mouseLabel);
        EXPECT_EQ(bench.Text("CaptureTitle"), "Keyboard capture");
        // Off the capture tab no pane note exists, so the keys' note shows.
        EXPECT_EQ(bench.Text("CaptureNote"),
                  c.capturePane && c.type == EditorSceneType::kSniper
                      ? "Create or select a path above before capturing or recording."
                      : "Return to aim to use these shortcuts. Mouse controls are optional.");
    }
}

TEST(EditorMenuCaptureTest, NameOriginAndDatasetLines) {
    // The default name is shown while the scene has no saved file name and a suggestion exists;
    // "mid.json" suppresses it. The origin line depends on originId alone, so it also appears for
    // a saved scene. When both apply, the name comes first. Each line opens with its own line
    // break, so an empty result adds nothing to the text before it.
    const struct {
        std::string_view savedFileName;
        std::string_view suggestedName;
        std::string_view originId;
        std::string_view lines;
    } names[] = {
        {"", "", "", ""},
        {"", "Mid", "", "\nDefault name: Mid; duplicate names are numbered automatically."},
        {"mid.json", "Mid", "", ""},
        {"mid.json", "", "off-7", "\nOfficial source: Long A \xC2\xB7 off-7"},
        {"", "Mid", "off-7",
         "\nDefault name: Mid; duplicate names are numbered automatically.\nOfficial source: "
         "Long A \xC2\xB7 off-7"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.lines);
        DraftState draft;
        draft.sceneType = EditorSceneType::kPrefire;
        draft.savedFileName = n.savedFileName;
        draft.suggestedName = n.suggestedName;
        draft.originId = n.originId;
        // Set in all rows, including those without an originId, where the name by itself must not
        // produce a line.
        draft.originName = "Long A";
        EditorMenuView view;
        view.draft = &draft;
        EXPECT_EQ(CaptureNameLines(view), n.lines);
    }

    // Modes 0 and 1 give the same text because they share one scene, and mode 5 has no line. The
    // last row uses mode 2, which has a line in Spray, with a Prefire draft to show that the scene
    // type is checked too. The literal for mode 4 is split after the dash because the "3" that
    // follows would be taken into the hex escape.
    const struct {
        EditorSceneType type;
        std::uint8_t mode;
        std::string_view line;
    } datasets[] = {
        {EditorSceneType::kSpray, 0,
         "\nLv.1/Lv.2 share this scene: record A/B/C in order. Lv.1 uses A/B; Lv.2 adds C after A "
         "or B dies."},
        {EditorSceneType::kSpray, 1,
         "\nLv.1/Lv.2 share this scene: record A/B/C in order. Lv.1 uses A/B; Lv.2 adds C after A "
         "or B dies."},
        {EditorSceneType::kSpray, 2,
         "\nRecord three Peek targets: A/B close without overlap, C a few body widths away. No "
         "Hide or Replay."},
        {EditorSceneType::kSpray, 3,
         "\nRecord A/B/C: A/B are close together at medium range and start together; distant C "
         "starts when either dies."},
        {EditorSceneType::kSpray, 4,
         "\nRecord A/B/C: all at long range. A/B nearly overlap and start together; C is "
         "2\xE2\x80\x93"
         "3 body widths away and starts when either dies."},
        {EditorSceneType::kSpray, 5, ""},
        {EditorSceneType::kPrefire, 2, ""},
    };
    for (const auto& d : datasets) {
        // Cast to int because an 8-bit value would be printed as a character, which for these
        // small numbers is unreadable.
        SCOPED_TRACE(static_cast<int>(d.mode));
        DraftState draft;
        draft.sceneType = d.type;
        draft.sprayModeId = d.mode;
        EditorMenuView view;
        view.draft = &draft;
        EXPECT_EQ(SprayDatasetLine(view), d.line);
    }
}

}  // namespace
}  // namespace vorelix::dev
