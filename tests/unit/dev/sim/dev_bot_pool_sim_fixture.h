#pragma once
// The bot pool on the simulated server in the test process: a DevBotPoolModule prepared with the
// real command, engine, player, entity and HUD services and the desk's publisher over the
// simulated engine (DrillsModuleSimTest's, with its readers of the command buffer, the desk's
// messages, the log, the console variables and the chat), on a held process clock that moves
// only as the test moves it: a frame is 10 ms of the clock, a scheduler pass and a game tick.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dev/dev_bot_pool_module.h"
#include "os/clock.h"
#include "os/thread.h"
#include "training/session/start_training_payload.h"
#include "unit/drills_module_sim_fixture.h"

namespace vorelix::dev {

// The process clock held for the fixture's lifetime; listed before the simulated server.
struct DevBotPoolHeldClock {
    os::ManualClock poolClock_{5'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride poolClockOverride_{poolClock_};
};

class DevBotPoolSimTest : protected DevBotPoolHeldClock, public testing::DrillsModuleSimTest {
  protected:
    static constexpr std::int64_t kPoolFrameMs = 10;

    DevBotPoolSimTest() : DrillsModuleSimTest("devbotpool") {}

    void SetUp() override {
        DrillsModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        module_ = std::make_unique<DevBotPoolModule>(
            registry_.mainScheduler, registry_.tickScheduler, registry_.hookRegistry);
        module_->Prepare(&commands_, &engineService_, &players_, &lifecycle_, entitySystem_.get(),
                         &others_.hud, &others_.publisher, os::CurrentThreadId());
    }

    void TearDown() override {
        module_.reset();
        DrillsModuleSimTest::TearDown();
    }

    // The game's next `count` ticks, each running the tick tasks due.
    void Ticks(int count = 1) {
        for (int i = 0; i < count; ++i) {
            registry_.tickScheduler.Run(registry_.tickScheduler.CurrentTick() + 1, 128);
        }
    }
    // The clock moved on by `ms` in frames.
    void Wall(std::int64_t ms) {
        for (std::int64_t done = 0; done < ms; done += kPoolFrameMs) {
            poolClock_.Advance(kPoolFrameMs * 1'000'000);
            registry_.mainScheduler.Run(poolClock_.SteadyNanoseconds(), 128);
            Ticks();
        }
    }

    // A start as the desk makes one on de_dust2.
    static training::StartTrainingPayload Payload() {
        training::StartTrainingPayload payload;
        payload.module = "DevBotPool";
        payload.map = "de_dust2";
        return payload;
    }

    std::unique_ptr<DevBotPoolModule> module_;
};

}  // namespace vorelix::dev
