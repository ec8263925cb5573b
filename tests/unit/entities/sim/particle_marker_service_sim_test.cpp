// ParticleMarkerService on the simulated server: a marker is a spawned, placed
// "info_particle_system" with its effect's key values; retiring it fires "DestroyImmediately"
// at once and removes the entity in the first release drain a quarter second later, on the
// process clock; every failure leaves no entity behind.

#include "entities/particle_marker_service.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "unit/entities/sim/entity_builders_fixture.h"

namespace vorelix::entities {
namespace {

using sim_fixture::EntityAction;
using sim_fixture::EntityActionKind;
using sim_fixture::EntityCall;
using sim_fixture::EntityCallKind;
using sim_fixture::kMs;
using sim_fixture::Vector3;

// Drives ParticleMarkerService through Create and Destroy and judges it by what the simulated
// engine recorded: entity life-cycle calls on one side, teleports and inputs on the other. The
// fixture owns the life-cycle service, entity system, teleport, input and scheduler, and the
// service under test gets pointers to them, so a test can break one dependency by rewiring or
// resetting it. A marker's ownership moves from its token to the scheduler and then to the release
// queue. Tests walk that path with Frame and the fixture clock, and the order of clock steps and
// frames decides what has happened.
constexpr char kMarkerRefused[] = "Particle marker requires ready services and a valid effect.";
constexpr char kEffect[] = "particles/ui/guide_marker.vpcf";
constexpr Vector3 kPosition{120.0F, -340.5F, 64.0F};
constexpr Vector3 kAngles{0.0F, 90.0F, 0.0F};

// Adds the service under test to the shared entity fixture. Tests that need a fresh world in
// mid-test call TearDown and SetUp themselves.
class ParticleMarkerSimTest : public sim_fixture::EntityBuildersSimTest {
  protected:
    void SetUp() override {
        EntityBuildersSimTest::SetUp();
        // The base SetUp has to run first, because the entity system's raw pointer is taken here.
        // A test that repeats SetUp thereby rewires the service as well.
        markers_.SetServices(&service_, entitySystem_.get(), &teleport_, &input_, &scheduler_);
    }

    // Creates a marker at the fixed placement. A failed Create is recorded as a non-fatal failure
    // and gives an empty token, so the calling test carries on.
    EntityToken Marker(std::string_view effect = kEffect) {
        std::string error;
        std::optional<EntityToken> token =
            markers_.Create("preaim.guide", effect, kPosition, kAngles, error);
        EXPECT_TRUE(token.has_value()) << error;
        EXPECT_TRUE(error.empty()) << error;
        return token ? std::move(*token) : EntityToken();
    }

    // Recorded actions name their entity by pointer, so the handle is resolved to its present
    // pointer first. The tests ask while the entity is still live. The inputs come back in
    // recorded order.
    std::vector<std::string> InputsOn(EntityHandle handle) {
        void* entity = engine_->Entities().Find(handle);
        std::vector<std::string> inputs;
        for (const EntityAction& action : ActionsOf(EntityActionKind::kAcceptInput)) {
            if (action.entity == entity) {
                inputs.push_back(action.input);
            }
        }
        return inputs;
    }

