// The entity input, teleport and collision-rules services on the simulated server: each binds
// the generated server.dll by its own rule of trust (an exact pattern for input, the audited
// digest and audited slot targets for the other two), calls the game's function with what it
// was given, and refuses, with nothing called, whatever it cannot trust.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/audit/audited_entity_slots.h"
#include "engine/entities/entity_system.h"
#include "engine/pe/module_image.h"
#include "engine/server/engine_interfaces.h"
#include "entities/collision_rules_service.h"
#include "entities/entity_input_service.h"
#include "entities/entity_teleport_service.h"
#include "os/thread.h"
#include "sdk/entity_io.h"
#include "sdk/entity_system.h"
#include "sim/engine/sim_engine.h"
#include "unit/counting_memory_probe.h"
#include "unit/failing_operator_new.h"
#include "unit/sim_engine_interfaces.h"

namespace vorelix::entities {
namespace {

using sim::engine::SimEngine;
using sim::engine::SimEngineOptions;
using sim::server::EntityAction;
using sim::server::EntityActionKind;
using Vector3 = std::array<float, 3>;

// Names the pattern that a generated server.dll can be told to leave out or to hold twice; the
// same text stands in the sentences expected when binding fails.
constexpr char kInputDescriptor[] = "server.CEntityInstance.AcceptInput";
constexpr char kTeleportNotAudited[] =
    "Entity Teleport is blocked because server.dll has not been audited for this fixed vtable "
    "descriptor.";
constexpr char kCollisionNotAudited[] =
    "Entity CollisionRulesChanged is blocked because server.dll has not been audited for the "
    "fixed vtable descriptor.";
// One sentence covers a service not prepared, another thread, a missing entity and a name or value
// out of bounds, so the tests tell these apart by the single thing each one breaks.
constexpr char kInputRefused[] =
    "Entity input requires a ready game-thread service and bounded arguments.";

// Every test gets a fresh engine with a connected bot's pawn and a plain CBaseEntity, and some
// call Start again for another server.dll. The three pointers belong to the engine of the latest
// Start and are taken anew each time; a service prepared earlier has to be prepared again with the
// new anchor.
class EntityMoveSimTest : public ::testing::Test {
  protected:
    void SetUp() override { Start({}); }
    void TearDown() override { engine_.reset(); }

    void Start(SimEngineOptions options) {
        // The old engine goes first. The assignment alone would build the new one while the old
        // was still alive, since its right side runs before the old object is destroyed.
        engine_.reset();
        engine_ = std::make_unique<SimEngine>(std::move(options));
        void* server = engine_->Interface("Source2Server001");
        ASSERT_NE(server, nullptr);
        // The interface object begins with a pointer to its virtual table, and the first entry of
        // that table is a code address inside server.dll. From such an address the services find
        // the module they are to bind.
        anchor_ = (*static_cast<const void* const* const*>(server))[0];
        std::string error;
        std::int32_t slot = -1;
        ASSERT_TRUE(engine_->Server().Connect("Bot", true, &slot, error)) << error;
        pawn_ = engine_->Entities().Find(engine_->Server().Players().Entities(slot).pawn);
        ASSERT_NE(pawn_, nullptr);
        const sim::engine::SchemaClassRow* row = table_.FindClass("CBaseEntity");
        ASSERT_NE(row, nullptr);
        // A raw object of the size the Schema gives for CBaseEntity, with that class's virtual
        // table. It has no scene node, so on it a teleport is checked through the recorded call
        // and not through fields.
        plain_ = engine_->Entities().Find(
            engine_->Entities().Create("info_target", static_cast<std::size_t>(row->size), {}, 300,
                                       engine_->EntityTable("CBaseEntity")));
        ASSERT_NE(plain_, nullptr);
        Actions().ClearCalls();
    }

    sim::server::SimEntityActions& Actions() { return engine_->EntityActions(); }
    const std::vector<EntityAction>& Calls() { return Actions().Calls(); }
    std::uintptr_t ServerBase() const { return engine_->Image("server.dll").Base(); }

