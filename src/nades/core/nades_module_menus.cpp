// The module's menu pages: opening a page for a player, its selections and closing it.
//
// Every callback a page carries captures values, never references into menu state: the session
// id, the data generation and the normalised data source it was opened under. A callback of an
// older page (a restart, new lineup data, a source switch) refuses to act and its menu closes.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nades/core/nades_menu_route.h"
#include "nades/core/nades_module.h"
#include "nades/tools/nades_text.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/training_menu_pages.h"
#include "training/session/training_menu_registry.h"
#include "ui/menu_input_router.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kMenuNeedsRealPlayerText =
    "Nades menu page requires an active real player.";
constexpr std::string_view kMenuInputBindingFailedText = "Nades menu input binding failed.";
constexpr std::string_view kMenuNoMultiItemClusterText =
    "Nades multi-item menu has no active cluster.";
constexpr std::string_view kMenuContextChangedText = "Nades lineup menu context changed.";
constexpr std::string_view kMenuOpenFailedText = "Nades menu page allocation failed.";
constexpr std::string_view kMenuPreviousPageFailedText = "Nades previous menu page could not open.";
constexpr std::string_view kMenuDeferredPageFailedText = "Nades deferred menu page could not open.";
constexpr std::string_view kMenuSelectionFailedText = "Nades menu selection handling failed.";
constexpr std::string_view kMenuItemUnavailableText = "Nades item selection is unavailable.";
constexpr std::string_view kMenuItemInvalidText = "Nades item selection is invalid.";
constexpr std::string_view kMenuModuleSwitchUnavailableText =
    "Training module switch is unavailable.";
// After a lineup is chosen in the menu, the use key is ignored this long so that the press that
// confirmed the choice does not also start the lineup.
constexpr std::int64_t kMenuUseIgnoreNs = 250'000'000;

// The order matters: OpenMenuPage walks this array in step with its `lists` array, so index 0
// fills primaryChoices, 1 secondaryChoices and 2 knifeChoices. Reordering one without the other
// would offer knives in the primary list.
constexpr std::array<training::WeaponSlot, 3> kMenuLoadoutSlots = {
    training::WeaponSlot::kPrimary, training::WeaponSlot::kSecondary, training::WeaponSlot::kKnife};

// Guards the later use of the slot as an index into menuSessions_. The sign is tested before the
// upper bound, so a -1 slot is refused instead of turning into a huge index when it is cast to
// std::size_t.
bool MenuIsPlayerSlot(std::int32_t slot) noexcept {
    return slot >= 0 && slot < static_cast<std::int32_t>(NadesModule::kPlayerSlots);
}

}  // namespace

