// PreAimSceneEntities on the simulated server: binding its three field tables, guide lines of
// beams, bot debug labels, and the structural clean-up over the maps' own entities.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "unit/training/services/sim/pre_aim_scene_fixture.h"

namespace vorelix::training {
namespace {

using sim::server::EntityActionKind;
using sim_fixture::kOwnerPrefix;
using sim_fixture::PreAimSceneSimTest;
using sim_fixture::SchemaTable;
using sim_fixture::SimEngineOptions;

// Every ordered comparison with NaN is false, so a check that only asks whether a value is too
// large or too small would let it through. The coordinate tests use it for that reason.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Given both when the guide table is unresolved and when no map is running.
constexpr char kGuideNotReady[] =
    "Prefire guide line requires ready Schema, entity, and Teleport services.";
// Given when no map is running. Unresolved label fields have a sentence of their own, so the two
// causes can be told apart.
constexpr char kLabelNotReady[] =
    "Prefire bot debug label requires ready entity and Teleport services.";
// Given both when no map is running and when BindSchema was never called, for collecting as well
// as for removing.
constexpr char kCleanupNotReady[] =
    "Prefire map structural cleanup requires ready entity services.";

// ---- Binding ----

TEST_F(PreAimSceneSimTest, BindSchemaResolvesAllThreeTablesOnTheSimulatedBuild) {
    // Bound() tells only that BindSchema has run. The tests below find it true with every table
    // unresolved, so callers have to ask for the table they need.
    EXPECT_TRUE(scene_->Bound());
    EXPECT_TRUE(scene_->GuideFieldsResolved());
    EXPECT_TRUE(scene_->LabelFieldsResolved());
    EXPECT_TRUE(scene_->MapEntityFieldsResolved());
    // Follows the guide table here. Configuring the marker services turns it on as well, even when
    // that table is missing.
    EXPECT_TRUE(scene_->ParticleGuidesEnabled());
    EXPECT_EQ(scene_->LastError(), "");
}

// Each table fails alone and disables only what needs it; the last failure is kept.
TEST_F(PreAimSceneSimTest, BindSchemaFailuresDisableOnlyTheirOwnTable) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and work only on the table they
        // are given.
        void (*edit)(SchemaTable& table);
        // When false, the simulated engine offers no server type scope, and then none of the three
        // tables can be resolved.
        bool serverScope;
        bool guide;
        bool label;
        bool mapEntity;
        const char* lastError;
    };
    // The render mode and the origin are still present but have another size, and that disables
    // their table just as a missing field does. In the last row all three tables fail, and the
    // guide's sentence is the one that remains.
    const Case cases[] = {
        {"a guide field missing",
         [](SchemaTable& t) { ASSERT_TRUE(t.RemoveField("CBeam", "m_fSpeed")); }, true, false, true,
         true, "Prefire guide Schema field is missing: CBeam::m_fSpeed"},
        {"the render mode resized",
         [](SchemaTable& t) {
             // The guide tests read this field as one byte; at 4 bytes the layout no longer fits.
             ASSERT_TRUE(t.SetFieldSize("CBaseModelEntity", "m_nRenderMode", 4));
         },
         true, false, true, true,
         "Prefire guide Schema field layout changed: CBaseModelEntity::m_nRenderMode"},
        {"the world text class missing",
         [](SchemaTable& t) { ASSERT_TRUE(t.RemoveClass("CPointWorldText")); }, true, true, false,
         true, "Prefire bot debug label Schema class is missing: CPointWorldText"},
        {"the label colour missing",
         [](SchemaTable& t) { ASSERT_TRUE(t.RemoveField("CPointWorldText", "m_Color")); }, true,
         true, false, true,
         "Prefire bot debug label Schema field is missing: CPointWorldText::m_Color"},
        {"the origin resized",
         [](SchemaTable& t) {
             // The field is still found by its name, so only the comparison of sizes can catch
             // this case.
             ASSERT_TRUE(t.SetFieldSize("CGameSceneNode", "m_vecAbsOrigin", 16));
         },
         true, true, true, false,
         "Prefire map entity Schema field layout changed: CGameSceneNode::m_vecAbsOrigin"},
        {"the scene node pointer missing",
         [](SchemaTable& t) { ASSERT_TRUE(t.RemoveField("CBodyComponent", "m_pSceneNode")); }, true,
         true, true, false,
         "Prefire map entity Schema field is missing: CBodyComponent::m_pSceneNode"},
        {"no server type scope", [](SchemaTable&) {}, false, false, false, false,
         "Prefire guide SchemaSystem has no Server type scope."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimEngineOptions options;
        c.edit(options.schema);
        options.serverTypeScope = c.serverScope;
        // Start takes the options by move, so the schema edit and the scope flag have to be in
        // place before it.
        Start(std::move(options));
        EXPECT_TRUE(scene_->Bound());
        EXPECT_EQ(scene_->GuideFieldsResolved(), c.guide);
        // No marker services are configured here, so particle guides stand or fall with the guide
        // table.
        EXPECT_EQ(scene_->ParticleGuidesEnabled(), c.guide);
        EXPECT_EQ(scene_->LabelFieldsResolved(), c.label);
        EXPECT_EQ(scene_->MapEntityFieldsResolved(), c.mapEntity);
        EXPECT_EQ(scene_->LastError(), c.lastError);
    }
}

TEST_F(PreAimSceneSimTest, BindSchemaWithoutASchemaSystemResolvesNothing) {
    // The fixture has already bound the scene with success. Binding again without a SchemaSystem
    // drops those results and does not keep the old tables.
    scene_->BindSchema(nullptr, &lifecycle_, entitySystem_.get(), &teleport_);
    EXPECT_TRUE(scene_->Bound());
    EXPECT_FALSE(scene_->GuideFieldsResolved() || scene_->LabelFieldsResolved() ||
                 scene_->MapEntityFieldsResolved() || scene_->ParticleGuidesEnabled());
    EXPECT_EQ(scene_->LastError(), "Prefire guide SchemaSystem is unavailable.");

    std::string error;
    // The route is valid, so the refusal comes from the missing fields and not from the
    // coordinates.
    EXPECT_FALSE(scene_->BuildGuideLine(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}}, error));
    EXPECT_EQ(error, kGuideNotReady);
    entities::EntityToken slot;
    EXPECT_FALSE(scene_->CreateBotDebugLabel({0, 0, 0}, 0, "bot", slot, error));
    EXPECT_EQ(error, "Prefire bot debug label Schema fields are unavailable.");
    // Both refusals come before an entity is made, so there is nothing to clean up.
    EXPECT_TRUE(LiveOf("beam").empty());
    EXPECT_TRUE(LiveOf("point_worldtext").empty());
}

