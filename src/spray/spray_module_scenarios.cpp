// SprayControlModule: which scenario is current and which of its bots take part in the next
// wave, and the switches to another scenario (the player's steps, the automatic order).

#include <array>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "spray/spray_bot_selection.h"
#include "spray/spray_control_module.h"
#include "training/drills/seeded_draws.h"

namespace vorelix::spray {
namespace {

constexpr std::string_view kSprayScenarioIndexOutsideText =
    "SprayControl scenario index is outside the active collection.";
constexpr std::string_view kSprayScenarioSelectionAllocationText =
    "SprayControl scenario selection allocation failed.";
constexpr std::string_view kSprayScenarioSwitchInactiveText =
    "SprayControl scenario switch requires active training.";
constexpr std::string_view kSprayScenarioNotReadyText =
    "[Spray] Current scenario is not ready yet.";
constexpr std::string_view kSprayScenarioAutoSelectionText =
    "SprayControl auto scenario selection failed.";

// A human who is alive on T or CT: a switch shows its notice to him at once. A read that fails
// counts as not ready.
bool SprayScenarioPlayerReady(players::PlayerService& players,
                              const players::PlayerRef& player) noexcept {
    // A bot is turned away before anything else is read. Below, each read has to succeed and also
    // give the right answer, so a dead player fails on the value even though the read itself
    // worked, and the team is not read for him at all.
    if (!players.IsHuman(player)) {
        return false;
    }
    std::string ignored;
    bool alive = false;
    std::uint8_t team = 0;
    return players.IsAlive(player, alive, ignored) && alive &&
           players.GetTeam(player, team, ignored) && players::IsPlayingTeam(team);
}

}  // namespace

// Seeds the engine on first use and then hands out the same one, so each selection continues a
// single random sequence. Seeding at every call would start a new sequence for each draw and cost
// a fresh seed each time.
std::mt19937_64& SprayControlModule::SelectionEngine() noexcept {
    if (!selectionEngineSeeded_) {
        selectionEngine_.seed(training::DrawRandomSeed32());
        selectionEngineSeeded_ = true;
    }
    return selectionEngine_;
}

// Draws the bots of the next wave into selectedBotEntries_. The shared sampler and engine carry
// over from one call to the next, so repeated draws for one scenario depend on each other until
// the sampler is cleared. RestartCurrentScenario calls this too, without changing the scenario.
bool SprayControlModule::SelectScenarioBots(const content::SprayScenario& scenario,
                                            std::string& error) noexcept {
    const SprayBotSelectionRequest request{
        .bot_count = scenario.bots.size(),
        .fixed_target_count = FindSprayModeById(mode_).fixedTargetCount,
        .bot_ai_level = static_cast<int>(botAiLevel_),
        .scene_editor_try = acceptedPayload_.editorPreview,
    };
    const bool selected = SelectSprayScenarioBots(request, candidateSampler_, SelectionEngine(),
                                                  selectedBotEntries_, error);
    // The status follows the entries drawn, not the scenario's bot count: 3 entries drawn from a
    // scenario with 5 bots give 3. A failed draw gives 0, whatever the entries hold by then.
    status_.desiredBots = selected ? selectedBotEntries_.size() : 0;
    return selected;
}

// Makes a scenario current and draws its bots, but stops no movement and clears no wave;
// SwitchScenario does that afterwards. Failures are written both to the caller's error and to
// status_.lastStartError.
bool SprayControlModule::SelectScenario(std::uint64_t index, std::string& error) noexcept {
    // 1.
    error.clear();
    // The index counts from zero: with 4 scenarios 0 to 3 pass and 4 is refused. An empty
    // collection refuses 0 as well.
    if (index >= scenarios_.scenarios.size()) {
        runtime::AssignErrorView(error, kSprayScenarioIndexOutsideText);
        runtime::AssignErrorView(status_.lastStartError, error);
        return false;
    }
    // 2. The next try selection reseeds the sampler.
    candidateSampler_.Clear();
    // The draw below already gives new bots, so a reselection still pending from an earlier
    // restart is dropped; otherwise RestartCurrentScenario would draw a second time.
    candidatePreviewPending_ = false;
    // 3.
    const content::SprayScenario& scenario = scenarios_.scenarios[index];
    // The draw comes before currentScenarioIndex_ changes, so when it fails the old scenario stays
    // the current one.
    if (!SelectScenarioBots(scenario, error)) {
        runtime::AssignErrorView(status_.lastStartError, error);
        return false;
    }
    // 4, 5. The copies first, so that a failed one leaves no half-current scenario.
    try {
        // These string copies can throw, and the method is noexcept: an exception that got past
        // the catch below would end the process.
        acceptedPayload_.targetId = scenario.id;
        status_.scenarioId = scenario.id;
        status_.scenarioName = scenario.name;
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, kSprayScenarioSelectionAllocationText);
        runtime::AssignErrorView(status_.lastStartError, error);
        return false;
    }
    // A queued spawn preparation remembers the index it was made for and compares it with this
    // one, so work begun for another scenario does not continue on the new one.
    currentScenarioIndex_ = index;
    status_.scenarioCount = scenarios_.scenarios.size();
    // Holds the zero-based index, so the first scenario is 0 here, while the chat reply in
    // SwitchScenarioByStep adds one and calls it 1.
    status_.scenarioNumber = static_cast<std::int32_t>(index);
    status_.desiredBots = selectedBotEntries_.size();
    UpdateInputGates();
    // 6.
    return true;
}

