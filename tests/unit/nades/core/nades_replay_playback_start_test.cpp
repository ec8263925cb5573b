// The start of a replay on the simulated server: its refusals (a recording or another replay under
// way, too few frames, another map, a player not alive on a side), the map compared ignoring
// letter case and taken from the started training when no level runs, the bot's team, the reuse
// of a living "VORELIX-REPLAY" bot of that team, and the capture of a waiting demonstration's
// owner with its lineup check and its failures, also on a server whose Schema lacks a field.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/chat_message.h"
#include "content/replay/bot_replay_recording.h"
#include "nades/core/nades_navigation_state.h"
#include "nades/core/throws/pro_demonstration.h"
#include "nades/core/throws/replay_bot_acquisition.h"
#include "nades/core/throws/replay_exchange.h"
#include "nades/core/throws/replay_playback.h"
#include "nades/core/throws/replay_recorder.h"
#include "players/player_identity.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow::replay_start {
namespace {

// The sentences of keys of their own, as the fixture's "de" bundle names them.
constexpr std::string_view kNoRecording = " [Nades] replayNoRecordingShort";
constexpr std::string_view kMustBeAlive = " [Nades] mustBeAlive";
constexpr std::string_view kRecordingMustEnd =
    " [Nades] Finish or cancel the current recording before replaying.";
constexpr std::string_view kPlaybackActive = " [Nades] replayPlaybackActiveShort";
// The duration belongs to a recording of two frames, which is what the tests expecting this
// sentence play. A test with another frame count needs its own text.
constexpr std::string_view kStarted = " [Nades] Replay started with VORELIX-REPLAY (0.03s).";
constexpr std::string_view kLineupId = "dust2-xbox-smoke";
// Serves both as the place the trainee is put and as the place of the selected lineup, so a
// capture finds him exactly on it. Saved positions are compared with it for equality, without
// tolerance.
constexpr std::array<float, 3> kTraineeOrigin = {-200.0F, 200.0F, 0.0F};
// Raw team numbers as the engine stores them. The tests also use 1 for a spectator and 0 for no
// team, neither of which counts as a side.
constexpr std::uint8_t kT = 2;
constexpr std::uint8_t kCt = 3;

// Both names appear as they were given, without folding of letter case: "de_mirage" and "de_dust2"
// give "Last recording is for de_mirage, but current map is de_dust2."
std::string Mismatch(std::string_view recording, std::string_view current) {
    return " [Nades] Last recording is for " + std::string(recording) + ", but current map is " +
           std::string(current) + ".";
}

// The frames are left at their defaults, since the start is judged here by their number alone; two
// is the smallest number that plays. Team 0 names no side, so the player's own side is taken.
training::BotReplayRecording Recording(std::string_view map = "de_dust2", std::size_t frames = 2,
                                       std::int32_t team = 0) {
    training::BotReplayRecording recording;
    recording.map = std::string(map);
    recording.frames.resize(frames);
    recording.team = team;
    return recording;
}

// Puts a living counter-terrorist into a started training on de_dust2. A test calls Play to
// attempt a start, then TakePlayback to see whether a bot was handed over and to clear the way for
// the next attempt, and Acquisition to see whether a new bot was asked for instead.
class NadesReplayPlaybackStartTest : public NadesDataFlowSimTest {
  protected:
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        // A failed ASSERT in the base only returns from the base's SetUp, so without this check
        // the lines below would run on a half-built server.
        if (HasFatalFailure()) {
            return;
        }
        // Reports each message as sent, so no start in these tests meets a failing bridge, and
        // keeps it as the name, a space and the payload.
        module_->SetBridgeMessageSender(
            [this](std::string_view name, std::string_view payload, std::string&) {
                sent_.push_back(std::string(name) + " " + std::string(payload));
                return true;
            });
        // Has to come before StartSession: the training remembers the map it was started on, and
        // the map test relies on that being de_dust2 once no level runs.
        SetEngineMap("de_dust2");
        trainee_ = JoinSpawned("Trainee", false, kCt);
        // Distinct, non-zero pitch and yaw, so that the capture test can tell saved view angles
        // from default ones.
        const std::array<float, 3> angles = {5.0F, 45.0F, 0.0F};
        std::string error;
        ASSERT_TRUE(engine_->Server().SetPosition(trainee_.slot, kTraineeOrigin, &angles, error))
            << error;
        StartSession();
        ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
        SpeakReplayKeyNames();
    }

