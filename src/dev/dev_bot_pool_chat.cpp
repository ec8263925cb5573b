// DevBotPoolModule: the ".devbot" chat command. The line's words, sub-command and count are the
// kit's (dev/kit/devbot_command.h); this file resolves the issuer, keeps the pool's bot actions
// (hide, restore, respawn) to the training player, runs them over the PlayerService and answers
// in the issuer's chat. Random picks draw from the module's MT19937.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dev/dev_bot_pool_module.h"
#include "dev/kit/bot_pool_plan.h"
#include "dev/kit/devbot_command.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "players/player_view.h"
#include "runtime/assign_error.h"
#include "training/drills/seeded_draws.h"
#include "training/session/training_module.h"

namespace vorelix::dev {
namespace {

constexpr std::string_view kDevbotChatServiceMissingText =
    "DevBotPool: PlayerService is unavailable.";
constexpr std::string_view kDevbotChatIdentityMissingText =
    "DevBotPool: player identity is unavailable.";
constexpr std::string_view kDevbotChatIncompleteIdentityText =
    "Player lookup requires a complete current PlayerIdentity.";
constexpr std::string_view kDevbotChatStaleIdentityText =
    "PlayerObject lookup rejected a stale or replaced player.";
constexpr std::string_view kDevbotChatFailedText = "DevBotPool command failed unexpectedly.";
constexpr std::string_view kDevbotChatUsageText =
    "DevBotPool: .devbot add [count] | sub [count] | respawn [count] | respawnall | status";
constexpr std::string_view kDevbotChatTooManyCountsText =
    "DevBotPool command accepts at most one count argument.";
constexpr std::string_view kDevbotChatBadCountText = "DevBotPool count must be a positive integer.";
// Doubles as a signal: HandleSubCommand compares the error of SelectRandomBots with this text to
// tell having run out of bots from a real failure, so both must keep using this constant.
constexpr std::string_view kDevbotChatNoAliveBotText = "No alive Bot is available.";
constexpr std::string_view kDevbotChatNoHiddenBotText =
    "No hidden dead Bot is available; use .devbot sub first.";
constexpr std::string_view kDevbotChatNoDeadBotText = "No normally dead Bot is available.";
constexpr std::string_view kDevbotChatNoneRespawnedText =
    "No normally dead Bot could be respawned.";

constexpr std::string_view kDevbotChatWarning = "warning";
constexpr std::string_view kDevbotChatFailed = "failed";
constexpr std::string_view kDevbotChatPartial = "partial";

// A successful sub, add or respawn command schedules two ensure passes, one after each of these
// delays.
constexpr std::int64_t kDevbotChatPassDelayMs = 100;
constexpr std::int64_t kDevbotChatSettleDelayMs = 250;

// The velocity given with each teleport and set again afterwards, so that a moved or respawned bot
// keeps no speed from before.
constexpr players::PlayerVector kDevbotChatStill = {0.0F, 0.0F, 0.0F};

// The module's 32-bit MT19937 as the whole 64-bit words training::UniformIndex draws from: two
// outputs, the first one high.
class DevbotChatWideDraw {
  public:
    using result_type = std::uint64_t;

    // Holds the engine by reference, so that each draw advances the module's own generator; a copy
    // would repeat the same picks.
    explicit DevbotChatWideDraw(std::mt19937& engine) noexcept : engine_(engine) {}

    static constexpr result_type min() noexcept { return 0; }
    static constexpr result_type max() noexcept { return std::numeric_limits<result_type>::max(); }
    result_type operator()() {
        // Two statements fix the order of the two engine calls, which a single expression would
        // leave unspecified. Outputs 1 and then 2 give 0x0000000100000002.
        const auto high = static_cast<std::uint64_t>(engine_());
        const auto low = static_cast<std::uint64_t>(engine_());
        return (high << 32) | low;
    }

