#pragma once
// The two jump forms the kit writes: `jmp rel32` (5 bytes) and `jmp [rip+0]` followed by the
// 64-bit destination (14 bytes, reaches anywhere, touches no register).

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace vorelix::hookkit {

inline constexpr std::size_t kRel32JumpSize = 5;
inline constexpr std::size_t kAbsoluteJumpSize = 14;

// The displacement from the end of an instruction at `next` to `to`, when it fits 32 bits.
inline std::optional<std::int32_t> Rel32(std::uint64_t next, std::uint64_t to) noexcept {
    const auto delta = static_cast<std::int64_t>(to - next);
    if (delta < std::numeric_limits<std::int32_t>::min() ||
        delta > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(delta);
}

inline void StoreLe32(std::uint8_t* out, std::int32_t value) noexcept {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

inline std::array<std::uint8_t, kRel32JumpSize> Rel32Jump(std::int32_t displacement) noexcept {
    std::array<std::uint8_t, kRel32JumpSize> bytes{0xE9};
    StoreLe32(bytes.data() + 1, displacement);
    return bytes;
}

inline std::array<std::uint8_t, kAbsoluteJumpSize> AbsoluteJump(std::uint64_t to) noexcept {
    std::array<std::uint8_t, kAbsoluteJumpSize> bytes{0xFF, 0x25, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        bytes[6 + i] = static_cast<std::uint8_t>(to >> (8 * i));
    }
    return bytes;
}

}  // namespace vorelix::hookkit
