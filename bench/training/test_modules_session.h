#pragma once
// TestModulesSession: the test-module plug-in loaded into the simulated server for a frame
// benchmark - a human on CT spawned ("alice", slot 0), the desk stand-in connected and one
// module's training session running for him. Each Frame steps the process clock one tick and
// runs one server frame; set-up lines (untimed) go through the simulator's own script runner.
// The including target defines VORELIX_MM_TEST_MODULES_PATH. One at a time: the engine and the
// process clock are process-wide.

#include <chrono>
#include <cstdint>
#include <exception>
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

class TestModulesSession {
  public:
    static constexpr std::int64_t kTickNs = 1'000'000'000 / 64;

    // `module`'s session running; null with a sentence in `error` when the world could not be
    // set up.
    static std::unique_ptr<TestModulesSession> Start(std::string_view module, std::string& error) {
        auto session = std::make_unique<TestModulesSession>();
        try {
            if (!session->Setup(module, error)) {
                return nullptr;
            }
        } catch (const std::exception& exception) {
            error = exception.what();
            return nullptr;
        }
        return session;
    }

    TestModulesSession() = default;
    ~TestModulesSession() {
        if (runner_ != nullptr) {
            runner_->Finish();
        }
    }
    TestModulesSession(const TestModulesSession&) = delete;
    TestModulesSession& operator=(const TestModulesSession&) = delete;

    void Frame() {
        clock_.Advance(kTickNs);
        server_->Loop().Step();
    }
    // One script line; false with a sentence in `error` when it failed.
    bool Run(std::string_view line, std::string& error) {
        if (!runner_->RunLine(line, ++lineNumber_)) {
            error = "the line \"" + std::string(line) + "\" failed";
            return false;
        }
        return true;
    }
    // What the plug-in and the desk printed so far.
    std::size_t Lines() const noexcept { return output_.Lines(); }
    sim::engine::SimEngine& Engine() noexcept { return engine_; }

  private:
    static constexpr std::chrono::seconds kWaitLimit{30};

    // Frames until `done` holds; the link's threads run in real time.
    template <class Done>
    bool FramesUntil(Done done) {
        const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
        while (std::chrono::steady_clock::now() < limit) {
            if (done()) {
                return true;
            }
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    bool DeskReceived(std::string_view name) const {
        const std::string marker = "\"name\":\"" + std::string(name) + "\"";
        for (const sim::desk::DeskEvent& event : runner_->Desk()->Desk().Events()) {
            if (event.kind == sim::desk::DeskEventKind::kText &&
                event.text.find(marker) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    bool Setup(std::string_view module, std::string& error) {
        server_ = sim::program::InstalledServer::Create(engine_, VORELIX_MM_TEST_MODULES_PATH,
                                                        nullptr, error);
        if (server_ == nullptr) {
            return false;
        }
        runner_ = std::make_unique<sim::program::ScriptRunner>(
            sim::program::ScriptWorld{server_->Host(), engine_, &server_->Install()}, stream_,
            sim::program::ScriptPacing::kAsFastAsPossible);
        for (const std::string_view line :
             {"desk", "load", "allplugins", "map de_dust2", "connect alice", "team 0 ct", "spawn 0",
              "frames 128"}) {
            if (!Run(line, error)) {
                return false;
            }
        }
        sim::desk::DeskServer& desk = runner_->Desk()->Desk();
        if (!FramesUntil([&desk] { return !desk.Events().empty(); })) {
            error = "the link did not connect";
            return false;
        }
        desk.SendText(R"({"name":"start-training","uuid":"bench-1","payload":{"module":")" +
                      std::string(module) + R"(","map":"de_dust2"}})");
        if (!FramesUntil([this] { return DeskReceived("training-started"); })) {
            error = "the training session did not start";
            return false;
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
};

}  // namespace vorelix::bench
