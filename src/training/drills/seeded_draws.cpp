/*
 * Takes a seed's bytes whole from the process random source, or derives the seed from the clock
 * when that fails.
 */
#include "training/drills/seeded_draws.h"

#include <array>
#include <cstring>

#include "os/clock.h"
#include "os/random_source.h"

namespace vorelix::training {
namespace {

template <class Value>
Value DrawSeedValue() noexcept {
    std::array<std::uint8_t, sizeof(Value)> bytes{};
    Value value = 0;
    if (os::FillRandomBytes(bytes)) {
        std::memcpy(&value, bytes.data(), sizeof(value));
        return value;
    }
    const auto now = static_cast<std::uint64_t>(os::SteadyNowNs());
    // The fold lets a 32-bit seed, which keeps just the low half, depend on the upper clock bits
    // too.
    return static_cast<Value>(now ^ (now >> 32));
}

}  // namespace

std::uint32_t DrawRandomSeed32() noexcept {
    return DrawSeedValue<std::uint32_t>();
}

std::uint64_t DrawRandomSeed64() noexcept {
    return DrawSeedValue<std::uint64_t>();
}

}  // namespace vorelix::training
