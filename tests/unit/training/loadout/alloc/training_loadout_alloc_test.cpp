// Memory running out inside a give, an apply, a replace or a snapshot fill: no exception gets
// out, the operation fails with its own sentence (or succeeds once memory suffices), and a
// snapshot that cannot be filled is left empty.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "training/loadout/training_player_loadout_service.h"
#include "unit/failing_operator_new.h"

namespace vorelix::training {
namespace {

using vorelix::testing::FailAllocationsAfter;
using vorelix::testing::StopFailingAllocations;

// The same identity is used for the operations and for the snapshot filled in the first test, so a
// snapshot is not refused for naming another player.
constexpr players::PlayerIdentity kPlayer{3, 7, 1001};
// The listing's own failure, which a replace passes on as any failed step.
constexpr std::string_view kListingOutOfMemory = "Listing ran out of memory.";

// A live human whose every operation succeeds, and which allocates nothing itself but the
// listing (which fails with its own sentence when memory runs out).
class QuietPlayerActions final : public TrainingPlayerActions {
  public:
    // Echoes the slot and session it is asked about, so an identity cannot go stale here and a
    // failure can come only from memory or from the listing.
    std::optional<players::PlayerRef> ResolvePlayerObject(const players::PlayerIdentity& player,
                                                          std::string& error) noexcept override {
        error.clear();
        return players::PlayerRef{player.slot, player.sessionId};
    }
    bool IsHuman(const players::PlayerRef&) noexcept override { return true; }
    bool IsAlive(const players::PlayerRef&, bool& alive, std::string& error) noexcept override {
        error.clear();
        alive = true;
        return true;
    }
    bool ResolvePlayerPawn(const players::PlayerIdentity&, std::int32_t& handle,
                           std::string& error) noexcept override {
        error.clear();
        // Must equal the PlayerPawn handle the first test puts in its snapshot; with another
        // number apply would give anew and its reuse path would go unswept.
        handle = 500;
        return true;
    }
    // Handles stay live even after a remove or a drop. Only -1, the value for no entity, is
    // answered as gone.
    bool LookupEntity(std::int32_t handle) noexcept override { return handle != -1; }
    bool RemoveWeapons(const players::PlayerIdentity&, std::string& error) noexcept override {
        error.clear();
        return true;
    }
    std::optional<std::int32_t> GiveNamedItem(const players::PlayerIdentity&, std::string_view,
                                              std::string& error) noexcept override {
        error.clear();
        return next_++;
    }
    bool SetWeaponAmmo(const players::PlayerIdentity&, std::int32_t, std::int32_t, std::int32_t,
                       std::string& error) noexcept override {
        error.clear();
        return true;
    }
    bool SelectWeapon(const players::PlayerIdentity&, std::int32_t,
                      std::string& error) noexcept override {
        error.clear();
        return true;
    }
    bool DropWeapon(const players::PlayerIdentity&, std::int32_t,
                    std::string& error) noexcept override {
        error.clear();
        return true;
    }
    bool ListWeapons(const players::PlayerIdentity&, std::vector<players::WeaponIdentity>& weapons,
                     std::string& error) noexcept override {
        error.clear();
        weapons.clear();
        // The method is noexcept, so an allocation failure escaping from push_back would end the
        // process instead of failing the listing.
        try {
            weapons.push_back({1, "weapon_knife_karambit"});
            weapons.push_back({2, "weapon_ak47"});
        } catch (...) {
            error.assign(kListingOutOfMemory);  // within the capacity the test reserved
            return false;
        }
        return true;
    }
    bool ChangeWeaponSubclass(const players::PlayerIdentity&, std::int32_t, std::string_view,
                              std::string& error) noexcept override {
        error.clear();
        return true;
    }

