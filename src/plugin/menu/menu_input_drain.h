#pragma once
// The game frame's menu input drain: the menu keys that the user-command hook left in the menu
// input table since the last frame act, slot by slot (lowest first, only slots whose
// pending bit is set). For each slot, in this order of precedence:
//
//   the equipment panel is open for it   every key of the frame is lost; the binding stays
//   menu (scoreboard) key                 debounced (150 ms): a second press inside the window
//                                         is dropped; otherwise it toggles the module's menu
//                                         when the active module claims the slot, else the
//                                         training menu hub; the frame's other keys are ignored
//   no menu open                          keys dropped
//   back (duck)                           the module's back, else the hub's when the slot is
//                                         hub-bound, else the open menu closes; others ignored
//   next, previous, select                move +1, then -1, then select, in that order
//
// A slot with no keys (a stale binding's keys count as none) that has no menu open and is
// neither claimed by the module nor hub-bound is unbound; so is such a slot whose menu is gone
// after its keys acted. A failed action prints
//   "[VORELIX] interactive menu input failed for slot=S: E"
// and nothing reaches the player; E is the action's sentence, or, when it gave none, one that
// names the key and what it could not do.
//
// Game thread only. The keys come from the table's `TakePending`. Nothing here allocates beyond
// the actions' error texts.

#include <array>
#include <cstdint>
#include <string>

#include "plugin/console/console_printf.h"
#include "plugin/menu/menu_input_binding.h"
#include "ui/menu_input_router.h"

namespace vorelix::plugin {

// Per slot: the steady-clock time (ns) before which a further menu key is dropped; 0 = none.
using MenuKeyDeadlines = std::array<std::uint64_t, ui::MenuInputRouter::kSlotCount>;

inline constexpr std::uint64_t kMenuKeyDebounceNs = 150'000'000;

// What the drain asks of the rest of the plug-in. Each action returns false with a sentence in
// `error` when it failed.
class MenuInputActions {
  public:
    virtual ~MenuInputActions() = default;
    // The active module claims the slot's menu input (false without an active module).
    virtual bool ModuleClaims(std::int32_t slot) = 0;
    // The menu service has a live session for the slot.
    virtual bool MenuOpen(std::int32_t slot) = 0;
    // The training equipment panel is open for the slot.
    virtual bool EquipmentPanelOpen(std::int32_t slot) = 0;
    virtual bool ToggleModuleMenu(std::int32_t slot, std::string& error) = 0;
    virtual bool ToggleHubMenu(std::int32_t slot, std::string& error) = 0;
    virtual bool ModuleMenuBack(std::int32_t slot, std::string& error) = 0;
    virtual bool HubMenuBack(std::int32_t slot, std::string& error) = 0;
    virtual bool CloseMenu(std::int32_t slot, std::string& error) = 0;
    virtual bool Navigate(std::int32_t slot, std::int32_t direction, std::string& error) = 0;
    virtual bool Select(std::int32_t slot, std::string& error) = 0;
};

// True when a menu key of `slot` may act at `now_ns`, which then opens a new 150 ms window;
// false (and the window unchanged) while an earlier key's window is still open.
bool AdmitMenuKey(MenuKeyDeadlines& deadlines, std::int32_t slot, std::uint64_t now_ns) noexcept;

// One drain, as above. `marks` says which slots are hub-bound.
void DrainPendingMenuKeys(ui::MenuInputRouter& router, const MenuInputMarks& marks,
                          MenuKeyDeadlines& deadlines, std::uint64_t now_ns,
                          MenuInputActions& actions, ConsolePrintf print);

}  // namespace vorelix::plugin
