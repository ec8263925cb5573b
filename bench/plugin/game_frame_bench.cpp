// One server frame with the real vorelix_mm.so loaded into the simulated server: GameFrame
// through slot 19 of "Source2Server001" (the runtime's slot stub, the plug-in's inline hook, its
// detour, the game's GameFrame, then the whole game-frame pipeline), against a direct call of
// the game's GameFrame in the same run: the function that slot 19 held before Load.
//
// Each benchmark iteration runs a block of 64 direct frames and then a block of 64 hooked frames,
// every frame timed alone by the real steady clock, so that both paths see the same machine load
// and every block carries the same share of the gated stages (four every-16th state reports, one
// every-64th opening). Reported per frame, in nanoseconds (manual time: Time is the mean hooked
// frame):
//   direct_mean, direct_p50, direct_p99, direct_max  the game's own GameFrame, the anchor;
//   hooked_mean, hooked_p50, hooked_p99, hooked_max  through slot 19 with the plug-in loaded;
//   direct_trimmed, hooked_trimmed  the mean without each path's slowest 0.1% (preemptions);
//   added_mean, added_trimmed, added_p50, added_p99  hooked minus direct: what the hook and the
//                                                    pipeline add to a frame;
//   lines      console lines the plug-in printed during the run.
// Each figure includes one read of the steady clock per frame, the same in both paths. The CPU
// column covers whole iterations (both blocks, 128 frames) and is not a per-frame figure.
//
// Time: the process clock is a manual clock, moved one tick (1/64 s) before every hooked frame,
// as each server frame sees time a tick later than the one before; this is what lets the
// start-up probe run and keeps the schedulers' "now" moving. The direct frames leave it alone
// (the game's GameFrame reads no time), so the plug-in's timed work falls due once a second of
// hooked frames, as on a server; they step a clock that nobody reads instead. On the server time
// moves by itself, so the step is not frame cost: it is the same in both paths and drops out of
// the added figures, and ClockAdvance shows it alone. The link's own threads read the same clock,
// so while frames run back to back their heartbeats and retry delays fall due at their 50 ms
// wake-ups, sooner than on a server: background work on the link's threads is heavier here,
// never lighter.
//
// Scenarios, each a fresh boot (Load, AllPluginsLoaded, map start, the start-up probe passed):
//   link_down       ready; the configured desktop application is not running, the link retries
//                   on its own thread and the frame has nothing to do;
//   link_connected  ready; the link is connected to the desktop stand-in, nothing is queued;
//   human_bound     as link_down, with a human on CT whose movement keys the training menus
//                   have bound: every frame the client's command passes the menu key observer
//                   and the menu input drain (stage 5) runs, with no key pressed.
// Inbound traffic is left out: envelopes arrive on the link's threads in real time, not per
// frame, and each one's cost is today the "not migrated yet" line (bench/bridge measures the
// link's receive path).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/plugin/frame_bench_support.h"
#include "os/clock.h"
#include "sdk/game_abi.h"
#include "sdk/server_game.h"
#include "sim/desk/desk_server.h"
#include "sim/engine/sim_engine.h"
#include "sim/host/plugin_host.h"
#include "sim/host/plugin_install.h"

namespace vorelix::bench {
namespace {

constexpr std::int64_t kTickNs = 1'000'000'000 / 64;
constexpr int kBlockFrames = 64;
constexpr std::int64_t kBlocks = 1 << 16;  // 4.2 million frames of each path per run
constexpr char kSessionToken[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// Nothing listens there: the link keeps retrying.
constexpr std::uint16_t kClosedPort = 1;
constexpr std::uint64_t kReadyState = 3;
constexpr std::chrono::seconds kConnectLimit(30);

enum class Scenario { kLinkDown, kLinkConnected, kHumanBound };

std::string BridgeConfig(std::uint16_t port) {
    return std::string(R"({"schemaVersion":1,"endpoint":"ws://127.0.0.1:)") + std::to_string(port) +
           R"(/","process":"plugin","sessionToken":")" + kSessionToken + R"("})";
}

// The simulated server with the installed plug-in booted for one scenario. One at a time: the
// engine and the process clock are process-wide.
class FrameRig {
  public:
    // The rig of `scenario`, booted on first use; the rig of another scenario is torn down
    // first. Null with a sentence in `error` when the boot fails.
    static FrameRig* For(Scenario scenario, std::string& error) {
        std::unique_ptr<FrameRig>& rig = Current();
        if (rig != nullptr && rig->scenario_ == scenario) {
            return rig.get();
        }
        rig.reset();
        try {
            rig = std::make_unique<FrameRig>(ConstructionKey{}, scenario);
        } catch (const std::exception& exception) {
            // The engine could not write or map the game's images.
            error = exception.what();
            return nullptr;
        }
        if (!rig->error_.empty()) {
            error = rig->error_;
            rig.reset();
            return nullptr;
        }
        return rig.get();
    }
    static void Release() { Current().reset(); }

