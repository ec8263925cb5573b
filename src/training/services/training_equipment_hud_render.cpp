// The equipment panel's drawing: its texts, the three weapon grids, the current weapons, the
// tabs and the feedback line, each write through the panel's write cache.

#include <array>
#include <charconv>
#include <utility>

#include "i18n/localizer.h"
#include "runtime/assign_error.h"
#include "training/services/training_equipment_hud.h"

namespace vorelix::training {
namespace {

// RenderTab gives this sentence both for a panel that is not open and for one that is not
// prepared; the write helpers use the closed sentence below.
constexpr std::string_view kEquipmentHudNotPrepared = "Equipment HUD is not prepared.";
constexpr std::string_view kEquipmentHudClosed = "Equipment HUD is closed.";
constexpr std::string_view kEquipmentNoneKey = "training.equipment.none";

struct EquipmentTextPanel {
    std::string_view panel;
    std::string_view key;
};

// The fixed texts, in drawing order; the description follows them.
constexpr std::array<EquipmentTextPanel, 14> kEquipmentTextPanels = {{
    {"EquipmentTitle", "training.equipment.title"},
    {"EquipmentWeaponsTabLabel", "training.equipment.weapons"},
    {"EquipmentKnivesTabLabel", "training.equipment.knives"},
    {"EquipmentCategoryPistols", "training.equipment.pistols"},
    {"EquipmentCategorySmgs", "training.equipment.smgs"},
    {"EquipmentCategoryRifles", "training.equipment.rifles"},
    {"EquipmentCategorySnipers", "training.equipment.snipers"},
    {"EquipmentCategoryHeavy", "training.equipment.heavy"},
    {"EquipmentLoadoutTitle", "training.equipment.currentLoadout"},
    {"EquipmentPrimaryLabel", "training.equipment.primary"},
    {"EquipmentSecondaryLabel", "training.equipment.secondary"},
    {"EquipmentKnifeLabel", "training.equipment.knife"},
    {"EquipmentHelp", "training.equipment.help"},
    {"EquipmentCloseLabel", "training.equipment.close"},
}};

// The description's key: the restricted modules say what they admit.
std::string_view EquipmentDescriptionKey(std::string_view module) noexcept {
    // The match is exact and case-sensitive, so any other module name, an empty one included, gets
    // the general description.
    if (module == "SprayControl") {
        return "training.equipment.restrictionSpray";
    }
    if (module == "SniperTraining") {
        return "training.equipment.restrictionSniper";
    }
    return "training.equipment.description";
}

// `prefix` followed by `index` in decimal.
std::string& IndexedPanelId(std::string& id, std::string_view prefix, std::size_t index) {
    // A 64-bit index has at most 20 decimal digits, so the conversion always fits and its error
    // code need not be looked at.
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), index);
    // Replaces whatever id held, so one string can serve a whole loop: prefix
    // "EquipmentPrimaryName" and index 3 give "EquipmentPrimaryName3". The returned reference is
    // id itself and changes with the next call.
    id.assign(prefix);
    id.append(digits, written.ptr);
    return id;
}

