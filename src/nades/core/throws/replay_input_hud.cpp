#include "nades/core/throws/replay_input_hud.h"

namespace vorelix::nades {

ReplayInputHud::ReplayInputHud(NadesModuleContext& ctx, NadesFeatureHost& host) noexcept
    : ctx_(ctx), host_(host) {}

void ReplayInputHud::BeginReplayInputHud(const players::PlayerRef&, const players::PlayerRef&) {}

void ReplayInputHud::RenderReplayInputHud(std::uint64_t) {}

void ReplayInputHud::HideReplayInputHud() noexcept {
    generation_ = 0;
    appliedFrames_ = 0;
    tickTask_ = 0;
    state_.reset();
}

void ReplayInputHud::FailReplayInputHud(std::string_view) noexcept {
    HideReplayInputHud();
}

}  // namespace vorelix::nades
