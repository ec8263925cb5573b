#pragma once
// DevBotPoolModule: the developers' bot pool ("DevBotPool"). While it is the active training
// module it keeps exactly six bots on the team opposite the first human on T or CT, the bot
// quota in fill mode at six more than the humans on a team; a start applies its 44 server lines
// and removes the map's bomb targets and buy zones; ".devbot" ("dbp") hides bots pseudo-dead at
// a fixed point, restores them where they stood, respawns dead ones and reports the pool.
//
// The module owns its ModuleResourceScope (owner "business.devbotpool", built from the plug-in's
// schedulers and hook registry, which must outlive it): every pass, the periodic audit and the
// chat handler live in it, and every scope clean-up (stop, reconfigure, map end, start,
// shutdown) cancels them. Every scheduled pass captures the session id and does nothing once it
// moved. The pure rules are the kit's (dev/kit/bot_pool_plan.h, dev/kit/devbot_command.h);
// member functions live in one file per concern: life cycle, events, the objective sweep and
// the shared lines (dev_bot_pool_module.cpp), the reconcile pass and the quota
// (dev_bot_pool_reconcile.cpp), the chat command (dev_bot_pool_chat.cpp).
//
// An MT19937 generator is seeded once at construction with one 32-bit value from the process
// random source (the steady clock's nanoseconds stand in when it fails) and never reseeded.
// Game thread only, checked in debug builds from Prepare to Shutdown; nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "commands/chat_message.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "runtime/game_thread_checker.h"
#include "runtime/module_resource_scope.h"
#include "training/session/training_module.h"

namespace vorelix::commands {
class CommandService;
}  // namespace vorelix::commands
namespace vorelix::engine {
class EngineService;
}  // namespace vorelix::engine
namespace vorelix::entities {
class EntityLifecycleService;
class EntitySystem;
}  // namespace vorelix::entities
namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players
namespace vorelix::training {
class TrainingEventPublisher;
}  // namespace vorelix::training
namespace vorelix::ui {
class HudService;
}  // namespace vorelix::ui

namespace vorelix::dev {

// What Prepare bound, in its argument order; all null (and no thread) before Prepare and after
// Shutdown.
struct DevBotPoolServices {
    commands::CommandService* commands = nullptr;
    engine::EngineService* engine = nullptr;
    players::PlayerService* players = nullptr;
    entities::EntityLifecycleService* entityLifecycle = nullptr;
    entities::EntitySystem* entitySystem = nullptr;
    ui::HudService* hud = nullptr;
    training::TrainingEventPublisher* publisher = nullptr;
    os::ThreadId gameThread = 0;
};

// One hidden pseudo-dead bot: where it stood and looked when it was hidden. Current map only.
struct HiddenBotEntry {
    std::int32_t slot = -1;
    std::int32_t userId = -1;
    std::uint64_t sessionId = 0;
    std::array<float, 3> position{};
    std::array<float, 3> viewAngles{};
};

// The diagnostics view's record (`vorelix_sim module DevBotPool`).
struct DevBotPoolStatus {
    bool running = false;
    std::uint64_t sessionId = 0;
    std::uint8_t botTeam = 3;
    std::uint64_t hidden = 0;
    bool switchPending = false;
};

class DevBotPoolModule final : public training::TrainingModule {
  public:
    static constexpr std::string_view kName = "DevBotPool";
    static constexpr std::string_view kResourceOwner = "business.devbotpool";
    static constexpr std::uint8_t kDefaultBotTeam = 3;

    DevBotPoolModule(runtime::MainScheduler& main_scheduler, runtime::TickScheduler& tick_scheduler,
                     hooks::HookRegistry& hook_registry);
    ~DevBotPoolModule() override;

    // Shutdown first, then the seven services and the game thread in this order; prepared.
    void Prepare(commands::CommandService* commands, engine::EngineService* engine,
                 players::PlayerService* players,
                 entities::EntityLifecycleService* entity_lifecycle,
                 entities::EntitySystem* entity_system, ui::HudService* hud,
                 training::TrainingEventPublisher* publisher, os::ThreadId game_thread) noexcept;

    // Not running, the scope cleaned up ("devbotpool-stop") and reset, the services and the
    // thread let go, no map, no session, not prepared, bot team 3, no next action time, no
    // hidden bot. Safe on a module never prepared.
    void Shutdown() noexcept;

    // TrainingModule.
    std::string_view Name() const noexcept override { return kName; }
    void OnMapBegin(std::string_view map, std::uint64_t mapGeneration) override;
    void OnMapEnd() override;
    bool Start(const training::StartTrainingPayload& payload, bool switchedModule,
               std::uint64_t sessionId, std::string& error) override;
    bool Reconfigure(const training::StartTrainingPayload& payload, std::uint64_t sessionId,
                     std::string& error) override;
    void Stop(training::TrainingStopReason reason) override;
    void OnClientDisconnected(players::PlayerIdentity player, std::int32_t reason) override;
    void OnPlayerSpawn(const events::PlayerSpawnEvent& event) override;
    void OnPlayerTeam(const events::PlayerTeamEvent& event) override;
    void OnPlayerDeath(const events::PlayerDeathEvent& event) override;

