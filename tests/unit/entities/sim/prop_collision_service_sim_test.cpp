// PropCollisionService on the simulated server: the static model preview is a spawned
// "prop_dynamic" of the model, still and non-solid (its own and its collision property's fields
// written), its collision rules changed, placed upright by the yaw, then notified; a missing
// field leaves the service unready, and no failure leaves an entity behind.

#include "entities/prop_collision_service.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "unit/entities/sim/entity_builders_fixture.h"

namespace vorelix::entities {
namespace {

using sim_fixture::EntityAction;
using sim_fixture::EntityActionKind;
using sim_fixture::EntityCall;
using sim_fixture::EntityCallKind;
using sim_fixture::Vector3;

// The expected error for every refusal made before an entity exists: a non-finite pose, an empty
// model, a call from another thread, or a service that is not ready. The whole string is compared,
// so a new wording in the service needs the same change here.
constexpr char kPreviewRefused[] =
    "Static model preview requires ready services and a finite pose.";
constexpr char kModel[] = "models/props/crate_01.vmdl";

// Adds the service under test to the shared simulated server. It is prepared with pointers to the
// base fixture's own services, so a test can reset one of those afterwards and see the effect
// through `props_`.
class PropCollisionSimTest : public sim_fixture::EntityBuildersSimTest {
  protected:
    void SetUp() override {
        EntityBuildersSimTest::SetUp();
        PrepareProps();
    }

    // Kept apart from SetUp because the field-edit test starts the server through StartWith with
    // its own options, and must then prepare again against that server's Schema system. The
    // calling thread's id is handed over as well; a preview asked for on another thread is
    // refused.
    void PrepareProps() {
        props_.Prepare(SchemaSystem(), &service_, entitySystem_.get(), &collision_, &teleport_,
                       os::CurrentThreadId());
    }

    // The byte of a Schema field inside `object`, at the default table's offset.
    std::uint8_t ByteOf(const void* object, const char* class_name, const char* field) {
        const sim::engine::SchemaFieldRow* row = table_.FindField(class_name, field);
        EXPECT_NE(row, nullptr) << field;
        // 0xFF differs from every value the tests expect (0, 1 and 4), so a missing row also fails
        // the caller's comparison instead of dereferencing null. Just one byte is read, so for a
        // wider field the rest goes unchecked.
        return row != nullptr ? static_cast<const std::uint8_t*>(object)[row->offset] : 0xFF;
    }
    const std::uint8_t* CollisionOf(const void* entity) {
        // The collision property lies inside the entity at this offset, not behind a pointer, so
        // the sum is itself the object to pass to ByteOf with "CCollisionProperty" offsets.
        return static_cast<const std::uint8_t*>(entity) +
               table_.FindField("CBaseModelEntity", "m_Collision")->offset;
    }

