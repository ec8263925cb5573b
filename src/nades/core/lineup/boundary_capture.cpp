#include "nades/core/lineup/boundary_capture.h"

namespace vorelix::nades {

BoundaryCapture::BoundaryCapture(NadesModuleContext& context, NadesFeatureHost& host) noexcept
    : ctx_(context), host_(host) {}

void BoundaryCapture::StartBoundaryCapture(const players::PlayerRef&) noexcept {}

void BoundaryCapture::EndBoundaryCapture(const players::PlayerRef&, bool) noexcept {}

void BoundaryCapture::RemoveLastBoundaryPoint(const players::PlayerRef&) noexcept {}

void BoundaryCapture::ClearBoundaryCapture() noexcept {}

bool BoundaryCapture::NudgeBoundaryPoint(const players::PlayerRef&, char, float,
                                         std::optional<std::uint64_t>) noexcept {
    return false;
}

void BoundaryCapture::StartGuideLineCapture(const players::PlayerRef&) noexcept {}

void BoundaryCapture::EndGuideLineCapture(const players::PlayerRef&) noexcept {}

void BoundaryCapture::RemoveLastGuidePoint(const players::PlayerRef&) noexcept {}

bool BoundaryCapture::NudgeGuidePoint(const players::PlayerRef&, char, float,
                                      std::optional<std::uint64_t>) noexcept {
    return false;
}

void BoundaryCapture::ClearGuideLineCapture() noexcept {
    guideLine_.points.clear();
    guideLine_.active = false;
}

void BoundaryCapture::OnCaptureBulletImpact(const events::PositionEvent&) noexcept {}

void BoundaryCapture::OnCaptureWeaponFire(const events::WeaponFireEvent&) noexcept {}

}  // namespace vorelix::nades
