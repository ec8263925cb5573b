// TraceService on the simulated engine: Prepare's audit of server.dll, the filter the game is
// handed (its 72-byte game part byte by byte, and ShouldHitEntity's rules as the game's trace
// asks them), line and hull rays, results read from the game's record, and every refusal,
// each leaving the result unfilled and the game uncalled when it comes before the call.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/audit/audited_game_build.h"
#include "engine/entities/entity_system.h"
#include "engine/hooks/native_runtime.h"
#include "engine/server/engine_interfaces.h"
#include "engine/trace/trace_filter.h"
#include "engine/trace/trace_service.h"
#include "os/thread.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::engine {
namespace {

using sim::engine::SimEngine;
using sim::engine::SimEngineOptions;
using sim::server::SimTraceBox;

// The runtime is loaded by folder, so the file name is cut from the path the build supplies.
const std::filesystem::path kRuntimeFolder =
    std::filesystem::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path();
// Comparisons with NaN are false, so a bounds check written as "greater than the limit" would let
// it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Reads the vtable pointer at the start of the server object and returns its first entry. That is
// a code address inside server.dll, from which Prepare finds the module.
const void* ServerAnchor(const SimEngine& engine) {
    return (*static_cast<const void* const* const*>(engine.Interface("Source2Server001")))[0];
}

// Copies the bytes out, so a value can be read at any offset without alignment or aliasing
// trouble.
template <class T>
T At(const TraceFilter& filter, std::size_t offset) {
    T value{};
    std::memcpy(&value, filter.game + offset, sizeof(value));
    return value;
}

// SetUp loads the native runtime and opens entity map 1 but leaves the service unprepared, since
// several tests examine Prepare itself. The others call Ready.
class TraceServiceTest : public ::testing::Test {
  protected:
    // The options must be known here because the engine is built from them at once. A derived
    // fixture passes its own.
    explicit TraceServiceTest(SimEngineOptions options = {})
        : engine_(std::make_unique<SimEngine>(std::move(options))) {}

    // Only the two interfaces the runtime is loaded with are set.
    void SetUp() override {
        EngineInterfaces interfaces;
        interfaces.Set(EngineInterfaceId::kServerGameDll, engine_->Interface("Source2Server001"));
        interfaces.Set(EngineInterfaceId::kEngineServer,
                       engine_->Interface("Source2EngineToServer001"));
        std::string error;
        ASSERT_TRUE(runtime_.LoadFrom(kRuntimeFolder, interfaces, error)) << error;
        entities_.Prepare(engine_->Interface("GameResourceServiceServerV001"));
        entities_.BeginMap(1);
        ASSERT_TRUE(entities_.Refresh(error)) << error;
    }
    void TearDown() override {
        service_.Reset();
        entities_.Shutdown();
    }

    // Prepared, the map started (the game's physics manager set) and its generation given.
    void Ready() {
        // IsReady needs all three steps: a prepared service, the physics manager that StartMap
        // creates, and a map generation other than zero.
        std::string error;
        ASSERT_TRUE(
            service_.Prepare(ServerAnchor(*engine_), &entities_, os::CurrentThreadId(), error))
            << error;
        engine_->Server().StartMap("de_trace");
        service_.SetMapGeneration(1);
        ASSERT_TRUE(service_.IsReady());
    }
    // Returns the address, not the handle, because trace options name entities by pointer. Null
    // means the entity was not created, so callers assert on it; HandleOf leads back to the
    // handle.
    void* AddEntity(std::string_view designer_name) {
        const std::uint32_t handle = engine_->Entities().Create(designer_name, 64);
        return engine_->Entities().Find(handle);
    }
    sim::server::SimTraces& Traces() { return engine_->Traces(); }

