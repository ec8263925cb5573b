/*
 * Resolves loosely written grenade names to weapon classes and looks up the model, colour and
 * labels that belong to a class. Names are trimmed, lower-cased and passed through an alias table
 * first; the other tables are then searched by the exact class, so a raw name such as "Smoke" must
 * be normalized before a lookup. Every lookup has a fallback, so none of them reports an unknown
 * grenade. Lineup labels come from the item's translations, and cluster labels build on the short
 * label of the first item. The tables are constant and no state is shared.
 */
#include "nades/tools/grenade_catalogue.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "nades/tools/nades_lineup_data.h"
#include "runtime/text_trim.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kSmokeClass = "weapon_smokegrenade";
constexpr std::string_view kMolotovClass = "weapon_molotov";
constexpr std::string_view kIncendiaryClass = "weapon_incgrenade";
constexpr std::string_view kCatalogueWeaponPrefix = "weapon_";

struct GrenadeAlias {
    std::string_view name;
    std::string_view grenadeClass;
};

// Names are stored in lower case because the comparison is exact. A prefixed class without a row
// would still pass through unchanged, but an unprefixed name without a row turns into smoke.
constexpr auto kGrenadeAliases = std::to_array<GrenadeAlias>({
    {"weapon_smokegrenade", kSmokeClass},
    {"smoke", kSmokeClass},
    {"smokegrenade", kSmokeClass},
    {"weapon_flashbang", "weapon_flashbang"},
    {"flash", "weapon_flashbang"},
    {"flashbang", "weapon_flashbang"},
    {"weapon_hegrenade", "weapon_hegrenade"},
    {"weapon_grenade", "weapon_hegrenade"},
    {"he", "weapon_hegrenade"},
    {"hegrenade", "weapon_hegrenade"},
    {"grenade", "weapon_hegrenade"},
    {"weapon_decoy", "weapon_decoy"},
    {"decoy", "weapon_decoy"},
    {kMolotovClass, kMolotovClass},
    {"molotov", kMolotovClass},
    {kIncendiaryClass, kIncendiaryClass},
    {"incendiary", kIncendiaryClass},
    {"inc", kIncendiaryClass},
});

constexpr std::string_view kIncendiaryModel =
    "weapons/models/grenade/incendiary/weapon_incendiarygrenade.vmdl";

struct GrenadeModel {
    std::string_view grenadeClass;
    std::string_view model;
};

// Molotov and incendiary have no row here: both get kIncendiaryModel through the fallback of
// GetGrenadeWorldModel.
constexpr auto kGrenadeModels = std::to_array<GrenadeModel>({
    {kSmokeClass, "weapons/models/grenade/smokegrenade/weapon_smokegrenade.vmdl"},
    {"weapon_flashbang", "weapons/models/grenade/flashbang/weapon_flashbang.vmdl"},
    {"weapon_hegrenade", "weapons/models/grenade/hegrenade/weapon_hegrenade.vmdl"},
    {"weapon_decoy", "weapons/models/grenade/decoy/weapon_decoy.vmdl"},
});

struct GrenadeColor {
    std::string_view grenadeClass;
    GrenadeMarkerColor color;
};

constexpr auto kGrenadeColors = std::to_array<GrenadeColor>({
    {kSmokeClass, {0, 191, 255, 255}},
    {"weapon_flashbang", {144, 238, 144, 255}},
    {"weapon_hegrenade", {147, 112, 219, 255}},
    {"weapon_decoy", {218, 165, 32, 255}},
    {kMolotovClass, {255, 69, 0, 255}},
    {kIncendiaryClass, {255, 69, 0, 255}},
});
constexpr GrenadeMarkerColor kOtherGrenadeColor = {255, 255, 255, 255};

struct GrenadeShortLabel {
    std::string_view grenadeClass;
    std::string_view english;
    std::string_view chinese;
};

constexpr auto kGrenadeShortLabels = std::to_array<GrenadeShortLabel>({
    {kSmokeClass, "SMK", "烟"},
    {"weapon_flashbang", "FL", "闪"},
    {"weapon_hegrenade", "HE", "雷"},
    {"weapon_decoy", "DEC", "诱"},
    {kMolotovClass, "FIRE", "火"},
    {kIncendiaryClass, "FIRE", "火"},
});

constexpr bool IsCatalogueBlankByte(char c) noexcept {
    // The cast matters where char is signed: bytes of 0x80 and above would be negative, count as
    // blank, and make a Chinese name look empty.
    return static_cast<unsigned char>(c) <= 0x20;
}

