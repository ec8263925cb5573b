// The Nades lineup entry HUD (what can be done at the spot the training player stands at) and the
// choice among the several lineups of one spot, by menu or by number.

#include <algorithm>
#include <array>
#include <string>

#include "nades/core/nades_menu_page.h"
#include "nades/core/nades_module.h"
#include "nades/tools/nades_text.h"
#include "nades/tools/throw_technique_texts.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "ui/menu_service.h"

namespace vorelix::nades {
namespace {

// These sentences bypass the localizer and are copied as they stand into lastError or into an
// error the caller receives. The queued menu task below also sends its error text to the player's
// chat.
constexpr std::string_view kEntryHudRenderFailedText = "Nades HUD rendering failed.";
constexpr std::string_view kEntryHudNeedsClusterText =
    "Nades multi-item menu requires an active cluster.";
constexpr std::string_view kEntryHudNotMultipleText =
    "Nades cluster does not have multiple throw options.";
constexpr std::string_view kEntryHudSelectionScheduleFailedText =
    "Nades multi-item teleport scheduling failed.";
constexpr std::string_view kEntryHudNoActiveClusterText = "Nades has no active multi-item cluster.";
constexpr std::string_view kEntryHudClusterUnavailableText = "Nades active cluster is unavailable.";
constexpr std::string_view kEntryHudNoItemMenuText = "Nades active cluster has no item menu.";
// A menu choice is carried out this many ticks after it was made, once the menu has closed.
constexpr std::uint32_t kEntryHudMenuSelectionTicks = 6;

bool EntryHudIsPro(const NadesItem& item) noexcept {
    return EqualsIgnoreCase(item.sourceType, "pro");
}

// Text made only of whitespace counts as none, so a blank translation adds no description to the
// hint.
bool EntryHudHasText(std::string_view text) noexcept {
    return !TrimWhitespace(text).empty();
}

// Resolves the player a scheduled menu task captured: current, not a bot, alive on T or CT. A
// failing call's sentence becomes the player error text.
std::optional<players::PlayerRef> EntryHudResolvePlayable(players::PlayerService& players,
                                                          const players::PlayerRef& player,
                                                          std::string& player_error) noexcept {
    std::string error;
    std::optional<players::PlayerRef> resolved =
        players.ResolvePlayerObject(players::IdentityOf(player), error);
    bool alive = false;
    std::uint8_t team = 0;
    // The order matters: the resolved player is dereferenced only once it is known to exist, and
    // the team is read only for a living player. The first condition that fails ends the chain, so
    // at most one failing call gets to report its reason.
    const bool playable = resolved.has_value() && !players.IsBot(*resolved) &&
                          players.IsAlive(*resolved, alive, error) && alive &&
                          players.GetTeam(*resolved, team, error) && players::IsPlayingTeam(team);
    // A refusal that comes without a sentence leaves the earlier player error text untouched.
    if (!error.empty()) {
        runtime::AssignErrorView(player_error, error);
    }
    return playable ? resolved : std::nullopt;
}

}  // namespace

// Runs through the reasons not to show a hint first, then fills one of two contents: kind 0
// describes a single lineup, kind 1 invites the player to choose among several. Failures end in a
// hidden hint and lastError, never in an exception to the caller.
void NadesModule::RenderLineupEntryHud(const players::PlayerRef& player,
                                       std::size_t cluster_index) noexcept {
    CheckGameThread();
    players::PlayerService* players = ctx_.bindings.players;
    // The slot is checked before hiding because this branch also takes players with a negative
    // slot, for whom there is no hint to hide.
    if (players == nullptr || players->IsBot(player)) {
        if (player.slot >= 0) {
            HideHintHud(player.slot, 0);
        }
        return;
    }
    // While a projectile is being followed the hint is left exactly as it is, neither drawn nor
    // hidden here.
    if (player.slot < 0 || projectileFollow_.Follow().has_value()) {
        return;
    }
    if (cluster_index >= ctx_.clusters.size()) {
        HideHintHud(player.slot, 0);
        return;
    }
    const std::optional<DemonstrationState>& demonstration = demonstration_.State();
    const std::optional<ReplayInputHudState>& replay_panel = replayInputHud_.State();
    // These three conditions pass by themselves: a demonstration beyond its waiting phase, a
    // replay panel this player is viewing, or an open menu. Unlike the other hiding branches, this
    // one therefore also keeps the proximity refresh going.
    if ((demonstration.has_value() && demonstration->phase != DemonstrationPhase::kWaiting) ||
        (replay_panel.has_value() && replay_panel->viewer == player) ||
        ctx_.hintHud.IsMenuOpenForSlot(player.slot)) {
        HideHintHud(player.slot, 0);
        EnsureProximityHudRefresh();
        return;
    }
    const NadesCluster& cluster = ctx_.clusters[cluster_index];
    const NadesItem* item = GetSelectedClusterItem(cluster_index);
    if (cluster.items.empty() || item == nullptr) {
        HideHintHud(player.slot, 0);
        return;
    }
    i18n::Localizer* localizer = ctx_.bindings.localizer;
    try {
        const std::string locale(PayloadLocaleOrDefault(ctx_.session.payload));
        const std::string count = std::to_string(cluster.items.size());
        const std::string_view teleported = GetSelectedLineupId(player);
        // An empty id means no lineup is selected for this player and must not match an item whose
        // own id is empty.
        const bool is_teleported = !teleported.empty() && teleported == item->id;
        // selectedPose is dereferenced only behind is_teleported, so GetSelectedLineupId may
        // return a non-empty id only while a pose is present. Keep that rule when changing either
        // side.
        const bool has_replay = is_teleported && navigation_.selectedPose->hasReplay;
        NadesHintContent content;
        // With three items, no selected lineup id and no teleport to the current item, the chooser
        // below is shown. Once either of the latter two holds, or if the spot has just one item,
        // the lineup itself is described.
        if (cluster.items.size() <= 1 || !navigation_.selectedLineupId.empty() || is_teleported) {
            content.kind = 0;
            content.title = ResolveLineupDisplayName(*item, locale);
            // The first argument is a view of the title being replaced, so the new text has to be
            // complete before the assignment. In the fallback form, a title "Window" at a spot
            // with 3 items becomes "Window · 3 options". Pro items keep their plain name.
            if (cluster.items.size() > 1 && !EntryHudIsPro(*item)) {
                const std::array<std::string_view, 2> arguments = {content.title, count};
                content.title = TranslateFormatOrFallback(localizer, locale, "nades.hud.multiTitle",
                                                          arguments, "{0} · {1} options");
            }
            if (EntryHudIsPro(*item)) {
                const NadesItemTranslation* translation = SelectLineupTranslation(*item, locale);
                if (translation != nullptr && EntryHudHasText(translation->description)) {
                    content.description = translation->description;
                }
            }
            content.summary = DescribeLineupTechnique(*item, locale);
            content.instruction = DescribeLineupInstruction(*item, locale);
            content.grenadeType = item->type;
            content.useText = TranslateOrFallback(localizer, locale, "nades.hud.teleportAction",
                                                  "Teleport & aim");
            // Both replay actions are offered only after the player was teleported to this very
            // item and its pose carries a replay; otherwise their texts stay empty.
            if (has_replay) {
                content.firstPersonText = TranslateOrFallback(
                    localizer, locale, "nades.hud.replayFirstPerson", "First-person replay");
                content.thirdPersonText = TranslateOrFallback(
                    localizer, locale, "nades.hud.replayThirdPerson", "Third-person replay");
            }
        } else {
            content.kind = 1;
            const std::array<std::string_view, 1> arguments = {count};
            content.title = TranslateFormatOrFallback(localizer, locale, "nades.hud.entryTitle",
                                                      arguments, "This spot has {0} throw options");
            content.useText =
                TranslateOrFallback(localizer, locale, "nades.hud.selectAction", "Choose lineup");
        }
        // Following is possible in two ways, from the lineup's replay or from the player's own
        // last throw, so this text can also appear on the chooser.
        if (has_replay || CanFollowLastProjectile(player)) {
            content.followText =
                TranslateOrFallback(localizer, locale, "nades.hud.followAction", "Follow grenade");
        }
        // Only a hint that was really rendered is counted and kept refreshed.
        if (ctx_.hintHud.RenderHintHud(player, content)) {
            ++ctx_.status.hintRenderCount;
            EnsureProximityHudRefresh();
        }
    } catch (...) {
        runtime::AssignErrorView(ctx_.status.lastError, kEntryHudRenderFailedText);
        HideHintHud(player.slot, 0);
    }
}

// Refuses while a hold or a follow is already running. The thrower is compared by slot and session
// id together, so a newcomer who took over the slot does not inherit the previous player's
// grenade.
bool NadesModule::CanFollowLastProjectile(const players::PlayerRef& player) const noexcept {
    if (projectileFollow_.HoldActive() || projectileFollow_.Follow().has_value()) {
        return false;
    }
    const std::optional<ThrownProjectileRecord>& last = flightTracker_.LastThrownProjectile();
    return last.has_value() && last->handle != entities::kNoEntityHandle &&
           players::PlayerRef{last->thrower.slot, last->thrower.sessionId} == player;
}

// A negative slot closes the panel whoever owns it, as the data switch does with -1; otherwise the
// owner must match. With the panel owned by slot 5, a call for slot 2 changes nothing. Without a
// laid-out panel the call returns early and leaves the multi-item state as it was.
void NadesModule::CloseMenus(std::int32_t slot) noexcept {
    CheckGameThread();
    const NadesLineupPanel* panel = lineupHud_.Panel();
    if (panel == nullptr || panel->layout == entities::kNoEntityHandle ||
        (slot >= 0 && panel->player.slot != slot)) {
        return;
    }
    // The owner is copied out first, so nothing below reads through the panel pointer once the
    // panel has been closed.
    const std::int32_t owner = panel->player.slot;
    if (players::IsPlayerSlot(owner)) {
        ui::MenuService* menus = ctx_.bindings.menus;
        if (menus != nullptr && menus->IsOpen(owner)) {
            menus->CloseSession(owner);
        }
        lineupHud_.Close(owner);
    }
    navigation_.multiItemMenu.Close();
}

// Acts only when the open multi-item menu belongs to the given cluster, so a menu opened for
// another spot survives.
void NadesModule::CloseMultiItemMenuOfCluster(const players::PlayerRef& player,
                                              std::size_t cluster_index) {
    CheckGameThread();
    NadesMultiItemMenuState& menu = navigation_.multiItemMenu;
    if (!menu.open || menu.cluster != cluster_index) {
        return;
    }
    // The module's own state is closed before the menu service is asked. If that service then
    // fails, the menu still counts as closed here and the reason is kept in lastError.
    menu.Close();
    ui::MenuService* menus = ctx_.bindings.menus;
    if (menus == nullptr || player.slot < 0 || !menus->IsOpen(player.slot)) {
        return;
    }
    std::string error;
    if (!menus->Close(player.slot, error) && !error.empty()) {
        runtime::AssignErrorView(ctx_.status.lastError, error);
    }
}

// Returns the task's id, or 0 when scheduling threw. Even with a delay of 0 ticks the menu opens
// from the queue and not inside this call, so the task has to check everything again when it runs.
std::uint64_t NadesModule::QueueOpenMultiItemSelectionMenu(const players::PlayerRef& player,
                                                           std::size_t cluster_index) noexcept {
    CheckGameThread();
    const std::uint64_t session = ctx_.status.sessionId;
    // A cluster index means something only within one data set. The generation grows with each
    // applied answer, and together with the session id and source it lets the task recognise that
    // its index is out of date.
    const std::uint64_t token = ctx_.session.dataGeneration;
    try {
        std::string source = NormalizeDataSource(ctx_.status.source);
        return scope_.TickTasks().ScheduleAfterTicksQueued(
            0, [this, session, token, source = std::move(source), player, cluster_index] {
                NadesModuleStatus& status = ctx_.status;
                const NadesNavigationState& nav = navigation_;
                players::PlayerService* players = ctx_.bindings.players;
                // Asked twice: before the player is resolved, where a refusal is silent, and again
                // afterwards, where it becomes a message to the player.
                const auto current = [&] {
                    return status.active && status.dataLoaded && ctx_.grenadeMarkersShown &&
                           cluster_index < ctx_.clusters.size();
                };
                const std::vector<std::uint64_t>& touched = nav.touchedClusters;
                // current() has to come first, since it proves the index is in range before the
                // cluster is subscripted further down. The cluster must also still be the active
                // one or among the touched ones, so a player who has left the spot gets no menu.
                if (!current() || status.sessionId != session ||
                    ctx_.session.dataGeneration != token ||
                    NormalizeDataSource(status.source) != source || players == nullptr ||
                    ctx_.clusters[cluster_index].items.size() < 2 ||
                    !((nav.activeCluster.valid && nav.activeCluster.index == cluster_index) ||
                      std::find(touched.begin(), touched.end(), cluster_index) != touched.end())) {
                    return;
                }
                const std::optional<players::PlayerRef> resolved =
                    EntryHudResolvePlayable(*players, player, status.playerError);
                if (!resolved.has_value()) {
                    return;
                }
                std::string error;
                if (!current()) {
                    runtime::AssignErrorView(error, kEntryHudNeedsClusterText);
                } else if (ctx_.clusters[cluster_index].items.size() < 2) {
                    runtime::AssignErrorView(error, kEntryHudNotMultipleText);
                } else {
                    // The back stack is emptied so that this menu does not lead back to pages
                    // opened earlier.
                    menuBackStack_.Clear(resolved->slot);
                    // The state is set before the page is opened, so the page can already read
                    // which cluster it shows; a failed opening takes it back.
                    navigation_.multiItemMenu = NadesMultiItemMenuState{cluster_index, true, 0};
                    if (OpenMenuPage(*resolved, static_cast<std::int32_t>(NadesMenuPage::MultiItem),
                                     error)) {
                        ++status.multiItemMenusOpened;
                    } else {
                        navigation_.multiItemMenu.Close();
                    }
                }
                if (!error.empty()) {
                    SendChatMessage(resolved->slot, error);
                    runtime::AssignErrorView(status.lastError, error);
                }
            });
    } catch (...) {
        return 0;
    }
}

// Checks the indices now and again when the task runs, because the data can be replaced during the
// waiting ticks. A choice that has gone stale by then is dropped without a message.
void NadesModule::ScheduleMultiItemMenuSelection(const players::PlayerRef& player,
                                                 std::size_t cluster_index,
                                                 std::size_t item_index) noexcept {
    CheckGameThread();
    if (cluster_index >= ctx_.clusters.size() ||
        item_index >= ctx_.clusters[cluster_index].items.size()) {
        return;
    }
    const std::uint64_t session = ctx_.status.sessionId;
    const std::uint64_t token = ctx_.session.dataGeneration;
    std::uint64_t id = 0;
    try {
        std::string source = NormalizeDataSource(ctx_.status.source);
        id = scope_.TickTasks().ScheduleAfterTicksQueued(
            kEntryHudMenuSelectionTicks,
            [this, session, token, source = std::move(source), player, cluster_index, item_index] {
                NadesModuleStatus& status = ctx_.status;
                players::PlayerService* players = ctx_.bindings.players;
                // New data, another source or another session: the indices mean nothing now.
                if (!status.active || !status.dataLoaded || status.sessionId != session ||
                    ctx_.session.dataGeneration != token ||
                    NormalizeDataSource(status.source) != source || !ctx_.grenadeMarkersShown ||
                    players == nullptr || cluster_index >= ctx_.clusters.size() ||
                    item_index >= ctx_.clusters[cluster_index].items.size()) {
                    return;
                }
                const std::optional<players::PlayerRef> resolved =
                    EntryHudResolvePlayable(*players, player, status.playerError);
                if (!resolved.has_value()) {
                    return;
                }
                NadesNavigationState& nav = navigation_;
                // Resizing keeps earlier choices and fills new places with 0: with five clusters,
                // two remembered choices and item 1 chosen at cluster 3, the list becomes a, b, 0,
                // 1, 0. If memory runs out only this remembered choice is lost, and the teleport
                // below still uses the captured indices.
                try {
                    nav.clusterItemSelection.resize(ctx_.clusters.size(), 0);
                    nav.clusterItemSelection[cluster_index] = item_index;
                } catch (...) {
                }
                nav.activeCluster = NadesClusterSelection{cluster_index, true};
                // A non-empty selected id is also what switches RenderLineupEntryHud from the
                // chooser to the lineup's own hint.
                runtime::AssignErrorView(nav.selectedLineupId,
                                         ctx_.clusters[cluster_index].items[item_index].id);
                nav.multiItemMenu.Close();
                RefreshSelectionSnapshot();
                std::string error;
                // The selection made above is not undone when the teleport fails; the player is
                // told the reason and can try again.
                if (!TeleportToLineup(*resolved, cluster_index, item_index, "menu-select", error) &&
                    !error.empty()) {
                    SendChatMessage(resolved->slot, error);
                    runtime::AssignErrorView(status.lastError, error);
                }
            });
    } catch (...) {
        id = 0;
    }
    // An id of 0 stands both for an exception and for a refusal by the scheduler, so both are
    // reported here.
    if (id == 0) {
        runtime::AssignErrorView(ctx_.status.lastError, kEntryHudSelectionScheduleFailedText);
        NadesMessages::LogNavigation("nades-multi-item-selection-schedule-failed", "menu-select");
    }
}

// The choice by number counts from 1 and works on the active cluster. It does in this call what
// the menu choice does after its delay, and returns the teleport's own result. A refused number
// leaves the selection as it was.
bool NadesModule::SelectClusterItemByIndex(const players::PlayerRef& player, std::int64_t number,
                                           std::string_view reason, std::string& error) noexcept {
    CheckGameThread();
    error.clear();
    const NadesModuleStatus& status = ctx_.status;
    NadesNavigationState& nav = navigation_;
    if (!status.active || !status.dataLoaded || !ctx_.grenadeMarkersShown ||
        !nav.activeCluster.valid) {
        runtime::AssignErrorView(error, kEntryHudNoActiveClusterText);
        return false;
    }
    const std::size_t index = nav.activeCluster.index;
    if (index >= ctx_.clusters.size()) {
        runtime::AssignErrorView(error, kEntryHudClusterUnavailableText);
        return false;
    }
    const std::vector<NadesItem>& items = ctx_.clusters[index].items;
    if (items.size() <= 1) {
        runtime::AssignErrorView(error, kEntryHudNoItemMenuText);
        return false;
    }
    // With three items, 1 to 3 are accepted and become indices 0 to 2, while 0 and 4 are refused.
    // The lower bound is tested first, so only positive numbers reach the unsigned cast.
    if (number < 1 || static_cast<std::uint64_t>(number) > items.size()) {
        try {
            const std::string count = std::to_string(items.size());
            const std::array<std::string_view, 1> arguments = {count};
            error = TranslateFormatOrFallback(
                ctx_.bindings.localizer, PayloadLocaleOrDefault(ctx_.session.payload),
                "nades.chat.itemIndexOutOfRange", arguments,
                "[Nades] Index out of range. This spot has {0} options.");
        } catch (...) {
            // If even the message cannot be built, the caller gets false with an empty error, so
            // false does not guarantee a text to show.
            error.clear();
        }
        return false;
    }
    const std::size_t item_index = static_cast<std::size_t>(number - 1);
    // A failure here costs only the remembered choice; the id set next and the teleport do not
    // depend on the list in this method.
    try {
        nav.clusterItemSelection.resize(ctx_.clusters.size(), 0);
        nav.clusterItemSelection[index] = item_index;
    } catch (...) {
    }
    runtime::AssignErrorView(nav.selectedLineupId, items[item_index].id);
    // Selection, snapshot and menu state are brought up to date before the teleport, and they stay
    // that way if it fails.
    RefreshSelectionSnapshot();
    nav.multiItemMenu.Close();
    return TeleportToLineup(player, index, item_index, reason, error);
}

}  // namespace vorelix::nades
