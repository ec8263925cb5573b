#include "training/services/bot_replay_playback_service.h"

namespace vorelix::training {

void BotReplayPlaybackService::ReportDiagnostic(std::uint8_t severity, std::string_view code,
                                                std::string_view message) const {
    if (diagnostic_) {
        diagnostic_(severity, code, message);
    }
}

bool BotReplayPlaybackService::DiagnosticsEnabled() const noexcept {
    return diagnostics_ != nullptr && diagnostics_->enabled;
}

bool BotReplayPlaybackService::StageWanted(std::int64_t duration_ns) const noexcept {
    return diagnostics_ != nullptr && diagnostics_->IsSlow(duration_ns);
}

void BotReplayPlaybackService::ReportBotReplayStage(
    std::string_view operation, std::int64_t duration_ns,
    std::span<const DiagnosticField> fields) const noexcept {
    if (!StageWanted(duration_ns)) {
        return;
    }
    diagnostics_->ReportSlowOperation(
        moduleName_.empty() ? std::string_view("training") : std::string_view(moduleName_),
        operation, duration_ns, fields);
}

}  // namespace vorelix::training
