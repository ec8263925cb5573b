// The simulated engine's side of the clients: IVEngineServer2's client slots, engine2's
// network game server with its client list and client objects following the server's clients,
// and steam_api64's callback registry delivering the ticket response on the caller's thread.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/pe/module_export.h"
#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sdk/steam_api.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::engine {
namespace {

// A callback object as the plug-in lays one out: the callback base, then what it records.
struct RecordingCallback {
    // The base must stay the first member: the registry gets the object's address and works on it
    // as the base, while Run casts the same address back to the whole object. The assertion below
    // the struct holds this in place.
    sdk::SteamCallbackBase base{};
    std::vector<std::array<std::uint8_t, sdk::kValidateAuthTicketResponseSize>> payloads;

    static void VORELIX_GAME_CALL RunCallResult(void*, void*, bool, std::uint64_t) {}
    static void VORELIX_GAME_CALL Run(void* self, void* payload) {
        // One entry is added per delivery, so the vector's size counts the calls and back() is the
        // latest. The bytes are copied so that the test can read them after the delivery has
        // returned.
        auto& copy = static_cast<RecordingCallback*>(self)->payloads.emplace_back();
        std::memcpy(copy.data(), payload, copy.size());
    }
    static std::int32_t VORELIX_GAME_CALL Size(void*) {
        return static_cast<std::int32_t>(sdk::kValidateAuthTicketResponseSize);
    }
    // The order is the order of the virtual slots: call result, plain run, size. RunCallResult
    // does nothing but has to be there to keep the other two in their places.
    static inline const void* const kTable[] = {reinterpret_cast<const void*>(&RunCallResult),
                                                reinterpret_cast<const void*>(&Run),
                                                reinterpret_cast<const void*>(&Size)};

    // The table is set by hand because the object has no C++ virtual functions of its own. Every
    // instance shares the one table.
    RecordingCallback() { base.vtable = kTable; }
};
static_assert(offsetof(RecordingCallback, base) == 0);

// Tests change the state through engine_.Server() and mostly read it back as the plug-in would,
// through interface names, virtual slots and raw object layouts. Each test gets a fresh engine.
class SimClientsTest : public ::testing::Test {
  protected:
    std::int32_t Connect(const std::string& name, bool bot = false) {
        // The slot stays -1 if the connect fails without setting it. The failure is recorded but
        // does not stop the test.
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(engine_.Server().Connect(name, bot, &slot, error)) << error;
        return slot;
    }
    void* EngineServer() const { return engine_.Interface("Source2EngineToServer001"); }
    // The tests call this again after a connect or disconnect before they read the client list,
    // even where they drop the result. Keep those calls when changing a test.
    void* NetworkGameServer() const {
        return sdk::CallVirtual<void*>(engine_.Interface("NetworkServerService_001"),
                                       sdk::network_server_service_slot::kGetGameServer);
    }
    std::uint16_t UserId(std::int32_t slot) const {
        return sdk::CallVirtual<std::uint16_t>(EngineServer(),
                                               sdk::engine_server_slot::kGetPlayerUserId, slot);
    }
    // The result is a pointer and is null for a bot, an empty slot or a slot out of range, so
    // check it before reading the id.
    const std::uint64_t* SteamId(std::int32_t slot) const {
        return sdk::CallVirtual<const std::uint64_t*>(
            EngineServer(), sdk::engine_server_slot::kGetClientSteamId, slot);
    }
    bool Authenticated(std::int32_t slot) const {
        return sdk::CallVirtual<bool>(EngineServer(),
                                      sdk::engine_server_slot::kIsClientFullyAuthenticated, slot);
    }
    // The exports as the plug-in finds them: by name in the loaded steam_api64.dll.
    static void* SteamExport(const char* name) {
        std::string error;
        void* function = vorelix::engine::FindModuleExport(sdk::kSteamApiModule, name, error);
        EXPECT_NE(function, nullptr) << error;
        return function;
    }
    // The registry keeps the object's address, not a copy. Callbacks here are locals that are
    // destroyed before engine_, so unregister them before the test ends.
    void Register(RecordingCallback& callback, std::int32_t id) {
        reinterpret_cast<sdk::SteamRegisterCallbackFn>(
            SteamExport(sdk::kSteamRegisterCallbackExport))(&callback, id);
    }
    void Unregister(RecordingCallback& callback) {
        reinterpret_cast<sdk::SteamUnregisterCallbackFn>(
            SteamExport(sdk::kSteamUnregisterCallbackExport))(&callback);
    }

