// Weapon names as playback folds them: every knife becomes "weapon_knife" by exact-case prefix or
// by the bayonet in any case, other class names stand trimmed, anything else means no weapon; the
// weapons a recording needs start with the knife and hold each other weapon once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/replay/replay_weapon_names.h"
#include "unit/content/replay/bot_replay_fixture.h"

namespace vorelix::training {
namespace {

TEST(ReplayWeaponNamesTest, KnivesFoldAndOtherNamesStandTrimmedOrVanish) {
    const struct {
        const char* name;
        const char* folded;
    } cases[] = {
        {"  weapon_knife_karambit  ", "weapon_knife"},
        {"weapon_knife_m9_bayonet", "weapon_knife"},
        {"\tweapon_knife\r\n", "weapon_knife"},
        {"WEAPON_BAYONET", "weapon_knife"},
        {" weapon_bayonet\v", "weapon_knife"},
        {"weapon_bayonet2", "weapon_bayonet2"},  // not the bayonet: a class name as it stands
        {"Weapon_knife", ""},                    // the prefixes' case is exact
        {"WEAPON_AK47", ""},
        {"weapon_ak47 ", "weapon_ak47"},
        {"\fweapon_deagle\v", "weapon_deagle"},
        {"weapon_", "weapon_"},
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"knife", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NormalizeKnifeWeaponName(c.name), c.folded);
    }
}

TEST(ReplayWeaponNamesTest, TheRequiredWeaponsAreTheKnifeThenEachWeaponOnceInOrderOfUse) {
    const struct {
        const char* what;
        std::vector<std::string> frames;
        std::vector<std::string> required;
    } cases[] = {
        {"no frames", {}, {"weapon_knife"}},
        {"back to the rifle",
         {"weapon_ak47", "weapon_knife", "weapon_ak47"},
         {"weapon_knife", "weapon_ak47"}},
        {"case and spaces",
         {"", "weapon_awp", " weapon_deagle ", "WEAPON_BAYONET", "weapon_knife_karambit",
          "Weapon_awp", "weapon_AWP", "weapon_deagle"},
         {"weapon_knife", "weapon_awp", "weapon_deagle"}},
        {"no weapon at all", {"", "knife", "  "}, {"weapon_knife"}},
        {"names that share a start",
         {"weapon_m4a1_silencer", "weapon_m4a1", "weapon_m4a1_silencer"},
         {"weapon_knife", "weapon_m4a1_silencer", "weapon_m4a1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BotReplayRecording recording;
        for (const std::string& weapon : c.frames) {
            recording.frames.push_back(test::MakeTestFrame(
                static_cast<std::int32_t>(recording.frames.size()), 0, 0, weapon));
        }
        EXPECT_EQ(BuildRequiredReplayWeapons(recording), c.required);
    }
}

}  // namespace
}  // namespace vorelix::training
