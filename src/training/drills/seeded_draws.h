#pragma once
// The drill modules' random draws, written out so that one seed gives the same walk on every
// standard library: seeds from the process random source (os/random_source.h, which the
// simulated server can replace with a seeded stream), a uniform index by modulo with rejection,
// the Fisher-Yates shuffle over it, and a uniform value below a bound by multiply-shift with
// rejection. The engines themselves belong to their owners; nothing
// here holds state.

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

namespace vorelix::training {

// One 32-bit (64-bit) value of the process random source; when the source fails, a value mixed
// from the steady clock instead, so that a seed is always there.
std::uint32_t DrawRandomSeed32() noexcept;
std::uint64_t DrawRandomSeed64() noexcept;

// A uniform integer in [0, bound) from whole 64-bit outputs of `engine`: an output is reduced
// modulo `bound`, and outputs in the incomplete top range (the last 2^64 mod bound values) are
// drawn again. `bound` must not be 0.
template <class Engine>
std::uint64_t UniformIndex(Engine& engine, std::uint64_t bound) noexcept {
    static_assert(Engine::min() == 0 && Engine::max() == std::numeric_limits<std::uint64_t>::max(),
                  "UniformIndex draws from an engine of full 64-bit outputs");
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = engine();
    // The incomplete top range is shorter than `bound`: only an output among the last `bound`
    // values needs the exact limit (2^64 mod bound, one more division).
    if (value > kMax - bound) {
        const std::uint64_t last_accepted = kMax - (std::uint64_t{0} - bound) % bound;
        while (value > last_accepted) {
            value = engine();
        }
    }
    return value % bound;
}

// A uniform integer in [0, bound) from one W-bit word by multiply-shift: the 2W-bit product
// word * bound has the value in its top W bits; a product whose low W bits lie below
// 2^W mod bound belongs to the incomplete range and gives nothing, so that each of the `bound`
// values comes from exactly as many words. W is 32 or 64; `bound` must not be 0.
template <std::unsigned_integral Word>
requires(sizeof(Word) == 4 ||
         sizeof(Word) ==
             8) constexpr std::optional<Word> MultiplyShiftFromWord(Word word,
                                                                    Word bound) noexcept {
    Word high = 0;
    Word low = 0;
    if constexpr (sizeof(Word) == 4) {
        const std::uint64_t product = std::uint64_t{word} * bound;
        high = static_cast<Word>(product >> 32);
        low = static_cast<Word>(product);
    } else {
        // 64 x 64 -> 128 bits from 32-bit halves, the same on every compiler.
        constexpr std::uint64_t kHalfMask = 0xFFFFFFFFu;
        const std::uint64_t a_lo = word & kHalfMask;
        const std::uint64_t a_hi = word >> 32;
        const std::uint64_t b_lo = bound & kHalfMask;
        const std::uint64_t b_hi = bound >> 32;
        const std::uint64_t lo_lo = a_lo * b_lo;
        const std::uint64_t hi_lo = a_hi * b_lo;
        const std::uint64_t lo_hi = a_lo * b_hi;
        const std::uint64_t hi_hi = a_hi * b_hi;
        const std::uint64_t middle = (lo_lo >> 32) + (hi_lo & kHalfMask) + lo_hi;
        high = hi_hi + (hi_lo >> 32) + (middle >> 32);
        low = (middle << 32) | (lo_lo & kHalfMask);
    }
    // 2^W mod bound, computed in W bits as (2^W - bound) mod bound.
    const Word reject_below = static_cast<Word>(Word{0} - bound) % bound;
    if (low < reject_below) {
        return std::nullopt;
    }
    return high;
}

// A uniform integer in [0, bound) from whole 64-bit outputs of `engine` by multiply-shift,
// drawing again while an output is rejected. `bound` must not be 0.
template <class Engine>
std::uint64_t UniformBelowMultiplyShift(Engine& engine, std::uint64_t bound) noexcept {
    for (;;) {
        const auto word = static_cast<std::uint64_t>(engine());
        if (const std::optional<std::uint64_t> value = MultiplyShiftFromWord(word, bound)) {
            return *value;
        }
    }
}

// Fisher-Yates: for i = 1 .. size-1, swap element i with element UniformIndex(engine, i + 1).
template <class Engine, class T>
void ShuffleWithEngine(std::span<T> values, Engine& engine) noexcept {
    for (std::size_t i = 1; i < values.size(); ++i) {
        const auto j = static_cast<std::size_t>(UniformIndex(engine, i + 1));
        using std::swap;
        swap(values[i], values[j]);
    }
}

}  // namespace vorelix::training
