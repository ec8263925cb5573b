#pragma once
// The bot pool's pure rules: the 44 start-up lines with the way each runs, the reconcile pass's
// decision over one listing of the players, the quota target, the progress clamp, the objective
// sweep's detail text and the fixed hide pose. No service, no state; any thread; nothing throws
// but what a std::string allocation may.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorelix::dev {

inline constexpr std::uint64_t kBotPoolDesiredBots = 6;
inline constexpr std::uint64_t kBotPoolQuotaCap = 64;
inline constexpr std::int64_t kBotPoolActionSpacingNs = 250'000'000;
inline constexpr std::uint8_t kBotPoolTeamT = 2;
inline constexpr std::uint8_t kBotPoolTeamCt = 3;

// How a start-up line runs: through ApplyEngineSetting (a console variable, else the whole line
// as a command), or straight as an engine command.
enum class BotPoolStartupLineKind : std::uint8_t {
    kSetting = 0,
    kEngineCommand = 1,
};

struct BotPoolStartupLine {
    std::string_view text;
    BotPoolStartupLineKind kind = BotPoolStartupLineKind::kSetting;
};

inline constexpr std::size_t kBotPoolStartupLineCount = 44;

// The 44 lines in the order a start applies them, each with its way.
std::span<const BotPoolStartupLine, kBotPoolStartupLineCount> BotPoolStartupLines() noexcept;

// The way of a line by the rule: at least 12 characters beginning "mp_bot_ai_bt" run as an engine
// command, and so does `bot_prefix ""` (an empty quoted value, which a setting would take as two
// quote characters); every other line is a setting.
BotPoolStartupLineKind RouteBotPoolStartupLine(std::string_view line) noexcept;

// One bot of a listing, in listing order.
struct BotPoolBot {
    std::int32_t slot = -1;
    std::uint64_t sessionId = 0;
    std::uint8_t team = 0;  // 0 when the team could not be read
};

// What one reconcile pass saw.
struct EnsurePassInput {
    std::span<const BotPoolBot> bots;
    std::optional<std::uint8_t> humanTeam;  // the first listed human's team when T or CT
    std::uint8_t botTeam = kBotPoolTeamCt;  // before this pass
    std::int64_t nowNs = 0;
    std::int64_t nextActionTimeNs = 0;  // 0: none
    bool switchPending = false;
};

enum class EnsureAction : std::uint8_t {
    kNone = 0,       // six bots, one on the wrong team, a switch pass pending: nothing
    kRateLimit = 1,  // too soon after the last add or kick: a pass after `delayMs`
    kAdd = 2,        // fewer than six: one bot on `botTeam`
    kSwitch = 3,     // six with one on the wrong team: `candidate` to `botTeam`
    kKick = 4,       // more than six: `candidate`
    kStable = 5,     // six, all on `botTeam`
};

struct EnsureDecision {
    EnsureAction action = EnsureAction::kNone;
    std::uint8_t botTeam = kBotPoolTeamCt;  // the bot team from this pass on
    std::size_t candidate = 0;              // index into the input's bots (switch, kick)
    std::int64_t delayMs = 0;               // kRateLimit: the time left, whole ms rounded down
};

// The pass's decision: the bot team opposite the human team (kept without one), then the rate
// limit, then too few, exactly six (with or without a wrong-team bot), too many (the last
// wrong-team bot, else the last bot).
EnsureDecision PlanEnsurePass(const EnsurePassInput& input) noexcept;

// The bot quota for `humansOnTeams` humans on T or CT: six more, at most 64.
std::uint64_t BotQuotaTarget(std::uint64_t humansOnTeams) noexcept;

// Whether the quota already stands at `target` in fill mode: the mode "fill" in any ASCII case
// and the quota text the target in decimal, character for character.
bool BotQuotaInSync(std::string_view mode, std::string_view quota, std::uint64_t target);

// `percent` clamped into 0..100.
std::int32_t ClampBotPoolProgress(std::int64_t percent) noexcept;

// "removed=<n> failures=<n>", then " lastError=<text>" when `lastError` is not empty.
std::string FormatObjectiveSweepDetail(std::uint64_t removed, std::uint64_t failures,
                                       std::string_view lastError);

// The status reply: "DevBotPool: humans=H bots=B aliveBots=A deadBots=D hiddenBots=P desired=6
// quotaMode=M quota=Q".
std::string FormatDevbotStatusLine(std::uint64_t humans, std::uint64_t bots,
                                   std::uint64_t aliveBots, std::uint64_t deadBots,
                                   std::uint64_t hiddenBots, std::string_view quotaMode,
                                   std::string_view quota);

// Where a hidden bot stands, on every map, and the angles an entry keeps when the bot's own
// cannot be read.
inline constexpr std::array<float, 3> kBotPoolHidePosition = {1441.03113F, -108.581177F, -32.0F};
inline constexpr std::array<float, 3> kBotPoolHideAngles = {2.33749390F, 89.7461395F, 0.0F};

}  // namespace vorelix::dev
