// The PlayerService's weapons on the simulated server's own players (joined on CT and alive):
// strip, give, drop and select through the game, the weapon in hand and what a weapon is, the
// primary-attack cooldown and its map token, and the ammunition; which fields each write
// notifies, the refusals that call and write nothing, and the weapon service's status and
// counters.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/schema/player_schema.h"
#include "entities/entity_lifecycle_service.h"
#include "players/player_service.h"
#include "sdk/player_weapons.h"
#include "sim/engine/sim_engine.h"
#include "sim/server/sim_entity_lifecycle.h"
#include "sim/server/sim_weapons.h"
#include "unit/players/sim/player_motion_sim_fixture.h"

namespace vorelix::players {
namespace {

using namespace sim_fixture;
using entities::PlayerWeaponStatus;
using entities::WeaponCall;
using sim::server::EntityCallKind;
using sim::server::ServerCallKind;

constexpr std::string_view kNotAudited =
    "Player weapon vtable slot does not match the audited server.dll target.";

class PlayerWeaponsSimTest : public ServerPlayerSimTest {
  protected:
    void SetUp() override {
        ServerPlayerSimTest::SetUp();
        // Drop removes the weapon through the lifecycle service, prepared as Load prepares it.
        std::string error;
        ASSERT_TRUE(lifecycle_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kServerGameDll),
                                       entitySystem_.get(), os::CurrentThreadId(), error))
            << error;
        lifecycle_.BeginMapGeneration(1);
        WithServices(true, true);
        ann_ = Join("Ann");
        bob_ = Join("Bob");
    }
    void TearDown() override {
        players_.Shutdown();
        lifecycle_.Reset();
        ServerPlayerSimTest::TearDown();
    }

    void WithServices(bool weapons, bool lifecycle) {
        PlayerEntityServices services;
        services.teleport = &teleport_;
        services.collisionRules = &collisionRules_;
        services.weapons = weapons ? &weapons_ : nullptr;
        services.lifecycle = lifecycle ? &lifecycle_ : nullptr;
        players_.Initialize(&interfaces_, &clients_, entitySystem_.get(), services, &schema_,
                            os::CurrentThreadId());
        ASSERT_TRUE(players_.IsReady());
    }

    sim::server::SimWeapons& Weapons() { return engine_->Server().Weapons(); }

    std::uint32_t Give(const ServerPlayer& player, const char* item) {
        const std::uint32_t weapon = Weapons().Give(player.pawn, item);
        EXPECT_NE(weapon, entities::kNoEntityHandle) << item;
        engine_->Server().ClearCalls();
        engine_->NetworkState().Clear();
        return weapon;
    }

    std::size_t CallCount(ServerCallKind kind) const {
        const auto& calls = engine_->Server().Calls();
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(), [&](const auto& call) { return call.kind == kind; }));
    }
    std::vector<std::uint32_t> Removed() const {
        std::vector<std::uint32_t> handles;
        for (const sim::server::EntityCall& call : engine_->EntityLifecycle().Calls()) {
            if (call.kind == EntityCallKind::kRemove) {
                handles.push_back(call.handle);
            }
        }
        return handles;
    }

    // The bytes a refusal must leave alone: the weapon's entity.
    std::vector<std::uint8_t> Bytes(std::uint32_t weapon) {
        const auto* memory = static_cast<const std::uint8_t*>(Object(weapon));
        return {memory, memory + table_.FindClass("CBasePlayerWeapon")->size};
    }

    // The item services' table with another function of the same class in `slot`: executable
    // server code, but not the audited target. The table must outlive its use.
    void ForgeSlot(void* services, std::array<const void*, 32>& forged, std::uint32_t slot,
                   std::uint32_t other) {
        const void* const* generated = *static_cast<const void* const* const*>(services);
        std::copy_n(generated, forged.size(), forged.begin());
        forged[slot] = generated[other];
        const void* table = forged.data();
        std::memcpy(services, &table, sizeof(table));
    }

    entities::EntityLifecycleService lifecycle_;
    ServerPlayer ann_;
    ServerPlayer bob_;
};

