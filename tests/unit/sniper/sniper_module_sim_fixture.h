#pragma once
// The Sniper module on the simulated server in the test process: a SniperModule prepared with
// the real engine, command, event and player services over the simulated engine (those of
// TrainingModuleSimTest), three local scenarios of de_inferno ("Apps", "banana", "mid"; written
// to a scene root of the test's own) and the map begun; the desk's messages recorded. Helpers
// read the server's command buffer, the desk messages and the log.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "engine/server/engine_service.h"
#include "os/thread.h"
#include "sniper/sniper_module.h"
#include "training/services/training_bot_provisioning_service.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_event_publisher.h"
#include "unit/training_module_fixture.h"
#include "unit/training_module_sim_fixture.h"

namespace vorelix::sniper {

using SniperSimLines = std::vector<std::string>;

class SniperRecordingSender final : public training::TrainingEventSender {
  public:
    bool Send(std::string_view name, std::string_view payload, bool, std::string&) override {
        sent.push_back(std::string(name) + " " + std::string(payload));
        return true;
    }
    SniperSimLines sent;
};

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

class SniperModuleSimTest : public testing::TrainingModuleSimTest {
  protected:
    void SetUp() override {
        training::TrainingBotProvisioningService::ResetSharedSettleForTesting();
        TrainingModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const os::ThreadId thread = os::CurrentThreadId();
        others_.hud.Prepare(interfaces_, thread);
        others_.menus.Prepare(nullptr, thread);
        others_.publisher.Bind(&sender_);
        scenes_ = std::filesystem::temp_directory_path() /
                  ("vorelix-sniper-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(scenes_);
        WriteSniperScene(scenes_, "Apps", 2);
        WriteSniperScene(scenes_, "banana", 1);
        WriteSniperScene(scenes_, "mid", 3);
        module_ = std::make_unique<SniperModule>(registry_.mainScheduler, registry_.tickScheduler,
                                                 registry_.hookRegistry);
        PrepareModule(thread);
        module_->SetSceneDirectory(scenes_);
        module_->OnMapBegin("de_inferno", 1);
    }

    void TearDown() override {
        module_.reset();
        others_.publisher.Bind(nullptr);
        others_.menus.Reset();
        others_.hud.Reset();
        std::filesystem::remove_all(scenes_);
        TrainingModuleSimTest::TearDown();
        training::TrainingBotProvisioningService::ResetSharedSettleForTesting();
    }

    void PrepareModule(os::ThreadId thread) {
        testing::TrainingModuleServiceObjects& s = others_;
        module_->Prepare(&gameEvents_, &commands_, &engineService_, &players_, &s.hud, &s.menus,
                         &s.menuInput, &s.contentStore, &s.publisher, &s.menuRegistry, &s.loadout,
                         &s.boundary, &s.environment, &s.aiProfile, &s.glow, entitySystem_.get(),
                         &s.trace, &s.localizer, &s.diagnostics, &s.dispatcher, {}, thread);
    }

    static training::StartTrainingPayload Payload() {
        training::StartTrainingPayload payload;
        payload.module = "SniperTraining";
        payload.map = "de_inferno";
        payload.scenarioSource = "local";
        return payload;
    }

    // The lines handed to the server's command buffer since `from`, without their line feed.
    SniperSimLines CommandsSince(std::size_t from) const {
        const std::vector<std::string>& all = engine_->Console().Commands();
        SniperSimLines lines(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
        for (std::string& line : lines) {
            if (line.ends_with('\n')) {
                line.pop_back();
            }
        }
        return lines;
    }
    std::size_t CommandMark() const { return engine_->Console().Commands().size(); }

    SniperSimLines EventsWith(std::string_view text) const {
        SniperSimLines found;
        for (const std::string& event : sender_.sent) {
            if (event.find(text) != std::string::npos) {
                found.push_back(event);
            }
        }
        return found;
    }

    SniperSimLines LogWith(std::string_view text) const {
        SniperSimLines found;
        for (const std::string& line : log_.lines()) {
            if (line.find(text) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::string ConVar(std::string_view name) const {
        return engineService_.GetConVarString(name).value_or("unset");
    }

    SniperRecordingSender sender_;
    std::filesystem::path scenes_;
    std::unique_ptr<SniperModule> module_;
};

}  // namespace vorelix::sniper
