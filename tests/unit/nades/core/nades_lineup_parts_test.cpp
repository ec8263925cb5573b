// The lineup tools before their behaviour exists: built in their folder's order on a context
// with the module as their host, each answers nothing found, nothing armed and nothing done,
// and so do the module's calls into them; the entity sets they share hold their tables and
// counters as constructed.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "nades/core/lineup/boundary_capture.h"
#include "nades/core/lineup/command_walls.h"
#include "nades/core/lineup/coordinate_capture.h"
#include "nades/core/lineup/grenade_practice_tools.h"
#include "nades/core/lineup/manual_nades_bots.h"
#include "nades/core/lineup/nades_spawn_points.h"
#include "nades/core/lineup/pro_favorites.h"
#include "nades/core/lineup/projectile_flight_tracker.h"
#include "nades/core/lineup/projectile_follow.h"
#include "nades/core/lineup/trigger_touch_router.h"
#include "nades/core/nades_module.h"
#include "nades/tools/nades_marker_set.h"
#include "nades/tools/projectile_schema_fields.h"
#include "nades/tools/spawn_marker_set.h"
#include "runtime/module_resource_scope.h"
#include "training/services/pre_aim_scene_entities.h"
#include "training/services/training_bot_provisioning_service.h"
#include "unit/training_module_fixture.h"

