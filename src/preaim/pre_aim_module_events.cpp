// PreAimModule: the four things in the game that drive a session: a client put in the server, a
// player's spawn, a team change and a death. Each handler does the least inside the event and
// leaves the rest to the next tick of the scope's tick group, carrying the session id; the
// deferred work does nothing once that session has ended or been replaced. A bot's team change
// is the one handled at once.
//
// The training player's spawn brings him into the practice (or, after his death, restarts it
// with the bots it has); his death marks the restart. A kill of a managed bot by him counts the
// target, rewards him and sends the bot to the next target 8 ticks later, or kicks it when no
// target is left for it; the last target completes the practice. A bot that died otherwise goes
// back to its own target.

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "engine/server/engine_service.h"
#include "events/game_event_readers.h"
#include "players/player_service.h"
#include "preaim/pre_aim_module.h"

namespace vorelix::preaim {
namespace {

constexpr std::int64_t kEventsProbeDelayNs = 64'000'000;
constexpr std::int64_t kEventsRefreshDelayMs = 64;
constexpr std::int32_t kEventsBotClientKind = 1;

}  // namespace

// ---- Client put in server -----------------------------------------------------------------------

void PreAimModule::OnClientPutInServer(players::PlayerIdentity player, std::int32_t clientKind) {
    if (!state_.sessionActive || !players::IsPlayerSlot(player.slot) || player.sessionId == 0) {
        return;
    }
    const std::uint64_t session = state_.sessionId;
    try {
        static_cast<void>(scope_.TickTasks().ScheduleNextTick(
            [this, player, clientKind, session]() { OnClientReady(player, clientKind, session); }));
    } catch (const std::bad_alloc&) {
        // Not deferred: the refresh and the ready probe find the client later.
    }
}

void PreAimModule::OnClientReady(players::PlayerIdentity player, std::int32_t client_kind,
                                 std::uint64_t session_id) noexcept {
    if (!state_.sessionActive || state_.sessionId != session_id) {
        return;
    }
    // 1.
    players::PlayerService* service = bindings_.players;
    if (service == nullptr) {
        return;
    }
    // 2.
    const players::PlayerRef ref{player.slot, player.sessionId};
    const players::PlayerSession* session =
        player.IsComplete() && OnGameThread() ? service->GetSession(player.slot) : nullptr;
    if (session != nullptr && session->registered && session->sessionId == player.sessionId &&
        session->slot == player.slot) {
        if (service->IsBot(ref) || client_kind == kEventsBotClientKind) {
            AdoptAvailableBot(players::IdentityOf(ref), "client-put-in-server");
            return;
        }
        surfaceBoundSession_[static_cast<std::size_t>(player.slot)] = 0;
        ScheduleModuleEntryCountdown();
        BindPlayerSurface();
        ScheduleTrainingPlayerReadyProbe(kEventsProbeDelayNs);
        return;
    }
    // 3.
    if (client_kind != kEventsBotClientKind) {
        ScheduleTrainingPlayerReadyProbe(kEventsProbeDelayNs);
    } else if (roster_.provisioningPending) {
        RequestTrainingBotsRefresh(kEventsRefreshDelayMs);
    }
}

// ---- Player spawn -------------------------------------------------------------------------------

void PreAimModule::HandlePlayerSpawn(const events::PlayerSpawnEvent& event) noexcept {
    if (!state_.sessionActive) {
        return;
    }
    const std::uint64_t session = state_.sessionId;
    const std::int32_t slot = event.playerSlot;
    try {
        static_cast<void>(scope_.TickTasks().ScheduleNextTick(
            [this, session, slot]() { OnPlayerSpawn(session, slot); }));
    } catch (const std::bad_alloc&) {
    }
}

void PreAimModule::OnPlayerSpawn(std::uint64_t session_id, std::int32_t slot) noexcept {
    if (!state_.sessionActive || state_.sessionId != session_id) {
        return;
    }
    // 1.
    players::PlayerService* service = bindings_.players;
    std::string error;
    const std::optional<players::PlayerRef> player =
        service != nullptr ? service->ResolveEventPlayer(slot, error) : std::nullopt;
    if (!player.has_value()) {
        if (roster_.provisioningPending) {
            RequestTrainingBotsRefresh(kEventsRefreshDelayMs);
        }
        ScheduleTrainingPlayerReadyProbe(kEventsProbeDelayNs);
        return;
    }
    const players::PlayerIdentity identity = players::IdentityOf(*player);
    // 2. A managed bot's new pawn carries nothing of the old one.
    if (ManagedBotBinding* binding = FindManagedBot(identity)) {
        binding->bot = identity;
        ++binding->spawnCount;
        if (binding->respawnTaskId != 0) {
            scope_.TickTasks().Cancel(binding->respawnTaskId);
            binding->respawnTaskId = 0;
        }
        if (binding->respawnPending) {
            ++binding->respawnGeneration;
        }
        binding->layoutPending = true;
        binding->respawnPending = false;
        binding->ForgetSetup();  // what its pawn carried is gone with it
        binding->setupParked = false;
        AdoptAvailableBot(identity, "player-spawn");
        return;
    }
    // 3.
    if (service->IsBot(*player)) {
        AdoptAvailableBot(identity, "player-spawn");
        return;
    }
    // 4, 5.
    if (OnHumanSpawn(*player)) {
        ScheduleTrainingPlayerReadyProbe(kEventsProbeDelayNs);
    }
}

bool PreAimModule::OnHumanSpawn(const players::PlayerRef& player) noexcept {
    if (players::IsPlayerSlot(player.slot)) {
        surfaceBoundSession_[static_cast<std::size_t>(player.slot)] = 0;
    }
    const bool training_player = IsTrainingPlayer(player);
    // Someone else's spawn while the training player's restart waits changes nothing more.
    if (playerDeathRestartPending_ && !training_player) {
        return false;
    }
    std::string error;
    if (training_player &&
        (bindings_.engine == nullptr ||
         !bindings_.engine->SendDecalCleanup(static_cast<std::uint32_t>(player.slot), error))) {
        TracePlayerEvent("round-decals-clear-failed", error);
    }
    if (!playerDeathRestartPending_) {
        if (training_player) {
            ResetPreloadedLoadout();
            ResetPlayerReadiness();
        }
        ScheduleModuleEntryCountdown();
        BindPlayerSurface();
        return true;
    }
    // His respawn after his death: the practice again, with the bots it has.
    ResetPreloadedLoadout();
    if (!RestartPractice("training-player-respawn", error, true, false)) {
        ReportPlayerSetupFailure(error);
        return false;
    }
    BindPlayerSurface();
    return true;
}

// ---- Player team --------------------------------------------------------------------------------

void PreAimModule::HandlePlayerTeam(const events::PlayerTeamEvent& event) noexcept {
    if (!state_.sessionActive || event.disconnect) {
        return;
    }
    players::PlayerService* service = bindings_.players;
    std::string error;
    const std::optional<players::PlayerRef> player =
        service != nullptr ? service->ResolveEventPlayer(event.playerSlot, error) : std::nullopt;
    if (player.has_value() && service->IsBot(*player)) {
        const players::PlayerIdentity identity = players::IdentityOf(*player);
        const ManagedBotBinding* binding = FindManagedBot(identity);
        ScheduleBotAvailability(binding != nullptr ? binding->bot : identity, "player-team");
        return;
    }
    const std::uint64_t session = state_.sessionId;
    try {
        static_cast<void>(scope_.TickTasks().ScheduleNextTick(
            [this, session]() { OnPlayerTeamSettled(session); }));
    } catch (const std::bad_alloc&) {
    }
}

void PreAimModule::OnPlayerTeamSettled(std::uint64_t session_id) noexcept {
    if (!state_.sessionActive || state_.sessionId != session_id) {
        return;
    }
    ScheduleModuleEntryCountdown();
    BindPlayerSurface();
    ScheduleTrainingPlayerReadyProbe(kEventsProbeDelayNs);
}

// ---- Player death -------------------------------------------------------------------------------

void PreAimModule::HandlePlayerDeath(const events::PlayerDeathEvent& event) noexcept {
    if (!state_.sessionActive) {
        return;
    }
    const std::uint64_t session = state_.sessionId;
    const std::int32_t victim = event.playerSlot;
    const std::int32_t attacker = event.attackerSlot;
    try {
        static_cast<void>(scope_.TickTasks().ScheduleNextTick([this, session, victim, attacker]() {
            ResolvePlayerDeath(session, victim, attacker);
        }));
    } catch (const std::bad_alloc&) {
    }
}

void PreAimModule::ResolvePlayerDeath(std::uint64_t session_id, std::int32_t victim_slot,
                                      std::int32_t attacker_slot) noexcept {
    players::PlayerService* service = bindings_.players;
    if (!state_.sessionActive || state_.sessionId != session_id || service == nullptr) {
        return;
    }
    std::string error;
    const std::optional<players::PlayerRef> victim =
        service->ResolveEventPlayer(victim_slot, error);
    if (!victim.has_value()) {
        return;
    }
    std::optional<players::PlayerIdentity> attacker;
    if (players::IsPlayerSlot(attacker_slot)) {
        if (const std::optional<players::PlayerRef> found =
                service->ResolveEventPlayer(attacker_slot, error)) {
            attacker = players::IdentityOf(*found);
        }
    }
    OnPlayerDeath(players::IdentityOf(*victim), attacker);
}

void PreAimModule::OnPlayerDeath(const players::PlayerIdentity& victim,
                                 const std::optional<players::PlayerIdentity>& attacker) noexcept {
    // 1.
    if (!state_.sessionActive || practiceCompleted_ || !victim.IsComplete()) {
        return;
    }
    // 2. He restarts the practice when he is back.
    if (IsTrainingPlayer(players::PlayerRef{victim.slot, victim.sessionId})) {
        playerDeathRestartPending_ = true;
        PublishProgress(botCycle_.ProgressPercent(),
                        "Training player died; restarting this practice.");
        TracePlayerEvent("player-death-awaiting-auto-respawn", {});
        return;
    }
    // 3.
    ManagedBotBinding* binding = FindManagedBot(victim);
    if (binding == nullptr) {
        return;
    }
    // 4.
    binding->ForgetSetup();  // what its pawn carried is gone with it
    sceneEntities_.RemoveBotDebugLabel(binding->debugLabel);
    RemoveBotGlow(*binding);
    binding->setupParked = false;
    binding->notBefore = 0;
    // 5, 6.
    std::string_view reason = "bot-recover";
    if (attacker.has_value() &&
        IsTrainingPlayer(players::PlayerRef{attacker->slot, attacker->sessionId})) {
        const players::PlayerIdentity bot = binding->bot;
        if (!AdvanceAfterKill(bot)) {
            return;
        }
        binding = FindManagedBot(bot);
        if (binding == nullptr) {
            return;
        }
        reason = "target-advance";
    } else {
        CancelBotRespawn(*binding);
    }
    // 7.
    binding->layoutPending = true;
    ScheduleManagedBotRespawn(*binding, reason);
}

bool PreAimModule::AdvanceAfterKill(const players::PlayerIdentity& bot) noexcept {
    botCycle_.CountCompleted();
    state_.progressPercent = botCycle_.ProgressPercent();
    ScheduleKillReward();
    PublishProgress(state_.progressPercent, "Prefire target completed.");
    if (botCycle_.Completed() >= botCycle_.TargetCount()) {
        CompletePracticeCycle();
        return false;
    }
    ManagedBotBinding* binding = FindManagedBot(bot);
    if (binding == nullptr) {
        return false;
    }
    if (const std::optional<std::uint64_t> next = botCycle_.Next()) {
        CancelBotRespawn(*binding);
        binding->targetIndex = *next;
        return true;
    }
    // No target left for this bot: one bot fewer from now on, and this one leaves.
    const content::PreAimPractice* practice = SelectedPractice();
    const std::uint64_t bots =
        practice != nullptr ? static_cast<std::uint64_t>(std::max(practice->bot_count, 0)) : 0;
    targetSelection_.activeBotCount =
        std::min(botCycle_.TargetCount() - botCycle_.Completed(), bots);
    players::PlayerService* service = bindings_.players;
    bool removed = false;
    if (service != nullptr) {
        std::string error;
        const std::optional<players::PlayerRef> resolved =
            bot.IsComplete() ? service->ResolvePlayerObject(bot, error) : std::nullopt;
        if (!resolved.has_value() || !resolved->IsComplete()) {
            removed = true;
        } else if (!service->IsHuman(*resolved)) {
            removed = RemoveExcessBot(bot, "target-pool-excess");
        }
    }
    if (!removed) {
        RequestTrainingBotsRefresh(kEventsRefreshDelayMs);
        return false;
    }
    binding = FindManagedBot(bot);
    if (binding != nullptr) {
        sceneEntities_.RemoveBotDebugLabel(binding->debugLabel);
        RemoveBotGlow(*binding);
        roster_.managedBots.erase(roster_.managedBots.begin() +
                                  (binding - roster_.managedBots.data()));
    }
    return false;
}

}  // namespace vorelix::preaim