  private:
    // Starts well above the PlayerPawn's 500 and the listing's 1 and 2, so a given weapon never
    // shares a handle with them.
    std::int32_t next_ = 1000;
};

// Runs each operation again and again with one more allocation allowed each time, so the failure
// point moves through the whole operation until a run has all the memory it needs.
TEST(TrainingLoadoutAllocation, AnOperationShortOfMemoryFailsWithItsSentence) {
    // The first name has 33 characters, more than common std::string implementations store inline,
    // so copying it needs an allocation that can fail.
    const std::vector<std::string> extras = {"weapon_hegrenade_with_a_long_name", "weapon_flash"};
    // One row per operation: the sentence it must leave when memory runs out, and a call with a
    // common signature. Rows ignore the arguments they don't need; only apply reads the snapshot.
    const struct {
        std::string_view name;
        std::string_view sentence;
        std::function<bool(TrainingPlayerLoadoutService&, TrainingPlayerActions&,
                           const TrainingEquipmentSnapshot&, TrainingPlayerLoadout&, std::string&)>
            run;
    } operations[] = {
        {"give", kTrainingLoadoutFailedError,
         [&](auto& service, auto& actions, const auto&, auto& loadout, auto& error) {
             return service.GiveLoadout(actions, kPlayer, "Nades", WeaponSlot::kPrimary, extras,
                                        loadout, error);
         }},
        {"apply", kTrainingLoadoutFailedError,
         [&](auto& service, auto& actions, const auto& snapshot, auto& loadout, auto& error) {
             bool reused = false;
             return service.ApplyLoadout(actions, kPlayer, "Nades", WeaponSlot::kPrimary, extras,
                                         &snapshot, loadout, reused, error);
         }},
        {"replace", kTrainingReplaceFailedError,
         [](auto& service, auto& actions, const auto&, auto& loadout, auto& error) {
             // Passing no snapshot sends the replace through ListWeapons, the one step here that
             // can fail with a sentence of its own.
             return service.ReplaceSlotWeapon(actions, kPlayer, "Nades", WeaponSlot::kKnife,
                                              nullptr, loadout, error);
         }},
    };
    for (const auto& operation : operations) {
        bool succeeded = false;
        // The limit of 200 only ends the loop if an operation never succeeds; the check after the
        // loop then reports it.
        for (long allowed = 0; allowed < 200 && !succeeded; ++allowed) {
            // Built anew each round, because a run cut short may leave the stored choices or the
            // handle counter changed.
            QuietPlayerActions actions;
            TrainingPlayerLoadoutService service;
            ASSERT_TRUE(service.SetSlot("Nades", WeaponSlot::kKnife, "weapon_knife_karambit"));
            TrainingPlayerLoadout given;
            std::string error;
            // Runs while memory is still plentiful. It yields knife 1000, secondary 1001, primary
            // 1002 and the extras 1003 and 1004, which the snapshot then records.
            ASSERT_TRUE(service.GiveLoadout(actions, kPlayer, "Nades", WeaponSlot::kPrimary, extras,
                                            given, error));
            TrainingEquipmentSnapshot snapshot;
            snapshot.Assign(kPlayer, 500, given);
            TrainingPlayerLoadout loadout;
            error.reserve(128);  // the sentence then needs no memory of its own
            // Only the operation may run between these two calls. GoogleTest allocates for its
            // messages, so a check made before StopFailingAllocations could itself run out of
            // memory.
            FailAllocationsAfter(allowed);
            succeeded = operation.run(service, actions, snapshot, loadout, error);
            StopFailingAllocations();
            // A replace may pass on the listing's sentence, so that one is accepted as well; any
            // other text must be the operation's own sentence.
            if (!succeeded && error != kListingOutOfMemory) {
                EXPECT_EQ(error, operation.sentence) << operation.name << " after " << allowed;
            }
        }
        // Without this an operation that fails even with 199 allocations would pass, as its
        // failures alone meet the check above.
        EXPECT_TRUE(succeeded) << operation.name;
    }
}

TEST(TrainingLoadoutAllocation, ASnapshotThatCannotBeFilledIsLeftEmpty) {
    TrainingPlayerLoadout loadout;
    // All three names are longer than 15 characters, so with the usual small inline buffers each
    // copy needs memory and gives the sweep a separate place to fail.
    loadout.weapons = {"weapon_m4a1_silencer", "weapon_usp_silencer", "weapon_knife_karambit"};
    loadout.primaryHandle = 1;
    loadout.secondaryHandle = 2;
    loadout.knifeHandle = 3;
    loadout.extraWeapons = {{"weapon_hegrenade", 4}};
    bool filled = false;
    for (long allowed = 0; allowed < 50 && !filled; ++allowed) {
        TrainingEquipmentSnapshot snapshot;
        // Uses 77 so that three results can be told apart: 500 after a complete fill, -1 after a
        // failed one, and 77 if the old content had been left standing.
        snapshot.Assign(kPlayer, 77, loadout);  // an earlier fill, overwritten below
        FailAllocationsAfter(allowed);
        snapshot.Assign({5, 9, 2002}, 500, loadout);
        StopFailingAllocations();
        filled = snapshot.pawnHandle == 500;
        if (!filled) {
            // A failed fill must clear the old values too. A snapshot still naming a player or
            // handles could later be taken for a usable record of held weapons.
            EXPECT_EQ(snapshot.player.slot, -1);
            EXPECT_EQ(snapshot.player.userId, -1);
            EXPECT_EQ(snapshot.player.sessionId, 0u);
            EXPECT_EQ(snapshot.pawnHandle, -1);
            EXPECT_EQ(snapshot.weapons, TrainingLoadoutWeapons{});
            EXPECT_EQ(snapshot.primaryHandle, -1);
            EXPECT_EQ(snapshot.secondaryHandle, -1);
            EXPECT_EQ(snapshot.knifeHandle, -1);
            EXPECT_TRUE(snapshot.extraWeapons.empty());
        }
    }
    // Shows that the loop ended with a complete fill and not by reaching its limit of 50.
    EXPECT_TRUE(filled);
}

}  // namespace
}  // namespace vorelix::training
