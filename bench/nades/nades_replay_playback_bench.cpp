// The cost a replay played for its viewer adds to a game frame, on the simulated server in this
// process:
//   ReplayBotFrame  the replay bot's command through the bot override slots (15 asked, 16 writing
//                   the recording's input into it and the frame counted for the input panel),
//                   then the module's tick pass (the playback's tick and the input panel's update,
//                   which sends the one key that changed), against the same frame with the bot
//                   idle (slot 15 declines, the tick pass has nothing to run), in one run.
// The recording holds forward and strafes left every other frame, so that every frame changes
// one key on the panel; its frames stand where the bot stands (the simulated bot does not move),
// so that the playback's path keeping corrects nothing, as for a bot that walks as recorded. Before
// timing, the rig checks that a played frame lights the panel. Each iteration hands the bot to the
// playback (not timed), times a block of 256 frames played, stops the replay and times a block of
// 256 idle frames. Reported: Time a block of 256 played frames (manual time), replay_ns and bare_ns
// the mean frame of each kind, added_ns their difference. Target: under 5 us added.
//   ArmedRestartFrame  the event frame beside the steady one: the trainee restarts the replay
//                   (the live replay bot found among the players, handed to the playback with its
//                   name set, the input panel opened), then the frame's bot command and tick
//                   pass; each iteration stops the replay untimed, times one armed frame, then
//                   one steady played frame. Reported: Time the mean armed frame (manual time),
//                   armed_p50_ns and steady_p50_ns, and per armed frame the questions that
//                   reached the operating system about memory (system_calls: guarded copies,
//                   region queries and memory-map reads, through the process's memory probe).
//                   Target: no system call.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/nades/tick_pass_pairs.h"
#include "bench/paired_timing.h"
#include "bench/players/player_engine_rig.h"
#include "content/replay/bot_replay_recording.h"
#include "engine/server/engine_service.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "entities/collision_rules_service.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/player_weapon_service.h"
#include "nades/core/nades_module.h"
#include "nades/core/throws/replay_input_hud.h"
#include "nades/core/throws/replay_playback.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "ui/custom_hud_service.h"
#include "unit/counting_memory_probe.h"
#include "unit/nades/core/nades_module_access.h"
#include "unit/training_module_fixture.h"
#include "user_command.pb.h"

namespace vorelix::bench {
namespace {

constexpr int kBlock = 256;
constexpr std::size_t kRecordedFrames = kBlock + 64;
constexpr std::uint64_t kForward = 0x8;
constexpr std::uint64_t kLeft = 0x200;

using Access = vorelix::testing::NadesModuleAccess;

training::BotReplayRecording WalkAndStrafe(const players::PlayerVector& at) {
    training::BotReplayRecording recording;
    recording.map = "de_dust2";
    recording.team = 3;
    for (std::size_t i = 0; i < kRecordedFrames; ++i) {
        training::BotReplayFrame frame;
        frame.index = static_cast<std::int32_t>(i);
        frame.position = {at[0], at[1], at[2]};
        frame.userCmd.buttons0 = i % 2 == 0 ? kForward : kForward | kLeft;
        recording.frames.push_back(std::move(frame));
    }
    return recording;
}

// The engine with the player service over the lifecycle, weapon, teleport and collision
// services (the last two vouched by the entity system's live index, as Load prepares them),
// the custom HUD, a human trainee and a bot on CT, and the module running a session with the
// trainee bound.
class ReplayRig : public PlayerEngineRig {
  public:
    ReplayRig() {
        const os::ThreadId thread = os::CurrentThreadId();
        std::string error;
        void* server = interfaces_.Get(engine::EngineInterfaceId::kServerGameDll);
        void* server_interface = engine_.Interface("Source2Server001");
        if (!lifecycle_.Prepare(server, &entitySystem_, thread, error) ||
            !weapons_.Prepare(server_interface, &entitySystem_, &schema_, thread, error) ||
            !teleport_.Prepare((*static_cast<const void* const* const*>(server_interface))[0],
                               &entitySystem_, thread, error) ||
            !collisionRules_.Prepare(interfaces_.ServerCodeAnchor(), &entitySystem_, thread,
                                     error) ||
            !customHud_.Prepare(interfaces_.ServerCodeAnchor(),
                                interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                                &lifecycle_, &entitySystem_, thread, error)) {
            throw std::runtime_error(error);
        }
        lifecycle_.BeginMapGeneration(1);
        weapons_.SetMapGeneration(1);
        teleport_.SetMapGeneration(1);
        players::PlayerEntityServices services;
        services.lifecycle = &lifecycle_;
        services.weapons = &weapons_;
        services.teleport = &teleport_;
        services.collisionRules = &collisionRules_;
        players_.Initialize(&interfaces_, &clients_, &entitySystem_, services, &schema_, thread);
        engineService_.Bind(&interfaces_, thread);
        trainee_ = Join("trainee", false);
        bot_ = Join("VORELIX-REPLAY", true);
        module_.Prepare(nullptr, nullptr, &engineService_, &players_, nullptr, &customHud_, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                        &lifecycle_, &entitySystem_, nullptr, &teleport_, nullptr, nullptr, thread,
                        {});
        nades::NadesModuleStatus& status = Access::MutableStatus(module_);
        status.active = true;
        status.sessionId = 7;
        status.mapName = "de_dust2";
        Access::BindTrainingPlayer(module_, players::IdentityOf(trainee_));
        void* movement = nullptr;
        if (!players_.GetMovementServices(bot_, movement, error)) {
            throw std::runtime_error(error);
        }
        botKey_ = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(movement));
        players::PlayerVector at{};
        if (!players_.GetPosition(bot_, at, error)) {
            throw std::runtime_error(error);
        }
        recording_ = WalkAndStrafe(at);

