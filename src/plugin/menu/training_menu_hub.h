#pragma once
// TrainingMenuHub: the training menu hub. The ".menu" chat command and the scoreboard key's
// centre menu, with its root page (the active training, "page:modules", "stop") and its module
// switch page, its back stack, the resets, the player events after which menu input is bound
// again, and the hooks the equipment panel calls with the active module's key. It owns the
// hub's state (per slot its open menu, the root pages the player came through, the map
// generation it bound the slot's keys at and the scoreboard key's debounce deadline), binds its
// players in the menu input table and drains the table's keys on the game frame, and reaches the
// rest of the plug-in only through what Prepare gives it.
//
// While a session runs whose module reports a training player, only that player may stop it or
// switch module from here; anyone else is told so. Texts go to one slot (chat or centre); a
// refused text is dropped. Game thread only; nothing here throws. Unprepared, every call does
// nothing (the resets clear the hub's own state); one with an error text fails with "Training
// menu hub is not prepared.".

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/chat_message.h"
#include "events/game_event_readers.h"
#include "players/player_identity.h"
#include "plugin/console/console_printf.h"
#include "plugin/map/map_lifecycle_record.h"
#include "plugin/menu/menu_input_binding.h"
#include "plugin/menu/menu_input_drain.h"
#include "ui/menu_back_stack.h"
#include "ui/menu_open_options.h"
#include "ui/menu_page.h"
#include "ui/menu_session_handle.h"

namespace vorelix::commands {
class CommandService;
}  // namespace vorelix::commands

namespace vorelix::events {
class GameEventService;
}  // namespace vorelix::events

namespace vorelix::hooks {
class HookGroup;
}  // namespace vorelix::hooks

namespace vorelix::i18n {
class Localizer;
}  // namespace vorelix::i18n

namespace vorelix::runtime {
class MainScheduler;
}  // namespace vorelix::runtime

namespace vorelix::training {
class StartTrainingPayload;
class TrainingEquipmentHud;
class TrainingMenuRegistry;
class TrainingModule;
class TrainingModuleSet;
struct TrainingCoordinatorStatus;
}  // namespace vorelix::training

namespace vorelix::ui {
class MenuInputRouter;
class MenuService;
struct MenuSelection;
}  // namespace vorelix::ui

namespace vorelix::plugin::notices {
class TrainingNotices;
}  // namespace vorelix::plugin::notices

