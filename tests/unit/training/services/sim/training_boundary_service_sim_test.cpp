// The boundary service on the simulated server: a box's four beams and four blocker walls with
// the fields the game reads, one boundary per owner (replaced, cleared in any letter case),
// polygons and previews with one beam per segment, the refusals in their own words, a failed
// beam or wall that leaves nothing of its call behind, the release of tokens without a ready
// life cycle, and the stage records of a slow step.

#include "training/services/training_boundary_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/server/engine_service.h"
#include "os/clock.h"
#include "runtime/training_developer_diagnostics.h"
#include "sdk/engine_memory.h"
#include "sdk/entity_io.h"
#include "sdk/entity_system.h"
#include "sdk/game_abi.h"
#include "sim/server/sim_entity_lifecycle.h"
#include "unit/players/sim/player_sim_fixture.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::training {
namespace {

using sim::server::EntityCallKind;
using Vec3 = std::array<float, 3>;

constexpr std::string_view kBeam = "beam";
constexpr std::string_view kBlocker = "entity_blocker";
// The same words stand for a service that is not ready and for a box with bad numbers, so the
// refusal cases and the calls after Reset expect this one text.
constexpr char kNotReady[] =
    "Training boundary activation requires ready services and finite bounds.";
// The refusal met by an entity whose Teleport slot holds another function. It has to reach the
// caller of the activation in these words.
constexpr char kTeleportRefused[] =
    "CBaseEntity::Teleport vtable slot does not match any audited server.dll implementation.";

// Hears of the game's entity creations and gives the `nth` entity of `designer` a copy of its
// virtual table whose slot `slot` holds another slot's function, so that the audited slot check
// refuses that entity. Registered in the game's listener list for its life.
class SlotSaboteur {
  public:
    // Counts from 1, among entities of `designer` created after this point. The game's list keeps
    // the address of listener_, so the object must stay where it is, which is why copying is
    // deleted.
    SlotSaboteur(sdk::GameEntitySystem& system, std::string_view designer, std::uint32_t nth,
                 std::size_t slot)
        : system_(system), designer_(designer), nth_(nth), slot_(slot) {
        EXPECT_TRUE(sdk::EngineListAppend(system_.listeners, static_cast<void*>(&listener_)));
    }
    ~SlotSaboteur() {
        // Takes out its own pointer and moves the later ones down by one, so other listeners keep
        // their order. Without this the game would go on calling an object that no longer exists.
        sdk::EngineList<void*>& list = system_.listeners;
        for (std::int32_t i = 0; i < list.count; ++i) {
            if (list.elements[i] == &listener_) {
                for (std::int32_t j = i + 1; j < list.count; ++j) {
                    list.elements[j - 1] = list.elements[j];
                }
                --list.count;
                break;
            }
        }
    }
    SlotSaboteur(const SlotSaboteur&) = delete;
    SlotSaboteur& operator=(const SlotSaboteur&) = delete;

  private:
    // How many entries are copied from the entity's table. The slot to spoil has to lie below this
    // number, as it is written in the copy.
    static constexpr std::size_t kTableSlots = 192;

    // What the game calls: its virtual table first.
    struct Listener {
        // Has to stay the first field: the game sees the pointer as an object and looks for its
        // virtual table at the start. Created casts the same pointer back to reach the owner
        // behind it.
        const void* const* table;
        SlotSaboteur* owner;
    };

    static VORELIX_GAME_CALL void Created(void* self, void* entity) {
        static_cast<Listener*>(self)->owner->Saw(static_cast<sdk::EntityInstance*>(entity));
    }
    // Creation is the one event of interest, but each slot needs a function that can be called.
    // The one for a parent change takes one more argument and so has its own signature.
    static VORELIX_GAME_CALL void Ignore(void*, void*) {}
    static VORELIX_GAME_CALL void IgnoreParent(void*, void*, void*) {}

    void Saw(sdk::EntityInstance* entity) {
        const char* designer = entity->identity->designerName;
        // The order of the tests matters: a null name is refused before it is compared, and seen_
        // grows only for a matching designer. So with nth 4 and beam, three beams pass untouched,
        // whatever else is created between them.
        if (designer == nullptr || designer != designer_ || ++seen_ != nth_) {
            return;
        }
        // The table is copied because entities of a class share one. Writing into the shared table
        // would spoil the others too, and not just the chosen one.
        table_.assign(entity->vtable, entity->vtable + kTableSlots);
        // Teleport and CollisionRulesChanged are each other's wrong neighbour.
        table_[slot_] =
            entity->vtable[slot_ == sdk::kEntityTeleportSlot ? sdk::kEntityCollisionRulesChangedSlot
                                                             : sdk::kEntityTeleportSlot];
        // From here the entity uses memory owned by this object, so the entity has to be gone, or
        // no longer called, before the saboteur is destroyed.
        entity->vtable = table_.data();
    }

    Listener listener_{kListenerTable.data(), this};
    sdk::GameEntitySystem& system_;
    std::string designer_;
    std::uint32_t nth_;
    std::size_t slot_;
    std::uint32_t seen_ = 0;
    std::vector<const void*> table_;

