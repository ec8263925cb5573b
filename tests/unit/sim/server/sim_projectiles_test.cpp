// The simulated grenades: a player's throw fires grenade_thrown and makes a projectile of the
// weapon's class at the eye with its throwers and times in the served Schema fields, which flies
// each tick until it rests; a bounce, a burst per class (fields, event and what it leaves) and
// removal; the server's "ent_fire CLASS kill"; and the projectile and camera fields at their
// widths.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/entity_system.h"
#include "sim/engine/sim_engine.h"
#include "tests/unit/sim/server/sim_entity_field.h"

namespace vorelix::sim::server {
namespace {

// Puts one human player in a known state before each test: connected, on team 3, spawned, holding
// five grenades and standing at a fixed place, so that the tests can compare positions and
// velocities with exact numbers. The setup uses fatal assertions, and a fatal failure in SetUp
// keeps the test body from running on a half-made player.
class SimProjectilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // The order matters: Connect writes slot_, which the calls after it need, and the pawn
        // handle is read only once Spawn has succeeded.
        ASSERT_TRUE(engine_.Server().Connect("alice", false, &slot_, error)) << error;
        ASSERT_TRUE(engine_.Server().SetTeam(slot_, 3, error)) << error;
        ASSERT_TRUE(engine_.Server().Spawn(slot_, error)) << error;
        pawn_ = engine_.Server().Players().Entities(slot_).pawn;
        for (const char* weapon : {"weapon_smokegrenade", "weapon_flashbang", "weapon_hegrenade",
                                   "weapon_decoy", "weapon_molotov"}) {
            // Throw refuses a grenade the player does not hold, so each kind the tests throw has
            // to be given here first.
            ASSERT_NE(engine_.Server().Weapons().Give(pawn_, weapon), sdk::kInvalidEntityHandle);
        }
        // Looking straight along +x from (100, 0, 10): the eye is at z 74.
        const std::array<float, 3> origin{100.0F, 0.0F, 10.0F};
        const std::array<float, 3> angles{0.0F, 0.0F, 0.0F};
        // The z of 10 serves twice: 64 units of eye height above it give the throw its start at
        // 74, and a falling projectile comes to rest at 10.
        ASSERT_TRUE(engine_.Server().SetPosition(slot_, origin, &angles, error)) << error;
    }

    SimProjectiles& Projectiles() { return engine_.Game().Projectiles(); }

    // Throws from the fixture's player and returns the projectile's handle. With a delay above 0
    // no projectile exists yet, so the handle would be the invalid one; the delay test calls
    // Projectiles().Throw itself for that reason. The check is EXPECT because gtest's fatal
    // assertions work only in functions that return void.
    std::uint32_t Throw(std::string_view weapon, std::uint32_t delay = 0) {
        SimThrow thrown;
        std::string error;
        EXPECT_TRUE(Projectiles().Throw(slot_, weapon, delay, thrown, error)) << error;
        return thrown.projectile;
    }

    // T has to match the field's width in the schema: std::uint8_t for the one-byte m_bIsLive,
    // std::uint32_t for the four-byte m_hThrower, float for the four-byte m_flCreateTime.
    template <class T>
    T Read(std::uint32_t handle, std::string_view class_name, std::string_view field_name) {
        return ReadEntityField<T>(engine_, handle, class_name, field_name);
    }

    // Vector fields are three packed floats, the 12 bytes that the schema test at the end of the
    // file expects of them.
    std::array<float, 3> ReadVector(std::uint32_t handle, std::string_view class_name,
                                    std::string_view field_name) {
        return Read<std::array<float, 3>>(handle, class_name, field_name);
    }

    // Copies the matching records in the order they were fired, so the result stays usable after
    // more events are fired or the records are cleared.
    std::vector<RecordedGameEvent> Events(std::string_view name) {
        std::vector<RecordedGameEvent> events;
        for (const RecordedGameEvent& event : engine_.GameEvents().Fired()) {
            if (event.name == name) {
                events.push_back(event);
            }
        }
        return events;
    }

    // Counts live entities by designer name through the entity lifecycle, independently of what
    // Projectiles() tracks, so a test can check one against the other.
    std::size_t Count(std::string_view designer) {
        return engine_.EntityLifecycle().LiveOf(designer).size();
    }

