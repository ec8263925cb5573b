// SprayControlModule: the session start (readiness, mode, Bot AI level, the scenario collection
// and its first scenario, the server settings, the subscriptions and the hand-over to the
// preparation step) and the per-tick input drain it schedules.

#include <algorithm>
#include <array>
#include <cassert>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_service.h"
#include "content/scenario/replay_catalogs.h"
#include "engine/server/engine_service.h"
#include "events/game_event_service.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "spray/spray_control_module.h"
#include "spray/spray_scenario_target.h"
#include "training/drills/seeded_draws.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_environment_service.h"
#include "training/session/training_event_publisher.h"
#include "ui/menu_service.h"

namespace vorelix::spray {
namespace {

// Starts a spray training session and then feeds player input into it on every tick. A start
// request is checked, the running session is stopped, and mode, Bot level, scenario and server
// settings are put in place before the session is marked active; event handlers, the input drain
// and the preparation delay follow. Failures before that mark clear the Bot AI profile, while
// failures after it go through a full stop. The drain holds the session generation it was
// scheduled with and does nothing once another session runs. It turns input latches into a
// countdown or a restart, depending on the flow state.
constexpr std::string_view kSprayStartNotReadyText =
    "SprayControl native module is not ready for this map.";
constexpr std::string_view kSprayStartModeInvalidText = "SprayControl sprayMode is invalid.";
constexpr std::string_view kSprayStartAllocationText =
    "SprayControl start payload allocation failed.";
constexpr std::string_view kSprayStartNoEngineText =
    "SprayControl training settings have no EngineService.";
constexpr std::string_view kSprayStartEmptyCollectionText =
    "SprayControl scenario collection is empty.";
constexpr std::string_view kSprayStartLocalSceneMissingText =
    "Requested local Spray scene was not found.";
constexpr std::string_view kSprayStartAutoSelectionText =
    "SprayControl auto scenario selection failed.";
constexpr std::string_view kSprayStartChatText = "SprayControl could not register chat handler.";
constexpr std::string_view kSprayStartProfileClearReason = "spray-clear";
constexpr std::string_view kSprayStartCleanupName = "spray-startup-bot-cleanup";
constexpr std::int64_t kSprayStartPreparationDelayMs = 250;
constexpr std::uint32_t kSprayStartInputDrainTicks = 1;
// The drain's failures: an input failure restarts after 250 ms, a released trigger after 2 s.
constexpr std::string_view kSprayStartSuppressionFailed =
    "Spray player movement input suppression failed.";
constexpr std::int64_t kSprayStartInputRestartMs = 250;
constexpr std::int64_t kSprayStartFireRestartMs = 2000;

// Complete console commands, written as name and value except for mp_warmup_end, which takes none.
// The array length is fixed by kEngineSettingCount in the class, so that constant must change with
// the list: an extra entry does not compile, and a missing one leaves an empty string at the end.
// With bot_quota_mode fill the quota of 10 counts human players too, so one human leaves room for
// nine Bots.
constexpr std::array<std::string_view, SprayControlModule::kEngineSettingCount>
    kSprayStartEngineSettings = {
        "tv_enable 0",
        "sv_cheats 0",
        "sv_grenade_trajectory_prac_pipreview 0",
        "sv_grenade_trajectory_prac_trailtime 0",
        "bot_allow_grenades 0",
        "bot_allow_shotguns 0",
        "bot_allow_pistols 0",
        "bot_allow_rifles 1",
        "bot_allow_snipers 0",
        "bot_chatter 0",
        "bot_freeze 0",
        "bot_join_after_player true",
        "bot_join_team any",
        "bot_auto_vacate 0",
        "bot_zombie 0",
        "sv_auto_adjust_bot_difficulty 0",
        "bot_difficulty 5",
        "custom_bot_difficulty 0",
        "bot_quota 10",
        "bot_quota_mode fill",
        "bot_max_vision_distance_override 5120",
        "bot_stop 0",
        "mp_autoteambalance 0",
        "mp_limitteams 0",
        "mp_freezetime 0",
        "mp_team_intro_time 0",
        "mp_free_armor 2",
        "mp_autokick 0",
        "mp_buy_anywhere 0",
        "mp_buytime 0",
        "mp_timelimit 60",
        "mp_roundtime 60",
        "mp_roundtime_defuse 60",
        "mp_roundtime_hostage 60",
        "mp_ignore_round_win_conditions 1",
        "mp_playercashawards 0",
        "mp_teamcashawards 0",
        "mp_respawn_immunitytime -1",
        "mp_respawn_on_death_ct 0",
        "mp_respawn_on_death_t 0",
        "sv_infinite_ammo 0",
        "mp_give_player_c4 0",
        "mp_death_drop_c4 0",
        "mp_death_drop_gun 0",
        "mp_death_drop_grenade 0",
        "bot_dont_shoot 0",
        "mp_warmup_pausetimer 0",
        "mp_warmuptime 0",
        "mp_warmup_end",
        "mp_maxmoney 60000",
        "mp_startmoney 60000",
        "sv_alltalk 1",
        "sv_full_alltalk 1",
        "mp_teammates_are_enemies 0",
};

const char* SprayStartYesNo(bool value) noexcept {
    return value ? "yes" : "no";
}

// A text for the start line: console-safe, "none" when empty.
std::string SprayStartLogText(std::string_view text) {
    return text.empty() ? std::string("none") : runtime::ConsoleSafeText(text);
}

}  // namespace

// Hands out the table by reference; it has static storage, so the reference stays valid for the
// whole run.
const std::array<std::string_view, SprayControlModule::kEngineSettingCount>&
SprayControlModule::EngineSettings() noexcept {
    return kSprayStartEngineSettings;
}

// Runs on the game thread and returns false with a reason in error when a step fails. The order
// matters: mode_ must be set before the scenario collection is loaded, because the mode picks the
// dataset, and sessionActive_ and sessionGeneration_ must be set before the input drain is
// scheduled, because the drain captures one and checks both. A step added before sessionActive_ is
// set should fail through fail_before_active, a later one through fail_after_active.
bool SprayControlModule::StartTrainingSession(const training::StartTrainingPayload& payload,
                                              bool switchedModule, std::uint64_t sessionId,
                                              bool reconfigure, std::string& error) {
    gameThread_.Check("SprayControl");
    // Before the session runs: the reason is kept and the Bot AI tree let go.
    const auto fail_before_active = [this, &error]() noexcept {
        runtime::AssignErrorView(status_.lastStartError, error);
        // ValidateStartRequest does not require aiProfile, so it can still be null here, unlike
        // the loadout, commands and gameEvents bindings that are used without a test further down.
        if (bindings_.aiProfile != nullptr) {
            static_cast<void>(bindings_.aiProfile->Clear(kName, kSprayStartProfileClearReason));
        }
        return false;
    };
    // Once it runs: the reason is kept and the session stopped again.
    const auto fail_after_active = [this, &error]() {
        runtime::AssignErrorView(status_.lastStartError, error);
        Stop(training::TrainingStopReason::kStartFailed);
        return false;
    };
    // 1.
    error.clear();
    // Checked before the stop, so that a refused request leaves the running session going.
    if (!ValidateStartRequest(payload, error)) {
        return false;
    }
    // 2.
    Stop(training::TrainingStopReason::kReconfigure);
    // 3. The stop may have changed what the first check saw.
    error.clear();
    // A refusal at this point leaves no session running, since the old one has already been
    // stopped. The Bot AI profile has not been applied yet, so a plain return is enough.
    if (!ValidateStartRequest(payload, error)) {
        return false;
    }
    // Copying the payload, building strings and loading scenarios can all run out of memory. The
    // catch below turns that into an ordinary failed start.
    try {
        // 4.
        acceptedPayload_ = payload;
        // 5. The accepted payload always names its mode.
        const std::optional<SprayMode> named =
            payload.sprayMode.has_value() ? FindSprayModeByName(*payload.sprayMode) : std::nullopt;
        // A request without a mode runs as kTransfer. The name is then written back from the mode
        // table, so acceptedPayload_ holds a mode name even when the request had none.
        mode_ = named.value_or(SprayMode::kTransfer);
        status_.mode = mode_;
        acceptedPayload_.sprayMode = std::string(FindSprayModeById(mode_).name);
        // 6.
        botAiLevel_ = std::clamp<std::int64_t>(payload.botAiDifficulty.value_or(botAiLevel_), 0, 3);
        // The level is kept within 0 to 3: a requested 7 becomes 3 and -1 becomes 0. Without a
        // requested level the one from the previous session stays in force, and the stored payload
        // shows the level really used.
        acceptedPayload_.botAiDifficulty = botAiLevel_;
        // 7. Only the repair of the stored choices matters here.
        static_cast<void>(bindings_.loadout->NormalizeForModule(kName));
        SyncLoadoutChoices();
        // 8.
        if (!LoadScenarioCollection(payload, switchedModule, error)) {
            return fail_before_active();
        }
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, kSprayStartAllocationText);
        return fail_before_active();
    }
    // 9.
    error.clear();
    if (!ApplyEngineSettings(error)) {
        return fail_before_active();
    }
    // 10.
    if (!ApplyBotAiProfile(error)) {
        return fail_before_active();
    }
    // 11.
    sessionActive_ = true;
    // From here on a failure has to go through Stop. The flag and the generation are what
    // RunInputDrain compares, so both are in place before any task or handler is registered.
    status_.sessionActive = true;
    sessionGeneration_ = sessionId;
    status_.sessionGeneration = sessionId;
    // 12.
    botProvisioning_.Prepare(kName, sessionId, switchedModule);
    // 13.
    status_.botAiLevel = static_cast<std::uint64_t>(botAiLevel_);
    status_.lastStartError.clear();
    status_.lastPlayerSetupError.clear();
    status_.lastBotSetupError.clear();
    // 14.
    ResetWave();
    // The per-session state is emptied before the event subscriptions below, so a spawn or death
    // event of the new session does not meet Bots, a player binding or pending work left from the
    // previous one.
    SetFlowState(SprayFlowState::kPreparing);
    operationQueue_.Clear();
    spawnPreparationPending_ = false;
    trainingPreparationScheduled_ = false;
    botRequestPending_ = false;
    ++spawnPreparationSequence_;
    preparedBots_.clear();
    botNames_.clear();
    respawnPendingBots_.clear();
    preparationInProgress_ = false;
    preparationScenarioIndex_ = 0;
    preparationGeneration_ = 0;
    trainingPlayer_.reset();
    status_.trainingPlayerBound = false;
    status_.playerPawnPrepared = false;
    status_.preparedBots = 0;
    status_.managedBots = 0;
    status_.readyBots = 0;
    status_.botProvisionPending = false;
    ClearBotSlotStates();
    restartOnNextPlayerSpawn_ = false;
    playerPrepared_ = false;
    // 15 to 17. Every registration lives in the scope's hook group until the next stop.
    events::GameEventService& game_events = *bindings_.gameEvents;
    hooks::HookGroup& hooks = scope_.Hooks();
    // The handler is a captureless function that gets the module back through the user pointer.
    // The registration therefore must not outlive this module, which is why it is tied to the
    // scope's hook group. A returned 0 means that the registration failed.
    if (game_events.SubscribePlayerSpawn(
            hooks,
            [](const events::PlayerSpawnEvent& event, void* user) noexcept {
                if (user != nullptr) {
                    static_cast<SprayControlModule*>(user)->HandlePlayerSpawnEvent(event);
                }
            },
            this) == 0) {
        runtime::AssignErrorView(error, "SprayControl could not register player_spawn.");
        return fail_after_active();
    }
    if (game_events.SubscribePlayerDeath(
            hooks,
            [](const events::PlayerDeathEvent& event, void* user) noexcept {
                if (user != nullptr) {
                    static_cast<SprayControlModule*>(user)->HandlePlayerDeathEvent(event);
                }
            },
            this) == 0) {
        runtime::AssignErrorView(error, "SprayControl could not register player_death.");
        return fail_after_active();
    }
    if (!bindings_.commands->RegisterModuleChatHandler(
            hooks,
            [this](const commands::ChatMessage& message) { return HandleChatCommand(message); },
            kSprayStartChatText, error)) {
        return fail_after_active();
    }
    // 18.
    if (reconfigure) {
        // Counted after all registrations have succeeded, so a failed start raises neither
        // counter. One start raises exactly one of the two.
        ++status_.reconfigurations;
    } else {
        ++status_.starts;
    }
    // 19.
    SetBotShootingGate(false, "start-training");
    // 20.
    ScheduleInputDrain();
    // 21.
    RunStartupBotCleanup(kSprayStartCleanupName, sessionId);
    // 22.
    const std::string preparing = Translate(kTrainingPreparingText);
    // The argument array holds only a view of this string, so the string must stay alive until
    // FormatText has run.
    const std::array<std::string_view, 1> progress_args{preparing};
    PublishProgress(0, FormatText(kProgressResultText, progress_args));
    // 23.
    ScheduleTrainingPreparation(kSprayStartPreparationDelayMs);
    // 24.
    PublishActiveState();
    // 25. Map, scenario id and loadout texts come from outside.
    try {
        const SprayModeDefinition& definition = FindSprayModeById(mode_);
        const std::string_view dataset = SprayDatasetName(definition.dataset);
        // The mode and dataset names are string views without a promised terminating zero, so they
        // are printed with an explicit length. The temporary strings behind the c_str() calls live
        // until the whole Printf call has ended. When a switched module leaves the first scenario
        // to the entry countdown, the id is empty and the line shows scenario=none.
        runtime::Log::Printf(
            "[VORELIX] SprayControl started active=yes map=%s sessionGeneration=%llu "
            "switchedModule=%s reconfigure=%s scenario=%s botAi=%lld loadout=%s/%s/%s mode=%.*s "
            "dataset=%.*s\n",
            SprayStartLogText(status_.mapName).c_str(),
            static_cast<unsigned long long>(sessionGeneration_), SprayStartYesNo(switchedModule),
            SprayStartYesNo(reconfigure), SprayStartLogText(status_.scenarioId).c_str(),
            static_cast<long long>(botAiLevel_), SprayStartLogText(status_.primaryWeapon).c_str(),
            SprayStartLogText(status_.secondaryWeapon).c_str(),
            SprayStartLogText(status_.knifeWeapon).c_str(),
            static_cast<int>(definition.name.size()), definition.name.data(),
            static_cast<int>(dataset.size()), dataset.data());
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the session runs without it.
    }
    // 26.
    error.clear();
    // Success goes with an empty error, whatever text an earlier step may have left in it.
    return true;
}

