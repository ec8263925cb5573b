// The PlayerService's session table without an engine: references and their equality, session
// ids that never repeat, the active-slot list, Steam's auth-ticket responses through the auth
// callback object, and the refusals of every operation while the service is not ready.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/pe/compatibility_descriptor.h"
#include "engine/server/engine_interfaces.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "sdk/game_abi.h"
#include "sdk/steam_api.h"

namespace vorelix::players {
namespace {

constexpr std::size_t kCounterCount = 34;
static_assert(offsetof(PlayerServiceStatus, lastAlivePlayerCount) -
                      offsetof(PlayerServiceStatus, authCallbacksReceived) ==
                  (kCounterCount - 1) * sizeof(std::uint64_t),
              "the status block carries 34 contiguous counters");

std::array<std::uint64_t, kCounterCount> Counters(const PlayerServiceStatus& status) {
    std::array<std::uint64_t, kCounterCount> counters{};
    std::memcpy(counters.data(), &status.authCallbacksReceived, sizeof(counters));
    return counters;
}

std::vector<std::int32_t> Listed(const PlayerService& service) {
    const auto& slots = service.ActiveSlots();
    return std::vector<std::int32_t>(slots.begin(), slots.begin() + service.ActiveCount());
}

// Every entry past the listed ones is free (-1).
bool RestIsFree(const PlayerService& service) {
    const auto& slots = service.ActiveSlots();
    for (std::size_t p = static_cast<std::size_t>(service.ActiveCount()); p < slots.size(); ++p) {
        if (slots[p] != -1) {
            return false;
        }
    }
    return true;
}

std::array<std::uint8_t, sdk::kValidateAuthTicketResponseSize> AuthResponse(std::uint64_t steam_id,
                                                                            std::int32_t code) {
    std::array<std::uint8_t, sdk::kValidateAuthTicketResponseSize> payload{};
    std::memcpy(payload.data() + sdk::kAuthResponseSteamIdOffset, &steam_id, sizeof(steam_id));
    std::memcpy(payload.data() + sdk::kAuthResponseCodeOffset, &code, sizeof(code));
    return payload;
}

TEST(PlayerRefTest, OnlyCompleteReferencesToTheSameSessionAreEqual) {
    struct Case {
        PlayerRef a;
        PlayerRef b;
        bool equal;
    };
    const Case cases[] = {
        {{5, 1000}, {5, 1000}, true},    {{0, 1}, {0, 1}, true},
        {{63, 1000}, {63, 1000}, true},  {{5, 1000}, {5, 1001}, false},
        {{5, 1000}, {6, 1000}, false},   {{-1, 0}, {-1, 0}, false},
        {{5, 0}, {5, 0}, false},         {{64, 1000}, {64, 1000}, false},
        {{-1, 1000}, {-1, 1000}, false}, {{5, 1000}, {-1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "{" << c.a.slot << "," << c.a.sessionId << "} vs {"
                                        << c.b.slot << "," << c.b.sessionId << "}");
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
    const PlayerRef none;
    EXPECT_FALSE(none == none) << "an incomplete reference equals nothing, itself included";
}

TEST(PlayerSessionTest, IdsStartAt1000AndKeepRisingAcrossShutdownAndInitialize) {
    PlayerService service;
    EXPECT_EQ(service.BeginSession(0, 76561198000000001ull, false), 1000u);
    EXPECT_EQ(service.BeginSession(1, 0, true), 1001u);
    service.Shutdown();
    EXPECT_EQ(service.GetSession(0), nullptr);
    EXPECT_EQ(service.ActiveCount(), 0);
    EXPECT_EQ(service.BeginSession(0, 0, true), 1002u);
    service.Initialize(nullptr, nullptr, nullptr, {}, nullptr, os::CurrentThreadId());
    EXPECT_EQ(service.GetSession(0), nullptr) << "Initialize starts with Shutdown";
    EXPECT_EQ(service.BeginSession(2, 0, true), 1003u);

    PlayerService other;
    EXPECT_EQ(other.BeginSession(0, 0, true), 1000u) << "the counter belongs to the service";
}

TEST(PlayerSessionTest, SlotsOutsideThePlayerSlotsOpenNothing) {
    PlayerService service;
    for (const std::int32_t slot : {-1, 64, 65, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(service.BeginSession(slot, 1, false), 0u);
        EXPECT_EQ(service.ActiveCount(), 0);
        EXPECT_TRUE(RestIsFree(service));
        service.EndSession(slot);
    }
    EXPECT_EQ(service.BeginSession(0, 0, true), 1000u) << "no id was used up";
}

TEST(PlayerSessionTest, ReopeningASlotReplacesItsSessionInPlace) {
    PlayerService service;
    const std::uint64_t first = service.BeginSession(3, 111, false);
    service.BeginSession(7, 0, true);
    const std::uint64_t second = service.BeginSession(3, 0, true);
    EXPECT_NE(first, second);
    EXPECT_EQ(Listed(service), (std::vector<std::int32_t>{3, 7}));
    const PlayerSession* session = service.GetSession(3);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->slot, 3);
    EXPECT_EQ(session->sessionId, second);
    EXPECT_EQ(session->steamId, 0u);
    EXPECT_EQ(session->userId, -1);
    EXPECT_TRUE(session->isBot);
    EXPECT_FALSE(session->authValidated);
}

TEST(PlayerSessionTest, ActiveListKeepsOpeningOrderAndFillsAGapWithTheLastSlot) {
    struct Step {
        bool open;
        std::int32_t slot;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::int32_t> listed;
    };
    const std::vector<Step> three = {{true, 1}, {true, 2}, {true, 3}};
    auto then = [&](std::vector<Step> more) {
        std::vector<Step> steps = three;
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    const Case cases[] = {
        {"closing the first of three", then({{false, 1}}), {3, 2}},
        {"closing the middle one", then({{false, 2}}), {1, 3}},
        {"closing the last one", then({{false, 3}}), {1, 2}},
        {"closing the first and then the last", then({{false, 1}, {false, 3}}), {2}},
        {"reopening a closed slot appends it", then({{false, 1}, {true, 1}}), {3, 2, 1}},
        {"reopening an open slot keeps its place", then({{true, 1}}), {1, 2, 3}},
        {"closing a slot twice", then({{false, 2}, {false, 2}}), {1, 3}},
        {"closing slots never opened", then({{false, 5}, {false, -1}, {false, 64}}), {1, 2, 3}},
        {"closing everything", then({{false, 2}, {false, 1}, {false, 3}}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerService service;
        for (const Step& step : c.steps) {
            if (step.open) {
                service.BeginSession(step.slot, 0, true);
            } else {
                service.EndSession(step.slot);
            }
        }
        EXPECT_EQ(Listed(service), c.listed);
        EXPECT_TRUE(RestIsFree(service));
        for (std::int32_t slot = 0; slot < kPlayerSlotCount; ++slot) {
            const bool listed = std::find(c.listed.begin(), c.listed.end(), slot) != c.listed.end();
            EXPECT_EQ(service.GetSession(slot) != nullptr, listed) << "slot " << slot;
        }
    }
}

TEST(PlayerSessionTest, AllSixtyFourSlotsCanBeListed) {
    PlayerService service;
    for (std::int32_t slot = kPlayerSlotCount - 1; slot >= 0; --slot) {
        service.BeginSession(slot, 0, true);
    }
    ASSERT_EQ(service.ActiveCount(), kPlayerSlotCount);
    EXPECT_EQ(service.ActiveSlots().front(), 63);
    EXPECT_EQ(service.ActiveSlots().back(), 0);
    service.EndSession(63);
    EXPECT_EQ(service.ActiveSlots().front(), 0);
    EXPECT_EQ(service.ActiveCount(), kPlayerSlotCount - 1);
    EXPECT_TRUE(RestIsFree(service));
}

TEST(PlayerSessionTest, ShutdownClearsEverythingButTheIdCounter) {
    PlayerService service;
    service.Initialize(nullptr, nullptr, nullptr, {}, nullptr, os::CurrentThreadId());
    service.BeginSession(4, 222, false);
    const auto ok = AuthResponse(222, 0);
    service.OnValidateAuthTicketResponse(ok.data());
    ASSERT_NE(service.AuthCallback(), nullptr);
    service.AuthCallback()->MarkRegistered();
    ASSERT_TRUE(service.GetStatus().authCallbackRegistered);
    ASSERT_EQ(service.GetStatus().authCallbacksReceived, 1u);

    service.Shutdown();
    const PlayerServiceStatus status = service.GetStatus();
    EXPECT_FALSE(status.ready);
    EXPECT_FALSE(status.authCallbackRegistered);
    EXPECT_EQ(Counters(status), (std::array<std::uint64_t, kCounterCount>{}));
    EXPECT_EQ(service.AuthCallback(), nullptr);
    EXPECT_FALSE(service.IsOnGameThread());
    EXPECT_EQ(service.GetSession(4), nullptr);
    EXPECT_EQ(service.ActiveCount(), 0);
    EXPECT_TRUE(RestIsFree(service));
    EXPECT_EQ(service.BeginSession(4, 222, false), 1001u);
}

// A stand-in IVEngineServer2 whose slot 70 answers a Steam id per slot (null where none is
// set), and whose other slots must not be called by the Steam handler.
struct FakeEngineServer {
    const void* const* vtable = nullptr;
    std::array<std::uint64_t, kPlayerSlotCount> steamIds{};
    std::array<bool, kPlayerSlotCount> hasSteamId{};

    static const std::uint64_t* VORELIX_GAME_CALL SteamId(void* self, std::int32_t slot) {
        auto* fake = static_cast<FakeEngineServer*>(self);
        if (slot < 0 || slot >= kPlayerSlotCount || !fake->hasSteamId[slot]) {
            return nullptr;
        }
        return &fake->steamIds[slot];
    }

    FakeEngineServer() {
        table[70] = reinterpret_cast<const void*>(&SteamId);
        vtable = table.data();
    }
    std::array<const void*, 80> table{};
};

class PlayerAuthTest : public ::testing::Test {
  protected:
    struct Expected {
        bool auth2;
        bool auth4;
        bool auth6;
        std::uint64_t received;
        std::uint64_t matched;
        std::uint64_t changes;
    };

    void SetUp() override {
        service_.Initialize(nullptr, nullptr, nullptr, {}, nullptr, os::CurrentThreadId());
        service_.BeginSession(2, 111, false);
        service_.BeginSession(4, 0, true);
        service_.BeginSession(6, 222, false);
    }

    void Deliver(std::uint64_t steam_id, std::int32_t code) {
        const auto payload = AuthResponse(steam_id, code);
        service_.OnValidateAuthTicketResponse(payload.data());
    }

    void ExpectState(const Expected& expected) {
        EXPECT_EQ(service_.GetSession(2)->authValidated, expected.auth2);
        EXPECT_EQ(service_.GetSession(4)->authValidated, expected.auth4);
        EXPECT_EQ(service_.GetSession(6)->authValidated, expected.auth6);
        const PlayerServiceStatus status = service_.GetStatus();
        EXPECT_EQ(status.authCallbacksReceived, expected.received);
        EXPECT_EQ(status.authCallbacksMatched, expected.matched);
        EXPECT_EQ(status.authChanges, expected.changes);
    }

    PlayerService service_;
};

TEST_F(PlayerAuthTest, ResponsesSetAndClearTheMatchingSessionOnly) {
    struct Step {
        const char* what;
        std::uint64_t steamId;
        std::int32_t code;
        Expected after;
    };
    const Step steps[] = {
        {"code 0 authenticates", 111, 0, {true, false, false, 1, 1, 1}},
        {"the same answer again changes nothing", 111, 0, {true, false, false, 2, 2, 1}},
        {"an unknown Steam id is only counted", 999, 0, {true, false, false, 3, 2, 1}},
        {"another code clears it", 111, 5, {false, false, false, 4, 3, 2}},
        {"a bot's Steam id compares as 0", 0, 0, {false, true, false, 5, 4, 3}},
        {"the second human", 222, 0, {false, true, true, 6, 5, 4}},
        {"a refusal for an unauthenticated session", 111, 2, {false, true, true, 7, 6, 4}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Deliver(step.steamId, step.code);
        ExpectState(step.after);
    }
    service_.OnValidateAuthTicketResponse(nullptr);
    ExpectState({false, true, true, 7, 6, 4});

    service_.EndSession(6);
    Deliver(222, 7);
    EXPECT_EQ(service_.GetStatus().authCallbacksMatched, 6u) << "closed sessions are skipped";
}

TEST_F(PlayerAuthTest, TheEnginesSteamIdWinsOverTheStoredOne) {
    FakeEngineServer engine;
    engine.steamIds[2] = 333;
    engine.hasSteamId[2] = true;
    engine::EngineInterfaces interfaces;
    interfaces.Set(engine::EngineInterfaceId::kEngineServer, &engine);
    service_.Initialize(&interfaces, nullptr, nullptr, {}, nullptr, os::CurrentThreadId());
    service_.BeginSession(2, 111, false);
    service_.BeginSession(4, 0, true);
    service_.BeginSession(6, 222, false);

    Deliver(111, 0);
    ExpectState({false, false, false, 1, 0, 0});
    Deliver(333, 0);
    ExpectState({true, false, false, 2, 1, 1});
    Deliver(222, 0);  // the engine has none for slot 6: the stored id counts
    ExpectState({true, false, true, 3, 2, 2});
}

TEST_F(PlayerAuthTest, TheCallbackObjectIsLaidOutForSteamAndReachesTheService) {
    PlayerAuthCallback* callback = service_.AuthCallback();
    ASSERT_NE(callback, nullptr);
    EXPECT_EQ(callback->SteamObject(), static_cast<void*>(callback));
    EXPECT_EQ(&callback->Owner(), &service_);
    const sdk::SteamCallbackBase& base = callback->Base();
    EXPECT_EQ(base.flags, sdk::kCallbackGameServer);
    EXPECT_EQ(base.callbackId, 0) << "the id comes with the registration";
    EXPECT_FALSE(callback->IsRegistered());

    void* object = callback->SteamObject();
    EXPECT_EQ(sdk::CallVirtual<std::int32_t>(object, sdk::steam_callback_slot::kSize), 20);
    auto ok = AuthResponse(111, 0);
    sdk::CallVirtual<void>(object, sdk::steam_callback_slot::kRun, static_cast<void*>(ok.data()));
    ExpectState({true, false, false, 1, 1, 1});
    auto refused = AuthResponse(111, 3);
    sdk::CallVirtual<void>(object, sdk::steam_callback_slot::kRunCallResult,
                           static_cast<void*>(refused.data()), false, std::uint64_t{42});
    ExpectState({false, false, false, 2, 2, 2});
}

TEST_F(PlayerAuthTest, EachInitializeReplacesTheCallbackAndItsRegistration) {
    ASSERT_NE(service_.AuthCallback(), nullptr);
    service_.AuthCallback()->MarkRegistered();
    EXPECT_TRUE(service_.AuthCallback()->IsRegistered());
    EXPECT_TRUE(service_.GetStatus().authCallbackRegistered);

    service_.Initialize(nullptr, nullptr, nullptr, {}, nullptr, os::CurrentThreadId());
    ASSERT_NE(service_.AuthCallback(), nullptr);
    EXPECT_FALSE(service_.AuthCallback()->IsRegistered());
    EXPECT_FALSE(service_.GetStatus().authCallbackRegistered);

    service_.ReleaseAuthCallback();
    EXPECT_EQ(service_.AuthCallback(), nullptr);
}

TEST(PlayerServiceReadinessTest, NothingIsReadyWithoutTheEnginesServices) {
    PlayerService service;
    service.Initialize(nullptr, nullptr, nullptr, {}, nullptr, os::CurrentThreadId());
    EXPECT_FALSE(service.GetStatus().ready);
    EXPECT_FALSE(service.IsReady());
    EXPECT_TRUE(service.IsOnGameThread());
    service.BeginSession(5, 0, true);
    const PlayerIdentity identity{5, -1, service.GetSession(5)->sessionId};
    const PlayerRef player{5, identity.sessionId};

    struct Case {
        const char* what;
        std::function<bool(std::string&)> call;
        std::string sentence;
    };
    std::vector<PlayerRef> list;
    void* pointer = nullptr;
    std::int32_t handle = 0;
    bool flag = false;
    std::uint8_t team = 0;
    const Case cases[] = {
        {"RegisterLifecyclePlayer",
         [&](std::string& e) { return service.RegisterLifecyclePlayer(5, e).has_value(); },
         "Player lifecycle registration requires a ready game-thread PlayerService and a valid "
         "slot."},
        {"ResolvePlayerIdentity",
         [&](std::string& e) { return service.ResolvePlayerIdentity(5, e).has_value(); },
         "Player identity resolution requires a ready game-thread PlayerService and a valid slot."},
        {"LookupPlayerBySlot",
         [&](std::string& e) { return service.LookupPlayerBySlot(5, e).has_value(); },
         "PlayerObject lookup requires a ready game-thread PlayerService and a valid slot."},
        {"FindPlayer", [&](std::string& e) { return service.FindPlayer(5, e).has_value(); },
         "Player lookup requires a ready game-thread PlayerService."},
        {"ResolvePlayerObject",
         [&](std::string& e) { return service.ResolvePlayerObject(identity, e).has_value(); },
         "PlayerObject lookup requires a ready game-thread PlayerService and a valid slot."},
        {"ResolvePlayerObject of an incomplete identity",
         [&](std::string& e) {
             return service.ResolvePlayerObject({5, 7, 0}, e).has_value();
         },
         "PlayerObject lookup requires a complete current PlayerIdentity."},
        {"ResolveEventPlayer of player id 64",
         [&](std::string& e) { return service.ResolveEventPlayer(64, e).has_value(); },
         "Player event reference does not contain a valid PlayerID."},
        {"ResolveEventPlayer",
         [&](std::string& e) { return service.ResolveEventPlayer(5, e).has_value(); },
         "Player identity resolution requires a ready game-thread PlayerService and a valid slot."},
        {"ResolvePlayerEntities",
         [&](std::string& e) {
             PlayerEntities entities;
             return service.ResolvePlayerEntities(identity, PlayerEntityMode::kPawn, entities, e);
         },
         "Player action requires EntitySystem."},
        {"ResolveController",
         [&](std::string& e) { return service.ResolveController(identity, handle, pointer, e); },
         "Player action requires a ready game-thread PlayerService."},
        {"CheckPlayerValidity",
         [&](std::string& e) { return service.CheckPlayerValidity(identity, pointer, flag, e); },
         "Player validity lookup requires a ready game-thread PlayerService."},
        {"GetMovementServices",
         [&](std::string& e) { return service.GetMovementServices(player, pointer, e); },
         "MovementServices lookup requires a ready game-thread player."},
        {"GetMovementServicesPawn",
         [&](std::string& e) { return service.GetMovementServicesPawn(&list, pointer, e); },
         "MovementServices owner lookup requires a ready game-thread player and "
         "MovementServices."},
        {"ListPlayers", [&](std::string& e) { return service.ListPlayers(list, e); },
         "Current player enumeration requires a ready game-thread PlayerService."},
        {"ListBots", [&](std::string& e) { return service.ListBots(list, e); },
         "Bot enumeration requires a ready game-thread PlayerService."},
        {"ListAlivePlayers", [&](std::string& e) { return service.ListAlivePlayers(list, e); },
         "Alive-player enumeration requires a ready game-thread PlayerService."},
        {"FindFirstHuman", [&](std::string& e) { return service.FindFirstHuman(e).has_value(); },
         "Player human lookup requires a ready game-thread PlayerService."},
        {"FindPlayerByController",
         [&](std::string& e) { return service.FindPlayerByController(&list, e).has_value(); },
         "Player controller lookup requires a ready game-thread PlayerService and a controller."},
        {"FindPlayerByPawn",
         [&](std::string& e) { return service.FindPlayerByPawn(&list, e).has_value(); },
         "Player Pawn lookup requires a ready game-thread PlayerService and a Pawn."},
        {"GetPlayerName",
         [&](std::string& e) {
             std::string name = "kept?";
             const bool ok = service.GetPlayerName(player, name, e);
             return ok || !name.empty();
         },
         "Player name lookup requires ServerSideClientService."},
        {"IsAlive", [&](std::string& e) { return service.IsAlive(player, flag, e); },
         "Player validity lookup requires a ready game-thread PlayerService."},
        {"GetTeam", [&](std::string& e) { return service.GetTeam(player, team, e); },
         "Player action requires EntitySystem."},
        {"GetControllerTeam",
         [&](std::string& e) { return service.GetControllerTeam(identity, team, e); },
         "Player action requires EntitySystem."},
        {"ResolveAuditedVtableSlot",
         [&](std::string& e) {
             return service.ResolveAuditedVtableSlot(1, engine::CompatibilityDescriptor{},
                                                     "Player controller", pointer, e);
         },
         "Player controller vtable resolution requires a verified live entity."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error = "stale text";
        EXPECT_FALSE(c.call(error));
        EXPECT_EQ(error, c.sentence);
    }
    EXPECT_FALSE(service.IsBot(player));
    EXPECT_FALSE(service.IsHuman(player));
    EXPECT_EQ(service.GetUserId(player), -1);
    const PlayerIdentity none = service.CurrentIdentity(player);
    EXPECT_EQ(none.slot, -1);
    EXPECT_EQ(none.userId, -1);
    EXPECT_EQ(none.sessionId, 0u);
    EXPECT_FALSE(service.LookupEntity(1));

    const PlayerServiceStatus status = service.GetStatus();
    EXPECT_EQ(status.playerEnumerations, 1u) << "FindFirstHuman refuses before it lists";
    EXPECT_EQ(status.playerEnumerationFailures, 1u);
    EXPECT_EQ(status.botEnumerations, 1u);
    EXPECT_EQ(status.botEnumerationFailures, 1u);
    EXPECT_EQ(status.aliveEnumerations, 1u);
    EXPECT_EQ(status.aliveEnumerationFailures, 1u);
    EXPECT_EQ(status.movementServicesLookups, 1u);
    EXPECT_EQ(status.movementServicesFailures, 1u);
}

}  // namespace
}  // namespace vorelix::players