TEST_F(PlayerWeaponsSimTest, TheActiveWeaponNameIsTheItemInHandOrEmptyWithTheReason) {
    std::string name = "stale";
    std::string error;
    EXPECT_FALSE(players_.GetActiveWeaponName(ann_.ref, name, error));
    EXPECT_EQ(name, "");
    EXPECT_EQ(error, "Player has no active weapon.");

    // The silenced rifle is an m4a1 entity told apart by its item definition index.
    const std::uint32_t rifle = Give(ann_, "weapon_m4a1_silencer");
    ASSERT_EQ(Weapons().ActiveWeapon(ann_.pawn), rifle);
    ASSERT_TRUE(players_.GetActiveWeaponName(ann_.ref, name, error)) << error;
    EXPECT_EQ(name, "weapon_m4a1_silencer");
    EXPECT_EQ(error, "");
    std::int32_t handle = -1;
    ASSERT_TRUE(players_.GetActiveWeapon(ann_.ref, handle, error)) << error;
    EXPECT_EQ(handle, static_cast<std::int32_t>(rifle));

    const std::uint32_t knife = Give(ann_, "weapon_knife");
    ASSERT_TRUE(Weapons().Select(ann_.pawn, knife));
    ASSERT_TRUE(players_.GetActiveWeaponName(ann_.ref, name, error)) << error;
    EXPECT_EQ(name, "weapon_knife");

    // A reference to an earlier connection of the slot.
    players_.BeginSession(ann_.slot, kHumanSteamBase + 99, false);
    EXPECT_FALSE(players_.GetActiveWeaponName(ann_.ref, name, error));
    EXPECT_EQ(name, "");
    EXPECT_EQ(error, "PlayerObject lookup rejected a stale or replaced player.");
    EXPECT_FALSE(players_.GetActiveWeapon(ann_.ref, handle, error));
    EXPECT_EQ(handle, -1);
}

TEST_F(PlayerWeaponsSimTest, WeaponLookupsNeedTheServiceAndALiveWeapon) {
    const std::uint32_t knife = Give(ann_, "weapon_knife");
    WeaponIdentity identity{7, "x"};
    std::string error;
    ASSERT_TRUE(players_.GetWeaponIdentity(static_cast<std::int32_t>(knife), identity, error));
    EXPECT_EQ(identity.handle, static_cast<std::int32_t>(knife));
    EXPECT_EQ(identity.className, "weapon_knife");

    std::string name = "x";
    EXPECT_FALSE(players_.GetWeaponDesignerName(-1, name, error));
    EXPECT_EQ(name, "");
    EXPECT_EQ(error, "Weapon identity rejected a stale weapon handle.");

    // Without a weapon service every lookup refuses with its own sentence.
    WithServices(false, true);
    EXPECT_FALSE(players_.GetWeaponIdentity(static_cast<std::int32_t>(knife), identity, error));
    EXPECT_EQ(identity.handle, -1);
    EXPECT_EQ(identity.className, "");
    EXPECT_EQ(error, "Weapon identity requires active game-thread player services.");
    std::int32_t handle = 5;
    EXPECT_FALSE(players_.GetActiveWeapon(ann_.ref, handle, error));
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(error, "Active weapon lookup requires a ready game-thread player.");
    WeaponCooldown cooldown{9, 9};
    EXPECT_FALSE(players_.GetWeaponCooldown(static_cast<std::int32_t>(knife), cooldown, error));
    EXPECT_EQ(cooldown.nextPrimaryAttackTick, 0);
    EXPECT_EQ(cooldown.mapToken, 0u);
    EXPECT_EQ(error, "Weapon cooldown requires active game-thread player services.");
}

