// The players of the simulated server: the entities put-in-server builds, read where the plug-in
// reads them (the entity at index slot + 1, handles, fields at the served Schema offsets, each
// object's class table); teams, spectators, spawns, deaths, HLTV clients and disconnects; the
// player game functions reached at their audited places, acting on those entities and
// recording their calls; what a bot keeps about its enemy.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/engine_server.h"
#include "sdk/entity_system.h"
#include "sdk/game_abi.h"
#include "sdk/schema_system.h"
#include "sim/engine/sim_engine.h"
#include "sim/game/game_image_generator.h"
#include "vorelix/game_audit.h"

namespace vorelix::sim::server {
namespace {

using Kind = ServerCallKind;
constexpr std::uint32_t kNone = sdk::kInvalidEntityHandle;

// GoogleTest builds a new fixture for each TEST_F, so no client, entity or recorded call carries
// over from one test to the next. The tests rely on this: the first Connect lands in slot 0 and
// the second in slot 1, and expected messages and event values such as "slot 0" or {"userid", "1"}
// are written out with those numbers.
class SimPlayersTest : public ::testing::Test {
  protected:
    // The entity at `index`, looked up through the identity chunks as the plug-in does.
    void* EntityAt(std::uint32_t index) {
        // An index is split in two: EntityIdentityChunk picks the chunk and EntityIdentityRecord
        // the record inside it. A chunk pointer may be null, and the index then names no entity.
        // No serial is compared on this path, so it returns whatever stands at the index now,
        // unlike Lookup, which goes by the full handle.
        const sdk::GameEntitySystem* system = engine_.Entities().Game();
        const sdk::EntityIdentity* chunk = system->identityChunks[sdk::EntityIdentityChunk(index)];
        return chunk != nullptr ? chunk[sdk::EntityIdentityRecord(index)].instance : nullptr;
    }
    // Goes through the entity's identity without a null check, so it needs an entity that still
    // stands. Tests that expect a pawn to be removed take its handle first and afterwards ask
    // Lookup about that handle, not about the old pointer.
    std::uint32_t HandleOf(const void* entity) {
        return static_cast<const sdk::EntityInstance*>(entity)->identity->handle;
    }
    void* Lookup(std::uint32_t handle) { return engine_.Entities().Find(handle); }

    template <class T>
    T Read(const void* object, std::string_view class_name, std::string_view field_name) {
        // The field's offset comes from the schema table by class and field name, and sizeof(T)
        // bytes are copied from there. T must therefore have the field's exact width: reading a
        // one-byte team as std::int32_t would take in three neighbouring bytes. A field the table
        // lacks records a failure and yields a zeroed T, so the test goes on without touching
        // memory.
        const engine::SchemaFieldRow* field = table_.FindField(class_name, field_name);
        EXPECT_NE(field, nullptr) << class_name << "::" << field_name;
        T value{};
        if (field != nullptr) {
            std::memcpy(&value, static_cast<const std::uint8_t*>(object) + field->offset,
                        sizeof(T));
        }
        return value;
    }
    std::uint32_t Handle(const void* object, std::string_view class_name,
                         std::string_view field_name) {
        return Read<std::uint32_t>(object, class_name, field_name);
    }
    std::uint8_t Team(const void* entity) {
        return Read<std::uint8_t>(entity, "CBaseEntity", "m_iTeamNum");
    }
    std::uint8_t LifeState(const void* entity) {
        return Read<std::uint8_t>(entity, "CBaseEntity", "m_lifeState");
    }
    // The object a pointer field names, checked to start with its class's own table.
    void* Part(const void* owner, std::string_view class_name, std::string_view field_name,
               std::string_view table_class) {
        // Returns the pointer even when its table is the wrong one, and null when the field is
        // null. Both cases are recorded as non-fatal failures, so a caller that reads further into
        // the object has to test for null first, as the services loop does.
        void* part = Read<void*>(owner, class_name, field_name);
        EXPECT_NE(part, nullptr) << field_name;
        if (part != nullptr) {
            // The first pointer-sized word of a polymorphic object is the address of its virtual
            // table. Comparing that word with the engine's table for the class shows which class
            // the object was built as, without calling into it.
            EXPECT_EQ(*static_cast<const void* const* const*>(part),
                      engine_.EntityTable(table_class))
                << field_name << " is a " << table_class;
        }
        return part;
    }
    void* ChainEntity(const void* component, std::string_view component_class) {
        return Read<sdk::NetworkChainRecord>(component, component_class, "__m_pChainEntity")
            .chainEntity;
    }

    // EXPECT is used because GoogleTest's ASSERT macros return without a value and do not compile
    // in a function that returns one. The slot starts at -1, so a refused connection that writes
    // no slot hands -1 back to the test.
    std::int32_t Connect(std::string_view name, bool bot = false) {
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(server_.Connect(name, bot, &slot, error)) << error;
        return slot;
    }
    // Slot 0's controller is the entity at index 1, slot 63's the one at index 64. The lookup goes
    // by index alone, so it still finds the controller of a client who has left, which the
    // disconnect test depends on.
    void* Controller(std::int32_t slot) { return EntityAt(static_cast<std::uint32_t>(slot) + 1); }
    // Resolved from the controller's m_hPlayerPawn at each call, so after a respawn it gives the
    // new pawn. A pointer kept from before a respawn no longer names a living entity.
    void* PlayerPawn(std::int32_t slot) {
        return Lookup(Handle(Controller(slot), "CCSPlayerController", "m_hPlayerPawn"));
    }
    // The pawn the controller drives at the moment. It is the same as PlayerPawn while the player
    // is on a side, and the observer pawn while he spectates, so the two helpers are not
    // interchangeable.
    void* Pawn(std::int32_t slot) {
        return Lookup(Handle(Controller(slot), "CBasePlayerController", "m_hPawn"));
    }

    std::uintptr_t ServerBase() const { return engine_.Image("server.dll").Base(); }
    // Looks the id up among the audited pattern sites and adds the site's RVA to the base of the
    // loaded server.dll image, so a test calls the function at the very address the audit names.
    // An unknown id records a failure and gives null. Fn has to match the function's real
    // signature, since the cast checks nothing.
    template <class Fn>
    Fn PatternFunction(std::string_view id) const {
        for (const auto& site : game_audit::kPatternSites) {
            if (site.id == id) {
                return reinterpret_cast<Fn>(ServerBase() + site.rva);
            }
        }
        ADD_FAILURE() << id;
        return nullptr;
    }

