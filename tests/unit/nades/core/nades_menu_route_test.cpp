// The Nades menus' item ids: the route a selected id takes on each page, the lineup page steps
// and their bounds, and the labels and shared title of a spot's lineup rows.

#include "nades/core/nades_menu_route.h"

#include "i18n/localizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorelix::nades {
namespace {

using Kind = NadesMenuRouteKind;
// kLineups is the page where `item:` and `lineups:` ids have a meaning. kMain stands for a page
// where the same ids fall through to kOther.
constexpr NadesMenuPage kMain = NadesMenuPage::Main;
constexpr NadesMenuPage kLineups = NadesMenuPage::MultiItem;

// Ids are matched exactly, so a capital letter or a trailing space turns a known id into kOther. A
// map, module or loadout prefix hands back whatever follows its colon without judging it: `map:`
// is still kMap with an empty argument, and `secondary:-1` is still kLoadout with "-1".
TEST(NadesMenuRouteTest, EachIdTakesItsRouteByteForByte) {
    struct Case {
        std::string_view id;
        NadesMenuPage shown;
        // Lineup count of the spot, the exclusive upper bound for an `item:` index.
        std::uint64_t items;
        Kind kind;
        std::string_view argument;
        // Stays 0 unless the route is kItem. A refused id and the first lineup both carry 0, so
        // the kind has to be read first.
        std::uint64_t item;
    };
    // With 3 lineups, `item:2` gives index 2 and `item:3` is refused. Leading zeros are accepted,
    // signs and spaces are not. The twenty-digit row is 2^64, one more than 64 bits hold: wrapped
    // around it would be 0 and pass the bound, so the overflow itself has to be caught.
    const Case cases[] = {
        {"lineups:previous", kLineups, 3, Kind::kLineupsPrevious, "", 0},
        {"lineups:next", kLineups, 3, Kind::kLineupsNext, "", 0},
        // Paging ids mean nothing on another page.
        {"lineups:next", kMain, 3, Kind::kOther, "", 0},
        {"back", kMain, 0, Kind::kBack, "", 0},
        {"back", kLineups, 3, Kind::kBack, "", 0},
        {"Back", kMain, 0, Kind::kOther, "", 0},
        {"close", kLineups, 3, Kind::kClose, "", 0},
        {"stop", kMain, 0, Kind::kStop, "", 0},
        {"stop ", kMain, 0, Kind::kOther, "", 0},
        {"reload", kMain, 0, Kind::kReload, "", 0},
        {"map:de_mirage", kMain, 0, Kind::kMap, "de_mirage", 0},
        {"map:", kMain, 0, Kind::kMap, "", 0},
        {"Map:de_mirage", kMain, 0, Kind::kOther, "", 0},
        {"module:PreAim", kMain, 0, Kind::kModule, "PreAim", 0},
        {"primary:3", kMain, 0, Kind::kLoadout, "3", 0},
        {"knife:", kMain, 0, Kind::kLoadout, "", 0},
        {"secondary:-1", kMain, 0, Kind::kLoadout, "-1", 0},
        // Lineup ids: only on the lineup page, only below the spot's lineup count.
        {"item:0", kLineups, 3, Kind::kItem, "", 0},
        {"item:2", kLineups, 3, Kind::kItem, "", 2},
        {"item:002", kLineups, 3, Kind::kItem, "", 2},
        {"item:124", kLineups, 125, Kind::kItem, "", 124},
        {"item:3", kLineups, 3, Kind::kItemInvalid, "", 0},
        {"item:0", kLineups, 0, Kind::kItemInvalid, "", 0},
        {"item:", kLineups, 3, Kind::kItemInvalid, "", 0},
        {"item:-1", kLineups, 3, Kind::kItemInvalid, "", 0},
        {"item:+1", kLineups, 3, Kind::kItemInvalid, "", 0},
        {"item:1 ", kLineups, 3, Kind::kItemInvalid, "", 0},
        {"item:18446744073709551616", kLineups, UINT64_MAX, Kind::kItemInvalid, "", 0},
        {"item:1", kMain, 3, Kind::kOther, "", 0},
        {"Item:1", kLineups, 3, Kind::kOther, "", 0},
        {"", kMain, 0, Kind::kOther, "", 0},
        {"empty", kLineups, 3, Kind::kOther, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id));
        const NadesMenuRoute route = ParseNadesMenuRoute(c.id, c.shown, c.items);
        EXPECT_EQ(route.kind, c.kind);
        EXPECT_EQ(route.argument, c.argument);
        EXPECT_EQ(route.item, c.item);
        // The loadout value is present exactly on kLoadout routes, even when the argument is empty
        // or negative.
        EXPECT_EQ(route.loadout.has_value(), c.kind == Kind::kLoadout);
    }
}

