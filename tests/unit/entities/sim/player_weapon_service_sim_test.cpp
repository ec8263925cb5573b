// PlayerWeaponService on the simulated engine in the test process: a connected player's pawn
// with its weapon and item services, weapons given by the game, the service prepared as Load
// prepares it and bound to a map.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/entities/entity_system.h"
#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "entities/player_weapon_service.h"
#include "os/thread.h"
#include "sdk/player_weapons.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::entities {
namespace {

using sim::engine::SimEngine;
using sim::engine::SimEngineOptions;
using sim::server::ServerCallKind;

// Checks PlayerWeaponService against a simulated server whose memory the tests edit directly. A
// test prepares the service, has the game give weapons, then alters handles, vectors, fields or
// function tables at the offsets of the engine's schema. It then compares the service's answer,
// error sentence, status and counters with the server's own record of calls. Engine, entity system
// and resolved schema have to exist before the service is prepared, and the service is reset
// before they go.
constexpr const char* kInvalidVector = "Pawn WeaponServices m_hMyWeapons contains invalid data.";

// Starts a default engine for each test. A test that needs other options calls Stop first and
// builds its own engine, and TearDown then cleans up whichever one is current.
class PlayerWeaponServiceSimTest : public ::testing::Test {
  protected:
    void SetUp() override { Start(SimEngineOptions{}); }
    void TearDown() override { Stop(); }

    // Builds the world up to a connected player with a pawn, but leaves the weapon service
    // unprepared. A failed ASSERT leaves only this function, so a test that calls it directly goes
    // on afterwards.
    void Start(SimEngineOptions options) {
        // Copied before the options are moved into the engine, so that Field computes the same
        // offsets the engine was built with.
        table_ = options.schema;
        engine_ = std::make_unique<SimEngine>(std::move(options));
        entitySystem_ = std::make_unique<EntitySystem>();
        entitySystem_->Prepare(engine_->Interface("GameResourceServiceServerV001"));
        entitySystem_->BeginMap(1);
        std::string error;
        ASSERT_TRUE(entitySystem_->Refresh(error)) << error;
        // The schema outlives an engine when a test restarts it, so old bindings are dropped
        // before resolving against the new one.
        schema_.Reset();
        ASSERT_TRUE(schema_.Resolve(
            engine::FindServerTypeScope(engine_->Interface("SchemaSystem_001")), error))
            << error;
        std::int32_t slot = -1;
        ASSERT_TRUE(engine_->Server().Connect("Ann", false, &slot, error)) << error;
        // Connect fills in the slot, which leads to the pawn handle used by almost all tests.
        pawn_ = engine_->Server().Players().Entities(slot).pawn;
        ASSERT_NE(pawn_, kNoEntityHandle);
    }

    // Tears down from user to owner: the weapon service holds pointers to the entity system and
    // schema, and the entity system is bound to the engine's interface. The null check allows a
    // call when no entity system was made.
    void Stop() {
        weapons_.Reset();
        if (entitySystem_ != nullptr) {
            entitySystem_->Shutdown();
        }
        entitySystem_.reset();
        engine_.reset();
    }

    // Prepared as Load prepares it, on a map.
    bool Prepare(std::string& error) {
        // Returns false before a map is set, so a service that failed to prepare is not given a
        // generation here.
        if (!weapons_.Prepare(engine_->Interface("Source2Server001"), entitySystem_.get(), &schema_,
                              os::CurrentThreadId(), error)) {
            return false;
        }
        // Differs from the entity system's map number 1, so a snapshot that carries 7 must have
        // taken it from the weapon service.
        weapons_.SetMapGeneration(7);
        return true;
    }
    // ASSERT needs a function returning void, hence the split from Prepare, whose result a test
    // can expect to be false.
    void PrepareOrFail() {
        std::string error;
        ASSERT_TRUE(Prepare(error)) << error;
    }

    // Goes through the simulated game and not the service under test, so the weapons a test starts
    // from do not depend on the code it checks.
    std::uint32_t Give(const char* item) {
        const std::uint32_t weapon = engine_->Server().Weapons().Give(pawn_, item);
        EXPECT_NE(weapon, kNoEntityHandle) << item;
        return weapon;
    }

