/*
 * Builds one menu page per call from a snapshot of settings and the practice or map list.
 * BuildPreAimMenuPage clears the output, lends it to a short-lived PreAimPageWriter and picks the
 * writer method for the page value; that method sets the title and appends items in display order.
 * Loadout pages go through the training menu builder instead, fed from the same context. The
 * footer is set only once the page is known to have items, and an exception on the way leaves an
 * empty page and an error.
 */
#include "preaim/preaim_menu_page.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "i18n/localizer.h"
#include "preaim/preaim_bot_weapon_table.h"
#include "runtime/assign_error.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/training_menu_pages.h"

namespace vorelix::preaim {
namespace {

constexpr std::string_view kNoItems = "Prefire menu page has no items.";
constexpr std::string_view kAllocationFailed = "Prefire menu allocation failed.";

// One page's labels and items, in the context's locale.
class PreAimPageWriter {
  public:
    PreAimPageWriter(const PreAimMenuContext& context, i18n::Localizer& localizer,
                     ui::MenuPage& page)
        : context_(context), localizer_(localizer), page_(page) {}

    void Main() {
        page_.title = ModuleTitle();
        // Table order is display order, with "restart" and "stop" after it. The "page:" ids must
        // stay equal to those PreAimMenuPageOfItem looks up, which answers none for an id it does
        // not list.
        constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kItems = {{
            {"next", "preaim.menu.next"},
            {"previous", "preaim.menu.previous"},
            {"page:routes", "preaim.menu.switchPractice"},
            {"page:maps", "preaim.menu.switchMap"},
            {"page:modules", "preaim.menu.switchModule"},
            {"page:loadout", "common.playerLoadout.title"},
            {"page:bot_ai", "preaim.menu.botAiTitle"},
            {"page:bot_weapon", "preaim.menu.botWeapon"},
            {"page:player_rule", "preaim.menu.playerRule"},
            {"page:training_mode", "preaim.menu.trainingMode"},
        }};
        for (const auto& [id, key] : kItems) {
            Add(std::string(id), Text(key), true);
        }
        Add("restart",
            Text(context_.autoPractice ? "preaim.menu.restartAutoPractice"
                                       : "preaim.menu.restartCurrentPractice"),
            true);
        Add("stop", Text("preaim.menu.stopCurrent"), true);
    }

    void Routes(std::span<const content::PreAimPractice> practices) {
        page_.title = ModuleTitle();
        page_.title.append(" - ").append(context_.map);
        const std::uint64_t count = practices.size();
        const std::uint64_t pages = PreAimRoutePageCount(count);
        // The page count is at least 1, so pages - 1 cannot wrap. A page number beyond the list,
        // say 5 when there are 2 pages, becomes the last index, 1.
        const std::uint64_t shown = std::min(context_.routePage, pages - 1);
        const std::uint64_t first = pages > 1 ? shown * kPreAimRoutesPerPage : 0;
        // A single page takes the whole list, which may exceed kPreAimRoutesPerPage: with a
        // 64-item menu, 62 practices fit on one page and a cap of 61 would drop the last. 64
        // practices make 2 pages, the second covering indexes 61 to 63.
        const std::uint64_t end = pages > 1 ? std::min(first + kPreAimRoutesPerPage, count) : count;
        for (std::uint64_t k = first; k < end; ++k) {
            const content::PreAimPractice& practice = practices[k];
            const std::string number = std::to_string(k + 1);
            // Only the label is padded: the practice at index 0 shows "01", but its id is
            // "route:1".
            std::string label = k + 1 < 10 ? "0" + number : number;
            label.append(" - ")
                .append(practice.display_name.empty() ? practice.id : practice.display_name)
                .append(" - ")
                .append(std::to_string(practice.bot_count))
                .append(" Bot");
            // The number counts through the whole list, not the page shown, so an id means the
            // same practice on every page. An empty currentPractice equals no index and marks no
            // route.
            Add("route:" + number, Current(std::move(label), context_.currentPractice == k), true);
        }
        // At most two paging items, which together with the back item fill the three rows
        // kPreAimRoutesPerPage leaves free. The first page has no previous item and the last no
        // next one.
        if (pages > 1) {
            if (shown > 0) {
                AddRoutePageItem(shown - 1, pages, "preaim.menu.routesPreviousPage");
            }
            if (shown + 1 < pages) {
                AddRoutePageItem(shown + 1, pages, "preaim.menu.routesNextPage");
            }
        }
        Back();
    }