    // The order is the game's slot order for an entity listener: creation first and the parent
    // change last, with the two ignored events between them.
    static inline const std::array<const void*, sdk::entity_listener_slot::kCount> kListenerTable =
        {reinterpret_cast<const void*>(&Created), reinterpret_cast<const void*>(&Ignore),
         reinterpret_cast<const void*>(&Ignore), reinterpret_cast<const void*>(&IgnoreParent)};
};

// Runs the service on the simulated server and looks at the entities themselves: which are alive,
// what the game was told about them and what their fields hold. A test that restarts the server
// resets boundary_ before and calls PrepareBoundary after.
class TrainingBoundaryServiceSimTest : public players::sim_fixture::PlayerServiceSimTest {
  protected:
    void SetUp() override {
        PlayerServiceSimTest::SetUp();
        PrepareBoundary();
    }
    void TearDown() override {
        // The boundary still holds entities it has to delete, so it is reset while the simulated
        // server and its life cycle service are there.
        boundary_.Reset();
        PlayerServiceSimTest::TearDown();
    }

    // Without the schema system the service gets null for it and must refuse to activate.
    // EnableRecords changes diagnostics_ after this call and the service follows, so records can
    // be switched on in the middle of a test.
    void PrepareBoundary(bool with_schema = true) {
        engineService_.Bind(&interfaces_, os::CurrentThreadId());
        boundary_.Prepare(
            with_schema ? interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem) : nullptr,
            players_, engineService_, lifecycle_, *entitySystem_, collisionRules_, teleport_,
            os::CurrentThreadId(), diagnostics_);
    }

    // The live entities the game holds of `designer`, by index.
    std::vector<std::uint32_t> Live(std::string_view designer) {
        std::vector<std::uint32_t> handles;
        for (const std::uint32_t handle : engine_->Entities().Handles()) {
            const auto* instance =
                static_cast<const sdk::EntityInstance*>(engine_->Entities().Find(handle));
            const char* name = instance->identity->designerName;
            if (name != nullptr && name == designer) {
                handles.push_back(handle);
            }
        }
        return handles;
    }

    // An unknown handle fails the test and then yields an empty state, so the comparisons after it
    // still run. That state is static because a reference to it is returned.
    const sim::server::SimEntityState& State(std::uint32_t handle) {
        const sim::server::SimEntityState* state = engine_->EntityLifecycle().State(handle);
        EXPECT_NE(state, nullptr);
        static const sim::server::SimEntityState kNone;
        return state != nullptr ? *state : kNone;
    }

    // The collision property lies inside the entity's own memory, and the attribute lies inside
    // the property, so both are reached by adding up field offsets. Their fields are then read by
    // offsets of their own class, not of the entity's.
    std::uint8_t* Collision(std::uint32_t blocker) {
        return Memory(blocker) + Offset("CBaseModelEntity", "m_Collision");
    }
    std::uint8_t* Attribute(std::uint32_t blocker) {
        return Collision(blocker) + Offset("CCollisionProperty", "m_collisionAttribute");
    }

    bool Box(std::string_view owner, Vec3 center, float half, std::string& error,
             TrainingBoundaryStyle style = {}) {
        return boundary_.ActivateBox(owner, {center[0], center[1], center[2]}, half, style, error);
    }

    // A step is recorded when it took at least this long. With a frozen clock each step takes 0
    // us, so 0 records them and 1 keeps them quiet.
    void EnableRecords(std::int64_t threshold_us) {
        diagnostics_.enabled = true;
        diagnostics_.slowThresholdUs = threshold_us;
    }

    engine::EngineService engineService_;
    TrainingDeveloperDiagnostics diagnostics_;
    TrainingBoundaryService boundary_;
};

