// What a Prefire session's bots add to a server frame: the real vorelix_mm.so loaded into the
// simulated server on de_dust2, the desk stand-in connected and a human on CT.
//
// Each benchmark iteration starts Prefire from the desk ("start-training" PreAim on de_dust2,
// scene ct_push_mid in full target mode with the AK-47: six bots) and, untimed, runs frames until
// the module reports its six bots laid out (requested one at a time, on T, armed and standing on
// their targets) and then a second more; then it times a block of 1024 frames of the session with
// its refresh passes. It then stops the session ("stop-training", which kicks the bots), connects
// six bots on T of its own that stand idle, runs two seconds of frames untimed, and times a block
// of 1024 frames on the same map with the same number of bots and no session (the next start
// kicks them). Every frame is timed by the real steady clock, so that both paths see the same
// machine load. Target: under 5 us added. The figures are those of SetComparedCounters: the
// frames with the session's bots ("bots_*"), those without ("direct_*") and what the session adds
// ("added_*"); "bots" is the number laid out.
//
// Two cases: the bots as the start leaves them, without a glow ("PreAimLaidOutBotsFrame/de_dust2"),
// and the same bots glowing ("/glow"): once they are laid out the human says ".prefire g on" (the
// module's chat command, through the game's say) and the untimed frames run until every bot
// carries its two glow proxies, so that the timed frames are those of glowing bots kept lit.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/plugin/frame_bench_support.h"
#include "bench/plugin/sim_server_rig.h"
#include "sdk/entity_system.h"
#include "sim/server/sim_entity_lifecycle.h"

namespace vorelix::bench {
namespace {

constexpr int kBotsBlockFrames = 1024;
constexpr std::int64_t kBotsBlocks = 64;
constexpr int kBotsSettleFrames = 128;
constexpr int kBotsWanted = 6;
// The bots come one at a time, each after the bot world settles: a few seconds.
constexpr int kBotsLayoutFrames = 2048;
constexpr std::string_view kBotsStartLine =
    R"(desk start-training PreAim de_dust2 "scenarioId":"ct_push_mid" "trainingMode":1 )"
    R"("botWeapon":2)";

// The real plug-in on de_dust2 with the desk connected and a human on CT; Prefire started and
// stopped from the desk, six idle bots of the rig's own while it is stopped.
class PreAimBotsFrameRig {
  public:
    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<PreAimBotsFrameRig> Boot(std::string& error) {
        return BootRig<PreAimBotsFrameRig>(&PreAimBotsFrameRig::Setup, error);
    }

    // One server frame, a tick of the process clock first (the loop moves it).
    void Frame() { sim_.Step(); }

    // Whether each start turns the bots' glow on.
    void SetGlow(bool glow) noexcept { glow_ = glow; }

    // Untimed: Prefire started, answered, its six bots laid out (and, with the glow, lit: two
    // proxies a bot), then a second of frames. False with "Prefire did not lay out its bots:
    // ..." in `error` otherwise.
    bool StartSession(std::string& error) {
        if (!sim_.Run(kBotsStartLine, error) ||
            !AwaitAnswer("training-started", ++starts_, error)) {
            error = "Prefire did not lay out its bots: " + error;
            return false;
        }
        for (int frame = 0; frame < kBotsLayoutFrames; ++frame) {
            Frame();
            std::string line;
            if (!sim_.Server().Host().ReadModule("PreAim", &line, error)) {
                error = "Prefire did not lay out its bots: " + error;
                return false;
            }
            if (ModuleStatusWord(line, "laidOut") == std::to_string(kBotsWanted) &&
                ModuleStatusWord(line, "managedBots") == std::to_string(kBotsWanted)) {
                if (glow_ && !LightBots(error)) {
                    error = "Prefire did not lay out its bots: " + error;
                    return false;
                }
                for (int i = 0; i < kBotsSettleFrames / 2; ++i) {
                    Frame();
                }
                laidOut_ = kBotsWanted;
                return true;
            }
        }
        error = "Prefire did not lay out its bots: not six laid out in time";
        return false;
    }
    // Untimed: the session stopped from the desk, its "training-completed" received, six idle
    // bots of the rig's own on T, then two seconds of frames. False with "Prefire did not
    // stop: ..." in `error` otherwise.
    bool StopSession(std::string& error) {
        if (!sim_.Run("desk stop-training", error) ||
            !AwaitAnswer("training-completed", ++stops_, error)) {
            error = "Prefire did not stop: " + error;
            return false;
        }
        for (int bot = 0; bot < kBotsWanted; ++bot) {
            const std::string slot = std::to_string(bot + 1);
            if (!sim_.Run("connect Idle" + slot + " bot", error) ||
                !sim_.Run("team " + slot + " t", error) || !sim_.Run("spawn " + slot, error)) {
                error = "Prefire did not stop: " + error;
                return false;
            }
        }
        for (int i = 0; i < kBotsSettleFrames; ++i) {
            Frame();
        }
        return true;
    }

