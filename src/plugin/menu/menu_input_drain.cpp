/*
 * Turns the key bits gathered for each slot into menu actions. DrainPendingMenuKeys takes the
 * pending slots from the router, asks who owns the slot's input, and then either lets the menu key
 * toggle a menu or passes the other keys to ApplyMenuKeys. The debounce deadlines belong to the
 * caller and must be kept from one drain to the next. Checked makes sure that a failure has a
 * sentence for the drain to print.
 */
#include "plugin/menu/menu_input_drain.h"

#include <cstddef>
#include <string_view>

#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {
namespace {

// `succeeded` as it is; a failure that came back without a sentence gets `what` as its reason,
// so the console line always says which key failed.
bool Checked(bool succeeded, std::string& error, std::string_view what) noexcept {
    if (!succeeded) {
        runtime::AssignErrorIfEmpty(error, what);
    }
    return succeeded;
}

// The keys of one frame without a menu key, on an open menu.
bool ApplyMenuKeys(MenuInputActions& actions, std::int32_t slot, std::uint8_t keys,
                   bool module_claimed, bool hub_bound, std::string& error) {
    if ((keys & ui::kMenuKeyBack) != 0) {
        if (module_claimed) {
            return Checked(actions.ModuleMenuBack(slot, error), error,
                           "The back key failed in the training module's menu.");
        }
        return hub_bound ? Checked(actions.HubMenuBack(slot, error), error,
                                   "The back key failed in the training menu.")
                         : Checked(actions.CloseMenu(slot, error), error,
                                   "The back key could not close the menu.");
    }
    // A failed move returns at once, so the frame's later keys are not applied. With next and
    // previous both set, the cursor is asked to go +1 and then -1.
    if ((keys & ui::kMenuKeyNext) != 0 &&
        !Checked(actions.Navigate(slot, 1, error), error,
                 "The next key could not move the menu's cursor.")) {
        return false;
    }
    if ((keys & ui::kMenuKeyPrevious) != 0 &&
        !Checked(actions.Navigate(slot, -1, error), error,
                 "The previous key could not move the menu's cursor.")) {
        return false;
    }
    return (keys & ui::kMenuKeySelect) == 0 ||
           Checked(actions.Select(slot, error), error,
                   "The select key could not select the menu's row.");
}

}  // namespace

bool AdmitMenuKey(MenuKeyDeadlines& deadlines, std::int32_t slot, std::uint64_t now_ns) noexcept {
    std::uint64_t& until = deadlines[static_cast<std::size_t>(slot)];
    // The end of the window is exclusive. A press admitted at 1,000,000,000 ns sets `until` to
    // 1,150,000,000: a press at 1,149,999,999 is dropped, and one at 1,150,000,000 acts and starts
    // the next window.
    if (until != 0 && now_ns < until) {
        return false;
    }
    until = now_ns + kMenuKeyDebounceNs;
    return true;
}

void DrainPendingMenuKeys(ui::MenuInputRouter& router, const MenuInputMarks& marks,
                          MenuKeyDeadlines& deadlines, std::uint64_t now_ns,
                          MenuInputActions& actions, ConsolePrintf print) {
    router.TakePending([&](std::int32_t slot, std::uint8_t keys) {
        const bool moduleClaimed = actions.ModuleClaims(slot);
        const bool hubBound = marks[static_cast<std::size_t>(slot)] != 0;
        const bool menuOpen = actions.MenuOpen(slot);
        // Tested before the branch for empty keys, because that branch could unbind the slot and
        // the panel must leave the binding alone.
        if (actions.EquipmentPanelOpen(slot)) {
            return;
        }
        if (keys == 0) {
            if (!menuOpen && !moduleClaimed && !hubBound) {
                router.UnbindSlot(slot);
            }
            return;
        }
        // A debounced press loses only its menu bit. Menu and next together inside the window
        // become next alone, which still moves the cursor of an open menu.
        if ((keys & ui::kMenuKeyMenu) != 0 && !AdmitMenuKey(deadlines, slot, now_ns)) {
            keys = static_cast<std::uint8_t>(keys & ~ui::kMenuKeyMenu);
            if (keys == 0) {
                return;
            }
        }
        std::string error;
        bool succeeded = true;
        if ((keys & ui::kMenuKeyMenu) != 0) {
            succeeded = moduleClaimed
                            ? Checked(actions.ToggleModuleMenu(slot, error), error,
                                      "The menu key could not open or close the training "
                                      "module's menu.")
                            : Checked(actions.ToggleHubMenu(slot, error), error,
                                      "The menu key could not open or close the training menu.");
        } else if (!menuOpen) {
            return;
        } else {
            succeeded = ApplyMenuKeys(actions, slot, keys, moduleClaimed, hubBound, error);
        }
        if (!succeeded) {
            // A module's or the menu service's sentence may carry text from outside.
            print("[VORELIX] interactive menu input failed for slot=%d: %s\n", slot,
                  runtime::ConsoleSafeText(error).c_str());
        }
        // MenuOpen is asked again because the action may have opened or closed a menu. The
        // module's claim and the hub's mark are still the answers read before the action.
        if (!actions.MenuOpen(slot) && !moduleClaimed && !hubBound) {
            router.UnbindSlot(slot);
        }
    });
}

}  // namespace vorelix::plugin
