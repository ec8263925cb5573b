// What a started Prefire session adds to a server frame: the real vorelix_mm.so loaded into the
// simulated server on de_inferno, the desk stand-in connected and a human on CT spawned who is
// not bound as the training player (the session's player comes with his entry), nobody doing
// anything.
//
// Each benchmark iteration starts Prefire from the desk as a player's desktop does
// ("start-training" PreAim on de_inferno with "targetId":"2") and runs a block of 1024 frames
// with the session, then stops it ("stop-training") and runs a block of 1024 frames on the same
// map without one, every frame timed by the real steady clock, so that both paths see the same
// machine load. The start and the stop are outside the timed frames: each waits for the desk's
// answer ("training-started", "training-completed"; a "training-error" ends the run with its
// text) and then runs two seconds of frames, so that what a start or a stop leaves due in its
// first frames (the practice's progress line, the bot clean-ups) is not counted as a frame of
// the session. Target: under 50 ns added. The figures are those of SetComparedCounters: the
// frames with the session ("session_*"), those without ("direct_*") and what the session adds
// ("added_*"); "lines" counts what the plug-in and the desk printed during the run.
//
// Read added_p50 and added_trimmed. A few frames of a run (about one in ten thousand) take tens
// of milliseconds: the frame in which the link's heartbeat goes out after the desk's traffic of
// a start or a stop, whenever that falls, which is more often inside the session's block than
// inside the block after a stop. They are the link's, not Prefire's (a run without starts has
// none), and each one moves the plain means by microseconds.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <ostream>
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

constexpr int kBlockFrames = 1024;
constexpr std::int64_t kBlocks = 256;
// Two seconds of frames after each start and stop, untimed.
constexpr int kSettleFrames = 128;
constexpr std::chrono::seconds kAnswerLimit(30);
constexpr std::string_view kStartLine = R"(desk start-training PreAim de_inferno "targetId":"2")";

// The desk's envelopes named `name` received so far.
std::size_t CountDeskEnvelopes(const sim::desk::DeskServer& desk, std::string_view name,
                               std::string* last = nullptr) {
    const std::string marker = "\"name\":\"" + std::string(name) + "\"";
    std::size_t count = 0;
    for (const sim::desk::DeskEvent& event : desk.Events()) {
        if (event.kind == sim::desk::DeskEventKind::kText &&
            event.text.find(marker) != std::string::npos) {
            ++count;
            if (last != nullptr) {
                *last = event.text;
            }
        }
    }
    return count;
}

