// The billboards' pending refresh on a driven clock, and the authoring lines' diagnostics gate,
// with the plug-in's services unbound (nothing here reaches an engine).

#include "plugin/branding/logo_billboards.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/command_service.h"
#include "content/packed_content_store.h"
#include "engine/entities/entity_system.h"
#include "engine/manifest/resource_manifest_service.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/game_thread_checker.h"
#include "runtime/hook_group.h"
#include "runtime/hook_registry.h"
#include "runtime/main_scheduler.h"
#include "runtime/scheduled_task_group.h"
#include "ui/hud_service.h"
#include "unit/plugin/console_capture.h"

namespace vorelix::plugin::branding {
namespace {

// Nanoseconds in one millisecond, the unit the manual clock is set in: 500 * kMs is 500,000,000.
constexpr std::int64_t kMs = 1'000'000;

// Holds real but unbound services and a clock that moves only when a test calls RunAt. Members are
// destroyed in reverse order, so their order here is part of the setup.
class LogoBillboardsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The captured lines are shared between tests, so leftovers from an earlier one would be
        // counted here.
        testing::CapturedLines().clear();
        // The services are handed over as pointers to fixture members. The map and diagnostics
        // callbacks read their members when called, so a test can change either one without
        // preparing again.
        billboards.Prepare(LogoBillboardServices{
            .mapTasks = &mapTasks,
            .content = &content,
            .entitySystem = &entitySystem,
            .lifecycle = &lifecycle,
            .teleport = &teleport,
            .manifest = &manifest,
            .commands = &commands,
            .hookGroup = &hookGroup,
            .players = &players,
            .hud = &hud,
            .map = [this] { return map; },
            .developerDiagnostics = [this] { return diagnostics; },
            .print = &testing::CapturePrintf,
        });
    }

    // Moves the clock to `ms` after the start and runs what is due.
    void RunAt(std::int64_t ms) {
        // A failed ASSERT leaves only RunAt, not the test that called it.
        ASSERT_TRUE(clock.SetSteady(ms * kMs));
        scheduler.Run(clock.SteadyNanoseconds(), runtime::MainScheduler::kMaxCallbacksPerFrame);
    }

    // The refresh lines printed so far (an unbound content store: each refresh that runs ends
    // at its document).
    static std::vector<std::string> Refreshes() {
        std::vector<std::string> found;
        for (const std::string& line : testing::CapturedLines()) {
            // The prefix names de_dust2, so lines for another map are not counted here. Tests that
            // expect silence therefore also check the captured lines themselves.
            if (line.starts_with("[VORELIX] logo billboards failed: map=de_dust2 reason=")) {
                // Keeps the text from "reason=" onward, so tests can compare its start and leave
                // the rest of the line open.
                found.push_back(line.substr(line.find("reason=")));
            }
        }
        return found;
    }

    // Declared before the override that refers to it, so the override ends before the clock is
    // destroyed.
    os::ManualClock clock{0, 0};
    os::ScopedClockOverride useClock{clock};
    runtime::MainScheduler scheduler;
    runtime::ScheduledTaskGroup mapTasks{scheduler};
    content::PackedContentStore content;
    entities::EntitySystem entitySystem;
    entities::EntityLifecycleService lifecycle;
    entities::EntityTeleportService teleport;
    engine::ResourceManifestService manifest;
    commands::CommandService commands;
    hooks::HookRegistry hookRegistry;
    hooks::HookGroup hookGroup{hookRegistry, "test.branding"};
    players::PlayerService players;
    ui::HudService hud;
    // The 7 is the number the tests pass with their requests; a pending refresh acts only while it
    // still fits the active map.
    LogoBillboardMap map{true, 7, "de_dust2"};
    bool diagnostics = false;
    // Declared last and so destroyed first, while the services it points to still exist.
    LogoBillboards billboards;
};

// Both requests run through the same steps; only the delay and the printed reason differ.
TEST_F(LogoBillboardsTest, ALevelStartRefreshesAfter500MsAndAHumansSpawnAfter750Ms) {
    const struct {
        const char* name;
        void (LogoBillboards::*request)(std::uint64_t) noexcept;
        std::int64_t delayMs;
        const char* reason;
    } cases[] = {
        {"level init", &LogoBillboards::OnLevelInit, 500, "reason=level-init"},
        {"human spawn", &LogoBillboards::OnHumanSpawn, 750, "reason=player-spawn"},
    };
    // The cases share one clock, so the second starts at 10,000 ms and is due at 10,750, well
    // after the first ended at 500.
    std::int64_t start = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::CapturedLines().clear();
        RunAt(start);
        (billboards.*c.request)(7);
        EXPECT_TRUE(billboards.RefreshPending());
        // One millisecond early, at 499 or 10,749, nothing may have run yet.
        RunAt(start + c.delayMs - 1);
        EXPECT_TRUE(Refreshes().empty());
        RunAt(start + c.delayMs);
        ASSERT_EQ(Refreshes().size(), 1U);
        EXPECT_TRUE(Refreshes()[0].starts_with(c.reason)) << Refreshes()[0];
        // The refresh failed at its document, but it did run, so it no longer counts as pending.
        EXPECT_FALSE(billboards.RefreshPending());
        start += 10'000;
    }
}

