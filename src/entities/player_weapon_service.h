#pragma once
// PlayerWeaponService: what weapons a player's pawn carries, which one is active, what a weapon
// is (its designer name, or the item its definition index names), when it may fire next, and
// the selection of a weapon through the weapon services' select slot. It also keeps, for the
// player service, the audited targets of the give, strip and drop slots and their counters:
// the player service makes those three calls itself, through GetWeaponServices and
// AuditedTarget, by the rule SelectWeapon follows.
//
// Trust: the server library must be the audited build (every weapon descriptor's digest, one
// and the same), or Prepare refuses and nothing works. A slot's target is called only when it
// is the audited function (base plus the audited offset, in an executable section); once
// accepted it is cached and used without checking again until Reset. Fields are read through
// the player Schema table only when bound with the size the read needs; the weapon vector is
// refused, not read, when it holds more than 64 handles, more than its allocation or no
// storage; handles are resolved through the EntitySystem, so a stale one is skipped or refused.
//
// Life cycle: Prepare at Load -> a map generation from each level init (SetMapGeneration) to
// its level shutdown (0) -> Reset at Unload. Operations work only while a map is active.
//
// Game thread only, checked on every call (the thread given to Prepare); no locks. Each
// operation clears the caller's error text and writes one sentence on failure, and sets the
// status the table of PlayerWeaponStatus names. Nothing here throws.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/entities/entity_handle.h"
#include "engine/pe/module_image.h"
#include "os/thread.h"

namespace vorelix::engine {
class PlayerSchema;
}  // namespace vorelix::engine

namespace vorelix::entities {

class EntitySystem;

// The service's last outcome; the capability code is 2500 + status for 1..3, else 2504.
enum class PlayerWeaponStatus : std::uint8_t {
    kReady = 0,
    kServerNotLocated = 1,
    kDigestUnavailable = 2,
    kNotAudited = 3,         // descriptors disagree, or another build
    kNotReady = 4,           // no game thread, no active map, or another thread
    kInactiveMap = 5,        // (the player service) a record from another map
    kFieldInvalid = 6,       // a Schema field unusable or holding invalid data
    kStaleHandle = 7,        // a stale pawn or weapon, or no entity system or table
    kBadName = 8,            // (the player service) a designer name out of bounds
    kNoVirtualTable = 9,     // the services object has no virtual table
    kSlotNotAudited = 10,    // the slot's target is not the audited function
    kNoEntityReturned = 11,  // (the player service) give returned no current entity
    kSelectionRefused = 12,  // the engine refused the selection
};

// The four audited slots.
enum class WeaponCall : std::uint8_t {
    kGiveNamedItem = 0,  // item services, slot 23
    kRemoveWeapons = 1,  // item services, slot 27
    kDropWeapon = 2,     // weapon services, slot 28
    kSelectWeapon = 3,   // weapon services, slot 30
};
inline constexpr std::size_t kWeaponCallCount = 4;

enum class WeaponServicesKind : std::uint8_t {
    kWeapons = 0,  // m_pWeaponServices
    kItems = 1,    // m_pItemServices
};

struct WeaponIdentity {
    EntityHandle handle = kNoEntityHandle;
    std::string className;
};

struct WeaponCooldownSnapshot {
    std::int32_t nextPrimaryAttackTick = 0;
    std::uint64_t mapGeneration = 0;  // the service's at the read
};

struct PlayerWeaponCounters {
    std::uint64_t giveNamedItemCalls = 0;
    std::uint64_t removeWeaponsCalls = 0;
    std::uint64_t dropWeaponCalls = 0;
    std::uint64_t selectWeaponCalls = 0;
    std::uint64_t weaponFailures = 0;
};

// The last slot check, for diagnostics.
struct WeaponCallRecord {
    const void* services = nullptr;
    const void* table = nullptr;
    const void* target = nullptr;
};

class PlayerWeaponService {
  public:
    static constexpr std::int32_t kMaxWeapons = 64;

    PlayerWeaponService() = default;
    PlayerWeaponService(const PlayerWeaponService&) = delete;
    PlayerWeaponService& operator=(const PlayerWeaponService&) = delete;

    // Resets, then locates the server library from `server_object` (an address inside it) and
    // requires its digest to be the one the four weapon descriptors name. Keeps the entity
    // system, the Schema table and the game thread. False with the status and one sentence.
    bool Prepare(const void* server_object, EntitySystem* entity_system,
                 const engine::PlayerSchema* schema, os::ThreadId game_thread_id,
                 std::string& error) noexcept;
    // Forgets everything: bindings, cached targets, flags, counters, generation.
    void Reset() noexcept;

