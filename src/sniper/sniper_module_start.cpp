// SniperModule: the session start (dependency check, payload, scenario collection, server
// settings, quota guard, tree, subscriptions and chat, session reset, bot clean-up, shooting gate,
// input drain, first progress) and the bot quota sync.

#include <array>
#include <new>
#include <string>
#include <string_view>

#include "commands/command_service.h"
#include "engine/server/engine_service.h"
#include "events/game_event_service.h"
#include "i18n/normalize_locale.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "runtime/text_trim.h"
#include "sniper/sniper_module.h"
#include "training/drills/dependency_checks.h"
#include "training/drills/seeded_draws.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/services/training_environment_service.h"

namespace vorelix::sniper {
namespace {

// Brings a training session up step by step and hands the first failure back as text.
// StartTrainingSession checks the bindings, stops a running session, fills payload_, selects a
// scene and a path, sends the server settings and subscribes to events; only then does
// ResetSessionForStart mark the session active. Later steps read what earlier ones stored in
// payload_, state_ and the active indexes, so the order matters. Setup failures from the scene
// load on go through FailStartSetup, a failed subscription through Stop. SyncBotQuota stands apart
// from this path and logs its failure instead of returning it.
constexpr std::string_view kMissingDependenciesText =
    "Sniper unavailable; missing or invalid dependencies: ";
constexpr std::string_view kNoMapText = "Sniper start requires a map.";
constexpr std::string_view kEnvironmentUnavailableText =
    "Sniper training environment service is unavailable.";
constexpr std::string_view kEmptyCollectionText = "Sniper scenario collection is empty.";
constexpr std::string_view kLocalSceneNotFoundText = "Requested local Sniper scene was not found.";
constexpr std::string_view kPreviewWithoutSceneText =
    "Scene Editor preview requires a selected Sniper scene.";
constexpr std::string_view kNoUsablePathText = "Selected Sniper scenario has no usable path.";
constexpr std::string_view kFirstSceneText =
    "Sniper scenario order could not select the first scene.";
constexpr std::string_view kStartAllocationText = "Sniper start allocation failed.";
constexpr std::string_view kPreparingText = "[Sniper] Training preparing.";

// The array length comes from kServerSettingCount in the class, so an added or removed entry needs
// that count changed too: too many entries do not compile, too few leave empty views at the end.
// "bot_dont_shoot 1" here agrees with SetBotShootingGate(false), which the start calls later.
constexpr std::array<std::string_view, SniperModule::kServerSettingCount> kServerSettings = {
    "tv_enable 0",
    "sv_cheats 0",
    "sv_alltalk 1",
    "sv_full_alltalk 1",
    "sv_grenade_trajectory_prac_pipreview 0",
    "sv_grenade_trajectory_prac_trailtime 0",
    "bot_allow_grenades 1",
    "bot_allow_pistols 1",
    "bot_allow_rifles 1",
    "bot_allow_shotguns 1",
    "bot_allow_snipers 1",
    "bot_chatter 0",
    "bot_freeze 0",
    "bot_join_after_player true",
    "bot_join_team any",
    "bot_auto_vacate 0",
    "bot_zombie 0",
    "sv_auto_adjust_bot_difficulty 0",
    "bot_difficulty 5",
    "custom_bot_difficulty 0",
    "bot_quota_mode fill",
    "bot_quota 10",
    "bot_max_vision_distance_override 5120",
    "bot_dont_shoot 1",
    "bot_stop 0",
    "mp_autokick 0",
    "mp_autoteambalance 0",
    "mp_limitteams 0",
    "mp_freezetime 0",
    "mp_team_intro_time 0",
    "mp_free_armor 2",
    "mp_buytime 0",
    "mp_buy_anywhere 0",
    "mp_timelimit 60",
    "mp_roundtime 60",
    "mp_roundtime_defuse 60",
    "mp_roundtime_hostage 60",
    "mp_ignore_round_win_conditions 1",
    "mp_maxmoney 60000",
    "mp_startmoney 60000",
    "mp_playercashawards 0",
    "mp_teamcashawards 0",
    "mp_respawn_immunitytime -1",
    "mp_respawn_on_death_t 1",
    "mp_respawn_on_death_ct 1",
    "sv_infinite_ammo 1",
    "mp_give_player_c4 0",
    "mp_death_drop_c4 0",
    "mp_death_drop_gun 0",
    "mp_death_drop_grenade 0",
    "mp_warmup_pausetimer 0",
    "mp_warmuptime 0",
    "mp_warmup_end",
};

const char* YesNo(bool value) noexcept {
    return value ? "yes" : "no";
}

// The scene a payload asks for: its targetId, else its scenarioId, when present and not empty.
std::optional<std::string_view> RequestedScene(const training::StartTrainingPayload& payload) {
    // An empty id counts as absent: targetId "" with scenarioId "a" gives "a". The view returned
    // points into the payload's own strings, so the payload has to outlive it.
    if (payload.targetId.has_value() && !payload.targetId->empty()) {
        return std::string_view(*payload.targetId);
    }
    if (payload.scenarioId.has_value() && !payload.scenarioId->empty()) {
        return std::string_view(*payload.scenarioId);
    }
    return std::nullopt;
}

}  // namespace

const std::array<std::string_view, SniperModule::kServerSettingCount>&
SniperModule::ServerSettings() noexcept {
    return kServerSettings;
}

// Lists the bindings the session cannot start without; StartTrainingSession takes an empty answer
// as "all present". Because of that check, the later start steps dereference engine, loadout,
// environment, gameEvents and commands without testing them again. The diagnostics binding is not
// listed: it is optional and is tested where it is used.
std::string SniperModule::MissingDependencies() const {
    const SniperBindings& b = bindings_;
    const training::DependencyCheck checks[] = {
        {"commands", b.commands == nullptr},
        {"game_events", b.gameEvents == nullptr},
        {"engine", b.engine == nullptr},
        {"players", b.players == nullptr},
        {"hud", b.hud == nullptr},
        {"menus", b.menus == nullptr},
        {"menu_input", b.menuInput == nullptr},
        {"player_loadouts", b.loadout == nullptr},
        {"publisher", b.publisher == nullptr},
        {"training_environment", b.environment == nullptr},
        {"bot_ai_profiles", b.aiProfile == nullptr},
        {"localizer", b.localizer == nullptr},
    };
    return training::MissingDependencyNames(checks);
}

// Returns true with an empty error, or false with the reason in error and in state_.lastError. A
// running session is stopped on the way, with a reason that depends on reconfigure, so a failure
// after that point has no earlier session to go back to.
bool SniperModule::StartTrainingSession(const training::StartTrainingPayload& payload,
                                        bool switchedModule, std::uint64_t sessionId,
                                        bool reconfigure, std::string& error) {
    gameThread_.Check("SniperTraining");
    // 1.
    error.clear();
    try {
        // The check comes before the running session is stopped, so a start refused here leaves
        // that session running. The text is built with allocating appends, hence the separate
        // handler for lack of memory.
        const std::string missing = MissingDependencies();
        if (!missing.empty()) {
            error.assign(kMissingDependenciesText);
            error.append(missing);
            error.push_back('.');
            runtime::AssignErrorView(state_.lastError, error);
            return false;
        }
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, kStartAllocationText);
        runtime::AssignErrorView(state_.lastError, error);
        return false;
    }
    // 2. A reconfigure carries the scenario order over its stop.
    std::optional<KeptScenarioOrder> kept;
    // The order has to be taken before Stop runs. Without an active session kept stays empty even
    // for a reconfigure, and the start then uses the fresh order that LoadScenarioCollection
    // draws.
    if (state_.active) {
        if (reconfigure) {
            kept = TakeScenarioOrder();
        }
        Stop(reconfigure ? training::TrainingStopReason::kReconfigure
                         : training::TrainingStopReason::kModuleSwitch);
    }
    try {
        // 3.
        payload_ = payload;
        // The module name is fixed here whatever the caller sent. From now on the steps work on
        // the payload_ copy, which PublishActiveState later builds its message from.
        payload_.module = kName;
        // 4.
        if (payload_.map.empty()) {
            // A start without a map reuses the one in state_.mapName, which LoadScenarioCollection
            // writes once it has accepted a collection.
            payload_.map = state_.mapName;
        }
        if (payload_.map.empty()) {
            runtime::AssignErrorView(error, kNoMapText);
            runtime::AssignErrorView(state_.lastError, error);
            return false;
        }
        // 5.
        const std::string locale = ResolveLocale(payload_);
        // The resolved locale goes to both places: payload_ carries it for this session, and
        // state_.locale is what ResolveLocale falls back on when a later payload brings no usable
        // one.
        payload_.locale = locale;
        state_.locale = locale;
        // 6.
        std::int64_t difficulty =
            payload_.botAiDifficulty.value_or(state_.botAiDifficultyPreference);
        // The range matches the four trees BotAiTree can return. A payload value of 7 becomes 1,
        // the normal tree, while an absent value has already been replaced by the stored
        // preference.
        if (difficulty < 0 || difficulty > 3) {
            difficulty = 1;
        }
        // Three copies with different readers: botAiDifficulty_ is what ApplyBotAiProfile uses,
        // the preference is the default for the next start, and the payload value keeps the
        // session's own request in step with both.
        botAiDifficulty_ = difficulty;
        state_.botAiDifficultyPreference = difficulty;
        payload_.botAiDifficulty = difficulty;
        // 7. The stored choices are repaired; the weapons come back through SyncLoadoutChoice.
        static_cast<void>(bindings_.loadout->NormalizeForModule(kName));
        SyncLoadoutChoice();
        // 8.
        if (!LoadScenarioCollection(payload_, error)) {
            return FailStartSetup(error);
        }
        // Comes after the load because LoadScenarioCollection initialises trainingOrder_ anew and
        // would overwrite an order put back earlier. The requested scene is read from the caller's
        // payload.
        if (kept.has_value() && !RestoreScenarioOrder(*kept, RequestedScene(payload), error)) {
            return FailStartSetup(error);
        }
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, kStartAllocationText);
        return FailStartSetup(error);
    }
    // 9 to 11.
    error.clear();
    // The calls stop at the first that fails, so error holds the text of that one step. The server
    // settings go first, then the bot preset, then the AI profile, which relies on the difficulty
    // stored in step 6.
    if (!ApplyServerSettings(error) || !ApplyBotQuotaGuard(error) || !ApplyBotAiProfile(error)) {
        return FailStartSetup(error);
    }
    // 12.
    if (!SubscribeSessionEvents(error)) {
        // Some handlers may already be registered in scope_.Hooks() when a later one fails, and
        // FailStartSetup does not deal with hooks; this path therefore goes through Stop with its
        // own reason. The error is stored first.
        runtime::AssignErrorView(state_.lastError, error);
        Stop(training::TrainingStopReason::kStartFailed);
        return false;
    }
    // 14.
    ResetSessionForStart(sessionId, switchedModule, reconfigure);
    // 15.
    RunStartupBotCleanup(sessionId);
    // 16.
    SetBotShootingGate(false, "start-training");
    // 17.
    ScheduleInputDrain();
    // 18.
    PublishProgress(0, kPreparingText);
    // 19. The map name is the engine's or the desk's.
    try {
        const std::string safe_map =
            state_.mapName.empty() ? std::string("none") : runtime::ConsoleSafeText(state_.mapName);
        runtime::Log::Printf(
            "[VORELIX] SniperTraining started active=yes map=%s sessionGeneration=%llu "
            "switchedModule=%s reconfigure=%s pendingCountdown=%s\n",
            safe_map.c_str(), static_cast<unsigned long long>(state_.sessionId),
            YesNo(switchedModule), YesNo(reconfigure), YesNo(pendingEntryCountdown_));
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the session runs without it.
    }
    // 20.
    ScheduleTrainingPlayerReadyProbe();
    // 21.
    PublishActiveState();
    // The services above receive error by reference, so it is emptied once more: a successful
    // start hands back no text.
    error.clear();
    return true;
}

