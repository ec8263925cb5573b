// The hub's menu keys: which players' movement keys drive the training menus, their refresh
// after player events, and the game frame's drain that makes the keys act (the decisions are in
// plugin/menu/menu_input_*).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/menu/menu_input_refresh.h"
#include "plugin/menu/training_menu_hub.h"
#include "runtime/main_scheduler.h"
#include "training/services/training_equipment_hud.h"
#include "training/session/training_module.h"
#include "ui/menu_input_router.h"
#include "ui/menu_service.h"

namespace vorelix::plugin::menu {
namespace {

// The players as the refresh asks them.
class RefreshPlayers final : public MenuInputPlayers {
  public:
    // Both references are only borrowed. RefreshInput builds this adapter on its stack for one
    // pass, so it must not be stored beyond that call.
    RefreshPlayers(const HubPlayers& players, TrainingMenuHub& hub) noexcept
        : players_(players), hub_(hub) {}
    bool ListPlayers(std::vector<players::PlayerRef>& listed, std::string& error) override {
        return players_.list(listed, error);
    }
    bool IsValid(const players::PlayerRef& player) override { return players_.isValid(player); }
    bool IsBot(const players::PlayerRef& player) override { return players_.isBot(player); }
    // Binding goes back through the hub, so the refresh and a direct BindInput call share one path
    // and leave the same mark for the slot.
    bool Bind(const players::PlayerRef& player, std::string& error) override {
        return hub_.BindInput(player, error);
    }

  private:
    const HubPlayers& players_;
    TrainingMenuHub& hub_;
};

}  // namespace

// The drain's view of the module, the menus, the hub and the equipment panel, as noted at the
// start of the drain.
class TrainingMenuHub::DrainActions final : public MenuInputActions {
  public:
    // Dereferences the hub's ports, so the hub must be prepared first; DrainInput checks that
    // before it builds this object. The module may be null and stays the same for the whole drain,
    // even if a key handled in it changes the active module.
    DrainActions(TrainingMenuHub& hub, training::TrainingModule* module) noexcept
        : hub_(hub), ports_(*hub.ports_), module_(module) {}
    // With no active module this answers false for every slot. ToggleModuleMenu and ModuleMenuBack
    // dereference the module untested, so they may be called only for a slot claimed here.
    bool ModuleClaims(std::int32_t slot) override {
        return module_ != nullptr && module_->HandlesMenuInput(slot);
    }
    bool MenuOpen(std::int32_t slot) override { return ports_.menus.IsOpen(slot); }
    // The panel has one owner: while slot 3 has it open, slot 5 still gets false.
    bool EquipmentPanelOpen(std::int32_t slot) override {
        return ports_.equipmentPanel.IsOpen() && ports_.equipmentPanel.OwnerSlot() == slot;
    }
    bool ToggleModuleMenu(std::int32_t slot, std::string& error) override {
        return ModuleMenuResult(module_->ToggleMenu(slot, error), *module_, "open or close", error);
    }
    bool ToggleHubMenu(std::int32_t slot, std::string& error) override {
        return hub_.Toggle(slot, "Tab", error);
    }
    bool ModuleMenuBack(std::int32_t slot, std::string& error) override {
        return ModuleMenuResult(module_->MenuBack(slot, error), *module_, "go back in", error);
    }
    bool HubMenuBack(std::int32_t slot, std::string& error) override {
        return hub_.Back(slot, error);
    }
    bool CloseMenu(std::int32_t slot, std::string& error) override {
        return ports_.menus.Close(slot, error);
    }
    bool Navigate(std::int32_t slot, std::int32_t direction, std::string& error) override {
        return ports_.menus.Navigate(slot, direction, error);
    }
    bool Select(std::int32_t slot, std::string& error) override {
        return ports_.menus.Select(slot, error);
    }

