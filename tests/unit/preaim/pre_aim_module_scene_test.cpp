// The Prefire module's scene on the simulated server: the guide line of moving particle dots (one
// made a tick, moved every second tick, a bad route refused with its warning line, torn down by a
// stop and by a rebuild) and the map's structural clean-up (250 ms after the player is ready, one
// entity a tick, once per map generation, nothing on maps without rules). The clock is a manual
// one, so the dots' motion and the 250 ms wait are exact.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "os/clock.h"
#include "unit/preaim/pre_aim_module_sim_fixture.h"

namespace vorelix::preaim {
namespace {

constexpr std::int64_t kSceneFrameNs = 15'625'000;  // a 64-tick frame
constexpr std::string_view kParticleDesigner = "info_particle_system";

struct PreAimSceneManualClock {
    os::ManualClock sceneClock_{1'000'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride sceneClockOverride_{sceneClock_};
};

class PreAimSceneModuleSimTest : protected PreAimSceneManualClock, public PreAimModuleSimTest {
  protected:
    void SetUp() override {
        PreAimModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The particle dots need the entity input service Load prepares.
        PrepareEntityInput();
        if (HasFatalFailure()) {
            return;
        }
    }

    // The module goes first; the dots it retires leave the engine before the engine goes.
    void TearDown() override {
        module_.reset();
        SettleRetirements();
        PreAimModuleSimTest::TearDown();
    }

    // Two frames: retired particle markers are removed 250 ms after the next pass.
    void SettleRetirements() {
        Frame(0);
        Frame(300'000'000);
    }

    // A server frame `advance_ns` after the last: a tick, the main scheduler's pass, the entity
    // release drain.
    void Frame(std::int64_t advance_ns = kSceneFrameNs) {
        ASSERT_TRUE(sceneClock_.Advance(advance_ns));
        Tick();
        registry_.mainScheduler.TakeQueued();
        registry_.mainScheduler.Run(os::SteadyNowNs(),
                                    runtime::MainScheduler::kMaxCallbacksPerFrame);
        lifecycle_.DrainReleaseQueue();
    }

    // A practice "guided" of `map` whose guide points are `guide` (lines of three numbers),
    // started by id and its player bound and ready.
    void StartGuided(std::string_view map, std::string_view guide, std::uint64_t session = 9) {
        const std::filesystem::path dir = scenes_ / "prefire" / std::string(map);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "guided.txt") << "1 1\n0 0 0 0 0 0\n300 0 0 0 0 0\n" << guide;
        training::StartTrainingPayload payload = Payload();
        payload.map = std::string(map);
        payload.scenarioId = "guided";
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, session, error)) << error;
        PreAimModuleAccess::BindReadyPlayer(*module_, {0, -1, 1000});
    }

    // The engine's live entities made with `designer`, in handle order.
    std::vector<std::uint32_t> LiveOf(std::string_view designer) const {
        std::vector<std::uint32_t> handles;
        for (const std::uint32_t handle : engine_->Entities().Handles()) {
            const sim::server::SimEntityState* state = engine_->EntityLifecycle().State(handle);
            if (state != nullptr && state->designer == designer) {
                handles.push_back(handle);
            }
        }
        return handles;
    }

    std::vector<std::array<float, 3>> DotOrigins() const {
        std::vector<std::array<float, 3>> origins;
        for (const std::uint32_t handle : LiveOf(kParticleDesigner)) {
            origins.push_back(engine_->EntityLifecycle().State(handle)->origin);
        }
        return origins;
    }

    std::string GuideDotsWord() const {
        const std::string line = module_->StatusLine();
        const std::size_t from = line.find("guideDots=");
        return line.substr(from, line.find(' ', from) - from);
    }

    // The engine on `map` as a level start makes it, and the module told of it.
    void BeginMap(std::string_view map, std::uint64_t generation) {
        engine_->Server().StartMap(map);
        entitySystem_->BeginMap(generation);
        std::string error;
        ASSERT_TRUE(entitySystem_->Refresh(error)) << error;
        lifecycle_.BeginMapGeneration(generation);
        teleport_.SetMapGeneration(generation);
        module_->OnMapBegin(map, generation);
    }
};

// 480 units: ten dots 48 apart.
constexpr std::string_view kSceneStraightGuide = "0 0 0\n480 0 0\n";