namespace vorelix::nades {
namespace {

// Both constants carry 3 and 41, so calls that take a reference and calls that take an identity
// name the same player. No test here joins that player to the runtime.
constexpr players::PlayerRef kPlayer{3, 41};
constexpr players::PlayerIdentity kIdentity{3, 7, 41};

// C++ builds the members in declaration order and destroys them in reverse, and the later ones
// receive the earlier ones in their constructors. Moving a tool above something it takes would
// hand it an object that is not yet built. GoogleTest makes a new fixture for each test, so
// nothing carries over from one test to the next.
class NadesLineupPartsTest : public ::testing::Test {
  protected:
    testing::TrainingModuleRuntime runtime_;
    NadesModule module_{runtime_.mainScheduler, runtime_.tickScheduler, runtime_.hookRegistry};
    runtime::ModuleResourceScope scope_{runtime_.mainScheduler, runtime_.tickScheduler,
                                        runtime_.hookRegistry, "test.nades-lineup"};
    NadesModuleContext ctx_{scope_};
    // One set of handles goes to the flight tracker, the follow, the spawn points and the touch
    // router, so a single check on it covers whatever those four might have scheduled through it.
    NadesScheduledHandles handles_;
    NadesSpawnStore spawnStore_;
    // The walls, the manual bots and the router take this same marker set. It is not the one the
    // module returns from MarkerSet(), since the module is built earlier and never receives it.
    NadesMarkerSet markers_;
    SpawnMarkerSet spawnMarkers_;
    ProjectileSchemaFields fields_;
    training::TrainingBotProvisioningService bots_;
    // Must stay above the follow and the practice tools, which both take it.
    ProjectileFlightTracker flights_{ctx_, module_, fields_, handles_};
    ProjectileFollow follow_{ctx_, module_, fields_, handles_, flights_};
    GrenadePracticeTools practice_{ctx_, module_, flights_};
    // Taken by both the boundary capture and the walls, and the walls also take the capture
    // itself, which fixes the order of these three.
    training::PreAimSceneEntities guides_{"test.nades-lineup"};
    BoundaryCapture captures_{ctx_, module_, guides_};
    CommandWalls walls_{ctx_, module_, markers_, captures_, guides_};
    ManualNadesBots manualBots_{ctx_, module_, markers_, bots_};
    NadesSpawnPoints spawns_{ctx_, module_, spawnMarkers_, spawnStore_, handles_};
    TriggerTouchRouter router_{ctx_, module_, markers_, spawnMarkers_, handles_, spawns_};
    CoordinateCapture capture_{ctx_, module_, fields_};
    ProFavorites favorites_{ctx_, module_};
};

TEST_F(NadesLineupPartsTest, EveryRequestAnswersNothingFoundAndLeavesNoErrorBehind) {
    struct Case {
        std::string_view name;
        std::function<bool(std::string& error)> call;  // true when anything was done or found
    };
    // Each row reduces a different kind of answer to one bool: an optional by has_value(), a count
    // by != 0, a pointer by != nullptr. The lambdas capture by reference, which is fine because
    // the table does not outlive the test body.
    const std::vector<Case> cases = {
        {"follow a projectile",
         [&](std::string&) { return follow_.FollowProjectile(kIdentity, "hold-delay"); }},
        {"hold elapsed", [&](std::string&) { return follow_.IsProjectileFollowHoldElapsed(); }},
        {"newest projectile",
         [&](std::string&) {
             return flights_.FindNewestThrownProjectile(kIdentity, "smokegrenade").has_value();
         }},
        {"smoke entities removed",
         [&](std::string&) { return practice_.RemoveSmokeEffectEntities() != 0; }},
        {"boundary nudge taken",
         [&](std::string&) {
             return captures_.NudgeBoundaryPoint(kPlayer, 'x', 1.0F, std::nullopt);
         }},
        {"guide nudge taken",
         [&](std::string&) { return captures_.NudgeGuidePoint(kPlayer, 'z', -1.0F, 2); }},
        {"wall nudge taken",
         [&](std::string&) { return walls_.HandleWallNudge(kPlayer, 'a', 5.0F); }},
        {"manual bot placed",
         [&](std::string& e) { return manualBots_.PlaceManualBot(kPlayer, {}, true, e); }},
        {"manual bot found",
         [&](std::string&) { return manualBots_.FindManualBot(kPlayer) != nullptr; }},
        {"spawn teleport",
         [&](std::string& e) {
             return spawns_.TeleportToSpawnPoint(kPlayer, "use-teleport-spawn", e);
         }},
    };
    for (const Case& c : cases) {
        // A new string for each row keeps one row's message from failing the next. The check on it
        // carries weight only for placing a bot and for the spawn teleport, the two rows that pass
        // it on.
        std::string error;
        EXPECT_FALSE(c.call(error)) << c.name;
        EXPECT_EQ(error, "") << c.name;
    }
    // The angles come back without a success flag, so zeros are the only sign that nothing was
    // read. The parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(follow_.ReadPlayerViewAngles(kPlayer), (std::array<float, 3>{0.0F, 0.0F, 0.0F}));
}

TEST_F(NadesLineupPartsTest, TheToolsHoldNoStateWhateverTheyAreAsked) {
    // All requests run before the first check, so state that a later call sets in an earlier tool
    // is caught as well.
    flights_.OnGrenadeThrown(kPlayer, "smokegrenade");
    flights_.BeginProjectileFlightStats(kPlayer, "smokegrenade");
    practice_.RecordLastThrowPose(kPlayer, "smokegrenade");
    captures_.StartBoundaryCapture(kPlayer);
    captures_.StartGuideLineCapture(kPlayer);
    walls_.HandleWallMark(kPlayer, 1, true);
    manualBots_.AddManualNadesBot(kPlayer, 3);
    spawns_.LoadSpawnPoints("player-ready");
    // A config the capture cannot read leaves it off.
    capture_.HandleCoordinateCaptureConfig(R"({"enabled":true,"generation":1.5})");
    favorites_.ToggleFavorite(kPlayer, true);

    EXPECT_FALSE(flights_.LastThrownProjectile().has_value());
    EXPECT_FALSE(flights_.FlightStats().has_value());
    EXPECT_FALSE(follow_.HoldActive());
    EXPECT_FALSE(follow_.Follow().has_value());
    EXPECT_FALSE(practice_.LastPose().has_value());
    EXPECT_FALSE(captures_.Boundary().active);
    EXPECT_FALSE(captures_.GuideLine().active);
    EXPECT_FALSE(walls_.EditState().active);
    EXPECT_EQ(walls_.WallEntityCount(), 0U);
    EXPECT_FALSE(manualBots_.HasManualBotWork());
    EXPECT_TRUE(spawns_.SpawnPoints().empty());
    // The config asked for enabled true, so false here shows that it was refused as a whole:
    // applying the readable key and skipping the fractional generation would fail this line.
    EXPECT_FALSE(capture_.Enabled());
    EXPECT_FALSE(capture_.IsCaptureArmed());
    EXPECT_FALSE(favorites_.PendingFavorite().has_value());
    // The router is not called directly in this test; these checks would show a side effect
    // reaching it from the other tools.
    EXPECT_TRUE(router_.OccupiedSpawns().empty());
    EXPECT_FALSE(router_.Highlight().active);
    EXPECT_TRUE(handles_.AllZero());
}

TEST_F(NadesLineupPartsTest, TheModuleForwardsItsHostAnswersToTheParts) {
    EXPECT_FALSE(module_.FollowProjectile(kIdentity, "projectile-captured"));
    EXPECT_FALSE(module_.IsProjectileFollowHoldElapsed());
    EXPECT_FALSE(module_.IsCaptureArmed());
    // These three calls return nothing to check, so their effect is looked for in the module's
    // marker set below.
    module_.StopProjectileFollow("key-release");
    module_.ResetCoordinateCapture(true);
    module_.MarkClusterTouched(4);
    EXPECT_EQ(module_.MarkerSet().Stats().entitiesHeld, 0U);
    EXPECT_EQ(module_.MarkerSet().LastError(), "");
}

TEST(ProjectileSchemaFieldsTest, EachEntryCarriesItsOwnIdAndStartsUnresolved) {
    ProjectileSchemaFields fields;
    const auto& entries = fields.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // An entry's position equals the numeric value of its id. The lookup by id further down
        // relies on this, so a new id has to be added at the same place in the enum and in the
        // table.
        EXPECT_EQ(static_cast<std::size_t>(entries[i].id), i);
        // Nothing reads m_bIsLive: it alone may be missing.
        EXPECT_EQ(entries[i].required, entries[i].id != ProjectileSchemaFieldId::kIsLive) << i;
        EXPECT_FALSE(entries[i].binding.resolved) << i;
        // Unresolved is -1 rather than 0, because 0 is a possible offset.
        EXPECT_EQ(entries[i].binding.offset, -1) << i;
        EXPECT_EQ(entries[i].binding.size, 0U) << i;
    }
    struct Row {
        ProjectileSchemaFieldId id;
        std::string_view className;
        std::string_view fieldName;
        std::size_t size;
    };
    const Row rows[] = {
        {ProjectileSchemaFieldId::kBodyComponent, "CBaseEntity", "m_CBodyComponent", 8},
        {ProjectileSchemaFieldId::kAbsOrigin, "CGameSceneNode", "m_vecAbsOrigin", 12},
        {ProjectileSchemaFieldId::kOriginalThrower, "CBaseGrenade", "m_hOriginalThrower", 4},
        {ProjectileSchemaFieldId::kIsLive, "CBaseGrenade", "m_bIsLive", 1},
        {ProjectileSchemaFieldId::kMolotovDetonated, "CMolotovProjectile", "m_bDetonated", 1},
        {ProjectileSchemaFieldId::kCameraTargetFov, "CPointCamera", "m_TargetFOV", 4},
        {ProjectileSchemaFieldId::kCameraIsOn, "CPointCamera", "m_bIsOn", 1},
    };
    // Each row finds its entry through its id, so the rows may stand in any order and need not
    // cover the whole table.
    for (const Row& row : rows) {
        const ProjectileSchemaField& entry = entries[static_cast<std::size_t>(row.id)];
        EXPECT_EQ(entry.className, row.className) << row.fieldName;
        EXPECT_EQ(entry.fieldName, row.fieldName);
        EXPECT_EQ(entry.expectedSize, row.size) << row.fieldName;
    }

