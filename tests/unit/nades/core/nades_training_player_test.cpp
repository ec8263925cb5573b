// The Nades training player on the simulated server, on a driven clock: who is bound, his
// resolution and input binding, the availability checks with their schedules and the progress
// they publish, the module-entry respawn and loadout, the marker toggle and the client and player
// slots.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::player_binding {
namespace {

using data_flow::Access;
using data_flow::DataAnswer;
using data_flow::Lines;

// Runs the Nades module against a simulated server whose clock the tests move, and judges it by
// its state and the progress events it sends. The usual path is a start, a human put on the
// server, an availability check run directly or through a scheduled refresh, and a look at
// binding, status and pending handles. Server changes and module callbacks are separate steps: a
// test changes the simulated player first and then calls the matching handler itself. Events are
// read from a mark taken beforehand. Looped cases clear up after themselves, since they share one
// server.
constexpr std::int32_t kSpectator = 1;

const std::string kWaitingHuman =
    R"(training-progress {"progress":8,"message":"[Nades] Map is ready; waiting for a real player to join."})";
// The message carries the player's name, so a case that expects this text has to join its human as
// Trainee.
const std::string kWaitingTeam =
    R"(training-progress {"progress":10,"message":"[Nades] Bound to player Trainee; waiting for team selection..."})";
const std::string kWaitingSpawn =
    R"(training-progress {"progress":12,"message":"[Nades] Bound to player Trainee; waiting for spawn..."})";
// Progress 12 is shared with the wait for a spawn above: a search for the number alone finds both,
// and the message tells a respawn from a plain wait.
const std::string kRespawning =
    R"(training-progress {"progress":12,"message":"[Nades] Waiting for player spawn."})";

// Fills in the slot and leaves the other fields at their defaults, so the module has to recognise
// the dead player by slot. The server is not touched: a test that wants him dead calls Kill first.
events::PlayerDeathEvent DeathOf(const players::PlayerRef& player) {
    events::PlayerDeathEvent event;
    event.playerSlot = player.slot;
    return event;
}

// The event describes a move away from team 3 but moves nobody. Where the result of the following
// check matters, SetTeam has to change the server first.
events::PlayerTeamEvent TeamChangeOf(const players::PlayerRef& player, std::int32_t team) {
    events::PlayerTeamEvent event;
    event.playerSlot = player.slot;
    event.team = team;
    event.oldTeam = 3;
    return event;
}

// Shared steps for the cases below. The accessors return references into the running module, so an
// expectation reads the state of that moment, and Entry() also lets a test decide whether the
// entry respawn is still owed.
class NadesTrainingPlayerTest : public data_flow::NadesDataFlowSimTest {
  protected:
    const NadesTrainingPlayerBinding& Binding() const { return Access::TrainingPlayer(*module_); }
    NadesEntryLoadout& Entry() { return Access::EntryLoadout(*module_); }
    const NadesScheduledHandles& Pending() { return module_->ScheduledHandles(); }

    // The address of the player's movement services, as the user-command observer passes it.
    std::uint64_t MovementServicesKey(const players::PlayerRef& player) {
        void* services = nullptr;
        std::string error;
        EXPECT_TRUE(players_.GetMovementServices(player, services, error)) << error;
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(services));
    }

    // The progress events published since `mark` events.
    Lines ProgressSince(std::size_t mark) const {
        Lines found;
        // The mark is an index into the sent events, so a mark equal to the size gives an empty
        // result, and the order of sending is kept. Events of other kinds are skipped, which lets
        // a test compare the whole list without naming them.
        for (std::size_t i = mark; i < events_sent_.sent.size(); ++i) {
            if (events_sent_.sent[i].starts_with("training-progress")) {
                found.push_back(events_sent_.sent[i]);
            }
        }
        return found;
    }
    std::size_t EventMark() const { return events_sent_.sent.size(); }

    // The lineup data in place and the static surfaces prepared, as after the start's data
    // flow, without running it.
    void MakeDataReady() {
        NadesCluster cluster;
        NadesItem item;
        item.id = "l-0";
        cluster.items.push_back(item);
        Access::LoadClusters(*module_, {cluster});
        Flags().staticSurfacesReady = true;
    }

    // A session started with nobody on the server and its data ready, with the entry respawn
    // owed or not.
    void StartEmptyWithData(bool respawn_owed) {
        StartSession();
        MakeDataReady();
        // Written after the start, since a start leaves the entry loadout pending by itself. With
        // false, the next check finds nothing owed and does not respawn the player.
        Entry().pending = respawn_owed;
    }