    int LaidOut() const noexcept { return laidOut_; }

  private:
    // The human's ".prefire g on", then frames until every laid-out bot carries its glow's two
    // proxies (a relay on the pawn, the glow on the relay); false with a sentence otherwise.
    bool LightBots(std::string& error) {
        std::string said;
        if (!sim_.Engine().RunCommand(0, "say \".prefire g on\"", said)) {
            error = "the glow command ran nothing: " + said;
            return false;
        }
        if (!sim_.FramesUntil([this] { return GlowProxies() == 2 * kBotsWanted; },
                              [this] { Frame(); })) {
            error = "not every bot glows: " + std::to_string(GlowProxies()) + " proxies";
            return false;
        }
        return true;
    }
    // The model entities that follow a parent: the glows' proxies.
    int GlowProxies() {
        sim::engine::SimEngine& engine = sim_.Engine();
        int proxies = 0;
        for (const std::uint32_t handle : engine.Entities().Handles()) {
            const auto* instance =
                static_cast<const sdk::EntityInstance*>(engine.Entities().Find(handle));
            const sim::server::SimEntityState* state = engine.EntityLifecycle().State(handle);
            if (instance->identity->designerName != nullptr &&
                std::string_view(instance->identity->designerName) == "basemodelentity" &&
                state != nullptr && state->parent != sdk::kInvalidEntityHandle) {
                ++proxies;
            }
        }
        return proxies;
    }

    // Frames until the desk has received `count` envelopes named `name`; false with a sentence
    // when a "training-error" arrived first or the limit passed.
    bool AwaitAnswer(std::string_view name, std::size_t count, std::string& error) {
        return sim_.AwaitDeskAnswer(name, count, 0, error, [this] { Frame(); });
    }

    bool Setup(std::string& error) {
        return sim_.Open(VORELIX_MM_PATH, SimServerRig::ClockMover::kLoop, error) &&
               sim_.RunAll({"desk", "load", "allplugins", "map de_dust2", "connect A", "team 0 ct",
                            "spawn 0", "frames 128", "await plugin-connected"},
                           error);
    }

    SimServerRig sim_;
    std::size_t starts_ = 0;
    std::size_t stops_ = 0;
    int laidOut_ = 0;
    bool glow_ = false;
};

std::unique_ptr<PreAimBotsFrameRig>& BotsRig() {
    static std::unique_ptr<PreAimBotsFrameRig> rig;
    return rig;
}

void PreAimLaidOutBotsFrame(benchmark::State& state, bool glow) {
    std::string error;
    if (BotsRig() == nullptr) {
        BotsRig() = PreAimBotsFrameRig::Boot(error);
    }
    if (BotsRig() == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    PreAimBotsFrameRig& rig = *BotsRig();
    rig.SetGlow(glow);
    if (!TimeSessionBlocks(state, rig, kBotsBlockFrames, kBotsBlocks, "bots")) {
        return;
    }
    state.counters["bots"] = static_cast<double>(rig.LaidOut());
}

BENCHMARK_CAPTURE(PreAimLaidOutBotsFrame, plain, false)
    ->Name("PreAimLaidOutBotsFrame/de_dust2")
    ->UseManualTime()
    ->Iterations(kBotsBlocks)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(PreAimLaidOutBotsFrame, glow, true)
    ->Name("PreAimLaidOutBotsFrame/de_dust2/glow")
    ->UseManualTime()
    ->Iterations(kBotsBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv,
                                              [] { vorelix::bench::BotsRig().reset(); });
}
