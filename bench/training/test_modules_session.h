#pragma once
// TestModulesSession: the test-module plug-in loaded into the simulated server for a frame
// benchmark - a human on CT spawned ("alice", slot 0), the desk stand-in connected and one
// module's training session running for him. Each Frame steps the process clock one tick and
// runs one server frame; set-up lines (untimed) go through the simulator's own script runner.
// The including target defines VORELIX_MM_TEST_MODULES_PATH.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bench/plugin/sim_server_rig.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::bench {

class TestModulesSession {
  public:
    static constexpr std::int64_t kTickNs = 1'000'000'000 / 64;

    // `module`'s session running; null with a sentence in `error` when the world could not be
    // set up.
    static std::unique_ptr<TestModulesSession> Start(std::string_view module, std::string& error) {
        return BootRig<TestModulesSession>(
            [module](TestModulesSession& session, std::string& failure) {
                return session.Setup(module, failure);
            },
            error);
    }

    void Frame() {
        sim_.Clock().Advance(kTickNs);
        sim_.Step();
    }
    // One script line; false with a sentence in `error` when it failed.
    bool Run(std::string_view line, std::string& error) { return sim_.Run(line, error); }
    // What the plug-in and the desk printed so far.
    std::size_t Lines() const noexcept { return sim_.Lines(); }
    sim::engine::SimEngine& Engine() noexcept { return sim_.Engine(); }

  private:
    bool Setup(std::string_view module, std::string& error) {
        if (!sim_.Open(VORELIX_MM_TEST_MODULES_PATH, SimServerRig::ClockMover::kFrames, error) ||
            !sim_.RunAll({"desk", "load", "allplugins", "map de_dust2", "connect alice",
                          "team 0 ct", "spawn 0", "frames 128"},
                         error)) {
            return false;
        }
        const auto frame = [this] { Frame(); };
        if (!sim_.FramesUntil([this] { return !sim_.Desk().Events().empty(); }, frame)) {
            error = "the link did not connect";
            return false;
        }
        sim_.Desk().SendText(R"({"name":"start-training","uuid":"bench-1","payload":{"module":")" +
                             std::string(module) + R"(","map":"de_dust2"}})");
        if (!sim_.FramesUntil([this] { return sim_.DeskReceived("training-started"); }, frame)) {
            error = "the training session did not start";
            return false;
        }
        return true;
    }

    SimServerRig sim_;
};

}  // namespace vorelix::bench
