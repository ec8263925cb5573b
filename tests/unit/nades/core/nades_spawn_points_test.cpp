// The spawn points and the trigger touches on the simulated server, the touches fired through
// the game's output function as a trigger fires them: the map's spawn points loaded with the
// session and dropped by its stop, the touch outputs subscribed also on a map without spawn
// data, the touches of the lineup spots and of the spawns with every kind of activator, the
// occupied spawns and the nearest one highlighted, the teleport to it and its refusals, and the
// spawn section of the status.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "content/content_key.h"
#include "engine/entities/entity_system.h"
#include "entities/entity_output_service.h"
#include "nades/core/lineup/nades_spawn_points.h"
#include "nades/core/lineup/trigger_touch_router.h"
#include "nades/tools/command_wall_config.h"
#include "nades/tools/spawn_marker_set.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "training/session/training_module.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

// Two CT spawns whose triggers overlap between x 7.6 and 32.4, and one T spawn far away.
constexpr std::string_view kSpawns = R"({"ctVisualZOffset": 0, "ct": [
    {"origin": "0 0 0", "angles": "0 90 0", "priority": 1},
    {"origin": "40 0 0", "angles": "0 180 0", "priority": 0}],
  "t": [{"origin": "2000 2000 0", "angles": "0 0 0", "priority": 0}]})";
constexpr std::string_view kDust2Spawns = "scripts/ai/_v/10/nades/spawns/de_dust2.json";
constexpr std::string_view kNotSpawned =
    "[Nades] Cannot teleport right now; the player has not spawned.";
constexpr std::string_view kNotAPlayer =
    "Nades spawn trigger activator is not a player Pawn or controller.";

class NadesSpawnPointsTest : public NadesDataFlowSimTest {
  protected:
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        OpenSpawnContent(kSpawns);
        std::string error;
        ASSERT_TRUE(others_.entityOutput.Prepare(interfaces_.ServerCodeAnchor(),
                                                 entitySystem_.get(), os::CurrentThreadId(), error))
            << error;
        PrepareModule();
    }

    void TearDown() override {
        module_.reset();
        others_.entityOutput.Uninstall();
        NadesDataFlowSimTest::TearDown();
    }

    // The content store on a pack holding `spawns` as de_dust2's spawn document and no wall.
    void OpenSpawnContent(std::string_view spawns) {
        auto pack = std::make_unique<content::testing::TestPack>(content::testing::BuildTestPack(
            {.entries = {{.key = content::MakeContentKey(kCommandWallContentPath).key,
                          .content = content::testing::TestBytes(R"({"maps": []})")},
                         {.key = content::MakeContentKey(kDust2Spawns).key,
                          .content = content::testing::TestBytes(spawns)}}}));
        ASSERT_TRUE(pack->OpenIn(others_.contentStore));
        contentPacks_.push_back(std::move(pack));
    }

    // The trainee on CT far from every spawn, bound by the start of a session on `map`, with
    // the surfaces before the data request in place.
    void StartOn(std::string_view map = "de_dust2") {
        SetEngineMap(map);
        trainee_ = JoinSpawned("Trainee", false, 3);
        StandAt(trainee_, 5000.0F, 5000.0F);
        StartSession(Payload(map));
        ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
        for (int i = 0; i < 64 && !Flags().staticSurfacesReady; ++i) {
            Frame();
        }
        ASSERT_TRUE(Flags().staticSurfacesReady);
    }

    // The lineup answer of the session's request applied, and its cluster triggers standing.
    void ApplyLineups(std::string_view map = "de_dust2") {
        Respond(DataAnswer(R"(,"requestId":"7-1")", 2, 1, map));
        ASSERT_TRUE(Status().dataLoaded);
        for (int i = 0; i < 8 && module_->MarkerSet().Triggers().empty(); ++i) {
            Frame();
        }
        ASSERT_EQ(module_->MarkerSet().Triggers().size(), 2U);
    }

    void StandAt(const players::PlayerRef& player, float x, float y) {
        std::string error;
        ASSERT_TRUE(engine_->Server().SetPosition(player.slot, {x, y, 0.0F}, nullptr, error))
            << error;
    }

    void* Entity(std::uint32_t handle) const { return entitySystem_->LookupHandle(handle); }
    void* PawnOf(const players::PlayerRef& player) {
        std::int32_t handle = 0;
        std::string error;
        EXPECT_TRUE(players_.GetPawnHandle(player, handle, error)) << error;
        return Entity(static_cast<std::uint32_t>(handle));
    }
    void* ControllerOf(const players::PlayerRef& player) {
        std::int32_t handle = 0;
        void* controller = nullptr;
        std::string error;
        EXPECT_TRUE(
            players_.ResolveController(players::IdentityOf(player), handle, controller, error))
            << error;
        return controller;
    }
    void* SpawnTrigger(std::size_t marker) {
        const SpawnMarker* found = Markers().MarkerAt(marker);
        return found != nullptr ? Entity(found->trigger.Handle()) : nullptr;
    }
    void* ClusterTrigger(std::size_t entry) {
        return Entity(module_->MarkerSet().Triggers()[entry].token.Handle());
    }

    // The trigger's touch output fired by the game with `activator`.
    void Touch(void* trigger, void* activator, bool start = true) {
        ASSERT_NE(trigger, nullptr);
        engine_->EntityOutputs().Fire(trigger, start ? "OnStartTouch" : "OnEndTouch", activator);
    }

    NadesSpawnPoints& Spawns() { return Access::SpawnPoints(*module_); }
    TriggerTouchRouter& Router() { return Access::TouchRouter(*module_); }
    SpawnMarkerSet& Markers() { return Access::SpawnMarkers(*module_); }
    const std::vector<std::uint64_t>& Touched() {
        return Access::Navigation(*module_).touchedClusters;
    }

    // The highlighted marker's index, none while nothing is highlighted.
    std::optional<std::uint64_t> Highlighted() {
        const HighlightedSpawn& highlight = Router().Highlight();
        return highlight.active ? std::optional<std::uint64_t>(highlight.index) : std::nullopt;
    }

    Lines SpawnLogLines(std::size_t from) const {
        return LinesWith("[VORELIX] Nades spawn ", from);
    }

    players::PlayerRef trainee_;
};

