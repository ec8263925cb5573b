#pragma once
// The Spray module on the simulated server in the test process: a SprayControlModule prepared
// with the real engine, command, event and player services over the simulated engine (those of
// TrainingModuleSimTest, with DrillsModuleSimTest's readers), a content pack built in the test
// with our shipped bot hide positions and de_dust2's official normal and transfer scenarios, a
// scene root for local scenes, and de_dust2 begun.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_key.h"
#include "content/packed_content_store.h"
#include "os/clock.h"
#include "os/thread.h"
#include "spray/spray_control_module.h"
#include "training/services/bot_hide_position_store.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_module.h"
#include "ui/hud_service.h"
#include "unit/content/test_content_pack.h"
#include "unit/drills_module_sim_fixture.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/training_module_fixture.h"

namespace vorelix::spray {

inline std::string ReadSprayPackFile(std::string_view path) {
    std::ifstream file(std::filesystem::path(VORELIX_PACK_DIR) / path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    return std::string{std::istreambuf_iterator<char>(file), {}};
}

// One local scene of de_dust2 in `dataset`: scenario `id` with `bots` point bots bot_0, bot_1...
inline void WriteSprayScene(const std::filesystem::path& root, std::string_view dataset,
                            std::string_view id, int bots) {
    const std::filesystem::path dir = root / "spray" / "de_dust2" / dataset;
    std::filesystem::create_directories(dir);
    std::string text = R"({"map":"de_dust2","dataset":")" + std::string(dataset) +
                       R"(","scenarios":[{"id":")" + std::string(id) +
                       R"(","playerSpawn":"setpos 0 0 0;setang 0 0 0","bots":[)";
    for (int i = 0; i < bots; ++i) {
        text += (i != 0 ? "," : "") + std::string(R"({"id":"bot_)") + std::to_string(i) +
                R"(","hidePosition":"setpos 1 2 3;setang 0 0 0",)" +
                R"("peekPosition":"setpos 4 5 6;setang 0 90 0"})";
    }
    text += "]}]}";
    std::ofstream(dir / (std::string(id) + ".json")) << text;
}

class SprayModuleSimTest : public testing::DrillsModuleSimTest {
  protected:
    SprayModuleSimTest() : DrillsModuleSimTest("spray") {}

    void SetUp() override {
        DrillsModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        OpenPack();
        module_ = std::make_unique<SprayControlModule>(
            registry_.mainScheduler, registry_.tickScheduler, registry_.hookRegistry);
        PrepareModule(os::CurrentThreadId());
        module_->SetSceneDirectory(scenes_);
        module_->OnMapBegin("de_dust2", 1);
    }

    void TearDown() override {
        module_.reset();
        DrillsModuleSimTest::TearDown();
    }

    // The pack: the hide positions and de_dust2's official normal and transfer scenarios.
    void OpenPack() {
        const auto entry = [](std::string_view path, const std::string& text) {
            return content::testing::TestEntry{.key = content::MakeContentKey(path).key,
                                               .content = content::testing::TestBytes(text)};
        };
        content::testing::TestPackSpec spec;
        for (const std::string_view path :
             {training::kBotHidePositionsContentPath,
              std::string_view("scripts/ai/_v/10/spray/de_dust2/normal.json"),
              std::string_view("scripts/ai/_v/10/spray/de_dust2/scenarios.json")}) {
            spec.entries.push_back(entry(path, ReadSprayPackFile(path)));
        }
        pack_ = content::testing::BuildTestPack(spec);
        ASSERT_TRUE(pack_.OpenIn(packStore_));
    }

    void PrepareModule(os::ThreadId thread) {
        testing::TrainingModuleServiceObjects& s = others_;
        module_->Prepare(&gameEvents_, &commands_, &engineService_, &players_, &s.hud, &s.menus,
                         &s.menuInput, &packStore_, &s.publisher, &s.menuRegistry, &s.loadout,
                         &s.aiProfile, &s.localizer, &s.diagnostics, thread);
    }

    // The game's next `count` ticks, each running the tick tasks due.
    void Ticks(int count = 1) {
        for (int i = 0; i < count; ++i) {
            registry_.tickScheduler.Run(registry_.tickScheduler.CurrentTick() + 1, 128);
        }
    }

    // A start of mode `mode` (none: no sprayMode) on de_dust2 from the official scenarios.
    static training::StartTrainingPayload Payload(std::string_view mode = "normal") {
        training::StartTrainingPayload payload;
        payload.module = "SprayControl";
        payload.map = "de_dust2";
        if (!mode.empty()) {
            payload.sprayMode = std::string(mode);
        }
        return payload;
    }
    // The same from the local scenes under the scene root.
    static training::StartTrainingPayload LocalPayload(std::string_view mode = "normal") {
        training::StartTrainingPayload payload = Payload(mode);
        payload.scenarioSource = "local";
        return payload;
    }

    // A session of mode normal on `scenario` (generation 1) with a human named `name` spawned on
    // CT, bound as its training player, in `player`.
    void StartWithTrainingPlayer(std::string_view scenario, players::PlayerRef& player,
                                 const std::string& name = "Alice") {
        player = JoinSpawned(name, false);
        training::StartTrainingPayload payload = Payload("normal");
        payload.scenarioId = std::string(scenario);
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, 1, error)) << error;
        ASSERT_NE(SprayControlModuleAccess::CurrentScenario(*module_), nullptr);
        players::PlayerRef bound;
        ASSERT_TRUE(SprayControlModuleAccess::BindFirstHuman(*module_, bound, error)) << error;
        ASSERT_EQ(bound, player);
    }