// Opens one page in three stages: check the bindings and bind the movement input, gather the data
// the page shows, then hand the built page to the menu service with a selection handler. True
// means that the service returned a session handle and that it was stored for the slot. A failure
// after the first check still leaves the transient state reset and the hint HUD hidden, because
// both happen before the remaining steps can fail.
bool NadesModule::OpenMenuPage(const players::PlayerRef& player, std::int32_t page,
                               std::string& error, ui::MenuOpenOptions options) noexcept {
    CheckGameThread();
    error.clear();
    const NadesBindings& b = ctx_.bindings;
    NadesModuleStatus& status = ctx_.status;
    if (!status.active || b.players == nullptr || b.menus == nullptr || b.menuInput == nullptr ||
        b.loadout == nullptr || b.localizer == nullptr || !MenuIsPlayerSlot(player.slot) ||
        b.players->IsBot(player)) {
        runtime::AssignErrorView(error, kMenuNeedsRealPlayerText);
        return false;
    }
    // A value past one byte names no page (it must not wrap onto one); the builder refuses it.
    const auto which = static_cast<NadesMenuPage>(page >= 0 && page <= 0xFF ? page : 0xFF);
    const bool multi_item = which == NadesMenuPage::MultiItem;
    ResetPlayerTransientState("menu-open", false);
    HideHintHud(player.slot, 0);
    NadesMultiItemMenuState& multi = navigation_.multiItemMenu;
    // Another page drops the lineup selector's state, so a lineup selection arriving later finds
    // no open cluster. For the MultiItem page the state has to be open already, with its cluster
    // set, before this method is called; the check further down refuses the page otherwise.
    if (!multi_item) {
        multi.Close();
    }
    // The player's movement keys drive the menu, for this map only.
    void* services = nullptr;
    // Generation 0 counts as no map, and a router that is on another generation is refused as
    // well, so services found under one map are not bound under another. The general text is used
    // when the lookup itself left no error.
    if (!b.players->GetMovementServices(player, services, error) || services == nullptr ||
        status.mapGeneration == 0 || status.mapGeneration != b.menuInput->Generation()) {
        runtime::AssignErrorIfEmpty(error, kMenuInputBindingFailedText);
        return false;
    }
    // The result is dropped on purpose: once the services and generation have passed the test
    // above, the page opens whatever BindSlot returns.
    static_cast<void>(b.menuInput->BindSlot(player.slot, services));
    RefreshLoadoutChoices();
    try {
        // This struct lives on the stack, while `lists` and context.loadoutMenu hold plain
        // pointers to it. Both may be used during this call and must not be stored in the handler
        // or the presentation, which outlive it.
        training::PlayerLoadoutMenuState loadout;
        loadout.primaryClass = status.loadoutPrimary;
        loadout.secondaryClass = status.loadoutSecondary;
        loadout.knifeClass = status.loadoutKnife;
        std::array<std::vector<training::WeaponCatalogRow>*, 3> lists = {
            &loadout.primaryChoices, &loadout.secondaryChoices, &loadout.knifeChoices};
        for (std::size_t i = 0; i < kMenuLoadoutSlots.size(); ++i) {
            if (!training::WeaponCatalog::ListChoices(kName, kMenuLoadoutSlots[i], *lists[i],
                                                      error)) {
                return false;
            }
        }
        const std::string locale(PayloadLocaleOrDefault(ctx_.session.payload));
        std::vector<std::string> ids;
        std::vector<std::string> labels;
        std::vector<NadesMenuChoice> choices;
        std::string choice_title;
        if (multi_item) {
            // The index was stored when the selector was opened, and the cluster list may have
            // become shorter since then. It is checked against the present size before it is used
            // to index the list.
            if (!multi.open || multi.cluster >= ctx_.clusters.size()) {
                runtime::AssignErrorView(error, kMenuNoMultiItemClusterText);
                return false;
            }
            const std::vector<NadesItem>& items = ctx_.clusters[multi.cluster].items;
            // The clamped page is written back, so that the page shown through context.pageIndex
            // and the one HandleMenuSelection later steps from are the same, even if the cluster
            // now has fewer items than when the page was stored.
            multi.page = ClampLineupPage(multi.page, items.size());
            ids.reserve(items.size());
            labels.reserve(items.size());
            // An entry's id is made from its position in the cluster and not from the lineup's own
            // id. The selection handler turns it back into that position, which is why it has to
            // refuse a selection once the data generation has changed.
            for (std::size_t i = 0; i < items.size(); ++i) {
                ids.push_back(LineupItemId(i));
                labels.push_back(LineupChoiceLabel(items[i], locale));
            }
            choices.reserve(items.size());
            // The choices are made in a second pass, when `ids` and `labels` have stopped growing.
            // Filling the three vectors in one loop without the reserve calls could move strings
            // that an earlier choice refers to.
            for (std::size_t i = 0; i < items.size(); ++i) {
                choices.push_back(NadesMenuChoice{ids[i], labels[i]});
            }
            choice_title = LineupChoiceTitle(items, locale);
        }
        NadesMenuContext context;
        context.locale = locale;
        context.currentMap = status.mapName;
        context.active = status.active;
        context.loadoutMenu = &loadout;
        context.maps = NadesMapList();
        context.choices = choices;
        context.choiceTitle = choice_title;
        context.pageIndex = multi.page;
        ui::MenuPage menu;
        // The module list comes from the shared registry when there is one. Without a registry the
        // Modules page goes to the module's own builder like the other pages, so a missing
        // registry alone does not make this method fail.
        const bool built =
            which == NadesMenuPage::Modules && b.menuRegistry != nullptr
                ? b.menuRegistry->BuildModuleSwitchMenu(kName, locale, *b.localizer, menu, error)
                : BuildNadesMenuPage(which, context, b.localizer, menu, error);
        if (!built) {
            return false;
        }
        // These values are copied for the callbacks, which compare them with the live state when
        // they run. The source key stays empty for other pages, because the handler looks at it
        // just for MultiItem.
        const std::uint64_t session = status.sessionId;
        const std::uint64_t data_generation = ctx_.session.dataGeneration;
        std::string source_key = multi_item ? NormalizeDataSource(status.source) : std::string();
        if (multi_item) {
            // The selector's own title, with the builder's ("title · N") when no bundle has one.
            menu.title = LineupSelectorTitle(b.localizer, locale, std::move(menu.title));
            const std::uint64_t map_generation = status.mapGeneration;
            const std::uint64_t cluster = multi.cluster;
            ui::MenuPresentation presentation;
            presentation.render = [this, player, map_generation, session, data_generation,
                                   source_key, cluster](std::int32_t slot, std::uint64_t generation,
                                                        ui::MenuPage shown, std::uint64_t cursor,
                                                        std::string& render_error) {
                const NadesModuleStatus& now = ctx_.status;
                const NadesMultiItemMenuState& state = navigation_.multiItemMenu;
                // The lineups are not copied into the callback: Show receives the live
                // ctx_.clusters[cluster]. The conditions therefore have to prove that the index
                // still means what it meant at opening: same slot, map, session, data generation
                // and source, with the selector still open on the same cluster. The bounds test
                // comes last, right before the index is used.
                if (!now.active || !now.dataLoaded || ctx_.bindings.localizer == nullptr ||
                    slot != player.slot || generation != map_generation ||
                    generation != now.mapGeneration || now.sessionId != session ||
                    ctx_.session.dataGeneration != data_generation ||
                    NormalizeDataSource(now.source) != source_key || !state.open ||
                    state.cluster != cluster || cluster >= ctx_.clusters.size()) {
                    runtime::AssignErrorView(render_error, kMenuContextChangedText);
                    return false;
                }
                return lineupHud_.Show(player, map_generation, session, data_generation,
                                       ctx_.clusters[cluster], shown, cursor,
                                       ctx_.bindings.localizer,
                                       PayloadLocaleOrDefault(ctx_.session.payload), render_error);
            };
            presentation.close = [this](std::int32_t slot) { lineupHud_.Close(slot); };
            options.presentation = std::move(presentation);
        }
        // This handler must be created after the presentation: the render callback copies
        // source_key, while the handler moves it away. In the opposite order the render callback
        // would hold a moved-from key and its comparison with the current source would no longer
        // be reliable. Pages other than MultiItem are checked for the session alone, since their
        // ids do not stand for positions in the lineup data.
        ui::MenuSelectionHandler handler =
            [this, which, session, player, data_generation,
             source_key = std::move(source_key)](const ui::MenuSelection& selection) {
                const NadesModuleStatus& now = ctx_.status;
                bool current = now.active && now.sessionId == session;
                if (current && which == NadesMenuPage::MultiItem) {
                    current = now.dataLoaded && ctx_.session.dataGeneration == data_generation &&
                              NormalizeDataSource(now.source) == source_key;
                }
                return current && HandleMenuSelection(selection, which, player)
                           ? ui::MenuSelectionAction::KeepOpen
                           : ui::MenuSelectionAction::Close;
            };
        std::optional<ui::MenuSessionHandle> handle = b.menus->Open(
            player.slot, std::move(menu), std::move(handler), std::move(options), error);
        if (!handle.has_value()) {
            return false;
        }
        // The handle is what lets CloseMenu tell this module's menu on the slot from one opened by
        // another owner. The slot was range-checked at the top, so it is a valid index here.
        menuSessions_[static_cast<std::size_t>(player.slot)] = std::move(*handle);
        return true;
    } catch (...) {
        // Building strings and vectors can throw, and this method is noexcept, so an exception
        // that got past this point would end the process. It becomes an ordinary failure with a
        // fixed text instead.
        runtime::AssignErrorView(error, kMenuOpenFailedText);
        return false;
    }
}

