// The editor's hotkeys on the simulated server: the desktop app's key assignment shown in the
// menu and a refused one keeping the keys, each press per scene type doing what its chat command
// does, the presses a try or the open menu holds back, and the crouch read of a Prefire target.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/envelope.h"
#include "bridge/envelope_names.h"
#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_hotkeys.h"
#include "sim/server/sim_hud_layouts.h"
#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"

namespace vorelix::dev {
namespace {

using sim::server::HudLayoutCall;
using sim::server::HudLayoutCallKind;
using testing::DrillsSimLines;

// All nine bindings. The prefire target and the sniper point share "[", and the assignment is
// still accepted: the two keys act in different scene types.
constexpr std::string_view kEditorHotkeysPayload =
    R"({"menuKey":"F7","undoKey":"CTRL+Y","playerKey":"P","sprayHideKey":"H",)"
    R"("sprayPeekKey":"J","prefireTargetKey":"[","sniperPointKey":"[","sniperEndKey":"]",)"
    R"("sniperRecordKey":"MOUSE4"})";

// Calls the editor's hotkey entry directly with action names. Key assignments arrive as messages
// and affect what the menu shows, so a press needs no bound key here.
class DevSceneEditorHotkeysTest : public DevSceneEditorHudFixture {
  protected:
    // A press of `action`: whether the editor took it, and what its player heard meanwhile.
    bool Press(const players::PlayerRef& author, std::string_view action,
               DrillsSimLines* heard = nullptr) {
        bool handled = false;
        // The press runs inside ChatDuring, so what it makes the editor say is collected together
        // with its answer. False means that the editor leaves the key to others; a press it
        // refuses with a red line still returns true.
        const DrillsSimLines lines =
            ChatDuring(author, [&] { handled = editor_->HandleHotkeyAction(action); });
        if (heard != nullptr) {
            *heard = lines;
        }
        return handled;
    }
    // The red line a press shows for `text`.
    static std::string RedLine(const EditorText& text) {
        // Runs the tags through the same formatter as chat text, so the result can be compared
        // with the line as the player hears it.
        return ui::FormatChatColorTags("[Editor] [red]" + std::string(text.fallback) + "[/]");
    }
    // A "scene-editor-hotkeys" message as the desktop link hands it over: the line it logs.
    std::string Deliver(std::string_view payload) {
        // Kept in a named variable because the row found next points into it and is still used in
        // the return statement.
        std::vector<training::TrainingModuleMessageRow> rows = editor_->MessageRows();
        const training::TrainingModuleMessageRow* row =
            training::FindModuleMessageRow(rows, bridge::envelope_name::kSceneEditorHotkeys);
        EXPECT_NE(row, nullptr);
        bridge::Envelope envelope;
        envelope.name = bridge::envelope_name::kSceneEditorHotkeys;
        envelope.payload = payload;
        envelope.hasPayload = true;
        // ASSERT_NE cannot be used in a function that returns a value, so the null case is caught
        // again here. The empty string it gives then looks like success, but the EXPECT above has
        // already failed the test.
        return row != nullptr ? row->handle(envelope) : "";
    }
    // Goes through the recorded calls in order and lets later ones overwrite earlier ones, which
    // leaves the latest text of each panel. A panel that was never written reads as an empty
    // string through operator[].
    std::map<std::string, std::string> LastTexts() {
        std::map<std::string, std::string> texts;
        for (const HudLayoutCall& call : engine_->HudLayouts().Calls()) {
            if (call.kind == HudLayoutCallKind::kDialogVariable) {
                texts[call.panel] = call.value;
            }
        }
        return texts;
    }
    const DraftState& Draft() const { return editor_->Draft(); }
};

TEST_F(DevSceneEditorHotkeysTest, TheMenuShowsTheKeysAndARefusedAssignmentKeepsThem) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    ASSERT_TRUE(Say(author, ".editmenu"));
    // Before any assignment the label has no hint, not an empty pair of brackets.
    EXPECT_EQ(LastTexts()["CloseLabel"], "Return to aim");
    EXPECT_EQ(Deliver(kEditorHotkeysPayload), "");
    // The menu was already open when the message came, so its labels must be written again at once
    // and not on the next opening.
    EXPECT_EQ(LastTexts()["CloseLabel"], "Return to aim [F7]");
    EXPECT_EQ(LastTexts()["UndoLabel"], "Undo edit [Ctrl+Y]");

    // Cuts out the last field with its leading comma, so the text stays well-formed JSON and the
    // missing binding is the sole reason to refuse it.
    std::string refused(kEditorHotkeysPayload);
    refused.replace(refused.find(R"(,"sniperRecordKey":"MOUSE4")"),
                    std::string_view(R"(,"sniperRecordKey":"MOUSE4")").size(), "");
    EXPECT_EQ(Deliver(refused),
              "scene-editor-hotkeys rejected: Invalid scene editor hotkey binding.");
    // Well-formed JSON again, but a list and not an object, hence the sentence about the snapshot
    // and not the one about a binding.
    EXPECT_EQ(Deliver("[1]"),
              "scene-editor-hotkeys rejected: Invalid scene editor hotkey snapshot.");
    // Off the game thread the assignment is refused before it is read.
    std::string error;
    // Starts as true, so the false expected below has to come from the call.
    bool taken = true;
    // The payload is the one accepted above, so only the thread can be the reason. The join ends
    // the statement before `taken` and `error` are read.
    std::thread([&] { taken = editor_->ApplyHotkeyBindings(kEditorHotkeysPayload, error); }).join();
    EXPECT_FALSE(taken);
    EXPECT_EQ(error, kHotkeySnapshotInvalidText);
    const EditorMenuView view = Access::MenuView(*editor_);
    // After three refusals the first assignment is still whole. The first and the last key are
    // checked, since a half-applied message could have changed one and not the other.
    EXPECT_EQ(view.keyName("menuKey", false), "F7");
    EXPECT_EQ(view.keyName("sniperRecordKey", false), "Mouse4");

    // Unbinding every key takes the hints away again.
    EXPECT_EQ(Deliver(R"({"menuKey":"","undoKey":"","playerKey":"","sprayHideKey":"",)"
                      R"("sprayPeekKey":"","prefireTargetKey":"","sniperPointKey":"",)"
                      R"("sniperEndKey":"","sniperRecordKey":""})"),
              "");
    // The hint goes together with its brackets, back to the text shown before any key was
    // assigned.
    EXPECT_EQ(LastTexts()["CloseLabel"], "Return to aim");
    EXPECT_EQ(LastTexts()["UndoLabel"], "Undo edit");
}

// One press in a fresh draft of `scene` after the chat lines of `setup`.
struct EditorHotkeysPressCase {
    std::string_view name;
    std::string_view scene;
    // Chat lines said before the press; they build the state it needs, and none of their effects
    // are counted as the press's own.
    std::vector<std::string_view> setup;
    std::string_view action;
    // Whether the editor claims the press. This is not the same as success: a refusal with a red
    // line is still a claimed press.
    bool handled;
    // The red line the press shows; none when null.
    const EditorText* refusal;
    // What the press left in the draft.
    std::function<bool(const DraftState&)> holds;
};

// GoogleTest finds this overload by the argument's namespace and shows the case's name in its
// output in place of the raw bytes of the struct.
void PrintTo(const EditorHotkeysPressCase& c, std::ostream* out) {
    *out << c.name;
}

class DevSceneEditorHotkeysPressTest
    : public DevSceneEditorHotkeysTest,
      public ::testing::WithParamInterface<EditorHotkeysPressCase> {};

TEST_P(DevSceneEditorHotkeysPressTest, APressDoesWhatItsCommandDoes) {
    const EditorHotkeysPressCase& c = GetParam();
    const players::PlayerRef author = Author();
    StartEditing(author, c.scene);
    for (const std::string_view line : c.setup) {
        ASSERT_TRUE(Say(author, line)) << line;
    }
    // A copy taken after the setup lines, so the comparison below measures the press alone.
    const DraftState before = Draft();
    DrillsSimLines heard;
    EXPECT_EQ(Press(author, c.action, &heard), c.handled);
    if (c.refusal != nullptr) {
        EXPECT_TRUE(Heard(heard, RedLine(*c.refusal))) << ::testing::PrintToString(heard);
    }
    // A case with no check of its own demands that the draft is exactly what it was. That covers
    // refusals and unclaimed presses, so a new case that does change the draft must bring its own
    // `holds`.
    if (c.holds) {
        EXPECT_TRUE(c.holds(Draft()));
    } else {
        EXPECT_EQ(Draft(), before);
    }
}

// Three outcomes are mixed here: the press works, it is claimed but answered with a red line
// because a step is missing, or it is left alone because the key belongs to another scene type.
// Action names are matched by case, so "editor.Player" is left alone too.
std::vector<EditorHotkeysPressCase> EditorHotkeysPressCases() {
    return {
        {"player",
         "sniper",
         {},
         "editor.player",
         true,
         nullptr,
         [](const DraftState& d) { return !d.playerSpawn.empty(); }},
        {"undo",
         "prefire",
         {".mark player"},
         "editor.undo",
         true,
         nullptr,
         [](const DraftState& d) { return d.playerSpawn.empty(); }},
        {"target",
         "prefire",
         {},
         "editor.prefireTarget",
         true,
         nullptr,
         [](const DraftState& d) {
             // A stored target ends with its crouch flag, so ";false" means that it was marked
             // standing.
             return d.prefireTargets.size() == 1 && d.prefireTargets[0].ends_with(";false");
         }},
        {"crouch target",
         "prefire",
         {},
         "editor.prefireTargetCrouch",
         true,
         nullptr,
         [](const DraftState& d) {
             // The action by itself sets the flag; nothing in this case makes the player crouch.
             return d.prefireTargets.size() == 1 && d.prefireTargets[0].ends_with(";true");
         }},
        {"spray key in prefire", "prefire", {}, "editor.sprayHide", false, nullptr, nullptr},
        {"record key in prefire", "prefire", {}, "editor.recordToggle", false, nullptr, nullptr},
        {"name in another case", "prefire", {}, "editor.Player", false, nullptr, nullptr},
        {"hide",
         "spray transfer",
         {},
         "editor.sprayHide",
         true,
         nullptr,
         [](const DraftState& d) {
             // With no bots in the draft, the hide key starts the first group and names it "bot1".
             return d.sprayBots.size() == 1 && d.sprayBots[0].id == "bot1" &&
                    !d.sprayBots[0].hidePosition.empty();
         }},
        {"hide again",
         "spray transfer",
         {".mark hide bot1"},
         "editor.sprayHide",
         true,
         nullptr,
         [](const DraftState& d) { return d.sprayBots.size() == 1; }},
        {"peek crouch",
         "spray transfer",
         {".mark hide bot1"},
         "editor.sprayPeekCrouch",
         true,
         nullptr,
         [](const DraftState& d) {
             // Completes the open group instead of starting another: bot1 has its hide, so the
             // peek goes to it, and the crouch variant marks that bot as crouching.
             return d.sprayBots.size() == 1 && !d.sprayBots[0].peekPosition.empty() &&
                    d.sprayBots[0].crouching;
         }},
        {"next hide after a whole group",
         "spray transfer",
         {".mark hide bot1", ".mark peek bot1"},
         "editor.sprayHide",
         true,
         nullptr,
         [](const DraftState& d) {
             // Since bot1 has both hide and peek, the next hide opens bot2. In the "hide again"
             // case bot1 still lacks its peek, and the press stays with the one group.
             return d.sprayBots.size() == 2 && d.sprayBots[1].id == "bot2";
         }},
        {"peek without hide",
         "spray transfer",
         {},
         "editor.sprayPeek",
         true,
         &kHotkeyNeedsHideText,
         nullptr},
        {"target key in spray",
         "spray transfer",
         {},
         "editor.prefireTarget",
         false,
         nullptr,
         nullptr},
        {"static hide",
         "spray normal",
         {},
         "editor.sprayHide",
         true,
         &kSprayStaticOnlyText,
         nullptr},
        {"static peek",
         "spray normal",
         {},
         "editor.sprayPeek",
         true,
         nullptr,
         [](const DraftState& d) {
             // The static variant has no hides, so here a peek may start a group, which the
             // transfer variant refuses.
             return d.sprayBots.size() == 1 && d.sprayBots[0].id == "bot1" &&
                    !d.sprayBots[0].peekPosition.empty();
         }},
        {"point without a path",
         "sniper",
         {},
         "editor.sniperPoint",
         true,
         &kHotkeyNeedsPathText,
         nullptr},
        {"point",
         "sniper",
         {".path path1 cross point"},
         "editor.sniperPoint",
         true,
         nullptr,
         [](const DraftState& d) {
             // The setup opens the path with no points, so the one point found must come from the
             // press.
             return d.sniperPaths.size() == 1 && d.sniperPaths[0].points.size() == 1;
         }},
    };
}

// ValuesIn copies the cases, so the temporary vector may go away after this line.
INSTANTIATE_TEST_SUITE_P(DevSceneEditorHotkeysEveryType, DevSceneEditorHotkeysPressTest,
                         ::testing::ValuesIn(EditorHotkeysPressCases()));

TEST_F(DevSceneEditorHotkeysTest, TheRecordKeyEndsARunningRecordingBeforeSavingAnOlderOne) {
    const players::PlayerRef author = Author();
    StartEditing(author, "spray transfer");
    // A reference to the live state, so the checks below see what each press changed.
    EditorRecordingState& recording = Access::Recording(*editor_);
    EXPECT_TRUE(Press(author, "editor.recordToggle"));
    ASSERT_TRUE(recording.recording.has_value());
    // Puts a finished replay beside the running recording, a state in which one key could mean
    // either "stop" or "save".
    recording.pendingReplay.emplace();
    DrillsSimLines heard;
    EXPECT_TRUE(Press(author, "editor.recordToggle", &heard));
    EXPECT_FALSE(recording.recording.has_value());
    // The recording was stopped right after it began, so the complaint about its length shows that
    // the press went to the recording and not to the waiting replay.
    EXPECT_TRUE(Heard(heard, RedLine(kReplayTooShortText))) << ::testing::PrintToString(heard);
}

TEST_F(DevSceneEditorHotkeysTest, APrefireTargetTakesTheCrouchOfThePress) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    Crouch(author, true);
    EXPECT_TRUE(Press(author, "editor.prefireTarget"));
    Crouch(author, false);
    EXPECT_TRUE(Press(author, "editor.prefireTarget"));
    // Fatal, because the next two lines index both targets.
    ASSERT_EQ(Draft().prefireTargets.size(), 2U);
    EXPECT_TRUE(Draft().prefireTargets[0].ends_with(";true")) << Draft().prefireTargets[0];
    EXPECT_TRUE(Draft().prefireTargets[1].ends_with(";false")) << Draft().prefireTargets[1];
}

TEST_F(DevSceneEditorHotkeysTest, WithTheMenuOpenOnlyTheMenuKeyActs) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    // Gives the undo key something it could take back; with an empty stack an undo that wrongly
    // acted would go unseen.
    ASSERT_TRUE(Say(author, ".mark player"));
    EXPECT_TRUE(Press(author, "editor.menuToggle"));
    ASSERT_TRUE(editor_->Hud().hudOpen);
    const DraftState before = Draft();
    const std::size_t undo = editor_->DraftWork().undoStack.size();
    // Claimed, yet without effect: while the menu is open the press is swallowed.
    EXPECT_TRUE(Press(author, "editor.undo"));
    EXPECT_EQ(Draft(), before);
    // Moves the player first. From the old spot a press that wrongly acted would write the same
    // spawn again, and the draft comparison would not notice.
    Stand(author, {50.0F, 60.0F, 0.0F}, {0.0F, 90.0F, 0.0F});
    EXPECT_TRUE(Press(author, "editor.player"));
    EXPECT_EQ(Draft(), before);
    // An edit that wrote the same values would still leave a snapshot, so the stack is checked
    // apart from the draft.
    EXPECT_EQ(editor_->DraftWork().undoStack.size(), undo);
    EXPECT_TRUE(Press(author, "editor.menuToggle"));
    EXPECT_FALSE(editor_->Hud().hudOpen);
    // The same key works once the menu is closed, which ties the silence above to the menu alone.
    EXPECT_TRUE(Press(author, "editor.undo"));
    EXPECT_TRUE(Draft().playerSpawn.empty());
}

