// EntityLifecycleService on the simulated server: binding the four audited functions, owned
// tokens and their release queue, the two capacities, both spawn forms with their key-value
// rules, tokens after a level change and after the service is gone.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "entities/entity_lifecycle_service.h"
#include "sdk/string_token.h"
#include "unit/entities/sim/entity_lifecycle_fixture.h"

namespace vorelix::entities {
namespace {

using sim_fixture::EntityCall;
using sim_fixture::EntityCallKind;
using sim_fixture::EntityLifecycleSimTest;
namespace status = entity_lifecycle_status;

// SetUp has already prepared the service and started map 1, so this test only reads what Prepare
// recorded. An offset counts from the module's base: a bound function must therefore lie above 0
// and below the image's size.
TEST_F(EntityLifecycleSimTest, PrepareBindsTheFourServerFunctionsOfTheAuditedBuild) {
    const EntityLifecycleBinding& binding = service_.Binding();
    EXPECT_TRUE(binding.serverLibraryLocated && binding.buildDigestMatched);
    EXPECT_TRUE(binding.createBound && binding.spawnBound && binding.setModelBound &&
                binding.removeBound);
    const std::uintptr_t base = engine_->Image("server.dll").Base();
    EXPECT_NE(binding.createOffset, 0U);
    EXPECT_LT(binding.createOffset, engine_->Image("server.dll").Size());
    EXPECT_NE(binding.spawnOffset, binding.removeOffset);
    EXPECT_NE(base, 0U);
    EXPECT_TRUE(service_.IsReady());
}

// The fixture leaves a map running, so the prepared but not ready state is reached through
// ReleaseAll. The token is made before that, while creation still works, which gives the later
// refusals a token that was once current rather than an empty one.
TEST_F(EntityLifecycleSimTest, EveryOperationRefusesBetweenPrepareAndTheFirstLevelInit) {
    EntityToken token = Create();
    service_.ReleaseAll();  // level end: prepared, not ready
    ASSERT_FALSE(service_.IsReady());
    // Taken after ReleaseAll, which removes the token's entity through the server and so adds a
    // call of its own to the record.
    const std::size_t callsBefore = engine_->EntityLifecycle().Calls().size();

    std::string error;
    EXPECT_FALSE(service_.CreateOwned("test.owner", "prop_dynamic", error));
    EXPECT_EQ(error, "Entity creation requires an active map on the game thread.");
    EXPECT_EQ(service_.Status(), status::kNotActive);
    EXPECT_FALSE(service_.DispatchSpawn(token, error));
    EXPECT_EQ(error, "DispatchSpawn requires a current owned entity token.");
    EXPECT_FALSE(service_.Remove(token.Handle(), error));
    EXPECT_EQ(error, "Entity removal requires an active map on the game thread.");
    // The entity was removed at level end, so Find gives null here. The sentence is still the one
    // about the map, so that check comes before the one on the entity.
    EXPECT_FALSE(
        service_.SetModel(engine_->Entities().Find(token.Handle()), "models/a.vmdl", error));
    EXPECT_EQ(error, "SetModel requires an active map on the game thread.");
    EXPECT_EQ(engine_->EntityLifecycle().Calls().size(), callsBefore);
}

TEST_F(EntityLifecycleSimTest, CreateOwnedMakesAnUnspawnedEntityOfTheDesignerClass) {
    EntityToken token = Create("point_worldtext");
    ASSERT_TRUE(token.IsActive());
    EXPECT_EQ(token.Generation(), 1U);
    EXPECT_EQ(entitySystem_->GetDesignerName(token.Handle()), "point_worldtext");
    const sim::server::SimEntityState* state = engine_->EntityLifecycle().State(token.Handle());
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->spawned);
    EXPECT_EQ(service_.OwnedCount(), 1U);