  private:
    std::mt19937& engine_;
};

// A uniform index below `bound` (not 0).
std::size_t DevbotChatPickIndex(std::mt19937& engine, std::size_t bound) {
    // Callers keep the bound above 0: they return early on an empty candidate list, and the
    // shuffle passes i + 1 with i at least 1.
    DevbotChatWideDraw draw(engine);
    return static_cast<std::size_t>(training::UniformIndex(draw, bound));
}

// The count of a line: 1 without a third word, refused with a fourth, else the third word.
bool ParseDevbotChatCount(const DevbotTokens& tokens, std::uint64_t& count, std::string& error) {
    // The command word and the sub-command are counted as well: ".devbot sub 3" has three tokens,
    // with the count in tokens[2].
    if (tokens.count < 3) {
        count = 1;
        return true;
    }
    // Tested before the number is parsed, so a line with two bad counts is answered with the
    // complaint about their number.
    if (tokens.count >= 4) {
        error = kDevbotChatTooManyCountsText;
        return false;
    }
    const std::optional<std::uint64_t> parsed = ParseDevbotCount(tokens.tokens[2]);
    if (!parsed.has_value()) {
        error = kDevbotChatBadCountText;
        return false;
    }
    count = *parsed;
    return true;
}

// The issuer of a line: a complete identity whose slot holds a registered player with that very
// session. On failure `error` holds the lookup's sentence (possibly none).
std::optional<players::PlayerRef> ResolveDevbotChatIssuer(players::PlayerService& service,
                                                          const players::PlayerIdentity& speaker,
                                                          std::string& error) {
    // Comes before the lookup, so that the slot of an incomplete identity is not used at all.
    if (!speaker.IsComplete()) {
        error = kDevbotChatIncompleteIdentityText;
        return std::nullopt;
    }
    std::optional<players::PlayerRef> issuer = service.LookupPlayerBySlot(speaker.slot, error);
    if (!issuer.has_value()) {
        return std::nullopt;
    }
    // Slots are reused: another player may sit in this one by now, and only the session id tells
    // the two apart.
    if (issuer->sessionId != speaker.sessionId) {
        error = kDevbotChatStaleIdentityText;
        return std::nullopt;
    }
    return issuer;
}

// A bot whose controller, pawn and connection pass the service's validity test.
bool IsValidDevbotChatBot(players::PlayerService& service, const players::PlayerRef& player) {
    if (!service.IsBot(player)) {
        return false;
    }
    std::string ignored;
    void* pawn = nullptr;
    bool valid = false;
    // The call's result says whether the check could be made, `valid` what it found; both must be
    // true.
    return service.CheckPlayerValidity(players::IdentityOf(player), pawn, valid, ignored) && valid;
}

// The controller's PlayerPawn handle names a live entity.
bool DevbotChatPlayerPawnResolves(players::PlayerService& service,
                                  const players::PlayerRef& player) {
    std::string ignored;
    std::int32_t controller_handle = -1;
    void* controller = nullptr;
    // Two steps: the identity gives the controller entity, and the handle field on that controller
    // then has to lead to a pawn. A failure of either counts as no pawn, and its error text is
    // dropped.
    if (!service.ResolveController(players::IdentityOf(player), controller_handle, controller,
                                   ignored)) {
        return false;
    }
    std::int32_t pawn_handle = -1;
    void* pawn = nullptr;
    return service.ResolveEntityHandleField(controller, players::player_field::kPlayerPawn,
                                            "PlayerPawn", pawn_handle, pawn, ignored) &&
           pawn_handle != -1;
}

// The alive state as the service reads it; none when it cannot.
std::optional<bool> DevbotChatAliveState(players::PlayerService& service,
                                         const players::PlayerRef& player) {
    std::string ignored;
    bool alive = false;
    if (!service.IsAlive(player, alive, ignored)) {
        return std::nullopt;
    }
    return alive;
}

// A valid bot, its pawn resolved in the pawn mode, that the service reads as dead; whether it
// is hidden is the caller's question.
bool IsDeadDevbotChatBot(players::PlayerService& service, const players::PlayerRef& player) {
    if (!IsValidDevbotChatBot(service, player)) {
        return false;
    }
    std::string ignored;
    players::PlayerEntities entities;
    // A handle of -1 names no entity, so it is refused even when the call itself succeeds.
    if (!service.ResolvePlayerEntities(players::IdentityOf(player),
                                       players::PlayerEntityMode::kPawn, entities, ignored) ||
        entities.pawnHandle == -1) {
        return false;
    }
    return DevbotChatAliveState(service, player) == std::optional<bool>(false);
}

// What one respawn command did to its bots.
struct DevbotChatRespawnTally {
    std::uint64_t respawned = 0;
    std::uint64_t failed = 0;
    std::string firstError;