    // Being a member of the derived class, it is destroyed before the fixture members it points
    // to.
    ParticleMarkerService markers_;
};

TEST_F(ParticleMarkerSimTest, AMarkerIsAPlacedParticleSystemSpawnedWithItsEffectRunning) {
    ASSERT_TRUE(markers_.IsReady());
    EntityToken token = Marker();
    ASSERT_TRUE(token.IsActive());
    EXPECT_EQ(entitySystem_->GetDesignerName(token.Handle()), "info_particle_system");

    const std::vector<EntityAction> teleports = ActionsOf(EntityActionKind::kTeleport);
    ASSERT_EQ(teleports.size(), 1U);
    EXPECT_EQ(teleports[0].entity, engine_->Entities().Find(token.Handle()));
    EXPECT_EQ(teleports[0].position, kPosition);
    EXPECT_EQ(teleports[0].angles, kAngles);
    // Create takes no velocity, so the teleport must carry a default one.
    EXPECT_EQ(teleports[0].velocity, (Vector3{}));

    const EntityCall* spawn = SpawnOf(token.Handle());
    ASSERT_NE(spawn, nullptr);
    EXPECT_TRUE(spawn->keyValuesGiven);
    // The vectors compare in order, so effect_name has to come before start_active. The
    // start_active key is what sets the effect running, which is why no input is expected below.
    EXPECT_EQ(spawn->keyValues, (std::vector<std::pair<std::string, std::string>>{
                                    {"effect_name", kEffect}, {"start_active", "1"}}));
    EXPECT_EQ(service_.OwnedCount(), 1U);
    EXPECT_TRUE(InputsOn(token.Handle()).empty());
}

TEST_F(ParticleMarkerSimTest, CreateRefusesBadRequestsAndUnreadyServicesBeforeMakingAnything) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        const char* owner;
        const char* effect;
        Vector3 position;
        Vector3 angles;
    };
    // Each row spoils one argument and leaves the others valid. "vpcf" has 4 characters and
    // ".vpcf" has 5, so the suffix check must also cope with a name shorter than the suffix.
    const Case cases[] = {
        {"no owner", "", kEffect, kPosition, kAngles},
        {"upper-case suffix", "o", "particles/a.VPCF", kPosition, kAngles},
        {"another suffix", "o", "particles/a.vpcf_c", kPosition, kAngles},
        {"nothing but a short suffix", "o", "vpcf", kPosition, kAngles},
        {"empty effect", "o", "", kPosition, kAngles},
        {"NaN position", "o", kEffect, {0.0F, kNan, 0.0F}, kAngles},
        {"infinite angle", "o", kEffect, kPosition, {0.0F, 0.0F, -kInf}},
    };
    std::string error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Seeded so that a refusal which forgot to write its sentence would fail the comparison.
        error = "stale";
        EXPECT_FALSE(markers_.Create(c.owner, c.effect, c.position, c.angles, error));
        EXPECT_EQ(error, kMarkerRefused);
    }
    // Each missing service, and a map that ended, makes the service unready.
    const struct {
        const char* what;
        std::function<void()> unset;
    } unready[] = {
        {"no scheduler",
         [this] {
             markers_.SetServices(&service_, entitySystem_.get(), &teleport_, &input_, nullptr);
         }},
        {"input unbound", [this] { input_.Reset(); }},
        {"teleport without a map", [this] { teleport_.SetMapGeneration(0); }},
        {"life cycle between maps", [this] { service_.ReleaseAll(); }},
    };
    for (const auto& c : unready) {
        SCOPED_TRACE(c.what);
        // Each case disables something in the fixture, so the world is rebuilt before the next
        // one. The framework's own TearDown then pairs with the last SetUp here.
        TearDown();
        SetUp();
        c.unset();
        EXPECT_FALSE(markers_.IsReady());
        EXPECT_FALSE(markers_.Create("o", kEffect, kPosition, kAngles, error));
        EXPECT_EQ(error, kMarkerRefused);
        // A refusal that came after the entity was created would leave a call here.
        EXPECT_TRUE(engine_->EntityLifecycle().Calls().empty());
    }
    EXPECT_TRUE(engine_->EntityLifecycle().Calls().empty());
}