    engine::SimEngine engine_;
    // Both this and pawn_ hold invalid values until SetUp fills them.
    std::int32_t slot_ = -1;
    std::uint32_t pawn_ = sdk::kInvalidEntityHandle;
};

TEST_F(SimProjectilesTest, ThrowMakesTheProjectileOfItsClassAtTheEyeWithThrowersAndTimes) {
    // Two frames move the game time off zero. Without them a create or spawn time that was never
    // written would read 0 and still equal now.
    engine_.Server().RunFrame();
    engine_.Server().RunFrame();
    const float now = engine_.GameServer().time;
    ASSERT_GT(now, 0.0F);
    const std::uint32_t handle = Throw("weapon_smokegrenade");
    ASSERT_NE(handle, sdk::kInvalidEntityHandle);

    const std::vector<RecordedGameEvent> thrown = Events("grenade_thrown");
    ASSERT_EQ(thrown.size(), 1u);
    // The event names the player by slot number, as text, and the weapon without its "weapon_"
    // prefix.
    EXPECT_EQ(thrown[0].values,
              (GameEventValues{{"userid", std::to_string(slot_)}, {"weapon", "smokegrenade"}}));
    const SimEntityState* state = engine_.EntityLifecycle().State(handle);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->designer, "smokegrenade_projectile");
    // The eye stands 64 units above the origin set in SetUp: 10 + 64 = 74.
    EXPECT_EQ(state->origin, (std::array<float, 3>{100.0F, 0.0F, 74.0F}));
    EXPECT_EQ(Read<std::uint32_t>(handle, "CBaseGrenade", "m_hThrower"), pawn_);
    EXPECT_EQ(Read<std::uint32_t>(handle, "CBaseGrenade", "m_hOriginalThrower"), pawn_);
    EXPECT_EQ(Read<std::uint8_t>(handle, "CBaseGrenade", "m_bIsLive"), 1);
    // No frame runs between reading now and the throw, so both times must equal it exactly.
    EXPECT_EQ(Read<float>(handle, "CBaseEntity", "m_flCreateTime"), now);
    EXPECT_EQ(Read<float>(handle, "CBaseCSGrenadeProjectile", "m_flSpawnTime"), now);
    // With all view angles zero the whole throw speed of 600 goes along +x and nothing is added
    // upwards.
    EXPECT_EQ(ReadVector(handle, "CBaseEntity", "m_vecAbsVelocity"),
              (std::array<float, 3>{600.0F, 0.0F, 0.0F}));
    EXPECT_EQ(Projectiles().Newest(), handle);
}

// Each tick: gravity, then the move; at the thrower's standing height it rests for good.
TEST_F(SimProjectilesTest, TheProjectileFliesEachTickUntilItRests) {
    const std::uint32_t handle = Throw("weapon_flashbang");
    const float tick = engine_.GameServer().secondsPerTick;
    engine_.Server().RunFrame();
    const SimProjectile* projectile = Projectiles().Find(handle);
    ASSERT_NE(projectile, nullptr);
    // At 1/64 second per tick, one tick moves the projectile 600 / 64 = 9.375 units along x.
    EXPECT_FLOAT_EQ(projectile->position[0], 100.0F + 600.0F * tick);
    EXPECT_FLOAT_EQ(projectile->velocity[2], -800.0F * tick);
    // The drop already shows after one tick because gravity changes the velocity before the move
    // uses it: -800 / 64 = -12.5 units per second, then 12.5 / 64, about 0.195 units down. If the
    // move came first, z would still be 74 here.
    EXPECT_FLOAT_EQ(projectile->position[2], 74.0F - 800.0F * tick * tick);
    // The flight is kept in the projectile record, and each tick has to copy it out to the
    // entity's origin and to the served velocity field.
    EXPECT_EQ(engine_.EntityLifecycle().State(handle)->origin, projectile->position);
    EXPECT_EQ(ReadVector(handle, "CBaseEntity", "m_vecAbsVelocity"), projectile->velocity);

    // 64 units fall in well under a second: 64 ticks are plenty.
    for (int frame = 0; frame < 64; ++frame) {
        // After n ticks the fall is 800 * tick * tick * n * (n + 1) / 2. At 64 ticks per second
        // that is about 63.5 units for n = 25 and 68.6 for n = 26, so the projectile lands on its
        // 26th tick, well within the loop.
        engine_.Server().RunFrame();
    }
    // Looked up again by handle, so the test does not depend on the earlier pointer surviving 64
    // frames.
    projectile = Projectiles().Find(handle);
    ASSERT_NE(projectile, nullptr);
    EXPECT_TRUE(projectile->resting);
    // Exact equality is meant: the landing tick alone would carry z down to about 5.4, so the
    // height must be set to 10 and not left where the step ended.
    EXPECT_EQ(projectile->position[2], 10.0F);
    EXPECT_EQ(projectile->velocity, (std::array<float, 3>{}));
    // Kept by value, so that one more frame can show that a resting projectile no longer takes
    // gravity or moves.
    const std::array<float, 3> rested = projectile->position;
    engine_.Server().RunFrame();
    EXPECT_EQ(Projectiles().Find(handle)->position, rested);
}

