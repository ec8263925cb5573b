#include "nades/core/lineup/coordinate_capture.h"

namespace vorelix::nades {

CoordinateCapture::CoordinateCapture(NadesModuleContext& context, NadesFeatureHost& host,
                                     ProjectileSchemaFields& fields) noexcept
    : ctx_(context), host_(host), fields_(fields) {}

void CoordinateCapture::HandleCoordinateCaptureConfig(std::string_view) noexcept {}

void CoordinateCapture::SelectCaptureTarget(const players::PlayerRef&, const NadesItem&) noexcept {}

void CoordinateCapture::RecordCaptureThrow(const players::PlayerRef&, std::string_view) noexcept {}

void CoordinateCapture::OnCaptureGrenadeDetonated(std::int32_t, std::int32_t, float, float, float,
                                                  std::string_view, std::string_view) noexcept {}

void CoordinateCapture::OnMolotovDetonate(const events::PositionEvent&) noexcept {}

void CoordinateCapture::EnsureCoordinateCaptureWatch() noexcept {}

void CoordinateCapture::ResetCoordinateCapture(bool clear_enabled) noexcept {
    target_.reset();
    candidate_.reset();
    pendingSave_.reset();
    claimedProjectiles_.clear();
    if (watchTaskId_ != 0) {
        ctx_.scope.TickTasks().Cancel(watchTaskId_);
        watchTaskId_ = 0;
    }
    if (clear_enabled) {
        captureEnabled_ = false;
    }
    // The debug mode keeps the live throw capture running for its own readout.
    if (!host_.IsDebugModeOn()) {
        host_.ResetLiveThrowCapture();
    }
}

void CoordinateCapture::PrepareCoordinateSaveRequest() noexcept {}

void CoordinateCapture::HandleSaveCommand(const players::PlayerRef&) noexcept {}

void CoordinateCapture::SendCoordinateSaveRequest() noexcept {}

void CoordinateCapture::HandleCoordinateSaveResponse(std::string_view) noexcept {}

}  // namespace vorelix::nades