    // Declared first and so destroyed last, after the runtime, entity system and service that use
    // it.
    std::unique_ptr<SimEngine> engine_;
    NativeRuntime runtime_;
    entities::EntitySystem entities_;
    TraceService service_;
};

// The state of a trace that met nothing: fraction 1 and zero vectors. A refused call must leave
// exactly this, whatever the result held before.
void ExpectUnfilled(const TraceResult& result) {
    EXPECT_FALSE(result.hit);
    EXPECT_FALSE(result.startSolid);
    EXPECT_FALSE(result.hitEntity);
    EXPECT_EQ(result.fraction, 1.0f);
    EXPECT_EQ(result.startPosition, (TraceVector{}));
    EXPECT_EQ(result.endPosition, (TraceVector{}));
    EXPECT_EQ(result.normal, (TraceVector{}));
    EXPECT_FALSE(result.hitHandle.found);
}

TEST_F(TraceServiceTest, PrepareFindsTheAuditedSlotAndTheManagerGlobalWhichStaysNullUntilAMap) {
    // Filled beforehand to show that a successful Prepare empties the error.
    std::string error = "stale";
    ASSERT_TRUE(service_.Prepare(ServerAnchor(*engine_), &entities_, os::CurrentThreadId(), error));
    EXPECT_EQ(error, "");
    TraceStatus status = service_.GetStatus();
    EXPECT_EQ(status.status, 0);
    EXPECT_TRUE(status.serverModuleFound && status.serverAudited && status.slotAudited &&
                status.managerGlobalFound && status.ready);
    EXPECT_EQ(status.slot, 3U);
    // The address found must equal the module's load address plus the audited offset, which ties
    // the slot number to one known function.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(status.target),
              engine_->Image("server.dll").Base() + audited::kCNavPhysicsInterfaceTraceShapeRva);
    // The global's location is known by now, but the pointer stored in it is still null.
    EXPECT_FALSE(status.managerInitialized);
    service_.SetMapGeneration(4);
    // A generation alone is not enough while the manager is null. Once the map starts, the service
    // becomes ready without another Prepare.
    EXPECT_FALSE(service_.IsReady());
    engine_->Server().StartMap("de_trace");
    status = service_.GetStatus();
    EXPECT_TRUE(status.managerInitialized);
    EXPECT_EQ(status.mapGeneration, 4U);
    EXPECT_TRUE(service_.IsReady());

    service_.Reset();
    status = service_.GetStatus();
    EXPECT_FALSE(status.ready || status.serverModuleFound || status.slotAudited);
    EXPECT_EQ(status.mapGeneration, 0U);
    EXPECT_EQ(status.target, nullptr);
}

// The runtime case has to stay last, because nothing loads the runtime again for a case after it.
TEST_F(TraceServiceTest, PrepareRefusesWithoutAThreadAModuleOrTheNativeRuntime) {
    struct Case {
        const char* name;
        const void* anchor;
        os::ThreadId thread;
        bool unloadRuntime;
        std::uint8_t status;
        std::string_view sentence;  // empty: the image reader's own
    };
    const void* anchor = ServerAnchor(*engine_);
    // The address of this array lies on the stack and so belongs to no loaded module.
    const Case cases[] = {
        {"no game thread", anchor, 0, false, 8, "Trace requires the game thread identity."},
        {"an address in no module", &cases, os::CurrentThreadId(), false, 1, ""},
        {"no native runtime", anchor, os::CurrentThreadId(), true, 6,
         "S2BinLib could not resolve the CNavPhysicsInterface vtable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unloadRuntime) {
            runtime_.Unload();
        }
        std::string error;
        EXPECT_FALSE(service_.Prepare(c.anchor, &entities_, c.thread, error));
        EXPECT_EQ(service_.GetStatus().status, c.status);
        EXPECT_FALSE(service_.GetStatus().ready);
        // Checked for each case, since the one with an empty sentence would otherwise accept a
        // silent refusal.
        EXPECT_FALSE(error.empty());
        if (!c.sentence.empty()) {
            EXPECT_EQ(error, c.sentence);
        }
    }
}

class UnauditedServerTraceTest : public TraceServiceTest {
  protected:
    // The options are built inside the base initialiser because the base constructor creates the
    // engine, before this class's body could change anything.
    UnauditedServerTraceTest()
        : TraceServiceTest([] {
              SimEngineOptions options;
              options.unauditedModule = "server.dll";
              return options;
          }()) {}
};