// ---- Guide lines ----

TEST_F(PreAimSceneSimTest, ABeamSegmentCarriesTheGuideValuesAndStandsAtItsStart) {
    std::string error;
    // These coordinates are exact in float, so the values read back can be compared without a
    // tolerance.
    const std::vector<Vec3> route = {{10, 20, 30}, {40, -50, 60.5F}};
    // Earlier calls are dropped from both records, so that the counts below belong to this one
    // beam.
    engine_->EntityActions().ClearCalls();
    engine_->NetworkState().Clear();
    ASSERT_TRUE(scene_->BuildGuideLine(route, error)) << error;
    EXPECT_EQ(error, "");
    const std::vector<entities::EntityHandle> beams = LiveOf("beam");
    ASSERT_EQ(beams.size(), 1U);
    EXPECT_EQ(scene_->LiveGuideEntities(), 1U);
    const void* beam = engine_->Entities().Find(beams[0]);
    EXPECT_TRUE(engine_->EntityLifecycle().State(beams[0])->spawned);

    EXPECT_EQ(Read<float>(beam, "CBeam", "m_flFrameRate"), 0.0F);
    EXPECT_EQ(Read<float>(beam, "CBeam", "m_flHDRColorScale"), 1.0F);
    EXPECT_EQ(Read<std::uint8_t>(beam, "CBeam", "m_nNumBeamEnts"), 2);
    EXPECT_EQ(Read<std::int32_t>(beam, "CBeam", "m_nBeamType"), 1);
    // The same literal is written and read as a float, so equality holds although 0.35 has no
    // exact binary form.
    EXPECT_EQ(Read<float>(beam, "CBeam", "m_fWidth"), 0.35F);
    EXPECT_EQ(Read<float>(beam, "CBeam", "m_fEndWidth"), 0.35F);
    for (const char* field : {"m_fFadeLength", "m_fAmplitude", "m_fStartFrame", "m_fSpeed"}) {
        EXPECT_EQ(Read<float>(beam, "CBeam", field), 0.0F) << field;
    }
    EXPECT_EQ(Read<std::uint8_t>(beam, "CBeam", "m_bTurnedOff"), 0);
    // The end is stored in the beam as a world position, not as an offset from the start. The
    // start is not written to a field here but comes from the teleport checked below.
    EXPECT_EQ((Read<std::array<float, 3>>(beam, "CBeam", "m_vecEndPos")), route[1]);
    EXPECT_EQ((Read<std::array<std::uint8_t, 4>>(beam, "CBaseModelEntity", "m_clrRender")),
              (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(Read<std::uint8_t>(beam, "CBaseModelEntity", "m_nRenderMode"), 1);

    const auto& calls = engine_->EntityActions().Calls();
    // One call in all: the beam is placed by a single teleport, with no input or other action.
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].kind, EntityActionKind::kTeleport);
    EXPECT_EQ(calls[0].entity, beam);
    EXPECT_EQ(calls[0].position, route[0]);
    EXPECT_EQ(calls[0].angles, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(calls[0].velocity, (std::array<float, 3>{0, 0, 0}));

    // Each of the fourteen fields is announced once, after the writes.
    std::multiset<std::int32_t> notified;
    // A multiset keeps repeats, so a field announced twice makes the comparison fail; a plain set
    // would hide it. The calls of other objects are filtered out by the pointer.
    for (const auto& call : engine_->NetworkState().Calls()) {
        if (call.object == beam) {
            notified.insert(call.fieldOffsets.begin(), call.fieldOffsets.end());
        }
    }
    std::multiset<std::int32_t> expected;
    // The expected offsets come from the simulated schema and not from constants, so the check
    // follows its layout.
    for (const auto& field : table_.fields) {
        if (field.className == "CBeam" || field.fieldName == "m_clrRender" ||
            field.fieldName == "m_nRenderMode") {
            expected.insert(field.offset);
        }
    }
    // Twelve fields of CBeam plus the colour and the render mode. The count fails if the schema
    // table gains or loses a beam field that this test does not know of.
    EXPECT_EQ(expected.size(), 14U);
    EXPECT_EQ(notified, expected);
}

TEST_F(PreAimSceneSimTest, RoutesDrawOneBeamPerSegmentUpToTheBound) {
    struct Case {
        std::size_t points;
        bool ok;
        std::size_t beams;
        const char* error;
    };
    // n points make n - 1 segments. 129 points give 128 beams, which is the bound; 130 points
    // would need 129, and the line is refused as a whole, not cut to 128. Zero points or one point
    // are a valid line without beams.
    const Case cases[] = {
        {0, true, 0, ""},
        {1, true, 0, ""},
        {2, true, 1, ""},
        {5, true, 4, ""},
        {129, true, 128, ""},
        {130, false, 0, "Prefire guide line exceeds the bounded segment count."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        std::vector<Vec3> route;
        for (std::size_t i = 0; i < c.points; ++i) {
            route.push_back({static_cast<float>(i) * 16.0F, 0.0F, 8.0F});
        }
        // Filled beforehand, so that the successful cases show that the text is cleared and not
        // just left alone.
        std::string error = "stale";
        EXPECT_EQ(scene_->BuildGuideLine(route, error), c.ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(LiveOf("beam").size(), c.beams);
        // The simulator's entities, the beam count and the live count have to agree; they would
        // differ if an entity leaked or a handle was kept too long.
        EXPECT_EQ(scene_->GuideBeamCount(), c.beams);
        EXPECT_EQ(scene_->LiveGuideEntities(), c.beams);
        scene_->RemoveGuides();
        EXPECT_TRUE(LiveOf("beam").empty());
    }
}

TEST_F(PreAimSceneSimTest, ANewLineReplacesTheOldEvenWhenItFails) {
    std::string error;
    // Three points make two beams, which the failing line below has to clear away.
    ASSERT_TRUE(scene_->BuildGuideLine(std::vector<Vec3>{{0, 0, 0}, {8, 0, 0}, {8, 8, 0}}, error));
    ASSERT_EQ(LiveOf("beam").size(), 2U);

    // The second segment's end is not a world position: the first segment, made already, goes
    // with the old line.
    const std::vector<Vec3> broken = {{0, 0, 0}, {4, 4, 4}, {kNaN, 0, 0}};
    EXPECT_FALSE(scene_->BuildGuideLine(broken, error));
    EXPECT_EQ(error, "Prefire guide line contains an invalid coordinate.");
    EXPECT_EQ(scene_->LastError(), error);
    EXPECT_TRUE(LiveOf("beam").empty());
    EXPECT_EQ(scene_->LiveGuideEntities(), 0U);
    // The whole line counts as one failure, although one of its segments had been made already.
    EXPECT_EQ(scene_->Counters().guideFailures, 1U);

    ASSERT_TRUE(scene_->BuildGuideLine(std::vector<Vec3>{{0, 0, 0}, {8, 0, 0}}, error));
    // A success clears the last error left by the broken line.
    EXPECT_EQ(scene_->LastError(), "");
    // 131 points need 130 segments, over the bound of 128. The old beam disappears here too, so a
    // line refused for its length has still removed its predecessor.
    const std::vector<Vec3> tooLong(131, Vec3{1, 2, 3});
    EXPECT_FALSE(scene_->BuildGuideLine(tooLong, error));
    EXPECT_TRUE(LiveOf("beam").empty());
}

TEST_F(PreAimSceneSimTest, GuideSegmentsRefuseBadCoordinatesAndAMissingMap) {
    // CreateGuideSegment is called directly here. It adds to the guides that already stand,
    // whereas BuildGuideLine replaces them.
    struct Case {
        const char* name;
        GuideSegment segment;
    };
    // 20,000,000 is finite and still refused, so the check limits the size of a coordinate and
    // does not only look for NaN and infinity. Start and end are both checked.
    const Case cases[] = {
        {"NaN start", {{kNaN, 0, 0}, {1, 1, 1}}},
        {"infinite end", {{0, 0, 0}, {1, kInfinity, 1}}},
        {"far out", {{0, 0, 20'000'000.0F}, {1, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(scene_->CreateGuideSegment(c.segment, error));
        EXPECT_EQ(error, "Prefire guide line contains an invalid coordinate.");
    }
    // The segment used after this is valid, so its refusal can only come from the ended map.
    EndMap();
    std::string error;
    EXPECT_FALSE(scene_->CreateGuideSegment({{0, 0, 0}, {1, 1, 1}}, error));
    EXPECT_EQ(error, kGuideNotReady);
    // Three bad segments and one without a map: a refusal counts as a failure whatever its reason.
    EXPECT_EQ(scene_->Counters().guideFailures, 4U);
    EXPECT_TRUE(LiveOf("beam").empty());
}

TEST_F(PreAimSceneSimTest, ABeamSegmentReportsEachStageToItsObserver) {
    // Receives one pair of stage and success for each report, in the order of the calls.
    std::vector<std::pair<int, int>> stages;
    GuideStepObserver observer;
    observer.userData = &stages;
    // A callback without captures reaches its vector through userData, so the vector has to live
    // until the call returns.
    observer.callback = [](void* user, std::uint8_t stage, std::uint64_t, std::uint8_t success) {
        static_cast<std::vector<std::pair<int, int>>*>(user)->emplace_back(stage, success);
    };
    std::string error;
    ASSERT_TRUE(scene_->CreateGuideSegment({{0, 0, 0}, {5, 5, 5}}, error, &observer)) << error;
    // A beam reports the six stages 0 to 5 in rising order, once each, all with success 1.
    EXPECT_EQ(stages,
              (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
    EXPECT_EQ(scene_->GuideBeamCount(), 1U);
    EXPECT_EQ(scene_->LiveGuideEntities(), 1U);
}

TEST_F(PreAimSceneSimTest, GuidesOfAnEndedMapAreDroppedWithoutTouchingTheNextMap) {
    std::string error;
    ASSERT_TRUE(scene_->BuildGuideLine(std::vector<Vec3>{{0, 0, 0}, {8, 0, 0}}, error));
    // The guide is still recorded when its map ends, so the scene now holds a handle whose entity
    // belongs to the old map.
    EndMap();
    StartMap("de_inferno");
    // Counted after the new map has started, so the comparison covers that map's own entities.
    const std::size_t before = engine_->Entities().Handles().size();
    scene_->RemoveGuides();
    EXPECT_EQ(scene_->GuideBeamCount(), 0U);
    EXPECT_EQ(scene_->LiveGuideEntities(), 0U);
    // The old handle must not be used for a removal here, because it could stand for an entity of
    // the new map; the unchanged count shows that nothing was removed.
    EXPECT_EQ(engine_->Entities().Handles().size(), before);
}

// Particle guides: a marker at the segment's start, facing along it.
TEST_F(PreAimSceneSimTest, ParticleGuidesArePlacedThroughTheMarkerService) {
    // Has to come before the first particle segment, which is refused without the marker services.
    scene_->ConfigureParticleMarkers(&input_, &scheduler_);
    struct Case {
        const char* name;
        GuideSegment segment;
        float pitch;
        float yaw;
    };
    // A positive pitch looks down. For (3, 4, -5) the horizontal length is 5 and the drop is 5, so
    // the pitch is 45, and the yaw is atan2(4, 3), about 53.13 degrees. Straight up has no
    // horizontal part, which leaves the yaw at 0 with a pitch of -90.
    const Case cases[] = {
        {"along x", {{0, 0, 0}, {10, 0, 0}}, 0.0F, 0.0F},
        {"along y", {{5, 5, 5}, {5, 15, 5}}, 0.0F, 90.0F},
        {"back along x", {{1, 1, 1}, {-1, 1, 1}}, 0.0F, 180.0F},
        {"down at 45 degrees", {{0, 0, 0}, {3, 4, -5}}, 45.0F, 53.130102F},
        {"straight up", {{0, 0, 0}, {0, 0, 10}}, -90.0F, 0.0F},
    };
    // Grows over the cases, because each new segment leaves the markers made before it standing.
    std::size_t made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, int>> stages;
        GuideStepObserver observer;
        observer.userData = &stages;
        observer.callback = [](void* user, std::uint8_t stage, std::uint64_t,
                               std::uint8_t success) {
            static_cast<std::vector<std::pair<int, int>>*>(user)->emplace_back(stage, success);
        };
        engine_->EntityActions().ClearCalls();
        std::string error;
        ASSERT_TRUE(scene_->CreateGuideSegment(c.segment, error, &observer, true)) << error;
        // A particle guide reports stage 0 alone, not the six stages of a beam.
        EXPECT_EQ(stages, (std::vector<std::pair<int, int>>{{0, 1}}));
        // The increment happens inside this check, so the lines below already compare with the new
        // count.
        EXPECT_EQ(scene_->GuideParticleCount(), ++made);
        EXPECT_EQ(scene_->LiveGuideEntities(), made);
        const auto& calls = engine_->EntityActions().Calls();
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0].position, c.segment.start);
        ASSERT_TRUE(calls[0].angles.has_value());
        // The angles come from trigonometric functions and are therefore compared with a
        // tolerance; the roll is exactly 0.
        EXPECT_NEAR((*calls[0].angles)[0], c.pitch, 1e-4);
        EXPECT_NEAR((*calls[0].angles)[1], c.yaw, 1e-4);
        EXPECT_EQ((*calls[0].angles)[2], 0.0F);
    }
    const std::vector<entities::EntityHandle> markers = LiveOf("info_particle_system");
    ASSERT_EQ(markers.size(), made);
    // The record covers the spawns of all cases. The effect has to be the first key value of each
    // of them.
    for (const auto& call : engine_->EntityLifecycle().Calls()) {
        if (call.kind == sim::server::EntityCallKind::kSpawn) {
            EXPECT_EQ(call.keyValues.front(),
                      (std::pair<std::string, std::string>{"effect_name",
                                                           "particles/vorelix/prefire_dot.vpcf"}));
        }
    }
    EXPECT_TRUE(LiveOf("beam").empty());

    // Removing the guides retires the markers: the input at once, the entities a quarter
    // second later.
    engine_->EntityActions().ClearCalls();
    scene_->RemoveGuides();
    EXPECT_EQ(scene_->GuideParticleCount(), 0U);
    EXPECT_EQ(scene_->LiveGuideEntities(), 0U);
    std::size_t inputs = 0;
    // Each matching call adds 1, since the bool converts to a number. Other actions may be in the
    // record without changing the sum.
    for (const auto& call : engine_->EntityActions().Calls()) {
        inputs += call.kind == EntityActionKind::kAcceptInput && call.input == "DestroyImmediately";
    }
    EXPECT_EQ(inputs, made);
    Frame();
    // At 249 ms every marker still stands. One more millisecond reaches the 250 ms delay, and
    // after that they are gone.
    clock_.Advance(249 * kMs);
    Frame();
    EXPECT_EQ(LiveOf("info_particle_system").size(), made);
    clock_.Advance(1 * kMs);
    Frame();
    Frame();
    EXPECT_TRUE(LiveOf("info_particle_system").empty());
    EXPECT_EQ(scene_->Counters().guideFailures, 0U);
}

TEST_F(PreAimSceneSimTest, ParticleGuidesWithoutTheMarkersServicesFailWithItsSentence) {
    // The guide table alone turns particle guides on, but that does not make them work: without
    // the marker services the creation still fails.
    ASSERT_TRUE(scene_->ParticleGuidesEnabled());
    std::string error;
    EXPECT_FALSE(scene_->CreateGuideSegment({{0, 0, 0}, {1, 0, 0}}, error, nullptr, true));
    EXPECT_EQ(error, "Particle marker requires ready services and a valid effect.");
    EXPECT_EQ(scene_->LastError(), error);
    EXPECT_EQ(scene_->Counters().guideFailures, 1U);
    EXPECT_TRUE(LiveOf("info_particle_system").empty());

    // Without the guide table, particles need the marker services to be configured.
    SimEngineOptions options;
    // One missing beam field is enough to leave the whole guide table unresolved.
    ASSERT_TRUE(options.schema.RemoveField("CBeam", "m_vecEndPos"));
    Start(std::move(options));
    ASSERT_FALSE(scene_->ParticleGuidesEnabled());
    EXPECT_FALSE(scene_->CreateGuideSegment({{0, 0, 0}, {1, 0, 0}}, error, nullptr, true));
    EXPECT_EQ(error, kGuideNotReady);
    // Particle guides need no beam fields, so configuring their services turns them on without the
    // guide table.
    scene_->ConfigureParticleMarkers(&input_, &scheduler_);
    ASSERT_TRUE(scene_->ParticleGuidesEnabled());
    EXPECT_TRUE(scene_->CreateGuideSegment({{0, 0, 0}, {1, 0, 0}}, error, nullptr, true)) << error;
    // The same segment without the particle flag asks for a beam, and that is still refused
    // because the guide table is missing.
    EXPECT_FALSE(scene_->CreateGuideSegment({{0, 0, 0}, {1, 0, 0}}, error));
    EXPECT_EQ(error, kGuideNotReady);
}

// ---- Bot debug labels ----

TEST_F(PreAimSceneSimTest, ALabelCarriesItsTextAndValuesAndStandsUpright) {
    entities::EntityToken slot;
    std::string error;
    engine_->EntityActions().ClearCalls();
    ASSERT_TRUE(scene_->CreateBotDebugLabel({1, 2, 3}, 45.0F, "Bot A: peek", slot, error)) << error;
    ASSERT_TRUE(slot.IsActive());
    // The slot holds the handle of the only label there is, so the caller's token and the
    // simulator's entity are the same thing.
    EXPECT_EQ(LiveOf("point_worldtext"), std::vector<entities::EntityHandle>{slot.Handle()});
    const void* label = engine_->Entities().Find(slot.Handle());
    EXPECT_TRUE(engine_->EntityLifecycle().State(slot.Handle())->spawned);

    // The whole buffer is read and not just the string, so that the bytes after the text can be
    // checked too.
    const auto text = Read<std::array<char, PreAimSceneEntities::kLabelTextBytes>>(
        label, "CPointWorldText", "m_messageText");
    EXPECT_STREQ(text.data(), "Bot A: peek");
    // The text is 11 characters long, so everything from byte 11 to the end has to be zero and no
    // leftover bytes can follow it.
    EXPECT_TRUE(std::all_of(text.begin() + 11, text.end(), [](char c) { return c == '\0'; }));
    EXPECT_EQ(Read<std::uint8_t>(label, "CPointWorldText", "m_bEnabled"), 1);
    EXPECT_EQ(Read<std::uint8_t>(label, "CPointWorldText", "m_bFullbright"), 1);
    EXPECT_EQ(Read<float>(label, "CPointWorldText", "m_flWorldUnitsPerPx"), 0.16F);
    EXPECT_EQ(Read<float>(label, "CPointWorldText", "m_flFontSize"), 80.0F);
    EXPECT_EQ(Read<std::uint8_t>(label, "CPointWorldText", "m_bDrawBackground"), 0);
    for (const char* field : {"m_flDepthOffset", "m_flBackgroundBorderWidth",
                              "m_flBackgroundBorderHeight", "m_flBackgroundWorldToUV"}) {
        EXPECT_EQ(Read<float>(label, "CPointWorldText", field), 0.0F) << field;
    }
    for (const char* field : {"m_nJustifyHorizontal", "m_nJustifyVertical", "m_nReorientMode"}) {
        EXPECT_EQ(Read<std::int32_t>(label, "CPointWorldText", field), 1) << field;
    }
    EXPECT_EQ((Read<std::array<std::uint8_t, 4>>(label, "CPointWorldText", "m_Color")),
              (std::array<std::uint8_t, 4>{80, 255, 120, 255}));

    const auto& calls = engine_->EntityActions().Calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].position, (std::array<float, 3>{1, 2, 3}));
    // The given yaw of 45 passes through unchanged, and the roll of 90 is what stands the text
    // upright.
    EXPECT_EQ(calls[0].angles, (std::array<float, 3>{0, 45, 90}));
    EXPECT_EQ(calls[0].velocity, (std::array<float, 3>{0, 0, 0}));
    // LiveLabels counts what stands now, while labelsCreated only grows; the replacement test
    // below shows them drift apart.
    EXPECT_EQ(scene_->LiveLabels(), 1U);
    EXPECT_EQ(scene_->Counters().labelsCreated, 1U);
}

// The 512-byte field always ends in a NUL: a longer text is cut to 511 bytes, and never inside
// a UTF-8 character.
TEST_F(PreAimSceneSimTest, ALongLabelIsCutToWholeCharactersWithin511Bytes) {
    struct Case {
        const char* name;
        std::string text;
        // The number of bytes kept, which is also the index of the terminating NUL.
        std::size_t written;
    };
    const std::string euro = "\xE2\x82\xAC";       // 3 bytes
    const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
    // A character is kept only if its last byte still fits into 511. 509 + 2 is 511 and fits; 510
    // + 2 is 512, so the cut goes back to 510. In the last row the first 4-byte character ends at
    // 511 and the second is dropped whole.
    const Case cases[] = {
        {"600 ASCII bytes", std::string(600, 'x'), 511},
        {"511 bytes whole", std::string(511, 'x'), 511},
        {"a 2-byte character ending at byte 511", std::string(509, 'x') + "\xC3\xA9" + "yy", 511},
        {"a 2-byte character across byte 511", std::string(510, 'x') + "\xC3\xA9", 510},
        {"a 3-byte character across byte 511", std::string(509, 'x') + euro + "z", 509},
        {"a 4-byte character across byte 511", std::string(508, 'x') + emoji, 508},
        {"a 4-byte character just inside", std::string(507, 'x') + emoji + emoji, 511},
    };
    entities::EntityToken slot;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // One slot serves all cases, so a short text also follows a longer one and must not show
        // any of its remains.
        ASSERT_TRUE(scene_->CreateBotDebugLabel({0, 0, 0}, 0, c.text, slot, error)) << error;
        const auto text = Read<std::array<char, PreAimSceneEntities::kLabelTextBytes>>(
            engine_->Entities().Find(slot.Handle()), "CPointWorldText", "m_messageText");
        // strlen stops at the first NUL, so a text cut too early shows as a smaller size.
        const std::string_view shown(text.data(), std::strlen(text.data()));
        EXPECT_EQ(shown.size(), c.written);
        EXPECT_EQ(shown, std::string_view(c.text).substr(0, c.written));
        EXPECT_EQ(text.back(), '\0');
    }
}

TEST_F(PreAimSceneSimTest, ANewLabelInTheSameSlotReplacesTheOld) {
    entities::EntityToken slot;
    std::string error;
    ASSERT_TRUE(scene_->CreateBotDebugLabel({0, 0, 0}, 0, "first", slot, error));
    const entities::EntityHandle first = slot.Handle();
    ASSERT_TRUE(scene_->CreateBotDebugLabel({0, 0, 64}, 90, "second", slot, error));
    // The old label is gone at once, without a Frame() in between.
    EXPECT_FALSE(Live(first));
    EXPECT_EQ(LiveOf("point_worldtext"), std::vector<entities::EntityHandle>{slot.Handle()});
    EXPECT_EQ(scene_->LiveLabels(), 1U);
    EXPECT_EQ(scene_->Counters().labelsCreated, 2U);
    // Replacing a label counts as a removal as well: two created, one removed, one standing.
    EXPECT_EQ(scene_->Counters().labelsRemoved, 1U);

    // Another slot is another label.
    entities::EntityToken other;
    ASSERT_TRUE(scene_->CreateBotDebugLabel({0, 0, 0}, 0, "other", other, error));
    EXPECT_EQ(scene_->LiveLabels(), 2U);
    EXPECT_EQ(scene_->RemoveBotDebugLabel(slot), 1U);
    EXPECT_TRUE(slot.Empty());
    EXPECT_EQ(LiveOf("point_worldtext"), std::vector<entities::EntityHandle>{other.Handle()});
    // An empty slot is only emptied.
    EXPECT_EQ(scene_->RemoveBotDebugLabel(slot), 1U);
    // One replacement and one real removal. The call with the empty slot adds nothing.
    EXPECT_EQ(scene_->Counters().labelsRemoved, 2U);
}

TEST_F(PreAimSceneSimTest, TwoOwnersKeepTheirOwnEntities) {
    // A second scene on the same lifecycle, entity system and teleport service; only the prefix
    // separates its entities from those of scene_.
    PreAimSceneEntities nades{"business.nades"};
    nades.BindSchema(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
                     entitySystem_.get(), &teleport_);
    // Each owner name is the scene's prefix with a fixed ending for guides or labels, so two
    // prefixes never share an owner.
    EXPECT_EQ(scene_->GuideOwner(), "business.preaim.guide");
    EXPECT_EQ(scene_->LabelOwner(), "business.preaim.bot-debug-label");
    EXPECT_EQ(nades.GuideOwner(), "business.nades.guide");
    EXPECT_EQ(nades.LabelOwner(), "business.nades.bot-debug-label");

    // Three points give two beams to each scene, four together.
    const std::vector<Vec3> route = {{0, 0, 8}, {16, 0, 8}, {32, 0, 8}};
    entities::EntityToken preaimLabel;
    entities::EntityToken nadesLabel;
    std::string error;
    ASSERT_TRUE(scene_->BuildGuideLine(route, error)) << error;
    ASSERT_TRUE(scene_->CreateBotDebugLabel({0, 0, 0}, 0, "preaim", preaimLabel, error)) << error;
    ASSERT_TRUE(nades.BuildGuideLine(route, error)) << error;
    ASSERT_TRUE(nades.CreateBotDebugLabel({0, 0, 0}, 0, "nades", nadesLabel, error)) << error;
    ASSERT_EQ(LiveOf("beam").size(), 4U);

    // One owner's removals and reset leave the other's guide line and label standing.
    scene_->RemoveGuides();
    scene_->RemoveBotDebugLabel(preaimLabel);
    scene_->Reset();
    // A frame passes before the count, so that a removal put off by the reset would show as well.
    Frame();
    EXPECT_EQ(LiveOf("beam").size(), 2U);
    EXPECT_EQ(nades.LiveGuideEntities(), 2U);
    EXPECT_EQ(LiveOf("point_worldtext"), std::vector<entities::EntityHandle>{nadesLabel.Handle()});
    EXPECT_EQ(nades.LiveLabels(), 1U);
    nades.RemoveGuides();
    EXPECT_EQ(nades.RemoveBotDebugLabel(nadesLabel), 0U);
    // The other scene can still remove its own guides and label after the first one was reset.
    EXPECT_TRUE(LiveOf("beam").empty());
    EXPECT_TRUE(LiveOf("point_worldtext").empty());
}

TEST_F(PreAimSceneSimTest, AFailedLabelLeavesNothingAndAnEmptySlot) {
    struct Case {
        const char* name;
        Vec3 position;
        float yaw;
        const char* text;
        const char* error;
    };
    constexpr char kInvalid[] = "Prefire bot debug label contains invalid placement data.";
    // Position, yaw and text are each spoilt alone while the other two stay valid, and all of them
    // give the same sentence. The limit for far-out positions works on the negative side too.
    const Case cases[] = {
        {"NaN position", {kNaN, 0, 0}, 0, "bot", kInvalid},
        {"far-out position", {0, -2e7F, 0}, 0, "bot", kInvalid},
        {"infinite yaw", {0, 0, 0}, kInfinity, "bot", kInvalid},
        {"NaN yaw", {0, 0, 0}, kNaN, "bot", kInvalid},
        {"empty text", {0, 0, 0}, 0, "", kInvalid},
    };
    std::uint64_t failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entities::EntityToken slot;
        std::string error;
        // A label is put into the slot first, so that the failing call has something to remove:
        // bad input does not keep the old label.
        ASSERT_TRUE(scene_->CreateBotDebugLabel({0, 0, 0}, 0, "old", slot, error));
        EXPECT_FALSE(scene_->CreateBotDebugLabel(c.position, c.yaw, c.text, slot, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(scene_->LastError(), c.error);
        EXPECT_TRUE(slot.Empty());
        EXPECT_TRUE(LiveOf("point_worldtext").empty());
        EXPECT_EQ(scene_->LiveLabels(), 0U);
        // The counter runs on over the cases, so it is compared with a running total.
        EXPECT_EQ(scene_->Counters().labelFailures, ++failures);
    }
    EndMap();
    entities::EntityToken slot;
    std::string error;
    // All arguments are valid here, so it is the missing map that refuses the label.
    EXPECT_FALSE(scene_->CreateBotDebugLabel({0, 0, 0}, 0, "bot", slot, error));
    EXPECT_EQ(error, kLabelNotReady);
}

TEST_F(PreAimSceneSimTest, ALabelOfAnEndedMapIsOnlyEmptiedFromItsSlot) {
    entities::EntityToken slot;
    std::string error;
    ASSERT_TRUE(scene_->CreateBotDebugLabel({0, 0, 0}, 0, "bot", slot, error));
    EndMap();
    // The token now refers to an entity of the old map, and removing it must not reach into the
    // new one.
    StartMap("de_inferno");
    EXPECT_EQ(scene_->RemoveBotDebugLabel(slot), 1U);
    EXPECT_TRUE(slot.Empty());
    // The label went away with its map, so emptying the slot does not count as a removal.
    EXPECT_EQ(scene_->Counters().labelsRemoved, 0U);
}

// ---- The structural clean-up ----

class PreAimCleanupSimTest : public PreAimSceneSimTest {
  protected:
    // "designer target x y z" of a collected entity, as the map table spawned it.
    std::string Describe(entities::EntityHandle handle) {
        // The spawn record and the entity are looked up separately, and both are needed. If either
        // is missing, the text "gone" makes the comparison with the expected rows fail.
        const auto* state = engine_->EntityLifecycle().State(handle);
        const void* entity = engine_->Entities().Find(handle);
        if (state == nullptr || entity == nullptr) {
            return "gone";
        }
        const auto* instance = static_cast<const sdk::EntityInstance*>(entity);
        // A null name and an empty one both become "-", which is how the rows below show an entity
        // without a target name.
        const char* target = instance->identity->targetName;
        char origin[96];
        // Nine significant digits are enough to tell any two floats apart, so a value such as
        // -269.847473 identifies its entity.
        std::snprintf(origin, sizeof(origin), "%.9g %.9g %.9g",
                      static_cast<double>(state->origin[0]), static_cast<double>(state->origin[1]),
                      static_cast<double>(state->origin[2]));
        // The parentheses are needed, because + binds more tightly than the conditional operator.
        return state->designer + " " + (target != nullptr && target[0] != '\0' ? target : "-") +
               " " + origin;
    }

    std::vector<std::string> Collect(std::string_view map, bool expect_ok = true) {
        // Starts with a made-up handle. CollectMapStructuralCleanup has to clear the vector first,
        // also when it fails, or this entry would turn up in the result.
        std::vector<entities::EntityHandle> out = {0x1234};
        std::string error;
        EXPECT_EQ(scene_->CollectMapStructuralCleanup(map, out, error), expect_ok) << error;
        std::vector<std::string> described;
        // Keeps the order of the handles, so the comparisons check the sequence of the collection
        // as well as its content.
        for (const entities::EntityHandle handle : out) {
            described.push_back(Describe(handle));
        }
        return described;
    }

    // Matches by target name come first, with or without the leading [PR#] and in upper or lower
    // case. The last row has no name and is found by its place alone: -1917 is 2 units from -1919.
    const std::vector<std::string> mirage_ = {
        "prop_dynamic [PR#]prop.breakable.01 -1200 300 -160",
        "prop_dynamic prop.breakable.01 -1919 -269.847473 -72",
        "prop_dynamic prop.breakable.01.brush -1210 300 -160",
        "prop_dynamic PROP.BREAKABLE.02 -1220 300 -160",
        "prop_dynamic [PR#]prop.breakable.02.brush -1230 300 -160",
        "prop_dynamic shutter.l.remainder -1240 300 -160",
        "prop_dynamic [PR#]Shutter.R.Remainder -1250 300 -160",
        // The origin pass: exactly 2 units off on x is inside; the entity on the point itself
        // came by name already.
        "prop_dynamic - -1917 -269.847473 -72",
    };
    // Four entities matched by target name come first, then the unnamed ones found by their
    // origin: four doors, two props and six clips. The order is part of the expectation.
    const std::vector<std::string> nuke_ = {
        "prop_dynamic [PR#]nuke_vent 100 100 -400",
        "prop_dynamic BUTTON_1 110 100 -400",
        "prop_door_rotating door_01 120 100 -400",
        "prop_door_rotating [PR#]door_02 130 100 -400",
        "prop_door_rotating - 1049 -920 -768",
        "prop_door_rotating - 1047 -1040 -768",
        "prop_door_rotating - 305.192474 -1350.3822 -767.98999",
        "prop_door_rotating - 257 -1312 -416",
        "prop_dynamic - 1116 -1354 -637.25",
        "prop_dynamic - 654 -1613 -637.25",
        "func_clip_vphysics - 640 -400 -706",
        "func_clip_vphysics - 640 -1176 -762.4375",
        "func_clip_vphysics - 576 -1200 -773",
        "func_clip_vphysics - -1158 -1213.5 -392.650482",
        "func_clip_vphysics - -952 -1222 -392.5",
        "func_clip_vphysics - -1210 -1214 -392.5",
    };
};

TEST_F(PreAimCleanupSimTest, MirageCollectsItsTargetNamesAndOriginRuleOnceEach) {
    StartMap("de_mirage");
    // The entity at -1919 fits both a name and the origin rule. It is listed once, where the name
    // pass found it.
    EXPECT_EQ(Collect("de_mirage"), mirage_);
    EXPECT_EQ(scene_->Counters().cleanupCalls, 1U);
    EXPECT_EQ(scene_->LastError(), "");
}

TEST_F(PreAimCleanupSimTest, NukeCollectsItsTargetNamesThenDoorsPropsAndClips) {
    StartMap("de_nuke");
    // Starts with the named entities although two of them are doors: the name pass takes all
    // classes before the origin rules run.
    EXPECT_EQ(Collect("de_nuke"), nuke_);
}

TEST_F(PreAimCleanupSimTest, TheMapsBaseNameChoosesTheRules) {
    struct Case {
        const char* running;
        const char* asked;
        bool mirage;
        bool nuke;
    };
    // Both kinds of slash end a directory, the .bsp ending and the case are ignored, and the "de_"
    // may be left out. The rest has to match in full, so de_mirage_ce gets no rules. A trailing
    // slash leaves no base name, and nothing is collected.
    const Case cases[] = {
        {"de_nuke", "maps/de_nuke.bsp", false, true},
        {"de_nuke", "C:\\game\\csgo\\maps\\nuke.BSP", false, true},
        {"de_nuke", "NUKE", false, true},
        {"de_mirage", "MIRAGE", true, false},
        {"de_mirage", "De_Mirage.bsp", true, false},
        {"de_mirage", "de_mirage_ce", false, false},
        {"de_nuke", "de_dust2", false, false},
        {"de_nuke", "maps/de_nuke.bsp/", false, false},
        {"de_dust2", "de_dust2", false, false},
        {"de_dust2", "de_nuke", false, false},  // the rules find nothing there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.running) + " asked as " + c.asked);
        StartMap(c.running);
        // A map without rules expects an empty list and still a successful call, since Collect
        // asks for success unless told otherwise.
        const std::vector<std::string> expected =
            c.mirage ? mirage_ : (c.nuke ? nuke_ : std::vector<std::string>{});
        EXPECT_EQ(Collect(c.asked), expected);
    }
}

TEST_F(PreAimCleanupSimTest, WithoutTheOriginFieldsNukeFailsAndMirageKeepsItsTargetNames) {
    SimEngineOptions options;
    // The origin field is the only thing missing, so matching by target name could still work.
    ASSERT_TRUE(options.schema.RemoveField("CGameSceneNode", "m_vecAbsOrigin"));
    Start(std::move(options), "de_nuke");
    ASSERT_FALSE(scene_->MapEntityFieldsResolved());
    // Nuke fails as a whole: its four named entities are not returned either, so a caller never
    // gets half of the list.
    EXPECT_TRUE(Collect("de_nuke", false).empty());
    EXPECT_EQ(scene_->LastError(),
              "Prefire nuke structural cleanup requires map entity origin Schema fields.");
    EXPECT_EQ(scene_->Counters().cleanupFailures, 1U);

    StartMap("de_mirage");
    // All rows but the last, which is the one that only the origin rule can find. The missing
    // fields make Mirage's list shorter, but the call succeeds.
    std::vector<std::string> names(mirage_.begin(), mirage_.end() - 1);
    EXPECT_EQ(Collect("de_mirage"), names);
    // The failed call for Nuke is counted as a call too, next to its entry in cleanupFailures.
    EXPECT_EQ(scene_->Counters().cleanupCalls, 2U);
    EXPECT_EQ(scene_->Counters().cleanupFailures, 1U);
}

TEST_F(PreAimCleanupSimTest, TheCleanupNeedsALiveMapAndABinding) {
    StartMap("de_nuke");
    // The map ends before the collection, so the scene is bound but has no entities to search.
    EndMap();
    EXPECT_TRUE(Collect("de_nuke", false).empty());
    EXPECT_EQ(scene_->LastError(), kCleanupNotReady);

    StartMap("de_nuke");
    // This time a map is running and the scene has never been bound, so the same sentence has to
    // come from the other cause.
    PreAimSceneEntities unbound{kOwnerPrefix};
    std::vector<entities::EntityHandle> out;
    std::string error;
    EXPECT_FALSE(unbound.CollectMapStructuralCleanup("de_nuke", out, error));
    EXPECT_EQ(error, kCleanupNotReady);
    // The readiness check comes before the handle is looked at: the answer is the not-ready
    // sentence and not the one for a stale handle.
    EXPECT_FALSE(unbound.RemoveMapEntity(1, error));
    EXPECT_EQ(error, kCleanupNotReady);
    EXPECT_EQ(unbound.Counters().mapEntityRemovalsFailed, 1U);
}

TEST_F(PreAimCleanupSimTest, RemoveMapEntityRemovesACollectedEntityAtOnce) {
    StartMap("de_mirage");
    std::vector<entities::EntityHandle> out;
    std::string error;
    ASSERT_TRUE(scene_->CollectMapStructuralCleanup("de_mirage", out, error));
    ASSERT_FALSE(out.empty());
    for (const entities::EntityHandle handle : out) {
        // Each handle is used once. The entity has to be gone right after the call, with no
        // Frame() in between.
        EXPECT_TRUE(scene_->RemoveMapEntity(handle, error)) << error;
        EXPECT_FALSE(Live(handle));
    }
    EXPECT_EQ(scene_->Counters().mapEntityRemovalsDone, out.size());

    // Removed already: the handle is stale.
    EXPECT_FALSE(scene_->RemoveMapEntity(out.front(), error));
    // The handle no longer leads to an entity, so the removal is refused and not taken as done.
    EXPECT_EQ(error, "Entity removal rejected a stale entity handle.");
    EXPECT_EQ(scene_->LastError(), error);
    // Refused removals are counted as requested too, so requested is always the sum of done and
    // failed here.
    EXPECT_EQ(scene_->Counters().mapEntityRemovalsRequested, out.size() + 1);
    EXPECT_EQ(scene_->Counters().mapEntityRemovalsFailed, 1U);
    // Nothing of the table is left to collect.
    EXPECT_TRUE(Collect("de_mirage").empty());
}

}  // namespace
}  // namespace vorelix::training
