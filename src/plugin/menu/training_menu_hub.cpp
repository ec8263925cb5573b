/*
 * Opens, closes and navigates the training menus and acts on the rows chosen in them. Prepare must
 * come first, since the ports it stores are the way to the other services; entry points refuse or
 * do nothing without them. A chat line or key reaches Toggle, which closes an open menu, defers to
 * an active module or opens the root page. OpenPage ties each page to a selection handler, whose
 * result decides whether the menu stays. Per slot the hub keeps a session handle, a back history
 * and an input mark, which ResetMenus clears together.
 */
#include "plugin/menu/training_menu_hub.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/command_service.h"
#include "events/game_event_service.h"
#include "i18n/localizer.h"
#include "plugin/menu/menu_input_refresh.h"
#include "plugin/menu/training_menu_command.h"
#include "plugin/menu/training_menu_selection.h"
#include "plugin/menu/training_player_ownership.h"
#include "plugin/notices/training_notices.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "training/host/training_module_set.h"
#include "training/services/training_equipment_hud.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_coordinator.h"
#include "training/session/training_menu_registry.h"
#include "training/session/training_module.h"
#include "ui/hud_service.h"
#include "ui/menu_service.h"

namespace vorelix::plugin::menu {
namespace {

// The back stack's page kind of the root page, the one page the hub pushes.
constexpr std::uint8_t kRootPage = 0;
// Compared with the coordinator's last error code after a failed start, so that the player does
// not get a chat sentence on top of the notice for this case.
constexpr std::string_view kNoMapDataCode = "TRAINING_MAP_DATA_MISSING";
constexpr std::string_view kEquipmentUnavailable =
    "Player equipment is unavailable for this module.";
constexpr std::string_view kHubNotPreparedText = "Training menu hub is not prepared.";

// The result may point into `text`, so it is good only while that string lives and is unchanged.
// The callers use it within the same print statement.
const char* OrText(const std::string& text, const char* fallback) noexcept {
    return text.empty() ? fallback : text.c_str();
}

// The context is the `this` pointer handed over when the events were subscribed, which is how the
// static callbacks get back to their hub.
TrainingMenuHub* HubOf(void* context) noexcept {
    return static_cast<TrainingMenuHub*>(context);
}

}  // namespace

// Passes the result through and only fills in a missing reason. For a module named "Aim" and
// `what` "open or close", the sentence is "Training module Aim could not open or close its menu."
bool TrainingMenuHub::ModuleMenuResult(bool succeeded, const training::TrainingModule& module,
                                       std::string_view what, std::string& error) noexcept {
    if (!succeeded && error.empty()) {
        const std::string_view name = module.Name();
        runtime::AssignErrorJoined(error, "Training module ", name, " could not ", what,
                                   " its menu.");
    }
    return succeeded;
}

// A second call replaces the earlier ports as a whole. Handles, history and input marks are not
// touched here.
void TrainingMenuHub::Prepare(TrainingMenuHubPorts ports) {
    ports_.emplace(std::move(ports));
}

bool TrainingMenuHub::RegisterChatCommand(commands::CommandService& commands,
                                          hooks::HookGroup& group) {
    if (!ports_) {
        return false;
    }
    std::string error;
    // The handler captures `this`, so the hub has to outlive the registration. An id of 0 means
    // the handler was not registered.
    const std::uint64_t chat = commands.RegisterChatHandler(
        group, [this](const commands::ChatMessage& message) { return HandleChat(message); }, error);
    if (chat == 0) {
        ports_->print("[VORELIX] training menu hub registration failed: %s\n",
                      runtime::ConsoleSafeText(OrText(error, "unknown")).c_str());
        return false;
    }
    ports_->print("[VORELIX] training menu hub registered: command=.menu\n");
    return true;
}

bool TrainingMenuHub::RegisterPlayerEvents(events::GameEventService& game_events,
                                           hooks::HookGroup& group) {
    if (!ports_) {
        return false;
    }
    // Each result goes into its own variable before they are combined, so one failed subscription
    // does not keep the others from being tried. After a false return some of the three may
    // therefore be in place, and the line printed below tells which.
    const bool spawn = game_events.SubscribePlayerSpawn(group, &OnTrainingPlayerSpawn, this) != 0;
    const bool team = game_events.SubscribePlayerTeam(group, &OnTrainingPlayerTeam, this) != 0;
    const bool death = game_events.SubscribePlayerDeath(group, &OnTrainingPlayerDeath, this) != 0;
    if (spawn && team && death) {
        ports_->print(
            "[VORELIX] training menu lifecycle events registered: "
            "player_spawn/player_team/player_death\n");
        return true;
    }
    ports_->print(
        "[VORELIX] training menu lifecycle event registration incomplete: spawn=%s team=%s "
        "death=%s\n",
        spawn ? "yes" : "no", team ? "yes" : "no", death ? "yes" : "no");
    return false;
}

// The path shared by the three player events: event slot to identity, then a delayed input
// refresh, then the listener. It is noexcept, so an exception that got past the catch would end
// the process.
template <class Notify>
void TrainingMenuHub::OnPlayerEvent(void* context, std::int32_t event_slot, std::string_view reason,
                                    std::uint32_t delay_ms, Notify notify) noexcept {
    TrainingMenuHub* hub = HubOf(context);
    if (hub == nullptr || !hub->ports_) {
        return;
    }
    try {
        const std::optional<players::PlayerIdentity> player =
            hub->ports_->players.resolveEvent(event_slot);
        if (!player) {
            return;
        }
        // The refresh is scheduled before the listener is told, so a listener that throws does not
        // cost the player the refresh.
        hub->ScheduleInputRefresh(reason, delay_ms);
        notify(hub->ports_->playerEvents, *player);
    } catch (...) {
        // Out of memory: the game's event goes on.
    }
}

void TrainingMenuHub::OnTrainingPlayerSpawn(const events::PlayerSpawnEvent& event,
                                            void* context) noexcept {
    OnPlayerEvent(context, event.playerSlot, "player-spawn", kSpawnRefreshDelayMs,
                  [](const HubPlayerEvents& part, const players::PlayerIdentity& player) {
                      // The listener is optional; without one the event still schedules its
                      // refresh.
                      if (part.spawned) {
                          part.spawned(player);
                      }
                  });
}

void TrainingMenuHub::OnTrainingPlayerTeam(const events::PlayerTeamEvent& event,
                                           void* context) noexcept {
    // Capturing the event by reference works because OnPlayerEvent calls the lambda before it
    // returns and does not keep it.
    OnPlayerEvent(context, event.playerSlot, "player-team", kTeamRefreshDelayMs,
                  [&event](const HubPlayerEvents& part, const players::PlayerIdentity& player) {
                      if (part.teamChanged) {
                          // The module sees the four fields it always saw.
                          events::PlayerTeamEvent team;
                          // The slot is taken from the resolved identity, not from the raw event;
                          // the other fields are copied from the event as they came.
                          team.playerSlot = player.slot;
                          team.team = event.team;
                          team.oldTeam = event.oldTeam;
                          team.isBot = event.isBot;
                          part.teamChanged(team);
                      }
                  });
}

void TrainingMenuHub::OnTrainingPlayerDeath(const events::PlayerDeathEvent& event,
                                            void* context) noexcept {
    OnPlayerEvent(context, event.playerSlot, "player-death", kDeathRefreshDelayMs,
                  [](const HubPlayerEvents& part, const players::PlayerIdentity& player) {
                      if (part.died) {
                          part.died(player);
                      }
                  });
}

// Once the text matches, the line is consumed whatever the outcome, a refused speaker or a failed
// toggle included. Only other text, or a hub that is not prepared, passes.
commands::ChatDecision TrainingMenuHub::HandleChat(const commands::ChatMessage& message) {
    if (!ports_ || !IsTrainingMenuCommand(message.text)) {
        return commands::ChatDecision::Pass;
    }
    const std::int32_t slot = message.speaker.slot;
    if (!ports_->players.isChatPlayer(message.speaker)) {
        SendText(slot, ui::HudService::kChatChannel,
                 ports_->localizer.Translate(Locale(), "training.menu.playerOnly"));
        return commands::ChatDecision::Consume;
    }
    std::string error;
    // The player gets the sentence as it is, while the console gets it through ConsoleSafeText.
    if (!Toggle(slot, "chat-command", error) && !error.empty()) {
        SendText(slot, ui::HudService::kChatChannel, error);
        ports_->print("[VORELIX] training menu command failed slot=%d error=%s\n", slot,
                      runtime::ConsoleSafeText(error).c_str());
    }
    return commands::ChatDecision::Consume;
}

// The order decides what a press means: an open menu closes, otherwise an active module toggles
// its own, and only without a module does the hub open its root page. `source` is used only in the
// console line about a failed input binding.
bool TrainingMenuHub::Toggle(std::int32_t slot, std::string_view source, std::string& error) {
    error.clear();
    if (!players::IsPlayerSlot(slot)) {
        error = "Training menu toggle requires a valid player slot.";
        return false;
    }
    if (!ports_) {
        runtime::AssignErrorView(error, kHubNotPreparedText);
        return false;
    }
    // Any open menu, a module's included: the key closes it.
    if (ports_->menus.IsOpen(slot)) {
        Close(slot);
        return true;
    }
    if (training::TrainingModule* module = ports_->activeModule()) {
        return ModuleMenuResult(module->ToggleMenu(slot, error), *module, "open or close", error);
    }
    // The look-up's own sentence is kept if there is one. The general text covers the rest, such
    // as a player who was found but is not human.
    const std::optional<players::PlayerRef> player = ports_->players.find(slot, error);
    if (!player || !IsMenuPlayer(*player)) {
        if (error.empty()) {
            error = "Training menu toggle requires a real player.";
        }
        return false;
    }
    // The input drain drops the keys of a slot whose equipment panel is open, so a panel left up
    // would leave the new menu without keys.
    ports_->equipmentPanel.Close("training-menu", slot);
    // A stale binding must not keep the menu from opening: the keys come back with the next
    // refresh.
    std::string bind_error;
    if (!BindInput(*player, bind_error)) {
        ports_->print(
            "[VORELIX] training menu opened without fresh input bind: slot=%d source=%.*s "
            "error=%s\n",
            slot, static_cast<int>(source.size()), source.data(),
            runtime::ConsoleSafeText(OrText(bind_error, "unknown")).c_str());
    }
    // A menu opened afresh starts without history. Otherwise the first back key could return to a
    // page from an earlier session instead of closing the menu.
    backStack_.Clear(slot);
    return OpenRootMenu(*player, error, ui::MenuOpenOptions{});
}

bool TrainingMenuHub::OpenRootMenu(const players::PlayerRef& player, std::string& error,
                                   ui::MenuOpenOptions options) {
    error.clear();
    if (!players::IsPlayerSlot(player.slot)) {
        error = "Training menu requires a valid player slot.";
        return false;
    }
    if (!ports_) {
        runtime::AssignErrorView(error, kHubNotPreparedText);
        return false;
    }
    const training::TrainingCoordinatorStatus& status = ports_->coordinatorStatus();
    ui::MenuPage page;
    // No active map is demanded here, unlike for the switch menu: the registry gets the map name
    // as it is, even if empty, and its refusal is returned with its sentence.
    if (!ports_->menuRegistry.BuildRootMenu(status.currentModule, status.activeMap, Locale(),
                                            ports_->localizer, page, error)) {
        return false;
    }
    return OpenPage(player, std::move(page), &TrainingMenuHub::HandleRootSelection,
                    std::move(options), error);
}

bool TrainingMenuHub::OpenModuleSwitchMenu(const players::PlayerRef& player, std::string& error,
                                           ui::MenuOpenOptions options) {
    error.clear();
    if (!players::IsPlayerSlot(player.slot)) {
        error = "Training module switch menu requires a valid player slot.";
        return false;
    }
    if (!ports_) {
        runtime::AssignErrorView(error, kHubNotPreparedText);
        return false;
    }
    const training::TrainingCoordinatorStatus& status = ports_->coordinatorStatus();
    // A switch starts the chosen module on the active map, so without a map there would be nothing
    // to build the start request from.
    if (status.activeMap.empty()) {
        error = "Training module switch requires an active map.";
        return false;
    }
    ui::MenuPage page;
    if (!ports_->menuRegistry.BuildModuleSwitchMenu(status.currentModule, Locale(),
                                                    ports_->localizer, page, error)) {
        return false;
    }
    return OpenPage(player, std::move(page), &TrainingMenuHub::HandleModuleSwitchSelection,
                    std::move(options), error);
}

// Both callers have checked the slot and the ports, which this method relies on: a slot of -1
// would turn into a huge index.
bool TrainingMenuHub::OpenPage(const players::PlayerRef& player, ui::MenuPage page,
                               SelectionHandler handler, ui::MenuOpenOptions options,
                               std::string& error) {
    const auto index = static_cast<std::size_t>(player.slot);
    // The old handle is let go before the new page opens and the new one is stored only on
    // success, so after a failure the slot's handle stays empty.
    handles_[index].Reset();
    std::optional<ui::MenuSessionHandle> handle = ports_->menus.Open(
        player.slot, std::move(page),
        [this, player, handler](const ui::MenuSelection& selection) {
            // The player reference and the handler are captured by value, since the selection
            // comes long after this call has returned. A handler's true keeps the menu open and
            // its false closes it, so a handler that has just put another page on the slot has to
            // return true.
            return (this->*handler)(selection, player) ? ui::MenuSelectionAction::KeepOpen
                                                       : ui::MenuSelectionAction::Close;
        },
        std::move(options), error);
    if (!handle) {
        return false;
    }
    handles_[index] = std::move(*handle);
    return true;
}

// One step back, or out. After "modules" was chosen on the root page, the first back pops that
// entry and reopens the root page with options made from it; the next finds the history empty and
// closes the menu.
bool TrainingMenuHub::Back(std::int32_t slot, std::string& error) {
    error.clear();
    if (!players::IsPlayerSlot(slot)) {
        error = "Training menu back requires a valid player slot.";
        return false;
    }
    if (!ports_) {
        runtime::AssignErrorView(error, kHubNotPreparedText);
        return false;
    }
    const std::optional<players::PlayerRef> player = ports_->players.lookup(slot, error);
    if (!player || !IsMenuPlayer(*player)) {
        if (error.empty()) {
            error = "Training menu back requires a real player.";
        }
        return false;
    }
    ui::MenuBackStackEntry entry;
    if (backStack_.Pop(slot, entry)) {
        return OpenRootMenu(*player, error, ui::MenuBackStack::ToOpenOptions(entry));
    }
    Close(slot);
    return true;
}

// Closes whatever menu is open on the slot, a module's included, so a caller that must spare a
// module's menu has to test first, as ResetMenus does.
void TrainingMenuHub::Close(std::int32_t slot) noexcept {
    if (!players::IsPlayerSlot(slot)) {
        return;
    }
    if (ports_ && ports_->menus.IsOpen(slot)) {
        // Off the game thread the service counts the refusal; its sentence goes nowhere.
        std::string ignored;
        ports_->menus.Close(slot, ignored);
    }
    // Handle and history go even when no menu was open or the service refused to close it, so the
    // slot keeps no trace of an earlier page.
    handles_[static_cast<std::size_t>(slot)].Reset();
    backStack_.Clear(slot);
}

void TrainingMenuHub::ResetMenus() noexcept {
    if (ports_) {
        ports_->equipmentPanel.Close("training-menu-reset", -1);
    }
    for (std::int32_t slot = 0; slot < players::kPlayerSlotCount; ++slot) {
        // A live handle marks the menu as the hub's. Without one, or when nothing is open on the
        // slot, only the handle is reset.
        ui::MenuSessionHandle& handle = handles_[static_cast<std::size_t>(slot)];
        // Only the hub's own menu is closed: a module's menu on the slot stays.
        if (handle.IsAlive() && ports_ && ports_->menus.IsOpen(slot)) {
            Close(slot);
        } else {
            handle.Reset();
        }
        // The hub's own bindings go; a module binds its players again when it needs them.
        std::uint64_t& mark = inputMarks_[static_cast<std::size_t>(slot)];
        // Only slots the hub marked are unbound, so a binding without a mark is left alone. The
        // mark falls back to 0 even without ports, so that it does not outlast the reset.
        if (mark != 0) {
            if (ports_) {
                ports_->menuInput.UnbindSlot(slot);
            }
            mark = 0;
        }
        backStack_.Clear(slot);
    }
    if (ports_) {
        ports_->notices.ClearBuyHintCooldowns();
    }
}

bool TrainingMenuHub::HandleRootSelection(const ui::MenuSelection& selection,
                                          const players::PlayerRef& owner) {
    // The owner is the player the page was opened for. If that reference no longer passes as a
    // human player, or the selection comes from another slot, nothing is done and the false closes
    // the menu.
    if (!ports_ || !IsMenuPlayer(owner) || selection.slot != owner.slot) {
        return false;
    }
    const std::int32_t slot = owner.slot;
    switch (ChooseTrainingRootAction(selection.itemId)) {
        case TrainingRootChoice::kOpenModules: {
            // Pushed before the next page opens, so that Back can return to the row that led
            // there.
            backStack_.Push(slot, kRootPage, selection.index, selection.itemId);
            std::string error;
            if (!OpenModuleSwitchMenu(owner, error, ui::MenuOpenOptions{}) && !error.empty()) {
                backStack_.Clear(slot);
                SendText(slot, ui::HudService::kChatChannel, error);
            }
            return true;
        }
        case TrainingRootChoice::kStop: {
            // Any menu player may open the page, but stopping needs the right to change the
            // training. CheckOwner has already told the player why when it refuses.
            if (!CheckOwner(owner)) {
                return false;
            }
            ports_->endScenePreview();
            // Read before training stops, so the reply uses the language that was set when the row
            // was chosen, whatever the stop does to the status.
            const std::string locale = Locale();
            Close(slot);
            std::string error;
            const bool stopped = ports_->stopTraining(error);
            // Runs whether or not the stop succeeded, so the hub's menus and input marks are
            // cleared on every slot either way.
            ResetMenus();
            if (stopped) {
                ports_->notices.ClearPendingNoMapDataNotice();
                SendText(slot, ui::HudService::kChatChannel,
                         ports_->localizer.Translate(locale, "training.menu.stopRequested"));
            } else {
                SendText(slot, ui::HudService::kChatChannel,
                         error.empty() ? std::string("Training stop failed.") : error);
                ports_->print("[VORELIX] training menu stop failed slot=%d error=%s\n", slot,
                              runtime::ConsoleSafeText(OrText(error, "none")).c_str());
            }
            // The menu was already closed above, so there is no page left to keep.
            return false;
        }
        case TrainingRootChoice::kKeepOpen:
            break;
    }
    return true;
}

bool TrainingMenuHub::HandleModuleSwitchSelection(const ui::MenuSelection& selection,
                                                  const players::PlayerRef& owner) {
    if (!ports_ || !IsMenuPlayer(owner) || selection.slot != owner.slot) {
        return false;
    }
    const std::int32_t slot = owner.slot;
    switch (ChooseTrainingSwitchAction(selection.itemId)) {
        case TrainingSwitchChoice::kBack: {
            std::string error;
            // A successful Back has either put the root page in place or closed the menu itself.
            // The true below keeps the root page from being closed right after it opened.
            if (!Back(slot, error) && !error.empty()) {
                SendText(slot, ui::HudService::kChatChannel, error);
            }
            return true;
        }
        case TrainingSwitchChoice::kSwitchModule:
            break;
        case TrainingSwitchChoice::kKeepOpen:
            return true;
    }
    // Asked only for a real switch, so a player who may not change the training can still browse
    // the list and go back.
    if (!CheckOwner(owner)) {
        return false;
    }
    // A copy, because the failure line below must name the module that was current before the
    // start attempt, even if that attempt changes the status.
    const training::TrainingCoordinatorStatus before = ports_->coordinatorStatus();
    const std::string locale = before.locale.empty() ? std::string("en") : before.locale;
    std::string error;
    const std::optional<training::StartTrainingPayload> request =
        ports_->menuRegistry.HandleModuleSwitchSelection(selection.itemId, before.activeMap, locale,
                                                         error);
    if (!request) {
        SendText(slot, ui::HudService::kChatChannel, error);
        return false;
    }
    const std::string name =
        ports_->menuRegistry.DisplayName(request->module, locale, &ports_->localizer);
    // These are views into `name` and the request's map, so both must stay alive and unchanged
    // until the two Format calls are done.
    const std::string_view args[] = {name, request->map};
    SendText(slot, ui::HudService::kChatChannel,
             ports_->localizer.Format(locale, "training.menu.switch.requested", args));
    SendText(slot, ui::HudService::kCentreChannel,
             ports_->localizer.Format(locale, "training.menu.switch.center", args));
    // The menu and its history go before the start is tried, so a failed switch leaves the player
    // without a menu and with the messages only.
    Close(slot);

    const bool started = ports_->startTraining(*request, error);
    // The keys are bound again only after a successful start; a failed one leaves the bindings as
    // they are.
    if (started) {
        RefreshInput("menu-switch");
    }
    // Read again because the start attempt may have changed the status. The notices get this later
    // state for success and failure alike, and its error code decides below whether the error also
    // goes to chat.
    const training::TrainingCoordinatorStatus after = ports_->coordinatorStatus();
    ports_->notices.HandleTrainingStartOutcome(*request, started, after, owner);
    if (!started) {
        ports_->print(
            "[VORELIX] training menu switch failed slot=%d from=%s to=%s map=%s error=%s\n", slot,
            OrText(before.currentModule, "none"), OrText(request->module, "none"),
            OrText(request->map, "none"), runtime::ConsoleSafeText(OrText(error, "none")).c_str());
        // The missing map data has its own notice.
        if (!error.empty() && after.lastErrorCode != kNoMapDataCode) {
            SendText(slot, ui::HudService::kChatChannel, error);
        }
    }
    // The menu was closed before the start, so this holds for both outcomes.
    return false;
}

bool TrainingMenuHub::PrepareEquipmentPanel(std::string_view module,
                                            const players::PlayerRef& player, std::string& error) {
    // A hub without ports and a hub without a module set end in the same refusal.
    training::TrainingModuleSet* set = ports_ ? ports_->moduleSet() : nullptr;
    if (set == nullptr) {
        error = kEquipmentUnavailable;
        return false;
    }
    // The module is asked before the menu is closed, so a refusal leaves the player's menu on the
    // screen.
    if (!set->PrepareEquipmentPanel(module, player, error)) {
        return false;
    }
    // The panel takes the centre of the screen: the hub's menu makes way.
    Close(player.slot);
    return true;
}

bool TrainingMenuHub::ApplyEquipmentSelection(std::string_view module,
                                              const players::PlayerRef& player,
                                              std::uint8_t slot_kind, std::string_view weapon_class,
                                              std::string& error) {
    training::TrainingModuleSet* set = ports_ ? ports_->moduleSet() : nullptr;
    if (set == nullptr) {
        error = kEquipmentUnavailable;
        return false;
    }
    // Success and error text are the module set's own; the hub adds only the refusal for a missing
    // set and does not touch the menu.
    return set->SelectEquipment(module, player, slot_kind, weapon_class, error);
}

// The ports must be set, which the callers check first. The result is a copy, so it stays usable
// after the coordinator's status changes; an empty locale becomes "en".
std::string TrainingMenuHub::Locale() const {
    const std::string& locale = ports_->coordinatorStatus().locale;
    return locale.empty() ? std::string("en") : locale;
}

// Empty text is dropped here, so callers may pass an error string without testing it. The slot
// test also protects the cast to unsigned, which would turn -1 into 4294967295.
void TrainingMenuHub::SendText(std::int32_t slot, std::uint32_t channel,
                               std::string_view text) noexcept {
    if (!ports_ || !players::IsPlayerSlot(slot) || text.empty()) {
        return;
    }
    // A refused text (no HUD yet, too long) is dropped: the player's action has been taken.
    try {
        ports_->printHud(static_cast<std::uint32_t>(slot), channel, text);
    } catch (...) {
        // Out of memory: dropped as a refused text is.
    }
}

// Reads the ports without a test, so callers must have checked them. A test that throws counts as
// a no, which refuses the action instead of letting the exception out of a noexcept method.
bool TrainingMenuHub::IsMenuPlayer(const players::PlayerRef& player) noexcept {
    try {
        return ports_->players.isMenuPlayer(player);
    } catch (...) {
        return false;
    }
}

// Decides whether the player may stop or switch the training, and sends the refusal itself, so
// callers only have to return. The ports must be set.
bool TrainingMenuHub::CheckOwner(const players::PlayerRef& player) noexcept {
    training::TrainingModule* module = ports_->activeModule();
    players::PlayerIdentity training_player;
    if (module != nullptr) {
        try {
            training_player = module->GetTrainingPlayerStatus().player;
        } catch (...) {
            // A module that cannot say whom it trains binds nobody.
        }
    }
    // Without an active module, or when its status call threw, the identity passed here is still
    // the default one; the first argument tells the two cases apart.
    if (MayChangeTraining(module != nullptr, training_player, player)) {
        return true;
    }
    SendText(player.slot, ui::HudService::kChatChannel, kOnlyTrainingPlayerText);
    return false;
}

}  // namespace vorelix::plugin::menu
