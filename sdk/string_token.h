#pragma once
// tier0.dll's string-token registry: the game keys its symbols (event keys, entity key values)
// by a 32-bit hash and learns each hash's text once through RegisterStringToken.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

inline constexpr std::string_view kRegisterStringTokenExport = "RegisterStringToken";

// (hash, name, 0, true): records `name` as the text of `hash`. Game thread.
using RegisterStringTokenFn = void(VORELIX_GAME_CALL*)(std::uint32_t hash, const char* name,
                                                       std::int32_t reserved, bool copy);

// The seed of the game's symbol hashes (entity key values, event keys).
inline constexpr std::uint32_t kStringTokenSeed = 0x31415926U;

// The game's symbol hash: 32-bit MurmurHash2 (multiplier 0x5bd1e995, seed kStringTokenSeed) of
// the name in ASCII lower case, so "Model" and "model" are one symbol.
constexpr std::uint32_t StringTokenHash(std::string_view name) noexcept {
    constexpr std::uint32_t kMultiplier = 0x5bd1e995U;
    const auto lower = [](char c) constexpr noexcept->std::uint32_t {
        const auto byte = static_cast<std::uint8_t>(c);
        return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
    };
    std::uint32_t hash = kStringTokenSeed ^ static_cast<std::uint32_t>(name.size());
    std::size_t i = 0;
    for (; i + 4 <= name.size(); i += 4) {
        std::uint32_t k = lower(name[i]) | (lower(name[i + 1]) << 8U) |
                          (lower(name[i + 2]) << 16U) | (lower(name[i + 3]) << 24U);
        k *= kMultiplier;
        k ^= k >> 24U;
        k *= kMultiplier;
        hash *= kMultiplier;
        hash ^= k;
    }
    switch (name.size() - i) {
        case 3:
            hash ^= lower(name[i + 2]) << 16U;
            [[fallthrough]];
        case 2:
            hash ^= lower(name[i + 1]) << 8U;
            [[fallthrough]];
        case 1:
            hash ^= lower(name[i]);
            hash *= kMultiplier;
            break;
        default:
            break;
    }
    hash ^= hash >> 13U;
    hash *= kMultiplier;
    hash ^= hash >> 15U;
    return hash;
}

}  // namespace vorelix::sdk
