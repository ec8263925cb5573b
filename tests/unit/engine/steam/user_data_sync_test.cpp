// ServerSideClientService's periodic Steam user-data update over the simulated engine in the
// test process: the five-second throttle, what each slot sends (Steam id, the controller's
// 128-byte name cut to 127 characters, the game's score), the slots it skips, Steam's refusal
// and the dependencies a pass needs.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/entities/entity_system.h"
#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "engine/server/engine_interfaces.h"
#include "engine/steam/server_side_client_service.h"
#include "os/thread.h"
#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sim/engine/sim_engine.h"
#include "unit/counting_memory_probe.h"
#include "unit/sim_engine_interfaces.h"

namespace vorelix::engine {
namespace {

using sim::engine::SimEngine;
using sim::engine::SimSteamGameServer;
using UserDataCall = SimSteamGameServer::UserDataCall;

// SyncUserData takes its time in nanoseconds. Five of these make 5'000'000'000, more than 32 bits
// can hold, so the constant and each time built from it stay 64-bit.
constexpr std::int64_t kSecond = 1'000'000'000;
// Compared with lastError as a whole, so a change of wording in the service must be made here too.
constexpr std::string_view kUnavailable =
    "Periodic player user-data sync dependencies are unavailable.";
constexpr std::string_view kRejected = "SteamGameServer rejected periodic player user-data update.";

class UserDataSyncTest : public ::testing::Test {
  protected:
    // The interfaces are bound first because the entity system and the schema scope are both taken
    // from them. The service comes last, since it receives pointers to all three. A failed
    // assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(vorelix::testing::BindSimEngineInterfaces(engine_, interfaces_));
        entities_.Prepare(interfaces_.Get(EngineInterfaceId::kGameResourceService));
        entities_.BeginMap(1);
        std::string error;
        ASSERT_TRUE(entities_.Refresh(error)) << error;
        ASSERT_TRUE(schema_.Resolve(
            FindServerTypeScope(interfaces_.Get(EngineInterfaceId::kSchemaSystem)), error))
            << error;
        // The calling thread's id makes the test's own thread the game thread. A call from another
        // thread returns 0 and counts no run.
        service_.Prepare(&interfaces_, &entities_, &schema_, os::CurrentThreadId());
        ASSERT_TRUE(service_.IsReady());
    }

    // GoogleTest calls this even when an assertion in SetUp failed, so both calls can meet objects
    // that were never prepared. The service goes first because it was given a pointer to the
    // entity system.
    void TearDown() override {
        service_.Reset();
        entities_.Shutdown();
    }

    // Uses EXPECT because an ASSERT cannot leave a function that returns a value. After a failed
    // connection the test runs on, with slot -1 if the server set none.
    std::int32_t Connect(const std::string& name, bool bot = false) {
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(engine_.Server().Connect(name, bot, &slot, error)) << error;
        return slot;
    }

    // Gives 0 when the simulated engine has no Steam id for the slot.
    std::uint64_t SteamIdOf(std::int32_t slot) {
        const std::uint64_t* id = engine_.ServerSideClients().SteamId(slot);
        return id != nullptr ? *id : 0;
    }

    std::uint32_t ControllerOf(std::int32_t slot) {
        return engine_.Server().Players().Entities(slot).controller;
    }

    // The controller's whole name field, written in place.
    void WriteName(std::int32_t slot, const std::vector<char>& bytes) {
        // The field's offset and size come from the simulated schema table. The size check keeps
        // the copy inside the field, and no terminator is added, so a full field has none. The
        // assertions leave only this helper; the calling test continues.
        sim::engine::SchemaTable table = engine_.SchemaRows();
        const auto* field = table.FindField("CBasePlayerController", "m_iszPlayerName");
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(field->size));
        auto* controller = static_cast<std::uint8_t*>(engine_.Entities().Find(ControllerOf(slot)));
        ASSERT_NE(controller, nullptr);
        std::memcpy(controller + field->offset, bytes.data(), bytes.size());
    }

    SimSteamGameServer& Steam() { return engine_.SteamGameServer(); }

    // Declared first and so destroyed last, after the interfaces, entity system and service that
    // point into it.
    SimEngine engine_;
    EngineInterfaces interfaces_;
    entities::EntitySystem entities_;
    // The service keeps working through a pointer to this one table, so a test can reset it and
    // resolve it again without preparing the service anew.
    PlayerSchema schema_ = PlayerSchema::Build();
    ServerSideClientService service_;
};

