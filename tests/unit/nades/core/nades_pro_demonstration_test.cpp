// The professional demonstration on the simulated server: the start's refusals and what it asks
// the desktop for, the watch's stops and deadlines, the loaded recording kept apart from the
// player's last recording, the ready bot's name, the parking and the stop that brings the owner
// back tick by tick, a bot that will not be kicked, and the completion step.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "events/game_event_readers.h"
#include "nades/core/lineup/projectile_flight_tracker.h"
#include "nades/core/nades_navigation_state.h"
#include "nades/core/throws/pro_demonstration.h"
#include "nades/core/throws/replay_bot_acquisition.h"
#include "nades/core/throws/replay_exchange.h"
#include "nades/core/throws/replay_recorder.h"
#include "os/clock.h"
#include "players/player_identity.h"
#include "players/player_service.h"
#include "sim/engine/sim_engine.h"
#include "training/services/bot_replay_playback_service.h"
#include "training/services/bot_replay_playback_session.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow::pro_demonstration {
namespace {

constexpr std::string_view kLineupId = "dust2-pro-smoke";
constexpr std::string_view kReplayName = "pro-smoke-1";
// Serves twice, as the place where the trainee stands and as the position of the selected lineup,
// so that he counts as standing on it. It is also where a restored owner is expected.
constexpr std::array<float, 3> kOrigin = {-200.0F, 200.0F, 0.0F};
constexpr std::uint8_t kT = 2;
constexpr std::uint8_t kCt = 3;
// Deadlines are steady clock values in nanoseconds, so the tests write them as multiples of this.
constexpr std::int64_t kSecond = 1'000'000'000;

constexpr std::string_view kDataNotReady =
    " [Nades] Lineups are still loading. Please try again shortly.";
constexpr std::string_view kSelectFirst =
    " [Nades] Press E at a professional lineup to select it, then press Ctrl twice or three "
    "times.";
constexpr std::string_view kBusy =
    " [Nades] Finish the current recording or Replay before starting a demonstration.";
constexpr std::string_view kUnavailable =
    " [Nades] This lineup has no Replay. Select a professional lineup with E first.";
constexpr std::string_view kTimedOut =
    " [Nades] Replay demonstration timed out or no projectile was thrown.";
constexpr std::string_view kFailed = " [Nades] Replay demonstration failed. Returning to practice.";
constexpr std::string_view kNoName = " [Nades] Replay has no valid professional player name.";
constexpr std::string_view kInputMissing =
    " [Nades] Bot game input was not received. Replay stopped.";

// The frame count matters more than the content: one frame needs no input to count as played, and
// 320 frames stand for five seconds. The positions only move along x, 0, 4, 8, 12 for the default
// four.
training::BotReplayRecording ProThrow(std::string_view player, std::size_t frames = 4) {
    training::BotReplayRecording recording;
    recording.playerName = std::string(player);
    recording.team = 2;
    recording.map = "de_dust2";
    recording.createdAtUnixMs = 1'700'000'000'000;
    recording.frames.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        recording.frames[i].index = static_cast<std::int32_t>(i);
        recording.frames[i].position = {static_cast<float>(i) * 4.0F, 10.0F, 0.0F};
    }
    return recording;
}