// Carries out one selection. The result tells the page's handler whether to keep the menu open,
// and true comes from a single case: a lineup page step that has nowhere to go. The other routes
// return false even when they succeed, including those that open another page, because
// OpenDeferredMenuPage returns false too.
bool NadesModule::HandleMenuSelection(const ui::MenuSelection& selection, NadesMenuPage page,
                                      const players::PlayerRef& context) noexcept {
    CheckGameThread();
    NadesModuleStatus& status = ctx_.status;
    players::PlayerService* players = ctx_.bindings.players;
    if (!status.active || players == nullptr) {
        return false;
    }
    try {
        // A player who left, or a selection from another slot, closes the menu silently.
        const std::optional<players::PlayerRef> player =
            players->ResolveValidHuman(players::IdentityOf(context));
        if (!player.has_value() || player->slot != selection.slot) {
            return false;
        }
        const std::int32_t slot = player->slot;
        NadesMultiItemMenuState& multi = navigation_.multiItemMenu;
        // Without an open selector on an existing cluster the parser is given an item count of 0,
        // and the lineup routes below test multi_known again before they touch the cluster.
        const bool multi_known = multi.open && multi.cluster < ctx_.clusters.size();
        const std::uint64_t item_count =
            multi_known ? ctx_.clusters[multi.cluster].items.size() : 0;
        const NadesMenuRoute route = ParseNadesMenuRoute(selection.itemId, page, item_count);
        const std::string locale(PayloadLocaleOrDefault(ctx_.session.payload));
        i18n::Localizer* localizer = ctx_.bindings.localizer;
        std::string error;
        switch (route.kind) {
            case NadesMenuRouteKind::kLineupsPrevious:
            case NadesMenuRouteKind::kLineupsNext: {
                if (!multi_known) {
                    return false;
                }
                const std::optional<std::uint64_t> next = StepLineupPage(
                    multi.page, item_count, route.kind == NadesMenuRouteKind::kLineupsNext);
                if (!next.has_value()) {
                    return true;
                }
                // The new page number has to be stored before the reopening, since OpenMenuPage
                // reads it from the shared state. The step is not pushed on the back stack, so
                // Back leaves the selector instead of walking through the pages already seen.
                multi.page = *next;
                return OpenDeferredMenuPage(selection, page, NadesMenuPage::MultiItem, *player,
                                            false);
            }
            case NadesMenuRouteKind::kOpenPage:
                return OpenDeferredMenuPage(selection, page, route.page, *player, true);
            case NadesMenuRouteKind::kBack:
                // A failure to go back is recorded in lastError and not sent to the chat. The
                // result is false either way, so the menu that held the Back entry closes.
                if (!ReopenPreviousMenuPage(*player, error)) {
                    runtime::AssignErrorIfEmpty(error, kMenuPreviousPageFailedText);
                    runtime::AssignErrorView(status.lastError, error);
                }
                return false;
            case NadesMenuRouteKind::kItem:
            case NadesMenuRouteKind::kItemInvalid: {
                if (!multi_known) {
                    multi.Close();
                    SendChatMessage(slot, kMenuItemUnavailableText);
                    return false;
                }
                // The index is copied out before Close(), so the scheduled selection does not
                // depend on what Close() leaves in the state. The state is closed for an invalid
                // item as well.
                const std::size_t cluster = multi.cluster;
                multi.Close();
                if (route.kind == NadesMenuRouteKind::kItemInvalid) {
                    SendChatMessage(slot, kMenuItemInvalidText);
                    return false;
                }
                navigation_.useIgnoredUntilNs = os::SteadyNowNs() + kMenuUseIgnoreNs;
                // The deadline above deals with presses still to come. A press that was already
                // latched in usePressed before this selection ran is dropped here.
                ctx_.inputEdges.usePressed.store(false);
                ui::MenuService* menus = ctx_.bindings.menus;
                // A menu that fails to close does not stop the choice: the error is kept in
                // lastError and the selection is scheduled all the same.
                if (menus != nullptr && menus->IsOpen(slot) && !menus->Close(slot, error) &&
                    !error.empty()) {
                    runtime::AssignErrorView(status.lastError, error);
                }
                ScheduleMultiItemMenuSelection(*player, cluster, route.item);
                return false;
            }
            case NadesMenuRouteKind::kClose:
                if (page == NadesMenuPage::MultiItem) {
                    multi.Close();
                }
                return false;
            case NadesMenuRouteKind::kStop:
                if (callbacks_.stop && !callbacks_.stop(error) && !error.empty()) {
                    SendChatMessage(slot, error);
                }
                return false;
            case NadesMenuRouteKind::kReload:
            case NadesMenuRouteKind::kMap: {
                const bool reload = route.kind == NadesMenuRouteKind::kReload;
                // A copy is taken because the name is used again after the request, for the chat
                // message. It stays the requested map whatever the request does to the status.
                const std::string map = reload ? status.mapName : std::string(route.argument);
                if (!RequestTrainingMap(map, error)) {
                    SendChatMessage(slot, error);
                    runtime::AssignErrorView(status.lastError, error);
                    return false;
                }
                // Held in a named string because `args` stores just a view of it, and that view
                // must stay valid until the message has been formatted.
                const std::string display = GetMapDisplayName(map);
                const std::array<std::string_view, 1> args = {display};
                SendChatMessage(
                    slot, reload ? FormatLocalized(localizer, locale, "nades.reload.requested",
                                                   args, "[Nades] Reload requested for {0}.")
                                 : FormatLocalized(localizer, locale, "nades.start.requested", args,
                                                   "[Nades] Requested nades training on {0}."));
                return false;
            }
            case NadesMenuRouteKind::kModule: {
                training::TrainingMenuRegistry* registry = ctx_.bindings.menuRegistry;
                if (registry == nullptr || !callbacks_.start) {
                    SendChatMessage(slot, kMenuModuleSwitchUnavailableText);
                    return false;
                }
                const std::string map = status.mapName;
                // The request is obtained before anything is torn down, so a refused switch leaves
                // the player's state as it was. After that the order is announcement, reset, menu
                // close and start. If the start callback then fails, the menus are already closed
                // and the player gets the error in the chat.
                const std::optional<training::StartTrainingPayload> request =
                    registry->HandleModuleSwitchSelection(selection.itemId, map, locale, error);
                if (!request.has_value()) {
                    SendChatMessage(slot, error);
                    return false;
                }
                const std::string name = registry->DisplayName(request->module, locale, localizer);
                const std::array<std::string_view, 2> args = {name, map};
                SendChatMessage(
                    slot, FormatLocalized(localizer, locale, "training.menu.switch.requested", args,
                                          "[Training] Switching to {0} \xC2\xB7 {1}."));
                ResetPlayerTransientState("module-switch", true);
                CloseMenu();
                if (!callbacks_.start(*request, error) && !error.empty()) {
                    SendChatMessage(slot, error);
                }
                return false;
            }
            case NadesMenuRouteKind::kLoadout:
            case NadesMenuRouteKind::kOther: {
                int loadout_slot = 0;
                std::string label;
                std::string weapon;
                // An id that no other route recognised ends up here too and is tried as a loadout
                // choice. When SelectLoadoutFromMenu refuses it, the menu closes without a
                // message.
                if (!SelectLoadoutFromMenu(selection.itemId, loadout_slot, label, weapon, error)) {
                    return false;
                }
                const bool replaced = ReplaceLoadoutSlot(
                    *player, static_cast<training::WeaponSlot>(loadout_slot), error);
                const std::array<std::string_view, 2> args = {label, weapon};
                SendChatMessage(
                    slot, FormatLocalized(localizer, locale, "common.playerLoadout.updated", args,
                                          "[Loadout] {0} updated to {1}."));
                // The confirmation above is sent whether or not the weapon could be replaced at
                // once. If the replacement failed with a text, that text follows as a second
                // message and is kept in lastError.
                if (!replaced && !error.empty()) {
                    SendChatMessage(slot, error);
                    runtime::AssignErrorView(status.lastError, error);
                }
                return false;
            }
        }
        return false;
    } catch (...) {
        runtime::AssignErrorView(status.lastError, kMenuSelectionFailedText);
        return false;
    }
}

