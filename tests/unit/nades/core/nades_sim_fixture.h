#pragma once
// The Nades module on the simulated server in the test process: the engine, command, game-event
// and player services as Load leaves them (TrainingModuleSimTest), the module built on the
// registry's schedulers, and a Prepare that can leave one service out.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/engine_service.h"
#include "nades/core/nades_module.h"
#include "os/thread.h"
#include "training/session/start_training_payload.h"
#include "unit/training_module_fixture.h"
#include "unit/training_module_sim_fixture.h"

namespace vorelix::nades::sim_fixture {

class NadesSimServerTest : public testing::TrainingModuleSimTest {
  protected:
    using Lines = std::vector<std::string>;

    // Which service Prepare is not given.
    enum class Missing { kNone, kEngine, kCommands, kEvents, kManifest, kThread };

    void SetUp() override {
        TrainingModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        module_ = std::make_unique<NadesModule>(registry_.mainScheduler, registry_.tickScheduler,
                                                registry_.hookRegistry);
    }

    void TearDown() override {
        module_.reset();
        TrainingModuleSimTest::TearDown();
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

    std::unique_ptr<NadesModule> module_;
};

}  // namespace vorelix::nades::sim_fixture