    // Gives the offsets for reading entity memory back. They hold for a server started with the
    // default schema; the tests that edit the schema never read fields through this table.
    sim::engine::SchemaTable table_ = sim::engine::SchemaTable::Default();
    PropCollisionService props_;
};

TEST_F(PropCollisionSimTest, APreviewIsASpawnedStillNonSolidPropPlacedUprightByItsYaw) {
    ASSERT_TRUE(props_.IsReady());
    // Pitch 30 and roll 12 are non-zero on purpose: the teleport is expected at (0, 135, 0), so
    // passing either of them through would show up.
    const ModelPreviewPose pose{{512.0F, -96.0F, 8.5F}, 30.0F, 135.0F, 12.0F};
    std::string error = "stale";
    std::optional<EntityToken> token = props_.CreateStaticModelPreview(pose, kModel, error);
    ASSERT_TRUE(token.has_value()) << error;
    EXPECT_TRUE(error.empty());
    ASSERT_TRUE(token->IsActive());
    EXPECT_EQ(entitySystem_->GetDesignerName(token->Handle()), "prop_dynamic");
    void* entity = engine_->Entities().Find(token->Handle());
    ASSERT_NE(entity, nullptr);

    const EntityCall* spawn = SpawnOf(token->Handle());
    ASSERT_NE(spawn, nullptr);
    // The model travels as the one key value of the spawn, and the whole list is compared, so an
    // additional key would fail too.
    EXPECT_EQ(spawn->keyValues,
              (std::vector<std::pair<std::string, std::string>>{{"model", kModel}}));

    EXPECT_EQ(ByteOf(entity, "CBaseEntity", "m_MoveType"), 0);
    EXPECT_EQ(ByteOf(entity, "CDynamicProp", "m_bCreateNonSolid"), 1);
    const std::uint8_t* collision = CollisionOf(entity);
    EXPECT_EQ(ByteOf(collision, "CCollisionProperty", "m_nSolidType"), 0);
    EXPECT_EQ(ByteOf(collision, "CCollisionProperty", "m_usSolidFlags"), 4);
    EXPECT_EQ(ByteOf(collision, "CCollisionProperty", "m_CollisionGroup"), 1);
    EXPECT_EQ(ByteOf(collision, "CCollisionProperty", "m_nEnablePhysics"), 0);

    // The collision rules change first, then the placement: upright, turned by the yaw alone.
    const std::vector<EntityAction>& actions = engine_->EntityActions().Calls();
    // An assertion rather than an expectation, because the lines below index both entries.
    ASSERT_EQ(actions.size(), 2U);
    EXPECT_EQ(actions[0].kind, EntityActionKind::kCollisionRulesChanged);
    EXPECT_EQ(actions[0].entity, entity);
    EXPECT_EQ(actions[1].kind, EntityActionKind::kTeleport);
    EXPECT_EQ(actions[1].entity, entity);
    EXPECT_EQ(actions[1].position, pose.position);
    EXPECT_EQ(actions[1].angles, (Vector3{0.0F, 135.0F, 0.0F}));
    EXPECT_EQ(actions[1].velocity, (Vector3{}));

    // The entity's own two fields are notified on the entity, in row order.
    std::vector<std::int32_t> notified;
    // Calls for other objects are skipped, and the emptiness check protects the read of element 0.
    // What remains must match exactly, so a collision-property field reported against the entity
    // itself would fail the comparison.
    for (const sim::engine::NetworkStateCall& call : engine_->NetworkState().Calls()) {
        if (call.object == entity && !call.fieldOffsets.empty()) {
            notified.push_back(call.fieldOffsets[0]);
        }
    }
    EXPECT_EQ(notified, (std::vector<std::int32_t>{
                            table_.FindField("CBaseEntity", "m_MoveType")->offset,
                            table_.FindField("CDynamicProp", "m_bCreateNonSolid")->offset}));
}

TEST_F(PropCollisionSimTest, APreviewIsRefusedBeforeAnythingIsMadeForABadPoseOrUnreadyServices) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const Vector3 at{0.0F, 0.0F, 0.0F};
    // Each row spoils one thing and leaves the rest acceptable, so a refusal can be traced to that
    // value.
    const struct {
        const char* what;
        ModelPreviewPose pose;
        const char* model;
    } requests[] = {
        {"a NaN roll, though the roll is not used", {at, 0.0F, 0.0F, kNan}, kModel},
        {"a NaN pitch", {at, kNan, 0.0F, 0.0F}, kModel},
        {"an infinite yaw", {at, 0.0F, kInf, 0.0F}, kModel},
        {"an infinite coordinate", {{0.0F, -kInf, 0.0F}, 0.0F, 0.0F, 0.0F}, kModel},
        {"no model", {at, 0.0F, 0.0F, 0.0F}, ""},
    };
    std::string error;
    for (const auto& c : requests) {
        SCOPED_TRACE(c.what);
        // Reset on every round; otherwise the message left by the previous row could satisfy the
        // check below.
        error = "stale";
        EXPECT_FALSE(props_.CreateStaticModelPreview(c.pose, c.model, error));
        EXPECT_EQ(error, kPreviewRefused);
    }
    // An empty pose with this model gets as far as creating an entity in
    // AFailedSpawnRemovesThePreviewAtOnce, so the thread is the only ground for refusal here. The
    // join must come before `error` is read, since the lambda writes to it by reference.
    std::thread([&] { EXPECT_FALSE(props_.CreateStaticModelPreview({}, kModel, error)); }).join();
    EXPECT_EQ(error, kPreviewRefused);
    // One check covers all five requests and the call from the other thread, as any create among
    // them would have been recorded.
    EXPECT_TRUE(engine_->EntityLifecycle().Calls().empty());