    // Starting from a non-empty text shows that Resolve replaces the message instead of leaving or
    // extending it.
    std::string error = "stale";
    EXPECT_FALSE(fields.Resolve(nullptr, error));
    EXPECT_EQ(error, "Nades projectile SchemaSystem has no Server type scope.");
    // Prepare takes no error argument; its message is kept in the object and read through
    // ErrorText().
    EXPECT_FALSE(fields.Prepare(nullptr));
    EXPECT_EQ(fields.ErrorText(), "Nades projectile SchemaSystem is unavailable.");
    EXPECT_FALSE(fields.Ready());
    // 5 and 6 differ from each other and from -1, so the checks below prove that a failed read
    // overwrites both outputs instead of leaving old values for the caller.
    std::int32_t thrower = 5;
    std::int32_t original = 6;
    int entity = 0;
    EXPECT_FALSE(fields.ReadThrowers(&entity, thrower, original, error));
    EXPECT_EQ(thrower, -1);
    EXPECT_EQ(original, -1);
}

TEST(NadesMarkerSetTest, ARegistrationFailureCountsUntilTheReset) {
    NadesMarkerSet set;
    // Two failures with different texts: the counter adds up to 2, while only the latest text is
    // kept.
    set.CountResourceRegistrationFailure("models missing");
    set.CountResourceRegistrationFailure("models missing again");
    EXPECT_EQ(set.Stats().failures, 2U);
    EXPECT_EQ(set.LastError(), "models missing again");
    // Clear leaves the failure count at 2; only Reset brings it back to 0 and empties the text.
    set.Clear();
    EXPECT_EQ(set.Stats().failures, 2U);
    set.Reset();
    EXPECT_EQ(set.Stats().failures, 0U);
    EXPECT_EQ(set.LastError(), "");
    EXPECT_FALSE(set.Prepared());
}

// Prepared means that resolving was attempted, not that it succeeded: with four null arguments the
// set is prepared while both schemas stay unready. Callers need the two ready checks before
// relying on fields.
TEST(SpawnMarkerSetTest, ResolvingPreparesTheSetWithNoFieldReadyAndTheResetUndoesIt) {
    SpawnMarkerSet set;
    set.ResolveSchema(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(set.Prepared());
    EXPECT_FALSE(set.MarkerSchemaReady());
    EXPECT_FALSE(set.TriggerSchemaReady());
    std::string error;
    // Two default points make the request non-empty, so the refusal cannot be put down to an empty
    // list.
    const std::vector<NadesSpawnPoint> points(2);
    EXPECT_FALSE(set.CreateMarkers(points, "de_dust2", 1, error));
    // A refused creation leaves no partial markers behind, and so no active one to find.
    EXPECT_TRUE(set.Markers().empty());
    EXPECT_EQ(set.FindActiveMarker(), nullptr);
    set.Reset();
    EXPECT_FALSE(set.Prepared());
}

}  // namespace
}  // namespace vorelix::nades