namespace vorelix::plugin::menu {

// The players as the hub sees them, each asked afresh; each may throw std::bad_alloc, none
// other.
struct HubPlayers {
    // The chat speaker resolves to a valid player who is not a bot.
    std::function<bool(const players::PlayerIdentity& speaker)> isChatPlayer;
    // A complete reference whose current identity is complete, valid and human.
    std::function<bool(const players::PlayerRef& player)> isMenuPlayer;
    // The slot's player, for the scoreboard key and the chat command.
    std::function<std::optional<players::PlayerRef>(std::int32_t slot, std::string& error)> find;
    // The slot's player through a ready player service, for the back key.
    std::function<std::optional<players::PlayerRef>(std::int32_t slot, std::string& error)> lookup;
    // A game event's player: its current identity, none when the slot does not resolve or its
    // session is not current.
    std::function<std::optional<players::PlayerIdentity>(std::int32_t slot)> resolveEvent;
    // Every registered player; false with a sentence (or none) when they could not be listed.
    std::function<bool(std::vector<players::PlayerRef>& listed, std::string& error)> list;
    // The validity test succeeded and found the player valid.
    std::function<bool(const players::PlayerRef& player)> isValid;
    std::function<bool(const players::PlayerRef& player)> isBot;
    // The pawn's movement-services object, or false with the look-up's sentence (or none).
    std::function<bool(const players::PlayerRef& player, void*& services, std::string& error)>
        movementServices;
};

// What the plug-in does after the hub's part of a player event (the event's player is current).
struct HubPlayerEvents {
    std::function<void(const players::PlayerIdentity& player)> spawned;
    // `event` carries the player's slot, team, old team and bot flag.
    std::function<void(const events::PlayerTeamEvent& event)> teamChanged;
    std::function<void(const players::PlayerIdentity& player)> died;
};

// What the hub acts through, given once at Prepare; the referenced objects outlive it.
struct TrainingMenuHubPorts {
    ui::MenuService& menus;
    ui::MenuInputRouter& menuInput;
    runtime::MainScheduler& scheduler;
    const MapLifecycleRecord& map;
    i18n::Localizer& localizer;
    // The modules the menus offer.
    const training::TrainingMenuRegistry& menuRegistry;
    training::TrainingEquipmentHud& equipmentPanel;
    notices::TrainingNotices& notices;
    HubPlayers players;
    HubPlayerEvents playerEvents;
    // One text to one slot's channel (ui::HudService's chat or centre); false when refused.
    std::function<bool(std::uint32_t slot, std::uint32_t channel, std::string_view text)> printHud;
    // The coordinator's status now.
    std::function<const training::TrainingCoordinatorStatus&()> coordinatorStatus;
    // The module that receives the core's calls (the coordinator's active one), else null.
    std::function<training::TrainingModule*()> activeModule;
    // The module set, for the equipment panel's hooks; null when there is none.
    std::function<training::TrainingModuleSet*()> moduleSet;
    // Before a stop: the scene editor's preview ended.
    std::function<void()> endScenePreview;
    // The coordinator's stop and start as the desktop asks them (a start ends the scene
    // editor's preview as a start does); false with the sentence (or none).
    std::function<bool(std::string& error)> stopTraining;
    std::function<bool(const training::StartTrainingPayload& request, std::string& error)>
        startTraining;
    ConsolePrintf print = nullptr;
};

class TrainingMenuHub {
  public:
    TrainingMenuHub() = default;
    TrainingMenuHub(const TrainingMenuHub&) = delete;
    TrainingMenuHub& operator=(const TrainingMenuHub&) = delete;

    void Prepare(TrainingMenuHubPorts ports);

    // Load's registrations: the ".menu" chat handler (false is fatal for the hub) and the three
    // player events with the hub as their context (false: the menu input is refreshed only on
    // the other occasions). Each prints its line.
    bool RegisterChatCommand(commands::CommandService& commands, hooks::HookGroup& group);
    bool RegisterPlayerEvents(events::GameEventService& game_events, hooks::HookGroup& group);
    commands::ChatDecision HandleChat(const commands::ChatMessage& message);
    // The player events (context: the hub): for the event's current player, the menu input
    // refreshed a short delay later, then the plug-in's own part. Nothing for a null context.
    static void OnTrainingPlayerSpawn(const events::PlayerSpawnEvent& event,
                                      void* context) noexcept;
    static void OnTrainingPlayerTeam(const events::PlayerTeamEvent& event, void* context) noexcept;
    static void OnTrainingPlayerDeath(const events::PlayerDeathEvent& event,
                                      void* context) noexcept;

    // `source` is "chat-command" or "Tab". Closes any open menu of the slot, else hands the key
    // to the active module's menu, else opens the root page for a human. Every failure leaves a
    // sentence in `error`, a module's refusal without one too (ModuleMenuResult).
    bool Toggle(std::int32_t slot, std::string_view source, std::string& error);
    bool OpenRootMenu(const players::PlayerRef& player, std::string& error,
                      ui::MenuOpenOptions options);
    bool OpenModuleSwitchMenu(const players::PlayerRef& player, std::string& error,
                              ui::MenuOpenOptions options);
    // The root page again, where the player left it; with nothing to go back to, the menu closes.
    bool Back(std::int32_t slot, std::string& error);
    // The slot's open menu closed, its hub handle and back stack cleared; nothing for a slot
    // outside 0..63.
    void Close(std::int32_t slot) noexcept;
    // Every slot's hub menu (a module's menu stays), hub binding and back stack; the buy-hint
    // cooldowns too.
    void ResetMenus() noexcept;
    // The pages' selection handlers, for the player the page was opened for (`owner`); true
    // keeps the menu open.
    bool HandleRootSelection(const ui::MenuSelection& selection, const players::PlayerRef& owner);
    bool HandleModuleSwitchSelection(const ui::MenuSelection& selection,
                                     const players::PlayerRef& owner);

