#pragma once
// The bot replay playback service on the simulated server: a bot and its human owner joined
// and spawned, the module's scope on a tick scheduler the test runs by hand, the engine service
// for "bot_stop 0" and the attack clock, every callback written down as one line of text, and
// the bot's commands handed to the service as the hook hands them (a message of the game's own
// type).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "engine/server/engine_service.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "os/thread.h"
#include "runtime/hook_registry.h"
#include "runtime/main_scheduler.h"
#include "runtime/module_resource_scope.h"
#include "runtime/tick_scheduler.h"
#include "runtime/training_developer_diagnostics.h"
#include "training/services/bot_replay_playback_group.h"
#include "training/services/bot_replay_playback_service.h"
#include "unit/players/sim/player_motion_sim_fixture.h"
#include "user_command.pb.h"

namespace vorelix::training::replay_sim {

using Lines = std::vector<std::string>;

inline constexpr std::uint64_t kReplayAttack = 0x1;
inline constexpr std::uint64_t kReplayDuck = 0x4;

// `count` frames walking along +x from (100, 200, 0), each holding `weapon`; frame zero's first
// button word is `buttons`, the last frame's `last_buttons`.
inline BotReplayRecording WalkRecording(std::size_t count, std::string_view weapon = "weapon_ak47",
                                        std::uint64_t buttons = 0, std::uint64_t last_buttons = 0) {
    BotReplayRecording recording;
    recording.playerId = 7;
    recording.playerName = "walker";
    recording.team = 2;
    recording.map = "de_dust2";
    for (std::size_t i = 0; i < count; ++i) {
        BotReplayFrame frame;
        frame.index = static_cast<std::int32_t>(i);
        frame.position = {100.0F + 4.0F * static_cast<float>(i), 200.0F, 0.0F};
        frame.viewRotation = {10.0F, 90.0F, 0.0F};
        frame.userCmd.commandViewAngles = {10.0F, 90.0F, 0.0F};
        frame.activeWeaponDesignerName = std::string(weapon);
        recording.frames.push_back(std::move(frame));
    }
    if (count > 0) {
        recording.frames.front().userCmd.buttons0 = buttons;
        recording.frames.back().userCmd.buttons0 |= last_buttons;
    }
    return recording;
}

class BotReplayPlaybackSimTest : public players::sim_fixture::ServerPlayerSimTest {
  protected:
    void SetUp() override {
        ServerPlayerSimTest::SetUp();
        Join();
    }
    void TearDown() override {
        service_.Reset();
        group_.Reset();
        ServerPlayerSimTest::TearDown();
    }

    // The server again with `options`; the bot and owner join anew.
    void Begin(sim::engine::SimEngineOptions options) {
        service_.Reset();
        group_.Reset();
        Restart(std::move(options));
        Join();
    }

    void Join() {
        engineService_.Bind(&interfaces_, os::CurrentThreadId());
        bot_ = ServerPlayerSimTest::Join("Walker", 2, true);
        owner_ = ServerPlayerSimTest::Join("Owner", 3, false);
        engine_->GameServer().tick = 64;
        engine_->GameServer().time = 1.0F;
        service_.Prepare(Binding());
        events_.clear();
    }

    BotReplayPlaybackBinding Binding(bool with_engine = true) {
        BotReplayPlaybackBinding binding;
        binding.players = &players_;
        binding.engine = with_engine ? &engineService_ : nullptr;
        binding.scope = &scope_;
        binding.moduleName = "nades";
        binding.defaultBotName = "VORELIX-REPLAY";
        binding.collisionGroup = 5;
        binding.diagnostic = &diagnostic_;
        binding.stopped = &stopped_;
        binding.completed = &completed_;
        binding.diagnostics = &diagnostics_;
        return binding;
    }

