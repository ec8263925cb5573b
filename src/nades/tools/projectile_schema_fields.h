#pragma once
// ProjectileSchemaFields: the 23 Schema fields the lineup tools read from thrown grenades and
// write into the follow camera, as one table whose entry n carries id n, with the set's ready
// flag and error text. One per module, owned by it and lent to the projectile tools.
//
// The table is filled at construction, every binding unresolved. Prepare resolves it against the
// server's type scope ("server.dll", else "server", else the global scope) entry by entry in id
// order; every entry is required except CBaseGrenade::m_bIsLive, which nothing reads, so a
// server without it keeps the set usable. A failing required entry ends the resolution with its
// sentence ("Nades projectile Schema field is missing: CBaseGrenade::m_hOriginalThrower"); a
// missing optional class or field is skipped.
//
// Every access goes through one guard: the entry carries its id, is resolved at an offset of 0
// or more with a size, the object is not null, the caller's width equals the entry's expected
// size and its resolved size, and no byte of the access passes the top of the address space.
// A refused access reads or writes nothing. The guard is pure over bytes: a test fills a
// binding by hand (SetBinding) and reads a buffer of its own.
//
// Game thread only; nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/schema/schema_field_binding.h"

namespace vorelix::nades {

enum class ProjectileSchemaFieldId : std::uint8_t {
    kBodyComponent,
    kSceneNode,
    kAbsOrigin,
    kAbsVelocity,
    kCreateTime,
    kThrower,
    kOriginalThrower,
    kIsLive,
    kDetonationRecorded,
    kExplodeEffectOrigin,
    kSpawnTime,
    kDidSmokeEffect,
    kSmokeDetonationPos,
    kMolotovDetonated,
    kCameraFov,
    kCameraActive,
    kCameraUseScreenAspectRatio,
    kCameraZFar,
    kCameraZNear,
    kCameraAlignWithParent,
    kCameraDofEnabled,
    kCameraTargetFov,
    kCameraIsOn,
};

struct ProjectileSchemaField {
    ProjectileSchemaFieldId id = ProjectileSchemaFieldId::kBodyComponent;
    std::string_view className;
    std::string_view fieldName;
    std::size_t expectedSize = 0;
    bool required = true;
    engine::SchemaFieldBinding binding;
};

class ProjectileSchemaFields {
  public:
    static constexpr std::size_t kFieldCount = 23;

    ProjectileSchemaFields() noexcept;
    ProjectileSchemaFields(const ProjectileSchemaFields&) = delete;
    ProjectileSchemaFields& operator=(const ProjectileSchemaFields&) = delete;

    // Every binding unresolved, not ready, no error.
    void Reset() noexcept;
    // The module's preparation: Reset, then Resolve; ready on success, else the sentence in
    // ErrorText ("Nades projectile SchemaSystem is unavailable." without an interface, "Nades
    // projectile Schema fields are unavailable." for a failure without one). Returns Ready().
    bool Prepare(void* schema_system) noexcept;
    // Resolves every entry; false with the sentence of the entry that ended it, or with an empty
    // `error` when a required entry is left unresolved. Leaves ready and the error text alone.
    bool Resolve(void* schema_system, std::string& error) noexcept;
    // The absolute origin of an entity through its body component and scene node.
    bool ReadOrigin(const void* entity, std::array<float, 3>& position,
                    std::string& error) const noexcept;
    // m_hThrower and m_hOriginalThrower; both -1 first, and both must be read.
    bool ReadThrowers(const void* entity, std::int32_t& thrower, std::int32_t& original_thrower,
                      std::string& error) const noexcept;

    // The guarded access: `size` bytes of entry `id` of `object` into `out` (from `bytes`).
    // False, nothing copied, when the guard refuses.
    bool Read(const void* object, ProjectileSchemaFieldId id, void* out,
              std::size_t size) const noexcept;
    bool Write(void* object, ProjectileSchemaFieldId id, const void* bytes,
               std::size_t size) const noexcept;
    template <class T>
    bool ReadValue(const void* object, ProjectileSchemaFieldId id, T& out) const noexcept {
        return Read(object, id, &out, sizeof(T));
    }
    template <class T>
    bool WriteValue(void* object, ProjectileSchemaFieldId id, const T& value) const noexcept {
        return Write(object, id, &value, sizeof(T));
    }
    // The entry's binding once resolved; null when the guard would refuse any access to it.
    const engine::SchemaFieldBinding* UsableBinding(ProjectileSchemaFieldId id) const noexcept;

    // The binding of entry `id` as given (a guard test's own layout over its own bytes).
    void SetBinding(ProjectileSchemaFieldId id, const engine::SchemaFieldBinding& binding) noexcept;

    bool Ready() const noexcept { return ready_; }
    const std::string& ErrorText() const noexcept { return errorText_; }
    const std::array<ProjectileSchemaField, kFieldCount>& Entries() const noexcept {
        return entries_;
    }

  private:
    std::array<ProjectileSchemaField, kFieldCount> entries_;
    bool ready_ = false;
    std::string errorText_;
};

}  // namespace vorelix::nades