// The event comes with the throw; the projectile only on the tick its delay ends, made then.
TEST_F(SimProjectilesTest, ADelayedProjectileAppearsOnItsTick) {
    SimThrow thrown;
    std::string error;
    ASSERT_TRUE(Projectiles().Throw(slot_, "weapon_molotov", 3, thrown, error)) << error;
    EXPECT_EQ(thrown.weapon, "molotov");
    // A delayed throw succeeds but has no handle to give yet; the projectile is found later
    // through Newest().
    EXPECT_EQ(thrown.projectile, sdk::kInvalidEntityHandle);
    EXPECT_EQ(Events("grenade_thrown").size(), 1u);
    // With a delay of 3, the first two frames make nothing and the third makes the projectile.
    for (int frame = 0; frame < 2; ++frame) {
        engine_.Server().RunFrame();
        EXPECT_EQ(Count("molotov_projectile"), 0u) << "frame " << frame;
    }
    engine_.Server().RunFrame();
    ASSERT_EQ(Count("molotov_projectile"), 1u);
    // The throw must leave the waiting list when its projectile is made, or a later frame could
    // make a second one.
    EXPECT_EQ(Projectiles().Waiting(), 0u);
    const std::uint32_t handle = Projectiles().Newest();
    // The create time is that of the tick that made the projectile, not of the throw three ticks
    // earlier.
    EXPECT_EQ(Read<float>(handle, "CBaseEntity", "m_flCreateTime"), engine_.GameServer().time);
}

TEST_F(SimProjectilesTest, ThrowsTheGameRefuse) {
    struct Case {
        const char* what;
        std::int32_t slot;
        std::string_view weapon;
        std::string sentence;
    };
    // The rifle replaces the grenades so that each case fails for its own reason: the first weapon
    // is held but is no grenade, the second is a grenade but is not held.
    ASSERT_TRUE(engine_.Server().Weapons().RemoveAll(pawn_));
    ASSERT_NE(engine_.Server().Weapons().Give(pawn_, "weapon_ak47"), sdk::kInvalidEntityHandle);
    const Case cases[] = {
        {"not a grenade", slot_, "weapon_ak47", "weapon_ak47 is no grenade."},
        {"a grenade it does not hold", slot_, "weapon_smokegrenade",
         "The player in slot 0 holds no weapon_smokegrenade."},
        {"an empty slot", 5, "weapon_smokegrenade",
         "The player in slot 5 has no pawn to throw with."},
    };
    for (const Case& c : cases) {
        SimThrow thrown;
        std::string error;
        EXPECT_FALSE(Projectiles().Throw(c.slot, c.weapon, 0, thrown, error)) << c.what;
        EXPECT_EQ(error, c.sentence) << c.what;
    }
    // A refused throw must leave no trace, neither an event nor a projectile.
    EXPECT_TRUE(Events("grenade_thrown").empty());
    EXPECT_EQ(Projectiles().Newest(), sdk::kInvalidEntityHandle);
}

