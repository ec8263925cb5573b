// The cost a replay recording adds to the training player's every command, on the simulated
// server in this process:
//   TrainingPawnCommandRecording  the module's observation of the trainee's walking command
//                        (lineup data loaded, no debug mode and no capture: counted and its
//                        keys latched) while he records, so that the command's position, both
//                        velocities, the command itself, his movement input and his weapon are
//                        read and appended as a replay frame, against the same observation
//                        without a recording, in one run.
// The command holds two sub-tick moves and one input-history entry, as a walking player's does.
// Before timing, the rig checks that a recorded command does become a frame.
// Each iteration starts a recording (room for 512 frames reserved, as every start reserves),
// times a block of 256 commands recorded, cancels the recording and times a block of 256
// commands without one, with the steady clock. Reported: Time a block of 256 recorded commands
// (manual time), recording_ns and plain_ns the mean call of each kind, added_ns their
// difference. Target: under 1 us added.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "bench/paired_timing.h"
#include "bench/players/player_engine_rig.h"
#include "engine/server/engine_service.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/player_weapon_service.h"
#include "nades/core/nades_module.h"
#include "nades/core/throws/replay_recorder.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "unit/nades/core/nades_module_access.h"
#include "unit/training_module_fixture.h"
#include "user_command.pb.h"

namespace vorelix::bench {
namespace {

constexpr int kBlock = 256;

using Access = vorelix::testing::NadesModuleAccess;

// A walking command: forward held, two sub-tick moves and one input-history entry.
class WalkCommand {
  public:
    WalkCommand() {
        CUserCmdBase* base = message_.mutable_base();
        base->mutable_buttons_pb()->set_buttonstate1(0x8);
        base->set_forwardmove(1.0F);
        base->mutable_viewangles()->set_x(4.0F);
        base->mutable_viewangles()->set_y(90.0F);
        for (const float when : {0.25F, 0.75F}) {
            CUserCmdSubtickMove* move = base->add_subtick_moves();
            move->set_button(0x8);
            move->set_pressed(true);
            move->set_when(when);
            move->set_analog_forward_delta(0.5F);
        }
        CUserCmdInputHistoryEntry* entry = message_.add_input_history();
        entry->mutable_view_angles()->set_y(90.0F);
        entry->mutable_shoot_position()->set_z(64.0F);
        entry->set_render_tick_fraction(0.5F);
        entry->set_player_tick_fraction(0.25F);
    }

    movement::UserCmdSnapshot Snapshot() {
        movement::UserCmdSnapshot snapshot;
        snapshot.message = &message_;
        snapshot.commandNumber = ++number_;
        snapshot.buttons[0] = 0x8;
        return snapshot;
    }

  private:
    CUserCmdMessage message_;
    std::int32_t number_ = 0;
};

// The engine with the player service over the lifecycle and weapon services, a human trainee on
// CT holding a smoke, and the module running a session with him bound, lineup data loaded and his
// input on his movement services.
class RecordRig : public PlayerEngineRig {
  public:
    RecordRig() {
        const os::ThreadId thread = os::CurrentThreadId();
        std::string error;
        void* server = interfaces_.Get(engine::EngineInterfaceId::kServerGameDll);
        if (!lifecycle_.Prepare(server, &entitySystem_, thread, error) ||
            !weapons_.Prepare(server, &entitySystem_, &schema_, thread, error)) {
            throw std::runtime_error(error);
        }
        lifecycle_.BeginMapGeneration(1);
        weapons_.SetMapGeneration(1);
        players::PlayerEntityServices services;
        services.lifecycle = &lifecycle_;
        services.weapons = &weapons_;
        players_.Initialize(&interfaces_, &clients_, &entitySystem_, services, &schema_, thread);
        engineService_.Bind(&interfaces_, thread);
        std::int32_t slot = -1;
        if (!players_.IsReady() || !engine_.Server().Connect("trainee", false, &slot, error) ||
            !engine_.Server().SetTeam(slot, 3, error) || !engine_.Server().Spawn(slot, error)) {
            throw std::runtime_error("The trainee could not join: " + error);
        }
        trainee_ = {slot, players_.BeginSession(slot, 76561198000000000ULL + slot, false)};
        const std::uint32_t pawn = engine_.Server().Players().Entities(slot).pawn;
        if (engine_.Server().Weapons().Give(pawn, "weapon_smokegrenade") ==
            entities::kNoEntityHandle) {
            throw std::runtime_error("The trainee holds no smoke.");
        }
        module_.Prepare(nullptr, nullptr, &engineService_, &players_, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        thread, {});
        nades::NadesModuleStatus& status = Access::MutableStatus(module_);
        status.active = true;
        status.sessionId = 7;
        status.mapName = "de_dust2";
        Access::LoadClusters(module_, {});
        Access::BindTrainingPlayer(module_, players::IdentityOf(trainee_));

        // The start binds his input; a recorded command becomes a frame with his weapon.
        Start();
        WalkCommand probe;
        Observe(probe.Snapshot());
        const auto& active = Recorder().ActiveRecording();
        if (!active.has_value() || active->frames.size() != 1 ||
            active->frames[0].activeWeaponDesignerName.empty() ||
            active->frames[0].userCmd.subtickMoves.size() != 2) {
            throw std::runtime_error("A recorded command did not become a frame.");
        }
        Stop();
    }