  private:
    // Only For constructs a rig.
    struct ConstructionKey {};

  public:
    FrameRig(ConstructionKey, Scenario scenario) : scenario_(scenario) { Boot(); }
    ~FrameRig() = default;
    FrameRig(const FrameRig&) = delete;
    FrameRig& operator=(const FrameRig&) = delete;

    // The game's GameFrame alone, with the same step of a clock as a hooked frame takes.
    void DirectFrame() {
        unreadClock_.Advance(kTickNs);
        gameFrame_(server_, true, true, true);
    }
    // As the engine calls it (SimServer::RunFrame): through the virtual table.
    void HookedFrame() {
        clock_.Advance(kTickNs);
        sdk::VirtualSlot<sdk::GameFrameFn>(server_, sdk::server_game_dll_slot::kGameFrame)(
            server_, true, true, true);
    }

    std::size_t LineCount() const { return host_->Api().ConsoleLines().size(); }
    // An empty text while the core is ready and its frame has not been switched off.
    std::string Health() const {
        for (const std::string& line : host_->Api().ConsoleLines()) {
            if (line.find("GameFrame exception") != std::string::npos) {
                return line;
            }
        }
        sim::host::StatusBlockSnapshot block;
        std::string error;
        if (!host_->ReadStatusBlock(&block, error)) {
            return error;
        }
        const std::uint64_t state = block.words[sim::host::StatusBlockSnapshot::kLifecycleState];
        return state == kReadyState ? ""
                                    : "the core left readiness: state " + std::to_string(state);
    }

  private:
    static std::unique_ptr<FrameRig>& Current() {
        static std::unique_ptr<FrameRig> rig;
        return rig;
    }

    bool HasLineStarting(std::string_view prefix) const {
        for (const std::string& line : host_->Api().ConsoleLines()) {
            if (line.starts_with(prefix)) {
                return true;
            }
        }
        return false;
    }

    bool Fail(std::string text) {
        error_ = std::move(text);
        return false;
    }

    bool Boot() {
        server_ = engine_.Interface("Source2Server001");
        gameFrame_ =
            sdk::VirtualSlot<sdk::GameFrameFn>(server_, sdk::server_game_dll_slot::kGameFrame);
        std::string error;
        install_ = sim::host::PluginInstall::CreateTemporary(VORELIX_MM_PATH, error);
        if (install_ == nullptr) {
            return Fail(error);
        }
        std::uint16_t port = kClosedPort;
        if (scenario_ == Scenario::kLinkConnected) {
            sim::desk::DeskSettings settings;
            settings.expectedToken = kSessionToken;
            settings.output = [](std::string_view) {};
            desk_ = std::make_unique<sim::desk::DeskServer>(std::move(settings));
            if (!desk_->Start(error)) {
                return Fail(error);
            }
            port = desk_->Port();
        }
        if (!install_->WriteConfig(BridgeConfig(port), error)) {
            return Fail(error);
        }
        host_ = sim::host::PluginHost::Open(install_->PluginPath(), error);
        if (host_ == nullptr) {
            return Fail(error);
        }
        engine_.Install(host_->Api());
        if (!host_->Load(false, error)) {
            return Fail("Load failed: " + error);
        }
        if (!host_->AllPluginsLoaded() || !Health().empty()) {
            return Fail("the core did not become ready");
        }
        host_->LevelInit("de_dust2");
        if (sdk::VirtualSlot<sdk::GameFrameFn>(server_, sdk::server_game_dll_slot::kGameFrame) ==
            gameFrame_) {
            return Fail("slot 19 is not hooked");
        }
        // The probe is due one second after AllPluginsLoaded.
        for (int i = 0; i < 2 * kBlockFrames; ++i) {
            HookedFrame();
        }
        if (!HasLineStarting("[VORELIX] scheduler probe passed")) {
            return Fail("the start-up probe did not pass");
        }
        if (scenario_ == Scenario::kLinkConnected && !WaitConnected()) {
            return Fail("the link did not connect");
        }
        if (scenario_ == Scenario::kHumanBound && !BindHuman()) {
            return false;
        }
        return Health().empty() || Fail(Health());
    }

