#pragma once
// Player-facing texts of the drill modules: a localization key with its English fallback.
//
// FormatLocalizedText gives the locale's text with {0}, {1} ... filled from `args`; when the
// text is missing (no Localizer, an empty text, or the key itself back because no bundle has
// it) the fallback comes back exactly as given: its placeholders stay unfilled. Use it for
// replies whose fallbacks hold no placeholder (most ".sniper" and menu replies, and Spray's).
//
// FormatLocalizedTemplate is i18n's TranslateFormatOrFallback: the same, except that a fallback
// in use is filled with the same arguments ("{{" and "}}" literal braces, unknown placeholders
// left as written). Every reply whose fallback holds a placeholder ("[Sniper] Difficulty
// updated to {0}.", the ready title "{0} - {1}") goes through it, so an untranslated reply
// never shows "{0}" to the player.
//
// Pure; any thread (the Localizer locks itself). Neither throws: when memory runs out the
// answer is the fallback if it can be made, else an empty text.

#include <span>
#include <string>
#include <string_view>

namespace vorelix::i18n {
class Localizer;
}  // namespace vorelix::i18n

namespace vorelix::training {

std::string FormatLocalizedText(i18n::Localizer* localizer, std::string_view locale,
                                std::string_view key, std::span<const std::string_view> args,
                                std::string_view fallback) noexcept;

std::string FormatLocalizedTemplate(i18n::Localizer* localizer, std::string_view locale,
                                    std::string_view key, std::span<const std::string_view> args,
                                    std::string_view fallback) noexcept;

}  // namespace vorelix::training
