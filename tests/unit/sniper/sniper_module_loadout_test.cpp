// The Sniper loadout on the simulated server in the test process, through the equipment panel's
// pick (SelectEquipment): the rifles put in the training player's hands, the primary rule told
// in the session's language or in English when no bundle has it, a knife or secondary the module
// does not offer, who may pick (no session, another human, a bot, the training player dead or
// off the teams), and the stored choice rolled back when the game refuses the new weapon.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "players/player_identity.h"
#include "training/loadout/weapon_catalog.h"
#include "unit/sniper/sniper_controls_sim_fixture.h"

namespace vorelix::sniper {
namespace {

using SniperLoadoutTestSlot = training::WeaponSlot;

constexpr std::string_view kSniperLoadoutTestPlayerText =
    "Sniper equipment requires the active training player.";
constexpr std::string_view kSniperLoadoutTestLiveText =
    "Sniper equipment requires a live human player.";
constexpr std::string_view kSniperLoadoutTestSlotText =
    "Sniper loadout selection is not available for this module.";
constexpr std::string_view kSniperLoadoutTestRefusedSelection =
    "The engine rejected player weapon selection.";

class SniperLoadoutTest : public SniperControlsSimTest {
  protected:
    // The pick for Alice, false expected, and its error.
    std::string Refusal(SniperLoadoutTestSlot slot, std::string_view weapon) {
        std::string error;
        EXPECT_FALSE(module_->SelectEquipment(alice_, slot, weapon, error)) << weapon;
        return error;
    }
};

TEST_F(SniperLoadoutTest, APickOfTheOtherRifleOrAKnifeIsInHisHandsAtOnce) {
    StartSession();
    std::string error;
    ASSERT_TRUE(
        module_->SelectEquipment(alice_, SniperLoadoutTestSlot::kPrimary, "weapon_ssg08", error))
        << error;
    EXPECT_TRUE(Holds(alice_, "weapon_ssg08"));
    EXPECT_FALSE(Holds(alice_, "weapon_awp"));
    EXPECT_EQ(others_.loadout.StoredPrimary(), "weapon_ssg08");
    EXPECT_EQ(module_->State().primaryWeapon, "weapon_ssg08");

    ASSERT_TRUE(module_->SelectEquipment(alice_, SniperLoadoutTestSlot::kKnife,
                                         "weapon_knife_karambit", error))
        << error;
    EXPECT_EQ(others_.loadout.StoredKnife(), "weapon_knife_karambit");
    EXPECT_EQ(module_->State().knifeWeapon, "weapon_knife_karambit");
    EXPECT_EQ(module_->State().primaryWeapon, "weapon_ssg08");
}

// The primary rule in the session's language; in English when no bundle has the key (a bundle of
// the locale without it included).
TEST_F(SniperLoadoutTest, APrimaryOtherThanTheRiflesIsRefusedWithTheRuleInTheSessionLanguage) {
    const struct {
        std::string_view locale;
        std::string_view bundle;  // the pack's file, "" for none, "other" for one without the key
        std::string_view text;
    } cases[] = {
        {"zh-CN", "0000000000000102.jsonc", "[狙击] 只能使用 AWP 和 SSG 08。"},
        {"en", "", "[Sniper] Only AWP and SSG 08 are available."},
        {"ru", "other", "[Sniper] Only AWP and SSG 08 are available."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        std::string error;
        if (c.bundle == "other") {
            ASSERT_TRUE(others_.localizer.StoreBundle(
                c.locale, R"json({"sniper.help.line1": "помощь"})json", error))
                << error;
        } else if (!c.bundle.empty()) {
            ASSERT_NO_FATAL_FAILURE(LoadBundle(c.locale, c.bundle));
        }
        StartSession(c.locale);
        for (const std::string_view weapon : {"weapon_ak47", "weapon_knife", "awp", ""}) {
            EXPECT_EQ(Refusal(SniperLoadoutTestSlot::kPrimary, weapon), c.text) << weapon;
        }
        EXPECT_EQ(others_.loadout.StoredPrimary(), "weapon_awp");
        EXPECT_EQ(module_->State().primaryWeapon, "weapon_awp");
        module_->Stop(training::TrainingStopReason::kAppRequested);
        ASSERT_TRUE(engine_->Server().Disconnect(alice_.slot, 2, error)) << error;
    }
}

TEST_F(SniperLoadoutTest, AKnifeOrASecondaryTheModuleDoesNotOfferIsRefused) {
    StartSession();
    EXPECT_EQ(Refusal(SniperLoadoutTestSlot::kKnife, "weapon_knife_nothing"),
              kSniperLoadoutTestSlotText);
    EXPECT_EQ(Refusal(SniperLoadoutTestSlot::kKnife, "weapon_awp"), kSniperLoadoutTestSlotText);
    EXPECT_EQ(Refusal(SniperLoadoutTestSlot::kSecondary, "weapon_deagle"),
              kSniperLoadoutTestSlotText);
    EXPECT_EQ(others_.loadout.StoredKnife(), "weapon_knife");
    EXPECT_EQ(module_->State().knifeWeapon, "weapon_knife");
}

TEST_F(SniperLoadoutTest, OnlyTheLiveTrainingPlayerMayPick) {
    using Setup = std::function<players::PlayerRef()>;
    const struct {
        const char* name;
        Setup setup;  // the player the pick is for
        std::string_view error;
    } cases[] = {
        {"no session",
         [this] {
             module_->Stop(training::TrainingStopReason::kAppRequested);
             return alice_;
         },
         kSniperLoadoutTestPlayerText},
        {"another human", [this] { return JoinSpawned("Sam", false, 2); },
         kSniperLoadoutTestPlayerText},
        {"a spectator", [this] { return JoinSpectator("Spec"); }, kSniperLoadoutTestPlayerText},
        {"a bot", [this] { return JoinSpawned("Bot", true, 2); }, kSniperLoadoutTestPlayerText},
        {"the training player of an older session",
         [this] {
             return players::PlayerRef{alice_.slot, alice_.sessionId + 1};
         },
         kSniperLoadoutTestPlayerText},
        {"the training player dead",
         [this] {
             std::string error;
             EXPECT_TRUE(engine_->Server().Kill(alice_.slot, error)) << error;
             return alice_;
         },
         kSniperLoadoutTestLiveText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartSession();
        const players::PlayerRef player = c.setup();
        std::string error;
        EXPECT_FALSE(module_->SelectEquipment(player, SniperLoadoutTestSlot::kPrimary,
                                              "weapon_ssg08", error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(others_.loadout.StoredPrimary(), "weapon_awp") << "the choice is untouched";
        module_->Stop(training::TrainingStopReason::kAppRequested);
        ASSERT_TRUE(engine_->Server().Disconnect(alice_.slot, 2, error)) << error;
        if (player.slot != alice_.slot) {
            ASSERT_TRUE(engine_->Server().Disconnect(player.slot, 2, error)) << error;
        }
    }
}

// The game refuses to put the new weapon in his hand: the pick answers the game's refusal and
// the stored choice, and the module's copy of it, are what they were.
TEST_F(SniperLoadoutTest, AFailedReplacementRollsTheChoiceBack) {
    StartSession();
    std::string error;
    // He holds the module's loadout with the SSG 08; another weapon in his hand each time, so
    // that the new one's selection is a real switch.
    ASSERT_TRUE(
        module_->SelectEquipment(alice_, SniperLoadoutTestSlot::kPrimary, "weapon_ssg08", error))
        << error;
    const struct {
        std::string_view inHand;
        SniperLoadoutTestSlot slot;
        std::string_view weapon;
    } cases[] = {
        {"weapon_ssg08", SniperLoadoutTestSlot::kKnife, "weapon_knife_karambit"},
        {"weapon_knife", SniperLoadoutTestSlot::kPrimary, "weapon_awp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weapon);
        static_cast<void>(
            players_.SelectWeaponByName(players::IdentityOf(alice_), c.inHand, error));
        engine_->Server().Weapons().RefuseSelection(true);
        EXPECT_EQ(Refusal(c.slot, c.weapon), kSniperLoadoutTestRefusedSelection);
        engine_->Server().Weapons().RefuseSelection(false);
        EXPECT_EQ(others_.loadout.StoredPrimary(), "weapon_ssg08");
        EXPECT_EQ(others_.loadout.StoredKnife(), "weapon_knife");
        EXPECT_EQ(module_->State().primaryWeapon, "weapon_ssg08");
        EXPECT_EQ(module_->State().knifeWeapon, "weapon_knife");
    }
    // The next pick starts afresh from what he holds.
    ASSERT_TRUE(
        module_->SelectEquipment(alice_, SniperLoadoutTestSlot::kPrimary, "weapon_awp", error))
        << error;
    EXPECT_TRUE(Holds(alice_, "weapon_awp"));
    EXPECT_EQ(module_->State().primaryWeapon, "weapon_awp");
}

}  // namespace
}  // namespace vorelix::sniper