TEST_F(NadesSpawnPointsTest, TheSessionLoadsTheMapsSpawnPointsAndSubscribesTheTouchesOnce) {
    StartOn();
    const std::span<const NadesSpawnPoint> points = Spawns().SpawnPoints();
    ASSERT_EQ(points.size(), 3U);
    EXPECT_EQ(points[0].id, "ct:0");
    EXPECT_EQ(points[1].id, "ct:1");
    EXPECT_EQ(points[2].id, "t:0");
    EXPECT_EQ(Status().spawnPointCount, 3U);
    EXPECT_TRUE(Status().spawnDataReady);
    EXPECT_TRUE(Status().spawnTriggerOutputsReady);
    const NadesScheduledHandles& handles = module_->ScheduledHandles();
    const std::uint64_t start_touch = handles.spawnTriggerStartTouch;
    ASSERT_NE(start_touch, 0U);
    ASSERT_NE(handles.spawnTriggerEndTouch, 0U);
    EXPECT_EQ(others_.entityOutput.SubscriptionCount(), 2U);

    // A rebuild keeps the two subscriptions.
    Spawns().CreateSpawnMarkers("round-start");
    EXPECT_EQ(handles.spawnTriggerStartTouch, start_touch);
    EXPECT_EQ(others_.entityOutput.SubscriptionCount(), 2U);

    // The stop drops the points and the subscriptions; outside a session a load finds nothing
    // yet still publishes, and a rebuild does nothing.
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_TRUE(Spawns().SpawnPoints().empty());
    EXPECT_EQ(Status().spawnPointCount, 0U);
    EXPECT_EQ(handles.spawnTriggerStartTouch, 0U);
    EXPECT_EQ(handles.spawnTriggerEndTouch, 0U);
    Access::MutableStatus(*module_).spawnPointCount = 9;
    Spawns().LoadSpawnPoints("player-ready");
    EXPECT_EQ(Status().spawnPointCount, 0U);
    const std::size_t mark = log_.lines().size();
    Spawns().CreateSpawnMarkers("round-start");
    EXPECT_EQ(handles.spawnTriggerStartTouch, 0U);
    EXPECT_EQ(SpawnLogLines(mark), Lines{});
}