    // The player's PlayerPawn handle broken: a respawn, the movement services and the loadout
    // fail, while his life and team still read through his Pawn.
    void BreakPlayerPawn(const players::PlayerRef& player) {
        const std::uint32_t controller =
            engine_->Server().Players().Entities(player.slot).controller;
        // -1 is the invalid handle. The controller's field is overwritten and not the pawn itself,
        // which is why the player still counts as alive or dead as before.
        SetField<std::int32_t>(controller, "CCSPlayerController", "m_hPlayerPawn", -1);
    }

    void Kill(const players::PlayerRef& player) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    }
    void SetTeam(const players::PlayerRef& player, std::int32_t team) {
        std::string error;
        ASSERT_TRUE(engine_->Server().SetTeam(player.slot, team, error)) << error;
    }

    // A bound, usable training player with his input bound and the session's data ready.
    players::PlayerRef UsableTrainee() {
        // No entry respawn is owed, so the check below does not respawn him and sends no progress
        // of its own.
        StartEmptyWithData(false);
        const players::PlayerRef human = JoinSpawned("Trainee", false);
        // He joined without an arrival callback, so this direct check is what binds him and his
        // input.
        Access::RefreshPlayerAvailability(*module_, "test");
        EXPECT_TRUE(Status().trainingPlayerReady);
        EXPECT_TRUE(Status().inputBound);
        return human;
    }

    Lines RespawnFailures() const { return LinesWith("Nades module entry respawn failed"); }
};

// The bot joins first and a second human follows, so the start has to pass over the bot and stop
// at the first human. No check is called here: the start alone binds him.
TEST_F(NadesTrainingPlayerTest, TheFirstValidHumanIsBoundResolvedAndHisInputBound) {
    JoinSpawned("Bot", true);
    const players::PlayerRef human = JoinSpawned("Trainee", false);
    const players::PlayerRef second = JoinSpawned("Second", false);
    StartSession();
    ASSERT_TRUE(Binding().bound);
    EXPECT_EQ(Binding().identity->slot, human.slot);
    EXPECT_EQ(Binding().identity->sessionId, human.sessionId);
    EXPECT_EQ(Binding().identity->userId, -1);

    std::string error;
    const std::optional<players::PlayerRef> resolved = module_->ResolveTrainingPlayer(error);
    ASSERT_TRUE(resolved.has_value()) << error;
    EXPECT_EQ(*resolved, human);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(Status().trainingPlayerBound);
    EXPECT_TRUE(Status().trainingPlayerReady);
    EXPECT_EQ(Status().trainingPlayerName, "Trainee");
    EXPECT_TRUE(Status().inputBound);
    // The field holds the address of the movement services, the key by which his user commands are
    // told apart. Without the zero test, an unbound field and a failed lookup could compare equal
    // on the next line.
    EXPECT_NE(Binding().pawn, 0U);
    EXPECT_EQ(Binding().pawn, MovementServicesKey(human));
    EXPECT_EQ(Binding().inputSlot, human.slot);
    // The user-command slots now take his commands, and only his.
    EXPECT_TRUE(module_->WantsUserCmdSnapshot(MovementServicesKey(human)));
    EXPECT_FALSE(module_->WantsUserCmdSnapshot(MovementServicesKey(second)));
}

