// ServerSideClientService over the simulated engine in the test process: engine2.dll's audit,
// the client look-up through the network game server with each of its refusals, names read
// from and written to the engine's client objects, the counters every call moves, and the
// client kept for its slot on a running map until the map, the connection or the slot changes.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "engine/entities/entity_system.h"
#include "engine/schema/player_schema.h"
#include "engine/server/engine_interfaces.h"
#include "engine/steam/server_side_client_service.h"
#include "os/thread.h"
#include "sim/engine/sim_engine.h"
#include "unit/counting_memory_probe.h"
#include "unit/sim_engine_interfaces.h"

namespace vorelix::engine {
namespace {

using sim::engine::SimEngine;
using sim::engine::SimEngineOptions;

// The sentences are compared in full, so rewording one in the service means changing it here too.
constexpr std::string_view kNotAudited =
    "ServerSideClient raw offsets are blocked because engine2.dll has not been audited for the "
    "configured layout.";
// Shared by three refusals: a service that is not ready, a call from another thread, and a slot
// outside 0 to 63.
constexpr std::string_view kNotReady =
    "ServerSideClient resolution requires a ready game-thread service and a valid player slot.";
constexpr std::string_view kSlotMismatch =
    "ServerSideClient sanity check rejected a mismatched client slot.";
constexpr std::string_view kInvalidName = "ServerSideClient name rejected an invalid name.";
// Given when the engine's function was called but the client's name afterwards is not the
// requested one.
constexpr std::string_view kNotApplied =
    "ServerSideClient SetName did not apply the requested name.";

// No map is begun here, so these tests look the client up anew on each call; the kept client has
// its own fixture further down. The engine comes first among the members and is destroyed last,
// after the service that refers to its objects.
class ServerSideClientServiceTest : public ::testing::Test {
  protected:
    // The options are a parameter because the engine is built from them in the constructor, so a
    // derived fixture has no later chance to change them.
    explicit ServerSideClientServiceTest(SimEngineOptions options = {})
        : engine_(std::move(options)) {}

    void SetUp() override {
        // Binding comes before Prepare, which already audits the engine library and needs the
        // network server service for that.
        vorelix::testing::BindSimEngineInterfaces(engine_, interfaces_);
        service_.Prepare(&interfaces_, &entities_, &schema_, os::CurrentThreadId());
    }

    // Returns the slot chosen by the simulated server, or -1 if connecting failed. It uses EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    std::int32_t Connect(const std::string& name, bool bot = false) {
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(engine_.Server().Connect(name, bot, &slot, error)) << error;
        return slot;
    }

    // The engine's own object and not a copy, so writing to its fields changes what the service
    // will read.
    sim::game::Engine2ServerSideClient* ClientObject(std::int32_t slot) {
        return engine_.ServerSideClients().Client(slot);
    }

