#pragma once
// The Nades module on the simulated server in the test process: the engine, command, game-event
// and player services as Load leaves them (the engine service bound, the console cvar published,
// the practice server's settings bound to the engine, the native runtime loaded), the module
// built on the registry's schedulers, and a Prepare that can leave one service out.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_service.h"
#include "engine/hooks/native_runtime.h"
#include "engine/server/console_registration.h"
#include "engine/server/engine_service.h"
#include "events/game_event_service.h"
#include "nades/core/nades_module.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "training/session/start_training_payload.h"
#include "unit/players/sim/player_sim_fixture.h"
#include "unit/runtime/log_capture.h"
#include "unit/training_module_fixture.h"

namespace vorelix::nades::sim_fixture {

class NadesSimServerTest : public players::sim_fixture::PlayerServiceSimTest {
  protected:
    using Lines = std::vector<std::string>;

    // Which service Prepare is not given.
    enum class Missing { kNone, kEngine, kCommands, kEvents, kManifest, kThread };

    void SetUp() override {
        PlayerServiceSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        engineService_.Bind(&interfaces_, os::CurrentThreadId());
        engine::PublishConsoleCvar(interfaces_.Get(engine::EngineInterfaceId::kCvar));
        // The practice server's settings go through the engine as on the server.
        others_.environment.BindEngine(engineService_);
        others_.aiProfile.BindEngine(engineService_);
        std::string error;
        ASSERT_TRUE(runtime_.LoadFrom(
            std::filesystem::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path(), interfaces_, error))
            << error;
        ASSERT_TRUE(commands_.Prepare(
            &interfaces_, registry_.hookRegistry, os::CurrentThreadId(),
            [](std::int32_t slot) -> std::optional<players::PlayerIdentity> {
                return players::PlayerIdentity{slot, 100 + slot, 1000u + slot};
            },
            error))
            << error;
        ASSERT_TRUE(gameEvents_.Install(interfaces_, runtime_.Runtime(), error)) << error;
        module_ = std::make_unique<NadesModule>(registry_.mainScheduler, registry_.tickScheduler,
                                                registry_.hookRegistry);
    }

    void TearDown() override {
        module_.reset();
        gameEvents_.Shutdown();
        commands_.UnregisterAll();
        runtime_.Unload();
        others_.environment.Reset();
        others_.aiProfile.Reset();
        engine::PublishConsoleCvar(nullptr);
        PlayerServiceSimTest::TearDown();
    }

    void PrepareModule(Missing missing = Missing::kNone) {
        testing::TrainingModuleServiceObjects& s = others_;
        module_->Prepare(missing == Missing::kEvents ? nullptr : &gameEvents_,
                         missing == Missing::kCommands ? nullptr : &commands_,
                         missing == Missing::kEngine ? nullptr : &engineService_, &players_, &s.hud,
                         &s.customHud, &s.menus, &s.menuInput, &s.contentStore,
                         missing == Missing::kManifest ? nullptr : &s.manifest, &s.publisher,
                         &s.menuRegistry, &s.loadout, &s.environment, &s.aiProfile, &s.localizer,
                         interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
                         entitySystem_.get(), &s.entityOutput, &teleport_, &s.trace, &s.boundary,
                         missing == Missing::kThread ? 0 : os::CurrentThreadId(), {});
    }

    static training::StartTrainingPayload Payload(std::string_view map = "de_dust2") {
        training::StartTrainingPayload payload;
        payload.module = "Nades";
        payload.map = std::string(map);
        return payload;
    }

    // The log lines holding `text`, after the first `from` lines.
    Lines LinesWith(std::string_view text, std::size_t from = 0) const {
        Lines found;
        for (std::size_t i = from; i < log_.lines().size(); ++i) {
            if (log_.lines()[i].find(text) != std::string::npos) {
                found.push_back(log_.lines()[i]);
            }
        }
        return found;
    }

    runtime::testing::LogCapture log_;
    testing::TrainingModuleRuntime registry_;
    engine::EngineService engineService_;
    engine::NativeRuntime runtime_;
    commands::CommandService commands_;
    events::GameEventService gameEvents_;
    testing::TrainingModuleServiceObjects others_;
    std::unique_ptr<NadesModule> module_;
};

}  // namespace vorelix::nades::sim_fixture
