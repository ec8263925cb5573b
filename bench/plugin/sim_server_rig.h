#pragma once
// SimServerRig: a plug-in installed into the simulated server for a frame benchmark, with the
// simulator's own script runner for the set-up lines (untimed), the desk stand-in's envelopes
// readable and the plug-in's and the desk's lines counted. The rig owns the process clock (a
// manual clock) and the engine; how the frames move the clock is the benchmark's. One at a
// time: the engine and the process clock are process-wide.
//
// BootRig makes a benchmark's own rig and runs its set-up, a thrown exception's text becoming
// the set-up's error; ModuleStatusWord reads one word of a module's status line.

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "bench/plugin/frame_bench_support.h"
#include "os/clock.h"
#include "sim/desk/desk_server.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/installed_server.h"
#include "sim/program/script_runner.h"

namespace vorelix::bench {

// A `Rig` made and set up by `setup(rig, error)`; null with a sentence in `error` when the
// set-up failed or threw.
template <class Rig, class Setup>
std::unique_ptr<Rig> BootRig(Setup&& setup, std::string& error) {
    auto rig = std::make_unique<Rig>();
    try {
        if (!std::invoke(std::forward<Setup>(setup), *rig, error)) {
            return nullptr;
        }
    } catch (const std::exception& exception) {
        error = exception.what();
        return nullptr;
    }
    return rig;
}

// The value of `key` in a module's status line (key=value words one blank apart); empty without
// one.
inline std::string ModuleStatusWord(const std::string& line, std::string_view key) {
    const std::string marker = " " + std::string(key) + "=";
    const std::size_t at = (" " + line).find(marker);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t from = at + marker.size() - 1;
    return line.substr(from, line.find(' ', from) - from);
}

class SimServerRig {
  public:
    // Who moves the process clock: the server's loop, a tick before each of its frames, or the
    // benchmark's own frames.
    enum class ClockMover { kLoop, kFrames };

    // How long FramesUntil waits, in real time.
    static constexpr std::chrono::seconds kWaitLimit{30};

    SimServerRig() = default;
    ~SimServerRig() {
        if (runner_ != nullptr) {
            runner_->Finish();
        }
    }
    SimServerRig(const SimServerRig&) = delete;
    SimServerRig& operator=(const SimServerRig&) = delete;

    // `plugin` (with the native runtime beside it) installed and opened, the script runner ready
    // for the set-up lines; false with a sentence in `error` when the install or the host failed.
    bool Open(const std::filesystem::path& plugin, ClockMover mover, std::string& error) {
        server_ = sim::program::InstalledServer::Create(
            engine_, plugin, mover == ClockMover::kLoop ? &clock_ : nullptr, error);
        if (server_ == nullptr) {
            return false;
        }
        runner_ = std::make_unique<sim::program::ScriptRunner>(
            sim::program::ScriptWorld{server_->Host(), engine_, &server_->Install()}, stream_,
            sim::program::ScriptPacing::kAsFastAsPossible);
        return true;
    }

    os::ManualClock& Clock() noexcept { return clock_; }
    sim::engine::SimEngine& Engine() noexcept { return engine_; }
    sim::program::InstalledServer& Server() noexcept { return *server_; }
    sim::desk::DeskServer& Desk() { return runner_->Desk()->Desk(); }

    // One server frame through the loop (which moves the clock first when it holds it).
    void Step() { server_->Loop().Step(); }

    // One script line; false with a sentence in `error` when it failed.
    bool Run(std::string_view line, std::string& error) {
        if (!runner_->RunLine(line, ++lineNumber_)) {
            error = "the line \"" + std::string(line) + "\" failed";
            return false;
        }
        return true;
    }
    // The lines in order, up to the first that failed.
    bool RunAll(std::initializer_list<std::string_view> lines, std::string& error) {
        for (const std::string_view line : lines) {
            if (!Run(line, error)) {
                return false;
            }
        }
        return true;
    }

    // `frame`s, a millisecond of real time apart (the link's threads run in real time), until
    // `done` holds; false when kWaitLimit passed first.
    template <class Done, class Frame>
    bool FramesUntil(Done&& done, Frame&& frame) {
        const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
        while (std::chrono::steady_clock::now() < limit) {
            if (done()) {
                return true;
            }
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // The desk's envelopes named `name` received so far; the last one's text in `last`.
    std::size_t DeskEnvelopes(std::string_view name, std::string* last = nullptr) const {
        const std::string marker = "\"name\":\"" + std::string(name) + "\"";
        std::size_t count = 0;
        for (const sim::desk::DeskEvent& event : runner_->Desk()->Desk().Events()) {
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
    bool DeskReceived(std::string_view name) const { return DeskEnvelopes(name) > 0; }

    // `frame`s until the desk has received `count` envelopes named `name`; false with a
    // sentence in `error` when a "training-error" beyond the first `errors_before` arrived first
    // or kWaitLimit passed.
    template <class Frame>
    bool AwaitDeskAnswer(std::string_view name, std::size_t count, std::size_t errors_before,
                         std::string& error, Frame&& frame) {
        std::string refusal;
        bool refused = false;
        const bool answered = FramesUntil(
            [&] {
                if (DeskEnvelopes(name) >= count) {
                    return true;
                }
                refused = DeskEnvelopes("training-error", &refusal) > errors_before;
                return refused;
            },
            frame);
        if (refused) {
            error = "the desk received " + refusal;
            return false;
        }
        if (!answered) {
            error = "no \"" + std::string(name) + "\" reached the desk within " +
                    std::to_string(kWaitLimit.count()) + " s";
            return false;
        }
        return true;
    }

    // What the plug-in and the desk printed so far.
    std::size_t Lines() const noexcept { return output_.Lines(); }

  private:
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
};

}  // namespace vorelix::bench
