// The Nades module's loaded interaction points: the lineups' ground points applied and the
// clusters regrouped (tools/interaction_preparation), with the navigation kept consistent.

#include <optional>
#include <string>

#include "nades/core/nades_module.h"
#include "nades/tools/interaction_preparation.h"
#include "runtime/assign_error.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kInteractionPreparationFailedText =
    "Nades interaction preparation failed.";
constexpr std::string_view kInteractionWaitingForPawnText =
    "Ground probe is waiting for a real player Pawn.";

bool InteractionAnyPending(const std::vector<NadesCluster>& clusters) noexcept {
    for (const NadesCluster& cluster : clusters) {
        for (const NadesItem& item : cluster.items) {
            if (item.interaction.has_value() && !item.interactionReady) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool NadesModule::PrepareLoadedInteractionPoints(std::string& error) noexcept {
    CheckGameThread();
    if (!InteractionAnyPending(ctx_.clusters)) {
        return true;
    }
    NadesModuleStatus& status = ctx_.status;
    NadesNavigationState& nav = navigation_;
    try {
        // The player is resolved at most once per run: by the open menu's closing, else by the
        // first point that needs the ground probed.
        std::optional<players::PlayerRef> player;
        bool resolved = false;
        if (nav.multiItemMenu.open) {
            std::string resolve_error;
            player = ResolveTrainingPlayer(resolve_error);
            resolved = true;
            if (player.has_value()) {
                // Its item indices would point into the old grouping.
                CloseMultiItemMenuOfCluster(*player, nav.multiItemMenu.cluster);
            }
        }
        // Menus and selections scheduled for the old grouping see themselves as stale.
        ++ctx_.session.dataGeneration;

        const GroundPointValidator validator = [this, &player, &resolved](
                                                   NadesDebugPointSelection& selection,
                                                   std::string& probe_error) {
            if (!resolved) {
                resolved = true;
                player = ResolveTrainingPlayer(probe_error);
            }
            if (player.has_value()) {
                return groundProbe_.ProbeNearThrowGround(selection, *player, probe_error);
            }
            runtime::AssignErrorIfEmpty(probe_error, kInteractionWaitingForPawnText);
            return false;
        };
        const InteractionPreparationResult result =
            ApplyLoadedInteractionPoints(ctx_.clusters, validator);
        status.interactionPointsPrepared = result.readyCount;
        status.interactionPointsPending = result.pendingCount;
        if (result.pendingCount != 0 && !result.pendingMessages.empty()) {
            error = result.pendingMessages.front();
            LogDataWarning("nades-interaction-ground-pending", error);
        }

        // The navigation starts over on the new grouping; only the chosen lineup is kept.
        nav.clusterItemSelection.assign(ctx_.clusters.size(), 0);
        nav.touchedClusters.clear();
        nav.activeCluster.valid = false;
        nav.multiItemMenu.Close();
        std::size_t cluster_index = 0;
        std::size_t item_index = 0;
        if (!nav.selectedLineupId.empty() &&
            FindLineupById(nav.selectedLineupId, cluster_index, item_index)) {
            nav.clusterItemSelection[cluster_index] = item_index;
        } else {
            nav.selectedLineupId.clear();
        }
        status.clusterCount = ctx_.clusters.size();
        RefreshSelectionSnapshot();
        CancelProximityHudRefresh();
        if (!projectileFollow_.Follow().has_value()) {
            HideHintHud(-1, 0);
        }
        return true;
    } catch (...) {
        runtime::AssignErrorView(error, kInteractionPreparationFailedText);
        return false;
    }
}

}  // namespace vorelix::nades
