// The PlayerService's entity resolution, field access, audited bindings and queries on the
// simulated engine, over controllers and pawns the tests build.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/audit/audited_game_build.h"
#include "engine/audit/compatibility_descriptor_table.h"
#include "engine/entities/entity_system.h"
#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "engine/server/engine_interfaces.h"
#include "engine/steam/server_side_client_service.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "sim/engine/sim_engine.h"
#include "unit/failing_operator_new.h"
#include "unit/players/sim/player_sim_fixture.h"

namespace vorelix::players {
namespace {

using namespace sim_fixture;
namespace audited = engine::audited;

// Opening a second session on an occupied slot replaces the first without an EndSession call. The
// slot number stays 4 and only the session id changes, so the id is what separates the old
// reference from the new one. Each call that is handed the old reference or identity has to refuse
// it, while a lookup by slot returns the new session.
TEST_F(PlayerServiceSimTest, AReplacedSessionsReferenceIsRefusedEverywhere) {
    const SimPlayer first = AddPlayer(4);
    const std::uint64_t replacement = players_.BeginSession(4, kHumanSteamBase + 4, false);
    ASSERT_NE(replacement, first.ref.sessionId);
    const PlayerIdentity stale = first.identity;

    std::string error;
    EXPECT_FALSE(players_.ResolvePlayerObject(stale, error));
    EXPECT_EQ(error, "PlayerObject lookup rejected a stale or replaced player.");
    const std::optional<PlayerRef> current = players_.LookupPlayerBySlot(4, error);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->sessionId, replacement);
    EXPECT_FALSE(*current == first.ref);
    EXPECT_TRUE(players_.IsHuman(*current));

    // These four queries have no error output, so a stale reference shows only as false or -1.
    // IsHuman and IsBot are both false here, which means a caller can't conclude "bot" from "not
    // human".
    EXPECT_FALSE(players_.IsHuman(first.ref));
    EXPECT_FALSE(players_.IsBot(first.ref));
    EXPECT_EQ(players_.CurrentIdentity(first.ref).slot, -1);
    EXPECT_EQ(players_.GetUserId(first.ref), -1);

    struct Case {
        const char* what;
        bool ok;
        std::string error;
        std::string sentence;
    };
    std::vector<Case> cases;
    // The bool argument is evaluated before the lambda body runs, so the service call has already
    // written its text when error is copied into the row. The expected sentence starts empty and
    // is filled through cases.back() right after, so each record needs its own sentence line.
    auto record = [&](const char* what, bool ok) { cases.push_back({what, ok, error, {}}); };
    PlayerEntities entities;
    record("ResolvePlayerEntities",
           players_.ResolvePlayerEntities(stale, PlayerEntityMode::kPawn, entities, error));
    cases.back().sentence = "PlayerObject lookup rejected a stale or replaced player.";
    std::int32_t handle = 0;
    void* pointer = nullptr;
    record("ResolveController", players_.ResolveController(stale, handle, pointer, error));
    // The wording differs by entry point: ResolveController speaks of a PlayerSession, the
    // validity calls of a validity lookup, and the remaining calls pass on the PlayerObject
    // sentence. A change that merges these checks would alter texts pinned here.
    cases.back().sentence = "Player action rejected a stale or missing PlayerSession.";
    bool flag = false;
    record("CheckPlayerValidity", players_.CheckPlayerValidity(stale, pointer, flag, error));
    cases.back().sentence = "Player validity lookup rejected a stale or replaced player.";
    // IsAlive fails with the same sentence as CheckPlayerValidity, although it takes a PlayerRef
    // and not an identity.
    record("IsAlive", players_.IsAlive(first.ref, flag, error));
    cases.back().sentence = "Player validity lookup rejected a stale or replaced player.";
    std::uint8_t team = 0;
    record("GetTeam", players_.GetTeam(first.ref, team, error));
    cases.back().sentence = "PlayerObject lookup rejected a stale or replaced player.";
    record("GetControllerTeam", players_.GetControllerTeam(stale, team, error));
    cases.back().sentence = "PlayerObject lookup rejected a stale or replaced player.";
    std::string name;
    record("GetPlayerName", players_.GetPlayerName(first.ref, name, error));
    cases.back().sentence = "PlayerObject lookup rejected a stale or replaced player.";
    record("GetMovementServices", players_.GetMovementServices(first.ref, pointer, error));
    cases.back().sentence = "PlayerObject lookup rejected a stale or replaced player.";
    record("GetPawnHandle", players_.GetPawnHandle(first.ref, handle, error));
    cases.back().sentence = "PlayerObject lookup rejected a stale or replaced player.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(c.error, c.sentence);
    }
    // handle started at 0 and is passed only to ResolveController and GetPawnHandle, so -1 shows
    // that a refused call overwrites its output and leaves no old value behind.
    EXPECT_EQ(handle, -1);
}

