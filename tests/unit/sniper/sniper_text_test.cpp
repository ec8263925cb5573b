// The Sniper text helpers: Bot AI level names (a level outside 0..3 is standard), a primary
// weapon's display name (exact class only), ASCII lower case, the ready title (duel or cross,
// the bundle's or the filled fallback) and the radius test's bounds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "content/scenario/sniper_scenario.h"
#include "i18n/localizer.h"
#include "sniper/sniper_text.h"

namespace vorelix::sniper {
namespace {

// Runs each helper over a table of inputs and expected results, printing the row's input or name
// when a check fails. The fixture builds a fresh localizer for each of its tests and stores a
// small Russian bundle in it before the body runs. That bundle lacks some keys and holds one text
// equal to its own key, and the tests count on both to reach the English fallback. The radius test
// needs no localizer, so it stands in a plain suite of its own.
class SniperTextTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no table is checked against an
    // empty localizer. Adding the hard or expert key, or a real text for cross, would break the
    // rows that expect English.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(localizer_.StoreBundle("ru", R"json({
          "common.botAi.easy": "лёгкий",
          "common.botAi.standard": "обычный",
          "sniper.mode.duel": "Дуэль",
          "sniper.mode.cross": "sniper.mode.cross",
          "sniper.hud.readyTitle": "{1}: {0}"
        })json",
                                           error))
            << error;
    }

    i18n::Localizer localizer_;
};

// Levels -1 and 4 sit just outside the range. The 64-bit minimum catches a level narrowed before
// its check: cut to 32 bits it is 0 and would come out as easy.
TEST_F(SniperTextTest, BotAiLevelNamesWithStandardOutsideTheRange) {
    const struct {
        std::int64_t level;
        std::string english;
        std::string russian;  // the bundle lacks hard and expert: English
    } rows[] = {
        {0, "easy", "лёгкий"},
        {1, "standard", "обычный"},
        {2, "hard", "hard"},
        {3, "expert", "expert"},
        {-1, "standard", "обычный"},
        {4, "standard", "обычный"},
        {std::numeric_limits<std::int64_t>::min(), "standard", "обычный"},
        {std::numeric_limits<std::int64_t>::max(), "standard", "обычный"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(BotAiLevelName(nullptr, "en", row.level), row.english) << row.level;
        EXPECT_EQ(BotAiLevelName(&localizer_, "ru", row.level), row.russian) << row.level;
    }
}

// A class not matched byte for byte comes back unchanged. In the last row @, [, ` and { border the
// ASCII letter ranges and C3 84 is one UTF-8 letter, so lower case may change only M and Z.
TEST_F(SniperTextTest, WeaponDisplayNameAndLowerCase) {
    const struct {
        std::string text;
        std::string display;
        std::string lower;
    } rows[] = {
        {"weapon_awp", "AWP", "weapon_awp"},
        {"weapon_ssg08", "SSG 08", "weapon_ssg08"},
        {"WEAPON_AWP", "WEAPON_AWP", "weapon_awp"},
        {"weapon_awp ", "weapon_awp ", "weapon_awp "},
        {"weapon_deagle", "weapon_deagle", "weapon_deagle"},  // a secondary, not a primary row
        {"", "", ""},
        {"Mid\xC3\x84Z@[`{", "Mid\xC3\x84Z@[`{", "mid\xC3\x84z@[`{"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WeaponDisplayName(row.text), row.display) << row.text;
        EXPECT_EQ(ToLowerAscii(row.text), row.lower) << row.text;
    }
}

// The last argument holds a literal {0} that must survive. In the bundle's template the mode fills
// {0} and that argument fills {1}; filling the result a second time would turn "Mid {0}: Дуэль"
// into "Mid Дуэль: Дуэль".
TEST_F(SniperTextTest, ReadyTitleByPathModeAndLocale) {
    content::SniperPath duel;
    duel.mode = content::SniperPathMode::kDuel;
    content::SniperPath cross;
    cross.mode = content::SniperPathMode::kCross;
    content::SniperPath other;
    other.mode = static_cast<content::SniperPathMode>(2);
    const struct {
        const char* name;
        i18n::Localizer* localizer;
        const char* locale;
        const content::SniperPath* path;
        std::string title;
    } rows[] = {
        {"no path", &localizer_, "ru", nullptr, "Mid {0}"},
        {"duel, no localizer", nullptr, "en", &duel, "Duel - Mid {0}"},
        {"cross, no localizer", nullptr, "en", &cross, "Cross - Mid {0}"},
        {"mode 2 is cross", nullptr, "en", &other, "Cross - Mid {0}"},
        {"duel, translated", &localizer_, "ru", &duel, "Mid {0}: Дуэль"},
        // The bundle's cross text is its key: the English name goes in.
        {"cross, key as text", &localizer_, "ru", &cross, "Mid {0}: Cross"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SniperReadyTitle(row.localizer, row.locale, row.path, "Mid {0}"), row.title)
            << row.name;
    }
}

// A distance equal to the radius is inside, but the radius must be positive and finite, so even
// the same point is outside radius 0. In the large rows a difference of 6e38 is already beyond
// float, so the coordinates must be widened before they are subtracted.
TEST(SniperTextRadiusTest, InsideUpToTheBoundaryAndNeverForBadValues) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    const struct {
        const char* name;
        float a[3];
        float b[3];
        float radius;
        bool inside;
    } rows[] = {
        {"same point", {1, 2, 3}, {1, 2, 3}, 0.5F, true},
        {"exactly one radius (3-4-5)", {0, 0, 0}, {3, 4, 0}, 5.0F, true},
        {"just beyond", {0, 0, 0}, {3, 4, 0.01F}, 5.0F, false},
        {"along z", {0, 0, -10}, {0, 0, 10}, 20.0F, true},
        {"radius 0", {0, 0, 0}, {0, 0, 0}, 0.0F, false},
        {"negative radius", {0, 0, 0}, {0, 0, 0}, -1.0F, false},
        {"NaN radius", {0, 0, 0}, {0, 0, 0}, nan, false},
        {"infinite radius", {0, 0, 0}, {1, 0, 0}, kInf, false},
        {"NaN in a", {nan, 0, 0}, {0, 0, 0}, 10.0F, false},
        {"infinity in b", {0, 0, 0}, {0, -kInf, 0}, 10.0F, false},
        // Far apart large values: squares in double precision do not overflow.
        {"large, outside", {-3e38F, 0, 0}, {3e38F, 0, 0}, 3.4e38F, false},
        {"large, radius covers", {-1e38F, 0, 0}, {1e38F, 0, 0}, 2e38F, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(
            IsWithinRadius(row.a[0], row.a[1], row.a[2], row.b[0], row.b[1], row.b[2], row.radius),
            row.inside)
            << row.name;
    }
}

}  // namespace
}  // namespace vorelix::sniper