    // Adds the schema offset of the field to the object's address. Class and field must exist in
    // the table, since the lookup result is dereferenced unchecked. Calls can be chained for
    // structs nested inside one another.
    std::uint8_t* Field(void* object, const char* class_name, const char* field_name) {
        return static_cast<std::uint8_t*>(object) +
               table_.FindField(class_name, field_name)->offset;
    }
    // The pawn stores a pointer here, so the field's bytes are copied out and the result is the
    // services object itself, not the field's address.
    void* Services(const char* field_name) {
        void* services = nullptr;
        std::memcpy(&services,
                    Field(engine_->Entities().Find(pawn_), "CBasePlayerPawn", field_name),
                    sizeof(services));
        return services;
    }
    // The vector is embedded in the services object, so the field's address is the vector itself.
    // Writes through the reference change what the service will read.
    sdk::WeaponHandleVector& MyWeapons() {
        return *reinterpret_cast<sdk::WeaponHandleVector*>(
            Field(Services("m_pWeaponServices"), "CPlayer_WeaponServices", "m_hMyWeapons"));
    }
    // Counts what reached the game, which tells a refusal by the service from a refusal by the
    // engine.
    std::size_t CallCount(ServerCallKind kind) const {
        const auto& calls = engine_->Server().Calls();
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(), [&](const auto& call) { return call.kind == kind; }));
    }

    // The test's own copy of the layout, used only to find offsets.
    sim::engine::SchemaTable table_;
    std::unique_ptr<SimEngine> engine_;
    std::unique_ptr<EntitySystem> entitySystem_;
    // Built once per test object, then reset and resolved again for each engine that Start
    // creates.
    engine::PlayerSchema schema_ = engine::PlayerSchema::Build();
    // Declared after the entity system and schema it is given pointers to, so it is destroyed
    // before them.
    PlayerWeaponService weapons_;
    std::uint32_t pawn_ = kNoEntityHandle;
};

TEST_F(PlayerWeaponServiceSimTest, ListsTheLiveWeaponsInOrderSkippingStaleAndEmptyHandles) {
    PrepareOrFail();
    // Output and error start with leftovers, so an empty answer shows that the call cleared both.
    std::vector<EntityHandle> handles{123};
    std::string error = "old";
    // A pawn without weapons: an empty list is an answer.
    ASSERT_TRUE(weapons_.ListWeaponHandles(pawn_, handles, error)) << error;
    EXPECT_TRUE(handles.empty());
    EXPECT_TRUE(error.empty());

    const std::uint32_t rifle = Give("weapon_ak47");
    const std::uint32_t pistol = Give("weapon_deagle");
    const std::uint32_t knife = Give("weapon_knife");
    // Deletes the entity without touching the pawn's weapon list through the service, which must
    // then treat the pistol's handle as stale.
    ASSERT_TRUE(engine_->Entities().Remove(pistol));
    // An empty entry, as the game leaves one behind.
    MyWeapons().elements[0] = kNoEntityHandle;
    ASSERT_TRUE(weapons_.ListWeaponHandles(pawn_, handles, error)) << error;
    EXPECT_EQ(handles, (std::vector<EntityHandle>{knife}));

    // With the rifle back in entry 0 and the pistol still gone, the list must be rifle then knife,
    // which shows that skipping keeps the order.
    MyWeapons().elements[0] = rifle;
    std::vector<WeaponIdentity> listed;
    ASSERT_TRUE(weapons_.ListWeapons(pawn_, listed, error)) << error;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].handle, rifle);
    EXPECT_EQ(listed[0].className, "weapon_ak47");
    EXPECT_EQ(listed[1].handle, knife);
    EXPECT_EQ(listed[1].className, "weapon_knife");
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kReady);
}

