#pragma once
// The Prefire module on the simulated server in the test process: a PreAimModule prepared with
// the real engine, command, event and player services over the simulated engine (those of
// TrainingModuleSimTest), three local
// practices of de_dust2 (written to a scene root of the test's own) and the map begun; the desk's
// messages recorded. Helpers read the server's command buffer, the desk messages and the log.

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
#include "preaim/pre_aim_module.h"
#include "training/services/training_bot_provisioning_service.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_event_publisher.h"
#include "unit/preaim/pre_aim_module_access.h"
#include "unit/training_module_fixture.h"
#include "unit/training_module_sim_fixture.h"

namespace vorelix::preaim {

using PreAimSimLines = std::vector<std::string>;

class PreAimRecordingSender final : public training::TrainingEventSender {
  public:
    bool Send(std::string_view name, std::string_view payload, bool, std::string&) override {
        sent.push_back(std::string(name) + " " + std::string(payload));
        return true;
    }
    PreAimSimLines sent;
};

// Three local practices of de_dust2: "alpha" (2 bots, half its 4 targets), "bravo" (named
// "Bravo long", 3 bots, 6 targets) and "charlie" (1 bot, 2 targets).
inline void WritePreAimScenes(const std::filesystem::path& root) {
    const std::filesystem::path dir = root / "prefire" / "de_dust2";
    std::filesystem::create_directories(dir);
    const auto write = [&dir](const char* name, const char* text) {
        std::ofstream(dir / name) << text;
    };
    write("alpha.txt",
          "2 0.5\n0 0 0 0 0 0\n10 0 0 0 0 0\n20 0 0 0 0 0\n30 0 0 0 0 0\n40 0 0 0 0 0\n");
    write("bravo.txt",
          "3 1\n0 0 0 0 0 0\n# sceneName Bravo long\n1 0 0 0 0 0\n2 0 0 0 0 0\n3 0 0 0 0 0\n"
          "4 0 0 0 0 0\n5 0 0 0 0 0\n6 0 0 0 0 0\n");
    write("charlie.txt", "1 1\n0 0 0 0 0 0\n7 0 0 0 0 0\n8 0 0 0 0 0\n");
}

class PreAimModuleSimTest : public testing::TrainingModuleSimTest {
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
                  ("vorelix-preaim-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(scenes_);
        WritePreAimScenes(scenes_);
        module_ = std::make_unique<PreAimModule>(registry_.mainScheduler, registry_.tickScheduler,
                                                 registry_.hookRegistry);
        testing::TrainingModuleServiceObjects& s = others_;
        module_->Prepare(&gameEvents_, &commands_, &engineService_, &players_, &s.hud, &s.menus,
                         &s.menuInput, &s.contentStore, &s.manifest, &s.publisher, &s.menuRegistry,
                         &s.loadout, &s.environment, &s.aiProfile, &s.localizer,
                         interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
                         entitySystem_.get(), &s.entityInput, &teleport_, &s.glow, &s.diagnostics,
                         thread);
        module_->SetSceneDirectory(scenes_);
        module_->OnMapBegin("de_dust2", 1);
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

    // The entity input service as Load prepares it (particle dots and glow proxies need it).
    void PrepareEntityInput() {
        void* server = interfaces_.Get(engine::EngineInterfaceId::kServerGameDll);
        std::string error;
        ASSERT_TRUE(others_.entityInput.Prepare(
            (*static_cast<const void* const* const*>(server))[0], os::CurrentThreadId(), error))
            << error;
    }

    static training::StartTrainingPayload Payload() {
        training::StartTrainingPayload payload;
        payload.module = "PreAim";
        payload.map = "de_dust2";
        payload.scenarioSource = "local";
        return payload;
    }

    void Tick() { registry_.tickScheduler.Run(registry_.tickScheduler.CurrentTick() + 1, 128); }

    // The lines handed to the server's command buffer since the first `from`, without their
    // line feed.
    PreAimSimLines CommandsSince(std::size_t from) const {
        const std::vector<std::string>& all = engine_->Console().Commands();
        PreAimSimLines lines(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
        for (std::string& line : lines) {
            if (line.ends_with('\n')) {
                line.pop_back();
            }
        }
        return lines;
    }
    std::size_t CommandMark() const { return engine_->Console().Commands().size(); }

    PreAimSimLines EventsWith(std::string_view text) const {
        PreAimSimLines found;
        for (const std::string& event : sender_.sent) {
            if (event.find(text) != std::string::npos) {
                found.push_back(event);
            }
        }
        return found;
    }

    PreAimSimLines LogWith(std::string_view text) const {
        PreAimSimLines found;
        for (const std::string& line : log_.lines()) {
            if (line.find(text) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::string BotQuota() const {
        return engineService_.GetConVarString("bot_quota").value_or("unset");
    }

    PreAimRecordingSender sender_;
    std::filesystem::path scenes_;
    std::unique_ptr<PreAimModule> module_;
};

}  // namespace vorelix::preaim
