// The training player's weapons end to end: vorelix_mm_test_modules started from the desk as the
// desktop application starts it, its training modules giving the loadout at entry as the real
// modules will, and what the game then holds, read back with vorelix_sim's `weapons`.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/program/script_runner.h"
#include "sim/server/sim_weapons.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

using server::ServerCallKind;

// One weapon call that reached the game: its kind and the item given (empty for the others).
using WeaponCall = std::pair<ServerCallKind, std::string>;

class TrainingLoadoutTest : public TrainingLinkTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TrainingLinkTest::SetUp());
        pawn_ = Engine().Server().Players().Entities(0).pawn;
    }

    // The weapon calls that reached the game from the `from`th call on.
    std::vector<WeaponCall> WeaponCallsFrom(std::size_t from) {
        std::vector<WeaponCall> calls;
        const std::vector<server::ServerCall>& all = Engine().Server().Calls();
        for (std::size_t i = from; i < all.size(); ++i) {
            const ServerCallKind kind = all[i].kind;
            if (kind == ServerCallKind::kRemoveWeapons || kind == ServerCallKind::kGiveNamedItem ||
                kind == ServerCallKind::kDropWeapon || kind == ServerCallKind::kSelectWeapon) {
                calls.emplace_back(kind, kind == ServerCallKind::kGiveNamedItem ? all[i].name : "");
            }
        }
        return calls;
    }
    // `weapons 0` as it must read: the one in hand and the player's clock, then each weapon's
    // line; the loadout leaves every weapon free to fire.
    std::string WeaponsText(std::string_view active, const std::vector<std::string>& lines) {
        std::string text = "[sim] weapons slot=0 count=" + std::to_string(lines.size()) +
                           " active=" + std::string(active) + " tickBase=" +
                           std::to_string(Engine().Server().Players().TickBase(0).value_or(0)) +
                           " nextAttack=0.00\n";
        for (const std::string& line : lines) {
            text +=
                "[sim] weapon slot=0 handle=" + line + " nextPrimary=0+0.00 nextSecondary=0+0.00\n";
        }
        return text;
    }
    // A field of a weapon's entity, at the served Schema offset.
    std::uint8_t* WeaponField(std::uint32_t weapon, std::string_view field) {
        engine::SchemaTable table = Engine().SchemaRows();
        auto* entity = static_cast<std::uint8_t*>(Engine().Entities().Find(weapon));
        return entity + table.FindField("CBasePlayerWeapon", field)->offset;
    }
    void Drain(std::uint32_t weapon) {
        const std::int32_t ammo[2] = {1, 0};
        std::memcpy(WeaponField(weapon, "m_iClip1"), &ammo[0], sizeof(ammo[0]));
        std::memcpy(WeaponField(weapon, "m_pReserveAmmo"), &ammo, sizeof(ammo));
    }

    std::uint32_t pawn_ = 0;
};

constexpr char kPreAimLoadout[] =
    "[VORELIX] test module PreAim: loadout primary=weapon_ak47 secondary=weapon_deagle "
    "knife=weapon_knife reused=";