TEST_F(SimProjectilesTest, DetonationSetsTheClassFieldsAndFiresItsEvent) {
    struct Case {
        std::string_view weapon;
        // Empty for the decoy, whose burst fires no event here.
        std::string event;
        // The class and field of the one-byte flag that the burst sets to 1. Smoke and molotov
        // have flags in their own classes; the other three use the one in
        // CBaseCSGrenadeProjectile.
        std::string_view flagClass;
        std::string_view flagField;
        std::string_view leaves;  // the entity left where it burst, "" for none
        // Whether the event carries an entityid after the userid, which the molotov's does not.
        bool entityId;
    };
    const Case cases[] = {
        {"weapon_smokegrenade", "smokegrenade_detonate", "CSmokeGrenadeProjectile",
         "m_bDidSmokeEffect", "env_particlesmokegrenade", true},
        {"weapon_flashbang", "flashbang_detonate", "CBaseCSGrenadeProjectile",
         "m_bDetonationRecorded", "", true},
        {"weapon_hegrenade", "hegrenade_detonate", "CBaseCSGrenadeProjectile",
         "m_bDetonationRecorded", "", true},
        {"weapon_molotov", "molotov_detonate", "CMolotovProjectile", "m_bDetonated", "inferno",
         false},
        {"weapon_decoy", "", "CBaseCSGrenadeProjectile", "m_bDetonationRecorded", "", false},
    };
    for (const Case& c : cases) {
        const std::uint32_t handle = Throw(c.weapon);
        // One frame of flight takes the projectile away from the eye, so a burst position taken
        // from the throw's start would be noticed.
        engine_.Server().RunFrame();
        const std::array<float, 3> where = Projectiles().Find(handle)->position;
        // Drops the grenade_thrown record, so that whatever is in Fired() afterwards came from the
        // burst.
        engine_.GameEvents().ClearRecords();
        std::string event;
        std::string error;
        ASSERT_TRUE(Projectiles().Detonate(handle, event, error)) << c.weapon << error;
        EXPECT_EQ(event, c.event) << c.weapon;
        EXPECT_EQ(Read<std::uint8_t>(handle, c.flagClass, c.flagField), 1) << c.weapon;
        EXPECT_EQ(Read<std::uint8_t>(handle, "CBaseGrenade", "m_bIsLive"), 0) << c.weapon;
        const std::vector<RecordedGameEvent>& fired = engine_.GameEvents().Fired();
        ASSERT_EQ(fired.size(), c.event.empty() ? 0u : 1u) << c.weapon;
        if (!c.event.empty()) {
            EXPECT_EQ(fired[0].name, c.event);
            const GameEventValues& values = fired[0].values;
            // Five values are userid, entityid and three for the position; the molotov's event has
            // four because it lacks the entityid.
            ASSERT_EQ(values.size(), c.entityId ? 5u : 4u) << c.weapon;
            EXPECT_EQ(values[0], (GameEventValues::value_type{"userid", "0"}));
            if (c.entityId) {
                // The entity id is the low 15 bits of the handle: a handle of 0x28005 would give
                // 5.
                EXPECT_EQ(values[1], (GameEventValues::value_type{
                                         "entityid", std::to_string(handle & 0x7fff)}));
            }
            // Counted from the end because the position values come last, at index 2 of five or at
            // index 1 of four.
            EXPECT_EQ(values[values.size() - 3].first, "x");
        }
        // Smoke keeps its burst position in a field of its own class, while flashbang,
        // high-explosive grenade and decoy share the base class field. The molotov takes neither
        // branch; its position is checked through the inferno it leaves.
        if (c.weapon == "weapon_smokegrenade") {
            EXPECT_EQ(ReadVector(handle, "CSmokeGrenadeProjectile", "m_vSmokeDetonationPos"),
                      where);
        } else if (c.flagField == "m_bDetonationRecorded") {
            EXPECT_EQ(ReadVector(handle, "CBaseCSGrenadeProjectile", "m_vecExplodeEffectOrigin"),
                      where)
                << c.weapon;
        }
        if (!c.leaves.empty()) {
            const std::vector<std::uint32_t> left = engine_.EntityLifecycle().LiveOf(c.leaves);
            ASSERT_EQ(left.size(), 1u) << c.weapon;
            EXPECT_EQ(engine_.EntityLifecycle().State(left[0])->origin, where);
        }
        // It stays where it burst, and bursts once.
        engine_.Server().RunFrame();
        EXPECT_EQ(Projectiles().Find(handle)->position, where) << c.weapon;
        EXPECT_FALSE(Projectiles().Detonate(handle, event, error)) << c.weapon;
    }
}

