// The PlayerService's sessions against the simulated engine's clients: user ids bound at
// put-in-server, identities read afresh, game events' player ids, the engine's authentication
// and Steam's ticket responses through steam_api64's callback registry, and names through the
// engine's server-side clients.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "players/player_service.h"
#include "sdk/steam_api.h"
#include "sim/engine/sim_engine.h"
#include "unit/players/sim/player_sim_fixture.h"

namespace vorelix::players {
namespace {

using namespace sim_fixture;

// Engine and service are driven separately here: connecting, leaving or renaming a client changes
// only the simulated engine, and the service learns of it through calls such as BeginSession or
// RegisterLifecyclePlayer. Tests use that gap to swap a client unseen, or to open a session that
// has no client. Expected ids are read from the engine, so an assertion compares two sources and
// not the service with itself.
class PlayerClientsSimTest : public PlayerServiceSimTest {
  protected:
    // A client that joins the server, and its session as the connect hook opens it.
    std::int32_t Join(const std::string& name, bool bot = false) {
        // ASSERT macros need a void function, so this helper, which returns the slot, checks with
        // EXPECT.
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(engine_->Server().Connect(name, bot, &slot, error)) << error;
        // The session opens without a user id: it stays at -1 until RegisterLifecyclePlayer binds
        // one. A bot's session gets Steam id 0.
        players_.BeginSession(slot, bot ? 0 : SteamIdOf(slot), bot);
        return slot;
    }

    // Disconnects in the engine only. The service's session for the slot stays open, which the
    // replacement test depends on.
    void Leave(std::int32_t slot) {
        std::string error;
        EXPECT_TRUE(
            engine_->Server().Disconnect(slot, sim::server::SimServer::kDisconnectByUser, error))
            << error;
    }

    // The client is dereferenced unchecked, so the slot must have a connected client; the same
    // holds for UserIdOf.
    std::uint64_t SteamIdOf(std::int32_t slot) const {
        return engine_->Server().Client(slot)->steamId;
    }
    std::int32_t UserIdOf(std::int32_t slot) const {
        return engine_->Server().Client(slot)->userId;
    }

