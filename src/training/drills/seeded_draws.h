#pragma once
// The drill modules' random draws, written out so that one seed gives the same walk on every
// standard library: seeds from the process random source (os/random_source.h, which the
// simulated server can replace with a seeded stream), a uniform index by modulo with rejection,
// and the Fisher-Yates shuffle over it. The engines themselves belong to their owners; nothing
// here holds state.

#include <cstdint>
#include <limits>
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