// Opens `page` in place of `shown` and returns false whatever happens, so that the caller's menu
// answers Close. With `push`, the page being left is remembered together with the index and id of
// the selected entry, from which ReopenPreviousMenuPage derives the open options.
bool NadesModule::OpenDeferredMenuPage(const ui::MenuSelection& selection, NadesMenuPage shown,
                                       NadesMenuPage page, const players::PlayerRef& player,
                                       bool push) noexcept {
    if (push) {
        menuBackStack_.Push(player.slot, static_cast<std::uint8_t>(shown), selection.index,
                            selection.itemId);
    }
    std::string error;
    if (!OpenMenuPage(player, static_cast<std::int32_t>(page), error)) {
        if (push) {
            // A failed opening drops the slot's whole back history and not just the entry pushed
            // above. With pages A and B on the stack, B pushed by this call, neither is left
            // afterwards.
            menuBackStack_.Clear(player.slot);
        }
        runtime::AssignErrorIfEmpty(error, kMenuDeferredPageFailedText);
        runtime::AssignErrorView(ctx_.status.lastError, error);
    }
    return false;
}

// Pops the newest back entry and opens its page. The entry is used up even if the opening fails,
// so a second call goes one step further back. With an empty stack, going back means closing the
// player's menu, and having no open menu then counts as success.
bool NadesModule::ReopenPreviousMenuPage(const players::PlayerRef& player,
                                         std::string& error) noexcept {
    CheckGameThread();
    error.clear();
    ui::MenuBackStackEntry entry;
    if (menuBackStack_.Pop(player.slot, entry)) {
        try {
            return OpenMenuPage(player, entry.pageId, error,
                                ui::MenuBackStack::ToOpenOptions(entry));
        } catch (...) {
            runtime::AssignErrorView(error, kMenuPreviousPageFailedText);
            return false;
        }
    }
    navigation_.multiItemMenu.Close();
    ui::MenuService* menus = ctx_.bindings.menus;
    if (menus != nullptr && menus->IsOpen(player.slot)) {
        return menus->Close(player.slot, error);
    }
    return true;
}

