// The Sniper training player on the simulated server in the test process: the movement freeze
// and its restore (who is held, listed once, kept, warned about, dropped without a player
// service), the full setup's vitals, loadout and teleport to the scenario spawn, the training
// boundary (the path's, the scenario's, else a box at the spawn; a refused one reported and
// gone on from), the binding to the first human and its undoing when he reconnects, the record
// of what was prepared and the preservation check over it, and a weapon replacement that is
// no business of the training player's.
//
// The movement binding is the entry work's: until it is built the setup stops there, so the
// setup's own steps are checked for what they leave whichever way the binding answers, and the
// player stage as a whole is left to the integration of the preparation and entry work.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "training/services/training_boundary_service.h"
#include "unit/sniper/sniper_module_access.h"
#include "unit/sniper/sniper_module_sim_fixture.h"

namespace vorelix::sniper {
namespace {

using PlayerAccess = SniperModuleAccess;

// Drives the training player code of the Sniper module step by step through an access class, then
// reads the results back from simulated entity memory, the module's own state and the captured
// log. The freeze tests work on a module with no session started, while the setup, boundary,
// binding and weapon tests start one first. Joined players, the boundary service and the
// diagnostics come from the shared fixture, so the order of joining, killing and ending
// connections inside a test decides what the module sees. The two values here are what the move
// type field must hold while a player is held and once he is let go.
constexpr std::uint8_t kPlayerTestFrozenMoveType = 6;
constexpr std::uint8_t kPlayerTestWalkMoveType = 2;

class SniperPlayerTest : public SniperModuleSimTest {
  protected:
    // The order matters: the module goes first, while the boundary service it activates still
    // exists, and the boundary is reset before the base class tears down the player, entity and
    // teleport services that were handed to it.
    void TearDown() override {
        module_.reset();
        others_.boundary.Reset();
        SniperModuleSimTest::TearDown();
    }

    // A failed ASSERT here leaves only this helper, so the calling test would still run on without
    // a session. The number passed in is the training session's id, which the prepared player
    // record later carries.
    void StartSession(std::uint64_t session) {
        std::string error;
        ASSERT_TRUE(module_->Start(Payload(), true, session, error)) << error;
    }
    // Called by the test that needs working boundaries and not from a common setup, because the
    // refusal test depends on a service that was never prepared. The current thread's id is passed
    // along with the services.
    void PrepareBoundary() {
        others_.boundary.Prepare(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                                 players_, engineService_, lifecycle_, *entitySystem_,
                                 collisionRules_, teleport_, os::CurrentThreadId(),
                                 others_.diagnostics);
    }