// More than 64 handles, more than the allocation, or no storage: refused before any element is
// read (the storage below holds 8 handles, so a read of 65 would run past it).
TEST_F(PlayerWeaponServiceSimTest, InvalidWeaponVectorsAreRefusedInsteadOfRead) {
    PrepareOrFail();
    Give("weapon_ak47");
    // Kept because a case below sets the pointer to null, and the next case needs the real storage
    // again.
    std::uint32_t* const storage = MyWeapons().elements;
    struct Case {
        const char* what;
        std::int32_t count;
        std::int32_t allocation;
        bool storage;
    };
    // Each row breaks one rule: 65 exceeds the limit of 64 though the allocation would allow it, 9
    // exceeds an allocation of 8, and a count of 1 has no storage behind it.
    const Case cases[] = {
        {"65 handles", 65, 65, true},
        {"more handles than the allocation", 9, 8, true},
        {"no storage", 1, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MyWeapons().count = c.count;
        MyWeapons().allocationCount = c.allocation;
        MyWeapons().elements = c.storage ? storage : nullptr;
        // Both lists start non-empty, because a refusal must clear them and not leave old handles
        // for the caller to use.
        std::vector<EntityHandle> handles{1, 2};
        std::vector<WeaponIdentity> listed(1);
        std::string error;
        EXPECT_FALSE(weapons_.ListWeaponHandles(pawn_, handles, error));
        EXPECT_EQ(error, kInvalidVector);
        EXPECT_TRUE(handles.empty());
        EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kFieldInvalid);
        EXPECT_FALSE(weapons_.ListWeapons(pawn_, listed, error));
        EXPECT_EQ(error, kInvalidVector);
        EXPECT_TRUE(listed.empty());
    }
    // 64 handles within their allocation are read.
    std::array<std::uint32_t, 64> full;
    full.fill(kNoEntityHandle);
    // The one real handle sits in the last entry, index 63, so finding it shows that the whole
    // vector was read.
    full[63] = storage[0];
    MyWeapons() = {64, 0, full.data(), 64, 0};
    std::vector<EntityHandle> handles;
    std::string error;
    EXPECT_TRUE(weapons_.ListWeaponHandles(pawn_, handles, error)) << error;
    EXPECT_EQ(handles, (std::vector<EntityHandle>{storage[0]}));
    // The array is a local that ends with this test, while the engine lives until TearDown. The
    // game's own storage is therefore put back, with 1 handle in an allocation of 8.
    MyWeapons() = {1, 0, storage, 8, 0};
}

TEST_F(PlayerWeaponServiceSimTest, ItemsThatShareADesignerNameAreNamedByTheirDefinitionIndex) {
    PrepareOrFail();
    const struct {
        const char* item;
        const char* className;
    } rows[] = {
        {"weapon_m4a1_silencer", "weapon_m4a1_silencer"},  // designer weapon_m4a1
        {"weapon_usp_silencer", "weapon_usp_silencer"},    // designer weapon_hkp2000
        {"weapon_cz75a", "weapon_cz75a"},                  // designer weapon_p250
        {"weapon_revolver", "weapon_revolver"},            // designer weapon_deagle
        {"weapon_mp5sd", "weapon_mp5sd"},                  // designer weapon_mp7
        {"weapon_m4a1", "weapon_m4a1"},
        {"weapon_hkp2000", "weapon_hkp2000"},
        {"weapon_ak47", "weapon_ak47"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.item);
        const std::uint32_t weapon = Give(row.item);
        WeaponIdentity identity;
        std::string error;
        ASSERT_TRUE(weapons_.GetWeaponIdentity(weapon, identity, error)) << error;
        EXPECT_EQ(identity.handle, weapon);
        EXPECT_EQ(identity.className, row.className);
    }
    // Index 60 names the silenced M4 only on a weapon's designer name.
    const std::uint32_t prop = engine_->Entities().Create(
        "prop_dynamic", static_cast<std::size_t>(table_.FindClass("CBasePlayerWeapon")->size));
    const std::uint16_t silenced = 60;
    // The index lies three levels deep: the attribute manager in the entity, the item in the
    // manager, the index in the item. Each step adds one more offset.
    std::uint8_t* manager =
        Field(engine_->Entities().Find(prop), "CEconEntity", "m_AttributeManager");
    std::uint8_t* item = Field(manager, "CAttributeContainer", "m_Item");
    std::memcpy(Field(item, "CEconItemView", "m_iItemDefinitionIndex"), &silenced, 2);
    WeaponIdentity identity;
    std::string error;
    ASSERT_TRUE(weapons_.GetWeaponIdentity(prop, identity, error)) << error;
    // The index is the same as the silenced M4's, yet the name stays, so the designer name must be
    // checked before the index is applied.
    EXPECT_EQ(identity.className, "prop_dynamic");
}

