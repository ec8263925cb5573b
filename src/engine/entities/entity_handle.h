#pragma once
// EntityHandle: the engine's 32-bit entity handle. The low 15 bits are the entity index
// (0..32767), the upper 17 bits the serial that the engine changes when it reuses an index; two
// handles denote the same entity only when all 32 bits are equal. 0xFFFFFFFF (-1) is none.

#include <cstdint>

namespace vorelix::entities {

using EntityHandle = std::uint32_t;

inline constexpr EntityHandle kNoEntityHandle = 0xFFFFFFFFu;
inline constexpr std::uint32_t kEntityIndexMask = 0x7FFF;
inline constexpr std::uint32_t kEntityIndexCount = 32768;

constexpr std::uint32_t EntityIndexOf(EntityHandle handle) noexcept {
    return handle & kEntityIndexMask;
}

}  // namespace vorelix::entities