    // The field of a Schema class inside `object`.
    template <class T>
    T Read(const void* object, std::string_view class_name, std::string_view field_name) {
        // The offset comes from the same Schema layout that the engine uses for its objects, so
        // the tests need no class definition. An unknown field fails the test and yields a zero
        // value rather than a read at a wrong place.
        const sim::engine::SchemaFieldRow* field = table_.FindField(class_name, field_name);
        EXPECT_NE(field, nullptr) << field_name;
        T value{};
        if (field != nullptr) {
            std::memcpy(&value, static_cast<const std::uint8_t*>(object) + field->offset,
                        sizeof(T));
        }
        return value;
    }
    // Follows two pointers, entity to body component to scene node, and stops at null for an
    // entity that has no body component.
    const void* SceneNode(const void* entity) {
        const void* body = Read<const void*>(entity, "CBaseEntity", "m_CBodyComponent");
        return body != nullptr ? Read<const void*>(body, "CBodyComponent", "m_pSceneNode")
                               : nullptr;
    }

    // Reads the table the entity has at this moment, so during a RedirectedSlot's life it gives
    // the redirected entry. As an argument to that class's constructor it is evaluated before the
    // swap and gives the original.
    static void* Slot(const void* entity, std::size_t slot) {
        return (*static_cast<void* const* const*>(entity))[slot];
    }

    // The engine's Schema layout (the default table, as every engine here is started with it).
    sim::engine::SchemaTable table_ = sim::engine::SchemaTable::Default();
    std::unique_ptr<SimEngine> engine_;
    const void* anchor_ = nullptr;
    void* pawn_ = nullptr;   // a player pawn, with its body component and scene node
    void* plain_ = nullptr;  // a CBaseEntity with neither
};

// A copy of an entity's virtual table with one slot pointed elsewhere, put in place for the
// fixture's life and taken out again.
class RedirectedSlot {
  public:
    // Reads slot_count entries from the original table, and slot must lie below that number: the
    // tests pass 192, which covers indexes 0 to 191 and so both 165 and 188. Working on a copy
    // leaves the original table alone, so other entities that use it keep their functions.
    RedirectedSlot(void* entity, std::size_t slot_count, std::size_t slot, void* target)
        : entity_(static_cast<sdk::EntityInstance*>(entity)), original_(entity_->vtable) {
        table_.assign(original_, original_ + slot_count);
        table_[slot] = target;
        // The entity now points into the vector's own storage, which therefore must not grow or be
        // replaced while the entity is in use.
        entity_->vtable = table_.data();
    }
    // Writes to the entity, so the entity and its engine must still exist when this runs.
    ~RedirectedSlot() { entity_->vtable = original_; }
    RedirectedSlot(const RedirectedSlot&) = delete;
    RedirectedSlot& operator=(const RedirectedSlot&) = delete;