// The module is found but fails the audit, so Prepare stops with status 3 and leaves the target
// null; there is then no address to call.
TEST_F(UnauditedServerTraceTest, AnotherServerBuildIsNeverCalledThroughTheFixedSlot) {
    std::string error;
    EXPECT_FALSE(
        service_.Prepare(ServerAnchor(*engine_), &entities_, os::CurrentThreadId(), error));
    EXPECT_EQ(error,
              "TraceShape is blocked because server.dll has not been audited for this fixed "
              "vtable slot.");
    const TraceStatus status = service_.GetStatus();
    EXPECT_EQ(status.status, 3);
    EXPECT_TRUE(status.serverModuleFound);
    EXPECT_FALSE(status.serverAudited);
    EXPECT_EQ(status.target, nullptr);
}

TEST_F(TraceServiceTest, TheFilterHandedToTheGameHoldsTheGameLayoutForEitherCollisionSetup) {
    void* first = AddEntity("prop_box");
    ASSERT_NE(first, nullptr);
    // HandleOf returns an optional; it is dereferenced only after the entity was asserted to
    // exist.
    const std::uint32_t firstHandle = *entities_.HandleOf(first);
    struct Case {
        bool solidOnly;
        std::uint64_t at8;
        std::uint64_t at24;
        std::uint8_t at55;
        std::uint8_t at57;
    };
    // Only these four values depend on the setup. Byte 55 differs by bit 0x01 (0xE against 0xF)
    // and byte 57 by bit 0x20 (0x69 against 0x49); the word at 24 is empty for solid only.
    for (const Case c : {Case{false, 0xC0002, 0x40000, 0xE, 0x69}, Case{true, 0x1, 0, 0xF, 0x49}}) {
        SCOPED_TRACE(c.solidOnly ? "solid only" : "player setup");
        TraceOptions options;
        options.ignoreFirst = first;
        options.solidOnly = c.solidOnly;
        const TraceFilter filter(options, &entities_);
        EXPECT_EQ(At<const void*>(filter, 0), TraceFilter::VirtualTable());
        EXPECT_EQ(At<std::uint64_t>(filter, 8), c.at8);
        EXPECT_EQ(At<std::uint64_t>(filter, 24), c.at24);
        // The first ignored entity is stored as its handle, not its address. The three words after
        // it stay at -1 here.
        EXPECT_EQ(At<std::int32_t>(filter, 32), static_cast<std::int32_t>(firstHandle));
        EXPECT_EQ(At<std::int32_t>(filter, 36), -1);
        EXPECT_EQ(At<std::int32_t>(filter, 40), -1);
        EXPECT_EQ(At<std::int32_t>(filter, 44), -1);
        EXPECT_EQ(At<std::uint16_t>(filter, 52), 0xFFFF);
        EXPECT_EQ(filter.game[55], c.at55);
        EXPECT_EQ(filter.game[57], c.at57);
        EXPECT_EQ(filter.game[64], 1);
        // Every byte the layout does not name is zero.
        std::array<bool, kGameTraceFilterSize> named{};
        // Pairs of offset and width. For example, {32, 16} covers the four 32-bit words checked
        // above. A field added to the layout needs a pair here as well as its own check.
        for (const auto& [from, width] : std::initializer_list<std::pair<std::size_t, std::size_t>>{
                 {0, 8}, {8, 8}, {24, 8}, {32, 16}, {52, 2}, {55, 1}, {57, 1}, {64, 1}}) {
            for (std::size_t i = from; i < from + width; ++i) {
                named[i] = true;
            }
        }
        // The pairs name 45 of the 72 bytes, so the other 27 must be zero. Stray values in the
        // gaps would otherwise reach the game unnoticed.
        for (std::size_t i = 0; i < kGameTraceFilterSize; ++i) {
            if (!named[i]) {
                EXPECT_EQ(filter.game[i], 0) << "byte " << i;
            }
        }
    }
    // Stops the build when a new member changes the filter's size.
    static_assert(sizeof(TraceFilter) == kTraceFilterSize);
}

