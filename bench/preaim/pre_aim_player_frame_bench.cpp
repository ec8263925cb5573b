// What a ready Prefire training player adds to a server frame: the real vorelix_mm.so loaded into
// the simulated server on de_nuke, the desk stand-in connected and a human on CT.
//
// Each benchmark iteration starts Prefire from the desk ("start-training" PreAim on de_nuke with
// route 5, ramp_to_b, the pack's longest guide line on the map) and, untimed, runs frames until
// the module reports the human bound and ready (respawned, armed, counted in and set up on the
// route's start) and his guide line whole (no dot added for a frame); then it times a block of
// 1024 frames with the line's dots moving every second tick. It then stops the session
// ("stop-training"), runs two seconds of frames untimed, and times a block of 1024 frames on the
// same map with the player idle and no session. Every frame is timed by the real steady clock,
// so that both paths see the same machine load. Target: under 10 us added. The figures are
// those of SetComparedCounters: the frames with the ready player ("player_*"), those without
// ("direct_*") and what the player adds ("added_*"); "dots" is the line's dot count.
//
// No route of the pack holds 64 dots (the guide line spaces its dots 48 units apart and the
// longest route, ramp_to_b on de_nuke, makes 23), so the line measured is that one.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/plugin/frame_bench_support.h"
#include "os/clock.h"
#include "sim/desk/desk_server.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/installed_server.h"
#include "sim/program/script_runner.h"

namespace vorelix::bench {
namespace {

constexpr int kPlayerBlockFrames = 1024;
constexpr std::int64_t kPlayerBlocks = 64;
constexpr int kPlayerSettleFrames = 128;
// The entry takes a respawn and a three-second countdown; a few seconds more than that.
constexpr int kPlayerReadyFrames = 1024;
constexpr std::chrono::seconds kPlayerAnswerLimit(30);
constexpr std::string_view kPlayerStartLine =
    R"(desk start-training PreAim de_nuke "targetId":"5","playerRule":5)";

// The value of `key` in the `module PreAim` line in `text`; empty without one.
std::string PlayerModuleWord(const std::string& text, std::string_view key) {
    const std::string marker = " " + std::string(key) + "=";
    const std::size_t line = text.rfind("[sim] module PreAim ");
    const std::size_t at = line == std::string::npos ? line : text.find(marker, line);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t from = at + marker.size();
    return text.substr(from, text.find_first_of(" \n", from) - from);
}

// The real plug-in on de_nuke with the desk connected and a human on CT; Prefire started and
// stopped from the desk. One at a time: the engine and the process clock are process-wide.
class PreAimPlayerFrameRig {
  public:
    static std::unique_ptr<PreAimPlayerFrameRig> Boot(std::string& error) {
        auto rig = std::make_unique<PreAimPlayerFrameRig>();
        try {
            if (!rig->Setup(error)) {
                return nullptr;
            }
        } catch (const std::exception& exception) {
            error = exception.what();
            return nullptr;
        }
        return rig;
    }

    PreAimPlayerFrameRig() = default;
    ~PreAimPlayerFrameRig() {
        if (runner_ != nullptr) {
            runner_->Finish();
        }
    }
    PreAimPlayerFrameRig(const PreAimPlayerFrameRig&) = delete;
    PreAimPlayerFrameRig& operator=(const PreAimPlayerFrameRig&) = delete;

    void Frame() { server_->Loop().Step(); }

    // Untimed: Prefire started, answered, and its player ready with his whole line.
    bool StartSession(std::string& error) {
        if (!Run(kPlayerStartLine, error) || !AwaitAnswer("training-started", ++starts_, error)) {
            error = "Prefire did not start: " + error;
            return false;
        }
        std::uint64_t dots = 0;
        for (int frame = 0; frame < kPlayerReadyFrames; ++frame) {
            Frame();
            const std::string line = ModuleLine(error);
            const std::string now = PlayerModuleWord(line, "guideDots");
            if (PlayerModuleWord(line, "playerReady") == "yes" && !now.empty() && now != "0" &&
                std::stoull(now) == dots) {
                dots_ = dots;
                return true;
            }
            dots = now.empty() ? 0 : std::stoull(now);
        }
        error = "the Prefire player was not ready with a whole guide line";
        return false;
    }
    bool StopSession(std::string& error) {
        if (!Run("desk stop-training", error) ||
            !AwaitAnswer("training-completed", ++stops_, error)) {
            error = "Prefire did not stop: " + error;
            return false;
        }
        for (int i = 0; i < kPlayerSettleFrames; ++i) {
            Frame();
        }
        return true;
    }