// Forgets the order, the sampler and the entry countdown together. entryGeneration_ counts up
// instead of returning to zero, so a value taken before the reset no longer matches it.
void SprayControlModule::ResetScenarioSelection() noexcept {
    automaticScenarioOrder_ = false;
    candidateSampler_.Clear();
    candidatePreviewPending_ = false;
    entryCountdownPending_ = false;
    entryRespawnRequested_ = false;
    entryCountdownScheduled_ = false;
    ++entryGeneration_;
    trainingPlayerEquipment_ = training::TrainingEquipmentSnapshot{};
    scenarioOrder_.Reset();
}

// Selects first and tears down after, so a refused switch leaves the running wave's bots and flow
// state in place. On success the round is back in Preparing and the preparation step rebuilds it.
// The caller commits the order's new position only after a true result.
bool SprayControlModule::SwitchScenario(std::uint64_t index, std::string_view hud, bool applyNow,
                                        std::string& error) noexcept {
    // 1.
    error.clear();
    if (!sessionActive_) {
        runtime::AssignErrorView(error, kSprayScenarioSwitchInactiveText);
        return false;
    }
    // 2.
    if (!SelectScenario(index, error)) {
        return false;
    }
    // 3. The knife of the recorded equipment into the hand, while the player still has that pawn
    // and that knife; every failure here is ignored.
    players::PlayerService* players = bindings_.players;
    const training::TrainingEquipmentSnapshot& equipment = trainingPlayerEquipment_;
    // Slot and session id must both match the recorded equipment, since a slot alone may by now
    // belong to someone else.
    if (players != nullptr && trainingPlayer_.has_value() && trainingPlayer_->IsComplete() &&
        equipment.player.slot == trainingPlayer_->slot &&
        equipment.player.sessionId == trainingPlayer_->sessionId &&
        players->LookupEntity(equipment.pawnHandle) &&
        players->LookupEntity(equipment.knifeHandle)) {
        std::string ignored;
        const std::optional<players::PlayerRef> player =
            players->ResolvePlayerObject(*trainingPlayer_, ignored);
        std::int32_t pawn = -1;
        // A player who has respawned since has another pawn handle, and the recorded knife belongs
        // to the old pawn; he is left as he is.
        if (player.has_value() && players->GetPlayerPawnHandle(*player, pawn, ignored) &&
            pawn == equipment.pawnHandle) {
            static_cast<void>(
                players->SelectWeapon(*trainingPlayer_, equipment.knifeHandle, ignored));
        }
    }
    // 4. Without memory for it the preparation shows its default text.
    runtime::AssignErrorView(pendingPreparationText_, hud);
    // 5.
    StopAllBotMovement();
    SetBotShootingGate(false, "scenario-switch");
    ResetWave();
    roundResetPending_ = true;
    refreshRespawnedBots_.clear();
    botPreparationActive_ = false;
    // RestartCurrentScenario keeps the prepared bots, because the same scenario is played again.
    // Here they go, together with their team corrections and slot states, since the new scenario
    // has its own selection.
    preparedBots_.clear();
    teamCorrections_.clear();
    ClearBotSlotStates();
    operationQueue_.Clear();
    // 6. The player prepared flag stays: only the pawn is prepared again.
    spawnPreparationPending_ = false;
    // With the pending flag down and a new sequence number, a spawn preparation queued earlier
    // fails its first check without an error text, so it ends without reporting a failure or
    // teleporting the player.
    ++spawnPreparationSequence_;
    trainingPreparationScheduled_ = false;
    botRequestPending_ = false;
    botRequestDeadlineNs_ = 0;
    // RestartCurrentScenario keeps the player as prepared only when this flag and playerPrepared_
    // are both set, so clearing one of them is enough to have the pawn prepared anew.
    status_.playerPawnPrepared = false;
    status_.managedBots = 0;
    status_.readyBots = 0;
    status_.preparedBots = 0;
    status_.botProvisionPending = false;
    status_.movingBots = 0;
    // 7.
    SetFlowState(SprayFlowState::kPreparing);
    // 8.
    if (applyNow && !hud.empty()) {
        // For a player who is not ready the text is not shown now; it waits in
        // pendingPreparationText_.
        ShowTrainingPlayerHud(hud, {});
    }
    // 9.
    ScheduleTrainingPreparation(0);
    // 10.
    LogEvent("scenario-switch", hud);
    return true;
}