    // Uses EXPECT because a function returning a value cannot use ASSERT. On failure the handle
    // stays -1 and comes back as 0xFFFFFFFF. The lookup goes through the player's connection, so
    // take the handle before ending that connection if the pawn is still to be read afterwards.
    std::uint32_t PawnOf(const players::PlayerRef& player) {
        std::int32_t pawn = -1;
        std::string error;
        EXPECT_TRUE(players_.GetPawnHandle(player, pawn, error)) << error;
        return static_cast<std::uint32_t>(pawn);
    }
    // Reads the entity's field itself, so it shows whether a write arrived, independently of the
    // module's list of frozen players.
    std::uint8_t MoveType(const players::PlayerRef& player) {
        return GetField<std::uint8_t>(PawnOf(player), "CBaseEntity", "m_MoveType");
    }
    // The helmet flag lives on a separate object that the pawn points to, so it has to be reached
    // through this pointer and not through a field of the pawn.
    void* ItemServices(const players::PlayerRef& player) {
        return Read<void*>(Memory(PawnOf(player)), "CBasePlayerPawn", "m_pItemServices");
    }
    void Kill(const players::PlayerRef& player) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    }
    // Keeps the order of the module's list, which the tests compare exactly, and checks on the way
    // that entries are stored with no user id (-1).
    std::vector<std::int32_t> FrozenSlots() const {
        std::vector<std::int32_t> slots;
        for (const players::PlayerIdentity& entry : PlayerAccess::FrozenPlayers(*module_)) {
            EXPECT_EQ(entry.userId, -1);
            slots.push_back(entry.slot);
        }
        return slots;
    }
    std::size_t LogSize() const { return log_.lines().size(); }
};

// ---- Freeze and restore ---------------------------------------------------------------------

TEST_F(SniperPlayerTest, FreezeHoldsOnlyLivingHumansAndNothingElseIsTouched) {
    const players::PlayerRef bot = JoinSpawned("Bot", true);
    const players::PlayerRef dead = JoinSpawned("Dead", false);
    Kill(dead);
    // Read after the kill, so the later comparison is against whatever death left in the field and
    // not against the value of a living player.
    const std::uint8_t bot_move = MoveType(bot);
    const std::uint8_t dead_move = MoveType(dead);
    const std::size_t log_before = LogSize();

    // The last case joins a slot nobody was given with a real connection id, so a matching session
    // alone must not be enough to get a player held.
    const struct {
        const char* name;
        players::PlayerRef player;
    } cases[] = {{"bot", bot}, {"dead", dead}, {"invalid slot", {70, dead.sessionId}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerAccess::FreezePlayer(*module_, c.player);
        // Checked after each call, so a wrongly listed player is reported under his own case name.
        EXPECT_TRUE(PlayerAccess::FrozenPlayers(*module_).empty());
    }
    EXPECT_EQ(MoveType(bot), bot_move);
    EXPECT_EQ(MoveType(dead), dead_move);
    // An unchanged line count shows that a refused freeze is also silent.
    EXPECT_EQ(LogSize(), log_before);
}

TEST_F(SniperPlayerTest, EachPlayerIsListedOnceAndTheKeptOneStaysFrozen) {
    const players::PlayerRef a = JoinSpawned("A", false);
    const players::PlayerRef b = JoinSpawned("B", false);
    // Restoring writes the walk type, so the checks below only show a return to the earlier state
    // if the player started from it.
    ASSERT_EQ(MoveType(a), kPlayerTestWalkMoveType);

    // Three calls must give two entries, in the order of the first freeze: the second call for A
    // adds nothing, and B follows him.
    PlayerAccess::FreezePlayer(*module_, a);
    PlayerAccess::FreezePlayer(*module_, a);
    PlayerAccess::FreezePlayer(*module_, b);
    EXPECT_EQ(FrozenSlots(), (std::vector<std::int32_t>{a.slot, b.slot}));
    EXPECT_EQ(MoveType(a), kPlayerTestFrozenMoveType);
    EXPECT_EQ(MoveType(b), kPlayerTestFrozenMoveType);

    // The round freeze's first step lets everyone go but the training player.
    PlayerAccess::RestorePlayers(*module_, "round-freeze", players::IdentityOf(a));
    // Being kept means both staying in the list and staying unwritten: A's field still holds 6
    // while B's is back at 2.
    EXPECT_EQ(FrozenSlots(), (std::vector<std::int32_t>{a.slot}));
    EXPECT_EQ(MoveType(a), kPlayerTestFrozenMoveType);
    EXPECT_EQ(MoveType(b), kPlayerTestWalkMoveType);

    // Without a player to keep, the restore covers whoever is still listed, which here is only A.
    PlayerAccess::RestorePlayers(*module_, "round-freeze-complete");
    EXPECT_TRUE(FrozenSlots().empty());
    EXPECT_EQ(MoveType(a), kPlayerTestWalkMoveType);

    // Nothing frozen: nothing written, nothing said.
    const std::size_t log_before = LogSize();
    PlayerAccess::RestorePlayers(*module_, "round-complete");
    EXPECT_EQ(LogSize(), log_before);
    // Both earlier restore reasons contain this text, so one search shows that neither successful
    // restore printed a line naming its reason.
    EXPECT_TRUE(LogWith("round-freeze").empty());
}

TEST_F(SniperPlayerTest, AFailedRestoreWriteIsAWarningAndTheListIsEmptied) {
    const players::PlayerRef a = JoinSpawned("A", false);
    const players::PlayerRef b = JoinSpawned("B", false);
    PlayerAccess::FreezePlayer(*module_, a);
    PlayerAccess::FreezePlayer(*module_, b);
    // B's connection ends while he is held: his writes fail, A's go through.
    const std::uint32_t b_pawn = PawnOf(b);
    // Ends only the connection. The pawn entity remains and can still be read through the handle
    // saved above.
    players_.EndSession(b.slot);

    // Every restore step's line printed, to see each write's result.
    others_.diagnostics.enabled = true;
    // With a threshold of 0 microseconds, no step is too quick to be printed.
    others_.diagnostics.slowThresholdUs = 0;
    PlayerAccess::RestorePlayers(*module_, "round-complete");
    // B leaves the list although his write failed, so a later restore will not try him again.
    EXPECT_TRUE(FrozenSlots().empty());
    EXPECT_EQ(MoveType(a), kPlayerTestWalkMoveType);
    // Read through the saved handle, since MoveType would look for the pawn through the connection
    // that has ended. The value is still the frozen one because the write never reached it.
    EXPECT_EQ(GetField<std::uint8_t>(b_pawn, "CBaseEntity", "m_MoveType"),
              kPlayerTestFrozenMoveType);
    const SniperSimLines moves = LogWith("round-freeze-restore.set-move-type");
    // An ASSERT, because the next checks index both lines. They come in list order, A's first and
    // B's second.
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_NE(moves[0].find("result=walk"), std::string::npos) << moves[0];
    EXPECT_NE(moves[1].find("result=warning"), std::string::npos) << moves[1];
    EXPECT_NE(moves[1].find("playerSlot=" + std::to_string(b.slot)), std::string::npos);
    // The warning event itself is a silent marker: its code names no failure.
    EXPECT_TRUE(LogWith("[VORELIX] Sniper round-freeze-restore").empty());
}

TEST_F(SniperPlayerTest, ARestoreWithoutPlayerServiceDropsTheListUnwritten) {
    const players::PlayerRef a = JoinSpawned("A", false);
    PlayerAccess::FreezePlayer(*module_, a);
    // Makes sure there is something to drop, or the empty list below would prove nothing.
    ASSERT_EQ(FrozenSlots().size(), 1u);
    const std::size_t log_before = LogSize();

    // Takes the service away from the module only. The fixture's own player service keeps working,
    // which is why A's move type can still be read below.
    PlayerAccess::UnbindPlayerService(*module_);
    PlayerAccess::RestorePlayers(*module_, "round-complete");
    EXPECT_TRUE(FrozenSlots().empty());
    // With no service to write through, A keeps the frozen type even though he is no longer
    // listed.
    EXPECT_EQ(MoveType(a), kPlayerTestFrozenMoveType);
    EXPECT_EQ(LogSize(), log_before);
}

// ---- Setup ----------------------------------------------------------------------------------

TEST_F(SniperPlayerTest, TheSetupArmsThePlayerAndAScenarioChangeTakesHimToTheSpawn) {
    StartSession(10);
    const players::PlayerRef a = JoinSpawned("A", false);
    const std::uint32_t pawn = PawnOf(a);
    // Health 37, armor 0 and no helmet all differ from the expected 100, 100 and 1, so those
    // values can only come from the setup.
    SetField<std::int32_t>(pawn, "CBaseEntity", "m_iHealth", 37);
    SetField<std::int32_t>(pawn, "CCSPlayerPawn", "m_ArmorValue", 0);
    Write<std::uint8_t>(ItemServices(a), "CCSPlayer_ItemServices", "m_bHasHelmet", 0);
    // A copy, so moving the spawn changes what is passed to the setup and leaves the module's
    // active scenario as it was.
    content::SniperScenario scenario = PlayerAccess::ActiveScenario(*module_);
    scenario.playerSpawn.position = {100.0F, 200.0F, 30.0F};
    scenario.playerSpawn.angles = {0.0F, 90.0F, 0.0F};

    std::string error;
    const bool ready =
        PlayerAccess::PrepareTrainingPlayer(*module_, players::IdentityOf(a), scenario,
                                            PlayerAccess::ActivePath(*module_), true, error);

    EXPECT_EQ(GetField<std::int32_t>(pawn, "CBaseEntity", "m_iHealth"), 100);
    EXPECT_EQ(GetField<std::int32_t>(pawn, "CCSPlayerPawn", "m_ArmorValue"), 100);
    EXPECT_EQ(Read<std::uint8_t>(ItemServices(a), "CCSPlayer_ItemServices", "m_bHasHelmet"), 1);
    // The whole list is compared, so a weapon left over from the spawn would fail here just as a
    // missing one would.
    EXPECT_EQ(Weapons(a), (std::vector<std::string>{"weapon_awp", "weapon_knife"}));
    players::PlayerVector position{};
    std::string read_error;
    ASSERT_TRUE(players_.GetPosition(a, position, read_error)) << read_error;
    // Exact comparison works because 100, 200 and 30 have exact float forms, and three different
    // numbers would reveal swapped axes.
    EXPECT_EQ(position, (players::PlayerVector{100.0F, 200.0F, 30.0F}));
    // The teleport holds him; a setup that then fails at the movement binding lets him go.
    EXPECT_EQ(module_->State().playerReady, ready);
    // Held and listed must agree in either outcome: a ready player has type 6 and an entry, while
    // a failed setup leaves him walking, with no entry and an error text.
    if (ready) {
        EXPECT_EQ(MoveType(a), kPlayerTestFrozenMoveType);
        EXPECT_EQ(FrozenSlots(), (std::vector<std::int32_t>{a.slot}));
    } else {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(MoveType(a), kPlayerTestWalkMoveType);
        EXPECT_TRUE(FrozenSlots().empty());
    }
}

TEST_F(SniperPlayerTest, TheSetupRefusesABotOrADeadPlayerBeforeTouchingHim) {
    StartSession(11);
    const players::PlayerRef bot = JoinSpawned("Bot", true);
    const players::PlayerRef dead = JoinSpawned("Dead", false);
    Kill(dead);
    for (const players::PlayerRef& player : {bot, dead}) {
        // Declared inside the loop, so the dead player's check cannot pass on the text left by the
        // bot's refusal.
        std::string error;
        EXPECT_FALSE(PlayerAccess::PrepareTrainingPlayer(
            *module_, players::IdentityOf(player), PlayerAccess::ActiveScenario(*module_),
            PlayerAccess::ActivePath(*module_), true, error));
        EXPECT_FALSE(error.empty());
    }
    // The counter is still 0, so a refused player is turned away before the attempt counts as a
    // preparation.
    EXPECT_EQ(module_->State().playerPreparations, 0u);
    EXPECT_FALSE(module_->State().playerReady);
}

// ---- Boundary -------------------------------------------------------------------------------

TEST_F(SniperPlayerTest, ThePathsBoundaryWinsOverTheScenariosElseABoxAtTheSpawn) {
    StartSession(20);
    PrepareBoundary();
    const players::PlayerRef a = JoinSpawned("A", false);
    // The rings differ in size, four points here and three for the path, so the beam count tells
    // them apart as well as the coordinates.
    const training::TrainingPointList scenario_ring = {
        {0.0F, 0.0F, 0.0F}, {100.0F, 0.0F, 0.0F}, {100.0F, 100.0F, 0.0F}, {0.0F, 100.0F, 0.0F}};
    const training::TrainingPointList path_ring = {
        {0.0F, 0.0F, 0.0F}, {200.0F, 0.0F, 0.0F}, {200.0F, 200.0F, 0.0F}};

    const struct {
        const char* name;
        bool scenarioBoundary;
        bool pathBoundary;
        training::TrainingBoundaryKind kind;
        const training::TrainingPointList* points;
    } cases[] = {
        {"both", true, true, training::TrainingBoundaryKind::kPolygon, &path_ring},
        {"scenario", true, false, training::TrainingBoundaryKind::kPolygon, &scenario_ring},
        {"neither", false, false, training::TrainingBoundaryKind::kBox, nullptr},
    };
    // The passes share one session and nothing is cleared between them, so each also shows that a
    // new activation replaces the shape the same owner had before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        content::SniperScenario scenario = PlayerAccess::ActiveScenario(*module_);
        scenario.playerSpawn.position = {300.0F, -40.0F, 12.0F};
        content::SniperPath path = PlayerAccess::ActivePath(*module_);
        // Only the boundaries a case asks for are added. The "scenario" and "neither" cases
        // therefore rely on the started path, and the last one also on the started scenario,
        // having no boundary of its own.
        if (c.scenarioBoundary) {
            scenario.boundary = scenario_ring;
        }
        if (c.pathBoundary) {
            path.boundary = path_ring;
        }
        PlayerAccess::ActivatePathBoundary(*module_, players::IdentityOf(a), scenario, path);
        const training::TrainingBoundaryEntry* entry = others_.boundary.FindEntry("SniperTraining");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->kind, c.kind);
        if (c.points != nullptr) {
            EXPECT_EQ(entry->points, *c.points);
            // One beam per edge, including the one that closes the ring: three points give three
            // beams and four give four.
            EXPECT_EQ(entry->beams.size(), c.points->size());
        } else {
            // The box is centred on the spawn, so with a half extent of 50 it runs from 250 to 350
            // in x and from -90 to 10 in y.
            EXPECT_EQ(entry->center, (training::TrainingPoint{300.0F, -40.0F, 12.0F}));
            EXPECT_EQ(entry->halfExtent, 50.0F);
            EXPECT_EQ(entry->beams.size(), 4u);
            EXPECT_EQ(entry->blockers.size(), 4u);
        }
        EXPECT_EQ(entry->style.inset, 1.0F);
        EXPECT_EQ(entry->style.lookAheadTicks, 2);
    }
    // Counted over the three activations together, so none of them may have been refused.
    EXPECT_EQ(others_.boundary.InputFallbacks(), 0u);
    EXPECT_TRUE(LogWith("input fallback").empty());
}

