// SprayControlModule: what the module reports (the preparation trace, the developer bot line,
// console events, setup failures, the published state and progress) and the two engine-facing
// operations of every session (the Bot AI tree and the bots' shooting gate).

#include "spray/spray_control_module.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "spray/spray_preparation_trace.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_environment_service.h"
#include "training/session/training_event_publisher.h"
#include "ui/chat_color_tags.h"
#include "ui/hud_service.h"

namespace vorelix::spray {
namespace {

// The index is the difficulty level, so the order of the entries matters: level 0 loads the easy
// tree and level 3 the expert one. A new entry widens the range BotAiTree accepts, but
// ApplyBotAiDifficultyChange clamps to its own 0 to 3 bounds and has to be changed with it.
constexpr std::array<std::string_view, 4> kSprayBotAiTrees = {
    "scripts/ai/_v/20/spray_control/trees/spray_control_hold_attack_easy.kv3",
    "scripts/ai/_v/20/spray_control/trees/spray_control_hold_attack_normal.kv3",
    "scripts/ai/_v/20/spray_control/trees/spray_control_hold_attack_hard.kv3",
    "scripts/ai/_v/20/spray_control/trees/spray_control_hold_attack_expert.kv3",
};
constexpr std::string_view kSprayProfileReason = "spray-bot-ai-profile";
constexpr std::string_view kSprayTraceModule = "spray";

// A player or bot of a trace line: its slot, its engine user id (-1 without a player service)
// and whether it is alive (none without a player service or when the life state is unreadable).
SprayPreparationTraceActor SprayTraceActorOf(players::PlayerService* players,
                                             const players::PlayerRef& player) noexcept {
    SprayPreparationTraceActor actor;
    actor.slot = player.slot;
    if (players == nullptr) {
        return actor;
    }
    actor.userId = players->GetUserId(player);
    bool alive = false;
    std::string ignored;
    if (players->IsAlive(player, alive, ignored)) {
        actor.alive = alive;
    }
    return actor;
}

// An event without a message is printed only when its code holds one of these words.
constexpr std::array<std::string_view, 4> kSprayLoggedEventWords = {"failed", "degraded", "timeout",
                                                                    "unavailable"};

}  // namespace

// Both ends are checked while the level is still signed, because a negative level cast to size_t
// would become a huge index. An empty view means "no such level": 3 gives the expert tree, 4 and
// -1 give nothing, and ApplyBotAiProfile turns that into its range error.
std::string_view SprayControlModule::BotAiTree(std::int64_t level) noexcept {
    if (level < 0 || level >= static_cast<std::int64_t>(kSprayBotAiTrees.size())) {
        return {};
    }
    return kSprayBotAiTrees[static_cast<std::size_t>(level)];
}

// The caller measures the step and passes the finished duration; ApplyLoadoutSelection, for
// example, subtracts two steady clock readings. A null player or bot leaves that part of the
// source as it was constructed.
void SprayControlModule::TracePreparationStep(std::string_view operation, std::string_view stage,
                                              std::string_view step, std::int64_t duration_ns,
                                              std::string_view result, std::string_view reason,
                                              std::optional<std::string_view> scenario_id,
                                              const players::PlayerRef* player,
                                              const players::PlayerRef* bot) noexcept {
    // Nothing is asked of the player service or built for a line that would not print.
    training::TrainingDeveloperDiagnostics* const diagnostics = bindings_.diagnostics;
    if (diagnostics == nullptr || !diagnostics->IsSlow(duration_ns)) {
        return;
    }
    SprayPreparationTraceSource source;
    source.stage = stage;
    source.step = step;
    source.result = result;
    source.reason = reason;
    // The flow state and the counters below are read when the step is reported, not when it began,
    // so a step that changed them shows the values it left behind.
    source.flow = SprayFlowStateName(flowState_);
    // The caller's scenario may be absent or differ from the session's current one, so the two ids
    // are passed on separately.
    source.scenarioId = scenario_id;
    source.sessionScenarioId = status_.scenarioId;
    source.map = status_.mapName;
    source.scenarioIndex = status_.scenarioNumber;
    source.sessionGeneration = sessionGeneration_;
    if (player != nullptr) {
        source.player = SprayTraceActorOf(bindings_.players, *player);
    }
    if (bot != nullptr) {
        source.bot = SprayTraceActorOf(bindings_.players, *bot);
    }
    source.desiredBots = status_.desiredBots;
    source.preparedBots = status_.preparedBots;
    source.managedBots = status_.managedBots;
    source.readyBots = status_.readyBots;
    source.botProvisionPending = status_.botProvisionPending;
    try {
        const SprayPreparationTrace trace = BuildSprayPreparationTrace(source);
        diagnostics->ReportSlowOperation(kSprayTraceModule, operation, duration_ns, trace.Fields());
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the step goes unreported.
    }
}

// The conditions run from plain member tests to calls that ask the player service about the live
// player, and the first one that fails drops the line silently. Nothing here reports an error,
// since the session does not depend on this message.
void SprayControlModule::SendDeveloperBotLine(const content::SprayScenario& scenario,
                                              const content::SprayBotScenario& entry,
                                              std::uint64_t order_index) noexcept {
    // Only a developer playing as the bound human training player of this connection sees it.
    players::PlayerService* const players = bindings_.players;
    // The slot must be in range before it is used for the session lookup below, and a session id
    // of 0 counts as no bound connection.
    if (bindings_.diagnostics == nullptr || !bindings_.diagnostics->enabled || players == nullptr ||
        !trainingPlayer_.has_value() || !players::IsPlayerSlot(trainingPlayer_->slot) ||
        trainingPlayer_->sessionId == 0 || !players->IsReady()) {
        return;
    }
    // A copy, so the checks and the send below work with one identity even if trainingPlayer_
    // changes meanwhile.
    const players::PlayerIdentity player = *trainingPlayer_;
    const players::PlayerSession* const session = players->GetSession(player.slot);
    // A slot can be taken over by another connection, so the slot alone does not identify the
    // player. If the bound identity is slot 3 with session 7 and slot 3 now holds session 8, the
    // line is dropped.
    if (session == nullptr || !session->registered || session->sessionId != player.sessionId) {
        return;
    }
    void* pawn = nullptr;
    bool valid = false;
    std::string ignored;
    // The call must succeed and also set valid. The pawn and the error text are outputs the call
    // requires and are not used here.
    if (!players->CheckPlayerValidity(player, pawn, valid, ignored) || !valid ||
        players->IsBot(players::PlayerRef{player.slot, player.sessionId})) {
        return;
    }
    try {
        SendChatMessage(player.slot, FormatSprayDevBotLine(entry.id, scenario.name, order_index,
                                                           status_.desiredBots));
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the developer misses it.
    }
}

// An event with a message is printed whatever its code. Without one the code decides by a
// case-sensitive substring search: "bot-setup-failed" is printed because it holds "failed", while
// a code such as "restart" is dropped.
void SprayControlModule::LogEvent(std::string_view code, std::string_view message) const noexcept {
    if (message.empty() && std::ranges::none_of(kSprayLoggedEventWords, [code](std::string_view w) {
            return code.find(w) != std::string_view::npos;
        })) {
        return;
    }
    // The message may quote a player, a scene or a file name.
    try {
        const std::string_view mode = FindSprayModeById(mode_).name;
        const std::string safe_code = runtime::ConsoleSafeText(code);
        const std::string safe_message = runtime::ConsoleSafeText(message);
        // The lengths are passed explicitly because mode is a string view, which need not end in a
        // null character.
        runtime::Log::Printf("[VORELIX] Spray mode=%.*s %.*s: %.*s\n",
                             static_cast<int>(mode.size()), mode.data(),
                             static_cast<int>(safe_code.size()), safe_code.data(),
                             static_cast<int>(safe_message.size()), safe_message.data());
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the event goes unlogged.
    }
}

// The message is stored in its own field first, and lastError and the log line are then filled
// from that copy. A message that is itself a view of lastError is therefore read before lastError
// is overwritten.
void SprayControlModule::ReportPlayerSetupFailure(std::string_view message) noexcept {
    ++status_.playerSetupFailures;
    runtime::AssignErrorView(status_.lastPlayerSetupError, message);
    runtime::AssignErrorView(status_.lastError, status_.lastPlayerSetupError);
    LogEvent("player-setup-failed", status_.lastPlayerSetupError);
}

// Bots have their own counter and text, but lastError is shared with player setup and surface
// failures, so it holds whichever was recorded last.
void SprayControlModule::ReportBotSetupFailure(std::string_view message) noexcept {
    ++status_.botSetupFailures;
    runtime::AssignErrorView(status_.lastBotSetupError, message);
    runtime::AssignErrorView(status_.lastError, status_.lastBotSetupError);
    LogEvent("bot-setup-failed", status_.lastBotSetupError);
}

void SprayControlModule::PublishActiveState() noexcept {
    if (!sessionActive_ || bindings_.publisher == nullptr) {
        return;
    }
    std::string error;
    try {
        // The live values go into a separate payload that is not assigned back to
        // acceptedPayload_, which RequestMapSwitch and SwitchMode copy as the base of their
        // requests.
        training::StartTrainingPayload published = training::BuildPublishedPayload(
            acceptedPayload_, {.module = kName,
                               .map = status_.mapName,
                               .botAiDifficulty = botAiLevel_,
                               .scenarioId = status_.scenarioId,
                               .scenarioName = status_.scenarioName,
                               .scenarioIndex = status_.scenarioNumber,
                               .scenarioCount = status_.scenarioCount,
                               .flowState = SprayFlowStateName(flowState_),
                               .playerName = status_.playerName});
        // The scenarios left in the order's current round: all of them before the first is
        // handed out.
        const std::uint64_t order_count = scenarioOrder_.SceneCount();
        std::uint64_t remaining = order_count;
        // The count test also keeps the modulo from dividing by zero. With 10 scenes and a current
        // position of 23, the remainder is 3 and 10 - 3 - 1 leaves 6; at position 29 it leaves 0.
        // The remainder is at most count - 1, so the unsigned subtraction cannot wrap.
        if (order_count != 0 && scenarioOrder_.HasCurrent()) {
            remaining = order_count - (scenarioOrder_.Current() % order_count) - 1;
        }
        const auto count = [](std::uint64_t value) { return static_cast<std::int64_t>(value); };
        training::TrainingBotStatus bots;
        bots.desiredCount = count(status_.desiredBots);
        bots.preparedCount = count(status_.preparedBots);
        bots.managedCount = count(status_.managedBots);
        bots.readyCount = count(status_.readyBots);
        bots.killedCount = count(status_.killedBots);
        bots.atPeekCount = count(status_.botsAtPeek);
        bots.movingCount = count(movingBots_.size());
        bots.shootGateBindings = count(status_.shootGateBindings);
        bots.shootPendingCount = count(status_.shootPending);
        bots.shootUnlockedCount = count(status_.shootUnlocked);
        // Either flag is enough to report bots as still on their way.
        bots.provisionPending = status_.botProvisionPending || botRequestPending_;
        bots.aiRefreshPending = aiRefreshPending_;
        bots.restartOnNextPlayerSpawn = restartOnNextPlayerSpawn_;
        bots.autoScenarioSelectionEnabled = automaticScenarioOrder_;
        bots.autoScenarioRemainingCount = count(remaining);
        published.botStatus = bots;
        // A refused publication is only printed, and lastError keeps its earlier text; an
        // exception takes the other path and does replace lastError.
        if (!bindings_.publisher->PublishStarted(published, error)) {
            // The sender's text may quote a name.
            const std::string safe = runtime::ConsoleSafeText(error);
            runtime::Log::Printf("[VORELIX] Spray publish active state failed: %s\n", safe.c_str());
        }
    } catch (...) {
        runtime::AssignErrorView(status_.lastError,
                                 "SprayControl active state publication failed.");
    }
}

// Unlike PublishActiveState, this does not test sessionActive_, so progress can also be sent while
// no session is active.
void SprayControlModule::PublishProgress(std::int32_t percent, std::string_view message) noexcept {
    training::PublishModuleProgress(bindings_.publisher, percent, message, status_.lastError);
}

// The level comes from botAiLevel_, so a caller that changes the difficulty must store it first,
// as ApplyBotAiDifficultyChange does. A missing service or an unsupported level is reported
// through error alone; a failed Apply is also printed.
bool SprayControlModule::ApplyBotAiProfile(std::string& error) noexcept {
    error.clear();
    if (bindings_.aiProfile == nullptr) {
        runtime::AssignErrorView(error, "SprayControl Bot AI profile service is unavailable.");
        return false;
    }
    const std::string_view tree = BotAiTree(botAiLevel_);
    if (tree.empty()) {
        runtime::AssignErrorView(error,
                                 "SprayControl Bot AI difficulty is outside the supported range.");
        return false;
    }
    if (bindings_.aiProfile->Apply(kName, tree, kSprayProfileReason, error)) {
        return true;
    }
    // Apply may fail without giving a text. The console line then says "none", while the caller
    // receives false with an empty error.
    runtime::Log::Printf(
        "[VORELIX] Spray bot AI profile failed difficulty=%lld tree=%.*s error=%s\n",
        static_cast<long long>(botAiLevel_), static_cast<int>(tree.size()), tree.data(),
        error.empty() ? "none" : error.c_str());
    return false;
}

// The setting is written on each call, without comparing it to an earlier value. Asking for
// shooting in a mode without holdFireUntilPeek still sends "bot_dont_shoot 1"; in a mode with it,
// true sends 0 and false sends 1.
void SprayControlModule::SetBotShootingGate(bool shooting, std::string_view reason) noexcept {
    if (bindings_.engine == nullptr) {
        return;
    }
    // In the modes that hold fire until the peek each bot's own fire is released there; in
    // the normal mode the bots never fire.
    const bool fire = shooting && FindSprayModeById(mode_).holdFireUntilPeek;
    std::string error;
    // A failure that leaves error empty is passed over in silence, so a line is printed only when
    // there is a text to show.
    if (training::ApplyEngineSetting(*bindings_.engine,
                                     fire ? "bot_dont_shoot 0" : "bot_dont_shoot 1", error) ||
        error.empty()) {
        return;
    }
    // The line shows the computed fire value, not the requested one, so "no" can appear although
    // the caller passed true.
    runtime::Log::Printf(
        "[VORELIX] Spray bot shooting gate failed enabled=%s reason=%.*s error=%s\n",
        fire ? "yes" : "no", static_cast<int>(reason.size()), reason.data(), error.c_str());
}

// The slot is cast to unsigned without a check, and a negative one would become a very large
// number. Callers must pass a valid slot, as SendDeveloperBotLine does after testing IsPlayerSlot.
void SprayControlModule::SendChatMessage(std::int32_t slot, std::string_view text) noexcept {
    if (bindings_.hud == nullptr || text.empty()) {
        return;
    }
    try {
        const std::string line = ui::FormatChatColorTags(text);
        std::string ignored;
        // The result is dropped on purpose: a chat line that cannot be delivered must not disturb
        // the session.
        static_cast<void>(bindings_.hud->Print(static_cast<std::uint32_t>(slot),
                                               ui::HudService::kChatChannel, line, ignored));
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the player misses it.
    }
}

}  // namespace vorelix::spray