  private:
    // Declared before original_, because the constructor reads original_ through it and members
    // are initialised in the order of declaration.
    sdk::EntityInstance* entity_;
    const void* const* original_;
    std::vector<const void*> table_;
};

// Where the build's audited implementations sit: slot 165 of an entity and of each pawn, slot
// 188 of an entity; the third teleport place is empty, and a trap slot beside them matches
// nothing.
TEST_F(EntityMoveSimTest, AuditedOffsetsAreTheGeneratedSlotTargets) {
    std::string error;
    // The audited numbers are offsets from the module's base, so each address taken from a table
    // is made relative before it is compared.
    const auto image = engine::ModuleImage::FromAddress(anchor_, error);
    ASSERT_TRUE(image.has_value()) << error;
    namespace audited = engine::audited_entity_slots;
    EXPECT_EQ(audited::kTeleportOffsets[2], 0u);
    const struct {
        const char* schemaClass;
        std::uint64_t teleport;
    } tables[] = {
        {"CBaseEntity", audited::kTeleportOffsets[0]},
        {"CCSPlayerPawn", audited::kTeleportOffsets[1]},
        {"CCSObserverPawn", audited::kTeleportOffsets[1]},
        {"CCSPlayerController", audited::kTeleportOffsets[0]},
    };
    for (const auto& c : tables) {
        SCOPED_TRACE(c.schemaClass);
        const void* const* table = engine_->EntityTable(c.schemaClass);
        ASSERT_NE(table, nullptr);
        const auto teleport = reinterpret_cast<std::uintptr_t>(table[sdk::kEntityTeleportSlot]);
        EXPECT_EQ(teleport - image->base, c.teleport);
        EXPECT_TRUE(engine::ModuleImage::MatchesAuditedOffsets(*image, audited::kTeleportOffsets,
                                                               teleport));
        // The entry one place below the teleport, slot 164, must not match, so an error of one in
        // the slot number would be caught.
        const auto beside = reinterpret_cast<std::uintptr_t>(table[sdk::kEntityTeleportSlot - 1]);
        EXPECT_FALSE(
            engine::ModuleImage::MatchesAuditedOffsets(*image, audited::kTeleportOffsets, beside));
        const auto collision =
            reinterpret_cast<std::uintptr_t>(table[sdk::kEntityCollisionRulesChangedSlot]);
        // The collision function is audited too, but under its own number. It must not pass the
        // teleport's list, or one audited function could be called as the other.
        EXPECT_EQ(collision - image->base, audited::kCollisionRulesChangedOffset);
        EXPECT_FALSE(engine::ModuleImage::MatchesAuditedOffsets(*image, audited::kTeleportOffsets,
                                                                collision));
    }
}

TEST_F(EntityMoveSimTest, TeleportWritesWhatWasRequestedThroughTheEntitysOwnImplementation) {
    EntityTeleportService service;
    std::string error;
    ASSERT_TRUE(service.Prepare(anchor_, os::CurrentThreadId(), error)) << error;
    EXPECT_TRUE(service.BuildDigestMatched());
    EXPECT_FALSE(service.IsReady());  // no map yet
    // Teleport needs both a successful Prepare and a map generation other than 0.
    service.SetMapGeneration(7);
    ASSERT_TRUE(service.IsReady());

    const Vector3 position{100.0f, -200.0f, 64.0f};
    const Vector3 angles{10.0f, 90.0f, 0.0f};
    const Vector3 velocity{0.0f, 0.0f, 250.0f};
    // Angles and origin are kept in the scene node, the velocity in the entity itself, so the
    // checks read from two objects.
    const void* node = SceneNode(pawn_);
    ASSERT_NE(node, nullptr);

    // Only angles: position and velocity stay as they were and reach the game as null.
    ASSERT_TRUE(service.Teleport(pawn_, nullptr, angles.data(), nullptr, error)) << error;
    EXPECT_EQ((Read<Vector3>(node, "CGameSceneNode", "m_angAbsRotation")), angles);
    EXPECT_EQ((Read<Vector3>(node, "CGameSceneNode", "m_vecAbsOrigin")), (Vector3{}));
    ASSERT_TRUE(service.Teleport(pawn_, position.data(), nullptr, velocity.data(), error));
    EXPECT_EQ((Read<Vector3>(node, "CGameSceneNode", "m_vecAbsOrigin")), position);
    EXPECT_EQ((Read<Vector3>(pawn_, "CBaseEntity", "m_vecAbsVelocity")), velocity);
    // A plain entity reaches CBaseEntity's implementation.
    ASSERT_TRUE(service.Teleport(plain_, position.data(), angles.data(), velocity.data(), error));

    // The fields alone cannot show whether an omitted value was passed as null or as its old
    // value; the record of the calls can.
    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_TRUE(Calls()[0].pawnImplementation);
    EXPECT_FALSE(Calls()[0].position.has_value());
    EXPECT_EQ(Calls()[0].angles, angles);
    EXPECT_FALSE(Calls()[0].velocity.has_value());
    EXPECT_EQ(Calls()[1].position, position);
    EXPECT_FALSE(Calls()[1].angles.has_value());
    EXPECT_EQ(Calls()[2].entity, plain_);
    EXPECT_FALSE(Calls()[2].pawnImplementation);
    EXPECT_EQ(service.Status(), EntityTeleportStatus::kReady);
    EXPECT_EQ(service.LastCall().entity, plain_);
    // The target recorded is the entry of the entity's own table, so a pawn and a plain entity
    // lead to different ones.
    EXPECT_EQ(service.LastCall().target, Slot(plain_, sdk::kEntityTeleportSlot));
    EXPECT_TRUE(service.LastCall().slotMatched);
    EXPECT_EQ(service.Counters().calls, 3u);
    EXPECT_EQ(service.Counters().successes, 3u);
    EXPECT_EQ(service.Counters().failures, 0u);

    // A new map starts the counters and the record afresh.
    service.SetMapGeneration(8);
    EXPECT_EQ(service.Counters().calls, 0u);
    EXPECT_EQ(service.LastCall().entity, nullptr);
}

// Every refusal keeps its status and sentence, counts a failure and calls nothing; a slot that
// holds any other function (even another audited one) is never called.
TEST_F(EntityMoveSimTest, TeleportRefusalsCallNothing) {
    const Vector3 position{1.0f, 2.0f, 3.0f};
    // Slot 188's audited function is real code, but not a teleport.
    RedirectedSlot collisionInTeleport(plain_, 192, sdk::kEntityTeleportSlot,
                                       Slot(plain_, sdk::kEntityCollisionRulesChangedSlot));
    sdk::EntityInstance noTable;
    // With request false, all three values are null. The expected status is that of the service
    // after the call, which for the refusal on another thread is still kReady.
    struct Case {
        const char* what;
        bool prepared;
        std::uint64_t generation;
        bool otherThread;
        void* entity;
        bool request;
        EntityTeleportStatus status;
        const char* sentence;
    };
    // Each row breaks one condition and keeps the rest good, so its sentence can come from that
    // check alone. Unprepared and another thread share one sentence and differ in status and
    // counts.
    const Case cases[] = {
        {"not prepared", false, 7, false, pawn_, true, EntityTeleportStatus::kNotOnGameThread,
         "Entity Teleport requires its resolved mapping on the game thread."},
        // Refused without a trace: the status and counts are the game thread's.
        {"another thread", true, 7, true, pawn_, true, EntityTeleportStatus::kReady,
         "Entity Teleport requires its resolved mapping on the game thread."},
        {"between maps", true, 0, false, pawn_, true, EntityTeleportStatus::kNoMap,
         "Entity Teleport requires an active map generation."},
        {"nothing requested", true, 7, false, pawn_, false, EntityTeleportStatus::kNothingRequested,
         "Entity Teleport requires a live entity and at least one requested value."},
        {"no entity", true, 7, false, nullptr, true, EntityTeleportStatus::kNothingRequested,
         "Entity Teleport requires a live entity and at least one requested value."},
        {"no virtual table", true, 7, false, &noTable, true, EntityTeleportStatus::kNoVirtualTable,
         "CBaseEntity vtable is unavailable."},
        {"slot points elsewhere", true, 7, false, plain_, true,
         EntityTeleportStatus::kSlotNotAudited,
         "CBaseEntity::Teleport vtable slot does not match any audited server.dll "
         "implementation."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new service for each row, so its counts start at 0 and a refusal on the game thread
        // gives exactly 1 call and 1 failure.
        EntityTeleportService service;
        std::string error;
        if (c.prepared) {
            ASSERT_TRUE(service.Prepare(anchor_, os::CurrentThreadId(), error)) << error;
        }
        service.SetMapGeneration(c.generation);
        const float* requested = c.request ? position.data() : nullptr;
        bool result = true;
        // Result and sentence start at values that would fail the checks, so a call that left
        // either unset is noticed.
        error = "stale";
        if (c.otherThread) {
            // Joined at once, so the two threads never use the service or the error text at the
            // same time.
            std::thread([&] {
                result = service.Teleport(c.entity, requested, nullptr, nullptr, error);
            }).join();
        } else {
            result = service.Teleport(c.entity, requested, nullptr, nullptr, error);
        }
        EXPECT_FALSE(result);
        EXPECT_EQ(error, c.sentence);
        EXPECT_EQ(service.Status(), c.status);
        EXPECT_EQ(service.Counters().calls, c.otherThread ? 0u : 1u);
        EXPECT_EQ(service.Counters().failures, c.otherThread ? 0u : 1u);
        EXPECT_EQ(service.Counters().successes, 0u);
        EXPECT_FALSE(service.LastCall().slotMatched);
        EXPECT_TRUE(Calls().empty());
    }
}

// An entity the live index holds is read without a system call; every other address keeps the
// guarded read, so a bad one is refused, not faulted on.
TEST_F(EntityMoveSimTest, TeleportAndCollisionRulesReadIndexedEntitiesDirectly) {
    engine::EngineInterfaces interfaces;
    ASSERT_TRUE(vorelix::testing::BindSimEngineInterfaces(*engine_, interfaces));
    // The index is built over the same simulated engine, so it holds pawn_ and plain_; noTable is
    // on this test's stack and is not in it.
    EntitySystem live;
    live.Prepare(interfaces.Get(engine::EngineInterfaceId::kGameResourceService));
    live.BeginMap(1);
    std::string error;
    ASSERT_TRUE(live.Refresh(error)) << error;
    ASSERT_TRUE(live.Vouches(pawn_));

    sdk::EntityInstance noTable;
    // Used as a bare address: reading it directly would fault, so a refusal with one guarded read
    // shows that no direct read was tried.
    void* const unmapped = reinterpret_cast<void*>(std::uintptr_t{0x1000});
    struct Case {
        const char* what;
        bool withIndex;
        void* entity;
        bool teleported;
        std::uint64_t kernelReads;
    };
    // A count of 0 marks the direct read of an entity the index vouches for, 1 the guarded read.
    // The last row has the same pawn as the first but no index to ask, so the call succeeds and
    // still costs the guarded read.
    const Case cases[] = {
        {"a pawn the index holds", true, pawn_, true, 0},
        {"a plain entity the index holds", true, plain_, true, 0},
        {"an object the index does not hold", true, &noTable, false, 1},
        {"an address never mapped", true, unmapped, false, 1},
        {"a held pawn, with no index given", false, pawn_, true, 1},
    };
    const Vector3 position{1.0f, 2.0f, 3.0f};
    vorelix::testing::CountingMemoryProbe probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntityTeleportService service;
        ASSERT_TRUE(
            service.Prepare(anchor_, c.withIndex ? &live : nullptr, os::CurrentThreadId(), error))
            << error;
        service.SetMapGeneration(1);
        // Cleared after Prepare and SetMapGeneration, so that what is counted belongs to the one
        // call and not to the preparation.
        probe.Clear();
        EXPECT_EQ(service.Teleport(c.entity, position.data(), nullptr, nullptr, error),
                  c.teleported);
        EXPECT_EQ(probe.KernelReads(), c.kernelReads);
        EXPECT_EQ(probe.Queries(), 0u);
        EXPECT_EQ(service.Status(), c.teleported ? EntityTeleportStatus::kReady
                                                 : EntityTeleportStatus::kNoVirtualTable);

        // The collision rules read the entity's virtual table word the same way.
        CollisionRulesService collision;
        ASSERT_TRUE(
            collision.Prepare(anchor_, c.withIndex ? &live : nullptr, os::CurrentThreadId(), error))
            << error;
        probe.Clear();
        EXPECT_EQ(collision.CollisionRulesChanged(c.entity, error), c.teleported);
        EXPECT_EQ(probe.KernelReads(), c.kernelReads);
        EXPECT_EQ(probe.Queries(), 0u);
    }
    // Three of the five rows get through, and each makes one teleport and one collision call: 3 x
    // 2 = 6.
    EXPECT_EQ(Calls().size(), 6u);

    // Once the game deletes it, the index no longer vouches for it.
    live.OnEntityDeleted(plain_);
    // From here on this address must fall back to the guarded read, since the memory behind a
    // deleted entity may be gone.
    EXPECT_FALSE(live.Vouches(plain_));
    EXPECT_TRUE(live.Vouches(pawn_));
    live.Shutdown();
    EXPECT_FALSE(live.Vouches(pawn_));
}

TEST_F(EntityMoveSimTest, TeleportPrepareRefusesWhatItCannotTrust) {
    EntityTeleportService service;
    std::string error;
    EXPECT_FALSE(service.Prepare(anchor_, 0, error));
    EXPECT_EQ(error, "Entity Teleport requires the game thread identity.");
    EXPECT_EQ(service.Status(), EntityTeleportStatus::kNotOnGameThread);
    // A stack variable lies in no module, so here no image is found at all, whereas the next case
    // finds one with the wrong name.
    int local = 0;
    EXPECT_FALSE(service.Prepare(&local, os::CurrentThreadId(), error));
    EXPECT_EQ(service.Status(), EntityTeleportStatus::kServerModuleNotFound);
    EXPECT_FALSE(error.empty());
    // engine2.dll is a located module, but not the server library.
    EXPECT_FALSE(service.Prepare(engine_->Interface("Source2EngineToServer001"),
                                 os::CurrentThreadId(), error));
    EXPECT_EQ(error, "Entity Teleport resolver received an unexpected module.");
    EXPECT_EQ(service.Status(), EntityTeleportStatus::kServerModuleNotFound);
    EXPECT_TRUE(service.ServerLibraryLocated());

    // Another build of server.dll, with the same code: its slots are never trusted.
    SimEngineOptions options;
    options.images.buildSalt = 0x5A17;
    // Start puts new values in anchor_ and pawn_, so the calls below go to the salted build.
    Start(std::move(options));
    EXPECT_FALSE(service.Prepare(anchor_, os::CurrentThreadId(), error));
    EXPECT_EQ(error, kTeleportNotAudited);
    EXPECT_EQ(service.Status(), EntityTeleportStatus::kBuildNotAudited);
    EXPECT_FALSE(service.BuildDigestMatched());
    service.SetMapGeneration(3);
    // A zero vector is still a request: a value counts as given by its pointer and not by its
    // contents. The refusal below therefore comes from the failed Prepare and not from a missing
    // value.
    const Vector3 position{};
    EXPECT_FALSE(service.Teleport(pawn_, position.data(), nullptr, nullptr, error));
    EXPECT_EQ(error, "Entity Teleport requires its resolved mapping on the game thread.");
    EXPECT_TRUE(Calls().empty());
}

TEST_F(EntityMoveSimTest, CollisionRulesChangedReachesOnlyTheAuditedImplementation) {
    CollisionRulesService service;
    std::string error;
    ASSERT_TRUE(service.Prepare(anchor_, os::CurrentThreadId(), error)) << error;
    // Ready right after Prepare: this service takes no map generation, unlike the teleport.
    ASSERT_TRUE(service.IsReady());
    ASSERT_TRUE(service.CollisionRulesChanged(pawn_, error)) << error;
    ASSERT_TRUE(service.CollisionRulesChanged(plain_, error)) << error;
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].kind, EntityActionKind::kCollisionRulesChanged);
    EXPECT_EQ(Calls()[0].entity, pawn_);
    EXPECT_EQ(Calls()[1].entity, plain_);
    EXPECT_EQ(service.LastCall().target, Slot(plain_, sdk::kEntityCollisionRulesChangedSlot));
    // Forgets the last call, whose entity belonged to the map, but keeps the binding.
    service.ClearMapState();
    EXPECT_EQ(service.LastCall().target, nullptr);
    EXPECT_TRUE(service.IsReady());  // the map does not unbind it
    Actions().ClearCalls();