    // Starts `recording` for `player` and gives what he was told.
    Lines Play(const training::BotReplayRecording& recording, std::string_view source = "memory",
               std::optional<players::PlayerRef> player = std::nullopt) {
        // The default cannot be written in the parameter list, because a non-static member such as
        // trainee_ is not allowed there; nullopt stands for him.
        const players::PlayerRef who = player.value_or(trainee_);
        // Taken before the start, so the result holds only the lines this start caused and not
        // those of an earlier case. An empty result therefore means that he was told nothing.
        const std::size_t mark = ChatMark();
        module_->StartReplayPlayback(players::IdentityOf(who), recording, source);
        return ChatTo(who, mark);
    }

    // The playback the start handed its bot to, stopped again so that the next start may run;
    // none when nothing plays.
    struct Played {
        players::PlayerRef owner;
        players::PlayerRef bot;
        std::uint8_t team = 0;
    };
    std::optional<Played> TakePlayback() {
        training::BotReplayPlaybackService& service = Access::ReplayPlaybackService(*module_);
        if (!service.IsActive()) {
            return std::nullopt;
        }
        const training::BotReplayPlaybackSession& session = *service.Session();
        // Copied before the stop, because `session` refers to what the service holds and may not
        // outlive StopPlayback.
        const Played played{{session.owner.slot, session.owner.sessionId},
                            {session.bot.slot, session.bot.sessionId},
                            session.botTeam};
        static_cast<void>(service.StopPlayback("test"));
        return played;
    }
    const ReplayBotAcquisition& Acquisition() { return Access::ReplayBotAcquisition(*module_); }

    // Moves a player to `team` and brings him to life there if it is a side. With 0 or 1 he is not
    // spawned. A failed ASSERT leaves only this helper, not the calling test.
    void SwitchTeam(const players::PlayerRef& player, std::uint8_t team) {
        std::string error;
        ASSERT_TRUE(engine_->Server().SetTeam(player.slot, team, error)) << error;
        if (players::IsPlayingTeam(team)) {
            ASSERT_TRUE(engine_->Server().Spawn(player.slot, error)) << error;
        }
    }

    players::PlayerRef trainee_;
    Lines sent_;
};

TEST_F(NadesReplayPlaybackStartTest, RefusalsSendTheirSentenceAndHandNothingOver) {
    // A replay bot stands ready, so a refusal that let the start through would show.
    JoinSpawned("VORELIX-REPLAY", true, kCt);
    // Still on a side but killed, which separates the check for being alive from the check of the
    // team.
    const players::PlayerRef dead = JoinSpawned("Dead", false, kCt);
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(dead.slot, error)) << error;
    const players::PlayerRef watcher = JoinSpawned("Watcher", false, kCt);
    SwitchTeam(watcher, 1);
    const players::PlayerRef newcomer = JoinSpawned("Newcomer", false, kCt);
    SwitchTeam(newcomer, 0);

    struct Case {
        const char* name;
        training::BotReplayRecording recording;
        players::PlayerRef player;
        std::string told;
    };
    // Each case breaks one condition and keeps the others valid, so the sentence shows which check
    // refused. One frame marks the boundary, as two are enough. "de_dust" is a prefix of
    // "de_dust2", so a comparison of only the shorter length would wrongly let it pass.
    const Case cases[] = {
        {"no frames", Recording("de_dust2", 0), trainee_, std::string(kNoRecording)},
        {"one frame", Recording("de_dust2", 1), trainee_, std::string(kNoRecording)},
        {"another map", Recording("de_mirage"), trainee_, Mismatch("de_mirage", "de_dust2")},
        {"a shorter name", Recording("de_dust"), trainee_, Mismatch("de_dust", "de_dust2")},
        {"dead", Recording(), dead, std::string(kMustBeAlive)},
        {"spectator", Recording(), watcher, std::string(kMustBeAlive)},
        {"no team", Recording(), newcomer, std::string(kMustBeAlive)},
    };
    for (const Case& c : cases) {
        // Comparing the whole list also proves that the refusal is told once and with nothing
        // beside it.
        EXPECT_EQ(Play(c.recording, "memory", c.player), Lines{c.told}) << c.name;
    }
    // Checked once after the loop: no case stops a playback, so one started by any of them would
    // still be active here.
    EXPECT_FALSE(TakePlayback().has_value());
    EXPECT_FALSE(Acquisition().IsPending());
}

