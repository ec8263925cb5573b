#pragma once
// TestModuleResources: what one test training module holds with the runtime and of the training
// services, as its real module holds them. Every module owns a ModuleResourceScope under its
// real module's owner name ("business.preaim", ...) and keeps the host's services it was
// prepared with (engine, players, commands, the training environment, the Bot AI profile and the
// bot glow). PreAim, SprayControl and SniperTraining also own a TrainingOperationQueue on the
// scope's wall-clock task group (its defaults: one operation per drain, 2 ms, 1 ms), whose
// clearing is the scope's clean-up "operation-queue"; SprayControl owns a BotHidePositionStore,
// cleared and loaded from the content pack at every Prepare (a failed load shows up as the
// look-up's error). Nades owns two TrainingBotProvisioningServices, PreAim, SprayControl and
// SniperTraining one each: Prepare binds them to the players, the module's Start prepares them
// (StartSession) with the module's name, the session id and whether the coordinator switched
// from another module. Nades, SniperTraining and SprayControl replay recorded movement on bots
// as their real modules do (TestModuleReplay): Prepare binds the playback to the scope, the
// clean-up "replay-playback" (phase 0) stops every playback with its reason and Reset resets it.
// The same three walk bots on short paths through a BotPathMovementService named as their real
// modules name theirs ("nades", "sniper", "spray"), prepared with the scope and the developer
// diagnostics; the clean-up "path-movement" (phase 0) stops it and Reset resets it. Their bots'
// commands are theirs to drive (WantsBotUserCmd) while a playback replays the bot or a
// UserCmd-mode path moves it; OverrideBotUserCmd hands such a command to the path service when
// the path moves the bot, else to the playback, and returns what it answered.
// PreAim and SniperTraining glow bots through the host's glow service, as their real modules do,
// under the owners their glow command names; the scope's clean-up "bot-glows" (phase 2, as the real
// modules' glow clean-ups) clears those owners' glows. Nades, SniperTraining and DevSceneEditor
// draw boundaries through the host's boundary service under the owners their boundary command
// names, and the clean-up "boundaries" (phase 2) clears them. The last box or polygon the module
// activated fences its training player, as the Nades and Sniper modules keep theirs: the first
// human's MovementServices are bound when it is activated (and again when a player spawns), and
// while that owner's box or polygon stands, WantsUserCmd is true for the bound MovementServices and
// ObserveUserCmd hands each of their commands to ConstrainPlayer. Clearing that owner, releasing
// every boundary or the clean-up ends the fence.
//
// While a session runs it answers console commands: RegisterCommands (the module's Start) adds
// to the scope's hook group the commands (TestModuleCommands) of what the module holds, and
// CleanUp (the module's Stop) runs the scope's clean-up, which clears the queue, cancels its
// timers, removes the commands and clears the module's glows. A command run from anywhere but the
// server console is refused. Each run prints one line, as test_training_module.h lists them.
//
// Game thread only; the schedulers and the hook registry must outlive it. Nothing throws but
// the constructor (out of memory).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/module_resource_scope.h"
#include "sim/modules/test_module_replay.h"
#include "training/services/bot_hide_position_store.h"
#include "training/services/bot_path_movement_service.h"
#include "training/services/training_bot_provisioning_service.h"
#include "training/services/training_operation_queue.h"

namespace vorelix::commands {
class CommandService;
struct CommandInvocation;
}  // namespace vorelix::commands
namespace vorelix::engine {
class EngineService;
}  // namespace vorelix::engine
namespace vorelix::movement {
struct UserCmdSnapshot;
}  // namespace vorelix::movement
namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players
namespace vorelix::training {
class TrainingBotAiProfileService;
class TrainingBotGlowService;
class TrainingBoundaryService;
class TrainingEnvironmentService;
struct TrainingModuleServices;
}  // namespace vorelix::training

