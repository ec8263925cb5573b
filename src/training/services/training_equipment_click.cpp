/*
 * Decides whether a button text belongs to the equipment panel and turns a weapon button into its
 * catalogue row. ParseEquipmentClickId goes through the prefix tables, hands what follows a
 * matching prefix to CanonicalDecimal and checks the number against that table's row count.
 * IsEquipmentClickId accepts the fixed texts first and leaves the rest to that parser. No state is
 * kept between calls.
 */
#include "training/services/training_equipment_click.h"

#include <array>
#include <limits>
#include <span>

namespace vorelix::training {
namespace {

struct WeaponButtonTable {
    std::string_view prefix;
    EquipmentSlotKind kind;
    std::span<const WeaponCatalogRow> rows;
};

// Tried in this order.
constexpr std::array<WeaponButtonTable, 3> kWeaponButtons = {{
    {kEquipmentPrimaryPrefix, EquipmentSlotKind::kPrimary, kPrimaryWeaponRows},
    {kEquipmentSecondaryPrefix, EquipmentSlotKind::kSecondary, kSecondaryWeaponRows},
    {kEquipmentKnifePrefix, EquipmentSlotKind::kKnife, kKnifeWeaponRows},
}};

constexpr std::array<std::string_view, 5> kEquipmentModules = {"Nades", "PreAim", "SprayControl",
                                                               "SniperTraining", "DevSceneEditor"};

// `digits` as a canonical decimal number that fits in 64 bits.
std::optional<std::uint64_t> CanonicalDecimal(std::string_view digits) noexcept {
    // "0" passes but "00" and "07" do not, so two different texts cannot name the same row. A bare
    // prefix leaves no digits and is refused here too.
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) {
        return std::nullopt;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, because unsigned overflow would wrap to a small number
        // that could pass as a row index. With value 1844674407370955161 a digit 5 gives exactly
        // kMax, while a digit 6 lowers the limit to 1844674407370955160 and is refused.
        if (value > (kMax - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<EquipmentWeaponClick> ParseEquipmentClickId(std::string_view id) noexcept {
    for (const WeaponButtonTable& table : kWeaponButtons) {
        if (!id.starts_with(table.prefix)) {
            continue;
        }
        const std::optional<std::uint64_t> index = CanonicalDecimal(id.substr(table.prefix.size()));
        if (index && *index < table.rows.size()) {
            return EquipmentWeaponClick{table.kind, static_cast<std::size_t>(*index),
                                        table.rows[static_cast<std::size_t>(*index)]};
        }
    }
    return std::nullopt;
}

bool IsEquipmentClickId(std::string_view id) noexcept {
    return id == kEquipmentCloseClick || id == kEquipmentWeaponsTabClick ||
           id == kEquipmentKnivesTabClick || ParseEquipmentClickId(id).has_value();
}

bool IsEquipmentModule(std::string_view module) noexcept {
    for (const std::string_view name : kEquipmentModules) {
        if (module == name) {
            return true;
        }
    }
    return false;
}

}  // namespace vorelix::training
