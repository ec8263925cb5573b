/*
 * Gives each test its own simulated engine with the real services wired to it, and takes them down
 * again in dependency order. Start works upwards: engine, interfaces, entity system, Schema,
 * server-side clients, entity services, then the PlayerService that takes pointers to them.
 * Players come about in two ways: JoinSpawned goes through the engine's server, while AddPlayer
 * opens a session and writes controller and pawn memory by hand, with no client behind it. The
 * field helpers find their offsets in the same Schema table the engine was started with.
 */
#pragma once
// The PlayerService on the simulated engine in the test process: the engine interfaces, the
// entity system, the player Schema table and the server-side clients as Load prepares them;
// controllers built at entity index slot + 1 with their pawns, every field the service reads
// written at the Schema table's offsets.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entities/entity_system.h"
#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "engine/server/engine_interfaces.h"
#include "engine/steam/server_side_client_service.h"
#include "entities/collision_rules_service.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/player_weapon_service.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "sim/engine/sim_engine.h"
#include "unit/sim_engine_interfaces.h"

namespace vorelix::players::sim_fixture {

using sim::engine::SimEngine;
using sim::engine::SimEngineOptions;

// AddPlayer adds the slot, so every human has a distinct, nonzero Steam id: slot 5 gets
// 76561198000000005.
constexpr std::uint64_t kHumanSteamBase = 76561198000000000ull;
// Pawns and other entities go above the controllers' indices.
constexpr std::uint32_t kPawnIndexBase = 200;

// The defaults describe a connected, living human on team 3. Pawn and controller teams are
// separate so that a test can make them disagree.
struct PlayerSpec {
    bool bot = false;
    bool pawn = true;
    bool alive = true;
    bool hltv = false;
    std::int32_t connected = 0;  // 0 connected
    std::uint8_t pawnTeam = 3;
    std::uint8_t controllerTeam = 3;
};

// The pawn handle keeps kNoEntityHandle when the spec asks for no pawn.
struct SimPlayer {
    std::int32_t slot = -1;
    std::uint32_t controller = entities::kNoEntityHandle;
    std::uint32_t pawn = entities::kNoEntityHandle;
    PlayerIdentity identity;
    PlayerRef ref;
};

// The services are plain members joined by raw pointers, so the order of calls in Start and Stop
// is what keeps those pointers valid.
class PlayerServiceSimTest : public ::testing::Test {
  protected:
    // Starts with default options; a test that needs others calls Restart from its body.
    void SetUp() override { Start(SimEngineOptions{}); }
    void TearDown() override { Stop(); }