// Give, list, select by handle and by name, drop and strip, each through the game's function,
// counted in the player service's status and in the weapon service.
TEST_F(PlayerWeaponsSimTest, GiveSelectDropAndStripActThroughTheGameAndAreCounted) {
    std::string error;
    const std::optional<std::int32_t> rifle =
        players_.GiveNamedItem(ann_.identity, "weapon_ak47", error);
    ASSERT_TRUE(rifle.has_value()) << error;
    const std::optional<std::int32_t> pistol =
        players_.GiveNamedItem(ann_.identity, "weapon_usp_silencer", error);
    ASSERT_TRUE(pistol.has_value()) << error;
    EXPECT_EQ(Weapons().Weapons(ann_.pawn),
              (std::vector<std::uint32_t>{static_cast<std::uint32_t>(*rifle),
                                          static_cast<std::uint32_t>(*pistol)}));
    EXPECT_TRUE(Weapons().Weapons(bob_.pawn).empty());
    EXPECT_TRUE(weapons_.Called(WeaponCall::kGiveNamedItem));
    EXPECT_EQ(engine_->Server().Calls().back().name, "weapon_usp_silencer");

    std::vector<WeaponIdentity> listed{{1, "x"}};
    ASSERT_TRUE(players_.ListWeapons(ann_.identity, listed, error)) << error;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].handle, *rifle);
    EXPECT_EQ(listed[0].className, "weapon_ak47");
    EXPECT_EQ(listed[1].handle, *pistol);
    EXPECT_EQ(listed[1].className, "weapon_usp_silencer");

    ASSERT_TRUE(players_.SelectWeapon(ann_.identity, *pistol, error)) << error;
    EXPECT_EQ(Weapons().ActiveWeapon(ann_.pawn), static_cast<std::uint32_t>(*pistol));
    // The class name in upper case selects the weapon held under it.
    ASSERT_TRUE(players_.SelectWeaponByName(ann_.identity, "WEAPON_AK47", error)) << error;
    EXPECT_EQ(Weapons().ActiveWeapon(ann_.pawn), static_cast<std::uint32_t>(*rifle));

    ASSERT_TRUE(players_.DropWeapon(ann_.identity, *rifle, error)) << error;
    EXPECT_EQ(Weapons().Weapons(ann_.pawn),
              (std::vector<std::uint32_t>{static_cast<std::uint32_t>(*pistol)}));
    EXPECT_EQ(Removed(), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(*rifle)}));
    EXPECT_EQ(Object(static_cast<std::uint32_t>(*rifle)), nullptr);
    EXPECT_TRUE(weapons_.Called(WeaponCall::kDropWeapon));

    ASSERT_TRUE(players_.RemoveWeapons(ann_.identity, error)) << error;
    EXPECT_TRUE(Weapons().Weapons(ann_.pawn).empty());
    EXPECT_EQ(Object(static_cast<std::uint32_t>(*pistol)), nullptr);
    EXPECT_TRUE(weapons_.Called(WeaponCall::kRemoveWeapons));
    ASSERT_TRUE(players_.ListWeapons(ann_.identity, listed, error)) << error;
    EXPECT_TRUE(listed.empty());

    EXPECT_EQ(CallCount(ServerCallKind::kGiveNamedItem), 2u);
    EXPECT_EQ(CallCount(ServerCallKind::kDropWeapon), 1u);
    EXPECT_EQ(CallCount(ServerCallKind::kRemoveWeapons), 1u);
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kReady);
    const PlayerServiceStatus status = players_.GetStatus();
    EXPECT_EQ(status.itemGives, 2u);
    EXPECT_EQ(status.weaponSelections, 2u);
    EXPECT_EQ(status.weaponRemovals, 2u);
    EXPECT_EQ(status.weaponFailures, 0u);
    const entities::PlayerWeaponCounters& counters = weapons_.Counters();
    EXPECT_EQ(counters.giveNamedItemCalls, 2u);
    EXPECT_EQ(counters.selectWeaponCalls, 2u);
    EXPECT_EQ(counters.dropWeaponCalls, 1u);
    EXPECT_EQ(counters.removeWeaponsCalls, 1u);
    EXPECT_EQ(counters.weaponFailures, 0u);
    // None of these writes a field itself: the game does.
    EXPECT_TRUE(Notifications().empty());
}

