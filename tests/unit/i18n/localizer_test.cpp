/*
 * Checks how locale names are normalized and how a Localizer stores bundles, looks texts up and
 * fills placeholders. A lookup tries the requested locale, then the default one, and ends with the
 * key itself; the counters tell which of these happened. The fixture's tests start from an English
 * and a Russian bundle, while the others build a localizer of their own. Counters are therefore
 * either compared before and after a call or read as totals from a fresh object.
 */
#include "i18n/localizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/normalize_locale.h"

namespace vorelix::i18n {
namespace {

struct LocaleCase {
    // A std::string rather than a pointer, so that one case can carry a NUL byte in the middle.
    std::string input;
    std::string expected;
};

// A family is matched on the whole language part, not on a prefix: "zh_TW" becomes "zh-cn" but
// "zhx" stays. Languages outside the mapped families keep their region, as "fr_FR" does in
// "fr-fr". A refused name gives an empty string. In the last case the "!" is the 16th byte, still
// within the examined part, so the name is refused.
TEST(NormalizeLocale, MapsLanguageFamiliesAndRefusesOtherBytes) {
    const std::vector<LocaleCase> cases = {
        {"zh_TW", "zh-cn"},
        {"ZH", "zh-cn"},
        {"pt-PT", "pt-br"},
        {"pt_BR", "pt-br"},
        {"PT-br", "pt-br"},
        {"RU", "ru"},
        {"ru-RU", "ru"},
        {"en-GB", "en"},
        {"De", "de"},
        {"fr_FR", "fr-fr"},
        {"de-DE", "de-de"},
        {"english", "english"},
        {"zhx", "zhx"},
        {"-", "-"},
        {"en US", ""},
        {"", ""},
        {"en.", ""},
        {"\xC3\xA9", ""},
        {std::string("e\0n", 3), ""},
        // Only the first 16 bytes are examined.
        {"abcdefghijklmnop!!", "abcdefghijklmnop"},
        {"en-aaaaaaaaaaaaa\x01", "en"},
        {"abcdefghijklmno!", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeLocale(c.input), c.expected) << "input: " << c.input;
    }
}

// Deltas of the counters that a single call moves.
struct CounterDelta {
    std::uint64_t misses = 0;
    std::uint64_t fallbacks = 0;
    std::uint64_t formatErrors = 0;
};

// Take both snapshots from one localizer with no Reset between them: the differences are unsigned,
// and a counter that went back would wrap to a huge value.
CounterDelta Delta(const LocalizerStats& before, const LocalizerStats& after) {
    return {after.misses - before.misses, after.fallbacks - before.fallbacks,
            after.formatErrors - before.formatErrors};
}

class LocalizerTest : public testing::Test {
  protected:
    // The two bundles differ on purpose: "only.en" is absent from the Russian one, while
    // "blank.ru" is there with an empty text. Their sizes, four and two entries, are counted again
    // in the storing test.
    void SetUp() override {
        Store("en", R"({"greet":"Hello","only.en":"English only","blank.ru":"English text",
                        "hit":"Hit {0} of {1}"})");
        Store("ru", R"({"greet":"Privet","blank.ru":""})");
    }

    // A failed ASSERT leaves only this helper, so a test body that calls it runs on after the
    // failure is recorded.
    void Store(std::string_view locale, std::string_view text) {
        std::string error;
        ASSERT_TRUE(localizer_.StoreBundle(locale, text, error)) << error;
    }