// An empty allowed list admits nothing, which makes the whole grid unavailable.
bool AllowsClass(std::span<const WeaponCatalogRow> allowed,
                 std::string_view weapon_class) noexcept {
    for (const WeaponCatalogRow& row : allowed) {
        if (row.className == weapon_class) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Searches the whole table it is given, not the allowed list, so a current weapon the module does
// not admit still shows its name here although its grid button is not selected. A class found in
// no row gives the translated "none" text.
std::string EquipmentValueLabel(std::span<const WeaponCatalogRow> table,
                                std::string_view weapon_class, std::string_view locale,
                                i18n::Localizer& localizer) {
    for (const WeaponCatalogRow& row : table) {
        if (row.className == weapon_class) {
            return WeaponCatalog::RowLabel(row, locale, localizer);
        }
    }
    return localizer.Translate(locale, kEquipmentNoneKey);
}

// Draws in a fixed order and stops at the first write that fails, leaving that write's error in
// place; what was written before it stays on the panel. A true result means every text and class
// was accepted.
bool TrainingEquipmentHud::RenderTab(const TrainingEquipmentView& view, std::string& error) {
    error.clear();
    if (!open_ || !IsPrepared()) {
        runtime::AssignErrorView(error, kEquipmentHudNotPrepared);
        return false;
    }
    // Taken once and kept for the whole draw, so all texts come out in one language and the views
    // handed to the helpers stay valid.
    const std::string locale = Locale();
    for (const EquipmentTextPanel& text : kEquipmentTextPanels) {
        if (!WriteText(text.panel, Translate(locale, text.key), error)) {
            return false;
        }
    }
    if (!WriteText("EquipmentDescription",
                   Translate(locale, EquipmentDescriptionKey(panel_.moduleName)), error)) {
        return false;
    }
    // An unset secondary becomes an empty class name, so the grid and the value label below need
    // no separate case for it. The view points into the caller's data and must not outlive it.
    const std::string_view secondary =
        view.secondary ? std::string_view(*view.secondary) : std::string_view{};
    // Each grid gets the full table along with the allowed rows, because button ids follow a
    // weapon's place in the full table; numbering only the allowed rows would shift the ids from
    // module to module.
    if (!RenderWeaponGrid(kPrimaryWeaponRows, view.primaries, kEquipmentPrimaryPrefix,
                          "EquipmentPrimaryName", view.primary, locale, error) ||
        !RenderWeaponGrid(kSecondaryWeaponRows, view.secondaries, kEquipmentSecondaryPrefix,
                          "EquipmentSecondaryName", secondary, locale, error) ||
        !RenderWeaponGrid(kKnifeWeaponRows, view.knives, kEquipmentKnifePrefix,
                          "EquipmentKnifeName", view.knife, locale, error)) {
        return false;
    }
    if (!WriteText("EquipmentPrimaryValue",
                   EquipmentValueLabel(kPrimaryWeaponRows, view.primary, locale, *localizer_),
                   error) ||
        !WriteText("EquipmentSecondaryValue",
                   EquipmentValueLabel(kSecondaryWeaponRows, secondary, locale, *localizer_),
                   error) ||
        !WriteText("EquipmentKnifeValue",
                   EquipmentValueLabel(kKnifeWeaponRows, view.knife, locale, *localizer_), error)) {
        return false;
    }
    // One flag drives all four classes, so exactly one tab is selected and only the other grid is
    // hidden. With knives true, the knives tab is selected, the weapons grid is hidden and the
    // knives grid is shown.
    const bool knives = panel_.knivesTab;
    return WriteClass(kEquipmentWeaponsTabClick, "Selected", !knives, error) &&
           WriteClass(kEquipmentKnivesTabClick, "Selected", knives, error) &&
           WriteClass("EquipmentWeaponsGrid", "Hidden", knives, error) &&
           WriteClass("EquipmentKnivesGrid", "Hidden", !knives, error);
}

// Row i of the table owns the panels name_prefix + i and button_prefix + i, so the layout's
// numbering has to match the table's order.
bool TrainingEquipmentHud::RenderWeaponGrid(std::span<const WeaponCatalogRow> table,
                                            std::span<const WeaponCatalogRow> allowed,
                                            std::string_view button_prefix,
                                            std::string_view name_prefix,
                                            std::string_view current_class, std::string_view locale,
                                            std::string& error) {
    std::string id;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const WeaponCatalogRow& row = table[i];
        const bool available = AllowsClass(allowed, row.className);
        if (!WriteText(IndexedPanelId(id, name_prefix, i),
                       WeaponCatalog::RowLabel(row, locale, *localizer_), error)) {
            return false;
        }
        // The name is already written, so the buffer is reused for the button's id, which both
        // class writes below share.
        IndexedPanelId(id, button_prefix, i);
        // Both classes are written on every draw, on or off, so a mark from an earlier draw is
        // taken away. A current weapon outside the allowed rows gets Unavailable on and Selected
        // off.
        if (!WriteClass(id, "Unavailable", !available, error) ||
            !WriteClass(id, "Selected", available && row.className == current_class, error)) {
            return false;
        }
    }
    return true;
}

// The text goes first; if the class write then fails, the new text is already there with the
// earlier error state.
bool TrainingEquipmentHud::ShowFeedback(std::string_view text, bool error_class,
                                        std::string& error) noexcept {
    return WriteText("EquipmentFeedback", text, error) &&
           WriteClass("EquipmentFeedback", "Error", error_class, error);
}

// The open check sits in front of the cache, so a write to a closed panel is refused before it can
// reach the cache.
bool TrainingEquipmentHud::WriteText(std::string_view panel_id, std::string_view value,
                                     std::string& error) noexcept {
    if (!open_) {
        runtime::AssignErrorView(error, kEquipmentHudClosed);
        return false;
    }
    return panel_.writeCache.WriteText(panel_id, value, error);
}

bool TrainingEquipmentHud::WriteClass(std::string_view panel_id, std::string_view class_name,
                                      bool on, std::string& error) noexcept {
    if (!open_) {
        runtime::AssignErrorView(error, kEquipmentHudClosed);
        return false;
    }
    return panel_.writeCache.WriteClass(panel_id, class_name, on, error);
}

}  // namespace vorelix::training
