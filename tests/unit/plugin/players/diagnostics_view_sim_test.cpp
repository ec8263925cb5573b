// The diagnostics view's players slots over the PlayerService on the simulated engine: the
// enumerations' counts, each listed player's columns with what could not be read left out, and
// nothing answered (or changed) while the service is not ready.

#include <gtest/gtest.h>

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

class DiagnosticsViewSimTest : public PluginPlayersSimTest {
  protected:
    CapabilityList capabilities_;
    DiagnosticsView view_{capabilities_, players_};
};

PlayersSnapshot FilledPlayers() {
    return PlayersSnapshot{true, 7, 7, 7, 7};
}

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
    EXPECT_EQ(snapshot.listed, 4);
    EXPECT_EQ(snapshot.bots, 1);
    EXPECT_EQ(snapshot.alive, 2);
    EXPECT_EQ(snapshot.firstHuman, alice);

    Leave(alice);
    Leave(bob);
    snapshot = FilledPlayers();
    ASSERT_TRUE(view_.GetPlayers(&snapshot));
    EXPECT_EQ(snapshot.listed, 2);
    EXPECT_EQ(snapshot.bots, 1);
    EXPECT_EQ(snapshot.alive, 1);
    EXPECT_EQ(snapshot.firstHuman, -1);
}

TEST_F(DiagnosticsViewSimTest, EachListedPlayerShowsWhatCouldBeReadAndChangesNothing) {
    const SimPlayer pawnless = AddPlayer(40, {.pawn = false});
    const std::int32_t bot = Join("bot", true);
    Spawn(bot, 2);
    const std::int32_t alice = Join("alice");
    Spawn(alice, 3);
    ASSERT_TRUE(engine_->ServerSideClients().SetAuthenticated(SteamIdOf(alice), true));
    players_.RefreshAuthValidation(alice);
    const std::int32_t bob = Join("bob");
    Kill(bot);
    Spawn(bot, 2);

    std::vector<PlayerSession> sessionsBefore;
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
    constexpr std::uint8_t kAll = kPlayerTeamKnown | kPlayerAliveKnown | kPlayerNameKnown;
    const Case cases[] = {
        // No engine client: no user id and no name; no Pawn: no team, and not alive.
        {40, -1, false, false, 0, false, kPlayerAliveKnown, ""},
        {bot, UserIdOf(bot), true, false, 2, true, kAll, "bot"},
        {alice, UserIdOf(alice), false, true, 3, true, kAll, "alice"},
        {bob, UserIdOf(bob), false, false, 0, false, kAll, "bob"},
    };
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
    EXPECT_EQ(players_.ActiveSlots(), activeBefore);
}

TEST_F(DiagnosticsViewSimTest, NamesFillTheFieldUpTo127BytesAndALongerOneIsUnknown) {
    const std::int32_t slot = Join("alice");
    const std::string longest(127, 'n');
    ASSERT_TRUE(engine_->ServerSideClients().Rename(slot, longest));
    PlayerSnapshot player = FilledPlayer();
    ASSERT_TRUE(view_.GetPlayer(0, &player));
    EXPECT_NE(player.known & kPlayerNameKnown, 0);
    EXPECT_EQ(std::string(player.name), longest);
    EXPECT_EQ(player.name[127], '\0');

    ASSERT_TRUE(engine_->ServerSideClients().Rename(slot, longest + "n"));
    player = FilledPlayer();
    ASSERT_TRUE(view_.GetPlayer(0, &player));
    EXPECT_EQ(player.known & kPlayerNameKnown, 0);
    EXPECT_STREQ(player.name, "");
}

TEST_F(DiagnosticsViewSimTest, ANotReadyServiceAnswersNothingAndTouchesNoField) {
    Join("alice");
    struct Case {
        const char* what;
        bool otherThread;
    };
    const Case cases[] = {{"another thread", true}, {"after Shutdown", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.otherThread) {
            players_.Shutdown();
        }
        PlayersSnapshot snapshot = FilledPlayers();
        PlayerSnapshot player = FilledPlayer();
        bool listed = true;
        bool found = true;
        const auto ask = [&] {
            listed = view_.GetPlayers(&snapshot);
            found = view_.GetPlayer(0, &player);
        };
        if (c.otherThread) {
            std::thread(ask).join();
        } else {
            ask();
        }
        EXPECT_FALSE(listed);
        EXPECT_FALSE(snapshot.ready);
        EXPECT_EQ(snapshot.listed, 7);
        EXPECT_EQ(snapshot.firstHuman, 7);
        EXPECT_FALSE(found);
        EXPECT_EQ(player.slot, 99);
        EXPECT_STREQ(player.name, "untouched");
    }
    EXPECT_FALSE(view_.GetPlayers(nullptr));
}

}  // namespace
}  // namespace vorelix::plugin