// A `page:` id does not depend on the page shown or on the lineup count, unlike the paging and
// item ids.
TEST(NadesMenuRouteTest, PageIdsOpenTheirPagesFromAnyPage) {
    const struct {
        std::string_view id;
        NadesMenuPage page;
    } cases[] = {
        {"page:modules", NadesMenuPage::Modules},
        {"page:maps", NadesMenuPage::Maps},
        {"page:loadout", NadesMenuPage::Loadout},
        {"page:primary", NadesMenuPage::LoadoutPrimary},
        {"page:secondary", NadesMenuPage::LoadoutSecondary},
        {"page:knife", NadesMenuPage::LoadoutKnife},
    };
    for (const auto& c : cases) {
        for (const NadesMenuPage shown : {kMain, NadesMenuPage::Loadout, kLineups}) {
            const NadesMenuRoute route = ParseNadesMenuRoute(c.id, shown, 2);
            EXPECT_EQ(route.kind, Kind::kOpenPage) << c.id;
            EXPECT_EQ(route.page, c.page) << c.id;
        }
    }
    // An unknown or empty page name is kOther, whereas `map:` with nothing behind it keeps its own
    // route.
    EXPECT_EQ(ParseNadesMenuRoute("page:Maps", kMain, 0).kind, Kind::kOther);
    EXPECT_EQ(ParseNadesMenuRoute("page:", kMain, 0).kind, Kind::kOther);
}

TEST(NadesMenuRouteTest, LineupPagesStepInsideTheirCountAndAStoredPageIsLowered) {
    // 64 lineups fit one page; 65 and 125 take 62 per page.
    const struct {
        // `items` is the spot's lineup count and `page` a zero-based stored page that may lie past
        // the end. An empty `previous` or `next` means that no step is possible that way.
        std::uint64_t items;
        std::uint64_t page;
        std::optional<std::uint64_t> previous;
        std::optional<std::uint64_t> next;
        std::uint64_t clamped;
    } cases[] = {
        {64, 0, std::nullopt, std::nullopt, 0},
        {64, 3, std::nullopt, std::nullopt, 0},
        {65, 0, std::nullopt, 1, 0},
        {65, 1, 0, std::nullopt, 1},
        {65, 5, std::nullopt, std::nullopt, 1},
        {125, 1, 0, 2, 1},
        {125, 2, 1, std::nullopt, 2},
        {125, 9, std::nullopt, std::nullopt, 2},
        {0, 0, std::nullopt, std::nullopt, 0},
    };
    // 65 lineups make pages of 62 and 3, so the last page is 1; 125 make 62, 62 and 1, so it is 2.
    // From a page past the end neither direction steps: page 5 of 65 gives nothing, not 4, and has
    // to be clamped to 1 before stepping works again.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.items << " lineups, page " << c.page);
        EXPECT_EQ(StepLineupPage(c.page, c.items, false), c.previous);
        EXPECT_EQ(StepLineupPage(c.page, c.items, true), c.next);
        EXPECT_EQ(ClampLineupPage(c.page, c.items), c.clamped);
    }
    // The number counts through the whole spot, not through one page: 124 is the last of 125
    // lineups although a page then holds 62. These are the ids that ParseNadesMenuRoute reads back
    // as kItem.
    EXPECT_EQ(LineupItemId(0), "item:0");
    EXPECT_EQ(LineupItemId(124), "item:124");
}

NadesItem LabelItem(std::string source, std::string type, std::string id,
                    std::vector<NadesItemTranslation> translations) {
    NadesItem item;
    item.sourceType = std::move(source);
    item.type = std::move(type);
    item.id = std::move(id);
    item.translations = std::move(translations);
    return item;
}

