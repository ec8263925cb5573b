#pragma once
// ChatLineRig: the real plug-in on the simulated server with the desk stand-in connected and the
// benchmark's players in the game, a training module started and stopped from the desk as a
// player's desktop does, for the benchmarks of what a module's chat handler costs a chat line.
// Every line is said as a client says it: the game's say run through the console's dispatch,
// whose hook hands it to the plug-in's chat handlers (the core's and, while a session runs, the
// module's) before the game's say shows it.
//
// A start runs the module's "desk start-training" line and waits for its "training-started"
// answers (and, for a module that binds one, for its training player), a stop runs "desk
// stop-training" and waits for its "training-completed" (a "training-error" ends either with its
// text); each then runs half a second of frames. TimeOrdinaryChatLines is the body of the
// benchmark of an ordinary line with the module's handler against the same line without it.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/plugin/frame_bench_support.h"
#include "bench/plugin/sim_server_rig.h"

namespace vorelix::bench {

// What a chat benchmark starts: the module's name in the rig's sentences, its map, the script
// lines that bring the players in there, the desk line that starts it and how many
// "training-started" answers one start gets. A module that binds a training player names the
// module its status line is read from and the slot the status's "player" word must show before a
// start counts as done.
struct ChatLineModule {
    std::string_view name;
    std::string_view map;
    std::span<const std::string_view> players;
    std::string_view startLine;
    std::size_t startAnswers = 1;
    std::string_view statusModule;
    std::string_view trainingPlayer;
};

class ChatLineRig {
  public:
    // Half a second of frames after each start and stop, untimed.
    static constexpr int kSettleFrames = 32;

    // `plugin` loaded on the module's map with its players in; null with a sentence in `error`
    // when the world could not be set up.
    static std::unique_ptr<ChatLineRig> Boot(const ChatLineModule& module, std::string_view plugin,
                                             std::string& error) {
        return BootRig<ChatLineRig>(
            [&module, plugin](ChatLineRig& rig, std::string& failure) {
                return rig.Setup(module, plugin, failure);
            },
            error);
    }

    // `line` (the game's say with its text) run as the client in `slot` runs it.
    void Say(std::int32_t slot, std::string_view line) {
        std::string error;
        ran_ = sim_.Engine().RunCommand(slot, line, error) && ran_;
    }
    // Whether every line said so far was dispatched.
    bool AllSaid() const noexcept { return ran_; }
    // The lines the game's say has shown so far: a line a handler took is not among them.
    std::uint64_t GameChatLines() { return sim_.Engine().Chat().LineRecords().Mark(); }
    // The text messages the clients got so far (a chat reply is one).
    std::uint64_t TextMessages() {
        return sim_.Engine().NetworkMessages().TextMessageRecords().Mark();
    }

    // Untimed: the module started from the desk, its "training-started" answers received (and
    // its training player bound), then the settling frames. False with "<module> did not start:
    // ..." in `error` otherwise.
    bool StartSession(std::string& error) {
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        starts_ += module_.startAnswers;
        if (!sim_.Run(module_.startLine, error) ||
            !sim_.AwaitDeskAnswer("training-started", starts_, errors, error,
                                  [this] { Frame(); })) {
            return Failed("start", error);
        }
        if (!module_.trainingPlayer.empty() &&
            !sim_.FramesUntil([this] { return ModuleWord("player") == module_.trainingPlayer; },
                              [this] { Frame(); })) {
            error = "no training player";
            return Failed("start", error);
        }
        Settle();
        return true;
    }
    // Untimed: the session stopped from the desk, its "training-completed" received, then the
    // settling frames. False with "<module> did not stop: ..." in `error` otherwise.
    bool StopSession(std::string& error) {
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        if (!sim_.Run("desk stop-training", error) ||
            !sim_.AwaitDeskAnswer("training-completed", ++stops_, errors, error,
                                  [this] { Frame(); })) {
            return Failed("stop", error);
        }
        Settle();
        return true;
    }

  private:
    void Frame() { sim_.Step(); }
    void Settle() {
        for (int i = 0; i < kSettleFrames; ++i) {
            Frame();
        }
    }

    bool Failed(std::string_view what, std::string& error) const {
        error = std::string(module_.name) + " did not " + std::string(what) + ": " + error;
        return false;
    }

    std::string ModuleWord(std::string_view key) {
        std::string line;
        std::string error;
        return sim_.Server().Host().ReadModule(module_.statusModule, &line, error)
                   ? ModuleStatusWord(line, key)
                   : std::string();
    }

    bool Setup(const ChatLineModule& module, std::string_view plugin, std::string& error) {
        module_ = module;
        const std::string map = "map " + std::string(module.map);
        std::vector<std::string_view> lines = {"desk", "load", "allplugins", map};
        lines.insert(lines.end(), module.players.begin(), module.players.end());
        lines.insert(lines.end(), {"frames 128", "await plugin-connected"});
        if (!sim_.Open(std::string(plugin), SimServerRig::ClockMover::kLoop, error)) {
            return false;
        }
        for (const std::string_view line : lines) {
            if (!sim_.Run(line, error)) {
                return false;
            }
        }
        return true;
    }

    SimServerRig sim_;
    ChatLineModule module_;
    std::size_t starts_ = 0;
    std::size_t stops_ = 0;
    bool ran_ = true;
};

// The rig in `rig`, booted on the first call; null, and the run skipped with the sentence, when
// it could not boot.
inline ChatLineRig* BootedChatLineRig(benchmark::State& state, std::unique_ptr<ChatLineRig>& rig,
                                      const ChatLineModule& module, std::string_view plugin) {
    std::string error;
    if (rig == nullptr) {
        rig = ChatLineRig::Boot(module, plugin, error);
    }
    if (rig == nullptr) {
        state.SkipWithError(error.c_str());
    }
    return rig.get();
}

// One run of the ordinary-line benchmark: `blocks` iterations, each a block of `block_lines`
// lines (`say`, "hello" unless told) said by the client in `slot` after the session's start and
// one after its stop, one line a sample; the compared counters under `path`. The run is skipped
// with its sentence when a switch failed, a line was not dispatched or a line did not reach the
// game's chat.
inline void TimeOrdinaryChatLines(benchmark::State& state, ChatLineRig& rig, std::int32_t slot,
                                  const std::string& path, int block_lines, std::int64_t blocks,
                                  std::string_view say = "say \"hello\"") {
    const auto samples = static_cast<std::size_t>(blocks * block_lines);
    std::vector<std::int64_t> with = SampleBuffer(samples);
    std::vector<std::int64_t> without = SampleBuffer(samples);
    std::string error;
    const std::uint64_t shown = rig.GameChatLines();
    TimeSwitchedBlocks(
        state, block_lines, [&rig, slot, say] { rig.Say(slot, say); },
        [&rig](std::string& failure) { return rig.StartSession(failure); },
        [&rig](std::string& failure) { return rig.StopSession(failure); }, with, without, error);
    if (!error.empty() || !rig.AllSaid()) {
        state.SkipWithError(error.empty() ? "a chat line was not dispatched" : error.c_str());
        return;
    }
    // Every line passed every handler and reached the game's chat.
    if (rig.GameChatLines() - shown != with.size() + without.size()) {
        state.SkipWithError("an ordinary line did not reach the game's chat");
        return;
    }
    SetComparedCounters(state, path, StatsOf(with), StatsOf(without));
}

}  // namespace vorelix::bench