// Only the sign of step counts: 0, 1 and 5 all go one scenario forward, any negative value one
// back. The reply carries the message for the player, or the reason for a refusal.
bool SprayControlModule::SwitchScenarioByStep(const players::PlayerRef& player, std::int32_t step,
                                              std::string& reply) noexcept {
    reply.clear();
    // 1.
    if (trainingPlayer_.has_value() && !IsTrainingPlayer(player)) {
        reply = Translate(kOnlyActivePlayerText);
        return false;
    }
    // 2.
    if (scenarios_.scenarios.empty() || status_.mapName.empty()) {
        reply = Translate(kNoSwitchableScenarioText);
        return false;
    }
    // 3.
    if (CurrentScenario() == nullptr || !scenarioOrder_.HasCurrent()) {
        runtime::AssignErrorView(reply, kSprayScenarioNotReadyText);
        return false;
    }
    try {
        // 4, 5.
        std::string order_error;
        const training::TrainingOrderStep candidate =
            step >= 0 ? scenarioOrder_.PeekNext(order_error) : scenarioOrder_.Previous(order_error);
        // The order keeps its own scene numbers, so the candidate is checked against the present
        // collection before it is used as an index.
        if (!candidate.ok || candidate.scene >= scenarios_.scenarios.size()) {
            reply = order_error.empty() ? Translate(kNoSwitchableScenarioText) : order_error;
            return false;
        }
        // 6.
        const std::string name = scenarios_.scenarios[candidate.scene].name;
        const std::array<std::string_view, 1> hud_args{name};
        const std::string hud = FormatText(kSwitchingScenarioText, hud_args);
        // Players count from one: scene 0 of 12 is announced as 1 of 12. The argument arrays hold
        // only views, so these strings must live until the reply is formatted.
        const std::string number = std::to_string(candidate.scene + 1);
        const std::string count = std::to_string(scenarios_.scenarios.size());
        // 7.
        const bool ready =
            bindings_.players != nullptr && SprayScenarioPlayerReady(*bindings_.players, player);
        // 8.
        std::string error;
        // The candidate is committed to the order only after the switch succeeded; committing
        // first would move the order on while the old scenario is still being played.
        if (!SwitchScenario(candidate.scene, hud, ready, error)) {
            reply = error.empty() ? Translate(kNoSwitchableScenarioText) : error;
            return false;
        }
        // 9.
        static_cast<void>(scenarioOrder_.Commit(candidate.scene, candidate.position));
        const std::array<std::string_view, 3> reply_args{number, count, name};
        reply = FormatText(ready ? kSwitchedScenarioText : kSwitchAfterReadyText, reply_args);
        return true;
    } catch (const std::bad_alloc&) {
        reply.clear();
        return false;
    }
}

// False means that no switch took place. The callers in the results code then restart the current
// scenario if the round is still in RestartScheduled, so a path that fails here must not leave
// that state itself.
bool SprayControlModule::AdvanceToNextAutoScenario(std::string_view text) noexcept {
    // 1.
    if (!sessionActive_ || !automaticScenarioOrder_ || scenarios_.scenarios.empty()) {
        return false;
    }
    try {
        // 2.
        std::string error;
        const training::TrainingOrderStep candidate = scenarioOrder_.PeekNext(error);
        if (!candidate.ok || candidate.scene >= scenarios_.scenarios.size()) {
            ReportPlayerSetupFailure(error.empty() ? kSprayScenarioAutoSelectionText
                                                   : std::string_view(error));
            return false;
        }
        // 3.
        std::string hud(text);
        // The notice joins the caller's text and the scenario's name: "Loading" and "Long" become
        // "Loading: Long".
        hud += ": ";
        hud += scenarios_.scenarios[candidate.scene].name;
        // 4.
        bool apply_now = false;
        players::PlayerService* players = bindings_.players;
        if (trainingPlayer_.has_value() && players != nullptr) {
            std::string ignored;
            const std::optional<players::PlayerRef> player =
                players->ResolvePlayerObject(*trainingPlayer_, ignored);
            // When this stays false the switch still happens, but the notice is not shown until
            // the preparation.
            apply_now = player.has_value() && SprayScenarioPlayerReady(*players, *player);
        }
        // 5.
        if (SwitchScenario(candidate.scene, hud, apply_now, error)) {
            static_cast<void>(scenarioOrder_.Commit(candidate.scene, candidate.position));
            return true;
        }
        if (!error.empty()) {
            ReportPlayerSetupFailure(error);
        }
    } catch (const std::bad_alloc&) {
        // The fixed text is a constant view, so passing it on needs no memory at a moment when
        // there is none.
        ReportPlayerSetupFailure(kSprayScenarioAutoSelectionText);
    }
    return false;
}

}  // namespace vorelix::spray
