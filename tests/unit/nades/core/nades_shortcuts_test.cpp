// The shortcut actions on the simulated server: the eight console commands run by the bound
// training player, by another human of the session and by the server console; a dead training
// player still served; the slot of the bound player taken over by a new session, for the console
// and for the desktop's hotkey lookup; the record toggle's two pairs of presses and the replay
// toggle's start and its answer while the bot is still being acquired.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "nades/core/lineup/grenade_practice_tools.h"
#include "nades/core/lineup/manual_nades_bots.h"
#include "nades/core/throws/replay_bot_acquisition.h"
#include "nades/core/throws/replay_recorder.h"
#include "players/player_identity.h"
#include "sdk/command.h"
#include "training/services/training_bot_provisioning_service.h"
#include "unit/nades/core/nades_bots_fixture.h"
#include "user_command.pb.h"

namespace vorelix::nades::data_flow::shortcuts {
namespace {

constexpr std::string_view kMarkersShown = " [Nades] All grenade points are now visible.";
constexpr std::string_view kMarkersHidden = " [Nades] All grenade points are now hidden.";
constexpr std::string_view kNoRecording =
    " [Nades] No saved recording yet. Use .record start and .record end first.";
constexpr std::string_view kRecordingStarted =
    " [Nades] Recording started. Type .record end to save it.";
constexpr std::string_view kTooShort = " [Nades] Recording was too short and was discarded.";
constexpr std::string_view kNoAimedBot = " [Nades] You are not aiming at a removable nades bot.";
constexpr std::string_view kClearReply =
    " [Nades] Requested clearing smoke/grenade effects on the map.";
constexpr std::string_view kRethrowReply = " [Nades] Replayed the last projectile.";
// As the fixture's "de" bundle names the sentence of this key of its own.
constexpr std::string_view kPlaybackActive = " [Nades] replayPlaybackActiveShort";

// What one command changed: every chat line ("SLOT TEXT"), the server commands handed over, the
// teams of the manual bots asked for and whether a recording runs.
struct Effects {
    Lines chat;
    Lines serverCommands;
    std::vector<int> botTeams;
    bool recording = false;

    bool operator==(const Effects&) const = default;
};

void PrintTo(const Effects& effects, std::ostream* out) {
    *out << "chat={";
    for (const std::string& line : effects.chat) {
        *out << '"' << line << "\" ";
    }
    *out << "} server={";
    for (const std::string& line : effects.serverCommands) {
        *out << '"' << line << "\" ";
    }
    *out << "} botTeams={";
    for (const int team : effects.botTeams) {
        *out << team << ' ';
    }
    *out << "} recording=" << effects.recording;
}

// A running session on de_dust2 with one smoke lineup loaded and its markers hidden; "Trainee"
// on CT is the bound training player, "Other" a second human on CT.
class NadesShortcutsTest : public NadesBotsSimTest {
  protected:
    void SetUp() override {
        NadesBotsSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        PrepareTracesAndModule();
        SetEngineMap("de_dust2");
        trainee_ = JoinSpawned("Trainee", false, 3);
        other_ = JoinSpawned("Other", false, 3);
        StartSession();
        ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
        ASSERT_EQ(Access::TrainingPlayer(*module_).identity->slot, trainee_.slot);
        std::vector<NadesCluster> clusters(1);
        clusters[0].items.emplace_back().type = "smoke";
        Access::LoadClusters(*module_, clusters);
        Access::Context(*module_).grenadeMarkersShown = false;
        SpeakReplayKeyNames();
    }

