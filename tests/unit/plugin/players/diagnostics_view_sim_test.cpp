// The diagnostics view's players slots over the PlayerService on the simulated engine: the
// enumerations' counts, each listed player's columns with what could not be read left out, its
// state read through the service, and nothing answered (or changed) while the service is not
// ready.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plugin/status/capability_list.h"
#include "plugin/status/diagnostics_view.h"
#include "unit/plugin/players/plugin_players_fixture.h"

namespace vorelix::plugin {
namespace {

using players::PlayerSession;
using players::sim_fixture::SimPlayer;
using testing::PluginPlayersSimTest;

// Each test sets up the simulated game through the base fixture's helpers, asks view_ for a
// snapshot and compares it with what the engine or players_ holds. The view is built over the same
// players_ the helpers act on, so a Join or Leave shows in the next answer with no further step.
// Members are initialised in the order they are declared, so view_ has to stay below the four
// objects its initialiser names.
class DiagnosticsViewSimTest : public PluginPlayersSimTest {
  protected:
    CapabilityList capabilities_;
    training::TrainingCoordinator coordinator_;
    training::TrainingEventPublisher publisher_;
    training::TrainingModuleRegistry modules_;
    DiagnosticsView view_{capabilities_, players_, {coordinator_, publisher_, modules_}};
};

// Marker values: no test here expects a count of 7, so a 7 left after a call means the field was
// not written. ready starts as true because a refused call has to turn it off.
PlayersSnapshot FilledPlayers() {
    return PlayersSnapshot{true, 7, 7, 7, 7};
}

// Slot 99 and the name "untouched" belong to no player in these tests. A successful call has to
// replace them and a refused one has to leave them.
PlayerSnapshot FilledPlayer() {
    PlayerSnapshot player{};
    player.slot = 99;
    player.sessionId = 99;
    std::strcpy(player.name, "untouched");
    return player;
}

TEST_F(DiagnosticsViewSimTest, CountsEachEnumerationAndNamesTheFirstValidHuman) {
    AddPlayer(40, {.pawn = false});  // a human without a Pawn is not a valid one
    const std::int32_t bot = Join("bot", true);
    Spawn(bot, 2);
    const std::int32_t alice = Join("alice");
    Spawn(alice, 3);
    const std::int32_t bob = Join("bob");  // unassigned, dead

    PlayersSnapshot snapshot = FilledPlayers();
    ASSERT_TRUE(view_.GetPlayers(&snapshot));
    EXPECT_TRUE(snapshot.ready);
    // Slot 40, the bot, alice and bob each hold a session, so all four are listed. Only the bot
    // and alice were spawned with a Pawn, which gives two alive. Alice comes before bob as the
    // first human because slot 40 is passed over.
    EXPECT_EQ(snapshot.listed, 4);
    EXPECT_EQ(snapshot.bots, 1);
    EXPECT_EQ(snapshot.alive, 2);
    EXPECT_EQ(snapshot.firstHuman, alice);

    Leave(alice);
    Leave(bob);
    // The markers are put back so the second answer cannot pass on values left from the first.
    snapshot = FilledPlayers();
    ASSERT_TRUE(view_.GetPlayers(&snapshot));
    EXPECT_EQ(snapshot.listed, 2);
    EXPECT_EQ(snapshot.bots, 1);
    EXPECT_EQ(snapshot.alive, 1);
    // Slot 40 and the bot remain: one is a human without a Pawn and the other is no human, so the
    // answer is -1 and not a slot.
    EXPECT_EQ(snapshot.firstHuman, -1);
}

TEST_F(DiagnosticsViewSimTest, EachListedPlayerShowsWhatCouldBeReadAndChangesNothing) {
    const SimPlayer pawnless = AddPlayer(40, {.pawn = false});
    const std::int32_t bot = Join("bot", true);
    Spawn(bot, 2);
    const std::int32_t alice = Join("alice");
    Spawn(alice, 3);
    // The engine's client is marked first and the service refreshed after it, which makes alice
    // the one row that expects a validated login.
    ASSERT_TRUE(engine_->ServerSideClients().SetAuthenticated(SteamIdOf(alice), true));
    players_.RefreshAuthValidation(alice);
    const std::int32_t bob = Join("bob");
    // The bot dies and spawns again on the same team, so its row checks that alive is the present
    // state and not a leftover of the death.
    Kill(bot);
    Spawn(bot, 2);

    std::vector<PlayerSession> sessionsBefore;
    // GetSession gives a pointer into the service. The sessions are copied here, since a kept
    // pointer would later compare the session with itself.
    for (std::int32_t slot : {40, bot, alice, bob}) {
        sessionsBefore.push_back(*players_.GetSession(slot));
    }
    const auto activeBefore = players_.ActiveSlots();

    struct Case {
        std::int32_t slot;
        std::int32_t userId;
        bool bot;
        bool auth;
        std::uint8_t team;
        bool alive;
        std::uint8_t known;
        const char* name;
    };
    // Which columns were really read. Slot 40 and bob both show team 0, but only bob has the team
    // bit: his 0 was read, while that of slot 40 stands for nothing read. Both have the alive bit,
    // so "not alive" is a real answer even without a Pawn.
    constexpr std::uint8_t kAll = kPlayerTeamKnown | kPlayerAliveKnown | kPlayerNameKnown;
    const Case cases[] = {
        // No engine client: no user id and no name; no Pawn: no team, and not alive.
        {40, -1, false, false, 0, false, kPlayerAliveKnown, ""},
        {bot, UserIdOf(bot), true, false, 2, true, kAll, "bot"},
        {alice, UserIdOf(alice), false, true, 3, true, kAll, "alice"},
        {bob, UserIdOf(bob), false, false, 0, false, kAll, "bob"},
    };
    // The index counts listed players and is not a slot: index 0 is slot 40 here. The rows
    // therefore have to stay in the order in which the players were added above.
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.slot);
        PlayerSnapshot player = FilledPlayer();
        ASSERT_TRUE(view_.GetPlayer(index, &player));
        EXPECT_EQ(player.slot, c.slot);
        EXPECT_EQ(player.userId, c.userId);
        EXPECT_EQ(player.sessionId, players_.GetSession(c.slot)->sessionId);
        EXPECT_EQ(player.bot, c.bot);
        EXPECT_EQ(player.authValidated, c.auth);
        EXPECT_EQ(player.team, c.team);
        EXPECT_EQ(player.alive, c.alive);
        EXPECT_EQ(player.known, c.known);
        EXPECT_STREQ(player.name, c.name);
    }
    EXPECT_EQ(pawnless.ref.sessionId, players_.GetSession(40)->sessionId);