    BotReplayPlaybackStartRequest Request(const BotReplayRecording& recording,
                                          const players::PlayerRef& bot) {
        BotReplayPlaybackStartRequest request;
        request.owner = &owner_.ref;
        request.bot = &bot;
        request.recording = &recording;
        request.botTeam = 2;
        request.existingBots = {owner_.ref};
        request.mode = kReplayModeInputDrivenSmooth;
        request.reason = "demo";
        return request;
    }

    bool Start(const BotReplayRecording& recording, bool source_gate = false) {
        BotReplayPlaybackStartRequest request = Request(recording, bot_.ref);
        request.sourceGate = source_gate;
        std::string error;
        const bool started = service_.StartPlayback(request, error);
        EXPECT_TRUE(started) << error;
        return started;
    }

    // `count` passes of the tick scheduler, as the game frames run them.
    void Tick(std::size_t count = 1) {
        for (std::size_t i = 0; i < count; ++i) {
            ticks_.Run(ticks_.CurrentTick() + 1, runtime::TickScheduler::kMaxCallbacksPerFrame);
        }
    }

    // The handle of the weapon `name` that the last loadout gave the bot; -1 when it gave none.
    std::int32_t Given(std::string_view name) const {
        if (!service_.PreparedLoadout()) {
            return -1;
        }
        for (const BotReplayPreparedWeapon& weapon : service_.PreparedLoadout()->weapons) {
            if (weapon.className == name) {
                return static_cast<std::int32_t>(weapon.handle);
            }
        }
        return -1;
    }

    // One command of the bot numbered `number`, a fresh message, through the playback.
    BotReplayUserCmdResult Command(std::int32_t number) {
        command_.Clear();
        snapshot_ = {};
        snapshot_.message = &command_;
        snapshot_.commandNumber = number;
        return service_.ApplyBotUserCmd(service_.MovementServices(), snapshot_);
    }

    // The bot's setpos.
    void Place(const BotReplayVector& at) {
        std::string error;
        ASSERT_TRUE(engine_->Server().SetPosition(bot_.slot, {at.x, at.y, at.z}, nullptr, error))
            << error;
    }

    players::PlayerVector Position() {
        std::string error;
        players::PlayerVector position{};
        EXPECT_TRUE(players_.GetPosition(bot_.ref, position, error)) << error;
        return position;
    }

    static std::string Text(std::string_view text) { return std::string(text); }

    engine::EngineService engineService_;
    runtime::MainScheduler main_;
    runtime::TickScheduler ticks_;
    hooks::HookRegistry hooks_;
    runtime::ModuleResourceScope scope_{main_, ticks_, hooks_, "business.test"};
    TrainingDeveloperDiagnostics diagnostics_;
    Lines events_;
    BotReplayDiagnosticCallback diagnostic_ = [this](std::uint8_t severity, std::string_view code,
                                                     std::string_view message) {
        events_.push_back("diag " + std::to_string(severity) + " " + Text(code) + " " +
                          Text(message));
        if (onDiagnostic_) {
            onDiagnostic_(code);
        }
    };
    std::function<void(std::string_view code)> onDiagnostic_;
    BotReplayStopCallback stopped_ = [this](const BotReplayPlaybackStopSummary& summary) {
        events_.push_back("stopped " + summary.stopReason + " " +
                          std::to_string(summary.session.generation));
        if (onStopped_) {
            onStopped_(summary);
        }
    };
    BotReplayStopCallback completed_ = [this](const BotReplayPlaybackStopSummary& summary) {
        events_.push_back("completed " + summary.stopReason);
    };
    std::function<void(const BotReplayPlaybackStopSummary&)> onStopped_;
    players::sim_fixture::ServerPlayer bot_;
    players::sim_fixture::ServerPlayer owner_;
    CUserCmdMessage command_;
    movement::UserCmdSnapshot snapshot_;
    BotReplayPlaybackService service_;
    BotReplayPlaybackGroup group_;
};

}  // namespace vorelix::training::replay_sim
