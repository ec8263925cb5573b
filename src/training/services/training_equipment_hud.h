#pragma once
// TrainingEquipmentHud: the training player's equipment panel, a Panorama custom HUD layout in
// which the one human training player of the active module picks his primary, secondary and
// knife. One panel at a time for one player; the plug-in owns one instance and reads whether it
// is open and whose it is (the menu input drain skips that slot's keys, the module host answers
// the equipment-panel query).
//
// Prepare binds eight services and three callbacks: the open check (the module's own steps
// when the panel opens; may be empty), the view reader (the module's current weapons and the
// catalogue rows it allows) and the applier (gives the player a weapon). The module decides
// what the weapons are; the panel only shows them and passes clicks on.
//
// Texts come from the "training.equipment.*" keys of the localizer, without an English
// fallback in code. Every panel write goes through the panel's write cache: a write equal to
// what the panel was last told is not sent again.
//
// Logs: "[VORELIX] equipment-hud opened ...", "... open failed ...", "... open rejected:
// ambiguous-player", "... equipped ...", "... equip-failed ..." and "... closed slot=%d
// handle=%u reason=%.*s". Every failure after the layout exists closes the panel with its
// reason, except a weapon that could not be given, which only shows on the panel.
//
// Threads: the game thread only. A click delivered on any other thread is ignored (counted),
// as is any click that is not the open panel's own (its slot, layout handle and map
// generation) or that arrives while an earlier one waits. An accepted click is posted to the
// dispatcher and acts at the start of the next game frame, when the panel is still the one it
// was made for. Posted tasks hold this object: its owner clears or drains the dispatcher before
// it goes. Nothing throws.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entities/entity_handle.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "training/loadout/weapon_catalog.h"
#include "training/services/training_equipment_click.h"
#include "ui/panel_write_cache.h"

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

// The plug-in's map record as the panel reads it: a map is active, and the map generation (the
// entity system's too, which clicks carry).
struct ActiveMapState {
    bool active = false;
    std::uint64_t generation = 0;
};
using ActiveMapReader = std::function<ActiveMapState()>;

// What the view reader fills: the player's current weapons and the catalogue rows the module
// allows in each slot.
struct TrainingEquipmentView {
    std::string primary;
    std::optional<std::string> secondary;  // none for a module without a secondary slot
    std::string knife;
    std::vector<WeaponCatalogRow> primaries;
    std::vector<WeaponCatalogRow> secondaries;
    std::vector<WeaponCatalogRow> knives;
};

// The module's own steps when `player` opens the panel of `module`; false refuses it.
using EquipmentOpenCheck =
    std::function<bool(std::string_view module, players::PlayerRef player, std::string& error)>;
// The module's equipment for the panel.
using EquipmentViewReader =
    std::function<bool(std::string_view module, TrainingEquipmentView& view, std::string& error)>;
// Gives `player` the weapon `weapon_class` in the slot `kind`.
using EquipmentApplier =
    std::function<bool(std::string_view module, players::PlayerRef player, EquipmentSlotKind kind,
                       std::string_view weapon_class, std::string& error)>;

// The open panel; valid while the open flag is set.
struct TrainingEquipmentPanel {
    players::PlayerRef player;
    entities::EntityHandle handle = entities::kNoEntityHandle;
    std::uint64_t mapGeneration = 0;
    std::uint64_t sessionValue = 0;  // the coordinator's session id at open
    std::string moduleName;
    bool knivesTab = false;
    bool clickPending = false;  // a click task is posted and has not run
    ui::PanelWriteCache writeCache;
};

// The label of the first row of `table` whose class is exactly `weapon_class` (its localized
// weapon label); the translation of "training.equipment.none" when no row has it. Only
// std::bad_alloc escapes.
std::string EquipmentValueLabel(std::span<const WeaponCatalogRow> table,
                                std::string_view weapon_class, std::string_view locale,
                                i18n::Localizer& localizer);

class TrainingEquipmentHud {
  public:
    static constexpr std::string_view kLayoutOwner = "training.equipment";
    static constexpr std::string_view kLayoutPath =
        "panorama/layout/custom_game/vorelix/training_equipment.xml";

    TrainingEquipmentHud() = default;
    ~TrainingEquipmentHud() { Reset(); }
    TrainingEquipmentHud(const TrainingEquipmentHud&) = delete;
    TrainingEquipmentHud& operator=(const TrainingEquipmentHud&) = delete;

    // Reset, then binds the services (none owned; all outlive the binding) and the callbacks.
    // The calling thread is the game thread from now on.
    void Prepare(ui::CustomHudService* custom_hud, players::PlayerService* players,
                 ui::HudService* hud, i18n::Localizer* localizer, TrainingCoordinator* coordinator,
                 ActiveMapReader active_map, ui::MenuService* menus,
                 runtime::MainThreadDispatcher* dispatcher, EquipmentOpenCheck open_check,
                 EquipmentViewReader view_reader, EquipmentApplier applier) noexcept;
    // Closes an open panel ("equipment-reset"), drops the callbacks and unbinds the services.
    void Reset() noexcept;
    // The eight services are bound and the view reader and applier set.
    bool IsPrepared() const noexcept;

