/*
 * Plans the upkeep of a pool of bots from values the caller passes in, and leaves carrying out
 * each decision to the caller. The start-up table pairs every console line with a route worked out
 * from its own text. The pass planner reads one listing of the bots and answers with a single
 * action, so a pool that is several bots off is put right over several passes. The quota helpers
 * turn a count of humans into a target and compare it with console text; the rest clamps or
 * formats values for display.
 */
#include "dev/kit/bot_pool_plan.h"

#include <algorithm>

#include "runtime/text_trim.h"

namespace vorelix::dev {
namespace {

constexpr std::string_view kBotPoolTreePrefix = "mp_bot_ai_bt";
constexpr std::string_view kBotPoolEmptyPrefixLine = "bot_prefix \"\"";

// Keeps a view of the text, not a copy, so the text must outlive the line; the string literals in
// the table do.
BotPoolStartupLine BotPoolLine(std::string_view text) noexcept {
    return BotPoolStartupLine{text, RouteBotPoolStartupLine(text)};
}

// Any value but CT gives CT: 3 gives 2, 2 gives 3, and so would 0.
std::uint8_t BotPoolOppositeTeam(std::uint8_t humanTeam) noexcept {
    return humanTeam == kBotPoolTeamCt ? kBotPoolTeamT : kBotPoolTeamCt;
}

// Whether any bot of `bots` stands off `botTeam`; its index (the first or the last) when so.
std::optional<std::size_t> BotPoolWrongTeamBot(std::span<const BotPoolBot> bots,
                                               std::uint8_t botTeam, bool last) noexcept {
    // With teams 3, 2, 3, 2 and `botTeam` 3, the first match is index 1 and the last is 3. A bot
    // whose team could not be read has team 0 and so counts as wrong.
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < bots.size(); ++i) {
        if (bots[i].team != botTeam) {
            found = i;
            if (!last) {
                break;
            }
        }
    }
    return found;
}

}  // namespace

BotPoolStartupLineKind RouteBotPoolStartupLine(std::string_view line) noexcept {
    // A prefix match, so it takes in both the cache clear and the tree load with its path. Case
    // and spacing must match exactly.
    const bool tree = line.size() >= 12 && line.starts_with(kBotPoolTreePrefix);
    return tree || line == kBotPoolEmptyPrefixLine ? BotPoolStartupLineKind::kEngineCommand
                                                   : BotPoolStartupLineKind::kSetting;
}

// Built on the first call and kept until the program ends, so the returned span stays valid.
// Change the count together with the list: with too few lines the array ends in empty settings,
// and with too many it does not compile.
std::span<const BotPoolStartupLine, kBotPoolStartupLineCount> BotPoolStartupLines() noexcept {
    // Each line's way comes from the routing rule, so the table and the rule cannot disagree.
    static const std::array<BotPoolStartupLine, kBotPoolStartupLineCount> kLines{{
        BotPoolLine("tv_enable 0"),
        BotPoolLine("sv_cheats 1"),
        BotPoolLine("game_alias custom"),
        BotPoolLine("sv_auto_adjust_bot_difficulty 0"),
        BotPoolLine("bot_chatter 0"),
        BotPoolLine("bot_freeze 0"),
        BotPoolLine(kBotPoolEmptyPrefixLine),
        BotPoolLine("bot_quota_mode fill"),
        BotPoolLine("bot_quota 10"),
        BotPoolLine("bot_join_after_player 0"),
        BotPoolLine("bot_join_team CT"),
        BotPoolLine("bot_defer_to_human_goals 1"),
        BotPoolLine("bot_defer_to_human_items 1"),
        BotPoolLine("bot_auto_vacate 0"),
        BotPoolLine("bot_zombie 0"),
        BotPoolLine("bot_dont_shoot 1"),
        BotPoolLine("bot_stop 1"),
        BotPoolLine("mp_bot_ai_bt_clear_cache"),
        BotPoolLine("mp_bot_ai_bt \"scripts/ai/_v/20/nades/trees/nades_idle.kv3\""),
        BotPoolLine("mp_bot_ai_bt_clear_cache"),
        BotPoolLine("mp_autoteambalance 0"),
        BotPoolLine("mp_limitteams 0"),
        BotPoolLine("mp_autokick 0"),
        BotPoolLine("mp_freezetime 0"),
        BotPoolLine("mp_team_intro_time 0"),
        BotPoolLine("mp_respawn_immunitytime 0"),
        BotPoolLine("mp_respawn_on_death_t 0"),
        BotPoolLine("mp_respawn_on_death_ct 0"),
        BotPoolLine("mp_respawnwavetime_t 0"),
        BotPoolLine("mp_respawnwavetime_ct 0"),
        BotPoolLine("mp_use_respawn_waves 0"),
        BotPoolLine("sv_max_deathmatch_respawns_per_tick 0"),
        BotPoolLine("mp_ignore_round_win_conditions 1"),
        BotPoolLine("mp_give_player_c4 0"),
        BotPoolLine("mp_death_drop_c4 0"),
        BotPoolLine("mp_anyone_can_pickup_c4 0"),
        BotPoolLine("spec_freeze_deathanim_time 0.15"),
        BotPoolLine("spec_freeze_time 0.1"),
        BotPoolLine("spec_freeze_time_lock 0.1"),
        BotPoolLine("spec_freeze_traveltime 0.1"),
        BotPoolLine("mp_warmup_pausetimer 0"),
        BotPoolLine("mp_warmuptime 0"),
        BotPoolLine("mp_warmup_end"),
        BotPoolLine("mp_restartgame 1"),
    }};
    return kLines;
}

