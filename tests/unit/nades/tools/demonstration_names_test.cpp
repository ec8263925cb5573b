// The names a demonstration derives: the lineup's grenade type as a weapon name, and the
// recorded player's name as the replay bot may carry it (clean UTF-8, cut at a character).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "nades/tools/demonstration_names.h"

namespace vorelix::nades {
namespace {

TEST(DemonstrationNamesTest, GrenadeTypesBecomeWeaponNames) {
    const struct {
        std::string_view type;
        std::string_view weapon;
    } cases[] = {
        {"smoke", "smokegrenade"},
        {"flash", "flashbang"},
        {"he", "hegrenade"},
        {"incendiary", "incgrenade"},
        {"weapon_smoke", "smokegrenade"},
        {"weapon_smokegrenade", "smokegrenade"},
        {"molotov", "molotov"},
        {"weapon_", ""},
        {"weapon", "weapon"},
        {"Smoke", "Smoke"},  // exact comparisons
        {"weapon_HE", "HE"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeGrenadeWeaponName(c.type), c.weapon) << c.type;
    }
}

TEST(DemonstrationNamesTest, ABotNameIsCleanUtf8CutAtACharacterWithin127Bytes) {
    const std::string a126(126, 'a');
    const struct {
        std::string_view what;
        std::string name;
        std::optional<std::string> cleaned;
    } cases[] = {
        {"plain", "ProPlayer", "ProPlayer"},
        {"UTF-8 letters", "s1mple \xd0\x90", "s1mple \xd0\x90"},
        {"127 bytes kept", std::string(127, 'b'), std::string(127, 'b')},
        {"128 bytes cut", std::string(128, 'b'), std::string(127, 'b')},
        {"a two-byte letter across the limit", a126 + "\xc3\xa9z", a126},
        {"a four-byte letter across the limit", a126 + "\xf0\x9f\x98\x80", a126},
        {"empty", "", std::nullopt},
        {"a control byte", std::string("Pro\x01"), std::nullopt},
        {"a line feed", "Pro\nPlayer", std::nullopt},
        {"delete", "Pro\x7f", std::nullopt},
        {"a lone continuation byte", "Pro\x80", std::nullopt},
        {"a truncated sequence", "Pro\xe2\x82", std::nullopt},
        {"an overlong form", "Pro\xc0\xaf", std::nullopt},
        {"a bad byte past the limit", std::string(200, 'c') + "\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CleanDemonstrationBotName(c.name), c.cleaned) << c.what;
    }
}

}  // namespace
}  // namespace vorelix::nades