    {  // the redirected table goes before the engine that the entity lives in
        // The teleport's audited function in slot 188 is not the collision function.
        RedirectedSlot teleportInCollision(plain_, 192, sdk::kEntityCollisionRulesChangedSlot,
                                           Slot(plain_, sdk::kEntityTeleportSlot));
        sdk::EntityInstance noTable;
        // A null entity gets the same sentence as an object with no table, since both end at the
        // missing virtual table.
        const struct {
            const char* what;
            void* entity;
            bool otherThread;
            const char* sentence;
        } refusals[] = {
            {"slot points elsewhere", plain_, false,
             "CBaseEntity::CollisionRulesChanged vtable slot does not match the audited server.dll "
             "target."},
            {"no virtual table", &noTable, false, "CBaseEntity vtable is unavailable."},
            {"no entity", nullptr, false, "CBaseEntity vtable is unavailable."},
            {"another thread", pawn_, true,
             "Entity CollisionRulesChanged requires the prepared service on the game thread."},
        };
        for (const auto& c : refusals) {
            SCOPED_TRACE(c.what);
            bool result = true;
            if (c.otherThread) {
                std::thread([&] {
                    result = service.CollisionRulesChanged(c.entity, error);
                }).join();
            } else {
                result = service.CollisionRulesChanged(c.entity, error);
            }
            EXPECT_FALSE(result);
            EXPECT_EQ(error, c.sentence);
        }
    }
    EXPECT_TRUE(Calls().empty());
    // The other thread's refusal is not counted: the counts are the game thread's.
    EXPECT_EQ(service.Counters().calls, 5u);
    // The five calls are the 2 that went through and the 3 refused on this thread; ClearMapState
    // did not set the counts back.
    EXPECT_EQ(service.Counters().successes, 2u);
    EXPECT_EQ(service.Counters().failures, 3u);