// The steps share one service and must run in this order, because each deadline comes from the
// last pass that ran.
TEST_F(UserDataSyncTest, RunsAtOnceThenOncePerFiveSeconds) {
    Connect("alice");
    struct Step {
        std::int64_t now;
        std::int32_t updated;
        std::uint64_t runs;
    };
    // The first ready frame sends at once; the deadline is five seconds after the pass that
    // ran, not after the frame that asked.
    const Step steps[] = {
        {0, 1, 1},           {1 * kSecond, 0, 1},  {5 * kSecond - 1, 0, 1}, {5 * kSecond, 1, 2},
        {5 * kSecond, 0, 2}, {12 * kSecond, 1, 3}, {16 * kSecond, 0, 3},    {17 * kSecond, 1, 4},
    };
    // The pass at 12 s moves the deadline to 17 s, so 16 s sends nothing. Deadlines on a fixed
    // grid of 5, 10 and 15 s would have let 16 s run. One nanosecond before 5 s is still too
    // early, and 5 s itself is enough.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        EXPECT_EQ(service_.SyncUserData(step.now), step.updated);
        EXPECT_EQ(service_.GetStatus().syncRuns, step.runs);
    }
    // One human over four passes makes four calls; the throttled steps add none.
    EXPECT_EQ(Steam().UserDataCalls().size(), 4u);
}

// The expected list is compared in order, so this also fixes that slots are visited from alice to
// carol, with the bot between them leaving no entry.
TEST_F(UserDataSyncTest, SendsEachHumanWithSteamIdNameAndScore) {
    const std::int32_t alice = Connect("alice");
    Connect("Bot01", true);  // no Steam id: skipped
    const std::int32_t carol = Connect("carol");
    Steam().SetScore(alice, 7);
    Steam().SetScore(carol, -3);  // the game's signed score goes to Steam as unsigned

    EXPECT_EQ(service_.SyncUserData(0), 2);

    // As a 32-bit unsigned value, -3 becomes 4294967293; the bits are unchanged.
    const std::vector<UserDataCall> expected = {
        {SteamIdOf(alice), "alice", 7, true},
        {SteamIdOf(carol), "carol", static_cast<std::uint32_t>(-3), true},
    };
    EXPECT_EQ(Steam().UserDataCalls(), expected);
    const ServerSideClientStatus status = service_.GetStatus();
    // Three clients are connected but two attempts are counted: the bot is left out before the
    // counter moves.
    EXPECT_EQ(status.syncAttempts, 2u);
    EXPECT_EQ(status.syncSuccesses, 2u);
    EXPECT_EQ(status.syncFailures, 0u);
    EXPECT_EQ(status.lastSyncedSlot, carol);
    EXPECT_EQ(status.lastError, "");
}

// With 128 letters and no zero byte, the end of the name can come only from the field's size. The
// last letter is dropped, leaving 127.
TEST_F(UserDataSyncTest, ANameFillingAll128BytesIsSentAs127) {
    const std::int32_t slot = Connect("dave");
    WriteName(slot, std::vector<char>(128, 'n'));

    ASSERT_EQ(service_.SyncUserData(0), 1);
    ASSERT_EQ(Steam().UserDataCalls().size(), 1u);
    EXPECT_EQ(Steam().UserDataCalls()[0].name, std::string(127, 'n'));
}

// Covers both reasons for a skip in one pass: the bot has no Steam id, and erin has an id but no
// controller. Neither counts as an attempt or a failure.
TEST_F(UserDataSyncTest, ASlotWithoutSteamIdOrControllerIsSkippedAndNotAttempted) {
    Connect("Bot01", true);
    const std::int32_t gone = Connect("erin");
    const std::int32_t kept = Connect("frank");
    // erin keeps her Steam id but loses her controller.
    ASSERT_TRUE(engine_.Entities().Remove(ControllerOf(gone)));

    EXPECT_EQ(service_.SyncUserData(0), 1);

    const ServerSideClientStatus status = service_.GetStatus();
    EXPECT_EQ(status.syncAttempts, 1u);
    EXPECT_EQ(status.syncFailures, 0u);
    // Asserted, not just expected, because the next line indexes the first call.
    ASSERT_EQ(Steam().UserDataCalls().size(), 1u);
    EXPECT_EQ(Steam().UserDataCalls()[0].steamId, SteamIdOf(kept));
}

// Both slots are attempted, so a refusal for the first does not end the pass. The return value
// counts accepted updates and is 0 here.
TEST_F(UserDataSyncTest, ARefusalIsCountedWithItsSentence) {
    Connect("alice");
    Connect("bob");
    Steam().SetRefuseUserData(true);

    EXPECT_EQ(service_.SyncUserData(0), 0);
    ServerSideClientStatus status = service_.GetStatus();
    EXPECT_EQ(status.syncAttempts, 2u);
    EXPECT_EQ(status.syncSuccesses, 0u);
    EXPECT_EQ(status.syncFailures, 2u);
    EXPECT_EQ(status.lastError, kRejected);

    // The next pass that Steam accepts empties the sentence; the counters keep growing.
    Steam().SetRefuseUserData(false);
    // Five seconds on, so the throttle cannot be what decides the result.
    EXPECT_EQ(service_.SyncUserData(5 * kSecond), 2);
    status = service_.GetStatus();
    EXPECT_EQ(status.syncSuccesses, 2u);
    EXPECT_EQ(status.syncFailures, 2u);
    EXPECT_EQ(status.lastError, "");
}

