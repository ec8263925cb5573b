// The menu model's building blocks: key hints, millionths, the shortcut rows, the action groups
// and the menu texts through the owner's locale.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dev/kit/editor_menu_model.h"

namespace vorelix::dev {
namespace {

// Pins the exact output of the small helpers from which menu panes are assembled. The tests share
// no state: each that needs a view makes its own EditorMenuView and gives it lambdas for key
// names, action keys or texts, so the expected strings follow from those lambdas alone. The group
// test pushes one frame through the whole path, from SetGroup over the add calls to the labels and
// bindings stored by slot index, and then fills it up to its limit.
TEST(EditorMenuModelBlocksTest, KeyHintsAndMillionths) {
    EXPECT_EQ(AppendKeyHint("Undo edit", "Z"), "Undo edit [Z]");
    EXPECT_EQ(AppendKeyHint("Undo edit", ""), "Undo edit");

    // Covers both ends of the 32-bit range. -1 checks that the sign survives when the whole part
    // is zero, and the minimum has no positive counterpart in 32 bits, so it cannot simply be
    // negated in that type.
    const std::pair<std::int32_t, std::string_view> cases[] = {
        {700000, "0.700000"},
        {1000000, "1.000000"},
        {0, "0.000000"},
        {1, "0.000001"},
        {-1, "-0.000001"},
        {-1500000, "-1.500000"},
        {std::numeric_limits<std::int32_t>::max(), "2147.483647"},
        {std::numeric_limits<std::int32_t>::min(), "-2147.483648"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(FormatMicroUnits(value), expected);
    }
}

TEST(EditorMenuModelBlocksTest, ShortcutLabelsAndTheCrouchForm) {
    EditorMenuView view;
    view.keyName = [](std::string_view binding, bool crouch) -> std::string {
        if (binding == "playerKey") {
            return crouch ? "Ctrl+[" : "[";
        }
        return {};  // every other binding unbound
    };
    ShortcutList list(view);
    list.Add("Record player spawn", "playerKey");
    list.Add("Crouching spawn", "playerKey", true);
    // An unbound plain form is still listed, as "Unbound", so four Add calls give three pairs.
    list.Add("Peek", "sprayPeekKey");
    list.Add("Crouching peek", "sprayPeekKey", true);  // unbound crouch form: left out
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(
        list.Pairs(),
        (Pairs{{"Record player spawn", "["}, {"Crouching spawn", "Ctrl+["}, {"Peek", "Unbound"}}));
    list.Clear();
    EXPECT_TRUE(list.Pairs().empty());
}

TEST(EditorMenuModelBlocksTest, GroupSlotsSkipsAndTheNinthButton) {
    EditorMenuView view;
    // Only undo has a key, so every other label must come out without brackets.
    view.actionKey = [](const EditorAction& action) -> std::string {
        const std::uint8_t kind = action.kind;
        return kind == static_cast<std::uint8_t>(EditorActionKind::kUndo) ? "Z" : "";
    };
    EditorMenuFrame frame;
    EditorActionGroup group(view, frame);

    // Group g starts at slot g * 8, so the first button of group 1 lands on slot 8.
    group.SetGroup(1);
    group.AddAction("Undo", EditorActionKind::kUndo, {}, "arg", "reason", true);
    // Uses up slot 9, which pushes "Refresh" to slot 10.
    group.SkipSlot();
    group.AddBinding("Refresh", MenuBindingType::kReloadLibrary, "list");
    // Each group keeps its own position: "Prefire" takes slot 0 although group 1 has already used
    // three.
    group.SetGroup(0);
    group.AddAction("Prefire", EditorActionKind::kEdit, {"prefire"});

    const auto& slots = frame.bindings.actionBindings;
    EXPECT_EQ(frame.Find("ActionLabel0")->text, "Prefire");  // no key for "edit"
    EXPECT_EQ(slots[0].action.arguments, std::vector<std::string>{"prefire"});
    EXPECT_EQ(frame.Find("ActionLabel8")->text, "Undo [Z]");
    EXPECT_EQ(slots[8].type, static_cast<std::uint8_t>(MenuBindingType::kAction));
    EXPECT_EQ(slots[8].action.kind, static_cast<std::uint8_t>(EditorActionKind::kUndo));
    EXPECT_EQ(slots[8].argument, "arg");
    EXPECT_EQ(slots[8].disabledReason, "reason");
    EXPECT_TRUE(slots[8].requiresConfirmation);
    EXPECT_EQ(frame.Find("ActionLabel9"), nullptr);  // the skipped slot stays empty
    EXPECT_EQ(slots[9].type, 0);
    EXPECT_EQ(frame.Find("ActionLabel10")->text, "Refresh");
    EXPECT_EQ(slots[10].type, static_cast<std::uint8_t>(MenuBindingType::kReloadLibrary));
    EXPECT_EQ(slots[10].action.kind, static_cast<std::uint8_t>(EditorActionKind::kEditStatus));
    EXPECT_EQ(slots[10].argument, "list");

    // Each group holds eight; the ninth of either throws and touches no other slot.
    for (std::size_t g : {0U, 1U}) {
        SCOPED_TRACE(g);
        group.SetGroup(g);
        // The skipped slot counts as used. Group 1 stands at three and gets five more, in slots 11
        // to 15; group 0 stands at one and gets seven, in slots 1 to 7.
        while (group.Count(g) < kMenuGroupCapacity) {
            group.AddBinding("x", MenuBindingType::kNewScene);
        }
        // Taken before the failing call, to show that the throw comes before any label update is
        // appended.
        const std::size_t updates = frame.updates.size();
        try {
            group.AddBinding("ninth", MenuBindingType::kNewScene);
            ADD_FAILURE() << "the ninth button was added";
        } catch (const std::length_error& error) {
            EXPECT_EQ(std::string_view(error.what()), "Editor action group capacity exceeded.");
        }
        EXPECT_EQ(frame.updates.size(), updates);
    }
    EXPECT_EQ(frame.Find("ActionLabel7")->text, "x");
    EXPECT_EQ(frame.Find("ActionLabel15")->text, "x");
}

TEST(EditorMenuModelBlocksTest, TextsThroughTheOwnersLocale) {
    constexpr EditorText kEditorMenuModelTestText{"editor.menu.menuHint", "Menu: {0}"};
    EditorMenuView view;
    // Without a text source the English pattern inside the EditorText is used, and {0} becomes the
    // first argument.
    EXPECT_EQ(MenuFormat(view, kEditorMenuModelTestText, {"F6"}), "Menu: F6");
    // Echoes the key and the arguments instead of the English text, so the results show that both
    // reach the owner's callback.
    view.texts = [](const EditorText& text, std::span<const std::string_view> arguments) {
        std::string out = "[ru] " + std::string(text.key);
        for (std::string_view argument : arguments) {
            out += " " + std::string(argument);
        }
        return out;
    };
    EXPECT_EQ(MenuText(view, kEditorMenuModelTestText), "[ru] editor.menu.menuHint");
    EXPECT_EQ(MenuFormat(view, kEditorMenuModelTestText, {"F6"}), "[ru] editor.menu.menuHint F6");
}

}  // namespace
}  // namespace vorelix::dev