// Stores the error, clears the bot AI profile and returns false so that callers can return its
// result directly. It serves failures before the event subscriptions of this start and before
// state_.active is set, which is why it does not call Stop. It is also reached when no profile has
// been applied yet.
bool SniperModule::FailStartSetup(const std::string& error) noexcept {
    // 13.
    runtime::AssignErrorView(state_.lastError, error);
    ClearBotAiProfile();
    return false;
}

// Runs after the scene, path and subscriptions are in place, so it must leave the active scenario
// and path alone. The start steps that follow depend on the session id and active flag it sets:
// RunStartupBotCleanup and PublishActiveState do nothing without them.
void SniperModule::ResetSessionForStart(std::uint64_t sessionId, bool switchedModule,
                                        bool reconfigure) {
    state_.sessionId = sessionId;
    botProvisioning_.Prepare(kName, sessionId, switchedModule);
    state_.active = true;
    // Has to follow the active flag, because SetRoundState calls UpdateMovementArm, which reads
    // state_.active. It also writes the new flow state into payload_.
    SetRoundState(SniperRoundState::kPreparing);
    state_.lastError.clear();
    state_.lastPlayerError.clear();
    state_.lastBotError.clear();
    hasTrainingPlayer_ = false;
    hasTrainingBot_ = false;
    playerReadyProbePending_ = false;
    botReadyProbePending_ = false;
    botRequestOutstanding_ = false;
    roundTransitionPending_ = false;
    crossDamage_ = 0;
    crossDamageLogged_ = false;
    pathPreparationQueue_.Clear();
    pathPreparationActive_ = false;
    // Only a reconfigure that stays in the same module goes without the countdown:
    // switchedModule=no with reconfigure=yes gives false, the other three combinations give true.
    pendingEntryCountdown_ = switchedModule || !reconfigure;
    ResetEntryPreparation();
    frozenScenario_.clear();
    scenarioChanged_ = true;
    // Resets inputDrainScheduled_ among other things, so it must come before the start's
    // ScheduleInputDrain call; afterwards it would wipe the mark of a drain just scheduled.
    ClearInputBinding();
    RaiseSessionGenerations();
    ResetSessionParticipants();
    // Exactly one of the two counters grows, and only for starts that got past the settings and
    // subscriptions; a start that failed earlier raises neither.
    if (reconfigure) {
        ++state_.reconfigureCount;
    } else {
        ++state_.startCount;
    }
}

