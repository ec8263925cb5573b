/*
 * Stores parsed bundles by normalized locale and answers text lookups, falling back to a default
 * locale and then to the key itself. Storing normalizes and parses without the lock, then swaps
 * the finished bundle in under it. Lookups share one private search that reports where the text
 * came from, and the translating caller turns that answer into counter updates. Formatting builds
 * on translation and takes the lock again only to count a failure.
 */
#include "i18n/localizer.h"

#include <utility>

#include "i18n/normalize_locale.h"
#include "i18n/placeholder_fill.h"

namespace vorelix::i18n {
namespace {

constexpr std::string_view kDefaultLocale = "en";
constexpr std::string_view kInvalidLocale = "Localization locale is invalid.";
constexpr std::string_view kStorageFailed = "Localization bundle storage failed.";

// A failed assignment leaves the text empty rather than throwing out of a noexcept caller.
void SetError(std::string& error, std::string_view text) noexcept {
    try {
        error.assign(text);
    } catch (...) {
        error.clear();
    }
}

}  // namespace

// The constant is already in normalized form, so it can be stored directly and matched against
// bundle keys.
Localizer::Localizer() : defaultLocale_(kDefaultLocale) {}

void Localizer::Reset() {
    // One lock covers all the steps, so no other thread can see cleared bundles next to old
    // counters.
    std::lock_guard lock(mutex_);
    bundles_.clear();
    defaultLocale_.assign(kDefaultLocale);
    misses_ = 0;
    fallbacks_ = 0;
    formatErrors_ = 0;
    failedStores_ = 0;
}

void Localizer::SetDefaultLocale(std::string_view locale) {
    std::string normalized = NormalizeLocale(locale);
    if (normalized.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Swapping cannot fail and leaves the old string in `normalized`, which was declared before
    // the lock and is therefore freed after it is released. The locale needs no stored bundle;
    // until it has one, fallback lookups find nothing.
    defaultLocale_.swap(normalized);
}

// Takes mutex_ itself, so it must not be called with the lock held.
void Localizer::CountFailedStore() noexcept {
    try {
        std::lock_guard lock(mutex_);
        ++failedStores_;
    } catch (...) {
        // The lock itself failed; the store has already failed and says so.
    }
}

bool Localizer::StoreBundle(std::string_view locale, std::string_view text,
                            std::string& error) noexcept {
    error.clear();
    try {
        const std::string normalized = NormalizeLocale(locale);
        if (normalized.empty()) {
            CountFailedStore();
            SetError(error, kInvalidLocale);
            return false;
        }
        LocalizationBundle fresh;
        // The parser has already put its sentence in `error`. Parsing into a local map leaves the
        // stored bundle untouched when it fails.
        if (!ParseLocalizationBundle(text, fresh, error)) {
            CountFailedStore();
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            // The replaced bundle is swapped out and freed after the lock is released.
            bundles_[normalized].swap(fresh);
        }
        return true;
    } catch (...) {
        // Unwinding has released any lock taken in the try block by now, so locking again here
        // cannot deadlock.
        CountFailedStore();
        SetError(error, kStorageFailed);
        return false;
    }
}

Localizer::LookupSource Localizer::Lookup(std::string_view normalized_locale, std::string_view key,
                                          const std::string*& text) const {
    if (key.empty()) {
        return LookupSource::kNone;
    }
    // Searches one locale's bundle. No such bundle, no such key and an empty text all give null,
    // so the caller treats them alike.
    const auto find_text = [&](std::string_view locale) -> const std::string* {
        const auto bundle = bundles_.find(locale);
        if (bundle == bundles_.end()) {
            return nullptr;
        }
        const auto entry = bundle->second.find(key);
        if (entry == bundle->second.end() || entry->second.empty()) {
            return nullptr;
        }
        return &entry->second;
    };
    if (!normalized_locale.empty()) {
        // A bundle for the locale that lacks the key still falls back to the default locale.
        if ((text = find_text(normalized_locale)) != nullptr) {
            return LookupSource::kLocale;
        }
    }
    // If "de-de" lacks the key and the default "en" has it, the second search finds it here. When
    // both locales are the same, the search merely repeats and misses again.
    if ((text = find_text(defaultLocale_)) != nullptr) {
        return LookupSource::kDefaultLocale;
    }
    return LookupSource::kNone;
}

std::string Localizer::Translate(std::string_view locale, std::string_view key) {
    const std::string normalized = NormalizeLocale(locale);
    // Held until return, because `text` points into a bundle that another thread could replace.
    // The returned copy is made before the guard is destroyed.
    std::lock_guard lock(mutex_);
    const std::string* text = nullptr;
    switch (Lookup(normalized, key, text)) {
        case LookupSource::kLocale:
            return *text;
        case LookupSource::kDefaultLocale:
            // An invalid locale never equals the default, so it always counts as a fallback.
            if (normalized != defaultLocale_) {
                ++fallbacks_;
            }
            return *text;
        case LookupSource::kNone:
            break;
    }
    ++misses_;
    return std::string(key);
}

std::string Localizer::Format(std::string_view locale, std::string_view key,
                              std::span<const std::string_view> args) {
    // Translate takes and releases the lock itself, so none may be held here. For an unknown key
    // the pattern is the key, and any placeholders in it are filled as well.
    std::string pattern = Translate(locale, key);
    std::string formatted;
    if (FillPlaceholders(pattern, args, PlaceholderMode::kStrict, formatted)) {
        return formatted;
    }
    {
        std::lock_guard lock(mutex_);
        ++formatErrors_;
    }
    // `formatted` may hold a partly filled prefix, so it is dropped in favour of the whole
    // pattern.
    return pattern;
}

bool Localizer::HasKey(std::string_view locale, std::string_view key) const {
    const std::string normalized = NormalizeLocale(locale);
    std::lock_guard lock(mutex_);
    const std::string* text = nullptr;
    // Also true when only the default locale has the key.
    return Lookup(normalized, key, text) != LookupSource::kNone;
}

LocalizerStats Localizer::GetStats() const noexcept {
    LocalizerStats stats;
    try {
        std::lock_guard lock(mutex_);
        stats.defaultLocaleLoaded = bundles_.contains(std::string_view(defaultLocale_));
        stats.bundleCount = bundles_.size();
        // Walks every bundle under the lock, so the time grows with the number of bundles but not
        // with their entries.
        for (const auto& [locale, bundle] : bundles_) {
            stats.entryCount += bundle.size();
        }
        stats.failedStores = failedStores_;
        stats.misses = misses_;
        stats.fallbacks = fallbacks_;
        stats.formatErrors = formatErrors_;
    } catch (...) {
        // Returns a fresh object so that no half-filled snapshot gets out.
        return LocalizerStats{};
    }
    return stats;
}

}  // namespace vorelix::i18n
