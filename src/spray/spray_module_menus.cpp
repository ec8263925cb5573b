// SprayControlModule: the Spray menu's pages opened, their selections acted on, and back.
//
// One menu session per slot, its handle kept in menuLeases_, and a history of the pages left
// through an item in menuBackStacks_. The menu key and the back key of the training player come
// here through the TrainingModule slots; the chat command opens a page for any human. Anyone in
// the menu may page through it, but the items that change the session act for the training
// player alone (MayChangeSession): others are told so in chat. A page item opens its page at
// once from the selection handler, replacing the session the handler came from. The handler
// captures values (the page, the session generation, the player) and does nothing for another
// session. "stop", "module:", "mode:" and "map:" end in the module's callbacks, which may stop or
// restart this module (closing every menu, the one being selected included) before they return:
// the callback and every text used afterwards are copied first.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/localizer.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "spray/spray_chat_text.h"
#include "spray/spray_control_module.h"
#include "training/drills/bounded_index.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/training_menu_registry.h"
#include "ui/hud_service.h"
#include "ui/menu_input_router.h"
#include "ui/menu_service.h"

namespace vorelix::spray {
namespace {

constexpr std::string_view kSprayMenusNoPlayerText =
    "SprayControl menu page requires an active real player.";
constexpr std::string_view kSprayMenusBindingFailedText = "SprayControl menu input binding failed.";
constexpr std::string_view kSprayMenusAllocationText = "SprayControl menu page allocation failed.";
constexpr std::string_view kSprayMenusToggleInactiveText =
    "SprayControl menu toggle has no active training session.";
constexpr std::string_view kSprayMenusToggleNoPlayerText =
    "SprayControl menu toggle requires a real player.";
constexpr std::string_view kSprayMenusBackInactiveText =
    "SprayControl menu back has no active training session.";
constexpr std::string_view kSprayMenusBackNoPlayerText =
    "SprayControl menu back requires the training player.";
constexpr std::string_view kSprayMenusPreviousFailedText =
    "SprayControl previous menu page could not open.";
constexpr std::string_view kSprayMenusChildFailedText =
    "SprayControl deferred menu page could not open.";
constexpr std::string_view kSprayMenusSelectionFailedText = "SprayControl menu selection failed.";
constexpr std::string_view kSprayMenusSwitchUnavailableText =
    "Training module switch is unavailable.";
// The page items and the pages they open.
struct SprayMenusPageItem {
    std::string_view id;
    SprayControlMenuPage page;
};
// Ids are matched whole, so "page:primary" opens kLoadoutPrimary and nothing shorter does. A new
// page item needs its row here and the count raised with it: a count too small does not compile,
// and one too large leaves a last row with an empty id, which an item without an id would then
// match.
constexpr std::array<SprayMenusPageItem, 8> kSprayMenusPageItems = {{
    {"page:modules", SprayControlMenuPage::kModules},
    {"page:maps", SprayControlMenuPage::kMaps},
    {"page:modes", SprayControlMenuPage::kModes},
    {"page:bot_ai", SprayControlMenuPage::kBotAi},
    {"page:loadout", SprayControlMenuPage::kLoadout},
    {"page:primary", SprayControlMenuPage::kLoadoutPrimary},
    {"page:secondary", SprayControlMenuPage::kLoadoutSecondary},
    {"page:knife", SprayControlMenuPage::kLoadoutKnife},
}};

// Whether the item changes the session, and so is the training player's alone.
bool IsSprayMenusSessionItem(std::string_view id) noexcept {
    // These two lists are the gate in front of every action in HandleMenuSelection: an id that is
    // neither a page item, "back" nor listed here closes the menu before the action branches are
    // reached. A new action therefore needs its word or prefix here as well as its branch there.
    // Whole words go in the first list, ids that carry an argument after the colon in the second.
    constexpr std::array<std::string_view, 3> kExact = {"stop", "next", "previous"};
    constexpr std::array<std::string_view, 7> kPrefixes = {
        "mode:", "map:", "ai:", "module:", "primary:", "secondary:", "knife:"};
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

// The refusals to another player: the scenario and mode switches have the module's own text.
bool IsSprayMenusScenarioItem(std::string_view id) noexcept {
    // This only picks the wording of a refusal; the permission itself comes from MayChangeSession.
    // For another player "mode:" and "next" give the translated kOnlyActivePlayerText, while
    // "map:" or "stop" give the general training player text.
    return id == "next" || id == "previous" || id.starts_with("mode:");
}

}  // namespace

// ---- The menu key and the back key ---------------------------------------------------------

bool SprayControlModule::ToggleMenu(std::int32_t playerSlot, std::string& error) {
    gameThread_.Check("SprayControl");
    // 1.
    error.clear();
    // 2.
    players::PlayerService* players = bindings_.players;
    ui::MenuService* menus = bindings_.menus;
    // The key counts only when it comes from the slot the training player holds: with him on slot
    // 5, a press from slot 3 ends here and touches no menu.
    if (!sessionActive_ || !trainingPlayer_.has_value() || !trainingPlayer_->IsComplete() ||
        trainingPlayer_->slot != playerSlot || players == nullptr || menus == nullptr) {
        runtime::AssignErrorView(error, kSprayMenusToggleInactiveText);
        return false;
    }
    // 3. Any menu of the slot, the hub's included.
    if (menus->IsOpen(playerSlot)) {
        // The history goes before the menu does. Left behind, its entries would let back lead into
        // pages of a menu the player had already closed.
        menuBackStacks_.Clear(playerSlot);
        return menus->Close(playerSlot, error);
    }
    // 4.
    const std::optional<players::PlayerRef> player =
        players->ResolvePlayerObject(*trainingPlayer_, error);
    // CheckPlayerValidity answers twice, by its return value and through valid, and both must be
    // true. The pawn it fills in is not used here.
    void* pawn = nullptr;
    bool valid = false;
    if (player.has_value() &&
        players->CheckPlayerValidity(players::IdentityOf(*player), pawn, valid, error) && valid &&
        !players->IsBot(*player)) {
        // The main page is the root, so it starts with an empty history: back on it finds nothing
        // to pop and closes the menu.
        menuBackStacks_.Clear(playerSlot);
        return OpenMenuPage(*player, SprayControlMenuPage::kMain, error);
    }
    // 5.
    runtime::AssignErrorIfEmpty(error, kSprayMenusToggleNoPlayerText);
    return false;
}

// The gate is the same as for ToggleMenu, but an open menu is no condition: with no history and no
// menu, ReopenPreviousMenuPage still answers true.
bool SprayControlModule::MenuBack(std::int32_t playerSlot, std::string& error) {
    gameThread_.Check("SprayControl");
    // 1.
    error.clear();
    // 2.
    players::PlayerService* players = bindings_.players;
    if (!sessionActive_ || !trainingPlayer_.has_value() || !trainingPlayer_->IsComplete() ||
        trainingPlayer_->slot != playerSlot || players == nullptr || bindings_.menus == nullptr) {
        runtime::AssignErrorView(error, kSprayMenusBackInactiveText);
        return false;
    }
    // 3.
    const std::optional<players::PlayerRef> player =
        players->ResolvePlayerObject(*trainingPlayer_, error);
    // After the validity check the slot is compared once more, this time on the player just
    // resolved, because it is his slot's history that gets popped and his slot on which the page
    // opens.
    void* pawn = nullptr;
    bool valid = false;
    if (player.has_value() &&
        players->CheckPlayerValidity(players::IdentityOf(*player), pawn, valid, error) && valid &&
        !players->IsBot(*player) && player->slot == playerSlot) {
        return ReopenPreviousMenuPage(*player, error);
    }
    // 4.
    runtime::AssignErrorIfEmpty(error, kSprayMenusBackNoPlayerText);
    return false;
}

// ---- Opening a page ------------------------------------------------------------------------

bool SprayControlModule::OpenMenuPage(const players::PlayerRef& player, SprayControlMenuPage page,
                                      std::string& error,
                                      const ui::MenuOpenOptions& options) noexcept {
    gameThread_.Check("SprayControl");
    // 1.
    error.clear();
    // 2.
    const SprayControlBindings& b = bindings_;
    // The menu registry is not among the required services, since only the modules page uses it
    // and step 8 has a fallback for it. The slot test matters further down as well: menuLeases_ is
    // indexed with this slot without another check.
    if (!sessionActive_ || b.players == nullptr || b.menus == nullptr || b.menuInput == nullptr ||
        b.loadout == nullptr || b.localizer == nullptr || b.players->IsBot(player) ||
        !players::IsPlayerSlot(player.slot)) {
        runtime::AssignErrorView(error, kSprayMenusNoPlayerText);
        return false;
    }
    // 3. His movement keys drive the menu, for this map only.
    void* services = nullptr;
    // The map generation has to be known (not 0) and the same on both sides. With 4 in status_ and
    // 5 in the router, the binding would be made for another map than the one this module runs on,
    // so no page opens.
    if (!b.players->GetMovementServices(player, services, error) || services == nullptr ||
        status_.mapGeneration == 0 || status_.mapGeneration != b.menuInput->Generation()) {
        runtime::AssignErrorIfEmpty(error, kSprayMenusBindingFailedText);
        return false;
    }
    // 4. An entry already bound to these services on this map is left as it is.
    static_cast<void>(b.menuInput->BindSlot(player.slot, services));
    // The function is noexcept, so an exception that left it would end the program. Building the
    // lists, the page and the handler all allocate; whatever they throw becomes
    // kSprayMenusAllocationText and a plain false.
    try {
        // 5.
        SyncLoadoutChoices();
        // 6.
        training::PlayerLoadoutMenuState loadout;
        // All three lists are read for whichever page is opened, not just for the loadout pages.
        // The first one that fails ends the opening, and its own text is what the caller gets.
        if (!training::WeaponCatalog::ListChoices(kName, training::WeaponSlot::kPrimary,
                                                  loadout.primaryChoices, error) ||
            !training::WeaponCatalog::ListChoices(kName, training::WeaponSlot::kSecondary,
                                                  loadout.secondaryChoices, error) ||
            !training::WeaponCatalog::ListChoices(kName, training::WeaponSlot::kKnife,
                                                  loadout.knifeChoices, error)) {
            return false;
        }
        loadout.primaryClass = status_.primaryWeapon;
        loadout.secondaryClass = status_.secondaryWeapon;
        loadout.knifeClass = status_.knifeWeapon;
        // 7.
        std::vector<std::string> maps;
        // The map list is fetched for the maps page alone and is limited to the dataset of the
        // current mode, so switching mode can change which maps are offered. Other pages are built
        // with an empty list.
        if (page == SprayControlMenuPage::kMaps &&
            !scenarioSource_.ListMaps(maps, error, FindSprayModeById(mode_).dataset)) {
            return false;
        }
        // 8.
        const std::string locale(Locale());
        // The locale and the map list are locals declared ahead of the context, so they outlive it
        // even where the context merely refers to them. Keep that order when adding a field.
        SprayMenuContext context;
        context.locale = locale;
        context.currentMap = status_.mapName;
        context.botAiLevel = botAiLevel_;
        context.loadout = std::move(loadout);
        context.mapNames = maps;
        context.currentMode = mode_;
        ui::MenuPage menu;
        // With a registry bound, the modules page is built from it, with kName naming the module
        // that is running now. Without one, the same page goes through the module's own builder
        // like the others.
        const bool built =
            page == SprayControlMenuPage::kModules && b.menuRegistry != nullptr
                ? b.menuRegistry->BuildModuleSwitchMenu(kName, locale, *b.localizer, menu, error)
                : BuildSprayMenuPage(page, context, *b.localizer, menu, error);
        if (!built) {
            return false;
        }
        // 9. A selection for another session, or after this one stopped, closes the menu.
        const std::uint64_t generation = sessionGeneration_;
        // The handler keeps an identity instead of the player reference, and HandleMenuSelection
        // resolves it again at the moment of the selection. The generation works the same way: a
        // page opened in session 7 and used in session 8 just closes.
        const players::PlayerIdentity identity{player.slot, -1, player.sessionId};
        ui::MenuSelectionHandler handler = [this, page, generation,
                                            identity](const ui::MenuSelection& selection) {
            if (!sessionActive_ || sessionGeneration_ != generation) {
                return ui::MenuSelectionAction::Close;
            }
            return HandleMenuSelection(selection, page, identity);
        };
        std::optional<ui::MenuSessionHandle> handle =
            b.menus->Open(player.slot, std::move(menu), std::move(handler), options, error);
        // 10.
        if (!handle.has_value()) {
            return false;
        }
        // The slot's previous handle is replaced only once the new menu is open. When Open fails,
        // the function has already returned and the old handle is still in its place.
        menuLeases_[static_cast<std::size_t>(player.slot)] = std::move(handle);
        ++status_.menusOpened;
        return true;
    } catch (...) {
        runtime::AssignErrorView(error, kSprayMenusAllocationText);
        return false;
    }
}

// A page asked for in chat has no parent page, so the old history is dropped and back will close
// it. A failure goes to the player and to the log with the same text; one without a text stays
// silent.
void SprayControlModule::OpenMenuFromChat(const players::PlayerRef& player,
                                          SprayControlMenuPage page) noexcept {
    gameThread_.Check("SprayControl");
    menuBackStacks_.Clear(player.slot);
    std::string error;
    if (!OpenMenuPage(player, page, error) && !error.empty()) {
        SendChatMessage(player.slot, error);
        LogSurfaceFailure(error);
    }
}

// ---- Paging --------------------------------------------------------------------------------

ui::MenuSelectionAction SprayControlModule::OpenSubMenuPage(
    const ui::MenuSelection& selection, SprayControlMenuPage current, SprayControlMenuPage page,
    const players::PlayerRef& player) noexcept {
    // 1.
    menuBackStacks_.Push(player.slot, static_cast<std::uint8_t>(current), selection.index,
                         selection.itemId);
    // 2.
    std::string error;
    // The history entry is pushed before the page opens, so a failed opening has to take it back.
    // The slot's whole history is dropped, not just the new entry, because the Close returned
    // below ends the menu and leaves no page to go back from.
    if (!OpenMenuPage(player, page, error)) {
        // 3.
        menuBackStacks_.Clear(player.slot);
        LogSurfaceFailure(error.empty() ? kSprayMenusChildFailedText : std::string_view(error));
    }
    // 4. An opened page has replaced this session already.
    return ui::MenuSelectionAction::Close;
}

// Each call goes up one level, because Pop takes the entry out and reopening pushes nothing. After
// main, loadout, primary the history holds main and loadout: the first back shows loadout, the
// second main, and the third closes the menu.
bool SprayControlModule::ReopenPreviousMenuPage(const players::PlayerRef& player,
                                                std::string& error) noexcept {
    error.clear();
    try {
        // 1, 2.
        ui::MenuBackStackEntry entry;
        if (menuBackStacks_.Pop(player.slot, entry)) {
            // The page id was narrowed to eight bits when it was pushed, so the values of
            // SprayControlMenuPage must stay within 0 to 255 for this cast to give the same page
            // back. The options come from the same entry, which also holds the row index and item
            // id of the selection.
            return OpenMenuPage(player, static_cast<SprayControlMenuPage>(entry.pageId), error,
                                ui::MenuBackStack::ToOpenOptions(entry));
        }
    } catch (...) {
        // After an exception it is unknown whether the entry was already taken, so the history is
        // emptied instead of being used half changed.
        menuBackStacks_.Clear(player.slot);
        runtime::AssignErrorView(error, kSprayMenusAllocationText);
        return false;
    }
    // 3. No history: back closes the open menu.
    ui::MenuService* menus = bindings_.menus;
    if (menus != nullptr && players::IsPlayerSlot(player.slot) && menus->IsOpen(player.slot)) {
        return menus->Close(player.slot, error);
    }
    // Nothing to go back to and nothing open counts as success, so the back key raises no error in
    // that state.
    return true;
}

// ---- Selections ----------------------------------------------------------------------------

ui::MenuSelectionAction SprayControlModule::HandleMenuSelection(
    const ui::MenuSelection& selection, SprayControlMenuPage page,
    const players::PlayerIdentity& identity) noexcept {
    gameThread_.Check("SprayControl");
    players::PlayerService* players = bindings_.players;
    if (!sessionActive_ || players == nullptr) {
        return ui::MenuSelectionAction::Close;
    }
    try {
        // The player the menu was opened for, still here, a human, on the selection's slot; the
        // lookups' texts are not shown.
        if (!identity.IsComplete()) {
            return ui::MenuSelectionAction::Close;
        }
        const std::optional<players::PlayerRef> resolved = players->ResolveValidHuman(identity);
        if (!resolved.has_value() || resolved->slot != selection.slot) {
            return ui::MenuSelectionAction::Close;
        }
        // The HUD calls write their texts here, which keeps a failed print from overwriting the
        // error that the chat replies are made from.
        std::string ignored;
        // Copies: the callbacks below may stop or restart this module, and with it this menu.
        const players::PlayerRef player = *resolved;
        const std::int32_t slot = player.slot;
        const std::string id = selection.itemId;
        const std::string locale(Locale());
        i18n::Localizer* localizer = bindings_.localizer;
        ui::HudService* hud = bindings_.hud;
        std::string error;

        // Paging, open to anyone in the menu.
        for (const SprayMenusPageItem& item : kSprayMenusPageItems) {
            if (id == item.id) {
                return OpenSubMenuPage(selection, page, item.page, player);
            }
        }
        if (id == "back") {
            if (!ReopenPreviousMenuPage(player, error)) {
                LogSurfaceFailure(error.empty() ? kSprayMenusPreviousFailedText
                                                : std::string_view(error));
            }
            return ui::MenuSelectionAction::Close;
        }
        if (!IsSprayMenusSessionItem(id)) {
            return ui::MenuSelectionAction::Close;  // "close", "switch:none" and the like
        }
        // Permission is tested at the selection, not when the page opens. That is what lets any
        // human open and page through the menu by chat command while the session stays with the
        // training player.
        if (!MayChangeSession(player)) {
            SendChatMessage(slot, IsSprayMenusScenarioItem(id)
                                      ? Translate(kOnlyActivePlayerText)
                                      : std::string(training::kOnlyTrainingPlayerText));
            return ui::MenuSelectionAction::Close;
        }

        if (id == "stop") {
            // Without a stop callback the item only closes the menu. With one, chat hears of it
            // only when the stop failed and gave a reason.
            if (callbacks_.stop) {
                const StopCallback stop = callbacks_.stop;
                if (!stop(error) && !error.empty()) {
                    SendChatMessage(slot, error);
                }
            }
            return ui::MenuSelectionAction::Close;
        }
        if (id == "next" || id == "previous") {
            std::string reply;
            // "next" steps by 1 and "previous" by -1. The reply is sent to the player either way,
            // but it goes to the log only when the switch failed.
            const bool switched = SwitchScenarioByStep(player, id == "next" ? 1 : -1, reply);
            SendChatMessage(slot, reply);
            if (!switched && !reply.empty()) {
                LogSurfaceFailure(reply);
            }
            return ui::MenuSelectionAction::Close;
        }
        // Every id that gets this far has a colon, as the exact words returned above, so "ai:2"
        // leaves "2". The view points into id, which is a local copy and stays alive through all
        // the branches below.
        const std::string_view rest = std::string_view(id).substr(id.find(':') + 1);
        if (id.starts_with("mode:")) {
            const std::optional<SprayMode> mode = FindSprayModeByName(rest);
            // An unknown mode name and the mode already running are both passed over without a
            // message, so picking the current mode does not set off a switch.
            if (mode.has_value() && *mode != mode_ && !SwitchMode(*mode, error, "menu")) {
                SendChatMessage(slot, error);
            }
            return ui::MenuSelectionAction::Close;
        }
        if (id.starts_with("map:")) {
            // The reply on success says that the start was requested, not that the map is running.
            // Without a localizer the request still stands and only the message is left out.
            if (RequestMapSwitch(rest, error, "menu")) {
                if (localizer != nullptr) {
                    const std::array<std::string_view, 1> args = {rest};
                    SendChatMessage(slot, localizer->Format(locale, kStartRequestedText.key, args));
                }
            } else if (!error.empty()) {
                SendChatMessage(slot, error);
                LogSurfaceFailure(error);
            }
            return ui::MenuSelectionAction::Close;
        }
        if (id.starts_with("ai:")) {
            const std::optional<std::uint64_t> parsed = training::ParseBoundedIndex(rest, 3);
            if (!parsed.has_value()) {
                return ui::MenuSelectionAction::Close;
            }
            const auto level = static_cast<std::int64_t>(*parsed);
            // This is worked out before the change is applied, since by the time the call returns
            // both the level and the session may be different. Going from level 1 to level 2
            // announces a scenario restart; picking level 1 again gives the plain text.
            const bool restart = sessionActive_ && level != botAiLevel_;
            if (!ApplyBotAiDifficultyChange(level, error)) {
                if (!error.empty()) {
                    SendChatMessage(slot, error);
                    LogSurfaceFailure(error);
                }
                return ui::MenuSelectionAction::Close;
            }
            if (localizer != nullptr && hud != nullptr) {
                // The translated name is held in a local because args stores only a view of it,
                // which Format reads afterwards.
                const std::string name =
                    localizer->Translate(locale, SprayBotAiLevelText(level).key);
                const std::array<std::string_view, 1> args = {name};
                const std::string text =
                    localizer->Format(locale,
                                      restart ? "common.hud.difficultyChangedScenarioRestart"
                                              : "common.hud.difficultyChanged",
                                      args);
                static_cast<void>(hud->Print(static_cast<std::uint32_t>(slot),
                                             ui::HudService::kCentreChannel, text, ignored));
            }
            return ui::MenuSelectionAction::Close;
        }
        if (id.starts_with("module:")) {
            training::TrainingMenuRegistry* registry = bindings_.menuRegistry;
            if (registry == nullptr || !callbacks_.start) {
                SendChatMessage(slot, kSprayMenusSwitchUnavailableText);
                return ui::MenuSelectionAction::Close;
            }
            // 1.
            const std::string map = status_.mapName;
            const std::optional<training::StartTrainingPayload> request =
                registry->HandleModuleSwitchSelection(id, map, locale, error);
            // The request is settled before any other player's menu is closed or the new module
            // started, so a refusal leaves the running session as it was.
            if (!request.has_value()) {
                SendChatMessage(slot, error);
                return ui::MenuSelectionAction::Close;
            }
            // 2-4.
            const std::string name = registry->DisplayName(request->module, locale, localizer);
            // These messages go out before the start callback runs, while this module is still in
            // its session. They announce a request; if the start then fails, a second message with
            // the reason follows.
            if (localizer != nullptr) {
                const std::array<std::string_view, 2> args = {name, map};
                SendChatMessage(slot,
                                localizer->Format(locale, "training.menu.switch.requested", args));
                if (hud != nullptr) {
                    static_cast<void>(hud->Print(
                        static_cast<std::uint32_t>(slot), ui::HudService::kCentreChannel,
                        localizer->Format(locale, "training.menu.switch.center", args), ignored));
                }
            }
            // 5.
            CloseAllMenus();
            // 6.
            const StartCallback start = callbacks_.start;
            if (!start(*request, error)) {
                training::LogModuleSwitchFailure(slot, kName, *request, error);
                SendChatMessage(slot, error);
            }
            return ui::MenuSelectionAction::Close;
        }
        // "primary:", "secondary:" and "knife:" followed by a row of the slot's choices.
        training::WeaponSlot slot_kind = training::WeaponSlot::kPrimary;
        std::string slot_label;
        std::string weapon_label;
        if (ParseLoadoutSelection(id, slot_kind, slot_label, weapon_label, error)) {
            std::string apply_error;
            const bool applied = ApplyLoadoutSelection(player, slot_kind, apply_error);
            if (localizer != nullptr) {
                const std::array<std::string_view, 2> args = {slot_label, weapon_label};
                SendChatMessage(slot,
                                localizer->Format(locale, "common.playerLoadout.updated", args));
            }
            if (!applied && !apply_error.empty()) {
                SendChatMessage(slot, apply_error);
                LogSurfaceFailure(apply_error);
            }
        } else if (!error.empty()) {
            SendChatMessage(slot, error);
            LogSurfaceFailure(error);
        }
    } catch (...) {
        // Steps finished before the exception are not undone. The menu closes as usual, so the
        // player can open it again and choose anew.
        LogSurfaceFailure(kSprayMenusSelectionFailedText);
    }
    // Each path of this handler ends in Close, the paging ones included: a menu stays on screen
    // only because another page was opened in its place.
    return ui::MenuSelectionAction::Close;
}

}  // namespace vorelix::spray