    void Maps(std::span<const PreAimMapEntry> maps) {
        page_.title = Text("preaim.menu.mapsTitle");
        for (const PreAimMapEntry& entry : maps) {
            // A named local because `args` holds only views: the digits must stay alive until
            // Format has returned.
            const std::string count = std::to_string(entry.practiceCount);
            const std::array<std::string_view, 2> args = {entry.name, count};
            Add("map:" + entry.name,
                Current(localizer_.Format(context_.locale, "preaim.menu.mapPracticeCount", args),
                        entry.name == context_.map),
                true);
        }
        Back();
    }

    void Modules() {
        page_.title = Text("preaim.menu.switchModule");
        // Marked as current and disabled, so the page shows the module's name without offering a
        // choice.
        Add("current_module", Current(ModuleTitle(), true), false);
        Back();
    }

    void BotAi() {
        page_.title = Text("preaim.menu.botAiTitle");
        constexpr std::array<std::string_view, 4> kKeys = {
            "common.botAi.easy", "common.botAi.standard", "common.botAi.hard",
            "common.botAi.expert"};
        AddChoices("ai:", kKeys, context_.botAi);
    }

    void BotWeapon() {
        page_.title = Text("preaim.menu.botWeaponTitle");
        // Random is no row of the table and is added separately. The loop then counts from 1 and
        // reads kRows[row - 1], so "bot_weapon:4" is kRows[3].
        Add("bot_weapon:0",
            Current(Text("preaim.choice.botWeapon.random"), context_.botWeapon == 0), true);
        for (std::uint64_t row = 1; row <= PreAimBotWeaponTable::kRowCount; ++row) {
            const PreAimBotWeapon& weapon = PreAimBotWeaponTable::kRows[row - 1];
            Add("bot_weapon:" + std::to_string(row),
                Current(std::string(weapon.name), context_.botWeapon == row), true);
        }
        Back();
    }

    void PlayerRule() {
        page_.title = Text("preaim.menu.playerRule");
        constexpr std::array<std::string_view, 6> kKeys = {
            "preaim.choice.playerRule.d0",      "preaim.choice.playerRule.d1Short",
            "preaim.choice.playerRule.d2Short", "preaim.choice.playerRule.d3Short",
            "preaim.choice.playerRule.d4Short", "preaim.choice.playerRule.d5Short"};
        AddChoices("player_rule:", kKeys, context_.playerRule);
    }

    void TrainingMode() {
        page_.title = Text("preaim.menu.trainingMode");
        constexpr std::array<std::string_view, 2> kKeys = {"preaim.choice.trainingMode.random",
                                                           "preaim.choice.trainingMode.full"};
        AddChoices("training_mode:", kKeys, context_.trainingMode);
    }

    // The loadout sub-page over the training player's classes and the module's catalogue rows.
    bool Loadout(training::PlayerLoadoutMenuPage which, std::string& error) {
        // All three classes and choice lists are filled whichever sub-page is asked for, so the
        // overview and the slot pages share one path.
        training::PlayerLoadoutMenuState state;
        state.primaryClass = context_.primary;
        state.secondaryClass = context_.secondary;
        state.knifeClass = context_.knife;
        training::WeaponCatalog::ListChoices(kPreAimMenuModuleKey, training::WeaponSlot::kPrimary,
                                             state.primaryChoices, error);
        training::WeaponCatalog::ListChoices(kPreAimMenuModuleKey, training::WeaponSlot::kSecondary,
                                             state.secondaryChoices, error);
        training::WeaponCatalog::ListChoices(kPreAimMenuModuleKey, training::WeaponSlot::kKnife,
                                             state.knifeChoices, error);
        return training::BuildPlayerLoadoutMenu(which, state, context_.locale, localizer_, page_,
                                                error);
    }

  private:
    std::string Text(std::string_view key) { return localizer_.Translate(context_.locale, key); }
    std::string ModuleTitle() {
        return training::TrainingModuleTitle(kPreAimMenuModuleKey, context_.locale, localizer_, {});
    }
    std::string Current(std::string label, bool is_current) {
        if (!is_current) {
            return label;
        }
        return training::AppendCurrentMenuSuffix(localizer_, context_.locale, label, true);
    }
    void Add(std::string id, std::string label, bool enabled) {
        page_.items.push_back(ui::MenuItem{std::move(id), std::move(label), enabled});
    }
    void Back() { training::AppendBackMenuItem(page_, localizer_, context_.locale); }

