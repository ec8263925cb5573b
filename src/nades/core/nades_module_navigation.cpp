// The Nades navigation: the lineup spot the training player stands at and its chosen lineup,
// the one-second HUD refresh, and the teleport onto a lineup.

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "engine/entities/entity_system.h"
#include "nades/core/nades_module.h"
#include "nades/tools/lineup_teleport_commands.h"
#include "nades/tools/nades_text.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "runtime/world_position.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kNavProximityHudFailedText =
    "Nades proximity HUD refresh scheduling failed.";
constexpr std::string_view kNavTouchedAllocationFailedText =
    "Nades touched cluster allocation failed.";
constexpr std::string_view kNavTeleportRejectedText =
    "Nades teleport requires an active live player and valid item.";
constexpr std::string_view kNavInteractionNotReadyText =
    "[Nades] Ground interaction point has not passed validation. ";
constexpr std::string_view kNavGrenadeNameMissingText =
    "Nades grenade selection requires a weapon name.";
constexpr std::string_view kNavCrouchHintChinese = "[Nades] 准备姿态：蹲下，请自行按住 Ctrl。";
constexpr std::string_view kNavCrouchHintEnglish =
    "[Nades] Preparation stance: crouched; hold Ctrl manually.";
constexpr std::int32_t kNavTargetLocatedProgress = 25;
// 1'000'000'000 ns is one second. It is passed for both time arguments of ScheduleEvery, so the
// task does not draw right away; an entry HUD needed at once is rendered directly by the code that
// changes the selection.
constexpr std::int64_t kNavHudRefreshPeriodNs = 1'000'000'000;

// The `%.*s` format takes its length as an int. Passing the std::size_t itself through the
// variadic call would not match what the format reads.
int NavLength(std::string_view text) noexcept {
    return static_cast<int>(text.size());
}

const char* NavYesNo(bool value) noexcept {
    return value ? "yes" : "no";
}

// A console-safe copy of a desktop text, "none" when it is empty.
std::string NavShownOrNone(std::string_view text) {
    return text.empty() ? std::string("none") : runtime::ConsoleSafeText(text);
}

// Tells whether there is something to clear. The refresh paths test it first, so that repeated
// calls without a playable player do not clear the state and hide the HUD again. The remembered
// item per cluster does not count, because it is meant to outlast a selection.
bool NavHasSelection(const NadesNavigationState& navigation) noexcept {
    return navigation.activeCluster.valid || !navigation.selectedLineupId.empty() ||
           !navigation.touchedClusters.empty();
}

// Not a bot, alive and on T or CT; `error` holds the failing call's sentence.
bool NavIsPlayable(players::PlayerService& players, const players::PlayerRef& player,
                   std::string& error) noexcept {
    // A bot, a dead player or one on another team gives false with no sentence from this function
    // itself, so a caller must not read an empty error as success.
    error.clear();
    if (players.IsBot(player)) {
        return false;
    }
    bool alive = false;
    std::uint8_t team = 0;
    return players.IsAlive(player, alive, error) && alive && players.GetTeam(player, team, error) &&
           players::IsPlayingTeam(team);
}

