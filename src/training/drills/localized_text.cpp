/*
 * Both functions hand the lookup to the i18n helpers and differ in what happens to the fallback:
 * the first copies it verbatim, the second passes it on together with the arguments.
 */
#include "training/drills/localized_text.h"

#include "i18n/localizer.h"
#include "i18n/text_placeholders.h"

namespace vorelix::training {

std::string FormatLocalizedText(i18n::Localizer* localizer, std::string_view locale,
                                std::string_view key, std::span<const std::string_view> args,
                                std::string_view fallback) noexcept {
    // The first lambda dereferences localizer, so it must run only when the pointer is not null.
    return i18n::LocalizedOrFallback(
        localizer, key, [&] { return localizer->Format(locale, key, args); },
        [&] { return std::string(fallback); });
}

std::string FormatLocalizedTemplate(i18n::Localizer* localizer, std::string_view locale,
                                    std::string_view key, std::span<const std::string_view> args,
                                    std::string_view fallback) noexcept {
    return i18n::TranslateFormatOrFallback(localizer, locale, key, args, fallback);
}

}  // namespace vorelix::training