// A running session on de_dust2 with the trainee bound on CT, standing on the selected
// professional lineup whose data names a replay, and every desktop message kept.
class NadesProDemonstrationTest : public NadesDataFlowSimTest {
  protected:
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        // A fatal assertion in the base class's SetUp leaves only that function, so the flag has
        // to be asked here before the module is used.
        if (HasFatalFailure()) {
            return;
        }
        // Returning true tells the module that the desktop took the message. Name and payload are
        // joined with a space, so the tests can look for the name as a prefix.
        module_->SetBridgeMessageSender(
            [this](std::string_view name, std::string_view payload, std::string&) {
                sent_.push_back(std::string(name) + " " + std::string(payload));
                return true;
            });
        SetEngineMap("de_dust2");
        trainee_ = JoinSpawned("Trainee", false, kCt);
        std::string error;
        ASSERT_TRUE(engine_->Server().SetPosition(trainee_.slot, kOrigin, nullptr, error)) << error;
        StartSession();
        ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
        // The start's server commands (its "bot_kick all" among them) run before any bot joins.
        engine_->Server().RunFrame();
        // The start's respawn brought a new pawn: the smoke goes to the one he has now.
        const std::uint32_t pawn = engine_->Server().Players().Entities(trainee_.slot).pawn;
        // The demonstration under test is for a smoke, and the owner has to carry that grenade
        // before Begin is called.
        ASSERT_NE(engine_->Server().Weapons().Give(pawn, "weapon_smokegrenade"),
                  entities::kNoEntityHandle);
        LoadLineup(std::string(kReplayName));
        Select(kLineupId);
    }

    // Loads a single cluster with a single lineup whose type "smoke" later appears as the weapon
    // "smokegrenade". An empty name stands for a lineup that has no replay.
    void LoadLineup(std::string replay_name) {
        NadesItem item;
        item.id = std::string(kLineupId);
        item.type = "smoke";
        item.replayName = std::move(replay_name);
        NadesCluster cluster;
        cluster.items.push_back(std::move(item));
        Access::LoadClusters(*module_, {cluster});
    }

    void Select(std::string_view lineup) {
        // The pose carries the map generation and session id of the running session, so that it
        // reads as selected here and now. hasReplay is set even when the loaded lineup names no
        // replay, so that refusal has to come from the lineup data and not from this flag.
        const NadesModuleStatus& status = module_->Status();
        Access::Navigation(*module_).selectedPose = NadesSelectedLineupPose{
            .lineupId = std::string(lineup),
            .player = trainee_,
            .mapGeneration = status.mapGeneration,
            .sessionId = status.sessionId,
            .position = {kOrigin[0], kOrigin[1], kOrigin[2]},
            .hasReplay = true,
        };
    }

    // Ctrl pressed twice (1) or three times (2): what the trainee was told.
    Lines Begin(int mode) {
        // Taken before the call because refusals are told within it, without a frame in between.
        const std::size_t mark = ChatMark();
        Part().BeginProReplay(trainee_, mode);
        return ChatTo(trainee_, mark);
    }

    ProDemonstration& Part() { return Access::MutableDemonstration(*module_); }
    // An empty optional means that no demonstration runs. It is the module's own record, so tests
    // can put it into a phase directly, but a reference into it does not outlast the frame or stop
    // that ends the demonstration.
    std::optional<DemonstrationState>& Record() { return Access::DemonstrationRecord(*module_); }
    players::PlayerService& Players() { return *Access::Context(*module_).bindings.players; }

    // A running demonstration whose owner's state was captured as he stands now.
    void BeginCaptured() {
        // Does by hand what the playback start does once the recording has arrived: it reads the
        // owner's state and marks it as saved. Tests that need only the later phases thus get by
        // without a load and a bot request.
        Begin(1);
        ASSERT_TRUE(Record().has_value());
        std::string error;
        DemonstrationOwnerVitals vitals;
        // The read fills the record directly and returns health, armor and money separately, so
        // these three have to be copied over below. Leaving one out would let the restore bring
        // back a wrong value.
        ASSERT_TRUE(ReadDemonstrationOwnerState(Players(), trainee_, *Record(), vitals, error))
            << error;
        Record()->ownerSaved = true;
        Record()->savedHealth = vitals.health;
        Record()->savedArmor = vitals.armor;
        Record()->savedMoney = vitals.money;
    }

    std::uint8_t Team(const players::PlayerRef& player) {
        std::uint8_t team = 0;
        std::string error;
        EXPECT_TRUE(Players().GetTeam(player, team, error)) << error;
        return team;
    }
    std::string Name(const players::PlayerRef& player) {
        std::string name;
        std::string error;
        EXPECT_TRUE(Players().GetPlayerName(player, name, error)) << error;
        return name;
    }
    players::PlayerVector Position() {
        players::PlayerVector at{};
        std::string error;
        EXPECT_TRUE(Players().GetPosition(trainee_, at, error)) << error;
        return at;
    }
    std::uint8_t* Pawn() {
        // Looked up on every call instead of being kept, because each respawn gives him a new pawn
        // and an old pointer would address the former one.
        return Memory(engine_->Server().Players().Entities(trainee_.slot).pawn);
    }

    // A demonstration whose replay bot stands ready in `phase`, its playback held at the source
    // gate with every start step done (generation 9), 320 frames long.
    players::PlayerRef ReadyBot(DemonstrationPhase phase) {
        // The bot joins and gets both grenades before the demonstration begins. The flashbang is
        // for the case in which he throws something other than the lineup's type.
        const players::PlayerRef bot = JoinSpawned("VORELIX-REPLAY", true, kT);
        const std::uint32_t pawn = engine_->Server().Players().Entities(bot.slot).pawn;
        EXPECT_NE(engine_->Server().Weapons().Give(pawn, "weapon_smokegrenade"),
                  entities::kNoEntityHandle);
        EXPECT_NE(engine_->Server().Weapons().Give(pawn, "weapon_flashbang"),
                  entities::kNoEntityHandle);
        BeginCaptured();
        DemonstrationState& state = *Record();
        std::string error;
        // The pawn is noted here because projectiles are later matched to the bot who was ready,
        // and a test checks that he still has the same one when he throws.
        EXPECT_TRUE(Players().GetPlayerPawnHandle(bot, state.botPawnHandle, error)) << error;
        state.bot = bot;
        state.recording = ProThrow("ProPlayer", 320);
        // The same number has to stand in the record, the session and the prepared bot. The gate
        // opens only when they agree, and one of the cases below changes this one to 8 to show it.
        state.playbackGeneration = 9;
        state.phase = phase;
        // Far enough ahead that the watch does not time out while a test steps through its frames.
        state.deadline = os::SteadyNowNs() + 5 * kSecond;
        // Puts a session straight into the playback service, with no start behind it. Tests that
        // use it end it with EndPlayback, as there is no playback running that would end it for
        // them.
        training::BotReplayPlaybackSession& session =
            Access::ReplayPlaybackService(*module_).Session().emplace();
        session.generation = 9;
        session.bot = players::IdentityOf(bot);
        session.preparedBot.bot = players::IdentityOf(bot);
        session.preparedBot.serial = 9;
        // Armed, staged and with the neutral command completed is what the watch waits for before
        // it parks the owner. The gate itself is still closed, so playback has not begun.
        session.preparedBot.sourceGateArmed = true;
        session.preparedBot.poseStaged = true;
        session.preparedBot.neutralCommandCompleted = true;
        return bot;
    }
    void EndPlayback() { Access::ReplayPlaybackService(*module_).Session().reset(); }

    sim::server::SimProjectiles& Projectiles() { return engine_->Game().Projectiles(); }
    // `player` throws: grenade_thrown reaches the module at once; the game's frames follow.
    std::uint32_t Throw(const players::PlayerRef& player, std::string_view weapon, int ticks) {
        sim::server::SimThrow thrown;
        std::string error;
        EXPECT_TRUE(Projectiles().Throw(player.slot, weapon, 0, thrown, error)) << error;
        for (int i = 0; i < ticks; ++i) {
            engine_->Server().RunFrame();
            Frame();
        }
        return thrown.projectile;
    }

    players::PlayerRef trainee_;
    Lines sent_;
};