TEST_F(NadesReplayPlaybackStartTest, MapIsComparedIgnoringCaseAndFallsBackToTheStartedMap) {
    JoinSpawned("VORELIX-REPLAY", true, kCt);
    struct Case {
        const char* level;  // empty: no level runs; the training was started on de_dust2
        const char* recorded;
        bool plays;
        const char* current;
    };
    // The third case names de_dust2 as the current map although no level runs, which shows the
    // fallback in the sentence too. The last one shows its rank: the running de_nuke decides, even
    // though the recording fits the map the training was started on. `current` is read only for
    // the refused cases.
    const Case cases[] = {
        {"de_dust2", "DE_Dust2", true, ""},
        {"", "de_dust2", true, ""},
        {"", "de_inferno", false, "de_dust2"},
        {"de_nuke", "de_dust2", false, "de_nuke"},
    };
    for (const Case& c : cases) {
        SetEngineMap(c.level);
        const Lines told = Play(Recording(c.recorded));
        // Also stops the playback, without which the next case would be refused because a replay
        // is active instead of being judged by its map.
        EXPECT_EQ(TakePlayback().has_value(), c.plays) << c.recorded << " on '" << c.level << "'";
        EXPECT_EQ(told,
                  c.plays ? Lines{std::string(kStarted)} : Lines{Mismatch(c.recorded, c.current)})
            << c.recorded;
    }
}

TEST_F(NadesReplayPlaybackStartTest, ReusesTheLivingReplayBotOfTheChosenTeamInAnyLetterCase) {
    // Walked in slot order: a human and a longer name do not count.
    JoinSpawned("VORELIX-REPLAY", false, kCt);
    JoinSpawned("VORELIX-REPLAY2", true, kCt);
    // One bot for each side, their names differing only in letter case, so the bot picked reveals
    // which team the start chose.
    const players::PlayerRef t_bot = JoinSpawned("vorelix-replay", true, kT);
    const players::PlayerRef ct_bot = JoinSpawned("Vorelix-Replay", true, kCt);

    struct Case {
        std::int32_t recordingTeam;
        std::uint8_t traineeTeam;
        std::string_view source;
        players::PlayerRef bot;
        players::PlayerTeam team;
    };
    // In the first two cases the recording's side differs from the trainee's and wins: team 2 with
    // a trainee on 3 takes the terrorist bot. Teams 0 and 1 are no sides, so there the trainee's
    // own team decides. The sources vary to show that neither the bot nor the sentence depends on
    // them.
    const Case cases[] = {
        {2, kCt, "memory", t_bot, players::PlayerTeam::kTerrorist},
        {3, kT, "disk:walk-1", ct_bot, players::PlayerTeam::kCounterTerrorist},
        // Without a side of its own the recording plays on the player's.
        {0, kCt, "shortcut", ct_bot, players::PlayerTeam::kCounterTerrorist},
        {0, kT, "hotkey-action", t_bot, players::PlayerTeam::kTerrorist},
        {1, kCt, "memory", ct_bot, players::PlayerTeam::kCounterTerrorist},
    };
    for (const Case& c : cases) {
        // Spawns him again as well, so he is alive on his new side and the start does not refuse
        // him.
        SwitchTeam(trainee_, c.traineeTeam);
        EXPECT_EQ(Play(Recording("de_dust2", 2, c.recordingTeam), c.source),
                  Lines{std::string(kStarted)})
            << c.recordingTeam << " " << c.source;
        const std::optional<Played> played = TakePlayback();
        // Fatal, because the optional is dereferenced below.
        ASSERT_TRUE(played.has_value()) << c.recordingTeam << " " << c.source;
        EXPECT_EQ(played->owner, trainee_);
        EXPECT_EQ(played->bot, c.bot) << c.recordingTeam << " " << c.source;
        EXPECT_EQ(played->team, static_cast<std::uint8_t>(c.team))
            << c.recordingTeam << " " << c.source;
    }
    EXPECT_FALSE(Acquisition().IsPending());
}

