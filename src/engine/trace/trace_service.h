#pragma once
// TraceService: line and box traces through the game's own physics query,
// CNavPhysicsInterface::TraceShape (virtual slot 3), called directly with a null object.
//
// The slot and the physics manager global TraceShape reads are trusted for the audited
// server.dll only: Prepare checks the digest, that slot 3 of the class's table holds the audited
// target, and finds the global through the RIP-relative load at its audited place in that code.
// The global may still be null then (the game sets it when the first map starts); every trace
// reads it again and refuses while it is null.
//
// Life cycle: Prepare (Load) -> SetMapGeneration(n) at level start, (0) at level end -> Reset
// (Unload; the destructor). Status codes (TraceStatusCode): 0 ready or last trace succeeded,
// 1 server module not found, 2 digest failed, 3 server.dll not audited, 6 table, slot or global
// not resolved, 8 no game thread or not prepared, 9 no active map, 10 manager global null,
// 11 coordinates or extents not finite and bounded, 12 the game returned an invalid result.
//
// Game thread only: each trace compares the caller with the thread given to Prepare. Operations
// clear the caller's error text first and write one sentence on failure; nothing throws. A
// refused trace leaves the result unfilled: not hit, fraction 1, vectors 0, no handle.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/entities/entity_handle.h"
#include "engine/pe/module_image.h"
#include "engine/trace/trace_filter.h"
#include "os/thread.h"

namespace vorelix::entities {
class EntitySystem;
}  // namespace vorelix::entities

namespace vorelix::engine {

using TraceVector = std::array<float, 3>;

// The game's 48-byte ray record: a line {start offset, radius 0; type 0} or a hull
// {mins, maxs; type 2}, the type at byte 40.
inline constexpr std::size_t kTraceRaySize = 48;
inline constexpr std::uint8_t kRayLine = 0;
inline constexpr std::uint8_t kRayHull = 2;
struct alignas(8) TraceRay {
    std::uint8_t bytes[kTraceRaySize] = {};

    static TraceRay Line(const TraceVector& start_offset) noexcept;
    static TraceRay Hull(const TraceVector& mins, const TraceVector& maxs) noexcept;
    std::uint8_t Type() const noexcept { return bytes[40]; }
};

// The game's 192-byte trace record as TraceShape fills it.
inline constexpr std::size_t kGameTraceSize = 192;
namespace game_trace {
inline constexpr std::size_t kEntity = 8;
inline constexpr std::size_t kStartPosition = 120;
inline constexpr std::size_t kEndPosition = 132;
inline constexpr std::size_t kNormal = 144;
inline constexpr std::size_t kFraction = 172;
inline constexpr std::size_t kStartSolid = 187;
inline constexpr std::size_t kByte188 = 188;
}  // namespace game_trace

// Coordinates and extents a trace accepts: finite, each component at most this in magnitude.
inline constexpr float kMaxTraceCoordinate = 10'000'000.0f;
bool IsBoundedTraceVector(const TraceVector& value) noexcept;

struct TraceHitHandle {
    entities::EntityHandle handle = entities::kNoEntityHandle;
    bool found = false;
};

struct TraceResult {
    bool hit = false;         // fraction below 1, or the trace started in solid
    bool startSolid = false;  // the record's byte 187
    bool byte188 = false;     // the record's byte 188, copied without a meaning of its own
    bool hitEntity = false;   // the record's entity pointer is not null
    float fraction = 1.0f;
    TraceVector startPosition{};
    TraceVector endPosition{};
    TraceVector normal{};
    TraceHitHandle hitHandle;
};

struct TraceStatus {
    std::uint8_t status = 0;
    bool serverModuleFound = false;
    bool serverAudited = false;
    bool slotAudited = false;
    bool managerGlobalFound = false;
    bool ready = false;  // IsReady's conditions except the map generation
    bool managerInitialized = false;
    std::uint64_t mapGeneration = 0;
    std::uint32_t slot = 3;
    const void* vtable = nullptr;
    const void* target = nullptr;
    std::uint64_t traceCalls = 0;
    std::uint64_t traceFailures = 0;
};

class TraceService {
  public:
    TraceService() = default;
    TraceService(const TraceService&) = delete;
    TraceService& operator=(const TraceService&) = delete;
    ~TraceService() { Reset(); }

    // Resets, then binds server.dll (the module holding `server_code_anchor`) when it is the
    // audited build, CNavPhysicsInterface's slot 3 is the audited TraceShape and the manager
    // global's place is readable. Needs the native runtime for the class's table.
    bool Prepare(const void* server_code_anchor, const entities::EntitySystem* entity_system,
                 os::ThreadId game_thread_id, std::string& error) noexcept;
    // Drops the image and zeroes everything else, the map generation and counters too.
    void Reset() noexcept;
    bool IsReady() const noexcept;

    // Level start (the plug-in's generation) and level end (0).
    void SetMapGeneration(std::uint64_t generation) noexcept { mapGeneration_ = generation; }

    bool TraceLine(const TraceVector& start, const TraceVector& end, const TraceRay& ray,
                   const TraceOptions& options, TraceResult& result, std::string& error) noexcept;
    // A box {mins, maxs} moved from start to end: a line offset by mins when mins equals maxs,
    // a hull otherwise.
    bool TracePlayerBBox(const TraceVector& start, const TraceVector& end, const TraceVector& mins,
                         const TraceVector& maxs, const TraceOptions& options, TraceResult& result,
                         std::string& error) noexcept;

    TraceStatus GetStatus() const noexcept;

  private:
    bool Prepared() const noexcept;
    bool ManagerInitialized() const noexcept;
    bool Fail(std::uint8_t status, const char* sentence, std::string& error) noexcept;

    std::optional<ModuleImage> image_;
    const entities::EntitySystem* entities_ = nullptr;
    os::ThreadId gameThreadId_ = 0;
    std::uint8_t status_ = 0;
    bool serverModuleFound_ = false;
    bool serverAudited_ = false;
    bool slotAudited_ = false;
    bool managerGlobalFound_ = false;
    const void* vtable_ = nullptr;
    std::uintptr_t target_ = 0;
    std::uintptr_t managerGlobal_ = 0;
    std::uint64_t mapGeneration_ = 0;
    std::uint64_t traceCalls_ = 0;
    std::uint64_t traceFailures_ = 0;
};

}  // namespace vorelix::engine