    SimEngine engine_;
};

TEST_F(SimClientsTest, SteamIsActiveAfterTheServersFirstStart) {
    // A lambda, so that each check asks the engine again. The answer turns true with the first map
    // and stays true after the map ends.
    auto active = [&] {
        return sdk::CallVirtual<bool>(EngineServer(), sdk::engine_server_slot::kIsSteamActive);
    };
    EXPECT_FALSE(active());
    engine_.Server().StartMap("de_dust2");
    EXPECT_TRUE(active());
    engine_.Server().EndMap();
    EXPECT_TRUE(active());
}

TEST_F(SimClientsTest, EngineServerAnswersUserIdAndSteamIdPerSlot) {
    const std::int32_t human = Connect("alice");
    const std::int32_t bot = Connect("Bot01", true);
    const server::SimClient* client = engine_.Server().Client(human);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(UserId(human), client->userId);
    // A bot has a user id like a human; what it lacks is the Steam id, checked below.
    EXPECT_EQ(UserId(bot), engine_.Server().Client(bot)->userId);
    ASSERT_NE(SteamId(human), nullptr);
    EXPECT_EQ(*SteamId(human), client->steamId);
    EXPECT_EQ(SteamId(bot), nullptr);
    // 5 and 63 are valid slots that nobody uses; -1 and 64 lie just outside the range 0 to 63. All
    // four must get the same answers, with 0xFFFF as the user id that means none.
    for (const std::int32_t empty : {5, 63, -1, 64}) {
        SCOPED_TRACE(empty);
        EXPECT_EQ(UserId(empty), 0xFFFF);
        EXPECT_EQ(SteamId(empty), nullptr);
        EXPECT_FALSE(Authenticated(empty));
    }
}

TEST_F(SimClientsTest, ClientListFollowsConnectAndDisconnect) {
    EXPECT_EQ(
        sdk::CallVirtual<std::int32_t>(NetworkGameServer(), sdk::game_server_slot::kMaxClients),
        64);
    auto* server = static_cast<game::Engine2NetworkGameServer*>(NetworkGameServer());
    EXPECT_EQ(server->clientCount, 0);

    const std::int32_t alice = Connect("alice");
    const std::int32_t bob = Connect("bob");
    // The game server stays the same object when clients join, so the pointer taken earlier
    // remains usable for the reads below.
    ASSERT_EQ(NetworkGameServer(), server);
    ASSERT_EQ(server->clientCount, 2);
    const game::Engine2ServerSideClient* aliceObject = server->clients[alice];
    ASSERT_NE(aliceObject, nullptr);
    EXPECT_EQ(aliceObject->playerSlot, alice);
    EXPECT_STREQ(aliceObject->name, "alice");
    EXPECT_EQ(server->clients[bob]->playerSlot, bob);
    EXPECT_STREQ(server->clients[bob]->name, "bob");

    std::string error;
    ASSERT_TRUE(engine_.Server().Disconnect(alice, 2, error)) << error;
    NetworkGameServer();
    // The count is not the number of clients. With alice gone and bob in the later slot it stays 2
    // and her entry is null, so code that walks the list must skip null entries. It drops to 0
    // once bob leaves too.
    EXPECT_EQ(server->clientCount, 2);
    EXPECT_EQ(server->clients[alice], nullptr);
    ASSERT_TRUE(engine_.Server().Disconnect(bob, 2, error)) << error;
    NetworkGameServer();
    EXPECT_EQ(server->clientCount, 0);

    // A new client in the old slot gets a new object with its own name.
    EXPECT_EQ(Connect("carol"), alice);
    NetworkGameServer();
    ASSERT_NE(server->clients[alice], nullptr);
    EXPECT_STREQ(server->clients[alice]->name, "carol");
}

TEST_F(SimClientsTest, SetNameThroughSlot61RenamesUnlessIgnored) {
    const std::int32_t alice = Connect("alice");
    auto* server = static_cast<game::Engine2NetworkGameServer*>(NetworkGameServer());
    game::Engine2ServerSideClient* client = server->clients[alice];
    // The rename goes straight to the client object by slot number, and the new name is visible
    // there without fetching the game server again.
    sdk::CallVirtual<void>(client, 61, "Alice");
    EXPECT_STREQ(client->name, "Alice");
    // The name stays with the client while it stays connected.
    NetworkGameServer();
    EXPECT_STREQ(server->clients[alice]->name, "Alice");

    // An ignored rename leaves the name alone but is still counted, hence two calls for one
    // change.
    engine_.ServerSideClients().SetIgnoreSetName(true);
    sdk::CallVirtual<void>(client, 61, "Mallory");
    EXPECT_STREQ(client->name, "Alice");
    EXPECT_EQ(engine_.ServerSideClients().SetNameCalls(), 2u);
}

TEST_F(SimClientsTest, RegistrySetsAndClearsTheRegisteredFlag) {
    RecordingCallback callback;
    // A flag is set beforehand to show that the registry adds and removes only its own bit and
    // leaves the others as they were.
    callback.base.flags = sdk::kCallbackGameServer;
    Register(callback, sdk::kValidateAuthTicketResponseId);
    EXPECT_EQ(callback.base.flags, sdk::kCallbackGameServer | sdk::kCallbackRegistered);
    EXPECT_EQ(callback.base.callbackId, sdk::kValidateAuthTicketResponseId);
    // Registering twice keeps one entry.
    Register(callback, sdk::kValidateAuthTicketResponseId);
    EXPECT_EQ(engine_.Steam().Registered().size(), 1u);

    Unregister(callback);
    EXPECT_EQ(callback.base.flags, sdk::kCallbackGameServer);
    EXPECT_TRUE(engine_.Steam().Registered().empty());
    // An object it does not hold loses its flag all the same.
    callback.base.flags = sdk::kCallbackRegistered;
    Unregister(callback);
    EXPECT_EQ(callback.base.flags, 0);
}

TEST_F(SimClientsTest, TicketResponseReachesEachCallbackOf143AndSetsAuthentication) {
    const std::int32_t alice = Connect("alice");
    // The id is copied out here, so the comparisons below do not depend on the pointer the engine
    // returned.
    const std::uint64_t aliceId = *SteamId(alice);
    RecordingCallback first;
    RecordingCallback second;
    RecordingCallback other;
    Register(first, sdk::kValidateAuthTicketResponseId);
    // The callback with the other id is registered between the two matching ones, so delivery has
    // to go by id and not by position.
    Register(other, sdk::kValidateAuthTicketResponseId + 1);
    Register(second, sdk::kValidateAuthTicketResponseId);

    struct Step {
        std::int32_t code;
        bool authenticated;
    };
    // Code 0 authenticates and code 5 takes it back. The third step shows that a client can be
    // authenticated again after a refusal.
    const Step steps[] = {{0, true}, {5, false}, {0, true}};
    std::size_t delivered = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.code);
        // The result is the number of callbacks reached: 2 of the 3 registered, as `other` listens
        // for a different id.
        EXPECT_EQ(engine_.DeliverAuthTicketResponse(alice, step.code), 2u);
        ++delivered;
        EXPECT_EQ(Authenticated(alice), step.authenticated);
        // These checks are fatal because back() on an empty vector would be undefined.
        ASSERT_EQ(first.payloads.size(), delivered);
        ASSERT_EQ(second.payloads.size(), delivered);
        const auto& payload = first.payloads.back();
        std::uint64_t steamId = 0;
        // Starts at -1 so that a code of 0 can only come from the payload.
        std::int32_t code = -1;
        std::uint64_t owner = 0;
        std::memcpy(&steamId, payload.data() + sdk::kAuthResponseSteamIdOffset, sizeof(steamId));
        std::memcpy(&code, payload.data() + sdk::kAuthResponseCodeOffset, sizeof(code));
        // The owner's id follows the 8-byte Steam id and the 4-byte code. Offset 12 is not a
        // multiple of 8, so the value is copied out and not read through a pointer.
        std::memcpy(&owner, payload.data() + 12, sizeof(owner));
        EXPECT_EQ(steamId, aliceId);
        EXPECT_EQ(code, step.code);
        EXPECT_EQ(owner, aliceId);
    }
    EXPECT_TRUE(other.payloads.empty());

    // An id no client has reaches the callbacks and changes no client.
    EXPECT_EQ(engine_.DeliverAuthTicketResponseFor(aliceId + 1, 5), 2u);
    EXPECT_TRUE(Authenticated(alice));
    // A slot without a Steam id delivers nothing.
    EXPECT_EQ(engine_.DeliverAuthTicketResponse(alice + 1, 0), std::nullopt);
    EXPECT_EQ(engine_.DeliverAuthTicketResponse(Connect("Bot01", true), 0), std::nullopt);

    Unregister(first);
    Unregister(second);
    Unregister(other);
    EXPECT_EQ(engine_.DeliverAuthTicketResponse(alice, 0), 0u);
}