// The real plug-in on de_inferno with the desk connected and a human on CT; Prefire started and
// stopped from the desk. One at a time: the engine and the process clock are process-wide.
class PreAimFrameRig {
  public:
    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<PreAimFrameRig> Boot(std::string& error) {
        auto rig = std::make_unique<PreAimFrameRig>();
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

    PreAimFrameRig() = default;
    ~PreAimFrameRig() {
        if (runner_ != nullptr) {
            runner_->Finish();
        }
    }
    PreAimFrameRig(const PreAimFrameRig&) = delete;
    PreAimFrameRig& operator=(const PreAimFrameRig&) = delete;

    // One server frame, a tick of the process clock first (the loop moves it).
    void Frame() { server_->Loop().Step(); }

    // Untimed: Prefire started from the desk, its "training-started" received, then the settling
    // frames. False with "Prefire did not start: ..." in `error` otherwise.
    bool StartSession(std::string& error) {
        const std::size_t errors = CountDeskEnvelopes(Desk(), "training-error");
        if (!Run(kStartLine, error)) {
            error = "Prefire did not start: " + error;
            return false;
        }
        ++starts_;
        if (!AwaitAnswer("training-started", starts_, errors, error)) {
            error = "Prefire did not start: " + error;
            return false;
        }
        Settle();
        return true;
    }
    // Untimed: the session stopped from the desk, its "training-completed" received, then the
    // settling frames. False with "Prefire did not stop: ..." in `error` otherwise.
    bool StopSession(std::string& error) {
        const std::size_t errors = CountDeskEnvelopes(Desk(), "training-error");
        if (!Run("desk stop-training", error)) {
            error = "Prefire did not stop: " + error;
            return false;
        }
        ++stops_;
        if (!AwaitAnswer("training-completed", stops_, errors, error)) {
            error = "Prefire did not stop: " + error;
            return false;
        }
        Settle();
        return true;
    }

    std::size_t Lines() const noexcept { return output_.Lines(); }

  private:
    sim::desk::DeskServer& Desk() { return runner_->Desk()->Desk(); }

    bool Run(std::string_view line, std::string& error) {
        if (!runner_->RunLine(line, ++lineNumber_)) {
            error = "the line \"" + std::string(line) + "\" failed";
            return false;
        }
        return true;
    }

    void Settle() {
        for (int i = 0; i < kSettleFrames; ++i) {
            Frame();
        }
    }

    // Frames, a millisecond of real time apart (the link's threads run in real time), until the
    // desk has received `count` envelopes named `name`; false with a sentence in `error` when a
    // "training-error" beyond `errors_before` arrived first or the limit passed.
    bool AwaitAnswer(std::string_view name, std::size_t count, std::size_t errors_before,
                     std::string& error) {
        const auto limit = std::chrono::steady_clock::now() + kAnswerLimit;
        while (std::chrono::steady_clock::now() < limit) {
            if (CountDeskEnvelopes(Desk(), name) >= count) {
                return true;
            }
            std::string last_error;
            if (CountDeskEnvelopes(Desk(), "training-error", &last_error) > errors_before) {
                error = "the desk received " + last_error;
                return false;
            }
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        error = "no \"" + std::string(name) + "\" reached the desk within " +
                std::to_string(kAnswerLimit.count()) + " s";
        return false;
    }

    bool Setup(std::string& error) {
        server_ = sim::program::InstalledServer::Create(engine_, VORELIX_MM_PATH, &clock_, error);
        if (server_ == nullptr) {
            return false;
        }
        runner_ = std::make_unique<sim::program::ScriptRunner>(
            sim::program::ScriptWorld{server_->Host(), engine_, &server_->Install()}, stream_,
            sim::program::ScriptPacing::kAsFastAsPossible);
        for (const std::string_view line :
             {"desk", "load", "allplugins", "map de_inferno", "connect A", "team 0 ct", "spawn 0",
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
    LineCountingBuffer output_;
    std::ostream stream_{&output_};
    std::unique_ptr<sim::program::InstalledServer> server_;
    std::unique_ptr<sim::program::ScriptRunner> runner_;
    std::size_t lineNumber_ = 0;
    std::size_t starts_ = 0;
    std::size_t stops_ = 0;
};

std::unique_ptr<PreAimFrameRig>& Rig() {
    static std::unique_ptr<PreAimFrameRig> rig;
    return rig;
}

void PreAimSessionFrame(benchmark::State& state) {
    std::string error;
    if (Rig() == nullptr) {
        Rig() = PreAimFrameRig::Boot(error);
    }
    if (Rig() == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    PreAimFrameRig& rig = *Rig();
    const std::size_t linesBefore = rig.Lines();
    std::vector<std::int64_t> session =
        SampleBuffer(static_cast<std::size_t>(kBlocks * kBlockFrames));
    std::vector<std::int64_t> none = SampleBuffer(static_cast<std::size_t>(kBlocks * kBlockFrames));
    TimeSwitchedBlocks(
        state, kBlockFrames, [&rig] { rig.Frame(); },
        [&rig](std::string& failure) { return rig.StartSession(failure); },
        [&rig](std::string& failure) { return rig.StopSession(failure); }, session, none, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    SetComparedCounters(state, "session", StatsOf(session), StatsOf(none));
    state.counters["lines"] = static_cast<double>(rig.Lines() - linesBefore);
}

BENCHMARK(PreAimSessionFrame)
    ->Name("PreAimSessionFrame/de_inferno")
    ->UseManualTime()
    ->Iterations(kBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv, [] { vorelix::bench::Rig().reset(); });
}