// Each row breaks at most one link of the chain from entity system to controller to pawn, then
// checks the sentence together with the partial result. What was found before the break stays in
// the output, and everything after it reads as null or -1.
TEST_F(PlayerServiceSimTest, ResolutionNamesTheLinkThatBroke) {
    enum class Change { kNone, kRemovePawn, kRemoveController, kEndMap };
    struct Case {
        const char* what;
        PlayerSpec spec;
        PlayerEntityMode mode;
        Change change;  // made after the player is built
        bool ok;
        std::string sentence;
    };
    const Case cases[] = {
        {"the controller alone", {}, PlayerEntityMode::kController, Change::kNone, true, ""},
        {"the Pawn", {}, PlayerEntityMode::kPawn, Change::kNone, true, ""},
        {"the PlayerPawn", {}, PlayerEntityMode::kPlayerPawn, Change::kNone, true, ""},
        {"Pawn handle -1",
         {.pawn = false},
         PlayerEntityMode::kPawn,
         Change::kNone,
         false,
         "Controller Pawn handle is invalid."},
        {"PlayerPawn handle -1",
         {.pawn = false},
         PlayerEntityMode::kPlayerPawn,
         Change::kNone,
         false,
         "PlayerPawn handle is invalid."},
        {"a deleted PlayerPawn",
         {},
         PlayerEntityMode::kPlayerPawn,
         Change::kRemovePawn,
         false,
         "PlayerPawn handle resolved to null."},
        {"a deleted Pawn",
         {},
         PlayerEntityMode::kPawn,
         Change::kRemovePawn,
         false,
         "Controller Pawn handle resolved to null."},
        {"no controller",
         {},
         PlayerEntityMode::kController,
         Change::kRemoveController,
         false,
         "Player action rejected an unavailable Controller."},
        {"an entity system without a map",
         {},
         PlayerEntityMode::kController,
         Change::kEndMap,
         false,
         "Player action requires a ready EntitySystem."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Some rows delete entities or end the map, so every row gets a fresh engine; this also
        // lets slot 6 be used again each time.
        Restart({});
        const SimPlayer player = AddPlayer(6, c.spec);
        if (c.change == Change::kRemovePawn) {
            ASSERT_TRUE(engine_->Entities().Remove(player.pawn));
        } else if (c.change == Change::kRemoveController) {
            ASSERT_TRUE(engine_->Entities().Remove(player.controller));
        } else if (c.change == Change::kEndMap) {
            entitySystem_->EndMap();
        }
        PlayerEntities out;
        // The handle of 77 and the old error text are planted so that a call which leaves its
        // outputs untouched fails the row. Even a successful controller lookup has to set
        // pawnHandle back to -1 and clear the error.
        out.pawnHandle = 77;
        std::string error = "stale text";
        EXPECT_EQ(players_.ResolvePlayerEntities(player.identity, c.mode, out, error), c.ok);
        EXPECT_EQ(error, c.sentence);
        // The player reference is checked only on success; after a failure the test leaves its
        // value open.
        EXPECT_TRUE(out.player == player.ref || !c.ok);
        // In the pawn modes the controller is resolved first, so it is filled in even when the
        // call fails. For "Pawn handle -1", ok is false and the mode is kPawn, so the controller's
        // memory is expected; in the failing kController rows the controller itself is missing and
        // null is expected. A non-null controller is therefore no sign of success.
        const bool controllerFound = c.ok || c.mode != PlayerEntityMode::kController;
        EXPECT_EQ(out.controller, controllerFound ? Memory(player.controller) : nullptr);
        // Both modes lead to the same pawn entity in this setup, but only the pair of fields
        // belonging to the requested mode is filled. A kPawn result leaves playerPawn null and its
        // handle at -1, and the other way round.
        const bool pawnFound = c.ok && c.mode == PlayerEntityMode::kPawn;
        const bool playerPawnFound = c.ok && c.mode == PlayerEntityMode::kPlayerPawn;
        EXPECT_EQ(out.pawn, pawnFound ? Memory(player.pawn) : nullptr);
        EXPECT_EQ(out.pawnHandle, pawnFound ? static_cast<std::int32_t>(player.pawn) : -1);
        EXPECT_EQ(out.playerPawn, playerPawnFound ? Memory(player.pawn) : nullptr);
        EXPECT_EQ(out.playerPawnHandle,
                  playerPawnFound ? static_cast<std::int32_t>(player.pawn) : -1);
    }
}

// The return value tells whether the check could run, and the valid output carries the answer.
// Every row expects true and an empty error, also where the player is not valid, so callers have
// to read both.
TEST_F(PlayerServiceSimTest, ValidityAsksForAConnectedNonHltvClientWithAPawn) {
    struct Case {
        const char* what;
        PlayerSpec spec;
        bool valid;
    };
    const Case cases[] = {
        {"a connected player with a pawn", {}, true},
        {"a dead player is still valid", {.alive = false}, true},
        {"no pawn", {.pawn = false}, false},
        {"an HLTV client", {.hltv = true}, false},
        {"a client still connecting", {.connected = 1}, false},
        {"a disconnected client", {.connected = 2}, false},
    };
    std::int32_t slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one engine, so each takes its own slot: 0 to 5 for the table and 6 for
        // the player added after the loop.
        const SimPlayer player = AddPlayer(slot++, c.spec);
        // Both outputs start with the wrong answer, a non-null pointer and the opposite of the
        // expected bool, so a row passes only if the call writes them.
        void* pawn = this;
        bool valid = !c.valid;
        std::string error = "stale text";
        EXPECT_TRUE(players_.CheckPlayerValidity(player.identity, pawn, valid, error));
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(error, "");
        EXPECT_EQ(pawn, c.valid ? Memory(player.pawn) : nullptr);
    }

    // A session whose controller is gone is not valid either, without an error.
    const SimPlayer gone = AddPlayer(slot++);
    // Only the entity goes away; the session stays open. The identity is therefore still current
    // and gets a plain "not valid", where a replaced session would get the stale-player error.
    ASSERT_TRUE(engine_->Entities().Remove(gone.controller));
    void* pawn = nullptr;
    bool valid = true;
    std::string error;
    EXPECT_TRUE(players_.CheckPlayerValidity(gone.identity, pawn, valid, error));
    EXPECT_FALSE(valid);
    EXPECT_EQ(error, "");
}