    std::uint64_t Dots() const noexcept { return dots_; }

  private:
    sim::desk::DeskServer& Desk() { return runner_->Desk()->Desk(); }

    bool Run(std::string_view line, std::string& error) {
        output_.str("");
        if (!runner_->RunLine(line, ++lineNumber_)) {
            error = "the line \"" + std::string(line) + "\" failed";
            return false;
        }
        return true;
    }
    std::string ModuleLine(std::string& error) {
        return Run("module PreAim", error) ? output_.str() : std::string();
    }

    std::size_t Envelopes(std::string_view name) const {
        const std::string marker = "\"name\":\"" + std::string(name) + "\"";
        std::size_t count = 0;
        for (const sim::desk::DeskEvent& event : runner_->Desk()->Desk().Events()) {
            if (event.kind == sim::desk::DeskEventKind::kText &&
                event.text.find(marker) != std::string::npos) {
                ++count;
            }
        }
        return count;
    }

    // Frames, a millisecond of real time apart (the link's threads run in real time), until the
    // desk has received `count` envelopes named `name`.
    bool AwaitAnswer(std::string_view name, std::size_t count, std::string& error) {
        const auto limit = std::chrono::steady_clock::now() + kPlayerAnswerLimit;
        while (std::chrono::steady_clock::now() < limit) {
            if (Envelopes(name) >= count) {
                return true;
            }
            if (Envelopes("training-error") > 0) {
                error = "the desk received a training-error";
                return false;
            }
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        error = "no \"" + std::string(name) + "\" reached the desk in time";
        return false;
    }

    bool Setup(std::string& error) {
        server_ = sim::program::InstalledServer::Create(engine_, VORELIX_MM_PATH, &clock_, error);
        if (server_ == nullptr) {
            return false;
        }
        runner_ = std::make_unique<sim::program::ScriptRunner>(
            sim::program::ScriptWorld{server_->Host(), engine_, &server_->Install()}, output_,
            sim::program::ScriptPacing::kAsFastAsPossible);
        for (const std::string_view line :
             {"desk", "load", "allplugins", "map de_nuke", "connect A", "team 0 ct", "spawn 0",
              "frames 128", "await plugin-connected"}) {
            if (!Run(line, error)) {
                return false;
            }
        }
        return true;
    }

    // Declared so that time outlasts everything that reads it and the engine outlasts the
    // server joined to it.
    os::ManualClock clock_{1'000'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride clockOverride_{clock_};
    sim::engine::SimEngine engine_;
    std::ostringstream output_;
    std::unique_ptr<sim::program::InstalledServer> server_;
    std::unique_ptr<sim::program::ScriptRunner> runner_;
    std::size_t lineNumber_ = 0;
    std::size_t starts_ = 0;
    std::size_t stops_ = 0;
    std::uint64_t dots_ = 0;
};

std::unique_ptr<PreAimPlayerFrameRig>& PlayerRig() {
    static std::unique_ptr<PreAimPlayerFrameRig> rig;
    return rig;
}

void PreAimReadyPlayerFrame(benchmark::State& state) {
    std::string error;
    if (PlayerRig() == nullptr) {
        PlayerRig() = PreAimPlayerFrameRig::Boot(error);
    }
    if (PlayerRig() == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    PreAimPlayerFrameRig& rig = *PlayerRig();
    std::vector<std::int64_t> player =
        SampleBuffer(static_cast<std::size_t>(kPlayerBlocks * kPlayerBlockFrames));
    std::vector<std::int64_t> none =
        SampleBuffer(static_cast<std::size_t>(kPlayerBlocks * kPlayerBlockFrames));
    TimeSwitchedBlocks(
        state, kPlayerBlockFrames, [&rig] { rig.Frame(); },
        [&rig](std::string& failure) { return rig.StartSession(failure); },
        [&rig](std::string& failure) { return rig.StopSession(failure); }, player, none, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    SetComparedCounters(state, "player", StatsOf(player), StatsOf(none));
    state.counters["dots"] = static_cast<double>(rig.Dots());
}

BENCHMARK(PreAimReadyPlayerFrame)
    ->Name("PreAimReadyPlayerFrame/de_nuke")
    ->UseManualTime()
    ->Iterations(kPlayerBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv,
                                              [] { vorelix::bench::PlayerRig().reset(); });
}
