// The shared training services' own state: the Schema tables as built, the reset rules of the
// environment, AI profile, glow and boundary services, the glow's refusals before it is ready,
// and what an unprepared service reports.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "engine/entities/entity_system.h"
#include "engine/server/engine_service.h"
#include "entities/collision_rules_service.h"
#include "entities/entity_input_service.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/entity_token.h"
#include "players/player_service.h"
#include "runtime/training_developer_diagnostics.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_bot_glow_service.h"
#include "training/services/training_boundary_service.h"
#include "training/services/training_environment_service.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::training {
namespace {

// These tests build the services bare, on an engine that is not ready or without a schema system,
// and read back their tables, counters and last errors. This helper holds the rule for a fresh
// table: each row's index equals its position, and an unresolved binding has offset -1. Later
// tests follow a failure through a service: Prepare or Apply stores a sentence, the accessors
// report it, and Reset clears it along with the bound pointers. The glow keeps two things apart:
// being prepared, which needs only a Prepare call, and being ready, which also needs its fields
// resolved.
void ExpectUnresolvedInOrder(std::span<const TrainingSchemaField> fields, const char* table) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].row.index, i) << table;
        EXPECT_FALSE(fields[i].binding.resolved) << table << " row " << i;
        EXPECT_EQ(fields[i].binding.offset, -1) << table << " row " << i;
        EXPECT_FALSE(fields[i].row.className.empty()) << table << " row " << i;
        EXPECT_GT(fields[i].row.size, 0U) << table << " row " << i;
    }
}

TEST(TrainingSchemaTables, AreBuiltWithTheirRowsInIndexOrderAndUnresolved) {
    const TrainingBotGlowService glow;
    const TrainingBoundaryService boundary;
    // The sizes are asserted first because the rows below index the tables directly, up to 15, 13
    // and 18.
    ASSERT_EQ(glow.Fields().size(), 16U);
    ASSERT_EQ(boundary.BeamFields().size(), 14U);
    ASSERT_EQ(boundary.BlockerFields().size(), 19U);
    ExpectUnresolvedInOrder(glow.Fields(), "glow");
    ExpectUnresolvedInOrder(boundary.BeamFields(), "beam");
    ExpectUnresolvedInOrder(boundary.BlockerFields(), "blocker");

    // The rows where a shifted table would show: each table's ends and its class changes.
    struct Row {
        const char* table;
        // Refers into the tables of the two services above, which have to outlive the rows.
        const TrainingSchemaField& field;
        std::string_view className;
        std::string_view fieldName;
        std::uint64_t size;
    };
    // The helper checks that indices match positions, but not which field stands at each one.
    // These rows pin that: a field added or removed in the middle would move every later name.
    const Row rows[] = {
        {"glow", glow.Fields()[0], "CBaseEntity", "m_CBodyComponent", 8},
        {"glow", glow.Fields()[1], "CBodyComponentSkeletonInstance", "m_skeletonInstance", 1120},
        {"glow", glow.Fields()[2], "CSkeletonInstance", "m_modelState", 656},
        {"glow", glow.Fields()[7], "CBaseModelEntity", "m_Glow", 88},
        {"glow", glow.Fields()[15], "CGlowProperty", "m_bGlowing", 1},
        {"beam", boundary.BeamFields()[0], "CBeam", "m_flFrameRate", 4},
        {"beam", boundary.BeamFields()[11], "CBeam", "m_vecEndPos", 12},
        {"beam", boundary.BeamFields()[13], "CBaseModelEntity", "m_nRenderMode", 1},
        {"blocker", boundary.BlockerFields()[2], "CBaseModelEntity", "m_Collision", 184},
        {"blocker", boundary.BlockerFields()[13], "CCollisionProperty", "m_collisionAttribute", 48},
        {"blocker", boundary.BlockerFields()[14], "VPhysicsCollisionAttribute_t", "m_nInteractsAs",
         8},
        {"blocker", boundary.BlockerFields()[18], "VPhysicsCollisionAttribute_t",
         "m_nCollisionFunctionMask", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.table) + " " + std::string(row.fieldName));
        EXPECT_EQ(row.field.row.className, row.className);
        EXPECT_EQ(row.field.row.fieldName, row.fieldName);
        EXPECT_EQ(row.field.row.size, row.size);
    }
}

