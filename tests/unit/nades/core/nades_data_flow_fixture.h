#pragma once
// The Nades module's lineup data flow on the simulated server in the test process: the engine,
// command, game-event, player and HUD services as Load leaves them, a manual process clock, the
// schedulers driven frame by frame on it, the data-request sender capturing every payload and the
// training event publisher recording every event.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_service.h"
#include "engine/hooks/native_runtime.h"
#include "engine/server/console_registration.h"
#include "engine/server/engine_service.h"
#include "events/game_event_service.h"
#include "nades/core/nades_module.h"
#include "os/clock.h"
#include "os/thread.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_event_publisher.h"
#include "ui/hud_service.h"
#include "unit/nades/core/nades_module_access.h"
#include "unit/players/sim/player_sim_fixture.h"
#include "unit/runtime/log_capture.h"
#include "unit/training_module_fixture.h"

namespace vorelix::nades::data_flow {

using Lines = std::vector<std::string>;
using Access = vorelix::testing::NadesModuleAccess;

constexpr std::int64_t kMs = 1'000'000;

// Records every training event as "NAME PAYLOAD".
class RecordingEventSender final : public training::TrainingEventSender {
  public:
    bool Send(std::string_view name, std::string_view payload, bool, std::string&) override {
        sent.push_back(std::string(name) + " " + std::string(payload));
        return true;
    }
    Lines sent;
};

class NadesDataFlowSimTest : public players::sim_fixture::PlayerServiceSimTest {
  protected:
    void SetUp() override {
        PlayerServiceSimTest::SetUp();
        engineService_.Bind(&interfaces_, os::CurrentThreadId());
        engine::PublishConsoleCvar(interfaces_.Get(engine::EngineInterfaceId::kCvar));
        others_.hud.Prepare(interfaces_, os::CurrentThreadId());
        ASSERT_TRUE(others_.hud.IsReady());
        others_.environment.BindEngine(engineService_);
        others_.aiProfile.BindEngine(engineService_);
        others_.publisher.Bind(&events_sent_);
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
        PrepareModule();
    }

    void TearDown() override {
        module_.reset();
        gameEvents_.Shutdown();
        commands_.UnregisterAll();
        runtime_.Unload();
        others_.environment.Reset();
        others_.aiProfile.Reset();
        others_.publisher.Bind(nullptr);
        others_.hud.Reset();
        engine::PublishConsoleCvar(nullptr);
        PlayerServiceSimTest::TearDown();
    }

    void PrepareModule() {
        testing::TrainingModuleServiceObjects& s = others_;
        module_->Prepare(&gameEvents_, &commands_, &engineService_, &players_, &s.hud, &s.customHud,
                         &s.menus, &s.menuInput, &s.contentStore, &s.manifest, &s.publisher,
                         &s.menuRegistry, &s.loadout, &s.environment, &s.aiProfile, &s.localizer,
                         &s.schemaSystem, &s.entityLifecycle, &s.entitySystem, &s.entityOutput,
                         &s.entityTeleport, &s.trace, &s.boundary, os::CurrentThreadId(), {});
        InstallSender();
    }

    // The sender the host sets: every payload captured, each queued.
    void InstallSender() {
        module_->SetDataRequestSender([this](std::string_view payload, std::string&) {
            requests_.emplace_back(payload);
            return true;
        });
    }

    static training::StartTrainingPayload Payload(std::string_view map = "de_dust2") {
        training::StartTrainingPayload payload;
        payload.module = "Nades";
        payload.map = std::string(map);
        return payload;
    }

    // Starts `payload` as session `session`, then runs the frame of the start's own time, which
    // takes in what the start scheduled.
    void StartSession(const training::StartTrainingPayload& payload, std::uint64_t session = 7) {
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, session, error)) << error;
        Frame();
    }
    void StartSession(std::uint64_t session = 7) { StartSession(Payload(), session); }

    // One game frame at the clock's time: a tick pass, then a wall-clock pass; a second
    // wall-clock pass at the same time takes in what the first one queued, so a delay counts from
    // the frame that asked for it.
    void Frame() {
        registry_.tickScheduler.Run(registry_.tickScheduler.CurrentTick() + 1, 128);
        registry_.mainScheduler.Run(clock_.SteadyNanoseconds(), 128);
        registry_.mainScheduler.Run(clock_.SteadyNanoseconds(), 128);
    }
    void AdvanceMs(std::int64_t ms) {
        ASSERT_TRUE(clock_.Advance(ms * kMs));
        Frame();
    }

    // The engine's current map; empty: no map is running.
    void SetEngineMap(std::string_view map) {
        engine_->GameServer().mapName = std::string(map);
        engine_->GameServer().mapActive = !map.empty();
    }

    void Respond(std::string_view payload) { module_->HandleDataResponse(payload); }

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
    // The training events whose text holds `text`.
    Lines EventsWith(std::string_view text) const {
        Lines found;
        for (const std::string& event : events_sent_.sent) {
            if (event.find(text) != std::string::npos) {
                found.push_back(event);
            }
        }
        return found;
    }

    // The chat lines the clients got, each as "SLOT TEXT".
    Lines ChatLines() const {
        Lines lines;
        for (const auto& message : engine_->NetworkMessages().TextMessages()) {
            if (message.dest == ui::HudService::kChatChannel) {
                lines.push_back(std::to_string(message.slot) + " " + message.text);
            }
        }
        return lines;
    }

    const NadesModuleStatus& Status() const { return module_->Status(); }
    NadesDataRequestFlags& Flags() { return Access::Flags(*module_); }

    // Declared first: the clock is in force before anything reads time and until the end.
    os::ManualClock clock_{1'000'000 * kMs};
    os::ScopedClockOverride clockOverride_{clock_};
    runtime::testing::LogCapture log_;
    testing::TrainingModuleRuntime registry_;
    engine::EngineService engineService_;
    engine::NativeRuntime runtime_;
    commands::CommandService commands_;
    events::GameEventService gameEvents_;
    testing::TrainingModuleServiceObjects others_;
    RecordingEventSender events_sent_;
    Lines requests_;
    std::unique_ptr<NadesModule> module_;
};

// A successful answer for `map` with `clusters` clusters of `items` lineups each and the extra
// members `extra` (each with its leading comma).
inline std::string DataAnswer(std::string_view extra, int clusters = 2, int items = 1,
                              std::string_view map = "de_dust2") {
    std::string text = R"({"success":true,"map":")" + std::string(map) + "\"";
    text.append(extra);
    text.append(R"(,"data":{"clusters":[)");
    for (int c = 0; c < clusters; ++c) {
        text.append(c == 0 ? "{" : ",{");
        text.append(R"("center":{"x":)" + std::to_string(c) + R"(,"y":0,"z":0},"items":[)");
        for (int i = 0; i < items; ++i) {
            text.append(i == 0 ? "" : ",");
            text.append(R"({"id":"l-)" + std::to_string(c) + "-" + std::to_string(i) + "\"}");
        }
        text.append("]}");
    }
    text.append("]}}");
    return text;
}

}  // namespace vorelix::nades::data_flow