// Resolves the training player again and accepts it just when it is a valid human on `playerSlot`.
// The player service and the stored identity are dereferenced without a test, so a caller must
// make sure that both are present. An empty result may come with an empty error, for instance for
// a bot or a different slot.
std::optional<players::PlayerRef> NadesModule::ResolveMenuPlayer(std::int32_t playerSlot,
                                                                 std::string& error) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    const std::optional<players::PlayerRef> player =
        players->ResolvePlayerObject(*ctx_.trainingPlayer.identity, error);
    void* pawn = nullptr;
    bool valid = false;
    if (!player.has_value() ||
        !players->CheckPlayerValidity(players::IdentityOf(*player), pawn, valid, error) || !valid ||
        players->IsBot(*player) || player->slot != playerSlot) {
        return std::nullopt;
    }
    return player;
}

// Closes the module's menus on the player slots and forgets their handles and back history. A slot
// whose menu was not closed here is reset too, so no stale handle or history carries over to the
// next page opened on it. Errors from the service are discarded, since the clean-up goes on
// regardless.
void NadesModule::CloseMenu() noexcept {
    CheckGameThread();
    ui::MenuService* menus = ctx_.bindings.menus;
    for (std::int32_t slot = 0; slot < static_cast<std::int32_t>(kPlayerSlots); ++slot) {
        ui::MenuSessionHandle& handle = menuSessions_[static_cast<std::size_t>(slot)];
        // Only the module's own menus: a menu another owner opened on the slot stays.
        if (menus != nullptr && handle.IsAlive() && menus->IsOpen(slot)) {
            std::string ignored;
            static_cast<void>(menus->Close(slot, ignored));
        }
        handle.Reset();
        menuBackStack_.Clear(slot);
    }
    lineupHud_.Close(-1);
}

}  // namespace vorelix::nades