TEST_F(NadesProDemonstrationTest, StartRefusalsSayWhyAndStartNothing) {
    // Each case spoils exactly one thing in an otherwise valid start, so the reply names the
    // refusal that this one thing causes.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string_view told;
    };
    const Case cases[] = {
        {"lineups still loading", [this] { Access::MutableStatus(*module_).dataLoaded = false; },
         kDataNotReady},
        {"nothing selected", [this] { Select(""); }, kSelectFirst},
        {"a lineup without a replay", [this] { LoadLineup(""); }, kUnavailable},
        {"a replay name the recordings refuse", [this] { LoadLineup("../pro-smoke-1"); },
         kUnavailable},
        {"a recording running",
         [this] { Access::Recorder(*module_).StartReplayRecording(trainee_); }, kBusy},
    };
    for (const Case& c : cases) {
        // The lineup and the selection are made valid again in every round, since the cases before
        // have emptied or replaced them.
        LoadLineup(std::string(kReplayName));
        Select(kLineupId);
        c.arrange();
        EXPECT_EQ(Begin(1), Lines{std::string(c.told)}) << c.name;
        EXPECT_FALSE(Record().has_value()) << c.name;
        // Matters for the last case, which leaves a recording running; the others have none to
        // cancel.
        Access::Recorder(*module_).CancelReplayRecording("test", false);
    }
    // Over all the cases no request went to the desktop and no demonstration was counted, so the
    // refusals come before either step.
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(Part().DemonstrationCounter(), 0U);
}

TEST_F(NadesProDemonstrationTest, AStartAsksForTheRecordingAndTheWatchEndsItAtItsDeadline) {
    const struct {
        // Two presses give the view through the bot's eyes, three the view from behind him.
        int mode;
        players::ObserverMode camera;
    } cases[] = {{1, players::ObserverMode::kInEye}, {2, players::ObserverMode::kChase}};
    for (const auto& c : cases) {
        sent_.clear();
        // Read before and after the start, the clock encloses the moment at which the deadline was
        // set. Thus the 35 seconds can be checked without knowing that moment.
        const std::int64_t before = os::SteadyNowNs();
        Begin(c.mode);
        ASSERT_TRUE(Record().has_value()) << c.mode;
        const DemonstrationState& state = *Record();
        EXPECT_EQ(state.observerMode, c.camera);
        EXPECT_EQ(state.phase, DemonstrationPhase::kWaiting);
        EXPECT_EQ(state.lineupId, kLineupId);
        EXPECT_EQ(state.grenadeWeapon, "smokegrenade");
        EXPECT_GE(state.deadline, before + 35 * kSecond);
        EXPECT_LE(state.deadline, os::SteadyNowNs() + 35 * kSecond);
        EXPECT_NE(Part().WatchTask(), 0U);
        ASSERT_EQ(sent_.size(), 1U);
        EXPECT_TRUE(sent_[0].starts_with("nades-replay-load-request "));
        EXPECT_NE(sent_[0].find(kReplayName), std::string::npos);
        ASSERT_TRUE(Access::Exchange(*module_).PendingLoad().has_value());
        // The mark on the pending load is what later sends the answer to the demonstration instead
        // of to the player's last recording.
        EXPECT_TRUE(Access::Exchange(*module_).PendingLoad()->forDemonstration);

        // Ctrl again while it runs starts nothing.
        const std::uint64_t token = state.token;
        // The token is compared because the record alone would look the same after a restart; an
        // unchanged token shows that it is still the first demonstration.
        Begin(c.mode);
        EXPECT_EQ(Record()->token, token);

        // The watch runs every tick; past the deadline it tells the owner and ends.
        Frame();
        ASSERT_TRUE(Record().has_value());
        // Set into the past instead of waiting 35 seconds. The frame before has shown that the
        // watch leaves a demonstration alone while its deadline is ahead.
        Record()->deadline = os::SteadyNowNs() - 1;
        const std::size_t mark = ChatMark();
        Frame();
        EXPECT_EQ(ChatTo(trainee_, mark), Lines{std::string(kTimedOut)});
        EXPECT_FALSE(Record().has_value());
        EXPECT_EQ(Part().WatchTask(), 0U);
        // The load is given up along with the demonstration, so an answer that comes late no
        // longer finds a request it could belong to.
        EXPECT_FALSE(Access::Exchange(*module_).PendingLoad().has_value());
    }
    // Each of the two rounds pressed Ctrl twice over, yet only two starts are counted: the presses
    // during a running demonstration do not use up a number.
    EXPECT_EQ(Part().DemonstrationCounter(), 2U);
}