// A designer name of 1..64 ASCII letters, digits or '_' is all that reaches the game.
TEST_F(PlayerWeaponsSimTest, ADesignerNameOutOfBoundsIsRefusedBeforeTheGameIsCalled) {
    const std::uint32_t knife = Give(ann_, "weapon_knife");
    const std::string longest(64, 'a');
    const std::string tooLong(65, 'a');
    const std::vector<std::string> refused = {
        "", tooLong, "weapon-ak47", "weapon ak47", "weapon_ak47\n", "weapon_\xC3\xA9"};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(players_.GiveNamedItem(ann_.identity, name, error).has_value());
        EXPECT_EQ(error, "Give item requires a bounded ASCII designer name.");
        EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kBadName);
        weapons_.SetStatus(PlayerWeaponStatus::kReady);
        EXPECT_FALSE(players_.SelectWeaponByName(ann_.identity, name, error));
        EXPECT_EQ(error, "Weapon lookup requires a bounded ASCII designer name.");
        EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kBadName);
    }
    EXPECT_TRUE(engine_->Server().Calls().empty());
    EXPECT_EQ(Weapons().Weapons(ann_.pawn), (std::vector<std::uint32_t>{knife}));
    EXPECT_EQ(players_.GetStatus().weaponFailures, 2 * refused.size());
    EXPECT_EQ(weapons_.Counters().weaponFailures, refused.size());  // the gives' own

    // 64 characters pass the check and reach the game, which knows no such item.
    std::string error;
    EXPECT_FALSE(players_.GiveNamedItem(ann_.identity, longest, error).has_value());
    EXPECT_EQ(error, "GiveNamedItem did not return a current game entity.");
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kNoEntityReturned);
    EXPECT_EQ(CallCount(ServerCallKind::kGiveNamedItem), 1u);
    EXPECT_EQ(engine_->Server().Calls().back().name, longest);
    EXPECT_FALSE(weapons_.Called(WeaponCall::kGiveNamedItem));

    // Asking for a weapon the player does not hold is an answer, not a weapon failure.
    const std::uint64_t failures = players_.GetStatus().weaponFailures;
    EXPECT_FALSE(players_.SelectWeaponByName(ann_.identity, "weapon_awp", error));
    EXPECT_EQ(error, "Player does not own the requested weapon.");
    EXPECT_EQ(players_.GetStatus().weaponFailures, failures);
    EXPECT_EQ(CallCount(ServerCallKind::kSelectWeapon), 0u);
}

