#include "content/content_key.h"

#include <string>

#include <gtest/gtest.h>

namespace vorelix::content {
namespace {

constexpr std::string_view kPath = "scripts/ai/_v/10/nades/command-walls.json";

TEST(ContentKeyTest, MakeContentKeyNormalisesAndClassifiesPaths) {
    const std::string at_limit = "scripts/ai/_v/" + std::string(512 - 14, 'a');
    const struct {
        const char* name;
        std::string path;
        ContentKeyStatus status;
        std::string normalised;  // empty: key and length 0
    } cases[] = {
        {"a content path", std::string(kPath), ContentKeyStatus::kValid, std::string(kPath)},
        {"capitals", "Scripts/AI/_V/10/Nades/Command-Walls.JSON", ContentKeyStatus::kValid,
         std::string(kPath)},
        {"backslashes", R"(scripts\ai\_v\10\nades\command-walls.json)", ContentKeyStatus::kValid,
         std::string(kPath)},
        {"doubled separators", "scripts//ai/_v\\\\10///nades/command-walls.json",
         ContentKeyStatus::kValid, std::string(kPath)},
        {"a zero byte ends the path", std::string(kPath) + std::string("\0/../x", 6),
         ContentKeyStatus::kValid, std::string(kPath)},
        {"the prefix alone", "scripts/ai/_v/", ContentKeyStatus::kValid, "scripts/ai/_v/"},
        {"a '.' segment", "scripts/ai/_v/./a", ContentKeyStatus::kValid, "scripts/ai/_v/./a"},
        {"a '...' segment", "scripts/ai/_v/.../a", ContentKeyStatus::kValid, "scripts/ai/_v/.../a"},
        {"'..' inside a name", "scripts/ai/_v/a..b", ContentKeyStatus::kValid,
         "scripts/ai/_v/a..b"},
        {"a '..' segment", "scripts/ai/_v/10/../x", ContentKeyStatus::kInvalid,
         "scripts/ai/_v/10/../x"},
        {"a trailing '..' segment", "scripts/ai/_v/..", ContentKeyStatus::kInvalid,
         "scripts/ai/_v/.."},
        {"a ':' after the prefix", "scripts/ai/_v/a:b", ContentKeyStatus::kInvalid,
         "scripts/ai/_v/a"},
        {"512 normalised bytes", at_limit, ContentKeyStatus::kValid, at_limit},
        {"513 normalised bytes", at_limit + "b", ContentKeyStatus::kInvalid, at_limit},
        {"513 bytes that collapse to 512", "scripts//ai/_v/" + std::string(512 - 14, 'a'),
         ContentKeyStatus::kValid, at_limit},
        {"empty", "", ContentKeyStatus::kNone, ""},
        {"outside the content tree", "scripts/ai/other.json", ContentKeyStatus::kNone, ""},
        {"shorter than the prefix", "scripts/ai/_v", ContentKeyStatus::kNone, ""},
        {"a drive letter", "C:/scripts/ai/_v/a", ContentKeyStatus::kNone, ""},
        {"a leading separator", "/scripts/ai/_v/a", ContentKeyStatus::kNone, ""},
    };
    for (const auto& c : cases) {
        const ContentKey key = MakeContentKey(c.path);
        EXPECT_EQ(key.status, c.status) << c.name;
        EXPECT_EQ(key.normalised_length, c.normalised.size()) << c.name;
        EXPECT_EQ(key.key, c.normalised.empty() ? 0 : ContentKeyOfNormalisedPath(c.normalised))
            << c.name;
    }
}

TEST(ContentKeyTest, TheKeyIsFnv1a64WithZeroReplaced) {
    // Published FNV-1a 64 values.
    static_assert(ContentKeyOfNormalisedPath("") == 0xcbf29ce484222325ULL);
    static_assert(ContentKeyOfNormalisedPath("a") == 0xaf63dc4c8601ec8cULL);
    static_assert(ContentKeyOfNormalisedPath("foobar") == 0x85944171f73967e8ULL);
    EXPECT_EQ(MakeContentKey("scripts/ai/_v/a").key, ContentKeyOfNormalisedPath("scripts/ai/_v/a"));
    EXPECT_NE(MakeContentKey("scripts/ai/_v/a").key, MakeContentKey("scripts/ai/_v/b").key);
}

}  // namespace
}  // namespace vorelix::content