// The per-cluster item choice sized to `clusters` (new entries 0); false when it could not grow.
bool NavFitItemSelection(std::vector<std::uint64_t>& selection, std::size_t clusters) noexcept {
    // resize also drops entries past the new cluster count. If it throws std::bad_alloc the vector
    // keeps its old size, and callers then skip their write, since the index might lie past the
    // end.
    try {
        selection.resize(clusters, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

// ---- Selection state ------------------------------------------------------------------------

void NadesModule::ClearSelectionState() noexcept {
    // Clears the live selection but keeps two things: the item remembered per cluster, so that a
    // return to the cluster finds it again, and selectedPose. The status fields are not touched
    // here, which is why callers follow up with RefreshSelectionSnapshot.
    NadesNavigationState& nav = navigation_;
    nav.activeCluster.valid = false;
    nav.multiItemMenu.Close();
    nav.touchedClusters.clear();
    nav.selectedLineupId.clear();
    // The HUD refresh lives only while a cluster is active; a stopped session's scope cancels
    // the task, so its id must not outlive the selection either.
    CancelProximityHudRefresh();
}

// Rebuilds the selection part of the status from the navigation state. The item fields are set to
// "none" first, so the early returns leave no remains of an earlier lineup. Call it after changing
// the active cluster or the chosen item, as nothing here notices such a change by itself.
void NadesModule::RefreshSelectionSnapshot() noexcept {
    const NadesNavigationState& nav = navigation_;
    NadesModuleStatus& status = ctx_.status;
    status.activeValid = nav.activeCluster.valid;
    status.touchedCount = nav.touchedClusters.size();
    status.activeClusterIndex =
        nav.activeCluster.valid ? static_cast<std::int32_t>(nav.activeCluster.index) : -1;
    status.selectedItemIndex = -1;
    status.hasSelection = false;
    status.selectedItemId.clear();
    status.selectedLineupName.clear();
    status.selectedWeaponClass.clear();
    if (!nav.activeCluster.valid || nav.activeCluster.index >= ctx_.clusters.size()) {
        return;
    }
    const std::size_t index = nav.activeCluster.index;
    const NadesItem* item = GetSelectedClusterItem(index);
    if (item == nullptr) {
        return;
    }
    const std::size_t count = ctx_.clusters[index].items.size();
    // This applies the same fallback as GetSelectedClusterItem: a missing or too large entry means
    // item 0. With a stored 4 in a cluster of 3 items, both give 0. If the two rules differed,
    // selectedItemIndex and selectedItemId would describe different lineups.
    std::uint64_t chosen =
        index < nav.clusterItemSelection.size() ? nav.clusterItemSelection[index] : 0;
    if (chosen >= count) {
        chosen = 0;
    }
    try {
        const std::string_view locale = PayloadLocaleOrDefault(ctx_.session.payload);
        status.selectedItemId = item->id;
        status.selectedLineupName = ResolveLineupDisplayName(*item, locale);
        status.selectedWeaponClass = NormalizeGrenadeType(item->type);
        status.selectedItemIndex = static_cast<std::int32_t>(chosen);
        status.hasSelection = true;
    } catch (const std::bad_alloc&) {
        // The strings above may have been assigned in part when memory ran out. Everything about
        // the item is reset, so a reader sees either a complete selection or none.
        status.selectedItemIndex = -1;
        status.hasSelection = false;
        status.selectedItemId.clear();
        status.selectedLineupName.clear();
        status.selectedWeaponClass.clear();
    }
}

// The pointer leads into ctx_.clusters, so it must not be kept across a change of the lineup data.
// It is null for an index past the end or an empty cluster; a stored choice that no longer fits
// falls back to the first item.
const NadesItem* NadesModule::GetSelectedClusterItem(std::size_t cluster_index) const noexcept {
    if (cluster_index >= ctx_.clusters.size()) {
        return nullptr;
    }
    const std::vector<NadesItem>& items = ctx_.clusters[cluster_index].items;
    if (items.empty()) {
        return nullptr;
    }
    const std::vector<std::uint64_t>& selection = navigation_.clusterItemSelection;
    std::uint64_t chosen = cluster_index < selection.size() ? selection[cluster_index] : 0;
    if (chosen >= items.size()) {
        chosen = 0;
    }
    return &items[chosen];
}

// Searches the clusters in order, ignoring case, and the first match wins if an id occurs twice.
// Just the wanted id is trimmed, not the stored ones. When nothing is found, or the id is blank,
// the output indexes keep the values the caller gave them.
bool NadesModule::FindLineupById(std::string_view id, std::size_t& cluster_index,
                                 std::size_t& item_index) const {
    const std::string_view wanted = TrimWhitespace(id);
    if (wanted.empty()) {
        return false;
    }
    for (std::size_t c = 0; c < ctx_.clusters.size(); ++c) {
        const std::vector<NadesItem>& items = ctx_.clusters[c].items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (EqualsIgnoreCase(items[i].id, wanted)) {
                cluster_index = c;
                item_index = i;
                return true;
            }
        }
    }
    return false;
}

// Returns the id just while the stored pose still belongs to this map, session and player;
// otherwise the result is empty. That comparison is what retires a pose after a restart, since
// ClearSelectionState does not reset it. The view points into selectedPose and must not be held
// once the pose is replaced.
std::string_view NadesModule::GetSelectedLineupId(const players::PlayerRef& player) const {
    const NadesModuleStatus& status = ctx_.status;
    const std::optional<NadesSelectedLineupPose>& pose = navigation_.selectedPose;
    if (!status.active || !status.dataLoaded || !pose.has_value() ||
        pose->mapGeneration != status.mapGeneration || pose->sessionId != status.sessionId ||
        !(pose->player == player)) {
        return {};
    }
    return pose->lineupId;
}

bool NadesModule::IsPlayerOnSelectedLineup(const players::PlayerRef& player) {
    players::PlayerService* players = ctx_.bindings.players;
    // The order of the conditions matters: a non-empty id proves that selectedPose has a value, so
    // it may be dereferenced in the last one. A pose without a replay counts as not standing on
    // the lineup, as does a position that cannot be read.
    if (players == nullptr || GetSelectedLineupId(player).empty() ||
        !navigation_.selectedPose->hasReplay) {
        return false;
    }
    players::PlayerVector position{};
    std::string error;
    if (!players->GetPosition(player, position, error)) {
        return false;
    }
    return IsOnLineupPosition(navigation_.selectedPose->position,
                              NadesFloatVector3{position[0], position[1], position[2]});
}

// True means that the cluster was newly added. False covers both a repeated touch and a failed
// allocation; in the second case the list is unchanged and lastError holds the reason.
bool NadesModule::MarkClusterTouched(std::size_t cluster_index) {
    std::vector<std::uint64_t>& touched = navigation_.touchedClusters;
    if (std::find(touched.begin(), touched.end(), cluster_index) != touched.end()) {
        return false;
    }
    bool appended = true;
    try {
        touched.push_back(cluster_index);
    } catch (const std::bad_alloc&) {
        appended = false;
        runtime::AssignErrorView(ctx_.status.lastError, kNavTouchedAllocationFailedText);
    }
    ctx_.status.touchedCount = touched.size();
    return appended;
}

// Removing a cluster that is not in the list changes nothing. The active cluster is left alone,
// even if it is the one removed; the next proximity update chooses again from the remaining list.
void NadesModule::UnmarkClusterTouched(std::size_t cluster_index) {
    std::erase(navigation_.touchedClusters, cluster_index);
    ctx_.status.touchedCount = navigation_.touchedClusters.size();
}

void NadesModule::HideHintHudForPlayer(const players::PlayerRef& player) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    // Negative slots are kept out because HideHintHud(-1, 0) is the form this code uses to hide
    // the hint for everybody, not for one player.
    if (players != nullptr && !players->IsBot(player) && player.slot >= 0) {
        HideHintHud(player.slot, 0);
    }
}

// ---- Proximity ------------------------------------------------------------------------------

void NadesModule::RefreshProximity(std::string_view reason) noexcept {
    CheckGameThread();
    NadesModuleStatus& status = ctx_.status;
    // While a demonstration has an owner, the selection stays frozen. The return comes before the
    // counter, so proximityRefreshCount covers just the refreshes that went on to look at the
    // player.
    if (demonstration_.Owner().has_value() || !status.active || !status.dataLoaded) {
        return;
    }
    ++status.proximityRefreshCount;
    std::string error;
    const std::optional<players::PlayerRef> player = ResolveTrainingPlayer(error);
    players::PlayerService* players = ctx_.bindings.players;
    if (player.has_value() && players != nullptr) {
        bool alive = false;
        std::uint8_t team = 0;
        // Kept apart from `error`, so that playerError receives the reason why the player could
        // not be resolved and not a failed life or team query.
        std::string check_error;
        if (players->IsAlive(*player, alive, check_error) && alive &&
            players->GetTeam(*player, team, check_error) && players::IsPlayingTeam(team)) {
            UpdateProximitySelection(*player, reason);
            return;
        }
    }
    if (!error.empty()) {
        runtime::AssignErrorView(status.playerError, error);
    }
    // From here on there is no playable training player, so menus and selection go. The hint HUD
    // is left alone while a projectile is being followed, as the follow display must not be wiped
    // by a proximity refresh.
    CloseMenus(-1);
    if (NavHasSelection(navigation_)) {
        ClearSelectionState();
        RefreshSelectionSnapshot();
        if (!projectileFollow_.Follow().has_value()) {
            HideHintHud(-1, 0);
        }
    }
    const HighlightedSpawn& highlight = triggerTouchRouter_.Highlight();
    // The highlight is cleared just when something of it remains, so refreshes that keep coming
    // without a playable player do not repeat the work.
    if (highlight.active || !triggerTouchRouter_.OccupiedSpawns().empty() ||
        !spawnMarkers_.ActiveKey().empty()) {
        triggerTouchRouter_.ClearSpawnMarkerHighlight();
    }
}

// Turns the player's position and the touched clusters into the active cluster. A pending target
// lineup goes first, then ChooseActiveCluster decides, and ApplyProximitySelection carries out a
// change. The guards of RefreshProximity are repeated, so the method holds its rules when it is
// called on its own.
void NadesModule::UpdateProximitySelection(const players::PlayerRef& player,
                                           std::string_view reason) {
    CheckGameThread();
    NadesModuleStatus& status = ctx_.status;
    NadesNavigationState& nav = navigation_;
    if (demonstration_.Owner().has_value() || !status.active || !status.dataLoaded) {
        return;
    }
    // Hidden markers mean that there is nothing to select, so an existing selection is dropped
    // before the position is even looked at.
    if (!ctx_.grenadeMarkersShown) {
        ClearLineupSelection(player);
        return;
    }
    const bool following = projectileFollow_.Follow().has_value();
    players::PlayerService* players = ctx_.bindings.players;
    std::string error;
    if (players == nullptr || !NavIsPlayable(*players, player, error)) {
        CloseMenus(-1);
        if (NavHasSelection(nav)) {
            ClearSelectionState();
            RefreshSelectionSnapshot();
            if (!following) {
                HideHintHud(-1, 0);
            }
        }
        triggerTouchRouter_.ClearSpawnMarkerHighlight();
        return;
    }
    // A successful locate has moved the player and set the selection itself, so there is nothing
    // left to choose. If it fails, the update goes on with the normal choice for the place where
    // the player stands.
    if (!ctx_.session.pendingTargetId.empty() && LocateTargetLineup(reason)) {
        return;
    }
    players::PlayerVector position{};
    if (!players->GetPosition(player, position, error)) {
        if (!error.empty()) {
            runtime::AssignErrorView(status.playerError, error);
        }
        // Without a position no cluster can be judged, and keeping the old one would show a lineup
        // the player may have left. Here the player is known, so the clean-up is limited to that
        // slot, unlike the branch above, which uses -1.
        CloseMenus(player.slot);
        if (NavHasSelection(nav)) {
            ClearSelectionState();
            RefreshSelectionSnapshot();
            if (!following && player.slot >= 0 && !players->IsBot(player)) {
                HideHintHud(player.slot, 0);
            }
        }
        return;
    }
    const NadesClusterSelection choice =
        ChooseActiveCluster(ctx_.clusters, nav.touchedClusters, nav.activeCluster.valid,
                            NadesFloatVector3{position[0], position[1], position[2]});
    // The choice forgets every touched cluster when none of them qualified.
    status.touchedCount = nav.touchedClusters.size();
    // An unchanged choice is not applied again, which would redraw the HUD on each update. It just
    // makes sure that the periodic refresh is running, for example after an earlier attempt to
    // schedule it failed.
    if (!(choice == nav.activeCluster)) {
        ApplyProximitySelection(choice, player);
    } else if (choice.valid) {
        EnsureProximityHudRefresh();
    }
}

// Makes `choice` the active cluster and brings the remembered item, the selected id, the status
// and the HUD into line with it. Applying the current choice again redraws the entry but does not
// raise selectionChangeCount.
void NadesModule::ApplyProximitySelection(
    NadesClusterSelection choice, const std::optional<players::PlayerRef>& player) noexcept {
    NadesNavigationState& nav = navigation_;
    if (choice == nav.activeCluster) {
        RefreshSelectionSnapshot();
        if (choice.valid && player.has_value()) {
            RenderLineupEntryHud(*player, choice.index);
        }
        return;
    }
    ++ctx_.status.selectionChangeCount;
    nav.activeCluster = choice;
    // A valid choice can carry an index past the current cluster list. It is treated like no
    // choice, so that nothing below indexes ctx_.clusters with it.
    const bool beyond = choice.valid && choice.index >= ctx_.clusters.size();
    if (!choice.valid || beyond) {
        nav.activeCluster.valid = false;
        nav.selectedLineupId.clear();
        RefreshSelectionSnapshot();
        CancelProximityHudRefresh();
        if (projectileFollow_.Follow().has_value()) {
            return;
        }
        if (!player.has_value()) {
            HideHintHud(-1, 0);
        } else if (!beyond) {
            HideHintHudForPlayer(*player);
        } else if (player->slot >= 0) {
            HideHintHud(player->slot, 0);
        }
        return;
    }
    const std::size_t index = choice.index;
    const std::vector<NadesItem>& items = ctx_.clusters[index].items;
    // If the list could not grow, the short circuit avoids the index. That is tolerable because
    // readers take a missing entry as item 0. A remembered item that no longer exists is put back
    // to 0, for example a stored 5 in a cluster that now has 2 items.
    if (NavFitItemSelection(nav.clusterItemSelection, ctx_.clusters.size()) &&
        nav.clusterItemSelection[index] >= items.size()) {
        nav.clusterItemSelection[index] = 0;
    }
    // With a single lineup there is nothing to decide, so its id is selected on entry. With
    // several, the id stays empty until one is chosen, although the status snapshot still
    // describes the remembered item, or item 0.
    if (items.size() == 1) {
        runtime::AssignErrorView(nav.selectedLineupId, items.front().id);
    } else if (!nav.selectedLineupId.empty() &&
               std::none_of(items.begin(), items.end(), [&nav](const NadesItem& item) {
                   return EqualsIgnoreCase(item.id, nav.selectedLineupId);
               })) {
        // A choice made in this cluster survives leaving and re-entering it; another cluster's
        // does not.
        nav.selectedLineupId.clear();
    }
    RefreshSelectionSnapshot();
    if (player.has_value()) {
        RenderLineupEntryHud(*player, index);
    }
}

// Menus are closed even when there is no selection, because a page can be open without one. The
// early return after that keeps repeated calls from touching the HUD.
void NadesModule::ClearLineupSelection(const std::optional<players::PlayerRef>& player) {
    CheckGameThread();
    CloseMenus(player.has_value() ? player->slot : -1);
    if (!NavHasSelection(navigation_)) {
        return;
    }
    ClearSelectionState();
    RefreshSelectionSnapshot();
    if (projectileFollow_.Follow().has_value()) {
        return;
    }
    if (player.has_value()) {
        HideHintHudForPlayer(*player);
    } else {
        HideHintHud(-1, 0);
    }
}

// ---- The one-second HUD refresh -------------------------------------------------------------

void NadesModule::CancelProximityHudRefresh() noexcept {
    // Id 0 stands for "no task". The reference lets the stored id be zeroed together with the
    // cancellation; a leftover id would make EnsureProximityHudRefresh believe that the refresh is
    // still running. The repeating task reaches this method from its own callback as well.
    std::uint64_t& task = handles_.proximityHudRefresh;
    if (task != 0) {
        scope_.WallTasks().Cancel(task);
        task = 0;
    }
}

void NadesModule::EnsureProximityHudRefresh() noexcept {
    NadesModuleStatus& status = ctx_.status;
    if (!status.active || !status.dataLoaded) {
        HideHintHud(-1, 0);
        CancelProximityHudRefresh();
        return;
    }
    // Following a projectile pauses the hint without cancelling: a running task stays scheduled
    // and its ticks do nothing until the follow ends.
    if (projectileFollow_.Follow().has_value()) {
        return;
    }
    if (!ctx_.grenadeMarkersShown) {
        HideHintHud(-1, 0);
        CancelProximityHudRefresh();
        return;
    }
    // The test for an existing id makes the call repeatable: however many updates ask for it, one
    // task at most is scheduled.
    if (!navigation_.activeCluster.valid || handles_.proximityHudRefresh != 0) {
        return;
    }
    const std::uint64_t session = status.sessionId;
    std::uint64_t id = 0;
    try {
        // The session id is captured by value, so a tick that fires after a restart sees a
        // different id in the status, hides the hint and cancels instead of drawing for the new
        // session.
        id = scope_.WallTasks().ScheduleEvery(
            kNavHudRefreshPeriodNs, kNavHudRefreshPeriodNs, [this, session] {
                const NadesModuleStatus& now = ctx_.status;
                if (now.active && now.dataLoaded && now.sessionId == session) {
                    RefreshNavigationHud();
                    return;
                }
                HideHintHud(-1, 0);
                CancelProximityHudRefresh();
            });
    } catch (...) {
        id = 0;
    }
    // An exception and a returned 0 end up here alike. Since the stored id is then 0, the next
    // proximity update with an unchanged cluster tries to schedule again.
    handles_.proximityHudRefresh = id;
    if (id == 0) {
        runtime::AssignErrorView(status.lastError, kNavProximityHudFailedText);
        NadesMessages::LogNavigation("nades-proximity-hud-schedule-failed", "schedule-repeating");
    }
}

// One tick of the periodic refresh. Lasting conditions, such as an inactive session, hidden
// markers, no active cluster or no playable player, hide the hint and cancel the task. Passing
// ones, such as a followed projectile, a running demonstration, the replay panel or an open menu,
// leave the task alive, so the hint comes back on a later tick without anyone restarting it.
void NadesModule::RefreshNavigationHud() {
    CheckGameThread();
    const NadesModuleStatus& status = ctx_.status;
    const auto hide_all_and_stop = [this] {
        HideHintHud(-1, 0);
        CancelProximityHudRefresh();
    };
    if (!status.active || !status.dataLoaded) {
        hide_all_and_stop();
        return;
    }
    if (projectileFollow_.Follow().has_value()) {
        return;
    }
    if (!ctx_.grenadeMarkersShown) {
        hide_all_and_stop();
        return;
    }
    const std::optional<DemonstrationState>& demonstration = demonstration_.State();
    const std::optional<ReplayInputHudState>& replay_panel = replayInputHud_.State();
    // A demonstration that is still in its waiting phase does not suppress the hint; it gives way
    // once the phase moves on or the replay input panel is shown.
    if ((demonstration.has_value() && demonstration->phase != DemonstrationPhase::kWaiting) ||
        (replay_panel.has_value() && replay_panel->shown)) {
        HideHintHud(-1, 0);
        return;
    }
    if (!navigation_.activeCluster.valid) {
        hide_all_and_stop();
        return;
    }
    std::string error;
    const std::optional<players::PlayerRef> player = ResolveTrainingPlayer(error);
    players::PlayerService* players = ctx_.bindings.players;
    std::string check_error;
    if (!player.has_value() || players == nullptr ||
        !NavIsPlayable(*players, *player, check_error)) {
        HideHintHud(player.has_value() ? player->slot : -1, 0);
        CancelProximityHudRefresh();
        if (!error.empty()) {
            runtime::AssignErrorView(ctx_.status.playerError, error);
        }
        return;
    }
    if (ctx_.hintHud.IsMenuOpenForSlot(player->slot)) {
        HideHintHud(player->slot, 0);
        return;
    }
    // The lineup data can shrink between two ticks while the active index stays the same, so the
    // index is tested again right before the entry is drawn.
    if (navigation_.activeCluster.index >= ctx_.clusters.size()) {
        HideHintHud(player->slot, 0);
        CancelProximityHudRefresh();
        return;
    }
    RenderLineupEntryHud(*player, navigation_.activeCluster.index);
}

// ---- Teleport -------------------------------------------------------------------------------

bool NadesModule::TeleportToLineup(const players::PlayerRef& player, std::size_t cluster_index,
                                   std::size_t item_index, std::string_view reason,
                                   std::string& error) noexcept {
    CheckGameThread();
    error.clear();
    NadesModuleStatus& status = ctx_.status;
    // The method works in a fixed order: check the request, build the commands, select the
    // grenade, stop the player's motion, run the commands, and only then record the new selection.
    // An early return therefore leaves the navigation state as the caller had it.
    NadesNavigationState& nav = navigation_;
    ++status.teleportAttempts;

    players::PlayerService* players = ctx_.bindings.players;
    // A missing player service is tolerated in these lines: the flags just stay false, and the
    // request ends in the logged rejection below instead of a null dereference.
    const bool bot = players != nullptr && players->IsBot(player);
    bool alive = false;
    std::uint8_t team = 0;
    std::string check_error;
    const bool alive_known = players != nullptr && players->IsAlive(player, alive, check_error);
    const bool playing = players != nullptr && !bot && alive_known && alive &&
                         players->GetTeam(player, team, check_error) &&
                         players::IsPlayingTeam(team);
    const std::size_t cluster_count = ctx_.clusters.size();
    // The item index is compared last, because reading the cluster's item count needs a cluster
    // index that has already passed its own test.
    if (!status.active || !status.dataLoaded || !playing || cluster_index >= cluster_count ||
        item_index >= ctx_.clusters[cluster_index].items.size()) {
        ++status.teleportFailures;
        runtime::AssignErrorView(error, kNavTeleportRejectedText);
        runtime::AssignErrorView(status.lastError, error);
        runtime::Log::Printf(
            "[VORELIX] nades teleport rejected reason=%.*s slot=%d active=%s dataReady=%s "
            "bot=%s alive=%s cluster=%zu/%zu item=%zu error=%s\n",
            NavLength(reason), reason.data(), player.slot, NavYesNo(status.active),
            NavYesNo(status.dataLoaded), NavYesNo(bot), NavYesNo(alive_known && alive),
            cluster_index, cluster_count, item_index, error.c_str());
        return false;
    }
    const NadesItem& item = ctx_.clusters[cluster_index].items[item_index];
    const std::string_view locale = PayloadLocaleOrDefault(ctx_.session.payload);
    // A lineup without an interaction point may go ahead. One that has a point must have it
    // validated first; the pending reason is appended so that the player can see what is still
    // open.
    if (item.interaction.has_value() && !item.interactionReady) {
        runtime::AssignErrorJoined(error, kNavInteractionNotReadyText,
                                   item.interactionPendingReason);
        runtime::AssignErrorView(status.lastError, error);
        return false;
    }

    LineupTeleportCommands built;
    try {
        built = BuildLineupTeleportCommands(item.pos, LineupTeleportHeightOffset(item));
    } catch (...) {
        // An exception while building is turned into an empty command list, so it takes the same
        // path as a position text that yields no command.
        built = LineupTeleportCommands{};
    }
    if (built.commands.empty()) {
        ++status.teleportFailures;
        try {
            const std::string name = ResolveLineupDisplayName(item, locale);
            const std::array<std::string_view, 1> arguments = {name};
            error = TranslateFormatOrFallback(
                ctx_.bindings.localizer, locale, "nades.error.teleportCommandMissing", arguments,
                "[Nades] Lineup {0} has no executable teleport command. Check the data source.");
            runtime::AssignErrorView(status.lastError, error);
            runtime::Log::Printf(
                "[VORELIX] nades teleport command missing reason=%.*s slot=%d cluster=%zu "
                "item=%zu itemId=%s itemType=%s rawPos=%s error=%s\n",
                NavLength(reason), reason.data(), player.slot, cluster_index, item_index,
                NavShownOrNone(item.id).c_str(), NavShownOrNone(item.type).c_str(),
                NavShownOrNone(item.pos).c_str(), NavShownOrNone(error).c_str());
        } catch (...) {
            runtime::AssignErrorView(status.lastError, error);
        }
        NadesMessages::LogNavigation("nades-teleport-command-missing", reason);
        return false;
    }

    // The grenade is a convenience: the teleport goes on without it.
    std::string grenade_error;
    try {
        // SelectLineupGrenade is noexcept, so the try block is there for the argument, which is
        // computed before the call. The separate grenade_error keeps a failed selection out of the
        // teleport's own result.
        static_cast<void>(
            SelectLineupGrenade(player, NormalizeGrenadeType(item.type), grenade_error));
    } catch (...) {
    }
    ResetLiveThrowCapture();
    if (IsDebugModeOn()) {
        ClearActiveInteraction(false);
    }
    const players::PlayerIdentity identity = players::IdentityOf(player);
    std::string motion_error;
    // Speed is taken away before the move, so the player does not slide off the spot with the
    // momentum of the last run or jump. A failure here is ignored, since the commands can still
    // place the player.
    static_cast<void>(players->SetVelocity(identity, players::PlayerVector{}, motion_error));
    static_cast<void>(players->ClearBaseVelocity(identity, motion_error));

    // The commands run in the order in which they were built, and the first one that fails ends
    // the teleport, so a later command is not run on top of a step that did not happen.
    for (const std::string& command : built.commands) {
        if (players->ExecuteClientCommand(identity, command, error)) {
            continue;
        }
        // The commands already run stay applied; the selection is left as it was.
        ++status.teleportFailures;
        runtime::AssignErrorView(status.lastError, error);
        std::string shown_error;
        try {
            shown_error = NavShownOrNone(error);
        } catch (...) {
        }
        runtime::Log::Printf(
            "[VORELIX] nades teleport client command failed reason=%.*s slot=%d cluster=%zu "
            "item=%zu command=%s error=%s\n",
            NavLength(reason), reason.data(), player.slot, cluster_index, item_index,
            command.c_str(), shown_error.c_str());
        NadesMessages::LogNavigation("nades-teleport-client-command-failed", reason);
        return false;
    }

    if (NavFitItemSelection(nav.clusterItemSelection, cluster_count)) {
        nav.clusterItemSelection[cluster_index] = item_index;
    }
    // Touches collected at the old place no longer apply after the move. With clusters 2 and 5
    // touched and a teleport to cluster 7, the list becomes just 7, so the next proximity choice
    // does not consider the place the player has left.
    nav.touchedClusters.clear();
    MarkClusterTouched(cluster_index);
    // Set directly and not through ApplyProximitySelection, so a teleport does not raise
    // selectionChangeCount. The snapshot has to be refreshed by hand for that reason, after the
    // cluster, item and id are in place.
    nav.activeCluster = NadesClusterSelection{cluster_index, true};
    runtime::AssignErrorView(nav.selectedLineupId, item.id);
    RefreshSelectionSnapshot();
    ++status.teleportSuccesses;
    status.lastError.clear();
    coordinateCapture_.SelectCaptureTarget(player, item);
    StoreSelectedLineupPose(player, item, built.position);
    RenderLineupEntryHud(player, cluster_index);
    const std::optional<NadesInteractionPoint>* point =
        item.interaction.has_value() ? &item.interaction->point : nullptr;
    // A crouching flag that is not set counts as standing. The player gets a chat hint because
    // this code does not hold the crouch key for them.
    if (point != nullptr && point->has_value() && (*point)->crouching.value_or(false)) {
        SendChatMessage(player.slot,
                        IsChineseLocale(locale) ? kNavCrouchHintChinese : kNavCrouchHintEnglish);
    }
    return true;
}

void NadesModule::StoreSelectedLineupPose(
    const players::PlayerRef& player, const NadesItem& item,
    const std::optional<NadesFloatVector3>& position) noexcept {
    NadesNavigationState& nav = navigation_;
    // The old pose goes first, so each early return below leaves no pose instead of the one of the
    // previous lineup.
    nav.selectedPose.reset();
    if (!position.has_value()) {
        return;
    }
    nav.ctrlPressSequence.Reset();
    const bool has_replay = !TrimWhitespace(item.replayName).empty();
    const bool pro = EqualsIgnoreCase(item.sourceType, "pro");
    // A pose is kept for a lineup from the "pro" source or one with a replay name, and it needs an
    // id and a finite position. A pro lineup without a replay is stored with hasReplay false:
    // GetSelectedLineupId then returns its id, but IsPlayerOnSelectedLineup still answers false.
    if ((!pro && !has_replay) || item.id.empty() ||
        !runtime::IsFiniteWorldPosition(position->x, position->y, position->z)) {
        return;
    }
    try {
        // The map generation, session id and player are stored with the pose, because
        // GetSelectedLineupId compares all three before it gives out the id.
        nav.selectedPose = NadesSelectedLineupPose{
            .lineupId = item.id,
            .player = player,
            .mapGeneration = ctx_.status.mapGeneration,
            .sessionId = ctx_.status.sessionId,
            .position = *position,
            .hasReplay = has_replay,
        };
    } catch (const std::bad_alloc&) {
        nav.selectedPose.reset();
    }
}

// Puts the lineup's grenade into the player's hand. It first tries the weapon entity remembered in
// the equipment snapshot and gives a new item if that one is unknown, gone or cannot be selected.
// This avoids handing out another grenade on each teleport to the same kind of lineup.
bool NadesModule::SelectLineupGrenade(const players::PlayerRef& player,
                                      std::string_view weapon_class, std::string& error) noexcept {
    error.clear();
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr || weapon_class.empty()) {
        runtime::AssignErrorView(error, kNavGrenadeNameMissingText);
        return false;
    }
    training::TrainingEquipmentSnapshot& equipment = ctx_.trainingPlayer.equipment;
    const players::PlayerIdentity identity = players::IdentityOf(player);
    // The snapshot may have been taken for another player or an earlier connection, and its
    // handles would then mean nothing here. An unusable snapshot is neither read nor updated, but
    // the item is still given.
    bool usable = equipment.player.IsComplete() && equipment.player.slot == player.slot &&
                  equipment.player.sessionId == player.sessionId;
    if (usable) {
        std::int32_t pawn = -1;
        std::string pawn_error;
        // The same player can have a different pawn by now. Weapon handles remembered for the
        // earlier pawn are not reused, so the current handle must resolve and equal the stored
        // one.
        usable = players->GetPlayerPawnHandle(player, pawn, pawn_error) &&
                 players->LookupEntity(pawn) && pawn == equipment.pawnHandle;
    }
    training::TrainingLoadoutExtraWeapon* entry = nullptr;
    if (usable) {
        for (training::TrainingLoadoutExtraWeapon& extra : equipment.extraWeapons) {
            if (EqualsIgnoreCase(extra.className, weapon_class)) {
                entry = &extra;
                break;
            }
        }
        const entities::EntitySystem* entity_system = ctx_.bindings.entitySystem;
        // A handle of -1 stands for no entity, and a lookup that returns null means the remembered
        // grenade no longer exists, for example because it was thrown. SelectWeapon comes last, so
        // it is not called for either of these.
        if (entry != nullptr && entity_system != nullptr && entity_system->IsReady() &&
            entry->handle != -1 &&
            entity_system->LookupHandle(static_cast<entities::EntityHandle>(entry->handle)) !=
                nullptr &&
            players->SelectWeapon(identity, entry->handle, error)) {
            return true;
        }
    }
    const std::optional<std::int32_t> given = players->GiveNamedItem(identity, weapon_class, error);
    if (!given.has_value()) {
        return false;
    }
    if (usable) {
        try {
            // A replaced grenade overwrites the handle of its existing entry, so repeated use does
            // not pile up entries for one class. The pointer from the search is still valid, since
            // the vector has not been changed in between.
            if (entry != nullptr) {
                entry->handle = *given;
            } else {
                equipment.extraWeapons.push_back(
                    training::TrainingLoadoutExtraWeapon{std::string(weapon_class), *given});
            }
        } catch (const std::bad_alloc&) {
            // The snapshot only remembers the item for the next selection.
        }
    }
    return players->SelectWeapon(identity, *given, error);
}