// Called twice per start, before and after the old session is stopped, so it must change nothing
// but the error texts. A payload without a mode passes; a mode name that is given must be known.
bool SprayControlModule::ValidateStartRequest(const training::StartTrainingPayload& payload,
                                              std::string& error) noexcept {
    // The conditions below stop at the first false one, so each pointer is tested for null before
    // something is called on it. Keep that order when adding a service.
    const SprayControlBindings& b = bindings_;
    // 1.
    const bool ready = status_.ready && b.gameThread != 0 &&
                       b.gameThread == os::CurrentThreadId() && status_.mapGeneration != 0;
    // 2.
    const bool services = b.gameEvents != nullptr && b.gameEvents->Manager() != nullptr &&
                          b.commands != nullptr && b.engine != nullptr && b.engine->IsReady() &&
                          b.players != nullptr && b.players->GetStatus().ready &&
                          b.hud != nullptr && b.menus != nullptr && b.menus->Prepared() &&
                          b.menuInput != nullptr && b.publisher != nullptr &&
                          b.publisher->IsReady() && b.loadout != nullptr;
    // 3, 4.
    if (!ready || !services || payload.module != kName || payload.map != status_.mapName) {
        runtime::AssignErrorView(error, kSprayStartNotReadyText);
        // Stored here directly, because StartTrainingSession returns on a refusal without going
        // through fail_before_active.
        runtime::AssignErrorView(status_.lastStartError, kSprayStartNotReadyText);
        return false;
    }
    // 5.
    if (payload.sprayMode.has_value() && !FindSprayModeByName(*payload.sprayMode).has_value()) {
        runtime::AssignErrorView(error, kSprayStartModeInvalidText);
        return false;
    }
    return true;
}