TEST(TrainingEngineBoundServices, ResetClearsTheEngineBindingAndEveryCounter) {
    // An engine that is bound but not ready: every apply fails and is counted. The owner texts
    // a successful apply leaves are reset on the simulated server (services/sim).
    runtime::testing::LogCapture log;
    // Declared before the services that keep its address, so it is destroyed after them.
    engine::EngineService engine;
    TrainingEnvironmentService environment;
    TrainingBotAiProfileService profile;
    environment.BindEngine(engine);
    profile.BindEngine(engine);
    std::string error;
    EXPECT_FALSE(environment.ApplyBotPreset("business.preaim", "prefire environment", error));
    EXPECT_FALSE(profile.Apply("business.sniper", "bt/sniper_training.kv3", "start", error));
    EXPECT_FALSE(profile.Clear("business.sniper", "stop"));
    EXPECT_EQ(environment.Engine(), &engine);
    // One refused preset gives {1, 1, 0, 0, 0}; one refused apply and one refused clear together
    // give {1, 1, 1, 1}. Having non-zero counts here is what makes the zeros after Reset mean
    // something.
    EXPECT_EQ(environment.Counters(), (std::array<std::uint64_t, 5>{1, 1, 0, 0, 0}));
    EXPECT_EQ(profile.Counters(), (std::array<std::uint64_t, 4>{1, 1, 1, 1}));

    environment.Reset();
    profile.Reset();
    // Reset drops the engine as well, so a service has to be bound again before it can reach one.
    EXPECT_EQ(environment.Engine(), nullptr);
    EXPECT_EQ(profile.Engine(), nullptr);
    EXPECT_TRUE(environment.LastOwner().empty());
    EXPECT_TRUE(environment.LastReason().empty());
    EXPECT_TRUE(profile.Owner().empty());
    EXPECT_TRUE(profile.TreePath().empty());
    EXPECT_EQ(environment.Counters(), (std::array<std::uint64_t, 5>{}));
    EXPECT_EQ(profile.Counters(), (std::array<std::uint64_t, 4>{}));
}

