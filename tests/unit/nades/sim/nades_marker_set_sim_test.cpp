// NadesMarkerSet's cluster markers on the simulated server in the test process: what a build
// places for each lineup spot and what the entities hold, the text fallback, the failures of each
// step and what they leave, the console lines, and the clearing of a build.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nades/tools/grenade_catalogue.h"
#include "nades/tools/nades_lineup_data.h"
#include "nades/tools/nades_marker_set.h"
#include "unit/runtime/log_capture.h"
#include "unit/training/services/sim/pre_aim_scene_fixture.h"

namespace vorelix::nades {
namespace {

using sim::server::EntityCallKind;
using training::sim_fixture::SimEngineOptions;

// Serves as one coordinate of an otherwise ordinary centre, so the refusals in the all-failing
// test can only come from the check for invalid coordinates.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::string_view kSmoke = "weapon_smokegrenade";
constexpr std::string_view kFlash = "weapon_flashbang";
// Spelled out instead of fetched through GetGrenadeWorldModel as the other expected models are, so
// the molotov case pins the path itself and would notice a changed catalogue entry.
constexpr std::string_view kIncendiaryModel =
    "weapons/models/grenade/incendiary/weapon_incendiarygrenade.vmdl";
// Compared whole with the build's error, LastError and the console lines, so a changed wording in
// the set must be changed here too.
constexpr char kPending[] =
    "Nades interaction ground validation is pending; this entrance has not been spawned.";

// A lineup spot at `center` with one lineup per type, each thrown from `origin`.
NadesCluster MarkerCluster(NadesVector3 center, std::vector<std::string> types,
                           NadesVector3 origin = {}) {
    // The types keep their order as the order of the items, and every item gets the same origin.
    // The origin matters only for a spot whose centre is all zero: the marker then stands at the
    // lineup's origin instead of at the centre.
    NadesCluster cluster;
    cluster.center = center;
    for (std::string& type : types) {
        NadesItem item;
        item.type = std::move(type);
        item.origin = origin;
        cluster.items.push_back(std::move(item));
    }
    return cluster;
}

// A spot whose lineup waits for its ground check: it gets nothing.
NadesCluster PendingCluster() {
    NadesCluster cluster = MarkerCluster({100, 100, 0}, {"smoke"});
    // Giving the lineup a default-constructed interaction is all that turns a normal smoke spot
    // into a refused one. The centre and type stay valid, so the kPending text cannot come from
    // another check.
    cluster.items[0].interaction = NadesDebugPointSelection{};
    return cluster;
}

// The map name and session number are fixed to the ones Build passes. `requested` and `failed`
// count spots while `created` counts entities: ten spots of which one is refused give
// requested=10, created=18 and failed=1, since each of the nine others places a trigger and a
// model.
std::string BatchLine(std::size_t requested, std::uint64_t created, std::size_t failed,
                      std::string_view last_error) {
    return "[VORELIX] nades marker batch warning map=de_dust2 session=7 requested=" +
           std::to_string(requested) + " created=" + std::to_string(created) +
           " failed=" + std::to_string(failed) + " lastError=" + std::string(last_error) + "\n";
}

// The engine, entity system, life cycle and teleport services of the simulated-server fixture,
// with the set prepared on them.
class NadesMarkerSetSimTest : public training::sim_fixture::PreAimSceneSimTest {
  public:
    void SetUp() override {
        PreAimSceneSimTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so control still
        // arrives here. Without this test the set would be prepared on services that may not have
        // been set up.
        if (!HasFatalFailure()) {
            PrepareSet();
        }
    }

    void TearDown() override {
        // The set was handed plain pointers to the fixture's life cycle, entity system and
        // teleport services, so it is destroyed while they still exist. StartWith keeps the same
        // order before it replaces the engine.
        set_.reset();
        PreAimSceneSimTest::TearDown();
    }

    // A fresh engine with `options`, the set prepared on it.
    void StartWith(SimEngineOptions options) {
        set_.reset();
        Start(std::move(options));
        PrepareSet();
    }

    // Each call makes a new set, so counters, held markers and the last error begin empty. Without
    // teleport the set gets a null pointer for that service, which a build must answer with its
    // services error.
    void PrepareSet(bool with_teleport = true) {
        set_ = std::make_unique<NadesMarkerSet>();
        set_->Prepare(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
                      entitySystem_.get(), with_teleport ? &teleport_ : nullptr);
    }

    // Level end, as the case tables' arrangements reach it.
    void EndTheMap() { EndMap(); }

    // The map name and session must agree with those written into BatchLine, and the language with
    // the one given to GetClusterLabel in the text fallback test.
    bool Build(const std::vector<NadesCluster>& clusters, std::string& error) {
        return set_->CreateClusterMarkers(clusters, "en", "de_dust2", 7, error);
    }