// Reads the collection into a local object and moves it into scenarios_ only at step 10. A failure
// before that leaves the current scenes, map name and selection as they were, although
// scenarioSource_, replayFiles_ and possibly trainingOrder_ have changed by then. A failure after
// it leaves the new collection in place.
bool SniperModule::LoadScenarioCollection(const training::StartTrainingPayload& payload,
                                          std::string& error) {
    // 1.
    error.clear();
    content::SniperScenarioFile loaded;
    // 2.
    const bool local = payload.scenarioSource.has_value() && *payload.scenarioSource == "local";
    // 3.
    const bool preview_root = payload.editorPreview && !payload.editorSceneDirectory.empty();
    // The editor's directory counts only when the preview flag is set and the directory is not
    // empty; in the other cases the module's own sceneDirectory_ is used.
    const std::filesystem::path& root =
        preview_root ? payload.editorSceneDirectory : sceneDirectory_;
    // The scene source and the replay files get the same root and the same local flag, so a scene
    // and its recordings are looked up in the same place.
    scenarioSource_.localRoot = root;
    scenarioSource_.useLocal = local;
    replayFiles_.SetLocalRoot(root, local);
    // 4.
    if (!scenarioSource_.Load(payload.map, loaded, error)) {
        return false;
    }
    // 5.
    if (loaded.scenarios.empty()) {
        // Refused here because the code below falls back on index 0, which needs at least one
        // scene.
        runtime::AssignErrorView(error, kEmptyCollectionText);
        return false;
    }
    // 6.
    const std::optional<std::string_view> requested = RequestedScene(payload);
    std::optional<std::uint64_t> found;
    if (requested.has_value()) {
        // Ids are compared without regard to case and the first match wins, so of two equal ids
        // the later one cannot be requested.
        for (std::size_t index = 0; index < loaded.scenarios.size(); ++index) {
            if (runtime::EqualsIgnoreCase(loaded.scenarios[index].id, *requested)) {
                found = index;
                break;
            }
        }
        // An unknown id is an error only for local scenes. Otherwise index 0 is used, and since a
        // scene was requested it is still passed on as the fixed first scene: an unknown id among
        // five scenes starts with scene 0.
        if (!found.has_value() && local) {
            runtime::AssignErrorView(error, kLocalSceneNotFoundText);
            return false;
        }
    }
    std::uint64_t first = found.value_or(0);
    // 7.
    if (payload.editorPreview) {
        if (!requested.has_value()) {
            runtime::AssignErrorView(error, kPreviewWithoutSceneText);
            return false;
        }
        // The scene is moved out before clear() destroys the elements. With five scenes and first
        // at 2, the collection shrinks to that one scene, so first must go back to 0 or it would
        // point past the end.
        content::SniperScenario single = std::move(loaded.scenarios[first]);
        loaded.scenarios.clear();
        loaded.scenarios.push_back(std::move(single));
        first = 0;
    }
    // 8.
    const std::optional<std::uint64_t> first_scene = requested.has_value() || payload.editorPreview
                                                         ? std::optional<std::uint64_t>(first)
                                                         : std::nullopt;
    // 9.
    if (!trainingOrder_.Initialize(loaded.scenarios.size(), training::DrawRandomSeed32(), error,
                                   first_scene)) {
        return false;
    }
    // The step is only looked at here. Commit takes it at step 14 with the same scene and
    // position, after both the scene and a path have been selected, so a failure in between leaves
    // it uncommitted.
    const training::TrainingOrderStep step = trainingOrder_.PeekNext(error);
    if (!step.ok) {
        return false;
    }
    // 10.
    scenarios_ = std::move(loaded);
    // Set together with scenarios_, so the name matches the scenes now held. From here loaded has
    // been moved from and must not be read; SelectPath looks up its scenario in scenarios_.
    state_.mapName = payload.map;
    // 11.
    if (!SelectScenario(step.scene, error)) {
        return false;
    }
    // 12. The position snapshots (step 14) go with the cycle and the history.
    pathOrder_.Reset();
    const content::SniperScenario& scenario = scenarios_.scenarios[activeScenarioIndex_];
    RebuildPathOrder(scenario, std::nullopt);
    // The answer is optional because path 0 is a valid index; only an empty optional means that
    // the scenario offers no path to play.
    const std::optional<std::uint64_t> path = NextPathIndex(scenario);
    if (!path.has_value()) {
        runtime::AssignErrorView(error, kNoUsablePathText);
        return false;
    }
    // 13.
    if (!SelectPath(*path, error)) {
        return false;
    }
    // 14.
    if (!trainingOrder_.Commit(step.scene, step.position)) {
        runtime::AssignErrorView(error, kFirstSceneText);
        return false;
    }
    return true;
}

