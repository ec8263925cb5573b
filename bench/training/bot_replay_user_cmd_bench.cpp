// One command of a replaying bot on the simulated engine in this process: each iteration times
// a block of BotReplayPlaybackService::ApplyBotUserCmd calls, one new frame each (the frame
// chosen, the drift measured, the weapon checked, the recorded input written into the message
// and the pawn's movement values), and a block of UserCmdReplayWriter::Apply writing the same
// frames' commands into the same message alone (one writer for the run, as a playback keeps
// one), then the same block through UserCmd::ApplyReplayCommand (a writer used once, each field
// looked up by name). The recording stands still with the weapon the bot holds, so the smooth
// mode corrects nothing; the authoritative mode puts every frame on the bot as well. A frame
// carries 8 subtick moves and 2 input-history entries. The simulator's records of teleports and
// announced fields are emptied between blocks, untimed. Reported: Time the mean ApplyBotUserCmd
// (manual time), write_ns the mean write alone, ratio the two, by_name_ns the mean
// UserCmd::ApplyReplayCommand. Target: within 1.5 times the write alone (smooth mode).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/paired_timing.h"
#include "bench/players/player_motion_rig.h"
#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_replay_writer.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/player_weapon_service.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "runtime/hook_registry.h"
#include "runtime/main_scheduler.h"
#include "runtime/module_resource_scope.h"
#include "runtime/tick_scheduler.h"
#include "training/services/bot_replay_playback_service.h"
#include "user_command.pb.h"

namespace vorelix::bench {
namespace {

using training::BotReplayFrame;
using training::BotReplayRecording;

constexpr std::size_t kFrames = 256;
constexpr int kBlock = 64;  // commands per timed block

BotReplayRecording StillRecording() {
    BotReplayRecording recording;
    recording.map = "de_dust2";
    for (std::size_t i = 0; i < kFrames; ++i) {
        BotReplayFrame frame;
        frame.index = static_cast<std::int32_t>(i);
        frame.position = {100.0F, 200.0F, 0.0F};
        frame.viewRotation = {10.0F, static_cast<float>(i % 360), 0.0F};
        frame.userCmd.commandViewAngles = frame.viewRotation;
        frame.userCmd.buttons0 = 0x8;
        frame.userCmd.cmdForwardMove = 1.0F;
        frame.userCmd.cmdRandomSeed = static_cast<std::int32_t>(i);
        for (int move = 0; move < 8; ++move) {
            frame.userCmd.subtickMoves.push_back({move % 2 == 0 ? 0x8U : 0x200U, true,
                                                  0.125F * static_cast<float>(move), 0.0F, 0.0F,
                                                  0.5F, 0.25F});
        }
        for (int entry = 0; entry < 2; ++entry) {
            frame.userCmd.inputHistory.push_back(
                {frame.viewRotation, {100.0F, 200.0F, 64.0F}, 0.5F, 0.25F});
        }
        frame.movementInput.CmdForwardMove = 1.0F;
        frame.movementInput.ForwardMove = 250.0F;
        frame.activeWeaponDesignerName = "weapon_ak47";
        recording.frames.push_back(std::move(frame));
    }
    return recording;
}

// The recorded command as the write takes it.
movement::BotReplayUserCmd WriteCommand(const training::BotReplayUserCmd& from) {
    movement::BotReplayUserCmd to;
    to.buttons = {from.buttons0, from.buttons1, from.buttons2};
    to.forwardMove = from.cmdForwardMove;
    to.randomSeed = from.cmdRandomSeed;
    to.viewAngles = {from.commandViewAngles.pitch, from.commandViewAngles.yaw,
                     from.commandViewAngles.roll};
    for (const training::BotReplayInputHistoryEntry& e : from.inputHistory) {
        to.inputHistory.push_back({{e.viewAngles.pitch, e.viewAngles.yaw, e.viewAngles.roll},
                                   {e.shootPosition.x, e.shootPosition.y, e.shootPosition.z},
                                   e.renderTickFraction,
                                   e.playerTickFraction});
    }
    for (const training::BotReplaySubtickMove& m : from.subtickMoves) {
        to.subtickMoves.push_back({m.button, m.pressed, m.when, m.analogForwardDelta,
                                   m.analogLeftDelta, m.pitchDelta, m.yawDelta});
    }
    return to;
}

// The engine with the services as Load prepares them on map 1 (the teleport vouched by the
// entity system's live index), one bot on T alive, and the playback service bound to a module
// scope.
class ReplayRig : public PlayerMotionRig {
  public:
    ReplayRig() {
        const std::int32_t slot = JoinSpawned("replay", true, 2);
        bot_ = {slot, players_.BeginSession(slot, 0, true)};
        training::BotReplayPlaybackBinding binding;
        binding.players = &players_;
        binding.scope = &scope_;
        binding.moduleName = "bench";
        playback_.Prepare(binding);
    }

