// The glow, beam and blocker Schema tables against the simulated server's Schema: every row
// resolves to the field's offset there, and a missing class, a missing field, a changed size or
// a missing type scope leaves the service unresolved with its sentence (the glow service, in its
// own words, also prints it).

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <utility>

#include "engine/entities/entity_system.h"
#include "engine/server/engine_interfaces.h"
#include "engine/server/engine_service.h"
#include "entities/collision_rules_service.h"
#include "entities/entity_input_service.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "runtime/training_developer_diagnostics.h"
#include "sim/engine/sim_engine.h"
#include "training/services/training_bot_glow_service.h"
#include "training/services/training_boundary_service.h"
#include "unit/runtime/log_capture.h"
#include "unit/sim_engine_interfaces.h"

namespace vorelix::training {
namespace {

// Prepares the glow and boundary services against a simulated engine whose Schema a test can edit
// first, then checks the offsets, resolved-row counts, error sentences and printed lines they end
// up with. A test calls Start, which builds the engine and binds its interfaces, and then
// PrepareBoth, which takes the Schema interface from that binding. The services are fixture
// members, so a test that repeats the pair prepares the same objects on top of the previous
// round's results.
class TrainingSchemaTablesSimTest : public ::testing::Test {
  protected:
    // Schema edits must be in the options before this call, because they are moved into the engine
    // here. A failed ASSERT returns from this helper only, so the failure is recorded but the
    // calling test carries on.
    void Start(sim::engine::SimEngineOptions options = {}) {
        // Destroys the old engine first; with the assignment alone, the new one would be
        // constructed while the old one was still alive.
        engine_.reset();
        engine_ = std::make_unique<sim::engine::SimEngine>(std::move(options));
        ASSERT_TRUE(vorelix::testing::BindSimEngineInterfaces(*engine_, interfaces_));
    }

    void PrepareBoth() {
        void* schema = interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem);
        ASSERT_NE(schema, nullptr);
        glow_.Prepare(schema, lifecycle_, entitySystem_, input_, players_);
        std::string error;
        // Runs before the boundary service is prepared because that service receives collision_.
        // On failure the ASSERT leaves the helper with the glow service prepared and the boundary
        // service untouched.
        ASSERT_TRUE(
            collision_.Prepare(interfaces_.ServerCodeAnchor(), os::CurrentThreadId(), error))
            << error;
        boundary_.Prepare(schema, players_, engineService_, lifecycle_, entitySystem_, collision_,
                          teleport_, os::CurrentThreadId(), diagnostics_);
    }

    // Every row resolved at the offset the simulated server lays its field at.
    void ExpectAtServerOffsets(std::span<const TrainingSchemaField> fields) {
        for (const TrainingSchemaField& field : fields) {
            SCOPED_TRACE(std::string(field.row.className) +
                         "::" + std::string(field.row.fieldName));
            // The lookup goes to the fixture's default table, not to the running engine, so this
            // helper only suits a server started with an unedited Schema.
            const sim::engine::SchemaFieldRow* row =
                table_.FindField(field.row.className, field.row.fieldName);
            // Stops before row->offset is read through a null pointer; the remaining rows of the
            // span then go unchecked.
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(field.binding.resolved);
            EXPECT_EQ(field.binding.offset, row->offset);
            // The bound size is compared with the size the row itself declares, while the offset
            // above is compared with the server's table.
            EXPECT_EQ(field.binding.size, field.row.size);
        }
    }