TEST_F(PlayerWeaponServiceSimTest, WithoutTheItemDefinitionFieldAWeaponKeepsItsDesignerName) {
    SimEngineOptions options;
    // The field has to go before the engine starts, because the schema is resolved during Start.
    // Resolving and preparing must still succeed, which makes this field optional.
    ASSERT_TRUE(options.schema.RemoveField("CEconItemView", "m_iItemDefinitionIndex"));
    Stop();
    Start(std::move(options));
    PrepareOrFail();
    const std::uint32_t weapon = Give("weapon_m4a1_silencer");
    WeaponIdentity identity;
    std::string error;
    ASSERT_TRUE(weapons_.GetWeaponIdentity(weapon, identity, error)) << error;
    // The fallback gives the shared designer name, so the silenced rifle can no longer be told
    // from the plain one.
    EXPECT_EQ(identity.className, "weapon_m4a1");
}

TEST_F(PlayerWeaponServiceSimTest, SelectingTheWeaponInHandSucceedsThoughTheGameAnswersFalse) {
    PrepareOrFail();
    const std::uint32_t rifle = Give("weapon_ak47");
    const std::uint32_t pistol = Give("weapon_deagle");
    std::string error;
    // The first weapon given is already in hand, and the pistol given after it does not replace
    // it.
    ASSERT_EQ(weapons_.GetActiveWeapon(pawn_, error), rifle) << error;

    ASSERT_TRUE(weapons_.SelectWeapon(pawn_, pistol, error)) << error;
    EXPECT_EQ(engine_->Server().Weapons().ActiveWeapon(pawn_), pistol);
    // Again: the game says false for the weapon already in hand; the service checks the hand.
    ASSERT_TRUE(weapons_.SelectWeapon(pawn_, pistol, error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kReady);
    // The second selection also went to the game: the service does not skip the call when the
    // weapon is already in hand.
    ASSERT_EQ(CallCount(ServerCallKind::kSelectWeapon), 2u);
    // The game's last answer was false, and the service still reported success with no failure
    // counted.
    EXPECT_EQ(engine_->Server().Calls().back().value, 0);
    EXPECT_EQ(weapons_.Counters().selectWeaponCalls, 2u);
    EXPECT_EQ(weapons_.Counters().weaponFailures, 0u);
    EXPECT_TRUE(weapons_.Called(WeaponCall::kSelectWeapon));

    // A refusal for another weapon is the engine's.
    engine_->Server().Weapons().RefuseSelection(true);
    EXPECT_FALSE(weapons_.SelectWeapon(pawn_, rifle, error));
    EXPECT_EQ(error, "The engine rejected player weapon selection.");
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kSelectionRefused);
    EXPECT_EQ(engine_->Server().Weapons().ActiveWeapon(pawn_), pistol);
    EXPECT_EQ(weapons_.Counters().weaponFailures, 1u);
}