    // Registers the auth callback with steam_api64 as the plug-in's Steam-activation step does;
    // `mark` false stands for a step that did not get to MarkRegistered.
    void RegisterAuthCallback(bool mark = true) {
        // The pointer is null once the callback has been released, so Initialize must have run
        // since then. A failed ASSERT leaves only this helper, which is why callers check
        // HasFatalFailure afterwards.
        PlayerAuthCallback* callback = players_.AuthCallback();
        ASSERT_NE(callback, nullptr);
        reinterpret_cast<sdk::SteamRegisterCallbackFn>(
            engine_->Image("steam_api64.dll").Export(sdk::kSteamRegisterCallbackExport))(
            callback->SteamObject(), sdk::kValidateAuthTicketResponseId);
        // Without the mark, Steam holds the object although MarkRegistered never ran. The release
        // test uses this to show that unregistering does not depend on the mark.
        if (mark) {
            callback->MarkRegistered();
        }
    }
};

TEST_F(PlayerClientsSimTest, RegistrationBindsTheUserIdAndANewUserIdMeansANewSession) {
    const std::int32_t slot = Join("alice");
    const std::uint64_t opened = players_.GetSession(slot)->sessionId;
    std::string error;
    std::optional<PlayerIdentity> identity = players_.RegisterLifecyclePlayer(slot, error);
    ASSERT_TRUE(identity) << error;
    EXPECT_EQ(identity->slot, slot);
    EXPECT_EQ(identity->userId, UserIdOf(slot));
    EXPECT_EQ(identity->sessionId, opened);
    EXPECT_EQ(players_.GetSession(slot)->userId, UserIdOf(slot));

    identity = players_.RegisterLifecyclePlayer(slot, error);
    ASSERT_TRUE(identity) << error;
    EXPECT_EQ(identity->sessionId, opened) << "the same user id keeps the session";

    // Another client takes the slot without the service seeing the disconnect.
    Leave(slot);
    std::int32_t again = -1;
    ASSERT_TRUE(engine_->Server().Connect("bob", false, &again, error)) << error;
    // The scenario needs the same slot with a different user id. Both are asserted first, since
    // otherwise the checks below would not be about a replaced client.
    ASSERT_EQ(again, slot);
    ASSERT_NE(UserIdOf(slot), identity->userId);
    // The session is bound to alice's user id while the engine now reports bob's. Registration
    // therefore answers with a new session instead of rebinding the old one.
    const std::optional<PlayerIdentity> replaced = players_.RegisterLifecyclePlayer(slot, error);
    ASSERT_TRUE(replaced) << error;
    EXPECT_NE(replaced->sessionId, opened);
    EXPECT_EQ(replaced->userId, UserIdOf(slot));
    // The old identity names a slot that is in use again, but its session id and user id are out
    // of date, so the lookup must refuse it and not return bob's object.
    EXPECT_FALSE(players_.ResolvePlayerObject(*identity, error));
    EXPECT_EQ(error, "PlayerObject lookup rejected a stale or replaced player.");
}

TEST_F(PlayerClientsSimTest, RegistrationRefusesWhatItCannotBind) {
    // Connected in the engine but never given a session, so a user id can be read while the
    // service has nothing to bind it to. The lambda is called at once, which lets the slot be
    // const.
    const std::int32_t unopened = [&] {
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(engine_->Server().Connect("carol", false, &slot, error)) << error;
        return slot;
    }();
    players_.BeginSession(40, 0, true);  // a session whose slot has no client
    struct Case {
        std::int32_t slot;
        std::string sentence;
    };
    // Each row fails for one reason: -1 and 64 are out of range, 40 has a session but no user id,
    // and the last has a user id but no session.
    const Case cases[] = {
        {-1,
         "Player lifecycle registration requires a ready game-thread PlayerService and a valid "
         "slot."},
        {64,
         "Player lifecycle registration requires a ready game-thread PlayerService and a valid "
         "slot."},
        {40, "Player lifecycle registration found no active user id."},
        {unopened, "Player lifecycle registration found no registered PlayerObject."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        std::string error;
        EXPECT_FALSE(players_.RegisterLifecyclePlayer(c.slot, error));
        EXPECT_EQ(error, c.sentence);
    }
    // A refused registration must leave the session as it was, with no user id bound.
    EXPECT_EQ(players_.GetSession(40)->userId, -1);
}

TEST_F(PlayerClientsSimTest, IdentitiesAndEventPlayersReadTheUserIdAfresh) {
    const std::int32_t slot = Join("alice");
    const std::uint64_t session = players_.GetSession(slot)->sessionId;
    std::string error;
    // Join stored no user id, so a match with the engine's value can only come from reading the
    // client during this call.
    const std::optional<PlayerIdentity> identity = players_.ResolvePlayerIdentity(slot, error);
    ASSERT_TRUE(identity) << error;
    EXPECT_EQ(identity->userId, UserIdOf(slot));
    EXPECT_EQ(players_.GetSession(slot)->userId, -1) << "resolution stores nothing";
    // A PlayerRef carries just slot and session id; the user id is looked up from it when asked
    // for.
    const PlayerRef player{slot, session};
    EXPECT_EQ(players_.GetUserId(player), UserIdOf(slot));
    const PlayerIdentity current = players_.CurrentIdentity(player);
    EXPECT_EQ(current.slot, slot);
    EXPECT_EQ(current.userId, UserIdOf(slot));
    EXPECT_EQ(current.sessionId, session);

    // The event's player id is the slot number itself, and the result must equal the ref built by
    // hand, session id included.
    const std::optional<PlayerRef> event = players_.ResolveEventPlayer(slot, error);
    ASSERT_TRUE(event) << error;
    EXPECT_TRUE(*event == player);
    std::optional<PlayerRef> found = players_.FindPlayer(slot, error);
    ASSERT_TRUE(found) << error;
    EXPECT_TRUE(*found == player);

    // A session without a client: the identity carries no user id.
    players_.BeginSession(50, 0, true);
    const std::optional<PlayerIdentity> bare = players_.ResolvePlayerIdentity(50, error);
    ASSERT_TRUE(bare) << error;
    EXPECT_EQ(bare->userId, -1);

    // The client stays connected in the engine, so the last row below fails for want of a session,
    // not of a client.
    players_.EndSession(slot);
    struct Case {
        std::int32_t playerId;
        std::string sentence;
    };
    const Case cases[] = {
        {64, "Player event reference does not contain a valid PlayerID."},
        {-1, "Player event reference does not contain a valid PlayerID."},
        {slot, "Player identity resolution found no lifecycle-owned PlayerSession."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playerId);
        EXPECT_FALSE(players_.ResolveEventPlayer(c.playerId, error));
        EXPECT_EQ(error, c.sentence);
    }
    // The engine still has a user id for this slot, but the ref's session has ended, so the answer
    // is -1.
    EXPECT_EQ(players_.GetUserId(player), -1);
}

TEST_F(PlayerClientsSimTest, TheEnginesAuthenticationMarksHumansOnce) {
    const std::int32_t human = Join("alice");
    std::string error;
    players_.RefreshAuthValidation(human);
    EXPECT_FALSE(players_.GetSession(human)->authValidated);
    EXPECT_EQ(players_.GetStatus().authChanges, 0u);

    // The engine's authentication is set by Steam id, while the service asks by slot.
    ASSERT_TRUE(engine_->ServerSideClients().SetAuthenticated(SteamIdOf(human), true));
    players_.RefreshAuthValidation(human);
    // The repeated call finds the flag already set. authChanges counts changes and not calls, so
    // it stays at 1.
    players_.RefreshAuthValidation(human);
    EXPECT_TRUE(players_.GetSession(human)->authValidated);
    EXPECT_EQ(players_.GetStatus().authChanges, 1u);

    // Registration marks a session the engine reports authenticated.
    const std::int32_t other = Join("bob");
    ASSERT_TRUE(engine_->ServerSideClients().SetAuthenticated(SteamIdOf(other), true));
    // No refresh is called for this player, so both the flag and the second change come from
    // registration alone.
    ASSERT_TRUE(players_.RegisterLifecyclePlayer(other, error)) << error;
    EXPECT_TRUE(players_.GetSession(other)->authValidated);
    EXPECT_EQ(players_.GetStatus().authChanges, 2u);

    // Only Steam's response clears it: the engine's answer never does.
    ASSERT_TRUE(engine_->ServerSideClients().SetAuthenticated(SteamIdOf(human), false));
    players_.RefreshAuthValidation(human);
    EXPECT_TRUE(players_.GetSession(human)->authValidated);
    // Two slots out of range and one in range without a session: each call must return quietly and
    // leave the change count at 2.
    for (const std::int32_t slot : {-1, 64, 30}) {
        players_.RefreshAuthValidation(slot);
    }
    EXPECT_EQ(players_.GetStatus().authChanges, 2u);
}

TEST_F(PlayerClientsSimTest, SteamsTicketResponsesReachTheServiceThroughTheRegistry) {
    const std::int32_t human = Join("alice");
    // The bot's session stands beside the human's to show that a response marks only the session
    // it matches.
    const std::int32_t bot = Join("Bot01", true);
    RegisterAuthCallback();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(players_.GetStatus().authCallbackRegistered);
    // The status and the flag bit in the object registered with Steam are separate records, so
    // both are checked.
    EXPECT_NE(players_.AuthCallback()->Base().flags & sdk::kCallbackRegistered, 0);
    sim::engine::SimSteamApi& steam = engine_->Steam();

    struct Step {
        const char* what;
        std::uint64_t steamId;
        std::int32_t code;
        bool humanAuth;
        std::uint64_t received;
        std::uint64_t matched;
        std::uint64_t changes;
    };
    // The counters add up over the rows. The unknown id raises received to 2 but leaves matched
    // and changes at 1; code 5 then raises received to 3 and the other two to 2.
    const Step steps[] = {
        {"code 0 sets it", SteamIdOf(human), 0, true, 1, 1, 1},
        {"an unknown Steam id changes nothing", SteamIdOf(human) + 1000, 0, true, 2, 1, 1},
        {"another code clears it", SteamIdOf(human), 5, false, 3, 2, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // One delivery is reported even for the unknown id, because the registered object still
        // receives the response and the matching to a session happens in the service.
        EXPECT_EQ(steam.DeliverAuthTicketResponse(step.steamId, step.code), 1u);
        EXPECT_EQ(players_.GetSession(human)->authValidated, step.humanAuth);
        EXPECT_FALSE(players_.GetSession(bot)->authValidated);
        const PlayerServiceStatus status = players_.GetStatus();
        EXPECT_EQ(status.authCallbacksReceived, step.received);
        EXPECT_EQ(status.authCallbacksMatched, step.matched);
        EXPECT_EQ(status.authChanges, step.changes);
    }

    // Shutdown unregisters the object from Steam before it goes.
    players_.Shutdown();
    EXPECT_TRUE(steam.Registered().empty());
    EXPECT_FALSE(players_.GetStatus().authCallbackRegistered);
}

TEST_F(PlayerClientsSimTest, EveryReleaseOfTheCallbackLeavesSteamWithoutIt) {
    // Joined once, before the loop: the rows need only the Steam id, which is read from the
    // engine's client.
    const std::int32_t human = Join("alice");
    sim::engine::SimSteamApi& steam = engine_->Steam();
    struct Case {
        const char* what;
        bool mark;
        // A member pointer lets every row run the same steps and differ only in how the callback
        // is let go.
        void (PlayerService::*release)();
    };
    const Case cases[] = {
        {"Shutdown", true, &PlayerService::Shutdown},
        {"ReleaseAuthCallback", true, &PlayerService::ReleaseAuthCallback},
        {"registered with Steam but never marked", false, &PlayerService::Shutdown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous row's release left AuthCallback null, so each row needs a new callback
        // object before it can register.
        Initialize();
        RegisterAuthCallback(c.mark);
        ASSERT_FALSE(HasFatalFailure());
        // Shows that Steam really reaches the object before the release. Without this, the empty
        // registry below would also pass if registration had done nothing.
        ASSERT_EQ(steam.DeliverAuthTicketResponse(SteamIdOf(human), 0), 1u);
        (players_.*c.release)();
        EXPECT_EQ(players_.AuthCallback(), nullptr);
        EXPECT_TRUE(steam.Registered().empty());
    }

    // A second Initialize replaces the registered object with a new, unregistered one.
    Initialize();
    RegisterAuthCallback();
    ASSERT_FALSE(HasFatalFailure());
    // No Shutdown comes between the two calls, so Initialize itself has to unregister the old
    // object; otherwise Steam would keep a pointer to one already replaced.
    Initialize();
    ASSERT_NE(players_.AuthCallback(), nullptr);
    EXPECT_TRUE(steam.Registered().empty());
}

TEST_F(PlayerClientsSimTest, NamesAreReadWholeUpTo127Characters) {
    const std::int32_t slot = Join("alice");
    const PlayerRef player{slot, players_.GetSession(slot)->sessionId};
    std::string name;
    std::string error;
    ASSERT_TRUE(players_.GetPlayerName(player, name, error)) << error;
    EXPECT_EQ(name, "alice");

    const std::string longest(127, 'n');
    ASSERT_TRUE(engine_->ServerSideClients().Rename(slot, longest));
    ASSERT_TRUE(players_.GetPlayerName(player, name, error)) << error;
    EXPECT_EQ(name, longest);

    // At 128 characters the read fails as a whole: the name comes back empty, neither cut to 127
    // nor left at the value of the previous read.
    ASSERT_TRUE(engine_->ServerSideClients().Rename(slot, longest + "n"));
    EXPECT_FALSE(players_.GetPlayerName(player, name, error));
    EXPECT_EQ(name, "");
    EXPECT_EQ(error, "ServerSideClient name string is unreadable or too long.");

    // Reopening the slot gives a new session id, so the ref goes stale although the client never
    // left. The name is still 128 characters long, so this error also shows that the ref is
    // checked before the name is read.
    players_.BeginSession(slot, SteamIdOf(slot), false);
    EXPECT_FALSE(players_.GetPlayerName(player, name, error));
    EXPECT_EQ(error, "PlayerObject lookup rejected a stale or replaced player.");
}

}  // namespace
}  // namespace vorelix::players
