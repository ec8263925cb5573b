// The equipment panel's clicks: the filter that posts a click of the open panel to the next game
// frame, the posted task, and what a click does there (close, a tab, a weapon).

#include <exception>
#include <string>
#include <utility>

#include "i18n/localizer.h"
#include "players/player_service.h"
#include "runtime/log.h"
#include "runtime/main_thread_dispatcher.h"
#include "training/services/training_equipment_hud.h"
#include "ui/custom_hud_click.h"
#include "ui/custom_hud_service.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kWeaponNotAllowed =
    "Weapon is unavailable in the active training module.";
constexpr std::string_view kNotAllowedKey = "training.equipment.notAllowed";
constexpr std::string_view kSelectFailedKey = "training.equipment.selectFailed";
constexpr std::string_view kEquippedKey = "training.equipment.equipped";

// The span points into `view`, which has to outlive its use.
std::span<const WeaponCatalogRow> AllowedRows(const TrainingEquipmentView& view,
                                              EquipmentSlotKind kind) noexcept {
    switch (kind) {
        case EquipmentSlotKind::kPrimary:
            return view.primaries;
        case EquipmentSlotKind::kSecondary:
            return view.secondaries;
        case EquipmentSlotKind::kKnife:
            return view.knives;
    }
    // A kind outside the three enumerators gets no rows, so its weapon is refused as not allowed.
    return {};
}

}  // namespace