    // An open panel closes ("B-toggle") and the result is true. Otherwise the panel opens, when
    // `allow_open`, for the only valid human player of an active map and an active module that
    // has the panel; false when it did not open.
    bool Toggle(bool allow_open) noexcept;
    // Closes the open panel; `slot` negative for any slot, else only that slot's panel.
    void Close(std::string_view reason, std::int32_t slot) noexcept;
    // Once per game frame: closes a panel whose map, session, module or player has changed, or
    // whose player has a centre menu open.
    void Refresh() noexcept;
    // Posts a click of the open panel to the next game frame.
    void HandleClick(const ui::CustomHudClick& click) noexcept;
    // The posted click's action on the open panel (a close, a tab, a weapon).
    void ApplyClick(std::string_view button) noexcept;
    // Draws the whole panel for `view`: texts, the three weapon grids, the current weapons and
    // the tabs. False with the first failed write's sentence, or "Equipment HUD is not
    // prepared." without an open, prepared panel. Only std::bad_alloc escapes.
    bool RenderTab(const TrainingEquipmentView& view, std::string& error);

    bool IsOpen() const noexcept { return open_; }
    // Refresh has work only while a panel is open.
    bool NeedsRefresh() const noexcept { return open_; }
    std::int32_t OwnerSlot() const noexcept { return open_ ? panel_.player.slot : -1; }
    // The open panel; meaningful only while IsOpen.
    const TrainingEquipmentPanel& Panel() const noexcept { return panel_; }

    // Clicks posted, refused by the dispatcher, dropped before posting (not the panel's, a bad
    // id, another thread, one already waiting), and applied on the game frame.
    std::uint64_t ClicksPosted() const noexcept { return posted_.load(std::memory_order_relaxed); }
    std::uint64_t ClicksUndelivered() const noexcept {
        return undelivered_.load(std::memory_order_relaxed);
    }
    std::uint64_t ClicksIgnored() const noexcept {
        return ignored_.load(std::memory_order_relaxed);
    }
    std::uint64_t ClicksApplied() const noexcept { return applied_; }

  private:
    // The posted click: what it was made for, and its button.
    struct PostedClick {
        entities::EntityHandle handle = entities::kNoEntityHandle;
        std::uint64_t sessionValue = 0;
        std::uint64_t mapGeneration = 0;
        std::string button;
    };

    bool OpenPanel(bool allow_open);
    void OpenFailure(std::int32_t slot, std::string_view error) noexcept;
    void RunPostedClick(const PostedClick& click) noexcept;
    void ApplyWeaponClick(const EquipmentWeaponClick& weapon, const TrainingEquipmentView& view);
    void ReportEquipFailure(std::int32_t slot, const EquipmentWeaponClick& weapon,
                            std::string_view error, std::string_view key) noexcept;
    bool RenderWeaponGrid(std::span<const WeaponCatalogRow> table,
                          std::span<const WeaponCatalogRow> allowed, std::string_view button_prefix,
                          std::string_view name_prefix, std::string_view current_class,
                          std::string_view locale, std::string& error);
    bool ShowFeedback(std::string_view text, bool error_class, std::string& error) noexcept;
    bool WriteText(std::string_view panel_id, std::string_view value, std::string& error) noexcept;
    bool WriteClass(std::string_view panel_id, std::string_view class_name, bool on,
                    std::string& error) noexcept;
    // The coordinator's locale, "en" when it has none.
    std::string Locale() const;
    std::string Translate(std::string_view locale, std::string_view key) const;
    bool OnGameThread() const noexcept;

    ui::CustomHudService* customHud_ = nullptr;
    players::PlayerService* players_ = nullptr;
    ui::HudService* hud_ = nullptr;
    i18n::Localizer* localizer_ = nullptr;
    TrainingCoordinator* coordinator_ = nullptr;
    ActiveMapReader activeMap_;
    ui::MenuService* menus_ = nullptr;
    runtime::MainThreadDispatcher* dispatcher_ = nullptr;
    EquipmentOpenCheck openCheck_;
    EquipmentViewReader viewReader_;
    EquipmentApplier applier_;
    TrainingEquipmentPanel panel_;
    bool open_ = false;

    // Read by HandleClick on whatever thread delivers it: 0 while unprepared.
    std::atomic<os::ThreadId> gameThread_{0};
    std::atomic<std::uint64_t> posted_{0};
    std::atomic<std::uint64_t> undelivered_{0};
    std::atomic<std::uint64_t> ignored_{0};
    std::uint64_t applied_ = 0;
};

}  // namespace vorelix::training
