#include "nades/core/throws/replay_recorder.h"

namespace vorelix::nades {

ReplayRecorder::ReplayRecorder(NadesModuleContext& ctx, NadesFeatureHost& host) noexcept
    : ctx_(ctx), host_(host) {}

void ReplayRecorder::StartReplayRecording(const players::PlayerRef&) {}

void ReplayRecorder::EndReplayRecording(const players::PlayerRef&) {}

void ReplayRecorder::CancelReplayRecording(std::string_view, bool) {
    active_.reset();
}

bool ReplayRecorder::HandleRecordCommand(const players::PlayerRef&,
                                         std::span<const std::string_view>) {
    return true;
}

}  // namespace vorelix::nades
