// SniperModule: the developer diagnostics. The step line of a timed step of the round flow and
// the path preparation, the slow-operation reports of the module (every one goes through
// ReportSlowOperation, module "sniper"), the step line of the movement freeze and its restore,
// and the developer's chat line naming the path a round is about to use. Everything waits for
// the diagnostics gate (enabled, and the duration in microseconds at least the threshold)
// before it asks the player service or builds a text, so a quiet module pays one comparison per
// step.

#include <array>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "players/player_service.h"
#include "runtime/console_safe_text.h"
#include "sniper/sniper_dev_path_line.h"
#include "sniper/sniper_module.h"
#include "sniper/sniper_round_state.h"
#include "sniper/sniper_step_trace.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kDiagnosticModule = "sniper";

// A player or bot of a step line: its slot, engine user id (-1 without a player service) and
// whether it is alive (false when the question fails or there is no player service).
SniperStepTraceActor StepActorOf(players::PlayerService* players,
                                 const players::PlayerRef& player) noexcept {
    SniperStepTraceActor actor;
    actor.slot = player.slot;
    if (players == nullptr) {
        return actor;
    }
    actor.userId = players->GetUserId(player);
    bool alive = false;
    std::string ignored;
    actor.alive = players->IsAlive(player, alive, ignored) && alive;
    return actor;
}

// Whether a step of `duration_ns` prints: diagnostics bound and on, and the step slow.
bool DiagnosticsSlow(const training::TrainingDeveloperDiagnostics* diagnostics,
                     std::int64_t duration_ns) noexcept {
    return diagnostics != nullptr && diagnostics->IsSlow(duration_ns);
}

}  // namespace

void SniperModule::ReportSlowOperation(std::string_view operation, std::int64_t duration_ns,
                                       std::span<const training::DiagnosticField> fields) noexcept {
    if (!DiagnosticsSlow(bindings_.diagnostics, duration_ns)) {
        return;
    }
    bindings_.diagnostics->ReportSlowOperation(kDiagnosticModule, operation, duration_ns, fields);
}

void SniperModule::TraceStep(std::string_view operation, std::string_view stage,
                             std::string_view step, std::int64_t duration_ns,
                             std::string_view reason, const content::SniperScenario* scenario,
                             const content::SniperPath* path, const players::PlayerRef* player,
                             const players::PlayerRef* bot, std::string_view result) noexcept {
    // 1. Nothing is asked or built for a line that would not print.
    if (!DiagnosticsSlow(bindings_.diagnostics, duration_ns)) {
        return;
    }
    // 2.
    SniperStepTraceSource source;
    source.stage = stage;
    source.step = step;
    source.result = result;
    source.reason = reason;
    source.scenario = scenario;
    source.path = path;
    source.sessionScenarioId = state_.scenarioId;
    source.sessionPathId = state_.pathId;
    if (player != nullptr) {
        source.player = StepActorOf(bindings_.players, *player);
    }
    if (bot != nullptr) {
        source.bot = StepActorOf(bindings_.players, *bot);
    }
    source.managedBotReady = state_.managedBotReady;
    source.botProvisionPending = state_.botProvisionPending;
    try {
        const SniperStepTrace trace = BuildSniperStepTrace(source);
        // 3.
        ReportSlowOperation(operation, duration_ns, trace.Fields());
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the step goes unreported.
    }
}

void SniperModule::ReportFreezeStep(std::string_view stage, const players::PlayerRef& player,
                                    std::string_view reason, std::string_view operation,
                                    std::string_view step, std::int64_t duration_ns,
                                    std::string_view result) noexcept {
    if (!DiagnosticsSlow(bindings_.diagnostics, duration_ns)) {
        return;
    }
    const std::int32_t user_id =
        bindings_.players != nullptr ? bindings_.players->GetUserId(player) : -1;
    try {
        const std::string training_path = runtime::ConsoleSafeText(state_.pathId);
        const std::string slot = std::to_string(player.slot);
        const std::string user = std::to_string(user_id);
        const std::array<training::DiagnosticField, 8> fields = {{
            {"stage", stage},
            {"step", step},
            {"result", result},
            {"reason", reason},
            {"trainingPath", training_path},
            {"flow", SniperRoundStateName(state_.roundState)},
            {"playerSlot", slot},
            {"playerUserId", user},
        }};
        ReportSlowOperation(operation, duration_ns, fields);
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the step goes unreported.
    }
}

