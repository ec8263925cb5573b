#pragma once
// The weapon catalogue: the one list of the weapons a training player may carry, with the
// ammunition each is given, the cosmetic knives that replace the default knife's model, which
// primaries each training module admits, and, apart from it, the maximum movement speed of a
// weapon class. Constant data and pure look-ups: any thread may call them.
//
// Module and class names are compared whole, ignoring ASCII case only (A-Z folded to a-z, every
// other byte exact): no trimming, no prefix match. The tables' order is visible: choice lists
// follow it and menus number their items by it. Callers also walk the primary and secondary
// tables themselves for clip and reserve, so the tables are public.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorelix::i18n {
class Localizer;
}

namespace vorelix::training {

// The kind of a weapon and its table; any other value names no table.
enum class WeaponSlot : std::int32_t { kPrimary = 0, kSecondary = 1, kKnife = 2 };

// One constant row; the texts view constant storage, so rows copy freely.
struct WeaponCatalogRow {
    std::string_view displayName;      // English, shown to players
    std::string_view className;        // the game's weapon class (designer) name
    std::int32_t clip = 0;             // loaded in the magazine when given
    std::int32_t reserve = 0;          // reserve ammunition given with it
    std::uint16_t itemDefinition = 0;  // a knife model's item definition index; 0 for none
    std::string_view localizationKey;  // the bundle key naming the row; empty for none