TEST_F(NadesSpawnPointsTest, AMapWithoutSpawnDataStillRoutesItsLineupSpots) {
    StartOn("de_cbble");
    EXPECT_TRUE(Spawns().SpawnPoints().empty());
    EXPECT_EQ(Spawns().SpawnError(), "No embedded Nades spawn data exists for this map.");
    EXPECT_EQ(SpawnLogLines(0),
              Lines{"[VORELIX] Nades spawn nades-spawn-load-failed: before-data-request\n"});
    // No spawn point: the markers' pass subscribes nothing.
    EXPECT_EQ(module_->ScheduledHandles().spawnTriggerStartTouch, 0U);

    // The lineup spots' triggers subscribe the touches.
    ApplyLineups("de_cbble");
    EXPECT_NE(module_->ScheduledHandles().spawnTriggerStartTouch, 0U);
    EXPECT_NE(module_->ScheduledHandles().spawnTriggerEndTouch, 0U);
    StandAt(trainee_, 0.0F, 0.0F);
    Touch(ClusterTrigger(0), PawnOf(trainee_));
    EXPECT_EQ(Touched(), std::vector<std::uint64_t>{0});
    EXPECT_TRUE(Status().activeValid);
    EXPECT_EQ(Status().activeClusterIndex, 0);
    EXPECT_EQ(Status().selectedItemId, "l-0-0");

    StandAt(trainee_, 500.0F, 0.0F);
    Touch(ClusterTrigger(0), PawnOf(trainee_), false);
    EXPECT_EQ(Touched(), std::vector<std::uint64_t>{});
    EXPECT_EQ(Status().touchedCount, 0U);
    EXPECT_FALSE(Status().activeValid);
}

