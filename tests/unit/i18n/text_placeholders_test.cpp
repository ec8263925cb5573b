/*
 * Checks placeholder filling on plain text and the helper that translates a key or else formats
 * the caller's fallback. FormatPlaceholders fills what it can, unlike Localizer::Format, which
 * returns the whole template when one placeholder is unusable.
 */
#include "i18n/text_placeholders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/localizer.h"

namespace vorelix::i18n {
namespace {

struct PlaceholderCase {
    const char* pattern;
    std::vector<std::string_view> args;
    const char* expected;
};

// An unknown name or an index without an argument is passed over and filling goes on: "a {x} b
// {0}" gives "a {x} b Z". An empty "{}" ends the filling, so in "a {} b {0}" the later "{0}" stays
// too.
TEST(FormatPlaceholders, LeavesUnusablePlaceholdersVisibleAndStopsAtAnEmptyOrOpenOne) {
    const std::vector<PlaceholderCase> cases = {
        {"{0}", {}, "{0}"},
        {"a {x} b {0}", {"Z"}, "a {x} b Z"},
        {"a {} b {0}", {"Z"}, "a {} b {0}"},
        {"a {0", {"Z"}, "a {0"},
        {"{0} then {1", {"Z"}, "Z then {1"},
        {"{{0}}", {"Z"}, "{0}"},
        {"{1}{0}", {"p", "q"}, "qp"},
        {"}}{{ } x", {}, "}{ } x"},
        {"{5} {0} {00}", {"Z"}, "{5} Z Z"},
        {"{a{0}", {"Z"}, "{a{0}"},
        {"{0}", {"{0}"}, "{0}"},
        // An index past 2^64-1 must not wrap onto a real argument.
        {"{18446744073709551616}", {"Z"}, "{18446744073709551616}"},
        {"", {"Z"}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatPlaceholders(c.pattern, c.args), c.expected) << "template: " << c.pattern;
    }
}

struct FallbackCase {
    const char* name;
    const char* key;
    const char* expected;
    std::uint64_t misses;
    std::uint64_t formatErrors;
};

// A text equal to its key is treated as untranslated, yet counts no miss because the key was
// found. A translation with an unusable placeholder is still preferred to the fallback and counts
// a format error.
TEST(TranslateFormatOrFallback, UsesTheTranslationOnlyWhenItIsRealText) {
    const std::vector<std::string_view> args = {"7"};
    const std::vector<FallbackCase> cases = {
        {"translated", "t.hit", "Hit 7", 0, 0},
        {"missing key", "t.missing", "Fallback 7", 1, 0},
        {"text equal to its key", "t.same", "Fallback 7", 0, 0},
        {"unusable placeholder comes back as it came", "t.bad", "Bad {9}", 0, 1},
        {"empty key", "", "Fallback 7", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Localizer localizer;
        std::string error;
        ASSERT_TRUE(localizer.StoreBundle(
            "en", R"({"t.hit":"Hit {0}","t.same":"t.same","t.bad":"Bad {9}"})", error));
        EXPECT_EQ(TranslateFormatOrFallback(&localizer, "en", c.key, args, "Fallback {0}"),
                  c.expected);
        const LocalizerStats stats = localizer.GetStats();
        EXPECT_EQ(stats.misses, c.misses);
        EXPECT_EQ(stats.formatErrors, c.formatErrors);
    }
}

TEST(TranslateFormatOrFallback, WithoutALocalizerFillsTheFallback) {
    const std::vector<std::string_view> args = {"a", "b"};
    // The fallback follows the rules of FormatPlaceholders, so "{x}" stays visible while the
    // others are filled.
    EXPECT_EQ(TranslateFormatOrFallback(nullptr, "en", "t.hit", args, "{1}-{0}-{x}"), "b-a-{x}");
}

}  // namespace
}  // namespace vorelix::i18n