    // How many progress messages of `percent` with `message` the desk heard.
    std::size_t Progress(std::int32_t percent, std::string_view message) const {
        return EventsWith(R"("progress":)" + std::to_string(percent) + R"(,"message":")" +
                          std::string(message) + "\"")
            .size();
    }
    // Whether the centre of `slot`'s screen showed a text holding `text`.
    bool CentreTextShownTo(std::int32_t slot, std::string_view text) const {
        for (const auto& message : engine_->NetworkMessages().TextMessages()) {
            if (message.dest == ui::HudService::kCentreChannel && message.slot == slot &&
                message.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    content::testing::TestPack pack_;
    content::PackedContentStore packStore_;
    std::unique_ptr<SprayControlModule> module_;
};

// The module's start and stop callbacks as a coordinator's: the start records each request and
// refuses with `startRefusal` when set; the stop counts, refuses with `stopRefusal` when set, and
// otherwise stops the module and runs `duringStop`. The stop carries a text of its own, as a
// coordinator's does, so that it lives on the heap: a handler that ran the module's own copy
// after a release inside it would read freed memory.
struct SprayControlCallbacks {
    void Bind(SprayControlModule& module, std::string by) {
        module.SetModuleCallbacks(
            [this](const training::StartTrainingPayload& payload, std::string& error) {
                requests.push_back(payload);
                if (startRefusal.has_value()) {
                    error = *startRefusal;
                    return false;
                }
                return true;
            },
            [this, &module, by = std::move(by)](std::string& error) {
                ++stops;
                if (stopRefusal.has_value()) {
                    error = *stopRefusal;
                    return false;
                }
                module.Stop(training::TrainingStopReason::kAppRequested);
                if (duringStop) {
                    duringStop();
                }
                stoppedBy = by;
                return true;
            });
    }

    std::vector<training::StartTrainingPayload> requests;
    std::optional<std::string> startRefusal;
    std::size_t stops = 0;
    std::optional<std::string> stopRefusal;
    std::function<void()> duringStop;  // run by the stop callback after the stop
    std::string stoppedBy;
};

// The process clock held for a test's lifetime, so that the module's timers run only as far as
// the test moves it; a fixture lists it before SprayModuleSimTest among its bases.
struct SprayManualClock {
    os::ManualClock sprayClock_{5'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride sprayClockOverride_{sprayClock_};
};

// SprayModuleSimTest with the process clock held: time moves in frames of 10 ms, each a
// scheduler pass at the clock's time and a game tick.
class SprayHeldClockSimTest : protected SprayManualClock, public SprayModuleSimTest {
  protected:
    static constexpr std::int64_t kSprayFrameMs = 10;

    // The clock moved on by `ms` in frames.
    void Wall(std::int64_t ms) {
        for (std::int64_t done = 0; done < ms; done += kSprayFrameMs) {
            sprayClock_.Advance(kSprayFrameMs * 1'000'000);
            registry_.mainScheduler.Run(sprayClock_.SteadyNanoseconds(), 128);
            Ticks();
        }
    }
    // The clock moved on in frames until `done` holds, for at most `limit_ms`: the time it took.
    template <typename Done>
    std::int64_t WallUntil(Done done, std::int64_t limit_ms = 5000) {
        std::int64_t waited = 0;
        while (!done() && waited < limit_ms) {
            Wall(kSprayFrameMs);
            waited += kSprayFrameMs;
        }
        EXPECT_TRUE(done()) << "still not after " << limit_ms << " ms";
        return waited;
    }
};

}  // namespace vorelix::spray
