// DevBotPoolModule: life cycle, the game's event slots, the objective sweep, the scheduling of
// reconcile passes and the shared lines (log, progress, chat, console variables).

#include "dev/dev_bot_pool_module.h"

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "commands/command_service.h"
#include "dev/kit/bot_pool_plan.h"
#include "engine/entities/entity_system.h"
#include "engine/server/engine_service.h"
#include "entities/entity_lifecycle_service.h"
#include "events/game_event_readers.h"
#include "os/clock.h"
#include "os/random_source.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "training/services/training_environment_service.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_event_publisher.h"
#include "ui/hud_service.h"

namespace vorelix::dev {
namespace {

// One value from the process random source; the steady clock when the source fails.
std::uint32_t DrawSeed() noexcept {
    // The array is exactly as wide as the seed, so FillRandomBytes supplies all 32 bits and the
    // memcpy below fills the whole integer.
    std::array<std::uint8_t, sizeof(std::uint32_t)> bytes{};
    std::uint32_t seed = 0;
    if (os::FillRandomBytes(bytes)) {
        std::memcpy(&seed, bytes.data(), sizeof(seed));
        return seed;
    }
    const auto now = static_cast<std::uint64_t>(os::SteadyNowNs());
    // Folds the upper half of the nanosecond count into the lower before the cast drops it, so
    // both halves affect the seed. For a count of 0x500000003, the low word 3 XOR the high word 5
    // gives 6.
    return static_cast<std::uint32_t>(now ^ (now >> 32));
}

// Shared by Shutdown, Reconfigure and Stop, so this reason alone does not tell which of the three
// ran the clean-up.
constexpr std::string_view kDevBotPoolStopReason = "devbotpool-stop";
constexpr std::string_view kDevBotPoolNotPreparedText = "DevBotPool is not prepared.";
constexpr std::string_view kDevBotPoolNotReadyText =
    "DevBotPool requires ready EngineService and PlayerService.";
constexpr std::string_view kDevBotPoolOffThreadText = "DevBotPool must start on the game thread.";
constexpr std::string_view kDevBotPoolChatRegistrationText =
    "DevBotPool could not register chat commands.";
constexpr std::string_view kDevBotPoolStartedText = "DevBotPool started; seeding CT bot pool.";

// The wall scheduler takes nanoseconds while the delays here are in milliseconds: the 50 ms event
// delay becomes 50,000,000.
constexpr std::int64_t kDevBotPoolNsPerMs = 1'000'000;
constexpr std::int64_t kDevBotPoolAuditIntervalNs = 2'000'000'000;
constexpr std::int64_t kDevBotPoolEventPassMs = 50;
// Applies to each designer name separately. It is both the size of the handle array and the limit
// given to the search, so the two cannot drift apart.
constexpr std::size_t kDevBotPoolSweepLimit = 256;
constexpr std::array<std::string_view, 2> kDevBotPoolObjectiveNames = {"func_bomb_target",
                                                                       "func_buyzone"};

// The handles one designer name yielded, gathered before any is removed: removing while the
// search walks the index would change it under the walk.
struct DevBotPoolSweepHandles {
    std::array<entities::EntityHandle, kDevBotPoolSweepLimit> handles{};
    std::size_t count = 0;
};

bool CollectDevBotPoolObjective(entities::EntityHandle handle, void* context) {
    auto& found = *static_cast<DevBotPoolSweepHandles*>(context);
    // Tested before the write: with 256 handles stored the next index would be 256, one past the
    // end, so the call refuses the handle and leaves the count as it was.
    if (found.count >= found.handles.size()) {
        return false;
    }
    found.handles[found.count++] = handle;
    return true;
}

bool IsDevBotPoolLoggedResult(std::string_view result) noexcept {
    // An exact, case-sensitive match. A result spelled in another way makes LogAction drop the
    // line silently, so a new result word has to be added here before it can be seen.
    return result == "failed" || result == "warning" || result == "partial";
}

}  // namespace

// seed_ must stay declared before random_ in the class: members are initialised in declaration
// order, and the generator reads seed_.
DevBotPoolModule::DevBotPoolModule(runtime::MainScheduler& main_scheduler,
                                   runtime::TickScheduler& tick_scheduler,
                                   hooks::HookRegistry& hook_registry)
    : scope_(main_scheduler, tick_scheduler, hook_registry, std::string(kResourceOwner)),
      seed_(DrawSeed()),
      random_(seed_) {}

DevBotPoolModule::~DevBotPoolModule() {
    // Scheduled lambdas and the chat handler hold a bare pointer to this object, so the scope has
    // to be cleaned up before the members go.
    Shutdown();
}

void DevBotPoolModule::Prepare(commands::CommandService* commands, engine::EngineService* engine,
                               players::PlayerService* players,
                               entities::EntityLifecycleService* entity_lifecycle,
                               entities::EntitySystem* entity_system, ui::HudService* hud,
                               training::TrainingEventPublisher* publisher,
                               os::ThreadId game_thread) noexcept {
    // Must come before the binding below, because Shutdown unbinds the checker and clears the
    // services. The new pointers are borrowed and stored without a test; Start is where missing
    // ones are refused.
    Shutdown();
    gameThread_.Bind();
    services_ = DevBotPoolServices{
        .commands = commands,
        .engine = engine,
        .players = players,
        .entityLifecycle = entity_lifecycle,
        .entitySystem = entity_system,
        .hud = hud,
        .publisher = publisher,
        .gameThread = game_thread,
    };
    prepared_ = true;
}

void DevBotPoolModule::Shutdown() noexcept {
    // Lowered before the clean-up, so a pass that still gets to run meanwhile sees a stopped
    // module and does nothing. The services are cleared only after the clean-up.
    running_ = false;
    switchPassPending_ = false;
    RunScopeCleanup(kDevBotPoolStopReason);
    scope_.Reset();
    services_ = DevBotPoolServices{};
    mapName_.clear();
    mapGeneration_ = 0;
    sessionId_ = 0;
    prepared_ = false;
    botTeam_ = kDefaultBotTeam;
    nextActionTimeNs_ = 0;
    hidden_.clear();
    gameThread_.Unbind();
}

void DevBotPoolModule::OnMapBegin(std::string_view map, std::uint64_t mapGeneration) {
    gameThread_.Check("DevBotPool");
    try {
        mapName_.assign(map);
    } catch (const std::bad_alloc&) {
        // Out of memory leaves no name rather than the previous map's, and the rest of the map
        // change goes ahead.
        mapName_.clear();
    }
    mapGeneration_ = mapGeneration;
    // OnMapEnd leaves running_ and the session id alone, so a run can carry over a map change. The
    // new map brings its own bomb targets and buy zones, hence another sweep.
    if (running_) {
        static_cast<void>(RemoveObjectiveEntities("begin-map"));
        ScheduleEnsure(kDevBotPoolEventPassMs, "begin-map");
    }
}

void DevBotPoolModule::OnMapEnd() {
    gameThread_.Check("DevBotPool");
    mapName_.clear();
    mapGeneration_ = 0;
    // The saved positions belong to the map that is ending; on another map they would put a bot at
    // an unrelated point.
    hidden_.clear();
    switchPassPending_ = false;
    RunScopeCleanup("devbotpool-end-map");
}

bool DevBotPoolModule::Start(const training::StartTrainingPayload& payload, bool,
                             std::uint64_t sessionId, std::string& error) {
    error.clear();
    // 1. to 3. The entity services may be missing: only the objective sweep needs them.
    const DevBotPoolServices& services = services_;
    // The null tests have to precede the readiness checks below, which call through these
    // pointers.
    if (!prepared_ || services.commands == nullptr || services.engine == nullptr ||
        services.players == nullptr || services.hud == nullptr || services.publisher == nullptr) {
        runtime::AssignErrorView(error, kDevBotPoolNotPreparedText);
        return false;
    }
    if (!services.engine->IsReady() || !services.players->IsReady()) {
        runtime::AssignErrorView(error, kDevBotPoolNotReadyText);
        return false;
    }
    // Zero means that Prepare was given no thread. This test comes before the debug checker, so a
    // caller on the wrong thread gets false and a text instead of tripping the check.
    if (services.gameThread == 0 || services.gameThread != os::CurrentThreadId()) {
        runtime::AssignErrorView(error, kDevBotPoolOffThreadText);
        return false;
    }
    gameThread_.Check("DevBotPool");
    // 4. Timers and the chat handler of an earlier run go.
    RunScopeCleanup("devbotpool-start");
    // 5. and 6.
    running_ = true;
    // Set before anything below is scheduled, because ScheduleEnsure and StartPeriodicAudit copy
    // the id when they are called, not when their task fires.
    sessionId_ = sessionId;
    try {
        mapName_.assign(payload.map);
    } catch (const std::bad_alloc&) {
        mapName_.clear();
    }
    switchPassPending_ = false;
    botTeam_ = kDefaultBotTeam;
    nextActionTimeNs_ = 0;
    // Entries left by an earlier run are forgotten here, not restored. Stop keeps them, so until
    // this point Status still counts them.
    hidden_.clear();
    // 7. Lines applied before a failing one stay applied.
    for (const BotPoolStartupLine& line : BotPoolStartupLines()) {
        // Any kind other than kEngineCommand is treated as an engine setting, so a new kind would
        // need its own branch.
        const bool applied = line.kind == BotPoolStartupLineKind::kEngineCommand
                                 ? services.engine->ExecuteCommand(line.text, error)
                                 : training::ApplyEngineSetting(*services.engine, line.text, error);
        if (!applied) {
            // Two lines are logged for one failure: this one names the server line that failed,
            // the next one the step of the start. Both carry the same error text.
            LogAction("devbotpool-init-command-failed", line.text, "failed", error);
            running_ = false;
            LogAction("devbotpool-start-failed", "startup-commands", "failed", error);
            return false;
        }
    }
    // 8.
    static_cast<void>(RemoveObjectiveEntities("start"));
    // 9.
    if (!RegisterChatCommands(error)) {
        // Keeps a more precise text from the registration and fills in the general one only when
        // the error is still empty. This path does not undo the startup lines or the entity sweep.
        runtime::AssignErrorIfEmpty(error, kDevBotPoolChatRegistrationText);
        running_ = false;
        RunScopeCleanup("devbotpool-chat-registration-failed");
        LogAction("devbotpool-start-failed", "chat-commands", "failed", error);
        return false;
    }
    // 10. to 12.
    PublishProgress(10, kDevBotPoolStartedText);
    // One pass runs as soon as the scheduler allows, then two more at 250 and 1000 ms look again
    // at whatever changed after it. All three are separate tasks; none waits for another.
    ScheduleEnsure(0, "start-immediate");
    ScheduleEnsure(250, "start-settle-250ms");
    ScheduleEnsure(1000, "start-settle-1000ms");
    StartPeriodicAudit();
    // 13.
    error.clear();
    return true;
}

bool DevBotPoolModule::Reconfigure(const training::StartTrainingPayload& payload,
                                   std::uint64_t sessionId, std::string& error) {
    // A reconfigure is a full restart. Since the old run is ended first, a refusal by Start leaves
    // the module stopped rather than running with its former settings. The false passed on has no
    // effect, as Start leaves that parameter unnamed.
    running_ = false;
    switchPassPending_ = false;
    RunScopeCleanup(kDevBotPoolStopReason);
    return Start(payload, false, sessionId, error);
}

void DevBotPoolModule::Stop(training::TrainingStopReason) {
    // The session id, the bot team and the hidden list stay readable after a stop; the next Start
    // or Shutdown resets them.
    running_ = false;
    switchPassPending_ = false;
    RunScopeCleanup(kDevBotPoolStopReason);
}

void DevBotPoolModule::OnClientDisconnected(players::PlayerIdentity player, std::int32_t) {
    // Unlike the spawn, team and death handlers, this one does not ask whether the player was
    // human: a bot that leaves also changes the pool.
    if (!running_) {
        return;
    }
    if (const std::optional<std::size_t> entry = FindPoolEntry(players::RefOf(player))) {
        hidden_.erase(hidden_.begin() + static_cast<std::ptrdiff_t>(*entry));
    }
    ScheduleEnsure(kDevBotPoolEventPassMs, "client-disconnected");
}

namespace {

// Whether the event's player is a human of a current session; a slot that names no current
// player counts as no human, so it moves nothing.
bool IsDevBotPoolEventHuman(players::PlayerService* players, std::int32_t slot) noexcept {
    if (players == nullptr) {
        return false;
    }
    // The resolver wants somewhere to write its error, but an event for an unknown player is an
    // ordinary case here and is not reported.
    std::string ignored;
    const std::optional<players::PlayerRef> player = players->ResolveEventPlayer(slot, ignored);
    return player.has_value() && players->IsHuman(*player);
}

}  // namespace

void DevBotPoolModule::OnPlayerSpawn(const events::PlayerSpawnEvent& event) {
    // Bot spawns are passed over, so bots the pool itself brings in or respawns do not queue
    // further passes from here.
    if (running_ && IsDevBotPoolEventHuman(services_.players, event.playerSlot)) {
        ScheduleEnsure(kDevBotPoolEventPassMs, "player-spawn");
    }
}

void DevBotPoolModule::OnPlayerTeam(const events::PlayerTeamEvent& event) {
    // A move to any other team, such as the spectators, returns below and leaves botTeam_ as it
    // was.
    const bool playing = event.team == kBotPoolTeamT || event.team == kBotPoolTeamCt;
    if (!running_ || !playing || !IsDevBotPoolEventHuman(services_.players, event.playerSlot)) {
        return;
    }
    // The latest human to pick a side decides at this point: if one joins T the bots go to CT, and
    // if another then joins CT the value flips to T.
    botTeam_ = event.team == kBotPoolTeamT ? kBotPoolTeamCt : kBotPoolTeamT;
    ScheduleEnsure(kDevBotPoolEventPassMs, "player-team");
}

void DevBotPoolModule::OnPlayerDeath(const events::PlayerDeathEvent& event) {
    if (running_ && IsDevBotPoolEventHuman(services_.players, event.playerSlot)) {
        ScheduleEnsure(kDevBotPoolEventPassMs, "player-death");
    }
}

DevBotPoolStatus DevBotPoolModule::Status() const noexcept {
    // Filled by position, so the order must follow the fields of DevBotPoolStatus; the two bools
    // would swap without a compile error.
    return DevBotPoolStatus{running_, sessionId_, botTeam_, hidden_.size(), switchPassPending_};
}

std::string DevBotPoolModule::StatusLine() const {
    const DevBotPoolStatus status = Status();
    // The team is a one-byte integer, but to_string widens it and prints digits. A typical line is
    // "running=yes session=7 botTeam=3 hidden=2 switchPending=no".
    return std::string("running=") + (status.running ? "yes" : "no") +
           " session=" + std::to_string(status.sessionId) +
           " botTeam=" + std::to_string(status.botTeam) +
           " hidden=" + std::to_string(status.hidden) +
           " switchPending=" + (status.switchPending ? "yes" : "no");
}

void DevBotPoolModule::RunScopeCleanup(std::string_view reason) noexcept {
    scope_.RunCleanup(reason);
}

void DevBotPoolModule::ScheduleEnsure(std::int64_t delayMs, std::string_view reason) noexcept {
    if (!running_) {
        return;
    }
    const std::uint64_t session = sessionId_;
    try {
        // The reason is copied into the lambda because the caller's view may be gone when the
        // timer fires. That copy can throw, which the catch must absorb in a noexcept function.
        // Nothing here merges requests: ten events in a burst ask for ten passes.
        static_cast<void>(scope_.WallTasks().ScheduleAfter(
            delayMs * kDevBotPoolNsPerMs, [this, session, pass = std::string(reason)]() {
                // Both tests are needed. After Stop the session id is unchanged and only running_
                // tells; after a restart running_ is true again and only the id tells, as when a
                // pass queued in session 7 fires in session 8.
                if (running_ && sessionId_ == session) {
                    RunEnsurePass(pass);
                }
            }));
    } catch (const std::bad_alloc&) {
        // No pass this time: the periodic audit comes round again.
    }
}

bool DevBotPoolModule::ScheduleEnsureNextTick(std::string_view reason) noexcept {
    const std::uint64_t session = sessionId_;
    try {
        // A zero from the scheduler means nothing was queued. The pending flag is not touched on
        // that path, so a caller that gets false has to lower it itself.
        return scope_.TickTasks().ScheduleNextTick([this, session, pass = std::string(reason)]() {
            if (running_ && sessionId_ == session) {
                // Lowered before the pass, not after it, so that the pass can raise it again for a
                // following tick without having it wiped.
                switchPassPending_ = false;
                RunEnsurePass(pass);
            }
        }) != 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void DevBotPoolModule::StartPeriodicAudit() noexcept {
    const std::uint64_t session = sessionId_;
    try {
        // The group drops its finished handles before it records the new one.
        static_cast<void>(
            scope_.WallTasks().ScheduleRepeating(kDevBotPoolAuditIntervalNs, [this, session]() {
                // A stale audit is not cancelled here; it keeps firing without effect until a
                // scope clean-up removes it.
                if (running_ && sessionId_ == session) {
                    RunEnsurePass("periodic-audit");
                }
            }));
    } catch (const std::bad_alloc&) {
        // Without the audit the event and chat passes still keep the pool.
    }
}

bool DevBotPoolModule::RegisterChatCommands(std::string& error) noexcept {
    if (services_.commands == nullptr) {
        runtime::AssignErrorView(error, kDevBotPoolChatRegistrationText);
        return false;
    }
    // Registering through the scope's hooks ties the handler to the scope, so a clean-up also
    // removes it and the lambda does not outlive the module it points to.
    return services_.commands->RegisterModuleChatHandler(
        scope_.Hooks(),
        [this](const commands::ChatMessage& message) { return HandleDevbotCommand(message); },
        kDevBotPoolChatRegistrationText, error);
}

std::uint64_t DevBotPoolModule::RemoveObjectiveEntities(std::string_view reason) noexcept {
    const entities::EntitySystem* system = services_.entitySystem;
    entities::EntityLifecycleService* lifecycle = services_.entityLifecycle;
    // Missing or unready entity services count as nothing to do: the sweep returns 0 without a log
    // line, and Start goes on.
    if (system == nullptr || !system->IsReady() || lifecycle == nullptr || !lifecycle->IsReady()) {
        return 0;
    }
    std::uint64_t removed = 0;
    std::uint64_t failures = 0;
    std::string last_error;
    DevBotPoolSweepHandles found;
    for (const std::string_view designer : kDevBotPoolObjectiveNames) {
        // One buffer serves both names. Resetting the count is enough, since the loop below does
        // not read handles beyond it.
        found.count = 0;
        system->FindByDesignerName(designer, &CollectDevBotPoolObjective, &found,
                                   kDevBotPoolSweepLimit);
        for (std::size_t i = 0; i < found.count; ++i) {
            std::string error;
            // A failed removal does not end the sweep. With three handles of which the second
            // fails, removed ends at 2 and failures at 1.
            if (lifecycle->Remove(found.handles[i], error)) {
                ++removed;
                continue;
            }
            ++failures;
            if (!error.empty()) {
                // Keeps just the last non-empty text, so the log line shows one example however
                // many removals failed.
                last_error.swap(error);
            }
        }
    }
    if (failures != 0) {
        // LogAction does not throw, but its detail is built before the call and may run out of
        // memory, so the try has to stand here.
        try {
            LogAction("devbotpool-objective-entities-remove", reason, "partial",
                      FormatObjectiveSweepDetail(removed, failures, last_error));
        } catch (const std::bad_alloc&) {
            // The sweep's count stands without its line.
        }
    }
    return removed;
}

void DevBotPoolModule::LogAction(std::string_view action, std::string_view reason,
                                 std::string_view result, std::string_view detail) const noexcept {
    if (!IsDevBotPoolLoggedResult(result)) {
        return;
    }
    try {
        // Reasons and details may quote the engine's and the players' texts.
        const std::string safe_reason = runtime::ConsoleSafeText(reason);
        const std::string safe_detail = runtime::ConsoleSafeText(detail);
        // Views need not end in a null character, so each one is printed with its explicit length.
        // Action and result are not passed through ConsoleSafeText and should therefore stay fixed
        // words.
        runtime::Log::Printf(
            "[VORELIX] DevBotPool action=%.*s reason=%.*s result=%.*s detail=%.*s\n",
            static_cast<int>(action.size()), action.data(), static_cast<int>(safe_reason.size()),
            safe_reason.data(), static_cast<int>(result.size()), result.data(),
            static_cast<int>(safe_detail.size()), safe_detail.data());
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the action's own outcome stands.
    }
}

void DevBotPoolModule::PublishProgress(std::int64_t percent, std::string_view message) noexcept {
    if (services_.publisher == nullptr) {
        return;
    }
    try {
        std::string ignored;
        static_cast<void>(
            services_.publisher->PublishProgress(ClampBotPoolProgress(percent), message, ignored));
    } catch (const std::bad_alloc&) {
        // A progress message is a courtesy to the desk; the pool goes on without it.
    }
}

void DevBotPoolModule::SendPlayerMessage(std::int32_t slot, std::string_view text) noexcept {
    if (services_.hud == nullptr || text.empty()) {
        return;
    }
    // A slot outside 0..63 turns into one the service refuses.
    std::string ignored;
    // The cast makes a negative slot huge: -1 becomes 4294967295.
    static_cast<void>(services_.hud->Print(static_cast<std::uint32_t>(slot),
                                           ui::HudService::kChatChannel, text, ignored));
}

std::string DevBotPoolModule::ReadConVarText(std::string_view name) const {
    if (services_.engine == nullptr) {
        return "<engine-unavailable>";
    }
    std::optional<std::string> value = services_.engine->GetConVarString(name);
    // A variable that exists but is empty gives an empty string, which keeps it distinct from the
    // two bracketed placeholders.
    return value ? std::move(*value) : std::string("<missing>");
}

std::optional<std::size_t> DevBotPoolModule::FindPoolEntry(
    const players::PlayerRef& player) const noexcept {
    // PlayerRef equality holds only between complete references (slot 0..63, session not 0).
    for (std::size_t i = 0; i < hidden_.size(); ++i) {
        // The session is compared along with the slot because slots are reused: an entry for slot
        // 5, session 12 does not match a later player in slot 5 with session 13. The index
        // returned holds only until hidden_ next changes.
        if (players::PlayerRef{hidden_[i].slot, hidden_[i].sessionId} == player) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace vorelix::dev
