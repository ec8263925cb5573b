// DevBotPoolModule: the reconcile pass and the bot quota. One pass lists the players once, asks
// the kit's plan what to do and takes at most one action (add, switch or kick a bot); every
// failure publishes progress 0 and comes back 250 ms later.

#include <charconv>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "dev/dev_bot_pool_module.h"
#include "dev/kit/bot_pool_plan.h"
#include "engine/server/engine_service.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "training/services/training_environment_service.h"

namespace vorelix::dev {
namespace {

constexpr std::int64_t kDevBotPoolRetryMs = 250;
constexpr std::string_view kDevBotPoolQuotaServicesText =
    "DevBotPool quota sync requires ready EngineService and PlayerService.";
constexpr std::string_view kDevBotPoolQuotaSyncFailedText = "DevBotPool failed to sync bot quota.";

players::PlayerTeam DevBotPoolTeam(std::uint8_t team) noexcept {
    return static_cast<players::PlayerTeam>(team);
}

}  // namespace

void DevBotPoolModule::RunEnsurePass(std::string_view reason) noexcept {
    // 1.
    if (!running_ || services_.players == nullptr) {
        return;
    }
    players::PlayerService& players = *services_.players;
    try {
        // 2.
        std::vector<players::PlayerRef> listed;
        std::string error;
        if (!players.ListPlayers(listed, error)) {
            LogAction("devbotpool-enumerate-failed", reason, "failed", error);
            PublishProgress(0, "DevBotPool failed to enumerate players.");
            ScheduleEnsure(kDevBotPoolRetryMs, "enumerate-retry");
            return;
        }
        // 3. A team that cannot be read counts as unassigned.
        std::vector<BotPoolBot> bots;
        bots.reserve(listed.size());
        std::optional<std::uint8_t> human_team;
        for (const players::PlayerRef& player : listed) {
            std::uint8_t team = 0;
            std::string ignored;
            if (!players.GetTeam(player, team, ignored)) {
                team = 0;
            }
            if (players.IsBot(player)) {
                bots.push_back(BotPoolBot{player.slot, player.sessionId, team});
            } else if (!human_team && players::IsPlayingTeam(team)) {
                human_team = team;
            }
        }
        // 4. and 5. The bot team follows the humans even when the rate limit holds the action.
        const std::int64_t now = os::SteadyNowNs();
        const EnsureDecision decision = PlanEnsurePass(EnsurePassInput{
            .bots = bots,
            .humanTeam = human_team,
            .botTeam = botTeam_,
            .nowNs = now,
            .nextActionTimeNs = nextActionTimeNs_,
            .switchPending = switchPassPending_,
        });
        botTeam_ = decision.botTeam;
        if (decision.action == EnsureAction::kNone) {
            return;
        }
        if (decision.action == EnsureAction::kRateLimit) {
            ScheduleEnsure(decision.delayMs, "action-rate-limit");
            return;
        }
        // 6. to 9. Every action first brings the quota to the target.
        if (!SyncBotQuota(reason, error)) {
            PublishProgress(0, kDevBotPoolQuotaSyncFailedText);
            ScheduleEnsure(kDevBotPoolRetryMs, "quota-sync-retry");
            return;
        }
        // The game's "bot_add" raises the quota by one and a kick lowers it; its own quota
        // upkeep would act on that before the next pass (add, kick, add, ...). The synced value,
        // queued behind the action, puts it back.
        // The value goes into a command: read as a number and written again.
        const std::string quota_text = ReadConVarText("bot_quota");
        std::uint64_t synced_quota = 0;
        const auto [quota_end, quota_error] =
            std::from_chars(quota_text.data(), quota_text.data() + quota_text.size(), synced_quota);
        const bool quota_read =
            quota_error == std::errc() && quota_end == quota_text.data() + quota_text.size();
        const auto restore_quota = [&]() {
            if (quota_read) {
                std::string ignored;
                static_cast<void>(services_.engine->ExecuteCommand(
                    "bot_quota " + std::to_string(synced_quota), ignored));
            }
        };
        const auto candidate = [&]() {
            const BotPoolBot& bot = bots[decision.candidate];
            return players::PlayerIdentity{bot.slot, -1, bot.sessionId};
        };
        // A refused action: its line, progress 0 and a retry.
        const auto failed = [&](std::string_view action, std::string_view message,
                                std::string_view retry) {
            LogAction(action, reason, "failed", error);
            PublishProgress(0, message);
            ScheduleEnsure(kDevBotPoolRetryMs, retry);
        };
        // An add or kick taken: the quota put back, the next one 250 ms later at the earliest,
        // and a pass then to see the result.
        const auto spaced = [&](std::int64_t percent, std::string_view message,
                                std::string_view pass) {
            restore_quota();
            nextActionTimeNs_ = now + kBotPoolActionSpacingNs;
            PublishProgress(percent, message);
            ScheduleEnsure(kDevBotPoolRetryMs, pass);
        };
        switch (decision.action) {
            case EnsureAction::kAdd:
                if (!players.AddBot(DevBotPoolTeam(botTeam_), error)) {
                    failed("devbotpool-add-bot", "DevBotPool failed to request a bot.",
                           "add-bot-retry");
                    return;
                }
                spaced(20, "DevBotPool requested one bot.", "after-add-bot");
                return;
            case EnsureAction::kSwitch:
                if (!players.SwitchTeam(candidate(), DevBotPoolTeam(botTeam_), error)) {
                    failed("devbotpool-switch-bot-team", "DevBotPool failed to switch a bot team.",
                           "switch-team-retry");
                    return;
                }
                PublishProgress(35, "DevBotPool requested one bot team switch.");
                // The next tick's pass sees where the bot landed; no second switch before it.
                if (running_ && !switchPassPending_) {
                    switchPassPending_ = true;
                    if (!ScheduleEnsureNextTick("after-switch-bot-team")) {
                        switchPassPending_ = false;
                    }
                }
                return;
            case EnsureAction::kKick:
                if (!players.KickBot(candidate(), error)) {
                    failed("devbotpool-kick-extra-bot", "DevBotPool failed to kick an extra bot.",
                           "kick-extra-retry");
                    return;
                }
                spaced(30, "DevBotPool kicked one extra bot.", "after-kick-extra-bot");
                return;
            case EnsureAction::kStable:
                // The periodic audit keeps checking; no pass of its own.
                PublishProgress(50, "DevBotPool bot pool is stable.");
                return;
            case EnsureAction::kNone:
            case EnsureAction::kRateLimit:
                return;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for the listing: the periodic audit comes round again.
    }
}

bool DevBotPoolModule::SyncBotQuota(std::string_view reason, std::string& error) noexcept {
    error.clear();
    // 1.
    if (services_.engine == nullptr || services_.players == nullptr) {
        runtime::AssignErrorView(error, kDevBotPoolQuotaServicesText);
        return false;
    }
    const engine::EngineService& engine = *services_.engine;
    players::PlayerService& players = *services_.players;
    try {
        // 2.
        std::vector<players::PlayerRef> listed;
        if (!players.ListPlayers(listed, error)) {
            LogAction("devbotpool-quota-sync", reason, "failed", error);
            return false;
        }
        // 3. and 4.
        std::uint64_t humans = 0;
        for (const players::PlayerRef& player : listed) {
            if (players.IsBot(player)) {
                continue;
            }
            std::string ignored;
            void* pawn = nullptr;
            bool valid = false;
            std::uint8_t team = 0;
            if (players.CheckPlayerValidity(players.CurrentIdentity(player), pawn, valid,
                                            ignored) &&
                valid && players.GetTeam(player, team, ignored) && players::IsPlayingTeam(team)) {
                ++humans;
            }
        }
        const std::uint64_t target = BotQuotaTarget(humans);
        // 5.
        if (BotQuotaInSync(ReadConVarText("bot_quota_mode"), ReadConVarText("bot_quota"), target)) {
            return true;
        }
        // 6. The command's own result is not checked: the quota below is what counts.
        if (!engine.SetConVarString("bot_quota_mode", "fill")) {
            std::string ignored;
            static_cast<void>(engine.ExecuteCommand("bot_quota_mode fill", ignored));
        }
        // 7.
        if (!training::ApplyBotQuota(engine, target, error)) {
            LogAction("devbotpool-quota-sync", reason, "failed", error);
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, kDevBotPoolQuotaSyncFailedText);
        return false;
    }
}

}  // namespace vorelix::dev