    ~RecordRig() {
        module_.ResetRuntimeState();
        players_.Shutdown();
        weapons_.Reset();
        lifecycle_.Reset();
    }

    nades::ReplayRecorder& Recorder() { return Access::Recorder(module_); }
    void Start() { Recorder().StartReplayRecording(trainee_); }
    void Stop() { Recorder().CancelReplayRecording("bench", false); }
    std::size_t Frames() {
        const auto& active = Recorder().ActiveRecording();
        return active.has_value() ? active->frames.size() : 0;
    }
    void Observe(const movement::UserCmdSnapshot& snapshot) {
        module_.ObserveUserCmdSnapshot(Access::Context(module_).trainingPlayer.pawn, snapshot);
    }
    std::uint64_t ObservedCommands() { return module_.BuildStatusSnapshot().observedCommands; }

  private:
    entities::EntityLifecycleService lifecycle_;
    entities::PlayerWeaponService weapons_;
    players::PlayerService players_;
    engine::EngineService engineService_;
    players::PlayerRef trainee_;
    vorelix::testing::TrainingModuleRuntime scheduling_;
    nades::NadesModule module_{scheduling_.mainScheduler, scheduling_.tickScheduler,
                               scheduling_.hookRegistry};
};

void BM_TrainingPawnCommandRecording(benchmark::State& state) {
    static RecordRig rig;
    WalkCommand command;
    const std::uint64_t observed = rig.ObservedCommands();
    double recording_ns = 0;
    double plain_ns = 0;
    std::int64_t blocks = 0;
    bool lost = false;
    for (auto _ : state) {
        rig.Start();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            rig.Observe(command.Snapshot());
        }
        const Clock::time_point middle = Clock::now();
        lost |= rig.Frames() != static_cast<std::size_t>(kBlock);
        rig.Stop();
        const Clock::time_point plain_start = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            rig.Observe(command.Snapshot());
        }
        const Clock::time_point end = Clock::now();
        recording_ns += Nanoseconds(middle - start);
        plain_ns += Nanoseconds(end - plain_start);
        ++blocks;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    if (lost) {
        state.SkipWithError("a recorded command did not become a frame");
        return;
    }
    if (rig.ObservedCommands() - observed != static_cast<std::uint64_t>(blocks) * 2 * kBlock) {
        state.SkipWithError("the trainee's commands were not all observed");
        return;
    }
    const double calls = static_cast<double>(blocks) * kBlock;
    state.counters["recording_ns"] = recording_ns / calls;
    state.counters["plain_ns"] = plain_ns / calls;
    state.counters["added_ns"] = (recording_ns - plain_ns) / calls;
}
BENCHMARK(BM_TrainingPawnCommandRecording)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench

BENCHMARK_MAIN();