    // "<prefix><n>" labelled by keys[n] for each n, marked when n is `current`, then back.
    void AddChoices(std::string_view prefix, std::span<const std::string_view> keys,
                    std::uint64_t current) {
        // A key's position is the setting's value, so reordering a key array changes what its
        // items select. With botAi 2 the item "ai:2" is marked; a value past the last key marks
        // nothing.
        for (std::uint64_t n = 0; n < keys.size(); ++n) {
            Add(std::string(prefix).append(std::to_string(n)), Current(Text(keys[n]), n == current),
                true);
        }
        Back();
    }

    // The item to routes page `target` (0-based) of `pages`, labelled with its 1-based number.
    void AddRoutePageItem(std::uint64_t target, std::uint64_t pages, std::string_view key) {
        const std::string number = std::to_string(target + 1);
        const std::string count = std::to_string(pages);
        const std::array<std::string_view, 2> args = {number, count};
        // The id keeps the 0-based index while the label counts from 1: target 1 of 3 pages gives
        // "route_page:1" with the label arguments "2" and "3".
        Add(std::string(kPreAimRoutePageItemPrefix).append(std::to_string(target)),
            localizer_.Format(context_.locale, key, args), true);
    }

    // References only: the writer must not outlive the arguments of the build that made it, and
    // each item it adds goes straight into the caller's page.
    const PreAimMenuContext& context_;
    i18n::Localizer& localizer_;
    ui::MenuPage& page_;
};

void ClearPage(ui::MenuPage& page) noexcept {
    page.title.clear();
    page.items.clear();
    page.footer.clear();
}

// None tells BuildPreAimMenuPage to skip the loadout builder; a value outside the enumerators also
// ends here.
std::optional<training::PlayerLoadoutMenuPage> LoadoutPageOf(PreAimMenuPage page) noexcept {
    switch (page) {
        case PreAimMenuPage::kLoadout:
            return training::PlayerLoadoutMenuPage::kOverview;
        case PreAimMenuPage::kPrimary:
            return training::PlayerLoadoutMenuPage::kPrimary;
        case PreAimMenuPage::kSecondary:
            return training::PlayerLoadoutMenuPage::kSecondary;
        case PreAimMenuPage::kKnife:
            return training::PlayerLoadoutMenuPage::kKnife;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool BuildPreAimMenuPage(PreAimMenuPage page, const PreAimMenuContext& context,
                         std::span<const content::PreAimPractice> practices,
                         std::span<const PreAimMapEntry> maps, i18n::Localizer& localizer,
                         ui::MenuPage& out, std::string& error) noexcept {
    // The writer methods append items without clearing first, so a reused `out` would otherwise
    // keep the rows of the page before.
    ClearPage(out);
    error.clear();
    try {
        PreAimPageWriter writer(context, localizer, out);
        // A failure returns at once, so the loadout builder's own error is not replaced by
        // kNoItems and no footer is set. After a success the switch below adds nothing for these
        // pages.
        if (const auto loadout = LoadoutPageOf(page)) {
            if (!writer.Loadout(*loadout, error)) {
                return false;
            }
        }
        switch (page) {
            case PreAimMenuPage::kMain:
                writer.Main();
                break;
            case PreAimMenuPage::kRoutes:
                writer.Routes(practices);
                break;
            case PreAimMenuPage::kMaps:
                writer.Maps(maps);
                break;
            case PreAimMenuPage::kModules:
                writer.Modules();
                break;
            case PreAimMenuPage::kBotAi:
                writer.BotAi();
                break;
            case PreAimMenuPage::kBotWeapon:
                writer.BotWeapon();
                break;
            case PreAimMenuPage::kPlayerRule:
                writer.PlayerRule();
                break;
            case PreAimMenuPage::kTrainingMode:
                writer.TrainingMode();
                break;
            default:
                break;  // the loadout pages, built above, and values outside the twelve
        }
        // Reached with no items by a page value such as 12: no case writes for it, so the list
        // cleared at the start is still empty.
        if (out.items.empty()) {
            runtime::AssignErrorView(error, kNoItems);
            return false;
        }
        out.footer.assign(training::kTrainingMenuFooter);
        return true;
    } catch (...) {
        // The exception may come after some items were added; clearing keeps a half-built page
        // from the caller. Nothing may escape a noexcept function, and the two calls here do not
        // throw.
        ClearPage(out);
        runtime::AssignErrorView(error, kAllocationFailed);
        return false;
    }
}

}  // namespace vorelix::preaim