TEST_F(PlayerWeaponServiceSimTest, StaleHandlesAreRefusedWithTheirOwnSentence) {
    PrepareOrFail();
    const std::uint32_t rifle = Give("weapon_ak47");
    const std::uint32_t pistol = Give("weapon_deagle");
    ASSERT_TRUE(engine_->Entities().Remove(pistol));
    std::string error;
    EXPECT_FALSE(weapons_.SelectWeapon(pawn_, pistol, error));
    EXPECT_EQ(error, "Select weapon rejected a stale weapon handle.");
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kStaleHandle);
    // The handle is checked before the engine call, so the game never sees the stale weapon.
    EXPECT_EQ(CallCount(ServerCallKind::kSelectWeapon), 0u);

    // Filled with leftovers, so the checks below show that a refusal resets the result.
    WeaponIdentity identity{1, "x"};
    EXPECT_FALSE(weapons_.GetWeaponIdentity(pistol, identity, error));
    EXPECT_EQ(error, "Weapon identity rejected a stale weapon handle.");
    EXPECT_EQ(identity.handle, kNoEntityHandle);
    EXPECT_TRUE(identity.className.empty());
    WeaponCooldownSnapshot cooldown{5, 5};
    EXPECT_FALSE(weapons_.GetPrimaryAttackCooldown(pistol, cooldown, error));
    EXPECT_EQ(error, "Weapon cooldown rejected a stale weapon handle.");
    // The seeded 5 must be gone, or a caller that ignored the return value would read a made-up
    // tick.
    EXPECT_EQ(cooldown.nextPrimaryAttackTick, 0);

    // The weapon in hand removed: its handle in m_hActiveWeapon is stale.
    ASSERT_TRUE(engine_->Entities().Remove(rifle));
    EXPECT_FALSE(weapons_.GetActiveWeapon(pawn_, error).has_value());
    EXPECT_EQ(error, "Active weapon handle is stale.");
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kStaleHandle);

    // A pawn that is gone.
    const std::uint32_t pawn = pawn_;
    std::string disconnect;
    ASSERT_TRUE(engine_->Server().Disconnect(0, 2, disconnect)) << disconnect;
    // A non-null junk pointer, so a null afterwards shows that the refusal cleared it.
    void* services = reinterpret_cast<void*>(1);
    EXPECT_FALSE(weapons_.GetWeaponServices(pawn, WeaponServicesKind::kItems, services, error));
    EXPECT_EQ(error, "Player weapons rejected a stale Pawn handle.");
    EXPECT_EQ(services, nullptr);
}

TEST_F(PlayerWeaponServiceSimTest, TheActiveWeaponAndTheCooldownAreReadFromTheirFields) {
    PrepareOrFail();
    std::string error;
    // Having no weapon in hand has its own sentence, distinct from the one for a stale handle.
    EXPECT_FALSE(weapons_.GetActiveWeapon(pawn_, error).has_value());
    EXPECT_EQ(error, "Player has no active weapon.");
    const std::uint32_t rifle = Give("weapon_ak47");
    EXPECT_EQ(weapons_.GetActiveWeapon(pawn_, error), rifle);

    const std::int32_t tick = 4242;
    // Written straight into the weapon's memory, so the value can reach the snapshot only through
    // the resolved field.
    std::memcpy(
        Field(engine_->Entities().Find(rifle), "CBasePlayerWeapon", "m_nNextPrimaryAttackTick"),
        &tick, sizeof(tick));
    WeaponCooldownSnapshot cooldown;
    ASSERT_TRUE(weapons_.GetPrimaryAttackCooldown(rifle, cooldown, error)) << error;
    EXPECT_EQ(cooldown.nextPrimaryAttackTick, tick);
    // The generation set by the Prepare helper is stamped on the snapshot, which lets a reader
    // tell which map the tick belongs to.
    EXPECT_EQ(cooldown.mapGeneration, 7u);
}

