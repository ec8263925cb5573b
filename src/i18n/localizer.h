#pragma once
// The Localizer: per-locale string bundles, lookups with a fallback to the default locale,
// numbered placeholders, and counts of misses, fallbacks and formatting errors.

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "i18n/localization_bundle.h"

namespace vorelix::i18n {

struct LocalizerStats {
    bool defaultLocaleLoaded = false;  // a bundle is stored for the default locale
    std::uint64_t bundleCount = 0;
    std::uint64_t entryCount = 0;  // summed over all bundles
    std::uint64_t failedStores = 0;
    std::uint64_t misses = 0;
    std::uint64_t fallbacks = 0;
    std::uint64_t formatErrors = 0;
};

// Every operation may be called from any thread. One non-recursive mutex guards the bundles,
// the default locale and the counters; it is held only for a single lookup with its counter,
// one counter increment, the storing step, a reset, setting the default locale or a stats
// snapshot. Normalization, parsing and placeholder substitution run outside it, and results
// are copies, so no caller ever holds a reference into a bundle. Locales pass through
// NormalizeLocale. Lookups and formatting never fail; only std::bad_alloc may escape them.
class Localizer {
  public:
    Localizer();
    Localizer(const Localizer&) = delete;
    Localizer& operator=(const Localizer&) = delete;

    // Drops every bundle, sets the default locale to "en" and zeroes the counters.
    void Reset();

    // An invalid locale changes nothing.
    void SetDefaultLocale(std::string_view locale);

    // Parses `text` and stores it for `locale`, replacing that locale's bundle whole. On
    // failure the earlier bundle stays, one failed store is counted and `error` holds the
    // parser's sentence, "Localization locale is invalid." or "Localization bundle storage
    // failed."; on success `error` is empty. Never throws.
    bool StoreBundle(std::string_view locale, std::string_view text, std::string& error) noexcept;

    // The locale's text for `key`, else the default locale's (counted as a fallback unless the
    // locale is the default one), else `key` itself (counted as a miss). Empty texts are absent.
    std::string Translate(std::string_view locale, std::string_view key);

    // Translate, then "{N}" becomes args[N], "{{" "{" and "}}" "}". At the first unusable
    // placeholder (unclosed, empty, not all digits, index overflowing or not below args.size())
    // the whole translated template comes back unformatted and a format error is counted.
    std::string Format(std::string_view locale, std::string_view key,
                       std::span<const std::string_view> args);

    // The lookup of Translate without touching any counter.
    bool HasKey(std::string_view locale, std::string_view key) const;

    // A snapshot; zeros and false when the lock cannot be taken.
    LocalizerStats GetStats() const noexcept;

  private:
    enum class LookupSource : std::uint8_t { kNone, kLocale, kDefaultLocale };

    // Caller holds mutex_. `text` points into a bundle and is valid only under the lock.
    LookupSource Lookup(std::string_view normalized_locale, std::string_view key,
                        const std::string*& text) const;

    void CountFailedStore() noexcept;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, LocalizationBundle, TextHash, std::equal_to<>> bundles_;
    std::string defaultLocale_;
    std::uint64_t misses_ = 0;
    std::uint64_t fallbacks_ = 0;
    std::uint64_t formatErrors_ = 0;
    std::uint64_t failedStores_ = 0;
};

}  // namespace vorelix::i18n