TEST_F(TraceServiceTest, ShouldHitEntityFollowsTheIgnoreNameAndOnlyListRules) {
    void* box = AddEntity("prop_box");
    void* other = AddEntity("info_target");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(other, nullptr);
    // These lists are declared outside the loop so that they outlive each filter built from them.
    const void* const boxList[] = {box};
    // The three spellings fix how names compare: letter case is ignored, but the whole name must
    // match, so one letter more or less excludes nothing.
    const std::string_view upper[] = {"PROP_Box"};
    const std::string_view longer[] = {"prop_box_"};
    const std::string_view shorter[] = {"prop_bo"};
    struct Case {
        const char* name;
        std::function<void(TraceOptions&)> set;
        const void* entity;
        bool expected;
        // False gives the filter a null entity system. The designer name then cannot be looked up,
        // and the entity stays traceable even though its name is on the list.
        bool withEntities = true;
    };
    // Each rule appears with an entity it stops and one it lets through. The only list works when
    // it is both filled and switched on; with just one of the two, every entity passes.
    const Case cases[] = {
        {"no entity", [](TraceOptions&) {}, nullptr, false},
        {"no restriction", [](TraceOptions&) {}, box, true},
        {"in the ignore list", [&](TraceOptions& o) { o.ignore = boxList; }, box, false},
        {"another than the ignored", [&](TraceOptions& o) { o.ignore = boxList; }, other, true},
        {"its designer name in other letters", [&](TraceOptions& o) { o.excludedNames = upper; },
         box, false},
        {"a longer name", [&](TraceOptions& o) { o.excludedNames = longer; }, box, true},
        {"a shorter name", [&](TraceOptions& o) { o.excludedNames = shorter; }, box, true},
        {"names without an entity system", [&](TraceOptions& o) { o.excludedNames = upper; }, box,
         true, false},
        {"an empty only list does not restrict", [](TraceOptions& o) { o.onlyListed = true; }, box,
         true},
        {"outside the only list",
         [&](TraceOptions& o) {
             o.only = boxList;
             o.onlyListed = true;
         },
         other, false},
        {"inside the only list",
         [&](TraceOptions& o) {
             o.only = boxList;
             o.onlyListed = true;
         },
         box, true},
        {"an only list not switched on", [&](TraceOptions& o) { o.only = boxList; }, other, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceOptions options;
        c.set(options);
        const TraceFilter filter(options, c.withEntities ? &entities_ : nullptr);
        EXPECT_EQ(filter.ShouldHitEntity(c.entity), c.expected);
        // The game asks through slot 1, in its own convention.
        using Fn = bool(VORELIX_GAME_CALL*)(const void*, const void*);
        // Taken from the table by index, as the game does, so a reordered table or a wrong calling
        // convention fails here even when the direct call above succeeds.
        const auto slot = reinterpret_cast<Fn>(const_cast<void*>(TraceFilter::VirtualTable()[1]));
        EXPECT_EQ(slot(&filter, c.entity), c.expected);
    }
}

TEST_F(TraceServiceTest, ALineTraceReportsTheNearestAcceptedHitFromTheGameRecord) {
    Ready();
    void* wall = AddEntity("func_wall");
    ASSERT_NE(wall, nullptr);
    // A box with a null entity stands for the world: a hit on it reports no entity and no handle.
    Traces().AddBox({nullptr, {100, -50, -50}, {110, 50, 50}});
    Traces().AddBox({wall, {50, -50, -50}, {60, 50, 50}});
    const TraceOptions plain;
    TraceOptions ignoringWall;
    const void* const ignored[] = {wall};
    ignoringWall.ignore = ignored;
    struct Case {
        const char* name;
        const TraceOptions* options;
        TraceVector start;
        float fraction;
        bool entity;
        bool startSolid;
    };
    // Each ray runs 200 units along x. The wall's face at 50 gives 50 / 200 = 0.25, and the
    // world's at 100 gives 0.5 once the wall is ignored. A start at x = 55 lies within the wall's
    // 50 to 60, and z = 500 passes above both boxes.
    const Case cases[] = {
        {"the entity in front", &plain, {0, 0, 0}, 0.25f, true, false},
        {"the world behind an ignored entity", &ignoringWall, {0, 0, 0}, 0.5f, false, false},
        {"starting inside", &plain, {55, 0, 0}, 0.0f, true, true},
        {"nothing in the way", &plain, {0, 0, 500}, 1.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that the count at the end of the loop is this trace's alone.
        Traces().ClearCalls();
        const TraceVector end{c.start[0] + 200, c.start[1], c.start[2]};
        TraceResult result;
        std::string error;
        ASSERT_TRUE(service_.TraceLine(c.start, end, TraceRay::Line({}), *c.options, result, error))
            << error;
        EXPECT_EQ(error, "");
        EXPECT_FLOAT_EQ(result.fraction, c.fraction);
        EXPECT_EQ(result.hit, c.fraction < 1.0f || c.startSolid);
        EXPECT_EQ(result.startSolid, c.startSolid);
        EXPECT_EQ(result.hitEntity, c.entity);
        EXPECT_EQ(result.hitHandle.found, c.entity);
        if (c.entity) {
            EXPECT_EQ(result.hitHandle.handle, *entities_.HandleOf(wall));
        }
        EXPECT_EQ(result.startPosition, c.start);
        EXPECT_FLOAT_EQ(result.endPosition[0], c.start[0] + 200 * c.fraction);
        // A normal is expected only when the ray enters through a face, not when it starts inside
        // or hits nothing. The ray travels toward +x, so the face points to -x.
        if (c.fraction > 0.0f && c.fraction < 1.0f) {
            EXPECT_EQ(result.normal, (TraceVector{-1, 0, 0}));
        }
        ASSERT_EQ(Traces().Calls().size(), 1U);
    }
    // The service's own counter runs over all four cases; clearing the simulated calls does not
    // touch it.
    EXPECT_EQ(service_.GetStatus().traceCalls, 4U);
    EXPECT_EQ(service_.GetStatus().traceFailures, 0U);
}

// The simulated world's moving parts through the game's trace: each living pawn's hull and an
// entity made with a box, offered to the filter, so its ignore and designer-name rules decide.
TEST_F(TraceServiceTest, LivingPawnsAndEntityBoxesMeetTheFiltersRules) {
    Ready();
    sim::server::SimServer& server = engine_->Server();
    std::string error;
    std::int32_t slots[2] = {-1, -1};
    const std::array<float, 3> places[2] = {{-200, 0, 0}, {100, 0, 0}};
    // A player needs a team before spawning, and a living pawn before the position can be set.
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(server.Connect(i == 0 ? "shooter" : "target", false, &slots[i], error));
        ASSERT_TRUE(server.SetTeam(slots[i], 3, error)) << error;
        ASSERT_TRUE(server.Spawn(slots[i], error)) << error;
        ASSERT_TRUE(server.SetPosition(slots[i], places[i], nullptr, error)) << error;
    }
    const void* shooter = engine_->Entities().Find(server.Players().Entities(slots[0]).pawn);
    const std::uint32_t target = server.Players().Entities(slots[1]).pawn;
    // The zone spans x from -100 to -90 and heights 0 to 100, so the ray at height 40 crosses it
    // on the way from shooter to target.
    ASSERT_NE(engine_->Game().AddEntityBox("func_buyzone", {-100, -50, 0}, {-90, 50, 100}),
              sdk::kInvalidEntityHandle);
    const std::string_view zones[] = {"func_buyzone", "trigger_multiple"};
    TraceOptions plain;
    TraceOptions passingShooter;
    passingShooter.ignoreFirst = shooter;
    // Copied from the options that ignore the shooter, so the ray still leaves the shooter's own
    // hull when the zones are excluded too.
    TraceOptions passingZones = passingShooter;
    passingZones.excludedNames = zones;
    struct Case {
        const char* name;
        const TraceOptions* options;
        bool targetAlive;
        float fraction;
        std::optional<std::uint32_t> handle;  // none: the world or nothing
    };
    // The ray is 400 units long from x = -200. The zone's face at -100 gives 100 / 400 = 0.25. The
    // target stands at 100 and its hull reaches 16 units toward the shooter, so 284 / 400 = 0.71.
    const Case cases[] = {
        {"inside the shooter's own hull", &plain, true, 0.0f, std::nullopt},
        {"the buy zone in front", &passingShooter, true, 0.25f, std::nullopt},
        {"the target behind the excluded zone", &passingZones, true, 0.71f, target},
        {"nothing once the target is dead", &passingZones, false, 1.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is never revived, so the case with it dead must come last.
        if (!c.targetAlive) {
            ASSERT_TRUE(server.Kill(slots[1], error)) << error;
        }
        TraceResult result;
        ASSERT_TRUE(service_.TraceLine({-200, 0, 40}, {200, 0, 40}, TraceRay::Line({}), *c.options,
                                       result, error))
            << error;
        EXPECT_FLOAT_EQ(result.fraction, c.fraction);
        // An exact handle is compared when the case gives one. Otherwise a positive fraction only
        // rules out the target, and a fraction of zero must report the shooter, in whose hull the
        // ray began.
        if (c.handle) {
            EXPECT_EQ(result.hitHandle.handle, *c.handle);
        } else if (c.fraction > 0.0f) {
            EXPECT_NE(result.hitHandle.handle, target);
        } else {
            EXPECT_EQ(result.hitHandle.handle, *entities_.HandleOf(shooter));
        }
    }
}

// Equal mins and maxs describe a point, so no hull is needed; the trace becomes a line whose two
// ends are shifted by mins.
TEST_F(TraceServiceTest, APlayerBoxTracesAsALineOffsetByMinsWhenFlatAndAsAHullOtherwise) {
    Ready();
    Traces().AddBox({nullptr, {100, -10, -10}, {110, 10, 10}});
    struct Case {
        const char* name;
        TraceVector mins;
        TraceVector maxs;
        std::uint8_t rayType;
        float fraction;
    };
    // The wall's face is at x = 100 on a 200-unit path. The shifted line starts at 20, giving 80 /
    // 200 = 0.4. The box reaches 16 ahead, giving 84 / 200 = 0.42. The wall is 10 high, so a line
    // at 50 or a box whose underside is at 20 passes over it.
    const Case cases[] = {
        // The point at start + mins: 20 units nearer the wall.
        {"equal extents: a line offset by mins", {20, 0, 0}, {20, 0, 0}, kRayLine, 0.4f},
        {"a line offset out of the wall's reach", {0, 0, 50}, {0, 0, 50}, kRayLine, 1.0f},
        {"a box 16 wide", {-16, -16, 0}, {16, 16, 72}, kRayHull, 0.42f},
        {"a box that clears the wall above", {-16, -16, 20}, {16, 16, 72}, kRayHull, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Traces().ClearCalls();
        TraceResult result;
        std::string error;
        ASSERT_TRUE(
            service_.TracePlayerBBox({0, 0, 0}, {200, 0, 0}, c.mins, c.maxs, {}, result, error))
            << error;
        ASSERT_EQ(Traces().Calls().size(), 1U);
        // The fraction alone would not show which kind of ray was used, so the type the game
        // received is checked as well.
        EXPECT_EQ(Traces().Calls()[0].rayType, c.rayType);
        EXPECT_NEAR(result.fraction, c.fraction, 1e-5);
    }
}

// Prepares the service itself instead of calling Ready, because the first case needs the manager
// still null.
TEST_F(TraceServiceTest, RefusedTracesKeepTheResultUnfilledCountAFailureAndSayWhy) {
    std::string error;
    ASSERT_TRUE(service_.Prepare(ServerAnchor(*engine_), &entities_, os::CurrentThreadId(), error));
    // A wall right ahead, so a trace that was wrongly let through would fill the result and be
    // noticed.
    Traces().AddBox({nullptr, {50, -50, -50}, {60, 50, 50}});
    const TraceVector origin{0, 0, 0};
    const TraceVector ahead{200, 0, 0};
    struct Case {
        const char* name;
        std::function<void()> before;
        TraceVector start;
        TraceVector mins;
        TraceVector maxs;
        std::uint8_t status;
        std::string_view sentence;
        bool gameCalled;
    };
    // The cases share one service and depend on their order. The second starts the map, the third
    // sets the generation that the later ones use, and the last resets the service. The value
    // 10'000'001 is below 2^24, so a float holds it exactly.
    const Case cases[] = {
        {"a null manager before any map",
         [this] { service_.SetMapGeneration(1); },
         origin,
         {},
         {},
         10,
         "TraceShape engine manager is not initialized.",
         false},
        {"between two maps",
         [this] {
             engine_->Server().StartMap("de_trace");
             service_.SetMapGeneration(0);
         },
         origin,
         {},
         {},
         9,
         "TraceLine requires an active map generation.",
         false},
        {"a component of 10,000,001",
         [this] { service_.SetMapGeneration(2); },
         {10'000'001.0f, 0, 0},
         {},
         {},
         11,
         "TraceLine requires finite bounded coordinates.",
         false},
        {"a start not a number",
         [] {},
         {kNaN, 0, 0},
         {},
         {},
         11,
         "TraceLine requires finite bounded coordinates.",
         false},
        {"an infinite start",
         [] {},
         {0, -std::numeric_limits<float>::infinity(), 0},
         {},
         {},
         11,
         "TraceLine requires finite bounded coordinates.",
         false},
        {"unbounded extents",
         [] {},
         origin,
         {-20'000'000.0f, 0, 0},
         {0, 0, 0},
         11,
         "TracePlayerBBox requires finite bounded extents.",
         false},
        {"a broken game record",
         [this] { Traces().BreakNextRecord(); },
         origin,
         {},
         {},
         12,
         "TraceShape returned an invalid result layout.",
         true},
        {"an unprepared service",
         [this] { service_.Reset(); },
         origin,
         {},
         {},
         8,
         "TraceLine requires the prepared game-thread service.",
         false},
    };
    std::uint64_t failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // Read after the case's own step, so that only the trace's effect is measured, even in the
        // case that resets the service.
        failures = service_.GetStatus().traceFailures;
        Traces().ClearCalls();
        TraceResult result;
        error = "stale";
        // Each case goes through the box call. Zero extents make it a line, which is why most
        // sentences name TraceLine; only the case with real extents is refused in the box call's
        // own name.
        EXPECT_FALSE(service_.TracePlayerBBox(c.start, ahead, c.mins, c.maxs, {}, result, error));
        EXPECT_EQ(error, c.sentence);
        EXPECT_EQ(service_.GetStatus().status, c.status);
        EXPECT_EQ(service_.GetStatus().traceFailures, failures + 1);
        // A broken record can be noticed only after the game has written it, so that case alone
        // shows a call. Its result must still come back unfilled.
        EXPECT_EQ(Traces().Calls().size(), c.gameCalled ? 1U : 0U);
        ExpectUnfilled(result);
    }
}

// The refusal is reported only through the caller's own result and error. The call count and the
// status belong to the game thread and stay as they were.
TEST_F(TraceServiceTest, AnotherThreadIsRefusedWithoutTouchingTheGameThreadsState) {
    Ready();
    const TraceStatus before = service_.GetStatus();
    TraceResult result;
    // Set away from 1 so that the check below proves the refused call cleared the result.
    result.fraction = 0.5f;
    std::string error;
    bool traced = true;
    std::thread other([&] {
        traced = service_.TraceLine({0, 0, 0}, {1, 0, 0}, TraceRay::Line({}), {}, result, error);
    });
    // The join ends the other thread's writes before traced, error and result are read here.
    other.join();
    EXPECT_FALSE(traced);
    EXPECT_EQ(error, "TraceLine requires the prepared game-thread service.");
    ExpectUnfilled(result);
    EXPECT_EQ(service_.GetStatus().traceCalls, before.traceCalls);
    EXPECT_EQ(service_.GetStatus().status, 0);
    EXPECT_TRUE(Traces().Calls().empty());
}

}  // namespace
}  // namespace vorelix::engine