    // Runs `command` as the client in `slot` (the server console: sdk::kConsoleCommandSlot).
    Effects Run(std::int32_t slot, std::string_view command) {
        const std::size_t chat_mark = ChatMark();
        const std::size_t command_mark = engine_->Console().Commands().size();
        std::string error;
        EXPECT_TRUE(engine_->RunCommand(slot, command, error)) << command << ": " << error;
        Effects effects;
        const Lines chat = ChatLines();
        effects.chat.assign(chat.begin() + static_cast<std::ptrdiff_t>(chat_mark), chat.end());
        const Lines& commands = engine_->Console().Commands();
        for (std::size_t i = command_mark; i < commands.size(); ++i) {
            std::string line = commands[i];
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
            }
            effects.serverCommands.push_back(line);
        }
        for (const ManualNadesBotRequest& request : Access::ManualBots(*module_).Requests()) {
            effects.botTeams.push_back(request.team);
        }
        effects.recording = module_->IsRecording();
        return effects;
    }

    // The trainee's next readable command, as the server runs it.
    void Command() {
        message_.Clear();
        message_.mutable_base()->mutable_viewangles()->set_y(90.0F);
        movement::UserCmdSnapshot snapshot;
        snapshot.message = &message_;
        snapshot.commandNumber = ++commandNumber_;
        const std::uint64_t pawn = Access::Context(*module_).trainingPlayer.pawn;
        ASSERT_TRUE(module_->WantsUserCmdSnapshot(pawn));
        module_->ObserveUserCmdSnapshot(pawn, snapshot);
    }

    std::string To(const players::PlayerRef& player, std::string_view text) const {
        return std::to_string(player.slot) + " " + std::string(text);
    }

    players::PlayerRef other_;
    std::int32_t commandNumber_ = 0;
    CUserCmdMessage message_;
};

// Each command of the bound training player runs its action with its own reply; the same
// command from the other human or from the server console changes nothing and says nothing.
TEST_F(NadesShortcutsTest, EachCommandActsOnlyForTheBoundTrainingPlayer) {
    struct Case {
        const char* command;
        Effects trainee;  // what the trainee's command does, run after the same of the others
    };
    const Lines none;
    Lines clear;
    for (const std::string_view command : GrenadePracticeTools::kClearServerCommands) {
        clear.emplace_back(command);
    }
    const Case cases[] = {
        {"vorelix_nades_toggle_markers", {{To(trainee_, kMarkersShown)}, none, {}, false}},
        {"vorelix_nades_toggle_markers", {{To(trainee_, kMarkersHidden)}, none, {}, false}},
        {"vorelix_nades_add_t_bot", {none, none, {2}, false}},
        {"vorelix_nades_add_ct_bot", {none, none, {2, 3}, false}},
        {"vorelix_nades_kick_bot", {{To(trainee_, kNoAimedBot)}, none, {2, 3}, false}},
        {"vorelix_nades_clear_effects", {{To(trainee_, kClearReply)}, clear, {2, 3}, false}},
        {"vorelix_nades_rethrow",
         {{To(trainee_, kRethrowReply)}, {"sv_rethrow_last_grenade"}, {2, 3}, false}},
        {"vorelix_record_replay", {{To(trainee_, kNoRecording)}, none, {2, 3}, false}},
        {"vorelix_record_toggle", {{To(trainee_, kRecordingStarted)}, none, {2, 3}, true}},
    };
    Effects before{none, none, {}, false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        for (const std::int32_t slot : {other_.slot, sdk::kConsoleCommandSlot}) {
            EXPECT_EQ(Run(slot, c.command), before) << "slot " << slot;
        }
        const Effects done = Run(trainee_.slot, c.command);
        EXPECT_EQ(done, c.trainee);
        before = {none, none, done.botTeams, done.recording};
    }
}

// Neither lookup asks for a living player: the dead trainee's command runs and his hotkeys
// find him. With no session running neither finds anybody.
TEST_F(NadesShortcutsTest, ADeadTrainingPlayerIsStillServedButNobodyOutsideASession) {
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
    EXPECT_EQ(Run(trainee_.slot, "vorelix_nades_rethrow").chat, Lines{To(trainee_, kRethrowReply)});
    const std::optional<players::PlayerIdentity> found = module_->FindBoundTrainingPlayer();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->slot, trainee_.slot);
    EXPECT_EQ(found->sessionId, trainee_.sessionId);

    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(module_->ResolveShortcutPlayer(trainee_.slot).has_value());
    EXPECT_FALSE(module_->FindBoundTrainingPlayer().has_value());
    EXPECT_EQ(Run(trainee_.slot, "vorelix_nades_rethrow"), (Effects{{}, {}, {}, false}));
}

