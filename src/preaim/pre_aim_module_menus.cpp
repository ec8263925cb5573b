// PreAimModule: the Prefire menu. The training player's menu key opens the main page, his
// movement keys move and select, his back key pages back; one menu session per slot, held by its
// handle in menus_, and a history of the pages left through an item in menuBackStack_.
//
// Every selection closes the menu it came from. A page item opens its page one tick later as a
// new session (never inside the menu service's selection call); "back" opens the previous page
// at once, with the cursor where it was. The selection handler and the deferred page task capture
// values (the page, the session id, the player's identity) and do nothing for another session.
// The "stop" item and the items that ask for a start call the module's callbacks, which may stop
// or restart this module before they return: nothing of the module is used after "stop", and
// what a start's failure needs is copied first.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/localizer.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "preaim/pre_aim_module.h"
#include "preaim/preaim_menu_choice.h"
#include "runtime/assign_error.h"
#include "runtime/text_trim.h"
#include "training/drills/seeded_draws.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/session/training_menu_registry.h"
#include "ui/hud_service.h"
#include "ui/menu_input_router.h"

namespace vorelix::preaim {
namespace {

// Carries a key press or a chosen item through to a page, a setting or a start request. ToggleMenu
// and MenuBack resolve the player and reach OpenMenuPage, which gathers the data, builds the page
// and keeps its handle. A selection comes back through the handler stored with the page, passes
// HandleMenuSelection's checks and is matched by item id in RunMenuItem. Callers that asked
// directly get failures in their error string; selections and deferred work have no such caller,
// so their failures go to ShowHudText, the HUD or ReportSurfaceFailure.
constexpr std::string_view kPrefireMenuNoPlayerText =
    "Prefire menu page has no active training player.";
constexpr std::string_view kPrefireMenuBindingFailedText = "Prefire menu input binding failed.";
constexpr std::string_view kPrefireMenuAllocationText = "Prefire menu page allocation failed.";
constexpr std::string_view kPrefireMenuScheduleFailedText =
    "Prefire deferred menu page could not be scheduled.";
constexpr std::string_view kPrefireMenuDeferredFailedText =
    "Prefire deferred menu page could not open.";
constexpr std::string_view kPrefireMenuPreviousFailedText =
    "Prefire previous menu page could not open.";
constexpr std::string_view kPrefireMenuPreviousAllocationText =
    "Prefire previous menu page allocation failed.";
constexpr std::string_view kPrefireMenuSelectionFailedText = "Prefire menu selection failed.";
constexpr std::string_view kPrefireMenuSwitchUnavailableText =
    "Training module switch is unavailable.";
constexpr std::string_view kPrefireMenuLoadoutFailedText =
    "Prefire player loadout selection failed.";
constexpr std::string_view kPrefireMenuToggleNoPlayerText =
    "Prefire menu toggle has no active training player.";
constexpr std::string_view kPrefireMenuToggleRequiresText =
    "Prefire menu toggle requires the training player.";
constexpr std::string_view kPrefireMenuBackNoPlayerText =
    "Prefire menu back has no active training player.";
constexpr std::string_view kPrefireMenuBackRequiresText =
    "Prefire menu back requires the training player.";
constexpr std::string_view kPrefireMenuRestartedText = "Prefire practice restarted.";
constexpr std::string_view kPrefireMenuNextText = "Prefire switched to the next practice.";
constexpr std::string_view kPrefireMenuPreviousText = "Prefire switched to the previous practice.";

// Practice actions closer together than this are the same press: the second is dropped.
constexpr std::int64_t kPrefireMenuDebounceNs = 200'000'000;
// Bound given to ParseMenuChoice for route numbers and for route page numbers alike. It limits the
// parse only and does not show that such a route exists.
constexpr std::int64_t kPrefireMenuMaxRoute = 4096;

// The loadout items: prefix, last catalogue row, slot kind.
struct PrefireMenuLoadoutItem {
    std::string_view prefix;
    // Bounds the parse of the item id. SelectLoadoutFromMenu compares the row with the real table
    // size again, so a table shorter than this ends in an error there, not in a read past its end.
    std::int64_t max;
    training::WeaponSlot slot;
};
// No prefix here begins another one, so the order of the rows does not affect which item matches.
constexpr std::array<PrefireMenuLoadoutItem, 3> kPrefireMenuLoadoutItems = {{
    {"primary:", 23, training::WeaponSlot::kPrimary},
    {"secondary:", 9, training::WeaponSlot::kSecondary},
    {"knife:", 20, training::WeaponSlot::kKnife},
}};

}  // namespace

// ---- Interface slots ----------------------------------------------------------------------------

bool PreAimModule::HandlesMenuInput(std::int32_t playerSlot) {
    return IsTrainingPlayerSlot(playerSlot);
}

// A first gate on the slot alone, without the session id; the paths that open a page go on to
// resolve the full identity through ResolveMenuPlayer. A true result also proves that
// trainingPlayer_ holds a value.
bool PreAimModule::IsTrainingPlayerSlot(std::int32_t slot) const noexcept {
    return state_.sessionActive && trainingPlayer_.has_value() &&
           trainingPlayer_->identity.slot == slot;
}

bool PreAimModule::ToggleMenu(std::int32_t playerSlot, std::string& error) {
    gameThread_.Check("PreAim");
    error.clear();
    ui::MenuService* menus = bindings_.menus;
    // The slot test comes first and covers the dereference of trainingPlayer_ further down, which
    // has no check of its own.
    if (!IsTrainingPlayerSlot(playerSlot) || bindings_.players == nullptr || menus == nullptr) {
        runtime::AssignErrorView(error, kPrefireMenuToggleNoPlayerText);
        return false;
    }
    // Only a Prefire menu closes: the key on another owner's menu opens Prefire's.
    if (players::IsPlayerSlot(playerSlot) &&
        menus_[static_cast<std::size_t>(playerSlot)].IsOpen() && menus->IsOpen(playerSlot)) {
        // Closing by key ends the visit, so its history goes too; otherwise "back" in the next
        // visit could lead to pages of this one.
        menuBackStack_.Clear(playerSlot);
        return menus->Close(playerSlot, error);
    }
    const std::optional<players::PlayerRef> player =
        ResolveMenuPlayer(trainingPlayer_->identity, error);
    if (!player.has_value() || bindings_.players->IsBot(*player)) {
        // ResolveMenuPlayer can return nothing without writing a reason, for example when the
        // player is no longer the training player. The fixed text fills only an empty error, so a
        // more exact one survives.
        runtime::AssignErrorIfEmpty(error, kPrefireMenuToggleRequiresText);
        return false;
    }
    // The main page is the root of a visit: with no entries below it, "back" there closes the
    // menu.
    menuBackStack_.Clear(playerSlot);
    return OpenMenuPage(*player, PreAimMenuPage::kMain, error, ui::MenuOpenOptions{});
}

bool PreAimModule::MenuBack(std::int32_t playerSlot, std::string& error) {
    gameThread_.Check("PreAim");
    error.clear();
    if (!IsTrainingPlayerSlot(playerSlot) || bindings_.players == nullptr ||
        bindings_.menus == nullptr) {
        runtime::AssignErrorView(error, kPrefireMenuBackNoPlayerText);
        return false;
    }
    const std::optional<players::PlayerRef> player =
        ResolveMenuPlayer(trainingPlayer_->identity, error);
    // The stored identity must resolve to the slot whose key was pressed, because the history
    // popped next is the one kept for that slot.
    if (!player.has_value() || player->slot != playerSlot) {
        runtime::AssignErrorIfEmpty(error, kPrefireMenuBackRequiresText);
        return false;
    }
    return OpenPreviousMenuPage(*player, error);
}

// Turns a stored identity into a current reference, or into nothing. The service must find the
// player, his pawn must pass the validity check and he must still be the training player. Callers
// resolve again at each step instead of keeping a reference, since he can leave or change between
// a key press and a deferred page.
std::optional<players::PlayerRef> PreAimModule::ResolveMenuPlayer(
    const players::PlayerIdentity& identity, std::string& error) noexcept {
    players::PlayerService* service = bindings_.players;
    if (service == nullptr) {
        return std::nullopt;
    }
    const std::optional<players::PlayerRef> player = service->ResolvePlayerObject(identity, error);
    void* pawn = nullptr;
    bool valid = false;
    // The order of the tests matters: the reference is read only after it is known to exist, and
    // valid is read only after the check itself succeeded.
    if (!player.has_value() ||
        !service->CheckPlayerValidity(players::IdentityOf(*player), pawn, valid, error) || !valid ||
        !IsTrainingPlayer(*player)) {
        return std::nullopt;
    }
    return player;
}

// ---- Opening a page -----------------------------------------------------------------------------

bool PreAimModule::OpenMenuPage(const players::PlayerRef& player, PreAimMenuPage page,
                                std::string& error, ui::MenuOpenOptions options) noexcept {
    // Opens a page in a fixed order: check, bind the keys, gather the data, build, open, and only
    // then store the handle. A failure at any earlier step leaves the slot's stored handle as it
    // was.
    gameThread_.Check("PreAim");
    // 1.
    error.clear();
    const PreAimBindings& b = bindings_;
    // Past this test players, menus, menuInput and localizer are used without further checks.
    // menuRegistry is not required here, since only the modules page uses it and that step tests
    // it itself.
    if (!state_.sessionActive || b.players == nullptr || b.menus == nullptr ||
        b.menuInput == nullptr || b.localizer == nullptr || !players::IsPlayerSlot(player.slot) ||
        !IsTrainingPlayer(player)) {
        runtime::AssignErrorView(error, kPrefireMenuNoPlayerText);
        return false;
    }
    // 2. His movement keys drive the menu, for this map only.
    void* services = nullptr;
    // The generation ties the binding to one map. A module at generation 3 with the router at 4 is
    // refused, and 0 is refused even when both sides hold 0.
    if (!b.players->GetMovementServices(player, services, error) || services == nullptr ||
        state_.mapGeneration == 0 || state_.mapGeneration != b.menuInput->Generation()) {
        runtime::AssignErrorIfEmpty(error, kPrefireMenuBindingFailedText);
        return false;
    }
    static_cast<void>(b.menuInput->BindSlot(player.slot, services));
    // A page of a long routes list is asked for once, by the item that pages.
    const std::uint64_t route_page = page == PreAimMenuPage::kRoutes ? menuRoutePage_ : 0;
    // Zeroed whatever page is being opened, so a stored number serves one opening. With 2 stored,
    // this call shows route page 2, and a later opening that stores nothing starts at 0.
    menuRoutePage_ = 0;
    // The method is noexcept, so an exception from the strings, vectors or page building below
    // would end the process if it were not caught here.
    try {
        // 3.
        std::span<const content::PreAimPractice> listed = practices_;
        std::optional<std::uint64_t> current = selectedPractice_;
        std::string_view map = state_.mapName;
        // Backs the listed span when another map's practices are shown. It is declared out here
        // because a span owns nothing and the page builder still reads it after the loading branch
        // has ended.
        std::vector<content::PreAimPractice> loaded;
        std::vector<PreAimMapEntry> maps;
        if (page == PreAimMenuPage::kRoutes) {
            // An empty name means no other map was chosen, so the running map is listed.
            if (sessionMapName_.empty()) {
                sessionMapName_ = state_.mapName;
            }
            map = sessionMapName_;
            // practices_ holds the running map's routes only, so the routes of another map have to
            // be loaded. The comparison ignores case, so a name that differs only in case does not
            // cause a load.
            if (!runtime::EqualsIgnoreCase(sessionMapName_, state_.mapName)) {
                if (!sceneSource_.Load(sessionMapName_, loaded, error)) {
                    return false;
                }
                listed = loaded;
                // The selected index belongs to the running map. Kept, an index of 4 would mark
                // the unrelated entry 4 of the other map as the current one.
                current.reset();
            }
        } else if (page == PreAimMenuPage::kMaps) {
            std::vector<std::string> names;
            if (!sceneSource_.ListMaps(names, error)) {
                return false;
            }
            maps.reserve(names.size());
            for (std::string& name : names) {
                // Each map is loaded only to count its practices. One map that cannot be loaded
                // fails the whole page, and its error is passed on.
                if (!sceneSource_.Load(name, loaded, error)) {
                    return false;
                }
                // The name is moved away only here, after Load has read it, and the count is taken
                // before the next map is loaded.
                maps.push_back(PreAimMapEntry{std::move(name), loaded.size()});
            }
        }
        // 4.
        const std::string locale = payload_.locale.empty() ? std::string("en") : payload_.locale;
        PreAimMenuContext context;
        context.locale = locale;
        context.map = map;
        context.currentPractice = current;
        context.autoPractice = state_.autoPractice;
        context.trainingMode = static_cast<std::uint64_t>(trainingMode_);
        context.playerRule = static_cast<std::uint64_t>(playerRule_);
        context.botAi = static_cast<std::uint64_t>(botAiDifficulty_);
        context.botWeapon = static_cast<std::uint64_t>(botWeapon_);
        context.primary = loadout_.primaryWeapon;
        context.secondary = loadout_.secondaryWeapon;
        context.knife = loadout_.knifeWeapon;
        context.routePage = route_page;
        // 5.
        ui::MenuPage menu;
        // Without a registry the modules page also goes to BuildPreAimMenuPage, so a missing
        // registry does not by itself fail the opening.
        const bool built =
            page == PreAimMenuPage::kModules && b.menuRegistry != nullptr
                ? b.menuRegistry->BuildModuleSwitchMenu(kName, locale, *b.localizer, menu, error)
                : BuildPreAimMenuPage(page, context, listed, maps, *b.localizer, menu, error);
        if (!built) {
            return false;
        }
        // 6.
        const std::uint64_t session = state_.sessionId;
        // The session id is copied in and compared when the item is chosen: a page opened in
        // session 7 and answered in session 8 closes and does nothing else. The module is captured
        // as a plain pointer, so it must outlive the page.
        ui::MenuSelectionHandler handler = [this, page,
                                            session](const ui::MenuSelection& selection) {
            if (!state_.sessionActive || state_.sessionId != session) {
                return ui::MenuSelectionAction::Close;
            }
            return HandleMenuSelection(selection, page);
        };
        std::optional<ui::MenuSessionHandle> handle = b.menus->Open(
            player.slot, std::move(menu), std::move(handler), std::move(options), error);
        if (!handle.has_value()) {
            return false;
        }
        PreAimSlotMenu& slot_menu = menus_[static_cast<std::size_t>(player.slot)];
        slot_menu.handle = std::move(handle);  // the lease of the menu it replaced ends
        return true;
    } catch (...) {
        // 7.
        runtime::AssignErrorView(error, kPrefireMenuAllocationText);
        return false;
    }
}

// ---- Selections ---------------------------------------------------------------------------------

ui::MenuSelectionAction PreAimModule::HandleMenuSelection(const ui::MenuSelection& selection,
                                                          PreAimMenuPage current) noexcept {
    // Each path answers Close, so an item that leads to another page must arrange for that page
    // itself, through a scheduled task or a direct call.
    gameThread_.Check("PreAim");
    // 1. Silent guards.
    if (!state_.sessionActive || bindings_.players == nullptr || !trainingPlayer_.has_value()) {
        return ui::MenuSelectionAction::Close;
    }
    const players::PlayerIdentity bound = trainingPlayer_->identity;
    if (selection.slot != bound.slot || !players::IsPlayerSlot(bound.slot) ||
        bound.sessionId == 0) {
        return ui::MenuSelectionAction::Close;
    }
    try {
        std::string ignored;
        // A player who no longer resolves closes the page without a report, which is why the error
        // text is dropped.
        const std::optional<players::PlayerRef> player = ResolveMenuPlayer(bound, ignored);
        if (player.has_value()) {
            // 2. The stop item may end this module here: nothing of it is touched afterwards.
            RunMenuItem(selection, current, *player);
        }
    } catch (...) {
        // 3.
        ReportSurfaceFailure(kPrefireMenuSelectionFailedText);
    }
    return ui::MenuSelectionAction::Close;
}

// Tries the item ids in turn and returns at the first match. The id is a view into the selection,
// so a value that must last through a start or restart is copied into a string first.
void PreAimModule::RunMenuItem(const ui::MenuSelection& selection, PreAimMenuPage current,
                               const players::PlayerRef& player) {
    const std::string_view id = selection.itemId;
    std::string error;
    // 1.
    if (const std::optional<PreAimMenuPage> target = PreAimMenuPageOfItem(id)) {
        // Entering the routes page from another page shows the running map again, even if another
        // map's routes were listed before.
        if (*target == PreAimMenuPage::kRoutes) {
            sessionMapName_ = state_.mapName;
        }
        static_cast<void>(OpenDeferredMenuPage(selection, current, player, *target));
        return;
    }
    // Another page of a long routes list: the same page, so no history entry.
    if (const std::optional<std::int64_t> route_page =
            ParseMenuChoice(id, kPreAimRoutePageItemPrefix, kPrefireMenuMaxRoute)) {
        // Set before scheduling, because OpenMenuPage reads it one tick later. sessionMapName_ is
        // left alone here, so paging stays on the map being listed.
        menuRoutePage_ = static_cast<std::uint64_t>(*route_page);
        static_cast<void>(ScheduleMenuPage(player, PreAimMenuPage::kRoutes));
        return;
    }
    // 2.
    if (id == "back") {
        if (!OpenPreviousMenuPage(player, error)) {
            ReportSurfaceFailure(error.empty() ? kPrefireMenuPreviousFailedText
                                               : std::string_view(error));
        }
        return;
    }
    // 3.
    if (id == "close") {
        return;
    }
    // 4. The callback stops this module while its handler runs: the copy outlives the call.
    if (id == "stop") {
        if (callbacks_.stop) {
            const StopCallback stop = callbacks_.stop;
            std::string stop_error;
            static_cast<void>(stop(stop_error));
        }
        return;
    }
    // 5.
    if (id.starts_with("module:")) {
        SwitchModuleFromMenu(selection, player);
        return;
    }
    // 6.
    if (id == "restart") {
        if (AcceptMenuAction()) {
            // The returned flag is dropped; what the player sees comes from the error text passed
            // to ShowHudText.
            static_cast<void>(RestartPractice(kPrefireMenuRestartedText, error, true, true));
            ShowHudText(error);
        }
        return;
    }
    // 7.
    if (id == "next" || id == "previous") {
        StepPracticeFromMenu(id == "next");
        return;
    }
    // 8. Route 0 and a bad number name no route and do nothing.
    if (const std::optional<std::int64_t> route =
            ParseMenuChoice(id, "route:", kPrefireMenuMaxRoute);
        route.has_value() && *route > 0) {
        if (AcceptMenuAction()) {
            // The number counts within the map whose routes were listed, which need not be the
            // running one. The name is a copy because the start may restart the module and change
            // both members.
            const std::string map = sessionMapName_.empty() ? state_.mapName : sessionMapName_;
            static_cast<void>(RequestTrainingStart(map, *route, false, error));
            ShowHudText(error);
        }
        return;
    }
    // 9.
    if (id.starts_with("map:")) {
        if (AcceptMenuAction()) {
            // Four is the length of the prefix, so "map:abc" gives "abc".
            const std::string map(id.substr(4));
            static_cast<void>(RequestRandomRouteStart(map, error));
            ShowHudText(error);
        }
        return;
    }
    // 10 to 13.
    if (const std::optional<std::int64_t> difficulty = ParseMenuChoice(id, "ai:", 3)) {
        // This setting and the three after it do not pass AcceptMenuAction, so two quick choices
        // in a row are not dropped as one press.
        static_cast<void>(
            ApplyBotAiDifficultyChange(static_cast<std::uint64_t>(*difficulty), error));
        ShowHudText(error);
        return;
    }
    if (const std::optional<std::int64_t> weapon = ParseMenuChoice(id, "bot_weapon:", 18)) {
        SetBotWeaponChoice(static_cast<std::uint64_t>(*weapon));
        return;
    }
    if (const std::optional<std::int64_t> rule = ParseMenuChoice(id, "player_rule:", 5)) {
        SetPlayerRule(static_cast<std::uint64_t>(*rule));
        return;
    }
    if (const std::optional<std::int64_t> mode = ParseMenuChoice(id, "training_mode:", 1)) {
        static_cast<void>(SetTargetMode(static_cast<std::uint64_t>(*mode), error));
        ShowHudText(error);
        return;
    }
    // 14.
    for (const PrefireMenuLoadoutItem& item : kPrefireMenuLoadoutItems) {
        if (const std::optional<std::int64_t> row = ParseMenuChoice(id, item.prefix, item.max)) {
            SelectLoadoutFromMenu(item.slot, static_cast<std::uint64_t>(*row));
            return;
        }
    }
    // 15. Anything else does nothing.
}

// Announces the switch, closes Prefire's menus and then hands the request to the start callback.
// The order is needed because the module may already be stopped when the callback returns, so
// nothing that uses its members can come later.
void PreAimModule::SwitchModuleFromMenu(const ui::MenuSelection& selection,
                                        const players::PlayerRef& player) {
    // 1.
    training::TrainingMenuRegistry* registry = bindings_.menuRegistry;
    if (registry == nullptr || !callbacks_.start) {
        ShowHudText(kPrefireMenuSwitchUnavailableText);
        return;
    }
    // 2.
    const std::string locale = payload_.locale.empty() ? std::string("en") : payload_.locale;
    const std::string map = state_.mapName;
    std::string error;
    const std::optional<training::StartTrainingPayload> request =
        registry->HandleModuleSwitchSelection(selection.itemId, map, locale, error);
    if (!request.has_value()) {
        ShowHudText(error);
        return;
    }
    // 3, 4.
    const std::string name = registry->DisplayName(request->module, locale, bindings_.localizer);
    // Taken before the callback, because bindings_ must not be read after it and the failure
    // message still needs the HUD.
    ui::HudService* hud = bindings_.hud;
    if (i18n::Localizer* localizer = bindings_.localizer) {
        // Holds views of the two local strings, which stay alive through both Format calls.
        const std::array<std::string_view, 2> args = {name, map};
        ShowHudText(localizer->Format(locale, "training.menu.switch.requested", args));
        if (hud != nullptr && hud->IsReady()) {
            std::string ignored;
            static_cast<void>(hud->Print(
                static_cast<std::uint32_t>(player.slot), ui::HudService::kCentreChannel,
                localizer->Format(locale, "training.menu.switch.center", args), ignored));
        }
    }
    // 5.
    CloseMenu();
    // 6. The callback may stop this module: only the copies are used afterwards.
    const StartCallback start = callbacks_.start;
    // Success returns at once, without touching a member, since the new start may have ended this
    // module.
    if (start(*request, error)) {
        return;
    }
    // A failed start is reported with locals, the request and a free function. ShowHudText is a
    // member and so is not used here, although the module may still be running.
    training::LogModuleSwitchFailure(player.slot, kName, *request, error);
    if (!error.empty() && hud != nullptr) {
        std::string ignored;
        static_cast<void>(hud->Print(static_cast<std::uint32_t>(player.slot),
                                     ui::HudService::kChatChannel, error, ignored));
    }
}

// Reads the neighbouring step from order_, switches to it and commits it only if the switch
// succeeded; after a failed switch the next press proposes the same step again. An empty practice
// list is tested before AcceptMenuAction, so such a press does not start the 200 ms window.
void PreAimModule::StepPracticeFromMenu(bool next) {
    // 1.
    if (practices_.empty() || !AcceptMenuAction()) {
        return;
    }
    // 2.
    const std::uint64_t current = selectedPractice_.value_or(0);
    std::string error;
    // 3. An order of another size is laid out afresh from the running practice.
    if (order_.SceneCount() != practices_.size()) {
        // The random draw is mixed in because the session id alone would give the same seed each
        // time the order is rebuilt within one session.
        const std::uint64_t seed = state_.sessionId ^ training::DrawRandomSeed32();
        if (!order_.Initialize(practices_.size(), seed, error, current)) {
            ShowHudText(error);
            return;
        }
        // The new order's first step stands for the practice already running, so it is committed
        // without a switch. "Next" then proposes the second step instead of starting the same
        // practice again.
        const training::TrainingOrderStep first = order_.PeekNext(error);
        if (!first.ok || !order_.Commit(first.scene, first.position)) {
            ShowHudText(error);
            return;
        }
    }
    // 4 to 6.
    const training::TrainingOrderStep step = next ? order_.PeekNext(error) : order_.Previous(error);
    if (!step.ok) {
        ShowHudText(error);
        return;
    }
    // The step is only a proposal until Commit moves the order's position to it.
    if (SwitchRoute(step.scene, next ? kPrefireMenuNextText : kPrefireMenuPreviousText, error)) {
        static_cast<void>(order_.Commit(step.scene, step.position));
    }
    ShowHudText(error);
}

void PreAimModule::SelectLoadoutFromMenu(training::WeaponSlot slot_kind,
                                         std::uint64_t row) noexcept {
    std::string error;
    training::TrainingPlayerLoadoutService* loadout = bindings_.loadout;
    const std::span<const training::WeaponCatalogRow> rows =
        training::WeaponCatalog::Table(slot_kind);
    // The tests run left to right and each relies on the one before: the service exists, the row
    // lies inside the table, the slot takes the weapon, and only then is the loadout applied. Row
    // 23 passes only in a table of at least 24 rows.
    if (loadout != nullptr && row < rows.size() &&
        loadout->SetSlot(kName, slot_kind, rows[static_cast<std::size_t>(row)].className) &&
        ApplyPlayerLoadout(error, true)) {
        // The choice is already stored at this point, so the result of handing the weapon over now
        // does not turn it into a failure.
        static_cast<void>(TryApplyTrainingPlayerLoadout(static_cast<std::uint8_t>(slot_kind)));
        return;
    }
    ShowHudText(error.empty() ? kPrefireMenuLoadoutFailedText : std::string_view(error));
}

// One time stamp is shared by restart, next, previous, route and map items. Only an accepted press
// updates it, so dropped presses do not lengthen the wait: after one at 1000 ms, a press at 1150
// is dropped and one at 1210 is accepted. Zero means that none was accepted yet.
bool PreAimModule::AcceptMenuAction() noexcept {
    const std::int64_t now = os::SteadyNowNs();
    if (lastMenuActionAt_ != 0 && now - lastMenuActionAt_ < kPrefireMenuDebounceNs) {
        return false;
    }
    lastMenuActionAt_ = now;
    return true;
}

// ---- Paging -------------------------------------------------------------------------------------

ui::MenuSelectionAction PreAimModule::OpenDeferredMenuPage(const ui::MenuSelection& selection,
                                                           PreAimMenuPage current,
                                                           const players::PlayerRef& player,
                                                           PreAimMenuPage target) noexcept {
    // 1 to 4.
    menuBackStack_.Push(player.slot, static_cast<std::uint8_t>(current), selection.index,
                        selection.itemId);
    // Scheduling comes after the push, so that a failure there clears the history together with
    // the entry just added.
    static_cast<void>(ScheduleMenuPage(player, target));
    return ui::MenuSelectionAction::Close;
}

bool PreAimModule::ScheduleMenuPage(const players::PlayerRef& player,
                                    PreAimMenuPage target) noexcept {
    const std::uint64_t session = state_.sessionId;
    const players::PlayerIdentity identity = players::IdentityOf(player);
    // Zero stands for no task, so a refused schedule and a thrown exception end in the same
    // failure branch below.
    std::uint64_t task = 0;
    try {
        task = scope_.TickTasks().ScheduleNextTick([this, target, session, identity]() {
            OpenScheduledMenuPage(target, session, identity);
        });
    } catch (...) {
        task = 0;
    }
    if (task == 0) {
        // The page that was left is closing and no other follows, so its history must not carry
        // over into the next visit.
        menuBackStack_.Clear(player.slot);
        ReportSurfaceFailure(kPrefireMenuScheduleFailedText);
        return false;
    }
    return true;
}

void PreAimModule::OpenScheduledMenuPage(PreAimMenuPage target, std::uint64_t session_id,
                                         const players::PlayerIdentity& player) noexcept {
    // 1.
    if (!state_.sessionActive || state_.sessionId != session_id || bindings_.players == nullptr) {
        // The history is left untouched here, because by now it may belong to the session that
        // replaced this one.
        return;
    }
    // 2, 3.
    std::string error;
    // A tick has passed since the selection, so the identity is resolved again before his slot is
    // used for a page.
    const std::optional<players::PlayerRef> resolved = ResolveMenuPlayer(player, error);
    if (resolved.has_value() && OpenMenuPage(*resolved, target, error, ui::MenuOpenOptions{})) {
        return;
    }
    // Uses the captured identity for the slot, since the resolved reference may be empty on this
    // path.
    menuBackStack_.Clear(player.slot);
    ReportSurfaceFailure(error.empty() ? kPrefireMenuDeferredFailedText : std::string_view(error));
}

bool PreAimModule::OpenPreviousMenuPage(const players::PlayerRef& player,
                                        std::string& error) noexcept {
    // 1.
    error.clear();
    // 2.
    try {
        ui::MenuBackStackEntry entry;
        // Pop takes the entry out before the page opens, so a page that fails to open is not
        // offered a second time. Only an empty history goes on to the closing step below.
        if (menuBackStack_.Pop(player.slot, entry)) {
            return OpenMenuPage(player, static_cast<PreAimMenuPage>(entry.pageId), error,
                                ui::MenuBackStack::ToOpenOptions(entry));
        }
    } catch (...) {
        // 4.
        menuBackStack_.Clear(player.slot);
        runtime::AssignErrorView(error, kPrefireMenuPreviousAllocationText);
        return false;
    }
    // 3. No history: "back" closes the menu.
    ui::MenuService* menus = bindings_.menus;
    // Both tests are needed: the stored handle shows that the menu is Prefire's, and the service
    // confirms that one is open on the slot.
    if (menus != nullptr && players::IsPlayerSlot(player.slot) &&
        menus_[static_cast<std::size_t>(player.slot)].IsOpen() && menus->IsOpen(player.slot)) {
        return menus->Close(player.slot, error);
    }
    // With nothing left to go back to and nothing to close, the request counts as done.
    return true;
}

// ---- Closing ------------------------------------------------------------------------------------

void PreAimModule::CloseMenu() noexcept {
    // Goes through all slots, not just the training player's, so a page or key binding left on
    // another slot ends too.
    for (std::int32_t slot = 0; slot < static_cast<std::int32_t>(kMenuSlots); ++slot) {
        CloseSlotMenu(slot);
    }
    // A page number stored by an item whose page has not opened yet would otherwise be used by the
    // next routes page.
    menuRoutePage_ = 0;
}

void PreAimModule::CloseSlotMenu(std::int32_t slot) noexcept {
    if (!players::IsPlayerSlot(slot)) {
        return;
    }
    PreAimSlotMenu& menu = menus_[static_cast<std::size_t>(slot)];
    // 1. Only a Prefire menu: a menu another owner opened on the slot stays. Off the game
    // thread the service refuses and counts it; the released handle below ends the session on
    // its next frame.
    ui::MenuService* menus = bindings_.menus;
    if (menus != nullptr && menu.handle.has_value() && menu.handle->IsAlive() &&
        menus->IsOpen(slot)) {
        std::string ignored;
        static_cast<void>(menus->Close(slot, ignored));
    }
    // 2 to 4.
    menu = PreAimSlotMenu{};
    // Runs even when no menu was open or the close was refused, so the slot ends without a handle,
    // history or key binding in either case.
    menuBackStack_.Clear(slot);
    if (bindings_.menuInput != nullptr) {
        // Undoes the BindSlot made in OpenMenuPage; without it his movement keys would stay bound
        // to the menu router after the menu is gone.
        bindings_.menuInput->UnbindSlot(slot);
    }
}

}  // namespace vorelix::preaim