// `text` without bytes of 0x20 and below at either end.
std::string_view TrimCatalogueBlanks(std::string_view text) noexcept {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsCatalogueBlankByte(text[begin])) {
        ++begin;
    }
    while (end > begin && IsCatalogueBlankByte(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// False for an empty text as well, since all_of holds for an empty range.
bool HasCatalogueVisibleByte(std::string_view text) noexcept {
    return !std::all_of(text.begin(), text.end(), IsCatalogueBlankByte);
}

// Only the first two letters count, so "zh", "zh-TW" and " ZH_cn" all qualify. The size test
// rejects shorter texts.
bool IsChineseLabelLocale(std::string_view locale) noexcept {
    const std::string_view trimmed = TrimCatalogueBlanks(locale);
    return trimmed.size() >= 2 && runtime::EqualsIgnoreCase(trimmed.substr(0, 2), "zh");
}

// The pointer leads into the table passed in, so it stays valid as long as that table; the tables
// used here last for the whole program.
template <typename Row, std::size_t N>
const Row* FindCatalogueRow(const std::array<Row, N>& rows,
                            std::string_view grenade_class) noexcept {
    const auto row = std::find_if(rows.begin(), rows.end(), [grenade_class](const Row& r) {
        return r.grenadeClass == grenade_class;
    });
    return row == rows.end() ? nullptr : &*row;
}

}  // namespace

// Expects a trimmed, lower-case name. "he" gives "weapon_hegrenade", an unlisted "weapon_x" is
// returned as it is, and anything else, the empty name included, gives smoke.
std::string CanonicalGrenadeClass(std::string folded_name) {
    for (const GrenadeAlias& alias : kGrenadeAliases) {
        if (alias.name == folded_name) {
            return std::string(alias.grenadeClass);
        }
    }
    if (folded_name.starts_with(kCatalogueWeaponPrefix)) {
        return folded_name;
    }
    return std::string(kSmokeClass);
}

std::string NormalizeGrenadeName(std::string_view name) {
    std::string folded(TrimCatalogueBlanks(name));
    std::transform(folded.begin(), folded.end(), folded.begin(), runtime::AsciiLower);
    return CanonicalGrenadeClass(std::move(folded));
}

// Molotov and incendiary share one marker class, so markers that differ only in this are treated
// alike. Short labels use NormalizeGrenadeName directly and keep the two classes apart.
std::string NormalizeMarkerGrenadeClass(std::string_view name) {
    std::string grenade_class = NormalizeGrenadeName(name);
    if (grenade_class == kMolotovClass) {
        return std::string(kIncendiaryClass);
    }
    return grenade_class;
}

std::string GetClusterMarkerGrenadeClass(const NadesCluster& cluster) {
    // Only the first item decides the class, and an empty cluster counts as smoke through the
    // empty name.
    return NormalizeMarkerGrenadeClass(cluster.items.empty() ? std::string_view()
                                                             : cluster.items.front().type);
}

std::string_view GetGrenadeWorldModel(std::string_view grenade_class) noexcept {
    const GrenadeModel* row = FindCatalogueRow(kGrenadeModels, grenade_class);
    return row == nullptr ? kIncendiaryModel : row->model;
}

GrenadeMarkerColor GetGrenadeMarkerColor(std::string_view grenade_class) noexcept {
    const GrenadeColor* row = FindCatalogueRow(kGrenadeColors, grenade_class);
    return row == nullptr ? kOtherGrenadeColor : row->color;
}

std::string FindLineupTranslationName(const NadesItem& item, std::string_view locale) {
    const std::string_view wanted = TrimCatalogueBlanks(locale);
    for (const NadesItemTranslation& entry : item.translations) {
        // An entry with the right locale but a blank name is passed over and the search goes on,
        // so a later entry for the same locale can still supply the name. The name is returned
        // untrimmed.
        if (runtime::EqualsIgnoreCase(TrimCatalogueBlanks(entry.locale), wanted) &&
            HasCatalogueVisibleByte(entry.name)) {
            return entry.name;
        }
    }
    return {};
}

// Tries the requested locale, the Chinese ones for a Chinese request, English, any named
// translation, the type and the id, in that order. For "zh-TW" with names in "en" and "zh" the
// "zh" name wins; for "de" with only "fr" present the "fr" name is used.
std::string GetLineupLabel(const NadesItem& item, std::string_view locale) {
    // An empty locale is not looked up, because it would match a translation whose own locale is
    // blank.
    if (!locale.empty()) {
        if (std::string name = FindLineupTranslationName(item, locale); !name.empty()) {
            return name;
        }
    }
    if (IsChineseLabelLocale(locale)) {
        for (const std::string_view chinese : {std::string_view("zh-CN"), std::string_view("zh")}) {
            if (std::string name = FindLineupTranslationName(item, chinese); !name.empty()) {
                return name;
            }
        }
    }
    if (std::string name = FindLineupTranslationName(item, "en"); !name.empty()) {
        return name;
    }
    for (const NadesItemTranslation& entry : item.translations) {
        if (HasCatalogueVisibleByte(entry.name)) {
            return entry.name;
        }
    }
    if (HasCatalogueVisibleByte(item.type)) {
        return item.type;
    }
    if (!item.id.empty()) {
        return item.id;
    }
    return "Unnamed lineup";
}

// A null item yields the empty name, which resolves to smoke and finds its row, so the item is not
// dereferenced. A class without a row, such as "weapon_x", gets the full lineup label instead.
std::string GetGrenadeShortLabel(const NadesItem* item, std::string_view locale) {
    const std::string grenade_class =
        NormalizeGrenadeName(item == nullptr ? std::string_view() : std::string_view(item->type));
    if (const GrenadeShortLabel* row = FindCatalogueRow(kGrenadeShortLabels, grenade_class)) {
        return std::string(IsChineseLabelLocale(locale) ? row->chinese : row->english);
    }
    // Only a named type reaches here, so there is an item.
    return GetLineupLabel(*item, locale);
}

std::string GetClusterLabel(const NadesCluster& cluster, std::string_view locale) {
    std::string label =
        GetGrenadeShortLabel(cluster.items.empty() ? nullptr : &cluster.items.front(), locale);
    // The count is added from two items on: three smokes give "SMK x3", while one smoke or an
    // empty cluster gives "SMK".
    if (cluster.items.size() > 1) {
        label += " x";
        label += std::to_string(cluster.items.size());
    }
    return label;
}

}  // namespace vorelix::nades