    // Four players are listed, so index 4 is the first one past the end. It is refused without
    // touching the output, and a null output is refused even for a valid index.
    PlayerSnapshot past = FilledPlayer();
    EXPECT_FALSE(view_.GetPlayer(std::size(cases), &past));
    EXPECT_STREQ(past.name, "untouched");
    EXPECT_FALSE(view_.GetPlayer(0, nullptr));

    std::size_t i = 0;
    for (std::int32_t slot : {40, bot, alice, bob}) {
        const PlayerSession& before = sessionsBefore[i++];
        const PlayerSession* after = players_.GetSession(slot);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->sessionId, before.sessionId);
        EXPECT_EQ(after->userId, before.userId);
        EXPECT_EQ(after->authValidated, before.authValidated);
    }
    // The sessions are compared field by field above; this covers the enumeration, whose members
    // and order must also be as before.
    EXPECT_EQ(players_.ActiveSlots(), activeBefore);
}

TEST_F(DiagnosticsViewSimTest, NamesFillTheFieldUpTo127BytesAndALongerOneIsUnknown) {
    const std::int32_t slot = Join("alice");
    // 127 characters fill name[0] to name[126] and leave name[127] for the terminator, the longest
    // name that still fits.
    const std::string longest(127, 'n');
    ASSERT_TRUE(engine_->ServerSideClients().Rename(slot, longest));
    PlayerSnapshot player = FilledPlayer();
    ASSERT_TRUE(view_.GetPlayer(0, &player));
    EXPECT_NE(player.known & kPlayerNameKnown, 0);
    EXPECT_EQ(std::string(player.name), longest);
    EXPECT_EQ(player.name[127], '\0');

    // One byte more, 128, leaves no room for the terminator. The name is then not cut short: the
    // bit is off and the text empty, while the call still succeeds because the other columns are
    // usable.
    ASSERT_TRUE(engine_->ServerSideClients().Rename(slot, longest + "n"));
    player = FilledPlayer();
    ASSERT_TRUE(view_.GetPlayer(0, &player));
    EXPECT_EQ(player.known & kPlayerNameKnown, 0);
    EXPECT_STREQ(player.name, "");
}

