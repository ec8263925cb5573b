/*
 * Expands numbered placeholders in a text pattern and picks between a localized text and a
 * fallback. One loop serves two modes: the strict one stops with false at a placeholder it cannot
 * fill, the lenient one keeps such text visible. The two translate functions hand their sources as
 * lambdas to LocalizedOrFallback, so the fallback is built only when it is needed.
 */
#include "i18n/text_placeholders.h"

#include <cstdint>

#include "i18n/localizer.h"
#include "i18n/placeholder_fill.h"

namespace vorelix::i18n {

// Appends to `out` without clearing it, so after a false return the part already written remains
// there.
bool FillPlaceholders(std::string_view pattern, std::span<const std::string_view> args,
                      PlaceholderMode mode, std::string& out) {
    const bool lenient = mode == PlaceholderMode::kLenient;
    out.reserve(out.size() + pattern.size());
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        // Pairs are tested before placeholders: "{{0}}" becomes "{0}", with no argument looked up.
        const bool doubled = i + 1 < pattern.size() && pattern[i + 1] == c;
        if ((c == '{' || c == '}') && doubled) {
            out.push_back(c);
            i += 2;
            continue;
        }
        if (c != '{') {
            out.push_back(c);
            ++i;
            continue;
        }
        const std::size_t close = pattern.find('}', i + 1);
        if (close == std::string_view::npos || (lenient && close == i + 1)) {
            if (!lenient) {
                return false;
            }
            out.append(pattern.substr(i));
            return true;
        }
        std::uint64_t index = 0;
        if (ParsePlaceholderIndex(pattern.substr(i + 1, close - i - 1), index) &&
            index < args.size()) {
            out.append(args[index]);
        } else if (lenient) {
            out.append(pattern.substr(i, close - i + 1));
        } else {
            return false;
        }
        // Continues behind the brace in the pattern, so braces inside an inserted argument are
        // never expanded. In "a{1}b", i is 1 and close is 3, the index text is "1", and reading
        // resumes at 4.
        i = close + 1;
    }
    return true;
}

std::string FormatPlaceholders(std::string_view pattern, std::span<const std::string_view> args) {
    std::string out;
    // The result can be ignored because every lenient path returns true.
    FillPlaceholders(pattern, args, PlaceholderMode::kLenient, out);
    return out;
}

std::string TranslateFormatOrFallback(Localizer* localizer, std::string_view locale,
                                      std::string_view key, std::span<const std::string_view> args,
                                      std::string_view fallback) noexcept {
    // The first lambda dereferences `localizer` unchecked; LocalizedOrFallback calls it only after
    // its null test.
    return LocalizedOrFallback(
        localizer, key, [&] { return localizer->Format(locale, key, args); },
        [&] { return FormatPlaceholders(fallback, args); });
}

std::string TranslateOrFallback(Localizer* localizer, std::string_view locale, std::string_view key,
                                std::string_view fallback) noexcept {
    return LocalizedOrFallback(
        localizer, key, [&] { return localizer->Translate(locale, key); },
        [&] { return std::string(fallback); });
}

}  // namespace vorelix::i18n