TEST_F(PreAimSceneModuleSimTest, GuideDotsAppearOneATickFromTheRouteStartAndGlideAlongIt) {
    StartGuided("de_dust2", kSceneStraightGuide);
    PreAimModuleAccess::BuildGuideLine(*module_);
    EXPECT_EQ(PreAimModuleAccess::Guide(*module_).dotCount, 10U);
    EXPECT_TRUE(LiveOf(kParticleDesigner).empty()) << "the first dot waits for the next tick";

    for (std::size_t made = 1; made <= 10; ++made) {
        Frame();
        ASSERT_EQ(LiveOf(kParticleDesigner).size(), made);
        EXPECT_EQ(GuideDotsWord(), "guideDots=" + std::to_string(made));
        if (made == 1) {
            EXPECT_EQ(DotOrigins()[0], (std::array<float, 3>{0.0F, 0.0F, 1.0F}))
                << "the first dot stands on the route's start, raised one unit";
        }
    }
    EXPECT_TRUE(PreAimModuleAccess::Guide(*module_).dotSeeds.empty());
    Frame();
    EXPECT_EQ(LiveOf(kParticleDesigner).size(), 10U) << "no dot beyond the line's";

    const std::vector<std::array<float, 3>> before = DotOrigins();
    Frame(500'000'000);
    Frame(500'000'000);
    Frame(0);  // the motion runs every second tick: one of the last two ran now
    Frame(0);
    const std::vector<std::array<float, 3>> after = DotOrigins();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NE(after, before);
    for (const std::array<float, 3>& origin : after) {
        EXPECT_GE(origin[0], 0.0F);
        EXPECT_LE(origin[0], 480.0F);
        EXPECT_EQ(origin[1], 0.0F);
        EXPECT_EQ(origin[2], 1.0F);
    }
    // Dot i sits i spacings along plus the phase modulo one spacing: 60 units a second.
    const double phase =
        static_cast<double>(os::SteadyNowNs() - PreAimModuleAccess::Guide(*module_).motionStart) /
        1e9 * 60.0;
    const auto expected = static_cast<float>(std::fmod(phase, 48.0));
    EXPECT_NEAR(after[0][0], expected, 0.01F);
    EXPECT_NEAR(after[1][0], expected + 48.0F, 0.01F);
}

TEST_F(PreAimSceneModuleSimTest, ARouteThatIsNoWorldPositionWarnsOnceAndMakesNoDot) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<training::TrainingPoint> points;
        bool warned;
    } cases[] = {
        {"a NaN point", {{0, 0, 0}, {100, kNaN, 0}, {200, 0, 0}}, true},
        {"a point far outside the world", {{0, 0, 0}, {2e7F, 0, 0}}, true},
        {"only equal points", {{5, 5, 5}, {5, 5, 5}}, false},
        {"no guide points", {}, false},
    };
    StartGuided("de_dust2", kSceneStraightGuide);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t warnings = LogWith("Prefire scene warning").size();
        PreAimModuleAccess::SetGuidePoints(*module_, c.points);
        PreAimModuleAccess::BuildGuideLine(*module_);
        Frame();
        Frame();
        const PreAimSimLines lines = LogWith("Prefire scene warning");
        ASSERT_EQ(lines.size(), warnings + (c.warned ? 1 : 0));
        if (c.warned) {
            EXPECT_EQ(lines.back(),
                      "[VORELIX] Prefire scene warning event=guide-line-degraded map=de_dust2 "
                      "error=Prefire guide route contains invalid coordinates.\n");
        }
        EXPECT_TRUE(LiveOf(kParticleDesigner).empty());
        EXPECT_EQ(PreAimModuleAccess::Guide(*module_).dotCount, 0U);
        EXPECT_EQ(GuideDotsWord(), "guideDots=0");
    }
}

TEST_F(PreAimSceneModuleSimTest, AStopRemovesEveryDotAndARebuildLeavesNoTaskOfTheOldLine) {
    StartGuided("de_dust2", kSceneStraightGuide);
    PreAimModuleAccess::BuildGuideLine(*module_);
    for (int i = 0; i < 4; ++i) {
        Frame();
    }
    ASSERT_EQ(LiveOf(kParticleDesigner).size(), 4U);

    // A rebuild in the middle: the old line's dots go, its pending build does nothing, and the
    // new line is made from its first dot again, one a tick.
    const std::uint64_t old_generation = PreAimModuleAccess::Guide(*module_).guideGeneration;
    PreAimModuleAccess::BuildGuideLine(*module_);
    EXPECT_NE(PreAimModuleAccess::Guide(*module_).guideGeneration, old_generation);
    EXPECT_EQ(module_->SceneEntities().GuideParticleCount(), 0U);
    for (std::size_t made = 1; made <= 12; ++made) {
        Frame();
        EXPECT_EQ(module_->SceneEntities().GuideParticleCount(), std::min<std::size_t>(made, 10));
    }
    SettleRetirements();
    EXPECT_EQ(LiveOf(kParticleDesigner).size(), 10U) << "the old line's dots are gone";

    const std::size_t warnings = LogWith("Prefire scene warning").size();
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_EQ(module_->SceneEntities().GuideParticleCount(), 0U);
    EXPECT_EQ(PreAimModuleAccess::Guide(*module_).buildTask, 0U);
    EXPECT_EQ(PreAimModuleAccess::Guide(*module_).motionTask, 0U);
    EXPECT_EQ(GuideDotsWord(), "guideDots=0");
    SettleRetirements();
    EXPECT_TRUE(LiveOf(kParticleDesigner).empty());
    EXPECT_EQ(LogWith("Prefire scene warning").size(), warnings);

    // A new start brings a new line, made the same way.
    StartGuided("de_dust2", kSceneStraightGuide, 10);
    PreAimModuleAccess::BuildGuideLine(*module_);
    Frame();
    Frame();
    EXPECT_EQ(LiveOf(kParticleDesigner).size(), 2U);
}