// Fills scenarios_ and settles the first scenario in one of three ways: a requested target, the
// first step of a random order, or, after a module switch without a target, no choice yet. The
// first two go on to select the scenario and commit it to the order. Needs mode_ to be set,
// because the dataset to load depends on it.
bool SprayControlModule::LoadScenarioCollection(const training::StartTrainingPayload& payload,
                                                bool switchedModule, std::string& error) {
    // 1.
    error.clear();
    ResetScenarioCollection();
    // 2. A scene-editor try brings its own root; otherwise the configured scene directory.
    const bool preview_root = payload.editorPreview && !payload.editorSceneDirectory.empty();
    const std::filesystem::path& root =
        preview_root ? payload.editorSceneDirectory : sceneDirectory_;
    // Only the exact text "local" counts as local; a missing source or any other text gives false.
    // The flag also makes the later checks stricter: an unknown target or an unreadable replay
    // then fails the start.
    const bool local = payload.scenarioSource.has_value() && *payload.scenarioSource == "local";
    // 3.
    scenarioSource_.SetLocalRoot(root, local);
    // 4. Local replays live under the root's "replays" folder.
    replayFiles_.SetLocalRoot(root / "replays", local);
    // 5.
    if (!scenarioSource_.Load(payload.map, scenarios_, error, FindSprayModeById(mode_).dataset)) {
        runtime::AssignErrorView(status_.lastStartError, error);
        return false;
    }
    // 6.
    const std::uint64_t count = scenarios_.scenarios.size();
    // An empty collection is refused here, so the fallback to index 0 further down has a scenario
    // to point at.
    if (count == 0) {
        runtime::AssignErrorView(error, kSprayStartEmptyCollectionText);
        runtime::AssignErrorView(status_.lastStartError, error);
        return false;
    }
    // The random draw fills only the low 32 bits, and the generation is mixed in over the full 64.
    // A draw of 5 with generation 3 gives seed 6. The generation used is the one held before
    // StartTrainingSession stores the new session id.
    const std::uint64_t seed = std::uint64_t{training::DrawRandomSeed32()} ^ sessionGeneration_;
    // 7.
    const std::string_view target = SprayScenarioTargetText(payload.scenarioId, payload.targetId);
    std::uint64_t index = 0;
    if (!target.empty()) {
        // 8.
        ResetScenarioSelection();
        const std::optional<std::size_t> found =
            ResolveSprayScenarioTarget(target, scenarios_.scenarios);
        if (!found.has_value()) {
            // A local request names a scene that must exist, so a miss ends the start. For other
            // sources the miss is logged and the session starts with the first scenario instead.
            if (local) {
                runtime::AssignErrorView(error, kSprayStartLocalSceneMissingText);
                return false;
            }
            runtime::Log::Printf("[VORELIX] Spray scenario target fallback target=%s map=%s\n",
                                 runtime::ConsoleSafeText(target).c_str(),
                                 runtime::ConsoleSafeText(payload.map).c_str());
        }
        index = found.value_or(0);
        // The order is given the chosen index as its starting point, so that the peek and commit
        // at the end of this method concern the same scenario that is selected there.
        if (!scenarioOrder_.Initialize(count, seed, error, index)) {
            return false;
        }
    } else {
        // 9.
        automaticScenarioOrder_ = true;
        if (!scenarioOrder_.Initialize(count, seed, error)) {
            // Keeps a reason already given by the order and fills in the general text only when
            // there is none.
            if (error.empty()) {
                runtime::AssignErrorView(error, kSprayStartAutoSelectionText);
            }
            runtime::AssignErrorView(status_.lastStartError, error);
            return false;
        }
        entryRespawnRequested_ = false;
        entryCountdownScheduled_ = false;
        ++entryGeneration_;
        trainingPlayerEquipment_ = training::TrainingEquipmentSnapshot{};
        if (switchedModule) {
            // The module entry countdown picks the first scenario.
            entryCountdownPending_ = true;
            // The collection and its order are ready, but no scenario is selected: the number is
            // -1, the id and name are empty and no Bots are wanted. The early return also skips
            // the replay check and the commit below.
            status_.scenarioCount = count;
            status_.scenarioNumber = -1;
            status_.desiredBots = 0;
            status_.scenarioId.clear();
            status_.scenarioName.clear();
            return true;
        }
        entryCountdownPending_ = false;
        std::string order_error;
        // Only looks at the next step. The commit waits until the scenario has been selected, so a
        // failed selection does not move the order on.
        const training::TrainingOrderStep first = scenarioOrder_.PeekNext(order_error);
        if (!first.ok) {
            runtime::AssignErrorView(error, kSprayStartAutoSelectionText);
            runtime::AssignErrorView(status_.lastStartError, error);
            return false;
        }
        index = first.scene;
    }
    // 10. Local replays are read now, so that a missing one fails the start.
    if (local && index < count) {
        // Checks the Bots of the starting scenario only, not those of the rest of the collection.
        // Bots with another kind of movement have no recording and are passed over.
        const content::SprayScenario& scenario = scenarios_.scenarios[index];
        for (const content::SprayBotScenario& bot : scenario.bots) {
            if (bot.movement != content::SprayBotMovement::kReplay) {
                continue;
            }
            std::shared_ptr<const training::BotReplayRecording> recording;
            std::string store_error;
            if (!replayFiles_.LoadRecording(recording, content::SprayReplayCatalog(), kName,
                                            payload.map, bot.replay, store_error)) {
                // Names scene, Bot and replay so that the file can be found. Scene a1, Bot b2 and
                // replay r3 give "SprayControl scene a1 Bot b2 Replay r3: " followed by the reason
                // from the replay store.
                error = "SprayControl scene " + scenario.id + " Bot " + bot.id + " Replay " +
                        bot.replay + ": " + store_error;
                runtime::AssignErrorView(status_.lastStartError, error);
                return false;
            }
        }
    }
    // 11.
    if (!SelectScenario(index, error)) {
        return false;
    }
    // 12. The chosen scenario becomes the order's current one.
    const training::TrainingOrderStep step = scenarioOrder_.PeekNext(error);
    if (!step.ok) {
        return false;
    }
    if (!scenarioOrder_.Commit(step.scene, step.position)) {
        // Stops a build with assertions on. With NDEBUG defined the assert vanishes and the start
        // fails with the text below.
        assert(false && "a peeked training-order step was refused");
        runtime::AssignErrorView(error, kSprayStartAutoSelectionText);
        return false;
    }
    return true;
}

