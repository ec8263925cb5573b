#pragma once
// The delay between the movement countdown and the target's start: 1000 ms plus a uniform whole
// number of milliseconds in 0..1500, mapped from 32-bit words by multiply-and-shift. A word w
// gives the 64-bit product w * 1501; its top half is the draw, and a product whose low half lies
// below 2^32 mod 1501 (1393) is rejected and the next word taken, so each of the 1501 values
// comes from exactly as many words. The words are the top halves of the module's one 64-bit
// engine's outputs, so a seeded engine repeats the delays. The mapping is the drills kit's
// multiply-shift (training::MultiplyShiftFromWord) over 32-bit words.

#include <cstdint>
#include <optional>

#include "training/drills/seeded_draws.h"

namespace vorelix::sniper {

inline constexpr std::uint32_t kTargetStartDelayMinMs = 1000;
inline constexpr std::uint32_t kTargetStartDelaySpanMs = 1501;  // 1000..2500 inclusive
// 2^32 mod 1501: the low halves below it belong to the incomplete range.
inline constexpr std::uint32_t kTargetStartDelayRejectBelow =
    static_cast<std::uint32_t>((std::uint64_t{1} << 32) % kTargetStartDelaySpanMs);

// The delay one word gives, in milliseconds; nothing for a rejected word.
constexpr std::optional<std::uint32_t> TargetStartDelayFromWord(std::uint32_t word) noexcept {
    const std::optional<std::uint32_t> step =
        training::MultiplyShiftFromWord(word, kTargetStartDelaySpanMs);
    if (!step.has_value()) {
        return std::nullopt;
    }
    return kTargetStartDelayMinMs + *step;
}

// Words from `engine` (a 64-bit engine; each output gives its top half) until one is accepted.
template <class Engine>
std::uint32_t DrawTargetStartDelayMs(Engine& engine) noexcept {
    for (;;) {
        const auto word = static_cast<std::uint32_t>(static_cast<std::uint64_t>(engine()) >> 32);
        if (const std::optional<std::uint32_t> delay = TargetStartDelayFromWord(word)) {
            return *delay;
        }
    }
}

}  // namespace vorelix::sniper