// The start strips the pawn and gives knife, secondary and primary in this order, loaded from
// the catalogue, then puts the primary in hand; the default knife needs no model change.
TEST_F(TrainingLoadoutTest, AStartGivesTheLoadoutInTheGamesOrderAndSelectsThePrimary) {
    Run("give 0 weapon_m4a1\n");  // what the player held before goes
    const std::size_t from = Engine().Server().Calls().size();
    Engine().EntityActions().ClearCalls();
    Engine().NetworkState().Clear();
    const std::string printed = StartTraining("PreAim");
    EXPECT_NE(printed.find(std::string(kPreAimLoadout) + "no\n"), std::string::npos) << printed;

    using Kind = ServerCallKind;
    EXPECT_EQ(WeaponCallsFrom(from),
              (std::vector<WeaponCall>{{Kind::kRemoveWeapons, ""},
                                       {Kind::kGiveNamedItem, "weapon_knife"},
                                       {Kind::kGiveNamedItem, "weapon_deagle"},
                                       {Kind::kGiveNamedItem, "weapon_ak47"},
                                       {Kind::kSelectWeapon, ""}}));
    const std::vector<std::uint32_t> held = Engine().Server().Weapons().Weapons(pawn_);
    ASSERT_EQ(held.size(), 3U);
    EXPECT_EQ(Engine().Server().Weapons().ActiveWeapon(pawn_), held[2]);
    EXPECT_EQ(
        Printed("weapons 0"),
        WeaponsText("weapon_ak47",
                    {std::to_string(held[0]) + " class=weapon_knife itemDef=42 clip=-1 reserve=0",
                     std::to_string(held[1]) + " class=weapon_deagle itemDef=1 clip=7 reserve=35",
                     std::to_string(held[2]) + " class=weapon_ak47 itemDef=7 clip=30 reserve=90"}));
    EXPECT_TRUE(Engine().EntityActions().Calls().empty());
    // The ammunition was set, and the game told, on the secondary and the primary alone.
    std::vector<const void*> notified;
    for (const auto& call : Engine().NetworkState().Calls()) {
        if (notified.empty() || notified.back() != call.object) {
            notified.push_back(call.object);
        }
    }
    EXPECT_EQ(notified, (std::vector<const void*>{Engine().Entities().Find(held[1]),
                                                  Engine().Entities().Find(held[2])}));
}

