// The scene editor's movement recording on the simulated server: ".record" driven through chat,
// the author's commands handed to the module's two command slots as the movement hook hands them
// (his movement services, the command's message), and what the save writes and attaches: the
// Spray group or Sniper path, the file under its free name, the trimmed document; the refusals,
// the frame limit's save on the next tick, and a failed write that keeps the replay.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "content/replay/bot_replay_recording.h"
#include "dev/kit/editor_keys.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "json/json_value.h"
#include "players/player_service.h"
#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"
#include "user_command.pb.h"

namespace vorelix::dev {
namespace {

using testing::DrillsSimLines;

// Plays an author's commands into the scene editor one at a time and checks what its recorder
// keeps. A ".record start" line opens a recording, each wanted command may add a frame, and ending
// it moves the frames to a pending replay that a save writes to disk and attaches to the draft. A
// failed or delayed save leaves that replay pending, so most checks look at the recording, the
// pending replay, the draft and the replay folder together. This button bit marks the moving
// commands, which sets them apart from the idle tail that a save trims.
constexpr std::uint64_t kEditorRecordingForward = 0x8;

// Adds a command source to the shared editor fixture. One message and one command counter serve a
// whole test, so command numbers keep rising across several recordings.
class DevSceneEditorRecordingTest : public DevSceneEditorSimTest {
  protected:
    // One command of `author` as the movement hook runs it: he stands at (x, 100, 0) looking
    // along yaw 45 with `speed` along x, holding `buttons`; slot 13 asked first, slot 14 only
    // when it wants the command. Whether it was wanted.
    bool Command(const players::PlayerRef& author, float x, std::uint64_t buttons = 0,
                 float speed = 0.0F) {
        // The stand angles and the message's view angles below carry the same pitch 5 and yaw 45,
        // so a saved frame shows (5, 45, 0) whichever of the two it was taken from.
        Stand(author, {x, 100.0F, 0.0F}, {5.0F, 45.0F, 0.0F});
        std::string error;
        EXPECT_TRUE(players_.SetVelocity(players::IdentityOf(author), {speed, 0.0F, 0.0F}, error))
            << error;
        // The message is reused, so it is emptied first; otherwise fields set for the previous
        // command would stay in this one.
        message_.Clear();
        message_.mutable_base()->mutable_buttons_pb()->set_buttonstate1(buttons);
        // Any held button gives full forward move, and no button gives none, so an idle command
        // differs from a moving one in buttons, move and speed alike.
        message_.mutable_base()->set_forwardmove(buttons != 0 ? 1.0F : 0.0F);
        message_.mutable_base()->mutable_viewangles()->set_x(5.0F);
        message_.mutable_base()->mutable_viewangles()->set_y(45.0F);
        message_.set_attack1_start_history_index(-1);
        message_.set_attack2_start_history_index(-1);
        movement::UserCmdSnapshot snapshot;
        // The snapshot only points at the message, which therefore has to stay unchanged until the
        // observe call below returns.
        snapshot.message = &message_;
        // The number advances before the editor is asked, so a command it declines still uses one
        // up.
        snapshot.commandNumber = ++commandNumber_;
        snapshot.buttons = {buttons, 0, 0};
        const std::uint64_t services = Services(author);
        // Declining ends the command here, as nothing is handed over that the editor did not ask
        // for.
        if (!editor_->WantsUserCmdSnapshot(services)) {
            return false;
        }
        // Returning true says the command was wanted, not that it became a frame: a dead author's
        // commands are wanted and still leave the frame count as it was.
        editor_->ObserveUserCmdSnapshot(services, snapshot);
        return true;
    }
    // Moving commands along x (0, 10, ...), then idle ones where the last stopped.
    void MoveThenIdle(const players::PlayerRef& author, int moving, int idle) {
        // Each moving command stands 10 units further along x, so no two of them share a position
        // and the trim has nothing to remove among them.
        for (int i = 0; i < moving; ++i) {
            EXPECT_TRUE(
                Command(author, 10.0F * static_cast<float>(i), kEditorRecordingForward, 250.0F));
        }
        // Idle commands repeat the last moving position with no buttons and no speed. With 5
        // moving and 4 idle, x runs 0, 10, 20, 30, 40 and then stays at 40 four times. At least
        // one moving command is needed, or the idle ones would stand at -10.
        for (int i = 0; i < idle; ++i) {
            EXPECT_TRUE(Command(author, 10.0F * static_cast<float>(moving - 1)));
        }
    }

