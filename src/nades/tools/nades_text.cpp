/*
 * Picks and builds the texts of lineups: a localized or fallback sentence, the translation entry
 * for a locale, a display name, and lower-cased weapon keys. Locale lookups all end in
 * FindTranslationForLocale, which tries a single locale; FindNadesItemTranslation and
 * ResolveLineupDisplayName call it repeatedly with ever looser locales until one hits.
 * FormatLocalized asks the localizer first and fills the fallback itself through FillPlaceholder.
 * Nothing is kept between calls, and translation results are pointers into the caller's list, so
 * they must not outlive it or a change to it.
 */
#include "nades/tools/nades_text.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <utility>

#include "i18n/localizer.h"
#include "nades/tools/grenade_catalogue.h"
#include "nades/tools/nades_lineup_data.h"
#include "training/session/start_training_payload.h"

namespace vorelix::nades {
namespace {

// Replaces every occurrence of `placeholder` in `text`, left to right, by `arg`; the argument's
// own text is not searched again. False, with `text` unchanged, when the result would be longer
// than kMaxFormattedTextBytes. `spare` is a buffer the caller keeps between calls.
bool FillPlaceholder(std::string& text, std::string_view placeholder, std::string_view arg,
                     std::string& spare) {
    std::size_t count = 0;
    // The placeholder must not be empty, or this search would never advance; the caller's is at
    // least three bytes, as "{0}". Counting first lets the final size be checked before anything
    // is written.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + placeholder.size())) {
        ++count;
    }
    if (count == 0) {
        return true;
    }
    // Only a longer argument can lengthen the text, so a shorter or equal one is filled in without
    // a limit check, even in a text already past the limit.
    if (arg.size() > placeholder.size()) {
        const std::size_t growth = arg.size() - placeholder.size();
        // The first test keeps the subtraction from wrapping below zero, and dividing by the count
        // avoids a product that could overflow. For "{0}{0}" and a 10-byte argument, growth is 7
        // and count 2: 7 is within (65536 - 6) / 2 = 32765, so the fill goes ahead.
        if (text.size() > kMaxFormattedTextBytes ||
            growth > (kMaxFormattedTextBytes - text.size()) / count) {
            return false;
        }
    }
    spare.clear();
    // Subtracting first cannot wrap, because the counted placeholders do not overlap and all lie
    // within the text: 6 - 2 * 3 + 2 * 10 = 20 bytes.
    spare.reserve(text.size() - count * placeholder.size() + count * arg.size());
    std::size_t from = 0;
    // The search reads the old text while the result grows in the spare buffer, which is why an
    // inserted argument is not searched in this pass.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, from)) {
        spare.append(text, from, at - from);
        spare.append(arg);
        from = at + placeholder.size();
    }
    spare.append(text, from);
    // The swap hands the old text's buffer to the spare, ready for reuse at the next index.
    text.swap(spare);
    return true;
}

}  // namespace

std::string_view PayloadLocaleOrDefault(const training::StartTrainingPayload& payload) noexcept {
    // Both arms are views, so no temporary string is built that the returned view would outlive.
    return payload.locale.empty() ? std::string_view("en") : std::string_view(payload.locale);
}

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
        std::string filled;
        // Ascending order matters when arguments hold placeholders: "{0}" with arguments "{1}" and
        // "x" becomes "{1}", then "x", while an argument "{0}" put in for "{1}" stays as it is.
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string placeholder = "{" + std::to_string(i) + "}";
            if (!FillPlaceholder(text, placeholder, args[i], filled)) {
                return {};
            }
        }
        return text;
    } catch (...) {
        return {};
    }
}

const NadesItemTranslation* FindTranslationForLocale(
    std::span<const NadesItemTranslation> translations, std::string_view locale) noexcept {
    const std::string_view wanted = TrimWhitespace(locale);
    if (locale.empty()) {
        return nullptr;
    }
    // With duplicate locales the earliest entry wins.
    for (const NadesItemTranslation& entry : translations) {
        if (runtime::EqualsIgnoreCase(TrimWhitespace(entry.locale), wanted)) {
            return &entry;
        }
    }
    return nullptr;
}

