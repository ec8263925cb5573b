#pragma once
// One locale's player-facing texts by dotted key, and the parser of the bundle text form: a
// single JSON object whose values are all strings, with "//" and "/* */" comments between
// tokens, an optional trailing comma and an optional UTF-8 byte order mark.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorelix::i18n {

// Hashes std::string and std::string_view alike, so lookups by a view allocate nothing.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// Key to text, both compared byte for byte. A stored empty text counts as absent in every
// lookup.
using LocalizationBundle = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

inline constexpr std::size_t kMaxBundleBytes = 1048576;
inline constexpr std::size_t kMaxBundleEntries = 4096;
inline constexpr std::size_t kMaxBundleKeyBytes = 256;
inline constexpr std::size_t kMaxBundleTextBytes = 16384;

// Parses a bundle of 1 byte to 1 MiB into `out`. Keys are 1 to 256 bytes, texts at most 16384
// bytes (after escapes are decoded), at most 4096 entries, no duplicate keys. On failure
// returns false with the first problem as one English sentence in `error` and leaves `out`
// empty; on success `error` is empty. Any input is safe. Reentrant; throws only std::bad_alloc.
bool ParseLocalizationBundle(std::string_view text, LocalizationBundle& out, std::string& error);

}  // namespace vorelix::i18n