    friend constexpr bool operator==(const WeaponCatalogRow&, const WeaponCatalogRow&) = default;
};

// The class every knife is given as, and its model's item definition index: only an index
// above it asks the game for another model.
inline constexpr std::string_view kDefaultKnifeClass = "weapon_knife";
inline constexpr std::uint16_t kDefaultKnifeItemDefinition = 42;

inline constexpr std::array<WeaponCatalogRow, 24> kPrimaryWeaponRows = {{
    {"AK-47", "weapon_ak47", 30, 90, 0, ""},
    {"M4A4", "weapon_m4a1", 30, 90, 0, ""},  // the game's class of the M4A4
    {"M4A1-S", "weapon_m4a1_silencer", 20, 80, 0, ""},
    {"Galil AR", "weapon_galilar", 35, 90, 0, ""},
    {"FAMAS", "weapon_famas", 25, 90, 0, ""},
    {"AUG", "weapon_aug", 30, 90, 0, ""},
    {"SG 553", "weapon_sg556", 30, 90, 0, ""},
    {"AWP", "weapon_awp", 5, 30, 0, ""},
    {"SSG 08", "weapon_ssg08", 10, 90, 0, ""},
    {"G3SG1", "weapon_g3sg1", 20, 90, 0, ""},
    {"SCAR-20", "weapon_scar20", 20, 90, 0, ""},
    {"UMP-45", "weapon_ump45", 25, 100, 0, ""},
    {"MAC-10", "weapon_mac10", 30, 100, 0, ""},
    {"MP9", "weapon_mp9", 30, 120, 0, ""},
    {"MP7", "weapon_mp7", 30, 120, 0, ""},
    {"MP5-SD", "weapon_mp5sd", 30, 120, 0, ""},
    {"P90", "weapon_p90", 50, 100, 0, ""},
    {"PP-Bizon", "weapon_bizon", 64, 120, 0, ""},
    {"XM1014", "weapon_xm1014", 7, 32, 0, ""},
    {"MAG-7", "weapon_mag7", 5, 32, 0, ""},
    {"Nova", "weapon_nova", 8, 32, 0, ""},
    {"Sawed-Off", "weapon_sawedoff", 7, 32, 0, ""},
    {"Negev", "weapon_negev", 150, 300, 0, ""},
    {"M249", "weapon_m249", 100, 200, 0, ""},
}};

inline constexpr std::array<WeaponCatalogRow, 10> kSecondaryWeaponRows = {{
    {"Desert Eagle", "weapon_deagle", 7, 35, 0, ""},
    {"USP-S", "weapon_usp_silencer", 12, 24, 0, ""},
    {"Glock-18", "weapon_glock", 20, 120, 0, ""},
    {"P250", "weapon_p250", 13, 26, 0, ""},
    {"Five-SeveN", "weapon_fiveseven", 20, 100, 0, ""},
    {"Tec-9", "weapon_tec9", 18, 90, 0, ""},
    {"Dual Berettas", "weapon_elite", 30, 120, 0, ""},
    {"R8 Revolver", "weapon_revolver", 8, 8, 0, ""},
    {"P2000", "weapon_hkp2000", 13, 52, 0, ""},
    {"CZ75-Auto", "weapon_cz75a", 12, 12, 0, ""},
}};

// The indices are the game's own knife models; the display names are the English fallback of
// the keys.
inline constexpr std::array<WeaponCatalogRow, 21> kKnifeWeaponRows = {{
    {"Default Knife", "weapon_knife", 0, 0, 42, "common.playerLoadout.knife.default"},
    {"Butterfly Knife", "weapon_knife_butterfly", 0, 0, 515,
     "common.playerLoadout.knife.butterfly"},
    {"Karambit", "weapon_knife_karambit", 0, 0, 507, "common.playerLoadout.knife.karambit"},
    {"M9 Bayonet", "weapon_knife_m9_bayonet", 0, 0, 508, "common.playerLoadout.knife.m9"},
    {"Bayonet", "weapon_bayonet", 0, 0, 500, "common.playerLoadout.knife.bayonet"},
    {"Talon Knife", "weapon_knife_widowmaker", 0, 0, 523, "common.playerLoadout.knife.talon"},
    {"Skeleton Knife", "weapon_knife_skeleton", 0, 0, 525, "common.playerLoadout.knife.skeleton"},
    {"Kukri Knife", "weapon_knife_kukri", 0, 0, 526, "common.playerLoadout.knife.kukri"},
    {"Stiletto Knife", "weapon_knife_stiletto", 0, 0, 522, "common.playerLoadout.knife.stiletto"},
    {"Ursus Knife", "weapon_knife_ursus", 0, 0, 519, "common.playerLoadout.knife.ursus"},
    {"Classic Knife", "weapon_knife_css", 0, 0, 503, "common.playerLoadout.knife.classic"},
    {"Flip Knife", "weapon_knife_flip", 0, 0, 505, "common.playerLoadout.knife.flip"},
    {"Huntsman Knife", "weapon_knife_tactical", 0, 0, 509, "common.playerLoadout.knife.huntsman"},
    {"Falchion Knife", "weapon_knife_falchion", 0, 0, 512, "common.playerLoadout.knife.falchion"},
    {"Bowie Knife", "weapon_knife_survival_bowie", 0, 0, 514, "common.playerLoadout.knife.bowie"},
    {"Shadow Daggers", "weapon_knife_push", 0, 0, 516, "common.playerLoadout.knife.daggers"},
    {"Nomad Knife", "weapon_knife_outdoor", 0, 0, 521, "common.playerLoadout.knife.nomad"},
    {"Paracord Knife", "weapon_knife_cord", 0, 0, 517, "common.playerLoadout.knife.paracord"},
    {"Survival Knife", "weapon_knife_canis", 0, 0, 518, "common.playerLoadout.knife.survival"},
    {"Navaja Knife", "weapon_knife_gypsy_jackknife", 0, 0, 520,
     "common.playerLoadout.knife.navaja"},
    {"Gut Knife", "weapon_knife_gut", 0, 0, 506, "common.playerLoadout.knife.gut"},
}};

// The module filter of primaries: a listed module admits only its classes; any other module
// name, the empty one included, admits every primary row.
struct WeaponModuleFilter {
    std::string_view moduleName;
    std::span<const std::string_view> primaryClasses;
};

inline constexpr std::array<std::string_view, 2> kSniperPrimaryClasses = {"weapon_awp",
                                                                          "weapon_ssg08"};
inline constexpr std::array<std::string_view, 14> kSprayPrimaryClasses = {
    "weapon_ak47", "weapon_m4a1",  "weapon_m4a1_silencer", "weapon_galilar", "weapon_famas",
    "weapon_aug",  "weapon_sg556", "weapon_ump45",         "weapon_mac10",   "weapon_mp9",
    "weapon_mp7",  "weapon_mp5sd", "weapon_p90",           "weapon_bizon",
};
inline constexpr std::array<WeaponModuleFilter, 2> kWeaponModuleFilters = {{
    {"SniperTraining", kSniperPrimaryClasses},
    {"SprayControl", kSprayPrimaryClasses},
}};

// The modules that have no secondary slot.
inline constexpr std::array<std::string_view, 2> kModulesWithoutSecondary = {"SniperTraining",
                                                                             "SprayControl"};

struct WeaponSpeedRow {
    std::string_view className;
    float maxSpeed = 0.0F;
};

// The speed of a class the table lacks, and of the empty name.
inline constexpr float kDefaultWeaponMaxSpeed = 210.0F;

// Apart from the catalogue: it has no row for weapon_cz75a, nor for 15 of the 21 knife classes.
inline constexpr std::array<WeaponSpeedRow, 39> kWeaponSpeedRows = {{
    {"weapon_ak47", 215.0F},
    {"weapon_aug", 220.0F},
    {"weapon_awp", 200.0F},
    {"weapon_bizon", 240.0F},
    {"weapon_deagle", 230.0F},
    {"weapon_elite", 240.0F},
    {"weapon_famas", 220.0F},
    {"weapon_fiveseven", 240.0F},
    {"weapon_g3sg1", 215.0F},
    {"weapon_galilar", 215.0F},
    {"weapon_glock", 240.0F},
    {"weapon_hkp2000", 240.0F},
    {"weapon_knife", 250.0F},
    {"weapon_knife_butterfly", 250.0F},
    {"weapon_knife_css", 250.0F},
    {"weapon_knife_karambit", 250.0F},
    {"weapon_knife_m9_bayonet", 250.0F},
    {"weapon_knife_tactical", 250.0F},
    {"weapon_m249", 195.0F},
    {"weapon_m4a1", 225.0F},
    {"weapon_m4a1_silencer", 225.0F},
    {"weapon_mac10", 240.0F},
    {"weapon_mag7", 225.0F},
    {"weapon_mp5sd", 235.0F},
    {"weapon_mp7", 220.0F},
    {"weapon_mp9", 240.0F},
    {"weapon_negev", 195.0F},
    {"weapon_nova", 220.0F},
    {"weapon_p250", 240.0F},
    {"weapon_p90", 230.0F},
    {"weapon_revolver", 230.0F},
    {"weapon_sawedoff", 210.0F},
    {"weapon_scar20", 215.0F},
    {"weapon_sg556", 210.0F},
    {"weapon_ssg08", 230.0F},
    {"weapon_tec9", 240.0F},
    {"weapon_ump45", 230.0F},
    {"weapon_usp_silencer", 240.0F},
    {"weapon_xm1014", 215.0F},
}};

static_assert(kPrimaryWeaponRows.size() == 24 && kSecondaryWeaponRows.size() == 10 &&
              kKnifeWeaponRows.size() == 21 && kWeaponSpeedRows.size() == 39);

class WeaponCatalog {
  public:
    // Whole-name equality ignoring ASCII case only.
    static bool NamesEqual(std::string_view a, std::string_view b) noexcept;

