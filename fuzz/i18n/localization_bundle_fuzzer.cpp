// Any bytes as a bundle, a locale and a template: no crash, and every accepted bundle keeps
// the limits it promises.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "i18n/localization_bundle.h"
#include "i18n/localizer.h"
#include "i18n/normalize_locale.h"
#include "i18n/text_placeholders.h"

// Runs one input through the bundle parser, the locale normaliser and the formatting calls in
// turn; the first two have their results checked, while the formatting results are dropped, so
// there only a crash or sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorelix::i18n;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    LocalizationBundle bundle;
    std::string error;
    const bool parsed = ParseLocalizationBundle(text, bundle, error);
    // Success must leave no error and refusal must leave one: false with an empty error gives
    // false != true and aborts. A refused bundle must also be empty.
    if (parsed != error.empty() || (!parsed && !bundle.empty()) ||
        bundle.size() > kMaxBundleEntries) {
        std::abort();
    }
    for (const auto& [key, value] : bundle) {
        if (key.empty() || key.size() > kMaxBundleKeyBytes || value.size() > kMaxBundleTextBytes) {
            std::abort();
        }
    }

    const std::string locale = NormalizeLocale(text);
    if (locale.size() > 16) {
        std::abort();
    }

    // One argument looks like a placeholder itself and one is empty.
    static constexpr std::array<std::string_view, 3> kArgs = {"a", "{0}", ""};
    Localizer localizer;
    localizer.StoreBundle("en", R"({"t":"x"})", error);
    // substr from 0 clamps, so inputs under 8 bytes, even empty ones, are fine.
    localizer.StoreBundle(text.substr(0, 8), text, error);
    localizer.Format(text, "t", kArgs);
    localizer.Format("en", text.substr(0, 300), kArgs);
    FormatPlaceholders(text, kArgs);
    TranslateFormatOrFallback(&localizer, text.substr(0, 4), "t", kArgs, text);
    return 0;
}