    service.Reset();
    EXPECT_FALSE(service.CollisionRulesChanged(pawn_, error));
    EXPECT_EQ(error,
              "Entity CollisionRulesChanged requires the prepared service on the game thread.");
    EXPECT_FALSE(service.Prepare(anchor_, 0, error));
    EXPECT_EQ(error, "Entity CollisionRulesChanged requires the game thread identity.");

    SimEngineOptions options;
    options.images.buildSalt = 0x5A17;
    Start(std::move(options));
    // The same service object is prepared again for the salted build. It finds the library but not
    // the audited digest, and stays unbound.
    EXPECT_FALSE(service.Prepare(anchor_, os::CurrentThreadId(), error));
    EXPECT_EQ(error, kCollisionNotAudited);
    EXPECT_TRUE(service.ServerLibraryLocated());
    EXPECT_FALSE(service.BuildDigestMatched());
    EXPECT_FALSE(service.CollisionRulesChanged(pawn_, error));
    EXPECT_TRUE(Calls().empty());
}

// An empty value is an empty C string owned by the variant, never a null one, and the input is
// delivered whether or not the entity takes it.
TEST_F(EntityMoveSimTest, AcceptInputDeliversTheNameAndValueAsTheGameReadsThem) {
    EntityInputService service;
    std::string error;
    ASSERT_TRUE(service.Prepare(anchor_, os::CurrentThreadId(), error)) << error;
    // The entities are set to take Start; DestroyImmediately and SetHealth are not on that list,
    // yet their calls succeed and are recorded too.
    Actions().TakeInputs({"Start"});
    const std::string longest(EntityInputService::kMaxValueBytes, 'v');
    ASSERT_TRUE(service.AcceptInput(plain_, "DestroyImmediately", nullptr, nullptr, "", error));
    ASSERT_TRUE(service.AcceptInput(pawn_, "Start", plain_, pawn_, longest, error));
    // Views that are not NUL-terminated: only their bytes travel.
    const std::string_view input = std::string_view("SetHealthX").substr(0, 9);
    // SetHealth is 9 of the 10 characters of SetHealthX, and 50 is 2 of the 11 of "50 and more". A
    // service that read up to the NUL would pass on the rest as well.
    ASSERT_TRUE(service.AcceptInput(pawn_, input, nullptr, nullptr,
                                    std::string_view("50 and more").substr(0, 2), error));
    ASSERT_EQ(Calls().size(), 3u);
    const EntityAction& empty = Calls()[0];
    EXPECT_EQ(empty.kind, EntityActionKind::kAcceptInput);
    EXPECT_EQ(empty.entity, plain_);
    EXPECT_EQ(empty.input, "DestroyImmediately");
    EXPECT_EQ(empty.activator, nullptr);
    EXPECT_EQ(empty.caller, nullptr);
    EXPECT_EQ(empty.value, std::optional<std::string>(""));
    EXPECT_EQ(empty.valueFieldType, sdk::kVariantFieldCString);
    EXPECT_EQ(empty.valueFlags, sdk::kVariantOwnsValue);
    EXPECT_EQ(empty.outputId, 0);
    EXPECT_EQ(Calls()[1].activator, plain_);
    EXPECT_EQ(Calls()[1].caller, pawn_);
    EXPECT_EQ(Calls()[1].value, longest);
    EXPECT_EQ(Calls()[2].input, "SetHealth");
    EXPECT_EQ(Calls()[2].value, std::optional<std::string>("50"));
}

