#pragma once
// PreAimBotWeaponTable: the weapons of the Prefire `botWeapon` setting, rows 1 to 18 (display
// name and weapon class); 0 asks for a random row. Constant data.

#include <array>
#include <cstdint>
#include <string_view>

namespace vorelix::preaim {

struct PreAimBotWeapon {
    std::string_view name;
    std::string_view weaponClass;
};

struct PreAimBotWeaponTable {
    static constexpr std::int64_t kRandom = 0;
    static constexpr std::int64_t kRowCount = 18;

    static constexpr std::array<PreAimBotWeapon, kRowCount> kRows = {{
        {"UMP-45", "weapon_ump45"},
        {"AK-47", "weapon_ak47"},
        {"SSG 08", "weapon_ssg08"},
        {"AWP", "weapon_awp"},
        {"AUG", "weapon_aug"},
        {"FAMAS", "weapon_famas"},
        {"Galil AR", "weapon_galilar"},
        {"M4A4", "weapon_m4a1"},
        {"M4A1-S", "weapon_m4a1_silencer"},
        {"SG 553", "weapon_sg556"},
        {"MAC-10", "weapon_mac10"},
        {"MP5-SD", "weapon_mp5sd"},
        {"MP7", "weapon_mp7"},
        {"MP9", "weapon_mp9"},
        {"P90", "weapon_p90"},
        {"PP-Bizon", "weapon_bizon"},
        {"G3SG1", "weapon_g3sg1"},
        {"SCAR-20", "weapon_scar20"},
    }};

    // Row `value` (1..18); null for 0 and anything outside.
    static constexpr const PreAimBotWeapon* Row(std::int64_t value) noexcept {
        return value >= 1 && value <= kRowCount ? &kRows[static_cast<std::size_t>(value - 1)]
                                                : nullptr;
    }
};

}  // namespace vorelix::preaim