    SimEngine engine_;
    EngineInterfaces interfaces_;
    entities::EntitySystem entities_;
    PlayerSchema schema_ = PlayerSchema::Build();
    ServerSideClientService service_;
};

TEST_F(ServerSideClientServiceTest, PrepareAuditsEngine2AndIsReady) {
    EXPECT_TRUE(service_.IsReady());
    const ServerSideClientStatus status = service_.GetStatus();
    EXPECT_TRUE(status.ready);
    EXPECT_TRUE(status.auditedStatus);
    EXPECT_TRUE(status.digestMatchesAudit);
    EXPECT_FALSE(status.engineMismatch);
    // No slot is -1, so it marks that nothing has been synced yet.
    EXPECT_EQ(status.lastSyncedSlot, -1);
    EXPECT_EQ(status.lastClient, nullptr);

    // Reset drops the audit result too, not just the readiness, so a new Prepare is needed before
    // further use.
    service_.Reset();
    EXPECT_FALSE(service_.IsReady());
    EXPECT_FALSE(service_.GetStatus().auditedStatus);
}

TEST_F(ServerSideClientServiceTest, EachMissingDependencyLeavesItNotReady) {
    struct Case {
        const char* label;
        // Takes the arguments of Prepare by reference, so a case can replace a pointer or the
        // thread id before the service sees it.
        std::function<void(EngineInterfaces&, entities::EntitySystem*&, const PlayerSchema*&,
                           os::ThreadId&)>
            breakIt;
        std::string_view resolveSentence;
    };
    const Case cases[] = {
        {"no entity system",
         [](EngineInterfaces&, entities::EntitySystem*& e, const PlayerSchema*&, os::ThreadId&) {
             e = nullptr;
         },
         kNotReady},
        {"no player table",
         [](EngineInterfaces&, entities::EntitySystem*&, const PlayerSchema*& s, os::ThreadId&) {
             s = nullptr;
         },
         kNotReady},
        {"no game thread",
         [](EngineInterfaces&, entities::EntitySystem*&, const PlayerSchema*&, os::ThreadId& t) {
             t = 0;
         },
         kNotReady},
        {"a required interface missing",
         [](EngineInterfaces& i, entities::EntitySystem*&, const PlayerSchema*&, os::ThreadId&) {
             // The network server service is still there, so the audit can succeed and the refusal
             // is the general one.
             i.Set(EngineInterfaceId::kSchemaSystem, nullptr);
         },
         kNotReady},
        // Without the network server service there is nothing to audit engine2.dll by.
        {"no network server service",
         [](EngineInterfaces& i, entities::EntitySystem*&, const PlayerSchema*&, os::ThreadId&) {
             i.Set(EngineInterfaceId::kNetworkServerService, nullptr);
         },
         kNotAudited},
    };
    // A connected slot, so the refusals below are not about the slot.
    const std::int32_t slot = Connect("alice");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The table and the service are new for each case, so the damage from one case does not
        // reach the next.
        EngineInterfaces interfaces;
        vorelix::testing::BindSimEngineInterfaces(engine_, interfaces);
        entities::EntitySystem* entities = &entities_;
        const PlayerSchema* schema = &schema_;
        os::ThreadId thread = os::CurrentThreadId();
        c.breakIt(interfaces, entities, schema, thread);
        ServerSideClientService service;
        service.Prepare(&interfaces, entities, schema, thread);
        EXPECT_FALSE(service.IsReady());
        EXPECT_FALSE(service.GetStatus().ready);
        // Any non-null address will do; finding null afterwards proves that the refusal cleared
        // the output.
        void* client = &service;
        std::string error;
        EXPECT_FALSE(service.ResolveClient(slot, client, error));
        EXPECT_EQ(client, nullptr);
        EXPECT_EQ(error, c.resolveSentence);
    }
}