// Every counted operation and the listing name their own sentence for a player that is not a
// current one, and call nothing.
TEST_F(PlayerWeaponsSimTest, APlayerThatIsNotCurrentIsRefusedWithTheOperationsSentence) {
    const std::uint32_t knife = Give(ann_, "weapon_knife");
    const auto weapon = static_cast<std::int32_t>(knife);
    struct Case {
        const char* operation;
        std::function<bool(const PlayerIdentity&, std::string&)> call;
        const char* refused;
    };
    const std::vector<Case> cases = {
        {"RemoveWeapons",
         [&](const PlayerIdentity& id, std::string& e) { return players_.RemoveWeapons(id, e); },
         "Remove weapons requires a current game-thread player."},
        {"GiveNamedItem",
         [&](const PlayerIdentity& id, std::string& e) {
             return players_.GiveNamedItem(id, "weapon_ak47", e).has_value();
         },
         "Give item requires a current game-thread player."},
        {"ListWeapons",
         [&](const PlayerIdentity& id, std::string& e) {
             std::vector<WeaponIdentity> listed{{1, "x"}};
             const bool listedOk = players_.ListWeapons(id, listed, e);
             EXPECT_TRUE(listed.empty());
             return listedOk;
         },
         "Weapon listing requires a current game-thread player."},
        {"DropWeapon",
         [&](const PlayerIdentity& id, std::string& e) {
             return players_.DropWeapon(id, weapon, e);
         },
         "Remove weapon requires current game-thread player services."},
        {"SelectWeapon",
         [&](const PlayerIdentity& id, std::string& e) {
             return players_.SelectWeapon(id, weapon, e);
         },
         "Select weapon requires a current game-thread player."},
        {"SelectWeaponByName",
         [&](const PlayerIdentity& id, std::string& e) {
             return players_.SelectWeaponByName(id, "weapon_knife", e);
         },
         "Select weapon by name requires a current game-thread player."},
    };
    const PlayerIdentity stale = ann_.identity;
    const std::uint64_t next = players_.BeginSession(ann_.slot, kHumanSteamBase + 99, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        std::string error;
        EXPECT_FALSE(c.call(PlayerIdentity{64, -1, stale.sessionId}, error));
        EXPECT_EQ(error, c.refused);
        EXPECT_FALSE(c.call(PlayerIdentity{stale.slot, -1, 0}, error));
        EXPECT_EQ(error, c.refused);
        // A complete identity of an earlier connection: the resolution's own sentence.
        EXPECT_FALSE(c.call(stale, error));
        EXPECT_EQ(error, "PlayerObject lookup rejected a stale or replaced player.");
    }
    // Drop alone also needs the lifecycle service that removes the dropped weapon.
    WithServices(true, false);
    const PlayerIdentity current{ann_.slot, -1, next};
    std::string error;
    EXPECT_FALSE(players_.DropWeapon(current, weapon, error));
    EXPECT_EQ(error, "Remove weapon requires current game-thread player services.");
    WithServices(false, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        EXPECT_FALSE(c.call(current, error));
        EXPECT_EQ(error, c.refused);
    }
    EXPECT_TRUE(engine_->Server().Calls().empty());
    EXPECT_EQ(Weapons().Weapons(ann_.pawn), (std::vector<std::uint32_t>{knife}));
    EXPECT_EQ(weapons_.Counters().giveNamedItemCalls, 0u);
    EXPECT_EQ(weapons_.Counters().dropWeaponCalls, 0u);
    EXPECT_EQ(weapons_.Counters().removeWeaponsCalls, 0u);
}

TEST_F(PlayerWeaponsSimTest, DroppingARemovedWeaponsHandleIsRefusedAndRemovesNothing) {
    const std::uint32_t rifle = Give(ann_, "weapon_ak47");
    const std::uint32_t knife = Give(ann_, "weapon_knife");
    ASSERT_TRUE(engine_->Entities().Remove(rifle));
    engine_->EntityLifecycle().ClearCalls();
    for (const std::int32_t handle : {static_cast<std::int32_t>(rifle), -1}) {
        SCOPED_TRACE(handle);
        std::string error;
        EXPECT_FALSE(players_.DropWeapon(ann_.identity, handle, error));
        EXPECT_EQ(error, "Drop weapon rejected a stale weapon handle.");
        EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kStaleHandle);
    }
    EXPECT_EQ(CallCount(ServerCallKind::kDropWeapon), 0u);
    EXPECT_TRUE(Removed().empty());
    EXPECT_NE(Object(knife), nullptr);
    EXPECT_EQ(players_.GetStatus().weaponRemovals, 2u);
    EXPECT_EQ(players_.GetStatus().weaponFailures, 2u);
    EXPECT_EQ(weapons_.Counters().dropWeaponCalls, 2u);
    EXPECT_EQ(weapons_.Counters().weaponFailures, 2u);
    EXPECT_FALSE(weapons_.Called(WeaponCall::kDropWeapon));
}

