#pragma once
// BoundaryCapture: the training player draws a movement boundary (3 to 16 points) or a guide
// line (2 to 129 points) by shooting where its points go; each capture belongs to the player
// who started it, prints its points for the content files when it ends, and a boundary can be
// tried as the player's live movement limit.
//
// Its operations answer neutrally until the captures are written: no capture starts, nudges
// are not taken (false) and shots and impacts add nothing.
//
// Game thread only; nothing throws.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "events/game_event_readers.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "players/player_identity.h"

namespace vorelix::nades {

struct NadesPointCapture {
    players::PlayerIdentity owner;
    std::vector<std::array<float, 3>> points;
    std::int64_t lastPointTime = 0;  // steady nanoseconds; 0 before the first point
    std::uint64_t shotCount = 0;
    std::uint64_t shotCountAtLastPoint = 0;
    bool active = false;
};

class BoundaryCapture {
  public:
    // The owner of every boundary preview and try in the boundary service.
    static constexpr std::string_view kBoundaryOwner = "business.nades.boundary_capture";

    BoundaryCapture(NadesModuleContext& context, NadesFeatureHost& host) noexcept;
    BoundaryCapture(const BoundaryCapture&) = delete;
    BoundaryCapture& operator=(const BoundaryCapture&) = delete;

    void StartBoundaryCapture(const players::PlayerRef& player) noexcept;
    void EndBoundaryCapture(const players::PlayerRef& player, bool try_boundary) noexcept;
    void RemoveLastBoundaryPoint(const players::PlayerRef& player) noexcept;
    void ClearBoundaryCapture() noexcept;
    // False only when the capture is not active or not the player's.
    bool NudgeBoundaryPoint(const players::PlayerRef& player, char axis, float delta,
                            std::optional<std::uint64_t> index) noexcept;
    void StartGuideLineCapture(const players::PlayerRef& player) noexcept;
    void EndGuideLineCapture(const players::PlayerRef& player) noexcept;
    void RemoveLastGuidePoint(const players::PlayerRef& player) noexcept;
    bool NudgeGuidePoint(const players::PlayerRef& player, char axis, float delta,
                         std::optional<std::uint64_t> index) noexcept;
    // Ends a guide-line capture without printing it: its points emptied, inactive. Its preview
    // belongs to the scene entities, which the caller clears.
    void ClearGuideLineCapture() noexcept;

    void OnCaptureBulletImpact(const events::PositionEvent& event) noexcept;
    void OnCaptureWeaponFire(const events::WeaponFireEvent& event) noexcept;

    const NadesPointCapture& Boundary() const noexcept { return boundary_; }
    const NadesPointCapture& GuideLine() const noexcept { return guideLine_; }
    bool BoundaryTryActive() const noexcept { return boundaryTry_; }

  private:
    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    NadesPointCapture boundary_;
    NadesPointCapture guideLine_;
    bool boundaryTry_ = false;
};

}  // namespace vorelix::nades
