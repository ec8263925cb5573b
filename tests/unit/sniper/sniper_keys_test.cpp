// The Sniper module's content in pack/: every text the module names is in the four locale
// bundles, the English one word for word the module's own fallback and the others translated;
// and the four Bot AI trees, one per difficulty, are there under the paths the module sends.

#include "sniper/sniper_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "i18n/localization_bundle.h"
#include "unit/golden_file.h"

namespace vorelix::sniper {
namespace {

struct SniperContentBundleFile {
    std::string_view locale;
    std::string_view path;
};

// The bundles as the plug-in's loader reads them from the pack.
constexpr std::array<SniperContentBundleFile, 4> kSniperContentBundles{{
    {"en", "scripts/ai/_v/00/0000000000000101.jsonc"},
    {"zh-CN", "scripts/ai/_v/00/0000000000000102.jsonc"},
    {"pt-BR", "scripts/ai/_v/00/0000000000000103.jsonc"},
    {"ru", "scripts/ai/_v/00/0000000000000104.jsonc"},
}};

i18n::LocalizationBundle SniperContentReadBundle(std::string_view path) {
    const std::string text = testing::ReadWholeFile(std::filesystem::path(VORELIX_PACK_DIR) / path);
    i18n::LocalizationBundle bundle;
    std::string error;
    EXPECT_TRUE(i18n::ParseLocalizationBundle(text, bundle, error)) << path << ": " << error;
    return bundle;
}

bool SniperContentEqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

bool SniperContentHasAsciiLetter(std::string_view text) {
    return std::ranges::any_of(
        text, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

TEST(SniperContentTest, TheEnglishBundleHoldsEachTextAsTheModulesFallback) {
    const i18n::LocalizationBundle english = SniperContentReadBundle(kSniperContentBundles[0].path);
    for (const SniperLocalizedText& text : kSniperLocalizedTexts) {
        SCOPED_TRACE(text.key);
        const auto found = english.find(text.key);
        ASSERT_NE(found, english.end());
        if (text.key.starts_with("common.")) {
            // The shared level names are menu labels of every module, capitalised there.
            EXPECT_TRUE(SniperContentEqualsIgnoringAsciiCase(found->second, text.fallback))
                << found->second;
        } else {
            EXPECT_EQ(found->second, text.fallback);
        }
    }
    // The countdown's paragraph separator arrives decoded, as the centre text converts it.
    EXPECT_EQ(english.at(std::string(kModuleCountdownText.key)),
              "Starting Sniper training\xE2\x80\xA9{0}");
}

TEST(SniperContentTest, EveryOtherBundleTranslatesEachText) {
    const i18n::LocalizationBundle english = SniperContentReadBundle(kSniperContentBundles[0].path);
    for (const SniperContentBundleFile& file : kSniperContentBundles) {
        if (file.locale == "en") {
            continue;
        }
        const i18n::LocalizationBundle bundle = SniperContentReadBundle(file.path);
        for (const SniperLocalizedText& text : kSniperLocalizedTexts) {
            SCOPED_TRACE(std::string(file.locale) + " " + std::string(text.key));
            const auto found = bundle.find(text.key);
            ASSERT_NE(found, bundle.end());
            EXPECT_NE(found->second, text.key);
            // A text with words is not the English one copied over; one of placeholders and
            // punctuation alone ("{0} - {1}") may stay as it is.
            const std::string& in_english = english.at(std::string(text.key));
            if (SniperContentHasAsciiLetter(in_english)) {
                EXPECT_NE(found->second, in_english);
            }
        }
    }
}

TEST(SniperContentTest, TheFourBotAiTreesAreInThePackEachNamedForItsFile) {
    for (const std::string_view level : {"easy", "normal", "hard", "expert"}) {
        const std::string name = "sniper_training_" + std::string(level);
        SCOPED_TRACE(name);
        const std::string tree =
            testing::ReadWholeFile(std::filesystem::path(VORELIX_PACK_DIR) / "scripts/ai/_v/20" /
                                   "sniper_training/trees" / (name + ".kv3"));
        ASSERT_FALSE(tree.empty());
        EXPECT_TRUE(tree.starts_with("<!-- kv3 encoding:text:"));
        EXPECT_NE(tree.find("\tname = \"" + name + "\"\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace vorelix::sniper