    // The equipment panel's open and equip hooks, dispatched through the module set; opening
    // closes the hub's menu of the player.
    bool PrepareEquipmentPanel(std::string_view module, const players::PlayerRef& player,
                               std::string& error);
    bool ApplyEquipmentSelection(std::string_view module, const players::PlayerRef& player,
                                 std::uint8_t slot_kind, std::string_view weapon_class,
                                 std::string& error);

    // A text to the slot's chat or centre channel; nothing for a slot outside 0..63 or an empty
    // text.
    void SendText(std::int32_t slot, std::uint32_t channel, std::string_view text) noexcept;

    // Menu keys (plugin/menu/menu_input_*). Binds one current human player's keys for the map
    // and marks the slot as the hub's; false with the sentence otherwise.
    bool BindInput(const players::PlayerRef& player, std::string& error);
    // Binds every valid human player's keys while a map is active; `reason` reaches only the
    // console line.
    void RefreshInput(std::string_view reason);
    // The same refresh `delay_ms` later on the wall-clock scheduler, while the same map still
    // runs; nothing without an active map.
    void ScheduleInputRefresh(std::string_view reason, std::uint32_t delay_ms) noexcept;
    // The keys pressed since the last drain act on the menus, at `now_ns` on the steady clock.
    void DrainInput(std::uint64_t now_ns);
    // Every binding, hub mark, hub handle and debounce deadline forgotten (level start and end,
    // framework reset).
    void ResetInput() noexcept;
    // A client left `slot` (0..63): its binding, hub mark and debounce deadline go.
    void ForgetInputSlot(std::int32_t slot) noexcept;

  private:
    // The player events' shared steps: the event's current player resolved, the input refresh
    // `delay_ms` later, then `notify` with the plug-in's part and the player.
    template <class Notify>
    static void OnPlayerEvent(void* context, std::int32_t event_slot, std::string_view reason,
                              std::uint32_t delay_ms, Notify notify) noexcept;
    using SelectionHandler = bool (TrainingMenuHub::*)(const ui::MenuSelection&,
                                                       const players::PlayerRef&);
    class DrainActions;

    // A call into the active module's menu (ToggleMenu, MenuBack) as it answered; a refusal
    // without a sentence gets one naming the module and `what` it could not do ("Training
    // module PreAim could not open or close its menu.").
    static bool ModuleMenuResult(bool succeeded, const training::TrainingModule& module,
                                 std::string_view what, std::string& error) noexcept;

    // Opens `page` for the player with `handler` as its selection handler and keeps the lease as
    // the slot's hub handle (the slot's earlier handle reset first).
    bool OpenPage(const players::PlayerRef& player, ui::MenuPage page, SelectionHandler handler,
                  ui::MenuOpenOptions options, std::string& error);
    // The locale rule: the coordinator's, else "en".
    std::string Locale() const;
    // The player-ownership rule; false: the player was told.
    bool CheckOwner(const players::PlayerRef& player) noexcept;
    bool IsMenuPlayer(const players::PlayerRef& player) noexcept;

    std::optional<TrainingMenuHubPorts> ports_;
    // Per slot the hub's open menu (root or switch page).
    std::array<ui::MenuSessionHandle, players::kPlayerSlotCount> handles_{};
    // The root pages each player came through.
    ui::MenuBackStack backStack_;
    // Per slot the map generation the hub bound the slot's input at (0 = not the hub's), and
    // the time before which a further scoreboard key is dropped (0 = none).
    MenuInputMarks inputMarks_{};
    MenuKeyDeadlines keyDebounceUntil_{};
};

}  // namespace vorelix::plugin::menu