TEST_F(ServerSideClientServiceTest, ResolvesTheClientObjectOfASlot) {
    Connect("alice");
    // The second client is the one resolved, so an answer that just took the first entry would
    // fail.
    const std::int32_t bob = Connect("bob");
    void* client = nullptr;
    // The old text must be gone after success, which the next check relies on.
    std::string error = "stale";
    ASSERT_TRUE(service_.ResolveClient(bob, client, error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(client, ClientObject(bob));
    const ServerSideClientStatus status = service_.GetStatus();
    EXPECT_EQ(status.lastClient, client);
    // The count covers both connected clients, not only the one asked for.
    EXPECT_EQ(status.lastClientCount, 2);
    EXPECT_EQ(status.resolveCalls, 1u);
    EXPECT_EQ(status.resolveFailures, 0u);
}

TEST_F(ServerSideClientServiceTest, ResolveClientRefusesWithItsSentences) {
    const std::int32_t alice = Connect("alice");
    const std::int32_t bob = Connect("bob");
    // Bob's entry is 8 below the highest address, so adding a field offset above 8 passes the end
    // of the address space and wraps to a small number. The entry must be refused by arithmetic
    // alone, before it is read.
    std::array<sim::game::Engine2ServerSideClient*, 2> wrapping = {
        nullptr, reinterpret_cast<sim::game::Engine2ServerSideClient*>(~std::uintptr_t{0} - 8)};
    struct Case {
        const char* label;
        std::int32_t slot;
        std::function<void()> breakIt;
        std::string_view sentence;
    };
    // The slot range is checked before the server is asked for. The limit must lie between 1 and
    // 64 and above the slot, so a limit equal to bob's slot is refused. Slot 5 is under the limit
    // but past the two connected clients. A null array is reported as an empty slot, while an
    // array at a bad address is reported as unreadable.
    const Case cases[] = {
        {"a negative slot", -1, [] {}, kNotReady},
        {"slot 64", 64, [] {}, kNotReady},
        {"no game server", alice, [&] { engine_.GameServer().running = false; },
         "ServerSideClient resolution has no CNetworkGameServer."},
        {"a client limit of 0", alice, [&] { engine_.ServerSideClients().SetClientLimit(0); },
         "ServerSideClient resolution rejected an invalid client limit or slot."},
        {"a client limit of 65", alice, [&] { engine_.ServerSideClients().SetClientLimit(65); },
         "ServerSideClient resolution rejected an invalid client limit or slot."},
        {"a client limit not above the slot", bob,
         [&] { engine_.ServerSideClients().SetClientLimit(bob); },
         "ServerSideClient resolution rejected an invalid client limit or slot."},
        {"an unreadable client array", alice,
         [&] {
             // Address 16 lies in the lowest page, which Windows keeps unmapped, so the read has
             // to fail without bringing the process down.
             engine_.ServerSideClients().GameServer()->clients =
                 reinterpret_cast<sim::game::Engine2ServerSideClient* const*>(std::uintptr_t{16});
         },
         "ServerSideClient vector is unavailable or unreadable."},
        {"a slot above the client count", 5, [] {},
         "ServerSideClient vector rejected the requested slot."},
        {"a null client array", alice,
         [&] { engine_.ServerSideClients().GameServer()->clients = nullptr; },
         "ServerSideClient slot is empty."},
        {"a client whose fields wrap", bob,
         [&] { engine_.ServerSideClients().GameServer()->clients = wrapping.data(); },
         "ServerSideClient slot address overflowed."},
        {"a client of another slot", alice, [&] { ClientObject(alice)->playerSlot = bob; },
         kSlotMismatch},
    };
    // Serves as the expected counter and also lends its address as a non-null start value for
    // client.
    std::uint64_t calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        sim::game::Engine2NetworkGameServer* server = engine_.ServerSideClients().GameServer();
        // Saved before the case runs, because three of the cases replace this pointer and the
        // original is needed to mend the server.
        sim::game::Engine2ServerSideClient* const* clients = server->clients;
        c.breakIt();
        void* client = &calls;
        std::string error;
        EXPECT_FALSE(service_.ResolveClient(c.slot, client, error));
        EXPECT_EQ(client, nullptr);
        EXPECT_EQ(error, c.sentence);
        // Each refusal raises both counters by one, even when the slot was refused before any
        // look-up.
        ++calls;
        EXPECT_EQ(service_.GetStatus().resolveCalls, calls);
        EXPECT_EQ(service_.GetStatus().resolveFailures, calls);
        // Mend the engine for the next case.
        engine_.GameServer().running = true;
        // Back to 64, the highest limit accepted, which is above every valid slot.
        engine_.ServerSideClients().SetClientLimit(64);
        server->clients = clients;
        ClientObject(alice)->playerSlot = alice;
    }
    // Success here shows that the server was mended and that none of the refusals left the service
    // in a failed state.
    void* client = nullptr;
    std::string error;
    EXPECT_TRUE(service_.ResolveClient(alice, client, error)) << error;
}

// Alice has the lower slot, so bob's entry keeps the count at 2 after she leaves. Her slot is then
// inside the array but holds no client, which differs from a slot above the count.
TEST_F(ServerSideClientServiceTest, AnEmptySlotBelowTheCountIsEmpty) {
    const std::int32_t alice = Connect("alice");
    Connect("bob");
    std::string error;
    ASSERT_TRUE(engine_.Server().Disconnect(alice, 2, error)) << error;
    void* client = nullptr;
    EXPECT_FALSE(service_.ResolveClient(alice, client, error));
    EXPECT_EQ(error, "ServerSideClient slot is empty.");
    EXPECT_EQ(service_.GetStatus().lastClientCount, 2);
}

TEST_F(ServerSideClientServiceTest, ResolveClientRefusesAnotherThread) {
    const std::int32_t alice = Connect("alice");
    // Starts as true, so the check fails if the call on the other thread does not set it.
    bool resolved = true;
    std::string error;
    // Joined at once, so both results are complete before this thread reads them.
    std::thread([&] {
        void* client = nullptr;
        resolved = service_.ResolveClient(alice, client, error);
    }).join();
    EXPECT_FALSE(resolved);
    EXPECT_EQ(error, kNotReady);
}

// The limit is 128 bytes including the final NUL, so 127 characters are readable and 128 are not.
TEST_F(ServerSideClientServiceTest, ReadNameGivesTheEngineNameUpTo127Bytes) {
    const std::int32_t alice = Connect("alice");
    struct Case {
        const char* label;
        std::string engineName;
        bool readable;
    };
    const Case cases[] = {
        {"the connect name", "alice", true},
        {"127 bytes", std::string(127, 'a'), true},
        {"128 bytes", std::string(128, 'b'), false},
    };
    std::uint64_t reads = 0;
    std::uint64_t failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Renames through the simulated engine and not through SetName, which would refuse the
        // 128-byte name this test needs.
        ASSERT_TRUE(engine_.ServerSideClients().Rename(alice, c.engineName));
        std::string name = "stale";
        std::string error = "stale";
        EXPECT_EQ(service_.ReadName(alice, name, error), c.readable);
        // A failed read empties the output, so a caller cannot mistake the previous text for the
        // client's name.
        EXPECT_EQ(name, c.readable ? c.engineName : std::string());
        EXPECT_EQ(error,
                  c.readable ? "" : "ServerSideClient name string is unreadable or too long.");
        // A failed read counts as a read and as a failure: after the three cases there are 3 reads
        // and 1 failure.
        ++reads;
        failures += c.readable ? 0 : 1;
        EXPECT_EQ(service_.GetStatus().nameReads, reads);
        EXPECT_EQ(service_.GetStatus().nameFailures, failures);
    }
    // The engine holds no name at all: the empty name.
    ClientObject(alice)->name = nullptr;
    std::string name = "stale";
    std::string error;
    EXPECT_TRUE(service_.ReadName(alice, name, error)) << error;
    EXPECT_TRUE(name.empty());
}