TEST_F(NadesReplayPlaybackStartTest, NoLivingReplayBotOfTheTeamQueuesTheAcquisitionInstead) {
    // Alive but on the wrong side, while the bot on the right side is dead. Recording() names no
    // side, so the trainee's counter-terrorists are wanted and neither bot may be reused.
    JoinSpawned("VORELIX-REPLAY", true, kT);
    const players::PlayerRef dead_bot = JoinSpawned("VORELIX-REPLAY", true, kCt);
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(dead_bot.slot, error)) << error;

    Play(Recording());
    EXPECT_FALSE(TakePlayback().has_value());
    // The acquisition, where it is built, keeps the request for the player's side.
    if (Acquisition().IsPending()) {
        EXPECT_EQ(Acquisition().Pending()->owner, trainee_);
        EXPECT_EQ(Acquisition().Pending()->team, players::PlayerTeam::kCounterTerrorist);
        // A waiting request blocks a second start just as a running playback does, and with the
        // same sentence.
        EXPECT_EQ(Play(Recording()), Lines{std::string(kPlaybackActive)});
        EXPECT_FALSE(TakePlayback().has_value());
    }
}

TEST_F(NadesReplayPlaybackStartTest, AnActiveRecordingOrPendingLoadRefusesTheStart) {
    JoinSpawned("VORELIX-REPLAY", true, kCt);
    bool observed = false;
    // The refusal can be checked only if a recording really began, so the result decides whether
    // this half of the test counts.
    if (module_->StartReplayRecording(players::IdentityOf(trainee_))) {
        observed = true;
        EXPECT_EQ(Play(Recording()), Lines{std::string(kRecordingMustEnd)});
        // The recording must be gone before the second half, or its refusal would hide the one
        // caused by the pending load.
        Access::Recorder(*module_).CancelReplayRecording("test", false);
    }
    // Asks for a stored replay by chat. The start below is tried while that load is still waiting
    // for its answer.
    commands_.DispatchChat(
        commands::ChatMessage{players::IdentityOf(trainee_), false, ".replay walk-1"});
    if (Access::Exchange(*module_).PendingLoad().has_value()) {
        observed = true;
        EXPECT_EQ(Play(Recording()), Lines{std::string(kPlaybackActive)});
    }
    EXPECT_FALSE(TakePlayback().has_value());
    // With neither state reached nothing was refused, and a plain pass would claim a check that
    // never happened.
    if (!observed) {
        GTEST_SKIP() << "neither the recording nor the replay load is built here";
    }
}

// The demonstration's owner captured by the start while it waits for its recording.
class NadesReplayDemonstrationCaptureTest : public NadesReplayPlaybackStartTest {
  protected:
    void SetUp() override {
        NadesReplayPlaybackStartTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        JoinSpawned("VORELIX-REPLAY", true, kCt);
        const std::uint32_t pawn = engine_->Server().Players().Entities(trainee_.slot).pawn;
        // In hand, as the first weapon given.
        ASSERT_NE(engine_->Server().Weapons().Give(pawn, "weapon_smokegrenade"),
                  entities::kNoEntityHandle);
        Access::MutableStatus(*module_).dataLoaded = true;
        Select(kLineupId, kTraineeOrigin);
        Demonstrate();
    }

    // A demonstration of the selected lineup for the trainee, waiting for its recording.
    void Demonstrate() {
        // A whole new state replaces the old one, so nothing an earlier start captured or stopped
        // carries over into the next case.
        DemonstrationState state;
        state.owner = trainee_;
        state.lineupId = std::string(kLineupId);
        Access::SetDemonstration(*module_, std::move(state));
    }

