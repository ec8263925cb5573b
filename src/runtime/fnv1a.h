#pragma once
// FNV-1a hashes over the bytes of a text, without a terminator. The 64-bit form keys the
// capability list, the status block's markers, packed-content entries and entity name indexes;
// the 32-bit form keys Schema class and field names.

#include <cstdint>
#include <string_view>

namespace vorelix::runtime {

inline constexpr std::uint64_t kFnv1a64OffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ULL;
inline constexpr std::uint32_t kFnv1a32OffsetBasis = 0x811c9dc5U;
inline constexpr std::uint32_t kFnv1a32Prime = 0x01000193U;

constexpr std::uint64_t Fnv1a64(std::string_view text) noexcept {
    std::uint64_t hash = kFnv1a64OffsetBasis;
    for (const char c : text) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= kFnv1a64Prime;
    }
    return hash;
}

constexpr std::uint32_t Fnv1a32(std::string_view text) noexcept {
    std::uint32_t hash = kFnv1a32OffsetBasis;
    for (const char c : text) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= kFnv1a32Prime;
    }
    return hash;
}

}  // namespace vorelix::runtime
