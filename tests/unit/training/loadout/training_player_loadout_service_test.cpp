// The loadout rules against a recording stand-in of the player operations: the live-human check
// that touches nothing, normalisation per module, the knife's model, the order of giving and
// the extras, reuse of a snapshot and its fall-backs, and replacing one slot by snapshot and by
// listing.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "training/loadout/training_player_loadout_service.h"
#include "unit/training/loadout/fake_player_actions.h"

namespace vorelix::training {
namespace {
// Named too: the unity build puts the catalogue's tests in the same unit.
namespace service_test {

using testing::FakePlayerActions;
using testing::kPlayer;
using Calls = std::vector<std::string>;

// Short names for the tables below; kPrimary is also the default selection of the fixture's Give
// and Apply.
constexpr WeaponSlot kPrimary = WeaponSlot::kPrimary;
constexpr WeaponSlot kSecondary = WeaponSlot::kSecondary;
constexpr WeaponSlot kKnife = WeaponSlot::kKnife;

// Builds a set in the order primary, secondary, knife. An empty optional as secondary means that
// the module has none, which differs from a secondary that is merely not held.
TrainingLoadoutWeapons Weapons(std::string primary, std::optional<std::string> secondary,
                               std::string knife) {
    return {std::move(primary), std::move(secondary), std::move(knife)};
}

// Public: the tables of cases below reach into the fixture from their lambdas.
class LoadoutServiceTest : public ::testing::Test {
  public:
    // Gives through the fixture's own fake and service and leaves the result in loadout_ and
    // error_, which the tests read afterwards. Tests that need a separate fake per case call the
    // service directly.
    bool Give(std::string_view module, WeaponSlot select = kPrimary,
              const std::vector<std::string>& extras = {}) {
        return service_.GiveLoadout(fake_, kPlayer, module, select, extras, loadout_, error_);
    }
    // Passes no extras, so extras found in the loadout after a reuse can only come from the
    // snapshot.
    bool Apply(std::string_view module, const TrainingEquipmentSnapshot* snapshot,
               WeaponSlot select = kPrimary) {
        return service_.ApplyLoadout(fake_, kPlayer, module, select, {}, snapshot, loadout_,
                                     reused_, error_);
    }
    // A null snapshot makes the service list the held weapons; a snapshot that still fits lets it
    // work from the recorded handles.
    bool Replace(std::string_view module, WeaponSlot slot,
                 const TrainingEquipmentSnapshot* snapshot) {
        return service_.ReplaceSlotWeapon(fake_, kPlayer, module, slot, snapshot, loadout_, error_);
    }
    // A give in the module, recorded in a snapshot, with the calls forgotten.
    TrainingEquipmentSnapshot GivenSnapshot(std::string_view module) {
        // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used
        // in a function that returns one. On a fresh fake with Nades the handles are knife 1000,
        // secondary 1001 and primary 1002, and the next one is 1003; many expectations below rest
        // on these numbers.
        EXPECT_TRUE(Give(module)) << error_;
        TrainingEquipmentSnapshot snapshot;
        snapshot.Assign(kPlayer, fake_.pawn, loadout_);
        // Forgets the calls of this preparing give, so a test sees only what its own operation
        // did.
        fake_.calls.clear();
        return snapshot;
    }