        // A played frame lights the panel: W on the first frame.
        Start();
        TickPass();
        const auto& panel = Access::ReplayInputHud(module_).State();
        if (!Going() || !panel.has_value() || !panel->shown || !panel->keyShown[0]) {
            throw std::runtime_error("A played frame did not reach the input panel.");
        }
        Stop();
    }

    ~ReplayRig() {
        module_.ResetRuntimeState();
        customHud_.Reset();
        players_.Shutdown();
        weapons_.Reset();
        lifecycle_.Reset();
    }

    // The bot handed to the playback for the trainee (the panel starts with it).
    void Start() {
        Access::ReplayPlayback(module_).PrepareReplayViewer(
            trainee_, players::IdentityOf(bot_), recording_, players::PlayerTeam::kCounterTerrorist,
            {}, "bench");
    }
    // The trainee restarts the replay, as his command does: the live replay bot is reused.
    void Restart() {
        Access::ReplayPlayback(module_).StartReplayPlayback(trainee_, recording_, "bench");
    }
    bool Going() { return module_.IsReplayPlaying() && Access::ReplayInputHud(module_).IsActive(); }
    // The replay stopped; the simulator's records of the panel's calls, the announced fields
    // and the entity actions emptied (their room kept), so that their growth is not counted.
    void Stop() {
        module_.StopReplay("bench", false);
        engine_.HudLayouts().ClearRecords();
        engine_.NetworkState().Clear();
        engine_.EntityActions().ClearCalls();
    }
    // One frame: the bot's command as the hook runs it, then the module's tick pass.
    void TickPass() {
        if (module_.WantsBotUserCmdOverride(botKey_)) {
            message_.Clear();
            movement::UserCmdSnapshot snapshot;
            snapshot.message = &message_;
            snapshot.commandNumber = ++commandNumber_;
            module_.OverrideBotUserCmd(botKey_, snapshot);
        }
        scheduling_.tickScheduler.Run(scheduling_.tickScheduler.CurrentTick() + 1, 128);
    }

  private:
    players::PlayerRef Join(const std::string& name, bool bot) {
        std::string error;
        std::int32_t slot = -1;
        if (!engine_.Server().Connect(name, bot, &slot, error) ||
            !engine_.Server().SetTeam(slot, 3, error) || !engine_.Server().Spawn(slot, error)) {
            throw std::runtime_error(error);
        }
        return {slot, players_.BeginSession(slot, bot ? 0 : 76561198000000000ULL + slot, bot)};
    }

    entities::EntityLifecycleService lifecycle_;
    entities::PlayerWeaponService weapons_;
    entities::EntityTeleportService teleport_;
    entities::CollisionRulesService collisionRules_;
    ui::CustomHudService customHud_;
    players::PlayerService players_;
    engine::EngineService engineService_;
    players::PlayerRef trainee_;
    players::PlayerRef bot_;
    std::uint64_t botKey_ = 0;
    training::BotReplayRecording recording_;
    CUserCmdMessage message_;
    std::int32_t commandNumber_ = 0;
    vorelix::testing::TrainingModuleRuntime scheduling_;
    nades::NadesModule module_{scheduling_.mainScheduler, scheduling_.tickScheduler,
                               scheduling_.hookRegistry};
};

ReplayRig& Rig() {
    static ReplayRig rig;
    return rig;
}

void BM_ReplayBotFrame(benchmark::State& state) {
    TimeTickPassPairs(state, Rig(), kBlock, "replay", "the replay ended while it was measured");
}
BENCHMARK(BM_ReplayBotFrame)->UseManualTime();

double Median(std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_ArmedRestartFrame(benchmark::State& state) {
    ReplayRig& rig = Rig();
    // A first restart outside the count: what a restart looks up once is looked up here.
    rig.Restart();
    rig.TickPass();
    rig.Stop();
    vorelix::testing::CountingMemoryProbe probe;
    std::vector<double> armed;
    std::vector<double> steady;
    std::uint64_t armedCalls = 0;
    bool lost = false;
    for (auto _ : state) {
        const std::uint64_t before = probe.Queries() + probe.KernelReads();
        const Clock::time_point start = Clock::now();
        rig.Restart();
        rig.TickPass();
        const Clock::time_point middle = Clock::now();
        armedCalls += probe.Queries() + probe.KernelReads() - before;
        rig.TickPass();
        const Clock::time_point end = Clock::now();
        lost |= !rig.Going();
        rig.Stop();
        armed.push_back(Nanoseconds(middle - start));
        steady.push_back(Nanoseconds(end - middle));
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    if (lost || armed.empty()) {
        state.SkipWithError("a restart did not start the replay");
        return;
    }
    state.counters["system_calls"] =
        static_cast<double>(armedCalls) / static_cast<double>(armed.size());
    state.counters["armed_p50_ns"] = Median(armed);
    state.counters["steady_p50_ns"] = Median(steady);
}
BENCHMARK(BM_ArmedRestartFrame)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench

BENCHMARK_MAIN();