TEST_F(EntityMoveSimTest, AcceptInputRefusesUnboundedOrUntrustedCallsWithNothingCalled) {
    EntityInputService service;
    std::string error;
    EXPECT_FALSE(service.AcceptInput(pawn_, "Start", nullptr, nullptr, "", error));
    EXPECT_EQ(error, kInputRefused);
    ASSERT_TRUE(service.Prepare(anchor_, os::CurrentThreadId(), error)) << error;
    const std::string name64(EntityInputService::kMaxInputBytes, 'n');
    // Each row breaks one bound and keeps the rest good. The long name is one byte past its limit:
    // 64 + 1 = 65.
    const struct {
        const char* what;
        void* entity;
        std::string input;
        std::string value;
    } cases[] = {
        {"empty input", pawn_, "", "1"},
        {"input of 65 bytes", pawn_, name64 + "n", "1"},
        {"value of 257 bytes", pawn_, "Start", std::string(257, 'v')},
        {"no entity", nullptr, "Start", "1"},
    };
    for (const auto& c : cases) {
        error = "stale";
        EXPECT_FALSE(service.AcceptInput(c.entity, c.input, nullptr, nullptr, c.value, error))
            << c.what;
        EXPECT_EQ(error, kInputRefused) << c.what;
    }
    bool result = true;
    std::thread([&] {
        result = service.AcceptInput(pawn_, "Start", nullptr, nullptr, "", error);
    }).join();
    EXPECT_FALSE(result);
    EXPECT_EQ(error, kInputRefused);
    EXPECT_TRUE(Calls().empty());
    // The edges themselves are accepted.
    EXPECT_TRUE(service.AcceptInput(pawn_, name64, nullptr, nullptr, "", error)) << error;
    EXPECT_EQ(Calls().size(), 1u);

    // The value's copy cannot be had: refused before the game sees anything.
    Actions().ClearCalls();
    error.reserve(128);  // the sentence must not need an allocation of its own
    // From here the next allocation fails. Nothing but the call itself may stand before the
    // matching stop, because a test macro could allocate and fail in its place; so the result is
    // kept and checked afterwards.
    testing::FailAllocationsAfter(0);
    result = service.AcceptInput(pawn_, "Start", nullptr, nullptr, "1", error);
    testing::StopFailingAllocations();
    EXPECT_FALSE(result);
    EXPECT_EQ(error, "Entity input could not allocate its value.");
    EXPECT_TRUE(Calls().empty());

    service.Reset();
    EXPECT_FALSE(service.IsReady());
    EXPECT_FALSE(service.AcceptInput(pawn_, "Start", nullptr, nullptr, "", error));
    EXPECT_FALSE(service.Prepare(anchor_, 0, error));
    EXPECT_EQ(error, "Entity input requires server.dll and a game thread.");
    EXPECT_FALSE(service.Prepare(nullptr, os::CurrentThreadId(), error));
    EXPECT_EQ(error, "Entity input requires server.dll and a game thread.");
}

