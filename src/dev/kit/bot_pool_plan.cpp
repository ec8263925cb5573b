#include "dev/kit/bot_pool_plan.h"

namespace vorelix::dev {

std::span<const BotPoolStartupLine, kBotPoolStartupLineCount> BotPoolStartupLines() noexcept {
    static constexpr std::array<BotPoolStartupLine, kBotPoolStartupLineCount> kLines{};
    return kLines;
}

BotPoolStartupLineKind RouteBotPoolStartupLine(std::string_view) noexcept {
    return BotPoolStartupLineKind::kSetting;
}

EnsureDecision PlanEnsurePass(const EnsurePassInput& input) noexcept {
    EnsureDecision decision;
    decision.botTeam = input.botTeam;
    return decision;
}

std::uint64_t BotQuotaTarget(std::uint64_t) noexcept {
    return kBotPoolDesiredBots;
}

bool BotQuotaInSync(std::string_view, std::string_view, std::uint64_t) {
    return false;
}

std::int32_t ClampBotPoolProgress(std::int64_t) noexcept {
    return 0;
}

std::string FormatObjectiveSweepDetail(std::uint64_t, std::uint64_t, std::string_view) {
    return {};
}

std::string FormatDevbotStatusLine(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                   std::uint64_t, std::string_view, std::string_view) {
    return {};
}

}  // namespace vorelix::dev
