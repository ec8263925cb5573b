/*
 * Picks the language of Nades texts and fills in their arguments. FormatLocalized asks the
 * localizer first and falls back to a given text, while FindNadesItemTranslation walks from the
 * exact locale to ever wider choices, using FindTranslationForLocale for each try. The functions
 * hold no state; returned views and pointers refer to the caller's data and last no longer than it
 * does.
 */
#include "nades/core/nades_text.h"

#include <cstddef>
#include <exception>

#include "i18n/localizer.h"
#include "training/session/start_training_payload.h"

namespace vorelix::nades {

// The view points into the payload when it has a locale, so the payload must outlive it.
std::string_view PayloadLocaleOrDefault(const training::StartTrainingPayload& payload) noexcept {
    return payload.locale.empty() ? std::string_view("en") : std::string_view(payload.locale);
}

// A localizer result that is empty or equals the key counts as no translation. The fallback then
// gets its arguments by position: "{0} of {1}" with "2" and "5" gives "2 of 5". If an exception is
// thrown, the result is an empty string.
std::string FormatLocalized(i18n::Localizer* localizer, std::string_view locale,
                            std::string_view key, std::span<const std::string_view> args,
                            std::string_view fallback) noexcept {
    try {
        if (localizer != nullptr) {
            std::string text = localizer->Format(locale, key, args);
            if (!text.empty() && text != key) {
                return text;
            }
        }
        std::string text(fallback);
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string placeholder = "{" + std::to_string(i) + "}";
            std::size_t at = text.find(placeholder);
            while (at != std::string::npos) {
                text.replace(at, placeholder.size(), args[i]);
                // The search goes on behind the inserted text, so an argument that contains its
                // own placeholder cannot make the loop run for ever.
                at = text.find(placeholder, at + args[i].size());
            }
        }
        return text;
    } catch (...) {
        return {};
    }
}

// Compares whole locales without regard to case or outer whitespace and returns the first match,
// so of two entries with the same locale the earlier one wins.
const NadesItemTranslation* FindTranslationForLocale(
    std::span<const NadesItemTranslation> translations, std::string_view locale) noexcept {
    const std::string_view wanted = TrimWhitespace(locale);
    if (locale.empty()) {
        return nullptr;
    }
    for (const NadesItemTranslation& entry : translations) {
        if (runtime::EqualsIgnoreCase(TrimWhitespace(entry.locale), wanted)) {
            return &entry;
        }
    }
    return nullptr;
}

// For "pt-BR" the order is "pt-BR", "pt", "en", then the first entry; null comes back only for an
// empty list.
const NadesItemTranslation* FindNadesItemTranslation(
    std::span<const NadesItemTranslation> translations, std::string_view locale) noexcept {
    if (const NadesItemTranslation* hit = FindTranslationForLocale(translations, locale)) {
        return hit;
    }
    // A dash in first place is passed over, since the part before it would be empty.
    if (const std::size_t dash = locale.find('-'); dash != std::string_view::npos && dash > 0) {
        if (const NadesItemTranslation* hit =
                FindTranslationForLocale(translations, locale.substr(0, dash))) {
            return hit;
        }
    }
    const std::string_view trimmed = TrimWhitespace(locale);
    // Any locale that begins with "zh" prefers a Chinese entry to the English one: "zh-TW" without
    // an entry of its own, or one for "zh", takes "zh-CN".
    if (trimmed.size() >= 2 && runtime::EqualsIgnoreCase(trimmed.substr(0, 2), "zh")) {
        for (const std::string_view chinese : {std::string_view("zh-CN"), std::string_view("zh")}) {
            if (const NadesItemTranslation* hit = FindTranslationForLocale(translations, chinese)) {
                return hit;
            }
        }
    }
    if (const NadesItemTranslation* hit = FindTranslationForLocale(translations, "en")) {
        return hit;
    }
    return translations.empty() ? nullptr : &translations.front();
}

}  // namespace vorelix::nades