TEST_F(ServerSideClientServiceTest, ReadNameKeepsTheResolutionSentence) {
    const std::int32_t alice = Connect("alice");
    // The object now claims the next slot, so the look-up fails before the name is reached.
    ClientObject(alice)->playerSlot = alice + 1;
    std::string name = "stale";
    std::string error;
    EXPECT_FALSE(service_.ReadName(alice, name, error));
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(error, kSlotMismatch);
    // A single read raises both failure counters, since the name could not be read because the
    // client could not be resolved.
    EXPECT_EQ(service_.GetStatus().nameFailures, 1u);
    EXPECT_EQ(service_.GetStatus().resolveFailures, 1u);
}

TEST_F(ServerSideClientServiceTest, SetNameAppliesNamesUpTo127CharactersAndReadsThemBack) {
    const std::int32_t alice = Connect("alice");
    // An ordinary name and the longest one allowed.
    for (const std::string& requested : {std::string("Alice"), std::string(127, 'z')}) {
        std::string error = "stale";
        ASSERT_TRUE(service_.SetName(alice, requested, error)) << error;
        EXPECT_TRUE(error.empty());
        std::string name;
        ASSERT_TRUE(service_.ReadName(alice, name, error)) << error;
        EXPECT_EQ(name, requested);
    }
    const ServerSideClientStatus status = service_.GetStatus();
    EXPECT_EQ(status.nameWrites, 2u);
    // Just the two reads made by the loop; the check that SetName makes of its own result is not
    // counted as a read.
    EXPECT_EQ(status.nameReads, 2u);
    EXPECT_EQ(status.nameFailures, 0u);
    // Each write resolves before and after the call, each read once.
    EXPECT_EQ(status.resolveCalls, 6u);
    EXPECT_EQ(engine_.ServerSideClients().SetNameCalls(), 2u);
}

TEST_F(ServerSideClientServiceTest, SetNameRefusesInvalidNamesBeforeLookingUpTheClient) {
    const std::int32_t alice = Connect("alice");
    // The last name is given its length of 8 (3 letters, the NUL, 4 letters). Without it the
    // string would end at the NUL and become "nul", which is a valid name.
    const std::string cases[] = {
        "",   std::string(128, 'z'), "line\nfeed",
        "\n", "carriage\rreturn",    std::string("nul\0byte", 8),
    };
    std::uint64_t failures = 0;
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(service_.SetName(alice, name, error));
        EXPECT_EQ(error, kInvalidName);
        // Raised inside the comparison, so every refused name must add exactly one failure.
        EXPECT_EQ(service_.GetStatus().nameFailures, ++failures);
    }
    // Checked before the read below, which resolves the client and would move the counter.
    EXPECT_EQ(service_.GetStatus().resolveCalls, 0u);
    EXPECT_EQ(engine_.ServerSideClients().SetNameCalls(), 0u);
    std::string name;
    std::string error;
    ASSERT_TRUE(service_.ReadName(alice, name, error)) << error;
    EXPECT_EQ(name, "alice");
}