// Between a level's end and the next start, and off the game thread, nothing is read.
TEST_F(PlayerWeaponServiceSimTest, EveryReadNeedsAnActiveMapOnTheGameThread) {
    PrepareOrFail();
    const std::uint32_t rifle = Give("weapon_ak47");
    // Runs all six calls and returns their errors in a fixed order, so one expected list serves
    // both the wrong thread and the missing map. Each call has its own string, so none can inherit
    // another's sentence.
    const auto refusals = [&] {
        std::vector<std::string> errors(6);
        std::vector<EntityHandle> handles;
        std::vector<WeaponIdentity> listed;
        WeaponIdentity identity;
        WeaponCooldownSnapshot cooldown;
        EXPECT_FALSE(weapons_.ListWeaponHandles(pawn_, handles, errors[0]));
        EXPECT_FALSE(weapons_.ListWeapons(pawn_, listed, errors[1]));
        EXPECT_FALSE(weapons_.GetWeaponIdentity(rifle, identity, errors[2]));
        EXPECT_FALSE(weapons_.GetPrimaryAttackCooldown(rifle, cooldown, errors[3]));
        EXPECT_FALSE(weapons_.GetActiveWeapon(pawn_, errors[4]).has_value());
        EXPECT_FALSE(weapons_.SelectWeapon(pawn_, rifle, errors[5]));
        return errors;
    };
    const std::vector<std::string> expected = {
        "Player weapons require an active map on the game thread.",
        "Player weapons require an active map on the game thread.",
        "Weapon identity requires an active game-thread weapon service.",
        "Weapon cooldown requires an active map on the game thread.",
        "Player weapons require an active map on the game thread.",
        "Player weapons require an active map on the game thread.",
    };
    std::vector<std::string> offThread;
    // Joined before the comparison, so the result is complete and the two threads do not use the
    // service at the same time.
    std::thread([&] { offThread = refusals(); }).join();
    EXPECT_EQ(offThread, expected);

    // Generation 0 stands for no active map. The calls now run on the right thread, so the map
    // alone is the reason for the refusals.
    weapons_.SetMapGeneration(0);
    EXPECT_EQ(refusals(), expected);
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kNotReady);
    EXPECT_EQ(CallCount(ServerCallKind::kSelectWeapon), 0u);

    // A new generation is enough to bring the service back, with no second Prepare.
    weapons_.SetMapGeneration(8);
    std::vector<EntityHandle> handles;
    std::string error;
    EXPECT_TRUE(weapons_.ListWeaponHandles(pawn_, handles, error)) << error;
}

// A services object whose table holds another function in the slot (or no table) is refused
// before the call; an accepted target is cached for later calls.
TEST_F(PlayerWeaponServiceSimTest, ASlotThatIsNotTheAuditedFunctionIsRefusedAndNotCalled) {
    PrepareOrFail();
    Give("weapon_ak47");
    const std::uint32_t pistol = Give("weapon_deagle");
    void* const services = Services("m_pWeaponServices");
    // The object's first bytes hold the pointer to its function table, so reading the object as a
    // pointer gives the table.
    const void* const* generated = *static_cast<const void* const* const*>(services);
    // A copy of the first 32 entries, so one slot can be changed while the others and the game's
    // real table stay as they are.
    std::array<const void*, 32> forged{};
    std::copy_n(generated, forged.size(), forged.begin());
    // Another function of the same class: executable server code, not the audited one.
    forged[sdk::weapon_slot::kSelectWeapon] = generated[sdk::weapon_slot::kDropWeapon];
    const void* table = forged.data();
    // Overwrites only the table pointer at the start of the object. The forged table is a local,
    // so the real pointer must be restored before the test ends.
    std::memcpy(services, &table, sizeof(table));
    std::string error;
    EXPECT_FALSE(weapons_.SelectWeapon(pawn_, pistol, error));
    EXPECT_EQ(error, "Player weapon vtable slot does not match the audited server.dll target.");
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kSlotNotAudited);

    const void* none = nullptr;
    std::memcpy(services, &none, sizeof(none));
    EXPECT_FALSE(weapons_.SelectWeapon(pawn_, pistol, error));
    EXPECT_EQ(error, "Player service vtable is unavailable.");
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kNoVirtualTable);
    EXPECT_EQ(CallCount(ServerCallKind::kDropWeapon), 0u);
    EXPECT_EQ(CallCount(ServerCallKind::kSelectWeapon), 0u);
    // Both refusals count as failures even though no engine call was made.
    EXPECT_EQ(weapons_.Counters().weaponFailures, 2u);
    EXPECT_FALSE(weapons_.Called(WeaponCall::kSelectWeapon));

    // Once the real table is back, the same selection succeeds, so the earlier refusals left
    // nothing behind that blocks it.
    std::memcpy(services, &generated, sizeof(generated));
    ASSERT_TRUE(weapons_.SelectWeapon(pawn_, pistol, error)) << error;
    EXPECT_EQ(weapons_.LastCall().services, services);
    EXPECT_EQ(weapons_.LastCall().target, generated[sdk::weapon_slot::kSelectWeapon]);
}