    // Public, like the helpers above, because the lambdas in the case tables reach it through a
    // NadesMarkerSetSimTest reference. A test body belongs to a derived class, and C++ refuses
    // protected access from there through a reference to the base.
    std::unique_ptr<NadesMarkerSet> set_;

  protected:
    // Counts by designer name what the simulated server still has alive, independent of the set's
    // own counters. A spot with a smoke and a flashbang gives 4: one trigger, one large model and
    // two minis. Other entities of these designer names would be counted as well.
    std::size_t LiveMarkers() {
        return LiveOf("trigger_multiple").size() + LiveOf("prop_dynamic").size() +
               LiveOf("point_worldtext").size();
    }

    // The handle must belong to an entity the server has a state record for, since the returned
    // pointer is dereferenced without a test. This is the server's bookkeeping (origin, angles,
    // model, spawned); field values are read from the object that Entity returns.
    const sim::server::SimEntityState& State(entities::EntityHandle handle) {
        return *engine_->EntityLifecycle().State(handle);
    }

    void* Entity(entities::EntityHandle handle) { return engine_->Entities().Find(handle); }

    // The object a model entity holds inline at `field` of `class_name`.
    const void* Inline(const void* object, std::string_view class_name,
                       std::string_view field_name) {
        // The field lies inside the object, so its address is the object's address plus the schema
        // offset and no pointer is read. EXPECT is used because ASSERT cannot leave a function
        // that returns a value; a missing field therefore yields null after the failure is
        // recorded.
        const sim::engine::SchemaFieldRow* field = table_.FindField(class_name, field_name);
        EXPECT_NE(field, nullptr) << field_name;
        return field != nullptr ? static_cast<const std::uint8_t*>(object) + field->offset
                                : nullptr;
    }

