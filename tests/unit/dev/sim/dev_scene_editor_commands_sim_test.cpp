// The scene editor's chat commands on the simulated server, said in chat as the author says them:
// which lines the editor takes (prefixes, letter case, its state, another player, a bot), ".edit"
// with its types, Spray datasets, blank scenes, resumes and refusals (the map, the running
// session's training player), the cheats check, and the small commands over the draft's settings
// (bot model, Prefire settings, Sniper paths, replay references, the status) with their usage
// texts; the executor's refusals (another player during a try, a library request in flight, too
// many arguments) and the file words, whose work is not built yet.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_text.h"
#include "players/player_identity.h"
#include "sdk/cvar.h"
#include "training/session/training_module.h"
#include "training/session/training_module_shell.h"
#include "ui/chat_color_tags.h"
#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"

namespace vorelix::dev {
namespace {

using EditorCommandLines = testing::DrillsSimLines;

// A text as chat shows it.
std::string EditorCommandChat(std::string_view text) {
    // Expected texts are written with their color tags and converted here, so they can be compared
    // with the lines a player receives in chat.
    return ui::FormatChatColorTags(text);
}
// A refused command's line.
std::string EditorCommandFailure(std::string_view error) {
    // Wraps the bare error in the "[Editor]" prefix and red tags before formatting. Comparing a
    // whole reply list with this one line also proves that a refusal says nothing else.
    return ui::FormatChatColorTags("[Editor] [red]" + std::string(error) + "[/]");
}
// Takes the fallback wording of the text and passes it to the overload above, so refusals built
// from a constant and from a plain string get the same frame.
std::string EditorCommandFailure(const EditorText& text) {
    return EditorCommandFailure(text.fallback);
}
// A try of the scene "long_a" by `player`.
EditorTrySession EditorCommandTrying(const players::PlayerRef& player) {
    // Nothing here sets a map. The ".editmenu" test relies on that: the try then does not match
    // the server's map.
    EditorTrySession trying;
    trying.player = players::IdentityOf(player);
    trying.generation = 1;
    trying.sceneFileName = "long_a";
    trying.displayName = "Long A";
    return trying;
}
// An id alone is enough to make a draft visibly non-blank; a test that needs mode, movement or a
// replay fills them in itself.
DraftSniperPath EditorCommandPath(std::string_view id) {
    DraftSniperPath path;
    path.id = id;
    return path;
}
// The hide and peek poses stay empty, so a group made here counts as unfinished until a test sets
// them.
DraftSprayBot EditorCommandGroup(std::string_view id, std::string_view replay) {
    DraftSprayBot group;
    group.id = id;
    group.replay = replay;
    return group;
}

// Adds to the simulated server fixture what the command tests share: a swap of the cheats
// variable, a one-call start of the editor, and write access to the draft. Most setups say real
// chat lines; Access is used where a state would take too many commands to reach or cannot be
// reached by chat.
class DevSceneEditorCommandTest : public DevSceneEditorSimTest {
  protected:
    // "sv_cheats" replaced by a variable of `type` holding `value` (or the text of a string).
    void ReplaceCheats(sdk::ConVarType type, float value, std::string_view text = {}) {
        // The old variable has to go first, because the same name is registered again with another
        // type. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(engine_->Console().RemoveConVar("sv_cheats"));
        sdk::ConVarValue held{};
        // The number is stored in the float member whatever the type is. For a string variable the
        // text passed to AddConVar is what counts, and the callers leave the number at 0.
        held.asFloat32 = value;
        ASSERT_NE(engine_->Console().AddConVar("sv_cheats", type, held, text), sdk::kConVarNone);
    }
    // The editor active for `author` with a draft of `type` on de_dust2.
    players::PlayerRef Editing(std::string_view type) {
        // The type may carry a dataset as well, as in "spray transfer". The returned player is the
        // editor's owner, whose later lines are taken as commands.
        const players::PlayerRef author = Author();
        StartEditing(author, type);
        return author;
    }
    // A write through this reference goes around the commands and so takes no undo snapshot. Tests
    // that count snapshots can prepare a draft here without changing the count.
    DraftState& EditedDraft() { return Access::Draft(*editor_); }
};

TEST_F(DevSceneEditorCommandTest, EditIsTakenWithAnyPrefixAndLetterCase) {
    const players::PlayerRef author = Author();
    // One expected reply serves all five spellings, because the answer shows the type in lower
    // case even when "PREFIRE" was typed.
    const std::string editing =
        EditorCommandChat("[Editor] Editing [lime]prefire[/] on [yellow]de_dust2[/].");
    // The first line starts the session and the other four meet a running editor with the same
    // type, yet each must give the same first reply. The spellings cover both prefixes besides the
    // dot, no prefix at all, and extra spaces around and between the words.
    for (const std::string_view line : {".edit prefire", "!EDIT Prefire", "/Edit PREFIRE",
                                        "edit prefire", "  .edit   prefire  "}) {
        SCOPED_TRACE(line);
        const EditorCommandLines replies = Replies(author, line);
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(replies.front(), editing);
        EXPECT_TRUE(editor_->SessionRunning());
        EXPECT_EQ(editor_->Owner(), author);
        EXPECT_EQ(editor_->Draft().sceneType, EditorSceneType::kPrefire);
    }
    // The editor starts once; later lines edit on.
    ASSERT_EQ(starts_.size(), 1U);
    EXPECT_EQ(starts_[0].module, "DevSceneEditor");
    EXPECT_EQ(starts_[0].map, "de_dust2");
}

TEST_F(DevSceneEditorCommandTest, LinesTheEditorDoesNotTakeReachTheGame) {
    const players::PlayerRef author = Author();
    // Inactive: only "edit" is the editor's.
    for (const std::string_view line : {".", "!", ".mark", "t", ".editmenu", ".undo", "hello"}) {
        // A lone prefix holds no word. ".editmenu" shows that the whole word is compared:
        // beginning with "edit" is not enough while the editor is inactive.
        SCOPED_TRACE(line);
        EXPECT_FALSE(Say(author, line));
    }
    StartEditing(author);
    // Active: the HUD's actions and other words are not chat commands.
    for (const std::string_view line : {".", ".movetarget 1 up", "gototarget 1", ".hello", "tt"}) {
        // "tt" must not be read as the command "t", which an active editor does take from its
        // owner. The move and goto words stay ordinary chat even though the editor is running.
        SCOPED_TRACE(line);
        EXPECT_FALSE(Say(author, line));
    }
}

TEST_F(DevSceneEditorCommandTest, WhileASceneIsTriedOnlyEditAndEditmenuAreTaken) {
    const players::PlayerRef author = Author();
    // The try is put in place directly, so no editor session is running while these lines are
    // said.
    Access::TrySession(*editor_) = EditorCommandTrying(author);
    EXPECT_FALSE(Say(author, ".mark"));
    EXPECT_FALSE(Say(author, "t"));
    // The try's map is not the server's: the menu ends it without a word.
    EXPECT_EQ(Replies(author, ".editmenu"), EditorCommandLines{});
    // Ending the try is the menu command's only visible effect here; the empty reply list above
    // shows that it stays silent about it.
    EXPECT_FALSE(editor_->TrySession().has_value());
    // Say tells whether the line was kept from the game's chat, not whether the command succeeded.
    // A refused command is consumed too.
    EXPECT_TRUE(Say(author, ".edit resume"));
}

TEST_F(DevSceneEditorCommandTest, AnotherPlayerIsRefusedOnlyForPrefixedWords) {
    const players::PlayerRef author = Editing("prefire");
    const players::PlayerRef other = JoinSpawned("other", false, 2);
    // The owner's commands are tried in all three prefix forms. The reply is the owned text as it
    // stands, without the red frame that other refusals get.
    for (const std::string_view line : {".undo", "!t", "/edit sniper", ".editmenu"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Replies(other, line), EditorCommandLines{EditorCommandChat(kOwnedText.fallback)});
    }
    // Plain words are his ordinary chat.
    for (const std::string_view line : {"undo", "t", "save my scene", "edit sniper"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(Say(other, line));
    }
    // Each refused line would have left a trace if it had run: "/edit sniper" a new type, "!t" a
    // bot model.
    EXPECT_EQ(editor_->Owner(), author);
    EXPECT_EQ(editor_->Draft().sceneType, EditorSceneType::kPrefire);
    EXPECT_FALSE(editor_->Draft().botModel.has_value());
}

TEST_F(DevSceneEditorCommandTest, ABotsLineIsConsumedWithoutReply) {
    const players::PlayerRef bot = JoinSpawned("bot", true, 2);
    // Unlike a second human player's plain words, a bot's bare "edit" is consumed as well. True
    // here means only that the line was taken; the checks below show that nothing ran.
    EXPECT_TRUE(Say(bot, ".edit prefire"));
    EXPECT_TRUE(Say(bot, "edit"));
    EXPECT_TRUE(starts_.empty());
    EXPECT_FALSE(editor_->SessionRunning());
    EXPECT_TRUE(ChatOf(bot).empty());
}

TEST_F(DevSceneEditorCommandTest, EditRefusesWithItsUsageTexts) {
    const players::PlayerRef author = Author();
    // ".edit new" and ".edit resume" are refused because there is no typed draft yet to repeat or
    // go on with. "NORMAL" fails although "PREFIRE" is accepted elsewhere: letter case is ignored
    // for the scene type but not for the dataset name. A word after the dataset is refused too.
    struct Case {
        std::string_view line;
        EditorText text;
    } const cases[] = {
        {".edit", kEditUsageText},
        {".edit new", kEditUsageText},
        {".edit resume", kEditUsageText},
        {".edit nades", kEditUsageText},
        {".edit spray NORMAL", kSprayUsageText},
        {".edit spray normal now", kSprayUsageText},
        {".edit spray hard", kSprayUsageText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Replies(author, c.line), EditorCommandLines{EditorCommandFailure(c.text)});
    }
    // A usage error must come before any side effect: no start is requested and the player does
    // not become the owner.
    EXPECT_TRUE(starts_.empty());
    EXPECT_FALSE(editor_->Owner().has_value());
}

TEST_F(DevSceneEditorCommandTest, EditOnAMapWithAnUnsafeNameFails) {
    const players::PlayerRef author = Author();
    // A space, a path separator and an empty name each make the map unusable. The name is changed
    // on the server between the lines, so the editor has to read it afresh for each command.
    for (const std::string_view map : {"de dust", "maps/de_dust2", ""}) {
        SCOPED_TRACE(map);
        engine_->GameServer().mapName = std::string(map);
        EXPECT_EQ(Replies(author, ".edit prefire"),
                  EditorCommandLines{EditorCommandFailure(kUnsupportedMapText)});
    }
    // The map is checked before the start callback is reached, so a bad name never gets as far as
    // a session.
    EXPECT_TRUE(starts_.empty());
}

TEST_F(DevSceneEditorCommandTest, EditNewStartsABlankDraftOfTheSameType) {
    const players::PlayerRef author = Editing("sniper");
    // The path makes the old draft recognisable. Without it a draft that was merely kept would
    // look the same as a blank one.
    EditedDraft().sniperPaths.push_back(EditorCommandPath("path1"));
    const EditorCommandLines replies = Replies(author, ".edit new");
    ASSERT_FALSE(replies.empty());
    const std::string blank(kNewSceneText.fallback);
    EXPECT_EQ(replies.front(), EditorCommandChat(blank));
    // The HUD shows the same feedback as chat, but with the color tags removed instead of
    // converted.
    EXPECT_EQ(editor_->Hud().feedbackLine, StripColorTags(blank));
    EXPECT_EQ(editor_->Draft().sceneType, EditorSceneType::kSniper);
    EXPECT_EQ(editor_->Draft().map, "de_dust2");
    EXPECT_TRUE(editor_->Draft().sniperPaths.empty());
    // Another type discards the draft without asking.
    EditedDraft().sniperPaths.push_back(EditorCommandPath("path1"));
    EXPECT_TRUE(Say(author, ".edit prefire"));
    EXPECT_EQ(editor_->Draft().sceneType, EditorSceneType::kPrefire);
    EXPECT_TRUE(editor_->Draft().sniperPaths.empty());
}

TEST_F(DevSceneEditorCommandTest, EditSprayNamesItsDatasetAndKeepsTheDraftOfTheSameRow) {
    const players::PlayerRef author = Editing("spray transfer");
    // "transfer" is the default row, so the id alone could not tell a named dataset from an
    // omitted one. The switches below settle that.
    EXPECT_EQ(editor_->Draft().sprayModeId, kDefaultDraftSprayModeId);
    EditedDraft().sprayBots.push_back(EditorCommandGroup("bot1", "r1"));
    // The same row: the groups stay.
    EXPECT_TRUE(Say(author, ".edit spray transfer"));
    EXPECT_EQ(editor_->Draft().sprayBots.size(), 1U);
    // Another row: a fresh draft of that row.
    EXPECT_TRUE(Say(author, ".edit spray normal"));
    // The ids are rows, not positions in a sequence of commands: "normal" is 2 and "novice" is 0.
    // Zero is therefore a real dataset and must not be treated as unset.
    EXPECT_EQ(editor_->Draft().sprayModeId, 2);
    EXPECT_TRUE(editor_->Draft().sprayBots.empty());
    EXPECT_TRUE(Say(author, ".edit spray novice"));
    EXPECT_EQ(editor_->Draft().sprayModeId, 0);
}

TEST_F(DevSceneEditorCommandTest, ResumeOfADraftOfAnotherMapFailsAndStartsNothing) {
    const players::PlayerRef author = Editing("prefire");
    // Stopping ends the session but leaves the draft in memory, which is what a resume needs. The
    // ASSERT makes sure the refusal below is about the map and not about a lost draft.
    editor_->Stop(training::TrainingStopReason::kAppRequested);
    ASSERT_EQ(editor_->Draft().map, "de_dust2");
    engine_->GameServer().mapName = "de_inferno";
    EXPECT_EQ(Replies(author, ".edit resume"),
              EditorCommandLines{EditorCommandFailure(kDraftOfOtherMapText)});
    // The one start is the one Editing made; the refused resume adds none.
    EXPECT_EQ(starts_.size(), 1U);
    EXPECT_FALSE(editor_->SessionRunning());
}

TEST_F(DevSceneEditorCommandTest, OnlyTheRunningSessionsTrainingPlayerStartsTheEditor) {
    const players::PlayerRef author = Author();
    const players::PlayerRef trainee = JoinSpawned("trainee", false, 2);
    // Stands for a training session that belongs to another player. The same line is then refused
    // to the author and accepted from the trainee, so only the speaker decides.
    activeTrainingPlayer_ = players::IdentityOf(trainee);
    EXPECT_EQ(Replies(author, ".edit prefire"),
              EditorCommandLines{EditorCommandFailure(training::kOnlyTrainingPlayerText)});
    EXPECT_TRUE(starts_.empty());
    EXPECT_TRUE(Say(trainee, ".edit prefire"));
    EXPECT_TRUE(editor_->SessionRunning());
    // Ownership goes to the player who started the editor, not to the one who asked first.
    EXPECT_EQ(editor_->Owner(), trainee);
}

TEST_F(DevSceneEditorCommandTest, TheEditorsOwnStartIsMarkedOnlyWhileItRuns) {
    const players::PlayerRef author = Author();
    struct Seen {
        bool issuing = false;
        bool resuming = false;
    };
    // The flags are copied at the moment of the call, because they are already cleared again when
    // the command returns.
    std::vector<Seen> seen;
    bool refuse = true;
    // Plays the coordinator: it refuses the first start with its own error and passes the second
    // on to the editor's Start. Each accepted start gets a new session number from the incremented
    // counter.
    editor_->SetStartCallback(
        [&](const training::StartTrainingPayload& payload, std::string& error) {
            seen.push_back({editor_->IssuingEditorStart(), Access::Resuming(*editor_)});
            if (refuse) {
                error = "the coordinator refused";
                return false;
            }
            return editor_->Start(payload, false, ++session_, error);
        });
    // The callback's error text reaches chat unchanged inside the usual red frame.
    EXPECT_EQ(Replies(author, ".edit prefire"),
              EditorCommandLines{EditorCommandFailure("the coordinator refused")});
    // The mark must be cleared on the failing path too; otherwise a later start from elsewhere
    // would be taken for the editor's own.
    EXPECT_FALSE(editor_->IssuingEditorStart());
    EXPECT_FALSE(editor_->SessionRunning());
    // A resume from a try comes back with the HUD state the try left.
    refuse = false;
    // A resume needs a typed draft on the server's current map, or it is refused before the
    // callback is called.
    EditedDraft().sceneType = EditorSceneType::kPrefire;
    EditedDraft().map = "de_dust2";
    EditorTrySession trying = EditorCommandTrying(author);
    trying.menuTab = 1;
    trying.menuPage = 3;
    Access::TrySession(*editor_) = trying;
    EXPECT_TRUE(Say(author, ".edit resume"));
    // Exactly two calls, the refused start and the resume. An ASSERT, because the lines below
    // index into the list.
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_TRUE(seen[0].issuing);
    EXPECT_FALSE(seen[0].resuming);
    EXPECT_TRUE(seen[1].issuing);
    EXPECT_TRUE(seen[1].resuming);
    EXPECT_FALSE(editor_->IssuingEditorStart());
    EXPECT_FALSE(Access::Resuming(*editor_));
    EXPECT_TRUE(editor_->SessionRunning());
    EXPECT_FALSE(editor_->TrySession().has_value());
    // Tab 1 and page 3 come from the try session, although that session itself is gone by now.
    EXPECT_EQ(editor_->Hud().menuTab, 1);
    EXPECT_EQ(editor_->Hud().menuPage, 3U);
}

TEST_F(DevSceneEditorCommandTest, DuringATryOnlyTheTryingPlayerActs) {
    const players::PlayerRef author = Author();
    const players::PlayerRef other = JoinSpawned("other", false, 2);
    // The draft would be fit for a resume, so the refusal below can only be about who asks.
    EditedDraft().sceneType = EditorSceneType::kPrefire;
    EditedDraft().map = "de_dust2";
    Access::TrySession(*editor_) = EditorCommandTrying(author);
    EXPECT_EQ(Replies(other, ".edit resume"),
              EditorCommandLines{EditorCommandFailure(kMenuNotOwnerText)});
    EXPECT_TRUE(starts_.empty());
    // A refused request must not end the try of the player who is in it.
    EXPECT_TRUE(Access::TrySession(*editor_).has_value());
}

TEST_F(DevSceneEditorCommandTest, CommandsNeedCheats) {
    const players::PlayerRef author = Editing("prefire");
    const std::string status = EditorCommandChat(
        "[Editor] player=[lime]0[/] targets=[lime]0[/] bots=[lime]0[/] paths=[lime]0[/] "
        "boundary=[lime]0[/] line=[lime]0[/]");
    // " TRUE " counts as on, so spaces and letter case are ignored in a string, and the number 0
    // beside it has no say. A float of 0.5 is on as well, which it would not be if it were cut to
    // an integer first. "yes" is not a recognised word and counts as off.
    struct Case {
        sdk::ConVarType type;
        float value;
        std::string_view text;
        bool allowed;
    } const cases[] = {
        {sdk::ConVarType::kString, 0.0F, " TRUE ", true},
        {sdk::ConVarType::kFloat32, 0.5F, {}, true},
        {sdk::ConVarType::kFloat32, 0.0F, {}, false},
        {sdk::ConVarType::kString, 0.0F, "yes", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.value) + std::string(c.text));
        // The editor is already running when the variable changes, so this covers the check made
        // for each command, not one made at the start.
        ReplaceCheats(c.type, c.value, c.text);
        const EditorCommandLines replies = Replies(author, ".editstatus");
        ASSERT_FALSE(replies.empty());
        // Only the first line is compared, since an allowed status goes on with the bot model line
        // while a refusal ends here.
        EXPECT_EQ(replies.front(), c.allowed ? status : EditorCommandFailure(kCheatsText));
    }
}

TEST_F(DevSceneEditorCommandTest, CommandsOtherThanEditNeedATypedDraft) {
    const players::PlayerRef author = Editing("prefire");
    // The session keeps running while its draft loses the type. Even the status, which changes
    // nothing, is refused in that state.
    EditedDraft().sceneType = EditorSceneType::kNone;
    EXPECT_EQ(Replies(author, ".editstatus"),
              EditorCommandLines{EditorCommandFailure(kNoSceneTypeText)});
}

TEST_F(DevSceneEditorCommandTest, StatusReportsTheDraftsCountsAndBotModel) {
    const players::PlayerRef author = Editing("prefire");
    DraftState& draft = EditedDraft();
    // The spawn is a single text and counts as 1 once it is filled. Two targets and three boundary
    // points give different numbers, so mixed-up counters would show.
    draft.playerSpawn = "1 2 3 0 90 0";
    draft.prefireTargets = {"a;false", "b;true"};
    draft.boundary = {ScenePoint{}, ScenePoint{}, ScenePoint{}};
    draft.guideLine = {ScenePoint{}};
    EXPECT_EQ(Replies(author, ".editstatus"),
              (EditorCommandLines{
                  EditorCommandChat("[Editor] player=[lime]1[/] targets=[lime]2[/] "
                                    "bots=[lime]0[/] paths=[lime]0[/] boundary=[lime]3[/] "
                                    "line=[lime]1[/]"),
                  EditorCommandChat("[Editor] Scene Bot model: [lime]auto[/].")}));
    draft.botModel = kBotModelCt;
    // The bot model is the last line of the status, after the counts.
    EXPECT_EQ(Replies(author, ".editstatus").back(),
              EditorCommandChat("[Editor] Scene Bot model: [lime]CT[/]."));
}

TEST_F(DevSceneEditorCommandTest, SmallCommandsRefuseWithTheirUsageTexts) {
    const players::PlayerRef author = Editing("prefire");
    // 65 bots is one above the highest accepted value, 64. "12x" shows that a number must use up
    // the whole word, and "nan" that a ratio must be a real number in range. ".replayref bot1"
    // fails on its form, while the complete ".replayref bot1 r1" gets as far as the scene type and
    // fails there. ".load long a#1" is refused for its second word.
    struct Case {
        std::string_view line;
        EditorText text;
    } const cases[] = {
        {".t now", kBotModelUsageText},
        {".ct ct", kBotModelUsageText},
        {".botmodel", kBotModelUsageText},
        {".botmodel auto now", kBotModelUsageText},
        {".place here", kPlaceUsageText},
        {".prefire bots 65", kPrefireBotsUsageText},
        {".prefire bots -1", kPrefireBotsUsageText},
        {".prefire bots 12x", kPrefireBotsUsageText},
        {".prefire ratio 1.5", kPrefireRatioUsageText},
        {".prefire ratio nan", kPrefireRatioUsageText},
        {".prefire speed 3", kPrefireSettingsUsageText},
        {".path p1 cross point", kPathStartUsageText},
        {".replayref bot1", kReplayRefUsageText},
        {".replayref bot1 r1", kReplayRefSceneTypeText},
        {".list all", kListUsageText},
        {".load", kLoadUsageText},
        {".load long a#1", kLoadUsageText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Replies(author, c.line), EditorCommandLines{EditorCommandFailure(c.text)});
    }
    // Refused commands take no undo snapshot and leave the bot count at its default of 5.
    EXPECT_TRUE(editor_->DraftWork().undoStack.empty());
    EXPECT_EQ(editor_->Draft().prefireBotCount, 5U);
}

TEST_F(DevSceneEditorCommandTest, RecordingIsRefusedOutsideSprayAndSniper) {
    const players::PlayerRef author = Editing("prefire");
    EXPECT_EQ(Replies(author, ".record"),
              EditorCommandLines{EditorCommandFailure(kRecordSceneTypeText)});
    // The refusal is also put on the HUD, marked as an error.
    EXPECT_TRUE(editor_->Hud().feedbackIsError);
}

TEST_F(DevSceneEditorCommandTest, ALibraryRequestInFlightHoldsEveryAction) {
    const players::PlayerRef author = Editing("prefire");
    // A non-empty request id is what marks the library as busy; no real request is made.
    Access::Library(*editor_).pendingRequestId = "request-1";
    // The three lines stand for reading, replacing and changing the draft. Even the status waits,
    // and ".edit sniper" must not discard the draft while a request may still need it.
    for (const std::string_view line : {".editstatus", ".edit sniper", ".t"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Replies(author, line),
                  EditorCommandLines{EditorCommandFailure(kLibraryBusyText)});
    }
    EXPECT_EQ(editor_->Draft().sceneType, EditorSceneType::kPrefire);
}

TEST_F(DevSceneEditorCommandTest, AnActionOfAnUnknownKindOrSixArgumentsIsUnknown) {
    const players::PlayerRef author = Editing("prefire");
    const std::string unknown(kMenuUnknownActionText.fallback);
    std::string error;
    // Execute is called directly, past the chat parser. Kind 28 is accepted below with five
    // arguments, so here it is the sixth alone that is refused.
    EXPECT_FALSE(
        Access::Execute(*editor_, EditorAction{28, {"1", "2", "3", "4", "5", "6"}}, author, error));
    EXPECT_EQ(error, unknown);
    EXPECT_FALSE(Access::Execute(*editor_, EditorAction{29, {}}, author, error));
    EXPECT_EQ(error, unknown);
    // Five arguments are an action's most.
    EXPECT_TRUE(
        Access::Execute(*editor_, EditorAction{28, {"1", "2", "3", "4", "5"}}, author, error))
        << error;
}

TEST_F(DevSceneEditorCommandTest, PathOptionsAndIdsAreChecked) {
    const players::PlayerRef author = Editing("sniper");
    // A faulty id gets the usage of starting a path, a faulty option the usage of the parameters.
    // Ids with dots or slashes are refused, and so is "con", a device name reserved by Windows.
    // "--trace" may be given once and only with "duel", so the same option fails after "cross".
    struct Case {
        std::string_view line;
        EditorText text;
    } const cases[] = {
        {".path", kPathStartUsageText},
        {".path a.b cross point", kPathStartUsageText},
        {".path ../p cross point", kPathStartUsageText},
        {".path con cross point", kPathStartUsageText},
        {".path p1 duel point --trace --trace", kPathParamUsageText},
        {".path p1 cross point --trace", kPathParamUsageText},
        {".path p1 side point", kPathParamUsageText},
        {".path p1 duel walk", kPathParamUsageText},
        {".path p1 duel point --fast", kPathParamUsageText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Replies(author, c.line), EditorCommandLines{EditorCommandFailure(c.text)});
    }
    EXPECT_TRUE(editor_->Draft().sniperPaths.empty());
    // An open recording blocks the command. The line itself is well formed, since "duel replay" is
    // accepted in another test, so the refusal comes from the recording.
    Access::Recording(*editor_).recording.emplace();
    EXPECT_EQ(Replies(author, ".path p1 duel replay"),
              EditorCommandLines{EditorCommandFailure(kPathStartUsageText)});
}

TEST_F(DevSceneEditorCommandTest, LeavingAReplayPathDropsTheReplayAndTheUndoHistory) {
    const players::PlayerRef author = Editing("sniper");
    // Starts from a path with every replay-related field set, so that each one the command has to
    // reset can be seen to change.
    DraftSniperPath replayPath = EditorCommandPath("p1");
    replayPath.weapon = "weapon_awp";
    replayPath.mode = "duel";
    replayPath.movement = "replay";
    replayPath.trace = true;
    replayPath.replay = "p1_replay";
    replayPath.crouching = true;
    EditedDraft().sniperPaths.push_back(replayPath);
    // Two empty snapshots are enough to show that the history is dropped.
    Access::Work(*editor_).undoStack.resize(2);
    EXPECT_EQ(
        Replies(author, ".path p1 cross point"),
        (EditorCommandLines{
            EditorCommandChat("[Editor/Sniper] Path [lime]p1[/] active. Point: [yellow][[/] "
                              "start/optional middle, [yellow]][/] end. Replay: the configured key "
                              "(default Mouse4) toggles recording."),
            EditorCommandChat(kReplayRemovalNoUndoText.fallback),
            // No draft names it any more: the clean-up deletes it at once.
            EditorCommandChat("[Editor] [lime]Removed unreferenced local Replay p1_replay.[/]")}));
    ASSERT_EQ(editor_->Draft().sniperPaths.size(), 1U);
    // The typed movement "point" is stored in the path as "points", while the default remembered
    // for the next path, checked at the end, keeps the typed form.
    const DraftSniperPath& path = editor_->Draft().sniperPaths[0];
    EXPECT_EQ(path.mode, "cross");
    EXPECT_EQ(path.movement, "points");
    EXPECT_TRUE(path.replay.empty());
    EXPECT_FALSE(path.trace);
    EXPECT_FALSE(path.crouching);
    // The weapon does not depend on the movement, so it survives the change.
    EXPECT_EQ(path.weapon, "weapon_awp");
    // An undo would bring back a path that names a replay already deleted, so the history has to
    // go together with the file.
    EXPECT_TRUE(editor_->DraftWork().undoStack.empty());
    // The clean-up has run within the same command and leaves nothing queued.
    EXPECT_TRUE(Access::Recording(*editor_).pendingReplayCleanup.empty());
    EXPECT_EQ(editor_->DraftWork().selectedPathId, "p1");
    EXPECT_EQ(editor_->DraftWork().selection, "p1");
    EXPECT_EQ(editor_->DraftWork().defaultPathMode, "cross");
    EXPECT_EQ(editor_->DraftWork().defaultPathMovement, "point");
}

TEST_F(DevSceneEditorCommandTest, PathCreatesAndReconfiguresWithOneSnapshotEach) {
    const players::PlayerRef author = Editing("sniper");
    // Placing needs a selected path, and a fresh Sniper draft has none. The refusal adds no
    // snapshot, as the count of 1 below shows.
    EXPECT_EQ(Replies(author, ".place"),
              EditorCommandLines{EditorCommandFailure(kHotkeyNeedsPathText)});
    // "--reset" is accepted even though the path does not exist yet, and it may stand beside
    // "--trace".
    EXPECT_TRUE(Say(author, ".path p1 duel replay --reset --trace"));
    ASSERT_EQ(editor_->Draft().sniperPaths.size(), 1U);
    const DraftSniperPath& path = editor_->Draft().sniperPaths[0];
    EXPECT_EQ(path.mode, "duel");
    EXPECT_EQ(path.movement, "replay");
    EXPECT_TRUE(path.trace);
    EXPECT_EQ(editor_->DraftWork().undoStack.size(), 1U);
    // Mode, movement and trace of the last path command are kept as defaults in the editor's
    // working state, not in the draft.
    EXPECT_EQ(editor_->DraftWork().defaultPathMovement, "replay");
    EXPECT_TRUE(editor_->DraftWork().defaultPathTrace);
    EXPECT_TRUE(Say(author, ".path p1 cross replay"));
    // Leaving out "--trace" turns it off instead of keeping the old value. The path is looked up
    // again because a command has run since the reference above was taken.
    EXPECT_FALSE(editor_->Draft().sniperPaths[0].trace);
    EXPECT_EQ(editor_->DraftWork().undoStack.size(), 2U);
    // Both configurations use replay movement and no replay was ever attached, so there is nothing
    // to clean up.
    EXPECT_TRUE(Access::Recording(*editor_).pendingReplayCleanup.empty());
}

TEST_F(DevSceneEditorCommandTest, BotModelTwiceTakesOneSnapshot) {
    const players::PlayerRef author = Editing("prefire");
    const std::string set =
        EditorCommandChat("[Editor] [lime]Scene Bot model set to T.[/] All previews use it.");
    EXPECT_EQ(Replies(author, "t"), EditorCommandLines{set});
    // The repeated choice is confirmed again, but as the value does not change, no second snapshot
    // is taken.
    EXPECT_EQ(Replies(author, ".T"), EditorCommandLines{set});
    EXPECT_EQ(editor_->Draft().botModel, kBotModelT);
    EXPECT_EQ(editor_->DraftWork().undoStack.size(), 1U);
    EXPECT_TRUE(Say(author, ".ct"));
    EXPECT_EQ(editor_->Draft().botModel, kBotModelCt);
    EXPECT_EQ(Replies(author, ".botmodel AUTO"),
              EditorCommandLines{EditorCommandChat(kBotModelAutoText.fallback)});
    EXPECT_FALSE(editor_->Draft().botModel.has_value());
    // One snapshot for each real change: to T, to CT and back to automatic.
    EXPECT_EQ(editor_->DraftWork().undoStack.size(), 3U);
}

TEST_F(DevSceneEditorCommandTest, PrefireSettingsChangeOnlyOnANewValue) {
    const players::PlayerRef author = Editing("prefire");
    // 0.6 and 5 are the defaults. Unlike the bot model, an unchanged setting here gives no reply
    // at all, and no snapshot.
    EXPECT_TRUE(Replies(author, ".prefire ratio 0.6").empty());
    EXPECT_TRUE(Replies(author, ".prefire bots 5").empty());
    EXPECT_TRUE(editor_->DraftWork().undoStack.empty());
    // 64 and 0 are accepted edge values: the highest bot count and the lowest spawn ratio.
    EXPECT_EQ(Replies(author, ".prefire bots 64"),
              EditorCommandLines{EditorCommandChat(kPrefireBotsText.fallback)});
    EXPECT_EQ(Replies(author, ".prefire ratio 0"),
              EditorCommandLines{EditorCommandChat(kPrefireRatioText.fallback)});
    EXPECT_EQ(editor_->Draft().prefireBotCount, 64U);
    EXPECT_EQ(editor_->Draft().prefireSpawnRatio, 0.0F);
    EXPECT_EQ(editor_->DraftWork().undoStack.size(), 2U);
    // Outside a Prefire draft.
    EXPECT_TRUE(Say(author, ".edit sniper"));
    EXPECT_EQ(Replies(author, ".prefire bots 3"),
              EditorCommandLines{EditorCommandFailure(kPrefireSettingsNeedPrefireText)});
}

TEST_F(DevSceneEditorCommandTest, ReplayReferencesNeedSafeNamesAMovingRowAndRoom) {
    const players::PlayerRef author = Editing("spray advanced");
    // Both names have to be usable as file names: no path parts, no dots, and not "nul", another
    // name reserved by Windows. The refusals come before the draft is touched.
    struct Case {
        std::string_view line;
        std::string_view reply;
    } const cases[] = {
        {".replayref bot1 ../r1", kReplayRefUsageText.fallback},
        {".replayref bot.1 r1", kReplayRefUsageText.fallback},
        {".replayref bot1 nul", kReplayRefUsageText.fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Replies(author, c.line), EditorCommandLines{EditorCommandFailure(c.reply)});
    }
    // The file need not exist yet; its preview says it is missing.
    EXPECT_EQ(Replies(author, ".replayref bot1 r1"),
              (EditorCommandLines{Line(kPreviewFailedText,
                                       {"Local scene file is missing or is not a regular file."}),
                                  EditorCommandChat(kReplayReferenceText.fallback)}));
    // The reference is kept although its preview failed, so a replay can be named first and
    // supplied later.
    ASSERT_EQ(editor_->Draft().sprayBots.size(), 1U);
    EXPECT_EQ(editor_->Draft().sprayBots[0].replay, "r1");
    EXPECT_TRUE(Say(author, ".replayref bot2 r2"));
    EXPECT_TRUE(Say(author, ".replayref bot3 r3"));
    // A limited row holds three groups; an existing one takes a new replay.
    EXPECT_EQ(Replies(author, ".replayref bot4 r4"),
              EditorCommandLines{EditorCommandFailure(
                  "This dataset has 3 Bot groups. Recapture or delete an existing group first.")});
    // Replacing a replay adds no group, so it is allowed in a full row.
    EXPECT_TRUE(Say(author, ".replayref bot2 r5"));
    EXPECT_EQ(editor_->Draft().sprayBots[1].replay, "r5");
    // Three new groups and one replacement make four snapshots; the refused fourth group took
    // none.
    EXPECT_EQ(editor_->DraftWork().undoStack.size(), 4U);
    // The static row has no replays.
    EXPECT_TRUE(Say(author, ".edit spray normal"));
    EXPECT_EQ(Replies(author, ".replayref bot1 r1"),
              EditorCommandLines{EditorCommandFailure(kSprayStaticOnlyText)});
}

TEST_F(DevSceneEditorCommandTest, PlaceFinishesTheOpenGroupOrStartsTheFirstFreeOne) {
    const players::PlayerRef author = Editing("spray transfer");
    // ".place" takes the pose from where the player stands, so he needs a position and a view
    // angle first.
    Stand(author, {100.0F, 200.0F, 0.0F}, {0.0F, 90.0F, 0.0F});
    DraftSprayBot complete = EditorCommandGroup("bot1", "");
    complete.hidePosition = "1 1 1 0 0 0";
    complete.peekPosition = "2 2 2 0 0 0";
    DraftSprayBot open = EditorCommandGroup("bot2", "");
    open.hidePosition = "3 3 3 0 0 0";
    // "bot1" has both poses and "bot2" only its hide pose, which makes "bot2" the open group that
    // the next ".place" must finish.
    EditedDraft().sprayBots = {complete, open};
    EXPECT_TRUE(Say(author, ".place"));
    ASSERT_EQ(editor_->Draft().sprayBots.size(), 2U);
    EXPECT_FALSE(editor_->Draft().sprayBots[1].peekPosition.empty());
    // Groups 1 and 3 complete: the hide pose of a new group 2.
    EditedDraft().sprayBots[1].id = "bot3";
    EXPECT_TRUE(Say(author, ".place"));
    ASSERT_EQ(editor_->Draft().sprayBots.size(), 3U);
    // The free id is reused, but the group is added at the end: the order becomes bot1, bot3,
    // bot2. Code must find a group by its id, not by its index.
    EXPECT_EQ(editor_->Draft().sprayBots[2].id, "bot2");
    EXPECT_FALSE(editor_->Draft().sprayBots[2].hidePosition.empty());
    EXPECT_TRUE(editor_->Draft().sprayBots[2].peekPosition.empty());
}

TEST_F(DevSceneEditorCommandTest, ARecordingKeepsTheCompactStatusRefreshing) {
    const players::PlayerRef author = Editing("prefire");
    // An empty recording is enough: its mere presence keeps the status refreshing.
    Access::Recording(*editor_).recording.emplace();
    EXPECT_TRUE(Say(author, ".editstatus"));
    const std::uint64_t task = editor_->Hud().hudRefreshTask;
    EXPECT_NE(task, 0U);
    // The command closes the menu, which ends the task; the action starts another.
    EXPECT_TRUE(Say(author, ".editstatus"));
    // The new task may not simply be the old one kept alive; the failed Cancel below proves that
    // the first task is gone.
    EXPECT_NE(editor_->Hud().hudRefreshTask, 0U);
    EXPECT_FALSE(editor_->MenuScope().WallTasks().Cancel(task));
    Access::Recording(*editor_).recording.reset();
    EXPECT_TRUE(Say(author, ".editstatus"));
    // Without a recording the command still ends the running task but starts no other, and zero is
    // the id that means none.
    EXPECT_EQ(editor_->Hud().hudRefreshTask, 0U);
}

}  // namespace
}  // namespace vorelix::dev