    ~ReplayRig() { playback_.Reset(); }

    // A new playback of `recording` in `mode`.
    void Start(const BotReplayRecording& recording, std::uint8_t mode) {
        training::BotReplayPlaybackStartRequest request;
        request.bot = &bot_;
        request.recording = &recording;
        request.mode = mode;
        request.reason = "bench";
        std::string error;
        if (!playback_.StartPlayback(request, error)) {
            throw std::runtime_error(error);
        }
    }

    training::BotReplayPlaybackService& Playback() { return playback_; }
    // The simulator's records of the teleports and announced fields emptied (their room kept),
    // so that their growth is not counted.
    void ClearSimRecords() {
        engine_.EntityActions().ClearCalls();
        engine_.NetworkState().Clear();
    }

  private:
    runtime::MainScheduler main_;
    runtime::TickScheduler ticks_;
    hooks::HookRegistry hooks_;
    runtime::ModuleResourceScope scope_{main_, ticks_, hooks_, "bench.replay"};
    training::BotReplayPlaybackService playback_;
    players::PlayerRef bot_;
};

ReplayRig& Rig() {
    static ReplayRig rig;
    return rig;
}

void BM_ApplyBotUserCmd(benchmark::State& state) {
    ReplayRig& rig = Rig();
    const BotReplayRecording recording = StillRecording();
    rig.Start(recording, static_cast<std::uint8_t>(state.range(0)));
    training::BotReplayPlaybackService& playback = rig.Playback();
    std::vector<movement::BotReplayUserCmd> written;
    for (const BotReplayFrame& frame : recording.frames) {
        written.push_back(WriteCommand(frame.userCmd));
    }

    CUserCmdMessage command;
    movement::UserCmdSnapshot snapshot;
    snapshot.message = &command;
    CUserCmdMessage alone;
    movement::UserCmdReplayWriter writer;
    movement::UserCmd::ButtonWords words{};
    std::string error;
    double playbackNs = 0;
    double writeNs = 0;
    double byNameNs = 0;
    std::int64_t calls = 0;
    bool failed = false;
    std::int32_t number = 0;
    for (auto _ : state) {
        // Every block starts from frame 0 again, outside the timed commands.
        playback.Session()->frameCursor = 0;
        rig.ClearSimRecords();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            snapshot.commandNumber = ++number;
            failed |= !playback.ApplyBotUserCmd(playback.MovementServices(), snapshot).applied;
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            const movement::ReplayApplyOptions options{true, true, false, snapshot.buttons, true};
            failed |=
                !writer.Apply(&alone, written[static_cast<std::size_t>(i)], options, words, error);
        }
        const Clock::time_point end = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            const movement::ReplayApplyOptions options{true, true, false, snapshot.buttons, true};
            failed |= !movement::UserCmd::ApplyReplayCommand(
                &alone, written[static_cast<std::size_t>(i)], options, words, error);
        }
        byNameNs += Nanoseconds(Clock::now() - end);
        playbackNs += Nanoseconds(middle - start);
        writeNs += Nanoseconds(end - middle);
        calls += kBlock;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count() / kBlock);
    }
    const training::BotReplayInputStatistics statistics = playback.Session()->inputStatistics;
    static_cast<void>(playback.StopPlayback("bench"));
    if (failed || statistics.driftCorrections != 0) {
        state.SkipWithError(("a command failed or was corrected: " + error).c_str());
        return;
    }
    state.counters["write_ns"] = writeNs / static_cast<double>(calls);
    state.counters["ratio"] = writeNs > 0 ? playbackNs / writeNs : 0.0;
    state.counters["by_name_ns"] = byNameNs / static_cast<double>(calls);
}
BENCHMARK(BM_ApplyBotUserCmd)
    ->ArgName("mode")
    ->Arg(training::kReplayModeInputDrivenSmooth)
    ->Arg(training::kReplayModeAuthoritative)
    ->UseManualTime();

}  // namespace
}  // namespace vorelix::bench
