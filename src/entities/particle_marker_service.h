#pragma once
// ParticleMarkerService: places an "info_particle_system" running a particle effect at a point
// and hands its owner the EntityToken, and retires a marker in two steps: the input
// "DestroyImmediately" at once (the effect stops drawing), the entity's removal a quarter of a
// second later, in the first release drain after the main scheduler's pass releases the token.
// The delay lets the game finish the effect's shutdown before the entity goes.
//
// It keeps no state of its own: its owner sets the five services, and the markers belong to the
// callers' tokens. No builder failure leaves a half-built entity: every failure after the
// creation removes the entity at once. Destroy always gets rid of the entity: when the input or
// the scheduler fails, it removes the entity at once instead and answers false.
//
// Game thread only (the life-cycle and input services refuse any other). Each operation clears
// the caller's error text first and writes one sentence on failure; nothing throws.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "entities/entity_token.h"

namespace vorelix::runtime {
class MainScheduler;
}  // namespace vorelix::runtime

namespace vorelix::entities {

class EntityInputService;
class EntityLifecycleService;
class EntitySystem;
class EntityTeleportService;

class ParticleMarkerService {
  public:
    // From the input's firing to the token's release.
    static constexpr std::int64_t kRetireDelayNs = 250'000'000;
    static constexpr std::string_view kDesignerName = "info_particle_system";

    // Null forgets a service.
    void SetServices(EntityLifecycleService* lifecycle, EntitySystem* entity_system,
                     EntityTeleportService* teleport, EntityInputService* input,
                     runtime::MainScheduler* scheduler) noexcept;

    // All five services set, the input bound, the life cycle ready, the entity system active and
    // the teleport service ready (prepared, with a map generation).
    bool IsReady() const noexcept;

    // A spawned, active marker of `effect_path` (longer than 4 characters, ending in ".vpcf",
    // letter case counting, and a valid spawn key value) at `position` with `angles`, both
    // finite; owned by `owner_id`. Refused with "Particle marker requires ready services and a
    // valid effect." before anything is made; later failures carry the failing step's sentence.
    std::optional<EntityToken> Create(std::string_view owner_id, std::string_view effect_path,
                                      const std::array<float, 3>& position,
                                      const std::array<float, 3>& angles,
                                      std::string& error) noexcept;

    // Retires the marker of `token`, which is empty afterwards. An empty, released or
    // release-requested token, one of another map generation, or a life cycle that is not ready:
    // the token is released and the answer is true. False when the entity had to be removed at
    // once because the input or the retirement could not be delivered.
    bool Destroy(EntityToken& token, std::string& error) noexcept;

  private:
    EntityLifecycleService* lifecycle_ = nullptr;
    EntitySystem* entitySystem_ = nullptr;
    EntityTeleportService* teleport_ = nullptr;
    EntityInputService* input_ = nullptr;
    runtime::MainScheduler* scheduler_ = nullptr;
};

}  // namespace vorelix::entities
