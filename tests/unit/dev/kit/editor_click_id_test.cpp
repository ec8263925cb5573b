// The click ids of the editor's HUD layout: the numbered slots at both ends of their range, one
// past it and malformed, and the fixed controls that are no slot.

#include <gtest/gtest.h>

#include <string_view>

#include "dev/kit/editor_click_id.h"

namespace vorelix::dev {
namespace {

struct EditorKitClickIdCase {
    std::string_view id;
    EditorClickKind kind;
    std::size_t index;
};

TEST(EditorKitClickIdTest, SlotsAndFixedIds) {
    using K = EditorClickKind;
    const EditorKitClickIdCase cases[] = {
        {"editor_action_0", K::kAction, 0},
        {"editor_action_15", K::kAction, 15},
        {"editor_action_16", K::kBadSlot, 0},
        {"editor_geometry_0", K::kGeometry, 0},
        {"editor_geometry_3", K::kGeometry, 3},
        {"editor_geometry_4", K::kBadSlot, 0},
        {"editor_row_0", K::kRow, 0},
        {"editor_row_4", K::kRow, 4},
        {"editor_row_5", K::kBadSlot, 0},
        {"editor_row_delete_0", K::kRowDelete, 0},
        {"editor_row_delete_4", K::kRowDelete, 4},
        {"editor_row_delete_5", K::kBadSlot, 0},
        {"editor_row_insert_0", K::kRowInsert, 0},
        {"editor_row_insert_4", K::kRowInsert, 4},
        {"editor_row_insert_5", K::kBadSlot, 0},
        {"editor_row_up_0", K::kRowUp, 0},
        {"editor_row_up_4", K::kRowUp, 4},
        {"editor_row_up_5", K::kBadSlot, 0},
        {"editor_row_down_0", K::kRowDown, 0},
        {"editor_row_down_4", K::kRowDown, 4},
        {"editor_row_down_5", K::kBadSlot, 0},
        // Leading zeros are plain digits; a huge number is out of range, not wrapped.
        {"editor_action_007", K::kAction, 7},
        {"editor_row_delete_00", K::kRowDelete, 0},
        {"editor_action_18446744073709551617", K::kBadSlot, 0},
        {"editor_action_100000000000000000000000000000001", K::kBadSlot, 0},
        // Malformed numbers: a letter, nothing, a sign, a blank, anything after the digits.
        {"editor_action_a", K::kBadSlot, 0},
        {"editor_action_", K::kBadSlot, 0},
        {"editor_action_+1", K::kBadSlot, 0},
        {"editor_action_-1", K::kBadSlot, 0},
        {"editor_action_ 1", K::kBadSlot, 0},
        {"editor_action_1 ", K::kBadSlot, 0},
        {"editor_action_1x", K::kBadSlot, 0},
        {"editor_row_delete", K::kBadSlot, 0},
        {"editor_row_delete_", K::kBadSlot, 0},
        {"editor_row_up_-0", K::kBadSlot, 0},
        {std::string_view("editor_row_1\0", 13), K::kBadSlot, 0},
        // Fixed controls and unknown ids are no slot.
        {"editor_geometry_tools", K::kFixed, 0},
        {"editor_save", K::kFixed, 0},
        {"editor_confirm", K::kFixed, 0},
        {"editor_tab_drafts", K::kFixed, 0},
        {"editor_tab_", K::kFixed, 0},
        {"editor_model_ct", K::kFixed, 0},
        {"EDITOR_ACTION_1", K::kFixed, 0},
        {"editor_actions_1", K::kFixed, 0},
        {"editor_action", K::kFixed, 0},
        {"", K::kFixed, 0},
    };
    for (const EditorKitClickIdCase& c : cases) {
        EXPECT_EQ(ParseEditorClickId(c.id), (EditorClickId{c.kind, c.index})) << c.id;
    }
}

}  // namespace
}  // namespace vorelix::dev
