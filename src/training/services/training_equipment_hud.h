#pragma once
// TrainingEquipmentHud: the training player's equipment panel, a Panorama custom HUD layout
// that shows the weapons a training module offers and lets the player pick one. One panel at
// a time, owned by one player slot; the plug-in reads whether it is open and whose it is (the
// menu input drain skips that slot's keys, the module host answers the equipment-panel query).
//
// The hub prepares it once per Load with the plug-in's services and three hooks: open (the
// module's own steps, run when the panel opens, after a successful read), read (the player's
// equipment for the module, forwarded unchanged to the module host) and equip (run when a
// weapon is picked).
//
// Close prints "[VORELIX] equipment-hud closed slot=%d handle=%u reason=%.*s" and releases the
// layout entity; Refresh (every frame) closes a panel whose training session ended or whose
// player left; Reset closes with "equipment-reset" and drops the services and hooks.
//
// Threads: HandleClick runs on whatever thread the custom HUD hook delivers on; it only packs
// the click and posts it to the game thread through the MainThreadDispatcher (a refused post
// is counted as undelivered). An exception there closes the panel with "click-exception": at
// once on the game thread, from any other thread at the next Refresh. Everything else is the
// game thread's. Operations that take an error text clear it first and write one sentence on
// failure; nothing throws.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entities/entity_handle.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/loadout/weapon_catalog.h"

namespace vorelix::i18n {
class Localizer;
}  // namespace vorelix::i18n

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::runtime {
class MainThreadDispatcher;
}  // namespace vorelix::runtime

namespace vorelix::ui {
class CustomHudService;
class HudService;
class MenuService;
struct CustomHudClick;
}  // namespace vorelix::ui

namespace vorelix::training {

class TrainingCoordinator;

// The module's own steps when `player` opens the panel for `module_key`.
using TrainingEquipmentOpenHook =
    std::function<bool(std::string_view module_key, players::PlayerRef player, std::string& error)>;
// The module's equipment: the current selection and the three slots' choices.
using TrainingEquipmentReadHook = std::function<bool(
    std::string_view module_key, TrainingLoadoutWeapons& selection,
    std::vector<WeaponCatalogRow>& primary, std::vector<WeaponCatalogRow>& secondary,
    std::vector<WeaponCatalogRow>& knife, std::string& error)>;
// `player` picked `weapon_class` for the loadout slot `slot_kind` (a WeaponSlot value).
using TrainingEquipmentEquipHook =
    std::function<bool(std::string_view module_key, players::PlayerRef player,
                       std::uint8_t slot_kind, std::string_view weapon_class, std::string& error)>;

struct TrainingEquipmentHooks {
    TrainingEquipmentOpenHook open;
    TrainingEquipmentReadHook read;
    TrainingEquipmentEquipHook equip;
};

// The plug-in's services the panel works through; none owned, all outlive the binding.
struct TrainingEquipmentHudServices {
    ui::CustomHudService* customHud = nullptr;
    players::PlayerService* players = nullptr;
    ui::HudService* hud = nullptr;
    i18n::Localizer* localizer = nullptr;
    TrainingCoordinator* coordinator = nullptr;
    // The map state: the plug-in's map generation now (0 while no map is active).
    std::function<std::uint64_t()> mapGeneration;
    ui::MenuService* menus = nullptr;
    runtime::MainThreadDispatcher* dispatcher = nullptr;
    os::ThreadId gameThread = 0;
};

// What Refresh weighs for an open panel.
struct TrainingEquipmentPanelCheck {
    bool sessionActive = false;        // the coordinator is active with a session
    std::string_view sessionModule;    // the coordinator's current module
    std::uint64_t sessionId = 0;       // the running session's id
    std::string_view panelModule;      // the module the panel opened for
    std::uint64_t panelSessionId = 0;  // the session id when it opened
    bool playerCurrent = false;        // the owner's session is still the slot's current one
    std::uint64_t mapGeneration = 0;   // the plug-in's now
    std::uint64_t panelMapGeneration = 0;
};

// The reason an open panel must close ("training-ended", "map-changed", "player-left"), or
// empty while it still belongs to the running session and a current player.
std::string_view TrainingEquipmentCloseReason(const TrainingEquipmentPanelCheck& check) noexcept;

class TrainingEquipmentHud {
  public:
    static constexpr std::string_view kLayoutOwner = "business.training.equipment";
    static constexpr std::string_view kLayoutPath =
        "panorama/layout/custom_game/vorelix/training_equipment.xml";

