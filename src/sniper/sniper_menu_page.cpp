// The Sniper menu's pages built from a view of the module's state.

#include "sniper/sniper_menu_page.h"

#include <array>
#include <optional>
#include <utility>

#include "i18n/localizer.h"
#include "i18n/text_placeholders.h"
#include "runtime/assign_error.h"
#include "sniper/sniper_keys.h"
#include "training/drills/localized_text.h"
#include "training/session/training_menu_pages.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kSniperMenuPageNoItemsText = "Sniper menu page has no items.";
constexpr std::string_view kSniperMenuPageAllocationText = "Sniper menu page allocation failed.";
constexpr std::string_view kSniperMenuPageModuleKey = "SniperTraining";

// A level outside 0..3 counts as level 1.
const SniperLocalizedText& SniperMenuLevelText(std::int64_t level) noexcept {
    // The range is tested on the signed value before the cast, so a level of -1 gives index 1
    // rather than wrapping to a huge index.
    return kBotAiLevelTexts[level >= 0 && level <= 3 ? static_cast<std::size_t>(level) : 1];
}

// One page's title and items, in the view's locale.
class SniperPageWriter {
  public:
    // Keeps references only, so the view, the localizer and the page must outlive the writer.
    // BuildSniperMenuPage makes one on its stack for a single build.
    SniperPageWriter(const SniperMenuView& view, i18n::Localizer& localizer, ui::MenuPage& page)
        : view_(view), localizer_(localizer), page_(page) {}

    void Main() {
        page_.title = Title(kMenuMainTitleText);
        Add("next", Text(kMenuNextText.key));
        Add("previous", Text(kMenuPreviousText.key));
        Add("restart", Text(kMenuRestartText.key));
        Add("page:maps", Text(kMenuSwitchMapText.key));
        Add("page:modules", Text(kMenuSwitchModuleText.key));
        Add("page:loadout", Text(kMenuLoadoutText.key));
        // The one label here that carries data: the level's name is put into the binding text, so
        // the main page shows the difficulty without opening the Bot AI page.
        Add("page:bot_ai", BotAiBindingLabel(localizer_, view_.locale, view_.botAiDifficulty));
        Add("stop", Text(kMenuStopText.key));
    }

    void Modules() {
        page_.title = Text(kMenuSwitchTitleText.key);
        // Disabled, since it only names the module already in use. This row is added whatever the
        // view holds, so the modules page cannot end in the no-items error.
        Add("current_module",
            Current(training::TrainingModuleTitle(kSniperMenuPageModuleKey, view_.locale,
                                                  localizer_, {})),
            false);
        Back();
    }

    // No maps, no page: a back item alone is nothing to show.
    void Maps() {
        // Returning with no items is how this page reports failure: BuildSniperMenuPage finds the
        // item list empty and sets the error. The title is still unset at this point.
        if (view_.mapNames.empty()) {
            return;
        }
        page_.title = Title(kMenuMapsTitleText);
        for (const std::string& name : view_.mapNames) {
            // The id takes the plain name and only the label gets the current mark, so the id of a
            // map's row is the same whether or not that map is running.
            Add("map:" + name, name == view_.mapName ? Current(name) : name);
        }
        Back();
    }

    void BotAi() {
        page_.title = Title(kMenuBotAiTitleText);
        for (std::int64_t level = 0; level < 4; ++level) {
            std::string label = Text(SniperMenuLevelText(level).key);
            // Compares the raw difficulty, without the fallback to level 1: a value of 2 marks the
            // third row, and a value of 7 marks none. Only one branch runs, so the move never
            // empties a label that Current still needs.
            Add("ai:" + std::to_string(level),
                level == view_.botAiDifficulty ? Current(label) : std::move(label));
        }
        Back();
    }

    // The loadout overview or a choice page over the view's classes and choices; no secondary.
    bool Loadout(training::PlayerLoadoutMenuPage which, std::string& error) {
        // The state's secondary fields keep their defaults. The rows are copied out of the view's
        // spans, and the result and error text are the shared builder's own.
        training::PlayerLoadoutMenuState state;
        state.primaryClass = view_.primaryWeapon;
        state.knifeClass = view_.knifeWeapon;
        state.primaryChoices.assign(view_.primaryChoices.begin(), view_.primaryChoices.end());
        state.knifeChoices.assign(view_.knifeChoices.begin(), view_.knifeChoices.end());
        return training::BuildPlayerLoadoutMenu(which, state, view_.locale, localizer_, page_,
                                                error);
    }