    // The diagnostics view: the record, and it as one line of words ("running=yes|no
    // session=N botTeam=N hidden=N switchPending=yes|no").
    DevBotPoolStatus Status() const noexcept;
    std::string StatusLine() const;

    const DevBotPoolServices& Services() const noexcept { return services_; }
    bool Prepared() const noexcept { return prepared_; }
    bool Running() const noexcept { return running_; }
    const std::string& Map() const noexcept { return mapName_; }
    std::uint8_t BotTeam() const noexcept { return botTeam_; }
    const std::vector<HiddenBotEntry>& HiddenBots() const noexcept { return hidden_; }
    // The seed drawn at construction, and the generator the pool picks bots with.
    std::uint32_t Seed() const noexcept { return seed_; }
    std::mt19937& Random() noexcept { return random_; }
    runtime::ModuleResourceScope& ResourceScope() noexcept { return scope_; }

  private:
    friend struct DevBotPoolModuleAccess;

    // ---- Life cycle, events, the sweep and the shared lines (dev_bot_pool_module.cpp) ----
    // The scope's clean-up with `reason` (every pass, the audit, the chat handler).
    void RunScopeCleanup(std::string_view reason) noexcept;
    void ScheduleEnsure(std::int64_t delayMs, std::string_view reason) noexcept;
    // The caller sets the switch pass pending flag first; false when it could not be queued.
    bool ScheduleEnsureNextTick(std::string_view reason) noexcept;
    void StartPeriodicAudit() noexcept;
    bool RegisterChatCommands(std::string& error) noexcept;
    std::uint64_t RemoveObjectiveEntities(std::string_view reason) noexcept;
    // Printed only for the results "failed", "warning" and "partial".
    void LogAction(std::string_view action, std::string_view reason, std::string_view result,
                   std::string_view detail) const noexcept;
    void PublishProgress(std::int64_t percent, std::string_view message) noexcept;
    void SendPlayerMessage(std::int32_t slot, std::string_view text) noexcept;
    std::string ReadConVarText(std::string_view name) const;
    std::optional<std::size_t> FindPoolEntry(const players::PlayerRef& player) const noexcept;

    // ---- The reconcile pass and the quota (dev_bot_pool_reconcile.cpp) --------------------
    void RunEnsurePass(std::string_view reason) noexcept;
    bool SyncBotQuota(std::string_view reason, std::string& error) noexcept;

    // ---- The ".devbot" chat command (dev_bot_pool_chat.cpp) --------------------------------
    commands::ChatDecision HandleDevbotCommand(const commands::ChatMessage& message) noexcept;
    void SendUsage(std::int32_t slot) noexcept;
    void ReportStatus(std::int32_t slot) noexcept;
    std::optional<players::PlayerRef> SelectRandomBots(
        const std::vector<players::PlayerRef>& excluded, std::string& error);
    bool HideBot(const players::PlayerRef& bot, std::string_view reason, std::string& error);
    bool HandleSubCommand(std::uint64_t count, std::string_view reason, std::string& summary,
                          std::string& error);
    bool HandleAddCommand(std::uint64_t count, std::string& summary, std::string& error);
    bool RespawnBot(const players::PlayerRef& bot, std::string_view reason, std::string& error);
    bool HandleRespawnCommand(std::uint64_t count, std::string& summary, std::string& error);
    bool HandleRespawnAllCommand(std::string& summary, std::string& error);
    // What the two respawn commands differ in: their texts and passes, and how many bots (all
    // in listing order without a count, else that many drawn at random).
    struct DevbotRespawnRun {
        std::string_view unavailableText;
        std::string_view action;
        std::string_view reason;
        std::optional<std::uint64_t> count;
        std::string summaryHead;
        std::string_view pass;
        std::string_view settlePass;
    };
    bool RespawnNormallyDeadBots(const DevbotRespawnRun& run, std::string& summary,
                                 std::string& error);

    runtime::ModuleResourceScope scope_;
    DevBotPoolServices services_;
    std::string mapName_;
    std::uint64_t mapGeneration_ = 0;
    std::uint64_t sessionId_ = 0;
    bool prepared_ = false;
    bool running_ = false;
    bool switchPassPending_ = false;
    std::uint8_t botTeam_ = kDefaultBotTeam;
    std::int64_t nextActionTimeNs_ = 0;
    std::uint32_t seed_;
    std::mt19937 random_;
    std::vector<HiddenBotEntry> hidden_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::dev