TEST(TrainingBotGlowService, AnUnpreparedServiceRefusesEveryApplyAndHoldsNoEntry) {
    TrainingBotGlowService glow;
    const players::PlayerRef bot{3, 1001};
    struct Case {
        const char* what;
        std::string_view owner;
        players::PlayerRef bot;
        std::string_view error;
    };
    // The owner is checked before readiness, readiness before the bot.
    const Case cases[] = {
        {"no owner", "", bot, "Training Bot glow owner is empty."},
        {"not ready", "business.preaim.bot_glow", bot, "Training Bot glow service is not ready."},
        {"no bot, not ready", "business.preaim.bot_glow", players::PlayerRef{},
         "Training Bot glow service is not ready."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last error of the case before stays out of it: a not-ready call starts from none.
        glow.Reset();
        // The stale text shows that a refusal overwrites whatever the caller's string held.
        std::string error = "stale";
        TrainingBotGlowRequest request;
        request.ownerName = c.owner;
        EXPECT_FALSE(glow.Apply(c.bot, request, error));
        EXPECT_EQ(error, c.error);
        // The refusal is kept in the service as well as handed to the caller.
        EXPECT_EQ(glow.LastError(), c.error);
    }
    // A refused Apply leaves no entry behind, not even for the case with a valid owner and bot.
    EXPECT_TRUE(glow.Entries().empty());
    EXPECT_EQ(glow.CountOwnerGlows("business.preaim.bot_glow"), 0U);
    // -1 is the answer for a pair of owner and bot that has no entry.
    EXPECT_EQ(glow.FindEntry("business.preaim.bot_glow", bot), -1);
    // With no entries, index 0 is already out of range. This call and the next have nothing to
    // remove and only need to return.
    glow.RemoveAt(0);
    glow.ClearOwner("business.preaim.bot_glow");
    EXPECT_FALSE(glow.IsPrepared());
    EXPECT_FALSE(glow.IsReady());
}

TEST(TrainingSchemaServices, WithoutASchemaSystemPrepareLeavesTheStatusUnavailableAndLogsTheGlow) {
    // The services handed to Prepare are declared before the glow and boundary services that keep
    // their addresses, so they are destroyed after them.
    players::PlayerService players;
    engine::EngineService engine;
    entities::EntityLifecycleService lifecycle;
    entities::EntitySystem entitySystem;
    entities::EntityInputService input;
    entities::CollisionRulesService collision;
    entities::EntityTeleportService teleport;
    TrainingDeveloperDiagnostics diagnostics;
    TrainingBotGlowService glow;
    TrainingBoundaryService boundary;
    runtime::testing::LogCapture log;

    // The null argument is the schema system; everything else is supplied, so the missing schema
    // is the only reason for the failures below.
    glow.Prepare(nullptr, lifecycle, entitySystem, input, players);
    boundary.Prepare(nullptr, players, engine, lifecycle, entitySystem, collision, teleport, 77,
                     diagnostics);

    // Prepared but not ready: the glow has its services and no resolved fields.
    EXPECT_TRUE(glow.IsPrepared());
    EXPECT_FALSE(glow.FieldsResolved());
    EXPECT_FALSE(glow.IsReady());
    EXPECT_EQ(glow.LastError(), "Training Bot glow Schema fields are unavailable.");
    EXPECT_EQ(glow.Players(), &players);
    EXPECT_TRUE(boundary.IsPrepared());
    EXPECT_FALSE(boundary.BeamFieldsReady());
    // The boundary service reports its failure only through LastError; the one line captured below
    // comes from the glow.
    EXPECT_EQ(boundary.LastError(), "Training boundary SchemaSystem is unavailable.");
    // The 77 passed to Prepare comes back unchanged, and Reset returns it to 0.
    EXPECT_EQ(boundary.GameThread(), 77U);
    EXPECT_EQ(boundary.Diagnostics(), &diagnostics);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"[VORELIX] training Bot glow warning event=schema-failed "
                                        "detail=Training Bot glow Schema fields are unavailable. "
                                        "activeGlows=0\n"}));
    // Every Apply fails with the resolution's sentence until the next Prepare, and prints
    // nothing more.
    std::string error;
    TrainingBotGlowRequest request;
    request.ownerName = "business.preaim.bot_glow";
    EXPECT_FALSE(glow.Apply(players::PlayerRef{2, 1001}, request, error));
    EXPECT_EQ(error, "Training Bot glow Schema fields are unavailable.");
    // Still the single line from Prepare, so repeated attempts cannot flood the log.
    EXPECT_EQ(log.lines().size(), 1U);
    // An empty owner's refusal in between does not become the answer.
    EXPECT_FALSE(glow.Apply(players::PlayerRef{2, 1001}, TrainingBotGlowRequest{}, error));
    EXPECT_EQ(error, "Training Bot glow owner is empty.");
    EXPECT_FALSE(glow.Apply(players::PlayerRef{2, 1001}, request, error));
    EXPECT_EQ(error, "Training Bot glow Schema fields are unavailable.");

    // Reset also forgets the stored sentence, so a later failure cannot be confused with this one.
    glow.Reset();
    boundary.Reset();
    EXPECT_TRUE(glow.LastError().empty());
    EXPECT_EQ(glow.Players(), nullptr);
    EXPECT_TRUE(boundary.LastError().empty());
    EXPECT_EQ(boundary.Engine(), nullptr);
    EXPECT_EQ(boundary.GameThread(), 0U);
}

}  // namespace
}  // namespace vorelix::training