    // Read takes its offsets from this default table, so it gives right values only for an engine
    // that serves the same schema. The test that alters the schema therefore stands outside this
    // fixture, with its own engine and its own copy of the table.
    engine::SchemaTable table_ = engine::SchemaTable::Default();
    engine::SimEngine engine_;
    // Members are initialised in the order they are declared, so this reference has to stay below
    // engine_, whose server it binds to.
    SimServer& server_ = engine_.Server();
};

TEST_F(SimPlayersTest, PutInServerBuildsAnUnassignedDeadPlayerWhereThePluginLooks) {
    struct Case {
        const char* name;
        bool bot;
        bool hltv;
    };
    // The three clients join one engine without leaving, so they take slots 0, 1 and 2, and the
    // checks after the loop read the HLTV client in slot 2. The bot flag of the last row is not
    // passed on, because ConnectHltv takes none.
    const Case cases[] = {
        {"Alice", false, false}, {"Bot01", true, false}, {"SourceTV", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t slot = -1;
        std::string error;
        ASSERT_TRUE(c.hltv ? server_.ConnectHltv(c.name, &slot, error)
                           : server_.Connect(c.name, c.bot, &slot, error))
            << error;
        void* controller = Controller(slot);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(*static_cast<const void* const* const*>(controller),
                  engine_.EntityTable("CCSPlayerController"));
        EXPECT_EQ(server_.Players().Entities(slot).controller, HandleOf(controller));
        // 0 is the connected state here. The disconnect test expects the same field to change to
        // SimPlayers::kDisconnected while the controller stays in place.
        EXPECT_EQ(Read<std::int32_t>(controller, "CBasePlayerController", "m_iConnected"), 0);
        EXPECT_EQ(Read<std::uint8_t>(controller, "CBasePlayerController", "m_bIsHLTV"),
                  c.hltv ? 1 : 0);
        using Name = std::array<char, 128>;
        const Name name = Read<Name>(controller, "CBasePlayerController", "m_iszPlayerName");
        // Building the string from data() stops at the first NUL, so the bytes after the name in
        // the 128-byte field do not take part in the comparison.
        EXPECT_EQ(std::string(name.data()), c.name);
        EXPECT_EQ(Team(controller), 0);
        EXPECT_EQ(Handle(controller, "CCSPlayerController", "m_hObserverPawn"), kNone);
        EXPECT_EQ(Read<std::uint8_t>(controller, "CCSPlayerController", "m_bPawnIsAlive"), 0);

        // m_hPawn and m_hPlayerPawn name the same dead pawn, above the player indexes.
        const std::uint32_t pawnHandle = Handle(controller, "CCSPlayerController", "m_hPlayerPawn");
        EXPECT_EQ(Handle(controller, "CBasePlayerController", "m_hPawn"), pawnHandle);
        void* pawn = Lookup(pawnHandle);
        ASSERT_NE(pawn, nullptr);
        // Masking the handle leaves its entity index. Indexes 1 to 64 belong to the controllers of
        // slots 0 to 63, so a pawn at 64 or below would take the place of a player who has yet to
        // connect.
        EXPECT_GT(pawnHandle & sdk::kEntityIndexMask, 64u);
        EXPECT_EQ(*static_cast<const void* const* const*>(pawn),
                  engine_.EntityTable("CCSPlayerPawn"));
        EXPECT_EQ(Handle(pawn, "CBasePlayerPawn", "m_hController"), HandleOf(controller));
        EXPECT_EQ(Team(pawn), 0);
        // In m_lifeState 2 is dead and 0 is alive. A player who has just connected already has a
        // pawn, but a dead one with no health; joining a side leaves it dead, and a spawn brings
        // the living one.
        EXPECT_EQ(LifeState(pawn), 2);
        EXPECT_EQ(Read<std::int32_t>(pawn, "CBaseEntity", "m_iHealth"), 0);

        // Each services object is of its own class, chained to the pawn and names it as its
        // owner.
        const std::pair<const char*, const char*> services[] = {
            {"m_pMovementServices", "CCSPlayer_MovementServices"},
            {"m_pWeaponServices", "CCSPlayer_WeaponServices"},
            {"m_pItemServices", "CCSPlayer_ItemServices"},
            {"m_pCameraServices", "CCSPlayer_CameraServices"},
            {"m_pObserverServices", "CCSPlayer_ObserverServices"}};
        for (const auto& [field, className] : services) {
            void* part = Part(pawn, "CBasePlayerPawn", field, className);
            if (part != nullptr) {
                // A component leads back to its pawn in two ways, through the entity in its
                // network chain record and through m_pPawn. They are separate fields, so one can
                // be wrong while the other is right, and both are checked.
                EXPECT_EQ(ChainEntity(part, "CPlayerPawnComponent"), pawn) << field;
                EXPECT_EQ(Read<void*>(part, "CPlayerPawnComponent", "m_pPawn"), pawn) << field;
            }
        }
        void* weapons = Read<void*>(pawn, "CBasePlayerPawn", "m_pWeaponServices");
        EXPECT_EQ(Handle(weapons, "CPlayer_WeaponServices", "m_hActiveWeapon"), kNone);
        void* camera = Read<void*>(pawn, "CBasePlayerPawn", "m_pCameraServices");
        EXPECT_EQ(Handle(camera, "CPlayer_CameraServices", "m_hViewEntity"), kNone);
        void* body = Part(pawn, "CBaseEntity", "m_CBodyComponent", "CBodyComponent");
        Part(body, "CBodyComponent", "m_pSceneNode", "CGameSceneNode");
        // Being a bot by flag is not enough: the HLTV row is marked as one too, yet its pawn must
        // have a null m_pBot, just like a human's. Code that reads bot state has to test this
        // pointer first.
        if (c.bot && !c.hltv) {
            Part(pawn, "CCSPlayerPawn", "m_pBot", "CCSBot");
        } else {
            EXPECT_EQ(Read<void*>(pawn, "CCSPlayerPawn", "m_pBot"), nullptr);
        }
        void* money = Part(controller, "CCSPlayerController", "m_pInGameMoneyServices",
                           "CCSPlayerController_InGameMoneyServices");
        EXPECT_EQ(ChainEntity(money, "CPlayerControllerComponent"), controller);
        // The money is in place as soon as the client connects, before he has a team or a living
        // pawn.
        EXPECT_EQ(
            Read<std::int32_t>(money, "CCSPlayerController_InGameMoneyServices", "m_iAccount"),
            800);
    }
    EXPECT_EQ(server_.Client(2)->networkId, "HLTV");
    EXPECT_EQ(server_.Client(2)->steamId, 0u);
}

TEST_F(SimPlayersTest, ABotsEnemyAndItsVisibilityAreWhereTheGamesBotKeepsThem) {
    const std::int32_t human = Connect("Alice");
    const std::int32_t bot = Connect("Bot01", true);
    void* state = Read<void*>(PlayerPawn(bot), "CCSPlayerPawn", "m_pBot");
    ASSERT_NE(state, nullptr);
    // Reads the enemy handle and the visibility flag together, so each comparison covers both. The
    // state pointer is fetched once, which holds because the bot is not respawned in this test; a
    // respawn would replace its pawn.
    const auto seen = [&] {
        return std::pair{Handle(state, "CCSBot", "enemy"),
                         Read<std::uint8_t>(state, "CCSBot", "isEnemyVisible")};
    };
    EXPECT_EQ(seen(), (std::pair<std::uint32_t, std::uint8_t>{kNone, 0}));
    std::string error;
    ASSERT_TRUE(server_.SetBotEnemy(bot, human, true, error)) << error;
    // The bot remembers the enemy's player pawn by handle, not his slot or his controller.
    // SetBotEnemy takes a slot and has to translate it through m_hPlayerPawn.
    const std::uint32_t alice = Handle(Controller(human), "CCSPlayerController", "m_hPlayerPawn");
    EXPECT_EQ(seen(), (std::pair<std::uint32_t, std::uint8_t>{alice, 1}));
    // Losing sight of the enemy clears the flag alone. The handle stays, so an enemy handle does
    // not by itself mean that the bot sees somebody.
    ASSERT_TRUE(server_.SetBotEnemy(bot, human, false, error)) << error;
    EXPECT_EQ(seen(), (std::pair<std::uint32_t, std::uint8_t>{alice, 0}));

    // A human has no bot object, an empty slot no player: refused, nothing changed.
    const struct {
        std::int32_t slot;
        std::optional<std::int32_t> enemy;
        std::string error;
    } refusals[] = {
        {human, bot, "The player in slot " + std::to_string(human) + " has no bot object."},
        {bot, 9, "No client is in slot 9."},
        {9, human, "No client is in slot 9."},
    };
    for (const auto& refusal : refusals) {
        error.clear();
        // Visibility is passed as true while the object holds 0, and two of the rows name another
        // slot or enemy. A refusal that had already written the flag or the handle before it
        // failed would show up in the comparison below.
        EXPECT_FALSE(server_.SetBotEnemy(refusal.slot, refusal.enemy, true, error));
        EXPECT_EQ(error, refusal.error);
        EXPECT_EQ(seen(), (std::pair<std::uint32_t, std::uint8_t>{alice, 0}));
    }
    // With no enemy given, the handle goes back to kNone but the flag is still written as asked.
    // The two values are independent, hence the pair of no enemy and visible 1.
    ASSERT_TRUE(server_.SetBotEnemy(bot, std::nullopt, true, error)) << error;
    EXPECT_EQ(seen(), (std::pair<std::uint32_t, std::uint8_t>{kNone, 1}));
}

TEST_F(SimPlayersTest, ThePlaceNameIsTheGamesEighteenByteField) {
    const std::int32_t slot = Connect("Alice");
    using Field = std::array<char, 18>;
    const auto place = [&] {
        return Read<Field>(PlayerPawn(slot), "CCSPlayerPawn", "m_szLastPlaceName");
    };
    std::string error;
    // The text has 21 letters, A to U, and the field 18 bytes. The first 17, A to Q, are kept and
    // the last byte holds the terminator.
    ASSERT_TRUE(server_.SetPlaceName(slot, "ABCDEFGHIJKLMNOPQRSTU", error)) << error;
    EXPECT_EQ(place(), (Field{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N',
                              'O', 'P', 'Q', '\0'}))
        << "17 bytes and the NUL";
    ASSERT_TRUE(server_.SetPlaceName(slot, "CTSpawn", error)) << error;
    EXPECT_EQ(std::string(place().data()), "CTSpawn");
    // "CTSpawn" fills bytes 0 to 6 and its NUL is byte 7. Byte 8 still held the 'I' of the longer
    // name before, so finding a NUL there shows that the tail is cleared and not just cut off by
    // the terminator.
    EXPECT_EQ(place()[8], '\0') << "the rest is cleared";
    // Passing no name fills the field without a NUL in its 18 bytes. The check searches the array
    // within its bounds, because building a string from data() would read past the end.
    ASSERT_TRUE(server_.SetPlaceName(slot, std::nullopt, error)) << error;
    const Field unterminated = place();
    EXPECT_EQ(std::find(unterminated.begin(), unterminated.end(), '\0'), unterminated.end());
    EXPECT_FALSE(server_.SetPlaceName(9, "CTSpawn", error));
    EXPECT_EQ(error, "The player in slot 9 has no entities.");
}

TEST_F(SimPlayersTest, TeamsSpawnsAndDeathsChangeTheControllerAndPawn) {
    const std::int32_t slot = Connect("Alice");
    void* controller = Controller(slot);
    std::string error;
    // A spawn brings a new pawn: each check looks it up again.
    const auto expectState = [&](std::uint8_t team, bool alive) {
        void* pawn = PlayerPawn(slot);
        ASSERT_NE(pawn, nullptr);
        EXPECT_EQ(Team(controller), team);
        EXPECT_EQ(Team(pawn), team);
        EXPECT_EQ(LifeState(pawn), alive ? 0 : 2);
        EXPECT_EQ(Read<std::int32_t>(pawn, "CBaseEntity", "m_iHealth"), alive ? 100 : 0);
        EXPECT_EQ(Read<std::uint8_t>(controller, "CCSPlayerController", "m_bPawnIsAlive"),
                  alive ? 1 : 0);
        EXPECT_EQ(Read<std::int32_t>(controller, "CCSPlayerController", "m_iPawnHealth"),
                  alive ? 100 : 0);
        EXPECT_EQ(Pawn(slot), pawn);
    };

    // A client who has just joined is on team 0, so a spawn is refused until he is on team 2 or 3.
    // The refusal gives its reason through error and returns false.
    EXPECT_FALSE(server_.Spawn(slot, error));
    EXPECT_EQ(error, "The player in slot 0 must be on T or CT to spawn.");
    ASSERT_TRUE(server_.SetTeam(slot, 2, error)) << error;
    expectState(2, false);
    ASSERT_TRUE(server_.Spawn(slot, error)) << error;
    expectState(2, true);
    // A team change kills; joining the same team again does not.
    ASSERT_TRUE(server_.SetTeam(slot, 3, error)) << error;
    expectState(3, false);
    ASSERT_TRUE(server_.Spawn(slot, error)) << error;
    ASSERT_TRUE(server_.SetTeam(slot, 3, error)) << error;
    expectState(3, true);
    ASSERT_TRUE(server_.Kill(slot, error)) << error;
    expectState(3, false);

    // Bad requests say why and change nothing.
    struct Bad {
        const char* what;
        // A null operation means the row calls SetTeam, whose extra team argument does not fit
        // this pointer type. Kill needs an overload that takes exactly a slot and an error string:
        // a default argument on a longer form is not part of the function's type and would not
        // convert.
        bool (SimServer::*operation)(std::int32_t, std::string&);
        std::int32_t slot;
        std::int32_t team;  // for SetTeam
        std::string error;
    };
    const Bad bad[] = {
        {"kill the dead", &SimServer::Kill, 0, 0, "The player in slot 0 is not alive."},
        {"team 4", nullptr, 0, 4, "Team 4 is not none, spectator, T or CT."},
        {"team -1", nullptr, 0, -1, "Team -1 is not none, spectator, T or CT."},
        {"empty slot", nullptr, 5, 2, "No client is in slot 5."},
        {"spawn below 0", &SimServer::Spawn, -1, 0, "No client is in slot -1."},
        {"kill at 64", &SimServer::Kill, 64, 0, "No client is in slot 64."},
    };
    // The player was killed on team 3 just before, so expectState(3, false) after each row shows
    // that nothing moved. The slots -1 and 64 lie directly outside the valid range 0 to 63.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        error.clear();
        const bool done = b.operation != nullptr ? (server_.*b.operation)(b.slot, error)
                                                 : server_.SetTeam(b.slot, b.team, error);
        EXPECT_FALSE(done);
        EXPECT_EQ(error, b.error);
        expectState(3, false);
    }
}

// A spawn is the game's respawn, through the simulator's spawn or the controller's Respawn
// (slot 274), dead or alive: a new pawn (a new handle) where the old one stood, looking where
// it looked, on the player's side and alive; the old pawn is gone, the controller names the new
// one, and player_spawn fires. Off T and CT the Respawn is only recorded.
TEST_F(SimPlayersTest, ASpawnGivesANewPawnWhereTheOldOneStoodAndFiresPlayerSpawn) {
    const std::int32_t slot = Connect("Alice");
    void* controller = Controller(slot);
    std::string error;
    const auto respawnCall = [&] { sdk::CallVirtual<void>(controller, 274); };
    respawnCall();
    // The player is on no side yet, so the call through the table has to leave the dead pawn as it
    // is.
    EXPECT_EQ(LifeState(PlayerPawn(slot)), 2) << "no team: nothing but the record";

    ASSERT_TRUE(server_.SetTeam(slot, 3, error) && server_.Spawn(slot, error)) << error;
    const std::array<float, 3> place = {120.0F, -40.0F, 8.0F};
    const std::array<float, 3> view = {10.0F, 90.0F, 0.0F};
    // The respawn has to carry this place and view over to the new pawn. Both differ from zero, so
    // a pawn built with zeroed vectors would fail the origin and angle checks below.
    ASSERT_TRUE(server_.SetPosition(slot, place, &view, error)) << error;

    struct Case {
        const char* what;
        bool killFirst;
        bool byRespawnCall;
    };
    // The rows run on the same player in this order. Each ends with him alive, which the next row
    // needs: a row that starts alive has no spawn of its own, and a kill of a dead player would be
    // refused.
    const Case cases[] = {
        {"spawn while alive", false, false},
        {"spawn after death", true, false},
        {"Respawn while alive", false, true},
        {"Respawn after death", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.killFirst) {
            ASSERT_TRUE(server_.Kill(slot, error)) << error;
        }
        const std::uint32_t oldHandle = HandleOf(PlayerPawn(slot));
        // Cleared after the optional kill, so its player_death is not counted and exactly one
        // event, the player_spawn, may follow.
        engine_.GameEvents().ClearRecords();
        if (c.byRespawnCall) {
            respawnCall();
        } else {
            ASSERT_TRUE(server_.Spawn(slot, error)) << error;
        }
        void* pawn = PlayerPawn(slot);
        ASSERT_NE(pawn, nullptr);
        const std::uint32_t handle = HandleOf(pawn);
        EXPECT_NE(handle, oldHandle);
        // Lookup goes by the full handle, so the old one must find nothing after the pawn is
        // replaced. Code that stored it learns that the pawn is gone and does not get the new one
        // by mistake.
        EXPECT_EQ(Lookup(oldHandle), nullptr);
        EXPECT_EQ(Handle(controller, "CBasePlayerController", "m_hPawn"), handle);
        EXPECT_EQ(Team(pawn), 3);
        EXPECT_EQ(LifeState(pawn), 0);
        EXPECT_EQ(Read<std::int32_t>(pawn, "CBaseEntity", "m_iHealth"), 100);
        EXPECT_EQ(Read<std::uint8_t>(controller, "CCSPlayerController", "m_bPawnIsAlive"), 1);
        const std::optional<SimPawnView> living = server_.Players().LivingPawn(slot);
        ASSERT_TRUE(living.has_value());
        EXPECT_EQ(living->origin, place);
        EXPECT_EQ(living->angles, view);
        const std::vector<RecordedGameEvent>& fired = engine_.GameEvents().Fired();
        ASSERT_EQ(fired.size(), 1U);
        EXPECT_EQ(fired.back().name, "player_spawn");
        EXPECT_EQ(fired.back().values, (GameEventValues{{"userid", std::to_string(slot)}}));
    }
}

TEST_F(SimPlayersTest, ASpectatorWatchesThroughAnObserverPawnUntilItLeaves) {
    const std::int32_t slot = Connect("Alice");
    void* controller = Controller(slot);
    std::string error;
    ASSERT_TRUE(server_.SetTeam(slot, 2, error) && server_.Spawn(slot, error)) << error;
    void* pawn = PlayerPawn(slot);
    ASSERT_TRUE(server_.SetTeam(slot, 1, error)) << error;

    const std::uint32_t observerHandle =
        Handle(controller, "CCSPlayerController", "m_hObserverPawn");
    // While he watches, m_hPawn names the observer pawn but m_hPlayerPawn still names the old
    // player pawn. Code that wants the body must read the second, code that wants what the player
    // drives the first.
    EXPECT_EQ(Handle(controller, "CBasePlayerController", "m_hPawn"), observerHandle);
    EXPECT_EQ(server_.Players().Entities(slot).observerPawn, observerHandle);
    EXPECT_EQ(PlayerPawn(slot), pawn);
    void* observer = Lookup(observerHandle);
    ASSERT_NE(observer, nullptr);
    EXPECT_EQ(*static_cast<const void* const* const*>(observer),
              engine_.EntityTable("CCSObserverPawn"));
    EXPECT_EQ(Handle(observer, "CBasePlayerPawn", "m_hController"), HandleOf(controller));
    for (void* entity : {controller, pawn, observer}) {
        EXPECT_EQ(Team(entity), 1);
    }
    // Moving to spectators kills the living pawn but does not remove it. It stays as a dead entity
    // and is the same object he gets back on leaving the spectators.
    EXPECT_EQ(LifeState(pawn), 2);
    void* services =
        Part(observer, "CBasePlayerPawn", "m_pObserverServices", "CCSObserver_ObserverServices");
    EXPECT_EQ(ChainEntity(services, "CPlayerPawnComponent"), observer);
    EXPECT_EQ(Read<std::uint8_t>(services, "CPlayer_ObserverServices", "m_iObserverMode"), 4);
    EXPECT_EQ(Handle(services, "CPlayer_ObserverServices", "m_hObserverTarget"), kNone);
    void* movement =
        Part(observer, "CBasePlayerPawn", "m_pMovementServices", "CCSObserver_MovementServices");
    EXPECT_EQ(Read<void*>(movement, "CPlayerPawnComponent", "m_pPawn"), observer);
    Part(observer, "CBasePlayerPawn", "m_pCameraServices", "CCSObserver_CameraServices");
    // An observer pawn has no weapon and no item services, and the pointers are null. Code that
    // follows m_hPawn to a player's weapons has to allow for this.
    EXPECT_EQ(Read<void*>(observer, "CBasePlayerPawn", "m_pWeaponServices"), nullptr);
    EXPECT_EQ(Read<void*>(observer, "CBasePlayerPawn", "m_pItemServices"), nullptr);

    ASSERT_TRUE(server_.SetTeam(slot, 3, error)) << error;
    // Joining a side removes the observer pawn itself, so its handle goes stale. The controller's
    // m_hObserverPawn is cleared and m_hPawn goes back to the player pawn, which was kept.
    EXPECT_EQ(Lookup(observerHandle), nullptr);
    EXPECT_EQ(Handle(controller, "CCSPlayerController", "m_hObserverPawn"), kNone);
    EXPECT_EQ(Pawn(slot), pawn);
    EXPECT_EQ(Team(pawn), 3);
}

// A player parked to watch a bot, as the plug-in parks him: what it wrote stays through the frames
// that run while he watches. His noclip move type (7) is neither reset nor walked by the game's
// movement; the game's ChangeTeam to 1 gives him an observer pawn whose in-eye or chase mode and
// target stay as written while his commands go through it; back on his side and respawned, he
// has a new player pawn that walks (the plug-in writes its own move type again).
TEST_F(SimPlayersTest, AParkedSpectatorKeepsTheMoveTypeAndObserverViewThePluginWrote) {
    const std::int32_t slot = Connect("Alice");
    const std::int32_t bot = Connect("Bob", true);
    std::string error;
    for (const std::int32_t player : {slot, bot}) {
        ASSERT_TRUE(server_.SetTeam(player, 3, error) && server_.Spawn(player, error)) << error;
    }
    void* controller = Controller(slot);
    void* pawn = PlayerPawn(slot);
    const std::uint32_t botPawn = HandleOf(PlayerPawn(bot));
    // The counterpart of Read: it writes through the schema offset as the plug-in does, past the
    // server's own functions. The number of bytes comes from the type of value, so callers pass
    // std::uint8_t or std::uint32_t; a plain int for a one-byte field would overwrite the three
    // bytes after it.
    const auto write = [&](void* object, std::string_view class_name, std::string_view field,
                           auto value) {
        const engine::SchemaFieldRow* row = table_.FindField(class_name, field);
        ASSERT_NE(row, nullptr) << field;
        std::memcpy(static_cast<std::uint8_t*>(object) + row->offset, &value, sizeof(value));
    };
    // pawn is captured by reference, so once it is reassigned after the respawn this reads the new
    // pawn's move types.
    const auto moveTypes = [&] {
        return std::pair{Read<std::uint8_t>(pawn, "CBaseEntity", "m_MoveType"),
                         Read<std::uint8_t>(pawn, "CBaseEntity", "m_nActualMoveType")};
    };
    const auto origin = [&] { return server_.Players().LivingPawn(slot)->origin; };
    constexpr std::uint8_t kNoclip = 7;
    write(pawn, "CBaseEntity", "m_MoveType", kNoclip);
    write(pawn, "CBaseEntity", "m_nActualMoveType", kNoclip);
    // The held button is what gives the frames below their meaning. Without it the player would
    // not walk in any case, and an unchanged origin would say nothing about the move type.
    ASSERT_TRUE(server_.SetHeldButtons(slot, 0x8, error)) << error;  // forward
    const std::array<float, 3> parked = origin();
    for (int frame = 0; frame < 8; ++frame) {
        server_.RunFrame();
    }
    EXPECT_EQ(origin(), parked) << "noclip is not the walking rule's";
    EXPECT_EQ(moveTypes(), std::pair(kNoclip, kNoclip));

    // The team change goes through the controller's virtual slot and not through SetTeam, so the
    // observer pawn is made by the same call the plug-in uses.
    sdk::CallVirtual<void>(controller, 105, std::int32_t{1});  // ChangeTeam
    void* observer = Lookup(Handle(controller, "CCSPlayerController", "m_hObserverPawn"));
    ASSERT_NE(observer, nullptr);
    EXPECT_EQ(Pawn(slot), observer);
    void* services = Read<void*>(observer, "CBasePlayerPawn", "m_pObserverServices");
    ASSERT_NE(services, nullptr);
    for (const std::uint8_t mode : {std::uint8_t{3}, std::uint8_t{2}}) {
        SCOPED_TRACE(mode);
        write(services, "CPlayer_ObserverServices", "m_iObserverMode", mode);
        write(services, "CPlayer_ObserverServices", "m_hObserverTarget", botPawn);
        // The count is taken anew for each mode. Eight frames must add exactly eight commands, one
        // per frame, which shows that commands kept flowing through the observer pawn while the
        // written mode and target stood.
        const std::uint64_t sent = server_.UserCommands().Received(slot).count;
        for (int frame = 0; frame < 8; ++frame) {
            server_.RunFrame();
        }
        EXPECT_EQ(server_.UserCommands().Received(slot).count, sent + 8);
        EXPECT_TRUE(server_.UserCommands().Received(slot).observer);
        EXPECT_EQ(Read<std::uint8_t>(services, "CPlayer_ObserverServices", "m_iObserverMode"),
                  mode);
        EXPECT_EQ(Handle(services, "CPlayer_ObserverServices", "m_hObserverTarget"), botPawn);
        EXPECT_EQ(moveTypes(), std::pair(kNoclip, kNoclip));
    }

    sdk::CallVirtual<void>(controller, 105, std::int32_t{3});
    // The handle is taken before the respawn removes this pawn. After the call the old pointer
    // must not be read, so the check below goes by the handle and pawn is fetched again.
    const std::uint32_t parkedPawn = HandleOf(pawn);
    sdk::CallVirtual<void>(controller, 274);  // Respawn
    EXPECT_EQ(Lookup(parkedPawn), nullptr);
    pawn = PlayerPawn(slot);
    EXPECT_EQ(Pawn(slot), pawn);
    EXPECT_EQ(LifeState(pawn), 0);
    EXPECT_EQ(Team(pawn), 3);
    // The move types belong to the pawn, so the noclip value 7 is lost with the old one and the
    // new pawn starts at 2 in both fields.
    EXPECT_EQ(moveTypes(), std::pair(std::uint8_t{2}, std::uint8_t{2}));
}

TEST_F(SimPlayersTest, DisconnectMarksTheControllerAndRemovesItsEntities) {
    const std::int32_t slot = Connect("Alice");
    const std::int32_t other = Connect("Bob");
    std::string error;
    ASSERT_TRUE(server_.SetTeam(slot, 1, error)) << error;
    using GetCameraFn = void*(VORELIX_GAME_CALL*)(void*);
    // Asking for the custom camera creates it. The player then owns three entities besides his
    // controller: the dead player pawn, the observer pawn from team 1 and this camera, and the
    // disconnect has to remove them all.
    ASSERT_NE(
        PatternFunction<GetCameraFn>("server.CCSPlayerPawn.GetCustomCamera")(PlayerPawn(slot)),
        nullptr);
    // A copy, not a reference: the server's own record changes when the client leaves, and these
    // handles are needed afterwards to show that they are stale.
    const SimPlayerEntities before = server_.Players().Entities(slot);
    ASSERT_NE(before.camera, kNone);
    void* controller = Controller(slot);

    ASSERT_TRUE(server_.Disconnect(slot, SimServer::kDisconnectByUser, error)) << error;
    EXPECT_EQ(Controller(slot), controller) << "the controller stays, marked";
    EXPECT_EQ(Read<std::int32_t>(controller, "CBasePlayerController", "m_iConnected"),
              SimPlayers::kDisconnected);
    // The controller outlives its pawns, so its three pawn handles have to be cleared. Otherwise a
    // reader of the marked controller would follow handles to removed entities.
    for (const std::pair<const char*, const char*>& field :
         {std::pair{"CBasePlayerController", "m_hPawn"},
          std::pair{"CCSPlayerController", "m_hPlayerPawn"},
          std::pair{"CCSPlayerController", "m_hObserverPawn"}}) {
        EXPECT_EQ(Handle(controller, field.first, field.second), kNone) << field.second;
    }
    for (const std::uint32_t gone : {before.pawn, before.observerPawn, before.camera}) {
        EXPECT_EQ(Lookup(gone), nullptr);
    }
    // A controller still stands at the index, but the operations go by the client. An empty slot
    // is refused although an entity can be found for it.
    EXPECT_FALSE(server_.Kill(slot, error));
    EXPECT_EQ(error, "No client is in slot 0.");
    EXPECT_NE(PlayerPawn(other), nullptr) << "another player keeps its entities";

    // The next client of the slot gets a new controller: the old handle is stale.
    EXPECT_EQ(Connect("Carol"), slot);
    EXPECT_EQ(Lookup(before.controller), nullptr);
    EXPECT_EQ(Read<std::int32_t>(Controller(slot), "CBasePlayerController", "m_iConnected"), 0);
    EXPECT_NE(PlayerPawn(slot), nullptr);
}

// The controller's index belongs to the players: a client whose index is taken gets no
// entities, and the operations say so instead of writing elsewhere.
TEST_F(SimPlayersTest, AClientWhoseControllerIndexIsTakenGetsNoEntities) {
    // Made before anybody connects, this prop takes index 1, the place of slot 0's controller. The
    // next line checks that it really got the index; without that the rest of the test would prove
    // nothing.
    const std::uint32_t squatter = engine_.Entities().Create("prop_dynamic", 64, {}, 1);
    ASSERT_EQ(squatter & sdk::kEntityIndexMask, 1u);
    // The connection itself succeeds and gives a slot; it is the entities that are missing. The
    // error below therefore speaks of missing entities and not of an empty slot.
    const std::int32_t slot = Connect("Alice");
    EXPECT_EQ(server_.Players().Entities(slot).controller, kNone);
    EXPECT_EQ(server_.Players().Entities(slot).pawn, kNone);
    EXPECT_NE(Lookup(squatter), nullptr);
    std::string error;
    EXPECT_FALSE(server_.SetTeam(slot, 2, error));
    EXPECT_EQ(error, "The player in slot 0 has no entities.");
    EXPECT_FALSE(server_.Spawn(slot, error));
    EXPECT_EQ(error, "The player in slot 0 has no entities.");
}

// Each player class's table holds the audited slots at their audited RVAs, on the objects a
// player really has.
TEST_F(SimPlayersTest, PlayerObjectsHoldTheAuditedSlotsAtTheAuditedAddresses) {
    const std::int32_t slot = Connect("Alice");
    void* pawn = PlayerPawn(slot);
    const std::pair<std::string_view, const void*> objects[] = {
        {"CCSPlayerController", Controller(slot)},
        {"CCSPlayer_ItemServices", Read<void*>(pawn, "CBasePlayerPawn", "m_pItemServices")},
        {"CCSPlayer_WeaponServices", Read<void*>(pawn, "CBasePlayerPawn", "m_pWeaponServices")},
    };
    // Counts the sites that matched a class. Without it, a renamed class or an empty site list
    // would let the loop compare nothing and still pass.
    std::size_t checked = 0;
    for (const auto& site : game_audit::kSlotSites) {
        for (const auto& [className, object] : objects) {
            if (site.className == className) {
                const void* const* table = *static_cast<const void* const* const*>(object);
                // The entry is read from the object's own table, at the audited slot number, and
                // must be the image base plus the audited RVA. This ties the slot number and the
                // address together: a shift in either one fails.
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table[site.slot]),
                          ServerBase() + site.rva)
                    << site.id;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 6u);  // ChangeTeam, Respawn, two item and two weapon slots
}

TEST_F(SimPlayersTest, TheViewSnapRvaIsTheViewSnapFunction) {
    std::vector<game::GameImage> layouts;
    std::string error;
    ASSERT_TRUE(game::GameImageGenerator::GenerateAll({}, layouts, error)) << error;
    for (const game::GameImage& layout : layouts) {
        if (layout.name == "server.dll") {
            // The audited constant is compared with the symbol in the generated image, so the two
            // cannot drift apart unnoticed. The call below then shows that the address behaves as
            // the snap.
            EXPECT_EQ(game_audit::kViewSnapRva, layout.symbols.at("CCSPlayerPawn_SnapViewAngles"));
            EXPECT_LT(game_audit::kViewSnapRva, layout.sizeOfImage);
        }
    }
    const std::int32_t slot = Connect("Alice");
    void* pawn = PlayerPawn(slot);
    using SnapFn = void(VORELIX_GAME_CALL*)(void*, const float*);
    const auto snap = reinterpret_cast<SnapFn>(ServerBase() + game_audit::kViewSnapRva);
    const std::array<float, 3> angles = {12.5F, -90.0F, 0.0F};
    server_.ClearCalls();
    snap(pawn, angles.data());

    ASSERT_EQ(server_.Calls().size(), 1u);
    const ServerCall& call = server_.Calls()[0];
    EXPECT_EQ(call.kind, Kind::kSnapViewAngles);
    EXPECT_EQ(call.self, pawn);
    // The function receives a pawn and angles but no slot. The server has to find the player from
    // the pawn's address to fill this in.
    EXPECT_EQ(call.slot, slot);
    EXPECT_EQ(call.angles, angles);
    using Angles = std::array<float, 3>;
    // The angles have to reach three fields: the current view, the previous view and the eye
    // angles. A snap that left one of them would make readers of different fields disagree about
    // where the player looks.
    EXPECT_EQ(Read<Angles>(pawn, "CBasePlayerPawn", "v_angle"), angles);
    EXPECT_EQ(Read<Angles>(pawn, "CBasePlayerPawn", "v_anglePrevious"), angles);
    EXPECT_EQ(Read<Angles>(pawn, "CCSPlayerPawn", "m_angEyeAngles"), angles);
}

// The pattern functions and the controller's virtual slots, called where the plug-in calls
// them, act on the player's entities and record each call; an object that is not a player's is
// recorded and left alone.
TEST_F(SimPlayersTest, PlayerGameFunctionsActOnThePlayersEntitiesAndRecord) {
    const std::int32_t slot = Connect("Alice");
    void* controller = Controller(slot);
    void* pawn = PlayerPawn(slot);
    const std::uint32_t pawnHandle = HandleOf(pawn);
    std::string error;
    ASSERT_TRUE(server_.SetTeam(slot, 2, error)) << error;
    // The table of expected calls is matched by position from the first record on, so the list has
    // to be empty before the first call under test.
    server_.ClearCalls();

    using TeamFn = void(VORELIX_GAME_CALL*)(void*, std::int32_t);
    using SetPawnFn = void(VORELIX_GAME_CALL*)(void*, void*, bool, bool);
    using CameraFn = void*(VORELIX_GAME_CALL*)(void*);
    using ModeFn = void(VORELIX_GAME_CALL*)(void*, std::int32_t);
    using FollowFn =
        void(VORELIX_GAME_CALL*)(void*, void*, bool, const float*, const float*, bool, float);
    const auto switchTeam = PatternFunction<TeamFn>("server.CCSPlayerController.SwitchTeam");
    const auto setPawn = PatternFunction<SetPawnFn>("server.CBasePlayerController.SetPawn");
    const auto getCamera = PatternFunction<CameraFn>("server.CCSPlayerPawn.GetCustomCamera");
    const auto setMode = PatternFunction<ModeFn>("server.CCSCustomPlayerCamera.SetMode");
    const auto follow = PatternFunction<FollowFn>("server.CCSCustomPlayerCamera.SetFollowConfig");
    const auto changeTeam = [&](void* object, std::int32_t team) {
        sdk::CallVirtual<void>(object, 105, team);
    };

    switchTeam(controller, 3);
    EXPECT_EQ(Team(controller), 3);
    EXPECT_EQ(Team(pawn), 3);
    switchTeam(controller, 1);  // only between T and CT
    // The switch to 1 changes nothing but is still recorded with its value, as the second row of
    // the expected calls shows. A recorded call does not mean that the team changed.
    EXPECT_EQ(Team(controller), 3);

    changeTeam(controller, 1);
    const std::uint32_t observer = Handle(controller, "CCSPlayerController", "m_hObserverPawn");
    EXPECT_NE(Lookup(observer), nullptr);
    EXPECT_EQ(Handle(controller, "CBasePlayerController", "m_hPawn"), observer);
    changeTeam(controller, 2);
    EXPECT_EQ(Lookup(observer), nullptr);
    EXPECT_EQ(Team(pawn), 2);

    // A null pawn is a valid request: it clears m_hPawn. m_hPlayerPawn is a separate field, and
    // the player pawn itself stays, so it can be set again on the next call.
    setPawn(controller, nullptr, false, false);
    EXPECT_EQ(Handle(controller, "CBasePlayerController", "m_hPawn"), kNone);
    setPawn(controller, pawn, true, false);
    EXPECT_EQ(Handle(controller, "CBasePlayerController", "m_hPawn"), pawnHandle);
    // Kept just as an address to compare with the recorded call. The Respawn below removes this
    // pawn, so the pointer must not be read through any more.
    void* const oldPawn = pawn;
    sdk::CallVirtual<void>(controller, 274);  // Respawn: a new pawn
    pawn = PlayerPawn(slot);
    const std::uint32_t newHandle = HandleOf(pawn);
    EXPECT_NE(newHandle, pawnHandle);
    EXPECT_EQ(LifeState(pawn), 0);
    EXPECT_EQ(Read<std::int32_t>(pawn, "CBaseEntity", "m_iHealth"), 100);

    void* camera = getCamera(pawn);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(getCamera(pawn), camera) << "one camera per pawn";
    EXPECT_EQ(Lookup(HandleOf(camera)), camera);
    // The camera belongs to the pawn made by the Respawn, not to the one before it, because
    // getCamera was called on the new pawn.
    EXPECT_EQ(Handle(camera, "CCSCustomPlayerCamera", "m_hPawn"), newHandle);
    const std::array<float, 3> offset = {1.0F, 2.0F, 3.0F};
    setMode(camera, 3);
    follow(camera, controller, true, offset.data(), offset.data(), false, 0.0F);

    // A zeroed object of no player: recorded with no slot, nothing changed, no camera.
    alignas(16) static std::uint8_t stranger[0x220] = {};
    switchTeam(stranger, 2);
    setPawn(stranger, pawn, false, true);
    EXPECT_EQ(getCamera(stranger), nullptr);
    // The controller does belong to a player, but this function looks its object up among the
    // pawns. It finds none, gives null and records slot -1, just as for the stranger.
    EXPECT_EQ(getCamera(controller), nullptr) << "a controller is not a pawn";
    EXPECT_EQ(Team(pawn), 2);
    EXPECT_EQ(Handle(controller, "CBasePlayerController", "m_hPawn"), newHandle);

    struct Expected {
        Kind kind;
        const void* self;
        std::int32_t slot;
        std::int32_t value;
        const void* target;
    };
    // In the SetPawn rows the value packs the call's two flags: false, false gives 0, true, false
    // gives 1, and false, true gives 2. The camera rows carry the player's slot although the calls
    // passed just the camera, so the server traces a camera back to its owner.
    const Expected expected[] = {
        {Kind::kSwitchTeam, controller, slot, 3, nullptr},
        {Kind::kSwitchTeam, controller, slot, 1, nullptr},
        {Kind::kChangeTeam, controller, slot, 1, nullptr},
        {Kind::kChangeTeam, controller, slot, 2, nullptr},
        {Kind::kSetPawn, controller, slot, 0, nullptr},
        {Kind::kSetPawn, controller, slot, 1, oldPawn},
        {Kind::kRespawn, controller, slot, 0, nullptr},
        {Kind::kGetCustomCamera, pawn, slot, 0, nullptr},
        {Kind::kGetCustomCamera, pawn, slot, 0, nullptr},
        {Kind::kSetCameraMode, camera, slot, 3, nullptr},
        {Kind::kSetCameraFollow, camera, slot, 1, controller},
        {Kind::kSwitchTeam, stranger, -1, 2, nullptr},
        {Kind::kSetPawn, stranger, -1, 2, pawn},
        {Kind::kGetCustomCamera, stranger, -1, 0, nullptr},
        {Kind::kGetCustomCamera, controller, -1, 0, nullptr},
    };
    const std::vector<ServerCall>& calls = server_.Calls();
    // The sizes have to match before the loop, which uses one index for both lists. ASSERT ends
    // the test here, so a longer call list cannot read past the end of expected.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].kind, expected[i].kind);
        EXPECT_EQ(calls[i].self, expected[i].self);
        EXPECT_EQ(calls[i].slot, expected[i].slot);
        EXPECT_EQ(calls[i].value, expected[i].value);
        EXPECT_EQ(calls[i].target, expected[i].target);
    }
}

// The game's team switch under each slot's rule: now, never, or the ticks after the first call
// (later calls while it waits change only the team; a client who leaves drops it). SwitchTeam
// moves between T and CT alive; ChangeTeam under the same rule is the team change that kills.
TEST_F(SimPlayersTest, TheSlotsTeamSwitchRuleDecidesWhenTheGamesSwitchTakes) {
    using TeamFn = void(VORELIX_GAME_CALL*)(void*, std::int32_t);
    const auto switchTeam = PatternFunction<TeamFn>("server.CCSPlayerController.SwitchTeam");
    struct Call {
        // Counted from the call before, not from the start: frames of 0, 3, 3, 3, 3 place the
        // calls at ticks 0, 3, 6, 9 and 12.
        std::int32_t frame;  // frames run before it
        std::int32_t team;
        bool change;  // ChangeTeam (slot 105) instead of SwitchTeam
    };
    struct Case {
        const char* what;
        SimTeamSwitchRule rule;
        std::vector<Call> calls;
        std::int32_t framesBefore;  // after the calls: the team is still 3 ...
        std::int32_t team;          // ... one frame later it is this
        bool alive;
    };
    // In the repeated case the calls end at tick 12. Seven more frames reach tick 19 with the team
    // still 3, and the next frame is the 20th after the first call, when the switch takes. Had the
    // calls restarted the wait, it would end at tick 32. The first call asked for team 1, but the
    // last team asked for, 2, is the one applied.
    const Case cases[] = {
        {"now", {}, {{0, 2, false}}, 0, 2, true},
        {"never", {SimTeamSwitchMode::kNever, 0}, {{0, 2, false}, {5, 2, true}}, 100, 3, true},
        {"after 20: on the 20th tick",
         {SimTeamSwitchMode::kAfter, 20},
         {{0, 2, false}},
         19,
         2,
         true},
        {"after 20, called again every 3 ticks: the first call's wait",
         {SimTeamSwitchMode::kAfter, 20},
         {{0, 1, false}, {3, 2, false}, {3, 2, false}, {3, 2, false}, {3, 2, false}},
         7,
         2,
         true},
        {"after 4 through ChangeTeam: the change kills",
         {SimTeamSwitchMode::kAfter, 4},
         {{0, 2, true}},
         3,
         2,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const std::int32_t slot = Connect("Alice");
        ASSERT_TRUE(server_.SetTeam(slot, 3, error)) << error;
        ASSERT_TRUE(server_.Spawn(slot, error)) << error;
        server_.SetTeamSwitchRule(slot, c.rule);
        for (const Call& call : c.calls) {
            for (std::int32_t frame = 0; frame < call.frame; ++frame) {
                server_.RunFrame();
            }
            if (call.change) {
                sdk::CallVirtual<void>(Controller(slot), 105, call.team);
            } else {
                switchTeam(Controller(slot), call.team);
            }
        }
        for (std::int32_t frame = 0; frame < c.framesBefore; ++frame) {
            server_.RunFrame();
        }
        // With the rule kNow there is no wait, so the new team must stand without another frame.
        // For the other modes the team is checked one frame early and then after that frame, which
        // pins the switch to its exact tick, or shows that kNever still holds.
        if (c.rule.mode != SimTeamSwitchMode::kNow) {
            EXPECT_EQ(server_.Players().Team(slot), 3);
            server_.RunFrame();
        }
        EXPECT_EQ(server_.Players().Team(slot), c.team);
        EXPECT_EQ(Team(PlayerPawn(slot)), c.team);
        // LivingPawn gives an empty optional for a dead player, so having a value is the test for
        // alive. It tells the SwitchTeam rows, where he lives on, from the delayed ChangeTeam row,
        // where he dies.
        EXPECT_EQ(server_.Players().LivingPawn(slot).has_value(), c.alive);
        ASSERT_TRUE(server_.Disconnect(slot, SimServer::kDisconnectByUser, error)) << error;
        // The rule belongs to the slot and outlasts the client. It is reset here so that the next
        // case's join and spawn do not run under it.
        server_.SetTeamSwitchRule(slot, {});
    }

    // A client who leaves drops his waiting switch; the slot's next client keeps the rule.
    std::string error;
    std::int32_t slot = Connect("Bob");
    ASSERT_TRUE(server_.SetTeam(slot, 3, error)) << error;
    server_.SetTeamSwitchRule(slot, {SimTeamSwitchMode::kAfter, 2});
    // Under a wait of 2 ticks Bob's switch would take on the second frame. Carol gets the two
    // frames below in the same slot, so a switch that had outlived Bob would move her from 3 to 2.
    switchTeam(Controller(slot), 2);
    ASSERT_TRUE(server_.Disconnect(slot, SimServer::kDisconnectByUser, error)) << error;
    slot = Connect("Carol");
    ASSERT_TRUE(server_.SetTeam(slot, 3, error)) << error;
    server_.RunFrame();
    server_.RunFrame();
    EXPECT_EQ(server_.Players().Team(slot), 3);
    EXPECT_EQ(server_.Players().GetTeamSwitchRule(slot).mode, SimTeamSwitchMode::kAfter);
}

// Who killed: player_death carries the attacker's slot and the hit group when a kill names
// them, neither otherwise. A client who leaves (kicked or not) is told of in player_team with
// disconnect 1 before his entities go.
TEST_F(SimPlayersTest, DeathsNameTheirAttackerAndLeavingFiresPlayerTeamWithDisconnect) {
    const std::int32_t victim = Connect("Alice");
    const std::int32_t attacker = Connect("Bot01", true);
    std::string error;
    ASSERT_TRUE(server_.SetTeam(victim, 2, error)) << error;
    ASSERT_TRUE(server_.SetTeam(attacker, 3, error)) << error;
    ASSERT_TRUE(server_.Spawn(victim, error)) << error;
    ASSERT_TRUE(server_.Kill(victim, error, {attacker, 1})) << error;
    // A dead player cannot be killed, so he has to be spawned again before the second kill, the
    // one that names no attacker.
    ASSERT_TRUE(server_.Spawn(victim, error)) << error;
    ASSERT_TRUE(server_.Kill(victim, error)) << error;
    ASSERT_TRUE(server_.Disconnect(attacker, sdk::kBotKickDisconnectReason, error)) << error;

    std::vector<GameEventValues> seen;
    for (const RecordedGameEvent& event : engine_.GameEvents().Fired()) {
        // The first pair of an event's values is its userid, so the second condition keeps the
        // team events of slot 1 alone, the bot. Alice's own join to team 2 is left out, while the
        // deaths are kept whoever died.
        if (event.name == "player_death" ||
            (event.name == "player_team" && event.values.front().second == "1")) {
            seen.push_back(event.values);
        }
    }
    // The disconnect's old team and name are the leaving player's: told before he goes.
    const std::vector<GameEventValues> expected = {
        {{"userid", "1"}, {"team", "3"}, {"oldteam", "0"}},
        {{"userid", "0"}, {"attacker", "1"}, {"hitgroup", "1"}},
        {{"userid", "0"}},
        {{"userid", "1"},
         {"team", "0"},
         {"oldteam", "3"},
         {"disconnect", "1"},
         {"isbot", "1"},
         {"name", "Bot01"}},
    };
    // The values are an ordered list of pairs, so this compares the order of the keys as well as
    // their content, and the order in which the events fired.
    EXPECT_EQ(seen, expected);
}

// A hit lowers the health of the pawn and the controller's copy from what the pawn holds (the
// plug-in may have set it) and fires player_hurt with the damage as dealt; a hit that leaves no
// health kills as a kill by the same attacker does. What the game would not do is refused.
TEST_F(SimPlayersTest, AHitLowersTheHealthFiresPlayerHurtAndALethalOneKills) {
    const std::int32_t victim = Connect("Alice");
    const std::int32_t attacker = Connect("Bot01", true);
    std::string error;
    ASSERT_TRUE(server_.SetTeam(victim, 2, error)) << error;
    ASSERT_TRUE(server_.Spawn(victim, error)) << error;
    const auto health = [&] {
        return std::make_pair(
            Read<std::int32_t>(PlayerPawn(victim), "CBaseEntity", "m_iHealth"),
            Read<std::int32_t>(Controller(victim), "CCSPlayerController", "m_iPawnHealth"));
    };
    // Remembers how many events the joins and the spawn have fired. The check at the end starts
    // from here, so it sees exactly what the hits caused.
    const std::size_t fired = engine_.GameEvents().Fired().size();
    ASSERT_TRUE(server_.Hurt(victim, error, {attacker, 30, 1})) << error;
    // 100 minus 30 leaves 70, in the pawn and in the controller's copy alike.
    EXPECT_EQ(health(), std::make_pair(70, 70));
    EXPECT_EQ(LifeState(PlayerPawn(victim)), 0);

    // Bad requests say why and change nothing.
    const struct {
        const char* what;
        std::int32_t slot;
        std::int32_t damage;
        std::string error;
    } bad[] = {
        {"no damage", victim, 0, "A hit deals 1 or more damage, not 0."},
        {"an empty slot", 9, 10, "No client is in slot 9."},
        {"a player never spawned", attacker, 10, "The player in slot 1 is not alive."},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        error.clear();
        // Fires no event either: the final list holds the events of the two accepted hits and
        // nothing in between.
        EXPECT_FALSE(server_.Hurt(b.slot, error, {attacker, b.damage, 0}));
        EXPECT_EQ(error, b.error);
        EXPECT_EQ(health(), std::make_pair(70, 70));
    }

    // 500 damage meets 70 health. The health stops at 0 and does not go negative, while
    // player_hurt still reports 500, the damage as dealt and not the 70 that was left.
    // player_death follows player_hurt with the same attacker and hit group 8.
    ASSERT_TRUE(server_.Hurt(victim, error, {attacker, 500, 8})) << error;
    EXPECT_EQ(health(), std::make_pair(0, 0));
    EXPECT_EQ(LifeState(PlayerPawn(victim)), 2);
    std::vector<RecordedGameEvent> seen(
        engine_.GameEvents().Fired().begin() + static_cast<std::ptrdiff_t>(fired),
        engine_.GameEvents().Fired().end());
    std::vector<std::pair<std::string, GameEventValues>> named;
    for (const RecordedGameEvent& event : seen) {
        named.emplace_back(event.name, event.values);
    }
    const std::vector<std::pair<std::string, GameEventValues>> expected = {
        {"player_hurt",
         {{"userid", "0"},
          {"attacker", "1"},
          {"health", "70"},
          {"dmg_health", "30"},
          {"hitgroup", "1"}}},
        {"player_hurt",
         {{"userid", "0"},
          {"attacker", "1"},
          {"health", "0"},
          {"dmg_health", "500"},
          {"hitgroup", "8"}}},
        {"player_death", {{"userid", "0"}, {"attacker", "1"}, {"hitgroup", "8"}}},
    };
    EXPECT_EQ(named, expected);
}

// The simulator's give puts the weapon in hand and tells of it as the game does: item_equip
// with the item's name short of "weapon_"; a give that makes no weapon fires nothing.
TEST_F(SimPlayersTest, AGivenWeaponComesToHandAndFiresItemEquip) {
    const std::int32_t slot = Connect("Alice");
    std::string error;
    ASSERT_TRUE(server_.SetTeam(slot, 3, error)) << error;
    ASSERT_TRUE(server_.Spawn(slot, error)) << error;
    const std::uint32_t pawn = server_.Players().Entities(slot).pawn;
    const std::size_t fired = engine_.GameEvents().Fired().size();
    const std::uint32_t knife = server_.Give(slot, "weapon_knife");
    ASSERT_NE(knife, kNone);
    const std::uint32_t rifle = server_.Give(slot, "weapon_m4a1_silencer");
    ASSERT_NE(rifle, kNone);
    // The knife was given first and the rifle second, so the weapon in hand is the latest one
    // given.
    EXPECT_EQ(server_.Weapons().ActiveWeapon(pawn), rifle);
    // An unknown item name and a slot without a client both come back as kNone, and neither may
    // add an item_equip to the list checked below.
    EXPECT_EQ(server_.Give(slot, "weapon_nope"), kNone);
    EXPECT_EQ(server_.Give(9, "weapon_ak47"), kNone);

    std::vector<GameEventValues> equipped;
    for (std::size_t i = fired; i < engine_.GameEvents().Fired().size(); ++i) {
        const RecordedGameEvent& event = engine_.GameEvents().Fired()[i];
        if (event.name == "item_equip") {
            equipped.push_back(event.values);
        }
    }
    // Just the leading "weapon_" is cut: "weapon_m4a1_silencer" becomes "m4a1_silencer", with the
    // later underscore kept.
    const std::vector<GameEventValues> expected = {
        {{"userid", "0"}, {"item", "knife"}},
        {{"userid", "0"}, {"item", "m4a1_silencer"}},
    };
    EXPECT_EQ(equipped, expected);
}

// A Schema table the players cannot trust: a field it lacks is left alone, and one it puts on
// the entity header is not written over the entity system's virtual table and identity.
TEST(SimPlayersSchemaTest, FieldsTheTableLacksOrPutsOnTheEntityHeaderAreLeftAlone) {
    engine::SimEngineOptions options;
    ASSERT_TRUE(options.schema.RemoveField("CBasePlayerController", "m_iConnected"));
    // In a 64-bit object the table pointer takes bytes 0 to 7, so offset 8 lies right behind it,
    // still inside the entity header. A team written there would overwrite part of the header and
    // not a field.
    ASSERT_TRUE(options.schema.SetFieldOffset("CBaseEntity", "m_iTeamNum", 8));
    const engine::SchemaTable table = options.schema;
    engine::SimEngine engine(options);
    std::int32_t slot = -1;
    std::string error;
    ASSERT_TRUE(engine.Server().Connect("Alice", false, &slot, error)) << error;
    // The change of team has to succeed although the table gives no usable place for the team
    // number. The write is skipped and the operation is not refused.
    ASSERT_TRUE(engine.Server().SetTeam(slot, 3, error)) << error;

    const SimPlayerEntities entities = engine.Server().Players().Entities(slot);
    for (const std::uint32_t handle : {entities.controller, entities.pawn}) {
        void* entity = engine.Entities().Find(handle);
        ASSERT_NE(entity, nullptr);
        // Reads the handle through the identity pointer in the header. If the connect or the team
        // change had written over that pointer, this would give another handle or fail to read.
        EXPECT_EQ(static_cast<const sdk::EntityInstance*>(entity)->identity->handle, handle);
    }
    // The rest is written where the table says.
    engine::SchemaTable copy = table;
    const auto* controller =
        static_cast<const std::uint8_t*>(engine.Entities().Find(entities.controller));
    // Read straight from memory at the offset in the altered table, since this test has no fixture
    // helpers. It shows that leaving two fields alone does not stop the others from being written.
    std::uint32_t pawn = 0;
    std::memcpy(&pawn, controller + copy.FindField("CCSPlayerController", "m_hPlayerPawn")->offset,
                sizeof(pawn));
    EXPECT_EQ(pawn, entities.pawn);
}

}  // namespace
}  // namespace vorelix::sim::server
