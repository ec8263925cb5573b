#include "plugin/menu/menu_input_drain.h"

#include <bit>
#include <cstddef>

#include "plugin/players/menu_key_edges.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {
namespace {

// The slot's pending keys while its binding is the table's current one; a stale binding has none
// (the next binding of the slot clears what it left).
std::uint8_t TakeKeys(ui::MenuInputRouter& router, std::int32_t slot) noexcept {
    ui::MenuInputSlot& entry = router.slots[static_cast<std::size_t>(slot)];
    if (entry.owner.load(std::memory_order_acquire) == nullptr ||
        entry.generation.load(std::memory_order_relaxed) !=
            router.generation.load(std::memory_order_acquire)) {
        return 0;
    }
    return entry.pendingInput.exchange(0, std::memory_order_acq_rel);
}

// The keys of one frame without a menu key, on an open menu.
bool ApplyMenuKeys(MenuInputActions& actions, std::int32_t slot, std::uint8_t keys,
                   bool module_claimed, bool hub_bound, std::string& error) {
    if ((keys & kMenuKeyBack) != 0) {
        if (module_claimed) {
            return actions.ModuleMenuBack(slot, error);
        }
        return hub_bound ? actions.HubMenuBack(slot, error) : actions.CloseMenu(slot, error);
    }
    if ((keys & kMenuKeyNext) != 0 && !actions.Navigate(slot, 1, error)) {
        return false;
    }
    if ((keys & kMenuKeyPrevious) != 0 && !actions.Navigate(slot, -1, error)) {
        return false;
    }
    return (keys & kMenuKeySelect) == 0 || actions.Select(slot, error);
}

}  // namespace

bool AdmitMenuKey(MenuKeyDeadlines& deadlines, std::int32_t slot, std::uint64_t now_ns) noexcept {
    std::uint64_t& until = deadlines[static_cast<std::size_t>(slot)];
    if (until != 0 && now_ns < until) {
        return false;
    }
    until = now_ns + kMenuKeyDebounceNs;
    return true;
}

void DrainPendingMenuKeys(ui::MenuInputRouter& router, const MenuInputMarks& marks,
                          MenuKeyDeadlines& deadlines, std::uint64_t now_ns,
                          MenuInputActions& actions, ConsolePrintf print) {
    std::uint64_t pending = router.pendingMask.exchange(0, std::memory_order_acq_rel);
    for (; pending != 0; pending &= pending - 1) {
        const auto slot = static_cast<std::int32_t>(std::countr_zero(pending));
        const bool moduleClaimed = actions.ModuleClaims(slot);
        const bool hubBound = marks[static_cast<std::size_t>(slot)] != 0;
        const bool menuOpen = actions.MenuOpen(slot);
        std::uint8_t keys = TakeKeys(router, slot);
        if (actions.EquipmentPanelOpen(slot)) {
            continue;
        }
        if (keys == 0) {
            if (!menuOpen && !moduleClaimed && !hubBound) {
                router.UnbindSlot(slot);
            }
            continue;
        }
        if ((keys & kMenuKeyMenu) != 0 && !AdmitMenuKey(deadlines, slot, now_ns)) {
            keys = static_cast<std::uint8_t>(keys & ~kMenuKeyMenu);
            if (keys == 0) {
                continue;
            }
        }
        std::string error;
        bool succeeded = true;
        if ((keys & kMenuKeyMenu) != 0) {
            succeeded = moduleClaimed ? actions.ToggleModuleMenu(slot, error)
                                      : actions.ToggleHubMenu(slot, error);
        } else if (!menuOpen) {
            continue;
        } else {
            succeeded = ApplyMenuKeys(actions, slot, keys, moduleClaimed, hubBound, error);
        }
        if (!succeeded) {
            // A module's or the menu service's sentence may carry text from outside.
            print("[VORELIX] interactive menu input failed for slot=%d: %s\n", slot,
                  runtime::ConsoleSafeText(error).c_str());
        }
        if (!actions.MenuOpen(slot) && !moduleClaimed && !hubBound) {
            router.UnbindSlot(slot);
        }
    }
}

}  // namespace vorelix::plugin
