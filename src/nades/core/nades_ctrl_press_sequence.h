#pragma once
// NadesCtrlPressSequence: the training player's pending run of duck (Ctrl) presses on the lineup
// he stands on. Two presses within 500 ms followed by 300 ms without a third start the lineup's
// demonstration in mode 1; a third press within 300 ms of the second starts it in mode 2. A press
// on another lineup, a press more than 500 ms after the first, or a clock that went backwards
// starts the run over. Times are steady-clock nanoseconds.
//
// Pure; game thread (the module's input drain); nothing throws but the allocation of the lineup id.

#include <cstdint>
#include <string>
#include <string_view>

namespace vorelix::nades {

struct NadesCtrlPressSequence {
    static constexpr std::int64_t kDoubleWindowNs = 500'000'000;
    static constexpr std::int64_t kTripleWindowNs = 300'000'000;

    std::string lineupId;
    std::int64_t lastPressNs = 0;
    std::int32_t pressCount = 0;  // 0..2

    void Reset() noexcept {
        lineupId.clear();
        pressCount = 0;
    }

    // One press at `now_ns` on lineup `lineup_id`: the demonstration mode the press completes
    // (1 or 2; the run is reset), or 0.
    std::int32_t Press(std::int64_t now_ns, std::string_view lineup_id);
    // The check after a pass's presses, with the player still on lineup `lineup_id`: the mode a
    // run of two presses completes once 300 ms passed without a third (1; the run is reset), or
    // 0, resetting a run that timed out or moved to another lineup.
    std::int32_t Expire(std::int64_t now_ns, std::string_view lineup_id) noexcept;
};

}  // namespace vorelix::nades