    void Start(SimEngineOptions options) {
        // Copied before the options are moved into the engine on the next line; the other way
        // round, the table would be read from a moved-from object.
        table_ = options.schema;
        engine_ = std::make_unique<SimEngine>(std::move(options));
        // A failed ASSERT only returns from Start. In SetUp that makes GoogleTest skip the test
        // body, but a test that calls Restart has to check for itself.
        ASSERT_TRUE(vorelix::testing::BindSimEngineInterfaces(*engine_, interfaces_));

        entitySystem_ = std::make_unique<entities::EntitySystem>();
        entitySystem_->Prepare(interfaces_.Get(engine::EngineInterfaceId::kGameResourceService));
        // The generation is 1 here and in the entity services below, so all of them agree on the
        // current map.
        entitySystem_->BeginMap(1);
        std::string error;
        ASSERT_TRUE(entitySystem_->Refresh(error)) << error;
        // The member outlives a Restart, so what was resolved against the previous engine is
        // dropped first.
        schema_.Reset();
        ASSERT_TRUE(schema_.Resolve(
            engine::FindServerTypeScope(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem)),
            error))
            << error;
        // The test's own thread plays the game thread, here and for the other services, so their
        // methods have to be called from it.
        clients_.Prepare(&interfaces_, entitySystem_.get(), &schema_, os::CurrentThreadId());
        ASSERT_TRUE(clients_.IsReady());
        // The entity services as Load prepares them, on a map; a build they do not trust
        // leaves them unready, and the operations that need them refuse, as in the plug-in.
        void* server = engine_->Interface("Source2Server001");
        // The interface's first word points to its function table, and entry 0 of that table is
        // the address passed on.
        static_cast<void>(teleport_.Prepare((*static_cast<const void* const* const*>(server))[0],
                                            os::CurrentThreadId(), error));
        teleport_.SetMapGeneration(1);
        static_cast<void>(
            weapons_.Prepare(server, entitySystem_.get(), &schema_, os::CurrentThreadId(), error));
        weapons_.SetMapGeneration(1);
        static_cast<void>(
            collisionRules_.Prepare(interfaces_.ServerCodeAnchor(), os::CurrentThreadId(), error));
        static_cast<void>(
            lifecycle_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kServerGameDll),
                               entitySystem_.get(), os::CurrentThreadId(), error));
        lifecycle_.BeginMapGeneration(1);
        Initialize();
    }

    // Kept apart from Start so that a test can initialize the service again on the same engine,
    // after a release or straight over a running one.
    void Initialize() {
        PlayerEntityServices services;
        services.collisionRules = &collisionRules_;
        services.lifecycle = &lifecycle_;
        services.teleport = &teleport_;
        services.weapons = &weapons_;
        players_.Initialize(&interfaces_, &clients_, entitySystem_.get(), services, &schema_,
                            os::CurrentThreadId());
        ASSERT_TRUE(players_.IsReady());
    }

    void Restart(SimEngineOptions options) {
        Stop();
        Start(std::move(options));
    }

    // The PlayerService goes first because it points to everything else, and the engine last
    // because the others point into it. The entity system may be null: TearDown also runs when
    // Start gave up before creating it.
    void Stop() {
        players_.Shutdown();
        lifecycle_.Reset();
        collisionRules_.Reset();
        weapons_.Reset();
        teleport_.Reset();
        clients_.Reset();
        if (entitySystem_ != nullptr) {
            entitySystem_->Shutdown();
        }
        entitySystem_.reset();
        engine_.reset();
    }

    std::uintptr_t ServerBase() const { return engine_->Image("server.dll").Base(); }

    // The size comes from the Schema table, so the class must be listed there. Without a vtable
    // argument the entity gets the engine's own table for the class.
    std::uint32_t CreateEntity(std::string_view class_name, std::string_view designer_name,
                               std::uint32_t first_index, const void* const* vtable = nullptr) {
        return engine_->Entities().Create(
            designer_name, table_.FindClass(class_name)->size, {}, first_index,
            vtable != nullptr ? vtable : engine_->EntityTable(class_name));
    }

    // A client that joined `team` and spawned, with its session open as the plug-in opens it.
    players::PlayerRef JoinSpawned(const std::string& name, bool bot, std::int32_t team = 3) {
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(engine_->Server().Connect(name, bot, &slot, error)) << error;
        EXPECT_TRUE(engine_->Server().SetTeam(slot, team, error)) << error;
        EXPECT_TRUE(engine_->Server().Spawn(slot, error)) << error;
        // The session opens last, when the client is already on its team and spawned. Its Steam id
        // is the engine's, not one derived from kHumanSteamBase.
        const std::uint64_t session =
            players_.BeginSession(slot, bot ? 0 : engine_->Server().Client(slot)->steamId, bot);
        return {slot, session};
    }

    std::uint8_t* Memory(std::uint32_t handle) {
        return static_cast<std::uint8_t*>(engine_->Entities().Find(handle));
    }

    // Nothing when the engine's Schema was built without the field.
    template <class T>
    void SetField(std::uint32_t handle, std::string_view class_name, std::string_view field_name,
                  T value) {
        const sim::engine::SchemaFieldRow* field = table_.FindField(class_name, field_name);
        if (field == nullptr) {
            return;
        }
        // The sizes must match exactly, so callers name T outright. With SetField<std::uint8_t>, a
        // value such as `cond ? 1 : 0` is written as one byte; deduced as int, it would be four
        // and fail here.
        ASSERT_EQ(static_cast<std::size_t>(field->size), sizeof(T));
        // Copying bytes avoids any demand on the alignment or type of the entity's memory.
        std::memcpy(Memory(handle) + field->offset, &value, sizeof(T));
    }

    template <class T>
    T GetField(std::uint32_t handle, std::string_view class_name, std::string_view field_name) {
        // Unlike SetField, this requires the field to exist in the table: the row is used without
        // a check.
        T value{};
        std::memcpy(&value, Memory(handle) + table_.FindField(class_name, field_name)->offset,
                    sizeof(T));
        return value;
    }

    // A field of the engine's Schema table by class and name, read and written in place.
    std::int32_t Offset(std::string_view class_name, std::string_view field_name) {
        const sim::engine::SchemaFieldRow* row = table_.FindField(class_name, field_name);
        // A missing field fails the test here, but the function must still return a value, so it
        // gives 0.
        EXPECT_NE(row, nullptr) << class_name << "::" << field_name;
        return row != nullptr ? row->offset : 0;
    }

    // Takes an object's address instead of an entity handle, for memory the test already has a
    // pointer to.
    template <class T>
    T Read(const void* object, std::string_view class_name, std::string_view field_name) {
        T value{};
        std::memcpy(&value,
                    static_cast<const std::uint8_t*>(object) + Offset(class_name, field_name),
                    sizeof(T));
        return value;
    }

    // The size is not compared with the table, so T has to be as wide as the field.
    template <class T>
    void Write(void* object, std::string_view class_name, std::string_view field_name, T value) {
        std::memcpy(static_cast<std::uint8_t*>(object) + Offset(class_name, field_name), &value,
                    sizeof(T));
    }

    // A session in `slot` with its controller at index slot + 1 and, unless told otherwise, a
    // living pawn that both handle fields name.
    SimPlayer AddPlayer(std::int32_t slot, PlayerSpec spec = {}) {
        SimPlayer player;
        player.slot = slot;
        const std::uint64_t session = players_.BeginSession(
            slot, spec.bot ? 0 : kHumanSteamBase + static_cast<std::uint64_t>(slot), spec.bot);
        // No client is connected in the engine for this slot, so the identity carries -1 as its
        // user id.
        player.identity = {slot, -1, session};
        player.ref = {slot, session};
        player.controller = CreateEntity("CCSPlayerController", "cs_player_controller",
                                         static_cast<std::uint32_t>(slot) + 1);
        // Confirms that the entity really landed on the index asked for: slot 0 at 1, slot 63 at
        // 64.
        EXPECT_EQ(entities::EntityIndexOf(player.controller), static_cast<std::uint32_t>(slot) + 1);
        // Both handles are set to -1 before the pawn is considered, so a player without one keeps
        // -1 in them and not whatever the new entity's memory held.
        SetField<std::int32_t>(player.controller, "CBasePlayerController", "m_hPawn", -1);
        SetField<std::int32_t>(player.controller, "CCSPlayerController", "m_hPlayerPawn", -1);
        SetField<std::uint8_t>(player.controller, "CBasePlayerController", "m_bIsHLTV",
                               spec.hltv ? 1 : 0);
        SetField<std::int32_t>(player.controller, "CBasePlayerController", "m_iConnected",
                               spec.connected);
        SetField<std::uint8_t>(player.controller, "CBaseEntity", "m_iTeamNum", spec.controllerTeam);
        if (spec.pawn) {
            // Slot 3 gets index 203. Controllers end at 64 for slot 63, so the two ranges cannot
            // meet.
            player.pawn = CreateEntity("CCSPlayerPawn", "player",
                                       kPawnIndexBase + static_cast<std::uint32_t>(slot));
            // Life state 0 stands for alive; a dead pawn gets 2.
            SetField<std::uint8_t>(player.pawn, "CBaseEntity", "m_lifeState", spec.alive ? 0 : 2);
            SetField<std::uint8_t>(player.pawn, "CBaseEntity", "m_iTeamNum", spec.pawnTeam);
            // The link runs both ways: the pawn names its controller, and the controller names the
            // pawn in both of its handle fields.
            SetField<std::uint32_t>(player.pawn, "CBasePlayerPawn", "m_hController",
                                    player.controller);
            SetField<std::uint32_t>(player.controller, "CBasePlayerController", "m_hPawn",
                                    player.pawn);
            SetField<std::uint32_t>(player.controller, "CCSPlayerController", "m_hPlayerPawn",
                                    player.pawn);
        }
        return player;
    }

    // Drops the session ids and keeps the order, so a test can compare a result with a plain list
    // of slots.
    static std::vector<std::int32_t> Slots(const std::vector<PlayerRef>& players) {
        std::vector<std::int32_t> slots;
        for (const PlayerRef& player : players) {
            slots.push_back(player.slot);
        }
        return slots;
    }

    // The fixture's copy of the table the engine was built from; its offsets fit the entities'
    // memory only as long as the two are the same.
    sim::engine::SchemaTable table_;
    std::unique_ptr<SimEngine> engine_;
    engine::EngineInterfaces interfaces_;
    std::unique_ptr<entities::EntitySystem> entitySystem_;
    // Built once with the fixture, then reset and resolved again by each Start.
    engine::PlayerSchema schema_ = engine::PlayerSchema::Build();
    engine::ServerSideClientService clients_;
    entities::CollisionRulesService collisionRules_;
    entities::EntityLifecycleService lifecycle_;
    entities::EntityTeleportService teleport_;
    entities::PlayerWeaponService weapons_;
    // Declared last and so destroyed first, before the services and the engine it points to.
    PlayerService players_;
};

}  // namespace vorelix::players::sim_fixture
