// What bot path movement adds to a server frame: the simulated engine in this process with the
// player service as Load prepares it, a human owner and ten bots on T, every one alive, and ten
// path services (one per bot, as the Spray module holds them) on one module scope's tick group.
//
// Each benchmark iteration places the bots on their start lines and starts every bot on a
// velocity path of 100000 units at 250 (out of the timed frames), runs a block of 64 frames with
// the ten movements running, then stops them and runs a block of 64 frames with the same bots
// standing. A frame is the server's frame (its GameFrame: every client's command run, the bots
// walked) and one pass of the tick scheduler, timed by the real steady clock. Target: the ten
// movements add under 10 us to a frame. The figures are those of SetComparedCounters: the path
// frames ("paths_*"), the standing ones ("direct_*") and what the paths add ("added_*").

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/players/player_service_rig.h"
#include "bench/plugin/frame_bench_support.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "runtime/hook_registry.h"
#include "runtime/main_scheduler.h"
#include "runtime/module_resource_scope.h"
#include "runtime/tick_scheduler.h"
#include "training/services/bot_path_movement_service.h"

namespace vorelix::bench {
namespace {

using players::PlayerRef;
using players::PlayerVector;

constexpr std::int32_t kBots = 10;
constexpr int kBlockFrames = 64;
constexpr std::int64_t kBlocks = 1 << 10;

class PathRig : public PlayerServiceRig {
  public:
    PathRig() {
        owner_ = Join("owner", 3, false);
        for (std::int32_t i = 0; i < kBots; ++i) {
            bots_.push_back(Join("bot" + std::to_string(i), 2, true));
            services_[static_cast<std::size_t>(i)].Prepare(&players_, &scope_, "spray", nullptr);
            paths_[static_cast<std::size_t>(i)] = {
                PlayerVector{0.0F, 100.0F * static_cast<float>(i), 0.0F},
                PlayerVector{100000.0F, 100.0F * static_cast<float>(i), 0.0F}};
        }
    }

    ~PathRig() {
        for (training::BotPathMovementService& service : services_) {
            service.Reset();
        }
    }

    void Frame() {
        engine_.Server().RunFrame();
        ticks_.Run(ticks_.CurrentTick() + 1, runtime::TickScheduler::kMaxCallbacksPerFrame);
    }

    // Untimed: every bot back at its start, standing, then (`walk`) on its path.
    bool Place(bool walk, std::string& error) {
        for (std::size_t i = 0; i < bots_.size(); ++i) {
            services_[i].Stop("bench");
            if (!engine_.Server().SetPosition(bots_[i].slot, paths_[i][0], nullptr, error)) {
                return false;
            }
            if (!walk) {
                continue;
            }
            training::BotPathMovementStartRequest request;
            request.bot = &bots_[i];
            request.owner = &owner_;
            request.points = paths_[i];
            request.pathName = "bench";
            request.speed = 250.0F;
            if (!services_[i].Start(request, error)) {
                return false;
            }
        }
        return true;
    }

    bool AllActive() const {
        for (const training::BotPathMovementService& service : services_) {
            if (!service.IsActive()) {
                return false;
            }
        }
        return true;
    }

  private:
    runtime::MainScheduler main_;
    runtime::TickScheduler ticks_;
    hooks::HookRegistry hooks_;
    runtime::ModuleResourceScope scope_{main_, ticks_, hooks_, "business.spray"};
    PlayerRef owner_;
    std::vector<PlayerRef> bots_;
    std::array<std::array<PlayerVector, 2>, kBots> paths_{};
    std::array<training::BotPathMovementService, kBots> services_;
};

std::unique_ptr<PathRig>& Rig() {
    static std::unique_ptr<PathRig> rig;
    return rig;
}

void BM_VelocityPathFrame(benchmark::State& state) {
    if (Rig() == nullptr) {
        try {
            Rig() = std::make_unique<PathRig>();
        } catch (const std::exception& exception) {
            state.SkipWithError(exception.what());
            return;
        }
    }
    PathRig& rig = *Rig();
    std::string error;
    std::vector<std::int64_t> paths =
        SampleBuffer(static_cast<std::size_t>(kBlocks * kBlockFrames));
    std::vector<std::int64_t> direct =
        SampleBuffer(static_cast<std::size_t>(kBlocks * kBlockFrames));
    bool running = true;
    for (auto _ : state) {
        state.PauseTiming();
        const bool started = rig.Place(true, error);
        state.ResumeTiming();
        if (!started) {
            break;
        }
        const std::int64_t block = TimeFrames(
            kBlockFrames, [&rig] { rig.Frame(); }, paths);
        state.SetIterationTime(static_cast<double>(block) / kBlockFrames * 1e-9);
        state.PauseTiming();
        running &= rig.AllActive();
        const bool stood = rig.Place(false, error);
        state.ResumeTiming();
        if (!stood) {
            break;
        }
        TimeFrames(
            kBlockFrames, [&rig] { rig.Frame(); }, direct);
    }
    if (!error.empty() || !running) {
        state.SkipWithError(error.empty() ? "a path ended inside its block" : error.c_str());
        return;
    }
    SetComparedCounters(state, "paths", StatsOf(paths), StatsOf(direct));
}
BENCHMARK(BM_VelocityPathFrame)->UseManualTime()->Iterations(kBlocks)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv, [] { vorelix::bench::Rig().reset(); });
}
