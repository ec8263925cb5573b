// The client, player and menu slots of the Nades module, and its four user-command slots.

#include <string>

#include "nades/core/nades_module.h"
#include "runtime/assign_error.h"
#include "ui/menu_service.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kMenuToggleInactiveText =
    "Nades menu toggle has no active training session.";
constexpr std::string_view kMenuBackInactiveText =
    "Nades menu back has no active training session.";

bool IsSlotWithSession(const players::PlayerIdentity& player) noexcept {
    return player.slot >= 0 && player.slot < static_cast<std::int32_t>(NadesModule::kPlayerSlots) &&
           player.sessionId != 0;
}

}  // namespace

void NadesModule::OnClientPutInServer(players::PlayerIdentity player, std::int32_t clientKind) {
    CheckGameThread();
    if (!ctx_.status.active || ctx_.bindings.players == nullptr || !IsSlotWithSession(player)) {
        return;
    }
    // Bots are offered to the manual and replay bots, players to the availability refresh:
    // both arrive with their parts.
    static_cast<void>(clientKind);
}

void NadesModule::OnClientDisconnected(players::PlayerIdentity player, std::int32_t reason) {
    CheckGameThread();
    static_cast<void>(reason);
    if (!IsSlotWithSession(player)) {
        return;
    }
    const auto slot = static_cast<std::size_t>(player.slot);
    if (ctx_.bindings.menus != nullptr && menuSessions_[slot].IsAlive()) {
        std::string ignored;
        ctx_.bindings.menus->Close(player.slot, ignored);
    }
    menuSessions_[slot].Reset();
    lineupHud_.Close(player.slot);
    if (ctx_.trainingPlayer.bound && ctx_.trainingPlayer.identity.has_value() &&
        ctx_.trainingPlayer.identity->slot == player.slot &&
        ctx_.trainingPlayer.identity->sessionId == player.sessionId) {
        ResetCoordinateCapture(true);
        sceneEntities_.RemoveGuides();
        ClearCommandWallEdit("client-disconnected", false);
        CloseMenus(-1);
        UnbindTrainingPlayer();
    }
}

void NadesModule::OnPlayerSpawn(const events::PlayerSpawnEvent& event) {
    CheckGameThread();
    static_cast<void>(event);
    // Availability refreshes and the training player's resets come with its binding.
}

void NadesModule::OnPlayerTeam(const events::PlayerTeamEvent& event) {
    CheckGameThread();
    static_cast<void>(event);
}

void NadesModule::OnPlayerDeath(const events::PlayerDeathEvent& event) {
    CheckGameThread();
    static_cast<void>(event);
}

bool NadesModule::WantsUserCmdSnapshot(std::uint64_t pawn) {
    return liveThrowCapture_.IsTrainingPawn(pawn);
}

void NadesModule::ObserveUserCmdSnapshot(std::uint64_t pawn,
                                         const movement::UserCmdSnapshot& snapshot) {
    liveThrowCapture_.OnTrainingPawnCommand(pawn, snapshot, boundaryCapture_.BoundaryTryActive());
}

bool NadesModule::WantsBotUserCmdOverride(std::uint64_t pawn) {
    return replayPlayback_.IsReplayPawn(pawn);
}

bool NadesModule::OverrideBotUserCmd(std::uint64_t pawn, movement::UserCmdSnapshot& snapshot) {
    return replayPlayback_.ApplyReplayBotCommand(pawn, snapshot);
}

bool NadesModule::HandlesMenuInput(std::int32_t playerSlot) {
    CheckGameThread();
    return ctx_.status.active && ctx_.trainingPlayer.bound &&
           ctx_.trainingPlayer.identity.has_value() &&
           IsSlotWithSession(*ctx_.trainingPlayer.identity) &&
           ctx_.trainingPlayer.identity->slot == playerSlot;
}

bool NadesModule::ToggleMenu(std::int32_t playerSlot, std::string& error) {
    CheckGameThread();
    error.clear();
    // Nobody is bound until the training player's binding exists, so no menu opens yet.
    static_cast<void>(playerSlot);
    runtime::AssignErrorView(error, kMenuToggleInactiveText);
    return false;
}

bool NadesModule::MenuBack(std::int32_t playerSlot, std::string& error) {
    CheckGameThread();
    error.clear();
    static_cast<void>(playerSlot);
    runtime::AssignErrorView(error, kMenuBackInactiveText);
    return false;
}

}  // namespace vorelix::nades