    // Declared first and therefore destroyed last, so the services below are gone before the
    // engine they were prepared against.
    std::unique_ptr<sim::engine::SimEngine> engine_;
    engine::EngineInterfaces interfaces_;
    sim::engine::SchemaTable table_ = sim::engine::SchemaTable::Default();
    players::PlayerService players_;
    engine::EngineService engineService_;
    entities::EntityLifecycleService lifecycle_;
    entities::EntitySystem entitySystem_;
    entities::EntityInputService input_;
    entities::CollisionRulesService collision_;
    entities::EntityTeleportService teleport_;
    TrainingDeveloperDiagnostics diagnostics_;
    TrainingBotGlowService glow_;
    TrainingBoundaryService boundary_;
};

TEST_F(TrainingSchemaTablesSimTest, EveryRowOfTheThreeTablesResolvesOnTheServer) {
    Start();
    // Capturing starts after Start, so the check for no printed lines covers PrepareBoth and not
    // the engine's own startup.
    runtime::testing::LogCapture log;
    PrepareBoth();
    EXPECT_TRUE(glow_.FieldsResolved());
    EXPECT_TRUE(boundary_.BeamFieldsReady());
    EXPECT_TRUE(boundary_.BlockerFieldsReady());
    EXPECT_TRUE(glow_.LastError().empty());
    EXPECT_TRUE(boundary_.LastError().empty());
    ExpectAtServerOffsets(glow_.Fields());
    ExpectAtServerOffsets(boundary_.BeamFields());
    ExpectAtServerOffsets(boundary_.BlockerFields());
    EXPECT_TRUE(log.lines().empty());

    // Reset leaves every row unresolved again.
    glow_.Reset();
    boundary_.Reset();
    // The spans still list their rows after Reset; only the resolved state is cleared, which is
    // why the count is taken over the same accessors as before.
    EXPECT_EQ(CountResolvedTrainingSchemaFields(glow_.Fields()), 0U);
    EXPECT_EQ(CountResolvedTrainingSchemaFields(boundary_.BeamFields()), 0U);
    EXPECT_EQ(CountResolvedTrainingSchemaFields(boundary_.BlockerFields()), 0U);
}

TEST_F(TrainingSchemaTablesSimTest, AServerWithoutARowLeavesItsServiceUnresolvedWithTheSentence) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing;
        // each one edits the options before the engine is built.
        void (*edit)(sim::engine::SimEngineOptions&);
        bool glowResolved;
        bool beamsReady;
        bool blockersReady;
        std::string error;  // of the service that failed
        // Rows still resolved after the failure, out of 16 for glow, 14 for beams and 19 for
        // blockers. Resizing m_nGlowRange alone leaves 8 of 16, so a failing row also keeps others
        // from resolving, whereas losing m_bGlowing leaves 15.
        std::size_t glowFields;
        std::size_t beamResolved;
        std::size_t blockerResolved;
    };
    // The glow cases leave the boundary tables complete at 14 and 19, as the two services resolve
    // independently. Inside the boundary service the beams come first: a bad CBeam row leaves 11
    // beam rows and 0 blocker rows, while a bad blocker row leaves all 14 beam rows and 18 blocker
    // rows.
    const Case cases[] = {
        {"no glow property class",
         [](sim::engine::SimEngineOptions& o) { o.schema.RemoveClass("CGlowProperty"); }, false,
         true, true, "Training Bot glow Schema class is missing: CGlowProperty", 8, 14, 19},
        {"no skeleton body component",
         [](sim::engine::SimEngineOptions& o) {
             o.schema.RemoveClass("CBodyComponentSkeletonInstance");
         },
         false, true, true,
         "Training Bot glow Schema class is missing: CBodyComponentSkeletonInstance", 1, 14, 19},
        {"no glowing flag",
         [](sim::engine::SimEngineOptions& o) {
             o.schema.RemoveField("CGlowProperty", "m_bGlowing");
         },
         false, true, true, "Training Bot glow Schema field is missing: CGlowProperty::m_bGlowing",
         15, 14, 19},
        {"a glow range of another size",
         [](sim::engine::SimEngineOptions& o) {
             o.schema.SetFieldSize("CGlowProperty", "m_nGlowRange", 8);
         },
         false, true, true,
         "Training Bot glow Schema field layout changed: CGlowProperty::m_nGlowRange", 8, 14, 19},
        {"a beam end position of another size",
         [](sim::engine::SimEngineOptions& o) {
             o.schema.SetFieldSize("CBeam", "m_vecEndPos", 16);
         },
         true, false, false,
         "Training boundary beam Schema field layout changed: CBeam::m_vecEndPos", 16, 11, 0},
        {"no collision function mask",
         [](sim::engine::SimEngineOptions& o) {
             o.schema.RemoveField("VPhysicsCollisionAttribute_t", "m_nCollisionFunctionMask");
         },
         true, true, false,
         "Training boundary blocker Schema field is missing: "
         "VPhysicsCollisionAttribute_t::m_nCollisionFunctionMask",
         16, 14, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::engine::SimEngineOptions options;
        c.edit(options);
        // Every round replaces the engine but keeps the services, so Prepare has to discard
        // earlier results: the beam case expects all 16 glow rows right after four rounds in which
        // glow failed.
        Start(std::move(options));
        runtime::testing::LogCapture log;
        PrepareBoth();
        EXPECT_EQ(glow_.FieldsResolved(), c.glowResolved);
        EXPECT_EQ(boundary_.BeamFieldsReady(), c.beamsReady);
        EXPECT_EQ(boundary_.BlockerFieldsReady(), c.blockersReady);
        // Each case breaks one service, so the glow flag is enough to tell whose sentence to
        // compare.
        const std::string& error = !c.glowResolved ? glow_.LastError() : boundary_.LastError();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(CountResolvedTrainingSchemaFields(glow_.Fields()), c.glowFields);
        EXPECT_EQ(CountResolvedTrainingSchemaFields(boundary_.BeamFields()), c.beamResolved);
        EXPECT_EQ(CountResolvedTrainingSchemaFields(boundary_.BlockerFields()), c.blockerResolved);
        // Only the glow service prints its failure.
        const std::vector<std::string> expected =
            !c.glowResolved
                ? std::vector<std::string>{"[VORELIX] training Bot glow warning "
                                           "event=schema-failed detail=" +
                                           c.error + " activeGlows=0\n"}
                : std::vector<std::string>{};
        // Comparing the whole list also proves that a boundary failure prints nothing and that a
        // glow failure prints exactly one line.
        EXPECT_EQ(log.lines(), expected);
    }
}

TEST_F(TrainingSchemaTablesSimTest, WithoutAServerTypeScopeTheGlowSaysSoInItsOwnWords) {
    sim::engine::SimEngineOptions options;
    // The Schema interface itself is still present, as PrepareBoth asserts; what is absent is the
    // server's type scope inside it.
    options.serverTypeScope = false;
    Start(std::move(options));
    runtime::testing::LogCapture log;
    PrepareBoth();
    EXPECT_FALSE(glow_.FieldsResolved());
    EXPECT_EQ(glow_.LastError(), "Training Bot glow SchemaSystem has no Server type scope.");
    EXPECT_FALSE(boundary_.BeamFieldsReady());
    // The boundary service reports the lost scope through its beam sentence, and the log check
    // below shows that it stays silent about it.
    EXPECT_EQ(boundary_.LastError(), "Training boundary beam Schema scope is unavailable.");
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"[VORELIX] training Bot glow warning event=schema-failed "
                                        "detail=Training Bot glow SchemaSystem has no Server type "
                                        "scope. activeGlows=0\n"}));
}

}  // namespace
}  // namespace vorelix::training
