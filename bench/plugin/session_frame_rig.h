#pragma once
// SessionFrameRig: the real plug-in on the simulated server with the desk stand-in connected and
// no human in the game, a training module started and stopped from the desk as a player's desktop
// does, for the benchmarks of what a started session alone adds to a server frame.
//
// A start runs the module's "desk start-training" line and waits for its "training-started"
// answers, a stop runs "desk stop-training" and waits for its "training-completed" (a
// "training-error" ends either with its text); each then runs two seconds of frames, so that what
// a start or a stop leaves due in its first frames is not counted as a frame of either block.
// RunSessionFrames is a session benchmark's whole body.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bench/plugin/frame_bench_support.h"
#include "bench/plugin/sim_server_rig.h"

namespace vorelix::bench {

// What a session benchmark starts: the module's name in the rig's sentences, its map, the desk
// line that starts it there, and how many "training-started" answers one start gets.
struct SessionFrameModule {
    std::string_view name;
    std::string_view map;
    std::string_view startLine;
    std::size_t startAnswers = 1;
};

class SessionFrameRig {
  public:
    // Two seconds of frames after each start and stop, untimed.
    static constexpr int kSettleFrames = 128;

    // `plugin` loaded on the module's map; null with a sentence in `error` when the world could
    // not be set up.
    static std::unique_ptr<SessionFrameRig> Boot(const SessionFrameModule& module,
                                                 std::string_view plugin, std::string& error) {
        return BootRig<SessionFrameRig>(
            [&module, plugin](SessionFrameRig& rig, std::string& failure) {
                return rig.Setup(module, plugin, failure);
            },
            error);
    }

    // One server frame, a tick of the process clock first (the loop moves it).
    void Frame() { sim_.Step(); }

    // Untimed: the module started from the desk, its "training-started" answers received, then
    // the settling frames. False with "<module> did not start: ..." in `error` otherwise.
    bool StartSession(std::string& error) {
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        if (!sim_.Run(module_.startLine, error)) {
            return Failed("start", error);
        }
        startAnswers_ += module_.startAnswers;
        if (!AwaitAnswer("training-started", startAnswers_, errors, error)) {
            return Failed("start", error);
        }
        Settle();
        return true;
    }
    // Untimed: the session stopped from the desk, its "training-completed" received, then the
    // settling frames. False with "<module> did not stop: ..." in `error` otherwise.
    bool StopSession(std::string& error) {
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        if (!sim_.Run("desk stop-training", error)) {
            return Failed("stop", error);
        }
        ++stops_;
        if (!AwaitAnswer("training-completed", stops_, errors, error)) {
            return Failed("stop", error);
        }
        Settle();
        return true;
    }

    std::size_t Lines() const noexcept { return sim_.Lines(); }

  private:
    bool Failed(std::string_view what, std::string& error) const {
        error = std::string(module_.name) + " did not " + std::string(what) + ": " + error;
        return false;
    }

    void Settle() {
        for (int i = 0; i < kSettleFrames; ++i) {
            Frame();
        }
    }

    bool AwaitAnswer(std::string_view name, std::size_t count, std::size_t errors_before,
                     std::string& error) {
        return sim_.AwaitDeskAnswer(name, count, errors_before, error, [this] { Frame(); });
    }

    bool Setup(const SessionFrameModule& module, std::string_view plugin, std::string& error) {
        module_ = module;
        const std::string map = "map " + std::string(module.map);
        return sim_.Open(std::string(plugin), SimServerRig::ClockMover::kLoop, error) &&
               sim_.RunAll(
                   {"desk", "load", "allplugins", map, "frames 128", "await plugin-connected"},
                   error);
    }

    SimServerRig sim_;
    SessionFrameModule module_;
    std::size_t startAnswers_ = 0;
    std::size_t stops_ = 0;
};

// One run of a session benchmark: the rig in `rig` booted on the first run, then `blocks`
// switched blocks of `block_frames` frames with the session's figures under "session" and
// "lines" counting what the plug-in and the desk printed; the run skipped with the sentence when
// the rig could not boot or a switch failed.
inline void RunSessionFrames(benchmark::State& state, std::unique_ptr<SessionFrameRig>& rig,
                             const SessionFrameModule& module, std::string_view plugin,
                             int block_frames, std::int64_t blocks) {
    std::string error;
    if (rig == nullptr) {
        rig = SessionFrameRig::Boot(module, plugin, error);
    }
    if (rig == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::size_t linesBefore = rig->Lines();
    if (!TimeSessionBlocks(state, *rig, block_frames, blocks, "session")) {
        return;
    }
    state.counters["lines"] = static_cast<double>(rig->Lines() - linesBefore);
}

}  // namespace vorelix::bench
