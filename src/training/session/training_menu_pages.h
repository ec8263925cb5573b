#pragma once
// The pieces every training menu shares (module titles, the back item and its label, the
// marking of the current item, weapon choice items) and the player loadout pages: the overview
// of the primary, secondary and knife, and one choice page per slot. Builders fill a
// ui::MenuPage only; the caller opens it and turns a selected "primary:<n>" (likewise
// "secondary:" and "knife:") into row n of the list it passed in the state.
//
// Texts come from the localizer in the caller's locale. A key no bundle holds shows as the key
// itself, except the module titles and the back label, which fall back to the English texts
// below. Game thread only. The helpers throw only std::bad_alloc; the builder never throws.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"
#include "training/loadout/weapon_catalog.h"
#include "ui/menu_page.h"

namespace vorelix::training {

// The footer of every page the training menus build.
inline constexpr std::string_view kTrainingMenuFooter = "Move: F/R | Use: E | Close: TAB";
inline constexpr std::string_view kBackMenuItemId = "back";
// The back label when the bundles lack "common.menu.backWithShortcut".
inline constexpr std::string_view kBackWithShortcutFallback = "Back [Ctrl]";

// The title of a training module: for Nades, PreAim, SprayControl and SniperTraining (matched
// ignoring ASCII case) the bundle's title, else its English fallback ("Utility training",
// "Prefire training", "Recoil training", "Sniper training"); for any other key `fallback`, or
// the key itself when `fallback` is empty, untranslated.
std::string TrainingModuleTitle(std::string_view module_key, std::string_view locale,
                                i18n::Localizer& localizer, std::string_view fallback);

// The bundle's "common.menu.backWithShortcut", else kBackWithShortcutFallback.
std::string BackWithShortcutLabel(i18n::Localizer& localizer, std::string_view locale);
// Appends the enabled item "back" with that label.
void AppendBackMenuItem(ui::MenuPage& page, i18n::Localizer& localizer, std::string_view locale);

// `label` marked by the bundle's "common.menu.currentSuffix" pattern when `is_current`, else
// `label` unchanged.
std::string AppendCurrentMenuSuffix(i18n::Localizer& localizer, std::string_view locale,
                                    std::string_view label, bool is_current);

// The label of the first row of `rows` whose class is `class_name` byte for byte, else
// `class_name` itself.
std::string WeaponChoiceLabel(i18n::Localizer& localizer, std::string_view locale,
                              std::span<const WeaponCatalogRow> rows, std::string_view class_name);
// Appends one enabled item per row, in order: id `id_prefix` followed by the row's position in
// decimal, label the row's label, marked when its class is `current_class` byte for byte.
void AppendWeaponChoiceItems(ui::MenuPage& page, i18n::Localizer& localizer,
                             std::string_view locale, std::span<const WeaponCatalogRow> rows,
                             std::string_view id_prefix, std::string_view current_class);

// Which loadout page to build; any other value builds a page with no items.
enum class PlayerLoadoutMenuPage : std::uint8_t {
    kOverview = 0,
    kPrimary = 1,
    kSecondary = 2,
    kKnife = 3,
};

// What the loadout pages show, as a rule from the loadout service's resolved choices and the
// catalogue's choice lists of the module. A slot with no choices (the secondary of Sniper and
// Spray) gets no overview item.
struct PlayerLoadoutMenuState {
    std::string primaryClass;
    std::string secondaryClass;  // empty when none
    std::string knifeClass;
    std::vector<WeaponCatalogRow> primaryChoices;
    std::vector<WeaponCatalogRow> secondaryChoices;
    std::vector<WeaponCatalogRow> knifeChoices;
};

// The overview ("page:primary", "page:secondary", "page:knife", each "<Slot>: [<choice>]") or a
// slot's choice page ("primary:0".. and so on), then "back". False with "Training player
// loadout menu page has no items." when the page value builds nothing, and with an allocation
// sentence when memory runs out; the page is then empty.
bool BuildPlayerLoadoutMenu(PlayerLoadoutMenuPage which, const PlayerLoadoutMenuState& state,
                            std::string_view locale, i18n::Localizer& localizer, ui::MenuPage& page,
                            std::string& error) noexcept;

}  // namespace vorelix::training