    void Count(bool done, const std::string& error) {
        if (done) {
            ++respawned;
            return;
        }
        ++failed;
        // Only the first text that is not empty is kept; later failures just raise the count.
        if (firstError.empty() && !error.empty()) {
            firstError = error;
        }
    }

    // `lead` names the first figure ("requested=N respawned=" or "restored="), then the
    // failures and the first failure's text when there is one.
    std::string Summary(std::string lead) const {
        // With the lead "requested=3 respawned=", two successes and one failure with the text "x",
        // the result is "requested=3 respawned=2 failed=1 firstError=x". `lead` is a copy, so the
        // caller's string is unchanged.
        lead += std::to_string(respawned);
        lead += " failed=";
        lead += std::to_string(failed);
        if (!firstError.empty()) {
            lead += " firstError=";
            lead += firstError;
        }
        return lead;
    }
};

}  // namespace

// Passes on lines that are not the command, or that arrive while the module is not running; from
// there on each path consumes the line, failures included. The checks go from service to issuer to
// sub-command. Usage and status are open to any human issuer, while the commands that change bots
// come after the training player test.
commands::ChatDecision DevBotPoolModule::HandleDevbotCommand(
    const commands::ChatMessage& message) noexcept {
    const DevbotTokens tokens = SplitDevbotCommand(message.text);
    if (tokens.count == 0 || !IsDevbotCommand(tokens) || !running_) {
        return commands::ChatDecision::Pass;
    }
    // Checked only for lines the pool will handle, and before any shared state beyond running_ is
    // touched.
    gameThread_.Check("DevBotPool");
    const std::int32_t slot = message.speaker.slot;
    players::PlayerService* const service = services_.players;
    if (service == nullptr) {
        SendPlayerMessage(slot, kDevbotChatServiceMissingText);
        return commands::ChatDecision::Consume;
    }
    try {
        std::string error;
        const std::optional<players::PlayerRef> issuer =
            ResolveDevbotChatIssuer(*service, message.speaker, error);
        if (!issuer.has_value()) {
            // The lookup may fail without giving a sentence; the general text then keeps the
            // answer from being empty.
            SendPlayerMessage(slot,
                              error.empty() ? std::string(kDevbotChatIdentityMissingText) : error);
            return commands::ChatDecision::Consume;
        }
        // Bots say nothing the pool answers.
        if (service->IsBot(*issuer)) {
            return commands::ChatDecision::Consume;
        }

        const DevbotSubCommand sub = ClassifyDevbotSubCommand(tokens);
        if (sub == DevbotSubCommand::kUsage) {
            SendUsage(slot);
            return commands::ChatDecision::Consume;
        }
        if (sub == DevbotSubCommand::kStatus) {
            ReportStatus(slot);
            return commands::ChatDecision::Consume;
        }
        // Hiding, restoring and respawning are the training player's: the first human.
        std::string ignored;
        const std::optional<players::PlayerRef> trainee = service->FindFirstHuman(ignored);
        // Compares the whole PlayerRef, not just the slot. With no human found, nobody passes.
        if (!trainee.has_value() || !(*trainee == *issuer)) {
            SendPlayerMessage(slot, training::kOnlyTrainingPlayerText);
            return commands::ChatDecision::Consume;
        }
        std::string summary;
        // Takes no count, so it is handled before the count is parsed.
        if (sub == DevbotSubCommand::kRespawnAll) {
            const bool done = HandleRespawnAllCommand(summary, error);
            SendPlayerMessage(slot, done ? "DevBotPool: respawnall requested; " + summary
                                         : "DevBotPool respawnall failed: " + error);
            return commands::ChatDecision::Consume;
        }
        std::uint64_t count = 0;
        // On failure `error` already holds the full sentence for the player, so it is sent without
        // a prefix.
        if (!ParseDevbotChatCount(tokens, count, error)) {
            SendPlayerMessage(slot, error);
            return commands::ChatDecision::Consume;
        }
        switch (sub) {
            case DevbotSubCommand::kSub:
            case DevbotSubCommand::kState: {
                // Both sub-commands hide bots and get the same answer; the reason differs only to
                // tell them apart in the action log.
                const std::string_view reason =
                    sub == DevbotSubCommand::kSub ? "sub" : "state-alias-sub";
                const bool done = HandleSubCommand(count, reason, summary, error);
                SendPlayerMessage(
                    slot, done ? "DevBotPool: sub " + summary : "DevBotPool sub failed: " + error);
                break;
            }
            case DevbotSubCommand::kAdd: {
                const bool done = HandleAddCommand(count, summary, error);
                SendPlayerMessage(
                    slot, done ? "DevBotPool: add " + summary : "DevBotPool add failed: " + error);
                break;
            }
            case DevbotSubCommand::kRespawn: {
                const bool done = HandleRespawnCommand(count, summary, error);
                SendPlayerMessage(slot, done ? "DevBotPool: respawn " + summary
                                             : "DevBotPool respawn failed: " + error);
                break;
            }
            // These have returned above, so nothing is left to do for them here.
            case DevbotSubCommand::kUsage:
            case DevbotSubCommand::kStatus:
            case DevbotSubCommand::kRespawnAll:
                break;
        }
    } catch (...) {
        // The method is noexcept, so an exception that got past this point would end the process.
        // Nothing is rolled back: bots already hidden or restored stay that way.
        SendPlayerMessage(slot, kDevbotChatFailedText);
    }
    return commands::ChatDecision::Consume;
}

void DevBotPoolModule::SendUsage(std::int32_t slot) noexcept {
    SendPlayerMessage(slot, kDevbotChatUsageText);
}

// Counts the listed players, answers with one line and then runs an ensure pass.
void DevBotPoolModule::ReportStatus(std::int32_t slot) noexcept {
    players::PlayerService* const service = services_.players;
    if (service == nullptr) {
        SendPlayerMessage(slot, kDevbotChatServiceMissingText);
        return;
    }
    try {
        std::vector<players::PlayerRef> listed;
        std::string error;
        if (!service->ListPlayers(listed, error)) {
            SendPlayerMessage(slot, "DevBotPool status failed: " + error);
            return;
        }
        std::uint64_t humans = 0;
        std::uint64_t bots = 0;
        std::uint64_t alive_bots = 0;
        for (const players::PlayerRef& player : listed) {
            // Whatever is not a bot counts as human, so the two figures add up to the length of
            // the list.
            if (!service->IsBot(player)) {
                ++humans;
                continue;
            }
            ++bots;
            // Only a bot that reads as alive is counted here. The dead figure is bots minus
            // alive_bots, so it also takes in bots whose state cannot be read: of 5 bots with 3
            // read as alive, 2 are reported dead.
            if (DevbotChatAliveState(*service, player) == std::optional<bool>(true)) {
                ++alive_bots;
            }
        }
        const std::string mode = ReadConVarText("bot_quota_mode");
        const std::string quota = ReadConVarText("bot_quota");
        // The hidden figure is the number of entries held in hidden_, not a count over the players
        // just listed.
        SendPlayerMessage(slot, FormatDevbotStatusLine(humans, bots, alive_bots, bots - alive_bots,
                                                       hidden_.size(), mode, quota));
    } catch (...) {
        SendPlayerMessage(slot, kDevbotChatFailedText);
        return;
    }
    // Runs after the answer is sent, so the figures show the state before this pass. Both failure
    // paths above return without it.
    RunEnsurePass("chat-status");
}

// Returns a single bot, despite the plural name, drawn evenly from all that qualify. An empty
// result comes with kDevbotChatNoAliveBotText when no bot qualifies, and with another text when
// the service is missing or cannot list the players.
std::optional<players::PlayerRef> DevBotPoolModule::SelectRandomBots(
    const std::vector<players::PlayerRef>& excluded, std::string& error) {
    players::PlayerService* const service = services_.players;
    if (service == nullptr) {
        error = "DevBotPool random Bot selection requires PlayerService.";
        return std::nullopt;
    }
    std::vector<players::PlayerRef> listed;
    if (!service->ListPlayers(listed, error)) {
        return std::nullopt;
    }
    std::vector<players::PlayerRef> candidates;
    for (const players::PlayerRef& player : listed) {
        // The alive state must be known and true; a bot that cannot be read is left out rather
        // than hidden on a guess.
        if (IsValidDevbotChatBot(*service, player) &&
            DevbotChatPlayerPawnResolves(*service, player) &&
            DevbotChatAliveState(*service, player) == std::optional<bool>(true) &&
            std::find(excluded.begin(), excluded.end(), player) == excluded.end()) {
            candidates.push_back(player);
        }
    }
    if (candidates.empty()) {
        error = kDevbotChatNoAliveBotText;
        return std::nullopt;
    }
    return candidates[DevbotChatPickIndex(random_, candidates.size())];
}

// Moves a bot to the hide point, forces it dead and records where it stood for HandleAddCommand.
// Failing to read the angles or clear the velocities is only logged. Failing to read the position,
// teleport or force the dead state fails the call and leaves no new entry.
bool DevBotPoolModule::HideBot(const players::PlayerRef& bot, std::string_view reason,
                               std::string& error) {
    players::PlayerService* const service = services_.players;
    if (service == nullptr) {
        error = "DevBotPool hide command requires PlayerService.";
        return false;
    }
    const players::PlayerIdentity identity = players::IdentityOf(bot);
    std::string warning;
    players::PlayerVector angles{};
    if (!service->GetViewAngles(bot, angles, warning)) {
        LogAction("devbotpool-hide-angle-read", reason, kDevbotChatWarning, warning);
        // The angles have a usable substitute, so the bot can still be hidden; it will face this
        // way when restored. A position has none, which is why the next read must succeed.
        angles = kBotPoolHideAngles;
    }
    players::PlayerVector position{};
    // Must be read before the teleport, which overwrites the only record of where the bot stood.
    if (!service->GetPosition(bot, position, error)) {
        return false;
    }
    // Room for the entry before the bot moves, so that recording it cannot fail afterwards.
    hidden_.reserve(hidden_.size() + 1);
    if (!service->Teleport(identity, kBotPoolHidePosition, kBotPoolHideAngles, kDevbotChatStill,
                           error)) {
        return false;
    }
    if (!service->SetVelocity(identity, kDevbotChatStill, warning)) {
        LogAction("devbotpool-hide-velocity", reason, kDevbotChatWarning, warning);
    }
    if (!service->ClearBaseVelocity(identity, warning)) {
        LogAction("devbotpool-hide-base-velocity", reason, kDevbotChatWarning, warning);
    }
    if (!service->ForceDeadState(identity, error)) {
        // No bot stays alive at the hide point without an entry: back where it stood.
        std::string ignored;
        static_cast<void>(service->Teleport(identity, position, angles, kDevbotChatStill, ignored));
        return false;
    }
    // Built only after the dead state was accepted, so that an entry stands for a bot that was
    // both moved and killed.
    const HiddenBotEntry entry{bot.slot, -1, bot.sessionId, position, angles};
    if (const std::optional<std::size_t> index = FindPoolEntry(bot)) {
        // One entry for each bot: HandleAddCommand erases a single entry, so a duplicate would
        // keep a restored bot listed as hidden.
        hidden_[*index] = entry;
    } else {
        hidden_.push_back(entry);
    }
    return true;
}

// Hides up to `count` random bots, one at a time. Running out early is a success as long as one
// was hidden: with a count of 5 and three bots alive, the fourth selection finds none and the
// summary reads "requested=5 hidden=3". Any other error ends the command as failed, though bots
// hidden before it keep their entries and can be brought back with add.
bool DevBotPoolModule::HandleSubCommand(std::uint64_t count, std::string_view reason,
                                        std::string& summary, std::string& error) {
    const auto fail = [&] {
        LogAction("devbotpool-hide-command", reason, kDevbotChatFailed, error);
        return false;
    };
    std::vector<players::PlayerRef> picked;
    std::uint64_t hidden = 0;
    while (hidden < count) {
        const std::optional<players::PlayerRef> bot = SelectRandomBots(picked, error);
        if (!bot.has_value()) {
            if (error == kDevbotChatNoAliveBotText) {
                // Running out is not an error here, so the text is cleared and does not go out
                // along with a success.
                error.clear();
                break;
            }
            return fail();
        }
        // Noted before hiding, so that later rounds skip this bot even if the service still reads
        // it as alive.
        picked.push_back(*bot);
        if (!HideBot(*bot, reason, error)) {
            return fail();
        }
        ++hidden;
    }
    // Reached when the very first selection found no bot; the text cleared in the loop is set
    // again for the answer and the log.
    if (hidden == 0) {
        error = kDevbotChatNoAliveBotText;
        return fail();
    }
    summary = "requested=" + std::to_string(count) + " hidden=" + std::to_string(hidden);
    ScheduleEnsure(kDevbotChatPassDelayMs, "after-chat-hide");
    ScheduleEnsure(kDevbotChatSettleDelayMs, "after-chat-hide-settle");
    return true;
}

// Brings back up to `count` hidden bots, each to its recorded place. Fewer is still a success:
// with a count of 4 and two bots left to restore, the summary reads "requested=4 restored=2".
// Entries whose bot is no longer listed are passed over and stay in hidden_.
bool DevBotPoolModule::HandleAddCommand(std::uint64_t count, std::string& summary,
                                        std::string& error) {
    players::PlayerService* const service = services_.players;
    if (service == nullptr) {
        error = "DevBotPool add command requires PlayerService.";
        return false;
    }
    const auto fail = [&](std::string_view action) {
        LogAction(action, "add", kDevbotChatFailed, error);
        return false;
    };
    std::uint64_t restored = 0;
    std::vector<players::PlayerRef> listed;
    // Each round lists afresh: the hidden bots that are still there, with their entries.
    std::vector<std::pair<players::PlayerRef, std::size_t>> candidates;
    while (restored < count) {
        if (!service->ListPlayers(listed, error)) {
            return fail("devbotpool-add-command");
        }
        candidates.clear();
        for (const players::PlayerRef& player : listed) {
            std::string ignored;
            // The slot is looked up again, and its session must match the listed one; otherwise
            // the slot has changed hands since the list was made.
            const std::optional<players::PlayerRef> current =
                service->LookupPlayerBySlot(player.slot, ignored);
            if (!IsValidDevbotChatBot(*service, player) || !current.has_value() ||
                current->sessionId != player.sessionId ||
                !DevbotChatPlayerPawnResolves(*service, player)) {
                continue;
            }
            if (const std::optional<std::size_t> index = FindPoolEntry(player)) {
                // The index points into hidden_ and holds only until the erase at the end of this
                // round, which is why the candidates are rebuilt each time.
                candidates.emplace_back(player, *index);
            }
        }
        if (candidates.empty()) {
            break;
        }
        const auto [bot, index] = candidates[DevbotChatPickIndex(random_, candidates.size())];
        const players::PlayerIdentity identity = players::IdentityOf(bot);
        // The entry is still in hidden_ during this call and the teleport, so a failure of either
        // leaves the recorded place available to a later add.
        if (!service->ForceAliveState(identity, error)) {
            return fail("devbotpool-add-command");
        }
        // A copy, so that the values used below do not depend on hidden_ staying unchanged during
        // the service calls.
        const HiddenBotEntry entry = hidden_[index];
        if (!service->Teleport(identity, entry.position, entry.viewAngles, kDevbotChatStill,
                               error)) {
            return fail("devbotpool-restore-hidden-bot");
        }
        std::string warning;
        if (!service->SetVelocity(identity, kDevbotChatStill, warning)) {
            LogAction("devbotpool-restore-velocity", "add", kDevbotChatWarning, warning);
        }
        if (!service->ClearBaseVelocity(identity, warning)) {
            LogAction("devbotpool-restore-base-velocity", "add", kDevbotChatWarning, warning);
        }
        // Erased only once the bot is alive and back in place. Later entries move down by one:
        // after erasing index 1, the entry at 3 is found at 2.
        hidden_.erase(hidden_.begin() + static_cast<std::ptrdiff_t>(index));
        ++restored;
    }
    if (restored == 0) {
        error = kDevbotChatNoHiddenBotText;
        return fail("devbotpool-add-command");
    }
    summary = "requested=" + std::to_string(count) + " restored=" + std::to_string(restored);
    ScheduleEnsure(kDevbotChatPassDelayMs, "after-chat-add");
    ScheduleEnsure(kDevbotChatSettleDelayMs, "after-chat-add-settle");
    return true;
}

// Respawns one bot that died in the normal way. It logs a failed respawn itself, while the
// refusals before it only set `error` for the caller's tally.
bool DevBotPoolModule::RespawnBot(const players::PlayerRef& bot, std::string_view reason,
                                  std::string& error) {
    players::PlayerService* const service = services_.players;
    if (service == nullptr) {
        error = "DevBotPool respawn command requires PlayerService.";
        return false;
    }
    // A hidden bot also reads as dead. Respawning it here would leave its entry in hidden_, so it
    // is sent to the add command, which restores its place and removes the entry.
    if (FindPoolEntry(bot).has_value()) {
        error = "Hidden pseudo-dead Bot must be restored with .devbot add.";
        return false;
    }
    // Tested again although the candidates were filtered: the list was made before the earlier
    // bots of the same run were respawned, and states may have changed since.
    if (!IsDeadDevbotChatBot(*service, bot)) {
        error = "Respawn requires a normally dead Bot.";
        return false;
    }
    if (!service->Respawn(bot, error)) {
        LogAction("devbotpool-normal-respawn-command", reason, kDevbotChatFailed, error);
        return false;
    }
    const players::PlayerIdentity identity = players::IdentityOf(bot);
    std::string warning;
    // The bot is back at this point, so trouble with its velocities is logged and does not turn
    // the respawn into a failure.
    if (!service->SetVelocity(identity, kDevbotChatStill, warning)) {
        LogAction("devbotpool-normal-respawn-velocity", reason, kDevbotChatWarning, warning);
    }
    if (!service->ClearBaseVelocity(identity, warning)) {
        LogAction("devbotpool-normal-respawn-base-velocity", reason, kDevbotChatWarning, warning);
    }
    return true;
}

// A given count makes the shared run pick that many bots at random. With a count of 10 and four
// dead bots that all come back, the summary is "requested=10 respawned=4 failed=0".
bool DevBotPoolModule::HandleRespawnCommand(std::uint64_t count, std::string& summary,
                                            std::string& error) {
    return RespawnNormallyDeadBots(
        DevbotRespawnRun{
            .unavailableText = "DevBotPool respawn command requires PlayerService.",
            .action = "devbotpool-normal-respawn-command",
            .reason = "respawn",
            .count = count,
            .summaryHead = "requested=" + std::to_string(count) + " respawned=",
            .pass = "after-chat-normal-respawn",
            .settlePass = "after-chat-normal-respawn-settle",
        },
        summary, error);
}

// Without a count the shared run takes every candidate in list order and draws nothing from the
// generator.
bool DevBotPoolModule::HandleRespawnAllCommand(std::string& summary, std::string& error) {
    return RespawnNormallyDeadBots(
        DevbotRespawnRun{
            .unavailableText = "DevBotPool respawnall command requires PlayerService.",
            .action = "devbotpool-normal-respawnall-command",
            .reason = "respawnall",
            .count = std::nullopt,
            .summaryHead = "restored=",
            .pass = "after-chat-normal-respawnall",
            .settlePass = "after-chat-normal-respawnall-settle",
        },
        summary, error);
}

// The common body of respawn and respawnall: lists the players, keeps the normally dead bots,
// respawns the chosen ones and sums up. One success is enough for the command to succeed; it fails
// when nobody is dead or nobody could be respawned.
bool DevBotPoolModule::RespawnNormallyDeadBots(const DevbotRespawnRun& run, std::string& summary,
                                               std::string& error) {
    players::PlayerService* const service = services_.players;
    if (service == nullptr) {
        error = run.unavailableText;
        return false;
    }
    const auto log = [&](std::string_view result, std::string_view detail) {
        LogAction(run.action, run.reason, result, detail);
    };
    std::vector<players::PlayerRef> listed;
    if (!service->ListPlayers(listed, error)) {
        log(kDevbotChatFailed, error);
        return false;
    }
    std::vector<players::PlayerRef> candidates;
    for (const players::PlayerRef& player : listed) {
        // Hidden bots pass the dead test as well, so they are taken out here; otherwise RespawnBot
        // would refuse them and they would show up as failures.
        if (IsDeadDevbotChatBot(*service, player) && !FindPoolEntry(player).has_value()) {
            candidates.push_back(player);
        }
    }
    if (candidates.empty()) {
        error = kDevbotChatNoDeadBotText;
        log(kDevbotChatFailed, error);
        return false;
    }
    std::size_t picked = candidates.size();
    if (run.count.has_value()) {
        // Some of them, drawn by a Fisher-Yates shuffle over the module's generator.
        for (std::size_t i = candidates.size() - 1; i > 0; --i) {
            using std::swap;
            swap(candidates[i], candidates[DevbotChatPickIndex(random_, i + 1)]);
        }
        // The smaller value is taken in 64 bits and narrowed afterwards, so a huge count is not
        // cut down to a wrong number where size_t is smaller.
        picked = static_cast<std::size_t>(
            std::min<std::uint64_t>(*run.count, static_cast<std::uint64_t>(candidates.size())));
    }
    DevbotChatRespawnTally tally;
    for (std::size_t i = 0; i < picked; ++i) {
        std::string bot_error;
        // Count takes the text by const reference, so it reads bot_error after RespawnBot has
        // filled it, whichever argument is evaluated first. Passed by value, it could be copied
        // while still empty.
        tally.Count(RespawnBot(candidates[i], run.reason, bot_error), bot_error);
    }
    if (tally.respawned == 0) {
        // The player gets the reason of the first failure, or the general sentence when none of
        // the failures gave a text.
        error =
            tally.firstError.empty() ? std::string(kDevbotChatNoneRespawnedText) : tally.firstError;
        log(kDevbotChatFailed, error);
        return false;
    }
    summary = tally.Summary(run.summaryHead);
    if (tally.failed != 0) {
        // A mixed result is still answered as a success, so the failures are logged here with the
        // full tally.
        log(kDevbotChatPartial, summary);
    }
    ScheduleEnsure(kDevbotChatPassDelayMs, run.pass);
    ScheduleEnsure(kDevbotChatSettleDelayMs, run.settlePass);
    return true;
}

}  // namespace vorelix::dev