    // The plug-in's map generation (0: no active map); clears the last call's record and the
    // counters.
    void SetMapGeneration(std::uint64_t generation) noexcept;

    // The pawn's weapon or item services object.
    bool GetWeaponServices(EntityHandle pawn, WeaponServicesKind kind, void*& services,
                           std::string& error) noexcept;
    // The live weapons of the pawn's m_hMyWeapons, in order; stale and empty entries skipped.
    bool ListWeaponHandles(EntityHandle pawn, std::vector<EntityHandle>& handles,
                           std::string& error) noexcept;
    // ListWeaponHandles with each weapon's identity; weapons without one are left out.
    bool ListWeapons(EntityHandle pawn, std::vector<WeaponIdentity>& weapons,
                     std::string& error) noexcept;
    bool GetWeaponIdentity(EntityHandle weapon, WeaponIdentity& identity,
                           std::string& error) noexcept;
    bool GetPrimaryAttackCooldown(EntityHandle weapon, WeaponCooldownSnapshot& snapshot,
                                  std::string& error) noexcept;
    std::optional<EntityHandle> GetActiveWeapon(EntityHandle pawn, std::string& error) noexcept;
    // Calls the weapon services' select slot with the weapon. A false answer still succeeds
    // when the weapon is the active one afterwards. Every refusal counts a weapon failure.
    bool SelectWeapon(EntityHandle pawn, EntityHandle weapon, std::string& error) noexcept;

    // The audited target of `call` for `services` (a services object of the slot's class): the
    // cached one, else the object's slot checked against the audited function and cached.
    // Null with status 9 or 10 and the sentence; each refusal counts a weapon failure.
    void* AuditedTarget(WeaponCall call, const void* services, std::string& error) noexcept;

    // For the player service's own give, strip and drop: the count of a request, a failure,
    // the flag that the call ran, and the status of its last operation.
    void CountCall(WeaponCall call) noexcept;
    void CountFailure() noexcept { ++counters_.weaponFailures; }
    void MarkCalled(WeaponCall call) noexcept;
    void SetStatus(PlayerWeaponStatus status) noexcept { status_ = status; }

    // Prepared and usable: a map is active and the caller is on the game thread.
    bool IsReady() const noexcept;
    PlayerWeaponStatus Status() const noexcept { return status_; }
    bool ServerLibraryLocated() const noexcept { return serverLibraryLocated_; }
    bool BuildDigestMatched() const noexcept { return buildDigestMatched_; }
    bool Called(WeaponCall call) const noexcept { return called_[Index(call)]; }
    // The call's slot was found to hold the audited function (kept until Reset).
    bool TargetValidated(WeaponCall call) const noexcept {
        return targets_[Index(call)] != nullptr;
    }
    std::uint64_t MapGeneration() const noexcept { return mapGeneration_; }
    const PlayerWeaponCounters& Counters() const noexcept { return counters_; }
    const WeaponCallRecord& LastCall() const noexcept { return lastCall_; }
    EntitySystem* Entities() const noexcept { return entitySystem_; }

  private:
    static constexpr std::size_t Index(WeaponCall call) noexcept {
        return static_cast<std::size_t>(call);
    }
    bool Fail(PlayerWeaponStatus status, const char* sentence, std::string& error) noexcept;
    // The field's address in `object` when its row is bound with a non-negative offset and
    // `width` bytes (0: the offset alone) fit without overflow; else null.
    const std::uint8_t* FieldAt(std::uint8_t field_id, const void* object,
                                std::uint64_t width) const noexcept;
    bool ListHandles(EntityHandle pawn, std::vector<EntityHandle>& handles, std::string& error);

    std::optional<engine::ModuleImage> image_;
    EntitySystem* entitySystem_ = nullptr;
    const engine::PlayerSchema* schema_ = nullptr;
    os::ThreadId gameThreadId_ = 0;
    PlayerWeaponStatus status_ = PlayerWeaponStatus::kReady;
    bool serverLibraryLocated_ = false;
    bool buildDigestMatched_ = false;
    std::array<bool, kWeaponCallCount> called_{};
    std::uint64_t mapGeneration_ = 0;
    PlayerWeaponCounters counters_;
    WeaponCallRecord lastCall_;
    std::array<void*, kWeaponCallCount> targets_{};
};

}  // namespace vorelix::entities
