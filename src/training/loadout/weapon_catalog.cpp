/*
 * Answers look-ups over the constant tables of the header: which rows a slot has, which a module
 * admits, what a row is called and how fast a class moves. Name comparisons go through NamesEqual,
 * so case is treated alike in tables, filters and module names. IsAllowed and ListChoices apply
 * the same two gates, SlotAvailable and then IsPrimaryAllowed for primaries, so a listed row is
 * also one that IsAllowed accepts. Nothing here keeps state, so calls need no order.
 */
#include "training/loadout/weapon_catalog.h"

#include <algorithm>

#include "i18n/localizer.h"
#include "runtime/text_trim.h"

namespace vorelix::training {
namespace {

bool IsModuleWithoutSecondary(std::string_view module_name) noexcept {
    return std::any_of(
        kModulesWithoutSecondary.begin(), kModulesWithoutSecondary.end(),
        [&](std::string_view name) { return WeaponCatalog::NamesEqual(name, module_name); });
}

}  // namespace

bool WeaponCatalog::NamesEqual(std::string_view a, std::string_view b) noexcept {
    return runtime::EqualsIgnoreCase(a, b);
}

std::span<const WeaponCatalogRow> WeaponCatalog::Table(WeaponSlot slot) noexcept {
    switch (slot) {
        case WeaponSlot::kPrimary:
            return kPrimaryWeaponRows;
        case WeaponSlot::kSecondary:
            return kSecondaryWeaponRows;
        case WeaponSlot::kKnife:
            return kKnifeWeaponRows;
    }
    // Reached only by a value cast from outside the enumerators; the empty span makes loops over
    // it run zero times.
    return {};
}

bool WeaponCatalog::SlotAvailable(std::string_view module_name, WeaponSlot slot) noexcept {
    return slot != WeaponSlot::kSecondary || !IsModuleWithoutSecondary(module_name);
}

bool WeaponCatalog::IsPrimaryAllowed(std::string_view module_name,
                                     const WeaponCatalogRow& row) noexcept {
    // The first filter with the module's name decides alone: SprayControl with weapon_awp ends in
    // false here, while an unlisted module falls through to true.
    for (const WeaponModuleFilter& filter : kWeaponModuleFilters) {
        if (NamesEqual(filter.moduleName, module_name)) {
            return std::any_of(
                filter.primaryClasses.begin(), filter.primaryClasses.end(),
                [&](std::string_view name) { return NamesEqual(name, row.className); });
        }
    }
    return true;
}

bool WeaponCatalog::IsAllowed(std::string_view module_name, WeaponSlot slot,
                              std::string_view class_name) noexcept {
    // Must precede the table look-up: weapon_deagle is in the secondary table whatever the module,
    // so SniperTraining would otherwise admit it.
    if (!SlotAvailable(module_name, slot)) {
        return false;
    }
    switch (slot) {
        case WeaponSlot::kSecondary:
        case WeaponSlot::kKnife:
            return FindRow(slot, class_name).has_value();
        case WeaponSlot::kPrimary: {
            const std::optional<WeaponCatalogRow> row = FindRow(slot, class_name);
            return row && IsPrimaryAllowed(module_name, *row);
        }
    }
    return false;
}

// Each default has to stay in its module's filter list, as weapon_awp and weapon_ak47 are now, or
// the fallback would be a class IsAllowed refuses.
std::string_view WeaponCatalog::DefaultPrimary(std::string_view module_name) noexcept {
    return NamesEqual(module_name, "SniperTraining") ? "weapon_awp" : "weapon_ak47";
}

bool WeaponCatalog::ListChoices(std::string_view module_name, WeaponSlot slot,
                                std::vector<WeaponCatalogRow>& rows, std::string& error) {
    // Cleared before the slot check, so the early return cannot leave rows from an earlier call.
    rows.clear();
    error.clear();
    if (!SlotAvailable(module_name, slot)) {
        return true;
    }
    for (const WeaponCatalogRow& row : Table(slot)) {
        if (slot != WeaponSlot::kPrimary || IsPrimaryAllowed(module_name, row)) {
            rows.push_back(row);
        }
    }
    return true;
}

std::optional<WeaponCatalogRow> WeaponCatalog::FindRow(WeaponSlot slot,
                                                       std::string_view class_name) noexcept {
    return FindRowIn(Table(slot), class_name);
}

std::optional<WeaponCatalogRow> WeaponCatalog::FindRowIn(std::span<const WeaponCatalogRow> rows,
                                                         std::string_view class_name) noexcept {
    for (const WeaponCatalogRow& row : rows) {
        if (NamesEqual(row.className, class_name)) {
            return row;
        }
    }
    return std::nullopt;
}

std::string WeaponCatalog::RowLabel(const WeaponCatalogRow& row, std::string_view locale,
                                    i18n::Localizer& localizer) {
    if (row.localizationKey.empty()) {
        return std::string(row.displayName);
    }
    std::string text = localizer.Translate(locale, row.localizationKey);
    // A result equal to the key counts as untranslated; without this test players would see the
    // raw key.
    if (text.empty() || text == row.localizationKey) {
        return std::string(row.displayName);
    }
    return text;
}

float WeaponMaxSpeed(std::string_view class_name) noexcept {
    if (class_name.empty()) {
        return kDefaultWeaponMaxSpeed;
    }
    // Whole names only: weapon_knife_push has no row and gets 210, not the 250 of weapon_knife.
    for (const WeaponSpeedRow& row : kWeaponSpeedRows) {
        if (WeaponCatalog::NamesEqual(row.className, class_name)) {
            return row.maxSpeed;
        }
    }
    return kDefaultWeaponMaxSpeed;
}

}  // namespace vorelix::training