bool SprayControlModule::ApplyEngineSettings(std::string& error) noexcept {
    error.clear();
    // Reported as an ordinary failure, so the method does not rely on ValidateStartRequest having
    // run first.
    if (bindings_.engine == nullptr) {
        runtime::AssignErrorView(error, kSprayStartNoEngineText);
        return false;
    }
    return training::ApplyEngineSettings(*bindings_.engine, EngineSettings(), error);
}

// Keeps at most one drain scheduled: the flag turns a second call into a no-op. The task repeats
// every tick.
void SprayControlModule::ScheduleInputDrain() noexcept {
    if (inputDrainScheduled_) {
        return;
    }
    inputDrainScheduled_ = true;
    // Copied into the task, so that a task left from an earlier session sees a different
    // generation in RunInputDrain and does nothing.
    const std::uint64_t generation = sessionGeneration_;
    std::uint64_t task = 0;
    try {
        task = scope_.TickTasks().ScheduleEveryTicks(
            kSprayStartInputDrainTicks, [this, generation]() { RunInputDrain(generation); });
    } catch (const std::bad_alloc&) {
        task = 0;
    }
    if (task == 0) {
        // A task id of 0 means nothing was scheduled. Clearing the flag lets a later call try
        // again.
        inputDrainScheduled_ = false;
    }
}