TEST_F(ParticleMarkerSimTest,
       DestroyFiresTheInputAtOnceAndTheFirstDrainAQuarterSecondLaterRemoves) {
    EntityToken token = Marker();
    // Copied now because Destroy empties the token, while the entity outlives it for some frames.
    const EntityHandle handle = token.Handle();
    std::string error = "stale";
    ASSERT_TRUE(markers_.Destroy(token, error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(token.Empty());
    EXPECT_EQ(InputsOn(handle), (std::vector<std::string>{"DestroyImmediately"}));
    const std::vector<EntityAction> inputs = ActionsOf(EntityActionKind::kAcceptInput);
    EXPECT_EQ(inputs[0].activator, nullptr);
    EXPECT_EQ(inputs[0].caller, nullptr);
    EXPECT_EQ(inputs[0].value, std::optional<std::string>(""));

    Frame();  // takes the retirement in: due 250 ms from this pass
    EXPECT_TRUE(Live(handle));
    // One clock unit short of the due time, so the retirement must still be waiting after the next
    // frame.
    clock_.Advance(250 * kMs - 1);
    Frame();
    EXPECT_TRUE(Live(handle));
    // Zero pending releases shows that the scheduler still holds the token and has not yet queued
    // it.
    EXPECT_EQ(service_.PendingReleases(), 0U);
    // Brings the total to exactly 250 ms: the due moment itself already counts as due.
    clock_.Advance(1);
    Frame();  // the pass releases the token; the next frame's drain removes the entity
    EXPECT_TRUE(Live(handle));
    EXPECT_EQ(service_.PendingReleases(), 1U);
    Frame();
    EXPECT_FALSE(Live(handle));
    EXPECT_EQ(service_.OwnedCount(), 0U);
    // The removal itself fires no second input.
    EXPECT_EQ(ActionsOf(EntityActionKind::kAcceptInput).size(), 1U);
}

// The blank passes Create's own checks, since the suffix is right, and fails only once the entity
// exists. The failure path must therefore retire an entity that was created but not spawned.
TEST_F(ParticleMarkerSimTest, AnEffectWithABlankIsRefusedAtSpawnAndItsMarkerRetired) {
    std::string error;
    EXPECT_FALSE(markers_.Create("o", "particles/guide marker.vpcf", kPosition, kAngles, error));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error, kMarkerRefused);
    const std::vector<EntityHandle> created = CallsOf(EntityCallKind::kCreate);
    ASSERT_EQ(created.size(), 1U);
    EXPECT_TRUE(CallsOf(EntityCallKind::kSpawn).empty());
    EXPECT_EQ(InputsOn(created[0]), (std::vector<std::string>{"DestroyImmediately"}));
    // The delay counts from the pass that takes the retirement in, so this frame must come before
    // the clock moves. Of the two frames after it, the first releases the token and the second
    // drains it.
    Frame();
    clock_.Advance(250 * kMs);
    Frame();
    Frame();
    EXPECT_FALSE(Live(created[0]));
    EXPECT_EQ(service_.OwnedCount(), 0U);
}

TEST_F(ParticleMarkerSimTest, DestroyAnswersTrueAndTouchesNothingForATokenWithNothingToRetire) {
    EntityToken twice = Marker();
    std::string error;
    ASSERT_TRUE(markers_.Destroy(twice, error)) << error;
    EntityToken released = Marker();
    released.Release();
    EntityToken empty;
    // The first Destroy above recorded an input, which would spoil the empty check below.
    engine_->EntityActions().ClearCalls();
    for (EntityToken* token : {&twice, &released, &empty}) {
        error = "stale";
        EXPECT_TRUE(markers_.Destroy(*token, error));
        EXPECT_TRUE(error.empty());
    }
    EXPECT_TRUE(engine_->EntityActions().Calls().empty());

    // After a level change the old map's token is inert: nothing is fired or removed.
    EntityToken old = Marker();
    ChangeLevel(2);
    // Cleared after the level change, so that calls made by the change itself do not count against
    // Destroy.
    engine_->EntityActions().ClearCalls();
    engine_->EntityLifecycle().ClearCalls();
    EXPECT_TRUE(markers_.Destroy(old, error));
    EXPECT_TRUE(old.Empty());
    EXPECT_TRUE(engine_->EntityActions().Calls().empty());
    EXPECT_TRUE(engine_->EntityLifecycle().Calls().empty());
}

// The answer and the removal are separate things: Destroy may return false and still must leave no
// entity, no owned token and no scheduled work.
TEST_F(ParticleMarkerSimTest, DestroyRemovesAtOnceWhenTheRetirementCannotBeDelivered) {
    const struct {
        const char* what;
        std::function<void()> breakIt;
        bool answer;
        const char* error;  // null: the input service's own sentence
    } cases[] = {
        {"no scheduler",
         [this] {
             markers_.SetServices(&service_, entitySystem_.get(), &teleport_, &input_, nullptr);
         },
         false, "Particle marker destruction requires entity input and scheduler services."},
        {"no input service",
         [this] {
             markers_.SetServices(&service_, entitySystem_.get(), &teleport_, nullptr, &scheduler_);
         },
         false, "Particle marker destruction requires entity input and scheduler services."},
        {"input refused", [this] { input_.Reset(); }, false, nullptr},
        {"no entity system",
         [this] { markers_.SetServices(&service_, nullptr, &teleport_, &input_, &scheduler_); },
         true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        EntityToken token = Marker();
        const EntityHandle handle = token.Handle();
        // Broken after the marker exists, because Create refuses to work with unready services.
        c.breakIt();
        std::string error;
        EXPECT_EQ(markers_.Destroy(token, error), c.answer);
        if (c.error != nullptr) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_FALSE(error.empty());
        }
        EXPECT_TRUE(token.Empty());
        // No frame has run since Destroy, so the removal cannot have waited for a release drain.
        EXPECT_FALSE(Live(handle));
        EXPECT_EQ(service_.OwnedCount(), 0U);
        EXPECT_EQ(scheduler_.PendingCount(), 0U);
    }
}

TEST_F(ParticleMarkerSimTest, AMarkerRemovedBehindItsTokensBackIsForgottenByDestroy) {
    EntityToken token = Marker();
    const EntityHandle handle = token.Handle();
    std::string error;
    // Removes the entity through the life-cycle service while the token still carries its handle.
    // Destroy must notice this, empty the token and fire no input at a dead entity.
    ASSERT_TRUE(service_.Remove(handle, error)) << error;
    engine_->EntityActions().ClearCalls();
    EXPECT_TRUE(markers_.Destroy(token, error)) << error;
    EXPECT_TRUE(token.Empty());
    EXPECT_TRUE(engine_->EntityActions().Calls().empty());
    EXPECT_EQ(service_.OwnedCount(), 0U);
}

TEST_F(ParticleMarkerSimTest, AScheduledRetirementDroppedByASchedulerResetStillReleasesTheMarker) {
    EntityToken token = Marker();
    const EntityHandle handle = token.Handle();
    std::string error;
    ASSERT_TRUE(markers_.Destroy(token, error)) << error;
    // Dropping the scheduled entry lets go of the token it held, which queues the release. One
    // frame then removes the entity, with no clock advance and so no 250 ms wait.
    scheduler_.Reset();
    Frame();
    EXPECT_FALSE(Live(handle));
    EXPECT_EQ(service_.OwnedCount(), 0U);
}

}  // namespace
}  // namespace vorelix::entities