// A missing dependency counts as one failure for the whole pass, however many slots there are, and
// it is found before any slot is attempted.
TEST_F(UserDataSyncTest, APassWithoutItsDependenciesFailsOnceAndSendsNothing) {
    struct Case {
        const char* label;
        std::function<void()> breakIt;
        std::function<void()> mend;
    };
    // Each mend undoes its own break, so a case starts with just one dependency gone. The entity
    // system returns on map 2 and needs a new Refresh before it is usable.
    const Case cases[] = {
        {"Steam's interface withdrawn", [this] { Steam().SetInterfaceAvailable(false); },
         [this] { Steam().SetInterfaceAvailable(true); }},
        {"the entity system off its map", [this] { entities_.EndMap(); },
         [this] {
             entities_.BeginMap(2);
             std::string error;
             ASSERT_TRUE(entities_.Refresh(error)) << error;
         }},
        {"an incomplete player table", [this] { schema_.Reset(); },
         [this] {
             std::string error;
             ASSERT_TRUE(schema_.Resolve(
                 FindServerTypeScope(interfaces_.Get(EngineInterfaceId::kSchemaSystem)), error))
                 << error;
         }},
    };
    // One human who could be sent, so an empty call list below is due to the broken dependency.
    Connect("alice");
    std::int64_t now = 0;
    std::uint64_t failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Steam restarted: the context record asks for the interface again.
        Steam().RestartContexts();
        // Broken after the restart, so the pass that asks for Steam's interface again is the one
        // that meets the broken state.
        c.breakIt();
        EXPECT_EQ(service_.SyncUserData(now), 0);
        const ServerSideClientStatus status = service_.GetStatus();
        // GoogleTest evaluates its arguments once, so the expected count rises by exactly one per
        // case: 1, 2, 3.
        EXPECT_EQ(status.syncFailures, ++failures);
        EXPECT_EQ(status.syncAttempts, 0u);
        EXPECT_EQ(status.lastError, kUnavailable);
        EXPECT_TRUE(Steam().UserDataCalls().empty());
        c.mend();
        now += 5 * kSecond;
    }
    Steam().RestartContexts();
    // At 15 s, with everything mended, alice is sent without a new Prepare. The failed passes
    // leave nothing behind that blocks later ones.
    EXPECT_EQ(service_.SyncUserData(now), 1);
}

// Two passes under one Steam start share a single initialisation; a restart brings the second, and
// a new Prepare the third.
TEST_F(UserDataSyncTest, SteamsContextRecordIsInitialisedOncePerSteamStart) {
    Connect("alice");
    service_.SyncUserData(0);
    service_.SyncUserData(5 * kSecond);
    EXPECT_EQ(Steam().ContextInitialisations(), 1u);
    EXPECT_EQ(Steam().UserDataCalls().size(), 2u);

    Steam().RestartContexts();
    service_.SyncUserData(10 * kSecond);
    EXPECT_EQ(Steam().ContextInitialisations(), 2u);

    // A new preparation starts a new record and a new deadline.
    service_.Prepare(&interfaces_, &entities_, &schema_, os::CurrentThreadId());
    // The pass just before ran at this same time and put the deadline at 15 s. That this one runs
    // shows Prepare dropped it.
    EXPECT_EQ(service_.SyncUserData(10 * kSecond), 1);
    EXPECT_EQ(Steam().ContextInitialisations(), 3u);
}

// The updated count starts at -1 so that the 0 must have come from the call, and join finishes the
// thread before it is read.
TEST_F(UserDataSyncTest, NothingRunsOffTheGameThreadOrUnprepared) {
    Connect("alice");
    std::int32_t updated = -1;
    std::thread([&] { updated = service_.SyncUserData(0); }).join();
    EXPECT_EQ(updated, 0);
    EXPECT_EQ(service_.GetStatus().syncRuns, 0u);
    // The deadline did not move: the game thread's first call still runs.
    EXPECT_EQ(service_.SyncUserData(0), 1);

    // Reset has to be harmless on a service that was never prepared.
    ServerSideClientService unprepared;
    unprepared.Reset();
    EXPECT_EQ(unprepared.SyncUserData(0), 0);
    EXPECT_EQ(unprepared.GetStatus().syncRuns, 0u);
    // Only the game thread's pass got as far as Steam.
    EXPECT_EQ(Steam().ContextInitialisations(), 1u);
}