// A server library whose slots do not hold the audited functions: strip, give and drop fail
// with status 10 each time and call nothing, while listing, selection and the cooldown work.
TEST_F(PlayerWeaponsSimTest, SlotsThatAreNotTheAuditedFunctionsBlockStripGiveAndDropOnly) {
    const std::uint32_t rifle = Give(ann_, "weapon_ak47");
    const std::uint32_t knife = Give(ann_, "weapon_knife");
    void* items = Services(ann_.pawn, "m_pItemServices");
    void* weaponServices = Services(ann_.pawn, "m_pWeaponServices");
    std::array<const void*, 32> forgedItems{};
    std::array<const void*, 32> forgedWeapons{};
    ForgeSlot(items, forgedItems, sdk::weapon_slot::kGiveNamedItem,
              sdk::weapon_slot::kRemoveWeapons);
    forgedItems[sdk::weapon_slot::kRemoveWeapons] = forgedItems[sdk::weapon_slot::kDropWeapon];
    ForgeSlot(weaponServices, forgedWeapons, sdk::weapon_slot::kDropWeapon,
              sdk::weapon_slot::kSelectWeapon);

    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        std::string error;
        EXPECT_FALSE(players_.RemoveWeapons(ann_.identity, error));
        EXPECT_EQ(error, kNotAudited);
        EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kSlotNotAudited);
        EXPECT_FALSE(players_.GiveNamedItem(ann_.identity, "weapon_awp", error).has_value());
        EXPECT_EQ(error, kNotAudited);
        EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kSlotNotAudited);
        EXPECT_FALSE(players_.DropWeapon(ann_.identity, static_cast<std::int32_t>(rifle), error));
        EXPECT_EQ(error, kNotAudited);
        EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kSlotNotAudited);
    }
    EXPECT_TRUE(engine_->Server().Calls().empty());
    EXPECT_TRUE(Removed().empty());
    EXPECT_EQ(weapons_.Counters().weaponFailures, 6u);
    EXPECT_EQ(players_.GetStatus().weaponFailures, 6u);

    std::string error;
    std::vector<WeaponIdentity> listed;
    ASSERT_TRUE(players_.ListWeapons(ann_.identity, listed, error)) << error;
    EXPECT_EQ(listed.size(), 2u);
    ASSERT_TRUE(players_.SelectWeapon(ann_.identity, static_cast<std::int32_t>(knife), error))
        << error;
    WeaponCooldown cooldown;
    EXPECT_TRUE(players_.GetWeaponCooldown(static_cast<std::int32_t>(knife), cooldown, error));
    EXPECT_EQ(Weapons().Weapons(ann_.pawn), (std::vector<std::uint32_t>{rifle, knife}));

    // A null table is its own refusal.
    const void* none = nullptr;
    std::memcpy(items, &none, sizeof(none));
    EXPECT_FALSE(players_.RemoveWeapons(ann_.identity, error));
    EXPECT_EQ(error, "Player service vtable is unavailable.");
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kNoVirtualTable);
}

// A target once audited is used until the weapon service is reset; the next audit checks the
// table afresh.
TEST_F(PlayerWeaponsSimTest, AnAuditedTargetIsKeptUntilTheWeaponServiceIsReset) {
    std::string error;
    ASSERT_TRUE(players_.GiveNamedItem(ann_.identity, "weapon_knife", error).has_value()) << error;
    void* items = Services(ann_.pawn, "m_pItemServices");
    const void* const* generated = *static_cast<const void* const* const*>(items);
    EXPECT_EQ(weapons_.LastCall().services, items);
    EXPECT_EQ(weapons_.LastCall().table, generated);
    EXPECT_EQ(weapons_.LastCall().target, generated[sdk::weapon_slot::kGiveNamedItem]);
    std::array<const void*, 32> forged{};
    ForgeSlot(items, forged, sdk::weapon_slot::kGiveNamedItem, sdk::weapon_slot::kRemoveWeapons);
    ASSERT_TRUE(players_.GiveNamedItem(ann_.identity, "weapon_awp", error).has_value()) << error;

    weapons_.Reset();
    ASSERT_TRUE(weapons_.Prepare(engine_->Interface("Source2Server001"), entitySystem_.get(),
                                 &schema_, os::CurrentThreadId(), error))
        << error;
    weapons_.SetMapGeneration(1);
    EXPECT_FALSE(players_.GiveNamedItem(ann_.identity, "weapon_deagle", error).has_value());
    EXPECT_EQ(error, kNotAudited);
    EXPECT_EQ(Weapons().Weapons(ann_.pawn).size(), 2u);
}