    // Unlike the embedded properties, the scale lies behind two pointers: the entity's body
    // component, and in that the scene node. Both must be set, as each one is read through at
    // once.
    float ModelScale(const void* entity) {
        const void* body = Read<const void*>(entity, "CBaseEntity", "m_CBodyComponent");
        const void* node = Read<const void*>(body, "CBodyComponent", "m_pSceneNode");
        return Read<float>(node, "CGameSceneNode", "m_flScale");
    }
};

// ---- What a build places ----

TEST_F(NadesMarkerSetSimTest, EachSpotGetsATriggerAColouredModelAndOneMiniPerGrenadeClass) {
    struct Case {
        const char* name;
        NadesCluster cluster;
        // The point all heights are measured from: the centre, or the lineup's origin when the
        // centre is zero. The trigger stands 64 below it, the large model 44 below and the minis
        // 30 below, so an anchor at z 300 gives 236, 256 and 270.
        std::array<float, 3> anchor;
        std::string_view model;     // the large model's
        std::string_view colour;    // the class whose colour the glow takes
        // Empty for a spot with a single lineup. With several lineups there is one mini per
        // distinct class, set 5 units apart around the anchor: two classes at x 100 give 97.5 and
        // 102.5, while two smokes share one mini at 100.
        std::vector<float> minisX;  // the small models' x, in order
    };
    // The spellings differ on purpose: \"smoke\", \"SMOKE\" and \"smokegrenade\" must all fall
    // into one class, or the first two cases would show an extra mini. The molotov case must take
    // the model and colour of the incendiary grenade.
    const Case cases[] = {
        {"two smokes and a flashbang",
         MarkerCluster({100, 200, 300}, {"smoke", "SMOKE", "flashbang"}),
         {100, 200, 300},
         GetGrenadeWorldModel(kSmoke),
         kSmoke,
         {97.5F, 102.5F}},
        {"two smokes",
         MarkerCluster({100, 200, 300}, {"smoke", "smokegrenade"}),
         {100, 200, 300},
         GetGrenadeWorldModel(kSmoke),
         kSmoke,
         {100.0F}},
        {"one molotov",
         MarkerCluster({-40, 8, 16}, {"molotov"}),
         {-40, 8, 16},
         kIncendiaryModel,
         "weapon_incgrenade",
         {}},
        {"a flashbang at its lineup's origin (no centre)",
         MarkerCluster({0, 0, 0}, {"flash"}, {512, -256, 64}),
         {512, -256, 64},
         GetGrenadeWorldModel(kFlash),
         kFlash,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime::testing::LogCapture log;
        // Filled beforehand so that the later comparison with an empty text shows that a
        // successful build clears the caller's string, and does not merely leave it alone.
        std::string error = "stale";
        ASSERT_TRUE(Build({c.cluster}, error)) << set_->LastError();
        EXPECT_EQ(error, "");
        EXPECT_EQ(set_->LastError(), "");
        EXPECT_TRUE(log.lines().empty());

        // The cases share one set and nothing is cleared between them, so finding exactly one live
        // trigger also shows that each build has removed the markers of the case before.
        const auto triggers = LiveOf("trigger_multiple");
        ASSERT_EQ(triggers.size(), 1U);
        ASSERT_EQ(set_->Triggers().size(), 1U);
        EXPECT_EQ(set_->Triggers()[0].clusterIndex, 0U);
        EXPECT_EQ(set_->Triggers()[0].token.Handle(), triggers[0]);
        const auto& trigger = State(triggers[0]);
        EXPECT_TRUE(trigger.spawned);
        EXPECT_EQ(trigger.model, "");
        EXPECT_EQ(trigger.origin,
                  (std::array<float, 3>{c.anchor[0], c.anchor[1], c.anchor[2] - 64}));
        EXPECT_EQ(trigger.angles, (std::array<float, 3>{0, 0, 0}));

        std::vector<entities::EntityHandle> minis;
        std::vector<entities::EntityHandle> models;
        // Large models and minis are both prop_dynamic, so height tells them apart: 44 below the
        // anchor is the large model, anything else is taken as a mini. The exact comparison holds
        // because these whole numbers have no rounding in a float.
        for (const entities::EntityHandle handle : LiveOf("prop_dynamic")) {
            (State(handle).origin[2] == c.anchor[2] - 44 ? models : minis).push_back(handle);
        }
        ASSERT_EQ(models.size(), 1U);
        const auto& model = State(models[0]);
        EXPECT_TRUE(model.spawned);
        EXPECT_EQ(model.model, c.model);
        EXPECT_EQ(model.origin, (std::array<float, 3>{c.anchor[0], c.anchor[1], c.anchor[2] - 44}));
        EXPECT_EQ(model.angles, (std::array<float, 3>{0, 90, 0}));
        const void* glow = Inline(Entity(models[0]), "CBaseModelEntity", "m_Glow");
        EXPECT_EQ(Read<GrenadeMarkerColor>(glow, "CGlowProperty", "m_glowColorOverride"),
                  GetGrenadeMarkerColor(c.colour));
        // Among these cases the flashbang's large model has a scale of its own. The choice follows
        // the class that gives the colour, so the mixed spot of two smokes and a flashbang uses
        // the smoke's 3.975.
        EXPECT_EQ(ModelScale(Entity(models[0])), c.colour == kFlash ? 3.675F : 3.975F);

        // Sorted by x so that the comparison with minisX does not depend on the order in which the
        // server lists its entities.
        std::sort(minis.begin(), minis.end(),
                  [this](auto a, auto b) { return State(a).origin[0] < State(b).origin[0]; });
        ASSERT_EQ(minis.size(), c.minisX.size());
        for (std::size_t k = 0; k < minis.size(); ++k) {
            EXPECT_EQ(State(minis[k]).origin,
                      (std::array<float, 3>{c.minisX[k], c.anchor[1], c.anchor[2] - 30}));
            EXPECT_EQ(ModelScale(Entity(minis[k])), 0.64F);
        }

        const NadesMarkerStats& stats = set_->Stats();
        EXPECT_EQ(stats.triggersHeld, 1U);
        EXPECT_EQ(stats.grenadeModelsHeld, 1U);
        EXPECT_EQ(stats.miniGrenadesHeld, minis.size());
        // The 2 are the trigger and the large model, so the first case holds 4 entities and the
        // molotov case holds 2.
        EXPECT_EQ(stats.entitiesHeld, 2 + minis.size());
        EXPECT_EQ(stats.textMarkersHeld, 0U);
        EXPECT_TRUE(LiveOf("point_worldtext").empty());
    }
}

TEST_F(NadesMarkerSetSimTest, TheTriggerAndTheModelHoldTheirCollisionRenderAndGlowValues) {
    std::string error;
    ASSERT_TRUE(Build({MarkerCluster({10, 20, 30}, {"he"})}, error)) << error;
    // `at` makes an absent entity fail the test with an exception instead of reading past the end
    // of an empty list.
    void* trigger = Entity(LiveOf("trigger_multiple").at(0));
    EXPECT_EQ(Read<std::uint32_t>(trigger, "CBaseEntity", "m_spawnflags"), 1U);
    EXPECT_EQ(Read<std::uint8_t>(trigger, "CBaseTrigger", "m_bDisabled"), 0);
    const void* collision = Inline(trigger, "CBaseModelEntity", "m_Collision");
    const std::pair<const char*, int> bytes[] = {{"m_nSolidType", 7},     {"m_usSolidFlags", 0},
                                                 {"m_CollisionGroup", 2}, {"m_nEnablePhysics", 1},
                                                 {"m_triggerBloat", 0},   {"m_nSurroundType", 0}};
    for (const auto& [field, value] : bytes) {
        EXPECT_EQ(Read<std::uint8_t>(collision, "CCollisionProperty", field), value) << field;
    }
    using Vector = std::array<float, 3>;
    // The capsule's ends are held relative to the entity: the spot stands at {10, 20, 30}, yet x
    // and y are zero at both ends. World coordinates written here would fail the comparison.
    EXPECT_EQ(Read<Vector>(collision, "CCollisionProperty", "m_vCapsuleCenter1"),
              (Vector{0, 0, 0}));
    EXPECT_EQ(Read<Vector>(collision, "CCollisionProperty", "m_vCapsuleCenter2"),
              (Vector{0, 0, 26}));
    EXPECT_EQ(Read<float>(collision, "CCollisionProperty", "m_flCapsuleRadius"), 8.0F);
    // The attribute is embedded in the collision property, which is itself embedded in the entity,
    // so its address is two offsets added together. The collision group is stored here a second
    // time and must agree with the 2 of m_CollisionGroup above.
    const void* attribute = Inline(collision, "CCollisionProperty", "m_collisionAttribute");
    EXPECT_EQ(Read<std::uint8_t>(attribute, "VPhysicsCollisionAttribute_t", "m_nCollisionGroup"),
              2);
    EXPECT_EQ(
        Read<std::uint8_t>(attribute, "VPhysicsCollisionAttribute_t", "m_nCollisionFunctionMask"),
        39);
    EXPECT_EQ(set_->Stats().triggersPlaced, 1U);
    EXPECT_EQ(set_->Stats().triggerNotificationFailures, 0U);

    // A spot with a single lineup has no minis, so the first prop_dynamic is the large model.
    void* model = Entity(LiveOf("prop_dynamic").at(0));
    EXPECT_EQ(Read<std::uint8_t>(model, "CBaseEntity", "m_MoveType"), 0);
    EXPECT_EQ(Read<float>(model, "CBaseEntity", "m_flGravityScale"), 0.0F);
    EXPECT_EQ(Read<std::uint8_t>(model, "CDynamicProp", "m_bCreateNonSolid"), 1);
    EXPECT_EQ(Read<std::uint8_t>(model, "CBaseModelEntity", "m_nRenderFX"), 2);
    // The extra parentheses are needed: the comma inside the template arguments would otherwise
    // split the macro's first argument in two.
    EXPECT_EQ((Read<std::array<std::uint8_t, 4>>(model, "CBaseModelEntity", "m_clrRender")),
              (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(Read<float>(model, "CBaseModelEntity", "m_fadeMinDist"), 100.0F);
    const void* model_collision = Inline(model, "CBaseModelEntity", "m_Collision");
    EXPECT_EQ(Read<std::uint8_t>(model_collision, "CCollisionProperty", "m_nSolidType"), 0);
    EXPECT_EQ(Read<std::uint8_t>(model_collision, "CCollisionProperty", "m_CollisionGroup"), 2);
    const void* glow = Inline(model, "CBaseModelEntity", "m_Glow");
    EXPECT_EQ(Read<std::int32_t>(glow, "CGlowProperty", "m_nGlowRange"), 5000);
    EXPECT_EQ(Read<std::int32_t>(glow, "CGlowProperty", "m_iGlowTeam"), -1);
    EXPECT_EQ(Read<std::int32_t>(glow, "CGlowProperty", "m_iGlowType"), 3);
    EXPECT_EQ(Read<std::int32_t>(glow, "CGlowProperty", "m_nGlowRangeMin"), 3);
    EXPECT_EQ(Read<std::uint8_t>(glow, "CGlowProperty", "m_bEligibleForScreenHighlight"), 1);
}

// Each placed entity announces the fields it changed once, and not the model's solid and start
// flags. (The simulated collision, glow and scene node classes take their announcements
// without a record, so only the entities' own are seen here.)
TEST_F(NadesMarkerSetSimTest, PlacedMarkersAnnounceTheirOwnFieldsOnce) {
    // Drops what was recorded before the build. The loop below expects every recorded call to
    // concern one of the two markers, so an older call for another object would fail it.
    engine_->NetworkState().Clear();
    std::string error;
    ASSERT_TRUE(Build({MarkerCluster({10, 20, 30}, {"decoy"})}, error)) << error;
    struct Holder {
        const void* entity;
        std::vector<std::pair<std::string_view, std::string_view>> fields;
    };
    // The scale lies in the scene node behind the body component pointer, so on the model itself
    // its change shows up as m_CBodyComponent. Both entries are read again inside the loop as the
    // complete list of objects that may announce anything.
    const Holder holders[] = {
        {Entity(LiveOf("trigger_multiple").at(0)),
         {{"CBaseEntity", "m_spawnflags"}, {"CBaseTrigger", "m_bDisabled"}}},
        {Entity(LiveOf("prop_dynamic").at(0)),
         {{"CBaseEntity", "m_MoveType"},
          {"CBaseEntity", "m_flGravityScale"},
          {"CDynamicProp", "m_bUseHitboxesForRenderBox"},
          {"CBaseModelEntity", "m_nRenderMode"},
          {"CBaseModelEntity", "m_nRenderFX"},
          {"CBaseModelEntity", "m_clrRender"},
          {"CBaseModelEntity", "m_fadeMinDist"},
          {"CBaseEntity", "m_CBodyComponent"}}},
    };
    for (const Holder& holder : holders) {
        // A multiset keeps repeats, so a field announced twice makes the two sides unequal; a
        // plain set would hide it. Offsets are compared because the recorded calls carry offsets
        // and not field names.
        std::multiset<std::int32_t> expected;
        for (const auto& [class_name, field_name] : holder.fields) {
            const sim::engine::SchemaFieldRow* row = table_.FindField(class_name, field_name);
            ASSERT_NE(row, nullptr) << field_name;
            expected.insert(row->offset);
        }
        std::multiset<std::int32_t> notified;
        for (const auto& call : engine_->NetworkState().Calls()) {
            EXPECT_TRUE(call.object == holders[0].entity || call.object == holders[1].entity);
            if (call.object == holder.entity) {
                notified.insert(call.fieldOffsets.begin(), call.fieldOffsets.end());
            }
        }
        EXPECT_EQ(notified, expected) << holder.fields.front().second;
    }
}

// ---- Builds as a whole ----

TEST_F(NadesMarkerSetSimTest, AnEmptyListRemovesThePreviousBuildAndPrintsNothing) {
    std::string error;
    ASSERT_TRUE(Build({MarkerCluster({0, 0, 64}, {"smoke", "flash"})}, error)) << error;
    const std::uint64_t held = set_->Stats().entitiesHeld;
    // The trigger, the large model and one mini each for the smoke and the flashbang.
    ASSERT_EQ(held, 4U);
    ASSERT_EQ(LiveMarkers(), 4U);

    runtime::testing::LogCapture log;
    error = "stale";
    // An empty list is a successful build that only removes. It still counts as started, which is
    // why buildsStarted reaches 2 below.
    EXPECT_TRUE(Build({}, error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(LiveMarkers(), 0U);  // at once, no frame needed
    EXPECT_EQ(set_->Stats().entitiesHeld, 0U);
    EXPECT_TRUE(set_->Triggers().empty());
    EXPECT_EQ(set_->Stats().entitiesRemoved, held);
    EXPECT_EQ(set_->Stats().buildsStarted, 2U);
}

TEST_F(NadesMarkerSetSimTest, OneFailedSpotOfTenLeavesTheBuildSuccessfulWithABatchWarning) {
    std::vector<NadesCluster> clusters;
    for (int i = 0; i < 10; ++i) {
        clusters.push_back(i == 3 ? PendingCluster()
                                  : MarkerCluster({i * 100.0, 0, 64}, {"smoke"}));
    }
    runtime::testing::LogCapture log;
    std::string error = "stale";
    EXPECT_TRUE(Build(clusters, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(set_->LastError(), "");
    // Nine spots with a trigger and a large model each; the single smoke brings no mini.
    EXPECT_EQ(set_->Stats().entitiesHeld, 18U);
    EXPECT_EQ(set_->Triggers().size(), 9U);
    // clusterIndex is the position in the list given to the build, not in Triggers(). Spot 3 has
    // no trigger, so entry 3 belongs to spot 4, and code that used the position as the index would
    // pick the wrong spot from there on.
    EXPECT_EQ(set_->Triggers()[3].clusterIndex, 4U);
    // The batch warning still names the refused spot's text although LastError is empty after a
    // successful build.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "[VORELIX] nades marker failed index=3 error=" + std::string(kPending) + "\n",
                  BatchLine(10, 18, 1, kPending)}));
}

TEST_F(NadesMarkerSetSimTest, AManyFailedBatchPrintsItsFirstFailuresAndOneSummaryLine) {
    std::vector<NadesCluster> clusters{MarkerCluster({0, 0, 64}, {"smoke"})};
    // Fills up with 40 refused spots at the indexes 1 to 40, behind the one good spot at 0.
    clusters.resize(41, PendingCluster());
    runtime::testing::LogCapture log;
    std::string error;
    EXPECT_TRUE(Build(clusters, error));
    std::vector<std::string> expected;
    for (std::size_t i = 1; i <= NadesMarkerSet::kShownFailureLines; ++i) {
        expected.push_back("[VORELIX] nades marker failed index=" + std::to_string(i) +
                           " error=" + std::string(kPending) + "\n");
    }
    // The count follows from the limit: 40 failures less the kShownFailureLines printed leaves 35,
    // so this text must change together with that constant.
    expected.push_back("[VORELIX] nades marker batch: 35 more failure lines not shown\n");
    expected.push_back(BatchLine(41, 2, 40, kPending));
    EXPECT_EQ(log.lines(), expected);

    // The next build counts its own lines from the first again.
    runtime::testing::LogCapture again;
    // With every spot refused the build as a whole fails, unlike the one before it, where a single
    // good spot was enough for success.
    EXPECT_FALSE(Build({PendingCluster(), PendingCluster()}, error));
    EXPECT_EQ(again.lines(),
              (std::vector<std::string>{
                  "[VORELIX] nades marker failed index=0 error=" + std::string(kPending) + "\n",
                  "[VORELIX] nades marker failed index=1 error=" + std::string(kPending) + "\n",
                  BatchLine(2, 0, 2, kPending)}));
}

TEST_F(NadesMarkerSetSimTest, WhenEverySpotFailsTheFirstSpotsTextIsTheBuildsError) {
    // The lineup's origin is usable, but it replaces only a zero centre. A centre that is not a
    // number is refused, not exchanged for the origin.
    NadesCluster nan_centre = MarkerCluster({kNaN, 0, 0}, {"smoke"}, {1, 2, 3});
    runtime::testing::LogCapture log;
    std::string error;
    EXPECT_FALSE(Build({PendingCluster(), nan_centre}, error));
    EXPECT_EQ(error, kPending);
    // A spot fails only after both ways of showing it have failed, so its text joins the model's
    // error and the fallback text's error. The trigger's own error is printed separately, before
    // this line.
    const std::string nan_text =
        "Nades grenade marker contains an invalid coordinate.; fallback text marker failed: Nades "
        "cluster marker contains an invalid coordinate.";
    EXPECT_EQ(set_->LastError(), kPending);
    EXPECT_EQ(LiveMarkers(), 0U);
    // Only the spot with the bad centre gets as far as its trigger and model. The pending spot is
    // refused before either step and so adds to neither counter.
    EXPECT_EQ(set_->Stats().triggerFailures, 1U);
    EXPECT_EQ(set_->Stats().grenadeFailures, 1U);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "[VORELIX] nades marker failed index=0 error=" + std::string(kPending) + "\n",
                  "[VORELIX] nades marker trigger failed index=1 error=Nades trigger marker "
                  "contains an invalid coordinate.\n",
                  "[VORELIX] nades marker failed index=1 error=" + nan_text + "\n",
                  BatchLine(2, 0, 2, kPending)}));

    // The map name is outside text: the warning shows its console-safe form.
    runtime::testing::LogCapture escaped;
    // The map name holds a line break followed by text that looks like a console line of its own.
    // Written as \\x0A the break keeps the warning on one line. The call bypasses Build because
    // that helper fixes the map name.
    EXPECT_FALSE(set_->CreateClusterMarkers(std::vector<NadesCluster>{PendingCluster()}, "en",
                                            "de_dust2\n[VORELIX] forged", 7, error));
    ASSERT_EQ(escaped.lines().size(), 2U);
    EXPECT_EQ(escaped.lines()[1],
              "[VORELIX] nades marker batch warning map=de_dust2\\x0A[VORELIX] forged session=7 "
              "requested=1 created=0 failed=1 lastError=" +
                  std::string(kPending) + "\n");
}

TEST_F(NadesMarkerSetSimTest, ABuildWithoutItsServicesOrFieldsCreatesNothing) {
    constexpr char kServices[] =
        "Nades cluster markers require ready entity and Teleport services.";
    constexpr char kFields[] = "Nades marker Schema fields are unavailable for grenade and text.";
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and are handed the fixture
        // instead.
        void (*arrange)(NadesMarkerSetSimTest& t);
        const char* error;
    };
    const Case cases[] = {
        {"not prepared", [](NadesMarkerSetSimTest& t) { t.set_->Reset(); }, kServices},
        {"no teleport service", [](NadesMarkerSetSimTest& t) { t.PrepareSet(false); }, kServices},
        {"the map ended", [](NadesMarkerSetSimTest& t) { t.EndTheMap(); }, kServices},
        {"no grenade or text fields",
         [](NadesMarkerSetSimTest& t) {
             // One field is taken from the grenade group and one from the text group, since the
             // build can go on with either. A failed ASSERT here leaves only the lambda, not the
             // test.
             SimEngineOptions options;
             ASSERT_TRUE(options.schema.RemoveField("CGlowProperty", "m_iGlowType"));
             ASSERT_TRUE(options.schema.RemoveField("CPointWorldText", "m_flFontSize"));
             t.StartWith(std::move(options));
         },
         kFields},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a whole engine, or the ended map or the removed fields of one
        // case would carry over into the next.
        StartWith({});
        c.arrange(*this);
        runtime::testing::LogCapture log;
        std::string error;
        // The build stops before it looks at any spot: both count as failed in the batch line, yet
        // there is no line per spot, not even for the pending one, and the failure counter rises
        // only once.
        EXPECT_FALSE(Build({MarkerCluster({0, 0, 64}, {"smoke"}), PendingCluster()}, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(set_->LastError(), c.error);
        EXPECT_EQ(set_->Stats().failures, 1U);
        EXPECT_EQ(LiveMarkers(), 0U);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{BatchLine(2, 0, 2, c.error)}));
    }
}

// ---- Partial tables and the text fallback ----

TEST_F(NadesMarkerSetSimTest, WithoutGrenadeFieldsEverySpotIsShownByItsText) {
    SimEngineOptions options;
    // One missing field makes the whole grenade group unavailable, while the text fields are
    // resolved on their own and stay usable.
    ASSERT_TRUE(options.schema.RemoveField("CGlowProperty", "m_nGlowRange"));
    StartWith(std::move(options));
    ASSERT_TRUE(set_->TextFieldsResolved());
    ASSERT_FALSE(set_->GrenadeFieldsResolved());
    const std::vector<NadesCluster> clusters = {
        MarkerCluster({10, 20, 30}, {"flash", "smoke", "he"}),
        MarkerCluster({0, 0, 0}, {"molotov"}, {-5, 6, 7}),
    };
    runtime::testing::LogCapture log;
    std::string error;
    EXPECT_TRUE(Build(clusters, error)) << error;
    EXPECT_EQ(set_->LastError(), "");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(LiveOf("prop_dynamic").empty());
    // Each spot counts a grenade failure and a fallback, yet nothing is printed and no error is
    // left: a spot shown by its text is a success.
    EXPECT_EQ(set_->Stats().textFallbacks, 2U);
    EXPECT_EQ(set_->Stats().grenadeFailures, 2U);

    const auto texts = LiveOf("point_worldtext");
    ASSERT_EQ(texts.size(), 2U);
    // The text stands 74 above the anchor: 30 + 74 = 104, and 7 + 74 = 81 for the second spot,
    // whose zero centre gives way to its origin. The loop pairs texts with spots by position, so
    // it relies on the live list being in build order.
    const std::array<std::array<float, 3>, 2> positions = {{{10, 20, 104}, {-5, 6, 81}}};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& state = State(texts[i]);
        EXPECT_TRUE(state.spawned);
        EXPECT_EQ(state.origin, positions[i]);
        const void* text = Entity(texts[i]);
        const std::array<char, 512> message =
            Read<std::array<char, 512>>(text, "CPointWorldText", "m_messageText");
        EXPECT_EQ(std::string(message.data()), GetClusterLabel(clusters[i], "en"));
        EXPECT_EQ(Read<float>(text, "CPointWorldText", "m_flFontSize"), 38.0F);
        EXPECT_EQ(Read<float>(text, "CPointWorldText", "m_flWorldUnitsPerPx"), 0.2F);
        EXPECT_EQ(Read<std::int32_t>(text, "CPointWorldText", "m_nReorientMode"), 1);
        EXPECT_EQ(Read<GrenadeMarkerColor>(text, "CPointWorldText", "m_Color"),
                  GetGrenadeMarkerColor(GetClusterMarkerGrenadeClass(clusters[i])));
    }
}

TEST_F(NadesMarkerSetSimTest, WithoutTriggerFieldsSpotsStillGetTheirModels) {
    SimEngineOptions options;
    ASSERT_TRUE(options.schema.RemoveField("CBaseTrigger", "m_bDisabled"));
    StartWith(std::move(options));
    ASSERT_FALSE(set_->TriggerFieldsResolved());
    // Prepare leaves the reason for the unresolved trigger fields in LastError. It is copied now
    // because the first model placed empties it.
    const std::string field_text = set_->LastError();
    ASSERT_NE(field_text, "");
    runtime::testing::LogCapture log;
    std::string error;
    EXPECT_TRUE(
        Build({MarkerCluster({0, 0, 64}, {"smoke"}), MarkerCluster({64, 0, 64}, {"he"})}, error));
    // Each model's success empties the trigger's failure again.
    EXPECT_EQ(set_->LastError(), "");
    EXPECT_TRUE(LiveOf("trigger_multiple").empty());
    EXPECT_EQ(LiveOf("prop_dynamic").size(), 2U);
    // A missing trigger does not make a spot fail, so the build succeeds and there are two trigger
    // lines but no batch warning.
    EXPECT_EQ(set_->Stats().triggerFailures, 2U);
    const std::string first = "[VORELIX] nades marker trigger failed index=0 error=" + field_text;
    ASSERT_EQ(log.lines().size(), 2U);
    EXPECT_EQ(log.lines()[0], first + "\n");
    // The second trigger finds the last error emptied by the first model: the table's sentence.
    EXPECT_EQ(log.lines()[1],
              "[VORELIX] nades marker trigger failed index=1 error=Nades trigger marker Schema "
              "fields are unavailable.\n");
}

// ---- Each step failing in turn ----

TEST_F(NadesMarkerSetSimTest, AFailedStepRemovesItsEntityAtOnceAndKeepsTheRest) {
    const std::string create = "CreateEntityByName rejected the designer name.";
    const std::string spawn = "Owned entity became invalid during DispatchSpawn.";
    const std::string trigger_line = "[VORELIX] nades marker trigger failed index=0 error=";
    const std::string mini_line = "[VORELIX] nades marker mini failed index=0 error=";
    const std::string both = create + "; fallback text marker failed: " + spawn;
    // Creates and spawns are counted separately, and a step that never runs uses up no number.
    // When the model's create 2 fails, the model is never spawned, so the text's spawn is the
    // second one and not the third; the last case depends on that.
    struct Injection {
        EntityCallKind kind;
        std::uint32_t nth;
    };
    struct Case {
        const char* name;
        std::vector<Injection> failures;
        bool ok;
        // What must be alive afterwards; the set's held counters are compared with the same
        // numbers. Minis appear only beside a large model, so a failed model gives no minis and
        // one text instead.
        std::size_t triggers, models, minis, texts;
        std::vector<std::string> lines;
    };
    // The game's calls in order: the trigger's create 1 and spawn 1, the model's create 2 and
    // spawn 2, the minis' creates 3, 4 and spawns 3, 4; without a model the text's come next.
    const Case cases[] = {
        {"trigger create",
         {{EntityCallKind::kCreate, 1}},
         true,
         0,
         1,
         2,
         0,
         {trigger_line + create + "\n"}},
        {"trigger spawn",
         {{EntityCallKind::kSpawn, 1}},
         true,
         0,
         1,
         2,
         0,
         {trigger_line + spawn + "\n"}},
        {"model create", {{EntityCallKind::kCreate, 2}}, true, 1, 0, 0, 1, {}},
        {"model spawn", {{EntityCallKind::kSpawn, 2}}, true, 1, 0, 0, 1, {}},
        {"first mini create",
         {{EntityCallKind::kCreate, 3}},
         true,
         1,
         1,
         1,
         0,
         {mini_line + create + "\n"}},
        {"second mini spawn",
         {{EntityCallKind::kSpawn, 4}},
         true,
         1,
         1,
         1,
         0,
         {mini_line + spawn + "\n"}},
        {"model create and text spawn",
         {{EntityCallKind::kCreate, 2}, {EntityCallKind::kSpawn, 2}},
         false,
         1,
         0,
         0,
         0,
         {"[VORELIX] nades marker failed index=0 error=" + both + "\n", BatchLine(1, 1, 1, both)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The injected failures go by call number, so each case needs a fresh engine whose counts
        // begin at the first call.
        StartWith({});
        for (const Injection& failure : c.failures) {
            engine_->EntityLifecycle().FailCall(failure.kind, failure.nth);
        }
        runtime::testing::LogCapture log;
        std::string error;
        EXPECT_EQ(Build({MarkerCluster({0, 0, 64}, {"smoke", "flash"})}, error), c.ok) << error;
        EXPECT_EQ(error, c.ok ? "" : both);
        EXPECT_EQ(log.lines(), c.lines);
        EXPECT_EQ(LiveOf("trigger_multiple").size(), c.triggers);
        // The server knows both kinds only as prop_dynamic and gives their sum; the set's counters
        // below tell them apart.
        EXPECT_EQ(LiveOf("prop_dynamic").size(), c.models + c.minis);
        EXPECT_EQ(LiveOf("point_worldtext").size(), c.texts);
        const NadesMarkerStats& stats = set_->Stats();
        EXPECT_EQ(stats.triggersHeld, c.triggers);
        EXPECT_EQ(stats.grenadeModelsHeld, c.models);
        EXPECT_EQ(stats.miniGrenadesHeld, c.minis);
        EXPECT_EQ(stats.textMarkersHeld, c.texts);
    }
}

// ---- Clearing ----

TEST_F(NadesMarkerSetSimTest, ClearRemovesAtOnceWhenReadyAndEmptiesTheListsOtherwise) {
    std::string error;
    ASSERT_TRUE(Build({MarkerCluster({0, 0, 64}, {"smoke", "he"})}, error)) << error;
    ASSERT_EQ(LiveMarkers(), 4U);
    // With the map running the entities are removed within the call, so the live count is zero
    // without a frame in between.
    set_->Clear();
    EXPECT_EQ(LiveMarkers(), 0U);
    EXPECT_EQ(set_->Stats().entitiesHeld, 0U);
    EXPECT_EQ(set_->Stats().entitiesRemoved, 4U);

    ASSERT_TRUE(Build({MarkerCluster({0, 0, 64}, {"smoke"})}, error)) << error;
    EndMap();
    set_->Clear();
    EXPECT_EQ(set_->Stats().entitiesHeld, 0U);
    EXPECT_TRUE(set_->Triggers().empty());
    // The 4 entities of the first build and the 2 of the second: those held when the map ended are
    // counted too.
    EXPECT_EQ(set_->Stats().entitiesRemoved, 6U);
    // The next map builds from an empty set.
    StartMap("de_dust2");
    // The set is not prepared again after the map change; the earlier Prepare carries over to the
    // new map.
    ASSERT_TRUE(Build({MarkerCluster({0, 0, 64}, {"smoke"})}, error)) << error;
    EXPECT_EQ(LiveMarkers(), 2U);
}

}  // namespace
}  // namespace vorelix::nades
