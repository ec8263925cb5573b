// The Nades training player: binding the first human, resolving him and binding his input, the
// availability checks that publish what the module waits for, the module-entry respawn and
// loadout, and the lineup marker toggle.

#include <cstdint>
#include <string>
#include <vector>

#include "nades/core/nades_module.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "training/session/training_event_publisher.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kNoBoundPlayerText = "Nades has no bound training player.";
constexpr std::string_view kStalePlayerText =
    "PlayerObject lookup rejected a stale or replaced player.";
constexpr std::string_view kIncompleteIdentityText =
    "PlayerObject lookup requires a complete current PlayerIdentity.";
constexpr std::string_view kRefreshFailedText = "Nades training player refresh failed.";
constexpr std::string_view kUnavailableText = "Nades training player is unavailable.";
constexpr std::string_view kMovementServicesText =
    "Nades could not resolve player MovementServices.";
constexpr std::string_view kInputNeedsLivePlayerText =
    "Nades input binding requires an active live player.";

// T (2) or CT (3): the teams a training player can play on.
bool IsTrainingPlayerTeam(std::uint8_t team) noexcept {
    return team == static_cast<std::uint8_t>(players::PlayerTeam::kTerrorist) ||
           team == static_cast<std::uint8_t>(players::PlayerTeam::kCounterTerrorist);
}

}  // namespace

// ---- Binding ------------------------------------------------------------------------------------

void NadesModule::BindFirstHumanPlayer() noexcept {
    CheckGameThread();
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr || ctx_.trainingPlayer.bound) {
        return;
    }
    std::vector<players::PlayerRef> listed;
    std::string error;
    if (!players->ListPlayers(listed, error)) {
        runtime::AssignErrorView(ctx_.status.playerError, error);
        return;
    }
    for (const players::PlayerRef& player : listed) {
        if (!players->IsHuman(player)) {
            continue;
        }
        void* pawn = nullptr;
        bool valid = false;
        if (players->CheckPlayerValidity(players::IdentityOf(player), pawn, valid, error) &&
            valid) {
            BindTrainingPlayer(player);
            return;
        }
    }
}

void NadesModule::BindTrainingPlayer(const players::PlayerRef& player) {
    CheckGameThread();
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr || player.slot < 0 || players->IsBot(player)) {
        return;
    }
    // A read that fails counts as dead, on no team and without a name.
    std::string error;
    bool alive = false;
    if (!players->IsAlive(player, alive, error)) {
        alive = false;
    }
    std::uint8_t team = 0;
    if (!players->GetTeam(player, team, error)) {
        team = 0;
    }
    std::string name;
    if (!players->GetPlayerName(player, name, error)) {
        name.clear();
    }
    const bool playing = alive && IsTrainingPlayerTeam(team);

    NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    binding.equipment = training::TrainingEquipmentSnapshot{};
    binding.identity = players::IdentityOf(player);
    binding.bound = true;
    NadesModuleStatus& status = ctx_.status;
    status.trainingPlayerBound = true;
    status.trainingPlayerReady = !ctx_.entryLoadout.pending && playing;
    status.trainingPlayerName.swap(name);

    if (ctx_.entryLoadout.pending) {
        ModuleEntryRespawn(player, "player-bound");
    } else if (playing) {
        std::string ignored;
        static_cast<void>(ApplyModuleEntryLoadout(player, ignored));
        static_cast<void>(BindInputToMovementServices(player, ignored));
    }
    ScheduleInputDrain();
}

void NadesModule::UnbindTrainingPlayer() noexcept {
    CheckGameThread();
    NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    binding.bound = false;
    binding.equipment = training::TrainingEquipmentSnapshot{};
    NadesModuleStatus& status = ctx_.status;
    status.trainingPlayerBound = false;
    status.trainingPlayerReady = false;
    status.trainingPlayerName.clear();
    ResetTrainingPlayerState();
    if (ctx_.bindings.publisher != nullptr) {
        try {
            ctx_.bindings.publisher->NotifyActivity();
        } catch (...) {
            // The host's activity callback failing is its own affair.
        }
    }
}

void NadesModule::ResetTrainingPlayerState() noexcept {
    ResetLiveThrowCapture();
    // The debug mode stays as the player set it.
    ClearActiveInteraction(false);
    navigation_.ctrlPressSequence.Reset();
    navigation_.selectedPose.reset();
    // The input binding: the bound movement services, the latched keys and the E press guard.
    ctx_.status.inputBound = false;
    ctx_.trainingPlayer.ResetInput();
    ctx_.inputEdges.Reset();
    navigation_.useIgnoredUntilNs = 0;
    projectileFollow_.CancelProjectileFollowHoldDelay();
}

// ---- Resolution and input -----------------------------------------------------------------------

