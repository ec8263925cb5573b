// Menu keys: which players' movement keys drive the training menus, their refresh after player
// events, and the game frame's drain that makes the keys act (the decisions are in
// plugin/menu/menu_input_*).

#include <string>
#include <utility>

#include "os/clock.h"
#include "plugin/host/host_api.h"
#include "plugin/menu/menu_input_refresh.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

bool VorelixPlugin::BindTrainingMenuInput(const players::PlayerRef& player, std::string& error) {
    HubBindingRequest request;
    request.slot = player.slot;
    request.mapActive = mapLifecycle_.active;
    request.mapGeneration = mapLifecycle_.generation;
    request.bot = players_.IsBot(player);
    request.lookupServices = [this, &player](void*& services, std::string& lookup_error) {
        return players_.GetMovementServices(player, services, lookup_error);
    };
    return BindHubMenuInput(menuInput_, trainingMenuInputMarks_, request, error);
}

void VorelixPlugin::RefreshTrainingMenuInput(std::string_view reason) {
    // The player service's answers, each asked afresh.
    class Players final : public MenuInputPlayers {
      public:
        explicit Players(VorelixPlugin& plugin) noexcept : plugin_(plugin) {}
        bool ListPlayers(std::vector<players::PlayerRef>& listed, std::string& error) override {
            return plugin_.players_.ListPlayers(listed, error);
        }
        bool IsValid(const players::PlayerRef& player) override {
            void* pawn = nullptr;
            bool valid = false;
            std::string error;
            return plugin_.players_.CheckPlayerValidity(plugin_.players_.CurrentIdentity(player),
                                                        pawn, valid, error) &&
                   valid;
        }
        bool IsBot(const players::PlayerRef& player) override {
            return plugin_.players_.IsBot(player);
        }
        bool Bind(const players::PlayerRef& player, std::string& error) override {
            return plugin_.BindTrainingMenuInput(player, error);
        }

      private:
        VorelixPlugin& plugin_;
    };
    Players players(*this);
    RefreshMenuInputBindings(reason, mapLifecycle_.active, mapLifecycle_.generation, players,
                             &host::Print);
}

void VorelixPlugin::ScheduleTrainingMenuInputRefresh(std::string_view reason,
                                                     std::uint32_t delay_ms) noexcept {
    if (!mapLifecycle_.active) {
        return;
    }
    const std::uint64_t generation = mapLifecycle_.generation;
    try {
        // Ownerless: a level change leaves it to find another generation.
        mainScheduler_.ScheduleAfter(static_cast<std::int64_t>(delay_ms) * 1'000'000,
                                     [this, generation, reason = std::string(reason)] {
                                         if (mapLifecycle_.IsCurrent(generation)) {
                                             RefreshTrainingMenuInput(reason);
                                         }
                                     });
    } catch (...) {
        // Out of memory: the next player event or start refreshes the bindings.
    }
}

bool VorelixPlugin::DrainMenuInput(FrameContext& frame, StageReportFields&) {
    // Cheap enough to ask on every frame: nothing below runs without a pending key.
    if (menuInput_.PendingMask() == 0) {
        return true;
    }
    // The drain's view of the module, the menus, the hub and the equipment panel, as noted at
    // the start of this frame's drain.
    class Actions final : public MenuInputActions {
      public:
        Actions(VorelixPlugin& plugin, training::TrainingModule* module) noexcept
            : plugin_(plugin), module_(module) {}
        bool ModuleClaims(std::int32_t slot) override {
            return module_ != nullptr && module_->HandlesMenuInput(slot);
        }
        bool MenuOpen(std::int32_t slot) override { return plugin_.menus_.IsOpen(slot); }
        bool EquipmentPanelOpen(std::int32_t slot) override {
            return plugin_.trainingEquipmentHud_.IsOpen() &&
                   plugin_.trainingEquipmentHud_.OwnerSlot() == slot;
        }
        bool ToggleModuleMenu(std::int32_t slot, std::string& error) override {
            return module_->ToggleMenu(slot, error);
        }
        bool ToggleHubMenu(std::int32_t slot, std::string& error) override {
            return plugin_.ToggleTrainingMenu(slot, "Tab", error);
        }
        bool ModuleMenuBack(std::int32_t slot, std::string& error) override {
            return module_->MenuBack(slot, error);
        }
        bool HubMenuBack(std::int32_t slot, std::string& error) override {
            return plugin_.HandleTrainingMenuBack(slot, error);
        }
        bool CloseMenu(std::int32_t slot, std::string& error) override {
            return plugin_.menus_.Close(slot, error);
        }
        bool Navigate(std::int32_t slot, std::int32_t direction, std::string& error) override {
            return plugin_.menus_.Navigate(slot, direction, error);
        }
        bool Select(std::int32_t slot, std::string& error) override {
            return plugin_.menus_.Select(slot, error);
        }

      private:
        VorelixPlugin& plugin_;
        training::TrainingModule* module_;
    };
    Actions actions(*this, ActiveTrainingModule());
    // The scheduler stages read the clock for this frame already.
    const std::int64_t now = frame.nowNs != 0 ? frame.nowNs : os::SteadyNowNs();
    DrainPendingMenuKeys(menuInput_, trainingMenuInputMarks_, menuKeyDebounceUntil_,
                         static_cast<std::uint64_t>(now), actions, &host::Print);
    return true;
}

void VorelixPlugin::ResetMenuInputState() noexcept {
    menuKeyDebounceUntil_.fill(0);
    // The buy-hint cooldowns reset here too, with their owner.
    for (ui::MenuSessionHandle& handle : trainingMenuHandles_) {
        handle.Reset();
    }
    trainingMenuInputMarks_.fill(0);
    for (std::int32_t slot = 0; slot < ui::MenuInputRouter::kSlotCount; ++slot) {
        menuInput_.UnbindSlot(slot);
    }
}

void VorelixPlugin::ForgetMenuInputSlot(std::int32_t slot) noexcept {
    if (slot < 0 || slot >= ui::MenuInputRouter::kSlotCount) {
        return;
    }
    menuInput_.UnbindSlot(slot);
    trainingMenuInputMarks_[static_cast<std::size_t>(slot)] = 0;
    menuKeyDebounceUntil_[static_cast<std::size_t>(slot)] = 0;
}

}  // namespace vorelix::plugin
