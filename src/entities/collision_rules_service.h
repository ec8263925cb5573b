#pragma once
// CollisionRulesService: tells a live entity that its collision rules changed, after the caller
// changed its collision fields, through CBaseEntity::CollisionRulesChanged, virtual slot 188.
//
// Called only when server.dll's digest equals the audited build's (checked at Prepare) and the
// entity's slot 188 holds the audited implementation, in executable code; a changed server
// library is never called through a guessed slot. The entity's class is not checked.
//
// The entity's virtual table word is read directly when the entity system given to Prepare
// vouches for the entity (its live index holds it), so that readying a replay bot's body makes
// no system call; any other address keeps the guarded read (docs/decisions.md, "Guarded reads
// in the game frame").
//
// Life cycle: unprepared -> Prepare (kept until Reset, at Unload). It keeps no map generation:
// its callers hand it live entities; level start and end clear the last call's record. A failed
// Prepare leaves the service unavailable until the next Prepare; every call is then refused.
//
// Game thread only: every call compares the caller with the thread given to Prepare; a call
// from another thread is refused with the "requires" sentence and changes nothing (no record or
// count: those belong to the game thread). Operations clear the caller's error text first and
// write one sentence on failure; nothing throws.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/pe/module_image.h"
#include "os/thread.h"

namespace vorelix::entities {

class EntitySystem;

// The last call, for diagnostics.
struct CollisionRulesCall {
    bool slotMatched = false;
    const void* target = nullptr;
};

struct CollisionRulesCounters {
    std::uint64_t calls = 0;
    std::uint64_t successes = 0;
    std::uint64_t failures = 0;
};

class CollisionRulesService {
  public:
    // Resets, then binds the server library that contains `server_address` when its digest is
    // the audited build's.
    bool Prepare(const void* server_address, os::ThreadId game_thread_id,
                 std::string& error) noexcept;
    // The same, with the entity system (borrowed, outliving the preparation; null allowed)
    // whose live index vouches for the entities read directly.
    bool Prepare(const void* server_address, const EntitySystem* live_index,
                 os::ThreadId game_thread_id, std::string& error) noexcept;
    // Forgets the image, flags, last call, counters and entity system.
    void Reset() noexcept;
    // The per-map part: the last call's record.
    void ClearMapState() noexcept { lastCall_ = {}; }

    bool IsReady() const noexcept { return ready_ && image_.has_value() && gameThreadId_ != 0; }

    // Calls `entity`'s CollisionRulesChanged.
    bool CollisionRulesChanged(void* entity, std::string& error) noexcept;

    bool ServerLibraryLocated() const noexcept { return serverLibraryLocated_; }
    bool BuildDigestMatched() const noexcept { return buildDigestMatched_; }
    const CollisionRulesCall& LastCall() const noexcept { return lastCall_; }
    const CollisionRulesCounters& Counters() const noexcept { return counters_; }

  private:
    bool Refuse(const char* sentence, std::string& error) noexcept;

    std::optional<engine::ModuleImage> image_;
    const EntitySystem* liveIndex_ = nullptr;
    os::ThreadId gameThreadId_ = 0;
    bool ready_ = false;
    bool serverLibraryLocated_ = false;
    bool buildDigestMatched_ = false;
    CollisionRulesCall lastCall_;
    CollisionRulesCounters counters_;
};

}  // namespace vorelix::entities
