// The lineup selector's view: grenade icon classes, the lineup label (the centre menu's rule:
// menuName for professional lineups only) with its locale fallbacks, the five-row window around
// the cursor with its range text, the texts with and without a bundle, and each refusal.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"
#include "nades/core/nades_lineup_view.h"
#include "nades/core/nades_menu_page.h"
#include "nades/tools/nades_lineup_data.h"
#include "ui/menu_page.h"

namespace vorelix::nades {
namespace {

// Checks how a cluster of lineups and a menu page become the lineup selector's view. The small
// rules come first, the icon for a grenade type and the label for a locale, and then the whole
// view: which menu rows are visible, what they show, the range text, the translated captions and
// the refusals. LineupCluster and LineupMenu make matching input, where the menu id item:N stands
// for the cluster's lineup N counted from 0. BuildNadesLineupView takes both and fills the view,
// or returns false with an error and an emptied view.
constexpr std::string_view kEnDash = "\xE2\x80\x93";

NadesItemTranslation Translated(std::string_view locale, std::string_view name,
                                std::string_view menu_name = {}) {
    NadesItemTranslation entry;
    entry.locale = locale;
    entry.name = name;
    entry.menuName = menu_name;
    return entry;
}

// A cluster of `count` lineups "Lineup 1".. of the grenade types smoke, flash, he and molotov in
// turn.
NadesCluster LineupCluster(std::size_t count) {
    static constexpr std::string_view kTypes[] = {"smoke", "flashbang", "weapon_hegrenade",
                                                  "molotov"};
    NadesCluster cluster;
    for (std::size_t i = 0; i < count; ++i) {
        NadesItem item;
        item.id = "lineup-" + std::to_string(i);
        // The types repeat after four, so lineup 4 is smoke again. Neighbouring rows thus differ
        // in icon, and a window shifted by one row is noticed there as well.
        item.type = kTypes[i % 4];
        // Names count from 1 and ids from 0: lineup-0 is Lineup 1.
        item.translations.push_back(Translated("en", "Lineup " + std::to_string(i + 1)));
        cluster.items.push_back(std::move(item));
    }
    return cluster;
}

// The multi-item page's items "item:0".. as the menu lists them, then the given paging ids.
ui::MenuPage LineupMenu(std::size_t count, std::vector<std::string_view> paging = {}) {
    ui::MenuPage menu;
    menu.title = "Choose lineup";
    for (std::size_t i = 0; i < count; ++i) {
        // The label is 1. x and not the lineup's name, so a view that copied the menu's label
        // instead of reading the cluster would fail.
        menu.items.push_back({"item:" + std::to_string(i), std::to_string(i + 1) + ". x", true});
    }
    for (const std::string_view id : paging) {
        menu.items.push_back({std::string(id), std::string(id) + " label", true});
    }
    return menu;
}

TEST(NadesLineupViewTest, GrenadeIconClassOfEachTypeName) {
    struct Case {
        std::string_view type;
        std::string_view icon;
    };
    // The name is trimmed, one weapon_ prefix is dropped in either case, the rest is trimmed again
    // and must then match as a whole. So weapon_SmokeGrenade with a space behind it comes down to
    // smokegrenade and weapon_ smoke to smoke, while smoke grenade matches nothing and gets the
    // generic icon.
    const Case kCases[] = {
        {"smoke", "IconSmoke"},
        {"weapon_SmokeGrenade ", "IconSmoke"},
        {"\tWEAPON_smokegrenade\n", "IconSmoke"},
        {"flash", "IconFlash"},
        {"weapon_flashbang", "IconFlash"},
        {"HE", "IconHe"},
        {"hegrenade", "IconHe"},
        {"weapon_grenade", "IconHe"},
        {"Molotov", "IconMolotov"},
        {"incendiary", "IconInc"},
        {"weapon_incgrenade", "IconInc"},
        {"decoy", "IconDecoy"},
        {"weapon_", "IconGeneric"},  // the bare prefix leaves nothing
        {"weapon_ smoke", "IconSmoke"},
        {"", "IconGeneric"},
        {"weaponsmoke", "IconGeneric"},
        {"smoke grenade", "IconGeneric"},
        {"weapon_weapon_smoke", "IconGeneric"},  // dropped once
        {"c4", "IconGeneric"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(GrenadeIconClass(c.type), c.icon) << "type '" << c.type << "'";
    }
    // Outer white space and ASCII case do not count, but a space inside the text does. Text made
    // of blanks equals the empty text.
    EXPECT_TRUE(EqualsTrimmedIgnoreAsciiCase(" \tZH-cn\r\n", "zh-CN"));
    EXPECT_TRUE(EqualsTrimmedIgnoreAsciiCase(" ", ""));
    EXPECT_FALSE(EqualsTrimmedIgnoreAsciiCase("zh cn", "zh-cn"));
}

TEST(NadesLineupViewTest, LineupLabelFollowsTheCentreMenusRuleAndTheLocaleFallbacks) {
    struct Case {
        const char* what;
        std::vector<NadesItemTranslation> translations;
        std::string_view sourceType;
        std::string_view type;
        std::string_view id;
        std::string_view locale;
        std::string_view expected;
    };
    // The label comes from the translation first: menuName for a pro source if it is not blank,
    // else name. If both are blank it falls to the type, then to the id, then to a fixed text. The
    // translation is looked up by the locale itself, then by a related one (pt-BR finds pt, zh-TW
    // finds zh-CN or else zh), then by en.
    const Case kCases[] = {
        {"pro: its menuName",
         {Translated("en", "Long name", "Short")},
         "pro",
         "smoke",
         "x",
         "en",
         "Short"},
        {"pro in any case", {Translated("en", "Long name", "Short")}, "PRO", "", "", "en", "Short"},
        {"official: the name",
         {Translated("en", "Long name", "Short")},
         "official",
         "",
         "",
         "en",
         "Long name"},
        {"no source: the name",
         {Translated("en", "Long name", "Short")},
         "",
         "",
         "",
         "en",
         "Long name"},
        {"a padded source is not pro",
         {Translated("en", "Long name", "Short")},
         " pro",
         "",
         "",
         "en",
         "Long name"},
        {"pro with a blank menuName: the name",
         {Translated("en", "A", "   ")},
         "pro",
         "",
         "",
         "en",
         "A"},
        {"as stored, untrimmed", {Translated("en", " Padded ", "")}, "", "", "", "en", " Padded "},
        {"pt-BR: pt",
         {Translated("en", "English"), Translated("pt", "Portuguese")},
         "",
         "",
         "",
         "pt-BR",
         "Portuguese"},
        {"zh-TW: zh-CN",
         {Translated("en", "English"), Translated("zh-CN", "Chinese")},
         "",
         "",
         "",
         "zh-TW",
         "Chinese"},
        {"zh-TW: zh when no zh-CN",
         {Translated("zh", "Chinese"), Translated("en", "English")},
         "",
         "",
         "",
         "zh-tw",
         "Chinese"},
        // Unlike the menu's lookup, the locale is not trimmed before the Chinese step.
        {"a padded zh is not Chinese",
         {Translated("en", "English"), Translated("zh-CN", "Chinese")},
         "",
         "",
         "",
         " zh",
         "English"},
        {"locale keys trimmed, any case",
         {Translated("de", "German"), Translated(" EN ", "English")},
         "",
         "",
         "",
         "en",
         "English"},
        {"empty locale: the first", {Translated("de", "German")}, "", "smoke", "x", "", "German"},
        {"a leading dash splits nothing",
         {Translated("de", "German"), Translated("en", "English")},
         "",
         "",
         "",
         "-de",
         "English"},
        {"unknown locale: en",
         {Translated("de", "German"), Translated("en", "English")},
         "",
         "",
         "",
         "fr",
         "English"},
        {"a blank entry: the type",
         {Translated("en", " ", " ")},
         "pro",
         "smoke",
         "x",
         "en",
         "smoke"},
        {"no translations: the type", {}, "", "smoke", "x", "en", "smoke"},
        {"a blank type: the id", {}, "", " \t", "lineup-7", "en", "lineup-7"},
        {"a blank id still counts", {}, "", "", " ", "en", " "},
        {"nothing", {}, "", "", "", "en", "Unnamed lineup"},
    };
    for (const Case& c : kCases) {
        NadesItem item;
        item.translations = c.translations;
        item.sourceType = c.sourceType;
        item.type = c.type;
        item.id = c.id;
        EXPECT_EQ(ResolveLineupMenuName(item, c.locale), c.expected) << c.what;
    }
}

TEST(NadesLineupViewTest, TheWindowFollowsTheCursorAndTheRangeShowsWhenNotAllFit) {
    struct Case {
        const char* what;
        std::size_t lineups;  // in the cluster
        ui::MenuPage menu;
        std::uint64_t cursor;
        std::size_t visibleRows;
        std::uint64_t firstMenuIndex;
        std::string range;
    };
    // Copied into a string because a string_view cannot be joined to the literals with +.
    const std::string dash(kEnDash);
    // The first page of 70 lineups as the Nades menu builds it: 62 lineups, then "lineups:next".
    std::vector<std::string> ids;
    std::vector<std::string> labels;
    std::vector<NadesMenuChoice> choices;
    for (std::size_t i = 0; i < 70; ++i) {
        ids.push_back("item:" + std::to_string(i));
        labels.push_back("Lineup " + std::to_string(i + 1));
    }
    for (std::size_t i = 0; i < 70; ++i) {
        choices.push_back({ids[i], labels[i]});
    }
    NadesMenuContext context;
    context.choices = choices;
    ui::MenuPage firstOf70;
    std::string error;
    ASSERT_TRUE(BuildNadesMenuPage(NadesMenuPage::MultiItem, context, nullptr, firstOf70, error))
        << error;
    // 62 lineups and the row that leads to the next page.
    ASSERT_EQ(firstOf70.items.size(), 63U);
    // The second page begins at item:62, which is lineup 63. The ids keep counting over the whole
    // cluster, so its first five rows give the range 63 to 67.
    context.pageIndex = 1;
    ui::MenuPage secondOf70;
    ASSERT_TRUE(BuildNadesMenuPage(NadesMenuPage::MultiItem, context, nullptr, secondOf70, error))
        << error;

    // The window puts the cursor in its third row and is then held inside the menu. With 12 rows,
    // cursor 6 starts it at 6 - 2 = 4, cursor 11 would start it at 9 but is held at 12 - 5 = 7,
    // and cursor 0 starts it at 0. The range counts lineups, not menu rows: with the cursor on
    // index 62 of 63 rows the window starts at 58 and shows lineups 59 to 62, its last row being
    // the paging row.
    const Case kCases[] = {
        {"3 lineups, cursor 2", 3, LineupMenu(3), 2, 3, 0, ""},
        {"12 lineups, cursor 0", 12, LineupMenu(12), 0, 5, 0, "Showing 1" + dash + "5 of 12"},
        {"12 lineups, cursor 6", 12, LineupMenu(12), 6, 5, 4, "Showing 5" + dash + "9 of 12"},
        {"12 lineups, cursor 11", 12, LineupMenu(12), 11, 5, 7, "Showing 8" + dash + "12 of 12"},
        {"5 lineups fit", 5, LineupMenu(5), 4, 5, 0, ""},
        {"70 lineups, cursor on next", 70, firstOf70, 62, 5, 58, "Showing 59" + dash + "62 of 70"},
        {"70 lineups, second page", 70, secondOf70, 0, 5, 0, "Showing 63" + dash + "67 of 70"},
        {"a paging row with few lineups", 3, LineupMenu(2, {kLineupsNextId}), 0, 3, 0,
         "Showing 1" + dash + "2 of 3"},
        {"only a paging row", 1, LineupMenu(0, {kLineupsPreviousId}), 0, 1, 0, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const NadesCluster cluster = LineupCluster(c.lineups);
        NadesLineupView view;
        // A null localizer selects the built-in English texts, which the expected ranges rely on.
        ASSERT_TRUE(BuildNadesLineupView(cluster, c.menu, c.cursor, nullptr, "en", view, error))
            << error;
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(view.range, c.range);
        for (std::size_t r = 0; r < kNadesLineupRows; ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            const NadesLineupViewRow& row = view.rows[r];
            ASSERT_EQ(row.visible, r < c.visibleRows);
            if (!row.visible) {
                EXPECT_EQ(row.iconClass, "IconGeneric");
                EXPECT_TRUE(row.name.empty());
                continue;
            }
            const std::uint64_t m = c.firstMenuIndex + r;
            const ui::MenuItem& item = c.menu.items[m];
            EXPECT_EQ(row.menuIndex, m);
            EXPECT_EQ(row.selected, m == c.cursor);
            // The id's prefix decides whether a row is for paging; such a row has no number and no
            // lineup index, and takes its text from the menu.
            EXPECT_EQ(row.navigation, item.id.starts_with("lineups:"));
            if (row.navigation) {
                EXPECT_EQ(row.name, item.label);
                EXPECT_TRUE(row.number.empty());
                EXPECT_FALSE(row.itemIndex.has_value());
                EXPECT_EQ(row.iconClass, "IconGeneric");
                continue;
            }
            // The prefix item: is 5 characters long, so item:62 gives index 62, number 63 and the
            // name Lineup 63. The index points into the whole cluster, not into the page.
            const std::uint64_t index = std::stoull(item.id.substr(5));
            EXPECT_EQ(row.itemIndex, std::optional<std::uint64_t>(index));
            EXPECT_EQ(row.number, std::to_string(index + 1));
            EXPECT_EQ(row.name, "Lineup " + std::to_string(index + 1));
            EXPECT_EQ(row.iconClass, GrenadeIconClass(cluster.items[index].type));
        }
    }
    // The 70-lineup page's cursor row is its paging row, labelled by the menu.
    const NadesCluster seventy = LineupCluster(70);
    NadesLineupView view;
    ASSERT_TRUE(BuildNadesLineupView(seventy, firstOf70, 62, nullptr, "en", view, error));
    // Menu index 62 less the window's start at 58 is view row 4, the last one.
    EXPECT_TRUE(view.rows[4].navigation && view.rows[4].selected);
    EXPECT_EQ(view.rows[4].name, "Next page");
}

TEST(NadesLineupViewTest, TextsComeFromTheBundleOrTheEnglishFallbacks) {
    i18n::Localizer localizer;
    std::string error;
    // The bundle's words all differ from the built-in ones, so a text taken from the wrong source
    // shows. In the range the placeholders are the first lineup shown, the last one and the total:
    // 1, 5 and 7 here.
    ASSERT_TRUE(localizer.StoreBundle("en", R"json({
      "nades.selector.title": "Pick a throw",
      "nades.selector.count": "{0} throws",
      "nades.selector.range": "{0} to {1} ({2})",
      "nades.selector.previous": "Up",
      "nades.selector.next": "Down",
      "nades.selector.confirm": "Use",
      "nades.selector.close": "Leave",
      "nades.selector.back": "Return"
    })json",
                                      error))
        << error;
    const NadesCluster cluster = LineupCluster(7);
    const ui::MenuPage menu = LineupMenu(7);
    struct Case {
        i18n::Localizer* localizer;
        std::vector<std::string>
            texts;  // title, count, range, previous, next, confirm, close, back
    };
    const Case kCases[] = {
        {&localizer,
         {"Pick a throw", "7 throws", "1 to 5 (7)", "Up", "Down", "Use", "Leave", "Return"}},
        {nullptr,
         {"Choose lineup", "7 lineups", "Showing 1" + std::string(kEnDash) + "5 of 7", "Previous",
          "Next", "Select", "Close", "Back"}},
    };
    for (const Case& c : kCases) {
        NadesLineupView view;
        ASSERT_TRUE(BuildNadesLineupView(cluster, menu, 1, c.localizer, "en", view, error));
        EXPECT_EQ((std::vector<std::string>{view.title, view.count, view.range, view.previous,
                                            view.next, view.confirm, view.close, view.back}),
                  c.texts);
    }
}

TEST(NadesLineupViewTest, EachRefusalLeavesAFreshViewAndItsSentence) {
    // Two sentences cover the refusals: the first is for an empty cluster, a menu of the wrong
    // size or a cursor that cannot be used, the second for a menu entry that is neither a lineup
    // of the cluster nor a known paging row.
    const std::string_view invalid =
        "Nades lineup view requires a valid cluster and selected menu entry.";
    const std::string_view badIndex = "Nades lineup menu contains an invalid item index.";
    ui::MenuPage disabled = LineupMenu(3);
    disabled.items[1].enabled = false;
    struct Case {
        const char* what;
        std::size_t lineups;
        ui::MenuPage menu;
        std::uint64_t cursor;
        std::string_view error;
    };
    // The 65 items come with 70 lineups, so their indexes are good and just the number of items is
    // wrong. Four items over 3 lineups leave item:3 pointing past the last index, 2, and the view
    // is refused although the cursor is on item:0.
    const Case kCases[] = {
        {"no lineups", 0, LineupMenu(0, {kLineupsNextId}), 0, invalid},
        {"no menu items", 3, LineupMenu(0), 0, invalid},
        {"65 menu items", 70, LineupMenu(65), 0, invalid},
        {"the cursor past the items", 3, LineupMenu(3), 3, invalid},
        {"the cursor on a disabled item", 3, disabled, 1, invalid},
        {"an index past the lineups", 3, LineupMenu(4), 0, badIndex},
        {"a paging id in another case", 3, LineupMenu(2, {"lineups:Next"}), 0, badIndex},
        {"another page's id", 3, LineupMenu(2, {"back"}), 0, badIndex},
        {"an empty item", 3, LineupMenu(2, {"empty"}), 0, badIndex},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        NadesLineupView view;
        // Old values in the view and the error show whether a refusal resets them or leaves them
        // behind.
        view.title = "stale";
        view.rows[0].visible = true;
        std::string error = "stale";
        EXPECT_FALSE(BuildNadesLineupView(LineupCluster(c.lineups), c.menu, c.cursor, nullptr, "en",
                                          view, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(view.title.empty());
        EXPECT_FALSE(view.rows[0].visible);
    }
    // 64 items is the most a menu holds, and allowed.
    NadesLineupView view;
    std::string error;
    // The cursor is on the last row, 63, so the full menu and its highest position are tested
    // together.
    EXPECT_TRUE(
        BuildNadesLineupView(LineupCluster(64), LineupMenu(64), 63, nullptr, "en", view, error))
        << error;
}

}  // namespace
}  // namespace vorelix::nades
