/*
 * Exercises the per-frame step that takes the menu keys left pending in the router and turns them
 * into menu actions. A test binds a slot, leaves key bits for it and drains at a chosen time; the
 * drain asks the actions object about claims, open menus and the equipment panel, then calls the
 * actions that apply. The actions object here records those calls, so both choice and order can be
 * compared. Marks say which slots the hub holds, and the deadlines carry the menu key's repeat
 * window from one drain to the next. Failures are read back from the captured console lines.
 */
#include "plugin/menu/menu_input_drain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/menu_input_router.h"
#include "unit/plugin/console_capture.h"
#include "unit/ui/menu_input_router_access.h"

namespace vorelix::plugin {
namespace {

using testing::CapturedLines;
using testing::CapturePrintf;
using ui::kMenuKeyBack;
using ui::kMenuKeyMenu;
using ui::kMenuKeyNext;
using ui::kMenuKeyPrevious;
using ui::kMenuKeySelect;
using ui::testing::MenuInputRouterAccess;

constexpr std::int32_t kSlot = 3;
constexpr std::uint64_t kGeneration = 7;
// Times passed to the drain are in nanoseconds, so 1000 * kMs is one second.
constexpr std::uint64_t kMs = 1'000'000;
// Only its address is used, as the owner of the bound slot.
int g_pawn;

// Records every action in order; each answer is the case's.
class RecordingActions final : public MenuInputActions {
  public:
    bool claims = false;
    bool menuOpen = false;
    bool panelOpen = false;
    // An action's result, and whether the menu is still open after it.
    bool succeed = true;
    // The default leaves a menu open after an action. That is why an unmarked, unclaimed slot
    // stays bound after the hub toggle: the drain finds an open menu when it decides whether to
    // unbind.
    bool openAfterAction = true;
    // The sentence a failed action leaves.
    std::string failure = "refused\n";
    std::vector<std::string> calls;

    bool ModuleClaims(std::int32_t) override { return claims; }
    bool MenuOpen(std::int32_t) override { return menuOpen; }
    bool EquipmentPanelOpen(std::int32_t) override { return panelOpen; }
    bool ToggleModuleMenu(std::int32_t, std::string& error) override {
        return Act("module toggle", error);
    }
    bool ToggleHubMenu(std::int32_t, std::string& error) override {
        return Act("hub toggle", error);
    }
    bool ModuleMenuBack(std::int32_t, std::string& error) override {
        return Act("module back", error);
    }
    bool HubMenuBack(std::int32_t, std::string& error) override { return Act("hub back", error); }
    bool CloseMenu(std::int32_t, std::string& error) override { return Act("close", error); }
    bool Navigate(std::int32_t, std::int32_t direction, std::string& error) override {
        return Act(direction > 0 ? "next" : "previous", error);
    }
    bool Select(std::int32_t, std::string& error) override { return Act("select", error); }

  private:
    // Shared by all the actions: notes the name, sets the menu state the drain will see next, and
    // gives the case's result. The call is recorded before the result is decided, so failed
    // actions appear in the list too.
    bool Act(const char* name, std::string& error) {
        calls.emplace_back(name);
        menuOpen = openAfterAction;
        if (!succeed) {
            // The error is written only on failure; a cleared failure text imitates an action that
            // fails without explaining why.
            error = failure;
        }
        return succeed;
    }
};

// One bound slot with everything a drain needs. The marks and deadlines live as long as the rig,
// so a test that drains twice on the same rig keeps the menu key's window between the calls.
struct Rig {
    ui::MenuInputRouter router;
    MenuInputMarks marks{};
    MenuKeyDeadlines deadlines{};
    RecordingActions actions;