void SniperModule::ReportRoundFreezeRestoreStep(const players::PlayerIdentity& player,
                                                std::string_view reason, std::string_view operation,
                                                std::string_view step, std::int64_t duration_ns,
                                                std::string_view result) noexcept {
    ReportFreezeStep("round-freeze-restore", players::PlayerRef{player.slot, player.sessionId},
                     reason, operation, step, duration_ns, result);
}

void SniperModule::ShowDevPathLine(const content::SniperScenario& scenario,
                                   const content::SniperPath& path,
                                   std::uint64_t path_index) noexcept {
    // 1. Only a developer playing a human training player of this connection sees it.
    players::PlayerService* const players = bindings_.players;
    if (bindings_.diagnostics == nullptr || !bindings_.diagnostics->enabled || players == nullptr ||
        !hasTrainingPlayer_ || !trainingPlayer_.IsComplete() || !players->IsReady()) {
        return;
    }
    const players::PlayerSession* const session = players->GetSession(trainingPlayer_.slot);
    if (session == nullptr || !session->registered ||
        session->sessionId != trainingPlayer_.sessionId) {
        return;
    }
    void* pawn = nullptr;
    bool valid = false;
    std::string ignored;
    if (!players->CheckPlayerValidity(trainingPlayer_, pawn, valid, ignored) || !valid ||
        players->IsBot(players::PlayerRef{trainingPlayer_.slot, trainingPlayer_.sessionId})) {
        return;
    }
    try {
        // 2. Once per session, scenario and path.
        std::string key = SniperDevPathLineKey(state_.sessionId, scenario.id, path.id);
        if (key == devPathLineKey_) {
            return;
        }
        // 3. and 4.
        const std::string line = FormatSniperDevPathLine(path, path_index, scenario.paths.size());
        // 5. A failed send is not retried: the key is the line's, shown or not.
        SendChatText(trainingPlayer_.slot, line);
        devPathLineKey_ = std::move(key);
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the developer misses it; the next call tries again.
    }
}

void SniperModule::ShowDevPlayerTeleport(std::string_view source, const players::PlayerRef& player,
                                         std::string_view reason,
                                         const training::TrainingPose& spawn) noexcept {
    if (bindings_.diagnostics == nullptr || !bindings_.diagnostics->enabled ||
        bindings_.players == nullptr) {
        return;
    }
    try {
        const std::string safe_scenario = runtime::ConsoleSafeText(state_.scenarioId);
        const std::string safe_path = runtime::ConsoleSafeText(state_.pathId);
        const std::string safe_raw = runtime::ConsoleSafeText(spawn.text);
        const std::string reason_word =
            reason.empty() ? std::string() : " reason=" + std::string(reason);
        runtime::Log::Printf(
            "[VORELIX] sniper-dev player-teleport source=%.*s slot=%d userId=%d scenario=%s "
            "path=%s%s raw=\"%s\" snapPos=(%.2f %.2f %.2f) ang=(%.2f %.2f %.2f)\n",
            static_cast<int>(source.size()), source.data(), player.slot,
            bindings_.players->GetUserId(player), safe_scenario.c_str(), safe_path.c_str(),
            reason_word.c_str(), safe_raw.c_str(), static_cast<double>(spawn.position[0]),
            static_cast<double>(spawn.position[1]), static_cast<double>(spawn.position[2]),
            static_cast<double>(spawn.angles[0]), static_cast<double>(spawn.angles[1]),
            static_cast<double>(spawn.angles[2]));
    } catch (const std::bad_alloc&) {
        // Out of memory for the developer line: it goes unprinted.
    }
}

}  // namespace vorelix::sniper
