// The simulated game's trigger touches: after each frame a living pawn whose origin enters an
// enabled trigger_multiple (its box or its capsule) fires the trigger's "OnStartTouch", and
// leaving it (or dying, or the trigger turning off) its "OnEndTouch", through the entity outputs
// with the pawn as activator and the trigger as caller.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sim/engine/sim_engine.h"

namespace vorelix::sim::server {
namespace {

using Vec3 = std::array<float, 3>;

constexpr std::uint8_t kTestSolidNone = 0;
constexpr std::uint8_t kTestSolidBox = 2;
constexpr std::uint8_t kTestSolidCapsule = 7;

class SimTriggerTouchesTest : public ::testing::Test {
  protected:
    std::int32_t Join(std::string_view name) {
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(engine_.Server().Connect(name, false, &slot, error)) << error;
        EXPECT_TRUE(engine_.Server().SetTeam(slot, 3, error)) << error;
        EXPECT_TRUE(engine_.Server().Spawn(slot, error)) << error;
        return slot;
    }
    std::uint32_t Pawn(std::int32_t slot) { return engine_.Server().Players().Entities(slot).pawn; }
    void Place(std::int32_t slot, const Vec3& origin) {
        std::string error;
        ASSERT_TRUE(engine_.Server().SetPosition(slot, origin, nullptr, error)) << error;
    }
    template <class T>
    void Put(std::uint32_t handle, std::string_view class_name, std::string_view field,
             const T& value) {
        auto* object = static_cast<std::uint8_t*>(engine_.Entities().Find(handle));
        ASSERT_NE(object, nullptr);
        if (class_name == "CCollisionProperty") {
            object += table_.FindField("CBaseModelEntity", "m_Collision")->offset;
        }
        std::memcpy(object + table_.FindField(class_name, field)->offset, &value, sizeof(T));
    }
    // A spawned trigger at `origin`: a box of `mins`..`maxs`, or a capsule from the origin up
    // `height` units of `radius`.
    std::uint32_t Trigger(const Vec3& origin, std::uint8_t solid, const Vec3& mins,
                          const Vec3& maxs, float height = 0.0F, float radius = 0.0F,
                          bool spawn = true) {
        const std::uint32_t handle = engine_.EntityLifecycle().CreateByName("trigger_multiple");
        EXPECT_NE(handle, sdk::kInvalidEntityHandle);
        Put(handle, "CCollisionProperty", "m_nSolidType", solid);
        Put(handle, "CCollisionProperty", "m_vecMins", mins);
        Put(handle, "CCollisionProperty", "m_vecMaxs", maxs);
        Put(handle, "CCollisionProperty", "m_vCapsuleCenter1", Vec3{});
        Put(handle, "CCollisionProperty", "m_vCapsuleCenter2", Vec3{0.0F, 0.0F, height});
        Put(handle, "CCollisionProperty", "m_flCapsuleRadius", radius);
        if (spawn) {
            const std::string at = std::to_string(origin[0]) + " " + std::to_string(origin[1]) +
                                   " " + std::to_string(origin[2]);
            EXPECT_TRUE(engine_.EntityLifecycle().Spawn(handle, {{"origin", at}}));
        }
        return handle;
    }
    std::uint32_t Box(const Vec3& origin) {
        return Trigger(origin, kTestSolidBox, {-32.0F, -32.0F, 0.0F}, {32.0F, 32.0F, 64.0F});
    }
    // The outputs the game handled since the last call, as "name caller activator".
    std::vector<std::string> Outputs() {
        std::vector<std::string> lines;
        for (const HandledOutput& handled : engine_.EntityOutputs().Handled()) {
            lines.push_back(handled.name + " " + std::to_string(HandleOf(handled.caller)) + " " +
                            std::to_string(HandleOf(handled.activator)));
        }
        engine_.EntityOutputs().ClearRecords();
        return lines;
    }
    static std::uint32_t HandleOf(const void* entity) {
        return entity != nullptr ? static_cast<const sdk::EntityInstance*>(entity)->identity->handle
                                 : sdk::kInvalidEntityHandle;
    }
    static std::string Line(std::string_view name, std::uint32_t trigger, std::uint32_t pawn) {
        return std::string(name) + " " + std::to_string(trigger) + " " + std::to_string(pawn);
    }

