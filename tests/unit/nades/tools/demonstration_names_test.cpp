// The names a demonstration derives: the lineup's grenade type as a weapon name, and the
// recorded player's name as the replay bot may carry it (the console-safe form without escapes,
// cut at a character, the module's own bot names made distinct).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "nades/tools/demonstration_names.h"

namespace vorelix::nades {
namespace {

// The "weapon_" prefix is removed first and the short names are replaced afterwards, so
// "weapon_smoke" becomes "smoke" and then "smokegrenade". A name without a replacement passes
// through unchanged, and a bare "weapon_" leaves an empty name.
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

TEST(DemonstrationNamesTest, ABotNameIsTheRecordedNameCleanedAndCutWithin127Bytes) {
    // One byte below the limit, so a following two-byte letter would end at 128. That letter is
    // dropped whole, and the cut ends the name there: the "z" after it is lost too, though it
    // would fit.
    const std::string a126(126, 'a');
    // Cleaning comes before both the cut and the comparison with the module's bot names. Thus 200
    // line feeds ahead of 127 letters cost no room, and "VORELIX-\nREPLAY" is recognised once the
    // line feed is gone. That comparison ignores case and needs the whole name, so
    // "VORELIX-REPLAY2" gets no " (pro)", nor does the bot number 0.
    const struct {
        std::string_view what;
        std::string name;
        // No value, instead of an empty string, when nothing of the name remains.
        std::optional<std::string> cleaned;
    } cases[] = {
        {"plain", "ProPlayer", "ProPlayer"},
        {"UTF-8 letters", "s1mple \xd0\x90", "s1mple \xd0\x90"},
        {"127 bytes kept", std::string(127, 'b'), std::string(127, 'b')},
        {"128 bytes cut", std::string(128, 'b'), std::string(127, 'b')},
        {"a two-byte letter across the limit", a126 + "\xc3\xa9z", a126},
        {"a four-byte letter across the limit", a126 + "\xf0\x9f\x98\x80", a126},
        {"empty", "", std::nullopt},
        {"a control byte", std::string("Pro\x01"), "Pro"},
        {"a line feed", "Pro\nPlayer", "ProPlayer"},
        {"delete", "Pro\x7f", "Pro"},
        {"a line separator", "Pro\xe2\x80\xa8[VORELIX] x", "Pro[VORELIX] x"},
        {"a paragraph separator", "Pro\xe2\x80\xa9Player", "ProPlayer"},
        {"a right-to-left override",
         "\xe2\x80\xae"
         "reyalP",
         "reyalP"},
        {"an isolate",
         "Pro\xe2\x81\xa6"
         "x\xe2\x81\xa9",
         "Prox"},
        {"a C1 control", "Pro\xc2\x85Player", "ProPlayer"},
        {"a lone continuation byte", "Pro\x80", "Pro"},
        {"a truncated sequence", "Pro\xe2\x82", "Pro"},
        {"an overlong form", "Pro\xc0\xaf", "Pro"},
        {"nothing but what is dropped", "\n\xe2\x80\xae\x01", std::nullopt},
        {"dropped bytes take no room", std::string(200, '\n') + std::string(127, 'c'),
         std::string(127, 'c')},
        {"the replay bot's name", "VORELIX-REPLAY", "VORELIX-REPLAY (pro)"},
        {"the replay bot's name in other letters", "vorelix-Replay", "vorelix-Replay (pro)"},
        {"the replay bot's name once cleaned", "VORELIX-\nREPLAY", "VORELIX-REPLAY (pro)"},
        {"a manual bot's name", "VORELIX-BOT[3]", "VORELIX-BOT[3] (pro)"},
        {"a manual bot's name in other letters", "vorelix-bot[12]", "vorelix-bot[12] (pro)"},
        {"more than the replay bot's name", "VORELIX-REPLAY2", "VORELIX-REPLAY2"},
        {"a manual bot's name with more", "VORELIX-BOT[3] fan", "VORELIX-BOT[3] fan"},
        {"no number", "VORELIX-BOT[0]", "VORELIX-BOT[0]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CleanDemonstrationBotName(c.name), c.cleaned) << c.what;
    }
}

}  // namespace
}  // namespace vorelix::nades