// A second start of the module on the same map keeps the weapons the player holds: nothing is
// stripped or given, the ammunition is refilled and the primary is back in hand.
TEST_F(TrainingLoadoutTest, ARestartOnTheSameMapReusesTheWeaponsStillHeld) {
    StartTraining("PreAim");
    const std::vector<std::uint32_t> held = Engine().Server().Weapons().Weapons(pawn_);
    ASSERT_EQ(held.size(), 3U);
    Drain(held[1]);
    Drain(held[2]);
    ASSERT_TRUE(Engine().Server().Weapons().Select(pawn_, held[0]));
    const std::size_t from = Engine().Server().Calls().size();

    const std::string printed = StartTraining("PreAim");
    EXPECT_NE(printed.find("[VORELIX] test module PreAim: reconfigure session=2 map=de_dust2\n" +
                           std::string(kPreAimLoadout) + "yes\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(WeaponCallsFrom(from),
              (std::vector<WeaponCall>{{ServerCallKind::kSelectWeapon, ""}}));
    EXPECT_EQ(Engine().Server().Weapons().Weapons(pawn_), held);
    EXPECT_EQ(
        Printed("weapons 0"),
        WeaponsText("weapon_ak47",
                    {std::to_string(held[0]) + " class=weapon_knife itemDef=42 clip=-1 reserve=0",
                     std::to_string(held[1]) + " class=weapon_deagle itemDef=1 clip=7 reserve=35",
                     std::to_string(held[2]) + " class=weapon_ak47 itemDef=7 clip=30 reserve=90"}));

    // A primary gone since makes the next restart strip and give anew.
    ASSERT_TRUE(Engine().Entities().Remove(held[2]));
    const std::size_t again_from = Engine().Server().Calls().size();
    const std::string again = StartTraining("PreAim");
    EXPECT_NE(again.find(std::string(kPreAimLoadout) + "no\n"), std::string::npos) << again;
    ASSERT_FALSE(WeaponCallsFrom(again_from).empty());
    EXPECT_EQ(WeaponCallsFrom(again_from).front().first, ServerCallKind::kRemoveWeapons);
    EXPECT_EQ(Engine().Server().Weapons().Weapons(pawn_).size(), 3U);
}

// The Sniper module admits the AWP and a knife only: the switch rewrites the choices and leaves
// the player nothing else.
TEST_F(TrainingLoadoutTest, ASwitchToSniperLeavesOnlyTheAwpAndTheKnife) {
    StartTraining("PreAim");
    const std::string printed = StartTraining("SniperTraining");
    EXPECT_NE(printed.find("[VORELIX] test module SniperTraining: loadout primary=weapon_awp "
                           "secondary=none knife=weapon_knife reused=no\n"),
              std::string::npos)
        << printed;
    const std::vector<std::uint32_t> held = Engine().Server().Weapons().Weapons(pawn_);
    ASSERT_EQ(held.size(), 2U);
    EXPECT_EQ(
        Printed("weapons 0"),
        WeaponsText("weapon_awp",
                    {std::to_string(held[0]) + " class=weapon_knife itemDef=42 clip=-1 reserve=0",
                     std::to_string(held[1]) + " class=weapon_awp itemDef=9 clip=5 reserve=30"}));
}

// A dead player is no live human: the give touches nothing, says why, and the start goes on.
TEST_F(TrainingLoadoutTest, ADeadPlayerGetsNothingAndTheStartStillSucceeds) {
    Run("give 0 weapon_m4a1\nkill 0\n");
    const std::vector<std::uint32_t> before = Engine().Server().Weapons().Weapons(pawn_);
    const std::size_t from = Engine().Server().Calls().size();
    const std::string printed = StartTraining("Nades");
    EXPECT_NE(printed.find("[VORELIX] test module Nades: start session=1 map=de_dust2\n"
                           "[VORELIX] test module Nades: loadout failed: Training player loadout "
                           "requires a live human player.\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("[sim] desk received 1 training-started\n"), std::string::npos);
    EXPECT_EQ(WeaponCallsFrom(from), std::vector<WeaponCall>{});
    EXPECT_EQ(Engine().Server().Weapons().Weapons(pawn_), before);
}

// The by-hand script, run as a person runs it with --test-modules: the key lines in order and no
// script error.
TEST(TrainingLoadoutScript, TheByHandScriptShowsTheLoadoutGivenKeptSwitchedAndRefused) {
    InstalledPluginOptions options;
    options.plugin = VORELIX_MM_TEST_MODULES_PATH;
    InstalledPlugin plugin(std::move(options));
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    std::ostringstream out;
    {
        ScriptRunner runner({plugin.Host(), plugin.Engine(), &plugin.Install()}, out,
                            ScriptRunner::Pacing::kAsFastAsPossible);
        std::ifstream script(VORELIX_TRAINING_LOADOUT_SCRIPT);
        ASSERT_TRUE(script.is_open());
        EXPECT_TRUE(runner.Run(script)) << out.str();
    }
    const std::string text = out.str();
    std::size_t at = 0;
    for (const char* line : {
             "\n[VORELIX] test module PreAim: loadout primary=weapon_ak47 "
             "secondary=weapon_deagle knife=weapon_knife reused=no\n",
             "\n[sim] weapons slot=0 count=3 active=weapon_ak47 tickBase=",
             " class=weapon_ak47 itemDef=7 clip=30 reserve=90 nextPrimary=0+0.00 ",
             "\n[VORELIX] test module PreAim: loadout primary=weapon_ak47 "
             "secondary=weapon_deagle knife=weapon_knife reused=yes\n",
             "\n[VORELIX] test module SniperTraining: loadout primary=weapon_awp secondary=none "
             "knife=weapon_knife reused=no\n",
             "\n[sim] weapons slot=0 count=2 active=weapon_awp tickBase=",
             "\n[VORELIX] test module Nades: loadout failed: Training player loadout requires a "
             "live human player.\n",
             "\n[sim] desk received 4 training-started\n",
             "\n[sim] weapons slot=0 count=2 active=weapon_awp tickBase=",
         }) {
        const std::size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " after offset " << at << " in\n" << text;
        at = found != std::string::npos ? found : at;
    }
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