TEST_F(SniperPlayerTest, ARefusedBoundaryIsReportedAndCounted) {
    StartSession(21);
    const players::PlayerRef a = JoinSpawned("A", false);
    // Never prepared: the service refuses every activation.
    PlayerAccess::ActivatePathBoundary(*module_, players::IdentityOf(a),
                                       PlayerAccess::ActiveScenario(*module_),
                                       PlayerAccess::ActivePath(*module_));
    // The activation gives the caller no result to check here, so the counter and the log line are
    // what show the refusal.
    EXPECT_EQ(others_.boundary.InputFallbacks(), 1u);
    EXPECT_EQ(LogWith("[VORELIX] training boundary input fallback unavailable"),
              (SniperSimLines{"[VORELIX] training boundary input fallback unavailable "
                              "owner=SniperTraining reason=" +
                              others_.boundary.LastError() + "\n"}));
    // Needed because the expected line is built from this same text: an empty reason would match
    // itself above and go unnoticed.
    EXPECT_FALSE(others_.boundary.LastError().empty());
}

// ---- Binding, record and preservation ---------------------------------------------------------

TEST_F(SniperPlayerTest, TheFirstHumanIsBoundAndAReconnectUnbindsHim) {
    StartSession(30);
    // The bot joins before the human, so picking simply the first player to join would fail the
    // slot check below.
    JoinSpawned("Bot", true);
    const players::PlayerRef a = JoinSpawned("A", false);
    players::PlayerIdentity out;
    std::string error;
    ASSERT_TRUE(PlayerAccess::ResolveTrainingPlayer(*module_, out, error)) << error;
    EXPECT_EQ(out.slot, a.slot);
    EXPECT_EQ(out.sessionId, a.sessionId);
    // The resolved identity carries the real user id, while the published copy checked below has
    // -1 in its place.
    EXPECT_EQ(out.userId, players_.GetUserId(a));
    EXPECT_TRUE(module_->State().playerBound);
    EXPECT_EQ(module_->State().publishedPlayer.slot, a.slot);
    EXPECT_EQ(module_->State().publishedPlayer.userId, -1);
    EXPECT_EQ(module_->State().publishedPlayerName, "A");
    // Gives the reconnect something to clear, so that the missing record at the end means it was
    // removed.
    PlayerAccess::RecordPreparedPlayerState(*module_, out);
    ASSERT_TRUE(PlayerAccess::PreparedPlayer(*module_).has_value());

    // A new connection in the same slot is another player: the old binding and its record go.
    players_.EndSession(a.slot);
    // Slot and Steam id are the same as before and only the connection id is new, so that id alone
    // must be what marks him as another player.
    const std::uint64_t again =
        players_.BeginSession(a.slot, engine_->Server().Client(a.slot)->steamId, false);
    ASSERT_NE(again, a.sessionId);
    ASSERT_TRUE(PlayerAccess::ResolveTrainingPlayer(*module_, out, error)) << error;
    EXPECT_EQ(out.slot, a.slot);
    EXPECT_EQ(out.sessionId, again);
    EXPECT_EQ(module_->State().publishedPlayer.sessionId, again);
    EXPECT_FALSE(module_->State().playerReady);
    EXPECT_FALSE(PlayerAccess::PreparedPlayer(*module_).has_value());
}

