#include "training/services/training_equipment_hud.h"

#include <utility>

#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "runtime/main_thread_dispatcher.h"
#include "training/session/training_coordinator.h"
#include "ui/custom_hud_click.h"
#include "ui/custom_hud_service.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kAlreadyOpen = "Equipment panel is already open.";
constexpr std::string_view kNotPrepared = "Equipment panel is not prepared.";
constexpr std::string_view kInvalidPlayer = "Equipment panel requires a valid player.";
constexpr std::string_view kUnavailable = "Player equipment is unavailable for this module.";
constexpr std::string_view kOpenRefused = "Equipment panel could not open for this module.";
constexpr std::string_view kAllocationFailed = "Equipment panel allocation failed.";

}  // namespace

std::string_view TrainingEquipmentCloseReason(const TrainingEquipmentPanelCheck& check) noexcept {
    if (!check.sessionActive || check.sessionModule != check.panelModule ||
        check.sessionId != check.panelSessionId) {
        return "training-ended";
    }
    if (check.mapGeneration != check.panelMapGeneration) {
        return "map-changed";
    }
    if (!check.playerCurrent) {
        return "player-left";
    }
    return {};
}

void TrainingEquipmentHud::Prepare(TrainingEquipmentHudServices services,
                                   TrainingEquipmentHooks hooks) noexcept {
    Close("equipment-reset", -1);
    services_ = std::move(services);
    hooks_ = std::move(hooks);
    closeRequested_.store(false, std::memory_order_relaxed);
    epoch_.fetch_add(1, std::memory_order_acq_rel);
    gameThread_.store(services_.gameThread, std::memory_order_release);
    dispatcher_.store(services_.dispatcher, std::memory_order_release);
}

void TrainingEquipmentHud::Reset() noexcept {
    Close("equipment-reset", -1);
    dispatcher_.store(nullptr, std::memory_order_release);
    gameThread_.store(0, std::memory_order_release);
    epoch_.fetch_add(1, std::memory_order_acq_rel);
    closeRequested_.store(false, std::memory_order_relaxed);
    services_ = {};
    hooks_ = {};
}

bool TrainingEquipmentHud::Open(std::string_view module_key, players::PlayerRef player,
                                std::string& error) noexcept {
    error.clear();
    if (open_) {
        runtime::AssignErrorView(error, kAlreadyOpen);
        return false;
    }
    if (services_.customHud == nullptr || services_.dispatcher == nullptr) {
        runtime::AssignErrorView(error, kNotPrepared);
        return false;
    }
    if (!player.IsComplete()) {
        runtime::AssignErrorView(error, kInvalidPlayer);
        return false;
    }
    try {
        TrainingLoadoutWeapons selection;
        std::vector<WeaponCatalogRow> primary;
        std::vector<WeaponCatalogRow> secondary;
        std::vector<WeaponCatalogRow> knife;
        if (!hooks_.read || !hooks_.read(module_key, selection, primary, secondary, knife, error)) {
            runtime::AssignErrorIfEmpty(error, kUnavailable);
            return false;
        }
        if (hooks_.open && !hooks_.open(module_key, player, error)) {
            runtime::AssignErrorIfEmpty(error, kOpenRefused);
            return false;
        }
        std::string key(module_key);
        const std::optional<entities::EntityHandle> layout =
            services_.customHud->OpenLayout(kLayoutOwner, kLayoutPath, error);
        if (!layout.has_value()) {
            return false;
        }
        if (!services_.customHud->SetInputCapture(*layout, player.slot, true, error)) {
            services_.customHud->CloseLayout(*layout);
            return false;
        }
        const ActiveTrainingSession* session =
            services_.coordinator != nullptr ? services_.coordinator->Session() : nullptr;
        open_ = true;
        owner_ = player;
        layout_ = *layout;
        moduleKey_ = std::move(key);
        sessionId_ = session != nullptr ? session->sessionId : 0;
        mapGeneration_ = MapGenerationNow();
        selection_ = std::move(selection);
        primary_ = std::move(primary);
        secondary_ = std::move(secondary);
        knife_ = std::move(knife);
        return true;
    } catch (...) {
        runtime::AssignErrorView(error, kAllocationFailed);
        return false;
    }
}