namespace vorelix::sim::modules {

struct TestModuleCommand;

// The most provisioning services a module holds (Nades's two).
inline constexpr std::size_t kMaxBotProvisioningServices = 2;

// What kind of module a test module stands in for.
struct TestModuleTraits {
    std::string_view name;   // one of KnownTrainingModuleNames (a literal)
    std::string_view owner;  // the real module's resource owner (a literal)
    bool givesLoadout = false;
    // The module uses the host's training environment and Bot AI profile services.
    bool usesEnvironment = false;
    bool ownsOperationQueue = false;
    bool ownsHidePositions = false;
    // The module glows bots through the host's glow service (PreAim, SniperTraining).
    bool glowsBots = false;
    // The module draws boundaries through the host's boundary service (Nades, SniperTraining,
    // DevSceneEditor).
    bool drawsBoundaries = false;
    // How many TrainingBotProvisioningServices it owns, up to kMaxBotProvisioningServices.
    std::size_t botProvisioningServices = 0;
    // How it replays recorded movement on bots (Nades, SniperTraining, SprayControl).
    TestReplayTraits replays{};
};

class TestModuleResources {
  public:
    TestModuleResources(const TestModuleTraits& traits, runtime::MainScheduler& main_scheduler,
                        runtime::TickScheduler& tick_scheduler, hooks::HookRegistry& hook_registry);
    // Empties the scope's clean-ups first: the queue they clear goes before the scope.
    ~TestModuleResources();
    TestModuleResources(const TestModuleResources&) = delete;
    TestModuleResources& operator=(const TestModuleResources&) = delete;

    // Keeps the services, binds the queue to the scope's wall-clock group and the provisioning
    // services to the players, and loads the hide positions from the content store.
    void Prepare(const training::TrainingModuleServices& services) noexcept;
    // The scope's clean-up ("plugin-unload"), the noted owners' glows cleared, the queue
    // unbound, the store emptied, no service, no session.
    void Reset() noexcept;
    // The module's Start: keeps the session id and the switch, and prepares every provisioning
    // service it owns with them (PrepareBotProvisioning).
    void StartSession(std::uint64_t session_id, bool switched_module) noexcept;
    // Prepares the provisioning service `index` as Start did: the module's name, the session id
    // and whether Start followed a switch. Nothing for one the module does not own.
    void PrepareBotProvisioning(std::size_t index) noexcept;
    // Registers the commands of what the module holds, after releasing any it registered
    // before; nothing without a command service.
    void RegisterCommands() noexcept;
    // The scope's clean-up with `reason`: the queue cleared, timers cancelled, commands removed,
    // the noted owners' glows cleared.
    void CleanUp(std::string_view reason) noexcept;
    // Notes an owner the module glows bots under, once; the scope's clean-up "bot-glows" clears
    // every noted owner's glows and forgets them. Throws only std::bad_alloc.
    void NoteGlowOwner(std::string_view owner);
    // Notes an owner the module draws a boundary under, once; the scope's clean-up "boundaries"
    // clears every noted owner's boundary and forgets them. Throws only std::bad_alloc.
    void NoteBoundaryOwner(std::string_view owner);
    // The owner's box or polygon fences the training player from now on: the first human's
    // MovementServices bound (none when there is no such player). Throws only std::bad_alloc.
    void FenceTrainingPlayer(std::string_view owner);
    // The fence forgotten when its owner holds no boundary any more.
    void ForgetFallenFence() noexcept;
    // The fence's MovementServices bound again to the first human's (a spawn may renew them).
    void RebindFence() noexcept;
    // True when `movement_services` are the bound ones and the fence's owner holds a box or
    // polygon.
    bool WantsUserCmd(std::uint64_t movement_services) const noexcept;
    // The command kept inside the fence (ConstrainPlayer) when WantsUserCmd holds.
    void ObserveUserCmd(std::uint64_t movement_services,
                        const movement::UserCmdSnapshot& snapshot) noexcept;
    // True when a playback replays, or a UserCmd-mode path moves, the bot of
    // `movement_services`.
    bool WantsBotUserCmd(std::uint64_t movement_services) noexcept;
    // The bot's command handed to the path service or the playback; true when it was rewritten.
    bool OverrideBotUserCmd(std::uint64_t movement_services,
                            movement::UserCmdSnapshot& snapshot) noexcept;