TEST_F(SniperPlayerTest, APlayerIsPreservedOnlyOnHisRecordedPawnAndScenario) {
    StartSession(40);
    const players::PlayerRef a = JoinSpawned("A", false);
    const players::PlayerIdentity player = players::IdentityOf(a);
    const content::SniperScenario& active = PlayerAccess::ActiveScenario(*module_);
    // Set before the first check, so that the missing record is what makes the player not
    // preservable.
    PlayerAccess::SetInputBound(*module_, true);
    EXPECT_FALSE(PlayerAccess::CanPreserveTrainingPlayer(*module_, player, active));

    PlayerAccess::RecordPreparedPlayerState(*module_, player);
    ASSERT_TRUE(PlayerAccess::PreparedPlayer(*module_).has_value());
    const PreparedTrainingPlayerState& record = *PlayerAccess::PreparedPlayer(*module_);
    // This is the training session's number given at the start, not the id of the player's
    // connection.
    EXPECT_EQ(record.sessionId, 40u);
    EXPECT_EQ(record.player.userId, -1);
    EXPECT_EQ(record.scenarioId, active.id);
    EXPECT_EQ(record.pathId, PlayerAccess::ActivePath(*module_).id);
    EXPECT_TRUE(PlayerAccess::CanPreserveTrainingPlayer(*module_, player, active));

    content::SniperScenario other = active;
    std::transform(other.id.begin(), other.id.end(), other.id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_TRUE(PlayerAccess::CanPreserveTrainingPlayer(*module_, player, other))
        << "ids compare without case";
    // Added to the upper-case copy, which was just accepted, so the refusal comes from the suffix
    // and not from the letter case.
    other.id += "-2";
    EXPECT_FALSE(PlayerAccess::CanPreserveTrainingPlayer(*module_, player, other));

    PlayerAccess::SetInputBound(*module_, false);
    EXPECT_FALSE(PlayerAccess::CanPreserveTrainingPlayer(*module_, player, active));
    // Bound again so that the death that follows is the only reason left for the last refusal.
    PlayerAccess::SetInputBound(*module_, true);
    Kill(a);
    EXPECT_FALSE(PlayerAccess::CanPreserveTrainingPlayer(*module_, player, active));
}

TEST_F(SniperPlayerTest, AWeaponReplacementForAnyoneButTheTrainingPlayerChangesNothing) {
    StartSession(50);
    const players::PlayerRef a = JoinSpawned("A", false);
    const players::PlayerRef b = JoinSpawned("B", false);
    const players::PlayerRef bot = JoinSpawned("Bot", true);
    players::PlayerIdentity out;
    std::string error;
    // Binds A, the first human to join, which makes B and the bot outsiders for the calls below.
    ASSERT_TRUE(PlayerAccess::ResolveTrainingPlayer(*module_, out, error)) << error;
    ASSERT_EQ(out.slot, a.slot);
    const std::vector<std::string> b_weapons = Weapons(b);
    const std::vector<std::string> bot_weapons = Weapons(bot);

    for (const players::PlayerRef& other : {b, bot}) {
        // Old text is put in first, so the check below shows that the call clears the error and
        // does not merely leave it alone.
        error = "stale";
        // Success is the expected answer although nothing is replaced: a player who is not the
        // training player is no failure to the caller.
        EXPECT_TRUE(PlayerAccess::ReplaceSlotWeapon(*module_, players::IdentityOf(other),
                                                    training::WeaponSlot::kKnife, error));
        EXPECT_EQ(error, "");
    }
    EXPECT_EQ(Weapons(b), b_weapons);
    EXPECT_EQ(Weapons(bot), bot_weapons);
}

}  // namespace
}  // namespace vorelix::sniper
