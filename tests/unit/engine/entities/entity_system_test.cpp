#include "engine/entities/entity_system.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "unit/engine/entities/fake_entity_world.h"

namespace vorelix::entities {
namespace {

using testing::FakeEntityWorld;

constexpr EngineLayoutChecks kAudited = {
    [](const void*, bool&, runtime::Status&) noexcept { return true; },
    [](const void*, runtime::Status&) noexcept { return true; },
};

class EntitySystemTest : public ::testing::Test {
  protected:
    // Prepared, on map 1 and refreshed.
    void Bind(EngineLayoutChecks checks = kAudited) {
        system = std::make_unique<EntitySystem>(checks);
        system->Prepare(&world.service);
        system->BeginMap(1);
        std::string error;
        ASSERT_TRUE(system->Refresh(error)) << error;
    }

    static constexpr auto H = FakeEntityWorld::Handle;

    FakeEntityWorld world;
    std::unique_ptr<EntitySystem> system;
};

std::vector<EntityHandle> Visit(const EntitySystem& system, std::string_view name, bool target,
                                std::size_t maximum = 100) {
    std::vector<EntityHandle> seen;
    const auto visitor = [](EntityHandle handle, void* context) {
        static_cast<std::vector<EntityHandle>*>(context)->push_back(handle);
        return true;
    };
    const std::size_t visits = target ? system.FindByTargetName(name, visitor, &seen)
                                      : system.FindByDesignerName(name, visitor, &seen, maximum);
    EXPECT_EQ(visits, seen.size());
    return seen;
}

TEST_F(EntitySystemTest, RefreshRefusalsByText) {
    struct Case {
        const char* what;
        void (*arrange)(FakeEntityWorld&);
        bool prepare;
        std::uint64_t generation;
        EngineLayoutChecks checks;
        std::string error;
    };
    const EngineLayoutChecks unaudited = {
        [](const void*, bool& mismatch, runtime::Status& reason) noexcept {
            mismatch = true;
            reason = runtime::Status(runtime::StatusKind::kMalformed, "Differs.");
            return false;
        },
        kAudited.isExecutableCode};
    const EngineLayoutChecks notCode = {
        kAudited.verifyEngineDigest, [](const void*, runtime::Status&) noexcept { return false; }};
    const Case cases[] = {
        {"no service", [](FakeEntityWorld&) {}, false, 1, kAudited,
         "GameResourceServiceServerV001 is unavailable."},
        {"no map", [](FakeEntityWorld&) {}, true, 0, kAudited,
         "GameEntitySystem has no active map generation."},
        {"not audited", [](FakeEntityWorld&) {}, true, 1, unaudited,
         "GameEntitySystem raw offset is blocked because engine2.dll has not been audited for "
         "the configured layout."},
        {"no system yet", [](FakeEntityWorld& w) { w.service.entitySystem = nullptr; }, true, 1,
         kAudited, "GameEntitySystem is not active yet."},
        {"no vtable", [](FakeEntityWorld& w) { w.system.vtable = nullptr; }, true, 1, kAudited,
         "GameEntitySystem vtable is not readable."},
        {"vtable not code", [](FakeEntityWorld&) {}, true, 1, notCode,
         "GameEntitySystem vtable does not point to executable Server code."},
        {"no players", [](FakeEntityWorld& w) { w.system.maxPlayers = 0; }, true, 1, kAudited,
         "GameEntitySystem exposes an invalid maximum-player count."},
        {"too many players", [](FakeEntityWorld& w) { w.system.maxPlayers = 65; }, true, 1,
         kAudited, "GameEntitySystem exposes an invalid maximum-player count."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEntityWorld fresh;
        c.arrange(fresh);
        EntitySystem entities(c.checks);
        entities.Prepare(c.prepare ? &fresh.service : nullptr);
        if (c.generation != 0) {
            entities.BeginMap(c.generation);
        }
        std::string error = "stale";
        EXPECT_FALSE(entities.Refresh(error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(entities.IsReady());
        EXPECT_EQ(fresh.system.listeners.count, 0);
        EXPECT_EQ(EntitySystem::PublishedGameEntitySystem(), nullptr);
    }
    // What the module-image check said stays behind the sentence.
    const EngineLayoutChecks outsideModule = {
        kAudited.verifyEngineDigest, [](const void* address, runtime::Status& reason) noexcept {
            reason = runtime::Status(runtime::StatusKind::kUnavailable, "Not in a module.")
                         .AtAddress(address);
            return false;
        }};
    EntitySystem notInModule(outsideModule);
    notInModule.Prepare(&world.service);
    notInModule.BeginMap(1);
    std::string error;
    EXPECT_FALSE(notInModule.Refresh(error));
    EXPECT_EQ(error, "GameEntitySystem vtable does not point to executable Server code.");
    const runtime::Status& failure = notInModule.RefreshFailure();
    EXPECT_EQ(failure.Message(), "Not in a module.");
    EXPECT_EQ(failure.Context(), error);
    EXPECT_EQ(failure.Address(), reinterpret_cast<std::uintptr_t>(world.system.vtable[0]));
    // Any other refusal is its sentence alone.
    world.service.entitySystem = nullptr;
    EXPECT_FALSE(notInModule.Refresh(error));
    EXPECT_EQ(notInModule.RefreshFailure().Describe(), "GameEntitySystem is not active yet.");
    EXPECT_EQ(notInModule.RefreshFailure().Kind(), runtime::StatusKind::kUnavailable);

    EntitySystem mismatched(unaudited);
    mismatched.Prepare(&world.service);
    EXPECT_FALSE(mismatched.IsEngineAudited());
    EXPECT_TRUE(mismatched.HasEngineMismatch());
    EXPECT_EQ(mismatched.EngineAuditFailure().Message(), "Differs.");
    // Without a service there is nothing to audit by, and it says so.
    mismatched.Prepare(nullptr);
    EXPECT_EQ(mismatched.EngineAuditFailure().Kind(), runtime::StatusKind::kUnavailable);
    EXPECT_FALSE(mismatched.HasEngineMismatch());
}

TEST_F(EntitySystemTest, RefreshRefusesUnreadableStorage) {
    // The service's first word is readable, the entity-system pointer after it is not.
    const long page = ::sysconf(_SC_PAGESIZE);
    void* memory =
        ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    ASSERT_EQ(::mprotect(static_cast<char*>(memory) + page, page, PROT_NONE), 0);
    auto* service = static_cast<char*>(memory) + page - 16;
    *reinterpret_cast<const void**>(service) = &world.system;

    EntitySystem entities(kAudited);
    entities.Prepare(service);
    entities.BeginMap(1);
    std::string error;
    EXPECT_FALSE(entities.Refresh(error));
    EXPECT_EQ(error, "GameEntitySystem storage is not readable.");
    entities.Shutdown();
    ::munmap(memory, 2 * page);
}

TEST_F(EntitySystemTest, RefreshRegistersOnceAndIndexesExistingEntities) {
    sdk::EntityInstance* early = world.Place(H(7, 3), "info_target");
    world.Place(H(9, 1), "ghost")->identity->handle = H(10, 1);  // record disagrees with itself
    Bind();
    EXPECT_EQ(EntitySystem::PublishedGameEntitySystem(), &world.system);
    EXPECT_EQ(system->MaxPlayers(), 64);
    ASSERT_EQ(world.system.listeners.count, 1);
    EXPECT_EQ(system->Resolve(H(7, 3)), early);
    EXPECT_EQ(system->IndexedCount(), 1u);

    std::string error;
    ASSERT_TRUE(system->Refresh(error));
    EXPECT_EQ(world.system.listeners.count, 1) << "a second refresh does not register twice";

    system->EndMap();
    EXPECT_EQ(world.system.listeners.count, 0);
    EXPECT_EQ(EntitySystem::PublishedGameEntitySystem(), nullptr);
}

TEST_F(EntitySystemTest, HandlesResolveOnlyToTheirOwnEntity) {
    Bind();
    sdk::EntityInstance* first = world.Create(H(5, 1), "prop_dynamic");
    EXPECT_EQ(system->Resolve(H(5, 1)), first);
    EXPECT_EQ(system->HandleOf(first), H(5, 1));
    EXPECT_EQ(system->ReadHandle(first), H(5, 1));
    EXPECT_EQ(system->HandleAtIndex(5), H(5, 1));
    EXPECT_EQ(system->EntityAtIndex(5).entity, first);
    EXPECT_EQ(system->GetDesignerName(H(5, 1)), "prop_dynamic");
    EXPECT_EQ(system->Resolve(H(5, 2)), nullptr) << "other serial";

    world.Delete(first);
    sdk::EntityInstance* reused = world.Create(H(5, 2), "prop_physics");
    EXPECT_EQ(system->Resolve(H(5, 1)), nullptr) << "stale handle to a reused index";
    EXPECT_FALSE(system->IsLive(H(5, 1)));
    EXPECT_EQ(system->Resolve(H(5, 2)), reused);
    EXPECT_EQ(system->IndexedCount(), 1u);

    EXPECT_EQ(system->LookupHandle(kNoEntityHandle), nullptr);
    EXPECT_EQ(system->HandleAtIndex(32768), std::nullopt);
    EXPECT_EQ(system->EntityAtIndex(32768).handle, kNoEntityHandle);
    EXPECT_EQ(system->HandleAtIndex(6), std::nullopt);
}

TEST_F(EntitySystemTest, NothingAnswersBetweenBeginMapAndRefresh) {
    Bind();
    sdk::EntityInstance* entity = world.Create(H(3, 1), "light");
    system->BeginMap(2);
    EXPECT_EQ(world.system.listeners.count, 0);
    EXPECT_EQ(system->Resolve(H(3, 1)), nullptr);
    EXPECT_EQ(system->LookupHandle(H(3, 1)), nullptr);
    EXPECT_EQ(system->HandleOf(entity), std::nullopt);
    EXPECT_EQ(system->GetDesignerName(H(3, 1)), std::nullopt);
    EXPECT_TRUE(Visit(*system, "light", false).empty());

    // Not ready: a creation is not indexed, and the next refresh finds it in the identities.
    sdk::EntityInstance* late = world.Place(H(4, 1), "light");
    system->OnEntityCreated(late);
    EXPECT_EQ(system->IndexedCount(), 0u);
    std::string error;
    ASSERT_TRUE(system->Refresh(error)) << error;
    EXPECT_EQ(system->Resolve(H(4, 1)), late);
    EXPECT_EQ(Visit(*system, "light", false).size(), 2u);
}

TEST_F(EntitySystemTest, DeletionKeepsTheListsConsistent) {
    // Which of three entities (indices 10, 11, 12) go, in order.
    const std::vector<std::vector<std::uint32_t>> cases = {{12}, {11}, {10, 11, 12}, {10}};
    for (const auto& deletions : cases) {
        FakeEntityWorld fresh;
        EntitySystem entities(kAudited);
        entities.Prepare(&fresh.service);
        entities.BeginMap(1);
        std::string error;
        ASSERT_TRUE(entities.Refresh(error)) << error;
        std::vector<sdk::EntityInstance*> created;
        for (std::uint32_t index = 10; index <= 12; ++index) {
            created.push_back(fresh.Create(H(index, 1), "npc"));
        }
        std::vector<std::uint32_t> alive = {10, 11, 12};
        for (const std::uint32_t index : deletions) {
            fresh.Delete(created[index - 10]);
            alive.erase(std::find(alive.begin(), alive.end(), index));

            std::vector<std::uint32_t> listed(entities.IndexedSlots().begin(),
                                              entities.IndexedSlots().end());
            std::sort(listed.begin(), listed.end());
            EXPECT_EQ(listed, alive);
            EXPECT_EQ(entities.IndexedCount(), alive.size());
            std::vector<EntityHandle> visited = Visit(entities, "npc", false);
            std::sort(visited.begin(), visited.end());
            std::vector<EntityHandle> expected;
            for (const std::uint32_t a : alive) {
                expected.push_back(H(a, 1));
            }
            EXPECT_EQ(visited, expected);
        }
        // Indexing a listed entity again finds its own position instead of listing it twice.
        for (const std::uint32_t index : alive) {
            entities.OnEntityCreated(created[index - 10]);
        }
        EXPECT_EQ(entities.IndexedSlots().size(), alive.size());
        EXPECT_EQ(entities.IndexedCount(), alive.size());
    }
}

TEST_F(EntitySystemTest, NameVisits) {
    Bind();
    world.Create(H(1, 1), "func_door", "Door");
    world.Create(H(2, 1), "FUNC_DOOR", "DOOR");
    world.Create(H(3, 1), "func_door", "window");
    const std::string longName(128, 'a');
    world.Create(H(4, 1), longName.c_str(), longName.c_str());

    EXPECT_EQ(Visit(*system, "DOOR", true), (std::vector<EntityHandle>{H(1, 1), H(2, 1)}));
    EXPECT_EQ(Visit(*system, "func_door", false), (std::vector<EntityHandle>{H(1, 1), H(3, 1)}));
    EXPECT_EQ(Visit(*system, "func_door", false, 1), (std::vector<EntityHandle>{H(1, 1)}));
    EXPECT_TRUE(Visit(*system, "doo", true).empty());
    EXPECT_TRUE(Visit(*system, longName, false).empty()) << "128-character names match nothing";
    EXPECT_TRUE(Visit(*system, longName + "a", true).empty());
    EXPECT_TRUE(Visit(*system, "", false).empty());

    const auto stop = [](EntityHandle, void*) { return false; };
    EXPECT_EQ(system->FindByTargetName("door", stop, nullptr), 1u);
    EXPECT_EQ(system->FindByDesignerName("func_door", nullptr, nullptr, 10), 0u);
    EXPECT_EQ(system->FindByDesignerName("func_door", stop, nullptr, 0), 0u);
}

TEST(ReadBoundedCString, StopsAt128Bytes) {
    const std::string exact(127, 'x');
    const std::string tooLong(128, 'x');
    EXPECT_EQ(ReadBoundedCString(exact.c_str()), exact);
    EXPECT_EQ(ReadBoundedCString(tooLong.c_str()), std::nullopt);
    EXPECT_EQ(ReadBoundedCString(nullptr), std::nullopt);
    EXPECT_EQ(ReadBoundedCString(""), "");
}

}  // namespace
}  // namespace vorelix::entities