TEST_F(DevSceneEditorHotkeysTest, DuringATryOnlyTheMenuKeyIsTheEditors) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    EditorTrySession session;
    // The session is put in place by hand with just its player, so the test depends on a try being
    // present and not on how one starts.
    session.player = players_.CurrentIdentity(author);
    Access::TrySession(*editor_) = session;
    for (const std::string_view action : {"editor.player", "editor.undo", "editor.prefireTarget"}) {
        // False here, where the open menu answers true: during a try these keys are left to others
        // and not swallowed.
        EXPECT_FALSE(Press(author, action)) << action;
    }
    EXPECT_TRUE(Draft().playerSpawn.empty());
    EXPECT_TRUE(Press(author, "editor.menuToggle"));
}

TEST_F(DevSceneEditorHotkeysTest, APressNeedsACurrentHumanAndARunningEditor) {
    const players::PlayerRef author = Author();
    // Asked before StartEditing, so the player is there but no editor session is running.
    EXPECT_FALSE(Press(author, "editor.player")) << "no session runs";
    StartEditing(author);
    // The owner's reference is stale once his session id moved on.
    Access::Owner(*editor_) = players::PlayerRef{author.slot, author.sessionId + 1};
    // A stale owner still counts as an owner: the editor does not fall back on the first human,
    // though the same player would qualify.
    EXPECT_FALSE(Press(author, "editor.player"));
    // Without an owner the first human acts.
    Access::Owner(*editor_).reset();
    EXPECT_TRUE(Press(author, "editor.player"));
    EXPECT_FALSE(Draft().playerSpawn.empty());
}

}  // namespace
}  // namespace vorelix::dev