// Each state read on its own, through the service, on what the simulated game holds: a living
// player moved, turned, moving, crouched and armed shows all but an observer; a spectator its
// observer pawn's place and its observer mode, but no weapon in hand; a player without a Pawn
// nothing. Reading notifies no field and changes no byte of the pawns.
TEST_F(DiagnosticsViewSimTest, EachPlayersStateShowsWhatEachReadGaveAndChangesNothing) {
    using Vec = std::array<float, 3>;
    AddPlayer(40, {.pawn = false});
    const std::int32_t alice = Join("alice");
    Spawn(alice, 3);
    const std::int32_t bob = Join("bob");
    std::string error;
    sim::server::SimServer& server = engine_->Server();
    // Only alice is given angles. Bob is placed with a null pointer for them, and his row expects
    // a view of all zeros.
    const Vec turned{10.0F, 90.0F, 0.0F};
    ASSERT_TRUE(server.SetPosition(alice, {128.0F, -64.5F, 32.0F}, &turned, error)) << error;
    const std::uint32_t alicePawn = server.Players().Entities(alice).pawn;
    ASSERT_NE(server.Weapons().Give(alicePawn, "weapon_ak47"), sdk::kInvalidEntityHandle);
    SetField<Vec>(alicePawn, "CBaseEntity", "m_vecAbsVelocity", {250.0F, 0.0F, -8.0F});
    const players::PlayerIdentity aliceIdentity{alice, -1, players_.GetSession(alice)->sessionId};
    ASSERT_TRUE(players_.SetCrouchState(aliceIdentity, true, error)) << error;
    ASSERT_TRUE(server.SetTeam(bob, 1, error)) << error;
    ASSERT_TRUE(server.SetPosition(bob, {1.0F, 2.0F, 3.0F}, nullptr, error)) << error;
    const players::PlayerRef bobRef{bob, players_.GetSession(bob)->sessionId};
    ASSERT_TRUE(players_.SetObserverView(bobRef, players::ObserverMode::kChase,
                                         static_cast<std::int32_t>(alicePawn), error))
        << error;

    // The set-up above goes through writes that may have been recorded. Clearing them last, just
    // before the reads, lets the empty list checked at the end speak for the reads alone.
    engine_->NetworkState().Clear();
    const std::uint32_t pawns[] = {alicePawn, server.Players().Entities(bob).observerPawn};
    // Each pawn's own class: the observer's is the smaller pawn base.
    const std::int32_t pawnBytes[] = {table_.FindClass("CCSPlayerPawn")->size,
                                      table_.FindClass("CCSPlayerPawnBase")->size};
    // A byte copy of both pawns, each taken with the size of its own class so that the copy of the
    // smaller observer pawn stays within its object.
    std::vector<std::vector<std::uint8_t>> before;
    for (std::size_t i = 0; i < std::size(pawns); ++i) {
        before.emplace_back(Memory(pawns[i]), Memory(pawns[i]) + pawnBytes[i]);
    }

    // The three bits alice and bob share. Alice adds crouch and weapon, bob adds crouch and
    // observer, and slot 40 has none at all.
    constexpr std::uint8_t kPlace = kStatePositionKnown | kStateViewKnown | kStateVelocityKnown;
    const struct {
        std::int32_t slot;
        std::uint8_t known;
        Vec position;
        Vec view;
        Vec velocity;
        bool crouched;
        const char* weapon;
        std::uint8_t observerMode;
        std::int32_t observerTarget;
    } cases[] = {
        {40, 0, {}, {}, {}, false, "", 0, -1},
        {alice,
         kPlace | kStateCrouchKnown | kStateWeaponKnown,
         {128.0F, -64.5F, 32.0F},
         turned,
         {250.0F, 0.0F, -8.0F},
         true,
         "weapon_ak47",
         0,
         -1},
        // Chasing alice; the dead player pawn behind the observer is not crouched.
        {bob,
         kPlace | kStateCrouchKnown | kStateObserverKnown,
         {1.0F, 2.0F, 3.0F},
         {},
         {},
         false,
         "",
         3,
         static_cast<std::int32_t>(alicePawn)},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.slot);
        PlayerStateSnapshot state{};
        state.slot = 99;
        // The call succeeds for slot 40 too, although its mask is 0: a listed player with nothing
        // readable is still an answer, and known tells which fields count.
        ASSERT_TRUE(view_.GetPlayerState(index, &state));
        EXPECT_EQ(state.slot, c.slot);
        EXPECT_EQ(state.known, c.known);
        // The snapshot holds plain arrays, which would compare as pointers. Turning them into
        // std::array compares the values, and exact equality works because the numbers written
        // come back without arithmetic.
        EXPECT_EQ(Vec(std::to_array(state.position)), c.position);
        EXPECT_EQ(Vec(std::to_array(state.viewAngles)), c.view);
        EXPECT_EQ(Vec(std::to_array(state.velocity)), c.velocity);
        EXPECT_EQ(state.crouched, c.crouched);
        EXPECT_STREQ(state.weapon, c.weapon);
        EXPECT_EQ(state.observerMode, c.observerMode);
        EXPECT_EQ(state.observerTarget, c.observerTarget);
    }
    PlayerStateSnapshot past{};
    past.slot = 99;
    EXPECT_FALSE(view_.GetPlayerState(std::size(cases), &past));
    EXPECT_EQ(past.slot, 99);
    EXPECT_FALSE(view_.GetPlayerState(0, nullptr));

    // A field written back with its old value would pass the byte comparison below but could still
    // notify, so both checks are needed.
    EXPECT_TRUE(engine_->NetworkState().Calls().empty());
    for (std::size_t i = 0; i < std::size(pawns); ++i) {
        EXPECT_EQ(std::vector<std::uint8_t>(Memory(pawns[i]), Memory(pawns[i]) + pawnBytes[i]),
                  before[i])
            << i;
    }
}