    Localizer localizer_;
};

struct LookupCase {
    const char* locale;
    const char* key;
    const char* text;
    std::uint64_t misses;
    std::uint64_t fallbacks;
};

// An empty translation falls back just as an absent one does. Asking the default locale itself
// counts no fallback, and a key found nowhere counts one miss and no fallback. Keys are
// case-sensitive although locales are not: "Greet" misses where "greet" is found.
TEST_F(LocalizerTest, TranslateFallsBackToTheDefaultLocaleAndCounts) {
    const std::vector<LookupCase> cases = {
        {"ru", "greet", "Privet", 0, 0},
        {"RU_ru", "only.en", "English only", 0, 1},
        {"en", "only.en", "English only", 0, 0},
        {"en-GB", "only.en", "English only", 0, 0},
        {"ru", "blank.ru", "English text", 0, 1},
        {"de", "greet", "Hello", 0, 1},
        {"", "greet", "Hello", 0, 1},
        {"en US", "greet", "Hello", 0, 1},
        {"ru", "missing.key", "missing.key", 1, 0},
        {"ru", "", "", 1, 0},
        {"ru", "Greet", "Greet", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " / " + c.key);
        const LocalizerStats before = localizer_.GetStats();
        // HasKey is also true for a text that only the default locale has. It runs between the two
        // snapshots, so the exact deltas below prove that it moves neither counter.
        EXPECT_EQ(localizer_.HasKey(c.locale, c.key), c.misses == 0);
        EXPECT_EQ(localizer_.Translate(c.locale, c.key), c.text);
        const CounterDelta delta = Delta(before, localizer_.GetStats());
        EXPECT_EQ(delta.misses, c.misses);
        EXPECT_EQ(delta.fallbacks, c.fallbacks);
    }
}

TEST_F(LocalizerTest, DefaultLocaleChangesOnlyToAValidLocaleAndResetRestoresEnglish) {
    localizer_.SetDefaultLocale("RU-ru");
    EXPECT_EQ(localizer_.Translate("de", "greet"), "Privet");
    // With Russian as the default, English is no longer searched, so the key comes back.
    EXPECT_EQ(localizer_.Translate("de", "only.en"), "only.en");
    localizer_.SetDefaultLocale("not valid");
    EXPECT_EQ(localizer_.Translate("de", "greet"), "Privet");

    // Reset drops the bundles as well as the counters. The default is English again but has no
    // bundle until the Store below, which needs no SetDefaultLocale call to take effect.
    localizer_.Reset();
    LocalizerStats stats = localizer_.GetStats();
    EXPECT_FALSE(stats.defaultLocaleLoaded);
    EXPECT_EQ(stats.bundleCount, 0u);
    EXPECT_EQ(stats.misses + stats.fallbacks + stats.failedStores + stats.formatErrors, 0u);
    Store("en", R"({"greet":"Hi"})");
    EXPECT_EQ(localizer_.Translate("de", "greet"), "Hi");
}

TEST_F(LocalizerTest, StoreReplacesTheNormalizedLocaleWholeAndFailuresKeepTheOldBundle) {
    // Both names normalize to "pt-br", so the second text replaces the first; "b" disappears
    // because bundles are not merged.
    Store("pt_BR", R"({"a":"first","b":"only in the first"})");
    Store("pt", R"({"a":"second"})");
    EXPECT_EQ(localizer_.Translate("pt-PT", "a"), "second");
    EXPECT_FALSE(localizer_.HasKey("pt", "b"));

    struct FailedStore {
        const char* locale;
        const char* text;
        const char* message;
    };
    const std::vector<FailedStore> failures = {
        {"p t", R"({"a":"x"})", "Localization locale is invalid."},
        {"", R"({"a":"x"})", "Localization locale is invalid."},
        {"pt", R"({"a":"x")", "Localization entries must be separated by commas."},
        {"pt", "", "Localization bundle is empty or exceeds 1 MiB."},
    };
    for (const auto& f : failures) {
        const LocalizerStats before = localizer_.GetStats();
        std::string error = "stale";
        EXPECT_FALSE(localizer_.StoreBundle(f.locale, f.text, error));
        EXPECT_EQ(error, f.message);
        EXPECT_EQ(localizer_.GetStats().failedStores, before.failedStores + 1);
        // The earlier bundle still answers after each failure, including those where the locale
        // was valid and the text was not.
        EXPECT_EQ(localizer_.Translate("pt", "a"), "second");
    }

    const LocalizerStats stats = localizer_.GetStats();
    EXPECT_TRUE(stats.defaultLocaleLoaded);
    EXPECT_EQ(stats.bundleCount, 3u);
    // English, Russian and Portuguese entries: the replaced Portuguese bundle no longer counts,
    // while the empty Russian text does.
    EXPECT_EQ(stats.entryCount, 4u + 2u + 1u);
    EXPECT_EQ(stats.failedStores, failures.size());
}

TEST(LocalizerStats, DefaultLocaleLoadedFollowsTheDefaultLocale) {
    Localizer localizer;
    std::string error;
    ASSERT_TRUE(localizer.StoreBundle("ru", R"({"a":"b"})", error));
    // The Russian bundle is loaded, but the default is still English; the flag changes below
    // without another store.
    EXPECT_FALSE(localizer.GetStats().defaultLocaleLoaded);
    localizer.SetDefaultLocale("ru");
    EXPECT_TRUE(localizer.GetStats().defaultLocaleLoaded);
}

struct FormatCase {
    const char* pattern;
    std::vector<std::string_view> args;
    // Null means that the pattern must come back unchanged and count one format error.
    const char* expected;
};

// Arguments are not scanned again: "{0}{00}" with "{1}" as the first argument gives "{1}{1}", and
// "{00}" is index 0 too. One unusable placeholder spoils the whole text, so "Hit {0} of {1}" with
// a single argument keeps "{0}" as well. The two long indexes are 2^64-1 and 2^64; the second must
// not wrap to 0 and pick "a".
TEST(LocalizerFormat, FillsPlaceholdersOrReturnsTheTemplateUnformatted) {
    const std::vector<FormatCase> cases = {
        {"Hit {0} of {1}", {"3", "5"}, "Hit 3 of 5"},
        {"{1}{0}{1}", {"a", "b"}, "bab"},
        {"{{0}} }} {{", {"x"}, "{0} } {"},
        {"a } b", {}, "a } b"},
        {"{0}{00}", {"{1}", "no"}, "{1}{1}"},
        {"none used", {"a", "b"}, "none used"},
        // Unusable placeholders: the template comes back as it stands, doubled braces too.
        {"Hit {0} of {1}", {"3"}, nullptr},
        {"{{x}} {0", {"a"}, nullptr},
        {"{}", {"a"}, nullptr},
        {"{ 0}", {"a"}, nullptr},
        {"{x}", {"a"}, nullptr},
        {"{-0}", {"a"}, nullptr},
        {"{18446744073709551615}", {"a"}, nullptr},
        {"{18446744073709551616}", {"a"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        Localizer localizer;
        std::string error;
        // The pattern is pasted into the JSON as it stands, so a case must not contain quotes or
        // backslashes.
        ASSERT_TRUE(
            localizer.StoreBundle("en", std::string("{\"t\":\"") + c.pattern + "\"}", error))
            << error;
        // No Russian bundle exists, so each case also takes the fallback path, which is counted
        // once even when formatting fails.
        EXPECT_EQ(localizer.Format("ru", "t", c.args),
                  c.expected != nullptr ? c.expected : c.pattern);
        const LocalizerStats stats = localizer.GetStats();
        EXPECT_EQ(stats.formatErrors, c.expected != nullptr ? 0u : 1u);
        EXPECT_EQ(stats.fallbacks, 1u);
    }
}

// A missing key is a miss, not a format error, even though an argument was passed for it.
TEST(LocalizerFormat, MissingKeyIsTheTemplateAndCountsAMiss) {
    Localizer localizer;
    const std::vector<std::string_view> args = {"x"};
    EXPECT_EQ(localizer.Format("en", "nades.chat.missing", args), "nades.chat.missing");
    const LocalizerStats stats = localizer.GetStats();
    EXPECT_EQ(stats.misses, 1u);
    EXPECT_EQ(stats.formatErrors, 0u);
}

}  // namespace
}  // namespace vorelix::i18n
