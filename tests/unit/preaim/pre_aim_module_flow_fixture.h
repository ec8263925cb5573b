#pragma once
// The Prefire practice flow on the simulated server in the test process: the module's sim
// fixture with a fourth practice "echo" (2 bots on its 2 targets), a training player on CT set
// up at once by a reconfiguration, bots on T managed on the cycle's targets, deaths fired as the
// game fires them (victim and attacker), and the wall clock stepped as the frames step it.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "unit/preaim/pre_aim_module_sim_fixture.h"

namespace vorelix::preaim {

class PreAimFlowTest : public PreAimModuleSimTest {
  protected:
    static constexpr std::int64_t kFlowStepNs = 10'000'000;

    void SetUp() override {
        PreAimModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        others_.menuInput.Reset(1);
        std::ofstream(scenes_ / "prefire" / "de_dust2" / "echo.txt")
            << "2 1\n0 0 0 0 0 0\n11 0 0 0 0 0\n12 0 0 0 0 0\n";
    }

    // Scene `scene` in full target mode.
    static training::StartTrainingPayload FlowPayload(std::string scene,
                                                      bool auto_practice = false) {
        training::StartTrainingPayload payload = Payload();
        payload.scenarioId = std::move(scene);
        payload.trainingMode = 1;
        payload.autoPractice = auto_practice;
        return payload;
    }

    // A human on CT, then a session of `payload` that sets him up at once.
    players::PlayerRef StartWithPlayer(const training::StartTrainingPayload& payload) {
        const players::PlayerRef player = JoinSpawned("Pia", false, 3);
        std::string error;
        EXPECT_TRUE(module_->Reconfigure(payload, 5, error)) << error;
        EXPECT_TRUE(module_->RuntimeStatus().playerReady);
        return player;
    }

    // A bot on T, managed on the cycle's next target; its spawn handled.
    players::PlayerRef ManagedBot(const std::string& name) {
        const players::PlayerRef bot = JoinSpawned(name, true, 2);
        PreAimModuleAccess::ManageBot(*module_, bot);
        Tick();
        return bot;
    }

    const ManagedBotBinding* BindingOf(const players::PlayerRef& bot) {
        for (const ManagedBotBinding& binding : PreAimModuleAccess::ManagedBots(*module_)) {
            if (binding.bot.slot == bot.slot && binding.bot.sessionId == bot.sessionId) {
                return &binding;
            }
        }
        return nullptr;
    }

    // player_death as the game fires it; attacker -1 for the world.
    void FireDeath(std::int32_t victim, std::int32_t attacker) {
        ASSERT_TRUE(engine_->GameEvents().Fire(
            "player_death",
            {{"userid", std::to_string(victim)}, {"attacker", std::to_string(attacker)}}));
    }

    // The value of `key` in the module's status line.
    std::string Word(std::string_view key) const {
        const std::string line = module_->StatusLine();
        const std::string prefix = " " + std::string(key) + "=";
        const std::size_t at = line.find(prefix);
        if (at == std::string::npos) {
            return "absent";
        }
        const std::size_t from = at + prefix.size();
        return line.substr(from, line.find(' ', from) - from);
    }

    // The wall clock moved on by `ms`, the scheduler passing every 10 ms.
    void Wall(std::int64_t ms) {
        const std::int64_t until = now_ + ms * 1'000'000;
        while (now_ < until) {
            now_ += kFlowStepNs;
            registry_.mainScheduler.Run(now_, 128);
        }
    }

    std::int64_t now_ = 0;
};

}  // namespace vorelix::preaim
