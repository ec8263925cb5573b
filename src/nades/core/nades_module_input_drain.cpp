// The Nades input drain: every 2 ticks the training player's latched E, R and Ctrl edges are
// consumed and acted on. E at a lineup spot teleports to its lineup or opens the spot's lineup
// menu, elsewhere (or with the markers hidden) it teleports to the spawn point, in debug mode it
// returns to the debug point and during a demonstration it stops it; R held follows the last
// projectile and R released stops the follow; two or three quick Ctrl presses on the selected
// professional lineup start its demonstration.
//
// The drain captures the session it was scheduled for and cancels itself once that session is
// gone. The edges are taken by atomic exchange, so an edge the observer latches while a pass runs
// waits for the next pass.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nades/core/nades_module.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "ui/menu_service.h"

namespace vorelix::nades {
namespace {

constexpr std::uint32_t kInputDrainEveryTicks = 2;
constexpr std::string_view kInputDrainScheduleFailedText = "Nades input drain scheduling failed.";
constexpr std::string_view kMultiItemMenuScheduleFailedText =
    "Nades multi-item menu open scheduling failed.";
constexpr std::uint8_t kDrainTeamTerrorist = 2;
constexpr std::uint8_t kDrainTeamCounterTerrorist = 3;
// How far from the debug point the player may stand for E to bring him back to it.
constexpr double kDebugReturnHorizontalReach = 48.0;
constexpr double kDebugReturnVerticalReach = 96.0;

// The debug return's messages, English and Chinese.
struct DebugReturnText {
    std::string_view english;
    std::string_view chinese;
};
constexpr DebugReturnText kDebugReturnThrowInProgress{
    "[Nades debug] Finish the current throw before returning with E.",
    "[Nades debug] 请先完成当前投掷，再按E返回。"};
constexpr DebugReturnText kDebugReturnCrouch{
    "[Nades debug] Returned and aimed; hold Ctrl to crouch.",
    "[Nades debug] 已返回并瞄准，请按住 Ctrl 蹲下。"};
constexpr DebugReturnText kDebugReturnStand{"[Nades debug] Returned and aimed; remain standing.",
                                            "[Nades debug] 已返回并瞄准，请保持站立。"};
constexpr DebugReturnText kDebugReturnStanceUnknown{
    "[Nades debug] Returned and aimed; stance unknown, adjust manually.",
    "[Nades debug] 已返回并瞄准，姿态未确定，请自行调整。"};
constexpr std::string_view kDebugReturnPrefix = "[Nades debug] ";
constexpr std::string_view kDebugReturnFailedText = "Return to interaction point failed.";

// E on the debug marker: the player back on the debug point, aimed as the throw was, when its
// marker still stands, he stands near the point and holds no throw in progress. The press is the
// debug mode's whatever happens here.
void ReturnToDebugPointForDrain(NadesModule& module, NadesModuleContext& ctx,
                                NadesDebugMode& debug_mode, const NadesMarkerSet& markers,
                                const players::PlayerRef& player) noexcept {
    // The guard brings the session up to date; the point and its marker must be there.
    if (!debug_mode.ActivateDebugInteractionPoint(player)) {
        return;
    }
    const std::optional<NadesDebugSession>& session = debug_mode.Session();
    if (!session.has_value() || !session->interactionPoint.has_value() ||
        !session->marker.has_value()) {
        return;
    }
    if (!IsTriggerTouchable(markers, *session->marker, session->marker->trigger.Handle())) {
        debug_mode.ClearActiveInteraction(false);
        return;
    }
    // The pose is copied: what follows may change the debug session.
    const NadesVector3 feet = session->interactionPoint->feetPosition;
    const NadesAngles aim = session->interactionPoint->viewAngles;
    const std::optional<bool> crouching = session->interactionPoint->crouching;
    players::PlayerService* players = ctx.bindings.players;
    if (players == nullptr) {
        return;
    }
    std::string error;
    players::PlayerVector position{};
    bool near = players->GetPosition(player, position, error) && std::isfinite(position[0]) &&
                std::isfinite(position[1]) && std::isfinite(position[2]);
    if (near) {
        const double dx = static_cast<double>(position[0]) - feet.x;
        const double dy = static_cast<double>(position[1]) - feet.y;
        const double dz = static_cast<double>(position[2]) - feet.z;
        near = std::sqrt(dx * dx + dy * dy) <= kDebugReturnHorizontalReach &&
               std::fabs(dz) <= kDebugReturnVerticalReach;
    }
    if (!near) {
        // He left the marker without its end touch: he must touch it again.
        debug_mode.ClearTouching();
        return;
    }
    const bool chinese =
        ctx.status.locale.size() >= 2 && ctx.status.locale.compare(0, 2, "zh") == 0;
    const auto send = [&](const DebugReturnText& text) {
        module.SendChatMessage(player.slot, chinese ? text.chinese : text.english);
    };
    players::GrenadeObservation grenades;
    if (players->ObserveGrenades(player, grenades, error) &&
        ((grenades.pinPulled.has_value() && *grenades.pinPulled != 0) ||
         (grenades.throwTime.has_value() && *grenades.throwTime > 0.0F))) {
        send(kDebugReturnThrowInProgress);
        return;
    }
    module.ResetLiveThrowCapture();
    const players::PlayerIdentity identity = players::IdentityOf(player);
    const players::PlayerVector target{static_cast<float>(feet.x), static_cast<float>(feet.y),
                                       static_cast<float>(feet.z)};
    const players::PlayerVector angles{static_cast<float>(aim.pitch), static_cast<float>(aim.yaw),
                                       static_cast<float>(aim.roll)};
    if (!players->SetVelocity(identity, {}, error) ||
        !players->ClearBaseVelocity(identity, error) ||
        !players->SnapViewAngles(player, target, angles, error)) {
        try {
            std::string line(kDebugReturnPrefix);
            line.append(error.empty() ? kDebugReturnFailedText : std::string_view(error));
            module.SendChatMessage(player.slot, line);
        } catch (...) {
            // Without memory for the line the player is told nothing.
        }
        return;
    }
    if (!crouching.has_value()) {
        send(kDebugReturnStanceUnknown);
    } else {
        send(*crouching ? kDebugReturnCrouch : kDebugReturnStand);
    }
}

}  // namespace

void NadesModule::ScheduleInputDrain() {
    CheckGameThread();
    if (!ctx_.status.active || ctx_.trainingPlayer.pawn == 0 || handles_.inputDrain != 0) {
        return;
    }
    const std::uint64_t session = ctx_.status.sessionId;
    try {
        handles_.inputDrain = scope_.TickTasks().ScheduleEveryTicks(
            kInputDrainEveryTicks, [this, session] { RunInputDrainPass(session); });
    } catch (...) {
        handles_.inputDrain = 0;
    }
    if (handles_.inputDrain == 0) {
        runtime::AssignErrorView(ctx_.status.lastError, kInputDrainScheduleFailedText);
        NadesMessages::LogNavigation("nades-input-drain-schedule-failed", "schedule-repeating");
    }
}

void NadesModule::RunInputDrainPass(std::uint64_t sessionId) noexcept {
    // 1. The session it was made for is over.
    if (!IsSessionCurrent(sessionId)) {
        if (handles_.inputDrain != 0) {
            scope_.TickTasks().Cancel(handles_.inputDrain);
            handles_.inputDrain = 0;
        }
        return;
    }
    // 2, 3. The edges since the last pass.
    NadesInputEdges& edges = ctx_.inputEdges;
    const bool reload_pressed = edges.reloadPressed.exchange(false);
    const bool reload_released = edges.reloadReleased.exchange(false);
    const bool use_pressed = edges.usePressed.exchange(false);
    const std::int32_t duck_presses = edges.duckPressCount.exchange(0);
    NadesCtrlPressSequence& ctrl = navigation_.ctrlPressSequence;
    if (!reload_pressed && !reload_released && !use_pressed && duck_presses <= 0 &&
        ctrl.pressCount == 0) {
        return;
    }
    // 4.
    const bool debug_on = debugMode_.IsOn();
    if (!ctx_.status.dataLoaded && !debug_on) {
        ctrl.Reset();
        return;
    }
    // 5.
    std::string player_error;
    const std::optional<players::PlayerRef> player = ResolveTrainingPlayer(player_error);
    ui::MenuService* menus = ctx_.bindings.menus;
    const auto menu_open = [&] {
        return player.has_value() && menus != nullptr && menus->IsOpen(player->slot);
    };
    const auto demonstration_stopping = [this] {
        return demonstration_.IsActive() &&
               demonstration_.State()->phase == DemonstrationPhase::kRestoring;
    };
    // Releasing the R hold: the hold cleared, its re-arm dropped and its delay cancelled, then
    // the follow stopped with the drain's reason.
    const auto release_hold = [this](std::string_view reason) {
        projectileFollow_.ReleaseProjectileFollowHold();
        StopProjectileFollow(reason);
    };

    // 6. E during a demonstration stops it.
    if (use_pressed && demonstration_.IsActive()) {
        ctrl.Reset();
        if (!demonstration_stopping()) {
            StopDemonstration("use-cancelled");
        }
        if (reload_released) {
            release_hold("key-release");
        }
        return;
    }

    // 7. Ctrl presses on the selected lineup.
    if (!player.has_value() || use_pressed || menu_open()) {
        ctrl.Reset();
    }
    if (debug_on) {
        ctrl.Reset();
    } else if (player.has_value()) {
        for (std::int32_t press = 0; press < duck_presses; ++press) {
            const bool demonstrating = demonstration_.IsActive();
            if (demonstrating || menu_open() || !IsPlayerOnSelectedLineup(*player)) {
                ctrl.Reset();
                if (demonstrating) {
                    break;
                }
                continue;
            }
            std::int32_t mode = 0;
            try {
                mode = ctrl.Press(os::SteadyNowNs(), GetSelectedLineupId(*player));
            } catch (...) {
                ctrl.Reset();
            }
            if (mode != 0) {
                BeginProReplayGuarded(*player, mode);
            }
        }
        if (!demonstration_.IsActive() && ctrl.pressCount != 0) {
            if (!IsPlayerOnSelectedLineup(*player)) {
                ctrl.Reset();
            } else if (const std::int32_t mode =
                           ctrl.Expire(os::SteadyNowNs(), GetSelectedLineupId(*player));
                       mode != 0) {
                BeginProReplayGuarded(*player, mode);
            }
        }
    }

    // 8. During a demonstration R follows its projectile.
    if (demonstration_.IsActive()) {
        if (reload_pressed && player.has_value() && !demonstration_stopping()) {
            projectileFollow_.BeginProjectileFollowHold(*player, true);
        }
        if (reload_released) {
            release_hold("key-release");
        }
        return;
    }

    // 9. Nobody usable: only the follow stops.
    players::PlayerService* players = ctx_.bindings.players;
    bool usable = player.has_value() && players != nullptr && !players->IsBot(*player);
    if (usable) {
        std::string error;
        bool alive = false;
        std::uint8_t team = 0;
        usable = players->IsAlive(*player, alive, error) && alive &&
                 players->GetTeam(*player, team, error) &&
                 (team == kDrainTeamTerrorist || team == kDrainTeamCounterTerrorist);
    }
    if (!usable) {
        if (reload_released) {
            release_hold("key-release-no-player");
        }
        if (!player_error.empty()) {
            runtime::AssignErrorView(ctx_.status.playerError, player_error);
        }
        return;
    }

    // 10. R.
    if (reload_pressed) {
        projectileFollow_.BeginProjectileFollowHold(*player, true);
    }
    if (reload_released) {
        release_hold("key-release");
    }

    // 11. E.
    if (!use_pressed || os::SteadyNowNs() < navigation_.useIgnoredUntilNs) {
        return;
    }
    ++ctx_.status.usePressCount;
    if (menu_open() || projectileFollow_.Follow().has_value()) {
        return;
    }
    if (debugMode_.OwnsUsePress(*player)) {
        ReturnToDebugPointForDrain(*this, ctx_, debugMode_, markerSet_, *player);
        return;
    }
    if (!ctx_.status.active || !ctx_.status.dataLoaded) {
        return;
    }
    std::string error;
    if (!ctx_.grenadeMarkersShown || !navigation_.activeCluster.valid) {
        if (!spawnPoints_.TeleportToSpawnPoint(*player, "use-teleport-spawn", error) &&
            !error.empty()) {
            SendChatMessage(player->slot, error);
        }
        return;
    }
    const std::uint64_t cluster_index = navigation_.activeCluster.index;
    if (cluster_index >= ctx_.clusters.size() || ctx_.clusters[cluster_index].items.empty()) {
        return;
    }
    const std::size_t items = ctx_.clusters[cluster_index].items.size();
    if (items == 1) {
        const std::vector<std::uint64_t>& chosen = navigation_.clusterItemSelection;
        const std::uint64_t item = cluster_index < chosen.size() ? chosen[cluster_index] : 0;
        if (!TeleportToLineup(*player, cluster_index, item, "use-teleport-current", error) &&
            !error.empty()) {
            SendChatMessage(player->slot, error);
        }
        return;
    }
    // The spot's lineup menu opens on a tick of its own: the player must still be usable then.
    if (players->IsBot(*player)) {
        return;
    }
    bool alive = false;
    std::uint8_t team = 0;
    if (!players->IsAlive(*player, alive, error) || !alive ||
        !players->GetTeam(*player, team, error) ||
        (team != kDrainTeamTerrorist && team != kDrainTeamCounterTerrorist) ||
        ctx_.clusters[cluster_index].items.size() < 2) {
        return;
    }
    if (QueueOpenMultiItemSelectionMenu(*player, cluster_index) == 0) {
        runtime::AssignErrorView(ctx_.status.lastError, kMultiItemMenuScheduleFailedText);
        NadesMessages::LogNavigation("nades-multi-item-menu-schedule-failed", "use-key");
    }
}

}  // namespace vorelix::nades
