#pragma once
// EntityTeleportService: moves a live entity and sets its angles and velocity through the
// entity's own CBaseEntity::Teleport, virtual slot 165.
//
// The slot is fixed for the audited build only, so it is called only when server.dll's digest
// equals the audited build's (checked once, at Prepare; no pattern can stand in for another
// build) and the entity's slot holds one of the audited implementations
// (ModuleImage::MatchesAuditedOffsets). A changed server library is never called through a
// guessed slot. The entity's class is not checked: callers pass entities they resolved.
//
// The entity's virtual table word is read directly when the entity system given to Prepare
// vouches for the entity (its live index, kept by the game's create and delete listener,
// holds it), so that a replayed bot's tick makes no system call; any other address keeps the
// guarded read and a bad pointer is refused, never faulted on (docs/decisions.md, "Guarded
// reads in the game frame").
//
// Life cycle: unprepared -> Prepare (kept until Reset, at Unload) -> usable from level init
// (SetMapGeneration with the new generation) to level shutdown (SetMapGeneration(0)). A failed
// Prepare leaves the service unavailable until the next Prepare, with its status; every
// Teleport is then refused.
//
// Game thread only: every call compares the caller with the thread given to Prepare. Operations
// clear the caller's error text first and write one sentence on failure; nothing throws.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/pe/module_image.h"
#include "os/thread.h"

namespace vorelix::entities {

class EntitySystem;

// Prepare's outcome (1..3) and the last call's (0, 4..8).
enum class EntityTeleportStatus : std::uint8_t {
    kReady = 0,
    kServerModuleNotFound = 1,  // not located, or its file is not "server.dll"
    kDigestUnavailable = 2,
    kBuildNotAudited = 3,
    kNotOnGameThread = 4,  // no game thread id, not prepared, or another thread
    kNoMap = 5,
    kNothingRequested = 6,  // no entity, or none of the three values
    kNoVirtualTable = 7,
    kSlotNotAudited = 8,
};

// The last call, for diagnostics.
struct EntityTeleportCall {
    bool vtableRead = false;
    bool slotMatched = false;
    const void* entity = nullptr;
    const void* vtable = nullptr;
    const void* target = nullptr;
};

struct EntityTeleportCounters {
    std::uint64_t calls = 0;
    std::uint64_t successes = 0;
    std::uint64_t failures = 0;
};

class EntityTeleportService {
  public:
    // Resets, then binds the server library that contains `server_address` (an address inside
    // server.dll) when its file is server.dll (letters folded) and its digest is the audited
    // build's.
    bool Prepare(const void* server_address, os::ThreadId game_thread_id,
                 std::string& error) noexcept;
    // The same, with the entity system (borrowed, outliving the preparation; null allowed)
    // whose live index vouches for the entities read directly.
    bool Prepare(const void* server_address, const EntitySystem* live_index,
                 os::ThreadId game_thread_id, std::string& error) noexcept;
    // Forgets the image, flags, status, last call, counters, map generation and entity system.
    void Reset() noexcept;

    // Prepared, with its thread and an active map generation.
    bool IsReady() const noexcept;

    // Teleports `entity`: each of `position`, `angles` (pitch, yaw, roll in degrees) and
    // `velocity` is three floats, or null when not requested; at least one is needed. The
    // pointers go to the game as given.
    bool Teleport(void* entity, const float* position, const float* angles, const float* velocity,
                  std::string& error) noexcept;

    // The plug-in's map generation (0: no map): also zeroes the counters and the last call.
    void SetMapGeneration(std::uint64_t generation) noexcept;
    std::uint64_t MapGeneration() const noexcept { return mapGeneration_; }

    EntityTeleportStatus Status() const noexcept { return status_; }
    bool ServerLibraryLocated() const noexcept { return serverLibraryLocated_; }
    bool BuildDigestMatched() const noexcept { return buildDigestMatched_; }
    const EntityTeleportCall& LastCall() const noexcept { return lastCall_; }
    const EntityTeleportCounters& Counters() const noexcept { return counters_; }

  private:
    bool Refuse(EntityTeleportStatus status, const char* sentence, std::string& error) noexcept;

    std::optional<engine::ModuleImage> image_;
    const EntitySystem* liveIndex_ = nullptr;
    os::ThreadId gameThreadId_ = 0;
    EntityTeleportStatus status_ = EntityTeleportStatus::kReady;
    bool serverLibraryLocated_ = false;
    bool buildDigestMatched_ = false;
    EntityTeleportCall lastCall_;
    std::uint64_t mapGeneration_ = 0;
    EntityTeleportCounters counters_;
};

}  // namespace vorelix::entities