bool TrainingEquipmentHud::Toggle(bool allowOpen) noexcept {
    if (open_) {
        Close("B-toggle", -1);
        return true;
    }
    if (!allowOpen || services_.coordinator == nullptr) {
        return false;
    }
    TrainingModule* module = services_.coordinator->ActiveModule();
    if (module == nullptr) {
        return false;
    }
    try {
        const players::PlayerIdentity trainee = module->GetTrainingPlayerStatus().player;
        std::string error;
        return Open(module->Name(), players::PlayerRef{trainee.slot, trainee.sessionId}, error);
    } catch (...) {
        return false;  // a module that threw reporting its player: nothing opens
    }
}

void TrainingEquipmentHud::Close(std::string_view reason, std::int32_t slot) noexcept {
    if (!open_ || (slot >= 0 && slot != owner_.slot)) {
        return;
    }
    const std::int32_t ownerSlot = owner_.slot;
    const entities::EntityHandle layout = layout_;
    if (services_.customHud != nullptr) {
        std::string ignored;
        services_.customHud->SetInputCapture(layout, ownerSlot, false, ignored);
        services_.customHud->CloseLayout(layout);
    }
    ClearPanel();
    runtime::Log::Printf("[VORELIX] equipment-hud closed slot=%d handle=%u reason=%.*s\n",
                         ownerSlot, layout, static_cast<int>(reason.size()), reason.data());
}

void TrainingEquipmentHud::HandleClick(const ui::CustomHudClick& click) noexcept {
    runtime::MainThreadDispatcher* dispatcher = dispatcher_.load(std::memory_order_acquire);
    if (dispatcher == nullptr) {
        undelivered_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    try {
        PackedClick packed{epoch_.load(std::memory_order_acquire), click.slot, click.handle,
                           click.mapGeneration, std::string(click.buttonId)};
        if (dispatcher->Post([this, packed = std::move(packed)] { ApplyClick(packed); })) {
            posted_.fetch_add(1, std::memory_order_relaxed);
        } else {
            undelivered_.fetch_add(1, std::memory_order_relaxed);
        }
    } catch (...) {
        undelivered_.fetch_add(1, std::memory_order_relaxed);
        // The panel is the game thread's: from elsewhere the next Refresh closes it.
        if (os::CurrentThreadId() == gameThread_.load(std::memory_order_acquire)) {
            Close("click-exception", -1);
        } else {
            closeRequested_.store(true, std::memory_order_release);
        }
    }
}

void TrainingEquipmentHud::Refresh() noexcept {
    // Loaded first: the common frame makes no read-modify-write.
    if (closeRequested_.load(std::memory_order_relaxed) &&
        closeRequested_.exchange(false, std::memory_order_acq_rel)) {
        Close("click-exception", -1);
    }
    if (!open_) {
        return;
    }
    TrainingEquipmentPanelCheck check;
    if (services_.coordinator != nullptr) {
        const ActiveTrainingSession* session = services_.coordinator->Session();
        check.sessionActive =
            services_.coordinator->ActiveModule() != nullptr && session != nullptr;
        check.sessionModule = services_.coordinator->Status().currentModule;
        check.sessionId = session != nullptr ? session->sessionId : 0;
    }
    check.panelModule = moduleKey_;
    check.panelSessionId = sessionId_;
    check.playerCurrent =
        services_.players != nullptr && services_.players->CurrentIdentity(owner_).IsComplete();
    check.mapGeneration = MapGenerationNow();
    check.panelMapGeneration = mapGeneration_;
    const std::string_view reason = TrainingEquipmentCloseReason(check);
    if (!reason.empty()) {
        Close(reason, -1);
    }
}

void TrainingEquipmentHud::ApplyClick(const PackedClick& click) noexcept {
    if (click.epoch != epoch_.load(std::memory_order_acquire) || !open_ ||
        click.slot != owner_.slot || click.handle != layout_) {
        ++ignored_;
        return;
    }
    ++applied_;
    try {
        lastButton_ = click.button;
    } catch (...) {
        lastButton_.clear();
    }
}

std::uint64_t TrainingEquipmentHud::MapGenerationNow() const noexcept {
    try {
        return services_.mapGeneration ? services_.mapGeneration() : 0;
    } catch (...) {
        return 0;
    }
}

void TrainingEquipmentHud::ClearPanel() noexcept {
    open_ = false;
    owner_ = {};
    layout_ = entities::kNoEntityHandle;
    moduleKey_.clear();
    sessionId_ = 0;
    mapGeneration_ = 0;
    selection_ = {};
    primary_.clear();
    secondary_.clear();
    knife_.clear();
}

}  // namespace vorelix::training