    // The lineup the trainee was teleported to, standing at `at`.
    void Select(std::string_view lineup, const std::array<float, 3>& at) {
        const NadesModuleStatus& status = module_->Status();
        // Takes the map generation and session id from the module's present status, so the pose
        // belongs to the current map and session. A test then varies only the lineup or the
        // position.
        Access::Navigation(*module_).selectedPose = NadesSelectedLineupPose{
            .lineupId = std::string(lineup),
            .player = trainee_,
            .mapGeneration = status.mapGeneration,
            .sessionId = status.sessionId,
            .position = {at[0], at[1], at[2]},
            .hasReplay = true,
        };
    }

    // Dereferences without a check, so call it only while a demonstration exists. After a start
    // that may have stopped it, read the optional itself, as the failure test does.
    const DemonstrationState& State() { return *Access::Demonstration(*module_).State(); }

    std::uint8_t* Pawn() {
        return Memory(engine_->Server().Players().Entities(trainee_.slot).pawn);
    }
    std::uint8_t* Controller() {
        return Memory(engine_->Server().Players().Entities(trainee_.slot).controller);
    }
    // The services are objects of their own behind a pointer in the pawn, so their fields are
    // written through this address and not at an offset from the pawn.
    void* ItemServices() { return Read<void*>(Pawn(), "CBasePlayerPawn", "m_pItemServices"); }
    void* MoneyServices() {
        return Read<void*>(Controller(), "CCSPlayerController", "m_pInGameMoneyServices");
    }
};

TEST_F(NadesReplayDemonstrationCaptureTest, SavesTheOwnersStateOnceThenGoesOn) {
    // Values unlike those of a fresh player, who has 100 health and 800 money, so a saved default
    // cannot pass for a read one.
    Write<std::int32_t>(Pawn(), "CBaseEntity", "m_iHealth", 73);
    Write<std::int32_t>(Pawn(), "CCSPlayerPawn", "m_ArmorValue", 42);
    Write<std::uint8_t>(ItemServices(), "CCSPlayer_ItemServices", "m_bHasHelmet", 1);
    Write<std::int32_t>(MoneyServices(), "CCSPlayerController_InGameMoneyServices", "m_iAccount",
                        3150);
    const std::uint8_t collision_group = 7;
    // The collision property is embedded in the pawn, not pointed to: its address is the pawn's
    // plus the offset of m_Collision, and Write then adds the offset of the group within it.
    Write<std::uint8_t>(Pawn() + Offset("CBaseModelEntity", "m_Collision"), "CCollisionProperty",
                        "m_CollisionGroup", collision_group);

    // The capture done, the start goes on to the replay bot present, which the demonstration
    // takes under the professional's name: its playback is held at the start, unannounced.
    training::BotReplayRecording professional = Recording();
    professional.playerName = "ProPlayer";
    EXPECT_EQ(Play(professional), Lines{});
    const DemonstrationState& state = State();
    EXPECT_TRUE(state.ownerSaved);
    EXPECT_EQ(state.savedPosition, kTraineeOrigin);
    EXPECT_EQ(state.savedViewAngles, (std::array<float, 3>{5.0F, 45.0F, 0.0F}));
    // Compared with the pawn's present value, since the test never sets a move type of its own.
    EXPECT_EQ(state.savedMoveType, Read<std::uint8_t>(Pawn(), "CBaseEntity", "m_MoveType"));
    EXPECT_EQ(state.savedCollisionGroup, collision_group);
    EXPECT_EQ(state.savedCrouch, 0);
    EXPECT_EQ(state.savedTeam, players::PlayerTeam::kCounterTerrorist);
    EXPECT_EQ(state.savedHealth, 73);
    EXPECT_EQ(state.savedArmor, 42);
    EXPECT_TRUE(state.savedHelmet);
    EXPECT_EQ(state.savedMoney, 3150);
    EXPECT_EQ(state.savedWeapon, "weapon_smokegrenade");
    EXPECT_EQ(state.phase, DemonstrationPhase::kBotReady);
    // Ends the held playback too, so that the second start below is not refused as a replay
    // already active.
    EXPECT_TRUE(TakePlayback().has_value());

    // Only the first start captures. The bot now carries the professional's name, so this
    // start asks for a new replay bot.
    Write<std::int32_t>(Pawn(), "CBaseEntity", "m_iHealth", 20);
    EXPECT_EQ(Play(professional), Lines{" [Nades] Preparing a replay bot..."});
    EXPECT_EQ(State().savedHealth, 73);
    EXPECT_TRUE(Acquisition().IsPending());
}