// Filters a click and queues it, without acting on it. Each call that returns normally raises
// exactly one of the ignored, posted and undelivered counters; one that throws closes the panel
// instead.
void TrainingEquipmentHud::HandleClick(const ui::CustomHudClick& click) noexcept {
    // The panel is the game thread's; a click from elsewhere never reads it.
    if (!OnGameThread()) {
        ignored_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    try {
        // IsPrepared comes before the first use of customHud_, and the id is parsed last, after
        // the cheaper comparisons. Slot, handle and map generation must all match, so a late click
        // from an earlier layout or map does not reach the present panel.
        if (!open_ || !IsPrepared() || !customHud_->IsReady() || click.slot != panel_.player.slot ||
            click.handle != panel_.handle || click.mapGeneration != panel_.mapGeneration ||
            panel_.clickPending || !IsEquipmentClickId(click.buttonId)) {
            ignored_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // Set before posting, so a second click is refused until the first has run. If the
        // allocations below throw, the handler closes the panel, which clears the flag again.
        panel_.clickPending = true;
        // The task carries its own copy of the button text and of the panel's identity, because
        // both the click and the panel may be gone when it runs.
        PostedClick posted{panel_.handle, panel_.sessionValue, panel_.mapGeneration,
                           std::string(click.buttonId)};
        if (dispatcher_->Post(
                [this, posted = std::move(posted)]() noexcept { RunPostedClick(posted); })) {
            posted_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        undelivered_.fetch_add(1, std::memory_order_relaxed);
        // Without this reset a refused post would leave the panel deaf to further clicks, as no
        // task is coming to clear the flag.
        if (open_) {
            panel_.clickPending = false;
        }
    } catch (...) {
        Close("click-exception", -1);
    }
}

// Between posting and running, the panel may have closed or been replaced. Refresh settles the
// first question and the comparison with the posted values the second: a click made in session 7
// is dropped if the open panel belongs to session 8.
void TrainingEquipmentHud::RunPostedClick(const PostedClick& click) noexcept {
    Refresh();
    if (!open_ || panel_.handle != click.handle || panel_.sessionValue != click.sessionValue ||
        panel_.mapGeneration != click.mapGeneration) {
        // clickPending is left alone here, since a newer panel's flag stands for that panel's own
        // click.
        ignored_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    panel_.clickPending = false;
    // Counts clicks that reached the open panel, whatever comes of them; a weapon refused
    // afterwards is included. It needs no atomic because the increment happens on the game thread.
    ++applied_;
    ApplyClick(click.button);
}

void TrainingEquipmentHud::ApplyClick(std::string_view button) noexcept {
    if (!open_) {
        return;
    }
    try {
        if (button == kEquipmentCloseClick) {
            Close("close-button", -1);
            return;
        }
        // The module's own copy: a callback that closes the panel leaves it intact.
        const std::string module = panel_.moduleName;
        TrainingEquipmentView view;
        std::string error;
        // Read anew for each tab or weapon click, so the allowed rows are those of this moment and
        // not those shown when the panel opened. Closing is handled earlier and works even if the
        // reader fails.
        if (!viewReader_(module, view, error)) {
            Close("read-equipment-failed", -1);
            return;
        }
        if (button == kEquipmentWeaponsTabClick || button == kEquipmentKnivesTabClick) {
            // Set before drawing, because RenderTab is given just the view and can learn the
            // chosen tab only from panel_.
            panel_.knivesTab = button == kEquipmentKnivesTabClick;
            if (!RenderTab(view, error)) {
                Close("render-tab-failed", -1);
            }
            return;
        }
        if (const std::optional<EquipmentWeaponClick> weapon = ParseEquipmentClickId(button)) {
            ApplyWeaponClick(*weapon, view);
        }
    } catch (...) {
        Close("apply-click-exception", -1);
    }
}

void TrainingEquipmentHud::ApplyWeaponClick(const EquipmentWeaponClick& weapon,
                                            const TrainingEquipmentView& view) {
    const std::string locale = Locale();
    // Module and player are copied because the applier and the view reader are outside code that
    // may close the panel, and Close clears both fields.
    const std::string module = panel_.moduleName;
    const players::PlayerRef player = panel_.player;
    bool allowed = false;
    for (const WeaponCatalogRow& row : AllowedRows(view, weapon.kind)) {
        // Compared by class name and not by index: the button's index counts rows of the full
        // catalogue table, while the module's list may be shorter. Row 5 of the table can be the
        // first allowed row.
        allowed = allowed || row.className == weapon.row.className;
    }
    if (!allowed) {
        ReportEquipFailure(player.slot, weapon, kWeaponNotAllowed, kNotAllowedKey);
        return;
    }
    std::string error;
    // The applier gets the player as resolved now, not the reference stored at opening.
    const std::optional<players::PlayerRef> resolved =
        players_->ResolvePlayerObject(players::IdentityOf(player), error);
    if (!resolved) {
        ReportEquipFailure(player.slot, weapon, error, kSelectFailedKey);
        return;
    }
    if (!applier_(module, *resolved, weapon.kind, weapon.row.className, error)) {
        ReportEquipFailure(player.slot, weapon, error, kSelectFailedKey);
        return;
    }
    TrainingEquipmentView fresh;
    // The module is asked again after the applier, so the panel shows what the module now reports
    // instead of assuming the click's weapon. A failure here closes the panel, although the weapon
    // has already been given.
    if (!viewReader_(module, fresh, error) || !RenderTab(fresh, error)) {
        Close("refresh-equipment-failed", -1);
        return;
    }
    const std::string label = WeaponCatalog::RowLabel(weapon.row, locale, *localizer_);
    // Holds a view of `label`, which therefore has to stay alive until Format returns.
    const std::string_view arguments[] = {label};
    const std::string text = localizer_->Format(locale, kEquippedKey, arguments);
    if (!ShowFeedback(text, false, error)) {
        Close("feedback-failed", -1);
        return;
    }
    runtime::Log::Printf("[VORELIX] equipment-hud equipped slot=%d weapon=%.*s\n", player.slot,
                         static_cast<int>(weapon.row.className.size()),
                         weapon.row.className.data());
}

// Keeps the panel open after a refused weapon so the player can pick another. The raw `error` goes
// to the log alone, while the player sees the translation of `key`. The panel closes only when
// that text cannot be shown.
void TrainingEquipmentHud::ReportEquipFailure(std::int32_t slot, const EquipmentWeaponClick& weapon,
                                              std::string_view error,
                                              std::string_view key) noexcept {
    const std::string_view weaponClass = weapon.row.className;
    runtime::Log::Printf("[VORELIX] equipment-hud equip-failed slot=%d weapon=%.*s error=%.*s\n",
                         slot, static_cast<int>(weaponClass.size()), weaponClass.data(),
                         static_cast<int>(error.size()), error.data());
    try {
        std::string ignored;
        if (ShowFeedback(Translate(Locale(), key), true, ignored)) {
            return;
        }
    } catch (const std::exception&) {
        // Out of memory for the text: as a refused write.
    }
    Close("feedback-failed", -1);
}

}  // namespace vorelix::training