// Handles the latches in order of weight: failed movement suppression first, then the attack lock,
// then the movement key and the attack release. The first two return early on failure, and latches
// not yet read then stay set for a later tick.
void SprayControlModule::RunInputDrain(std::uint64_t session_generation) noexcept {
    if (!sessionActive_ || sessionGeneration_ != session_generation) {
        return;
    }
    // Each latch is read and cleared by one exchange, so an event is handled once.
    if (playerInput_.movementSuppressionFailed.exchange(false)) {
        // Drops a key press that came in along with the failure, so that it does not start a
        // countdown after the restart.
        playerInput_.movementKeyPressed.store(false);
        ReportPlayerSetupFailure(kSprayStartSuppressionFailed);
        ScheduleRestart(Translate(kTrainingPreparingText), kSprayStartInputRestartMs, false);
        return;
    }
    // The attack lock held while the flow asks for it (once the player's Pawn was prepared or
    // while a lock is in force); a failure is reported once per distinct text, not every tick,
    // and restarts the round unless a restart is already on its way.
    if (status_.playerPawnPrepared || attackLock_.active) {
        std::string error;
        if (!SyncPlayerAttackLock(error)) {
            if (!error.empty() && error != status_.lastPlayerSetupError) {
                ReportPlayerSetupFailure(error);
            }
            // The failure can come back on every tick. Without this test each of those ticks would
            // ask for another restart while one is already scheduled.
            if (flowState_ != SprayFlowState::kRestartScheduled) {
                ScheduleRestart(Translate(kTrainingPreparingText), kSprayStartInputRestartMs,
                                false);
            }
            return;
        }
    }
    // A movement key starts the countdown only while the round waits for it.
    if (playerInput_.movementKeyPressed.exchange(false) && flowState_ == SprayFlowState::kReady) {
        // The exchange stands before the state test, so a key pressed outside kReady is used up
        // and dropped. It cannot start a countdown later, when the round becomes ready.
        ++status_.movementKeyStarts;
        StartWaveCountdown();
    }
    // Letting go of the attack button during the wave fails it.
    if (playerInput_.attackReleased.exchange(false) && flowState_ == SprayFlowState::kWaveActive) {
        // A release outside the wave is cleared in the same way, so letting go of the button
        // during preparation does not fail the wave that follows. The restart waits 2000 ms here,
        // against 250 ms for the input failures above.
        ++status_.fireInterruptions;
        ScheduleRestart(Translate(kAttackReleasedText), kSprayStartFireRestartMs, false);
    }
}

}  // namespace vorelix::spray