// The pattern, not the digest, decides: another build with the pattern once still binds; a
// pattern missing or found twice does not.
TEST_F(EntityMoveSimTest, AcceptInputBindsByItsPatternAlone) {
    // Each row sets one of the three flags, so the outcome follows from it alone. Exactly one
    // match is required: a missing pattern gives 0 and a second copy gives 2, and with two there
    // is no telling which is the function.
    const struct {
        const char* what;
        bool salted;
        bool missing;
        bool duplicated;
        const char* sentence;  // null: it binds
    } cases[] = {
        {"unaudited build", true, false, false, nullptr},
        {"pattern missing", false, true, false,
         "Compatibility pattern match count mismatch for server.CEntityInstance.AcceptInput: "
         "expected 1, got 0."},
        {"pattern found twice", false, false, true,
         "Compatibility pattern match count mismatch for server.CEntityInstance.AcceptInput: "
         "expected 1, got 2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimEngineOptions options;
        options.images.buildSalt = c.salted ? 0x5A17 : 0;
        options.images.missingPattern = c.missing ? kInputDescriptor : "";
        options.images.duplicatedPattern = c.duplicated ? kInputDescriptor : "";
        // The options shape the image when the engine starts, so each row needs an engine of its
        // own. The service is local to the row and never meets the next row's image.
        Start(std::move(options));
        EntityInputService service;
        std::string error;
        const bool bound = service.Prepare(anchor_, os::CurrentThreadId(), error);
        if (c.sentence == nullptr) {
            ASSERT_TRUE(bound) << error;
            EXPECT_TRUE(service.AcceptInput(pawn_, "Start", nullptr, nullptr, "", error));
            EXPECT_EQ(Calls().size(), 1u);
        } else {
            EXPECT_FALSE(bound);
            EXPECT_EQ(error, c.sentence);
            // A failed Prepare leaves the service unprepared, so the call is refused instead of
            // going to an address that was not settled.
            EXPECT_FALSE(service.AcceptInput(pawn_, "Start", nullptr, nullptr, "", error));
            EXPECT_TRUE(Calls().empty());
        }
    }
}

}  // namespace
}  // namespace vorelix::entities
