// SniperModule: the Sniper menu's pages opened, their selections acted on, and back.
//
// One menu session per slot, its handle kept in menuLeases_, and a history of the pages left
// through an item in menuBackStacks_. The menu opens for any human in the session and anyone may
// page through it; the items that change the session act for the training player alone, others
// are told "Only the training player can do that.". A page item opens its page at once from the
// selection handler, replacing the session the handler came from. The handler captures values
// (the page, the session id, the player) and does nothing for another session. "stop" and
// "module:" call the module's callbacks, which may stop this module (closing every menu, the one
// being selected included) before they return: the callback is copied first, and afterwards only
// the copies and the module's bindings are used.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/localizer.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "sniper/sniper_keys.h"
#include "sniper/sniper_module.h"
#include "sniper/sniper_text.h"
#include "training/drills/bounded_index.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/training_menu_registry.h"
#include "ui/menu_input_router.h"
#include "ui/menu_service.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kSniperMenuNoPlayerText =
    "Sniper menu page requires an active real player.";
constexpr std::string_view kSniperMenuBindingFailedText = "Sniper menu input binding failed.";
constexpr std::string_view kSniperMenuAllocationText = "Sniper menu page allocation failed.";
constexpr std::string_view kSniperMenuPreviousFailedText =
    "Sniper previous menu page could not open.";
constexpr std::string_view kSniperMenuPreviousAllocationText =
    "Sniper previous menu page allocation failed.";
constexpr std::string_view kSniperMenuChildFailedText = "Sniper deferred menu page could not open.";
constexpr std::string_view kSniperMenuSelectionFailedText = "Sniper menu selection failed.";
constexpr std::string_view kSniperMenuSwitchUnavailableText =
    "Sniper module switch is unavailable.";
constexpr std::string_view kSniperMenuLoadoutInvalidText = "Sniper loadout selection is invalid.";
// Used only when a menu pick really changes the level of an active session; picking the level
// already set passes 0 instead.
constexpr std::int64_t kSniperMenuDifficultyRestartMs = 1000;

// The page items and the pages they open.
struct SniperMenuPageItem {
    // Compared with the whole selected id, not as a prefix.
    std::string_view id;
    SniperMenuPage page;
};
// RunMenuItem looks ids up here before it checks who is asking, so a row added here opens its page
// for anyone in the menu.
constexpr std::array<SniperMenuPageItem, 6> kSniperMenuPageItems = {{
    {"page:modules", SniperMenuPage::kModules},
    {"page:maps", SniperMenuPage::kMaps},
    {"page:bot_ai", SniperMenuPage::kBotAi},
    {"page:loadout", SniperMenuPage::kLoadout},
    {"page:primary", SniperMenuPage::kPrimary},
    {"page:knife", SniperMenuPage::kKnife},
}};