// Around (200, 0, 10) with half extent 100 the beams run from corner to corner at x 100 and 300
// and y -100 and 100, raised by 8 to z 18. They mark the half extent itself, not the smaller limit
// the inset leaves. The walls stand outside the beams, in the order -x, +x, -y, +y.
TEST_F(TrainingBoundaryServiceSimTest, ABoxHasFourBeamsAboveItsCentreAndFourWallsAroundIt) {
    std::string error = "stale";
    ASSERT_TRUE(Box("demo", {200.0F, 0.0F, 10.0F}, 100.0F, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(boundary_.LastError(), "");
    ASSERT_EQ(boundary_.Entries().size(), 1U);
    const TrainingBoundaryEntry& entry = boundary_.Entries()[0];
    EXPECT_EQ(entry.kind, TrainingBoundaryKind::kBox);
    ASSERT_EQ(entry.beams.size(), 4U);
    ASSERT_EQ(entry.blockers.size(), 4U);

    const std::array<Vec3, 4> corners = {{
        {100.0F, -100.0F, 18.0F},
        {300.0F, -100.0F, 18.0F},
        {300.0F, 100.0F, 18.0F},
        {100.0F, 100.0F, 18.0F},
    }};
    EXPECT_EQ(Live(kBeam).size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(::testing::Message() << "beam " << i);
        const std::uint32_t beam = entry.beams[i].Handle();
        EXPECT_TRUE(State(beam).spawned);
        EXPECT_EQ(State(beam).origin, corners[i]);
        EXPECT_EQ(State(beam).angles, (Vec3{}));
        void* object = Memory(beam);
        // Each beam ends where the next one starts, and the fourth returns to the first corner, so
        // the outline is closed.
        EXPECT_EQ(Read<Vec3>(object, "CBeam", "m_vecEndPos"), corners[(i + 1) % 4]);
        EXPECT_EQ(Read<float>(object, "CBeam", "m_flFrameRate"), 0.0F);
        EXPECT_EQ(Read<float>(object, "CBeam", "m_flHDRColorScale"), 1.0F);
        EXPECT_EQ(Read<std::uint8_t>(object, "CBeam", "m_nNumBeamEnts"), 2);
        EXPECT_EQ(Read<std::int32_t>(object, "CBeam", "m_nBeamType"), 1);
        EXPECT_EQ(Read<float>(object, "CBeam", "m_fWidth"), 1.0F);
        EXPECT_EQ(Read<float>(object, "CBeam", "m_fEndWidth"), 1.0F);
        EXPECT_EQ(Read<std::uint8_t>(object, "CBeam", "m_bTurnedOff"), 0);
        EXPECT_EQ((Read<std::array<std::uint8_t, 4>>(object, "CBaseModelEntity", "m_clrRender")),
                  (std::array<std::uint8_t, 4>{255, 190, 0, 210}));
        EXPECT_EQ(Read<std::uint8_t>(object, "CBaseModelEntity", "m_nRenderMode"), 1);
    }

    // Half extent 100, inset 4: inner faces 112 from the centre, middles 116, 240 long.
    const struct {
        // The limit is 100 - 4 = 96, the inner face lies 16 beyond it at 112, and a wall 8 thick
        // has its middle at 116 and its outer face at 120. Each wall reaches 120 to both sides, so
        // the corners are closed. Mins and maxs are relative to the wall's position, so with z 10
        // it spans -22 to 266.
        Vec3 position;
        Vec3 mins;
        Vec3 maxs;
    } walls[] = {
        {{84.0F, 0.0F, 10.0F}, {-4.0F, -120.0F, -32.0F}, {4.0F, 120.0F, 256.0F}},
        {{316.0F, 0.0F, 10.0F}, {-4.0F, -120.0F, -32.0F}, {4.0F, 120.0F, 256.0F}},
        {{200.0F, -116.0F, 10.0F}, {-120.0F, -4.0F, -32.0F}, {120.0F, 4.0F, 256.0F}},
        {{200.0F, 116.0F, 10.0F}, {-120.0F, -4.0F, -32.0F}, {120.0F, 4.0F, 256.0F}},
    };
    EXPECT_EQ(Live(kBlocker).size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(::testing::Message() << "wall " << i);
        const std::uint32_t wall = entry.blockers[i].Handle();
        EXPECT_TRUE(State(wall).spawned);
        EXPECT_EQ(State(wall).origin, walls[i].position);
        // The game is told once per wall that its collision rules changed. Without a working
        // notice the box is left with no walls, as a later test shows.
        EXPECT_EQ(State(wall).collisionRulesChanged, 1U);
        EXPECT_EQ(Read<std::uint8_t>(Memory(wall), "CBaseEntity", "m_MoveType"), 0);
        EXPECT_EQ(Read<std::uint8_t>(Memory(wall), "CBaseEntity", "m_nActualMoveType"), 0);
        const std::uint8_t* c = Collision(wall);
        EXPECT_EQ(Read<std::uint8_t>(c, "CCollisionProperty", "m_nSolidType"), 2);
        EXPECT_EQ(Read<std::uint8_t>(c, "CCollisionProperty", "m_usSolidFlags"), 0);
        EXPECT_EQ(Read<std::uint8_t>(c, "CCollisionProperty", "m_CollisionGroup"), 11);
        EXPECT_EQ(Read<std::uint8_t>(c, "CCollisionProperty", "m_nEnablePhysics"), 1);
        EXPECT_EQ(Read<std::uint8_t>(c, "CCollisionProperty", "m_triggerBloat"), 0);
        EXPECT_EQ(Read<std::uint8_t>(c, "CCollisionProperty", "m_nSurroundType"), 3);
        EXPECT_EQ(Read<Vec3>(c, "CCollisionProperty", "m_vecMins"), walls[i].mins);
        EXPECT_EQ(Read<Vec3>(c, "CCollisionProperty", "m_vecMaxs"), walls[i].maxs);
        // The surrounding bounds are given explicitly and equal the wall's own box, so both pairs
        // have to be changed together.
        EXPECT_EQ(Read<Vec3>(c, "CCollisionProperty", "m_vecSpecifiedSurroundingMins"),
                  walls[i].mins);
        EXPECT_EQ(Read<Vec3>(c, "CCollisionProperty", "m_vecSpecifiedSurroundingMaxs"),
                  walls[i].maxs);
        const std::uint8_t* a = Attribute(wall);
        constexpr std::string_view kAttribute = "VPhysicsCollisionAttribute_t";
        EXPECT_EQ(Read<std::uint64_t>(a, kAttribute, "m_nInteractsAs"), 0x10U);
        EXPECT_EQ(Read<std::uint64_t>(a, kAttribute, "m_nInteractsWith"), 0x40000U);
        EXPECT_EQ(Read<std::uint64_t>(a, kAttribute, "m_nInteractsExclude"), 0U);
        EXPECT_EQ(Read<std::uint8_t>(a, kAttribute, "m_nCollisionGroup"), 11);
        // Needed for walls at all: with this field missing from the schema, a box gets its beams
        // only.
        EXPECT_EQ(Read<std::uint8_t>(a, kAttribute, "m_nCollisionFunctionMask"), 3);
    }
}

// The inset is held between 0 and the half extent less 1, and NaN becomes 0. The middle of the +x
// wall is then half extent - inset + 16 + 4: for 10 and 20 the inset becomes 9 and the middle 1 +
// 20 = 21; for 100 and -5 it becomes 0 and the middle 120.
TEST_F(TrainingBoundaryServiceSimTest, TheInsetIsClampedIntoTheBoxAndPlacesTheWalls) {
    const struct {
        float half;
        float inset;
        float clamped;
        float middle;  // from the centre to wall 1's middle
    } cases[] = {
        {10.0F, 20.0F, 9.0F, 21.0F},  // inner faces 17 from the centre at least
        {100.0F, 4.0F, 4.0F, 116.0F},
        {100.0F, -5.0F, 0.0F, 120.0F},
        {100.0F, 150.0F, 99.0F, 21.0F},
        {2.0F, std::numeric_limits<float>::quiet_NaN(), 0.0F, 22.0F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "half " << c.half << " inset " << c.inset);
        std::string error;
        TrainingBoundaryStyle style;
        style.inset = c.inset;
        ASSERT_TRUE(Box("demo", {0.0F, 0.0F, 0.0F}, c.half, error, style)) << error;
        const TrainingBoundaryEntry* entry = boundary_.FindEntry("demo");
        ASSERT_NE(entry, nullptr);
        // The entry keeps the clamped inset, not the one asked for, so later readers of the style
        // need not clamp it again.
        EXPECT_EQ(entry->style.inset, c.clamped);
        ASSERT_EQ(entry->blockers.size(), 4U);
        EXPECT_EQ(State(entry->blockers[1].Handle()).origin, (Vec3{c.middle, 0.0F, 0.0F}));
    }
    EXPECT_EQ(Live(kBlocker).size(), 4U);  // each activation replaced the one before
}

TEST_F(TrainingBoundaryServiceSimTest, OneBoundaryPerOwnerReplacedClearedInAnyCaseOrReleased) {
    std::string error;
    ASSERT_TRUE(Box("SniperTraining", {0.0F, 0.0F, 0.0F}, 100.0F, error)) << error;
    // The handle is kept so that this very beam can be looked up after the replacement; counting
    // four live beams alone would not show that the old ones went.
    const std::uint32_t firstBeam = boundary_.Entries()[0].beams[0].Handle();
    ASSERT_TRUE(Box("SniperTraining", {500.0F, 0.0F, 0.0F}, 50.0F, error)) << error;
    ASSERT_EQ(boundary_.Entries().size(), 1U);
    EXPECT_EQ(boundary_.Entries()[0].center.x, 500.0F);
    EXPECT_EQ(engine_->Entities().Find(firstBeam), nullptr);  // removed at once
    EXPECT_EQ(Live(kBeam).size(), 4U);
    EXPECT_EQ(Live(kBlocker).size(), 4U);

    ASSERT_TRUE(Box("Nades", {0.0F, 900.0F, 0.0F}, 80.0F, error)) << error;
    ASSERT_EQ(boundary_.Entries().size(), 2U);
    EXPECT_EQ(Live(kBeam).size(), 8U);

    // Clearing an owner without a boundary is allowed and changes nothing.
    boundary_.ClearOwner("nobody");
    EXPECT_EQ(boundary_.Entries().size(), 2U);
    // FindEntry ignores letter case and points into the service's own list, not at a copy.
    EXPECT_EQ(boundary_.FindEntry("sniperTRAINING"), &boundary_.Entries()[0]);
    boundary_.ClearOwner("SNIPERTRAINING");
    ASSERT_EQ(boundary_.Entries().size(), 1U);
    EXPECT_EQ(boundary_.Entries()[0].owner, "Nades");
    EXPECT_EQ(Live(kBeam).size(), 4U);
    EXPECT_EQ(Live(kBlocker).size(), 4U);

    ASSERT_TRUE(Box("SniperTraining", {0.0F, 0.0F, 0.0F}, 100.0F, error)) << error;
    // ReleaseAll removes the boundaries but leaves the service ready, so the next activation
    // works. Reset also lets go of what Prepare gave it, so the activation after that is refused.
    boundary_.ReleaseAll();
    EXPECT_TRUE(boundary_.Entries().empty());
    EXPECT_TRUE(Live(kBeam).empty());
    EXPECT_TRUE(Live(kBlocker).empty());

    ASSERT_TRUE(Box("SniperTraining", {0.0F, 0.0F, 0.0F}, 100.0F, error)) << error;
    boundary_.Reset();
    EXPECT_TRUE(boundary_.Entries().empty());
    EXPECT_TRUE(Live(kBeam).empty());
    EXPECT_TRUE(Live(kBlocker).empty());
    EXPECT_FALSE(Box("SniperTraining", {0.0F, 0.0F, 0.0F}, 100.0F, error));
    EXPECT_EQ(error, kNotReady);
}

// Each case starts with a live preview for demo, so a refusal shows whether it cleared the old
// boundary. An invalid owner is refused first and leaves the preview in place; the other refusals
// come after the clearing and leave demo with nothing. The boundary of keep stands through it all.
TEST_F(TrainingBoundaryServiceSimTest, RefusalsSayWhyAndLeaveTheOwnerWithoutABoundary) {
    // Makes a zigzag, x growing by 10 and y going between 0 and 10, and adds `bad` to the last y:
    // four points with infinity end in (30, infinity). At least one point is needed, as the last
    // one is always touched.
    const auto points = [](std::size_t count, float bad = 0.0F) {
        std::vector<TrainingPoint> list;
        for (std::size_t i = 0; i < count; ++i) {
            list.push_back(
                {static_cast<float>(i) * 10.0F, static_cast<float>(i % 2) * 10.0F, 0.0F});
        }
        list.back().y += bad;
        return list;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const std::string owner65(65, 'o');
    struct Case {
        const char* what;
        std::function<bool(TrainingBoundaryService&, std::string&)> activate;
        std::string error;
    };
    const Case cases[] = {
        {"empty owner",
         [](TrainingBoundaryService& b, std::string& e) {
             return b.ActivateBox("", {}, 100.0F, {}, e);
         },
         "Training boundary owner is invalid."},
        {"owner of 65",
         [&](TrainingBoundaryService& b, std::string& e) {
             return b.ActivateEditorPreview(owner65, points(2), false, e);
         },
         "Training boundary owner is invalid."},
        {"half extent 1",
         [](TrainingBoundaryService& b, std::string& e) {
             return b.ActivateBox("demo", {}, 1.0F, {}, e);
         },
         kNotReady},
        {"centre beyond the limit",
         [](TrainingBoundaryService& b, std::string& e) {
             return b.ActivateBox("demo", {0.0F, 2.0e7F, 0.0F}, 100.0F, {}, e);
         },
         kNotReady},
        {"half extent beyond the limit",
         [](TrainingBoundaryService& b, std::string& e) {
             return b.ActivateBox("demo", {}, 2.0e7F, {}, e);
         },
         kNotReady},
        {"half extent of the largest float",
         [](TrainingBoundaryService& b, std::string& e) {
             return b.ActivateBox("demo", {}, std::numeric_limits<float>::max(), {}, e);
         },
         kNotReady},
        {"infinite half extent",
         [&](TrainingBoundaryService& b, std::string& e) {
             return b.ActivateBox("demo", {}, inf, {}, e);
         },
         kNotReady},
        {"a side beyond the limit",
         [](TrainingBoundaryService& b, std::string& e) {
             // It is the sum that goes too far here: -9,990,000 - 20,000 = -10,010,000. Checking
             // the centre and the half extent one by one would not be enough.
             return b.ActivateBox("demo", {0.0F, 0.0F, -9.99e6F}, 20000.0F, {}, e);
         },
         kNotReady},
        {"polygon of 2",
         [&](TrainingBoundaryService& b, std::string& e) {
             return b.ActivatePolygon("demo", points(2), {}, true, true, e);
         },
         "Training polygon boundary requires 3-16 points; received 2."},
        {"open polygon of 17",
         [&](TrainingBoundaryService& b, std::string& e) {
             return b.ActivatePolygon("demo", points(17), {}, true, false, e);
         },
         "Training polygon boundary requires 3-16 points; received 17."},
        {"closed preview of 2",
         [&](TrainingBoundaryService& b, std::string& e) {
             // A closed preview follows the polygon's rule of 3 to 16 points, since two points
             // enclose nothing. Only an open one may have 2 points, or up to 129.
             return b.ActivateEditorPreview("demo", points(2), true, e);
         },
         "Training polygon boundary requires 3-16 points; received 2."},
        {"open preview of 1",
         [&](TrainingBoundaryService& b, std::string& e) {
             return b.ActivateEditorPreview("demo", points(1), false, e);
         },
         "Training guide line preview requires 2-129 points; received 1."},
        {"open preview of 130",
         [&](TrainingBoundaryService& b, std::string& e) {
             return b.ActivateEditorPreview("demo", points(130), false, e);
         },
         "Training guide line preview requires 2-129 points; received 130."},
        {"polygon with an infinite coordinate",
         [&](TrainingBoundaryService& b, std::string& e) {
             return b.ActivatePolygon("demo", points(4, inf), {}, true, true, e);
         },
         "Training polygon boundary contains an invalid coordinate."},
        {"open preview beyond the limit",
         [&](TrainingBoundaryService& b, std::string& e) {
             return b.ActivateEditorPreview("demo", points(3, 2.0e7F), false, e);
         },
         "Training guide line preview contains an invalid coordinate."},
    };
    std::string error;
    ASSERT_TRUE(Box("keep", {0.0F, 0.0F, 0.0F}, 100.0F, error)) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(boundary_.ActivateEditorPreview("demo", points(3), true, error)) << error;
        // The old text must be replaced by the refusal's own, both for the caller and in
        // LastError.
        error = "stale";
        EXPECT_FALSE(c.activate(boundary_, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(boundary_.LastError(), c.error);
        // The owner check comes before the old boundary is cleared.
        const bool ownerRefused = c.error == "Training boundary owner is invalid.";
        EXPECT_EQ(boundary_.FindEntry("demo") != nullptr, ownerRefused);
        // Takes away the preview that an owner refusal leaves standing; for the other cases there
        // is nothing left to clear.
        boundary_.ClearOwner("demo");
        ASSERT_EQ(boundary_.Entries().size(), 1U);
        EXPECT_EQ(Live(kBeam).size(), 4U);  // the other owner's only
    }
}

// An open line of n points has n - 1 beams and a closed outline has n, the last one returning to
// the first point. None of these get walls. The same owner is used for each case, so the live
// beams counted are those of the current case alone.
TEST_F(TrainingBoundaryServiceSimTest, PolygonsAndPreviewsDrawOneRaisedBeamPerSegment) {
    // The heights differ so that a beam raised by 8 from its own points can be told from one drawn
    // at a common height.
    const std::vector<TrainingPoint> square = {
        {0.0F, 0.0F, 0.0F}, {100.0F, 0.0F, 4.0F}, {100.0F, 100.0F, 8.0F}, {0.0F, 100.0F, 12.0F}};
    const struct {
        const char* what;
        bool polygon;
        bool closed;
        std::size_t points;
        std::size_t beams;
        TrainingBoundaryKind kind;
    } cases[] = {
        {"open line of 2", false, false, 2, 1, TrainingBoundaryKind::kPreview},
        {"open line of 4", false, false, 4, 3, TrainingBoundaryKind::kPreview},
        {"closed outline of 3", false, true, 3, 3, TrainingBoundaryKind::kPreview},
        {"polygon of 4", true, true, 4, 4, TrainingBoundaryKind::kPolygon},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::span<const TrainingPoint> points(square.data(), c.points);
        std::string error;
        ASSERT_TRUE(boundary_.ActivatePolygon("editor", points, {}, c.polygon, c.closed, error))
            << error;
        const TrainingBoundaryEntry* entry = boundary_.FindEntry("editor");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->kind, c.kind);
        EXPECT_TRUE(entry->blockers.empty());
        EXPECT_EQ(entry->points.size(), c.points);
        ASSERT_EQ(entry->beams.size(), c.beams);
        EXPECT_EQ(Live(kBeam).size(), c.beams);
        EXPECT_TRUE(Live(kBlocker).empty());
        for (std::size_t i = 0; i < c.beams; ++i) {
            const TrainingPoint& from = square[i];
            // The remainder matters for closed outlines only: the fourth beam of four points goes
            // from point 3 to point 0. In an open line the last beam ends at the last point before
            // any wrap.
            const TrainingPoint& to = square[(i + 1) % c.points];
            const std::uint32_t beam = entry->beams[i].Handle();
            EXPECT_EQ(State(beam).origin, (Vec3{from.x, from.y, from.z + 8.0F}));
            EXPECT_EQ(Read<Vec3>(Memory(beam), "CBeam", "m_vecEndPos"),
                      (Vec3{to.x, to.y, to.z + 8.0F}));
        }
    }
    // The centre is the points' mean.
    const TrainingBoundaryEntry* entry = boundary_.FindEntry("editor");
    ASSERT_NE(entry, nullptr);
    // The last case was the polygon with its four points: x and y are 200 / 4 = 50, and z is (0 +
    // 4 + 8 + 12) / 4 = 6. The half extent of 50 is how far those points lie from the centre along
    // x and y.
    EXPECT_EQ(entry->center, (TrainingPoint{50.0F, 50.0F, 6.0F}));
    EXPECT_EQ(entry->halfExtent, 50.0F);

    // A highlighted line is wider and blue.
    std::string error;
    ASSERT_TRUE(
        boundary_.ActivateEditorPreview("marker", std::span(square.data(), 2), false, error, true))
        << error;
    const std::uint32_t beam = boundary_.FindEntry("marker")->beams[0].Handle();
    EXPECT_EQ(Read<float>(Memory(beam), "CBeam", "m_fWidth"), 2.0F);
    EXPECT_EQ(Read<float>(Memory(beam), "CBeam", "m_fEndWidth"), 2.0F);
    EXPECT_EQ((Read<std::array<std::uint8_t, 4>>(Memory(beam), "CBaseModelEntity", "m_clrRender")),
              (std::array<std::uint8_t, 4>{0, 210, 255, 230}));
}

// Beams are needed and walls are not: a failed beam refuses the box and removes the beams already
// made, a failed wall removes the walls and keeps the box with its four beams. Calls are counted
// over both, beams 1 to 4 and walls 5 to 8, so creation 6 is the second wall and spawn 7 the
// third.
TEST_F(TrainingBoundaryServiceSimTest, AFailedBeamOrWallLeavesNothingOfItsCallBehind) {
    struct Case {
        const char* what;
        EntityCallKind failKind;  // with failNth
        std::uint32_t failNth;    // 0: none
        std::string_view sabotaged;
        std::uint32_t sabotagedNth;
        std::size_t slot;
        bool activated;
        std::string error;  // empty: the game's refusal, whatever its words
    };
    const Case cases[] = {
        {"third beam not created", EntityCallKind::kCreate, 3, {}, 0, 0, false, ""},
        {"second beam not spawned", EntityCallKind::kSpawn, 2, {}, 0, 0, false, ""},
        {"fourth beam not teleported", EntityCallKind::kCreate, 0, kBeam, 4,
         sdk::kEntityTeleportSlot, false, kTeleportRefused},
        {"second wall not created", EntityCallKind::kCreate, 6, {}, 0, 0, true, ""},
        {"third wall not spawned", EntityCallKind::kSpawn, 7, {}, 0, 0, true, ""},
        {"fourth wall not teleported", EntityCallKind::kCreate, 0, kBlocker, 4,
         sdk::kEntityTeleportSlot, true, ""},
        {"first wall's collision rules slot elsewhere", EntityCallKind::kCreate, 0, kBlocker, 1,
         sdk::kEntityCollisionRulesChangedSlot, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Armed anew for each case, the count starting here. A count of 0 arms nothing, which is
        // how the cases with a swapped slot use it.
        engine_->EntityLifecycle().FailCall(c.failKind, c.failNth);
        std::optional<SlotSaboteur> saboteur;
        if (!c.sabotaged.empty()) {
            // Has to be listening before the box is made, as it acts at the entity's creation. It
            // lives until the end of this round, after ReleaseAll has removed the entities.
            saboteur.emplace(*engine_->Entities().Game(), c.sabotaged, c.sabotagedNth, c.slot);
        }
        std::string error;
        const bool activated = Box("demo", {0.0F, 0.0F, 0.0F}, 100.0F, error);
        EXPECT_EQ(activated, c.activated);
        // Removed at once: nothing waits for the next frame's release drain.
        EXPECT_FALSE(lifecycle_.HasQueuedReleases());
        // Holds in each case: even the walls that were made before the failing one are gone.
        EXPECT_TRUE(Live(kBlocker).empty());
        if (c.activated) {
            EXPECT_EQ(error, "");
            ASSERT_NE(boundary_.FindEntry("demo"), nullptr);
            EXPECT_EQ(boundary_.FindEntry("demo")->beams.size(), 4U);
            EXPECT_TRUE(boundary_.FindEntry("demo")->blockers.empty());
            EXPECT_EQ(Live(kBeam).size(), 4U);
        } else {
            EXPECT_FALSE(error.empty());
            if (!c.error.empty()) {
                EXPECT_EQ(error, c.error);
            }
            EXPECT_EQ(boundary_.LastError(), error);
            EXPECT_EQ(boundary_.FindEntry("demo"), nullptr);
            EXPECT_TRUE(Live(kBeam).empty());
        }
        // Disarmed before the next round, so that a failure not yet used up cannot hit another
        // case.
        engine_->EntityLifecycle().FailCall(c.failKind, 0);
        boundary_.ReleaseAll();
    }
}

TEST_F(TrainingBoundaryServiceSimTest, WithoutBlockerFieldsOrCollisionRulesABoxHasBeamsOnly) {
    struct Case {
        const char* what;
        bool unresolvedMask;
        bool collisionRules;
        // Without the mask field the service knows beforehand that it cannot make walls and asks
        // for none. Without the collision rules service it finds out at the first wall, removes it
        // and does not try the other three.
        std::size_t blockersCreated;  // the walls the game was asked for
        std::string prepareError;
    };
    const Case cases[] = {
        {"no collision function mask", true, true, 0,
         "Training boundary blocker Schema field is missing: "
         "VPhysicsCollisionAttribute_t::m_nCollisionFunctionMask"},
        {"no collision rules service", false, false, 1,
         "Training boundary CollisionRulesChanged service is unavailable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boundary_.Reset();
        sim::engine::SimEngineOptions options;
        if (c.unresolvedMask) {
            options.schema.RemoveField("VPhysicsCollisionAttribute_t", "m_nCollisionFunctionMask");
        }
        Restart(std::move(options));
        if (!c.collisionRules) {
            // Reset after the restart and before PrepareBoundary, so that the boundary is prepared
            // with a service that is not ready.
            collisionRules_.Reset();
        }
        PrepareBoundary();
        EXPECT_TRUE(boundary_.BeamFieldsReady());
        EXPECT_EQ(boundary_.BlockerFieldsReady(), !c.unresolvedMask);
        EXPECT_EQ(boundary_.CollisionRulesReady(), c.collisionRules);
        // Prepare leaves the reason in LastError although boxes can still be activated, with beams
        // alone.
        EXPECT_EQ(boundary_.LastError(), c.prepareError);

        std::string error;
        ASSERT_TRUE(Box("demo", {0.0F, 0.0F, 0.0F}, 100.0F, error)) << error;
        EXPECT_EQ(boundary_.FindEntry("demo")->beams.size(), 4U);
        EXPECT_TRUE(boundary_.FindEntry("demo")->blockers.empty());
        EXPECT_EQ(Live(kBeam).size(), 4U);
        EXPECT_TRUE(Live(kBlocker).empty());
        std::size_t blockerCreates = 0;
        for (const sim::server::EntityCall& call : engine_->EntityLifecycle().Calls()) {
            // Adds 1 for each wall the game was asked to create. The live entities could not show
            // this, as a wall that was made and removed again is no longer among them.
            blockerCreates += call.kind == EntityCallKind::kCreate && call.text == kBlocker;
        }
        EXPECT_EQ(blockerCreates, c.blockersCreated);
    }

    // Without a Schema system nothing activates.
    boundary_.Reset();
    // The beams need schema fields too, so without the schema system there is nothing to fall back
    // on and the activation is refused.
    PrepareBoundary(false);
    EXPECT_FALSE(boundary_.BeamFieldsReady());
    EXPECT_EQ(boundary_.LastError(), "Training boundary SchemaSystem is unavailable.");
    std::string error;
    EXPECT_FALSE(Box("demo", {0.0F, 0.0F, 0.0F}, 100.0F, error));
    EXPECT_EQ(error, kNotReady);
}

// Two beams are made through the working life cycle service and handed to a boundary service that
// was given an unprepared one. It cannot delete them itself, so it drops the tokens, whose
// entities then wait in the queue of the service that made them.
TEST_F(TrainingBoundaryServiceSimTest, ReleasingWithoutAReadyLifeCycleLeavesTheEntitiesToTheDrain) {
    os::ManualClock clock;
    // With the clock standing still each duration is exactly 0, so whole record lines can be
    // compared.
    const os::ScopedClockOverride frozen(clock);
    std::vector<entities::EntityToken> tokens;
    for (int i = 0; i < 2; ++i) {
        std::string error;
        std::optional<entities::EntityToken> token =
            lifecycle_.CreateOwned(TrainingBoundaryService::kEntityOwner, kBeam, error);
        ASSERT_TRUE(token.has_value()) << error;
        tokens.push_back(std::move(*token));
    }
    entities::EntityLifecycleService idle;  // never prepared
    TrainingBoundaryService unready;
    unready.Prepare(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), players_,
                    engineService_, idle, *entitySystem_, collisionRules_, teleport_,
                    os::CurrentThreadId(), diagnostics_);
    EnableRecords(0);
    runtime::testing::LogCapture log;
    unready.ReleaseTokens(tokens, "demo", "beam");
    // The caller's list is emptied even though nothing could be deleted yet, so the same tokens
    // cannot be released twice.
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "[VORELIX] debug slow-operation module=training-boundary "
                  "operation=boundary.release.tokens durationUs=0 thresholdUs=0 "
                  "stage=boundary.release step=release-tokens result=lifecycle-unavailable "
                  "owner=demo tokenKind=beam count=2\n"}));
    EXPECT_EQ(Live(kBeam).size(), 2U);  // until the next frame's drain
    // The drain finds both, which shows that dropping the tokens queued their entities instead of
    // losing them.
    EXPECT_EQ(lifecycle_.DrainReleaseQueue(), 2U);
    EXPECT_TRUE(Live(kBeam).empty());
}

// The limit itself counts: a step of 0 us is silent at a threshold of 1 and recorded at 0. Each
// activation for demo replaces the box before it, so the records of the last one cover a release
// as well as a creation.
TEST_F(TrainingBoundaryServiceSimTest, StepsPrintTheirRecordsOnlyAtOrOverTheThreshold) {
    os::ManualClock clock;
    const os::ScopedClockOverride frozen(clock);
    const auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    const std::string prefix = "[VORELIX] debug slow-operation module=training-boundary operation=";
    std::string error;
    {
        // This capture ends with its block, before the second one below begins, so the silent part
        // and the recorded part are kept apart.
        runtime::testing::LogCapture log;
        // Made before records are switched on, so that the activation after it runs the release
        // steps too, and those have to stay silent as well.
        ASSERT_TRUE(Box("demo", {200.0F, 0.0F, 0.0F}, 150.0F, error)) << error;
        EnableRecords(1);  // every step took 0 us
        ASSERT_TRUE(Box("demo", {200.0F, 0.0F, 0.0F}, 150.0F, error)) << error;
        EXPECT_TRUE(log.lines().empty());
    }
    EnableRecords(0);
    runtime::testing::LogCapture log;
    ASSERT_TRUE(Box("demo", {200.0F, 0.0F, 0.0F}, 150.0F, error)) << error;
    // The total carries the outcome of the whole activation, with four beams and four walls. The
    // records after it are of single steps, whose index counts from 0: 3 is the last wall, and
    // beam 2 has two made before it.
    EXPECT_TRUE(has(log.lines(), prefix + "boundary.activate.total durationUs=0 thresholdUs=0 "
                                          "stage=boundary.activate step=total result=ok owner=demo "
                                          "center=200.000000 0.000000 0.000000 "
                                          "halfExtent=150.000000 beams=4 blockers=4\n"));
    EXPECT_TRUE(has(log.lines(), prefix + "boundary.blocker.collision-rules-changed durationUs=0 "
                                          "thresholdUs=0 stage=boundary.blocker "
                                          "step=collision-rules-changed result=ok owner=demo "
                                          "index=3\n"));
    EXPECT_TRUE(has(log.lines(), prefix +
                                     "boundary.beams.create-one durationUs=0 thresholdUs=0 "
                                     "stage=boundary.beams step=create-one result=ok owner=demo "
                                     "index=2 createdBefore=2\n"));
    // The old boundary's walls went first.
    EXPECT_TRUE(has(log.lines(), prefix +
                                     "boundary.release.delete-token durationUs=0 thresholdUs=0 "
                                     "stage=boundary.release step=delete-token result=ok "
                                     "owner=demo tokenKind=blocker index=3 count=4\n"));
}

}  // namespace
}  // namespace vorelix::training