TEST_F(SimProjectilesTest, BounceAndRemoveActOnALiveProjectileOnly) {
    const std::uint32_t handle = Throw("weapon_hegrenade");
    std::string error;
    ASSERT_TRUE(Projectiles().Bounce(handle, error)) << error;
    const std::vector<RecordedGameEvent> bounces = Events("grenade_bounce");
    ASSERT_EQ(bounces.size(), 1u);
    EXPECT_EQ(bounces[0].values.front(), (GameEventValues::value_type{"userid", "0"}));

    ASSERT_TRUE(Projectiles().Remove(handle, error)) << error;
    // Remove has to take the entity out of the entity system as well as forget the projectile.
    EXPECT_EQ(engine_.Entities().Find(handle), nullptr);
    EXPECT_EQ(Projectiles().Newest(), sdk::kInvalidEntityHandle);
    EXPECT_FALSE(Projectiles().Bounce(handle, error));
    // The message repeats the full handle as a decimal number, not the shortened entity id used in
    // the burst events.
    EXPECT_EQ(error, "No projectile lives with handle " + std::to_string(handle) + ".");
    std::string event;
    EXPECT_FALSE(Projectiles().Detonate(handle, event, error));
    EXPECT_FALSE(Projectiles().Remove(handle, error));
    // A projectile the game removed by itself is forgotten too.
    const std::uint32_t other = Throw("weapon_decoy");
    // This goes round Projectiles() and removes the entity directly, so Find must notice that the
    // entity has gone.
    ASSERT_TRUE(engine_.EntityLifecycle().Remove(other));
    EXPECT_EQ(Projectiles().Find(other), nullptr);
}

// The server's command buffer kills every entity of a class; the grenade commands are taken.
TEST_F(SimProjectilesTest, EntFireKillRemovesEveryEntityOfTheClass) {
    Throw("weapon_smokegrenade");
    Throw("weapon_smokegrenade");
    const std::uint32_t flash = Throw("weapon_flashbang");
    std::string event;
    std::string error;
    // The newest projectile is the flashbang thrown last. It stays in the world after its burst,
    // which is why one is still counted below.
    ASSERT_TRUE(Projectiles().Detonate(Projectiles().Newest(), event, error)) << error;
    ASSERT_EQ(Count("smokegrenade_projectile"), 2u);

    // Only the smoke projectiles may go: "use" is no kill, and killing a class with no live entity
    // must do no harm.
    for (const char* line : {"sv_kill_smokegrenade", "ent_fire smokegrenade_projectile kill",
                             "ent_fire flashbang_projectile use", "ent_fire inferno kill",
                             "sv_rethrow_last_grenade"}) {
        engine_.Game().RunServerCommand(line);
    }
    engine_.Game().RunCommandBuffer();
    EXPECT_EQ(Count("smokegrenade_projectile"), 0u);
    EXPECT_EQ(Count("flashbang_projectile"), 1u);
    EXPECT_EQ(Projectiles().Newest(), flash);
    // Still the three throws made above, so sv_rethrow_last_grenade was accepted without throwing
    // anything.
    EXPECT_TRUE(Events("grenade_thrown").size() == 3u);

    engine_.Game().RunServerCommand("ent_fire flashbang_projectile kill");
    engine_.Game().RunServerCommand("ent_fire env_particlesmokegrenade kill");
    engine_.Game().RunCommandBuffer();
    EXPECT_EQ(Count("flashbang_projectile"), 0u);
    EXPECT_EQ(Count("env_particlesmokegrenade"), 0u);
    EXPECT_EQ(Projectiles().Newest(), sdk::kInvalidEntityHandle);
}