    engine::SchemaTable table_ = engine::SchemaTable::Default();
    engine::SimEngine engine_;
};

// Where the volume lies: the trigger's own origin plus its box (bounds included) or its capsule;
// a trigger without a solid type holds nothing.
TEST_F(SimTriggerTouchesTest, APawnTouchesWhenItsOriginLiesInTheVolume) {
    struct Case {
        const char* what;
        std::uint8_t solid;
        Vec3 pawn;
        bool touches;
    };
    const Vec3 at{100.0F, 200.0F, 10.0F};
    const Case cases[] = {
        {"box: inside", kTestSolidBox, {110.0F, 190.0F, 20.0F}, true},
        {"box: on its corner", kTestSolidBox, {132.0F, 232.0F, 74.0F}, true},
        {"box: beside it", kTestSolidBox, {132.5F, 200.0F, 20.0F}, false},
        {"box: below it", kTestSolidBox, {100.0F, 200.0F, 9.0F}, false},
        {"box: at the world's origin, not the trigger's", kTestSolidBox, {0.0F, 0.0F, 0.0F}, false},
        {"capsule: on its axis", kTestSolidCapsule, {100.0F, 200.0F, 30.0F}, true},
        {"capsule: within the radius of its top", kTestSolidCapsule, {100.0F, 200.0F, 43.5F}, true},
        {"capsule: inside its box but off its radius",
         kTestSolidCapsule,
         {110.0F, 200.0F, 20.0F},
         false},
        {"no solid type", kTestSolidNone, {110.0F, 190.0F, 20.0F}, false},
    };
    const std::int32_t slot = Join("Ann");
    const std::uint32_t pawn = Pawn(slot);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place(slot, {-1000.0F, -1000.0F, 0.0F});
        const std::uint32_t trigger =
            Trigger(at, c.solid, {-32.0F, -32.0F, 0.0F}, {32.0F, 32.0F, 64.0F}, 26.0F, 8.0F);
        engine_.Server().RunFrame();
        Place(slot, c.pawn);
        engine_.Server().RunFrame();
        std::vector<std::string> expected;
        if (c.touches) {
            expected.push_back(Line("OnStartTouch", trigger, pawn));
        }
        EXPECT_EQ(Outputs(), expected);
        EXPECT_TRUE(engine_.EntityLifecycle().Remove(trigger));
        engine_.Server().RunFrame();
        EXPECT_EQ(Outputs(), std::vector<std::string>{}) << "a removed trigger ends nothing";
    }
}

// One start while the pawn stays, one end as it leaves, for each pawn on its own; a pawn that
// walks from one trigger into the next ends the first before it starts the second.
TEST_F(SimTriggerTouchesTest, StartAndEndFireOncePerPairAndEndsGoFirst) {
    const std::int32_t ann = Join("Ann");
    const std::int32_t bob = Join("Bob");
    Place(ann, {-1000.0F, 0.0F, 0.0F});
    Place(bob, {-1000.0F, 0.0F, 0.0F});
    const std::uint32_t first = Box({0.0F, 0.0F, 0.0F});
    const std::uint32_t second = Box({100.0F, 0.0F, 0.0F});
    engine_.Server().RunFrame();
    EXPECT_EQ(Outputs(), std::vector<std::string>{});

    Place(ann, {0.0F, 0.0F, 0.0F});
    Place(bob, {0.0F, 10.0F, 0.0F});
    engine_.Server().RunFrame();
    EXPECT_EQ(Outputs(), (std::vector<std::string>{Line("OnStartTouch", first, Pawn(ann)),
                                                   Line("OnStartTouch", first, Pawn(bob))}));
    engine_.Server().RunFrame();
    EXPECT_EQ(Outputs(), std::vector<std::string>{}) << "standing still touches nothing new";

    Place(ann, {100.0F, 0.0F, 0.0F});
    engine_.Server().RunFrame();
    EXPECT_EQ(Outputs(), (std::vector<std::string>{Line("OnEndTouch", first, Pawn(ann)),
                                                   Line("OnStartTouch", second, Pawn(ann))}));
    EXPECT_EQ(engine_.Game().TriggerTouches().Touching().size(), 2U);
}

// The pair ends when the pawn dies or the trigger turns off; a disabled or unspawned trigger
// touches nobody; a trigger that appears where a pawn stands touches it on the next frame; the
// observer hears each touch before its output.
TEST_F(SimTriggerTouchesTest, DeathDisablingAndAppearingTriggers) {
    const std::int32_t ann = Join("Ann");
    Place(ann, {0.0F, 0.0F, 0.0F});
    std::vector<TriggerTouch> heard;
    engine_.Game().TriggerTouches().SetObserver(
        [&](const TriggerTouch& touch) { heard.push_back(touch); });

    const std::uint32_t unspawned =
        Trigger({0.0F, 0.0F, 0.0F}, kTestSolidBox, {-32.0F, -32.0F, 0.0F}, {32.0F, 32.0F, 64.0F},
                0.0F, 0.0F, false);
    const std::uint32_t trigger = Box({0.0F, 0.0F, 0.0F});
    Put(trigger, "CBaseTrigger", "m_bDisabled", std::uint8_t{1});
    engine_.Server().RunFrame();
    EXPECT_EQ(Outputs(), std::vector<std::string>{}) << "disabled and unspawned";
    EXPECT_NE(unspawned, sdk::kInvalidEntityHandle);

    Put(trigger, "CBaseTrigger", "m_bDisabled", std::uint8_t{0});
    engine_.Server().RunFrame();
    EXPECT_EQ(Outputs(), std::vector<std::string>{Line("OnStartTouch", trigger, Pawn(ann))});
    Put(trigger, "CBaseTrigger", "m_bDisabled", std::uint8_t{1});
    engine_.Server().RunFrame();
    EXPECT_EQ(Outputs(), std::vector<std::string>{Line("OnEndTouch", trigger, Pawn(ann))});
    Put(trigger, "CBaseTrigger", "m_bDisabled", std::uint8_t{0});
    engine_.Server().RunFrame();
    EXPECT_EQ(Outputs(), std::vector<std::string>{Line("OnStartTouch", trigger, Pawn(ann))});

    const std::uint32_t pawn = Pawn(ann);
    std::string error;
    ASSERT_TRUE(engine_.Server().Kill(ann, error)) << error;
    engine_.Server().RunFrame();
    EXPECT_EQ(Outputs(), std::vector<std::string>{Line("OnEndTouch", trigger, pawn)});
    ASSERT_TRUE(engine_.Server().Spawn(ann, error)) << error;
    Place(ann, {0.0F, 0.0F, 0.0F});
    engine_.Server().RunFrame();
    EXPECT_EQ(Outputs(), std::vector<std::string>{Line("OnStartTouch", trigger, Pawn(ann))});

    const std::uint32_t appeared = Box({0.0F, 0.0F, 0.0F});
    engine_.Server().RunFrame();
    EXPECT_EQ(Outputs(), std::vector<std::string>{Line("OnStartTouch", appeared, Pawn(ann))});
    EXPECT_EQ(heard.size(), 6U);
    EXPECT_EQ(heard.back(), (TriggerTouch{appeared, Pawn(ann), true}));
    engine_.Game().TriggerTouches().SetObserver(nullptr);
}

}  // namespace
}  // namespace vorelix::sim::server
