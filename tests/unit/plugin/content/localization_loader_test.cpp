// Load's localization bring-up over packs built in the test: all four bundles stored, and each
// way a row can fail, each leaving no bundle behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_key.h"
#include "i18n/localizer.h"
#include "plugin/content/localization_loader.h"
#include "unit/content/test_content_pack.h"

namespace vorelix::plugin {
namespace {

using content::testing::TestBytes;
using content::testing::TestEntry;

std::string BundleText(std::string_view locale) {
    return "{\n  \"greeting\": \"hello " + std::string(locale) + "\"\n}\n";
}

std::uint64_t KeyOf(std::string_view locale) {
    for (const LocalizationBundleRow& row : kLocalizationBundles) {
        if (row.locale == locale) {
            return content::ContentKeyOfNormalisedPath(row.path);
        }
    }
    return 0;
}

// One entry per bundle row; `edit` changes them before the pack is built.
content::testing::TestPack BuildBundlePack(
    const std::function<void(std::vector<TestEntry>&)>& edit) {
    std::vector<TestEntry> entries;
    for (const LocalizationBundleRow& row : kLocalizationBundles) {
        entries.push_back({.key = content::ContentKeyOfNormalisedPath(row.path),
                           .content = TestBytes(BundleText(row.locale))});
    }
    edit(entries);
    std::sort(entries.begin(), entries.end(),
              [](const TestEntry& a, const TestEntry& b) { return a.key < b.key; });
    return content::testing::BuildTestPack({.entries = entries});
}

TestEntry& EntryOf(std::vector<TestEntry>& entries, std::string_view locale) {
    return *std::find_if(entries.begin(), entries.end(),
                         [key = KeyOf(locale)](const TestEntry& e) { return e.key == key; });
}

TEST(LocalizationLoaderTest, StoresTheFourBundlesWithEnglishAsTheFallback) {
    const content::testing::TestPack pack = BuildBundlePack([](auto&) {});
    content::PackedContentStore store;
    ASSERT_TRUE(pack.OpenIn(store));
    i18n::Localizer localizer;
    std::string error = "stale";
    ASSERT_TRUE(LoadLocalizationBundles(store, localizer, error)) << error;
    EXPECT_TRUE(error.empty());
    for (const LocalizationBundleRow& row : kLocalizationBundles) {
        EXPECT_EQ(localizer.Translate(row.locale, "greeting"), "hello " + std::string(row.locale));
    }
    EXPECT_TRUE(localizer.GetStats().defaultLocaleLoaded);
    EXPECT_EQ(localizer.Translate("de", "greeting"), "hello en");
}

struct FailureCase {
    std::string_view name;
    std::function<void(std::vector<TestEntry>&)> edit;
    std::string_view error;  // empty: the localizer's own sentence, whatever it is
};

TEST(LocalizationLoaderTest, AFailedRowFailsTheWholeSetAndLeavesNoBundle) {
    const FailureCase cases[] = {
        {"a locale the pack lacks",
         [](auto& entries) {
             std::erase_if(entries, [](auto& e) { return e.key == KeyOf("ru"); });
         },
         "ContentPack is missing localization locale ru."},
        {"a read the store refuses",
         [](auto& entries) { EntryOf(entries, "zh-CN").digest = os::Sha256Digest{}; },
         "Localization ContentLease failed for locale zh-CN: entry-hash-mismatch."},
        {"a bundle that is no JSON object",
         [](auto& entries) { EntryOf(entries, "ru").content = TestBytes("[1, 2"); }, ""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const content::testing::TestPack pack = BuildBundlePack(c.edit);
        content::PackedContentStore store;
        ASSERT_TRUE(pack.OpenIn(store));
        i18n::Localizer localizer;
        std::string error;
        EXPECT_FALSE(LoadLocalizationBundles(store, localizer, error));
        if (c.error.empty()) {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.find("ContentPack"), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
        // The rows before the failing one were stored, then dropped again.
        EXPECT_FALSE(localizer.HasKey("en", "greeting"));
        EXPECT_FALSE(localizer.GetStats().defaultLocaleLoaded);
    }
}

TEST(LocalizationLoaderTest, AClosedStoreIsTheFirstLocaleMissing) {
    const content::PackedContentStore store;
    i18n::Localizer localizer;
    std::string error;
    EXPECT_FALSE(LoadLocalizationBundles(store, localizer, error));
    EXPECT_EQ(error, "ContentPack is missing localization locale en.");
}

}  // namespace
}  // namespace vorelix::plugin