bool SniperModule::ApplyServerSettings(std::string& error) noexcept {
    return training::ApplyEngineSettings(*bindings_.engine, kServerSettings, error);
}

// Adds a general text when the service fails without giving one, so the start never reports a
// blank reason for this step.
bool SniperModule::ApplyBotQuotaGuard(std::string& error) noexcept {
    if (bindings_.environment->ApplyBotPreset(kName, "sniper-bot-quota-guard", error)) {
        return true;
    }
    if (error.empty()) {
        runtime::AssignErrorView(error, kEnvironmentUnavailableText);
    }
    return false;
}

// Registers into the hook group of scope_ and stops at the first failure, leaving the earlier
// handlers registered for the caller to deal with through Stop. The callbacks and the chat lambda
// hold a raw pointer to this module, so the registrations must end before the module does.
bool SniperModule::SubscribeSessionEvents(std::string& error) noexcept {
    events::GameEventService& events = *bindings_.gameEvents;
    hooks::HookGroup& hooks = scope_.Hooks();
    const auto fail = [&error](std::string_view text) {
        runtime::AssignErrorView(error, text);
        return false;
    };
    // A subscription id of 0 means failure. The callback captures nothing and gets the module
    // through the user pointer; the other game events below follow the same pattern.
    if (events.SubscribePlayerSpawn(
            hooks,
            [](const events::PlayerSpawnEvent& event, void* user) noexcept {
                if (user != nullptr) {
                    static_cast<SniperModule*>(user)->HandlePlayerSpawn(event);
                }
            },
            this) == 0) {
        return fail("Sniper could not register player_spawn.");
    }
    if (events.SubscribePlayerTeam(
            hooks,
            [](const events::PlayerTeamEvent& event, void* user) noexcept {
                if (user != nullptr) {
                    static_cast<SniperModule*>(user)->HandlePlayerTeam(event);
                }
            },
            this) == 0) {
        return fail("Sniper could not register player_team.");
    }
    if (events.SubscribePlayerDeath(
            hooks,
            [](const events::PlayerDeathEvent& event, void* user) noexcept {
                if (user != nullptr) {
                    static_cast<SniperModule*>(user)->HandlePlayerDeath(event);
                }
            },
            this) == 0) {
        return fail("Sniper could not register player_death.");
    }
    if (events.SubscribePlayerHurt(
            hooks,
            [](const events::PlayerHurtEvent& event, void* user) noexcept {
                if (user != nullptr) {
                    static_cast<SniperModule*>(user)->HandlePlayerHurt(event);
                }
            },
            this) == 0) {
        return fail("Sniper could not register player_hurt.");
    }
    // An optional probe: its failure is logged and does not fail the start. The flag is read only
    // here, so turning diagnostics on during a session takes effect for this probe at the next
    // start.
    if (bindings_.diagnostics != nullptr && bindings_.diagnostics->enabled) {
        const std::uint64_t probe = events.SubscribeFireEvent(
            hooks, "item_equip",
            [](void* event, void* user) noexcept {
                if (user != nullptr) {
                    static_cast<SniperModule*>(user)->HandleItemEquip(event);
                }
            },
            this);
        runtime::Log::Printf(probe != 0 ? "[VORELIX] Sniper replay weapon probe active: "
                                          "item_equip subscription ready.\n"
                                        : "[VORELIX] Sniper replay weapon probe unavailable: "
                                          "item_equip subscription failed.\n");
    }
    // The last registration, so its result is the result of the whole method; the text passed in
    // is its failure message.
    return bindings_.commands->RegisterModuleChatHandler(
        hooks, [this](const commands::ChatMessage& message) { return HandleChatCommand(message); },
        "Sniper could not register chat handler.", error);
}

