// PreAimModule: the session start (dependency check, settings, practices, order, server
// settings, quota guard, tree, bot clean-up, plan, subscriptions, entry).

#include <array>
#include <string>
#include <string_view>

#include "commands/command_service.h"
#include "engine/server/engine_service.h"
#include "events/game_event_service.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "preaim/pre_aim_module.h"
#include "preaim/pre_aim_practice_choice.h"
#include "runtime/assign_error.h"
#include "training/drills/dependency_checks.h"
#include "training/drills/seeded_draws.h"
#include "training/services/training_environment_service.h"
#include "training/session/training_event_publisher.h"
#include "ui/menu_service.h"

namespace vorelix::preaim {
namespace {

constexpr std::string_view kMissingDependenciesText =
    "Prefire unavailable; missing or invalid dependencies: ";
constexpr std::string_view kSpawnSubscriptionText =
    "Prefire could not register its owned player_spawn event.";
constexpr std::string_view kTeamSubscriptionText =
    "Prefire could not register its owned player_team event.";
constexpr std::string_view kDeathSubscriptionText =
    "Prefire could not register its owned player_death event.";
constexpr std::string_view kChatHandlerText = "Prefire could not register its owned chat handler.";
constexpr std::string_view kPracticeLoadedText = "Prefire practice loaded.";
constexpr std::string_view kStartAllocationText = "Prefire start allocation failed.";
// In nanoseconds, so 250 ms, whereas the refresh delay below is in milliseconds.
constexpr std::int64_t kReadyProbeDelayNs = 250'000'000;
constexpr std::int64_t kBotsRefreshDelayMs = 64;

// The size must agree with the return type of ServerSettings and with the number of entries: a
// larger size would pad the list with empty strings, a smaller one does not compile. The last
// entry is a command without a value.
constexpr std::array<std::string_view, 46> kServerSettings = {
    "tv_enable 0",
    "sv_cheats 0",
    "bot_allow_grenades 0",
    "bot_allow_shotguns 0",
    "mp_autoteambalance 0",
    "mp_limitteams 0",
    "mp_freezetime 0",
    "mp_team_intro_time 0",
    "sv_alltalk 1",
    "sv_full_alltalk 1",
    "mp_teammates_are_enemies 0",
    "bot_allow_pistols 1",
    "bot_allow_rifles 1",
    "bot_allow_snipers 1",
    "bot_chatter 0",
    "bot_freeze 0",
    "bot_join_after_player true",
    "bot_zombie 0",
    "sv_auto_adjust_bot_difficulty 0",
    "mp_buy_anywhere 0",
    "mp_buytime 0",
    "mp_timelimit 60",
    "mp_roundtime 60",
    "mp_roundtime_defuse 60",
    "mp_roundtime_hostage 60",
    "mp_ignore_round_win_conditions 1",
    "mp_free_armor 2",
    "sv_infinite_ammo 0",
    "mp_autokick 0",
    "bot_difficulty 5",
    "custom_bot_difficulty 0",
    "mp_give_player_c4 0",
    "mp_death_drop_c4 0",
    "mp_death_drop_gun 0",
    "mp_death_drop_grenade 0",
    "mp_respawn_immunitytime -1",
    "mp_respawn_on_death_t 1",
    "mp_respawn_on_death_ct 1",
    "bot_max_vision_distance_override 5120",
    "bot_quota_mode fill",
    "bot_dont_shoot 0",
    "bot_stop 0",
    "bot_quota 10",
    "mp_warmup_pausetimer 0",
    "mp_warmuptime 0",
    "mp_warmup_end",
};

}  // namespace

// The reference is to a constant with static lifetime, so callers may keep it.
const std::array<std::string_view, 46>& PreAimModule::ServerSettings() noexcept {
    return kServerSettings;
}

// Builds the list of names that Start puts into its error text; an empty result means the start
// may go on. Services held by pointer are tested for null before they are asked whether they are
// ready, so the order within each condition matters.
std::string PreAimModule::MissingDependencies(const training::StartTrainingPayload& payload) const {
    const PreAimBindings& b = bindings_;
    // A payload that names "local" as its scenario source lifts the content store requirement and
    // no other.
    const bool local = payload.scenarioSource.has_value() && *payload.scenarioSource == "local";
    // In each row the flag is true when the dependency is missing, not when it is present.
    const training::DependencyCheck checks[] = {
        {"content_store_or_prepare", !state_.contentStoreReady && !local},
        {"game_thread", !OnGameThread()},
        {"active_map", state_.mapGeneration == 0},
        {"module_payload", payload.module != kName},
        {"map_payload", payload.map != state_.mapName},
        {"game_events", b.gameEvents == nullptr || b.gameEvents->Manager() == nullptr},
        {"command_service", b.commands == nullptr || !b.commands->GetStatus().ready},
        {"engine_service", b.engine == nullptr || !b.engine->IsReady()},
        {"player_service", b.players == nullptr || !b.players->IsReady()},
        {"hud_service", b.hud == nullptr},
        {"menu_service", b.menus == nullptr || !b.menus->Prepared()},
        {"menu_input", b.menuInput == nullptr},
        {"training_event_publisher", b.publisher == nullptr || !b.publisher->IsReady()},
        {"player_loadouts", b.loadout == nullptr},
        {"localizer", b.localizer == nullptr},
    };
    return training::MissingDependencyNames(checks);
}

// Any earlier session is stopped first, so a failed start does not bring it back. How a failure is
// undone depends on how far the start got: plain FailStart up to the settings, clearing the bot AI
// profile as well once server settings and bots are involved, and a full Stop once the session is
// active.
bool PreAimModule::Start(const training::StartTrainingPayload& payload, bool switchedModule,
                         std::uint64_t sessionId, std::string& error) {
    gameThread_.Check("PreAim");
    // 1.
    Stop(training::TrainingStopReason::kReconfigure);
    error.clear();
    try {
        // 2.
        const std::string missing = MissingDependencies(payload);
        if (!missing.empty()) {
            // The reserved text is followed by the missing names and a full stop, and FailStart
            // copies the result to the module's last error.
            error.assign(kMissingDependenciesText);
            error.append(missing);
            error.push_back('.');
            return FailStart(error);
        }
        // 3. The payload parser has bounded each.
        trainingMode_ = payload.trainingMode.value_or(trainingMode_);
        // An option absent from the payload keeps the value the module already holds, so settings
        // carry over from one start to the next. The rule also decides the player's health further
        // down: 1 and 5 give 500, any other value gives 100.
        playerRule_ = payload.playerRule.value_or(playerRule_);
        botAiDifficulty_ = payload.botAiDifficulty.value_or(botAiDifficulty_);
        botWeapon_ = payload.botWeapon.value_or(botWeapon_);
        // 4.
        if (!ApplyPlayerLoadout(error, false)) {
            return FailStart(error);
        }
        // 5.
        state_.sessionId = sessionId;
        botProvisioning_.Prepare(kName, sessionId, switchedModule);
        // 6.
        state_.trainingPlayerHealth = playerRule_ == 1 || playerRule_ == 5 ? 500 : 100;
        // 7.
        targetSampler_.Clear();
        // 8 to 13.
        if (!SelectPractice(payload, error)) {
            return FailStart(error);
        }
        // 14.
        payload_ = payload;
        WriteEffectiveSettings();
        entry_.switchedModule = switchedModule;
        entry_.entryRespawnRequested = false;
        entry_.entryCountdownScheduled = false;
        ++entry_.entryGeneration;
        error.clear();
    } catch (const std::bad_alloc&) {
        // Reached when an allocation fails in any step of the block above, including the practice
        // selection.
        runtime::AssignErrorView(error, kStartAllocationText);
        return FailStart(error);
    }
    // 15, 16.
    if (!ApplyServerSettings(error) || !InstallBotQuotaGuard(error, std::nullopt) ||
        !ApplyBotAiProfile(error)) {
        // The three calls are joined by ||, so the first failure skips the rest and error holds
        // the text of the one that failed. The profile is cleared whichever of them it was.
        runtime::AssignErrorView(state_.lastError, error);
        ClearBotAiProfile();
        return false;
    }
    // 17.
    CleanupAllBots(true);
    // 18.
    if (!PlanBotCycle(payload_, sessionId, error, false, false)) {
        runtime::AssignErrorView(state_.lastError, error);
        ClearBotAiProfile();
        return false;
    }
    // 19.
    state_.sessionActive = true;
    // Taken once the plan has succeeded, so the time spent loading practices and preparing the
    // server is not counted.
    practiceStartedAt_ = os::SteadyNowNs();
    try {
        sessionMapName_ = state_.mapName;
    } catch (const std::bad_alloc&) {
        sessionMapName_.clear();  // the menus show no map name
    }
    surfaceBoundSession_.fill(0);
    // 20.
    if (!SubscribeSessionEvents(error)) {
        runtime::AssignErrorView(state_.lastError, error);
        // The session is already marked active, and some handlers may have been registered before
        // the one that failed, so the start is undone through Stop. The error is copied to
        // lastError beforehand.
        Stop(training::TrainingStopReason::kStartFailed);
        return false;
    }
    // 21.
    state_.lastError.clear();
    // 22.
    players::PlayerIdentity no_player;
    // Marks the start in the trace with an empty player identity and the selected practice's index
    // as the target.
    TraceMarker("preaim-start", no_player, selectedPractice_.value_or(kNoTarget), "start-active");
    // 23.
    ScheduleTrainingPlayerReadyProbe(kReadyProbeDelayNs);
    // 24.
    ScheduleModuleEntryCountdown();
    RequestTrainingBotsRefresh(kBotsRefreshDelayMs);
    BindPlayerSurface();
    EnsureCycleHudRefresh();
    // 25. A start that cannot schedule the message still runs; the desktop misses one line.
    try {
        scope_.TickTasks().ScheduleNextTick([this, sessionId]() {
            // The session can end or be replaced before the next tick. If session 8 queued this
            // and 9 is now running, the ids differ and nothing is published for 9.
            if (state_.sessionActive && state_.sessionId == sessionId) {
                PublishProgress(botCycle_.ProgressPercent(), kPracticeLoadedText);
            }
        });
    } catch (const std::bad_alloc&) {
    }
    // 26.
    error.clear();
    return true;
}

// Records the error as the module's last one and returns false, which lets callers fail in a
// single statement. The text in error itself is left as it is.
bool PreAimModule::FailStart(std::string& error) noexcept {
    runtime::AssignErrorView(state_.lastError, error);
    return false;
}

// Loads the map's practices and picks the one to start with. The list is kept in a local until
// every check has passed, so practices_ and selectedPractice_ keep their old values on failure;
// the scene source and the order are changed earlier.
bool PreAimModule::SelectPractice(const training::StartTrainingPayload& payload,
                                  std::string& error) {
    // 8.
    const bool preview_root = payload.editorPreview && !payload.editorSceneDirectory.empty();
    // The editor's directory is used only for a preview that names one. Otherwise the root is set
    // back to the module's own directory, so an earlier preview's root does not linger.
    sceneSource_.SetLocalRoot(preview_root ? payload.editorSceneDirectory : sceneDirectory_);
    sceneSource_.SetUseLocal(payload.scenarioSource.has_value() &&
                             *payload.scenarioSource == "local");
    std::vector<content::PreAimPractice> loaded;
    if (!sceneSource_.Load(payload.map, loaded, error)) {
        return false;
    }
    // 9 to 11. The first choice validates what the payload asks for; with nothing asked, the
    // order's first step decides below.
    PreAimPracticeChoice choice;
    // The 0 is a provisional index. When the payload requests no practice, the call is repeated
    // below with the index the order chose.
    if (!ChoosePreAimPractice(payload, loaded, 0, choice, error)) {
        return false;
    }
    // A preview narrows the list to its one practice, so the order initialised below has a single
    // entry to work with. The practice is moved out before the old list is replaced.
    if (choice.preview) {
        std::vector<content::PreAimPractice> single;
        single.push_back(std::move(loaded[choice.sourcePractice]));
        loaded = std::move(single);
    }
    // 12. The seed mixes the session id with the os random source.
    const std::uint64_t seed = state_.sessionId ^ training::DrawRandomSeed32();
    if (!order_.Initialize(
            loaded.size(), seed, error,
            choice.requested ? std::optional<std::uint64_t>(choice.practice) : std::nullopt)) {
        return false;
    }
    // Only looks at the next step. It is committed in the last lines, so a selection that fails in
    // between does not use it up.
    const training::TrainingOrderStep step = order_.PeekNext(error);
    if (!step.ok) {
        return false;
    }
    // Repeats the choice for the practice the order picked. If the order yields scene 2, choice
    // now describes practice 2, and autoPractice below is taken from that result.
    if (!choice.requested &&
        !ChoosePreAimPractice(payload, loaded, static_cast<std::size_t>(step.scene), choice,
                              error)) {
        return false;
    }
    // Guards the indexing below: with 3 practices, scenes 0 to 2 pass and 3 is refused with an
    // error.
    if (step.scene >= loaded.size()) {
        runtime::AssignErrorView(error, kPreAimRouteOutOfRangeText);
        return false;
    }
    // 13.
    practices_ = std::move(loaded);
    selectedPractice_ = step.scene;
    state_.autoPractice = choice.autoPractice;
    // Refers into practices_, because loaded has just been moved from. The id stands in when a
    // practice has no display name.
    const content::PreAimPractice& practice = practices_[step.scene];
    state_.practiceName = practice.display_name.empty() ? practice.id : practice.display_name;
    static_cast<void>(order_.Commit(step.scene, step.position));
    return true;
}

bool PreAimModule::ApplyServerSettings(std::string& error) noexcept {
    if (bindings_.engine == nullptr) {
        runtime::AssignErrorView(error, "Prefire server settings have no EngineService.");
        return false;
    }
    return training::ApplyEngineSettings(*bindings_.engine, kServerSettings, error);
}

// Registers the handlers in the scope's hook group and stops at the first failure. Handlers
// registered before it are not removed here; that is left to the Stop in Start. The service
// pointers are used without a null test because MissingDependencies has already refused a start
// without them.
bool PreAimModule::SubscribeSessionEvents(std::string& error) noexcept {
    events::GameEventService& events = *bindings_.gameEvents;
    hooks::HookGroup& hooks = scope_.Hooks();
    const auto fail = [&error](std::string_view text) {
        runtime::AssignErrorView(error, text);
        return false;
    };
    // The callbacks capture nothing and get the module back through the user pointer, which is why
    // this is passed along. A returned id of 0 means the subscription failed.
    if (events.SubscribePlayerSpawn(
            hooks,
            [](const events::PlayerSpawnEvent& event, void* user) noexcept {
                static_cast<PreAimModule*>(user)->HandlePlayerSpawn(event);
            },
            this) == 0) {
        return fail(kSpawnSubscriptionText);
    }
    if (events.SubscribePlayerTeam(
            hooks,
            [](const events::PlayerTeamEvent& event, void* user) noexcept {
                static_cast<PreAimModule*>(user)->HandlePlayerTeam(event);
            },
            this) == 0) {
        return fail(kTeamSubscriptionText);
    }
    if (events.SubscribePlayerDeath(
            hooks,
            [](const events::PlayerDeathEvent& event, void* user) noexcept {
                static_cast<PreAimModule*>(user)->HandlePlayerDeath(event);
            },
            this) == 0) {
        return fail(kDeathSubscriptionText);
    }
    // Comes last, so its result is the result of the whole method. The failure text is handed over
    // together with error, unlike the event subscriptions, which report through the fail helper.
    return bindings_.commands->RegisterModuleChatHandler(
        hooks, [this](const commands::ChatMessage& message) { return HandleChatCommand(message); },
        kChatHandlerText, error);
}

}  // namespace vorelix::preaim
