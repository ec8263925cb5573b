#pragma once
// BoundaryCapture: the training player draws a movement boundary (3 to 16 points) or a guide
// line (2 to 129 points) by shooting where its points go; each capture belongs to the player
// who started it, prints its points for the content files when it ends, and a boundary can be
// tried as the player's live movement limit.
//
// One capture runs at a time: starting one ends the other and any command wall edit. A shot
// gives at most one point, however many impacts it reports (a shotgun's pellets); impacts that
// come without any weapon_fire are thinned to one per 45 ms. A boundary point is the impact as
// reported, a guide point the impact 8 units higher. The boundary preview and the tried limit
// live in the boundary service under kBoundaryOwner; the guide preview is the module's scene
// entities' guide line. Ending a capture prints it (chat and console) and leaves its preview
// standing; a tried boundary teleports the player to a point inside it (the area centroid, or
// an ear's where a concave outline puts the centroid outside) and holds him there until cleared.
//
// The boundary replies are English; the guide-line replies are translated in the session's
// locale with the English text as their fallback.
//
// Game thread only; nothing throws.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "events/game_event_readers.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "players/player_identity.h"

namespace vorelix::testing {
struct NadesModuleAccess;
}  // namespace vorelix::testing

namespace vorelix::training {
class PreAimSceneEntities;
}  // namespace vorelix::training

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
    static constexpr std::size_t kBoundaryPointLimit = 16;
    static constexpr std::size_t kGuidePointLimit = 129;
    // How far above the impact a guide point is stored.
    static constexpr float kGuideLift = 8.0F;
    // Impacts without weapon_fire events closer than this to the last point are dropped.
    static constexpr std::int64_t kImpactSpacingNs = 45'000'000;

    // `guides` is the module's scene entities, which draw the guide-line preview.
    BoundaryCapture(NadesModuleContext& context, NadesFeatureHost& host,
                    training::PreAimSceneEntities& guides) noexcept;
    BoundaryCapture(const BoundaryCapture&) = delete;
    BoundaryCapture& operator=(const BoundaryCapture&) = delete;

    void StartBoundaryCapture(const players::PlayerRef& player) noexcept;
    void EndBoundaryCapture(const players::PlayerRef& player, bool try_boundary) noexcept;
    void RemoveLastBoundaryPoint(const players::PlayerRef& player) noexcept;
    // Ends the boundary capture, whoever owned it, and removes its preview and try limit.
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
    // Both captures ended, the boundary preview and try limit removed (the session's stop and
    // the training player's death, disconnect or retarget); the guide preview is the caller's.
    void EndCaptures() noexcept {
        ClearBoundaryCapture();
        ClearGuideLineCapture();
    }
    // The runtime reset: both captures forgotten without a call to any service.
    void Reset() noexcept;

    void OnCaptureBulletImpact(const events::PositionEvent& event) noexcept;
    void OnCaptureWeaponFire(const events::WeaponFireEvent& event) noexcept;

    const NadesPointCapture& Boundary() const noexcept { return boundary_; }
    const NadesPointCapture& GuideLine() const noexcept { return guideLine_; }
    bool BoundaryTryActive() const noexcept { return boundaryTry_; }

  private:
    friend struct vorelix::testing::NadesModuleAccess;

    using Point = std::array<float, 3>;

    // Active, and both the owner and `player` complete and the same.
    static bool Owns(const NadesPointCapture& capture, const players::PlayerRef& player) noexcept;
    // The player may capture: a human (per the player service) with a slot and a session.
    bool MayCapture(const players::PlayerRef& player) const noexcept;
    // The capture's owner, current, valid and human; none otherwise.
    std::optional<players::PlayerRef> ResolveOwner(const NadesPointCapture& capture) noexcept;
    static void Restart(NadesPointCapture& capture, const players::PlayerRef& owner) noexcept;

    void AddBoundaryPoint(const players::PlayerRef& player, const Point& position);
    void AddGuidePoint(const players::PlayerRef& player, const Point& position);
    bool ActivateBoundaryTry(const players::PlayerRef& player, std::span<const Point> points);
    // The boundary's preview as it stands: an open line of 2 points, an outline of more.
    bool RenderBoundaryPreview(std::string& error) noexcept;
    // The guide preview rebuilt from the points (removed below 2); a failure told to `slot`.
    void RefreshGuidePreview(std::int32_t slot);
    void PrintBoundaryJson(const players::PlayerRef& player, std::span<const Point> points);
    void PrintGuideLineOutput(const players::PlayerRef& player, std::span<const Point> points);

    void Reply(std::int32_t slot, std::string_view text) noexcept;
    void ReplyLocalized(std::int32_t slot, const NadesReplyText& text,
                        std::span<const std::string_view> arguments = {}) noexcept;

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    training::PreAimSceneEntities& guides_;
    NadesPointCapture boundary_;
    NadesPointCapture guideLine_;
    bool boundaryTry_ = false;
};

// "    { \"x\": X, \"y\": Y, \"z\": Z }" with each value "%.3f", and a ',' after it when `comma`.
std::string FormatBoundaryJsonPoint(const std::array<float, 3>& point, bool comma);

}  // namespace vorelix::nades