TEST_F(NadesSpawnPointsTest, ALineupSpotCountsOnlyTheTrainingPlayersLivingPawnOrController) {
    StartOn();
    ApplyLineups();
    StandAt(trainee_, 0.0F, 0.0F);
    const players::PlayerRef bot = JoinSpawned("Bot", true, 3);
    const players::PlayerRef other = JoinSpawned("Other", false, 2);
    StandAt(bot, 0.0F, 0.0F);
    StandAt(other, 0.0F, 0.0F);
    void* const other_class = ClusterTrigger(1);

    const struct {
        const char* name;
        std::function<void*()> activator;
        bool counted;
        std::string_view playerError;
    } cases[] = {
        {"the trainee's pawn", [&] { return PawnOf(trainee_); }, true, ""},
        {"the trainee's controller", [&] { return ControllerOf(trainee_); }, true, ""},
        {"a bot's pawn", [&] { return PawnOf(bot); }, false, ""},
        {"another human while the trainee is bound", [&] { return PawnOf(other); }, false, ""},
        {"an entity of another class", [&] { return other_class; }, false, kNotAPlayer},
        {"no activator", [] { return nullptr; }, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module_->ClearLineupSelection(std::nullopt);
        Access::MutableStatus(*module_).playerError.clear();
        Touch(ClusterTrigger(0), c.activator());
        EXPECT_EQ(Touched(),
                  c.counted ? std::vector<std::uint64_t>{0} : std::vector<std::uint64_t>{});
        EXPECT_EQ(Status().playerError, c.playerError);
    }

    // A dead trainee's touch counts nothing.
    module_->ClearLineupSelection(std::nullopt);
    std::string error;
    void* const pawn = PawnOf(trainee_);
    ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
    Touch(ClusterTrigger(0), pawn);
    EXPECT_TRUE(Touched().empty());

    // With nobody bound the first living human to touch becomes the training player.
    Access::UnbindTrainingPlayer(*module_);
    Touch(ClusterTrigger(0), PawnOf(other));
    EXPECT_EQ(Touched(), std::vector<std::uint64_t>{0});
    ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
    EXPECT_EQ(Access::TrainingPlayer(*module_).identity->slot, other.slot);

    // With the lineup markers hidden a human's touch only clears his selection.
    Access::Context(*module_).grenadeMarkersShown = false;
    Touch(ClusterTrigger(1), PawnOf(other));
    EXPECT_TRUE(Touched().empty());
    EXPECT_FALSE(Status().activeValid);
}

TEST_F(NadesSpawnPointsTest, TheActivatorIsThePlayerBehindAPawnOrAController) {
    StartOn();
    const players::PlayerRef bot = JoinSpawned("Bot", true, 2);
    std::string error;
    for (const auto& [name, entity, player] :
         {std::tuple{"pawn", PawnOf(trainee_), trainee_},
          std::tuple{"controller", ControllerOf(trainee_), trainee_},
          std::tuple{"bot pawn", PawnOf(bot), bot}}) {
        SCOPED_TRACE(name);
        const std::optional<players::PlayerRef> found =
            Router().ResolveSpawnTriggerActivator(entity, error);
        ASSERT_TRUE(found.has_value()) << error;
        EXPECT_EQ(*found, player);
        EXPECT_EQ(error, "");
    }
    EXPECT_FALSE(Router().ResolveSpawnTriggerActivator(nullptr, error).has_value());
    EXPECT_EQ(error, "Nades spawn trigger activator is missing.");
    void* const target = Entity(CreateEntity("CCSPlayerController", "info_target", 300));
    EXPECT_FALSE(Router().ResolveSpawnTriggerActivator(target, error).has_value());
    EXPECT_EQ(error, kNotAPlayer);
}

TEST_F(NadesSpawnPointsTest, TheNearestOccupiedSpawnIsHighlightedAsTheTraineeWalks) {
    StartOn();
    ASSERT_EQ(Markers().MarkerCount(), 3U);
    void* const pawn = PawnOf(trainee_);

    // Inside both triggers, nearer to the second spawn.
    StandAt(trainee_, 30.0F, 0.0F);
    Touch(SpawnTrigger(0), pawn);
    EXPECT_EQ(Highlighted(), std::optional<std::uint64_t>(0));
    EXPECT_EQ(Markers().ActiveKey(), "ct:0");
    Touch(SpawnTrigger(1), pawn);
    EXPECT_EQ(Router().OccupiedSpawns(), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(Highlighted(), std::optional<std::uint64_t>(1));
    EXPECT_EQ(Markers().ActiveKey(), "ct:1");
    EXPECT_FALSE(Markers().Markers()[0].highlighted);
    EXPECT_TRUE(Markers().Markers()[1].highlighted);

    // Walking inside both without leaving either keeps the highlight; a second start touch of
    // an occupied spawn changes nothing.
    StandAt(trainee_, 10.0F, 0.0F);
    Touch(SpawnTrigger(1), pawn);
    EXPECT_EQ(Router().OccupiedSpawns(), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(Highlighted(), std::optional<std::uint64_t>(1));

    // Leaving the highlighted one highlights the other at once; leaving both makes all idle.
    Touch(SpawnTrigger(1), pawn, false);
    EXPECT_EQ(Highlighted(), std::optional<std::uint64_t>(0));
    EXPECT_EQ(Markers().ActiveKey(), "ct:0");
    Touch(SpawnTrigger(0), pawn, false);
    EXPECT_EQ(Highlighted(), std::nullopt);
    EXPECT_EQ(Markers().ActiveKey(), "");
    EXPECT_TRUE(Router().OccupiedSpawns().empty());
    for (const SpawnMarker& marker : Markers().Markers()) {
        EXPECT_FALSE(marker.highlighted) << marker.point.id;
    }

    // At equal distance the spawn entered first stays highlighted.
    StandAt(trainee_, 20.0F, 0.0F);
    Touch(SpawnTrigger(1), pawn);
    Touch(SpawnTrigger(0), pawn);
    EXPECT_EQ(Highlighted(), std::optional<std::uint64_t>(1));

    // Nobody else's touch moves it: a bot, a human who is not the training player, a dead
    // trainee or a lineup spot's trigger.
    Touch(SpawnTrigger(1), pawn, false);
    Touch(SpawnTrigger(0), pawn, false);
    const players::PlayerRef bot = JoinSpawned("Bot", true, 3);
    const players::PlayerRef other = JoinSpawned("Other", false, 3);
    Touch(SpawnTrigger(2), PawnOf(bot));
    Touch(SpawnTrigger(2), PawnOf(other));
    EXPECT_TRUE(Router().OccupiedSpawns().empty());
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
    Touch(SpawnTrigger(2), pawn);
    EXPECT_TRUE(Router().OccupiedSpawns().empty());
    EXPECT_EQ(Highlighted(), std::nullopt);
}

TEST_F(NadesSpawnPointsTest, TheTeleportGoesToTheHighlightedSpawnWithRebuiltCommands) {
    StartOn();
    std::string error = "stale";
    std::size_t chat = ChatMark();
    EXPECT_FALSE(Spawns().TeleportToSpawnPoint(trainee_, "use-teleport-spawn", error));
    EXPECT_EQ(error, "") << "nothing highlighted";
    EXPECT_EQ(ChatTo(trainee_, chat), Lines{});

    StandAt(trainee_, 0.0F, 0.0F);
    Touch(SpawnTrigger(0), PawnOf(trainee_));
    ASSERT_EQ(Markers().ActiveKey(), "ct:0");
    StandAt(trainee_, 900.0F, 900.0F);
    const std::size_t commands = engine_->Console().ClientCommands().size();
    ASSERT_TRUE(Spawns().TeleportToSpawnPoint(trainee_, "use-teleport-spawn", error)) << error;
    EXPECT_EQ(error, "");
    Lines sent;
    const auto& all = engine_->Console().ClientCommands();
    for (std::size_t i = commands; i < all.size(); ++i) {
        sent.push_back(std::to_string(all[i].slot) + " " + all[i].line);
    }
    EXPECT_EQ(sent, (Lines{"0 setpos 0.000000 0.000000 0.000000",
                           "0 setang 0.000000 90.000000 0.000000"}));
    EXPECT_EQ(ChatTo(trainee_, chat), Lines{" [Nades] Teleported to spawn point 1."});
    EXPECT_EQ(Status().spawnLastError, "");

    // The refusals, each with its sentence for the player, the spawn error and its log line.
    const players::PlayerRef bot = JoinSpawned("Bot", true, 3);
    std::size_t mark = log_.lines().size();
    EXPECT_FALSE(Spawns().TeleportToSpawnPoint(bot, "use-teleport-spawn", error));
    EXPECT_EQ(error, kNotSpawned);
    ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
    EXPECT_FALSE(Spawns().TeleportToSpawnPoint(trainee_, "use-teleport-spawn", error));
    EXPECT_EQ(error, kNotSpawned);
    EXPECT_EQ(Spawns().SpawnError(), kNotSpawned);
    EXPECT_EQ(Status().spawnLastError, kNotSpawned);
    EXPECT_EQ(
        SpawnLogLines(mark),
        Lines(2, "[VORELIX] Nades spawn nades-spawn-teleport-rejected: use-teleport-spawn\n"));
    chat = ChatMark();
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(Spawns().TeleportToSpawnPoint(trainee_, "use-teleport-spawn", error));
    EXPECT_EQ(error, "") << "the stop dropped the markers";
}

TEST_F(NadesSpawnPointsTest, TheStatusCarriesTheTwentySpawnFields) {
    StartOn();
    StandAt(trainee_, 0.0F, 0.0F);
    Touch(SpawnTrigger(0), PawnOf(trainee_));
    const NadesModuleStatus s = module_->BuildStatusSnapshot();
    const auto counts = std::vector<std::uint64_t>{
        s.spawnPointCount,      s.spawnMarkerCount,    s.spawnBeamCount,
        s.spawnLabelCount,      s.spawnTriggerCount,   s.occupiedSpawnCount,
        s.spawnLoadFailures,    s.spawnMarkerBatches,  s.spawnMarkersCreated,
        s.spawnTriggersCreated, s.spawnMarkerFailures, s.spawnTriggerFailures,
        s.spawnMarkersDestroyed};
    EXPECT_EQ(counts, (std::vector<std::uint64_t>{3, 3, 12, 3, 3, 1, 0, 1, 3, 3, 0, 0, 0}));
    EXPECT_TRUE(s.spawnDataReady);
    EXPECT_TRUE(s.spawnMarkerSchemaReady);
    EXPECT_TRUE(s.spawnTriggerSchemaReady);
    EXPECT_TRUE(s.spawnTriggerOutputsReady);
    EXPECT_EQ(s.activeSpawnKey, "ct:0");
    EXPECT_EQ(s.activeSpawnLabel, "1");
    EXPECT_EQ(s.spawnLastError, "");

    // A rebuild drops the highlight and counts the destroyed markers; the stop leaves nothing.
    Spawns().CreateSpawnMarkers("round-start");
    EXPECT_EQ(Status().occupiedSpawnCount, 0U);
    EXPECT_EQ(Status().activeSpawnKey, "");
    EXPECT_EQ(Status().spawnMarkerBatches, 2U);
    EXPECT_EQ(Status().spawnMarkersDestroyed, 3U);
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_EQ(Status().spawnMarkerCount, 0U);
    EXPECT_EQ(Status().spawnBeamCount, 0U);
    EXPECT_EQ(Status().spawnMarkersDestroyed, 6U);
}

TEST_F(NadesSpawnPointsTest, WithoutTheOutputServiceTheMarkersStandAndTheErrorSaysWhy) {
    others_.entityOutput.Uninstall();
    PrepareModule();
    StartOn();
    EXPECT_FALSE(Status().spawnTriggerOutputsReady);
    EXPECT_EQ(module_->ScheduledHandles().spawnTriggerStartTouch, 0U);
    EXPECT_EQ(Status().spawnLastError,
              "Nades spawn trigger outputs require ready EntityOutput service.");
    EXPECT_EQ(SpawnLogLines(0),
              Lines{"[VORELIX] Nades spawn nades-spawn-trigger-hooks-unavailable: "
                    "before-data-request\n"});
    EXPECT_EQ(Status().spawnMarkerCount, 3U);
}

}  // namespace
}  // namespace vorelix::nades::data_flow