    const TestModuleTraits& Traits() const noexcept { return traits_; }
    std::string_view Name() const noexcept { return traits_.name; }
    runtime::ModuleResourceScope& Scope() noexcept { return scope_; }
    // Null when the module owns none.
    training::TrainingOperationQueue* Queue() noexcept { return queue_ ? &*queue_ : nullptr; }
    training::BotHidePositionStore* HidePositions() noexcept {
        return hidePositions_ ? &*hidePositions_ : nullptr;
    }
    // Null when the module replays no bots.
    TestModuleReplay* Replay() noexcept { return replay_ ? &*replay_ : nullptr; }
    // Null when the module walks no bots on paths.
    training::BotPathMovementService* Path() noexcept { return path_ ? &*path_ : nullptr; }
    // The provisioning service `index` (from 0); null for one the module does not own.
    training::TrainingBotProvisioningService* BotProvisioning(std::size_t index) noexcept {
        return index < provisioning_.size() && provisioning_[index] ? &*provisioning_[index]
                                                                    : nullptr;
    }
    // What the last Start was given.
    std::uint64_t SessionId() const noexcept { return sessionId_; }
    bool SwitchedStart() const noexcept { return switchedStart_; }
    // Null before Prepare and after Reset.
    engine::EngineService* Engine() const noexcept { return engine_; }
    players::PlayerService* Players() const noexcept { return players_; }
    training::TrainingEnvironmentService* Environment() const noexcept { return environment_; }
    training::TrainingBotAiProfileService* AiProfile() const noexcept { return aiProfile_; }
    training::TrainingBotGlowService* Glow() const noexcept { return glow_; }
    training::TrainingBoundaryService* Boundary() const noexcept { return boundary_; }
    // The owner whose box or polygon fences the training player; empty when none does.
    const std::string& FenceOwner() const noexcept { return fenceOwner_; }

  private:
    // Clears the glows of every noted owner and forgets them.
    void ClearGlows() noexcept;
    // Clears the boundary of every noted owner, forgets them and ends the fence.
    void ClearBoundaries() noexcept;
    // Runs one command and prints its line.
    void RunCommand(const TestModuleCommand& command,
                    const commands::CommandInvocation& invocation) noexcept;

    TestModuleTraits traits_;
    runtime::ModuleResourceScope scope_;
    // After the scope: its destructor cancels a pending drain on the scope's group.
    std::optional<training::TrainingOperationQueue> queue_;
    std::optional<training::BotHidePositionStore> hidePositions_;
    // After the scope: its playbacks' tick tasks are on the scope's group.
    std::optional<TestModuleReplay> replay_;
    // After the scope: its tick task is on the scope's group.
    std::optional<training::BotPathMovementService> path_;
    std::array<std::optional<training::TrainingBotProvisioningService>, kMaxBotProvisioningServices>
        provisioning_;
    std::uint64_t sessionId_ = 0;
    bool switchedStart_ = false;
    bool queueCleanupAdded_ = false;
    bool glowCleanupAdded_ = false;
    bool boundaryCleanupAdded_ = false;
    bool replayCleanupAdded_ = false;
    bool pathCleanupAdded_ = false;
    // The owners the module glowed bots under since its last clean-up.
    std::vector<std::string> glowOwners_;
    // The owners the module drew boundaries under since its last clean-up.
    std::vector<std::string> boundaryOwners_;
    std::string fenceOwner_;
    // The training player's MovementServices the fence binds; null when none.
    void* fenceServices_ = nullptr;
    engine::EngineService* engine_ = nullptr;
    players::PlayerService* players_ = nullptr;
    commands::CommandService* commands_ = nullptr;
    training::TrainingEnvironmentService* environment_ = nullptr;
    training::TrainingBotAiProfileService* aiProfile_ = nullptr;
    training::TrainingBotGlowService* glow_ = nullptr;
    training::TrainingBoundaryService* boundary_ = nullptr;
};

}  // namespace vorelix::sim::modules