    // GoogleTest builds a new fixture for each test, but cases looped inside one test share these
    // fields, so such loops reset the fake and the stored choices themselves.
    FakePlayerActions fake_;
    TrainingPlayerLoadoutService service_;
    TrainingPlayerLoadout loadout_;
    bool reused_ = false;
    std::string error_;
};

// ---- Stored choices -------------------------------------------------------------------------

TEST_F(LoadoutServiceTest, SetSlotStoresOnlyWhatTheModuleAdmits) {
    // Admission depends on the module, the slot and the exact class name: a knife slot refuses a
    // rifle, a slot value outside the three is refused, and a trailing space is enough to make a
    // name unknown.
    const struct {
        std::string_view module;
        WeaponSlot slot;
        std::string_view className;
        bool stored;
    } cases[] = {
        {"SprayControl", kPrimary, "weapon_negev", false},
        {"PreAim", kPrimary, "weapon_ssg08", true},
        {"SniperTraining", kSecondary, "weapon_glock", false},
        {"Nades", kSecondary, "weapon_glock", true},
        {"Nades", kKnife, "weapon_knife_gut", true},
        {"Nades", kKnife, "weapon_ak47", false},
        {"Nades", static_cast<WeaponSlot>(3), "weapon_ak47", false},
        {"Nades", kPrimary, "weapon_ak47 ", false},
    };
    // A new service per case, so each one starts from the defaults and a choice stored earlier
    // cannot hide a refusal.
    for (const auto& c : cases) {
        TrainingPlayerLoadoutService service;
        EXPECT_EQ(service.SetSlot(c.module, c.slot, c.className), c.stored) << c.className;
        const TrainingLoadoutWeapons defaults =
            Weapons("weapon_ak47", "weapon_deagle", "weapon_knife");
        const TrainingLoadoutWeapons stored =
            Weapons(service.StoredPrimary(), service.StoredSecondary(), service.StoredKnife());
        TrainingLoadoutWeapons expected = defaults;
        // The expected set changes only for admitted cases. That also keeps the slot value 3 out
        // of the selection below, where anything but primary or secondary means the knife.
        if (c.stored) {
            (c.slot == kPrimary     ? expected.primary
             : c.slot == kSecondary ? *expected.secondary
                                    : expected.knife) = std::string(c.className);
        }
        // Compares all three slots, so a choice that is refused or lands in the wrong slot shows
        // up as well.
        EXPECT_EQ(stored, expected) << c.module << " " << c.className;
    }
}

TEST_F(LoadoutServiceTest, NormalisingRewritesWhatTheModuleRefusesAndKeepsAnUnusedSecondary) {
    // A knife other than the default, so the steps below show that normalising for a module leaves
    // the knife choice alone.
    ASSERT_TRUE(service_.SetSlot("Nades", kKnife, "weapon_knife_karambit"));
    // Resolving alone changes nothing.
    EXPECT_EQ(service_.ResolveForModule("SniperTraining"),
              Weapons("weapon_awp", std::nullopt, "weapon_knife_karambit"));
    // Sniper resolved to the AWP just above, yet the stored primary is still the AK-47: resolving
    // returns a set, while normalising also writes it back.
    EXPECT_EQ(service_.StoredPrimary(), "weapon_ak47");

    // The steps share one service and their order matters. Sniper refuses the AK-47 and stores the
    // AWP, Nades admits the AWP and keeps it, and SprayControl refuses the AWP and stores the
    // AK-47.
    const struct {
        std::string_view module;
        TrainingLoadoutWeapons resolved;
        std::string_view storedPrimary;
    } steps[] = {
        {"Nades", Weapons("weapon_ak47", "weapon_deagle", "weapon_knife_karambit"), "weapon_ak47"},
        {"SniperTraining", Weapons("weapon_awp", std::nullopt, "weapon_knife_karambit"),
         "weapon_awp"},
        // Back in Nades the AWP stays and the Desert Eagle comes back.
        {"Nades", Weapons("weapon_awp", "weapon_deagle", "weapon_knife_karambit"), "weapon_awp"},
        {"SprayControl", Weapons("weapon_ak47", std::nullopt, "weapon_knife_karambit"),
         "weapon_ak47"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(service_.NormalizeForModule(step.module), step.resolved) << step.module;
        EXPECT_EQ(service_.StoredPrimary(), step.storedPrimary) << step.module;
        // Holds even after the modules that resolve to no secondary: the stored choice is only
        // left unused there, so it is still available when a module with a secondary follows.
        EXPECT_EQ(service_.StoredSecondary(), "weapon_deagle") << step.module;
    }

    // The Desert Eagle is also the default, so the steps above could not tell a kept choice from a
    // reset one. The Glock can.
    ASSERT_TRUE(service_.SetSlot("Nades", kSecondary, "weapon_glock"));
    service_.NormalizeForModule("SprayControl");
    EXPECT_EQ(service_.StoredSecondary(), "weapon_glock");

    service_.ResetToDefaults();
    EXPECT_EQ(service_.ResolveForModule("Nades"),
              Weapons("weapon_ak47", "weapon_deagle", "weapon_knife"));
}

// ---- The live-human check -------------------------------------------------------------------

TEST_F(LoadoutServiceTest, WithoutALiveHumanNothingIsTouched) {
    // Each entry breaks one single condition of the live-human check and leaves the others intact.
    // For example, the reconnected player fails because the fake's session becomes 2002 while the
    // identity still carries 1001.
    const struct {
        std::string_view name;
        std::function<void(FakePlayerActions&)> spoil;
    } players[] = {
        {"dead", [](FakePlayerActions& f) { f.alive = false; }},
        {"bot", [](FakePlayerActions& f) { f.human = false; }},
        {"reconnected", [](FakePlayerActions& f) { f.currentSession = 2002; }},
        {"life unknown", [](FakePlayerActions& f) { f.aliveAnswered = false; }},
        {"no PlayerPawn", [](FakePlayerActions& f) { f.pawnResolves = false; }},
    };
    // SniperTraining is chosen because it refuses the stored AK-47: an operation that normalised
    // before checking the player would leave a changed stored primary behind.
    const struct {
        std::string_view name;
        std::function<bool(LoadoutServiceTest&, const TrainingEquipmentSnapshot*)> run;
        std::string_view sentence;
    } operations[] = {
        {"give",
         [](LoadoutServiceTest& t, const TrainingEquipmentSnapshot*) {
             return t.Give("SniperTraining");
         },
         kTrainingLoadoutLiveHumanError},
        {"apply",
         [](LoadoutServiceTest& t, const TrainingEquipmentSnapshot* s) {
             return t.Apply("SniperTraining", s);
         },
         kTrainingLoadoutLiveHumanError},
        {"replace",
         [](LoadoutServiceTest& t, const TrainingEquipmentSnapshot* s) {
             return t.Replace("SniperTraining", kPrimary, s);
         },
         kTrainingReplaceLiveHumanError},
    };
    // Taken while the player is still fit, so apply and replace receive a usable snapshot and can
    // fail only because of the spoiled player.
    const TrainingEquipmentSnapshot snapshot = GivenSnapshot("Nades");
    const std::vector<players::WeaponIdentity> held = fake_.held;
    for (const auto& player : players) {
        for (const auto& operation : operations) {
            // Copied before the player is spoiled and put back at the end of the round, so each
            // pairing of player and operation starts from the same healthy state.
            FakePlayerActions pristine = fake_;
            player.spoil(fake_);
            // A planted handle: reading -1 afterwards proves that the failed operation cleared the
            // caller's loadout instead of leaving an old one in it.
            loadout_.primaryHandle = 77;
            EXPECT_FALSE(operation.run(*this, &snapshot)) << player.name << " " << operation.name;
            EXPECT_EQ(error_, operation.sentence) << player.name << " " << operation.name;
            // The fake does not record the live-human questions, so an empty list means that
            // nothing was removed, given, listed or selected.
            EXPECT_EQ(fake_.calls, Calls{}) << player.name << " " << operation.name;
            EXPECT_EQ(loadout_.primaryHandle, -1) << player.name << " " << operation.name;
            // Sniper would have rewritten the stored primary.
            EXPECT_EQ(service_.StoredPrimary(), "weapon_ak47") << player.name << operation.name;
            fake_ = pristine;
        }
    }
}

// ---- The knife ------------------------------------------------------------------------------

TEST_F(LoadoutServiceTest, AKnifeModelIsAskedForInDecimalAndNeverForTheDefaultKnife) {
    // The entity given is weapon_knife in all cases. A model is applied afterwards by its item
    // definition number written as text, such as 507 for the karambit, and the default knife needs
    // no such step.
    const struct {
        std::string_view knife;
        Calls calls;
    } cases[] = {
        {"weapon_knife", {"give weapon_knife -> 1000"}},
        {"weapon_knife_karambit", {"give weapon_knife -> 1000", "subclass 1000 507"}},
        {"weapon_bayonet", {"give weapon_knife -> 1000", "subclass 1000 500"}},
        {"weapon_knife_kukri", {"give weapon_knife -> 1000", "subclass 1000 526"}},
    };
    for (const auto& c : cases) {
        // A fresh fake restarts its handles at 1000, the number the expected lines contain.
        FakePlayerActions fake;
        // The row found is dereferenced at once, so each name in the table has to be a knife in
        // the catalogue.
        const std::optional<TrainingKnifeGrant> grant =
            service_.GiveKnife(fake, kPlayer, *WeaponCatalog::FindRow(kKnife, c.knife), error_);
        ASSERT_TRUE(grant) << c.knife;
        EXPECT_EQ(grant->knifeHandle, 1000);
        EXPECT_FALSE(grant->degraded) << c.knife;
        EXPECT_EQ(fake.calls, c.calls) << c.knife;
    }
}

TEST_F(LoadoutServiceTest, AFailedModelChangeDegradesTheKnifeButNotTheGive) {
    // When the player operation leaves an error text, that text is recorded; when it fails without
    // one, the service supplies its own sentence, so a degraded knife still has a reason.
    const struct {
        bool silent;
        std::string_view text;
    } cases[] = {
        {false, "fake subclass 1000 507 failed."},
        {true, "Weapon subclass input is unavailable."},
    };
    for (const auto& c : cases) {
        FakePlayerActions fake;
        // Matches by prefix, so it stops \"subclass 1000 507\" while the give of the knife itself
        // goes through.
        fake.failOn = "subclass";
        fake.subclassSilent = c.silent;
        ASSERT_TRUE(service_.SetSlot("Nades", kKnife, "weapon_knife_karambit"));
        // Selects the knife, so the checks below also show that a knife without its model can
        // still be put in hand.
        ASSERT_TRUE(service_.GiveLoadout(fake, kPlayer, "Nades", kKnife, {}, loadout_, error_))
            << error_;
        EXPECT_TRUE(loadout_.knifeSubclassDegraded);
        EXPECT_EQ(loadout_.knifeSubclassError, c.text);
        EXPECT_EQ(loadout_.knifeHandle, 1000);
        EXPECT_EQ(loadout_.selectedHandle, 1000);
        // The loadout goes on naming the chosen model although the held entity is a plain knife;
        // the degraded flag is what tells the two apart.
        EXPECT_EQ(loadout_.weapons.knife, "weapon_knife_karambit");
    }

    // The opposite case: if the knife itself cannot be given there is no entity to change, so
    // GiveKnife fails and no subclass call follows.
    FakePlayerActions fake;
    fake.failOn = "give weapon_knife";
    EXPECT_FALSE(service_.GiveKnife(fake, kPlayer,
                                    *WeaponCatalog::FindRow(kKnife, "weapon_knife_gut"), error_));
    EXPECT_EQ(error_, "fake give weapon_knife failed.");
    EXPECT_EQ(fake.calls, Calls{"give weapon_knife"});
}

// ---- Give -----------------------------------------------------------------------------------

TEST_F(LoadoutServiceTest, GiveStripsThenGivesKnifeSecondaryPrimaryAndRecordsWeaponExtras) {
    ASSERT_TRUE(service_.SetSlot("Nades", kKnife, "weapon_knife_karambit"));
    // The extras cover the edges of the rule. The empty name is skipped, item_assaultsuit is given
    // but not recorded, and the bare \"weapon_\" is recorded because the prefix alone decides.
    ASSERT_TRUE(Give("Nades", kPrimary,
                     {"weapon_hegrenade", "", "item_assaultsuit", "weapon_flashbang", "weapon_"}))
        << error_;
    // The full order of a give: strip, knife and its model, secondary, primary, extras, and the
    // selection last. Each gun gets its ammo straight after it is given; the knife and the extras
    // get none.
    EXPECT_EQ(fake_.calls, (Calls{
                               "remove",
                               "give weapon_knife -> 1000",
                               "subclass 1000 507",
                               "give weapon_deagle -> 1001",
                               "ammo 1001 7 35",
                               "give weapon_ak47 -> 1002",
                               "ammo 1002 30 90",
                               "give weapon_hegrenade -> 1003",
                               "give item_assaultsuit -> 1004",
                               "give weapon_flashbang -> 1005",
                               "give weapon_ -> 1006",
                               "select 1002",
                           }));
    EXPECT_EQ(loadout_.weapons, Weapons("weapon_ak47", "weapon_deagle", "weapon_knife_karambit"));
    EXPECT_EQ(loadout_.knifeHandle, 1000);
    EXPECT_EQ(loadout_.secondaryHandle, 1001);
    EXPECT_EQ(loadout_.primaryHandle, 1002);
    EXPECT_EQ(loadout_.selectedHandle, 1002);
    // The handles jump from 1003 to 1005 because the suit took 1004 without being recorded.
    EXPECT_EQ(loadout_.extraWeapons,
              (std::vector<TrainingLoadoutExtraWeapon>{
                  {"weapon_hegrenade", 1003}, {"weapon_flashbang", 1005}, {"weapon_", 1006}}));
    EXPECT_FALSE(loadout_.knifeSubclassDegraded);
}

TEST_F(LoadoutServiceTest, AFailingExtraIsIgnored) {
    fake_.failOn = "give weapon_hegrenade";
    ASSERT_TRUE(Give("Nades", kPrimary, {"weapon_hegrenade", "weapon_smokegrenade"})) << error_;
    // The smoke grenade gets 1003, directly after the primary's 1002, since a give that fails uses
    // up no handle in the fake.
    EXPECT_EQ(loadout_.extraWeapons,
              (std::vector<TrainingLoadoutExtraWeapon>{{"weapon_smokegrenade", 1003}}));
    // The give as a whole succeeded, so the text of the failed extra must not remain in the error.
    EXPECT_EQ(error_, "");
}

TEST_F(LoadoutServiceTest, TheSelectedWeaponFollowsTheSlotAndTheModule) {
    // A slot value outside the three falls back to the primary, and so does the secondary in a
    // module that has none. There the primary is given right after the knife and gets 1001 instead
    // of 1002.
    const struct {
        std::string_view module;
        WeaponSlot select;
        std::int32_t selected;  // knife 1000; with a secondary 1001 and primary 1002
    } cases[] = {
        {"Nades", kPrimary, 1002},
        {"Nades", kSecondary, 1001},
        {"Nades", kKnife, 1000},
        {"Nades", static_cast<WeaponSlot>(7), 1002},
        {"SprayControl", kSecondary, 1001},  // no secondary: the primary is 1001
        {"SniperTraining", kKnife, 1000},
    };
    for (const auto& c : cases) {
        FakePlayerActions fake;
        ASSERT_TRUE(service_.GiveLoadout(fake, kPlayer, c.module, c.select, {}, loadout_, error_));
        EXPECT_EQ(loadout_.selectedHandle, c.selected) << c.module << static_cast<int>(c.select);
        EXPECT_EQ(fake.calls.back(), "select " + std::to_string(c.selected)) << c.module;
    }
    // Repeats the SprayControl case to show that 1001 is really the primary there and was not
    // reported as a secondary.
    FakePlayerActions fake;
    ASSERT_TRUE(
        service_.GiveLoadout(fake, kPlayer, "SprayControl", kSecondary, {}, loadout_, error_));
    EXPECT_EQ(loadout_.secondaryHandle, -1);
    EXPECT_EQ(loadout_.primaryHandle, 1001);
    EXPECT_EQ(loadout_.weapons.secondary, std::nullopt);
}

TEST_F(LoadoutServiceTest, AFailingStepEndsTheGiveWithItsErrorAndKeepsWhatWasGiven) {
    // With the default knife and no extras a complete give makes seven calls, so the count names
    // the step that failed. A gun's handle is recorded only once its ammo is set: failing at
    // \"ammo 1001\" leaves the secondary at -1 although the player already holds it.
    const struct {
        std::string_view failOn;
        std::size_t calls;  // recorded up to and with the failing one
        std::int32_t knife, secondary, primary;
    } cases[] = {
        {"remove", 1, -1, -1, -1},
        {"give weapon_knife", 2, -1, -1, -1},
        {"give weapon_deagle", 3, 1000, -1, -1},
        {"ammo 1001", 4, 1000, -1, -1},
        {"give weapon_ak47", 5, 1000, 1001, -1},
        {"ammo 1002", 6, 1000, 1001, -1},
        {"select", 7, 1000, 1001, 1002},
    };
    for (const auto& c : cases) {
        FakePlayerActions fake;
        fake.failOn = std::string(c.failOn);
        EXPECT_FALSE(service_.GiveLoadout(fake, kPlayer, "Nades", kPrimary, {}, loadout_, error_));
        ASSERT_EQ(fake.calls.size(), c.calls) << c.failOn;
        // The fake adds the handle to a line only when the give succeeds, so the last line is
        // exactly the text inside the error. It also shows that no call followed the failing one.
        EXPECT_EQ(error_, "fake " + fake.calls.back() + " failed.") << c.failOn;
        EXPECT_EQ(loadout_.knifeHandle, c.knife) << c.failOn;
        EXPECT_EQ(loadout_.secondaryHandle, c.secondary) << c.failOn;
        EXPECT_EQ(loadout_.primaryHandle, c.primary) << c.failOn;
        // Stays -1 even when only the last step fails: a handle counts as selected only after
        // SelectWeapon has succeeded.
        EXPECT_EQ(loadout_.selectedHandle, -1) << c.failOn;
    }
}

// ---- Apply ----------------------------------------------------------------------------------

TEST_F(LoadoutServiceTest, ApplyingAgainReusesTheHeldWeapons) {
    ASSERT_TRUE(Give("Nades", kPrimary, {"weapon_hegrenade", "weapon_flashbang"}));
    // Records knife 1000, secondary 1001, primary 1002, hegrenade 1003 and flashbang 1004.
    TrainingEquipmentSnapshot snapshot;
    snapshot.Assign(kPlayer, fake_.pawn, loadout_);
    fake_.Forget(1004);  // the flashbang was thrown
    fake_.calls.clear();

    const struct {
        WeaponSlot select;
        std::int32_t selected;
    } cases[] = {{kPrimary, 1002}, {kSecondary, 1001}, {kKnife, 1000}};
    for (const auto& c : cases) {
        fake_.calls.clear();
        ASSERT_TRUE(Apply("Nades", &snapshot, c.select)) << error_;
        EXPECT_TRUE(reused_);
        // Reuse strips and gives nothing. It refills the primary first and then the secondary, the
        // reverse of the order in a give, and selects last.
        EXPECT_EQ(fake_.calls, (Calls{"ammo 1002 30 90", "ammo 1001 7 35",
                                      "select " + std::to_string(c.selected)}));
        EXPECT_EQ(loadout_.selectedHandle, c.selected);
        EXPECT_EQ(loadout_.primaryHandle, 1002);
        EXPECT_EQ(loadout_.secondaryHandle, 1001);
        EXPECT_EQ(loadout_.knifeHandle, 1000);
        // The recorded extras are filtered by what is still live: 1003 stays, while the thrown
        // 1004 drops out and is not given again.
        EXPECT_EQ(loadout_.extraWeapons,
                  (std::vector<TrainingLoadoutExtraWeapon>{{"weapon_hegrenade", 1003}}));
    }
    // A knife that is gone is not selected: the primary is.
    fake_.Forget(1000);
    fake_.calls.clear();
    ASSERT_TRUE(Apply("Nades", &snapshot, kKnife));
    // A missing knife does not end the reuse, whereas a missing primary or secondary does, as the
    // next test shows.
    EXPECT_TRUE(reused_);
    EXPECT_EQ(fake_.calls.back(), "select 1002");
}

TEST_F(LoadoutServiceTest, ApplyGivesAnewWhenTheSnapshotNoLongerDescribesThePlayer) {
    // Each change breaks one condition of the reuse. In the first PlayerPawn case the recorded 500
    // stays live, so the different handle alone must be enough. In the last two cases the snapshot
    // fits and the reuse fails midway.
    const struct {
        std::string_view name;
        std::function<void(LoadoutServiceTest&, TrainingEquipmentSnapshot&)> change;
    } cases[] = {
        {"no snapshot", nullptr},
        {"another PlayerPawn",
         [](LoadoutServiceTest& t, TrainingEquipmentSnapshot&) {
             t.fake_.pawn = 501;
             t.fake_.live.insert(501);
         }},
        {"the recorded PlayerPawn is gone",
         [](LoadoutServiceTest& t, TrainingEquipmentSnapshot&) { t.fake_.live.erase(500); }},
        {"another session",
         [](LoadoutServiceTest&, TrainingEquipmentSnapshot& s) { s.player.sessionId = 999; }},
        {"the primary is gone",
         [](LoadoutServiceTest& t, TrainingEquipmentSnapshot&) { t.fake_.Forget(1002); }},
        {"another primary chosen",
         [](LoadoutServiceTest& t, TrainingEquipmentSnapshot&) {
             ASSERT_TRUE(t.service_.SetSlot("Nades", kPrimary, "weapon_m4a1"));
         }},
        {"another knife chosen",
         [](LoadoutServiceTest& t, TrainingEquipmentSnapshot&) {
             ASSERT_TRUE(t.service_.SetSlot("Nades", kKnife, "weapon_knife_gut"));
         }},
        {"the secondary is gone",
         [](LoadoutServiceTest& t, TrainingEquipmentSnapshot&) { t.fake_.Forget(1001); }},
        {"the refill fails",
         [](LoadoutServiceTest& t, TrainingEquipmentSnapshot&) { t.fake_.failOn = "ammo 1002"; }},
        {"the selection fails",
         [](LoadoutServiceTest& t, TrainingEquipmentSnapshot&) { t.fake_.failOn = "select 1002"; }},
    };
    for (const auto& c : cases) {
        // The fake and the stored choices are both reset, since a case may have changed either of
        // them.
        fake_ = FakePlayerActions{};
        service_.ResetToDefaults();
        TrainingEquipmentSnapshot snapshot = GivenSnapshot("Nades");
        // The row without a snapshot holds an empty function, which tests false and must not be
        // called.
        if (c.change) {
            c.change(*this, snapshot);
        }
        const bool applied = Apply("Nades", c.change ? &snapshot : nullptr);
        EXPECT_FALSE(reused_) << c.name;
        // Searched for and not expected as the first call: in the last two cases the attempted
        // reuse records calls such as \"ammo 1002 30 90\" before the service falls back to
        // stripping.
        const auto strip = std::find(fake_.calls.begin(), fake_.calls.end(), "remove");
        ASSERT_NE(strip, fake_.calls.end()) << c.name;
        // After the strip, exactly a fresh give.
        EXPECT_EQ(std::string(*(strip + 1)).substr(0, 17), "give weapon_knife") << c.name;
        // The cases that make a call fail are checked only for the strip and the start of the
        // give, not for the final result.
        if (fake_.failOn.empty()) {
            EXPECT_TRUE(applied) << c.name << ": " << error_;
            // Without extras the primary is the last weapon given, so it holds the newest handle.
            // This also proves that it is a new weapon and not the recorded one.
            EXPECT_EQ(loadout_.primaryHandle, fake_.nextHandle - 1) << c.name;
        }
    }
}

// ---- Replace --------------------------------------------------------------------------------

TEST_F(LoadoutServiceTest, ReplacingBySnapshotOnlySelectsAWeaponAlreadyHeld) {
    TrainingEquipmentSnapshot snapshot = GivenSnapshot("Nades");
    // The stored choice is still the recorded AK-47, so nothing is dropped, given or refilled.
    ASSERT_TRUE(Replace("Nades", kPrimary, &snapshot)) << error_;
    EXPECT_EQ(fake_.calls, Calls{"select 1002"});
    EXPECT_EQ(loadout_.selectedHandle, 1002);

    fake_.calls.clear();
    ASSERT_TRUE(service_.SetSlot("Nades", kPrimary, "weapon_m4a1"));
    ASSERT_TRUE(Replace("Nades", kPrimary, &snapshot)) << error_;
    // Only the primary changes hands. No \"list\" appears, because the snapshot already tells
    // which handle to drop.
    EXPECT_EQ(fake_.calls,
              (Calls{"drop 1002", "give weapon_m4a1 -> 1003", "ammo 1003 30 90", "select 1003"}));
    EXPECT_EQ(loadout_.primaryHandle, 1003);
    EXPECT_EQ(loadout_.secondaryHandle, 1001);
    EXPECT_EQ(loadout_.knifeHandle, 1000);

    // The old snapshot still names the dropped 1002 as an AK-47. The other slots must match their
    // record for the snapshot to be used, so replacing the knife without this update would go
    // through the listing.
    snapshot.Assign(kPlayer, fake_.pawn, loadout_);
    fake_.calls.clear();
    ASSERT_TRUE(service_.SetSlot("Nades", kKnife, "weapon_knife_butterfly"));
    ASSERT_TRUE(Replace("Nades", kKnife, &snapshot)) << error_;
    // A new knife gets its model but no ammo, and like a replaced gun it is selected at the end.
    EXPECT_EQ(fake_.calls, (Calls{"drop 1000", "give weapon_knife -> 1004", "subclass 1004 515",
                                  "select 1004"}));
    EXPECT_EQ(loadout_.knifeHandle, 1004);
    EXPECT_EQ(loadout_.primaryHandle, 1003);
}

TEST_F(LoadoutServiceTest, ReplacingByListingDropsEveryKnifeBeforeANewOne) {
    fake_.Hold("weapon_ak47");            // 1000
    fake_.Hold("weapon_knife");           // 1001
    fake_.Hold("weapon_knife_karambit");  // 1002
    fake_.Hold("weapon_deagle");          // 1003
    // Neither held knife is the chosen model, so both have to go before the new one is given.
    ASSERT_TRUE(service_.SetSlot("Nades", kKnife, "weapon_knife_gut"));
    ASSERT_TRUE(Replace("Nades", kKnife, nullptr)) << error_;
    // Knives are recognised by class whatever their model: the default 1001 and the karambit 1002
    // are both dropped, in the order listed.
    EXPECT_EQ(fake_.calls, (Calls{"list", "drop 1001", "drop 1002", "give weapon_knife -> 1004",
                                  "subclass 1004 506", "select 1004"}));
    // The slots not being replaced are filled in from the listing, so the caller gets a complete
    // loadout without a snapshot.
    EXPECT_EQ(loadout_.primaryHandle, 1000);
    EXPECT_EQ(loadout_.secondaryHandle, 1003);
    EXPECT_EQ(loadout_.knifeHandle, 1004);
    EXPECT_EQ(loadout_.selectedHandle, 1004);
}

TEST_F(LoadoutServiceTest, ReplacingByListingKeepsAHeldTargetAndMakesSureOfTheOtherSlots) {
    // A held primary that is not the choice is dropped before the new one is given, while other
    // items such as the hegrenade stay. Missing slots are filled after that, secondary before
    // knife, and the new primary is selected last. SniperTraining has no secondary, so none is
    // given there.
    const struct {
        std::string_view name;
        std::vector<std::string_view> held;  // handles from 1000 on
        std::string_view module;
        std::string_view choice;  // the primary chosen
        Calls calls;
    } cases[] = {
        {"held already",
         {"weapon_knife", "weapon_m4a1", "weapon_deagle"},
         "Nades",
         "weapon_m4a1",
         {"list", "select 1001"}},
        {"another primary held",
         {"weapon_knife", "weapon_ak47", "weapon_deagle", "weapon_hegrenade"},
         "Nades",
         "weapon_m4a1",
         {"list", "drop 1001", "give weapon_m4a1 -> 1004", "ammo 1004 30 90", "select 1004"}},
        {"secondary and knife missing",
         {"weapon_ak47"},
         "Nades",
         "weapon_awp",
         {"list", "drop 1000", "give weapon_awp -> 1001", "ammo 1001 5 30",
          "give weapon_deagle -> 1002", "ammo 1002 7 35", "give weapon_knife -> 1003",
          "select 1001"}},
        {"a model knife counts as the knife",
         {"weapon_knife_gut", "weapon_ssg08"},
         "SniperTraining",
         "weapon_awp",
         {"list", "drop 1001", "give weapon_awp -> 1002", "ammo 1002 5 30", "select 1002"}},
    };
    for (const auto& c : cases) {
        // Restarts the handles at 1000, so the position of a name in the held list gives its
        // handle.
        fake_ = FakePlayerActions{};
        service_.ResetToDefaults();
        for (std::string_view name : c.held) {
            fake_.Hold(name);
        }
        ASSERT_TRUE(service_.SetSlot(c.module, kPrimary, c.choice)) << c.name;
        ASSERT_TRUE(Replace(c.module, kPrimary, nullptr)) << c.name << ": " << error_;
        EXPECT_EQ(fake_.calls, c.calls) << c.name;
        // The slots filled in along the way must not take the selection away from the weapon that
        // was replaced.
        EXPECT_EQ(loadout_.selectedHandle, loadout_.primaryHandle) << c.name;
        EXPECT_NE(loadout_.knifeHandle, -1) << c.name;
    }
}

TEST_F(LoadoutServiceTest, ASnapshotThatNoLongerDescribesThePlayerFallsBackToTheListing) {
    // The given weapons are knife 1000, secondary 1001 and primary 1002. The listing still finds
    // the chosen AK-47, so each case ends by selecting 1002 and differs only in what the other
    // slots need.
    const struct {
        std::string_view name;
        std::function<void(LoadoutServiceTest&, TrainingEquipmentSnapshot&)> change;
        Calls calls;
    } cases[] = {
        {"another PlayerPawn",
         [](LoadoutServiceTest& t, TrainingEquipmentSnapshot&) {
             t.fake_.pawn = 600;
             t.fake_.live.insert(600);
         },
         {"list", "select 1002"}},
        {"another session",
         [](LoadoutServiceTest&, TrainingEquipmentSnapshot& s) { s.player.sessionId = 999; },
         {"list", "select 1002"}},
        // The other slots' classes must be the recorded ones.
        {"another knife chosen",
         [](LoadoutServiceTest& t, TrainingEquipmentSnapshot&) {
             // The held default knife is accepted for the knife slot though another model is
             // chosen, so nothing is given for it.
             ASSERT_TRUE(t.service_.SetSlot("Nades", kKnife, "weapon_knife_gut"));
         },
         {"list", "select 1002"}},
        {"another secondary chosen",
         [](LoadoutServiceTest& t, TrainingEquipmentSnapshot&) {
             // Unlike the knife, a secondary has to be the chosen class. The Desert Eagle doesn't
             // count as the Glock, so a Glock is given as 1003.
             ASSERT_TRUE(t.service_.SetSlot("Nades", kSecondary, "weapon_glock"));
         },
         {"list", "give weapon_glock -> 1003", "ammo 1003 20 120", "select 1002"}},
        {"the recorded knife is gone",
         [](LoadoutServiceTest& t, TrainingEquipmentSnapshot&) { t.fake_.Forget(1000); },
         {"list", "give weapon_knife -> 1003", "select 1002"}},
    };
    for (const auto& c : cases) {
        fake_ = FakePlayerActions{};
        service_.ResetToDefaults();
        TrainingEquipmentSnapshot snapshot = GivenSnapshot("Nades");
        // Called without a test for emptiness, so a new row must always bring a change.
        c.change(*this, snapshot);
        ASSERT_TRUE(Replace("Nades", kPrimary, &snapshot)) << c.name << ": " << error_;
        EXPECT_EQ(fake_.calls, c.calls) << c.name;
        EXPECT_EQ(loadout_.selectedHandle, 1002) << c.name;
    }
}

TEST_F(LoadoutServiceTest, ReplacingASlotTheModuleLacksFailsBeforeActing) {
    // Two ways to lack a slot, each with its own sentence: a module without a secondary, and slot
    // values just above and below the valid range.
    const struct {
        std::string_view module;
        WeaponSlot slot;
        std::string_view error;
    } cases[] = {
        {"SniperTraining", kSecondary, kTrainingSecondaryUnavailableError},
        {"SprayControl", kSecondary, kTrainingSecondaryUnavailableError},
        {"Nades", static_cast<WeaponSlot>(3), kTrainingSlotNotInCatalogError},
        {"Nades", static_cast<WeaponSlot>(-1), kTrainingSlotNotInCatalogError},
    };
    // A usable snapshot, so it cannot be the cause of a refusal.
    const TrainingEquipmentSnapshot snapshot = GivenSnapshot("Nades");
    for (const auto& c : cases) {
        fake_.calls.clear();
        EXPECT_FALSE(Replace(c.module, c.slot, &snapshot));
        EXPECT_EQ(error_, c.error) << c.module;
        // Not even the listing or a drop may happen: the player must not lose a weapon to a
        // replace that cannot be completed.
        EXPECT_EQ(fake_.calls, Calls{}) << c.module;
    }
}

TEST_F(LoadoutServiceTest, AFailedReplaceStepReturnsItsError) {
    // The flag picks the path. \"list\" appears only without a snapshot, because the path with a
    // usable one never lists.
    const struct {
        std::string_view failOn;
        bool snapshot;
    } cases[] = {{"list", false},   {"drop", false}, {"give weapon_m4a1", false}, {"ammo", false},
                 {"select", false}, {"drop", true},  {"give weapon_m4a1", true},  {"ammo", true},
                 {"select", true}};
    for (const auto& c : cases) {
        fake_ = FakePlayerActions{};
        service_.ResetToDefaults();
        const TrainingEquipmentSnapshot snapshot = GivenSnapshot("Nades");
        // Chosen after the snapshot was taken, so the held AK-47 is no longer the target and the
        // replace has to drop, give, refill and select.
        ASSERT_TRUE(service_.SetSlot("Nades", kPrimary, "weapon_m4a1"));
        // Set only now, because prefixes such as \"ammo\" or \"select\" would otherwise make the
        // preparing give fail.
        fake_.failOn = std::string(c.failOn);
        EXPECT_FALSE(Replace("Nades", kPrimary, c.snapshot ? &snapshot : nullptr)) << c.failOn;
        // The last recorded call is the failing one, so the replace stopped there and its error
        // was passed on unchanged.
        EXPECT_EQ(error_, "fake " + fake_.calls.back() + " failed.") << c.failOn;
        EXPECT_EQ(loadout_.selectedHandle, -1);
    }
}

TEST(TrainingEquipmentSnapshotTest, AssignCopiesTheLoadoutsHandlesAndWeapons) {
    TrainingPlayerLoadout loadout;
    // No secondary here, and its handle is left unset, so the -1 expected below shows that a
    // missing weapon stays missing in the copy.
    loadout.weapons = Weapons("weapon_awp", std::nullopt, "weapon_knife_gut");
    loadout.primaryHandle = 1;
    loadout.knifeHandle = 3;
    loadout.selectedHandle = 3;
    loadout.extraWeapons = {{"weapon_hegrenade", 4}};
    TrainingEquipmentSnapshot snapshot;
    snapshot.Assign(kPlayer, 500, loadout);
    // The identity and the PlayerPawn handle come from the arguments and not from the loadout.
    // Reuse later compares them with the current player.
    EXPECT_EQ(snapshot.player.slot, kPlayer.slot);
    EXPECT_EQ(snapshot.player.userId, kPlayer.userId);
    EXPECT_EQ(snapshot.player.sessionId, kPlayer.sessionId);
    EXPECT_EQ(snapshot.pawnHandle, 500);
    EXPECT_EQ(snapshot.weapons, loadout.weapons);
    EXPECT_EQ(snapshot.primaryHandle, 1);
    EXPECT_EQ(snapshot.secondaryHandle, -1);
    EXPECT_EQ(snapshot.knifeHandle, 3);
    EXPECT_EQ(snapshot.extraWeapons, loadout.extraWeapons);
}

}  // namespace service_test
}  // namespace
}  // namespace vorelix::training
