#include "nades/core/throws/replay_exchange.h"

namespace vorelix::nades {

ReplayExchange::ReplayExchange(NadesModuleContext& ctx, NadesFeatureHost& host,
                               ReplayRecorder& recorder) noexcept
    : ctx_(ctx), host_(host), recorder_(recorder) {}

void ReplayExchange::SaveReplayRecording(const players::PlayerRef&, const NadesReplaySaveOptions&) {
}

void ReplayExchange::LoadReplayRecording(const players::PlayerRef&, std::string_view, bool) {}

bool ReplayExchange::HandleReplayMemoryCommand(const players::PlayerRef&,
                                               std::span<const std::string_view>) {
    return true;
}

void ReplayExchange::HandleReplaySaveResponse(std::string_view) {}

void ReplayExchange::HandleReplayLoadResponse(std::string_view) {}

void ReplayExchange::ReplaySaveTimeoutTask(std::string_view) {}

void ReplayExchange::ReplayLoadTimeoutTask(std::string_view) {}

NadesReplaySaveOptions ReadReplaySaveOptions(std::span<const std::string_view>) {
    return {};
}

void ReplayExchange::ClearPendingRequests() noexcept {
    save_.reset();
    load_.reset();
}

void ReplayExchange::DropRequestsOf(const players::PlayerRef&) noexcept {}

}  // namespace vorelix::nades
