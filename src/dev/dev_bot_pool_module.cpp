#include "dev/dev_bot_pool_module.h"

#include <array>
#include <cstring>
#include <string>

#include "os/clock.h"
#include "os/random_source.h"
#include "runtime/assign_error.h"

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

constexpr std::string_view kDevBotPoolStopReason = "devbotpool-stop";

}  // namespace

DevBotPoolModule::DevBotPoolModule(runtime::MainScheduler& main_scheduler,
                                   runtime::TickScheduler& tick_scheduler,
                                   hooks::HookRegistry& hook_registry)
    : scope_(main_scheduler, tick_scheduler, hook_registry, std::string(kResourceOwner)),
      seed_(DrawSeed()),
      random_(seed_) {}

DevBotPoolModule::~DevBotPoolModule() {
    Shutdown();
}

void DevBotPoolModule::Prepare(commands::CommandService* commands, engine::EngineService* engine,
                               players::PlayerService* players,
                               entities::EntityLifecycleService* entity_lifecycle,
                               entities::EntitySystem* entity_system, ui::HudService* hud,
                               training::TrainingEventPublisher* publisher,
                               os::ThreadId game_thread) noexcept {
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
    running_ = false;
    switchPassPending_ = false;
    RunScopeCleanup(kDevBotPoolStopReason);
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
    mapName_ = std::string(map);
    mapGeneration_ = mapGeneration;
}

void DevBotPoolModule::OnMapEnd() {
    mapName_.clear();
    mapGeneration_ = 0;
    hidden_.clear();
    switchPassPending_ = false;
}

bool DevBotPoolModule::Start(const training::StartTrainingPayload&, bool, std::uint64_t,
                             std::string& error) {
    runtime::AssignErrorView(error, "This training module is not built yet.");
    return false;
}

bool DevBotPoolModule::Reconfigure(const training::StartTrainingPayload& payload,
                                   std::uint64_t sessionId, std::string& error) {
    return Start(payload, false, sessionId, error);
}

void DevBotPoolModule::Stop(training::TrainingStopReason) {
    running_ = false;
    switchPassPending_ = false;
    RunScopeCleanup(kDevBotPoolStopReason);
}

void DevBotPoolModule::OnClientDisconnected(players::PlayerIdentity, std::int32_t) {}
void DevBotPoolModule::OnPlayerSpawn(const events::PlayerSpawnEvent&) {}
void DevBotPoolModule::OnPlayerTeam(const events::PlayerTeamEvent&) {}
void DevBotPoolModule::OnPlayerDeath(const events::PlayerDeathEvent&) {}

DevBotPoolStatus DevBotPoolModule::Status() const noexcept {
    return DevBotPoolStatus{running_, sessionId_, botTeam_, hidden_.size(), switchPassPending_};
}

std::string DevBotPoolModule::StatusLine() const {
    const DevBotPoolStatus status = Status();
    return std::string("running=") + (status.running ? "yes" : "no") +
           " session=" + std::to_string(status.sessionId) +
           " botTeam=" + std::to_string(status.botTeam) +
           " hidden=" + std::to_string(status.hidden) +
           " switchPending=" + (status.switchPending ? "yes" : "no");
}

void DevBotPoolModule::RunScopeCleanup(std::string_view reason) noexcept {
    scope_.RunCleanup(reason);
}

void DevBotPoolModule::ScheduleEnsure(std::int64_t, std::string_view) noexcept {}
bool DevBotPoolModule::ScheduleEnsureNextTick(std::string_view) noexcept {
    return false;
}
void DevBotPoolModule::StartPeriodicAudit() noexcept {}
bool DevBotPoolModule::RegisterChatCommands(std::string&) noexcept {
    return false;
}
std::uint64_t DevBotPoolModule::RemoveObjectiveEntities(std::string_view) noexcept {
    return 0;
}
void DevBotPoolModule::LogAction(std::string_view, std::string_view, std::string_view,
                                 std::string_view) const noexcept {}
void DevBotPoolModule::PublishProgress(std::int64_t, std::string_view) noexcept {}
void DevBotPoolModule::SendPlayerMessage(std::int32_t, std::string_view) noexcept {}
std::string DevBotPoolModule::ReadConVarText(std::string_view) const {
    return {};
}
std::optional<std::size_t> DevBotPoolModule::FindPoolEntry(
    const players::PlayerRef&) const noexcept {
    return std::nullopt;
}

}  // namespace vorelix::dev
