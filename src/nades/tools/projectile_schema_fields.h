#pragma once
// ProjectileSchemaFields: the 23 Schema fields the lineup tools read from thrown grenades and
// write into the follow camera, as one table whose entry n carries id n, with the set's ready
// flag and error text. One per module, owned by it and lent to the projectile tools.
//
// The table is filled at construction, every binding unresolved. Its operations answer
// neutrally until the field resolution is written: Resolve resolves nothing (false, not
// ready) and the readers read nothing (false; thrower handles -1).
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
    bool Resolve(void* schema_system, std::string& error) noexcept;
    bool ReadOrigin(const void* entity, std::array<float, 3>& position,
                    std::string& error) const noexcept;
    bool ReadThrowers(const void* entity, std::int32_t& thrower, std::int32_t& original_thrower,
                      std::string& error) const noexcept;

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