    // The two command slots know the player only by his movement services pointer, so it is
    // fetched anew for each command and passed on as an integer.
    std::uint64_t Services(const players::PlayerRef& author) {
        void* services = nullptr;
        std::string error;
        EXPECT_TRUE(players_.GetMovementServices(author, services, error)) << error;
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(services));
    }

    // Tests build the expected file name from this separately from the save that uses it, and even
    // reuse a name from an earlier recording. That only works while the clock gives the same
    // milliseconds across those steps.
    static std::string Stamp() { return std::to_string(training::CurrentUnixTimeMilliseconds()); }
    std::filesystem::path SprayReplays() const {
        return scenes_ / "replays" / "spray" / "de_dust2";
    }
    // A file that cannot be opened reads as empty text, so a missing file shows up as a mismatch
    // or a parse error in the caller.
    static std::string Text(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The replay document in `file`, read back as a Spray replay.
    static training::BotReplayRecording Document(const std::filesystem::path& file) {
        json::JsonValue root;
        std::string error;
        EXPECT_TRUE(json::JsonValue::Parse(Text(file), root, error)) << file << ": " << error;
        training::BotReplayParseOptions options;
        // Parsing is told to expect the spray module, so each document read through here is also
        // checked to be filed under that module.
        options.expectedModule = "spray";
        training::BotReplayRecording recording;
        EXPECT_TRUE(training::ParseBotReplayRecordingJson(root, options, recording, error))
            << error;
        return recording;
    }
    // Creates the parent folders and a small placeholder file. Tests use it to occupy a replay
    // name, or to put a plain file where a save needs a folder.
    static void Touch(const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "{}";
    }

    EditorRecordingState& Recording() { return Access::Recording(*editor_); }
    const DraftState& Draft() const { return editor_->Draft(); }

    CUserCmdMessage message_;
    std::int32_t commandNumber_ = 0;
};

TEST_F(DevSceneEditorRecordingTest, SprayRecordingSavesTrimmedAndAttachesThenReRecordsTheGroup) {
    const players::PlayerRef author = Author();
    StartEditing(author, "spray transfer");
    const std::uint32_t pawn = engine_->Server().Players().Entities(author.slot).pawn;
    const std::uint32_t awp = engine_->Server().Weapons().Give(pawn, "weapon_awp");
    // The weapon is selected before recording starts because the frames store the active weapon's
    // name, which is checked in the saved file further down.
    engine_->Server().Weapons().Select(pawn, awp);
    ASSERT_EQ(engine_->Server().Weapons().ActiveWeapon(pawn), awp);
    // With no recording running the editor declines the command, so ordinary movement costs it no
    // snapshot.
    EXPECT_FALSE(Command(author, 0.0F));
    Expect(author, ".record start", kRecordStartedText);
    MoveThenIdle(author, 5, 4);
    ASSERT_EQ(Recording().recording->frames.size(), 9U);
    const std::string name = "bot1_" + Stamp();
    // The sum of groups and undo entries is taken before the save. A successful save adds one of
    // each, hence the later check for exactly two more.
    const std::size_t undo = Draft().sprayBots.size() + editor_->DraftWork().undoStack.size();
    // The upper case word shows that the subcommand is matched without regard to case.
    Expect(author, ".record END", kSprayRecordSavedText, {"bot1", name});

    // The idle tail trimmed to its first frame; the moving frames kept as recorded.
    const std::filesystem::path file = SprayReplays() / (name + ".json");
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string text = Text(file);
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // version and module open the document.
    EXPECT_EQ(text.rfind("{\"version\":1,\"module\":\"spray\"", 0), 0U) << text.substr(0, 80);
    EXPECT_NE(text.find("\"tickRate\":64"), std::string::npos);
    const training::BotReplayRecording saved = Document(file);
    // Nine frames were recorded, 5 moving and 4 idle. The trim keeps the first idle one and drops
    // the other three, leaving 6.
    ASSERT_EQ(saved.frames.size(), 6U);
    EXPECT_EQ(saved.map, "de_dust2");
    EXPECT_EQ(saved.frames[1].position, (training::BotReplayVector{10.0F, 100.0F, 0.0F}));
    EXPECT_EQ(saved.frames[4].userCmd.buttons0, kEditorRecordingForward);
    // Frame 4 is the last moving one at x 40 and frame 5 the first idle one at the same spot, so
    // only the buttons tell them apart.
    EXPECT_EQ(saved.frames[5].position, saved.frames[4].position);
    EXPECT_EQ(saved.frames[5].userCmd.buttons0, 0U);
    EXPECT_EQ(saved.frames[0].viewRotation, (training::BotReplayAngles{5.0F, 45.0F, 0.0F}));
    EXPECT_EQ(saved.frames[0].activeWeaponDesignerName, "weapon_awp");

    ASSERT_EQ(Draft().sprayBots.size(), 1U);
    EXPECT_EQ(Draft().sprayBots[0].id, "bot1");
    EXPECT_EQ(Draft().sprayBots[0].replay, name);
    EXPECT_EQ(Draft().sprayBots.size() + editor_->DraftWork().undoStack.size(), undo + 2);
    EXPECT_FALSE(Recording().pendingReplay.has_value());

    // Re-recording the group: its weapon stays, its poses and their aim points go; the same
    // stamp takes the next free name; the idle tail kept.
    DraftSprayBot& group = Access::Draft(*editor_).sprayBots[0];
    // The group is given a weapon other than the recorded weapon_awp, so the check below can tell
    // a kept weapon from one taken out of the new frames.
    group.weapon = "weapon_ak47";
    group.hidePosition = "setpos 1 2 3;setang 0 0 0";
    group.crouching = true;
    Access::Work(*editor_).capturedKeys["spray:bot1:hide"] = {1, 2, 3};
    Access::Work(*editor_).capturedKeys["spray:bot1:peek"] = {1, 2, 3};
    Expect(author, ".record start bot1", kRecordStartedText);
    MoveThenIdle(author, 1, 3);
    // One moving and three idle frames all survive with the flag, giving 4; a trimmed save would
    // have left 2. The file name gets "_1" because the first recording already holds the name with
    // this stamp.
    Expect(author, ".record end --KEEP-TAIL", kSprayRecordSavedText, {"bot1", name + "_1"});
    EXPECT_EQ(Document(SprayReplays() / (name + "_1.json")).frames.size(), 4U);
    ASSERT_EQ(Draft().sprayBots.size(), 1U);
    // The whole group is compared at once: id and weapon are unchanged, the replay is the new
    // file, both pose texts are empty and crouching is off again.
    EXPECT_EQ(Draft().sprayBots[0],
              (DraftSprayBot{"bot1", "", "", "weapon_ak47", name + "_1", false}));
    EXPECT_TRUE(editor_->DraftWork().capturedKeys.empty());

    // A new group takes the first free number.
    Expect(author, ".record start", kRecordStartedText);
    MoveThenIdle(author, 2, 0);
    Expect(author, ".record end", kSprayRecordSavedText, {"bot2", "bot2_" + Stamp()});
}

TEST_F(DevSceneEditorRecordingTest, OneFrameIsTooShortAndTheDeadAreNotRecorded) {
    const players::PlayerRef author = Author();
    StartEditing(author, "spray transfer");
    Expect(author, ".record start", kRecordStartedText);
    ASSERT_TRUE(Command(author, 0.0F));
    // Ending with a single frame throws the recording away entirely. Neither a recording nor a
    // pending replay is left to save later, and even the replay folder is not created.
    Expect(author, ".record end", kReplayTooShortText);
    EXPECT_FALSE(Recording().recording.has_value());
    EXPECT_FALSE(Recording().pendingReplay.has_value());
    EXPECT_FALSE(std::filesystem::exists(SprayReplays()));

    // Frames are skipped while the author is dead and recorded again once he lives.
    Expect(author, ".record start", kRecordStartedText);
    ASSERT_TRUE(Command(author, 0.0F));
    std::string error;
    ASSERT_TRUE(players_.ForceDeadState(players::IdentityOf(author), error)) << error;
    // These two commands are still wanted, which keeps the recording open, but neither adds a
    // frame, so the count stays at the one taken while he was alive.
    ASSERT_TRUE(Command(author, 10.0F));
    ASSERT_TRUE(Command(author, 20.0F));
    EXPECT_EQ(Recording().recording->frames.size(), 1U);
    ASSERT_TRUE(players_.ForceAliveState(players::IdentityOf(author), error)) << error;
    ASSERT_TRUE(Command(author, 30.0F));
    ASSERT_EQ(Recording().recording->frames.size(), 2U);
    // Indexes count recorded frames and not commands: the fourth command becomes index 1, directly
    // after the first, with no gap for the time spent dead.
    EXPECT_EQ(Recording().recording->frames[1].index, 1);
    EXPECT_EQ(Recording().recording->frames[1].position.x, 30.0F);
    // A dead author cannot start one.
    Expect(author, ".record end --keep-tail", kSprayRecordSavedText, {"bot1", "bot1_" + Stamp()});
    ASSERT_TRUE(players_.ForceDeadState(players::IdentityOf(author), error)) << error;
    Expect(author, ".record start", kRecordNeedsLivingPlayerText);
}

TEST_F(DevSceneEditorRecordingTest, TheFrameLimitEndsTheRecordingAndSavesOnTheNextTick) {
    const players::PlayerRef author = Author();
    StartEditing(author, "spray transfer");
    // The leaving case has to run first. It writes no file, so the check in both rounds that the
    // replay folder does not exist still holds; the other case creates that folder.
    for (const bool ownerLeaves : {true, false}) {
        SCOPED_TRACE(ownerLeaves ? "the owner leaves" : "the owner stays");
        Expect(author, ".record start", kRecordStartedText);
        // Filling the recording up to one frame below the limit lets a single real command reach
        // it, without sending thousands.
        Recording().recording->frames.resize(training::kBotReplayMaxFrames - 1);
        // The limit is noticed while the command is being observed: the author is told, the
        // recording closes and its frames move to the pending replay, the last real frame
        // included.
        const DrillsSimLines told = ChatDuring(author, [&] { EXPECT_TRUE(Command(author, 5.0F)); });
        EXPECT_TRUE(Heard(told, kRecordLimitText)) << ::testing::PrintToString(told);
        EXPECT_FALSE(Recording().recording.has_value());
        ASSERT_TRUE(Recording().pendingReplay.has_value());
        EXPECT_EQ(Recording().pendingReplay->frames.size(), training::kBotReplayMaxFrames);
        EXPECT_EQ(Recording().pendingReplay->frames.back().position.x, 5.0F);
        // The next command is not recorded; nothing is written inside the hook.
        EXPECT_FALSE(Command(author, 6.0F));
        EXPECT_FALSE(std::filesystem::exists(SprayReplays()));
        if (ownerLeaves) {
            editor_->OnClientDisconnected(players::IdentityOf(author), 2);
            Ticks(2);
            // With the owner gone the tick saves nothing. The replay stays pending and is not
            // written on behalf of an absent player.
            EXPECT_TRUE(Recording().pendingReplay.has_value());
            EXPECT_FALSE(std::filesystem::exists(SprayReplays()));
            // He comes back as the owner of the draft: the next start drops the replay.
            Access::Owner(*editor_) = author;
            continue;
        }
        // The tick after the limit does the write. The group is "bot1" because the round before
        // attached nothing to the draft.
        const DrillsSimLines saved = ChatDuring(author, [&] { Ticks(); });
        EXPECT_TRUE(Heard(saved, kSprayRecordSavedText, {"bot1", "bot1_" + Stamp()}))
            << ::testing::PrintToString(saved);
        EXPECT_FALSE(Recording().pendingReplay.has_value());
        // The last frame stands apart from the seeded ones: nothing to trim.
        EXPECT_EQ(Document(SprayReplays() / ("bot1_" + Stamp() + ".json")).frames.size(),
                  training::kBotReplayMaxFrames);
    }
}

TEST_F(DevSceneEditorRecordingTest, AFailedWriteKeepsTheReplayAndDropsItsUndoSnapshot) {
    const players::PlayerRef author = Author();
    StartEditing(author, "spray transfer");
    // The map's replay folder is a file: the write cannot go there.
    Touch(SprayReplays());
    Expect(author, ".record start", kRecordStartedText);
    MoveThenIdle(author, 3, 0);
    const DrillsSimLines told = Replies(author, ".record end");
    // The detail after the fixed words comes from the failed write and may differ between systems.
    // A marker character stands in for it, and only the text before the marker is compared.
    const std::string failed = Line(kRecordAutoSaveFailedText, {"\x01"});
    EXPECT_TRUE(Heard(told, failed.substr(0, failed.find('\x01'))))
        << ::testing::PrintToString(told);
    // The failed save leaves no undo entry and no group, so an undo afterwards cannot step back to
    // a change that never happened.
    EXPECT_TRUE(editor_->DraftWork().undoStack.empty());
    EXPECT_TRUE(Draft().sprayBots.empty());
    ASSERT_TRUE(Recording().pendingReplay.has_value());
    EXPECT_EQ(Recording().pendingReplay->frames.size(), 3U);

    std::filesystem::remove(SprayReplays());
    // The pending replay is saved without recording again, and the keep-tail flag works on save as
    // it does on end. This time exactly one undo entry remains.
    Expect(author, ".record save --keep-tail", kSprayRecordSavedText, {"bot1", "bot1_" + Stamp()});
    EXPECT_EQ(editor_->DraftWork().undoStack.size(), 1U);
    EXPECT_EQ(Document(SprayReplays() / ("bot1_" + Stamp() + ".json")).frames.size(), 3U);
    // A successful save uses up the pending replay, so a second save has nothing to write and is
    // refused.
    Expect(author, ".record save", kRecordBeforeSaveText);
}

TEST_F(DevSceneEditorRecordingTest, NamesRunToNineHundredNinetyNineAndThenFail) {
    const players::PlayerRef author = Author();
    StartEditing(author, "spray transfer");
    const std::string base = "bot1_" + Stamp();
    Touch(SprayReplays() / (base + ".json"));
    // Together with the plain name this occupies 1000 names, the base and "_1" to "_999", so the
    // search for a free one comes up empty.
    for (int n = 1; n <= 999; ++n) {
        Touch(SprayReplays() / (base + "_" + std::to_string(n) + ".json"));
    }
    Expect(author, ".record start", kRecordStartedText);
    MoveThenIdle(author, 2, 0);
    Expect(author, ".record end", kRecordAutoSaveFailedText, {Line(kRecordNameUnavailableText)});
    EXPECT_TRUE(Recording().pendingReplay.has_value());
    // Freeing only the last number shows that the search really reaches 999 and that the replay
    // survived the refusal.
    std::filesystem::remove(SprayReplays() / (base + "_999.json"));
    Expect(author, ".record save", kSprayRecordSavedText, {"bot1", base + "_999"});
    // The content must no longer be the placeholder text, which proves that the replay was written
    // to that name.
    EXPECT_NE(Text(SprayReplays() / (base + "_999.json")), "{}");
}

TEST_F(DevSceneEditorRecordingTest, SniperSaveNeedsTheRecordedReplayPathSelected) {
    const players::PlayerRef author = Author();
    StartEditing(author, "sniper");
    ASSERT_TRUE(Say(author, ".path A cross replay"));
    ASSERT_TRUE(Say(author, ".path B cross replay"));
    // Repeating the line for path A selects it again instead of adding a third path, so the
    // recording belongs to A while B also exists.
    ASSERT_TRUE(Say(author, ".path A cross replay"));
    // The path's replay folder is a file: the first save fails and the replay stays pending.
    const std::filesystem::path replays = scenes_ / "sniper" / "de_dust2" / "replays";
    Touch(replays);
    Expect(author, ".record start", kRecordStartedText);
    MoveThenIdle(author, 3, 0);
    EXPECT_TRUE(Say(author, ".record end"));
    ASSERT_TRUE(Recording().pendingReplay.has_value());
    std::filesystem::remove(replays);

    // The pending replay remembers path A. Saving is refused while B is selected, and refused
    // again once A is selected but has become a point path; both refusals keep the replay for the
    // save that follows.
    ASSERT_TRUE(Say(author, ".path B cross replay"));
    Expect(author, ".record save", kRecordedPathNotSelectedText);
    ASSERT_TRUE(Say(author, ".path A cross point"));
    Expect(author, ".record save", kRecordedPathChangedText);
    ASSERT_TRUE(Say(author, ".path A cross replay"));
    const std::string name = "A_" + Stamp();
    Expect(author, ".record save", kSniperRecordSavedText, {"A", name});
    // Sniper replays are written as ".json.gz" beside the sniper scenes, unlike the plain ".json"
    // files of the spray folder.
    EXPECT_TRUE(std::filesystem::exists(replays / (name + ".json.gz")));
    const DraftSniperPath& path = Draft().sniperPaths[0];
    EXPECT_EQ(path.id, "A");
    EXPECT_EQ(path.replay, name);
    EXPECT_TRUE(path.points.empty());
    EXPECT_FALSE(Recording().pendingReplay.has_value());
}

TEST_F(DevSceneEditorRecordingTest, UsageAndRefusals) {
    const players::PlayerRef author = Author();
    // The rows run in order on one editor and depend on each other. A row without an edit keeps
    // the scene of the row above, and the "START" row leaves a recording running that the last two
    // rows need for their refusals.
    const struct {
        const char* edit;  // null: the scene stays
        const char* line;
        const EditorText& reply;
    } steps[] = {
        {"prefire", ".record start", kRecordSceneTypeText},
        {"spray normal", ".record start", kSprayStaticOnlyText},
        {"sniper", ".record start x", kSniperRecordStartUsageText},
        {nullptr, ".record start", kRecordNeedsReplayPathText},
        {"spray transfer", ".record", kRecordUsageText},
        {nullptr, ".record go", kRecordUsageText},
        {nullptr, ".record end", kNoRecordingText},
        {nullptr, ".record end now", kRecordEndUsageText},
        {nullptr, ".record end --keep-tail x", kRecordEndUsageText},
        {nullptr, ".record save", kRecordBeforeSaveText},
        {nullptr, ".record save bot1", kRecordSaveUsageText},
        {nullptr, ".record start a b", kSprayRecordStartUsageText},
        {nullptr, ".record start bad.id", kSprayRecordStartUsageText},
        {nullptr, ".record START", kRecordStartedText},
        {nullptr, ".record start", kRecordingActiveText},
        {nullptr, ".record save", kRecordBeforeSaveText},
    };
    for (const auto& step : steps) {
        if (step.edit != nullptr) {
            StartEditing(author, step.edit);
        }
        Expect(author, step.line, step.reply);
    }
}

}  // namespace
}  // namespace vorelix::dev
