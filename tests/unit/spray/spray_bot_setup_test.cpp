// The fixed rules of a Spray bot's set-up: its name by order index, the point bot's weapon (a
// written scenario weapon kept byte for byte, a blank one drawn from the pool with the modulo
// draw's rejection edge on scripted outputs) and the agent model by scenario side and team.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "content/scenario/spray_scenario.h"
#include "players/player_identity.h"
#include "spray/spray_bot_setup.h"
#include "unit/scripted_random_engine.h"

namespace vorelix::spray {
namespace {

using SprayBotSetupScriptedEngine = vorelix::testing::ScriptedRandomEngine;

// 2^64 - 1, the engine's highest output and the largest number a bot name can carry.
constexpr std::uint64_t kSprayBotSetupMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kSprayBotSetupTModel = "agents/models/tm_phoenix/tm_phoenix.vmdl";
constexpr std::string_view kSprayBotSetupCtModel = "agents/models/ctm_sas/ctm_sas.vmdl";

// The number is the order index plus one, without padding, so 9 gives 10. The last row is the
// highest index whose successor still fits in 64 bits.
TEST(SprayBotSetupTest, NamesCountFromOneInPlainDecimal) {
    struct Case {
        std::uint64_t order_index;
        std::string_view name;
    };
    const Case cases[] = {
        {0, "VORELIX BOT[1]"},
        {1, "VORELIX BOT[2]"},
        {8, "VORELIX BOT[9]"},
        {9, "VORELIX BOT[10]"},
        {63, "VORELIX BOT[64]"},
        {99, "VORELIX BOT[100]"},
        {kSprayBotSetupMax - 1, "VORELIX BOT[18446744073709551615]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeSprayBotName(c.order_index), c.name) << "order index " << c.order_index;
    }
}

TEST(SprayBotSetupTest, WrittenWeaponIsKeptAsWrittenWithoutADraw) {
    // Only space, tab, CR and LF count as blank: a vertical tab or form feed is a written weapon.
    const std::string written[] = {
        "weapon_awp", " weapon_ak47", "weapon_ak47\n", "WEAPON_AK47", "\v", "\f", "x", " \t\r\nx"};
    // Bound by reference, so the text outlives the returned view and its address can be compared
    // below.
    for (const std::string& weapon : written) {
        // One output is on offer, so an unwanted draw would show in the count.
        SprayBotSetupScriptedEngine engine({0});
        const std::string_view resolved = ResolveSprayBotWeapon(weapon, engine);
        EXPECT_EQ(resolved, weapon);
        // Equal text alone would also pass for a copy. As the view shares the scenario's storage,
        // a caller must keep that text alive while using the weapon.
        EXPECT_EQ(resolved.data(), weapon.data()) << "the view points into the scenario's text";
        EXPECT_EQ(engine.Drawn(), 0U) << "weapon \"" << weapon << "\"";
    }
}

TEST(SprayBotSetupTest, BlankWeaponDrawsOnePoolRow) {
    const std::string blank[] = {"", " ", "  ", "\t", "\r\n", " \t\r\n "};
    for (const std::string& weapon : blank) {
        // Output 3 picks row 3, so a fallback to the pool's first row would not pass for a draw.
        SprayBotSetupScriptedEngine engine({3});
        EXPECT_EQ(ResolveSprayBotWeapon(weapon, engine), "weapon_galilar")
            << "weapon \"" << weapon << "\"";
        EXPECT_EQ(engine.Drawn(), 1U);
    }
}

// The row is the output modulo the pool's 14 rows. Without the rejection, 2^64 - 2 and 2^64 - 1
// would land on rows 0 and 1 and make them slightly likelier than the others.
TEST(SprayBotSetupTest, OutputsPickTheirRowAndOnlyTheTopTwoAreDrawnAgain) {
    // 2^64 mod 14 = 2: the two highest outputs lie in the incomplete top range; the highest
    // accepted one, 2^64 - 3, is 13 modulo 14.
    struct Case {
        std::vector<std::uint64_t> outputs;
        std::string_view weapon;
        std::size_t drawn;
    };
    // 13 and 14 show the wrap from the last row to the first. The last two rows show that a
    // rejected output is replaced by a fresh one, as often as needed: after two rejections, 12
    // picks row 12. A change of the pool's size moves these edges.
    const Case cases[] = {
        {{0}, "weapon_ak47", 1},
        {{13}, "weapon_bizon", 1},
        {{14}, "weapon_ak47", 1},
        {{27}, "weapon_bizon", 1},
        {{kSprayBotSetupMax - 2}, "weapon_bizon", 1},
        {{kSprayBotSetupMax - 1, 5}, "weapon_aug", 2},
        {{kSprayBotSetupMax, kSprayBotSetupMax - 1, 12}, "weapon_p90", 3},
    };
    for (const Case& c : cases) {
        SprayBotSetupScriptedEngine engine(c.outputs);
        EXPECT_EQ(ResolveSprayBotWeapon("", engine), c.weapon)
            << "first output " << c.outputs.front();
        EXPECT_EQ(engine.Drawn(), c.drawn) << "first output " << c.outputs.front();
    }
}

// Pins the order as well as the content, since the scripted outputs of the other tests name rows
// by position.
TEST(SprayBotSetupTest, PoolRowsInOrder) {
    const std::string_view expected[] = {
        "weapon_ak47", "weapon_m4a1",  "weapon_m4a1_silencer", "weapon_galilar", "weapon_famas",
        "weapon_aug",  "weapon_sg556", "weapon_ump45",         "weapon_mac10",   "weapon_mp9",
        "weapon_mp7",  "weapon_mp5sd", "weapon_p90",           "weapon_bizon",
    };
    std::vector<std::uint64_t> outputs;
    for (std::uint64_t row = 0; row < std::size(expected); ++row) {
        outputs.push_back(row);
    }
    // One engine serves all the calls. Each accepted draw uses one output, so call number n sees
    // output n and must return row n.
    SprayBotSetupScriptedEngine engine(outputs);
    for (std::size_t row = 0; row < std::size(expected); ++row) {
        EXPECT_EQ(ResolveSprayBotWeapon(" ", engine), expected[row]) << "row " << row;
    }
    // Needed beside the loop: with extra rows at the end of the pool, outputs 0 to 13 would still
    // pick the same weapons.
    EXPECT_EQ(kSprayBotWeaponPool.size(), std::size(expected));
}

// At even odds a given row stays unseen in 1000 draws with chance (13/14)^1000, which is
// negligible, and the fixed seed makes the result repeatable.
TEST(SprayBotSetupTest, ModuleEngineReachesEveryPoolRow) {
    std::mt19937_64 engine(0x5EEDu);
    std::set<std::string_view> seen;
    for (int draw = 0; draw < 1000; ++draw) {
        // The set keeps the views after the call; for a blank weapon they refer to the pool's
        // rows, not to the argument.
        seen.insert(ResolveSprayBotWeapon("", engine));
    }
    // Equality works both ways: no row is missing and no weapon from elsewhere was returned.
    EXPECT_EQ(seen,
              std::set<std::string_view>(kSprayBotWeaponPool.begin(), kSprayBotWeaponPool.end()));
}

// A scenario with a model side decides alone. Otherwise the bot's team does, and any team but the
// counter-terrorists, unassigned and spectator included, gets the T model.
TEST(SprayBotSetupTest, ModelFollowsScenarioSideElseBotTeam) {
    struct Case {
        // When false, the side below is still filled in but must have no effect.
        bool has_bot_model;
        training::TrainingTeam side;
        players::PlayerTeam bot_team;
        std::string_view model;
    };
    // In all rows but the last, side and team point to different models, so the expected path
    // shows which of the two was followed.
    const Case cases[] = {
        {false, training::TrainingTeam::kT, players::PlayerTeam::kCounterTerrorist,
         kSprayBotSetupCtModel},
        {false, training::TrainingTeam::kCT, players::PlayerTeam::kTerrorist, kSprayBotSetupTModel},
        {false, training::TrainingTeam::kCT, players::PlayerTeam::kUnassigned,
         kSprayBotSetupTModel},
        {false, training::TrainingTeam::kCT, players::PlayerTeam::kSpectator, kSprayBotSetupTModel},
        {true, training::TrainingTeam::kT, players::PlayerTeam::kCounterTerrorist,
         kSprayBotSetupTModel},
        {true, training::TrainingTeam::kCT, players::PlayerTeam::kTerrorist, kSprayBotSetupCtModel},
        {true, training::TrainingTeam::kCT, players::PlayerTeam::kCounterTerrorist,
         kSprayBotSetupCtModel},
    };
    for (const Case& c : cases) {
        content::SprayScenario scenario;
        scenario.has_bot_model = c.has_bot_model;
        scenario.bot_model_team = c.side;
        // The message prints -1 for the side when the scenario sets none, which keeps an ignored
        // side from looking like the cause of a failure.
        EXPECT_EQ(SprayBotModelPath(scenario, c.bot_team), c.model)
            << "scenario side " << (c.has_bot_model ? static_cast<int>(c.side) : -1)
            << ", bot team " << static_cast<int>(c.bot_team);
    }
}

}  // namespace
}  // namespace vorelix::spray