// The trainee's slot holds a new session the module has not heard of. A command from that slot
// is nobody's shortcut: it runs for nobody, neither the newcomer nor the first human the module
// would bind, and leaves the binding alone. A hotkey, which names no player, goes to the
// training player the module resolves afresh: the first human, never the stale session.
TEST_F(NadesShortcutsTest, ANewSessionInTheBoundSlotIsNotTheTrainingPlayer) {
    const players::PlayerIdentity bound = *Access::TrainingPlayer(*module_).identity;
    players_.EndSession(trainee_.slot);
    const std::uint64_t newcomer = players_.BeginSession(
        trainee_.slot, engine_->Server().Client(trainee_.slot)->steamId, false);
    ASSERT_NE(newcomer, trainee_.sessionId);

    EXPECT_EQ(Run(trainee_.slot, "vorelix_nades_rethrow"), (Effects{{}, {}, {}, false}));
    EXPECT_FALSE(module_->ResolveShortcutPlayer(trainee_.slot).has_value());
    EXPECT_EQ(Access::TrainingPlayer(*module_).identity->sessionId, bound.sessionId);

    const std::optional<players::PlayerIdentity> found = module_->FindBoundTrainingPlayer();
    ASSERT_TRUE(found.has_value());
    EXPECT_NE(found->sessionId, bound.sessionId);
    EXPECT_EQ(found->sessionId, Access::TrainingPlayer(*module_).identity->sessionId);
    EXPECT_TRUE(module_->ResolveShortcutPlayer(found->slot).has_value());
}

// Two pairs of record toggles: the first leaves a recording, the second, one frame long, is
// discarded and keeps it. The replay toggle then plays it for the trainee (a bot is asked for);
// pressed again while that bot is still being acquired it reaches the playback start, which
// refuses, and the acquisition goes on.
TEST_F(NadesShortcutsTest, TheTogglesRecordAndReplayTheTrainingPlayersWalk) {
    ASSERT_TRUE(Run(trainee_.slot, "vorelix_record_toggle").recording);
    for (int i = 0; i < 3; ++i) {
        Command();
    }
    EXPECT_FALSE(Run(trainee_.slot, "vorelix_record_toggle").recording);
    const ReplayRecorder& recorder = Access::Recorder(*module_);
    ASSERT_TRUE(recorder.LastRecording().has_value());
    EXPECT_EQ(recorder.LastRecording()->frames.size(), 3U);

    ASSERT_TRUE(Run(trainee_.slot, "vorelix_record_toggle").recording);
    Command();
    EXPECT_EQ(Run(trainee_.slot, "vorelix_record_toggle").chat, Lines{To(trainee_, kTooShort)});
    EXPECT_EQ(recorder.LastRecording()->frames.size(), 3U);

    const ReplayBotAcquisition& acquisition = Access::ReplayBotAcquisition(*module_);
    EXPECT_EQ(Run(other_.slot, "vorelix_record_replay"), (Effects{{}, {}, {}, false}));
    EXPECT_FALSE(acquisition.IsPending());
    Run(trainee_.slot, "vorelix_record_replay");
    ASSERT_TRUE(acquisition.IsPending());
    EXPECT_EQ(acquisition.Pending()->owner, trainee_);
    EXPECT_EQ(Run(trainee_.slot, "vorelix_record_replay").chat,
              Lines{To(trainee_, kPlaybackActive)});
    EXPECT_TRUE(acquisition.IsPending());
}

}  // namespace
}  // namespace vorelix::nades::data_flow::shortcuts