TEST_F(SimClientsTest, AReconnectedClientStartsUnauthenticated) {
    const std::int32_t alice = Connect("alice");
    ASSERT_TRUE(engine_.DeliverAuthTicketResponse(alice, 0).has_value());
    ASSERT_TRUE(Authenticated(alice));
    std::string error;
    ASSERT_TRUE(engine_.Server().Disconnect(alice, 2, error)) << error;
    // The client has to land in the same slot, or the check below would not show that the slot's
    // earlier authentication is gone.
    ASSERT_EQ(Connect("alice"), alice);
    EXPECT_FALSE(Authenticated(alice));
}

// Bounded, the user-data record keeps the newest calls and counts those that went, from the
// moment the bound is set; unbounded again, it keeps every call.
TEST_F(SimClientsTest, BoundedUserDataCallsKeepTheNewestAndCountTheRest) {
    SimSteamGameServer& steam = engine_.SteamGameServer();
    const auto update = [&steam](std::uint64_t steam_id) {
        // The arguments are passed on with the types they have here, so the last one is spelled as
        // a 32-bit unsigned value to match the slot's signature.
        EXPECT_TRUE(sdk::CallVirtual<bool>(steam.Object(),
                                           sdk::steam_game_server_slot::kUpdateUserData, steam_id,
                                           "name", std::uint32_t{7}));
    };
    // Looks at the record without emptying it, unlike TakeUserDataCalls.
    const auto ids = [&steam] {
        std::vector<std::uint64_t> kept;
        for (const SimSteamGameServer::UserDataCall& call : steam.UserDataCalls()) {
            kept.push_back(call.steamId);
        }
        return kept;
    };
    for (std::uint64_t id = 1; id <= 5; ++id) {
        update(id);
    }
    // Five calls are already recorded, so setting the bound to 3 drops ids 1 and 2 at once. Calls
    // 6 and 7 then push out 3 and 4, which makes the 4 dropped calls counted below.
    steam.BoundUserDataCalls(3);
    EXPECT_EQ(ids(), (std::vector<std::uint64_t>{3, 4, 5}));
    update(6);
    update(7);
    EXPECT_EQ(ids(), (std::vector<std::uint64_t>{5, 6, 7}));
    EXPECT_EQ(steam.UserDataCalls().back(), (SimSteamGameServer::UserDataCall{7, "name", 7, true}));
    EXPECT_EQ(steam.TakeDroppedUserDataCalls(), 4u);
    // Taking the count resets it, so the second read gives 0.
    EXPECT_EQ(steam.TakeDroppedUserDataCalls(), 0u);

    // Taken calls make room again.
    EXPECT_EQ(steam.TakeUserDataCalls().size(), 3u);
    update(8);
    EXPECT_EQ(ids(), (std::vector<std::uint64_t>{8}));
    EXPECT_EQ(steam.TakeDroppedUserDataCalls(), 0u);

    // A bound of 0 means no bound. Id 8 stays, and four more calls bring the record to five, above
    // the old limit of 3, with none dropped.
    steam.BoundUserDataCalls(0);
    for (std::uint64_t id = 9; id <= 12; ++id) {
        update(id);
    }
    EXPECT_EQ(ids(), (std::vector<std::uint64_t>{8, 9, 10, 11, 12}));
    EXPECT_EQ(steam.TakeDroppedUserDataCalls(), 0u);
}

}  // namespace
}  // namespace vorelix::sim::engine