    const struct {
        const char* what;
        std::function<void()> unready;
    } services[] = {
        {"collision rules unprepared", [this] { collision_.Reset(); }},
        {"teleport without a map", [this] { teleport_.SetMapGeneration(0); }},
        {"life cycle between maps", [this] { service_.ReleaseAll(); }},
        {"no Schema system",
         [this] {
             // The other arguments match PrepareProps, so the null Schema system is the only
             // difference. This second Prepare has to undo the readiness gained in SetUp.
             props_.Prepare(nullptr, &service_, entitySystem_.get(), &collision_, &teleport_,
                            os::CurrentThreadId());
         }},
        {"reset", [this] { props_.Reset(); }},
    };
    for (const auto& c : services) {
        SCOPED_TRACE(c.what);
        // Restarts the fixture by hand because the previous row left something unready. The calls
        // stay paired: the framework's own SetUp comes before the first TearDown here, and its own
        // TearDown follows the last SetUp.
        TearDown();
        SetUp();
        c.unready();
        EXPECT_FALSE(props_.IsReady());
        EXPECT_FALSE(props_.CreateStaticModelPreview({}, kModel, error));
        EXPECT_EQ(error, kPreviewRefused);
        EXPECT_TRUE(engine_->EntityLifecycle().Calls().empty());
    }
}

TEST_F(PropCollisionSimTest, AnyMissingOrResizedFieldLeavesTheServiceUnready) {
    // The first seven rows each remove one field. The last two keep the field but change its
    // declared size, which must be refused just like a missing one.
    const struct {
        const char* className;
        const char* field;
        std::int32_t size;  // 0: the field is removed
    } edits[] = {
        {"CBaseEntity", "m_MoveType", 0},
        {"CDynamicProp", "m_bCreateNonSolid", 0},
        {"CBaseModelEntity", "m_Collision", 0},
        {"CCollisionProperty", "m_nSolidType", 0},
        {"CCollisionProperty", "m_usSolidFlags", 0},
        {"CCollisionProperty", "m_CollisionGroup", 0},
        {"CCollisionProperty", "m_nEnablePhysics", 0},
        {"CCollisionProperty", "m_usSolidFlags", 2},
        {"CBaseModelEntity", "m_Collision", 176},
    };
    for (const auto& c : edits) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.size));
        TearDown();
        sim::engine::SimEngineOptions options;
        // The edit must reach the options before StartWith takes them. Asserting that it worked
        // stops a misspelt field name from starting an unedited server and failing further down
        // for a misleading reason.
        ASSERT_TRUE(c.size == 0 ? options.schema.RemoveField(c.className, c.field)
                                : options.schema.SetFieldSize(c.className, c.field, c.size));
        StartWith(std::move(options));
        PrepareProps();
        // Checked apart from IsReady to pin the cause on field lookup; IsReady also turns false
        // when another service is unready.
        EXPECT_FALSE(props_.FieldsResolved());
        EXPECT_FALSE(props_.IsReady());
        std::string error;
        EXPECT_FALSE(props_.CreateStaticModelPreview({}, kModel, error));
        EXPECT_EQ(error, kPreviewRefused);
    }
    TearDown();
    sim::engine::SimEngineOptions options;
    // Here no field is edited: the server's type scope itself is absent, and the lookup must fail
    // all the same.
    options.serverTypeScope = false;
    StartWith(std::move(options));
    PrepareProps();
    EXPECT_FALSE(props_.FieldsResolved());
}

TEST_F(PropCollisionSimTest, AFailedSpawnRemovesThePreviewAtOnce) {
    // Both rows pass the checks made up front and fail only once the entity exists. The path
    // "crate 01" is not empty, so its blank is rejected at the spawn step, with that step's own
    // message.
    const struct {
        const char* what;
        const char* model;
        bool gameRemoves;
        const char* error;
    } cases[] = {
        {"a model path with a blank", "models/props/crate 01.vmdl", false,
         "DispatchSpawn requires a bounded model path."},
        {"the game gives the spawn up", kModel, true,
         "Owned entity became invalid during DispatchSpawn."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.gameRemoves) {
            // Has to follow SetUp, which starts the server anew, and precede the preview call
            // whose spawn it spoils.
            engine_->EntityLifecycle().RemoveOnSpawn({"prop_dynamic"});
        }
        std::string error;
        EXPECT_FALSE(props_.CreateStaticModelPreview({}, c.model, error));
        EXPECT_EQ(error, c.error);
        // Exactly one create proves that the failure came after creation. That handle must then be
        // dead, with nothing owned and no release pending, so the removal is finished rather than
        // queued.
        const std::vector<EntityHandle> created = CallsOf(EntityCallKind::kCreate);
        ASSERT_EQ(created.size(), 1U);
        EXPECT_FALSE(Live(created[0]));
        EXPECT_EQ(service_.OwnedCount(), 0U);
        EXPECT_EQ(service_.PendingReleases(), 0U);
        // Neither the collision rules nor the placement may be touched, since both come after a
        // successful spawn.
        EXPECT_TRUE(engine_->EntityActions().Calls().empty());
    }
}

}  // namespace
}  // namespace vorelix::entities