// The projectile and follow camera fields at their declared widths, each inside an entity the
// factory makes of the class that reads it.
TEST(SimProjectileSchemaTest, ProjectileAndCameraFieldsAtTheirWidths) {
    struct Row {
        std::string_view className;
        std::string_view fieldName;
        // The expected width in bytes, compared with the schema's row for the field.
        std::int32_t size;
        std::string_view designer;  // an entity that holds it
    };
    constexpr std::string_view kSmoke = "smokegrenade_projectile";
    constexpr std::string_view kCamera = "point_camera";
    // The two rows with an empty designer belong to classes reached through pointers inside an
    // entity, so only their width is checked.
    const Row rows[] = {
        {"CBaseEntity", "m_CBodyComponent", 8, kCamera},
        {"CBodyComponent", "m_pSceneNode", 8, ""},
        {"CGameSceneNode", "m_vecAbsOrigin", 12, ""},
        {"CBaseEntity", "m_vecAbsVelocity", 12, kSmoke},
        {"CBaseEntity", "m_flCreateTime", 4, kSmoke},
        {"CBaseGrenade", "m_hThrower", 4, "decoy_projectile"},
        {"CBaseGrenade", "m_hOriginalThrower", 4, "hegrenade_projectile"},
        {"CBaseGrenade", "m_bIsLive", 1, "flashbang_projectile"},
        {"CBaseCSGrenadeProjectile", "m_bDetonationRecorded", 1, "molotov_projectile"},
        {"CBaseCSGrenadeProjectile", "m_vecExplodeEffectOrigin", 12, kSmoke},
        {"CBaseCSGrenadeProjectile", "m_flSpawnTime", 4, kSmoke},
        {"CSmokeGrenadeProjectile", "m_bDidSmokeEffect", 1, kSmoke},
        {"CSmokeGrenadeProjectile", "m_vSmokeDetonationPos", 12, kSmoke},
        {"CMolotovProjectile", "m_bDetonated", 1, "molotov_projectile"},
        {"CPointCamera", "m_FOV", 4, kCamera},
        {"CPointCamera", "m_bActive", 1, kCamera},
        {"CPointCamera", "m_bUseScreenAspectRatio", 1, kCamera},
        {"CPointCamera", "m_flZFar", 4, kCamera},
        {"CPointCamera", "m_flZNear", 4, kCamera},
        {"CPointCamera", "m_bAlignWithParent", 1, kCamera},
        {"CPointCamera", "m_bDofEnabled", 1, kCamera},
        {"CPointCamera", "m_TargetFOV", 4, kCamera},
        {"CPointCamera", "m_bIsOn", 1, kCamera},
    };
    engine::SimEngine engine;
    for (const Row& row : rows) {
        const engine::SchemaFieldRow* field = nullptr;
        for (const engine::SchemaFieldRow& candidate : engine.SchemaRows().fields) {
            if (candidate.className == row.className && candidate.fieldName == row.fieldName) {
                field = &candidate;
            }
        }
        ASSERT_NE(field, nullptr) << row.className << "::" << row.fieldName;
        EXPECT_EQ(field->size, row.size) << row.fieldName;
        if (row.designer.empty()) {
            continue;
        }
        const auto schemaClass = SimEntityLifecycle::ClassOfDesigner(row.designer);
        ASSERT_TRUE(schemaClass.has_value()) << row.designer;
        std::int32_t classSize = 0;
        for (const engine::SchemaClassRow& candidate : engine.SchemaRows().classes) {
            if (candidate.name == *schemaClass) {
                classSize = candidate.size;
            }
        }
        // The field must end within the class that the factory picks for the designer name: a
        // 12-byte vector at offset 100 needs a class of at least 112 bytes. A class missing from
        // the schema leaves classSize at 0, which fails here as well.
        EXPECT_LE(field->offset + field->size, classSize) << row.designer << " " << row.fieldName;
        EXPECT_NE(engine.EntityLifecycle().CreateByName(row.designer), sdk::kInvalidEntityHandle)
            << row.designer;
    }
    // These are the entities that a molotov or smoke burst leaves behind, so the factory has to
    // know them too.
    for (const std::string_view made : {"inferno", "env_particlesmokegrenade"}) {
        EXPECT_NE(engine.EntityLifecycle().CreateByName(made), sdk::kInvalidEntityHandle) << made;
    }
}

}  // namespace
}  // namespace vorelix::sim::server