TEST_F(NadesProDemonstrationTest, TheWatchStopsAWaitThatHasNothingLeftOrLostItsOwner) {
    // What the owner is told depends on the cause. A lost load is a failure and is reported;
    // walking off, selecting something else or dying ends the demonstration without a word.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Lines told;
    };
    const Case cases[] = {
        {"the load dropped",
         [this] { Access::Exchange(*module_).ClearPendingLoad(); },
         {std::string(kFailed)}},
        {"the owner walked off",
         [this] {
             // Moves him 600 units along x, off the lineup, while the selection itself stays as it
             // was.
             const std::array<float, 3> far = {kOrigin[0] + 600.0F, kOrigin[1], kOrigin[2]};
             std::string error;
             ASSERT_TRUE(engine_->Server().SetPosition(trainee_.slot, far, nullptr, error));
         },
         {}},
        {"another lineup selected", [this] { Select("other"); }, {}},
        {"the owner died",
         [this] {
             std::string error;
             ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
         },
         {}},
    };
    for (const Case& c : cases) {
        std::string error;
        // Undoes the previous case. The spawn comes first and the position after it, since a spawn
        // may put him somewhere else.
        ASSERT_TRUE(engine_->Server().Spawn(trainee_.slot, error)) << error;
        ASSERT_TRUE(engine_->Server().SetPosition(trainee_.slot, kOrigin, nullptr, error));
        Select(kLineupId);
        Begin(1);
        ASSERT_TRUE(Record().has_value()) << c.name;
        c.arrange();
        // Taken after the case was arranged, so that only what the next watch step says is
        // compared.
        const std::size_t mark = ChatMark();
        Frame();
        EXPECT_EQ(ChatTo(trainee_, mark), c.told) << c.name;
        EXPECT_FALSE(Record().has_value()) << c.name;
    }
}

TEST_F(NadesProDemonstrationTest, TheLoadedRecordingStaysTheDemonstrationsAndIsPlayedForItsOwner) {
    // Answers as the desktop would. The request id is read from the pending load at the time of
    // the call, because every start makes a new one and an answer with an old id would not match.
    const auto answer = [this] {
        const std::string id = Access::Exchange(*module_).PendingLoad()->requestId;
        // The recording is spliced in as a JSON object, without quotes around it, in the form in
        // which recordings are written.
        Access::Exchange(*module_).HandleReplayLoadResponse(
            R"({"requestId":")" + id + R"(","success":true,"name":"pro-smoke-1","recording":)" +
            training::BotReplayRecordingToJson(ProThrow("ProPlayer"), "nades") + "}");
    };
    Begin(1);
    ASSERT_TRUE(Record().has_value());
    answer();
    ASSERT_TRUE(Record().has_value());
    ASSERT_TRUE(Record()->recording.has_value());
    EXPECT_EQ(Record()->recording->playerName, "ProPlayer");
    // The player's own last recording stays empty: a professional's throw must not replace what he
    // recorded himself.
    EXPECT_FALSE(Access::Recorder(*module_).LastRecording().has_value());
    // The playback start captured the owner and asked for the replay bot.
    EXPECT_TRUE(Record()->ownerSaved);
    EXPECT_EQ(Record()->savedTeam, players::PlayerTeam::kCounterTerrorist);
    // No replay bot is on the server yet, so the playback start has to wait for one. The stop that
    // follows has to call this request off too, or a bot would arrive for a demonstration that is
    // over.
    EXPECT_TRUE(Access::ReplayBotAcquisition(*module_).IsPending());
    Part().StopDemonstration("use-cancelled");
    EXPECT_FALSE(Record().has_value());
    EXPECT_FALSE(Access::ReplayBotAcquisition(*module_).IsPending());

    // An owner who selected another lineup while it loaded ends the demonstration at once.
    Begin(1);
    ASSERT_TRUE(Record().has_value());
    // No frame runs between the new selection and the answer, so the watch has no chance to
    // notice. The handling of the answer has to check the selection itself before it captures the
    // owner or asks for a bot.
    Select("other");
    const std::size_t mark = ChatMark();
    answer();
    EXPECT_FALSE(Record().has_value());
    EXPECT_EQ(ChatTo(trainee_, mark), Lines{});
    EXPECT_FALSE(Access::Recorder(*module_).LastRecording().has_value());
    EXPECT_FALSE(Access::ReplayBotAcquisition(*module_).IsPending());
}