TEST_F(PreAimSceneModuleSimTest, AGuideLineWithoutASessionMakesNothing) {
    StartGuided("de_dust2", kSceneStraightGuide);
    PreAimModuleAccess::BuildGuideLine(*module_);
    Frame();
    module_->Stop(training::TrainingStopReason::kAppRequested);
    PreAimModuleAccess::BuildGuideLine(*module_);
    Frame();
    Frame();
    EXPECT_EQ(module_->SceneEntities().GuideParticleCount(), 0U);
    EXPECT_EQ(PreAimModuleAccess::Guide(*module_).dotCount, 0U);
}

// The map clean-up: on de_mirage and de_nuke the rule's entities go one a tick from 250 ms after
// the player's setup, their neighbours stay, and the generation is clean; de_inferno has none.
TEST_F(PreAimSceneModuleSimTest, TheMapCleanUpRemovesTheRulesEntitiesOneATickOncePerMap) {
    const struct {
        const char* map;
        bool removes;
    } cases[] = {{"de_nuke", true}, {"de_mirage", true}, {"de_inferno", false}};
    std::uint64_t generation = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        BeginMap(c.map, ++generation);
        StartGuided(c.map, "");

        // What the rule finds on this map, found by a scene set of the test's own.
        training::PreAimSceneEntities probe{"test.probe"};
        probe.BindSchema(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
                         entitySystem_.get(), &teleport_);
        std::vector<entities::EntityHandle> expected;
        std::string error;
        ASSERT_TRUE(probe.CollectMapStructuralCleanup(c.map, expected, error)) << error;
        ASSERT_EQ(expected.empty(), !c.removes);
        const std::vector<std::uint32_t> before = engine_->Entities().Handles();

        const std::uint64_t removed_before =
            module_->SceneEntities().Counters().mapEntityRemovalsDone;
        const auto removed = [&] {
            return module_->SceneEntities().Counters().mapEntityRemovalsDone - removed_before;
        };
        PreAimModuleAccess::ScheduleMapBreakablePasses(*module_);
        EXPECT_EQ(PreAimModuleAccess::MapGenerations(*module_).second, generation);
        Frame(0);
        Frame(249'000'000);
        EXPECT_EQ(removed(), 0U) << "the collection waits 250 ms";
        Frame(1'000'000);
        for (std::size_t k = 1; k <= expected.size(); ++k) {
            ASSERT_EQ(removed(), k);
            EXPECT_EQ(engine_->Entities().Find(expected[k - 1]), nullptr);
            if (k < expected.size()) {
                EXPECT_NE(engine_->Entities().Find(expected[k]), nullptr);
                Frame();
            }
        }
        EXPECT_EQ(PreAimModuleAccess::MapGenerations(*module_),
                  (std::pair<std::uint64_t, std::uint64_t>{generation, 0}));
        const std::set<std::uint32_t> gone(expected.begin(), expected.end());
        for (const std::uint32_t handle : before) {
            if (!gone.contains(handle)) {
                EXPECT_NE(engine_->Entities().Find(handle), nullptr) << "neighbour " << handle;
            }
        }

        // Once per map generation: a second setup schedules nothing.
        PreAimModuleAccess::ScheduleMapBreakablePasses(*module_);
        EXPECT_EQ(PreAimModuleAccess::MapGenerations(*module_).second, 0U);
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
}

// A pass whose player is no longer ready stops silently and leaves the map for the next setup.
TEST_F(PreAimSceneModuleSimTest, AStaleMapCleanUpStopsSilentlyAndTheNextSetupStartsAgain) {
    BeginMap("de_nuke", 2);
    StartGuided("de_nuke", "");
    PreAimModuleAccess::ScheduleMapBreakablePasses(*module_);
    PreAimModuleAccess::ScheduleMapBreakablePasses(*module_);  // in flight: refused
    Frame(0);
    Frame(250'000'000);
    const std::uint64_t first = module_->SceneEntities().Counters().mapEntityRemovalsDone;
    ASSERT_EQ(first, 1U);
    const std::size_t warnings = LogWith("Prefire scene warning").size();
    PreAimModuleAccess::SetPlayerReady(*module_, false);
    Frame();
    Frame();
    EXPECT_EQ(module_->SceneEntities().Counters().mapEntityRemovalsDone, first);
    EXPECT_EQ(PreAimModuleAccess::MapGenerations(*module_),
              (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_EQ(LogWith("Prefire scene warning").size(), warnings);

    PreAimModuleAccess::SetPlayerReady(*module_, true);
    PreAimModuleAccess::ScheduleMapBreakablePasses(*module_);
    EXPECT_EQ(PreAimModuleAccess::MapGenerations(*module_).second, 2U);
    Frame(0);
    Frame(250'000'000);
    EXPECT_EQ(module_->SceneEntities().Counters().mapEntityRemovalsDone, first + 1);
}

}  // namespace
}  // namespace vorelix::preaim
