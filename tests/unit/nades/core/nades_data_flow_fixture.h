#pragma once
// The Nades module's lineup data flow on the simulated server in the test process: the server of
// NadesSimServerTest with the HUD prepared and the module prepared in set-up, a manual process
// clock, the schedulers driven frame by frame on it, the data-request sender capturing every
// payload and the training event publisher recording every event. The content store holds a
// command wall document that places no wall until a test opens another.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_key.h"
#include "nades/core/nades_module.h"
#include "nades/tools/command_wall_config.h"
#include "os/clock.h"
#include "os/thread.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_event_publisher.h"
#include "ui/hud_service.h"
#include "unit/content/test_content_pack.h"
#include "unit/nades/core/nades_module_access.h"
#include "unit/nades/core/nades_sim_fixture.h"
#include "unit/recording_event_sender.h"

namespace vorelix::nades::data_flow {

using Lines = std::vector<std::string>;
using Access = vorelix::testing::NadesModuleAccess;

constexpr std::int64_t kMs = 1'000'000;

// The manual clock, a base of its own so that it is in force before the simulated server's
// members are built and until they are gone.
struct NadesManualClock {
    os::ManualClock clock_{1'000'000 * kMs};
    os::ScopedClockOverride clockOverride_{clock_};
};

class NadesDataFlowSimTest : protected NadesManualClock, public sim_fixture::NadesSimServerTest {
  protected:
    void SetUp() override {
        NadesSimServerTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        others_.hud.Prepare(interfaces_, os::CurrentThreadId());
        ASSERT_TRUE(others_.hud.IsReady());
        others_.publisher.Bind(&events_sent_);
        OpenWallContent(R"({"maps": []})");
        PrepareModule();
        // The game's quota keeping stays out of these cases. The start sets a quota of 10 in
        // fill mode, which the game would fill with bots; and the manual bots set the quota to
        // the bots bound before the one they asked for has joined, so the game would kick that
        // bot at its next quota check (reported for the Nades module).
        engine_->Game().SetBotQuotaKept(false);
    }

    // Traces on a started map, then the module prepared again to take them.
    void PrepareTracesAndModule() {
        std::string error;
        ASSERT_TRUE(others_.trace.Prepare(interfaces_.ServerCodeAnchor(), entitySystem_.get(),
                                          os::CurrentThreadId(), error))
            << error;
        engine_->Traces().StartPhysics();
        others_.trace.SetMapGeneration(1);
        ASSERT_TRUE(others_.trace.IsReady());
        PrepareModule();
    }

    void TearDown() override {
        // The module goes before the HUD, the publisher and the content it was given.
        module_.reset();
        others_.contentStore.Reset();
        others_.publisher.Bind(nullptr);
        others_.hud.Reset();
        NadesSimServerTest::TearDown();
    }

    // Every service given, and the sender installed, as the host prepares the module.
    void PrepareModule() {
        NadesSimServerTest::PrepareModule();
        InstallSender();
    }

    // The sender the host sets: every payload captured, each queued.
    void InstallSender() {
        module_->SetDataRequestSender([this](std::string_view payload, std::string&) {
            requests_.emplace_back(payload);
            return true;
        });
    }

    // The session speaking "de", whose bundle gives each replay sentence that has a shorter
    // wording under a key of its own the name of that key: a test expecting the name fails when
    // the module sends another key, whose English fallback may read the same.
    void SpeakReplayKeyNames() {
        std::string error;
        ASSERT_TRUE(others_.localizer.StoreBundle("de", R"json({
          "nades.chat.mustBeAlive": "[Nades] mustBeAlive",
          "nades.chat.replayPlaybackUsage": "[Nades] replayPlaybackUsage",
          "nades.chat.replayNoRecordingShort": "[Nades] replayNoRecordingShort",
          "nades.chat.replayPlaybackActiveShort": "[Nades] replayPlaybackActiveShort"
        })json",
                                                  error))
            << error;
        Access::MutableStatus(*module_).locale = "de";
    }

    // A living human "trainee" on CT, bound as the training player.
    players::PlayerRef JoinBoundTrainee() {
        const players::PlayerRef trainee = JoinSpawned("trainee", false, 3);
        Access::BindTrainingPlayer(*module_, players::IdentityOf(trainee));
        return trainee;
    }

    // The custom HUD ready on the server's Schema and entities; a test that prepares it resets it
    // after the module is gone.
    void PrepareCustomHud() {
        std::string error;
        ASSERT_TRUE(others_.customHud.Prepare(
            interfaces_.ServerCodeAnchor(),
            interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
            entitySystem_.get(), os::CurrentThreadId(), error))
            << error;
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

    // The chat lines sent to `player` since the first `mark` lines, without the slot.
    Lines ChatTo(const players::PlayerRef& player, std::size_t mark = 0) const {
        const Lines all = ChatLines();
        const std::string prefix = std::to_string(player.slot) + " ";
        Lines found;
        for (std::size_t i = mark; i < all.size(); ++i) {
            if (all[i].starts_with(prefix)) {
                found.push_back(all[i].substr(prefix.size()));
            }
        }
        return found;
    }
    std::size_t ChatMark() const { return ChatLines().size(); }

    const NadesModuleStatus& Status() const { return module_->Status(); }
    NadesDataRequestFlags& Flags() { return Access::Flags(*module_); }

    // The content store opened on a pack holding `document` as the command wall document. The
    // store reads the pack in place, so every pack opened stays until the test ends.
    void OpenWallContent(std::string_view document) {
        auto pack = std::make_unique<content::testing::TestPack>(content::testing::BuildTestPack(
            {.entries = {{.key = content::MakeContentKey(kCommandWallContentPath).key,
                          .content = content::testing::TestBytes(document)}}}));
        ASSERT_TRUE(pack->OpenIn(others_.contentStore));
        contentPacks_.push_back(std::move(pack));
    }

    vorelix::testing::RecordingEventSender events_sent_;
    Lines requests_;
    std::vector<std::unique_ptr<content::testing::TestPack>> contentPacks_;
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
