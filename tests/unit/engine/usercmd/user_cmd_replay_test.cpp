// Applying a recording to a live bot command: attack filtering, the first-frame press, the
// input history, the bounds of every list written, and a writer kept from command to command
// writing what a writer used once writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_replay_writer.h"
#include "user_command.pb.h"

namespace vorelix::movement {
namespace {

using Words = UserCmd::ButtonWords;

std::vector<UserCmdSubtickMove> SubtickMovesOf(const CUserCmdMessage& command) {
    std::vector<UserCmdSubtickMove> moves;
    for (const CUserCmdSubtickMove& m : command.base().subtick_moves()) {
        moves.push_back({m.button(), m.pressed(), m.when(), m.analog_forward_delta(),
                         m.analog_left_delta(), m.pitch_delta(), m.yaw_delta()});
    }
    return moves;
}

Words WordsOf(const CUserCmdMessage& command) {
    const CUserCmdButtonState& state = command.base().buttons_pb();
    return {state.buttonstate1(), state.buttonstate2(), state.buttonstate3()};
}

void AddMove(CUserCmdMessage& command, const UserCmdSubtickMove& move) {
    CUserCmdSubtickMove& m = *command.mutable_base()->add_subtick_moves();
    m.set_button(move.button);
    m.set_pressed(move.pressed);
    m.set_when(move.when);
    m.set_analog_forward_delta(move.forwardDelta);
    m.set_analog_left_delta(move.leftDelta);
    m.set_pitch_delta(move.pitchDelta);
    m.set_yaw_delta(move.yawDelta);
}

// The bot's own command: attack 1 held with a movement bit, a live secondary-attack press and
// a live jump entry.
CUserCmdMessage LiveCommand() {
    CUserCmdMessage command;
    CUserCmdBase& base = *command.mutable_base();
    base.mutable_buttons_pb()->set_buttonstate1(0x1 | 0x8);
    base.mutable_buttons_pb()->set_buttonstate2(0x1);
    base.mutable_buttons_pb()->set_buttonstate3(0x800);
    base.set_mousedx(3);
    base.set_weaponselect(9);
    AddMove(command, {0x800, true, 0.25f, 0.0f, 0.0f, 1.0f, 1.0f});
    AddMove(command, {0x2, true, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f});
    command.set_attack1_start_history_index(7);
    command.set_attack2_start_history_index(8);
    return command;
}

// The recording: secondary attack and forward held, an entry with attack 1 alone, one with
// attack 1 and forward, one with a view change only.
BotReplayUserCmd Recording() {
    BotReplayUserCmd recorded;
    recorded.buttons = {0x800 | 0x8, 0x800, 0x2};
    recorded.forwardMove = 1.0f;
    recorded.leftMove = -1.0f;
    recorded.upMove = 0.5f;
    recorded.impulse = 4;
    recorded.randomSeed = 99;
    recorded.mouseDx = 40;
    recorded.mouseDy = -41;
    recorded.consumedServerAngleChanges = 6;
    recorded.commandFlags = 2;
    recorded.attack1StartHistoryIndex = 1;
    recorded.attack2StartHistoryIndex = 0;
    recorded.viewAngles = {5.0f, 6.0f, 7.0f};
    recorded.subtickMoves = {{0x1, true, 0.1f, 0.0f, 0.0f, 2.0f, 3.0f},
                             {0x1 | 0x8, false, 0.2f, 0.5f, 0.0f, 4.0f, 5.0f},
                             {0x0, false, 0.3f, 0.0f, 0.0f, 6.0f, 7.0f}};
    return recorded;
}

TEST(UserCmdReplayTest, AttacksComeFromTheBotOrTheRecordingAsOptionsSay) {
    struct Case {
        const char* name;
        ReplayApplyOptions options;
        Words words;
        std::vector<UserCmdSubtickMove> moves;
        std::int32_t attack1Index;
        std::int32_t mouseDx;
    };
    const Case cases[] = {
        {"bot's own attacks, no view",
         {},
         {0x1 | 0x8, 0x1, 0x800 | 0x2},
         // The live secondary press stays (attack bits only); the recorded attack-1-only entry
         // disappears, the mixed one loses its attack bit; recorded view deltas are zeroed.
         {{0x800, true, 0.25f, 0.0f, 0.0f, 1.0f, 1.0f},
          {0x8, false, 0.2f, 0.5f, 0.0f, 0.0f, 0.0f},
          {0x0, false, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f}},
         7,
         3},
        {"bot's own attacks merged with the snapshot's, with view",
         {true, false, false, {0x800, 0, 0}, true},
         {0x800 | 0x1 | 0x8, 0x1, 0x800 | 0x2},
         {{0x800, true, 0.25f, 0.0f, 0.0f, 1.0f, 1.0f},
          {0x8, false, 0.2f, 0.5f, 0.0f, 4.0f, 5.0f},
          {0x0, false, 0.3f, 0.0f, 0.0f, 6.0f, 7.0f}},
         7,
         40},
        {"recorded attacks, no view",
         {false, true, false, {}, false},
         {0x800 | 0x8, 0x800, 0x2},
         {{0x1, true, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f},
          {0x1 | 0x8, false, 0.2f, 0.5f, 0.0f, 0.0f, 0.0f},
          {0x0, false, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f}},
         1,
         3},
        {"recorded attacks with view: the recording's list unchanged",
         {true, true, false, {}, false},
         {0x800 | 0x8, 0x800, 0x2},
         Recording().subtickMoves,
         1,
         40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUserCmdMessage command = LiveCommand();
        Words written{};
        std::string error;
        ASSERT_TRUE(UserCmd::ApplyReplayCommand(&command, Recording(), c.options, written, error))
            << error;
        EXPECT_EQ(written, c.words);
        EXPECT_EQ(WordsOf(command), c.words);
        EXPECT_EQ(SubtickMovesOf(command), c.moves);
        EXPECT_EQ(command.attack1_start_history_index(), c.attack1Index);
        EXPECT_EQ(command.base().mousedx(), c.mouseDx);
        EXPECT_EQ(command.base().forwardmove(), 1.0f);
        EXPECT_EQ(command.base().random_seed(), 99);
        EXPECT_EQ(command.base().weaponselect(), 0);
        EXPECT_EQ(command.base().viewangles().x(), c.options.applyView ? 5.0f : 0.0f);
    }
}

TEST(UserCmdReplayTest, TheFirstFramePressesAHeldAttackThatHasNoEdge) {
    const UserCmdSubtickMove press1{0x1, true, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const UserCmdSubtickMove press800{0x800, true, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const UserCmdSubtickMove recordedEntry{0x1, false, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
    struct Case {
        const char* name;
        bool firstFrame;
        Words recordedWords;
        std::vector<UserCmdSubtickMove> recordedMoves;
        Words words;
        std::vector<UserCmdSubtickMove> moves;
    };
    const Case cases[] = {
        {"both held, released in word 2: both pressed, 0x800 first",
         true,
         {0x801 | 0x4, 0x0, 0x801},
         {},
         {0x801 | 0x4, 0x801, 0x0},
         {press800, press1}},
        {"already pressed in word 1", true, {0x1, 0x1, 0x0}, {}, {0x1, 0x1, 0x0}, {}},
        {"an entry for it in the list",
         true,
         {0x1, 0x0, 0x0},
         {recordedEntry},
         {0x1, 0x0, 0x0},
         {recordedEntry}},
        {"only the attack without one",
         true,
         {0x801, 0x1, 0x0},
         {},
         {0x801, 0x801, 0x0},
         {press800}},
        {"not the first frame", false, {0x801, 0x0, 0x801}, {}, {0x801, 0x0, 0x801}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUserCmdMessage command = LiveCommand();
        BotReplayUserCmd recorded;
        recorded.buttons = c.recordedWords;
        recorded.subtickMoves = c.recordedMoves;
        ReplayApplyOptions options;
        options.applyView = true;
        options.replayAttacks = true;
        options.firstFrame = c.firstFrame;
        Words written{};
        std::string error;
        ASSERT_TRUE(UserCmd::ApplyReplayCommand(&command, recorded, options, written, error))
            << error;
        EXPECT_EQ(written, c.words);
        EXPECT_EQ(WordsOf(command), c.words);
        EXPECT_EQ(SubtickMovesOf(command), c.moves);
    }
}

TEST(UserCmdReplayTest, RecordedHistoryFillsEveryEntryTheCommandHoldsUpTo128) {
    auto entry = [](float f) {
        return UserCmdInputHistoryEntry{{f, f, f}, {f + 1, f + 2, f + 3}, 0.25f, 0.5f};
    };
    struct Case {
        const char* name;
        int liveEntries;
        std::vector<UserCmdInputHistoryEntry> recorded;
        std::vector<float> writtenFrom;  // the view x written into each of the first entries
        int size;
    };
    const Case cases[] = {
        {"one recorded entry into three", 3, {entry(1)}, {1, 1, 1}, 3},
        {"two recorded into none", 0, {entry(1), entry(2)}, {1, 2}, 2},
        {"two recorded into four: the last repeats", 4, {entry(1), entry(2)}, {1, 2, 2, 2}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUserCmdMessage command = LiveCommand();
        for (int index = 0; index < c.liveEntries; ++index) {
            command.add_input_history()->mutable_view_angles()->set_x(-1.0f);
        }
        BotReplayUserCmd recorded;
        recorded.inputHistory = c.recorded;
        Words written{};
        std::string error;
        ASSERT_TRUE(UserCmd::ApplyReplayCommand(&command, recorded, {true, false, false, {}, false},
                                                written, error))
            << error;
        ASSERT_EQ(command.input_history_size(), c.size);
        for (std::size_t index = 0; index < c.writtenFrom.size(); ++index) {
            const CUserCmdInputHistoryEntry& e = command.input_history(static_cast<int>(index));
            const UserCmdInputHistoryEntry expected = entry(c.writtenFrom[index]);
            EXPECT_EQ(e.view_angles().x(), expected.viewAngles[0]);
            EXPECT_EQ(e.shoot_position().z(), expected.shootPosition[2]);
            EXPECT_EQ(e.render_tick_fraction(), 0.25f);
            EXPECT_EQ(e.player_tick_fraction(), 0.5f);
        }
    }

    // Without applyView the history is left alone.
    CUserCmdMessage command = LiveCommand();
    command.add_input_history()->mutable_view_angles()->set_x(-1.0f);
    BotReplayUserCmd recorded;
    recorded.inputHistory = {entry(1)};
    Words written{};
    std::string error;
    ASSERT_TRUE(UserCmd::ApplyReplayCommand(&command, recorded, {}, written, error));
    EXPECT_EQ(command.input_history(0).view_angles().x(), -1.0f);
}

TEST(UserCmdReplayTest, EveryListWrittenStopsAt128Entries) {
    CUserCmdMessage command = LiveCommand();
    for (int index = 0; index < 200; ++index) {
        command.add_input_history()->mutable_view_angles()->set_x(-1.0f);
    }
    BotReplayUserCmd recorded;
    recorded.inputHistory.assign(200, UserCmdInputHistoryEntry{{3, 3, 3}, {}, 0, 0});
    recorded.subtickMoves.assign(300, UserCmdSubtickMove{0x8, true, 0, 0, 0, 0, 0});
    for (const bool replayAttacks : {false, true}) {
        Words written{};
        std::string error;
        ASSERT_TRUE(UserCmd::ApplyReplayCommand(
            &command, recorded, {true, replayAttacks, true, {}, false}, written, error))
            << error;
        EXPECT_EQ(command.base().subtick_moves_size(), 128);
        // The command's own 200 history entries stay; only the first 128 are written.
        ASSERT_EQ(command.input_history_size(), 200);
        EXPECT_EQ(command.input_history(127).view_angles().x(), 3.0f);
        EXPECT_EQ(command.input_history(128).view_angles().x(), -1.0f);
    }
}

TEST(UserCmdReplayTest, AKeptWriterWritesEachCommandAsAWriterUsedOnce) {
    // Every option set, so that each field the writer keeps a slot for is written in turn,
    // and the kept writer's slots serve commands of all four shapes one after another.
    const ReplayApplyOptions options[] = {
        {false, false, false, {0x4, 0, 0}, true},
        {true, true, true, {}, false},
        {true, false, false, {}, false},
        {false, true, true, {}, false},
    };
    BotReplayUserCmd recorded = Recording();
    recorded.viewAngles = {1.0f, 2.0f, 3.0f};
    recorded.mouseDx = 4;
    recorded.consumedServerAngleChanges = 5;
    recorded.upMove = 6.0f;
    recorded.commandFlags = 7;
    recorded.attack1StartHistoryIndex = 2;
    recorded.inputHistory = {{{1, 2, 3}, {4, 5, 6}, 0.25f, 0.5f}, {{7, 8, 9}, {}, 0.75f, 1.0f}};
    UserCmdReplayWriter writer;
    for (int round = 0; round < 2; ++round) {
        for (const ReplayApplyOptions& option : options) {
            CUserCmdMessage kept = LiveCommand();
            CUserCmdMessage once = LiveCommand();
            Words keptWords{};
            Words onceWords{};
            std::string error;
            ASSERT_TRUE(writer.Apply(&kept, recorded, option, keptWords, error)) << error;
            ASSERT_TRUE(UserCmd::ApplyReplayCommand(&once, recorded, option, onceWords, error))
                << error;
            EXPECT_EQ(kept.SerializeAsString(), once.SerializeAsString());
            EXPECT_EQ(keptWords, onceWords);
        }
    }
}

TEST(UserCmdReplayTest, ANullMessageKeepsTheRecordedWordsForTheCaller) {
    Words written{};
    std::string error;
    EXPECT_FALSE(UserCmd::ApplyReplayCommand(nullptr, Recording(), {}, written, error));
    EXPECT_EQ(error, "UserCmd protobuf message address is invalid.");
    EXPECT_EQ(written, Recording().buttons);
}

}  // namespace
}  // namespace vorelix::movement
