// The Nades text helpers: localized texts that fall back to English rather than showing a key,
// the fallback's placeholder filling, the payload's locale, the choice of a lineup's translation
// and its display name, the Chinese locales, and the grenade class and weapon key of a name. (The
// map-name forms are tested where they are defined: training/drills/map_names_test.cpp.)

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/localizer.h"
#include "nades/tools/nades_lineup_data.h"
#include "nades/tools/nades_text.h"
#include "training/session/start_training_payload.h"

namespace vorelix::nades {
namespace {

// Runs the text helpers over inputs with known results, with no state shared between the tests.
// The first two tests store a small English bundle in their own Localizer, then pass that
// localizer or a null one, so that both the translated and the fallback path are taken. The lookup
// tests build entries with Entry or DisplayNameItem and identify the chosen one by its address or
// its untrimmed locale. Many tables hold views and pointers, so the strings and lists behind them
// are literals or locals that outlive the loops.
TEST(NadesTextTest, TranslateOrFallbackGivesTheTranslationOnlyWhenItIsARealText) {
    i18n::Localizer localizer;
    std::string error;
    // Fatal on failure, because the rows below mean nothing without the bundle.
    ASSERT_TRUE(localizer.StoreBundle(
        "en", R"({"nades.present": "Present text", "nades.empty": "", "nades.self": "nades.self"})",
        error))
        << error;

    struct Case {
        // A pointer, so that a row can pass null and ask for the fallback without any localizer.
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
        // The word "fallback" differs from every stored text and every key, so a match proves
        // which path answered.
        EXPECT_EQ(TranslateOrFallback(c.localizer, "en", c.key, "fallback"), c.expected)
            << "key " << c.key;
    }
}

// The fallback is filled one index at a time over the whole text, starting with index 0. Text put
// in by one argument is therefore searched again when a later index is filled, but not for its own
// index.
TEST(NadesTextTest, FormatLocalizedFillsTheFallbackIndexByIndex) {
    i18n::Localizer localizer;
    std::string error;
    ASSERT_TRUE(localizer.StoreBundle(
        "en", R"({"nades.loaded": "{0} clusters, {1} options", "nades.self": "nades.self"})",
        error))
        << error;

    // Arguments that double the text at each index: "{1}{1}", "{2}{2}", ... then "x".
    std::vector<std::string> doubling;
    // Index 0 puts in two "{1}", index 1 turns them into four "{2}", and so on, so the twenty
    // arguments would grow "{0}" to 2^20 = 1,048,576 copies of "{20}", about 4 MiB, before "x"
    // replaces them. The row that uses them all expects an empty text: the growth has to end at
    // the bound.
    for (std::size_t i = 1; i <= 20; ++i) {
        doubling.push_back("{" + std::to_string(i) + "}{" + std::to_string(i) + "}");
    }
    doubling.push_back("x");
    // The views point into the strings of doubling, so they are taken after its last push_back: a
    // reallocation would move these short strings and leave earlier views dangling.
    const std::vector<std::string_view> doublingArgs(doubling.begin(), doubling.end());
    // Five arguments give 2^5 = 32 copies of "{5}". There is no argument for index 5, so they stay
    // in the result.
    const std::vector<std::string_view> fiveDoublings = {doublingArgs.begin(),
                                                         doublingArgs.begin() + 5};
    // One byte under the bound, so that the "." of the fallback brings the result to exactly
    // kMaxFormattedTextBytes, which is still accepted. With pastBound the result would be one byte
    // over, and the answer is an empty text, not a cut one.
    const std::string atBound(kMaxFormattedTextBytes - 1, 'a');
    const std::string pastBound(kMaxFormattedTextBytes, 'a');
    // Named because expected is only a view: a temporary built inside the table would be gone
    // before the loop reads it.
    const std::string filledToBound = atBound + ".";

    struct Case {
        i18n::Localizer* localizer;
        std::string_view key;
        std::vector<std::string_view> args;
        std::string_view fallback;
        std::string_view expected;
    };
    // In the row with eleven arguments "{1}" must not match the start of "{10}": the closing brace
    // belongs to the placeholder. Index 1 gives "{10}b", and index 10 then gives "kb".
    const Case kCases[] = {
        {&localizer, "nades.loaded", {"12", "57"}, "unused", "12 clusters, 57 options"},
        {&localizer,
         "nades.missing",
         {"12", "57"},
         "[Nades] Loaded {0} clusters with {1} throw options.",
         "[Nades] Loaded 12 clusters with 57 throw options."},
        {&localizer, "nades.self", {"a"}, "{0}!", "a!"},
        {nullptr, "nades.loaded", {"a"}, "{0}/{0}", "a/a"},
        {nullptr, "k", {"x"}, "{1}", "{1}"},          // no argument for index 1: stays
        {nullptr, "k", {"{1}", "b"}, "{0}", "b"},     // argument 0 is searched for later indexes
        {nullptr, "k", {"{0}"}, "{0}{0}", "{0}{0}"},  // never for its own placeholder
        {nullptr, "k", {"v"}, "{{0}}", "{v}"},        // braces are not escaped
        {nullptr, "k", {}, "{0}", "{0}"},
        {nullptr, "k", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}, "{10}{1}", "kb"},
        // Later placeholders inside arguments multiply the text, up to its bound.
        {nullptr, "k", {"{1}{1}", "{2}{2}", "ab"}, "{0}", "abababab"},
        {nullptr, "k", fiveDoublings, "<{0}>",
         "<{5}{5}{5}{5}{5}{5}{5}{5}{5}{5}{5}{5}{5}{5}{5}{5}"
         "{5}{5}{5}{5}{5}{5}{5}{5}{5}{5}{5}{5}{5}{5}{5}{5}>"},
        {nullptr, "k", doublingArgs, "{0}", ""},
        {nullptr, "k", {atBound}, "{0}.", filledToBound},
        {nullptr, "k", {pastBound}, "{0}.", ""},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(FormatLocalized(c.localizer, "en", c.key, c.args, c.fallback), c.expected)
            << "fallback " << c.fallback;
    }
}

TEST(NadesTextTest, PayloadLocaleOrDefaultPointsIntoThePayload) {
    training::StartTrainingPayload payload;
    payload.locale = "zh-CN";
    const std::string_view locale = PayloadLocaleOrDefault(payload);
    EXPECT_EQ(locale, "zh-CN");
    // Equal data pointers prove that the locale is a view and not a copy, so the payload has to
    // outlive it and keep its locale unchanged while the view is in use.
    EXPECT_EQ(locale.data(), payload.locale.data());
    payload.locale.clear();
    // Asked again after the clear, since the earlier view refers to storage that has changed.
    EXPECT_EQ(PayloadLocaleOrDefault(payload), "en");
}

TEST(NadesTextTest, TrimWhitespaceKeepsTheSameStorage) {
    const std::string_view text = " \t\r\n\v\fde_dust2 x\f\v\n\r\t ";
    const std::string_view trimmed = TrimWhitespace(text);
    EXPECT_EQ(trimmed, "de_dust2 x");
    // Six white-space bytes precede the name, so the view must start at offset 6 of the same text.
    // The blank inside "de_dust2 x" stays, as only the ends are trimmed.
    EXPECT_EQ(trimmed.data(), text.data() + 6);
    EXPECT_TRUE(TrimWhitespace(" \t\n").empty());
    EXPECT_TRUE(TrimWhitespace({}).empty());
}

// Keeps the locale exactly as given, blanks and case included, so that a test can tell from it
// which entry was chosen.
NadesItemTranslation Entry(std::string_view locale) {
    NadesItemTranslation entry;
    entry.locale = locale;
    entry.name = std::string("name-") + std::string(locale);
    return entry;
}

// Each step is tried only when the one before found nothing. For "pt-br" the whole key fails and
// its language "pt" is found before English gets a turn; "ru" against French and German fails at
// each step and gets the first entry, "fr".
TEST(NadesTextTest, FindNadesItemTranslationTriesLocaleLanguageChineseEnglishThenFirst) {
    const std::vector<NadesItemTranslation> en_zh = {Entry("en"), Entry("zh-CN")};
    const std::vector<NadesItemTranslation> pt_en = {Entry("pt"), Entry("en")};
    const std::vector<NadesItemTranslation> zh_only = {Entry("de"), Entry(" ZH ")};
    const std::vector<NadesItemTranslation> no_english = {Entry("fr"), Entry("de")};
    const std::vector<NadesItemTranslation> none;

    struct Case {
        const std::vector<NadesItemTranslation>* entries;
        std::string_view locale;
        std::string_view expected;  // the entry's locale key; empty for none
    };
    const Case kCases[] = {
        {&en_zh, "zh-TW", "zh-CN"},  // after "zh-TW" and "zh" fail
        {&en_zh, " EN ", "en"},      // both sides trimmed, case folded
        {&en_zh, "ZH-cn", "zh-CN"},  {&en_zh, "de", "en"},      {&pt_en, "pt-br", "pt"},
        {&pt_en, "-pt", "en"},  // a '-' first splits nothing
        {&zh_only, "zh-HK", " ZH "}, {&zh_only, " zh", " ZH "}, {&no_english, "ru", "fr"},
        {&no_english, "", "fr"},     {&none, "en", ""},
    };
    for (const Case& c : kCases) {
        const NadesItemTranslation* found = FindNadesItemTranslation(*c.entries, c.locale);
        if (c.expected.empty()) {
            EXPECT_EQ(found, nullptr) << "locale '" << c.locale << "'";
        } else {
            // Fatal, because the next check reads through the pointer. Among these rows only the
            // empty list expects null.
            ASSERT_NE(found, nullptr) << "locale '" << c.locale << "'";
            EXPECT_EQ(found->locale, c.expected) << "locale '" << c.locale << "'";
        }
    }
}

TEST(NadesTextTest, FindNadesItemTranslationOfAnItemLooksAtItsTranslations) {
    NadesItem item;
    EXPECT_EQ(FindNadesItemTranslation(item, "en"), nullptr);
    item.translations = {Entry("de"), Entry("pt"), Entry("zh")};
    // Comparing addresses shows that the result points into item.translations, so it is valid only
    // while that vector is unchanged.
    EXPECT_EQ(FindNadesItemTranslation(item, "pt-BR"), &item.translations[1]);
    EXPECT_EQ(FindNadesItemTranslation(item, " ZH-tw"), &item.translations[2]);
    // There is neither a French nor an English entry, so the first one answers.
    EXPECT_EQ(FindNadesItemTranslation(item, "fr"), &item.translations[0]);
}

// This lookup is a single step without fallbacks: "e" does not match by prefix, and an empty
// locale finds nothing even in a filled list. Trimming and case folding still apply.
TEST(NadesTextTest, FindTranslationForLocaleNeedsALocaleAndTheWholeKey) {
    const std::vector<NadesItemTranslation> entries = {Entry("en-US"), Entry("en")};
    EXPECT_EQ(FindTranslationForLocale(entries, ""), nullptr);
    EXPECT_EQ(FindTranslationForLocale(entries, "e"), nullptr);
    EXPECT_EQ(FindTranslationForLocale(entries, "EN"), &entries[1]);
    EXPECT_EQ(FindTranslationForLocale(entries, "en-us\t"), &entries[0]);
}

TEST(NadesTextTest, TheMapListIsTheMenusTenMapsInOrder) {
    const std::span<const NadesMapRow> maps = NadesMapList();
    // Fatal, because front and back are undefined on an empty span. Adding or removing a map means
    // changing this count.
    ASSERT_EQ(maps.size(), 10U);
    EXPECT_EQ(maps.front().mapName, "de_dust2");
    EXPECT_EQ(maps.back().displayName, "Vertigo");
    for (const NadesMapRow& row : maps) {
        // Looks each listed map up by its name, so the list and the display-name lookup cannot
        // drift apart.
        EXPECT_EQ(GetMapDisplayName(row.mapName), row.displayName);
    }
}

// What follows the two letters does not matter, so "zH-anything" is Chinese, while a blank between
// them or a control byte before them breaks the match.
TEST(NadesTextTest, IsChineseLocaleLooksAtTheFirstTwoBytesAfterTrimming) {
    const struct {
        std::string_view locale;
        bool chinese;
    } cases[] = {
        {"zh", true},          {" ZH-tw ", true}, {"\t\vzh-CN\r\n", true}, {"Zh", true},
        {"zH-anything", true}, {"z", false},      {"zx", false},           {"", false},
        {" \t ", false},       {"hz", false},     {"z h", false},          {"\x01zh", false},
        {"en", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsChineseLocale(c.locale), c.chinese) << "'" << c.locale << "'";
    }
}

// Takes its arguments by value and moves them into the item. The pairs keep their order, which
// matters because the first entry is the last resort of the locale search. The default type gives
// a row a known answer when its translations yield no name.
NadesItem DisplayNameItem(std::vector<std::pair<std::string, std::string>> locale_names,
                          std::string type = "smoke", std::string id = "id-1") {
    NadesItem item;
    item.type = std::move(type);
    item.id = std::move(id);
    for (auto& [locale, name] : locale_names) {
        NadesItemTranslation entry;
        entry.locale = std::move(locale);
        entry.name = std::move(name);
        item.translations.push_back(std::move(entry));
    }
    return item;
}

// The first match wins, so " EN " is chosen over the later "en".
TEST(NadesTextTest, FindLineupTranslationComparesTrimmedLocalesIgnoringCase) {
    const NadesItem item =
        DisplayNameItem({{"", "blank"}, {" EN ", "english"}, {"en", "second"}, {"pt-BR", "pt"}});
    EXPECT_EQ(FindLineupTranslation(item, ""), nullptr);  // even with an entry of no locale
    // Only a locale that is empty before trimming is refused. Two blanks pass that check, trim to
    // nothing and then match the entry with the empty locale.
    EXPECT_EQ(FindLineupTranslation(item, "  "), &item.translations[0]);
    EXPECT_EQ(FindLineupTranslation(item, "en"), &item.translations[1]);
    EXPECT_EQ(FindLineupTranslation(item, "\tPT-br"), &item.translations[3]);
    // No partial match: "pt" does not find "pt-BR".
    EXPECT_EQ(FindLineupTranslation(item, "pt"), nullptr);
    EXPECT_EQ(FindLineupTranslation(NadesItem{}, "en"), nullptr);
}

// The locale search settles on one entry first, and only then is its name tested for being blank.
// A blank name leads to the type, and a blank type to the id.
TEST(NadesTextTest, ResolveLineupDisplayNameFallsBackThroughLocalesThenTypeAndId) {
    struct Case {
        NadesItem item;
        std::string_view locale;
        std::string_view name;
    };
    // Name and type count as blank when they hold only white space, but the id is tested only for
    // being empty: type "  " with id " " answers " ", while an empty type and id answer "Unnamed
    // lineup".
    const Case kCases[] = {
        {DisplayNameItem({{"en", "English"}, {"pt", "Portuguese"}}), "pt-BR", "Portuguese"},
        {DisplayNameItem({{"en", "English"}, {"zh-cn", "Chinese"}}), "ZH", "Chinese"},
        {DisplayNameItem({{"en", "English"}, {"zh", "Chinese"}}), " zh-TW", "Chinese"},
        {DisplayNameItem({{"de", "German"}, {"en", "English"}}), "fr", "English"},
        {DisplayNameItem({{"de", "German"}, {"fr", "French"}}), "ru", "German"},
        {DisplayNameItem({{"de", "German"}, {"en", "English"}}), "", "English"},
        {DisplayNameItem({{"en", " Padded "}}), "en", " Padded "},  // returned untrimmed
        // A found entry with a blank name ends the search: the type, not another locale's name.
        {DisplayNameItem({{"de", "German"}, {"en", "   "}}), "en", "smoke"},
        {DisplayNameItem({{"zh-CN", "\t"}, {"en", "English"}}), "zh", "smoke"},
        {DisplayNameItem({}, "  ", " "), "en", " "},
        {DisplayNameItem({}, "", ""), "en", "Unnamed lineup"},
        {DisplayNameItem({{"en", ""}}, "\n", "id-7"), "en", "id-7"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ResolveLineupDisplayName(c.item, c.locale), c.name) << "'" << c.locale << "'";
    }
}

// Known short names match in either case and map to their class. Another name that starts with
// "weapon_" passes through in lower case, as "Weapon_Knife" does, and the rest become the smoke
// grenade. Without its underscore "weapon" is no prefix, so it takes that default too.
TEST(NadesTextTest, NormalizeGrenadeTypeGivesTheWeaponClassOfAType) {
    const struct {
        std::string_view type;
        std::string_view grenadeClass;
    } cases[] = {
        {" SMOKE ", "weapon_smokegrenade"},
        {"SmokeGrenade", "weapon_smokegrenade"},
        {"\vflash\f", "weapon_flashbang"},
        {"FLASHBANG", "weapon_flashbang"},
        {"HE", "weapon_hegrenade"},
        {"weapon_grenade", "weapon_hegrenade"},
        {"Grenade", "weapon_hegrenade"},
        {"decoy", "weapon_decoy"},
        {"Molotov", "weapon_molotov"},
        {"INC", "weapon_incgrenade"},
        {"incendiary", "weapon_incgrenade"},
        {"Weapon_Knife", "weapon_knife"},
        {"weapon_", "weapon_"},
        {"weapon", "weapon_smokegrenade"},
        {"nade", "weapon_smokegrenade"},
        {"", "weapon_smokegrenade"},
        // Only white space is trimmed: another control byte spoils the name.
        {"\x01flash", "weapon_smokegrenade"},
        {"\x01weapon_knife", "weapon_smokegrenade"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeGrenadeType(c.type), c.grenadeClass) << "'" << c.type << "'";
    }
}

// Lower-casing comes before the prefix check, so "WEAPON_x" gives "x". The prefix is dropped once,
// and the key of a bare "weapon_" does not become empty. Folding covers ASCII letters only: the
// bytes C3 84, a capital letter in UTF-8, come back unchanged.
TEST(NadesTextTest, TrimAndLowerAsciiDropsTheWeaponPrefixWhenMoreFollows) {
    const struct {
        std::string_view text;
        std::string_view key;
    } cases[] = {
        {" \tweapon_HEGrenade\r\n", "hegrenade"},
        {"FLASHBANG", "flashbang"},
        {"weapon_", "weapon_"},
        {"WEAPON_x", "x"},
        {"weapon_weapon_x", "weapon_x"},
        {"\vweapon_X", "\vweapon_x"},  // a vertical tab is not trimmed here
        {"weapon_\xC3\x84", "\xC3\x84"},
        {" \r\n\t", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // In the vertical-tab row the tab stays in front, so the text no longer starts with the
        // prefix and keeps it. TrimWhitespace would remove that tab, so the two trims are not
        // interchangeable.
        EXPECT_EQ(TrimAndLowerAscii(c.text), c.key) << "'" << c.text << "'";
    }
}

}  // namespace
}  // namespace vorelix::nades