// Tries to bring the player to the lineup the session asked for. True means that the teleport
// succeeded and the target is done. After false, the target is forgotten if its id was not found,
// but it stays pending if the player was not ready or the teleport failed.
bool NadesModule::LocateTargetLineup(std::string_view reason) noexcept {
    CheckGameThread();
    NadesModuleStatus& status = ctx_.status;
    NadesNavigationState& nav = navigation_;
    std::string& pending = ctx_.session.pendingTargetId;
    if (pending.empty()) {
        return false;
    }
    const std::string_view locale = PayloadLocaleOrDefault(ctx_.session.payload);
    std::size_t cluster_index = 0;
    std::size_t item_index = 0;
    if (!FindLineupById(pending, cluster_index, item_index)) {
        // Reported once: the target is forgotten.
        std::string id;
        // The swap empties the pending target and keeps its text for the messages below in one
        // step, without allocating a copy.
        id.swap(pending);
        const std::array<std::string_view, 1> arguments = {id};
        const std::string text =
            TranslateFormatOrFallback(ctx_.bindings.localizer, locale, "nades.error.targetNotFound",
                                      arguments, "[Nades] Target lineup was not found: {0}");
        runtime::AssignErrorView(status.lastError, text);
        ctx_.messages.PublishError(text, "NADES_TARGET_NOT_FOUND");
        try {
            NadesMessages::LogNavigation("nades-target-not-found", runtime::ConsoleSafeText(id));
        } catch (...) {
        }
        return false;
    }
    std::string error;
    const std::optional<players::PlayerRef> player = ResolveTrainingPlayer(error);
    players::PlayerService* players = ctx_.bindings.players;
    bool alive = false;
    std::uint8_t team = 0;
    // A player who is dead or not on a playing team yet is no reason to give up: the method
    // returns with the target still pending and says nothing in the chat. If a query failed, its
    // text goes to playerError.
    if (!player.has_value() || players == nullptr || !players->IsAlive(*player, alive, error) ||
        !alive || !players->GetTeam(*player, team, error) || !players::IsPlayingTeam(team)) {
        if (!error.empty()) {
            runtime::AssignErrorView(status.playerError, error);
        }
        return false;
    }

    // The target is made the selection before the teleport is tried, and TeleportToLineup records
    // the same choice again on success. A failed teleport does not undo it; the normal choice in
    // UpdateProximitySelection then runs and may replace it.
    if (NavFitItemSelection(nav.clusterItemSelection, ctx_.clusters.size())) {
        nav.clusterItemSelection[cluster_index] = item_index;
    }
    nav.activeCluster = NadesClusterSelection{cluster_index, true};
    runtime::AssignErrorView(nav.selectedLineupId,
                             ctx_.clusters[cluster_index].items[item_index].id);
    RefreshSelectionSnapshot();

    error.clear();
    if (TeleportToLineup(*player, cluster_index, item_index, reason, error)) {
        // Cleared just after a successful teleport, because a non-empty target would make the next
        // proximity update teleport the player again.
        pending.clear();
        const std::array<std::string_view, 1> arguments = {status.selectedLineupName};
        const std::string text = TranslateFormatOrFallback(
            ctx_.bindings.localizer, locale, "nades.progress.targetLocated", arguments,
            "[Nades] Located lineup: {0}");
        ctx_.messages.PublishProgress(kNavTargetLocatedProgress, text);
        return true;
    }
    // The target stays pending: the next proximity update tries again.
    if (!error.empty()) {
        runtime::AssignErrorView(status.lastError, error);
        SendChatMessage(player->slot, error);
    }
    return false;
}

}  // namespace vorelix::nades