TEST_F(DiagnosticsViewSimTest, ANotReadyServiceAnswersNothingAndTouchesNoField) {
    Join("alice");
    struct Case {
        const char* what;
        bool otherThread;
    };
    // The order matters: Shutdown lasts for the rest of the test, so its row has to be last. The
    // first row needs a running service, to show that the calling thread alone is enough for a
    // refusal.
    const Case cases[] = {{"another thread", true}, {"after Shutdown", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.otherThread) {
            players_.Shutdown();
        }
        PlayersSnapshot snapshot = FilledPlayers();
        PlayerSnapshot player = FilledPlayer();
        PlayerStateSnapshot state{};
        state.slot = 99;
        // The results start as true, so a false below proves that the call ran and refused.
        bool listed = true;
        bool found = true;
        bool stated = true;
        const auto ask = [&] {
            listed = view_.GetPlayers(&snapshot);
            found = view_.GetPlayer(0, &player);
            stated = view_.GetPlayerState(0, &state);
        };
        if (c.otherThread) {
            // The join comes before any result is read, so the locals written by the other thread
            // are complete and not shared at the time of the checks.
            std::thread(ask).join();
        } else {
            ask();
        }
        EXPECT_FALSE(listed);
        // ready is the one field a refused GetPlayers writes. The counts keep their 7, so a caller
        // must look at ready or the return value before using them.
        EXPECT_FALSE(snapshot.ready);
        EXPECT_EQ(snapshot.listed, 7);
        EXPECT_EQ(snapshot.firstHuman, 7);
        EXPECT_FALSE(found);
        EXPECT_EQ(player.slot, 99);
        EXPECT_STREQ(player.name, "untouched");
        EXPECT_FALSE(stated);
        EXPECT_EQ(state.slot, 99);
    }
    EXPECT_FALSE(view_.GetPlayers(nullptr));
}

}  // namespace
}  // namespace vorelix::plugin
