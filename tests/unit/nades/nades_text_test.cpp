// The Nades core's localized text that falls back to English rather than showing a key. (Its
// map-name helpers are tested where they are defined: training/session/map_display_name_test.cpp.)

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "i18n/localizer.h"
#include "nades/core/nades_text.h"

namespace vorelix::nades {
namespace {

TEST(NadesTextTest, TranslateOrFallbackGivesTheTranslationOnlyWhenItIsARealText) {
    i18n::Localizer localizer;
    std::string error;
    ASSERT_TRUE(localizer.StoreBundle(
        "en", R"({"nades.present": "Present text", "nades.empty": "", "nades.self": "nades.self"})",
        error))
        << error;

    struct Case {
        i18n::Localizer* localizer;
        std::string_view key;
        std::string_view expected;
    };
    const Case kCases[] = {
        {&localizer, "nades.present", "Present text"},
        {&localizer, "nades.missing", "fallback"},  // the localizer answers with the key
        {&localizer, "nades.empty", "fallback"},
        {&localizer, "nades.self", "fallback"},  // a text equal to its key counts as missing
        {nullptr, "nades.present", "fallback"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(TranslateOrFallback(c.localizer, "en", c.key, "fallback"), c.expected)
            << "key " << c.key;
    }
}

}  // namespace
}  // namespace vorelix::nades
