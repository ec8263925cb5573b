// SniperModule: chat and centre text, the round state, the session locale and loadout choice,
// the active scenario and path, the behaviour tree and shooting gate, what the desktop is told
// (active state, progress), the setup failure records, the event log line and the status line.

#include <new>
#include <string>
#include <string_view>

#include "engine/server/engine_service.h"
#include "i18n/normalize_locale.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "runtime/text_trim.h"
#include "sniper/sniper_module.h"
#include "sniper/sniper_round_state.h"
#include "training/drills/status_words.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_environment_service.h"
#include "training/services/training_stage_timer.h"
#include "training/session/training_event_publisher.h"
#include "ui/chat_color_tags.h"
#include "ui/hud_service.h"

namespace vorelix::sniper {
namespace {

// Holds the session state the rest of the module works from and passes it on to players, the
// desktop, the log and the engine. SetRoundState stores each round change, mirrors it into
// payload_ and recomputes the movement arm; PublishActiveState later builds its message from
// payload_ and state_. SelectPath relies on an active scenario, which ActiveScenario and
// ActivePath look up with range checks. Most output here is best effort: a chat line, log line or
// report that cannot be built is dropped and the session goes on.
constexpr std::string_view kProfileReason = "sniper-bot-ai-profile";
constexpr std::string_view kNoActiveScenarioText = "Sniper has no active scenario.";
constexpr std::string_view kPathOutOfRangeText =
    "Sniper path index is outside the active scenario.";

// The index is the difficulty: 0 easy, 1 normal, 2 hard, 3 expert. StartTrainingSession replaces
// values outside 0 to 3 with 1, so a fifth tree would also need that range widened.
constexpr std::array<std::string_view, 4> kBotAiTrees = {
    "scripts/ai/_v/20/sniper_training/trees/sniper_training_easy.kv3",
    "scripts/ai/_v/20/sniper_training/trees/sniper_training_normal.kv3",
    "scripts/ai/_v/20/sniper_training/trees/sniper_training_hard.kv3",
    "scripts/ai/_v/20/sniper_training/trees/sniper_training_expert.kv3",
};

// The event codes whose log line is printed, tested in this order.
constexpr std::array<std::string_view, 5> kLoggedEventWords = {
    "failed", "degraded", "timeout", "unavailable", "rejected",
};

}  // namespace

// Answers an empty view for a difficulty without a tree, which ApplyBotAiProfile turns into an
// error. Both bounds are tested while the value is still signed; after the cast, -1 would be a
// huge index.
std::string_view SniperModule::BotAiTree(std::int64_t difficulty) noexcept {
    if (difficulty < 0 || difficulty >= static_cast<std::int64_t>(kBotAiTrees.size())) {
        return {};
    }
    return kBotAiTrees[static_cast<std::size_t>(difficulty)];
}

// Best effort: without a HUD service or text nothing is sent, and the error from Print is dropped.
// Colour tags are turned into chat codes first, which allocates, hence the handler.
void SniperModule::SendChatText(std::int32_t slot, std::string_view text) noexcept {
    if (bindings_.hud == nullptr || text.empty()) {
        return;
    }
    try {
        const std::string line = ui::FormatChatColorTags(text);
        std::string ignored;
        static_cast<void>(bindings_.hud->Print(static_cast<std::uint32_t>(slot),
                                               ui::HudService::kChatChannel, line, ignored));
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the player misses it.
    }
}

// Unlike SendChatText it passes the text on as it stands, without colour tag formatting.
void SniperModule::SendCenterText(std::int32_t slot, std::string_view text) noexcept {
    if (bindings_.hud == nullptr || text.empty()) {
        return;
    }
    std::string ignored;
    static_cast<void>(bindings_.hud->Print(static_cast<std::uint32_t>(slot),
                                           ui::HudService::kCentreChannel, text, ignored));
}

// The failure is counted and stored before the log line is built, and the line is made from the
// stored text, so log and status show the same words.
void SniperModule::ReportSurfaceFailure(std::string_view text) noexcept {
    ++state_.surfaceFailures;
    runtime::AssignErrorView(state_.lastError, text);
    try {
        const std::string safe = runtime::ConsoleSafeText(state_.lastError);
        runtime::Log::Printf("[VORELIX] Sniper surface failure: %s\n", safe.c_str());
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the failure is counted and kept.
    }
}

// The old state is copied first because step 5 compares against it after the overwrite. Setting
// the same state again still refreshes the flow state and the movement arm, but does not count as
// activity. The crouch input is judged against the new state, and is disarmed when that state does
// not keep it.
void SniperModule::SetRoundState(SniperRoundState state) noexcept {
    // 1.
    const SniperRoundState old = state_.roundState;
    // 2.
    if (!SniperRoundKeepsCrouchInputArmed(state, crouchInput_.armed, crouchInput_.held)) {
        crouchInput_.armed = false;
    }
    // 3.
    state_.roundState = state;
    // If the name cannot be stored, the flow state is removed so that payload_ does not keep the
    // name of the previous round state.
    try {
        payload_.flowState = std::string(SniperRoundStateName(state));
    } catch (const std::bad_alloc&) {
        payload_.flowState.reset();
    }
    // 4.
    UpdateMovementArm();
    // 5.
    if (state != old && bindings_.publisher != nullptr) {
        try {
            bindings_.publisher->NotifyActivity();
        } catch (...) {
            // The activity callback is the usage tracker's; its failure changes no round.
        }
    }
}

// Derives the arm from three inputs: the active flag, a non-zero input key and the round state. It
// is not updated by itself, so code that changes one of them has to call it again; SetRoundState
// does so after storing the new state.
void SniperModule::UpdateMovementArm() noexcept {
    input_.movementArmed.store(SniperRoundArmsMovementLatch(
        state_.active, input_.inputKey.load() != 0, state_.roundState));
}

// Drops the whole binding at once: the crouch arm, the shared input_ block, the drain mark and the
// command count. The round state is not touched.
void SniperModule::ClearInputBinding() noexcept {
    crouchInput_.armed = false;
    input_.Clear();
    inputDrainScheduled_ = false;
    state_.inputBound = false;
    state_.commandCountAtArm = 0;
}

// The payload's locale wins over the one kept in state_. With an empty payload locale and "de"
// stored, the answer is the normalised form of "de"; with both empty it is "en". It allocates and
// may throw, which StartTrainingSession handles.
std::string SniperModule::ResolveLocale(const training::StartTrainingPayload& payload) const {
    // A tag the normaliser refuses (empty answer) counts as none: the session never runs with
    // an empty locale.
    for (const std::string_view candidate :
         {std::string_view(payload.locale), std::string_view(state_.locale)}) {
        if (!candidate.empty()) {
            std::string normalized = i18n::NormalizeLocale(candidate);
            if (!normalized.empty()) {
                return normalized;
            }
        }
    }
    return "en";
}

// Copies the service's resolved choice into state_, or falls back on the AWP and the default knife
// when there is no service. If memory runs out both names are cleared, so a new primary weapon is
// never left paired with an old knife.
void SniperModule::SyncLoadoutChoice() noexcept {
    try {
        if (bindings_.loadout != nullptr) {
            const training::TrainingLoadoutWeapons weapons =
                bindings_.loadout->ResolveForModule(kName);
            state_.primaryWeapon = weapons.primary;
            state_.knifeWeapon = weapons.knife;
        } else {
            state_.primaryWeapon = "weapon_awp";
            state_.knifeWeapon = "weapon_knife";
        }
    } catch (const std::bad_alloc&) {
        state_.primaryWeapon.clear();
        state_.knifeWeapon.clear();
    }
}

// Slot and session id must both match, since a slot can pass to another player after a disconnect.
// Incomplete references on either side never match.
bool SniperModule::IsTrainingPlayerRequest(const players::PlayerRef& player) const noexcept {
    return hasTrainingPlayer_ && player.IsComplete() && trainingPlayer_.IsComplete() &&
           player.slot == trainingPlayer_.slot && player.sessionId == trainingPlayer_.sessionId;
}

// Returns null without a selection or when the index no longer fits, for instance index 4 after a
// preview has cut the collection to one scene. The pointer leads into scenarios_, so it must not
// be kept across a LoadScenarioCollection call, which replaces that collection.
const content::SniperScenario* SniperModule::ActiveScenario() const noexcept {
    if (!hasActiveScenario_ || activeScenarioIndex_ >= scenarios_.scenarios.size()) {
        return nullptr;
    }
    return &scenarios_.scenarios[activeScenarioIndex_];
}

// Builds on ActiveScenario, so no scenario means no path. The range check also covers an index
// left from a scenario with more paths: index 2 in a scenario with two paths gives null. The
// pointer lives as long as the scenario's does.
const content::SniperPath* SniperModule::ActivePath() const noexcept {
    const content::SniperScenario* scenario = ActiveScenario();
    if (scenario == nullptr || !hasActivePath_ || activePathIndex_ >= scenario->paths.size()) {
        return nullptr;
    }
    return &scenario->paths[activePathIndex_];
}

// Uses botAiDifficulty_, so the difficulty must be stored before the call, as step 6 of the start
// does. A missing service or an unsupported difficulty is only handed back in error; a refusal by
// the service is also logged with the tree that was tried.
bool SniperModule::ApplyBotAiProfile(std::string& error) noexcept {
    // 1.
    error.clear();
    // 2.
    if (bindings_.aiProfile == nullptr) {
        runtime::AssignErrorView(error, "Sniper Bot AI profile service is unavailable.");
        return false;
    }
    // 3.
    const std::string_view tree = BotAiTree(botAiDifficulty_);
    if (tree.empty()) {
        runtime::AssignErrorView(error, "Sniper Bot AI difficulty is outside the supported range.");
        return false;
    }
    // 4.
    if (bindings_.aiProfile->Apply(kName, tree, kProfileReason, error)) {
        return true;
    }
    runtime::Log::Printf(
        "[VORELIX] Sniper bot AI profile failed difficulty=%lld tree=%.*s error=%s\n",
        static_cast<long long>(botAiDifficulty_), static_cast<int>(tree.size()), tree.data(),
        error.empty() ? "none" : error.c_str());
    return false;
}

// Returns nothing: a failed command does not stop the caller. Without an engine it does nothing.
void SniperModule::SetBotShootingGate(bool enabled, std::string_view reason) noexcept {
    if (bindings_.engine == nullptr) {
        return;
    }
    std::string error;
    // 1. Timed only while the developer diagnostics could print it.
    const training::TrainingStageTimer timer(bindings_.diagnostics, "sniper");
    // The command says the opposite of the flag: enabled=true sends "bot_dont_shoot 0", so bots
    // may fire, and enabled=false sends 1.
    const bool applied = training::ApplyEngineSetting(
        *bindings_.engine, enabled ? "bot_dont_shoot 0" : "bot_dont_shoot 1", error);
    // 2.
    if (const std::int64_t elapsed = timer.Elapsed(); timer.Slow(elapsed)) {
        // The elapsed time was read before these strings are built, so the report does not include
        // its own cost.
        try {
            const std::string training_path = runtime::ConsoleSafeText(state_.pathId);
            const std::string safe_error =
                error.empty() ? std::string("none") : runtime::ConsoleSafeText(error);
            const std::array<training::DiagnosticField, 7> fields = {{
                {"stage", "bot-shooting-gate"},
                {"step", "command"},
                {"enabled", enabled ? "yes" : "no"},
                {"reason", reason},
                {"trainingPath", training_path},
                {"flow", SniperRoundStateName(state_.roundState)},
                {"error", safe_error},
            }};
            ReportSlowOperation("bot-shooting-gate.command", elapsed, fields);
        } catch (const std::bad_alloc&) {
            // Out of memory for the report: the gate is set all the same.
        }
    }
    // 3.
    if (applied || error.empty()) {
        return;
    }
    // Reached only when the command failed and left a text. The reason is printed with an explicit
    // length because a string_view need not end in a null character.
    runtime::Log::Printf(
        "[VORELIX] Sniper bot shooting gate failed enabled=%s reason=%.*s error=%s\n",
        enabled ? "yes" : "no", static_cast<int>(reason.size()), reason.data(), error.c_str());
}

// Does nothing until state_.active is set, which is why the start calls it after
// ResetSessionForStart. A publication the publisher refuses is only logged; an exception is
// swallowed and noted in state_.lastError.
void SniperModule::PublishActiveState() noexcept {
    if (!state_.active || bindings_.publisher == nullptr) {
        return;
    }
    std::string error;
    try {
        // The values from state_ are handed over beside payload_, so the message shows the scene,
        // map and round as they stand now and not as first requested.
        training::StartTrainingPayload published = training::BuildPublishedPayload(
            payload_, {.module = kName,
                       .map = state_.mapName,
                       .botAiDifficulty = botAiDifficulty_,
                       .scenarioId = state_.scenarioId,
                       .scenarioName = state_.scenarioName,
                       .scenarioIndex = state_.scenarioIndex,
                       .scenarioCount = state_.scenarioCount,
                       .flowState = SniperRoundStateName(state_.roundState),
                       .playerName = state_.publishedPlayerName});
        // The drill wants one bot, so the counts are 0 or 1. A bot that is bound but not yet ready
        // gives managed 1, prepared 0 and ready 0; the last two come from the same flag and are
        // equal.
        training::TrainingBotStatus bots;
        bots.desiredCount = 1;
        bots.managedCount = state_.botBound ? 1 : 0;
        bots.preparedCount = state_.managedBotReady ? 1 : 0;
        bots.readyCount = state_.managedBotReady ? 1 : 0;
        bots.provisionPending = state_.botProvisionPending;
        published.botStatus = bots;
        if (!bindings_.publisher->PublishStarted(published, error)) {
            runtime::Log::Printf("[VORELIX] Sniper publish active state failed: %s\n",
                                 error.c_str());
        }
    } catch (...) {
        runtime::AssignErrorView(state_.lastError, "Sniper active state publication failed.");
    }
}

void SniperModule::PublishProgress(std::int32_t percent, std::string_view message) noexcept {
    training::PublishModuleProgress(bindings_.publisher, percent, message, state_.lastError);
}

// Clears playerReady and keeps the detail twice: in lastPlayerError for the player side and in
// lastError for the status line. The event code contains "failed", so LogEvent prints it.
void SniperModule::RecordPlayerSetupFailure(std::string_view detail) noexcept {
    ++state_.playerSetupFailures;
    state_.playerReady = false;
    runtime::AssignErrorView(state_.lastPlayerError, detail);
    runtime::AssignErrorView(state_.lastError, state_.lastPlayerError);
    LogEvent("player-setup-failed", state_.lastPlayerError);
}

// The bot counterpart of RecordPlayerSetupFailure. It also drops the prepared bot, so the next
// PublishActiveState reports prepared 0 and ready 0, while the managed count still follows
// botBound.
void SniperModule::RecordBotSetupFailure(std::string_view detail) noexcept {
    ++state_.botSetupFailures;
    preparedBot_.reset();
    state_.managedBotReady = false;
    runtime::AssignErrorView(state_.lastBotError, detail);
    runtime::AssignErrorView(state_.lastError, state_.lastBotError);
    LogEvent("bot-setup-failed", state_.lastBotError);
}

// Prints only codes that contain one of the listed words: "bot-setup-failed" is logged,
// "path-selected" is not. It returns after the first match, so a code with two of the words still
// gives one line.
void SniperModule::LogEvent(std::string_view code, std::string_view detail) const noexcept {
    for (const std::string_view word : kLoggedEventWords) {
        if (code.find(word) == std::string_view::npos) {
            continue;
        }
        // The detail may quote a player, scene or file name.
        try {
            const std::string safe_code = runtime::ConsoleSafeText(code);
            const std::string safe_detail = runtime::ConsoleSafeText(detail);
            runtime::Log::Printf("[VORELIX] Sniper %s: %s\n", safe_code.c_str(),
                                 safe_detail.c_str());
        } catch (const std::bad_alloc&) {
            // Out of memory for the line: the event goes unlogged.
        }
        return;
    }
}

// Needs an active scenario, so the scenario has to be selected first. Both checks come before the
// first write, so a refused index leaves the previous path selected.
bool SniperModule::SelectPath(std::uint64_t path_index, std::string& error) noexcept {
    // 1.
    error.clear();
    // 2.
    const content::SniperScenario* scenario = ActiveScenario();
    if (scenario == nullptr) {
        runtime::AssignErrorView(error, kNoActiveScenarioText);
        return false;
    }
    // 3.
    if (path_index >= scenario->paths.size()) {
        runtime::AssignErrorView(error, kPathOutOfRangeText);
        return false;
    }
    const content::SniperPath& path = scenario->paths[path_index];
    // 4.
    if (!state_.pathId.empty() && !runtime::EqualsIgnoreCase(state_.pathId, path.id)) {
        // The prepared bot belongs to the path chosen before, so it goes when the id changes. The
        // comparison must run before step 7 overwrites state_.pathId. Going from "a1" to "A1"
        // keeps the bot, "a1" to "b2" drops it, and a first selection with no earlier id leaves it
        // alone.
        preparedBot_.reset();
    }
    // 5, 6.
    activePathIndex_ = path_index;
    hasActivePath_ = true;
    state_.pathCount = scenario->paths.size();
    state_.pathIndex = static_cast<std::int32_t>(path_index);
    // 7.
    runtime::AssignErrorView(state_.pathId, path.id);
    runtime::AssignErrorView(state_.pathName, path.name);
    // 8.
    LogEvent("path-selected", {});
    return true;
}

// Only reads state, so it can be called with no session running; missing players, bots and scenes
// then show as "none" or 0. Map, scenario, path and error go through the text variant because they
// hold free text, the rest are fixed words and numbers.
std::string SniperModule::StatusLine() const {
    // Both the bound flag and a slot of at least 0 are needed. Slot 0 is a real slot and prints as
    // "0", not "none".
    const auto slot_word = [](bool bound, const players::PlayerIdentity& identity) {
        return bound && identity.slot >= 0 ? std::to_string(identity.slot) : std::string("none");
    };
    std::string line;
    training::AppendStatusWord(line, "active", state_.active ? "yes" : "no");
    training::AppendStatusWord(line, "session", std::to_string(state_.sessionId));
    training::AppendStatusTextWord(line, "map", state_.mapName);
    training::AppendStatusWord(line, "round", SniperRoundStateName(state_.roundState));
    training::AppendStatusTextWord(line, "scenario", state_.scenarioId);
    // Turns the index, which counts from 0, into a number that counts from 1: index 0 shows 1, and
    // a negative index, meaning no scene, shows 0.
    training::AppendStatusWord(
        line, "scenarioNumber",
        std::to_string(state_.scenarioIndex >= 0 ? state_.scenarioIndex + 1 : 0));
    training::AppendStatusWord(line, "scenarioCount", std::to_string(state_.scenarioCount));
    training::AppendStatusTextWord(line, "path", state_.pathId);
    training::AppendStatusWord(line, "difficulty", std::to_string(botAiDifficulty_));
    training::AppendStatusWord(line, "player", slot_word(hasTrainingPlayer_, trainingPlayer_));
    training::AppendStatusWord(line, "bot", slot_word(hasTrainingBot_, trainingBot_));
    training::AppendStatusTextWord(line, "lastError", state_.lastError);
    training::AppendStatusWord(line, "playerReady", state_.playerReady ? "yes" : "no");
    training::AppendStatusWord(line, "preparing", pathPreparationActive_ ? "yes" : "no");
    training::AppendStatusWord(line, "replayLoad", replayLoadPending_ ? "pending" : "idle");
    training::AppendStatusWord(line, "botReady", state_.managedBotReady ? "yes" : "no");
    training::AppendStatusWord(line, "frozen", frozenPlayers_.empty() ? "no" : "yes");
    training::AppendStatusWord(line, "roundsWon", std::to_string(state_.roundsWon));
    training::AppendStatusWord(line, "roundsLost", std::to_string(state_.roundsLost));
    return line;
}

}  // namespace vorelix::sniper
