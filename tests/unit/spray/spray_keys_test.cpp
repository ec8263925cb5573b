// The Spray module's content in pack/: every text the module names is in the four locale
// bundles, the English one word for word the module's own fallback and the others translated
// with the fallback's placeholders kept; and the four Bot AI trees, one per level, are there
// under the paths the module sends.

#include "spray/spray_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "i18n/localization_bundle.h"
#include "spray/spray_control_module.h"
#include "unit/golden_file.h"

namespace vorelix::spray {
namespace {

// Reads the locale bundles and the Bot AI tree files from the pack directory and holds them
// against what the module itself names, kSprayLocalizedTexts and BotAiTree. SprayContentReadBundle
// loads and parses a bundle for both text tests; the first takes English from index 0 of the
// bundle list, while the second skips it by its locale name. The tests share only constants, so
// their order does not matter.
struct SprayContentBundleFile {
    std::string_view locale;
    std::string_view path;
};

// The bundles as the plug-in's loader reads them from the pack.
constexpr std::array<SprayContentBundleFile, 4> kSprayContentBundles{{
    {"en", "scripts/ai/_v/00/0000000000000101.jsonc"},
    {"zh-CN", "scripts/ai/_v/00/0000000000000102.jsonc"},
    {"pt-BR", "scripts/ai/_v/00/0000000000000103.jsonc"},
    {"ru", "scripts/ai/_v/00/0000000000000104.jsonc"},
}};

// A parse error is recorded with EXPECT because ASSERT needs a function that returns void; the
// caller goes on with whatever the bundle holds.
i18n::LocalizationBundle SprayContentReadBundle(std::string_view path) {
    const std::string text = testing::ReadWholeFile(std::filesystem::path(VORELIX_PACK_DIR) / path);
    i18n::LocalizationBundle bundle;
    std::string error;
    EXPECT_TRUE(i18n::ParseLocalizationBundle(text, bundle, error)) << path << ": " << error;
    return bundle;
}

// Only A-Z and a-z count; digits, punctuation and the bytes of multi-byte UTF-8 characters do not.
bool SprayContentHasAsciiLetter(std::string_view text) {
    return std::ranges::any_of(
        text, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

TEST(SprayContentTest, TheEnglishBundleHoldsEachTextAsTheModulesFallback) {
    const i18n::LocalizationBundle english = SprayContentReadBundle(kSprayContentBundles[0].path);
    for (const SprayLocalizedText& text : kSprayLocalizedTexts) {
        SCOPED_TRACE(text.key);
        const auto found = english.find(text.key);
        // The fatal check ends the test here, since the end iterator must not be dereferenced
        // below.
        ASSERT_NE(found, english.end());
        EXPECT_EQ(found->second, text.fallback);
    }
}

TEST(SprayContentTest, EveryOtherBundleTranslatesEachTextKeepingItsPlaceholders) {
    for (const SprayContentBundleFile& file : kSprayContentBundles) {
        if (file.locale == "en") {
            continue;
        }
        const i18n::LocalizationBundle bundle = SprayContentReadBundle(file.path);
        for (const SprayLocalizedText& text : kSprayLocalizedTexts) {
            SCOPED_TRACE(std::string(file.locale) + " " + std::string(text.key));
            const auto found = bundle.find(text.key);
            ASSERT_NE(found, bundle.end());
            EXPECT_NE(found->second, text.key);
            // A fallback without letters, say "{0}/{1}", can rightly read the same in another
            // language, so only one with letters has to differ.
            if (SprayContentHasAsciiLetter(text.fallback)) {
                EXPECT_NE(found->second, text.fallback);
            }
            for (const std::string_view placeholder : {"{0}", "{1}", "{2}"}) {
                // Only presence is compared, not position or count, so a translation may move a
                // placeholder to suit its word order.
                EXPECT_EQ(found->second.find(placeholder) != std::string::npos,
                          text.fallback.find(placeholder) != std::string_view::npos)
                    << placeholder << " in " << found->second;
            }
        }
    }
}

TEST(SprayContentTest, TheFourBotAiTreesAreInThePackEachNamedForItsFile) {
    for (std::int64_t level = 0; level < 4; ++level) {
        const std::string_view path = SprayControlModule::BotAiTree(level);
        SCOPED_TRACE(path);
        ASSERT_TRUE(path.starts_with("scripts/ai/_v/20/spray_control/trees/"));
        ASSERT_TRUE(path.ends_with(".kv3"));
        const std::string tree =
            testing::ReadWholeFile(std::filesystem::path(VORELIX_PACK_DIR) / path);
        ASSERT_FALSE(tree.empty());
        EXPECT_TRUE(tree.starts_with("<!-- kv3 encoding:text:"));
        const std::string_view file = path.substr(path.rfind('/') + 1);
        // Drops the four characters of ".kv3": a path ending in "/easy.kv3" gives "easy.kv3" and
        // then "easy".
        const std::string name(file.substr(0, file.size() - 4));
        // The leading tab, the quotes and the line end are part of the search, so a longer name
        // that merely contains this one does not match.
        EXPECT_NE(tree.find("\tname = \"" + name + "\"\n"), std::string::npos);
    }
    EXPECT_TRUE(SprayControlModule::BotAiTree(4).empty());
    EXPECT_TRUE(SprayControlModule::BotAiTree(-1).empty());
}

}  // namespace
}  // namespace vorelix::spray
