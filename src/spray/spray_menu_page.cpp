// The Spray menu's pages built from what the module shows.

#include "spray/spray_menu_page.h"

#include <array>
#include <optional>
#include <utility>

#include "i18n/localizer.h"
#include "runtime/assign_error.h"
#include "spray/spray_chat_text.h"
#include "spray/spray_keys.h"
#include "training/drills/localized_text.h"

namespace vorelix::spray {
namespace {

constexpr std::string_view kSprayMenuPageNoItemsText = "SprayControl menu page has no items.";
constexpr std::string_view kSprayMenuPageAllocationText =
    "SprayControl menu page allocation failed.";
constexpr std::string_view kSprayMenuPageModuleKey = "SprayControl";
constexpr std::string_view kSprayMenuPageCurrentSuffixKey = "common.menu.currentSuffix";
constexpr std::string_view kSprayMenuPageBotAiBindingKey = "common.menu.botAiBinding";
constexpr std::string_view kSprayMenuPageTitleSeparator = " \u00B7 ";
// One page's title and items, in the context's locale.
class SprayPageWriter {
  public:
    // Keeps references only, so the context, localizer and page must outlive the writer. The page
    // methods append items without clearing, which is why BuildSprayMenuPage empties the page
    // first.
    SprayPageWriter(const SprayMenuContext& context, i18n::Localizer& localizer, ui::MenuPage& page)
        : context_(context), localizer_(localizer), page_(page) {}

    // Joins the menu title and the current mode's label with a middle dot. Item ids are fixed
    // strings while labels go through the localizer, so a change of locale never changes an id.
    void Main() {
        page_.title = Text(kMenuMainTitleText.key);
        page_.title.append(kSprayMenuPageTitleSeparator);
        page_.title.append(ModeLabel(context_.currentMode));
        Add("page:modes", Text(kMenuChooseModeText.key));
        Add("next", Text("common.menu.next"));
        Add("previous", Text("common.menu.previous"));
        Add("page:maps", Text("common.menu.switchMap"));
        Add("page:modules", Text("common.menu.switchModule"));
        Add("page:loadout", Text("common.playerLoadout.title"));
        const std::string level = Text(SprayBotAiLevelText(context_.botAiLevel).key);
        // `args` holds only a view, so `level` has to be a named string that lives until the
        // formatting call returns. The same text is also handed over as that call's last argument.
        const std::array<std::string_view, 1> args = {level};
        Add("page:bot_ai",
            training::FormatLocalizedText(&localizer_, context_.locale,
                                          kSprayMenuPageBotAiBindingKey, args, level));
        Add("stop", Text("training.menu.stopCurrent"));
    }

    // The current mode is marked and cannot be chosen again.
    void Modes() {
        page_.title = Text(kMenuModesTitleText.key);
        // Rows are compared by name with the row the lookup returns for `currentMode`, not by the
        // id itself.
        const std::string_view current = FindSprayModeById(context_.currentMode).name;
        for (const SprayModeDefinition& row : SprayModeTable()) {
            const bool is_current = row.name == current;
            // The id uses the table's untranslated name, for example "mode:normal", whatever label
            // the locale shows.
            std::string id = "mode:";
            id.append(row.name);
            Add(std::move(id), Current(ModeLabel(row.id), is_current), !is_current);
        }
        Back();
    }

    // Without maps the page holds the back item alone.
    void Maps() {
        page_.title = Text(kMenuMapsTitleText.key);
        for (const std::string& name : context_.mapNames) {
            // Map names are shown as they are, without translation. Unlike a mode, the current map
            // is marked but stays selectable, because `enabled` keeps its default of true.
            Add("map:" + name, Current(name, name == context_.currentMap));
        }
        Back();
    }

    void BotAi() {
        page_.title = Text(kMenuBotAiTitleText.key);
        // Builds the ids "ai:0" to "ai:3". A `botAiLevel` outside that range, say 5, matches no
        // row, so no level is marked as current.
        for (std::int64_t level = 0; level < 4; ++level) {
            Add("ai:" + std::to_string(level),
                Current(Text(SprayBotAiLevelText(level).key), level == context_.botAiLevel));
        }
        Back();
    }

    // Shown only when no training menu registry builds the module switch.
    void Modules() {
        page_.title = Text("training.menu.switch.title");
        // The item is always marked as current and disabled, so it tells the player which module
        // runs without offering a choice.
        Add("current_module",
            Current(training::TrainingModuleTitle(kSprayMenuPageModuleKey, context_.locale,
                                                  localizer_, {}),
                    true),
            false);
        Back();
    }