TEST_F(ServerSideClientServiceTest, SetNameRefusesAClientOfAnotherSlot) {
    const std::int32_t alice = Connect("alice");
    const std::int32_t bob = Connect("bob");
    // Bob's object now claims alice's slot. Calling SetName on it could rename the wrong player,
    // so the slot is compared before the call is made.
    ClientObject(bob)->playerSlot = alice;
    std::string error;
    EXPECT_FALSE(service_.SetName(bob, "mallory", error));
    EXPECT_EQ(error, kSlotMismatch);
    EXPECT_EQ(engine_.ServerSideClients().SetNameCalls(), 0u);
    EXPECT_EQ(service_.GetStatus().nameFailures, 1u);
}

TEST_F(ServerSideClientServiceTest, AnIgnoredSetNameIsNotApplied) {
    const std::int32_t alice = Connect("alice");
    // The simulated engine accepts the call and does nothing, so only comparing the name
    // afterwards can show the failure.
    engine_.ServerSideClients().SetIgnoreSetName(true);
    std::string error;
    EXPECT_FALSE(service_.SetName(alice, "Alice", error));
    EXPECT_EQ(error, kNotApplied);
    // The call was made once; this failure comes after it, unlike the refusals that never reach
    // the engine.
    EXPECT_EQ(engine_.ServerSideClients().SetNameCalls(), 1u);
    EXPECT_EQ(service_.GetStatus().nameFailures, 1u);
    std::string name;
    ASSERT_TRUE(service_.ReadName(alice, name, error)) << error;
    EXPECT_EQ(name, "alice");
}

TEST_F(ServerSideClientServiceTest, SetNameCallsOnlyTheAuditedFunctionInSlot61) {
    const std::int32_t alice = Connect("alice");
    sim::game::Engine2ServerSideClient* object = ClientObject(alice);
    // The client's table, but slot 61 holds another function of engine2.dll's code.
    constexpr std::size_t kSlots = 72;
    // A full copy, so everything but slot 61 behaves as before and the test changes one thing
    // only.
    std::array<const void*, kSlots> table{};
    std::copy(object->vtable, object->vtable + kSlots, table.begin());
    // The neighbouring entry is also a real function of the same library. A check that the address
    // merely lies in the library's code would accept it, so the service has to compare it with the
    // exact audited function.
    table[61] = table[60];
    object->vtable = table.data();
    std::string error;
    EXPECT_FALSE(service_.SetName(alice, "Alice", error));
    EXPECT_EQ(
        error,
        "ServerSideClient SetName vtable slot does not match the audited engine2.dll target.");
    // The mismatch must be found before the call, because the other function would run with
    // arguments not meant for it.
    EXPECT_EQ(engine_.ServerSideClients().SetNameCalls(), 0u);
}

// On a running map: a client found is kept for its slot.
class ServerSideClientKeptTest : public ServerSideClientServiceTest {
  protected:
    // The base set-up prepares the service with the entity system, then map 1 is begun. From there
    // a found client may be kept.
    void SetUp() override {
        ServerSideClientServiceTest::SetUp();
        entities_.BeginMap(1);
    }

    // Besides returning the name, the read makes the service keep the slot's client, which the
    // tests below use as their starting state.
    std::string NameOf(std::int32_t slot) {
        std::string name;
        std::string error;
        EXPECT_TRUE(service_.ReadName(slot, name, error)) << error;
        return name;
    }
};

TEST_F(ServerSideClientKeptTest, AKeptClientIsReadAndRenamedWithoutAskingTheSystem) {
    const std::int32_t alice = Connect("alice");
    // This read comes before the probe exists, so the guarded reads of the first look-up are not
    // counted.
    ASSERT_EQ(NameOf(alice), "alice");
    vorelix::testing::CountingMemoryProbe probe;
    std::string error;
    ASSERT_TRUE(service_.SetName(alice, "Alice", error)) << error;
    EXPECT_EQ(NameOf(alice), "Alice");
    void* client = nullptr;
    // Resolving again after the rename shows that the kept pointer is still the engine's current
    // object.
    ASSERT_TRUE(service_.ResolveClient(alice, client, error)) << error;
    EXPECT_EQ(client, ClientObject(alice));
    // Zero for the rename, the read and the resolve together: a kept client is used without
    // guarded reads or memory queries.
    EXPECT_EQ(probe.KernelReads(), 0u);
    EXPECT_EQ(probe.Queries(), 0u);
}