// Everyone sees the bot's name: what would break or reorder a line is dropped, and a recording
// cannot pass its bot off as one of the module's own.
TEST_F(NadesProDemonstrationTest, TheReadyBotTakesTheProfessionalsNameCleanedAndDistinct) {
    // A name of which nothing is left after cleaning and a name that was empty from the start are
    // different cases: the first leaves the bot his own name and goes on, the second ends the
    // demonstration. The addition " (pro)" also comes for "vorelix-replay", so the comparison with
    // the module's names ignores case.
    const struct {
        const char* what;
        std::string recorded;
        std::string botName;  // the name the bot carries afterwards
        bool ready;
        Lines told;
    } cases[] = {
        {"a plain name", "ProPlayer", "ProPlayer", true, {}},
        {"a control byte", std::string("Pro\x01Player"), "ProPlayer", true, {}},
        {"separators and bidirectional controls",
         "Pro\xe2\x80\xa8\xe2\x80\xae"
         "Player\xe2\x81\xa9",
         "ProPlayer",
         true,
         {}},
        {"nothing left once cleaned", "\xe2\x80\xae\n", "VORELIX-REPLAY", true, {}},
        {"the replay bot's name", "vorelix-replay", "vorelix-replay (pro)", true, {}},
        {"a manual bot's name", "VORELIX-BOT[1]", "VORELIX-BOT[1] (pro)", true, {}},
        {"no name", "", "VORELIX-REPLAY", false, {std::string(kNoName), std::string(kFailed)}},
    };
    for (const auto& c : cases) {
        // Every round needs a bot of its own, as the end of the one before has kicked him.
        const players::PlayerRef bot = JoinSpawned("VORELIX-REPLAY", true, kT);
        BeginCaptured();
        const std::size_t mark = ChatMark();
        std::vector<players::PlayerRef> before;
        // True means that the demonstration took the bot, not that it goes on. The case without a
        // name returns true as well, and its outcome shows in the two chat lines and the missing
        // record.
        EXPECT_TRUE(Part().OfferDemonstrationBot(trainee_, players::IdentityOf(bot),
                                                 ProThrow(c.recorded),
                                                 players::PlayerTeam::kTerrorist, before))
            << c.what;
        EXPECT_EQ(ChatTo(trainee_, mark), c.told) << c.what;
        if (c.ready) {
            ASSERT_TRUE(Record().has_value()) << c.what;
            EXPECT_EQ(Name(bot), c.botName) << c.what;
            EXPECT_EQ(Record()->phase, DemonstrationPhase::kBotReady) << c.what;
            // The pawn has to be known from this point on, because the bot's projectile is later
            // recognised by it.
            EXPECT_GE(Record()->botPawnHandle, 0) << c.what;
            const std::optional<NadesDemonstrationPlaybackStart> start =
                Part().DemonstrationPlaybackStart(trainee_);
            ASSERT_TRUE(start.has_value()) << c.what;
            EXPECT_TRUE(start->holdAtSourceGate);
            // An empty name tells the playback start that there is nothing to rename, which is so
            // when the bot still carries the one he joined with.
            EXPECT_EQ(start->botName, c.ready && c.botName != "VORELIX-REPLAY" ? c.botName : "");
            // A second offer while the bot is ready is not taken.
            EXPECT_FALSE(Part().OfferDemonstrationBot(trainee_, players::IdentityOf(bot),
                                                      ProThrow(c.recorded),
                                                      players::PlayerTeam::kTerrorist, before));
            // The owner has not been parked yet, so there is nobody to bring back and the record
            // is gone at once.
            Part().StopDemonstration("use-cancelled");
        }
        EXPECT_FALSE(Record().has_value()) << c.what;
        // The bot was kicked at the end.
        EXPECT_EQ(engine_->Server().Client(bot.slot), nullptr) << c.what;
    }
}

TEST_F(NadesProDemonstrationTest, ParkingThenAStopBringsTheOwnerBackTickByTick) {
    const players::PlayerRef bot = JoinSpawned("VORELIX-REPLAY", true, kT);
    // What the owner had before: the capture reads it, the restore must bring it back.
    Write<std::int32_t>(Pawn(), "CBaseEntity", "m_iHealth", 73);
    Write<std::int32_t>(Pawn(), "CCSPlayerPawn", "m_ArmorValue", 42);
    BeginCaptured();
    // Enters the bot and the phase by hand, which skips the load and the offer; parking needs
    // both.
    Record()->bot = bot;
    Record()->phase = DemonstrationPhase::kBotReady;

    Part().ParkDemonstrationOwner(trainee_);
    ASSERT_TRUE(Record().has_value());
    ASSERT_TRUE(Record()->ownerParked) << "the simulated server has no spectators yet";
    EXPECT_EQ(Record()->phase, DemonstrationPhase::kParked);
    EXPECT_EQ(Team(trainee_), 1);
    // While he watches he cannot train, and the module's status has to say so until the restore is
    // done.
    EXPECT_FALSE(module_->Status().trainingPlayerReady);

    // Somebody hurt him while he watched; the stop puts him back on his team, respawned.
    Part().StopDemonstration("use-cancelled");
    ASSERT_TRUE(Record().has_value());
    EXPECT_EQ(Record()->phase, DemonstrationPhase::kRestoring);
    EXPECT_EQ(Team(trainee_), kCt);
    EXPECT_TRUE(Record()->ownerRespawned);
    // Overwrites the health after the respawn, so that the 73 expected below has to come from the
    // saved state and cannot be something the pawn kept.
    Write<std::int32_t>(Pawn(), "CBaseEntity", "m_iHealth", 100);
    // Restored on the second tick he is back in his pawn.
    Frame();
    EXPECT_FALSE(Record().has_value());
    EXPECT_EQ(Read<std::int32_t>(Pawn(), "CBaseEntity", "m_iHealth"), 73);
    EXPECT_EQ(Read<std::int32_t>(Pawn(), "CCSPlayerPawn", "m_ArmorValue"), 42);
    EXPECT_EQ(Position(), kOrigin);
    EXPECT_TRUE(module_->Status().trainingPlayerReady);
    // The bot leaves as well; the restore of the owner does not keep him on the server.
    EXPECT_EQ(engine_->Server().Client(bot.slot), nullptr);
}