    // Hands the same page to the shared loadout builder, which supplies both the result and the
    // error text. Nothing is cleaned up here on failure; the caller empties the page.
    bool Loadout(training::PlayerLoadoutMenuPage which, std::string& error) {
        return training::BuildPlayerLoadoutMenu(which, context_.loadout, context_.locale,
                                                localizer_, page_, error);
    }

  private:
    std::string Text(std::string_view key) { return localizer_.Translate(context_.locale, key); }
    std::string ModeLabel(SprayMode mode) { return Text(SprayModeLabelText(mode).key); }
    std::string Current(std::string_view label, bool is_current) {
        return AppendSprayCurrentSuffix(label, is_current, localizer_, context_.locale);
    }
    void Add(std::string id, std::string label, bool enabled = true) {
        page_.items.push_back(ui::MenuItem{std::move(id), std::move(label), enabled});
    }
    void Back() { training::AppendBackMenuItem(page_, localizer_, context_.locale); }

    const SprayMenuContext& context_;
    i18n::Localizer& localizer_;
    ui::MenuPage& page_;
};

// Also called from the catch handler of BuildSprayMenuPage, so it must not throw. Clearing the
// three members only drops content and needs no allocation.
void ClearSprayMenuPage(ui::MenuPage& page) noexcept {
    page.title.clear();
    page.items.clear();
    page.footer.clear();
}

// Translates this menu's loadout pages into the shared builder's own enum. An empty result means
// the page is not a loadout page and is left to the switch in BuildSprayMenuPage; values outside
// the enum also end up there.
std::optional<training::PlayerLoadoutMenuPage> SprayLoadoutPageOf(
    SprayControlMenuPage page) noexcept {
    switch (page) {
        case SprayControlMenuPage::kLoadout:
            return training::PlayerLoadoutMenuPage::kOverview;
        case SprayControlMenuPage::kLoadoutPrimary:
            return training::PlayerLoadoutMenuPage::kPrimary;
        case SprayControlMenuPage::kLoadoutSecondary:
            return training::PlayerLoadoutMenuPage::kSecondary;
        case SprayControlMenuPage::kLoadoutKnife:
            return training::PlayerLoadoutMenuPage::kKnife;
        default:
            return std::nullopt;
    }
}

}  // namespace

// A label that is not current is returned as a plain copy with no lookup. Otherwise the label
// becomes the argument of a localized pattern, so each locale decides where the mark stands.
std::string AppendSprayCurrentSuffix(std::string_view label, bool isCurrent,
                                     i18n::Localizer& localizer, std::string_view locale) {
    if (!isCurrent) {
        return std::string(label);
    }
    const std::array<std::string_view, 1> args = {label};
    return training::FormatLocalizedText(&localizer, locale, kSprayMenuPageCurrentSuffixKey, args,
                                         label);
}

bool BuildSprayMenuPage(SprayControlMenuPage page, const SprayMenuContext& context,
                        i18n::Localizer& localizer, ui::MenuPage& out,
                        std::string& error) noexcept {
    // Both outputs are reset before anything else, so a reused page cannot keep items of an
    // earlier build and an old error does not survive a success.
    ClearSprayMenuPage(out);
    error.clear();
    try {
        SprayPageWriter writer(context, localizer, out);
        // Loadout pages are built here and then pass through the default branch of the switch
        // below. When the builder fails, its error text is kept and whatever it had already
        // written is thrown away.
        if (const auto loadout = SprayLoadoutPageOf(page)) {
            if (!writer.Loadout(*loadout, error)) {
                ClearSprayMenuPage(out);
                return false;
            }
        }
        switch (page) {
            case SprayControlMenuPage::kMain:
                writer.Main();
                break;
            case SprayControlMenuPage::kModules:
                writer.Modules();
                break;
            case SprayControlMenuPage::kMaps:
                writer.Maps();
                break;
            case SprayControlMenuPage::kBotAi:
                writer.BotAi();
                break;
            case SprayControlMenuPage::kModes:
                writer.Modes();
                break;
            default:
                break;  // the loadout pages, built above, and values above 8
        }
        // Catches a page value that neither step above handles: 9 gives no loadout page and hits
        // the default branch, so no item exists and the call fails with this text.
        if (out.items.empty()) {
            runtime::AssignErrorView(error, kSprayMenuPageNoItemsText);
            return false;
        }
        // Set last, so only a page that has items carries the footer. It stays inside the try
        // block because assigning a string can allocate.
        out.footer.assign(training::kTrainingMenuFooter);
        return true;
    } catch (...) {
        // The function is noexcept, so an exception leaving it would end the process. A half-built
        // page is emptied instead, and the same text is reported whatever was thrown.
        ClearSprayMenuPage(out);
        runtime::AssignErrorView(error, kSprayMenuPageAllocationText);
        return false;
    }
}

}  // namespace vorelix::spray
