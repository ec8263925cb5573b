#include "nades/core/nades_ctrl_press_sequence.h"

namespace vorelix::nades {
namespace {

// The time from `earlier` to `later` (later >= earlier), exact over the whole signed range.
std::uint64_t CtrlPressElapsedNs(std::int64_t later, std::int64_t earlier) noexcept {
    return static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier);
}

constexpr auto kCtrlDoubleWindow =
    static_cast<std::uint64_t>(NadesCtrlPressSequence::kDoubleWindowNs);
constexpr auto kCtrlTripleWindow =
    static_cast<std::uint64_t>(NadesCtrlPressSequence::kTripleWindowNs);

}  // namespace

std::int32_t NadesCtrlPressSequence::Press(std::int64_t now_ns, std::string_view lineup_id) {
    if (pressCount != 0 && lineup_id == lineupId && now_ns >= lastPressNs) {
        const std::uint64_t elapsed = CtrlPressElapsedNs(now_ns, lastPressNs);
        if (pressCount == 2) {
            // A third press within the window asks for mode 2; a later one that came before any
            // pass timed the pair out still completes mode 1.
            Reset();
            return elapsed <= kCtrlTripleWindow ? 2 : 1;
        }
        if (pressCount == 1 && elapsed <= kCtrlDoubleWindow) {
            pressCount = 2;
            lastPressNs = now_ns;
            return 0;
        }
    }
    lineupId.assign(lineup_id);
    pressCount = 1;
    lastPressNs = now_ns;
    return 0;
}

std::int32_t NadesCtrlPressSequence::Expire(std::int64_t now_ns,
                                            std::string_view lineup_id) noexcept {
    if (pressCount == 0) {
        return 0;
    }
    if (lineup_id != lineupId || now_ns < lastPressNs) {
        Reset();
        return 0;
    }
    const std::uint64_t elapsed = CtrlPressElapsedNs(now_ns, lastPressNs);
    if (pressCount == 2 && elapsed >= kCtrlTripleWindow) {
        Reset();
        return 1;
    }
    if (pressCount == 1 && elapsed > kCtrlDoubleWindow) {
        Reset();
    }
    return 0;
}

}  // namespace vorelix::nades