TEST_F(NadesProDemonstrationTest, AStopBeforeTheOwnerIsBackRespawnsHimOnceThenGivesUp) {
    BeginCaptured();
    // Only the mark is set: he never left his team, so the restore has no team change to make and
    // the missing life is all that keeps him from being back.
    Record()->ownerParked = true;
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
    Part().StopDemonstration("timeout");
    ASSERT_TRUE(Record().has_value());
    // Dead on his team: respawned once by the restore, then waited for.
    EXPECT_TRUE(Record()->ownerRespawned);
    // Killed again after the single respawn. The next frame must not respawn him a second time but
    // wait, so the record is still there.
    ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
    Frame();
    ASSERT_TRUE(Record().has_value());
    // Once the waiting time is over the restore gives up: the record goes and he is told to
    // restart the training, rather than being held in an unfinished state.
    Record()->deadline = os::SteadyNowNs() - 1;
    const std::size_t mark = ChatMark();
    Frame();
    EXPECT_FALSE(Record().has_value());
    EXPECT_EQ(ChatTo(trainee_, mark),
              Lines{" [Nades] Failed to fully restore the player after Replay; restart training."});
}

TEST_F(NadesProDemonstrationTest, ABotThatWillNotBeKickedIsKickedAgainAtTheNextStop) {
    // A player the server refuses to kick as a bot stands in for a stuck replay bot.
    const players::PlayerRef stuck = JoinSpawned("Stuck", false, kT);
    Begin(1);
    ASSERT_TRUE(Record().has_value());
    // Entered as the demonstration's bot, so that the stop tries to kick him and fails.
    Record()->bot = stuck;
    Part().StopDemonstration("nades-stop");
    EXPECT_FALSE(Record().has_value());
    // The record ends in spite of the failed kick. The player moves to a list of his own, so one
    // stuck bot does not block the next demonstration.
    ASSERT_EQ(Part().UnkickedBots().size(), 1U);
    EXPECT_EQ(Part().UnkickedBots()[0].slot, stuck.slot);
    // Still there: kept. Gone: dropped at the next stop.
    Part().StopDemonstration("nades-stop");
    EXPECT_EQ(Part().UnkickedBots().size(), 1U);
    std::string error;
    ASSERT_TRUE(engine_->Server().Disconnect(stuck.slot, 2, error)) << error;
    // The player service has to learn of the departure as well; after that his reference no longer
    // stands for a player who is present.
    players_.EndSession(stuck.slot);
    Part().StopDemonstration("nades-stop");
    EXPECT_TRUE(Part().UnkickedBots().empty());
}

TEST_F(NadesProDemonstrationTest, TheCompletionStepWaitsForTheProjectileOrEnds) {
    const struct {
        const char* what;
        std::size_t frames;
        // How many inputs reached the bot. Zero is an error for three frames and in order for a
        // single one.
        std::uint64_t applied;
        std::int32_t projectile;
        // The value returned by the step, true only when the step itself reported the missing
        // input. It does not say whether the demonstration goes on: the last case returns false
        // and is over too.
        bool endsHere;
        bool running;
        // Compared only where the demonstration still runs, so the restoring phase in the other
        // rows is not checked.
        DemonstrationPhase phase;
        Lines told;
    } cases[] = {
        {"no command reached the bot",
         3,
         0,
         -1,
         true,
         false,
         DemonstrationPhase::kRestoring,
         {std::string(kInputMissing)}},
        {"one frame needs no command",
         1,
         0,
         -1,
         false,
         true,
         DemonstrationPhase::kAwaitingProjectile,
         {}},
        {"no projectile yet", 3, 3, -1, false, true, DemonstrationPhase::kAwaitingProjectile, {}},
        {"the projectile taken, nothing followed",
         3,
         3,
         77,
         false,
         false,
         DemonstrationPhase::kRestoring,
         {}},
    };
    for (const auto& c : cases) {
        Begin(1);
        ASSERT_TRUE(Record().has_value()) << c.what;
        Record()->phase = DemonstrationPhase::kPlaying;
        // The 77 belongs to no projectile that is tracked. It counts as taken, and since no follow
        // is active there is nothing left to wait for.
        Record()->projectileHandle = c.projectile;
        training::BotReplayPlaybackStopSummary summary;
        summary.session.recording = ProThrow("ProPlayer", c.frames);
        summary.statistics.input.inputApplications = c.applied;
        const std::size_t mark = ChatMark();
        const std::int64_t before = os::SteadyNowNs();
        EXPECT_EQ(Part().CompleteDemonstrationPlayback(summary), c.endsHere) << c.what;
        EXPECT_EQ(ChatTo(trainee_, mark), c.told) << c.what;
        EXPECT_EQ(Record().has_value(), c.running) << c.what;
        if (c.running) {
            EXPECT_EQ(Record()->phase, c.phase) << c.what;
            // A new deadline of two seconds replaces that of the playing phase, checked again
            // between two readings of the clock.
            EXPECT_GE(Record()->deadline, before + 2 * kSecond) << c.what;
            EXPECT_LE(Record()->deadline, os::SteadyNowNs() + 2 * kSecond) << c.what;
            Part().StopDemonstration("use-cancelled");
        }
    }
    // Only a playing demonstration takes the step.
    Begin(1);
    training::BotReplayPlaybackStopSummary summary;
    // Three frames and no input would be reported as a failure in the playing phase. Here the
    // demonstration is still waiting, so the step returns false and leaves the phase alone.
    summary.session.recording = ProThrow("ProPlayer", 3);
    EXPECT_FALSE(Part().CompleteDemonstrationPlayback(summary));
    EXPECT_EQ(Record()->phase, DemonstrationPhase::kWaiting);
}

