// FormatLocalizedText and FormatLocalizedTemplate: the bundle's text with the arguments filled
// when a bundle has the key; otherwise the fallback, given back as written by the first and
// filled by the second. A bundle text equal to its key counts as missing.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "i18n/localizer.h"
#include "training/drills/localized_text.h"

namespace vorelix::training {
namespace {

// Stores an English and a Russian bundle in a localizer that gtest builds anew for each test, then
// sends one table of cases through both formatting functions. Both calls of a row get the same
// arguments, so a row with two different expected strings shows only how each function treats the
// fallback. Rows served by a bundle expect the same string twice.
class LocalizedTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // Two entries serve edge cases: sniper.mode.duel has its own key as text, and
        // sniper.broken opens a placeholder without closing it. A fatal failure here makes gtest
        // skip the test body.
        ASSERT_TRUE(localizer_.StoreBundle("en", R"json({
          "sniper.command.botAiUpdated": "Difficulty is now {0}.",
          "sniper.hud.readyTitle": "{0} / {1}",
          "sniper.mode.duel": "sniper.mode.duel",
          "sniper.broken": "Broken {0"
        })json",
                                           error))
            << error;
        ASSERT_TRUE(localizer_.StoreBundle("ru", R"json({
          "sniper.command.botAiUpdated": "Сложность: {0}."
        })json",
                                           error))
            << error;
    }

    i18n::Localizer localizer_;
};

TEST_F(LocalizedTextTest, BundleTextOrFallbackByVariant) {
    // Case::args is a span and owns nothing, so these arrays must outlive the table that points
    // into them.
    const std::array<std::string_view, 2> two = {"Duel", "Mid"};
    const std::array<std::string_view, 1> one = {"hard"};
    struct Case {
        const char* name;
        // False passes a null localizer, which must act like a key found in no bundle.
        bool withLocalizer;
        std::string_view locale;
        std::string_view key;
        std::span<const std::string_view> args;
        std::string_view fallback;
        std::string text;    // FormatLocalizedText
        std::string filled;  // FormatLocalizedTemplate
    };
    // In the row with doubled braces and the argument "hard", each doubled brace becomes one and
    // {0} is filled, giving {hard}. {7} lies past the single argument and {x} is no number, so
    // both stay as written.
    const Case cases[] = {
        {"translated, filled by both", true, "en", "sniper.command.botAiUpdated", one,
         "[Sniper] Difficulty updated to {0}.", "Difficulty is now hard.",
         "Difficulty is now hard."},
        {"another locale", true, "ru", "sniper.command.botAiUpdated", one, "x {0}",
         "Сложность: hard.", "Сложность: hard."},
        {"locale falls back to en", true, "pt-BR", "sniper.hud.readyTitle", two, "{0} - {1}",
         "Duel / Mid", "Duel / Mid"},
        {"no localizer", false, "en", "sniper.command.botAiUpdated", one,
         "[Sniper] Difficulty updated to {0}.", "[Sniper] Difficulty updated to {0}.",
         "[Sniper] Difficulty updated to hard."},
        {"key missing everywhere", true, "en", "sniper.nowhere", two, "{0} - {1}", "{0} - {1}",
         "Duel - Mid"},
        {"text equal to its key is missing", true, "en", "sniper.mode.duel", two, "Duel {1}",
         "Duel {1}", "Duel Mid"},
        {"braces and unknown placeholders in the fallback", false, "en", "k", one,
         "{{{0}}} {7} {x}", "{{{0}}} {7} {x}", "{hard} {7} {x}"},
        {"empty fallback", false, "en", "k", one, "", "", ""},
        // A bundle text whose placeholder cannot be filled comes back unformatted.
        {"unusable placeholder in the bundle", true, "en", "sniper.broken", one, "fb {0}",
         "Broken {0", "Broken {0"},
    };
    for (const Case& c : cases) {
        i18n::Localizer* localizer = c.withLocalizer ? &localizer_ : nullptr;
        EXPECT_EQ(FormatLocalizedText(localizer, c.locale, c.key, c.args, c.fallback), c.text)
            << c.name;
        EXPECT_EQ(FormatLocalizedTemplate(localizer, c.locale, c.key, c.args, c.fallback), c.filled)
            << c.name;
    }
}

}  // namespace
}  // namespace vorelix::training
