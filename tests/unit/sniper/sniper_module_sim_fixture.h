#pragma once
// The Sniper module on the simulated server in the test process: a SniperModule prepared with
// the real engine, command, event and player services over the simulated engine (those of
// TrainingModuleSimTest, with DrillsModuleSimTest's readers), three local scenarios of
// de_inferno ("Apps", "banana", "mid"; written to the test's scene root) and the map begun.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "os/thread.h"
#include "sim/server/server_call.h"
#include "sniper/sniper_module.h"
#include "training/session/start_training_payload.h"
#include "ui/hud_service.h"
#include "unit/drills_module_sim_fixture.h"
#include "unit/training_module_fixture.h"

namespace vorelix::sniper {

using SniperSimLines = testing::DrillsSimLines;

// One local scenario file of de_inferno: scenario `id` with `paths` point paths p0, p1, ...
inline void WriteSniperScene(const std::filesystem::path& root, std::string_view id, int paths) {
    const std::filesystem::path dir = root / "sniper" / "de_inferno";
    std::filesystem::create_directories(dir);
    std::string text = R"({"map":"de_inferno","scenarios":[{"id":")" + std::string(id) +
                       R"(","playerSpawn":"setpos 0 0 0;setang 0 0 0","paths":[)";
    for (int i = 0; i < paths; ++i) {
        text += (i != 0 ? "," : "") + std::string(R"({"id":"p)") + std::to_string(i) +
                R"(","points":["setpos 1 2 3;setang 0 0 0","setpos 4 5 6;setang 0 90 0"]})";
    }
    text += "]}]}";
    std::ofstream(dir / (std::string(id) + ".json")) << text;
}

// The process clock held for a test's lifetime, so that the module's timers run only as far as
// the test moves it; a fixture lists it before SniperModuleSimTest among its bases.
struct SniperManualClock {
    os::ManualClock sniperClock_{5'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride sniperClockOverride_{sniperClock_};
};

class SniperModuleSimTest : public testing::DrillsModuleSimTest {
  protected:
    SniperModuleSimTest() : DrillsModuleSimTest("sniper") {}

    void SetUp() override {
        DrillsModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        WriteSniperScene(scenes_, "Apps", 2);
        WriteSniperScene(scenes_, "banana", 1);
        WriteSniperScene(scenes_, "mid", 3);
        module_ = std::make_unique<SniperModule>(registry_.mainScheduler, registry_.tickScheduler,
                                                 registry_.hookRegistry);
        PrepareModule(os::CurrentThreadId());
        module_->SetSceneDirectory(scenes_);
        module_->OnMapBegin("de_inferno", 1);
    }

    void TearDown() override {
        module_.reset();
        DrillsModuleSimTest::TearDown();
    }

    void PrepareModule(os::ThreadId thread) {
        testing::TrainingModuleServiceObjects& s = others_;
        module_->Prepare(&gameEvents_, &commands_, &engineService_, &players_, &s.hud, &s.menus,
                         &s.menuInput, &s.contentStore, &s.publisher, &s.menuRegistry, &s.loadout,
                         &s.boundary, &s.environment, &s.aiProfile, &s.glow, entitySystem_.get(),
                         &s.trace, &s.localizer, &s.diagnostics, &s.dispatcher, {}, thread);
    }

    // The game's next `count` ticks, each running the tick tasks due.
    void Ticks(int count = 1) {
        for (int i = 0; i < count; ++i) {
            registry_.tickScheduler.Run(registry_.tickScheduler.CurrentTick() + 1, 128);
        }
    }
    // The sessions the plug-in opens and closes for the server's connects and disconnects since
    // the last look.
    void Sessions() {
        const std::vector<sim::server::ServerCall> calls = engine_->Server().Calls();
        engine_->Server().ClearCalls();
        for (const sim::server::ServerCall& call : calls) {
            if (call.kind == sim::server::ServerCallKind::kClientPutInServer) {
                players_.BeginSession(call.slot, call.steamId, call.value == 1);
            } else if (call.kind == sim::server::ServerCallKind::kClientDisconnect) {
                players_.EndSession(call.slot);
            }
        }
    }
    // The centre texts sent to `slot` so far.
    SniperSimLines CentreTexts(std::int32_t slot) const {
        SniperSimLines texts;
        for (const auto& message : engine_->NetworkMessages().TextMessages()) {
            if (message.dest == ui::HudService::kCentreChannel && message.slot == slot) {
                texts.push_back(message.text);
            }
        }
        return texts;
    }

    // How many of the desk's messages are progress `percent` with `message`.
    std::size_t Progress(std::int32_t percent, std::string_view message) const {
        return EventsWith(R"("progress":)" + std::to_string(percent) + R"(,"message":")" +
                          std::string(message) + "\"")
            .size();
    }

    static training::StartTrainingPayload Payload() {
        training::StartTrainingPayload payload;
        payload.module = "SniperTraining";
        payload.map = "de_inferno";
        payload.scenarioSource = "local";
        return payload;
    }

    std::unique_ptr<SniperModule> module_;
};

// SniperModuleSimTest with the process clock held (SniperManualClock): a scheduler pass at the
// clock's time, and the clock moved on by whole milliseconds before one.
class SniperHeldClockSimTest : protected SniperManualClock, public SniperModuleSimTest {
  protected:
    static constexpr std::int64_t kMillisecondNs = 1'000'000;

    // One scheduler pass at the clock's time (the queued tasks take their start from it).
    void Pass() { registry_.mainScheduler.Run(sniperClock_.SteadyNanoseconds(), 128); }
    // The clock moved on by `ms`, then a pass.
    void Wall(std::int64_t ms) {
        sniperClock_.Advance(ms * kMillisecondNs);
        Pass();
    }
};

}  // namespace vorelix::sniper