TEST_F(NadesProDemonstrationTest, TheWatchParksTheOwnerOnceTheBotIsStagedThenReleasesTheGate) {
    ReadyBot(DemonstrationPhase::kBotReady);
    // Not staged yet: the watch waits.
    Access::ReplayPlaybackService(*module_).Session()->preparedBot.neutralCommandCompleted = false;
    Frame();
    EXPECT_EQ(Record()->phase, DemonstrationPhase::kBotReady);
    Access::ReplayPlaybackService(*module_).Session()->preparedBot.neutralCommandCompleted = true;
    Frame();
    ASSERT_TRUE(Record().has_value());
    EXPECT_EQ(Record()->phase, DemonstrationPhase::kParked);
    EXPECT_TRUE(Record()->ownerParked);
    EXPECT_EQ(Team(trainee_), 1);
    // Read from the pawn he has after the team change, as Pawn() looks it up anew.
    EXPECT_EQ(Read<std::uint8_t>(Pawn(), "CBaseEntity", "m_MoveType"), 7);

    // Two observer views set, then playing for 320 frames (5 s) and 3 s more.
    Frame();
    Frame();
    ASSERT_TRUE(Record().has_value());
    ASSERT_NE(Record()->phase, DemonstrationPhase::kParked) << "no observer view was set";
    const std::int64_t now = os::SteadyNowNs();
    EXPECT_EQ(Record()->phase, DemonstrationPhase::kPlaying);
    // 320 frames at 64 a second last 5 s, and 3 s more give 8. The clock is read after the
    // deadline was set, so 8 s is the upper limit, and the lower one leaves a second for the
    // frames to run.
    EXPECT_GT(Record()->deadline, now + 7 * kSecond);
    EXPECT_LE(Record()->deadline, now + 8 * kSecond);
    EXPECT_NE(Record()->observerPawnHandle, -1);
    // Opening the gate is what lets the held recording run; the phase alone would not show it.
    EXPECT_TRUE(Access::ReplayPlaybackService(*module_).Session()->preparedBot.gateReleased);
    EXPECT_NE(Access::ReplayPlayback(*module_).NeutralInputKey(), 0U);
    EndPlayback();
}

TEST_F(NadesProDemonstrationTest, TheSourceGateOpensOnlyForTheStagedBotOfItsGeneration) {
    // Each case spoils the held playback once the owner is parked.
    const struct {
        const char* what;
        // Plain function pointers do here because the lambdas capture nothing; the session and the
        // record are passed in.
        void (*spoil)(training::BotReplayPlaybackSession&, DemonstrationState&);
        Lines told;
    } cases[] = {
        {"another generation",
         [](training::BotReplayPlaybackSession&, DemonstrationState& state) {
             // The session stays at 9, so the record now asks for a playback that is no longer the
             // one being held.
             state.playbackGeneration = 8;
         },
         {std::string(kFailed)}},
        {"a gate that timed out",
         [](training::BotReplayPlaybackSession& session, DemonstrationState&) {
             session.preparedBot.gateTimedOut = true;
         },
         {std::string(kFailed)}},
        {"a pose not staged",
         [](training::BotReplayPlaybackSession& session, DemonstrationState&) {
             // The pose was staged when the owner was parked, so this shows that the gate checks
             // it again on opening. Here the reason from the playback is told as well, ahead of
             // the general failure line.
             session.preparedBot.poseStaged = false;
         },
         {"Replay source start requires a staged pose and completed neutral command.",
          std::string(kFailed)}},
    };
    for (const auto& c : cases) {
        ReadyBot(DemonstrationPhase::kBotReady);
        Frame();
        ASSERT_TRUE(Record().has_value() && Record()->phase == DemonstrationPhase::kParked)
            << c.what;
        // Spoiled only after the parking, since an unstaged bot before it would just make the
        // watch wait.
        c.spoil(*Access::ReplayPlaybackService(*module_).Session(), *Record());
        const std::size_t mark = ChatMark();
        // Stops at the first change of phase. The record can be read in the condition without a
        // check, because a failure with a parked owner leads to restoring and not to an empty
        // record.
        for (int i = 0; i < 3 && Record()->phase == DemonstrationPhase::kParked; ++i) {
            Frame();
        }
        ASSERT_NE(Record()->phase, DemonstrationPhase::kParked) << c.what;
        EXPECT_EQ(Record()->phase, DemonstrationPhase::kRestoring) << c.what;
        EXPECT_EQ(ChatTo(trainee_, mark), c.told) << c.what;
        // The held session is taken away before the restore goes on, so that the next round can
        // put in its own.
        EndPlayback();
        for (int i = 0; i < 3 && Record().has_value(); ++i) {
            Frame();
        }
        EXPECT_FALSE(Record().has_value()) << c.what;
        // The owner is back on his team before the next round, which starts again from a trainee
        // who can begin a demonstration.
        EXPECT_EQ(Team(trainee_), kCt) << c.what;
    }
}