const NadesItemTranslation* FindNadesItemTranslation(
    std::span<const NadesItemTranslation> translations, std::string_view locale) noexcept {
    if (const NadesItemTranslation* hit = FindTranslationForLocale(translations, locale)) {
        return hit;
    }
    if (const std::size_t dash = locale.find('-'); dash != std::string_view::npos && dash > 0) {
        if (const NadesItemTranslation* hit =
                FindTranslationForLocale(translations, locale.substr(0, dash))) {
            return hit;
        }
    }
    const std::string_view trimmed = TrimWhitespace(locale);
    if (trimmed.size() >= 2 && runtime::EqualsIgnoreCase(trimmed.substr(0, 2), "zh")) {
        // For "zh-TW" the dash step has already tried "zh", so a "zh" entry beats "zh-CN" there;
        // the "zh" tried here serves forms without a dash, such as "zh_TW".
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

const NadesItemTranslation* FindNadesItemTranslation(const NadesItem& item,
                                                     std::string_view locale) noexcept {
    return FindNadesItemTranslation(std::span<const NadesItemTranslation>(item.translations),
                                    locale);
}

bool IsChineseLocale(std::string_view locale) noexcept {
    const std::string_view trimmed = TrimWhitespace(locale);
    return trimmed.size() >= 2 && EqualsIgnoreCase(trimmed.substr(0, 2), "zh");
}

const NadesItemTranslation* FindLineupTranslation(const NadesItem& item,
                                                  std::string_view locale) noexcept {
    // The one-locale rule of the lineup texts, FindTranslationForLocale's.
    return FindTranslationForLocale(std::span<const NadesItemTranslation>(item.translations),
                                    locale);
}

std::string ResolveLineupDisplayName(const NadesItem& item, std::string_view locale) {
    const NadesItemTranslation* entry = FindLineupTranslation(item, locale);
    if (entry == nullptr) {
        // A dash in first place needs no test of its own here: the part before it is empty, and
        // the lookup gives null for that.
        if (const std::size_t dash = locale.find('-'); dash != std::string_view::npos) {
            entry = FindLineupTranslation(item, locale.substr(0, dash));
        }
    }
    if (entry == nullptr && IsChineseLocale(locale)) {
        entry = FindLineupTranslation(item, "zh-CN");
        if (entry == nullptr) {
            entry = FindLineupTranslation(item, "zh");
        }
    }
    if (entry == nullptr) {
        entry = FindLineupTranslation(item, "en");
    }
    if (entry == nullptr && !item.translations.empty()) {
        entry = &item.translations.front();
    }
    if (entry != nullptr && !TrimWhitespace(entry->name).empty()) {
        return entry->name;
    }
    if (!TrimWhitespace(item.type).empty()) {
        return item.type;
    }
    if (!item.id.empty()) {
        return item.id;
    }
    return "Unnamed lineup";
}

std::string NormalizeGrenadeType(std::string_view type) {
    std::string folded(TrimWhitespace(type));
    // Folding comes before the catalogue call, so spellings that differ only in case or outer
    // white space reach it as the same text.
    std::transform(folded.begin(), folded.end(), folded.begin(), runtime::AsciiLower);
    return CanonicalGrenadeClass(std::move(folded));
}

std::string TrimAndLowerAscii(std::string_view text) {
    // Narrower than TrimWhitespace: a vertical tab or form feed at either end stays in the key.
    constexpr auto is_trimmed = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_trimmed(text[begin])) {
        ++begin;
    }
    // The bound on begin stops this loop at once for an all-blank text, which gives an empty key.
    while (end > begin && is_trimmed(text[end - 1])) {
        --end;
    }
    std::string lowered(text.substr(begin, end - begin));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), runtime::AsciiLower);
    constexpr std::string_view kStrippedWeaponPrefix = "weapon_";
    // Runs after trimming and lower-casing, so " WEAPON_AK47" also loses its prefix and gives
    // "ak47". The strict size test keeps the key from becoming empty, and only one prefix is
    // removed.
    if (lowered.size() > kStrippedWeaponPrefix.size() &&
        lowered.starts_with(kStrippedWeaponPrefix)) {
        lowered.erase(0, kStrippedWeaponPrefix.size());
    }
    return lowered;
}

}  // namespace vorelix::nades
