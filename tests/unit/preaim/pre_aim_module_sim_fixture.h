#pragma once
// The Prefire module on the simulated server in the test process: a PreAimModule prepared with
// the real engine, command, event and player services over the simulated engine (those of
// TrainingModuleSimTest, with DrillsModuleSimTest's readers), three local practices of de_dust2
// (written to the test's scene root) and the map begun.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/server/engine_service.h"
#include "os/thread.h"
#include "preaim/pre_aim_module.h"
#include "training/session/start_training_payload.h"
#include "unit/drills_module_sim_fixture.h"
#include "unit/preaim/pre_aim_module_access.h"
#include "unit/training_module_fixture.h"

namespace vorelix::preaim {

using PreAimSimLines = testing::DrillsSimLines;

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

class PreAimModuleSimTest : public testing::DrillsModuleSimTest {
  protected:
    PreAimModuleSimTest() : DrillsModuleSimTest("preaim") {}

    void SetUp() override {
        DrillsModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const os::ThreadId thread = os::CurrentThreadId();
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
        DrillsModuleSimTest::TearDown();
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

    std::string BotQuota() const { return ConVar("bot_quota"); }

    std::unique_ptr<PreAimModule> module_;
};

}  // namespace vorelix::preaim