// The level start at 0 would be due at 500 and the spawn at 100 is due at 850. Silence at 500
// shows that the first was dropped, and the run at 5,000 would reveal a second refresh.
TEST_F(LogoBillboardsTest, ALaterRequestReplacesThePendingRefresh) {
    RunAt(0);
    billboards.OnLevelInit(7);
    RunAt(100);
    billboards.OnHumanSpawn(7);
    RunAt(500);
    EXPECT_TRUE(Refreshes().empty());
    RunAt(849);
    EXPECT_TRUE(Refreshes().empty());
    RunAt(850);
    RunAt(5'000);
    ASSERT_EQ(Refreshes().size(), 1U);
    EXPECT_TRUE(Refreshes()[0].starts_with("reason=player-spawn")) << Refreshes()[0];
}

TEST_F(LogoBillboardsTest, APendingRefreshGoesWithTheMapsTaskGroupOrItsMap) {
    // The map's end cancels the group; a refresh that outlives its map still does nothing.
    RunAt(0);
    billboards.OnLevelInit(7);
    // Cancelling removes the scheduled task; the billboards are then told separately to forget it.
    mapTasks.CancelAll();
    billboards.ForgetPendingRefresh();
    RunAt(5'000);
    billboards.OnHumanSpawn(7);
    // Only the number changes, from 7 to 8, and the name stays the same. So a reload of the same
    // map also makes the refresh, due at 5,750, do nothing.
    map = LogoBillboardMap{true, 8, "de_dust2"};
    RunAt(10'000);
    EXPECT_TRUE(Refreshes().empty());
    EXPECT_FALSE(billboards.RefreshPending());
    // Not even a failure line is expected: an outdated refresh ends without printing.
    EXPECT_TRUE(testing::CapturedLines().empty());
}

// The same .logo_output message passes first and is consumed after the switch, so the setting is
// read for each message. Ordinary chat passes even with diagnostics on.
TEST_F(LogoBillboardsTest, AuthoringLinesActOnlyWhileDiagnosticsAreOn) {
    const commands::ChatMessage output{players::PlayerIdentity{}, false, ".logo_output"};
    const commands::ChatMessage chat{players::PlayerIdentity{}, false, "hello"};
    EXPECT_EQ(billboards.HandleChat(output), commands::ChatDecision::Pass);
    diagnostics = true;
    EXPECT_EQ(billboards.HandleChat(output), commands::ChatDecision::Consume);
    EXPECT_EQ(billboards.HandleChat(chat), commands::ChatDecision::Pass);
}

TEST_F(LogoBillboardsTest, ALaterLoadMayPrepareOnAnotherThread) {
    // Static because the handler below has no captures and can reach only variables of this kind.
    // It is reset on the next line because its value outlives one run of the test.
    static int violations = 0;
    violations = 0;
    runtime::ScopedGameThreadViolationHandler count(
        [](const char*, os::ThreadId, os::ThreadId) noexcept { ++violations; });
    // Uses the billboards on this thread first, so that the second Prepare really has to move them
    // to another one.
    billboards.OnLevelInit(7);
    // Unload, then a Load on a thread of its own, which then owns the billboards.
    std::thread([this] {
        // Only the task group and the printer are bound, which is enough to request a refresh. The
        // thread is joined at once, so the two threads do not use the billboards at the same time.
        LogoBillboardServices services;
        services.mapTasks = &mapTasks;
        services.print = &testing::CapturePrintf;
        billboards.Prepare(std::move(services));
        billboards.OnLevelInit(7);
    }).join();
    EXPECT_EQ(violations, 0);
}

// Uses no fixture, because the fixture's SetUp would already bind the services.
TEST(LogoBillboardsUnpreparedTest, DoesNothingBeforeItsServicesAreBound) {
    testing::CapturedLines().clear();
    LogoBillboards billboards;
    billboards.OnLevelInit(1);
    billboards.Refresh("level-init");
    billboards.ClearConfigured("map-shutdown");
    billboards.ClearPreview(-1, "framework-reset");
    EXPECT_FALSE(billboards.RefreshPending());
    EXPECT_FALSE(billboards.RegisterAuthoringLines());
    // An authoring line counts as ordinary chat here, since there is no diagnostics callback to
    // ask.
    EXPECT_EQ(billboards.HandleChat(commands::ChatMessage{{}, false, ".logo_mark"}),
              commands::ChatDecision::Pass);
    EXPECT_TRUE(testing::CapturedLines().empty());
}

}  // namespace
}  // namespace vorelix::plugin::branding