TEST_F(PlayerWeaponsSimTest, ACooldownIsWrittenBackOnTheMapItWasReadOnAndNotifiedWhenChanged) {
    const std::uint32_t rifle = Give(ann_, "weapon_ak47");
    const auto weapon = static_cast<std::int32_t>(rifle);
    void* object = Object(rifle);
    const std::int32_t offset = Offset("CBasePlayerWeapon", "m_nNextPrimaryAttackTick");
    Write(object, "CBasePlayerWeapon", "m_nNextPrimaryAttackTick", std::int32_t{640});
    std::string error;
    WeaponCooldown cooldown;
    ASSERT_TRUE(players_.GetWeaponCooldown(weapon, cooldown, error)) << error;
    EXPECT_EQ(cooldown.nextPrimaryAttackTick, 640);
    EXPECT_EQ(cooldown.mapToken, weapons_.MapGeneration());

    // The value the field holds already: success without a write's notification.
    ASSERT_TRUE(players_.SetWeaponPrimaryAttackCooldown(weapon, cooldown, error)) << error;
    EXPECT_TRUE(Notifications().empty());

    cooldown.nextPrimaryAttackTick = 700;
    ASSERT_TRUE(players_.SetWeaponPrimaryAttackCooldown(weapon, cooldown, error)) << error;
    EXPECT_EQ(Read<std::int32_t>(object, "CBasePlayerWeapon", "m_nNextPrimaryAttackTick"), 700);
    EXPECT_EQ(Notifications(), (std::vector<Notification>{{object, offset}}));
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kReady);

    // A record read before a map change is refused on the next map, and one read there works.
    engine_->NetworkState().Clear();
    weapons_.SetMapGeneration(2);
    cooldown.nextPrimaryAttackTick = 800;
    const std::vector<std::uint8_t> before = Bytes(rifle);
    EXPECT_FALSE(players_.SetWeaponPrimaryAttackCooldown(weapon, cooldown, error));
    EXPECT_EQ(error, "Weapon cooldown rejected an inactive or different map.");
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kInactiveMap);
    weapons_.SetMapGeneration(0);
    cooldown.mapToken = 0;
    EXPECT_FALSE(players_.SetWeaponPrimaryAttackCooldown(weapon, cooldown, error));
    EXPECT_EQ(error, "Weapon cooldown rejected an inactive or different map.");
    EXPECT_EQ(Bytes(rifle), before);
    EXPECT_TRUE(Notifications().empty());

    weapons_.SetMapGeneration(2);
    ASSERT_TRUE(players_.GetWeaponCooldown(weapon, cooldown, error)) << error;
    EXPECT_EQ(cooldown.mapToken, 2u);
    cooldown.nextPrimaryAttackTick = 800;
    ASSERT_TRUE(players_.SetWeaponPrimaryAttackCooldown(weapon, cooldown, error)) << error;
    EXPECT_EQ(Read<std::int32_t>(object, "CBasePlayerWeapon", "m_nNextPrimaryAttackTick"), 800);

    // A notification that cannot be made: the value the clients know goes back, and the call
    // fails. The weapon's table has no function at the field's NetworkVar index.
    auto* entry = const_cast<engine::PlayerSchemaEntry*>(schema_.Entry(66));
    ASSERT_EQ(entry->fieldName, "m_nNextPrimaryAttackTick");
    const engine::PlayerSchemaEntry saved = *entry;
    entry->stateChangedIndex = 2;
    const std::array<const void*, 4> silent{};
    const void* table = nullptr;
    std::memcpy(&table, object, sizeof(table));
    const void* forged = silent.data();
    std::memcpy(object, &forged, sizeof(forged));
    engine_->NetworkState().Clear();
    cooldown.nextPrimaryAttackTick = 900;
    const bool written = players_.SetWeaponPrimaryAttackCooldown(weapon, cooldown, error);
    std::memcpy(object, &table, sizeof(table));
    *entry = saved;
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "Weapon primary attack cooldown could not be written and notified.");
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kFieldInvalid);
    EXPECT_EQ(Read<std::int32_t>(object, "CBasePlayerWeapon", "m_nNextPrimaryAttackTick"), 800);
    EXPECT_TRUE(Notifications().empty());

    // A weapon that is gone: the weapon service's read says so.
    ASSERT_TRUE(engine_->Entities().Remove(rifle));
    EXPECT_FALSE(players_.SetWeaponPrimaryAttackCooldown(weapon, cooldown, error));
    EXPECT_EQ(error, "Weapon cooldown rejected a stale weapon handle.");
    EXPECT_FALSE(players_.GetWeaponCooldown(weapon, cooldown, error));
    EXPECT_EQ(cooldown.nextPrimaryAttackTick, 0);
    EXPECT_EQ(cooldown.mapToken, 0u);
}