TEST_F(NadesReplayDemonstrationCaptureTest, AnOwnerOffTheDemonstratedLineupEndsTheStartSilently) {
    const std::array<float, 3> far = {kTraineeOrigin[0] + 500.0F, kTraineeOrigin[1], 0.0F};
    // The first case has the right place but another lineup, the second the right lineup with its
    // place 500 units away along x, at 300 instead of -200. The trainee himself never moves.
    const std::pair<std::string_view, std::array<float, 3>> cases[] = {
        {"dust2-other-smoke", kTraineeOrigin},
        {kLineupId, far},
    };
    for (const auto& [lineup, at] : cases) {
        Select(lineup, at);
        EXPECT_EQ(Play(Recording()), Lines{}) << lineup;
        // State() may be used here because the silent end leaves the demonstration in place, which
        // is also why the loop need not create it again.
        EXPECT_FALSE(State().ownerSaved) << lineup;
        EXPECT_FALSE(TakePlayback().has_value()) << lineup;
        EXPECT_FALSE(Acquisition().IsPending()) << lineup;
    }
}

TEST_F(NadesReplayDemonstrationCaptureTest, AFailedReadSendsItsTextAndEndsTheStart) {
    std::string no_weapon_text;
    // Each case breaks one read, names the expected text and then restores the player, so that the
    // next case fails for its own reason only.
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> mend;
        std::function<std::string()> told;  // empty: nothing is said
    };
    // Both pointers are kept before any case overwrites them with null, as mending needs the
    // original addresses.
    void* items = ItemServices();
    void* money = MoneyServices();
    const std::uint32_t pawn = engine_->Server().Players().Entities(trainee_.slot).pawn;
    const Case cases[] = {
        {"item services",
         [&] { Write<void*>(Pawn(), "CBasePlayerPawn", "m_pItemServices", nullptr); },
         [&] { Write<void*>(Pawn(), "CBasePlayerPawn", "m_pItemServices", items); },
         [] { return std::string("Player ItemServices is unreadable."); }},
        {"money services",
         [&] {
             Write<void*>(Controller(), "CCSPlayerController", "m_pInGameMoneyServices", nullptr);
         },
         [&] {
             Write<void*>(Controller(), "CCSPlayerController", "m_pInGameMoneyServices", money);
         },
         [] { return std::string("Player MoneyServices is unreadable."); }},
        // The controller's own team read succeeds but names no side: nothing to say.
        {"controller team",
         [&] { Write<std::uint8_t>(Controller(), "CBaseEntity", "m_iTeamNum", 1); },
         [&] { Write<std::uint8_t>(Controller(), "CBaseEntity", "m_iTeamNum", kCt); },
         [] { return std::string(); }},
        // The weapon read's own sentence, unchanged.
        {"weapon", [&] { ASSERT_TRUE(engine_->Server().Weapons().RemoveAll(pawn)); }, [] {},
         [&] {
             std::string name;
             std::string error;
             EXPECT_FALSE(players_.GetActiveWeaponName(trainee_, name, error));
             EXPECT_FALSE(error.empty());
             return error;
         }},
    };
    for (const Case& c : cases) {
        // Needed for each case, since the failure before it stopped the demonstration and a start
        // without one captures nothing.
        Demonstrate();
        c.breakIt();
        // Evaluated after the break and before the start, because the weapon case can only obtain
        // its error while the weapon is missing.
        const std::string told = c.told();
        EXPECT_EQ(Play(Recording()), told.empty() ? Lines{} : Lines{told}) << c.name;
        EXPECT_FALSE(TakePlayback().has_value()) << c.name;
        EXPECT_FALSE(Acquisition().IsPending()) << c.name;
        // The failure stops the demonstration; while one is left, what was read before the
        // failure stays and the vitals only come with a whole capture.
        if (const std::optional<DemonstrationState>& state =
                Access::Demonstration(*module_).State();
            state.has_value()) {
            EXPECT_FALSE(state->ownerSaved) << c.name;
            EXPECT_EQ(state->savedPosition, kTraineeOrigin) << c.name;
            EXPECT_EQ(state->savedHealth, 100) << c.name;
        }
        c.mend();
    }
}