    // The slot's table; empty for a value outside 0..2.
    static std::span<const WeaponCatalogRow> Table(WeaponSlot slot) noexcept;

    // False only for the secondary slot of a module without one; slots outside 0..2 included.
    static bool SlotAvailable(std::string_view module_name, WeaponSlot slot) noexcept;
    // The module filter applied to the row's class name.
    static bool IsPrimaryAllowed(std::string_view module_name,
                                 const WeaponCatalogRow& row) noexcept;
    // The class may be chosen for the slot in the module: the slot exists there and the slot's
    // table has the class (a primary only when the module's filter admits it).
    static bool IsAllowed(std::string_view module_name, WeaponSlot slot,
                          std::string_view class_name) noexcept;
    // weapon_awp for SniperTraining, weapon_ak47 for every other module.
    static std::string_view DefaultPrimary(std::string_view module_name) noexcept;
    // The rows a player may choose for the slot, in table order; empty for a slot the module
    // lacks or outside 0..2. Never fails: `error` is only cleared. Only std::bad_alloc escapes.
    static bool ListChoices(std::string_view module_name, WeaponSlot slot,
                            std::vector<WeaponCatalogRow>& rows, std::string& error);
    // The first row of the slot's table (of `rows`) with that class name.
    static std::optional<WeaponCatalogRow> FindRow(WeaponSlot slot,
                                                   std::string_view class_name) noexcept;
    static std::optional<WeaponCatalogRow> FindRowIn(std::span<const WeaponCatalogRow> rows,
                                                     std::string_view class_name) noexcept;
    // The display name when the row has no key; else the key's translation for the locale
    // unless that is empty or the key itself, when it is the display name again. Only
    // std::bad_alloc escapes.
    static std::string RowLabel(const WeaponCatalogRow& row, std::string_view locale,
                                i18n::Localizer& localizer);
};

// The class's maximum movement speed; 210 for the empty name and a class the table lacks.
float WeaponMaxSpeed(std::string_view class_name) noexcept;

}  // namespace vorelix::training