TEST_F(NadesProDemonstrationTest, AStopTellsOnlyOfFailuresAndKeepsTheFollowHoldOnlyWhenComplete) {
    // Only the failed load or bot is told by the stop. The timeout is silent here, so the line
    // about it that follows an expired deadline is not the work of a stop with this reason.
    const struct {
        std::string_view reason;
        bool holdKept;
        Lines told;
    } cases[] = {
        {"complete", true, {}},
        {"use-cancelled", false, {}},
        {"nades-stop", false, {}},
        {"observer-state-unavailable", false, {}},
        {"load-or-bot-failed", false, {std::string(kFailed)}},
        {"timeout", false, {}},
    };
    for (const auto& c : cases) {
        Begin(1);
        ASSERT_TRUE(Record().has_value()) << c.reason;
        // Taken after the start and before the stop, so that the hold found or missed below
        // depends on the reason alone. A completed demonstration leaves it for the viewer of the
        // landed grenade.
        Access::HoldProjectileFollow(*module_);
        const std::size_t mark = ChatMark();
        Part().StopDemonstration(c.reason);
        EXPECT_FALSE(Record().has_value()) << c.reason;
        EXPECT_EQ(ChatTo(trainee_, mark), c.told) << c.reason;
        EXPECT_EQ(Access::Follow(*module_).HoldActive(), c.holdKept) << c.reason;
        EXPECT_FALSE(Access::Exchange(*module_).PendingLoad().has_value()) << c.reason;
        EXPECT_EQ(Part().WatchTask(), 0U) << c.reason;
        // The completed case leaves its hold behind; it must not carry over into the next round.
        Access::Follow(*module_).ClearProjectileFollowHold();
    }
}

TEST_F(NadesProDemonstrationTest, OnlyTheBotsNewGrenadeOfTheLineupsTypeIsCaptured) {
    // The two misses differ in the error. A stale smoke is of the right type, so the lookups go on
    // until they run out and say so; a flashbang leaves the error empty.
    const struct {
        const char* what;
        std::string_view weapon;
        bool stale;  // the bot had it in the world when it became ready
        bool captured;
        const char* toolError;
    } cases[] = {
        {"the professional's smoke", "weapon_smokegrenade", false, true, ""},
        {"a smoke from before", "weapon_smokegrenade", true, false,
         "Replay projectile capture exhausted its retry window."},
        {"another grenade type", "weapon_flashbang", false, false, ""},
    };
    for (const auto& c : cases) {
        const players::PlayerRef bot = ReadyBot(DemonstrationPhase::kAwaitingProjectile);
        Record()->deadline = os::SteadyNowNs() + 2 * kSecond;
        // The stale case leaves its error in the status, and the flashbang after it expects none.
        Access::MutableStatus(*module_).toolError.clear();
        sim::server::SimThrow thrown;
        std::string error;
        ASSERT_TRUE(Projectiles().Throw(bot.slot, c.weapon, 0, thrown, error)) << error;
        engine_->Server().RunFrame();
        std::int32_t pawn = -1;
        ASSERT_TRUE(Players().GetPlayerPawnHandle(bot, pawn, error)) << error;
        // Rules out a changed pawn as the reason for a miss, so that what remains is the type or
        // the age of the grenade.
        ASSERT_EQ(pawn, Record()->botPawnHandle) << c.what;
        if (c.stale) {
            // Declares the grenade just thrown to be the one that was already there, which spares
            // the test a second throw.
            Record()->staleProjectileHandle = static_cast<std::int32_t>(thrown.projectile);
        }
        // At most seven lookups on the ticks after the throw.
        for (int i = 0; i <= ProDemonstration::kProjectileLookups && Record().has_value(); ++i) {
            engine_->Server().RunFrame();
            Frame();
        }
        EXPECT_EQ(module_->Status().toolError, c.toolError) << c.what;
        if (c.captured) {
            // Taken with the owner as its viewer; with nothing to follow the demonstration ends.
            EXPECT_FALSE(Record().has_value()) << c.what;
            const std::optional<ThrownProjectileRecord>& last =
                Access::FlightTracker(*module_).LastThrownProjectile();
            ASSERT_TRUE(last.has_value()) << c.what;
            EXPECT_EQ(last->handle, thrown.projectile) << c.what;
            // The bot threw it, yet the record names the owner, because the flight is tracked for
            // the player who is to see it.
            EXPECT_EQ(last->thrower.slot, trainee_.slot) << c.what;
        } else {
            ASSERT_TRUE(Record().has_value()) << c.what;
            EXPECT_EQ(Record()->projectileHandle, -1) << c.what;
            // A miss does not end the demonstration. It goes on waiting until its deadline, so it
            // has to be stopped by hand here.
            EXPECT_EQ(Record()->phase, DemonstrationPhase::kAwaitingProjectile) << c.what;
            Part().StopDemonstration("use-cancelled");
        }
        EndPlayback();
        EXPECT_FALSE(Record().has_value()) << c.what;
    }
}

TEST_F(NadesProDemonstrationTest, TheOwnersSpawnIsIgnoredWhileHisStateIsHeld) {
    // With the state saved, a spawn counts as part of the demonstration. Handled like any other it
    // would drop the selection, and the watch would then end the demonstration as it does after a
    // new selection.
    BeginCaptured();
    std::string error;
    ASSERT_TRUE(engine_->Server().Spawn(trainee_.slot, error)) << error;
    events::PlayerSpawnEvent spawn;
    spawn.playerSlot = trainee_.slot;
    // The event is handed over directly after the spawn on the server, so the module handles it
    // before the next watch step.
    module_->OnPlayerSpawn(spawn);
    // The selection stays, so the next watch step keeps the demonstration.
    Frame();
    ASSERT_TRUE(Record().has_value());
    EXPECT_EQ(Access::Navigation(*module_).selectedPose->lineupId, kLineupId);
}

}  // namespace
}  // namespace vorelix::nades::data_flow::pro_demonstration