// Whether the item changes the session (and so is the training player's alone).
bool IsSniperMenuSessionItem(std::string_view id) noexcept {
    // These ids are matched whole, while the prefixes below are followed by an argument. An id
    // found in neither list is dropped by RunMenuItem before any branch sees it. An id listed here
    // without a branch of its own would reach the last line there and count as "previous", so a
    // new session item needs both a row here and a branch.
    constexpr std::array<std::string_view, 4> kExact = {"stop", "previous", "next", "restart"};
    constexpr std::array<std::string_view, 5> kPrefixes = {
        "map:", "module:", "ai:", "primary:", "knife:"};
    for (const std::string_view exact : kExact) {
        if (id == exact) {
            return true;
        }
    }
    for (const std::string_view prefix : kPrefixes) {
        if (id.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- Opening a page -----------------------------------------------------------------------------

bool SniperModule::OpenMenuPage(const players::PlayerRef& player, SniperMenuPage page,
                                std::string& error, const ui::MenuOpenOptions& options) noexcept {
    gameThread_.Check("SniperTraining");
    // 1.
    error.clear();
    const SniperBindings& b = bindings_;
    // The order matters: services are tested for null before IsBot is called through one, and the
    // slot is known to be in range before it indexes menuLeases_ further down.
    if (!state_.active || b.players == nullptr || b.menus == nullptr || b.menuInput == nullptr ||
        b.loadout == nullptr || b.localizer == nullptr || !players::IsPlayerSlot(player.slot) ||
        b.players->IsBot(player)) {
        runtime::AssignErrorView(error, kSniperMenuNoPlayerText);
        return false;
    }
    // 2. His movement keys drive the menu, for this map only.
    void* services = nullptr;
    // Generation 0 counts as no map. The session's generation must also equal the input router's,
    // so a session still at generation 4 when the router is at 5 is refused before his movement
    // services are bound.
    if (!b.players->GetMovementServices(player, services, error) || services == nullptr ||
        state_.mapGeneration == 0 || state_.mapGeneration != b.menuInput->Generation()) {
        runtime::AssignErrorIfEmpty(error, kSniperMenuBindingFailedText);
        return false;
    }
    static_cast<void>(b.menuInput->BindSlot(player.slot, services));
    // Vectors, strings and the page itself may allocate and throw. The function is noexcept, so an
    // exception leaving it would end the process; it becomes a false return with a text instead.
    try {
        // 3.
        SyncLoadoutChoice();
        // Both lists are fetched whichever page is asked for, because the one view serves all
        // pages. A failure here therefore stops even a page that shows no weapons.
        std::vector<training::WeaponCatalogRow> primaries;
        std::vector<training::WeaponCatalogRow> knives;
        if (!training::WeaponCatalog::ListChoices(kName, training::WeaponSlot::kPrimary, primaries,
                                                  error) ||
            !training::WeaponCatalog::ListChoices(kName, training::WeaponSlot::kKnife, knives,
                                                  error)) {
            return false;
        }
        // 4.
        std::vector<std::string> maps;
        // Maps are listed for the maps page alone; for the others the list stays empty and a
        // failing map source does not matter.
        if (page == SniperMenuPage::kMaps && !scenarioSource_.ListMaps(maps, error)) {
            return false;
        }
        // 5.
        const std::string locale = ResolveLocale(payload_);
        // Filled after SyncLoadoutChoice above, so the weapons copied from state_ are the synced
        // ones.
        SniperMenuView view;
        view.locale = locale;
        view.mapName = state_.mapName;
        view.botAiDifficulty = botAiDifficulty_;
        view.primaryWeapon = state_.primaryWeapon;
        view.knifeWeapon = state_.knifeWeapon;
        view.primaryChoices = primaries;
        view.knifeChoices = knives;
        view.mapNames = maps;
        ui::MenuPage menu;
        // The module page comes from the shared registry when one is bound. Without a registry,
        // BuildSniperMenuPage is asked for that page like any other.
        const bool built =
            page == SniperMenuPage::kModules && b.menuRegistry != nullptr
                ? b.menuRegistry->BuildModuleSwitchMenu(kName, locale, *b.localizer, menu, error)
                : BuildSniperMenuPage(page, view, *b.localizer, menu, error);
        if (!built) {
            return false;
        }
        // 6.
        std::optional<ui::MenuSessionHandle> handle = b.menus->Open(
            player.slot, std::move(menu), MakeMenuSelectionHandler(page, player), options, error);
        // On failure the lease already stored for the slot and the menusOpened count stay as they
        // were.
        if (!handle.has_value()) {
            return false;
        }
        // Assigning the new handle drops the one kept for this slot's earlier page, so a slot has
        // at most one lease here.
        menuLeases_[static_cast<std::size_t>(player.slot)] = std::move(handle);
        ++state_.menusOpened;
        return true;
    } catch (...) {
        // 7.
        runtime::AssignErrorView(error, kSniperMenuAllocationText);
        return false;
    }
}

void SniperModule::OpenMenuPageFromCommand(const players::PlayerRef& player,
                                           SniperMenuPage page) noexcept {
    // A command starts a fresh path. Without this, "back" on the new page would lead to pages left
    // in some earlier visit.
    menuBackStacks_.Clear(player.slot);
    std::string error;
    if (!OpenMenuPage(player, page, error)) {
        TellMenuFailure(player.slot, error);
    }
}

// ---- Selections ---------------------------------------------------------------------------------

ui::MenuSelectionHandler SniperModule::MakeMenuSelectionHandler(SniperMenuPage page,
                                                                const players::PlayerRef& player) {
    // Copied now so the handler can compare later: a menu opened in session 7 and selected from in
    // session 8 just closes. The handler also captures this, so the module has to outlive any menu
    // holding it.
    const std::uint64_t session = state_.sessionId;
    return [this, page, session, player](const ui::MenuSelection& selection) {
        if (!state_.active || state_.sessionId != session) {
            return ui::MenuSelectionAction::Close;
        }
        return HandleMenuSelection(selection, page, player);
    };
}

ui::MenuSelectionAction SniperModule::HandleMenuSelection(
    const ui::MenuSelection& selection, SniperMenuPage page,
    const players::PlayerRef& player) noexcept {
    gameThread_.Check("SniperTraining");
    // 1.
    players::PlayerService* service = bindings_.players;
    if (!state_.active || service == nullptr) {
        return ui::MenuSelectionAction::Close;
    }
    try {
        // 2. The player the menu was opened for, still here, a human, on the selection's slot.
        const std::optional<players::PlayerRef> current =
            service->ResolveValidHuman(players::IdentityOf(player));
        // From here on the freshly resolved reference is used, not the captured one. A player who
        // has left, or a selection arriving on another slot, ends the menu without running the
        // item.
        if (!current.has_value() || selection.slot != current->slot) {
            return ui::MenuSelectionAction::Close;
        }
        // 3, 4. "stop" may end this module here: nothing of it is used afterwards but its
        // bindings.
        RunMenuItem(MenuSelectionContext{selection, page, *current});
    } catch (...) {
        // 5.
        ReportSurfaceFailure(kSniperMenuSelectionFailedText);
    }
    // Close is the answer even when the item opened another page, since by then the new page has
    // taken the place of the session this selection came from.
    return ui::MenuSelectionAction::Close;
}

// The order of the tests is the access rule: "back" and page items first, then unknown ids
// dropped, then a single training player check that covers every branch below it.
void SniperModule::RunMenuItem(const MenuSelectionContext& context) {
    const std::string_view id = context.selection.itemId;
    const std::int32_t slot = context.player.slot;
    std::string error;
    // Paging, open to anyone in the menu.
    if (id == "back") {
        if (!ReopenPreviousMenuPage(context.player, error)) {
            ReportSurfaceFailure(error.empty() ? kSniperMenuPreviousFailedText
                                               : std::string_view(error));
        }
        return;
    }
    // Opened with push set, so the page being left is recorded and "back" can return to it.
    for (const SniperMenuPageItem& item : kSniperMenuPageItems) {
        if (id == item.id) {
            static_cast<void>(OpenChildMenuPage(context, item.page, true));
            return;
        }
    }
    if (!IsSniperMenuSessionItem(id)) {
        return;  // anything else does nothing
    }
    if (!IsTrainingPlayerRequest(context.player)) {
        SendChatText(slot, training::kOnlyTrainingPlayerText);
        return;
    }
    if (id == "stop") {
        if (callbacks_.stop) {
            const StopCallback stop = callbacks_.stop;
            static_cast<void>(stop(error));
            // The callback's result is ignored because the text decides: with an empty error
            // TellMenuFailure sends and reports nothing.
            TellMenuFailure(slot, error);
        }
        return;
    }
    if (id.starts_with("map:")) {
        // The four characters of "map:" are cut off and the rest goes on as the map's name.
        if (!RequestMapStart(id.substr(4), error)) {
            TellMenuFailure(slot, error);
        }
        return;
    }
    if (id.starts_with("module:")) {
        training::TrainingMenuRegistry* registry = bindings_.menuRegistry;
        if (registry == nullptr || !callbacks_.start) {
            SendChatText(slot, kSniperMenuSwitchUnavailableText);
            return;
        }
        const std::string locale = ResolveLocale(payload_);
        // Unlike the other branches, this one passes the whole id, prefix included, together with
        // the current map's name. No request in return means the switch was refused, and error
        // holds the text to show.
        const std::optional<training::StartTrainingPayload> request =
            registry->HandleModuleSwitchSelection(id, state_.mapName, locale, error);
        if (!request.has_value()) {
            TellMenuFailure(slot, error);
            return;
        }
        // The callback may stop this module: only the copies are used afterwards.
        const StartCallback start = callbacks_.start;
        if (!start(*request, error)) {
            TellMenuFailure(slot, error);
        }
        return;
    }
    if (id.starts_with("ai:")) {
        SelectBotAiFromMenu(context, id.substr(3));
        return;
    }
    // True means the id carried that prefix, not that the swap worked, so a failed primary choice
    // still ends here and never reaches the scenario step below.
    if (HandleLoadoutSelection(context, "primary:", training::WeaponSlot::kPrimary,
                               SniperMenuPage::kPrimary) ||
        HandleLoadoutSelection(context, "knife:", training::WeaponSlot::kKnife,
                               SniperMenuPage::kKnife)) {
        return;
    }
    // "previous", "next", "restart".
    RunScenarioStepRequest(context.player, id == "restart" ? 0 : id == "next" ? 1 : -1);
}

void SniperModule::SelectBotAiFromMenu(const MenuSelectionContext& context,
                                       std::string_view digits) {
    const std::int32_t slot = context.player.slot;
    i18n::Localizer* localizer = bindings_.localizer;
    const std::string locale = ResolveLocale(payload_);
    // The bound is the highest level accepted: "ai:2" gives 2, while "ai:4" or "ai:x" gives
    // nothing and he gets the usage text.
    const std::optional<std::uint64_t> level = training::ParseBoundedIndex(digits, 3);
    if (!level.has_value()) {
        SendChatText(slot, SniperText(localizer, locale, kUsageBotAiText));
        return;
    }
    const auto chosen = static_cast<std::int64_t>(*level);
    // Must be worked out before SetBotAiDifficulty, which can change botAiDifficulty_. Going from
    // level 1 to 2 gives true and passes 1000; choosing 1 again gives false and passes 0.
    const bool restart = state_.active && chosen != botAiDifficulty_;
    std::string error;
    if (!SetBotAiDifficulty(chosen, restart ? kSniperMenuDifficultyRestartMs : 0, error)) {
        TellMenuFailure(slot, error);
        return;
    }
    // Read back from the member after the change, so the message names the level now stored. The
    // string must outlive args, which only views it.
    const std::string name = BotAiLevelName(localizer, locale, botAiDifficulty_);
    const std::array<std::string_view, 1> args = {name};
    const SniperLocalizedText& text =
        restart ? kDifficultyChangedRestartText : kDifficultyChangedText;
    SendCenterText(slot, SniperTemplate(localizer, locale, text, args));
}

bool SniperModule::HandleLoadoutSelection(const MenuSelectionContext& context,
                                          std::string_view prefix, training::WeaponSlot slot_kind,
                                          SniperMenuPage page) {
    // 1.
    const std::string_view id = context.selection.itemId;
    if (!id.starts_with(prefix)) {
        return false;
    }
    const std::int32_t slot = context.player.slot;
    // 2.
    std::string error;
    std::vector<training::WeaponCatalogRow> rows;
    // The id carries a row number, not a weapon class, so this has to be the same list, in the
    // same order, as the one OpenMenuPage built the page from.
    if (!training::WeaponCatalog::ListChoices(kName, slot_kind, rows, error)) {
        TellMenuFailure(slot, error);
        return true;
    }
    // 3.
    const std::optional<std::uint64_t> row =
        rows.empty() ? std::nullopt
                     : training::ParseBoundedIndex(id.substr(prefix.size()), rows.size() - 1);
    // With two rows the bound is 1: "primary:1" picks the second row and "primary:2" ends here. An
    // empty list is caught before the bound is computed, since size() - 1 would wrap round to a
    // huge number.
    if (!row.has_value()) {
        TellMenuFailure(slot, kSniperMenuLoadoutInvalidText);
        return true;
    }
    // 4. Shown again without history, so the new choice is marked.
    if (SwapTrainingPlayerWeapon(context.player, slot_kind,
                                 rows[static_cast<std::size_t>(*row)].className, error)) {
        // Pushing here would make "back" return to this same page once for every weapon tried.
        static_cast<void>(OpenChildMenuPage(context, page, false));
    } else {
        TellMenuFailure(slot, error);
    }
    return true;
}

void SniperModule::TellMenuFailure(std::int32_t slot, std::string_view text) noexcept {
    // Callers may pass their error on without checking it; an empty one means there is nothing to
    // tell.
    if (text.empty()) {
        return;
    }
    SendChatText(slot, text);
    ReportSurfaceFailure(text);
}

// ---- Paging -------------------------------------------------------------------------------------

ui::MenuSelectionAction SniperModule::OpenChildMenuPage(const MenuSelectionContext& context,
                                                        SniperMenuPage page, bool push) noexcept {
    const std::int32_t slot = context.player.slot;
    // 1.
    if (push) {
        // Recorded before the new page opens. The page id is stored in one byte and cast back in
        // ReopenPreviousMenuPage, so SniperMenuPage values must fit in it; the index and item id
        // let the old page reopen at the item he left by.
        menuBackStacks_.Push(slot, static_cast<std::uint8_t>(context.page), context.selection.index,
                             context.selection.itemId);
    }
    // 2.
    std::string error;
    if (!OpenMenuPage(context.player, page, error)) {
        // 3.
        if (push) {
            // The whole history goes, not just the entry added above, so the next "back" closes
            // the menu. A reshown page that fails, with push unset, leaves the history alone.
            menuBackStacks_.Clear(slot);
        }
        ReportSurfaceFailure(error.empty() ? kSniperMenuChildFailedText : std::string_view(error));
    }
    // 4.
    return ui::MenuSelectionAction::Close;
}

bool SniperModule::ReopenPreviousMenuPage(const players::PlayerRef& player,
                                          std::string& error) noexcept {
    // 1.
    error.clear();
    try {
        ui::MenuBackStackEntry entry;
        // Going from page A through B to C stores A, then B. "Back" on C reopens B, on B reopens
        // A, and on A finds nothing and falls through to the close below. Reopening does not push,
        // so the stack only shrinks.
        if (menuBackStacks_.Pop(player.slot, entry)) {
            return OpenMenuPage(player, static_cast<SniperMenuPage>(entry.pageId), error,
                                ui::MenuBackStack::ToOpenOptions(entry));
        }
    } catch (...) {
        // 3.
        menuBackStacks_.Clear(player.slot);
        runtime::AssignErrorView(error, kSniperMenuPreviousAllocationText);
        return false;
    }
    // 2. No history: back closes this module's menu.
    ui::MenuService* menus = bindings_.menus;
    if (menus != nullptr && players::IsPlayerSlot(player.slot) && menus->IsOpen(player.slot)) {
        const std::optional<ui::MenuSessionHandle>& lease =
            menuLeases_[static_cast<std::size_t>(player.slot)];
        // IsOpen only says that some menu is open on the slot. The live lease shows it is this
        // module's, so another module's menu is not closed.
        if (lease.has_value() && lease->IsAlive()) {
            return menus->Close(player.slot, error);
        }
    }
    // Having nothing to close counts as success, so the caller reports no failure.
    return true;
}

}  // namespace vorelix::sniper
