#pragma once
// DevBotPoolModule: the developers' bot pool (".devbot").
// Until its own work fills it, a shell (training/session/training_module_shell.h): it refuses
// to start with "This training module is not built yet." and accepts Stop at any time. What
// the core does with it is here already: the initial state the module host's constructor lays
// down, the bindings the host sets after Shutdown, and Shutdown itself.
//
// Initial state: its ModuleResourceScope (owner "business.devbotpool", built from the plug-in's
// schedulers and hook registry, which must outlive it), no map, not running, counters 0, the
// bots' team 3 (CT), an MT19937 generator seeded once with one 32-bit value drawn from the
// process random source (os/random_source.h; when that source fails, the steady clock's
// nanoseconds stand in, so two loads still differ), and an empty pool.
//
// Game thread only, checked in debug builds from Bind to Shutdown (the user-command slots,
// left to TrainingModule, hold nothing and may run on any thread); nothing throws after
// construction.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "os/thread.h"
#include "players/player_identity.h"
#include "runtime/module_resource_scope.h"
#include "training/session/training_module_shell.h"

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

// What the module host bound after Shutdown; all null (no thread) before that and after the
// next Shutdown.
struct DevBotPoolBindings {
    commands::CommandService* commands = nullptr;
    engine::EngineService* engine = nullptr;
    players::PlayerService* players = nullptr;
    entities::EntityLifecycleService* entityLifecycle = nullptr;
    entities::EntitySystem* entitySystem = nullptr;
    ui::HudService* hud = nullptr;
    training::TrainingEventPublisher* publisher = nullptr;
    os::ThreadId gameThread = 0;
};

// One bot the pool holds.
struct DevBotPoolEntry {
    players::PlayerIdentity bot;
};

struct DevBotPoolCounters {
    std::uint64_t botsAdded = 0;
    std::uint64_t botsRemoved = 0;
};

class DevBotPoolModule final : public training::TrainingModuleShell {
  public:
    static constexpr std::string_view kResourceOwner = "business.devbotpool";
    // The reason Shutdown's clean-up runs with.
    static constexpr std::string_view kStopReason = "devbotpool-stop";
    // The team the pool's bots join: CT.
    static constexpr std::uint8_t kBotTeam = 3;

    DevBotPoolModule(runtime::MainScheduler& main_scheduler, runtime::TickScheduler& tick_scheduler,
                     hooks::HookRegistry& hook_registry);

    // The module host's binding after Shutdown, in this order; marks the module prepared.
    void Bind(commands::CommandService* commands, engine::EngineService* engine,
              players::PlayerService* players, entities::EntityLifecycleService* entity_lifecycle,
              entities::EntitySystem* entity_system, ui::HudService* hud,
              training::TrainingEventPublisher* publisher, os::ThreadId game_thread) noexcept;

    // Clears the running flag, runs the scope's clean-up with "devbotpool-stop", zeroes the
    // counters and empties the pool; the bindings go too (prepared false). Called by the
    // release of the training resources, and by the host before it binds.
    void Shutdown() noexcept;

    const DevBotPoolBindings& Bindings() const noexcept { return bindings_; }
    bool Prepared() const noexcept { return prepared_; }
    bool Running() const noexcept { return running_; }
    const std::string& Map() const noexcept { return map_; }
    std::uint8_t BotTeam() const noexcept { return botTeam_; }
    const DevBotPoolCounters& Counters() const noexcept { return counters_; }
    const std::vector<DevBotPoolEntry>& Pool() const noexcept { return pool_; }
    // The seed drawn at construction, and the generator the pool picks bots with.
    std::uint32_t Seed() const noexcept { return seed_; }
    std::mt19937& Random() noexcept { return random_; }
    runtime::ModuleResourceScope& ResourceScope() noexcept { return scope_; }

  private:
    runtime::ModuleResourceScope scope_;
    DevBotPoolBindings bindings_;
    std::string map_;
    bool running_ = false;
    bool prepared_ = false;
    DevBotPoolCounters counters_;
    std::uint8_t botTeam_ = kBotTeam;
    std::uint32_t seed_;
    std::mt19937 random_;
    std::vector<DevBotPoolEntry> pool_;
};

}  // namespace vorelix::dev