    // The server starts the map as the engine does (its entities with it), a human joins CT and
    // spawns; the refresh after entering binds the keys a quarter of a second later.
    bool BindHuman() {
        engine_.Server().StartMap("de_dust2");
        std::string error;
        std::int32_t slot = -1;
        if (!engine_.Server().Connect("Ann", false, &slot, error) ||
            !engine_.Server().SetTeam(slot, 3, error) || !engine_.Server().Spawn(slot, error)) {
            return Fail(error);
        }
        for (int i = 0; i < kBlockFrames; ++i) {
            HookedFrame();
        }
        return HasLineStarting(
                   "[VORELIX] training menu input refresh reason=client-put-in-server "
                   "bound=1") ||
               Fail("the human's menu keys were not bound");
    }

    // The link connects on its own threads in real time; the frames' state report prints it.
    bool WaitConnected() {
        const auto limit = std::chrono::steady_clock::now() + kConnectLimit;
        while (std::chrono::steady_clock::now() < limit) {
            for (int i = 0; i < kBlockFrames; ++i) {
                HookedFrame();
            }
            if (HasLineStarting("[VORELIX] plugin-bridge transition state=connected")) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Declared in this order so that time outlasts everything that reads it, the engine
    // outlasts the host (whose destruction unloads the plug-in), and the desk still listens
    // while the unloading link says goodbye.
    os::ManualClock clock_{1'000'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride clockOverride_{clock_};
    os::ManualClock unreadClock_;
    sim::engine::SimEngine engine_;
    Scenario scenario_;
    void* server_ = nullptr;
    sdk::GameFrameFn gameFrame_ = nullptr;
    std::unique_ptr<sim::desk::DeskServer> desk_;
    std::unique_ptr<sim::host::PluginInstall> install_;
    std::unique_ptr<sim::host::PluginHost> host_;
    std::string error_;
};

void GameFrame(benchmark::State& state, Scenario scenario) {
    std::string error;
    FrameRig* const found = FrameRig::For(scenario, error);
    if (found == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    FrameRig& rig = *found;
    const std::size_t linesBefore = rig.LineCount();
    std::vector<std::int64_t> direct =
        SampleBuffer(static_cast<std::size_t>(kBlocks * kBlockFrames));
    std::vector<std::int64_t> hooked =
        SampleBuffer(static_cast<std::size_t>(kBlocks * kBlockFrames));
    for (auto _ : state) {
        TimeFrames(
            kBlockFrames, [&rig] { rig.DirectFrame(); }, direct);
        const std::int64_t block = TimeFrames(
            kBlockFrames, [&rig] { rig.HookedFrame(); }, hooked);
        state.SetIterationTime(static_cast<double>(block) / kBlockFrames * 1e-9);
    }
    if (const std::string health = rig.Health(); !health.empty()) {
        state.SkipWithError(health.c_str());
        return;
    }
    SetComparedCounters(state, "hooked", StatsOf(hooked), StatsOf(direct));
    state.counters["lines"] = static_cast<double>(rig.LineCount() - linesBefore);
}

// The virtual clock's step, which every frame of both paths above takes.
void ClockAdvance(benchmark::State& state) {
    os::ManualClock clock;
    for (auto _ : state) {
        clock.Advance(kTickNs);
    }
    benchmark::DoNotOptimize(clock.SteadyNanoseconds());
}

// The pipeline reads the process clock once per frame: here the manual clock, on a server the
// system's steady clock. Each installs its own, whatever a rig has installed.
template <class ClockType>
void SteadyClockRead(benchmark::State& state) {
    const ClockType clock;
    const os::ScopedClockOverride override(clock);
    for (auto _ : state) {
        benchmark::DoNotOptimize(os::SteadyNowNs());
    }
}

BENCHMARK_CAPTURE(GameFrame, link_down, Scenario::kLinkDown)
    ->UseManualTime()
    ->Iterations(kBlocks)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(GameFrame, link_connected, Scenario::kLinkConnected)
    ->UseManualTime()
    ->Iterations(kBlocks)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(GameFrame, human_bound, Scenario::kHumanBound)
    ->UseManualTime()
    ->Iterations(kBlocks)
    ->Unit(benchmark::kNanosecond);
BENCHMARK(ClockAdvance);
BENCHMARK_TEMPLATE(SteadyClockRead, os::SystemClock);
BENCHMARK_TEMPLATE(SteadyClockRead, os::ManualClock);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv,
                                              [] { vorelix::bench::FrameRig::Release(); });
}