    TrainingEquipmentHud() = default;
    TrainingEquipmentHud(const TrainingEquipmentHud&) = delete;
    TrainingEquipmentHud& operator=(const TrainingEquipmentHud&) = delete;

    // Closes an open panel ("equipment-reset"), then binds the services and hooks.
    void Prepare(TrainingEquipmentHudServices services, TrainingEquipmentHooks hooks) noexcept;
    // Closes an open panel with "equipment-reset" and drops the services, hooks and clicks
    // still queued.
    void Reset() noexcept;

    // Opens the panel of `module_key` for `player`: the read hook, then the open hook, then the
    // layout and its input capture. Refused while a panel is open, without the custom HUD or
    // dispatcher, or for an incomplete player; a hook's failure is its own sentence.
    bool Open(std::string_view module_key, players::PlayerRef player, std::string& error) noexcept;
    // `slot` -1 closes whichever panel is open; another slot closes only its own. Nothing when
    // no panel is open for it.
    void Close(std::string_view reason, std::int32_t slot) noexcept;
    // The desktop's toggle: an open panel closes ("B-toggle") and true; otherwise, when
    // `allowOpen` and a training module is active, the panel opens for that module's training
    // player and the result says whether it did; false when opening is not allowed.
    bool Toggle(bool allowOpen) noexcept;
    // Any thread: posts the click to the game thread.
    void HandleClick(const ui::CustomHudClick& click) noexcept;
    // Game frame: a close asked for off the game thread, then the open panel's check.
    void Refresh() noexcept;
    // The panel is open or a close waits: without either, Refresh has nothing to do.
    bool NeedsRefresh() const noexcept {
        return open_ || closeRequested_.load(std::memory_order_relaxed);
    }

    bool IsOpen() const noexcept { return open_; }
    std::int32_t OwnerSlot() const noexcept { return open_ ? owner_.slot : -1; }
    players::PlayerRef Owner() const noexcept { return owner_; }
    entities::EntityHandle LayoutHandle() const noexcept { return layout_; }
    const std::string& ModuleKey() const noexcept { return moduleKey_; }
    const TrainingLoadoutWeapons& Selection() const noexcept { return selection_; }
    bool IsPrepared() const noexcept { return services_.dispatcher != nullptr; }

    // Clicks handed to the dispatcher, refused by it, applied to the open panel, and dropped
    // on the game thread for not being the panel owner's click on the panel of this map.
    std::uint64_t ClicksPosted() const noexcept { return posted_.load(std::memory_order_relaxed); }
    std::uint64_t ClicksUndelivered() const noexcept {
        return undelivered_.load(std::memory_order_relaxed);
    }
    std::uint64_t ClicksApplied() const noexcept { return applied_; }
    std::uint64_t ClicksIgnored() const noexcept { return ignored_; }
    // The button of the last applied click.
    const std::string& LastButton() const noexcept { return lastButton_; }

  private:
    struct PackedClick {
        std::uint64_t epoch = 0;
        std::int32_t slot = -1;
        std::uint32_t handle = 0;
        std::uint64_t mapGeneration = 0;
        std::string button;
    };

    void ApplyClick(const PackedClick& click) noexcept;
    std::uint64_t MapGenerationNow() const noexcept;
    void ClearPanel() noexcept;

    TrainingEquipmentHudServices services_;
    TrainingEquipmentHooks hooks_;
    // Read by HandleClick on any thread: set on the game thread by Prepare and Reset.
    std::atomic<runtime::MainThreadDispatcher*> dispatcher_{nullptr};
    std::atomic<os::ThreadId> gameThread_{0};
    // Grows at every Prepare and Reset; a queued click of an older epoch is dropped.
    std::atomic<std::uint64_t> epoch_{1};
    std::atomic<bool> closeRequested_{false};
    std::atomic<std::uint64_t> posted_{0};
    std::atomic<std::uint64_t> undelivered_{0};

    bool open_ = false;
    players::PlayerRef owner_;
    entities::EntityHandle layout_ = entities::kNoEntityHandle;
    std::string moduleKey_;
    std::uint64_t sessionId_ = 0;
    std::uint64_t mapGeneration_ = 0;
    TrainingLoadoutWeapons selection_;
    std::vector<WeaponCatalogRow> primary_;
    std::vector<WeaponCatalogRow> secondary_;
    std::vector<WeaponCatalogRow> knife_;
    std::uint64_t applied_ = 0;
    std::uint64_t ignored_ = 0;
    std::string lastButton_;
};

}  // namespace vorelix::training
