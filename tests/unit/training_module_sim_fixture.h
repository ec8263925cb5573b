#pragma once
// A training module's services on the simulated server in the test process, as Load leaves them:
// the engine service bound, the console cvar published, the practice server's settings bound to
// the engine, the native runtime loaded, the command service prepared (each slot's identity made
// up from its number) and the game events installed. A module's fixture derives from it, builds
// its module on the registry's schedulers and drops it before this TearDown. The including
// target defines VORELIX_NATIVE_RUNTIME_PATH.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/command_service.h"
#include "engine/hooks/native_runtime.h"
#include "engine/server/console_registration.h"
#include "engine/server/engine_service.h"
#include "events/game_event_service.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "unit/players/sim/player_sim_fixture.h"
#include "unit/runtime/log_capture.h"
#include "unit/training_module_fixture.h"

namespace vorelix::testing {

class TrainingModuleSimTest : public players::sim_fixture::PlayerServiceSimTest {
  protected:
    void SetUp() override {
        PlayerServiceSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const os::ThreadId thread = os::CurrentThreadId();
        engineService_.Bind(&interfaces_, thread);
        engine::PublishConsoleCvar(interfaces_.Get(engine::EngineInterfaceId::kCvar));
        // The practice server's settings go through the engine as on the server.
        others_.environment.BindEngine(engineService_);
        others_.aiProfile.BindEngine(engineService_);
        std::string error;
        ASSERT_TRUE(runtime_.LoadFrom(
            std::filesystem::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path(), interfaces_, error))
            << error;
        ASSERT_TRUE(commands_.Prepare(
            &interfaces_, registry_.hookRegistry, thread,
            [](std::int32_t slot) -> std::optional<players::PlayerIdentity> {
                return players::PlayerIdentity{slot, 100 + slot, 1000u + slot};
            },
            error))
            << error;
        ASSERT_TRUE(gameEvents_.Install(interfaces_, runtime_.Runtime(), error)) << error;
    }

    void TearDown() override {
        gameEvents_.Shutdown();
        commands_.UnregisterAll();
        runtime_.Unload();
        others_.environment.Reset();
        others_.aiProfile.Reset();
        engine::PublishConsoleCvar(nullptr);
        PlayerServiceSimTest::TearDown();
    }

    runtime::testing::LogCapture log_;
    TrainingModuleRuntime registry_;
    engine::EngineService engineService_;
    engine::NativeRuntime runtime_;
    commands::CommandService commands_;
    events::GameEventService gameEvents_;
    TrainingModuleServiceObjects others_;
};

}  // namespace vorelix::testing