// A schema without m_iConnected counts everyone as not connected and is not treated as an error.
// The calls still succeed, with empty lists and no alive player, and the failure counters stay at
// zero, so those counters can't be used to notice the missing field.
TEST_F(PlayerServiceSimTest, WithoutConnectionStateInTheSchemaNobodyIsValid) {
    SimEngineOptions options;
    // The removal is asserted because, if the field were not there to remove, the rest of the test
    // would run against a different schema than it claims. It also has to come before Restart,
    // which takes the options by move.
    ASSERT_TRUE(options.schema.RemoveField("CBasePlayerController", "m_iConnected"));
    Restart(std::move(options));
    // A fatal assertion inside a helper returns only from that helper, so the test has to ask for
    // the failure itself before it goes on with a half-built engine.
    ASSERT_FALSE(HasFatalFailure());
    const SimPlayer human = AddPlayer(0);
    const SimPlayer bot = AddPlayer(1, {.bot = true});

    void* pawn = this;
    bool valid = true;
    std::string error = "stale text";
    EXPECT_TRUE(players_.CheckPlayerValidity(human.identity, pawn, valid, error));
    EXPECT_FALSE(valid);
    EXPECT_EQ(pawn, nullptr);
    EXPECT_EQ(error, "");

    std::vector<PlayerRef> list;
    EXPECT_TRUE(players_.ListBots(list, error));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(players_.ListAlivePlayers(list, error));
    EXPECT_TRUE(list.empty());
    // An empty result with an empty error means that nobody matched; a real failure would carry a
    // sentence.
    EXPECT_FALSE(players_.FindFirstHuman(error));
    EXPECT_EQ(error, "");
    bool alive = true;
    EXPECT_TRUE(players_.IsAlive(bot.ref, alive, error));
    EXPECT_FALSE(alive);
    EXPECT_EQ(players_.GetStatus().botEnumerationFailures, 0u);
    EXPECT_EQ(players_.GetStatus().aliveEnumerationFailures, 0u);
}

// A write is accepted only if the byte count equals the field's width. A refused write must change
// neither the memory nor the network state, and an accepted one must report the change exactly
// once.
TEST_F(PlayerServiceSimTest, WriteSchemaFieldWritesOnlyTheExactWidthAndNotifiesOnce) {
    const SimPlayer player = AddPlayer(2);
    constexpr std::uint8_t kHealth = 4;  // CBaseEntity::m_iHealth, 4 bytes
    SetField<std::int32_t>(player.pawn, "CBaseEntity", "m_iHealth", 100);
    void* pawn = Memory(player.pawn);
    // Read as a little-endian 32-bit value, the first four bytes are 0x0000002A, which is 42. The
    // 0xFF bytes behind them are only part of the eight-byte attempt, which must be refused and
    // not cut down to four.
    const std::array<std::uint8_t, 8> bytes = {0x2A, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

    struct Case {
        const char* what;
        std::uint8_t field;
        void* entity;
        std::size_t count;
    };
    // All six refusals return the caller's text unchanged, with no hint of which check failed. A
    // caller that needs to tell a wrong width from a null entity has to check that itself.
    const Case refused[] = {
        {"two bytes for a four-byte field", kHealth, pawn, 2},
        {"eight bytes for a four-byte field", kHealth, pawn, 8},
        {"no bytes", kHealth, pawn, 0},
        {"no entity", kHealth, nullptr, 4},
        {"an id without an entry", 27, pawn, 4},
        {"an id beyond the table", 200, pawn, 4},
    };
    sim::engine::SimNetworkStateRecorder& recorder = engine_->NetworkState();
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // The recorder is shared by all rows, so it is cleared before each attempt; whatever it
        // holds afterwards was caused by this row.
        recorder.Clear();
        std::string error;
        EXPECT_FALSE(players_.WriteSchemaField(c.field, c.entity, std::span(bytes.data(), c.count),
                                               "Caller's own failure.", error));
        EXPECT_EQ(error, "Caller's own failure.");
        // Health still at 100 and an empty recorder belong together: a notification without a
        // write would be as wrong as a write without a notification.
        EXPECT_EQ((GetField<std::int32_t>(player.pawn, "CBaseEntity", "m_iHealth")), 100);
        EXPECT_TRUE(recorder.Calls().empty());
    }

    recorder.Clear();
    std::string error = "stale text";
    EXPECT_TRUE(players_.WriteSchemaField(kHealth, pawn, std::span(bytes.data(), 4),
                                          "Caller's own failure.", error));
    EXPECT_EQ(error, "");
    EXPECT_EQ((GetField<std::int32_t>(player.pawn, "CBaseEntity", "m_iHealth")), 42);
    // The size is asserted before the first element is read. The one call must name the pawn and
    // exactly one offset, taken from the schema table so that the test follows the layout in use.
    ASSERT_EQ(recorder.Calls().size(), 1u);
    EXPECT_EQ(recorder.Calls()[0].object, pawn);
    EXPECT_EQ(recorder.Calls()[0].fieldOffsets,
              std::vector<std::int32_t>{table_.FindField("CBaseEntity", "m_iHealth")->offset});
}

