#pragma once
// Game frames as the server runs them, for end-to-end tests: GameFrame is called through slot 19
// of the "Source2Server001" object's virtual table, so whatever hooks the slot is on the path,
// and the process clock moves one server tick (1/64 s) before each frame. Call from one thread at
// a time; the thread that calls is the thread the frames run on.

#include <cstdint>

#include "os/clock.h"
#include "sdk/game_abi.h"
#include "sdk/server_game.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::testing {

inline constexpr std::int64_t kTickNs = 1'000'000'000 / 64;

class FrameStepper {
  public:
    FrameStepper(const sim_engine::SimEngine& engine, os::ManualClock& clock)
        : server_(engine.Interface("Source2Server001")), clock_(clock) {}

    void Step(bool simulating = true) {
        clock_.Advance(kTickNs);
        sdk::CallVirtual<void>(server_, sdk::server_game_dll_slot::kGameFrame, simulating, false,
                               false);
    }
    void Run(std::uint64_t frames) {
        for (std::uint64_t i = 0; i < frames; ++i) {
            Step();
        }
    }

  private:
    void* server_;
    os::ManualClock& clock_;
};

}  // namespace vorelix::sim::testing
