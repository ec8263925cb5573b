#include "nades/core/throws/live_throw_capture.h"

namespace vorelix::nades {

LiveThrowCapture::LiveThrowCapture(NadesModuleContext& ctx, NadesFeatureHost& host,
                                   NearThrowGroundProbe& probe, NadesDebugMode& debug_mode) noexcept
    : ctx_(ctx), host_(host), probe_(probe), debugMode_(debug_mode) {}

bool LiveThrowCapture::IsTrainingPawn(std::uint64_t) const noexcept {
    return false;
}

void LiveThrowCapture::OnTrainingPawnCommand(std::uint64_t, const movement::UserCmdSnapshot&) {}

void LiveThrowCapture::ResetLiveThrowCapture() noexcept {
    ++liveThrowGeneration_;
    window_.reset();
}

bool LiveThrowCapture::EnsureLiveThrowWindow(const players::PlayerRef&) {
    return false;
}

void LiveThrowCapture::SampleTrainingPlayerCommand(std::uint64_t,
                                                   const movement::UserCmdSnapshot&) {}

void LiveThrowCapture::QueueLiveThrowFinish(const NadesThrowSample&) {}

void LiveThrowCapture::CaptureLiveThrowEvent(const players::PlayerRef&, std::string_view) {}

bool LiveThrowCapture::ResolveLiveThrowEvent(std::uint64_t, std::uint64_t, int) {
    return false;
}

void LiveThrowCapture::FinishLiveThrow(std::uint64_t, std::uint64_t) {}

}  // namespace vorelix::nades