TEST_F(PlayerWeaponsSimTest, AmmoWritesTheClipThenBothReservesAndRefusesBadValues) {
    const std::uint32_t rifle = Give(ann_, "weapon_ak47");
    void* object = Object(rifle);
    // The game loads a new weapon.
    EXPECT_EQ(Read<std::int32_t>(object, "CBasePlayerWeapon", "m_iClip1"), 30);
    using Reserves = std::array<std::int32_t, 2>;
    EXPECT_EQ(Read<Reserves>(object, "CBasePlayerWeapon", "m_pReserveAmmo"), (Reserves{90, 0}));
    const std::vector<std::uint8_t> before = Bytes(rifle);

    struct Bad {
        std::int32_t clip;
        std::int32_t reserve;
    };
    for (const Bad& bad : {Bad{-1, 90}, Bad{30, -1}, Bad{100001, 0}, Bad{0, 100001}}) {
        SCOPED_TRACE(::testing::Message() << bad.clip << "/" << bad.reserve);
        std::string error;
        EXPECT_FALSE(players_.SetWeaponAmmo(ann_.identity, static_cast<std::int32_t>(rifle),
                                            bad.clip, bad.reserve, error));
        EXPECT_EQ(error, "Weapon ammo has an invalid context or value.");
    }
    std::string error;
    EXPECT_FALSE(players_.SetWeaponAmmo(ann_.identity, -1, 30, 90, error));
    EXPECT_EQ(error, "Weapon ammo rejected a stale Weapon handle.");
    players_.BeginSession(bob_.slot, kHumanSteamBase + 98, false);
    EXPECT_FALSE(
        players_.SetWeaponAmmo(bob_.identity, static_cast<std::int32_t>(rifle), 3, 4, error));
    EXPECT_EQ(error, "PlayerObject lookup rejected a stale or replaced player.");
    EXPECT_EQ(Bytes(rifle), before);
    EXPECT_TRUE(Notifications().empty());

    const std::int32_t clipOffset = Offset("CBasePlayerWeapon", "m_iClip1");
    const std::int32_t reserveOffset = Offset("CBasePlayerWeapon", "m_pReserveAmmo");
    ASSERT_TRUE(
        players_.SetWeaponAmmo(ann_.identity, static_cast<std::int32_t>(rifle), 7, 11, error))
        << error;
    EXPECT_EQ(Read<std::int32_t>(object, "CBasePlayerWeapon", "m_iClip1"), 7);
    EXPECT_EQ(Read<Reserves>(object, "CBasePlayerWeapon", "m_pReserveAmmo"), (Reserves{11, 0}));
    EXPECT_EQ(Notifications(),
              (std::vector<Notification>{{object, clipOffset}, {object, reserveOffset}}));

    // The bounds themselves are values, and the weapon need not be the player's own.
    const std::uint32_t other = Give(bob_, "weapon_awp");
    for (const Bad& edge : {Bad{0, 100000}, Bad{100000, 0}}) {
        ASSERT_TRUE(players_.SetWeaponAmmo(ann_.identity, static_cast<std::int32_t>(other),
                                           edge.clip, edge.reserve, error))
            << error;
        EXPECT_EQ(Read<std::int32_t>(Object(other), "CBasePlayerWeapon", "m_iClip1"), edge.clip);
        EXPECT_EQ(Read<Reserves>(Object(other), "CBasePlayerWeapon", "m_pReserveAmmo"),
                  (Reserves{edge.reserve, 0}));
    }
}

}  // namespace
}  // namespace vorelix::players