TEST_F(ServerSideClientKeptTest, TheSlotsClientIsFoundAgainWhenTheMapConnectionOrSlotChanges) {
    struct Case {
        const char* label;
        // Changes what the slot's kept client stands for; the name the slot then reads, empty
        // when the slot is refused as empty.
        std::function<std::string(std::int32_t)> change;
    };
    const Case cases[] = {
        {"another map",
         [&](std::int32_t) {
             // The player and the name stay the same and only the map number changes, so the
             // guarded reads counted below are the only sign of a new look-up.
             entities_.BeginMap(2);
             return std::string("first");
         }},
        {"a reconnect into the same slot",
         [&](std::int32_t slot) {
             std::string error;
             EXPECT_TRUE(engine_.Server().Disconnect(slot, 2, error)) << error;
             // The freed slot must be given out again; otherwise the case would not show a new
             // client behind a kept slot.
             EXPECT_EQ(Connect("second"), slot);
             return std::string("second");
         }},
        {"a bot kicked",
         [&](std::int32_t slot) {
             std::string error;
             EXPECT_TRUE(engine_.Server().Disconnect(slot, 2, error)) << error;
             // The empty string tells the loop to expect a refusal and not a name.
             return std::string();
         }},
        {"the slot forgotten",
         [&](std::int32_t slot) {
             // The engine is unchanged here; only the service is told to drop what it kept.
             service_.ForgetClient(slot);
             return std::string("first");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The slot below another, so that an emptied slot stays within the client count.
        const std::int32_t slot = Connect("first", true);
        // Stays connected through the case, so the client count still covers the slot once its own
        // client is gone.
        const std::int32_t keeper = Connect("keeper");
        // Makes the service keep the client, without which there would be nothing for the change
        // to invalidate.
        ASSERT_EQ(NameOf(slot), "first");
        // Runs before the probe is created, so reads made by the change itself are not counted.
        const std::string expected = c.change(slot);
        vorelix::testing::CountingMemoryProbe probe;
        std::string name;
        std::string error;
        if (expected.empty()) {
            EXPECT_FALSE(service_.ReadName(slot, name, error));
            EXPECT_EQ(error, "ServerSideClient slot is empty.");
        } else {
            ASSERT_TRUE(service_.ReadName(slot, name, error)) << error;
            EXPECT_EQ(name, expected);
        }
        // Found again through guarded reads, never taken from what was kept.
        EXPECT_GT(probe.KernelReads(), 0u);
        // The first case left the system on map 2; each case has to begin on map 1 again.
        entities_.BeginMap(1);
        // Empties both slots so that the next case can connect its own pair. The result is ignored
        // because a kicked bot's slot is already empty.
        for (const std::int32_t connected : {slot, keeper}) {
            engine_.Server().Disconnect(connected, 2, error);
        }
    }
}

SimEngineOptions SaltedImages() {
    SimEngineOptions options;
    // A salt changes the simulated library images, so the digest of engine2.dll no longer matches
    // the audited one.
    options.images.buildSalt = 1;
    return options;
}

// engine2.dll differs from the audited build: every raw position is refused.
class UnauditedEngine2Test : public ServerSideClientServiceTest {
  protected:
    // The options go through the base constructor because the engine is already built when this
    // constructor's body runs.
    UnauditedEngine2Test() : ServerSideClientServiceTest(SaltedImages()) {}
};

TEST_F(UnauditedEngine2Test, TheServiceIsNeverReadyAndRefusesEveryClient) {
    const std::int32_t alice = Connect("alice");
    EXPECT_FALSE(service_.IsReady());
    // The library was found but differs, which the mismatch flag tells apart from a service that
    // was merely reset.
    const ServerSideClientStatus status = service_.GetStatus();
    EXPECT_FALSE(status.auditedStatus);
    EXPECT_FALSE(status.digestMatchesAudit);
    EXPECT_TRUE(status.engineMismatch);

    void* client = nullptr;
    std::string error;
    EXPECT_FALSE(service_.ResolveClient(alice, client, error));
    EXPECT_EQ(error, kNotAudited);
    std::string name;
    EXPECT_FALSE(service_.ReadName(alice, name, error));
    EXPECT_EQ(error, kNotAudited);
    EXPECT_FALSE(service_.SetName(alice, "Alice", error));
    EXPECT_EQ(error, kNotAudited);
    // The name is valid and the client is connected, so the audit alone keeps the engine's
    // function from being called.
    EXPECT_EQ(engine_.ServerSideClients().SetNameCalls(), 0u);
    // Resolve, read and set each try one look-up and fail, giving 3. Only the read and the set are
    // name operations, so the name counter below stops at 2.
    EXPECT_EQ(service_.GetStatus().resolveFailures, 3u);
    EXPECT_EQ(service_.GetStatus().nameFailures, 2u);
}

}  // namespace
}  // namespace vorelix::engine
