#include "dev/dev_bot_pool_module.h"

#include <array>
#include <cstring>
#include <string>

#include "os/clock.h"
#include "os/random_source.h"

namespace vorelix::dev {
namespace {

// One value from the process random source; the steady clock when the source fails.
std::uint32_t DrawSeed() noexcept {
    std::array<std::uint8_t, sizeof(std::uint32_t)> bytes{};
    std::uint32_t seed = 0;
    if (os::FillRandomBytes(bytes)) {
        std::memcpy(&seed, bytes.data(), sizeof(seed));
        return seed;
    }
    const auto now = static_cast<std::uint64_t>(os::SteadyNowNs());
    return static_cast<std::uint32_t>(now ^ (now >> 32));
}

}  // namespace

DevBotPoolModule::DevBotPoolModule(runtime::MainScheduler& main_scheduler,
                                   runtime::TickScheduler& tick_scheduler,
                                   hooks::HookRegistry& hook_registry)
    : TrainingModuleShell("DevBotPool"),
      scope_(main_scheduler, tick_scheduler, hook_registry, std::string(kResourceOwner)),
      seed_(DrawSeed()),
      random_(seed_) {}

void DevBotPoolModule::Bind(commands::CommandService* commands, engine::EngineService* engine,
                            players::PlayerService* players,
                            entities::EntityLifecycleService* entity_lifecycle,
                            entities::EntitySystem* entity_system, ui::HudService* hud,
                            training::TrainingEventPublisher* publisher,
                            os::ThreadId game_thread) noexcept {
    BindGameThread();
    bindings_ = DevBotPoolBindings{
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
    CheckGameThread();
    running_ = false;
    scope_.RunCleanup(kStopReason);
    counters_ = DevBotPoolCounters{};
    pool_.clear();
    bindings_ = DevBotPoolBindings{};
    prepared_ = false;
    UnbindGameThread();
}

}  // namespace vorelix::dev