EnsureDecision PlanEnsurePass(const EnsurePassInput& input) noexcept {
    EnsureDecision decision;
    // The bots play against the humans; with no human on a team they stay where they were.
    decision.botTeam = input.humanTeam ? BotPoolOppositeTeam(*input.humanTeam) : input.botTeam;

    // The rate limit holds back every branch, the team switch and the stable report included;
    // the team chosen above stands for the pass it schedules.
    if (input.nowNs < input.nextActionTimeNs) {
        decision.action = EnsureAction::kRateLimit;
        // Subtracted in unsigned arithmetic: the difference of any two signed times fits.
        const std::uint64_t remainingNs = static_cast<std::uint64_t>(input.nextActionTimeNs) -
                                          static_cast<std::uint64_t>(input.nowNs);
        // Rounding down can give 0: with 999,999 ns left the delay is 0 ms, so a pass run at once
        // may still be too early.
        decision.delayMs = static_cast<std::int64_t>(remainingNs / 1'000'000U);
        return decision;
    }

    // Counts bots on every team. Below six, a wrong-team bot is left alone until the pool is full.
    const std::size_t count = input.bots.size();
    if (count < kBotPoolDesiredBots) {
        decision.action = EnsureAction::kAdd;
        return decision;
    }
    if (count == kBotPoolDesiredBots) {
        const std::optional<std::size_t> wrong =
            BotPoolWrongTeamBot(input.bots, decision.botTeam, false);
        if (!wrong) {
            decision.action = EnsureAction::kStable;
        } else if (input.switchPending) {
            // The next tick's pass sees the switch already asked for; asking again would move a
            // second bot before the first has landed.
            decision.action = EnsureAction::kNone;
        } else {
            decision.action = EnsureAction::kSwitch;
            decision.candidate = *wrong;
        }
        return decision;
    }
    // More than six bots here, so `count - 1` cannot wrap. With eight bots, team 3 wanted and team
    // 2 at indexes 1 and 4, this pass picks 4; the next, if only that bot has gone, picks 1, which
    // leaves six on the right team.
    decision.action = EnsureAction::kKick;
    decision.candidate =
        BotPoolWrongTeamBot(input.bots, decision.botTeam, true).value_or(count - 1);
    return decision;
}

std::uint64_t BotQuotaTarget(std::uint64_t humansOnTeams) noexcept {
    // Compared before adding: a count near the top of the range cannot wrap below the cap.
    if (humansOnTeams >= kBotPoolQuotaCap - kBotPoolDesiredBots) {
        // The limit is 64 - 6 = 58: 57 humans give 63, while 58 or more give 64.
        return kBotPoolQuotaCap;
    }
    return humansOnTeams + kBotPoolDesiredBots;
}

bool BotQuotaInSync(std::string_view mode, std::string_view quota, std::uint64_t target) {
    // The quota is compared as text, so "010" does not match a target of 10.
    return runtime::EqualsIgnoreCase(mode, "fill") && quota == std::to_string(target);
}

std::int32_t ClampBotPoolProgress(std::int64_t percent) noexcept {
    // Clamped before narrowing, so a value too large for 32 bits gives 100 instead of wrapping.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(percent, 0, 100));
}

std::string FormatObjectiveSweepDetail(std::uint64_t removed, std::uint64_t failures,
                                       std::string_view lastError) {
    // The error text goes last and unescaped, so spaces in it cannot shift the two counts.
    std::string detail =
        "removed=" + std::to_string(removed) + " failures=" + std::to_string(failures);
    if (!lastError.empty()) {
        detail += " lastError=";
        detail += lastError;
    }
    return detail;
}

std::string FormatDevbotStatusLine(std::uint64_t humans, std::uint64_t bots,
                                   std::uint64_t aliveBots, std::uint64_t deadBots,
                                   std::uint64_t hiddenBots, std::string_view quotaMode,
                                   std::string_view quota) {
    std::string line = "DevBotPool: humans=" + std::to_string(humans) +
                       " bots=" + std::to_string(bots) + " aliveBots=" + std::to_string(aliveBots) +
                       " deadBots=" + std::to_string(deadBots) +
                       " hiddenBots=" + std::to_string(hiddenBots) +
                       " desired=" + std::to_string(kBotPoolDesiredBots) + " quotaMode=";
    line += quotaMode;
    line += " quota=";
    line += quota;
    return line;
}

}  // namespace vorelix::dev