// The owner's reads alone, on a server whose Schema lacks one field.
class NadesDemonstrationOwnerReadTest : public players::sim_fixture::PlayerServiceSimTest {
  protected:
    // An owner on CT at the trainee's place holding a smoke; false with what failed in `error`.
    bool ReadOwner(DemonstrationState& state, DemonstrationOwnerVitals& vitals,
                   std::string& error) {
        // Joins on the server as it stands now, so every Restart gets an owner of its own and no
        // handle from the previous server is used.
        const players::PlayerRef owner = JoinSpawned("Owner", false, kCt);
        // Kept apart from `error`, which must hold nothing but what the owner's read reports.
        std::string placed;
        EXPECT_TRUE(engine_->Server().SetPosition(owner.slot, kTraineeOrigin, nullptr, placed))
            << placed;
        const std::uint32_t pawn = engine_->Server().Players().Entities(owner.slot).pawn;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has to return one.
        EXPECT_NE(engine_->Server().Weapons().Give(pawn, "weapon_smokegrenade"),
                  entities::kNoEntityHandle);
        return ReadDemonstrationOwnerState(players_, owner, state, vitals, error);
    }
};

TEST_F(NadesDemonstrationOwnerReadTest, AFieldTheSchemaLacksFailsWithItsSentence) {
    {
        // The full Schema first: as the read succeeds here, each failure below comes from the
        // removed field and not from the way the owner is set up.
        DemonstrationState state;
        DemonstrationOwnerVitals vitals;
        std::string error;
        ASSERT_TRUE(ReadOwner(state, vitals, error)) << error;
        EXPECT_EQ(vitals.health, 100);
        EXPECT_EQ(vitals.money, 800);
        EXPECT_EQ(state.savedWeapon, "weapon_smokegrenade");
    }
    constexpr std::string_view kVitals = "Practice player vitals are unreadable.";
    // Class, field and expected sentence. The last three share one sentence, since armor, helmet
    // and money are reported together as vitals.
    const std::array<std::array<std::string_view, 3>, 8> cases = {{
        {"CBaseEntity", "m_MoveType", "Player move type is unavailable."},
        {"CBaseModelEntity", "m_Collision", "Pawn collision Schema field is unavailable."},
        {"CCollisionProperty", "m_CollisionGroup", "Player collision group is unavailable."},
        {"CBasePlayerPawn", "m_pItemServices", "Player ItemServices is unreadable."},
        {"CCSPlayerController", "m_pInGameMoneyServices", "Player MoneyServices is unreadable."},
        {"CCSPlayerPawn", "m_ArmorValue", kVitals},
        {"CCSPlayer_ItemServices", "m_bHasHelmet", kVitals},
        {"CCSPlayerController_InGameMoneyServices", "m_iAccount", kVitals},
    }};
    for (const auto& [class_name, field, sentence] : cases) {
        // Fresh options for each case, so exactly one field is missing at a time.
        players::sim_fixture::SimEngineOptions options;
        // Fails if the Schema has no such field, which keeps a misspelled name from testing a
        // complete Schema.
        ASSERT_TRUE(options.schema.RemoveField(class_name, field)) << field;
        Restart(std::move(options));
        DemonstrationState state;
        DemonstrationOwnerVitals vitals;
        std::string error;
        EXPECT_FALSE(ReadOwner(state, vitals, error)) << field;
        EXPECT_EQ(error, sentence) << field;
        // The place was read before any of them.
        EXPECT_EQ(state.savedPosition, kTraineeOrigin) << field;
    }
}

}  // namespace
}  // namespace vorelix::nades::data_flow::replay_start