// The player service's give, strip and drop go through these targets.
TEST_F(PlayerWeaponServiceSimTest, AuditedTargetsOfTheOtherSlotsAreTheGameFunctions) {
    PrepareOrFail();
    std::string error;
    void* items = nullptr;
    ASSERT_TRUE(weapons_.GetWeaponServices(pawn_, WeaponServicesKind::kItems, items, error))
        << error;
    EXPECT_EQ(items, Services("m_pItemServices"));
    // The service hands out only the checked address. The test makes the call itself, passing the
    // services object as the first argument.
    void* const give = weapons_.AuditedTarget(WeaponCall::kGiveNamedItem, items, error);
    ASSERT_NE(give, nullptr) << error;
    void* const weapon = reinterpret_cast<sdk::GiveNamedItemFn>(give)(items, "weapon_awp");
    ASSERT_NE(weapon, nullptr);
    // The game returns an entity pointer, so it is turned into a handle for comparison with the
    // pawn's weapon list.
    const std::optional<EntityHandle> handle = entitySystem_->HandleOf(weapon);
    ASSERT_TRUE(handle.has_value());
    EXPECT_EQ(engine_->Server().Weapons().Weapons(pawn_), (std::vector<std::uint32_t>{*handle}));

    // The item services' table does not hold the weapon services' functions.
    EXPECT_EQ(weapons_.AuditedTarget(WeaponCall::kDropWeapon, items, error), nullptr);
    EXPECT_EQ(error, "Player weapon vtable slot does not match the audited server.dll target.");
    void* const strip = weapons_.AuditedTarget(WeaponCall::kRemoveWeapons, items, error);
    ASSERT_NE(strip, nullptr) << error;
    reinterpret_cast<sdk::RemoveWeaponsFn>(strip)(items, 0);
    EXPECT_TRUE(engine_->Server().Weapons().Weapons(pawn_).empty());
    // Stripping must remove the weapon entity itself and not merely empty the pawn's list.
    EXPECT_FALSE(entitySystem_->IsLive(*handle));
}

TEST_F(PlayerWeaponServiceSimTest, AnUnauditedServerLibraryLeavesTheServiceUnprepared) {
    SimEngineOptions options;
    options.images.buildSalt = 7;
    Stop();
    // Every library is another build: the entity system does not bind either.
    engine_ = std::make_unique<SimEngine>(std::move(options));
    entitySystem_ = std::make_unique<EntitySystem>();
    std::string error;
    EXPECT_FALSE(Prepare(error));
    EXPECT_EQ(error,
              "Player weapon vtable calls are blocked because server.dll has not been audited for "
              "these fixed descriptors.");
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kNotAudited);
    // The library was found and its digest compared, so the refusal is about the build and not
    // about a missing server.
    EXPECT_TRUE(weapons_.ServerLibraryLocated());
    EXPECT_FALSE(weapons_.BuildDigestMatched());
    // A map generation alone must not make an unprepared service usable.
    weapons_.SetMapGeneration(3);
    WeaponIdentity identity;
    EXPECT_FALSE(weapons_.GetWeaponIdentity(pawn_, identity, error));
    EXPECT_EQ(error, "Weapon identity requires an active game-thread weapon service.");

    // Thread identity 0 is refused as not ready, although this server build would also fail the
    // audit, so the identity is checked first.
    EXPECT_FALSE(weapons_.Prepare(engine_->Interface("Source2Server001"), entitySystem_.get(),
                                  &schema_, 0, error));
    EXPECT_EQ(error, "Player weapons require the game thread identity.");
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kNotReady);
    // The address of a stack variable lies in no loaded library, so the server library cannot be
    // located from it.
    int local = 0;
    EXPECT_FALSE(
        weapons_.Prepare(&local, entitySystem_.get(), &schema_, os::CurrentThreadId(), error));
    EXPECT_EQ(weapons_.Status(), PlayerWeaponStatus::kServerNotLocated);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vorelix::entities