// The order for a pro item is menu name, name, type, id, then a fixed text; an official item skips
// the menu name. The source is compared without regard to case, as the "PRO" row shows. Blank
// texts are passed over, but the text that wins is returned with its own spaces.
TEST(NadesMenuRouteTest, ALineupRowIsLabelledByTheFirstTextItHas) {
    const NadesItemTranslation window{"en", "Smoke A", "", "", "Window smoke"};
    const NadesItemTranslation blank{"en", "  ", "", "", " "};
    const struct {
        const char* name;
        NadesItem item;
        std::string_view label;
    } cases[] = {
        {"pro menu name", LabelItem("PRO", "smoke", "a", {window}), "Window smoke"},
        {"official name", LabelItem("official", "smoke", "a", {window}), "Smoke A"},
        {"pro without menu name", LabelItem("pro", "smoke", "a", {{"en", "Smoke A", "", "", ""}}),
         "Smoke A"},
        {"type", LabelItem("official", "smoke", "a", {}), "smoke"},
        {"blank texts, id", LabelItem("pro", " ", "a-1", {blank}), "a-1"},
        {"nothing", LabelItem("pro", "\t", "", {blank}), "Unnamed lineup"},
        {"untrimmed", LabelItem("official", "", "a", {{"en", " Mid ", "", "", ""}}), " Mid "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LineupChoiceLabel(c.item, "en"), c.label) << c.name;
    }
    // A long name is cut before the row would pass its bound, never inside a character.
    std::string euros = "a";
    // Each appended character takes three bytes, so after the leading "a" characters end at byte
    // 4, 7 and so on. 59 of them end at byte 178 and the next would end at 181, past the bound,
    // which is why the cut lands on 178.
    for (int i = 0; i < 70; ++i) {
        euros.append("\xE2\x82\xAC");
    }
    const std::string cut = LineupChoiceLabel(LabelItem("official", euros, "a", {}), "en");
    EXPECT_EQ(cut, euros.substr(0, 178));
    // One-byte characters can fill the row completely, so here the result is exactly as long as
    // the bound.
    EXPECT_EQ(LineupChoiceLabel(LabelItem("official", std::string(300, 'x'), "a", {}), "en"),
              std::string(kLineupLabelMaxBytes, 'x'));
}

TEST(NadesMenuRouteTest, TheTitleIsTheDescriptionEveryProLineupShares) {
    // The source can be overridden so that a row can hold an official item with the very same
    // description, which leaves the source as the sole reason for the empty title.
    const auto pro = [](std::string description, std::string source = "pro") {
        return LabelItem(std::move(source), "smoke", "x", {{"en", "n", description, "", ""}});
    };
    // Descriptions are compared after trimming, and the trimmed text is the title. A single item
    // that is not pro, differs, is blank or has no translation leaves the title empty.
    const struct {
        const char* name;
        std::vector<NadesItem> items;
        std::string_view title;
    } cases[] = {
        {"shared",
         {pro("Final, round 12"), pro(" Final, round 12 "), pro("Final, round 12")},
         "Final, round 12"},
        {"one official", {pro("Final, round 12"), pro("Final, round 12", "official")}, ""},
        {"one differs", {pro("Final, round 12"), pro("Final, round 13")}, ""},
        {"one without", {pro("Final, round 12"), pro("  ")}, ""},
        {"no translation", {LabelItem("pro", "smoke", "x", {})}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LineupChoiceTitle(c.items, "en"), c.title) << c.name;
    }
}

TEST(NadesMenuRouteTest, TheSelectorTitleKeepsTheBuildersTitleWithoutABundleKey) {
    // The "en" bundle exists but lacks the title key, so its row tests a missed key rather than a
    // missing bundle. The "de" bundle has the key and replaces the builder's title.
    i18n::Localizer localizer;
    std::string error;
    ASSERT_TRUE(localizer.StoreBundle("en", R"json({"other.key": "x"})json", error)) << error;
    ASSERT_TRUE(
        localizer.StoreBundle("de", R"json({"nades.selector.title": "Lineup wählen"})json", error))
        << error;
    const struct {
        const char* name;
        // May be null; the builder's title is then returned unchanged.
        i18n::Localizer* localizer;
        std::string_view locale;
        std::string_view title;
    } cases[] = {
        {"bundle without the key", &localizer, "en", "Final \xC2\xB7 3"},
        {"no localizer", nullptr, "en", "Final \xC2\xB7 3"},
        {"bundle with the key", &localizer, "de", "Lineup wählen"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LineupSelectorTitle(c.localizer, c.locale, "Final \xC2\xB7 3"), c.title)
            << c.name;
    }
}

}  // namespace
}  // namespace vorelix::nades