// The first pass may query memory, so the probe is cleared before each later one and must then
// stay at zero.
TEST_F(UserDataSyncTest, APassAfterTheFirstAsksTheSystemNothing) {
    Connect("alice");
    Connect("Bot01", true);
    Connect("carol");
    vorelix::testing::CountingMemoryProbe probe;
    EXPECT_EQ(service_.SyncUserData(0), 2);
    for (const std::int64_t now : {5 * kSecond, 10 * kSecond}) {
        SCOPED_TRACE(now);
        probe.Clear();
        EXPECT_EQ(service_.SyncUserData(now), 2);
        EXPECT_EQ(probe.Queries(), 0u);
        EXPECT_EQ(probe.KernelReads(), 0u);
    }
    // Three passes with two humans each.
    EXPECT_EQ(Steam().UserDataCalls().size(), 6u);
    EXPECT_EQ(Steam().ContextInitialisations(), 1u);

    // A new preparation looks the accessor up again and checks each Steam id again.
    service_.Prepare(&interfaces_, &entities_, &schema_, os::CurrentThreadId());
    probe.Clear();
    EXPECT_EQ(service_.SyncUserData(15 * kSecond), 2);
    // The sum is tested because either kind of request would show that the checks were made again.
    EXPECT_GT(probe.Queries() + probe.KernelReads(), 0u);
}

// An engine server whose Steam id for slot 0 is whatever address the test gives; null for
// every other slot.
class SteamIdSource {
  public:
    // Only the one entry the service calls is filled. The table ends right after it, so a call
    // through any other slot would meet null or leave the table.
    SteamIdSource() {
        table_.fill(nullptr);
        table_[sdk::engine_server_slot::kGetClientSteamId] =
            reinterpret_cast<const void*>(&SteamIdOf);
    }
    void* Server() { return &server_; }
    void Hand(const std::uint64_t* address) { address_ = address; }

  private:
    // The table pointer must be the first member: a virtual call reads it from the start of the
    // object.
    struct FakeServer {
        const void* const* vtable;
        SteamIdSource* owner;
    };
    static VORELIX_GAME_CALL const std::uint64_t* SteamIdOf(void* self, std::int32_t slot) {
        return slot == 0 ? static_cast<FakeServer*>(self)->owner->address_ : nullptr;
    }

    // Declared before the server, whose initialiser takes the table's address. The server also
    // points back to this object, so a copy would still refer to the original.
    std::array<const void*, sdk::engine_server_slot::kGetClientSteamId + 1> table_{};
    FakeServer server_{table_.data(), this};
    const std::uint64_t* address_ = nullptr;
};

TEST_F(UserDataSyncTest, ASteamIdAddressIsCheckedWhenNewAndAnUnreadableOneIsSkippedEveryTime) {
    // The source answers for slot 0 alone, so alice has to be there.
    ASSERT_EQ(Connect("alice"), 0);
    SteamIdSource source;
    // Replaced after Prepare: the service holds a pointer to the interfaces and finds this server
    // on its first pass.
    interfaces_.Set(EngineInterfaceId::kEngineServer, source.Server());
    const std::uint64_t first = 76561198000000001ULL;
    const std::uint64_t second = 76561198000000002ULL;
    const auto* unmapped = reinterpret_cast<const std::uint64_t*>(std::uintptr_t{0x1000});
    struct Pass {
        const char* what;
        const std::uint64_t* address;
        std::uint64_t kernelReads;
        std::uint64_t sent;  // the Steam id Steam received, 0 for none
    };
    // The service remembers the last address that passed its check. The sixth row costs a read
    // although that address was accepted in the third, because the unreadable one in between
    // cleared the memory.
    const Pass passes[] = {
        {"a new address is checked", &first, 1, first},
        {"the same address is read directly", &first, 0, first},
        {"another address is checked", &second, 1, second},
        {"an unreadable address is skipped", unmapped, 1, 0},
        {"and checked again, never remembered", unmapped, 1, 0},
        {"a readable one after it is checked", &second, 1, second},
        {"then read directly", &second, 0, second},
    };
    vorelix::testing::CountingMemoryProbe probe;
    std::int64_t now = 0;
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.what);
        source.Hand(pass.address);
        probe.Clear();
        EXPECT_EQ(service_.SyncUserData(now), pass.sent != 0 ? 1 : 0);
        EXPECT_EQ(probe.KernelReads(), pass.kernelReads);
        // Taking the calls also empties the list, so each pass is judged on its own.
        const std::vector<UserDataCall> calls = Steam().TakeUserDataCalls();
        if (pass.sent != 0) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].steamId, pass.sent);
        } else {
            EXPECT_TRUE(calls.empty());
        }
        now += 5 * kSecond;
    }
}

}  // namespace
}  // namespace vorelix::engine