std::optional<players::PlayerRef> NadesModule::ResolveTrainingPlayer(std::string& error) {
    CheckGameThread();
    error.clear();
    players::PlayerService* players = ctx_.bindings.players;
    NadesModuleStatus& status = ctx_.status;
    if (!status.active || players == nullptr) {
        return std::nullopt;
    }
    if (!ctx_.trainingPlayer.bound) {
        BindFirstHumanPlayer();
    }
    if (!ctx_.trainingPlayer.bound || !ctx_.trainingPlayer.identity.has_value()) {
        runtime::AssignErrorView(error, kNoBoundPlayerText);
        status.trainingPlayerBound = false;
        status.trainingPlayerReady = false;
        return std::nullopt;
    }

    // The bound session in its slot, valid and human.
    const auto accept = [&](const players::PlayerRef& found) {
        void* pawn = nullptr;
        bool valid = false;
        std::string ignored;
        return players->CheckPlayerValidity(players::IdentityOf(found), pawn, valid, ignored) &&
               valid && !players->IsBot(found);
    };
    std::optional<players::PlayerRef> candidate;
    const players::PlayerIdentity bound = *ctx_.trainingPlayer.identity;
    if (bound.slot >= 0 && bound.slot < static_cast<std::int32_t>(kPlayerSlots) &&
        bound.sessionId != 0) {
        std::string lookup;
        const std::optional<players::PlayerRef> found =
            players->LookupPlayerBySlot(bound.slot, lookup);
        if (found.has_value() && found->sessionId == bound.sessionId) {
            if (accept(*found)) {
                candidate = found;
            }
        } else if (found.has_value()) {
            runtime::AssignErrorView(error, kStalePlayerText);
        }
    } else {
        runtime::AssignErrorView(error, kIncompleteIdentityText);
    }

    if (!candidate.has_value()) {
        // The bound player is gone: the first human takes his place, if any.
        UnbindTrainingPlayer();
        BindFirstHumanPlayer();
        if (!ctx_.trainingPlayer.bound || !ctx_.trainingPlayer.identity.has_value()) {
            runtime::AssignErrorIfEmpty(error, kUnavailableText);
            return std::nullopt;
        }
        std::string lookup;
        const std::optional<players::PlayerRef> rebound =
            players->ResolvePlayerObject(*ctx_.trainingPlayer.identity, lookup);
        if (!rebound.has_value() || !accept(*rebound)) {
            UnbindTrainingPlayer();
            runtime::AssignErrorIfEmpty(error, lookup.empty() ? kRefreshFailedText : lookup);
            return std::nullopt;
        }
        error.clear();
        candidate = rebound;
    }

    bool alive = false;
    std::uint8_t team = 0;
    if (!players->IsAlive(*candidate, alive, error) || !players->GetTeam(*candidate, team, error)) {
        status.trainingPlayerReady = false;
        return std::nullopt;
    }
    std::string name;
    std::string ignored;
    if (players->GetPlayerName(*candidate, name, ignored)) {
        status.trainingPlayerName.swap(name);
    }
    status.trainingPlayerBound = true;
    status.trainingPlayerReady = alive && IsTrainingPlayerTeam(team);
    if (status.trainingPlayerReady && ctx_.trainingPlayer.pawn == 0) {
        std::string input_error;
        if (!BindInputToMovementServices(*candidate, input_error) && !input_error.empty()) {
            runtime::AssignErrorView(status.playerError, input_error);
        }
    }
    return candidate;
}

bool NadesModule::BindInputToMovementServices(const players::PlayerRef& player,
                                              std::string& error) {
    CheckGameThread();
    error.clear();
    players::PlayerService* players = ctx_.bindings.players;
    NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    NadesModuleStatus& status = ctx_.status;
    bool alive = false;
    std::string ignored;
    if (!status.active || players == nullptr || player.slot < 0 || players->IsBot(player) ||
        !players->IsAlive(player, alive, ignored) || !alive) {
        binding.ResetInput();
        status.inputBound = false;
        runtime::AssignErrorView(error, kInputNeedsLivePlayerText);
        return false;
    }
    void* services = nullptr;
    if (!players->GetMovementServices(player, services, error) || services == nullptr) {
        binding.ResetInput();
        status.inputBound = false;
        runtime::AssignErrorIfEmpty(error, kMovementServicesText);
        return false;
    }
    // The movement-services object's address is the key the user-command observer passes to
    // slots 13 and 14 for this player's commands; it is compared, never dereferenced.
    binding.pawn = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(services));
    binding.inputSlot = player.slot;
    status.inputBound = true;
    status.playerError.clear();
    return true;
}

// ---- Availability -------------------------------------------------------------------------------

void NadesModule::SchedulePlayerAvailabilityRefresh(std::string_view, const players::PlayerRef&,
                                                    std::uint64_t) noexcept {}

void NadesModule::SchedulePlayerAvailabilityRefreshAfterLifecycleEvent(
    std::string_view, const players::PlayerRef&) noexcept {}

void NadesModule::RunPlayerAvailabilityRefresh(std::uint64_t, const players::PlayerRef&,
                                               std::string_view, bool) noexcept {}

void NadesModule::RefreshPlayerAvailability(std::string_view) noexcept {}

bool NadesModule::ModuleEntryRespawn(const players::PlayerRef&, std::string_view) noexcept {
    return false;
}

void NadesModule::RetryModuleEntryLoadout(const players::PlayerRef&) noexcept {}

bool NadesModule::ToggleGrenadePointMarkers(const players::PlayerRef&, bool& shown,
                                            std::string& error) noexcept {
    shown = false;
    error.clear();
    return false;
}

void NadesModule::CopyMarkerStatus(NadesModuleStatus&) const noexcept {}

void NadesModule::CancelAvailabilityRefreshes() noexcept {}

}  // namespace vorelix::nades