    Rig() {
        // The reset comes before the bind because a binding belongs to the generation in force
        // when it is made.
        router.Reset(kGeneration);
        router.BindSlot(kSlot, &g_pawn);
        // The captured lines are shared by all tests, so output of an earlier rig must not reach
        // this one.
        CapturedLines().clear();
    }
    // The observer's part: keys pending for the slot.
    void Press(std::uint8_t keys) { MenuInputRouterAccess::LeaveKeys(router, kSlot, keys); }
    void Drain(std::uint64_t now) {
        DrainPendingMenuKeys(router, marks, deadlines, now, actions, &CapturePrintf);
    }
    // An unbound slot has no owner, so a null owner is the sign that the drain released it.
    bool Bound() const { return router.Slot(kSlot).owner != nullptr; }
};

struct DrainCase {
    const char* name;
    bool claims;
    // Whether the slot's mark holds the current generation, meaning the hub holds this slot.
    bool hubBound;
    bool menuOpen;
    bool panelOpen;
    std::uint8_t keys;
    std::vector<std::string> calls;
    bool boundAfter;
};

// An open equipment panel discards all keys. Otherwise the menu key wins and the rest of that
// frame's keys are dropped, as with menu plus select, which gives only a hub toggle. Without an
// open menu the remaining keys do nothing. With one, back comes next and ends the slot's handling;
// then next, previous and select run in that order. Back goes to the claiming module first, then
// to the hub of a marked slot, and otherwise closes the menu.
TEST(MenuInputDrain, EachFrameKeysActByPrecedence) {
    const DrainCase cases[] = {
        {"use with the scoreboard key toggles the hub and does not select",
         false,
         true,
         false,
         false,
         kMenuKeyMenu | kMenuKeySelect,
         {"hub toggle"},
         true},
        {"the scoreboard key of a claimed slot toggles the module's menu",
         true,
         false,
         false,
         false,
         kMenuKeyMenu | kMenuKeyBack,
         {"module toggle"},
         true},
        {"inspect and reload move forth and back before the select",
         false,
         true,
         true,
         false,
         kMenuKeyNext | kMenuKeyPrevious | kMenuKeySelect,
         {"next", "previous", "select"},
         true},
        {"keys without an open menu are dropped",
         false,
         true,
         false,
         false,
         kMenuKeyNext | kMenuKeySelect | kMenuKeyBack,
         {},
         true},
        {"the scoreboard key opens the hub without an open menu",
         false,
         false,
         false,
         false,
         kMenuKeyMenu,
         {"hub toggle"},
         true},
        {"duck on a foreign module menu of an unmarked slot closes it",
         false,
         false,
         true,
         false,
         kMenuKeyBack | kMenuKeySelect,
         {"close"},
         true},
        {"duck goes to the hub on a marked slot",
         false,
         true,
         true,
         false,
         kMenuKeyBack | kMenuKeyNext,
         {"hub back"},
         true},
        {"duck goes to the module that claims the slot",
         true,
         true,
         true,
         false,
         kMenuKeyBack,
         {"module back"},
         true},
        {"with the equipment panel open every key is lost",
         true,
         true,
         true,
         true,
         kMenuKeyMenu | kMenuKeyBack | kMenuKeySelect,
         {},
         true},
        {"an unmarked, unclaimed slot without keys or menu is unbound",
         false,
         false,
         false,
         false,
         0,
         {},
         false},
        {"a marked slot without keys stays bound", false, true, false, false, 0, {}, true},
    };
    for (const DrainCase& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.actions.claims = row.claims;
        rig.actions.menuOpen = row.menuOpen;
        rig.actions.panelOpen = row.panelOpen;
        // Zero is never the rig's generation, so it stands for a slot the hub does not hold.
        rig.marks[kSlot] = row.hubBound ? kGeneration : 0;
        rig.Press(row.keys);
        if (row.keys == 0) {
            // The bit without keys: the hook set it after this slot's keys were taken.
            MenuInputRouterAccess::LeaveKeys(rig.router, kSlot, 0);
        }
        rig.Drain(1000 * kMs);
        EXPECT_EQ(rig.actions.calls, row.calls);
        EXPECT_EQ(rig.Bound(), row.boundAfter);
        // Keys must be consumed even when nothing acted on them; left pending, a press made while
        // the panel was open would act once it closed.
        EXPECT_EQ(rig.router.Slot(kSlot).pendingInput, 0);
        EXPECT_EQ(rig.router.PendingMask(), 0u);
        // None of these actions fails, and dropped keys are not worth a console line.
        EXPECT_TRUE(CapturedLines().empty());
    }
}

// The window runs from the press that acted, and its end is exclusive: after a toggle at 1000 ms,
// a press at 1149 ms is dropped and one at 1150 ms acts. Only the menu key is held back. In the
// last case the first toggle left the menu open, so the next key that arrives with the dropped
// press still moves the cursor.
TEST(MenuInputDrain, ScoreboardPressesWithin150MsToggleOnce) {
    struct Case {
        const char* name;
        std::uint64_t secondAfterMs;
        std::uint8_t secondKeys;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"a second press inside the window is dropped", 149, kMenuKeyMenu, {"hub toggle"}},
        {"a press at the window's end acts", 150, kMenuKeyMenu, {"hub toggle", "hub toggle"}},
        {"the other keys of a dropped press still act",
         10,
         kMenuKeyMenu | kMenuKeyNext,
         {"hub toggle", "next"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.marks[kSlot] = kGeneration;
        rig.Press(kMenuKeyMenu);
        rig.Drain(1000 * kMs);
        rig.Press(row.secondKeys);
        // Same rig and therefore same deadlines as the first drain; a new rig would forget the
        // first press.
        rig.Drain((1000 + row.secondAfterMs) * kMs);
        EXPECT_EQ(rig.actions.calls, row.calls);
    }
}

// The slot has neither a mark nor a claim, so only an open menu would keep it bound, and the
// failed action leaves the menu closed.
TEST(MenuInputDrain, AFailedActionIsPrintedAndAnUnheldSlotWithoutMenuIsUnbound) {
    Rig rig;
    rig.actions.menuOpen = true;
    rig.actions.succeed = false;
    rig.actions.openAfterAction = false;
    rig.Press(kMenuKeyNext | kMenuKeySelect);
    rig.Drain(1000 * kMs);
    // The failed move ends the slot's handling: no select.
    EXPECT_EQ(rig.actions.calls, std::vector<std::string>{"next"});
    // The line feed at the end of the failure text is printed as the visible characters \x0A,
    // which keeps the message on a single console line.
    EXPECT_EQ(CapturedLines(),
              std::vector<std::string>{
                  "[VORELIX] interactive menu input failed for slot=3: refused\\x0A"});
    EXPECT_FALSE(rig.Bound());
    EXPECT_EQ(rig.router.BoundCount(), 0);
}

// An action that fails without a sentence still gets a line that says which key failed.
TEST(MenuInputDrain, AFailureWithoutASentenceNamesTheKey) {
    struct Case {
        bool claims;
        bool hubBound;
        std::uint8_t keys;
        const char* reason;
    };
    // The claim and the mark choose the wording just as they choose the action: a back key on a
    // slot that is both claimed and marked is reported for the module, not for the hub.
    const Case cases[] = {
        {false, true, kMenuKeyMenu, "The menu key could not open or close the training menu."},
        {true, false, kMenuKeyMenu,
         "The menu key could not open or close the training module's menu."},
        {true, true, kMenuKeyBack, "The back key failed in the training module's menu."},
        {false, true, kMenuKeyBack, "The back key failed in the training menu."},
        {false, false, kMenuKeyBack, "The back key could not close the menu."},
        {false, true, kMenuKeyNext, "The next key could not move the menu's cursor."},
        {false, true, kMenuKeyPrevious, "The previous key could not move the menu's cursor."},
        {false, true, kMenuKeySelect, "The select key could not select the menu's row."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.reason);
        Rig rig;
        rig.marks[kSlot] = row.hubBound ? kGeneration : 0;
        rig.actions.claims = row.claims;
        // Back, next, previous and select are dropped without an open menu, so their actions would
        // never get the chance to fail.
        rig.actions.menuOpen = true;
        rig.actions.succeed = false;
        rig.actions.failure.clear();
        rig.Press(row.keys);
        rig.Drain(1000 * kMs);
        EXPECT_EQ(
            CapturedLines(),
            std::vector<std::string>{
                std::string("[VORELIX] interactive menu input failed for slot=3: ") + row.reason});
    }
}

TEST(MenuInputDrain, KeysOfAStaleBindingDoNothing) {
    Rig rig;
    rig.marks[kSlot] = kGeneration;
    rig.Press(kMenuKeyMenu);
    // The slot was bound at generation 7 and the router now stands at 8, so the pending menu key
    // belongs to an earlier map and must not toggle anything.
    MenuInputRouterAccess::MoveGeneration(rig.router, kGeneration + 1);
    rig.Drain(1000 * kMs);
    EXPECT_TRUE(rig.actions.calls.empty());
}

// Slot 3 is pressed before slot 1, yet slot 1 acts first: the order follows slot numbers, not
// arrival.
TEST(MenuInputDrain, SlotsActLowestFirstAndOnlyThoseWithPendingBits) {
    Rig rig;
    int other;
    rig.router.BindSlot(1, &other);
    rig.marks[1] = kGeneration;
    rig.marks[kSlot] = kGeneration;
    // Records slot numbers instead of action names, since the order of slots is what this test
    // compares.
    class SlotActions final : public MenuInputActions {
      public:
        std::vector<std::int32_t> toggled;
        bool ModuleClaims(std::int32_t) override { return false; }
        bool MenuOpen(std::int32_t) override { return false; }
        bool EquipmentPanelOpen(std::int32_t) override { return false; }
        bool ToggleModuleMenu(std::int32_t, std::string&) override { return true; }
        bool ToggleHubMenu(std::int32_t slot, std::string&) override {
            toggled.push_back(slot);
            return true;
        }
        bool ModuleMenuBack(std::int32_t, std::string&) override { return true; }
        bool HubMenuBack(std::int32_t, std::string&) override { return true; }
        bool CloseMenu(std::int32_t, std::string&) override { return true; }
        bool Navigate(std::int32_t, std::int32_t, std::string&) override { return true; }
        bool Select(std::int32_t, std::string&) override { return true; }
    } actions;
    rig.Press(kMenuKeyMenu);
    MenuInputRouterAccess::LeaveKeys(rig.router, 1, kMenuKeyMenu);
    // Keys waiting in a slot whose pending bit is not set wait for their bit.
    MenuInputRouterAccess::LeaveKeys(rig.router, 2, kMenuKeyMenu, false);
    DrainPendingMenuKeys(rig.router, rig.marks, rig.deadlines, 1000 * kMs, actions, &CapturePrintf);
    EXPECT_EQ(actions.toggled, (std::vector<std::int32_t>{1, kSlot}));
}

}  // namespace
}  // namespace vorelix::plugin
