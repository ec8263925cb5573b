#pragma once
// Content keys: the 64-bit name of a pack entry, made from its content path.
//
// A path is normalised byte by byte into at most 512 bytes: "\" becomes "/", ASCII capitals
// become lower case, runs of "/" collapse to one, and a zero byte ends it. Paths outside
// "scripts/ai/_v/" are not the pack's business and get status kNone. Inside it the key is
// FNV-1a 64 over the normalised bytes (0 becomes 1), and the path is kInvalid when it holds a
// ":", normalises to more than 512 bytes, or has a ".." segment; key and length are filled in
// either case.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorelix::content {

enum class ContentKeyStatus : std::uint8_t {
    kNone = 0,
    kValid = 1,
    kInvalid = 3,
};

struct ContentKey {
    ContentKeyStatus status = ContentKeyStatus::kNone;
    std::uint64_t key = 0;
    std::size_t normalised_length = 0;
};

inline constexpr std::string_view kContentPathPrefix = "scripts/ai/_v/";
inline constexpr std::size_t kContentPathMaxLength = 512;

ContentKey MakeContentKey(std::string_view path) noexcept;

// FNV-1a 64 over an already normalised path, 0 replaced by 1: for callers that name a fixed
// path, at compile time if they like.
constexpr std::uint64_t ContentKeyOfNormalisedPath(std::string_view normalised) noexcept {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : normalised) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash == 0 ? 1 : hash;
}

}  // namespace vorelix::content
