#include "content/embedded/embedded_content_pack.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/content_key.h"
#include "content/packed_content_store.h"
#include "i18n/localization_bundle.h"
#include "i18n/localizer.h"
#include "unit/content/embedded/embedded_pack_test.h"

namespace vorelix::content {
namespace {

namespace fs = std::filesystem;

// The folder the build gathered the pack's input in (pack/ and generated files).
const fs::path kInput = VORELIX_CONTENT_PACK_INPUT;

using EmbeddedContentPackTest = testing::EmbeddedPackTest;

TEST_F(EmbeddedContentPackTest, EveryInputFileReadsBackByteForByte) {
    std::size_t files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kInput)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        ++files;
        const std::string path = entry.path().lexically_relative(kInput).generic_string();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        const ContentKey key = MakeContentKey(path);
        ASSERT_EQ(key.status, ContentKeyStatus::kValid) << path;
        const ContentLease lease = store_.ReadEntry(key.key);
        ASSERT_TRUE(lease.Ok()) << path << ": " << ContentPackStatusName(lease.Status());
        EXPECT_TRUE(lease.Text() == bytes) << path;
    }
    EXPECT_GT(files, 0u);
    EXPECT_EQ(store_.EntryCount(), files);
    EXPECT_EQ(store_.FailureCount(), 0u);
}

// Load's bundle table: every locale's bundle is in the pack, stores, and names the same keys.
TEST_F(EmbeddedContentPackTest, TheFourLocalizationBundlesStoreWithTheSameKeys) {
    const struct {
        const char* locale;
        const char* path;
    } bundles[] = {
        {"en", "scripts/ai/_v/00/0000000000000101.jsonc"},
        {"zh-CN", "scripts/ai/_v/00/0000000000000102.jsonc"},
        {"pt-BR", "scripts/ai/_v/00/0000000000000103.jsonc"},
        {"ru", "scripts/ai/_v/00/0000000000000104.jsonc"},
    };
    i18n::Localizer localizer;
    std::set<std::string> english_keys;
    for (const auto& bundle : bundles) {
        SCOPED_TRACE(bundle.locale);
        const ContentLease lease = store_.ReadEntry(MakeContentKey(bundle.path).key);
        ASSERT_TRUE(lease.Ok()) << ContentPackStatusName(lease.Status());
        std::string error;
        EXPECT_TRUE(localizer.StoreBundle(bundle.locale, lease.Text(), error)) << error;

        i18n::LocalizationBundle parsed;
        ASSERT_TRUE(i18n::ParseLocalizationBundle(lease.Text(), parsed, error)) << error;
        std::set<std::string> keys;
        for (const auto& [key, text] : parsed) {
            EXPECT_FALSE(text.empty()) << key;
            keys.insert(key);
        }
        if (english_keys.empty()) {
            english_keys = keys;
        }
        EXPECT_EQ(keys, english_keys);
    }
    EXPECT_TRUE(localizer.GetStats().defaultLocaleLoaded);
    EXPECT_EQ(localizer.Translate("ru", "common.menu.backWithShortcut"), "Назад [Ctrl]");
    EXPECT_EQ(localizer.Translate("en", "common.menu.backWithShortcut"), "Back [Ctrl]");
}

}  // namespace
}  // namespace vorelix::content
