/*
 * Fills the player loadout pages and supplies the label and item helpers that training menus have
 * in common. BuildPlayerLoadoutMenu is the entry point for the loadout: it picks the overview or
 * one slot's page, and both read the slot table, which ties a slot's ids, text keys and state
 * members together. The overview's bracketed choice and the marked row on a choice page come from
 * the same state, so they agree when built from the same values. An allocation failure in a helper
 * travels up to the entry point, which empties the page and reports it.
 */
#include "training/session/training_menu_pages.h"
#include "runtime/text_trim.h"

#include <array>
#include <new>

#include "runtime/assign_error.h"

namespace vorelix::training {
namespace {

struct ModuleTitleRow {
    std::string_view moduleKey;
    std::string_view localizationKey;
    std::string_view englishFallback;
};

// The module key and the text key need not resemble each other: "PreAim" maps to
// "training.module.prefire", so the text key cannot be derived from the module's name. Change the
// array size together with the rows: too small does not compile, and too large leaves a row with
// an empty key.
constexpr std::array<ModuleTitleRow, 4> kModuleTitles = {{
    {"Nades", "training.module.nades", "Utility training"},
    {"PreAim", "training.module.prefire", "Prefire training"},
    {"SprayControl", "training.module.spray", "Recoil training"},
    {"SniperTraining", "training.module.sniper", "Sniper training"},
}};

// The translation, unless the bundles lack the key (Translate then answers the key itself).
std::string TranslateOr(i18n::Localizer& localizer, std::string_view locale, std::string_view key,
                        std::string_view fallback) {
    std::string text = localizer.Translate(locale, key);
    // An empty translation counts as missing too, so a title or back label does not turn out blank
    // because of an empty bundle entry.
    if (text.empty() || text == key) {
        text.assign(fallback);
    }
    return text;
}

// The last two fields are pointers to members, so one piece of code serves every slot: for the
// "page:primary" row, state.*slot.choices reads primaryChoices and state.*slot.currentClass reads
// primaryClass.
struct SlotPage {
    std::string_view overviewId;
    std::string_view overviewKey;
    std::string_view titleKey;
    std::string_view choicePrefix;
    const std::string PlayerLoadoutMenuState::*currentClass;
    const std::vector<WeaponCatalogRow> PlayerLoadoutMenuState::*choices;
};

// Primary, secondary and knife, in the order the overview lists them.
constexpr std::array<SlotPage, 3> kSlotPages = {{
    {"page:primary", "common.playerLoadout.primary", "common.playerLoadout.primaryTitle",
     "primary:", &PlayerLoadoutMenuState::primaryClass, &PlayerLoadoutMenuState::primaryChoices},
    {"page:secondary", "common.playerLoadout.secondary", "common.playerLoadout.secondaryTitle",
     "secondary:", &PlayerLoadoutMenuState::secondaryClass,
     &PlayerLoadoutMenuState::secondaryChoices},
    {"page:knife", "common.playerLoadout.knife", "common.playerLoadout.knifeTitle",
     "knife:", &PlayerLoadoutMenuState::knifeClass, &PlayerLoadoutMenuState::knifeChoices},
}};

void BuildOverview(const PlayerLoadoutMenuState& state, std::string_view locale,
                   i18n::Localizer& localizer, ui::MenuPage& page) {
    page.title = localizer.Translate(locale, "common.playerLoadout.title");
    for (const SlotPage& slot : kSlotPages) {
        const std::vector<WeaponCatalogRow>& choices = state.*slot.choices;
        if (choices.empty()) {
            continue;
        }
        std::string label = localizer.Translate(locale, slot.overviewKey);
        label.append(": [");
        // With the slot text "Knife" and a row labelled "Bayonet" the item reads "Knife:
        // [Bayonet]". A class that is not among the choices shows as its raw class name, and an
        // empty class as "[]".
        label.append(WeaponChoiceLabel(localizer, locale, choices, state.*slot.currentClass));
        label.append("]");
        page.items.push_back({std::string(slot.overviewId), std::move(label), true});
    }
    // Added even if every slot was skipped, so an overview has at least this item and passes the
    // caller's check for an empty page.
    AppendBackMenuItem(page, localizer, locale);
}

// An empty choice list is not skipped here as it is in the overview: the page then holds only the
// back item and still counts as built.
void BuildChoicePage(const SlotPage& slot, const PlayerLoadoutMenuState& state,
                     std::string_view locale, i18n::Localizer& localizer, ui::MenuPage& page) {
    page.title = localizer.Translate(locale, slot.titleKey);
    AppendWeaponChoiceItems(page, localizer, locale, state.*slot.choices, slot.choicePrefix,
                            state.*slot.currentClass);
    AppendBackMenuItem(page, localizer, locale);
}

}  // namespace

std::string TrainingModuleTitle(std::string_view module_key, std::string_view locale,
                                i18n::Localizer& localizer, std::string_view fallback) {
    for (const ModuleTitleRow& row : kModuleTitles) {
        if (runtime::EqualsIgnoreCase(row.moduleKey, module_key)) {
            return TranslateOr(localizer, locale, row.localizationKey, row.englishFallback);
        }
    }
    // Reached only for keys outside the table; the localizer is not asked for them.
    return std::string(fallback.empty() ? module_key : fallback);
}

std::string BackWithShortcutLabel(i18n::Localizer& localizer, std::string_view locale) {
    return TranslateOr(localizer, locale, "common.menu.backWithShortcut",
                       kBackWithShortcutFallback);
}

void AppendBackMenuItem(ui::MenuPage& page, i18n::Localizer& localizer, std::string_view locale) {
    page.items.push_back(
        {std::string(kBackMenuItemId), BackWithShortcutLabel(localizer, locale), true});
}

std::string AppendCurrentMenuSuffix(i18n::Localizer& localizer, std::string_view locale,
                                    std::string_view label, bool is_current) {
    if (!is_current) {
        return std::string(label);
    }
    // The label is the pattern's only argument, so the translation decides where the marking
    // stands around it.
    const std::array<std::string_view, 1> args = {label};
    return localizer.Format(locale, "common.menu.currentSuffix", args);
}

std::string WeaponChoiceLabel(i18n::Localizer& localizer, std::string_view locale,
                              std::span<const WeaponCatalogRow> rows, std::string_view class_name) {
    // Compares class names with case, unlike the module keys above. If two rows share a class, the
    // first one gives the label here, whereas AppendWeaponChoiceItems marks both as current.
    for (const WeaponCatalogRow& row : rows) {
        if (row.className == class_name) {
            return WeaponCatalog::RowLabel(row, locale, localizer);
        }
    }
    return std::string(class_name);
}

void AppendWeaponChoiceItems(ui::MenuPage& page, i18n::Localizer& localizer,
                             std::string_view locale, std::span<const WeaponCatalogRow> rows,
                             std::string_view id_prefix, std::string_view current_class) {
    // Every row yields an item, with no filtering, so the number in the id is the zero-based row
    // index: prefix "primary:" and the third row give "primary:2". Skipping rows without keeping
    // their index would make a selection point at the wrong weapon.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string id(id_prefix);
        id.append(std::to_string(i));
        std::string label = AppendCurrentMenuSuffix(
            localizer, locale, WeaponCatalog::RowLabel(rows[i], locale, localizer),
            rows[i].className == current_class);
        page.items.push_back({std::move(id), std::move(label), true});
    }
}