  private:
    std::string Text(std::string_view key) { return localizer_.Translate(view_.locale, key); }
    // Unlike Text, which shows the key itself when no bundle has it, a title falls back to its
    // built-in text.
    std::string Title(const SniperLocalizedText& text) {
        return i18n::TranslateOrFallback(&localizer_, view_.locale, text.key, text.fallback);
    }
    // `label` marked as the current one; the English mark when no bundle has the pattern.
    std::string Current(std::string_view label) {
        // The array holds a view of the label, not a copy, which is enough because the template is
        // formatted before this method returns.
        const std::array<std::string_view, 1> args = {label};
        return training::FormatLocalizedTemplate(&localizer_, view_.locale,
                                                 kMenuCurrentSuffixText.key, args,
                                                 kMenuCurrentSuffixText.fallback);
    }
    void Add(std::string id, std::string label, bool enabled = true) {
        page_.items.push_back(ui::MenuItem{std::move(id), std::move(label), enabled});
    }
    void Back() { training::AppendBackMenuItem(page_, localizer_, view_.locale); }

    const SniperMenuView& view_;
    i18n::Localizer& localizer_;
    ui::MenuPage& page_;
};

// Only clears strings and a list, which cannot throw, so it can also run inside the catch block of
// BuildSniperMenuPage.
void ClearSniperMenuPage(ui::MenuPage& page) noexcept {
    page.title.clear();
    page.items.clear();
    page.footer.clear();
}

// An empty result means the page is not a loadout page and is left to the switch in
// BuildSniperMenuPage.
std::optional<training::PlayerLoadoutMenuPage> SniperLoadoutPageOf(SniperMenuPage page) noexcept {
    switch (page) {
        case SniperMenuPage::kLoadout:
            return training::PlayerLoadoutMenuPage::kOverview;
        case SniperMenuPage::kPrimary:
            return training::PlayerLoadoutMenuPage::kPrimary;
        case SniperMenuPage::kKnife:
            return training::PlayerLoadoutMenuPage::kKnife;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool BuildSniperMenuPage(SniperMenuPage page, const SniperMenuView& view,
                         i18n::Localizer& localizer, ui::MenuPage& out,
                         std::string& error) noexcept {
    // Done before anything can fail, so an early return never leaves the items of an earlier build
    // in the page.
    ClearSniperMenuPage(out);
    error.clear();
    try {
        SniperPageWriter writer(view, localizer, out);
        if (const auto loadout = SniperLoadoutPageOf(page)) {
            // The builder has already written the reason into the error, so it is passed on as it
            // is.
            if (!writer.Loadout(*loadout, error)) {
                return false;
            }
        }
        switch (page) {
            case SniperMenuPage::kMain:
                writer.Main();
                break;
            case SniperMenuPage::kModules:
                writer.Modules();
                break;
            case SniperMenuPage::kMaps:
                writer.Maps();
                break;
            case SniperMenuPage::kBotAi:
                writer.BotAi();
                break;
            default:
                break;  // the loadout pages, built above, and values outside the seven
        }
        // Shared by all pages, the loadout ones included: an unknown page value and a maps page
        // without maps both arrive here with nothing added.
        if (out.items.empty()) {
            runtime::AssignErrorView(error, kSniperMenuPageNoItemsText);
            return false;
        }
        // Set last, so a page refused for having no items carries no footer either.
        out.footer.assign(training::kTrainingMenuFooter);
        return true;
    } catch (...) {
        // The exception may come after some rows were added, so the half-built page is emptied.
        // Whatever was thrown is reported with the allocation text.
        ClearSniperMenuPage(out);
        runtime::AssignErrorView(error, kSniperMenuPageAllocationText);
        return false;
    }
}

std::string BotAiBindingLabel(i18n::Localizer& localizer, std::string_view locale,
                              std::int64_t level) {
    // Must be a named local: the arguments below hold a view into it, and a temporary would be
    // gone before the template is formatted.
    const std::string name = localizer.Translate(locale, SniperMenuLevelText(level).key);
    const std::array<std::string_view, 1> args = {name};
    return training::FormatLocalizedTemplate(&localizer, locale, kMenuBotAiBindingText.key, args,
                                             kMenuBotAiBindingText.fallback);
}

}  // namespace vorelix::sniper