  private:
    TrainingMenuHub& hub_;
    TrainingMenuHubPorts& ports_;
    training::TrainingModule* module_;
};

bool TrainingMenuHub::BindInput(const players::PlayerRef& player, std::string& error) {
    if (!ports_) {
        error = kMenuInputBindingFailedText;
        return false;
    }
    // The request is a snapshot of the player and map at this moment. The generation matters
    // because a slot's mark records the one it was bound at, with 0 meaning that the slot is not
    // the hub's.
    HubBindingRequest request;
    request.slot = player.slot;
    request.mapActive = ports_->map.active;
    request.mapGeneration = ports_->map.generation;
    request.bot = ports_->players.isBot(player);
    // Captures the player by reference, so the callable is good only while this call runs.
    request.lookupServices = [this, &player](void*& services, std::string& lookup_error) {
        return ports_->players.movementServices(player, services, lookup_error);
    };
    return BindHubMenuInput(ports_->menuInput, inputMarks_, request, error);
}

void TrainingMenuHub::RefreshInput(std::string_view reason) {
    if (!ports_) {
        return;
    }
    RefreshPlayers players(ports_->players, *this);
    RefreshMenuInputBindings(reason, ports_->map.active, ports_->map.generation, players,
                             ports_->print);
}

void TrainingMenuHub::ScheduleInputRefresh(std::string_view reason,
                                           std::uint32_t delay_ms) noexcept {
    // Without an active map there is no generation worth waiting for, so nothing is queued.
    if (!ports_ || !ports_->map.active) {
        return;
    }
    // Copied now, because the callback must compare the map it was scheduled on with the one
    // running when it fires.
    const std::uint64_t generation = ports_->map.generation;
    try {
        // Ownerless: a level change leaves it to find another generation.
        ports_->scheduler.ScheduleAfter(static_cast<std::int64_t>(delay_ms) * 1'000'000,
                                        [this, generation, reason = std::string(reason)] {
                                            if (ports_->map.IsCurrent(generation)) {
                                                RefreshInput(reason);
                                            }
                                        });
    } catch (...) {
        // Out of memory: the next player event or start refreshes the bindings.
    }
}

void TrainingMenuHub::DrainInput(std::uint64_t now_ns) {
    // Cheap enough to ask on every frame: nothing below runs without a pending key.
    if (!ports_ || ports_->menuInput.PendingMask() == 0) {
        return;
    }
    // The active module is asked for once per drain, and only when a key is pending.
    DrainActions actions(*this, ports_->activeModule());
    DrainPendingMenuKeys(ports_->menuInput, inputMarks_, keyDebounceUntil_, now_ns, actions,
                         ports_->print);
}

void TrainingMenuHub::ResetInput() noexcept {
    // The hub's own state is cleared ahead of the ports test, so a reset works on an unprepared
    // hub too.
    keyDebounceUntil_.fill(0);
    // The buy-hint cooldowns reset here too, with their owner.
    for (ui::MenuSessionHandle& handle : handles_) {
        handle.Reset();
    }
    inputMarks_.fill(0);
    if (!ports_) {
        return;
    }
    // Unbinds every router slot without looking at the marks, which are already zero by now.
    for (std::int32_t slot = 0; slot < ui::MenuInputRouter::kSlotCount; ++slot) {
        ports_->menuInput.UnbindSlot(slot);
    }
}

void TrainingMenuHub::ForgetInputSlot(std::int32_t slot) noexcept {
    // Tested before the casts below, where a negative slot would turn into a huge array index.
    if (slot < 0 || slot >= ui::MenuInputRouter::kSlotCount) {
        return;
    }
    if (ports_) {
        ports_->menuInput.UnbindSlot(slot);
    }
    // Clearing both keeps the next client in this slot from inheriting the old mark or having a
    // first scoreboard key dropped. The slot's menu handle and back stack are not touched here;
    // Close clears those.
    inputMarks_[static_cast<std::size_t>(slot)] = 0;
    keyDebounceUntil_[static_cast<std::size_t>(slot)] = 0;
}

}  // namespace vorelix::plugin::menu