// In the start it follows ResetSessionForStart, which sets the flag and the id tested here; called
// before that on an inactive module it would return without cleaning up.
void SniperModule::RunStartupBotCleanup(std::uint64_t sessionId) noexcept {
    // "sniper-startup-bot-cleanup": only for the session it was made for.
    if (state_.active && state_.sessionId == sessionId) {
        CleanupAllBots(true);
    }
}

// Returns nothing, so a caller goes on whether or not the quota was set; a failure is kept in
// state_.lastBotError and logged, and state_.lastError stays as it is. It tests engine and players
// itself and so does not rely on the start's dependency check.
void SniperModule::SyncBotQuota(std::uint64_t count, std::string_view reason) noexcept {
    if (bindings_.engine == nullptr) {
        return;
    }
    const std::uint64_t capped = count < kMaxQuotaBots ? count : kMaxQuotaBots;
    // Starts at the capped count because only ApplyBotQuotaFill is given it to change; on the path
    // without the player service the log then shows the same number for requested and applied.
    std::uint64_t applied = capped;
    std::string error;
    bool ok = false;
    if (bindings_.players != nullptr) {
        ok = training::ApplyBotQuotaFill(*bindings_.engine, *bindings_.players, capped, applied,
                                         error);
    } else {
        ok = training::ApplyBotQuota(*bindings_.engine, capped, error);
    }
    if (ok) {
        return;
    }
    runtime::AssignErrorView(state_.lastBotError, error);
    runtime::Log::Printf(
        "[VORELIX] Sniper bot quota sync failed requested=%zu applied=%zu reason=%.*s "
        "error=%s\n",
        static_cast<std::size_t>(capped), static_cast<std::size_t>(applied),
        static_cast<int>(reason.size()), reason.data(), error.c_str());
}

}  // namespace vorelix::sniper