// The address is the entity's base plus the field's schema offset. The caller's label, here
// "Collision", becomes the start of each error sentence, and a failed call sets the address to
// null.
TEST_F(PlayerServiceSimTest, SchemaFieldAddressesNeedAnEntityAndAKnownOffset) {
    const SimPlayer player = AddPlayer(2);
    constexpr std::uint8_t kCollision = 37;  // CBaseModelEntity::m_Collision
    void* address = this;
    std::string error;
    ASSERT_TRUE(players_.ResolveSchemaFieldAddress(kCollision, Memory(player.pawn), "Collision",
                                                   address, error));
    EXPECT_EQ(address,
              Memory(player.pawn) + table_.FindField("CBaseModelEntity", "m_Collision")->offset);

    struct Case {
        const char* what;
        std::uint8_t field;
        void* entity;
        std::string sentence;
    };
    // The last row needs no real entity, since the sum alone must be refused. The base is 4 below
    // the largest address, so an offset of 5 would wrap to 0 and larger ones to small addresses
    // that look usable.
    const Case cases[] = {
        {"no entity", kCollision, nullptr, "Collision Schema field is unavailable."},
        {"an id without an entry", 27, Memory(player.pawn),
         "Collision Schema field is unavailable."},
        {"an address past the end of memory", kCollision,
         reinterpret_cast<void*>(std::numeric_limits<std::uintptr_t>::max() - 4),
         "Collision Schema field address overflowed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A failed call leaves null behind, so without this reset a later row could pass on the
        // result of the row before it.
        address = this;
        EXPECT_FALSE(
            players_.ResolveSchemaFieldAddress(c.field, c.entity, "Collision", address, error));
        EXPECT_EQ(address, nullptr);
        EXPECT_EQ(error, c.sentence);
    }
}

// The lookup resolves the PlayerPawn and returns the pointer stored in its m_pMovementServices
// field. A null pointer and a missing pawn are both failures, but with different sentences, the
// second one coming from entity resolution.
TEST_F(PlayerServiceSimTest, MovementServicesComeFromThePlayerPawn) {
    const SimPlayer player = AddPlayer(3);
    const SimPlayer empty = AddPlayer(4);
    const SimPlayer noPawn = AddPlayer(5, {.pawn = false});
    // Only the address of this variable matters. It gives the field a recognisable non-null
    // pointer that the lookup must hand back unchanged.
    std::uint64_t services = 0;
    SetField<std::uint64_t>(player.pawn, "CBasePlayerPawn", "m_pMovementServices",
                            reinterpret_cast<std::uint64_t>(&services));

    void* found = nullptr;
    std::string error;
    EXPECT_TRUE(players_.GetMovementServices(player.ref, found, error));
    EXPECT_EQ(found, &services);
    EXPECT_FALSE(players_.GetMovementServices(empty.ref, found, error));
    // found still held the address from the successful call, so null shows that a failed lookup
    // clears it.
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(error, "Player Pawn has no readable MovementServices instance.");
    EXPECT_FALSE(players_.GetMovementServices(noPawn.ref, found, error));
    EXPECT_EQ(error, "PlayerPawn handle is invalid.");
    // Failed lookups count as lookups too: one success and two failures give 3 and 2.
    EXPECT_EQ(players_.GetStatus().movementServicesLookups, 3u);
    EXPECT_EQ(players_.GetStatus().movementServicesFailures, 2u);
}

// This is the way back from a services object to its pawn, through the owner field m_pPawn. The
// player joins through the simulated server, and the pawn to compare with comes from the server's
// own record of that slot.
TEST_F(PlayerServiceSimTest, MovementServicesNameTheirOwnerPawn) {
    const PlayerRef player = JoinSpawned("human", false);
    void* services = nullptr;
    std::string error;
    ASSERT_TRUE(players_.GetMovementServices(player, services, error)) << error;
    void* pawn = nullptr;
    EXPECT_TRUE(players_.GetMovementServicesPawn(services, pawn, error)) << error;
    EXPECT_EQ(pawn, Memory(engine_->Server().Players().Entities(player.slot).pawn));

    // An object whose owner field holds no pawn.
    std::vector<std::uint8_t> blank(
        static_cast<std::size_t>(Offset("CPlayerPawnComponent", "m_pPawn")) + 8);
    // The buffer ends 8 bytes past the start of m_pPawn, enough for the owner pointer to be read
    // within it, and its zero fill makes that pointer null. pawn still holds the earlier result,
    // so the check after this call also shows that failure clears it.
    EXPECT_FALSE(players_.GetMovementServicesPawn(blank.data(), pawn, error));
    EXPECT_EQ(pawn, nullptr);
    EXPECT_EQ(error, "MovementServices has no readable owner Pawn.");
}

// The bound functions are expected at the library's load address plus their audited offsets. The
// base is taken at run time, so the comparison holds wherever the library is loaded.
TEST_F(PlayerServiceSimTest, InitializeBindsTheServerLibrarysPatternFunctions) {
    const std::uintptr_t base = ServerBase();
    const auto at = [&](std::uint64_t rva) { return reinterpret_cast<void*>(base + rva); };
    EXPECT_EQ(players_.SwitchTeamFunction(), at(audited::kCCSPlayerControllerSwitchTeamRva));
    EXPECT_EQ(players_.SetPawnFunction(), at(audited::kCBasePlayerControllerSetPawnRva));
    EXPECT_EQ(players_.GetCustomCameraFunction(), at(audited::kCCSPlayerPawnGetCustomCameraRva));
    EXPECT_EQ(players_.CameraSetModeFunction(), at(audited::kCCSCustomPlayerCameraSetModeRva));
    EXPECT_EQ(players_.CameraSetFollowConfigFunction(),
              at(audited::kCCSCustomPlayerCameraSetFollowConfigRva));
    // Asserted because the next line dereferences the optional digest.
    ASSERT_TRUE(players_.ServerDigest());
    EXPECT_EQ(*players_.ServerDigest(), audited::kServerDigest);
    EXPECT_NE(players_.AuthCallback(), nullptr);
}

// Losing the server library costs the function bindings and the digest but not the service. The
// auth callback is still created, and sessions can be opened and looked up as usual.
TEST_F(PlayerServiceSimTest, WithoutTheServerLibraryNothingIsBoundAndSessionsStillWork) {
    const SimPlayer player = AddPlayer(1);
    // The anchor has to be cleared before Initialize, since that is the call which locates the
    // library and binds its functions.
    interfaces_.SetServerCodeAnchor(nullptr);
    Initialize();
    EXPECT_EQ(players_.SwitchTeamFunction(), nullptr);
    EXPECT_EQ(players_.SetPawnFunction(), nullptr);
    EXPECT_EQ(players_.GetCustomCameraFunction(), nullptr);
    EXPECT_EQ(players_.CameraSetModeFunction(), nullptr);
    EXPECT_EQ(players_.CameraSetFollowConfigFunction(), nullptr);
    EXPECT_EQ(players_.ViewSnapFunction(), nullptr);
    EXPECT_FALSE(players_.ServerDigest());
    EXPECT_NE(players_.AuthCallback(), nullptr);

    void* function = this;
    std::string error;
    // This test never removes the controller, yet the call fails with the sentence also used for a
    // dead entity. The text alone doesn't tell a missing library from a missing entity.
    EXPECT_FALSE(players_.ResolveAuditedVtableSlot(
        static_cast<std::int32_t>(player.controller),
        *engine::FindCompatibilityDescriptor("server.CCSPlayerController.ChangeTeam"),
        "Player controller ChangeTeam", function, error));
    EXPECT_EQ(function, nullptr);
    EXPECT_EQ(error,
              "Player controller ChangeTeam vtable resolution requires a verified live "
              "entity.");

    const std::uint64_t session = players_.BeginSession(1, 0, true);
    const std::optional<PlayerRef> found = players_.LookupPlayerBySlot(1, error);
    ASSERT_TRUE(found) << error;
    EXPECT_EQ(found->sessionId, session);
}

// Readiness depends on the calling thread as well as on the setup: the same enumeration fails on a
// second thread and then succeeds on the thread that initialized the service.
TEST_F(PlayerServiceSimTest, ReadinessNeedsTheGameThread) {
    // The last argument is the id of the game thread. With 0 in its place the service does not
    // become ready, although the other arguments are supplied.
    players_.Initialize(&interfaces_, &clients_, entitySystem_.get(), {}, &schema_, 0);
    EXPECT_FALSE(players_.GetStatus().ready);
    Initialize();
    AddPlayer(0);

    std::string error;
    std::vector<PlayerRef> list;
    bool listed = true;
    // The lambda writes listed, list and error by reference. Joining before they are read keeps
    // the two threads from touching them at the same time.
    std::thread other([&] { listed = players_.ListPlayers(list, error); });
    other.join();
    EXPECT_FALSE(listed);
    EXPECT_EQ(error, "Current player enumeration requires a ready game-thread PlayerService.");
    EXPECT_TRUE(players_.ListPlayers(list, error));
    EXPECT_EQ(list.size(), 1u);
}

// Adds controllers with handmade virtual tables, so that a test decides which address a slot holds
// and can vary it apart from the descriptor.
class AuditedSlotTest : public PlayerServiceSimTest {
  protected:
    // A controller whose virtual table holds `target` in slot `slot`.
    std::uint32_t ControllerWithSlot(std::uint64_t slot, std::uintptr_t target) {
        // The 300 entries cover the highest slot used here, 274. A slot of 300 or more would write
        // past the end, since the index is not checked.
        auto& table = tables_.emplace_back(300, nullptr);
        table[slot] = reinterpret_cast<const void*>(target);
        return CreateEntity("CCSPlayerController", "cs_player_controller", 1, table.data());
    }

    // Entities keep raw pointers into these tables, so the tables have to live as long as the
    // entities are used. Growth of the outer vector moves the inner ones but keeps their heap
    // buffers, so pointers handed out earlier stay valid.
    std::vector<std::vector<const void*>> tables_;
};

// A slot is accepted only when several facts agree: the entity is live, the loaded library has the
// descriptor's digest, the slot holds the library base plus the descriptor's rva, and that address
// lies in executable code. The two accepted cases come first, and each refused row then spoils one
// of these facts.
TEST_F(AuditedSlotTest, TheSlotIsTrustedOnlyAtTheAuditedAddressOfTheAuditedLibrary) {
    const engine::CompatibilityDescriptor& changeTeam =
        *engine::FindCompatibilityDescriptor("server.CCSPlayerController.ChangeTeam");
    const engine::CompatibilityDescriptor& respawn =
        *engine::FindCompatibilityDescriptor("server.CCSPlayerController.Respawn");
    const std::uintptr_t base = ServerBase();
    const std::uintptr_t changeTeamTarget = base + audited::kCCSPlayerControllerChangeTeamRva;

    // The call below succeeds only if 105 is the slot that the ChangeTeam descriptor names;
    // Respawn uses 274 in the same way.
    const std::uint32_t audited = ControllerWithSlot(105, changeTeamTarget);
    void* function = nullptr;
    std::string error;
    ASSERT_TRUE(players_.ResolveAuditedVtableSlot(static_cast<std::int32_t>(audited), changeTeam,
                                                  "Player controller ChangeTeam", function, error))
        << error;
    EXPECT_EQ(function, reinterpret_cast<void*>(changeTeamTarget));
    const std::uint32_t respawnable =
        ControllerWithSlot(274, base + audited::kCCSPlayerControllerRespawnRva);
    EXPECT_TRUE(players_.ResolveAuditedVtableSlot(static_cast<std::int32_t>(respawnable), respawn,
                                                  "Player controller", function, error))
        << error;

    // A copy that differs from the working descriptor in its digest alone, so the refusal can only
    // come from the digest comparison.
    engine::CompatibilityDescriptor otherDigest = changeTeam;
    otherDigest.digest = "0000000000000000000000000000000000000000000000000000000000000000";
    // Data of the library: inside the image, outside every executable section.
    const std::uint64_t dataRva = audited::kSource2ServerRva;
    // Descriptor and slot are both pointed at the same data address. The address comparison
    // therefore agrees, and only the check for executable code can refuse the row.
    engine::CompatibilityDescriptor dataTarget = changeTeam;
    dataTarget.rva = dataRva;
    const std::uint32_t intoData = ControllerWithSlot(105, base + dataRva);
    // Respawn is genuine code of the same library, so this row shows that being inside the
    // library's code is not enough; it has to be the function the descriptor names.
    const std::uint32_t elsewhere =
        ControllerWithSlot(105, base + audited::kCCSPlayerControllerRespawnRva);
    const std::uint32_t removed = ControllerWithSlot(105, changeTeamTarget);
    ASSERT_TRUE(engine_->Entities().Remove(removed));
    const std::uint32_t noTable = ControllerWithSlot(105, changeTeamTarget);
    // The table pointer sits at the very start of the entity, so clearing one pointer's width
    // leaves a live entity without a virtual table.
    std::memset(Memory(noTable), 0, sizeof(void*));

    struct Case {
        const char* what;
        std::uint32_t handle;
        const engine::CompatibilityDescriptor* descriptor;
        std::string sentence;
    };
    const Case cases[] = {
        {"no entity handle", entities::kNoEntityHandle, &changeTeam,
         " vtable resolution requires a verified live entity."},
        {"a removed entity", removed, &changeTeam,
         " vtable resolution requires a verified live entity."},
        {"a server.dll that was not audited for the descriptor", audited, &otherDigest,
         " vtable call is blocked because server.dll has not been audited for this fixed "
         "descriptor."},
        {"a slot holding another function", elsewhere, &changeTeam,
         " vtable slot does not match the audited server.dll target."},
        {"a target at the audited address but outside code", intoData, &dataTarget,
         " vtable slot does not match the audited server.dll target."},
        {"an entity without a table", noTable, &changeTeam, " vtable is unavailable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        function = this;
        EXPECT_FALSE(
            players_.ResolveAuditedVtableSlot(static_cast<std::int32_t>(c.handle), *c.descriptor,
                                              "Player controller ChangeTeam", function, error));
        EXPECT_EQ(function, nullptr);
        EXPECT_EQ(error, "Player controller ChangeTeam" + c.sentence);
    }
}

TEST_F(PlayerServiceSimTest, EnumerationsWalkTheListInOpeningOrderAndFilter) {
    std::string error = "stale text";
    // The list starts with an entry that matches no session, so the first enumeration has to clear
    // it even when it finds nobody.
    std::vector<PlayerRef> list = {PlayerRef{9, 9}};
    // The three enumerations share one signature, which lets a single loop run them through member
    // pointers.
    for (auto enumerate : {&PlayerService::ListPlayers, &PlayerService::ListBots,
                           &PlayerService::ListAlivePlayers}) {
        EXPECT_TRUE((players_.*enumerate)(list, error));
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(error, "");
    }
    EXPECT_FALSE(players_.FindFirstHuman(error));
    EXPECT_EQ(error, "");

    // The slots are opened out of numeric order, 3, 2, 5, 9 and so on, so a result sorted by slot
    // would fail. Each player also misses or meets a different filter condition.
    AddPlayer(3, {.pawn = false});                // a human whose controller has no Pawn
    AddPlayer(2, {.bot = true});                  // a living bot
    AddPlayer(5, {});                             // the first valid human
    AddPlayer(9, {.bot = true, .pawn = false});   // a bot without a Pawn
    AddPlayer(11, {.bot = true, .hltv = true});   // an HLTV bot
    AddPlayer(7, {.alive = false});               // a dead human
    AddPlayer(8, {.bot = true, .alive = false});  // a dead bot
    AddPlayer(12, {.connected = 2});              // a disconnected human
    players_.BeginSession(20, kHumanSteamBase, false);
    players_.EndSession(20);  // a closed session

    // ListPlayers filters by open session only: the players without a pawn, the HLTV client and
    // the disconnected one all remain, and just the closed slot 20 is absent.
    ASSERT_TRUE(players_.ListPlayers(list, error));
    EXPECT_EQ(Slots(list), (std::vector<std::int32_t>{3, 2, 5, 9, 11, 7, 8, 12}));
    // Bots must also pass the validity check, which drops 9 for its missing pawn and 11 for being
    // HLTV. The dead bot in slot 8 stays, because validity ignores life state.
    ASSERT_TRUE(players_.ListBots(list, error));
    EXPECT_EQ(Slots(list), (std::vector<std::int32_t>{2, 8}));
    // Of the valid players 2, 5, 7 and 8, the last two are dead, which leaves 2 and 5 with bots
    // and humans mixed.
    ASSERT_TRUE(players_.ListAlivePlayers(list, error));
    EXPECT_EQ(Slots(list), (std::vector<std::int32_t>{2, 5}));
    const std::optional<PlayerRef> human = players_.FindFirstHuman(error);
    ASSERT_TRUE(human);
    // Slot 3 was opened earlier and is human too, but it has no pawn, so the search passes over
    // it.
    EXPECT_EQ(human->slot, 5);
    EXPECT_EQ(error, "");

    // The last counts hold the size of the latest result, 8, 2 and 2. The four player enumerations
    // are two ListPlayers calls and two FindFirstHuman calls, counting those made while nobody was
    // connected; listing bots or living players adds nothing to that number.
    const PlayerServiceStatus status = players_.GetStatus();
    EXPECT_EQ(status.lastPlayerCount, 8u);
    EXPECT_EQ(status.lastBotCount, 2u);
    EXPECT_EQ(status.lastAlivePlayerCount, 2u);
    EXPECT_EQ(status.playerEnumerations, 4u);  // with FindFirstHuman's own
    EXPECT_EQ(status.botEnumerations, 2u);
    EXPECT_EQ(status.aliveEnumerations, 2u);
    EXPECT_EQ(status.playerEnumerationFailures + status.botEnumerationFailures +
                  status.aliveEnumerationFailures,
              0u);
}

// A schema without m_lifeState makes every player read as not alive. As with the missing
// connection field, this is an ordinary answer: the calls return true, the error stays empty and
// no failure is counted.
TEST_F(PlayerServiceSimTest, AnUnresolvedLifeStateMakesNobodyAliveWithoutFailures) {
    SimEngineOptions options;
    ASSERT_TRUE(options.schema.RemoveField("CBaseEntity", "m_lifeState"));
    Restart(std::move(options));
    ASSERT_FALSE(HasFatalFailure());
    const SimPlayer player = AddPlayer(0);
    std::vector<PlayerRef> list;
    std::string error;
    EXPECT_TRUE(players_.ListAlivePlayers(list, error));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(players_.GetStatus().aliveEnumerationFailures, 0u);
    bool alive = true;
    EXPECT_TRUE(players_.IsAlive(player.ref, alive, error));
    EXPECT_FALSE(alive);
    EXPECT_EQ(error, "");
}

TEST_F(PlayerServiceSimTest, AFailedAllocationEmptiesTheEnumeration) {
    AddPlayer(0);
    AddPlayer(1, {.bot = true});
    std::vector<PlayerRef> list = {PlayerRef{9, 9}};
    std::string error;
    error.reserve(128);  // the sentence needs no allocation of its own
    // From here until StopFailingAllocations every allocation fails, so only the call under test
    // may stand in between. The expectations wait until afterwards because the test framework may
    // allocate too.
    vorelix::testing::FailAllocationsAfter(0);
    const bool listed = players_.ListPlayers(list, error);
    vorelix::testing::StopFailingAllocations();
    EXPECT_FALSE(listed);
    // The entry planted in the list must be gone as well: a failed enumeration returns an empty
    // list, not the old or a partial one.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(error, "Current player enumeration allocation failed.");
    EXPECT_EQ(players_.GetStatus().playerEnumerationFailures, 1u);
}

// Running out of memory for the auth callback is not fatal. Initialize still finishes, the service
// is ready and sessions can be opened, so users of AuthCallback have to expect null.
TEST_F(PlayerServiceSimTest, AFailedCallbackAllocationLeavesTheServiceWithoutOne) {
    vorelix::testing::FailAllocationsAfter(0);
    players_.Initialize(&interfaces_, &clients_, entitySystem_.get(), {}, &schema_,
                        os::CurrentThreadId());
    vorelix::testing::StopFailingAllocations();
    EXPECT_EQ(players_.AuthCallback(), nullptr);
    EXPECT_TRUE(players_.IsReady());
    // A nonzero session id is the sign that the session was opened.
    EXPECT_EQ(players_.BeginSession(0, 0, true) != 0, true);
}

// A controller leads to its slot through its entity index, and a pawn first leads to its
// controller through m_hController. Both ways end at the session registered for the slot, and a
// break at any step has its own sentence.
TEST_F(PlayerServiceSimTest, ControllersAndPawnsLeadBackToTheirPlayer) {
    const SimPlayer player = AddPlayer(0);
    const SimPlayer orphanOwner = AddPlayer(6);
    // Cuts the pawn's link to its controller while both entities stay alive, so only the ownership
    // step can fail.
    SetField<std::int32_t>(orphanOwner.pawn, "CBasePlayerPawn", "m_hController", -1);
    // A controller's index is its slot plus one, as with index 31 for slot 30 below. Index 65
    // would therefore mean slot 64, which the lookup refuses as outside the player slots.
    const std::uint32_t beyond = CreateEntity("CCSPlayerController", "cs_player_controller", 65);
    ASSERT_EQ(entities::EntityIndexOf(beyond), 65u);
    const std::uint32_t pawnOfBeyond = CreateEntity("CCSPlayerPawn", "player", 300);
    // The pawn itself is sound and its handle resolves, so the lookup goes on to the controller
    // and returns the controller's refusal.
    SetField<std::uint32_t>(pawnOfBeyond, "CBasePlayerPawn", "m_hController", beyond);
    const std::uint32_t closedController =
        CreateEntity("CCSPlayerController", "cs_player_controller", 31);  // slot 30, no session
    // Real, zeroed memory of 512 bytes that was never registered as an entity: non-null, so it
    // passes the null check and has to be refused as unbound.
    std::uint64_t notAnEntity[64] = {};

    std::string error;
    std::optional<PlayerRef> found =
        players_.FindPlayerByController(Memory(player.controller), error);
    ASSERT_TRUE(found) << error;
    EXPECT_TRUE(*found == player.ref);
    found = players_.FindPlayerByPawn(Memory(player.pawn), error);
    ASSERT_TRUE(found) << error;
    EXPECT_TRUE(*found == player.ref);

    struct Case {
        const char* what;
        bool byPawn;
        const void* entity;
        std::string sentence;
    };
    const Case cases[] = {
        {"a controller at index 65", false, Memory(beyond),
         "Player controller lookup resolved outside player slots."},
        {"the pawn of a controller at index 65", true, Memory(pawnOfBeyond),
         "Player controller lookup resolved outside player slots."},
        {"a controller of a slot without a session", false, Memory(closedController),
         "PlayerObject lookup found no registered PlayerObject."},
        {"memory that is no entity", false, notAnEntity,
         "Player controller lookup rejected an unbound controller."},
        {"a pawn that is no entity", true, notAnEntity,
         "Player Pawn lookup rejected an unbound Pawn."},
        {"a pawn without a controller", true, Memory(orphanOwner.pawn),
         "Player Pawn is not owned by an active player."},
        {"no controller", false, nullptr,
         "Player controller lookup requires a ready game-thread PlayerService and a "
         "controller."},
        {"no pawn", true, nullptr,
         "Player Pawn lookup requires a ready game-thread PlayerService and a Pawn."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        error = "stale text";
        found = c.byPawn ? players_.FindPlayerByPawn(c.entity, error)
                         : players_.FindPlayerByController(c.entity, error);
        EXPECT_FALSE(found);
        EXPECT_EQ(error, c.sentence);
    }
}

// The pawn and the controller each store a team. The first player gets 3 on the pawn and 2 on the
// controller, so the results show that GetTeam reads the pawn and GetControllerTeam the
// controller.
TEST_F(PlayerServiceSimTest, TeamsAndLifeStateAreReadFromTheirEntities) {
    const SimPlayer ct = AddPlayer(0, {.pawnTeam = 3, .controllerTeam = 2});
    const SimPlayer dead = AddPlayer(1, {.alive = false, .pawnTeam = 1, .controllerTeam = 1});
    const SimPlayer noPawn = AddPlayer(2, {.pawn = false, .controllerTeam = 0});

    std::uint8_t team = 9;
    std::string error;
    EXPECT_TRUE(players_.GetTeam(ct.ref, team, error));
    EXPECT_EQ(team, 3);
    EXPECT_TRUE(players_.GetControllerTeam(ct.identity, team, error));
    EXPECT_EQ(team, 2);
    EXPECT_TRUE(players_.GetTeam(dead.ref, team, error));
    EXPECT_EQ(team, 1);
    // Without a pawn GetTeam fails and resets team from 1 to 0. Since 0 is also a value that a
    // controller can really hold, as the next read shows, the return value has to be checked
    // first.
    EXPECT_FALSE(players_.GetTeam(noPawn.ref, team, error));
    EXPECT_EQ(team, 0);
    EXPECT_EQ(error, "Controller Pawn handle is invalid.");
    EXPECT_TRUE(players_.GetControllerTeam(noPawn.identity, team, error));
    EXPECT_EQ(team, 0);
    // An identity with only its first value filled in is refused as incomplete, with a different
    // sentence from the one for a stale player.
    EXPECT_FALSE(players_.GetControllerTeam({2, -1, 0}, team, error));
    EXPECT_EQ(error, "PlayerObject lookup requires a complete current PlayerIdentity.");

    bool alive = false;
    EXPECT_TRUE(players_.IsAlive(ct.ref, alive, error));
    EXPECT_TRUE(alive);
    EXPECT_TRUE(players_.IsAlive(dead.ref, alive, error));
    EXPECT_FALSE(alive);
    // A missing pawn counts as not alive and gives no error here, while GetTeam treats the same
    // player as a failure.
    EXPECT_TRUE(players_.IsAlive(noPawn.ref, alive, error));
    EXPECT_FALSE(alive);
    EXPECT_EQ(error, "");

    std::int32_t handle = 0;
    EXPECT_TRUE(players_.GetPawnHandle(ct.ref, handle, error));
    EXPECT_EQ(handle, static_cast<std::int32_t>(ct.pawn));
    // Both handle getters return the same value because the fixture's controller refers to one
    // pawn entity through both of its pawn handles.
    EXPECT_TRUE(players_.GetPlayerPawnHandle(ct.ref, handle, error));
    EXPECT_EQ(handle, static_cast<std::int32_t>(ct.pawn));
    EXPECT_TRUE(players_.LookupEntity(static_cast<std::int32_t>(ct.pawn)));
    EXPECT_FALSE(players_.LookupEntity(-1));
    // The handle value stays the same after the removal but no longer resolves, so a stored handle
    // has to be looked up again before each use.
    ASSERT_TRUE(engine_->Entities().Remove(ct.pawn));
    EXPECT_FALSE(players_.LookupEntity(static_cast<std::int32_t>(ct.pawn)));
}

}  // namespace
}  // namespace vorelix::players