// Resolving also repairs the binding. It keeps a bound player who is still there, takes the first
// human where nobody is bound or the bound one has left, and otherwise ends unbound with an error
// that tells the cases apart: nobody was bound, he is gone, or his slot has been taken over.
TEST_F(NadesTrainingPlayerTest, ResolutionFindsTheBoundPlayerOrTheFirstHumanInHisPlace) {
    using Setup = std::function<void()>;
    const struct {
        const char* name;
        Setup setup;         // after the start
        const char* player;  // the resolved player's name; null: none
        const char* error;
    } cases[] = {
        {"nobody connected", [] {}, nullptr, "Nades has no bound training player."},
        {"only a bot", [this] { JoinSpawned("Bot", true); }, nullptr,
         "Nades has no bound training player."},
        {"the bound player", [this] { JoinSpawned("Trainee", false); }, "Trainee", ""},
        {"he left, another human took over",
         [this] {
             const players::PlayerRef trainee = JoinSpawned("Trainee", false);
             // Bound before the second human joins, so that the replacement comes from the
             // resolution and not from the first choice.
             Access::BindFirstHumanPlayer(*module_);
             JoinSpawned("Second", false);
             players_.EndSession(trainee.slot);
         },
         "Second", ""},
        {"he left, nobody else",
         [this] {
             const players::PlayerRef trainee = JoinSpawned("Trainee", false);
             Access::BindFirstHumanPlayer(*module_);
             players_.EndSession(trainee.slot);
         },
         nullptr, "Nades training player is unavailable."},
        {"his slot went to a bot",
         [this] {
             const players::PlayerRef trainee = JoinSpawned("Trainee", false);
             Access::BindFirstHumanPlayer(*module_);
             // A new session on the same slot: the slot number still matches, but the session id
             // held by the binding does not.
             players_.BeginSession(trainee.slot, 0, true);
         },
         nullptr, "PlayerObject lookup rejected a stale or replaced player."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareModule();
        StartSession();
        c.setup();
        std::string error;
        // In the case of the bound player nothing has bound him yet, and this call does it. On
        // failure it also clears an earlier binding, as the checks below show.
        const std::optional<players::PlayerRef> resolved = module_->ResolveTrainingPlayer(error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(resolved.has_value(), c.player != nullptr);
        EXPECT_EQ(Binding().bound, c.player != nullptr);
        EXPECT_EQ(Status().trainingPlayerBound, c.player != nullptr);
        EXPECT_EQ(Status().trainingPlayerName, c.player != nullptr ? c.player : "");
        module_->Stop(training::TrainingStopReason::kAppRequested);
        std::string ignored;
        for (std::int32_t slot = 0; slot < 4; ++slot) {
            engine_->Server().Disconnect(slot, 0, ignored);
            players_.EndSession(slot);
        }
    }
}

TEST_F(NadesTrainingPlayerTest, ABotIsNeverBoundNorGivenInput) {
    const players::PlayerRef bot = JoinSpawned("Bot", true);
    StartSession();
    EXPECT_FALSE(Binding().bound);
    module_->BindTrainingPlayer(bot);
    EXPECT_FALSE(Binding().bound);
    EXPECT_FALSE(Status().trainingPlayerBound);
    std::string error;
    EXPECT_FALSE(module_->BindInputToMovementServices(bot, error));
    EXPECT_EQ(error, "Nades input binding requires an active live player.");
    EXPECT_EQ(Binding().pawn, 0U);
    EXPECT_FALSE(Status().inputBound);
}

TEST_F(NadesTrainingPlayerTest, InputIsBoundOnlyForALivePlayerAndADeathUnbindsIt) {
    const players::PlayerRef human = UsableTrainee();
    std::string error;
    // No death event follows, so the refused bind itself has to drop the input bound earlier: the
    // key goes back to 0 and the slot to -1.
    Kill(human);
    EXPECT_FALSE(module_->BindInputToMovementServices(human, error));
    EXPECT_EQ(error, "Nades input binding requires an active live player.");
    EXPECT_EQ(Binding().pawn, 0U);
    EXPECT_EQ(Binding().inputSlot, -1);
    EXPECT_FALSE(Status().inputBound);

    std::string spawn_error;
    ASSERT_TRUE(engine_->Server().Spawn(human.slot, spawn_error)) << spawn_error;
    BreakPlayerPawn(human);
    EXPECT_FALSE(module_->BindInputToMovementServices(human, error));
    EXPECT_NE(error, "") << "the PlayerService's own sentence";
    EXPECT_FALSE(Status().inputBound);
}

// The cases show the order of the conditions: a human is needed first, then a team, then life. The
// spectator is owed the entry respawn as well, yet he gets the wait for a team and no respawn
// message. A dead player waits if nothing is owed and is respawned if something is.
TEST_F(NadesTrainingPlayerTest, EachCheckPublishesWhatItWaitsFor) {
    using Setup = std::function<void()>;
    const struct {
        const char* name;
        Setup setup;  // who joins after the start
        bool respawnOwed;
        Lines progress;
        bool usable;
    } cases[] = {
        {"nobody", [] {}, true, {kWaitingHuman}, false},
        {"only a bot", [this] { JoinSpawned("Bot", true); }, true, {kWaitingHuman}, false},
        {"a spectator",
         [this] { SetTeam(JoinSpawned("Trainee", false), kSpectator); },
         true,
         {kWaitingTeam},
         false},
        {"dead", [this] { Kill(JoinSpawned("Trainee", false)); }, false, {kWaitingSpawn}, false},
        // The simulator's respawn is at once: the same check finds him alive.
        {"dead, owed the entry respawn",
         [this] { Kill(JoinSpawned("Trainee", false)); },
         true,
         {kRespawning},
         true},
        {"alive", [this] { JoinSpawned("Trainee", false); }, false, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareModule();
        StartEmptyWithData(c.respawnOwed);
        c.setup();
        // Taken after the setup, so that the start and the joins add nothing to the comparison.
        const std::size_t mark = EventMark();
        Access::RefreshPlayerAvailability(*module_, "test");
        EXPECT_EQ(ProgressSince(mark), c.progress);
        EXPECT_EQ(Status().trainingPlayerReady, c.usable);
        EXPECT_EQ(Status().inputBound, c.usable);
        // A usable player's navigation starts at the spot he stands at.
        EXPECT_EQ(Status().proximityRefreshCount, c.usable ? 1U : 0U);
        module_->Stop(training::TrainingStopReason::kAppRequested);
        std::string ignored;
        for (std::int32_t slot = 0; slot < 2; ++slot) {
            engine_->Server().Disconnect(slot, 0, ignored);
            players_.EndSession(slot);
        }
    }
}

TEST_F(NadesTrainingPlayerTest,
       TheStartRespawnsTheHumanThenTheDataGiveTheLoadoutAndTakeHimToTheTarget) {
    const players::PlayerRef human = JoinSpawned("Trainee", false);
    training::StartTrainingPayload payload = Payload();
    payload.targetId = "l-1-0";
    StartSession(payload);
    // The start respawns him without waiting for the lineup data, which are requested in the frame
    // below.
    EXPECT_EQ(EventsWith("\"progress\":12"), (Lines{kRespawning}));
    EXPECT_TRUE(Entry().applied);
    EXPECT_NE(Pending().availabilityRefresh, 0U) << "the check 250 ms after the respawn";
    Frame();  // the surfaces prepared for him, then the request
    ASSERT_EQ(requests_.size(), 1U);

    // The answer has two spots with one lineup each, hence 2 clusters and 2 throw options in the
    // first message. The target has no translation, and its type smoke stands as the name in the
    // second.
    const std::size_t mark = EventMark();
    // Two spots, the second holding the start's target with a pose to be taken to.
    Respond(R"({"success":true,"map":"de_dust2","requestId":"7-1","data":{"clusters":[)"
            R"({"center":{"x":0,"y":0,"z":0},"items":[{"id":"l-0-0"}]},)"
            R"({"center":{"x":1,"y":0,"z":0},"items":[{"id":"l-1-0","type":"smoke",)"
            R"("pos":"setpos 100 200 300;setang 10 20 0"}]}]}})");
    ASSERT_TRUE(Status().dataLoaded);
    EXPECT_EQ(EventsWith("\"progress\":12").size(), 1U) << "no second respawn";
    // The loaded data, then the start's target lineup he is taken to.
    EXPECT_EQ(
        ProgressSince(mark),
        (Lines{
            R"(training-progress {"progress":15,"message":"[Nades] Loaded 2 clusters with 2 throw options."})",
            R"(training-progress {"progress":25,"message":"[Nades] Located lineup: smoke"})"}));
    EXPECT_TRUE(Status().trainingPlayerReady);
    EXPECT_TRUE(Status().inputBound);
    EXPECT_EQ(Binding().pawn, MovementServicesKey(human));
    EXPECT_FALSE(Entry().pending);
    EXPECT_FALSE(Flags().clusterMarkersPending) << "the markers were built";
    // The preload's loadout: the weapons and the grenades.
    const training::TrainingEquipmentSnapshot& equipment = Binding().equipment;
    // The snapshot is tied to the player by slot and session id, and to a pawn by a handle that
    // must not be -1, the invalid one.
    EXPECT_EQ(equipment.player.slot, human.slot);
    EXPECT_EQ(equipment.player.sessionId, human.sessionId);
    EXPECT_NE(equipment.pawnHandle, -1);
    EXPECT_EQ(equipment.weapons.primary, "weapon_ak47");
    Lines extras;
    for (const training::TrainingLoadoutExtraWeapon& extra : equipment.extraWeapons) {
        extras.push_back(extra.className);
    }
    EXPECT_EQ(extras, (Lines{"weapon_smokegrenade", "weapon_flashbang", "weapon_hegrenade",
                             "weapon_molotov", "weapon_incgrenade"}));

    // The respawn's own check finds him usable and publishes nothing.
    const std::size_t later = EventMark();
    // Long enough for the check scheduled at the start to run, after which its handle is back at
    // 0.
    AdvanceMs(250);
    EXPECT_TRUE(ProgressSince(later).empty());
    EXPECT_EQ(Pending().availabilityRefresh, 0U);
}

TEST_F(NadesTrainingPlayerTest, BeforeTheDataTheEntryLoadoutIsGivenWithoutWaitingForThem) {
    const struct {
        const char* name;
        bool joinsBeforeStart;
        Lines respawns;  // progress 12 events
    } cases[] = {
        // The respawn's own check 250 ms later gives the loadout.
        {"there at the start", true, {kRespawning}},
        // His arrival's check binds him and gives the loadout: no respawn.
        {"joins afterwards", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareModule();
        const std::size_t mark = EventMark();
        std::optional<players::PlayerRef> human;
        if (c.joinsBeforeStart) {
            human = JoinSpawned("Trainee", false);
        }
        StartSession();
        if (!c.joinsBeforeStart) {
            human = JoinSpawned("Trainee", false);
            // Joining the simulated server does not tell the module; this callback schedules the
            // check that finds him.
            module_->OnClientPutInServer(players::IdentityOf(*human), 0);
        }
        // Owed in both cases: the start's respawn alone does not settle the loadout.
        ASSERT_TRUE(Entry().pending);
        // 30 steps of 10 ms make 300 ms, past the 250 ms of the respawn's check and the shorter
        // wait after an arrival. The data request gets no answer in that time.
        for (int i = 0; i < 30; ++i) {
            AdvanceMs(10);
        }
        EXPECT_FALSE(Status().dataLoaded);
        EXPECT_TRUE(Binding().bound);
        EXPECT_FALSE(Entry().pending) << "the entry loadout was given";
        Lines respawns;
        for (const std::string& event : ProgressSince(mark)) {
            // Matching the number also catches the message of waiting for a spawn, so that text
            // would make the lists differ as well.
            if (event.find("\"progress\":12") != std::string::npos) {
                respawns.push_back(event);
            }
        }
        EXPECT_EQ(respawns, c.respawns);
        module_->Stop(training::TrainingStopReason::kAppRequested);
        std::string ignored;
        engine_->Server().Disconnect(human->slot, 0, ignored);
        players_.EndSession(human->slot);
    }
}

// For a living player the failed respawn still counts as applied, so the second check leaves it
// alone. For a dead one it stays unapplied and the second check tries again. The reason in the log
// line tells which of the two tries failed.
TEST_F(NadesTrainingPlayerTest, AFailedRespawnIsTriedAgainOnlyForADeadPlayer) {
    const struct {
        const char* name;
        bool alive;
        Lines reasons;  // of the failure lines, in order
    } cases[] = {
        {"alive", true, {"player-bound"}},
        {"dead", false, {"player-bound", "second-check"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareModule();
        // The log may still hold lines of an earlier case, and the mark leaves them out.
        const std::size_t mark = log_.lines().size();
        const players::PlayerRef human = JoinSpawned("Trainee", false);
        if (!c.alive) {
            Kill(human);
        }
        BreakPlayerPawn(human);
        StartSession();
        EXPECT_EQ(Entry().applied, c.alive);
        EXPECT_NE(Status().playerError, "");
        MakeDataReady();
        Access::RefreshPlayerAvailability(*module_, "second-check");
        Lines reasons;
        for (const std::string& line : LinesWith("Nades module entry respawn failed", mark)) {
            const std::size_t at = line.find("reason=");
            // The value starts 7 characters after the start of reason= and runs to the next space.
            // For reason=player-bound the space lies 19 characters from the start, and 19 - 7
            // leaves the 12 characters of player-bound. If the value ends the line, find gives
            // npos and substr stops at the end of the string.
            reasons.push_back(line.substr(at + 7, line.find(' ', at) - at - 7));
            EXPECT_TRUE(line.starts_with("[VORELIX] Nades module entry respawn failed slot=" +
                                         std::to_string(human.slot) + " reason="))
                << line;
        }
        EXPECT_EQ(reasons, c.reasons);
        module_->Stop(training::TrainingStopReason::kAppRequested);
        std::string ignored;
        engine_->Server().Disconnect(human.slot, 0, ignored);
        players_.EndSession(human.slot);
    }
}

// Both requests are made before a frame runs, and one check must come out of them. A request with
// a delay yields to a pending one: after 250, a 64 is dropped and the check comes at 250, not at
// 64. A request with delay 0 replaces the pending one, so 250 and then 0 runs at 0 and leaves
// nothing for 250.
TEST_F(NadesTrainingPlayerTest, ADelayedRefreshDefersToAPendingOneAnImmediateOneReplacesIt) {
    const struct {
        const char* name;
        std::uint64_t first;
        std::uint64_t second;
        std::vector<std::int64_t> checksAtMs;  // when the checks ran, from the scheduling frame
    } cases[] = {
        {"delayed behind delayed", 250, 64, {250}},
        {"immediate replaces delayed", 250, 0, {0}},
        {"delayed behind immediate", 0, 64, {0}},
        {"immediate replaces immediate", 0, 0, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareModule();
        StartEmptyWithData(true);
        const players::PlayerRef human = JoinSpawned("Trainee", false);
        SetTeam(human, kSpectator);  // each check publishes progress 10 once
        Access::BindFirstHumanPlayer(*module_);
        const std::size_t mark = EventMark();
        Access::SchedulePlayerAvailabilityRefresh(*module_, "first", human, c.first);
        Access::SchedulePlayerAvailabilityRefresh(*module_, "second", human, c.second);
        std::vector<std::int64_t> checks;
        // Step 0 is the plain frame after scheduling; the later steps move the clock by 1 ms. The
        // loop runs 50 ms past the longest delay, so a dropped request that still fired would add
        // an entry.
        for (std::int64_t ms = 0; ms <= 300; ++ms) {
            if (ms > 0) {
                AdvanceMs(1);
            } else {
                Frame();
            }
            // Adds the current time once for each new event, so two checks in one step would give
            // the same time twice, such as {0, 0}, and fail.
            for (std::size_t n = checks.size(); n < ProgressSince(mark).size(); ++n) {
                checks.push_back(ms);
            }
        }
        EXPECT_EQ(checks, c.checksAtMs);
        EXPECT_EQ(Pending().availabilityRefresh, 0U);
        EXPECT_EQ(Pending().lifecycleAvailabilityRefresh, 0U);
        module_->Stop(training::TrainingStopReason::kAppRequested);
        std::string ignored;
        engine_->Server().Disconnect(human.slot, 0, ignored);
        players_.EndSession(human.slot);
    }
}

TEST_F(NadesTrainingPlayerTest, ALifeCycleEventLeavingThePlayerUnusableIsCheckedOnceMore64MsLater) {
    StartEmptyWithData(true);
    const players::PlayerRef human = JoinSpawned("Trainee", false);
    SetTeam(human, kSpectator);
    Access::BindFirstHumanPlayer(*module_);
    // A pending delayed refresh gives way to the event's.
    Access::SchedulePlayerAvailabilityRefresh(*module_, "earlier", human, 30);
    const std::size_t mark = EventMark();
    module_->OnClientPutInServer(players::IdentityOf(human), 0);
    EXPECT_EQ(Pending().availabilityRefresh, 0U);
    Frame();
    EXPECT_TRUE(ProgressSince(mark).empty()) << "one tick is too early";
    Frame();
    EXPECT_EQ(ProgressSince(mark), Lines{kWaitingTeam});
    // 63 ms and then 1 more put the second check at 64 ms. The earlier refresh's 30 ms also pass
    // in this span, so it would show up here had it survived.
    AdvanceMs(63);
    EXPECT_EQ(ProgressSince(mark).size(), 1U);
    AdvanceMs(1);
    EXPECT_EQ(ProgressSince(mark), (Lines{kWaitingTeam, kWaitingTeam}));
    for (int i = 0; i < 10; ++i) {
        AdvanceMs(100);
    }
    EXPECT_EQ(ProgressSince(mark).size(), 2U) << "the second check schedules nothing itself";

    // A usable player needs no second look.
    SetTeam(human, 3);
    std::string error;
    ASSERT_TRUE(engine_->Server().Spawn(human.slot, error)) << error;
    // Cleared so that the check finds no entry loadout owed and readiness is the one thing tested.
    Entry().pending = false;
    const std::size_t usable = EventMark();
    module_->OnPlayerSpawn(events::PlayerSpawnEvent{human.slot});
    Frame();
    Frame();
    EXPECT_TRUE(Status().trainingPlayerReady);
    AdvanceMs(100);
    EXPECT_TRUE(ProgressSince(usable).empty());
    EXPECT_EQ(Pending().availabilityRefresh, 0U);
}

TEST_F(NadesTrainingPlayerTest, TheTrainingPlayersEventsResetHimAndCheckAfterTheirDelay) {
    // After a death the check comes 64 ms after the event's frame, after a change of team in that
    // frame itself, and after a spawn one frame later. The c_str() pointers stay valid because the
    // strings live at namespace scope.
    const struct {
        const char* name;
        std::function<void(const players::PlayerRef&)> act;
        int frames;            // frames after the event's own before the check
        std::int64_t ms;       // then milliseconds
        const char* progress;  // what the check publishes; null: nothing
        bool readyUntilChecked;
        bool usableAfter;
    } cases[] = {
        {"death",
         [this](const players::PlayerRef& p) {
             Kill(p);
             module_->OnPlayerDeath(DeathOf(p));
         },
         0, 64, kWaitingSpawn.c_str(), false, false},
        {"team spectator",
         [this](const players::PlayerRef& p) {
             SetTeam(p, kSpectator);
             module_->OnPlayerTeam(TeamChangeOf(p, kSpectator));
         },
         0, 0, kWaitingTeam.c_str(), true, false},
        {"spawn",
         [this](const players::PlayerRef& p) {
             // He is alive already, so the event alone is tested: it takes away his readiness, and
             // the check gives it back.
             module_->OnPlayerSpawn(events::PlayerSpawnEvent{p.slot});
         },
         1, 0, nullptr, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareModule();
        const players::PlayerRef human = UsableTrainee();
        const std::size_t mark = EventMark();
        c.act(human);
        // The training player's input is reset at once; a death or spawn also makes him wait.
        EXPECT_EQ(Status().trainingPlayerReady, c.readyUntilChecked);
        EXPECT_FALSE(Status().inputBound);
        EXPECT_EQ(Binding().pawn, 0U);
        // The reset concerns his input and not who he is: he stays the training player.
        EXPECT_TRUE(Binding().bound);
        Frame();
        // For the spawn case this runs once: after the event's frame nothing has changed yet, and
        // the frame inside the loop runs the check.
        for (int i = 0; i < c.frames; ++i) {
            EXPECT_TRUE(ProgressSince(mark).empty());
            EXPECT_EQ(Status().trainingPlayerReady, c.readyUntilChecked);
            Frame();
        }
        // Skipped at 0, where ms - 1 would be negative. For the death case 63 ms pass in silence
        // and the 64th brings the event.
        if (c.ms > 0) {
            AdvanceMs(c.ms - 1);
            EXPECT_TRUE(ProgressSince(mark).empty());
            AdvanceMs(1);
        }
        EXPECT_EQ(ProgressSince(mark), c.progress != nullptr ? Lines{c.progress} : Lines{});
        EXPECT_EQ(Status().trainingPlayerReady, c.usableAfter);
        EXPECT_EQ(Status().inputBound, c.usableAfter);
        module_->Stop(training::TrainingStopReason::kAppRequested);
        std::string ignored;
        engine_->Server().Disconnect(human.slot, 0, ignored);
        players_.EndSession(human.slot);
    }
}

TEST_F(NadesTrainingPlayerTest, AnotherPlayersEventsLeaveTheTrainingPlayerAlone) {
    const players::PlayerRef human = UsableTrainee();
    const players::PlayerRef other = JoinSpawned("Other", false);
    const std::size_t mark = EventMark();
    Kill(other);
    module_->OnPlayerDeath(DeathOf(other));
    module_->OnPlayerTeam(TeamChangeOf(other, kSpectator));
    module_->OnPlayerSpawn(events::PlayerSpawnEvent{other.slot});
    EXPECT_TRUE(Status().trainingPlayerReady);
    EXPECT_EQ(Binding().pawn, MovementServicesKey(human));
    // The handlers compare the slot with the training player's, so for somebody else neither kind
    // of check is even scheduled.
    EXPECT_EQ(Pending().availabilityRefresh, 0U);
    EXPECT_EQ(Pending().lifecycleAvailabilityRefresh, 0U);
    AdvanceMs(100);
    EXPECT_TRUE(ProgressSince(mark).empty());
}

TEST_F(NadesTrainingPlayerTest, AHumanWhoJoinsIsBoundTwoTicksLaterAndHisDisconnectUnbindsHim) {
    StartEmptyWithData(false);
    const players::PlayerRef human = JoinSpawned("Trainee", false);
    module_->OnClientPutInServer(players::IdentityOf(human), 0);
    Frame();
    EXPECT_FALSE(Binding().bound);
    Frame();
    EXPECT_TRUE(Binding().bound);
    EXPECT_TRUE(Status().trainingPlayerReady);
    EXPECT_EQ(Binding().pawn, MovementServicesKey(human));

    // A bot put in the server is no training player.
    const players::PlayerRef bot = JoinSpawned("Bot", true);
    module_->OnClientPutInServer(players::IdentityOf(bot), 1);
    EXPECT_EQ(Pending().lifecycleAvailabilityRefresh, 0U);

    // No frame follows: the callback itself has to clear the binding, the name and the input key.
    module_->OnClientDisconnected(players::IdentityOf(human), 0);
    EXPECT_FALSE(Binding().bound);
    EXPECT_FALSE(Status().trainingPlayerBound);
    EXPECT_FALSE(Status().trainingPlayerReady);
    EXPECT_FALSE(Status().inputBound);
    EXPECT_EQ(Status().trainingPlayerName, "");
    EXPECT_EQ(Binding().pawn, 0U);
    // The hotkeys' lookup resolves the training player afresh; once he has left the server too
    // there is nobody to bind.
    players_.EndSession(human.slot);
    // The bot is still on the server, and he is not taken in the human's place.
    EXPECT_FALSE(module_->FindBoundTrainingPlayer().has_value());
}

TEST_F(NadesTrainingPlayerTest, TheMarkerToggleNeedsLoadedLineups) {
    // The first three cases fail for different reasons but with the same sentence: no session, no
    // data, and data without a spot.
    const struct {
        const char* name;
        bool active;
        bool data;
        bool clusters;
        bool result;
        const char* error;
    } cases[] = {
        {"no session", false, false, false, false, "Nades grenade point data is not ready."},
        {"no data", true, false, false, false, "Nades grenade point data is not ready."},
        {"no lineups", true, true, false, false, "Nades grenade point data is not ready."},
        {"lineups", true, true, true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareModule();
        if (c.active) {
            StartSession();
        }
        if (c.data) {
            // A spot needs a lineup to get markers.
            std::vector<NadesCluster> clusters(c.clusters ? 1 : 0);
            for (NadesCluster& cluster : clusters) {
                cluster.items.emplace_back().type = "smoke";
            }
            Access::LoadClusters(*module_, clusters);
        }
        // Markers start hidden and their building is still due, so a toggle that works has to
        // change both.
        Access::Context(*module_).grenadeMarkersShown = false;
        Flags().clusterMarkersPending = true;
        // Both start at the opposite of what a refusal must leave: shown becomes false and the old
        // text is replaced. On success the text is emptied.
        bool shown = true;
        std::string error = "stale";
        // The player is left empty: the outcome here depends on the session and its lineups, not
        // on who asks.
        EXPECT_EQ(Access::ToggleGrenadePointMarkers(*module_, players::PlayerRef{}, shown, error),
                  c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(shown, c.result);
        EXPECT_EQ(Access::Context(*module_).grenadeMarkersShown, c.result);
        EXPECT_EQ(Flags().clusterMarkersPending, !c.result);
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
}

TEST_F(NadesTrainingPlayerTest, WithMarkersHiddenACheckClearsThemInsteadOfBuildingThem) {
    StartEmptyWithData(false);
    JoinSpawned("Trainee", false);
    // Hidden and due at once: the check has to settle the pending work without turning the markers
    // on.
    Access::Context(*module_).grenadeMarkersShown = false;
    Flags().clusterMarkersPending = true;
    Access::MutableStatus(*module_).markerStatus = "old";
    Access::RefreshPlayerAvailability(*module_, "test");
    EXPECT_FALSE(Flags().clusterMarkersPending);
    EXPECT_FALSE(Access::Context(*module_).grenadeMarkersShown);
    EXPECT_EQ(Status().markerStatus, "old") << "the module's own text stays";
    EXPECT_TRUE(Status().trainingPlayerReady);
}

TEST_F(NadesTrainingPlayerTest, AStopCancelsThePendingChecksAndTheNextSessionSchedulesAfresh) {
    StartEmptyWithData(true);
    const players::PlayerRef human = JoinSpawned("Trainee", false);
    SetTeam(human, kSpectator);
    Access::SchedulePlayerAvailabilityRefresh(*module_, "pending", human, 250);
    ASSERT_NE(Pending().availabilityRefresh, 0U);
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_EQ(Pending().availabilityRefresh, 0U);

    StartSession(8);
    MakeDataReady();
    // Taken after the start, which looks for a player by itself, so the one event below comes from
    // the scheduled check.
    const std::size_t mark = EventMark();
    Access::SchedulePlayerAvailabilityRefresh(*module_, "next", human, 0);
    Frame();
    EXPECT_EQ(ProgressSince(mark), Lines{kWaitingTeam});
}

}  // namespace
}  // namespace vorelix::nades::player_binding
