// The bot pool's pure rules: the start-up table in order with each line's way, the reconcile
// pass's one decision over a listing, the quota target and its sync check, the progress clamp and
// the sweep and status texts.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dev/kit/bot_pool_plan.h"

namespace vorelix::dev {
namespace {

// Short names that keep the tables below readable. The team values come from the plan's own
// constants, so the tests do not depend on the numbers behind them.
constexpr BotPoolStartupLineKind kPlanSetting = BotPoolStartupLineKind::kSetting;
constexpr BotPoolStartupLineKind kPlanEngine = BotPoolStartupLineKind::kEngineCommand;
constexpr std::uint8_t kPlanT = kBotPoolTeamT;
constexpr std::uint8_t kPlanCt = kBotPoolTeamCt;

// Compares text and kind position by position, so a line that is moved fails as surely as one that
// is changed.
TEST(BotPoolPlanStartupTest, FortyFourLinesInOrderWithTheirWays) {
    const BotPoolStartupLine expected[] = {
        {"tv_enable 0", kPlanSetting},
        {"sv_cheats 1", kPlanSetting},
        {"game_alias custom", kPlanSetting},
        {"sv_auto_adjust_bot_difficulty 0", kPlanSetting},
        {"bot_chatter 0", kPlanSetting},
        {"bot_freeze 0", kPlanSetting},
        {"bot_prefix \"\"", kPlanEngine},
        {"bot_quota_mode fill", kPlanSetting},
        {"bot_quota 10", kPlanSetting},
        {"bot_join_after_player 0", kPlanSetting},
        {"bot_join_team CT", kPlanSetting},
        {"bot_defer_to_human_goals 1", kPlanSetting},
        {"bot_defer_to_human_items 1", kPlanSetting},
        {"bot_auto_vacate 0", kPlanSetting},
        {"bot_zombie 0", kPlanSetting},
        {"bot_dont_shoot 1", kPlanSetting},
        {"bot_stop 1", kPlanSetting},
        {"mp_bot_ai_bt_clear_cache", kPlanEngine},
        {"mp_bot_ai_bt \"scripts/ai/_v/20/nades/trees/nades_idle.kv3\"", kPlanEngine},
        {"mp_bot_ai_bt_clear_cache", kPlanEngine},
        {"mp_autoteambalance 0", kPlanSetting},
        {"mp_limitteams 0", kPlanSetting},
        {"mp_autokick 0", kPlanSetting},
        {"mp_freezetime 0", kPlanSetting},
        {"mp_team_intro_time 0", kPlanSetting},
        {"mp_respawn_immunitytime 0", kPlanSetting},
        {"mp_respawn_on_death_t 0", kPlanSetting},
        {"mp_respawn_on_death_ct 0", kPlanSetting},
        {"mp_respawnwavetime_t 0", kPlanSetting},
        {"mp_respawnwavetime_ct 0", kPlanSetting},
        {"mp_use_respawn_waves 0", kPlanSetting},
        {"sv_max_deathmatch_respawns_per_tick 0", kPlanSetting},
        {"mp_ignore_round_win_conditions 1", kPlanSetting},
        {"mp_give_player_c4 0", kPlanSetting},
        {"mp_death_drop_c4 0", kPlanSetting},
        {"mp_anyone_can_pickup_c4 0", kPlanSetting},
        {"spec_freeze_deathanim_time 0.15", kPlanSetting},
        {"spec_freeze_time 0.1", kPlanSetting},
        {"spec_freeze_time_lock 0.1", kPlanSetting},
        {"spec_freeze_traveltime 0.1", kPlanSetting},
        {"mp_warmup_pausetimer 0", kPlanSetting},
        {"mp_warmuptime 0", kPlanSetting},
        {"mp_warmup_end", kPlanSetting},
        {"mp_restartgame 1", kPlanSetting},
    };
    // Ties this table to the plan's count at compile time. A row added or removed on one side
    // stops the build, and the loop below can index both arrays with one bound.
    static_assert(std::size(expected) == kBotPoolStartupLineCount);
    const std::span<const BotPoolStartupLine, kBotPoolStartupLineCount> lines =
        BotPoolStartupLines();
    for (std::size_t i = 0; i < kBotPoolStartupLineCount; ++i) {
        SCOPED_TRACE(::testing::Message() << "line " << i + 1);
        EXPECT_EQ(lines[i].text, expected[i].text);
        EXPECT_EQ(lines[i].kind, expected[i].kind);
    }
}

// Two rules send a line to the engine: it begins with the twelve characters mp_bot_ai_bt, or it is
// exactly bot_prefix followed by a space and two quotes. The first is a prefix match, which is how
// mp_bot_ai_bt_clear_cache is covered. The second is a match of the whole line, so one trailing
// space already makes it a setting. Neither rule trims or folds case.
TEST(BotPoolPlanStartupTest, RoutingRule) {
    const struct {
        std::string_view line;
        BotPoolStartupLineKind kind;
    } cases[] = {
        {"mp_bot_ai_bt", kPlanEngine},  // exactly twelve characters
        {"mp_bot_ai_b", kPlanSetting},  // eleven
        {"mp_bot_ai_bt x", kPlanEngine},
        {"MP_BOT_AI_BT x", kPlanSetting},  // the prefix is compared as written
        {" mp_bot_ai_bt x", kPlanSetting},
        {"bot_prefix \"\"", kPlanEngine},
        {"bot_prefix \"x\"", kPlanSetting},
        {"bot_prefix", kPlanSetting},
        {"bot_prefix \"\" ", kPlanSetting},
        {"bot_quota 10", kPlanSetting},
        {"", kPlanSetting},
    };
    for (const auto& c : cases) {
        // The quotes make a leading or trailing space visible in a failure message.
        SCOPED_TRACE(::testing::Message() << "line \"" << c.line << "\"");
        EXPECT_EQ(RouteBotPoolStartupLine(c.line), c.kind);
    }
}

// Bots of a listing given by their teams, slots and sessions counted from 1.
std::vector<BotPoolBot> PlanBots(std::initializer_list<std::uint8_t> teams) {
    std::vector<BotPoolBot> bots;
    for (const std::uint8_t team : teams) {
        // The size is read before the bot is added, so the third bot gets slot 3 and session 300.
        // A bot's slot is therefore always one more than its index, and a decision that returned a
        // slot instead of an index would fail the candidate checks.
        const auto n = static_cast<std::int32_t>(bots.size()) + 1;
        bots.push_back({n, static_cast<std::uint64_t>(n) * 100, team});
    }
    return bots;
}

// The defaults describe a pass that is not rate limited and has no switch pending, so a row names
// only what matters to it. Designated initializers must follow the declaration order, so moving a
// field here breaks the rows that use it.
struct PlanEnsureCase {
    std::string_view name{};
    std::vector<BotPoolBot> bots{};
    std::optional<std::uint8_t> humanTeam{};
    std::uint8_t botTeam = kPlanCt;
    std::int64_t nowNs = 1'000'000'000;
    // Lies before the default nowNs, which keeps the rate limit out of every row that does not set
    // these times.
    std::int64_t nextActionTimeNs = 0;
    bool switchPending = false;
    EnsureAction action = EnsureAction::kNone;
    // Right only where the bots belong on CT. Rows with a human on CT, or with T kept from before,
    // have to name T.
    std::uint8_t decidedTeam = kPlanCt;
    std::size_t candidate = 0;  // switch and kick only
    std::int64_t delayMs = 0;   // rate limit only
};

// The rows fix an order of rules. The bot team comes first: opposite the humans, or unchanged when
// no human team is given. An action time still ahead then gives a rate limit, even where a switch,
// an add or a stable report would follow. After that the number of bots decides: below six adds
// one, above six kicks one, and exactly six switches a bot on the wrong team, or does nothing
// while a switch is pending. Six bots all on the right team are stable.
TEST(BotPoolPlanEnsureTest, DecisionTable) {
    // Delays are whole milliseconds, rounded down: 1'100'900'000 less 1'000'000'000 leaves
    // 100'900'000 ns, which gives 100. With 999'994 ns left the delay is 0, yet the answer is
    // still a rate limit, so a zero delay does not mean the action may run. The row over the whole
    // clock range has a difference of 2^64 - 1 ns, too large for a signed 64-bit integer, so the
    // subtraction must not be done in signed arithmetic.
    const PlanEnsureCase cases[] = {
        {.name = "four bots, human on T: bots to CT and one added",
         .bots = PlanBots({kPlanCt, kPlanCt, kPlanCt, kPlanCt}),
         .humanTeam = kPlanT,
         .botTeam = kPlanT,
         .action = EnsureAction::kAdd,
         .decidedTeam = kPlanCt},
        {.name = "no bots, human on CT: the first bot goes to T",
         .bots = {},
         .humanTeam = kPlanCt,
         .action = EnsureAction::kAdd,
         .decidedTeam = kPlanT},
        {.name = "100.9 ms before the next action: rate limit for 100 ms, team still follows",
         .bots = PlanBots({kPlanCt, kPlanCt}),
         .humanTeam = kPlanCt,
         .nowNs = 1'000'000'000,
         .nextActionTimeNs = 1'100'900'000,
         .action = EnsureAction::kRateLimit,
         .decidedTeam = kPlanT,
         .delayMs = 100},
        {.name = "under a millisecond left: rate limit with no delay",
         .bots = PlanBots({kPlanCt}),
         .nowNs = 5,
         .nextActionTimeNs = 999'999,
         .action = EnsureAction::kRateLimit,
         .delayMs = 0},
        {.name = "the next action time reached: the action is taken",
         .bots = PlanBots({kPlanCt}),
         .nowNs = 2'000,
         .nextActionTimeNs = 2'000,
         .action = EnsureAction::kAdd},
        {.name = "rate limit before a switch",
         .bots = PlanBots({kPlanCt, kPlanCt, kPlanT, kPlanCt, kPlanCt, kPlanCt}),
         .nowNs = 0,
         .nextActionTimeNs = 250'000'000,
         .action = EnsureAction::kRateLimit,
         .delayMs = 250},
        {.name = "rate limit before the stable report",
         .bots = PlanBots({kPlanCt, kPlanCt, kPlanCt, kPlanCt, kPlanCt, kPlanCt}),
         .nowNs = 1,
         .nextActionTimeNs = 250'000'000,
         .action = EnsureAction::kRateLimit,
         .delayMs = 249},
        {.name = "rate limit over the whole clock range",
         .bots = {},
         .nowNs = std::numeric_limits<std::int64_t>::min(),
         .nextActionTimeNs = std::numeric_limits<std::int64_t>::max(),
         .action = EnsureAction::kRateLimit,
         .delayMs = 18'446'744'073'709},
        {.name = "six, two on T while the humans play T: the first of them switches",
         .bots = PlanBots({kPlanCt, kPlanT, kPlanCt, kPlanT, kPlanCt, kPlanCt}),
         .humanTeam = kPlanT,
         .action = EnsureAction::kSwitch,
         .decidedTeam = kPlanCt,
         .candidate = 1},
        {.name = "six, an unreadable team counts as wrong",
         .bots = PlanBots({kPlanCt, kPlanCt, kPlanCt, kPlanCt, kPlanCt, 0}),
         .action = EnsureAction::kSwitch,
         .candidate = 5},
        {.name = "six, one wrong, a switch pass pending: nothing",
         .bots = PlanBots({kPlanCt, kPlanT, kPlanCt, kPlanCt, kPlanCt, kPlanCt}),
         .humanTeam = kPlanT,
         .switchPending = true,
         .action = EnsureAction::kNone},
        {.name = "six on the new bot team after the humans moved",
         .bots = PlanBots({kPlanT, kPlanT, kPlanT, kPlanT, kPlanT, kPlanT}),
         .humanTeam = kPlanCt,
         .botTeam = kPlanCt,
         .switchPending = true,
         .action = EnsureAction::kStable,
         .decidedTeam = kPlanT},
        {.name = "human moved to CT: six CT bots all wrong, the first switches",
         .bots = PlanBots({kPlanCt, kPlanCt, kPlanCt, kPlanCt, kPlanCt, kPlanCt}),
         .humanTeam = kPlanCt,
         .action = EnsureAction::kSwitch,
         .decidedTeam = kPlanT,
         .candidate = 0},
        {.name = "spectators only: the bot team stays T",
         .bots = PlanBots({kPlanT, kPlanT, kPlanT, kPlanT, kPlanT, kPlanT}),
         .humanTeam = std::nullopt,
         .botTeam = kPlanT,
         .action = EnsureAction::kStable,
         .decidedTeam = kPlanT},
        {.name = "spectators only after a start: CT stays",
         .bots = PlanBots({kPlanCt, kPlanCt, kPlanCt}),
         .action = EnsureAction::kAdd,
         .decidedTeam = kPlanCt},
        {.name = "eight, none wrong: the last bot is kicked",
         .bots = PlanBots({kPlanCt, kPlanCt, kPlanCt, kPlanCt, kPlanCt, kPlanCt, kPlanCt, kPlanCt}),
         .humanTeam = kPlanT,
         .action = EnsureAction::kKick,
         .candidate = 7},
        {.name = "eight, one wrong: that one is kicked",
         .bots = PlanBots({kPlanCt, kPlanCt, kPlanT, kPlanCt, kPlanCt, kPlanCt, kPlanCt, kPlanCt}),
         .humanTeam = kPlanT,
         .action = EnsureAction::kKick,
         .candidate = 2},
        {.name = "seven, two wrong: the last wrong one is kicked",
         .bots = PlanBots({kPlanCt, kPlanT, kPlanCt, kPlanT, kPlanCt, kPlanCt, kPlanCt}),
         .humanTeam = kPlanT,
         .switchPending = true,
         .action = EnsureAction::kKick,
         .candidate = 3},
    };
    for (const PlanEnsureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new input for every row, so no field carries over from the row before.
        EnsurePassInput input;
        input.bots = c.bots;
        input.humanTeam = c.humanTeam;
        input.botTeam = c.botTeam;
        input.nowNs = c.nowNs;
        input.nextActionTimeNs = c.nextActionTimeNs;
        input.switchPending = c.switchPending;
        const EnsureDecision decision = PlanEnsurePass(input);
        EXPECT_EQ(decision.action, c.action);
        // Checked for every action, because the team is decided even when the pass goes on to do
        // nothing. In "six on the new bot team after the humans moved" the input says CT, the
        // human is on CT, the decision is T, and the six T bots are therefore stable even with a
        // switch pending.
        EXPECT_EQ(decision.botTeam, c.decidedTeam);
        // The candidate is an index into the listing, and the two actions search from opposite
        // ends. With wrong bots at 1 and 3, a listing of six switches 1, while a listing of seven
        // kicks 3. A kick with no wrong bot takes the last one, index 7 of eight. For other
        // actions the field is not compared.
        if (c.action == EnsureAction::kSwitch || c.action == EnsureAction::kKick) {
            EXPECT_EQ(decision.candidate, c.candidate);
        }
        if (c.action == EnsureAction::kRateLimit) {
            EXPECT_EQ(decision.delayMs, c.delayMs);
        }
    }
}

// The target is the humans plus six, capped at 64: 57 gives 63, 58 gives 64, and 60 would give 66
// but stays at 64. The two largest inputs guard the addition itself. The maximum less 3, plus 6,
// wraps round to 2, so capping after a plain sum would return 2 instead of 64.
TEST(BotPoolPlanQuotaTest, TargetIsSixMoreUpToSixtyFour) {
    const struct {
        std::uint64_t humans;
        std::uint64_t target;
    } cases[] = {
        {0, 6},
        {1, 7},
        {57, 63},
        {58, 64},
        {60, 64},
        {std::numeric_limits<std::uint64_t>::max() - 3, 64},
        {std::numeric_limits<std::uint64_t>::max(), 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.humans << " humans");
        EXPECT_EQ(BotQuotaTarget(c.humans), c.target);
    }
}

// The mode is compared without regard to case but otherwise whole, so a trailing space or a
// missing letter fails. The quota is compared as text with the target's decimal form, not parsed:
// "07" has the value 7 and still counts as out of sync. A placeholder such as <missing> therefore
// never matches a target.
TEST(BotPoolPlanQuotaTest, InSyncOnlyForFillAndTheExactDecimal) {
    const struct {
        std::string_view mode;
        std::string_view quota;
        std::uint64_t target;
        bool inSync;
    } cases[] = {
        {"fill", "7", 7, true},
        {"FILL", "7", 7, true},
        {"Fill", "64", 64, true},
        {"fill", "07", 7, false},
        {"fill", "7 ", 7, false},
        {"fill", "8", 7, false},
        {"fill", "", 7, false},
        {"fill ", "7", 7, false},
        {"normal", "7", 7, false},
        {"fil", "7", 7, false},
        {"<missing>", "<missing>", 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode \"" << c.mode << "\" quota \"" << c.quota
                                          << "\" target " << c.target);
        EXPECT_EQ(BotQuotaInSync(c.mode, c.quota, c.target), c.inSync);
    }
}

// The input has 64 bits and the result 32, so the clamp has to come before the narrowing. Cut to
// 32 bits first, the largest input would become -1 and be sent as 0 instead of 100.
TEST(BotPoolPlanTextTest, ProgressClamp) {
    const struct {
        std::int64_t percent;
        std::int32_t sent;
    } cases[] = {
        {150, 100},
        {-5, 0},
        {0, 0},
        {100, 100},
        {35, 35},
        {std::numeric_limits<std::int64_t>::max(), 100},
        {std::numeric_limits<std::int64_t>::min(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClampBotPoolProgress(c.percent), c.sent) << c.percent;
    }
}

// Both texts are compared in full, so the spacing, the order of the fields and the spelling of the
// keys are all fixed here.
TEST(BotPoolPlanTextTest, SweepDetailAndStatusLine) {
    EXPECT_EQ(FormatObjectiveSweepDetail(1, 1, "entity 7 is gone"),
              "removed=1 failures=1 lastError=entity 7 is gone");
    // The lastError part depends on the error text, not on the failure count: two failures with an
    // empty text leave it out.
    EXPECT_EQ(FormatObjectiveSweepDetail(3, 2, ""), "removed=3 failures=2");
    EXPECT_EQ(FormatObjectiveSweepDetail(0, 0, ""), "removed=0 failures=0");

    // The numbers are humans, bots, alive, dead and hidden, in that order. The desired value is
    // not an argument: it is the six bots of the pool and stays 6 with one human, while the quota
    // shown beside it is 7.
    EXPECT_EQ(FormatDevbotStatusLine(1, 6, 4, 2, 1, "fill", "7"),
              "DevBotPool: humans=1 bots=6 aliveBots=4 deadBots=2 hiddenBots=1 desired=6 "
              "quotaMode=fill quota=7");
    // The mode and quota words are printed as they come, so the placeholders for an unreadable
    // value reach the line unchanged.
    EXPECT_EQ(FormatDevbotStatusLine(0, 0, 0, 0, 0, "<engine-unavailable>", "<missing>"),
              "DevBotPool: humans=0 bots=0 aliveBots=0 deadBots=0 hiddenBots=0 desired=6 "
              "quotaMode=<engine-unavailable> quota=<missing>");
}

}  // namespace
}  // namespace vorelix::dev
