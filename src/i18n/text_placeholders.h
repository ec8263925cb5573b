#pragma once
// Player-facing texts written as a localization key plus an English fallback in the caller,
// both with numbered placeholders ({0}, {1}, ...).

#include <span>
#include <string>
#include <string_view>

namespace vorelix::i18n {

class Localizer;

// The lenient filler for fallback texts: "{{" gives "{", "}}" gives "}", "{N}" gives args[N].
// A placeholder that is not all digits or whose index is not below args.size() stays visible
// as written and reading goes on; an unclosed or empty one ("{}") ends substitution and the
// rest of the template is copied as it stands. Never fails, counts nothing; reentrant; throws
// only std::bad_alloc.
std::string FormatPlaceholders(std::string_view pattern, std::span<const std::string_view> args);

// What a localized text comes to: `localized()` (the bundle's text for `key`) when `localizer`
// is given and that text is neither empty nor the key itself (a key missing from every bundle,
// or a text equal to its own key); otherwise `fallback()`. Either throwing falls back, and a
// fallback that throws gives an empty text, so this never throws.
template <class Localized, class Fallback>
std::string LocalizedOrFallback(const Localizer* localizer, std::string_view key,
                                Localized&& localized, Fallback&& fallback) noexcept {
    try {
        if (localizer != nullptr) {
            std::string text = localized();
            if (!text.empty() && text != key) {
                return text;
            }
        }
        return fallback();
    } catch (...) {
        try {
            return fallback();
        } catch (...) {
            return {};
        }
    }
}

// Localizer::Format when `localizer` is given and its result is neither empty nor the key
// itself (a key missing from every bundle, or a text equal to its own key); otherwise the
// fallback through FormatPlaceholders. A miss is still counted by the Localizer. Never
// throws: when memory runs out it returns the filled fallback if it can, else an empty text.
std::string TranslateFormatOrFallback(Localizer* localizer, std::string_view locale,
                                      std::string_view key, std::span<const std::string_view> args,
                                      std::string_view fallback) noexcept;

// Localizer::Translate when `localizer` is given and its result is neither empty nor the key
// itself; otherwise a copy of the fallback (no placeholders filled). Never throws: on any
// failure the fallback, and an empty text when even that copy fails.
std::string TranslateOrFallback(Localizer* localizer, std::string_view locale, std::string_view key,
                                std::string_view fallback) noexcept;

}  // namespace vorelix::i18n