bool BuildPlayerLoadoutMenu(PlayerLoadoutMenuPage which, const PlayerLoadoutMenuState& state,
                            std::string_view locale, i18n::Localizer& localizer, ui::MenuPage& page,
                            std::string& error) noexcept {
    page = ui::MenuPage{};
    error.clear();
    try {
        // There is no default case: a value outside the enum builds nothing and ends in the
        // empty-page check below.
        switch (which) {
            case PlayerLoadoutMenuPage::kOverview:
                BuildOverview(state, locale, localizer, page);
                break;
            case PlayerLoadoutMenuPage::kPrimary:
            case PlayerLoadoutMenuPage::kSecondary:
            case PlayerLoadoutMenuPage::kKnife:
                // The enum counts slots from 1 because 0 is the overview, so kPrimary (1) reads
                // table row 0 and kKnife (3) row 2. The enum and kSlotPages must keep the same
                // order.
                BuildChoicePage(kSlotPages[static_cast<std::size_t>(which) - 1], state, locale,
                                localizer, page);
                break;
        }
        // Both builders end by adding a back item, so only an unknown page value gets here with no
        // items.
        if (page.items.empty()) {
            page = ui::MenuPage{};
            runtime::AssignErrorView(error, "Training player loadout menu page has no items.");
            return false;
        }
        page.footer.assign(kTrainingMenuFooter);
        return true;
    } catch (const std::bad_alloc&) {
        // The exception can arrive with the title and some items already in place; resetting keeps
        // a half-built page from being shown.
        page = ui::MenuPage{};
        runtime::AssignErrorView(error, "Training player loadout menu allocation failed.");
        return false;
    }
}

}  // namespace vorelix::training