    std::string error;
    // This name passes the bounds on length and characters, so it is the server that turns it
    // down. The failed creation takes no owned place: the count stays at 1.
    EXPECT_FALSE(service_.CreateOwned("test.owner", "no_such_entity", error));
    EXPECT_EQ(error, "CreateEntityByName rejected the designer name.");
    EXPECT_EQ(service_.Status(), status::kServerRefused);
    EXPECT_EQ(service_.OwnedCount(), 1U);
}

// One drain takes at most 64 entries. With 70 releases the first drain leaves 70 - 64 = 6 for the
// second, and a third finds nothing and returns 0.
TEST_F(EntityLifecycleSimTest, ReleasedTokensGoOnTheNextFramesSixtyFourAFrameInReleaseOrder) {
    std::vector<EntityToken> tokens;
    for (int i = 0; i < 70; ++i) {
        tokens.push_back(Create());
    }
    // Released out of creation order: the drain follows the release order.
    std::vector<EntityHandle> released;
    // Token 69 goes first and token 0 last, so the first drain must remove tokens 69 down to 6 and
    // the second tokens 5 down to 0.
    for (int i = 69; i >= 0; --i) {
        released.push_back(tokens[static_cast<std::size_t>(i)].Handle());
        tokens[static_cast<std::size_t>(i)].Release();
        EXPECT_TRUE(tokens[static_cast<std::size_t>(i)].Empty());
    }
    EXPECT_EQ(service_.PendingReleases(), 70U);
    EXPECT_TRUE(Live(released.front()));  // not at once

    EXPECT_EQ(service_.DrainReleaseQueue(), 64U);
    EXPECT_EQ(CallsOf(EntityCallKind::kRemove),
              std::vector<EntityHandle>(released.begin(), released.begin() + 64));
    // An entity stays in the owned count while it waits in the queue and leaves it when the drain
    // removes it.
    EXPECT_EQ(service_.OwnedCount(), 6U);
    EXPECT_EQ(service_.DrainReleaseQueue(), 6U);
    EXPECT_EQ(CallsOf(EntityCallKind::kRemove), released);
    EXPECT_EQ(service_.OwnedCount(), 0U);
    EXPECT_EQ(service_.Counters().tokensReleased, 70U);
    EXPECT_EQ(service_.DrainReleaseQueue(), 0U);
}

// Ownership moves with the token, and a token that has been emptied has nothing more to queue. The
// first entity passes through first, moved and dropped and still makes one entry.
TEST_F(EntityLifecycleSimTest, ATokenIsQueuedOnceHoweverItIsReleased) {
    EntityToken first = Create();
    const EntityHandle handle = first.Handle();
    EntityToken moved = std::move(first);
    moved.Release();
    moved.Release();
    { EntityToken dropped = std::move(moved); }
    EntityToken overwritten = Create();
    overwritten = Create();  // releases the one it overwrites
    // One entry is for the first entity and one for the entity that overwritten held before the
    // assignment. The entity it holds now is not queued, so it is still active after the drain.
    EXPECT_EQ(service_.PendingReleases(), 2U);

    EXPECT_EQ(service_.DrainReleaseQueue(), 2U);
    EXPECT_FALSE(Live(handle));
    EXPECT_EQ(CallsOf(EntityCallKind::kRemove).size(), 2U);
    EXPECT_TRUE(overwritten.IsActive());
}

// RemoveOwned goes past the queue: it has the server remove the entity during the call and empties
// the token, whereas a released entity lives on until the next drain.
TEST_F(EntityLifecycleSimTest, RemoveOwnedRemovesAtOnceWhileReleasesWaitForTheDrain) {
    EntityToken token = Create();
    EntityToken queued = Create();
    const std::array handles = {token.Handle(), queued.Handle()};
    queued.Release();
    std::string error;
    EXPECT_TRUE(service_.RemoveOwned(token, error)) << error;
    EXPECT_TRUE(token.Empty());
    EXPECT_FALSE(Live(handles[0]));
    EXPECT_TRUE(Live(handles[1]));
    EXPECT_EQ(service_.OwnedCount(), 1U);

    EXPECT_EQ(service_.DrainReleaseQueue(), 1U);
    // The record shows the order of removal and not of release: queued was released first, yet
    // token's entity was removed first.
    EXPECT_EQ(CallsOf(EntityCallKind::kRemove),
              (std::vector<EntityHandle>{handles[0], handles[1]}));
    EXPECT_EQ(service_.OwnedCount(), 0U);

    EntityToken empty;
    EXPECT_FALSE(service_.RemoveOwned(empty, error));
    EXPECT_EQ(error, "Entity token is empty.");
}

// Remove works by handle and leaves the release entry where it is. The drain then finds the entity
// gone, counts the entry in its result and frees the owned place, but makes no second call to the
// server.
TEST_F(EntityLifecycleSimTest, AQueuedEntityRemovedMeanwhileIsRetiredWithoutASecondRemoval) {
    EntityToken token = Create();
    const EntityHandle handle = token.Handle();
    token.Release();
    std::string error;
    ASSERT_TRUE(service_.Remove(handle, error)) << error;
    EXPECT_EQ(service_.DrainReleaseQueue(), 1U);
    EXPECT_EQ(CallsOf(EntityCallKind::kRemove).size(), 1U);
    EXPECT_EQ(service_.OwnedCount(), 0U);
}

// The designer name decides which capacity a creation is charged to, by an exact comparison:
// custom_hud_layout goes to the HUD places, and the same letters in another case go to the
// ordinary ones.
TEST_F(EntityLifecycleSimTest, TheTwoCapacitiesAreCountedApartAndTheDesignerKeepsItsCase) {
    std::vector<EntityToken> ordinary;
    for (std::uint64_t i = 0; i < EntityLifecycleService::kMaxOwnedEntities; ++i) {
        ordinary.push_back(Create("beam"));
    }
    std::string error;
    EXPECT_FALSE(service_.CreateOwned("test.owner", "beam", error));
    EXPECT_EQ(error, "Owned entity capacity is exhausted.");
    EXPECT_EQ(service_.Status(), status::kCapacity);
    // The mixed-case name is counted as ordinary and meets the full ordinary capacity; had the
    // case been folded, it would have found a free HUD place.
    EXPECT_FALSE(service_.CreateOwned("test.owner", "Custom_Hud_Layout", error));
    EXPECT_EQ(error, "Owned entity capacity is exhausted.");

    std::vector<EntityToken> huds;
    for (std::uint64_t i = 0; i < EntityLifecycleService::kMaxOwnedHudLayouts; ++i) {
        huds.push_back(Create("custom_hud_layout"));
    }
    EXPECT_EQ(service_.HudOwnedCount(), 32U);
    EXPECT_FALSE(service_.CreateOwned("test.owner", "custom_hud_layout", error));
    EXPECT_EQ(error, "Owned HUD entity capacity is exhausted.");

    // A freed ordinary place takes an ordinary name in another case, not a HUD layout.
    ASSERT_TRUE(service_.RemoveOwned(ordinary.back(), error)) << error;
    EXPECT_FALSE(service_.CreateOwned("test.owner", "CUSTOM_HUD_LAYOUT", error));
    EXPECT_EQ(service_.Status(), status::kServerRefused);  // past the capacity, to the server
    // 1024 ordinary and 32 HUD entities less the one removed make 1055. OwnedCount takes in both
    // kinds, and the refused creation did not take the freed place.
    EXPECT_EQ(service_.OwnedCount(), 1024U + 32U - 1U);
}

TEST_F(EntityLifecycleSimTest, OwnerAndDesignerNamesOutsideTheirBoundsAreRefused) {
    struct Case {
        std::string owner;
        std::string designer;
        const char* error;
        std::uint8_t status;
    };
    // Each row breaks one rule and keeps the other name good, so the sentence and status show
    // which of the two names was refused. Both names are tried empty, at 65 characters and with a
    // character that is not allowed.
    const std::array cases = {
        Case{std::string(65, 'o'), "beam", "Owned entity requires a bounded owner identifier.",
             status::kOwnerBounds},
        Case{"", "beam", "Owned entity requires a bounded owner identifier.", status::kOwnerBounds},
        Case{"test owner", "beam", "Owned entity requires a bounded owner identifier.",
             status::kOwnerBounds},
        Case{"test/owner", "beam", "Owned entity requires a bounded owner identifier.",
             status::kOwnerBounds},
        Case{"test.owner", "", "Entity creation requires a bounded designer name.",
             status::kBounds},
        Case{"test.owner", std::string(65, 'd'),
             "Entity creation requires a bounded designer name.", status::kBounds},
        Case{"test.owner", "prop/dynamic", "Entity creation requires a bounded designer name.",
             status::kBounds},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(service_.CreateOwned(c.owner, c.designer, error)) << c.owner;
        EXPECT_EQ(error, c.error) << c.owner << " " << c.designer;
        EXPECT_EQ(service_.Status(), c.status);
    }
    // The names are checked before the server is asked, and each of the seven rows adds one to the
    // refusals.
    EXPECT_TRUE(engine_->EntityLifecycle().Calls().empty());
    EXPECT_EQ(service_.Counters().refusedCalls, cases.size());
    // 64 characters of every allowed kind pass.
    const std::string longest = "Az09_-." + std::string(57, 'x');
    // The seven characters of the prefix and 57 more make 64, one fewer than the longest owner
    // refused above.
    EntityToken token = Create("beam", longest);
    EXPECT_TRUE(token.IsActive());
}

// With a model path the spawn hands the server one key-value pair; without one it hands over no
// key-values at all, not an empty set.
TEST_F(EntityLifecycleSimTest, TheModelSpawnPassesOneRegisteredModelKeyAndDropsItsReference) {
    EntityToken token = Create();
    std::string error;
    ASSERT_TRUE(service_.DispatchSpawn(token, error, "models/props/crate.vmdl")) << error;
    const std::vector<EntityCall>& calls = engine_->EntityLifecycle().Calls();
    ASSERT_EQ(calls.back().kind, EntityCallKind::kSpawn);
    EXPECT_EQ(calls.back().handle, token.Handle());
    EXPECT_EQ(
        calls.back().keyValues,
        (std::vector<std::pair<std::string, std::string>>{{"model", "models/props/crate.vmdl"}}));
    EXPECT_EQ(calls.back().keyValuesReferences, 1);  // the service's own
    // The hash can be turned back into its text, which shows that the key was registered with the
    // engine and not only hashed.
    EXPECT_EQ(engine_->StringTokens().Text(sdk::StringTokenHash("model")), "model");
    EXPECT_EQ(engine_->EntityLifecycle().State(token.Handle())->model, "models/props/crate.vmdl");

    EntityToken plain = Create();
    ASSERT_TRUE(service_.DispatchSpawn(plain, error)) << error;
    EXPECT_FALSE(engine_->EntityLifecycle().Calls().back().keyValuesGiven);
    EXPECT_TRUE(engine_->EntityLifecycle().State(plain.Handle())->spawned);
    EXPECT_EQ(service_.Counters().spawnCalls, 2U);
}

// A path may have up to 256 bytes and no space. A refusal comes before the entity is spawned and
// uses nothing up: the token is still active, so the last line can spawn the same one.
TEST_F(EntityLifecycleSimTest, AModelPathOutsideItsBoundLeavesTheEntityUnspawnedAndListed) {
    EntityToken token = Create();
    std::string error;
    EXPECT_FALSE(service_.DispatchSpawn(token, error, std::string(257, 'm')));
    EXPECT_EQ(error, "DispatchSpawn requires a bounded model path.");
    EXPECT_EQ(service_.Status(), status::kBounds);
    EXPECT_FALSE(service_.DispatchSpawn(token, error, "models/a b.vmdl"));
    EXPECT_FALSE(engine_->EntityLifecycle().State(token.Handle())->spawned);
    EXPECT_TRUE(token.IsActive());
    EXPECT_EQ(service_.OwnedCount(), 1U);
    EXPECT_TRUE(service_.DispatchSpawn(token, error, std::string(256, 'm'))) << error;
}

TEST_F(EntityLifecycleSimTest, KeyValueSpawnsPassEveryPairInOrderAndRefuseOutOfBoundPairs) {
    EntityToken token = Create("info_particle_system");
    const std::array<EntityKeyValue, 3> pairs = {{
        {"effect_name", "particles/marker.vpcf"},
        {"targetname", "vorelix.marker"},
        {"start_active", "1"},
    }};
    std::string error;
    ASSERT_TRUE(service_.DispatchSpawnWithKeyValues(token, pairs.data(), pairs.size(), error))
        << error;
    EXPECT_EQ(
        engine_->EntityLifecycle().Calls().back().keyValues,
        (std::vector<std::pair<std::string, std::string>>{{"effect_name", "particles/marker.vpcf"},
                                                          {"targetname", "vorelix.marker"},
                                                          {"start_active", "1"}}));

    struct Case {
        std::vector<EntityKeyValue> pairs;
        const char* error;
        std::uint8_t status;
    };
    const std::vector<EntityKeyValue> nine(9, EntityKeyValue{"key", "value"});
    // In the second row the first pair is good and the second is not, so the whole list has to be
    // checked before the server is called. The row with a zero byte gives its length of 3, or the
    // view would end at the x. Too many pairs and none at all share the sentence and status of a
    // stale token, although the token is current.
    const std::vector<Case> cases = {
        {{{"origin", "1 2 3"}},
         "DispatchSpawn requires bounded string keyvalues.",
         status::kBounds},
        {{{"ok", "v"}, {"bad key", "v"}},
         "DispatchSpawn requires bounded string keyvalues.",
         status::kBounds},
        {{{"key", "+1"}}, "DispatchSpawn requires bounded string keyvalues.", status::kBounds},
        {{{"key", ""}}, "DispatchSpawn requires bounded string keyvalues.", status::kBounds},
        {{{"key", std::string_view("x\0y", 3)}},
         "DispatchSpawn requires bounded string keyvalues.",
         status::kBounds},
        {nine, "DispatchSpawn requires a current owned entity and keyvalues.", status::kStale},
        {{}, "DispatchSpawn requires a current owned entity and keyvalues.", status::kStale},
    };
    EntityToken fresh = Create();
    const std::size_t callsBefore = engine_->EntityLifecycle().Calls().size();
    for (const Case& c : cases) {
        EXPECT_FALSE(
            service_.DispatchSpawnWithKeyValues(fresh, c.pairs.data(), c.pairs.size(), error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(service_.Status(), c.status);
    }
    EXPECT_EQ(engine_->EntityLifecycle().Calls().size(), callsBefore);
}

TEST_F(EntityLifecycleSimTest, TokensOfAnEarlierMapAreInertAfterALevelChange) {
    EntityToken token = Create();
    EntityToken spare = Create();
    // Goes straight to the next map with no ReleaseAll between, so the service itself has to
    // forget the entities of map 1.
    StartMap(2);
    EXPECT_EQ(service_.OwnedCount(), 0U);
    // Inactive and empty are two states: a stale token has not been emptied, but it no longer
    // passes as current.
    EXPECT_FALSE(token.IsActive());
    EXPECT_FALSE(token.Empty());

    std::string error;
    EXPECT_FALSE(service_.DispatchSpawn(token, error));
    EXPECT_EQ(error, "DispatchSpawn requires a current owned entity token.");
    const EntityKeyValue pair{"key", "value"};
    EXPECT_FALSE(service_.DispatchSpawnWithKeyValues(token, &pair, 1, error));
    EXPECT_EQ(error, "DispatchSpawn requires a current owned entity and keyvalues.");
    // RemoveOwned succeeds on a stale token and empties it; with its map gone there is no owned
    // entity left to remove.
    EXPECT_TRUE(service_.RemoveOwned(token, error)) << error;
    EXPECT_TRUE(token.Empty());
    // A stale token adds nothing to the queue. Otherwise the drain could act on a handle value
    // that the new map uses for another entity.
    spare.Release();
    EXPECT_EQ(service_.PendingReleases(), 0U);
    EXPECT_EQ(service_.DrainReleaseQueue(), 0U);

    EntityToken current = Create();
    EXPECT_EQ(current.Generation(), 2U);
    EXPECT_TRUE(current.IsActive());
}

// Level end does not wait for drains: one call removes the entities of the tokens still held, the
// HUD layout among them, and the one already queued, and counts each as released, 3 in all.
TEST_F(EntityLifecycleSimTest, ReleaseAllAtLevelEndRemovesEveryOwnedEntityThroughTheServer) {
    EntityToken first = Create();
    EntityToken second = Create("custom_hud_layout");
    EntityToken queued = Create();
    const std::array handles = {first.Handle(), second.Handle(), queued.Handle()};
    queued.Release();
    service_.ReleaseAll();
    for (const EntityHandle handle : handles) {
        EXPECT_FALSE(Live(handle));
    }
    EXPECT_EQ(service_.Counters().tokensReleased, 3U);
    EXPECT_EQ(service_.PendingReleases(), 0U);
    EXPECT_EQ(service_.HudOwnedCount(), 0U);
    EXPECT_FALSE(first.IsActive());
    EXPECT_EQ(service_.MapGeneration(), 0U);
    first.Release();  // after the queue closed: nothing
    EXPECT_EQ(service_.PendingReleases(), 0U);
}

TEST_F(EntityLifecycleSimTest, RemoveAndSetModelActOnAnyLiveEntity) {
    // Created through the simulated server directly, so the service has no token for it and does
    // not own it.
    const std::uint32_t map = engine_->EntityLifecycle().CreateByName("prop_door_rotating");
    ASSERT_TRUE(entitySystem_->IsLive(map));
    std::string error;
    EXPECT_TRUE(service_.SetModel(entitySystem_->Resolve(map), "models/door.vmdl", error)) << error;
    EXPECT_EQ(engine_->EntityLifecycle().State(map)->model, "models/door.vmdl");
    EXPECT_FALSE(service_.SetModel(entitySystem_->Resolve(map), "models/door 2.vmdl", error));
    EXPECT_EQ(error, "SetModel requires a bounded model path.");
    EXPECT_EQ(service_.Counters().setModelFailures, 1U);

    EXPECT_TRUE(service_.Remove(map, error)) << error;
    EXPECT_FALSE(Live(map));
    EXPECT_FALSE(service_.Remove(map, error));
    EXPECT_EQ(error, "Entity removal rejected a stale entity handle.");
}

TEST_F(EntityLifecycleSimTest, ATokenThatOutlivesTheServiceIsInertAndFreesIntoTier0) {
    auto service = std::make_unique<EntityLifecycleService>();
    std::string error;
    ASSERT_TRUE(service->Prepare(interfaces_.Get(engine::EngineInterfaceId::kServerGameDll),
                                 entitySystem_.get(), os::CurrentThreadId(), error));
    service->BeginMapGeneration(1);
    std::optional<EntityToken> token = service->CreateOwned("test.owner", "beam", error);
    ASSERT_TRUE(token) << error;
    service.reset();  // the plug-in unloaded; the token was kept by a callback

    // Counted after the service is gone, so that the blocks its own destruction frees are not in
    // the difference.
    const std::uint64_t freesBefore = engine_->Memory().Frees();
    const std::size_t callsBefore = engine_->EntityLifecycle().Calls().size();
    EXPECT_FALSE(token->IsActive());
    // The token still has to learn here that its queue is gone, so the memory it shares with the
    // queue must outlive the service.
    token->Release();
    token.reset();
    EXPECT_EQ(engine_->EntityLifecycle().Calls().size(), callsBefore);
    // The state and the release queue's control record go back to tier0's allocator.
    EXPECT_EQ(engine_->Memory().Frees(), freesBefore + 2);
}

TEST_F(EntityLifecycleSimTest, TheKeySymbolIsTheGamesLowerCaseHash) {
    EXPECT_EQ(sdk::StringTokenHash("model"), sdk::StringTokenHash("MODEL"));
    EXPECT_NE(sdk::StringTokenHash("model"), sdk::StringTokenHash("models"));
    // MurmurHash2 of "" with the game's seed: the seed mixed alone.
    constexpr std::uint32_t kEmpty = [] {
        std::uint32_t h = sdk::kStringTokenSeed;
        h ^= h >> 13U;
        // The product wraps at 32 bits, which is defined for unsigned values and is part of the
        // hash.
        h *= 0x5bd1e995U;
        h ^= h >> 15U;
        return h;
    }();
    EXPECT_EQ(sdk::StringTokenHash(""), kEmpty);
}

}  // namespace
}  // namespace vorelix::entities
