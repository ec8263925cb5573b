#pragma once
// SimTraces: server.dll's physics query, what CNavPhysicsInterface::TraceShape runs.
//
// The world is a set of axis-aligned boxes (entity null) and entity bounds (an entity pointer
// with its box): the boxes added here, then those the entity-box source gives at each trace
// (the game side's: each living player pawn with its hull, the entities made with a box). A
// trace sweeps the ray's shape from start to end: a line ray is the point at
// start + its offset, a hull ray the box {mins, maxs} around the moving point; a shape that only
// touches a box where it starts (a pawn standing on the floor) does not hit it unless it moves
// into it, and then not in solid. Each candidate
// entity is first offered to the filter's virtual slot 1 (ShouldHitEntity, game convention);
// a refused one is passed through. Before that, as the game does, an entity whose handle is one
// of the two ignored entity ids of the filter's own record (the 32-bit ids at bytes 32 and 36;
// -1 for none) is passed through without being offered. The nearest hit fills the 192-byte trace
// record: the entity pointer (byte 8), start position, end position and hit normal (bytes 120, 132,
// 144), the fraction (172) and start-in-solid (187). BreakNextRecord makes the next trace write a
// fraction that is not a number, as a broken game would.
//
// The physics manager global (g_pPhysicsQueryManager) stays null until StartPhysics, which the
// game side (SimGameSide) runs when the first map starts, together with AddFloor: every map has a
// floor, one world box whose top is z 0 (kFloorMins to kFloorMaxs), met by every trace before
// the added boxes. The floor is the map's, not an added box: ClearBoxes leaves it.
//
// TraceLine is the simulator's own line query over the same boxes (a shot's view line): no
// filter and no record; the entity it is given is passed through.
//
// One at a time (the bound function carries no context); game thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "sdk/game_abi.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"
#include "sim/server/bounded_records.h"

namespace vorelix::sim::server {

using SimVector = std::array<float, 3>;

struct SimTraceBox {
    void* entity = nullptr;  // null: world geometry
    SimVector mins{};
    SimVector maxs{};
};

// One TraceShape call as it reached the game.
struct SimTraceCall {
    std::uint8_t rayType = 0;
    SimVector start{};
    SimVector end{};
    std::vector<void*> entitiesAsked;  // the filter's slot 1 was called for these, in order
};

// What the simulator's own line query hit: the nearest box on the line, or nothing.
struct SimTraceHit {
    bool hit = false;
    void* entity = nullptr;  // null: world geometry (or nothing hit)
    float fraction = 1.0f;
    SimVector position{};  // where the line meets the box; its end when nothing was hit
};

class SimTraces {
  public:
    // Appends the boxes of entities that come, go and move; asked at every trace.
    using EntityBoxes = std::function<void(std::vector<SimTraceBox>& boxes)>;

    static void BindImports(game::GameImportTable& imports);

    // `manager_global` is server.dll's g_pPhysicsQueryManager.
    explicit SimTraces(void* manager_global);
    SimTraces(const SimTraces&) = delete;
    SimTraces& operator=(const SimTraces&) = delete;

    // The map's floor: far wider than any map, deep enough that nothing thrown or walked passes
    // through it in a tick.
    static constexpr SimVector kFloorMins{-32768.0f, -32768.0f, -256.0f};
    static constexpr SimVector kFloorMaxs{32768.0f, 32768.0f, 0.0f};

    void AddBox(const SimTraceBox& box) { boxes_.push_back(box); }
    void ClearBoxes() { boxes_.clear(); }
    // Puts the map's floor into the world (once; harmless again).
    void AddFloor() noexcept { floor_ = true; }
    bool HasFloor() const noexcept { return floor_; }
    void SetEntityBoxes(EntityBoxes source) { entityBoxes_ = std::move(source); }
    // The nearest box the line from `start` to `end` meets, `ignore`'s passed through.
    SimTraceHit TraceLine(const SimVector& start, const SimVector& end, const void* ignore) const;
    void BreakNextRecord() noexcept { breakNext_ = true; }
    // Points the manager global at the manager (once; harmless again).
    void StartPhysics() noexcept;
    bool PhysicsStarted() const noexcept { return *managerGlobal_ != nullptr; }
    // The newest calls (bounded_records.h), oldest first.
    const std::vector<SimTraceCall>& Calls() const noexcept { return calls_.Newest(); }
    const BoundedRecords<SimTraceCall>& Records() const noexcept { return calls_; }
    void ClearCalls() { calls_.Clear(); }

  private:
    static VORELIX_GAME_CALL void TraceShapeFn(void* self, const void* ray, const float* start,
                                               const float* end, void* filter, void* trace);
    // Every box a trace sees now: the floor, the added ones, then the entity-box source's.
    std::vector<SimTraceBox> Boxes() const;
    void Trace(const std::uint8_t* ray, const float* start, const float* end, void* filter,
               std::uint8_t* trace);

    void** managerGlobal_;
    std::uint64_t manager_[4] = {};
    std::vector<SimTraceBox> boxes_;
    EntityBoxes entityBoxes_;
    BoundedRecords<SimTraceCall> calls_;
    bool breakNext_ = false;
    bool floor_ = false;
    game::ImportTarget<SimTraces> imports_{*this, "Another simulated physics query is live."};
};

}  // namespace vorelix::sim::server
