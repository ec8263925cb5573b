// The click ids of the editor's HUD layout: the numbered slots read from the id's text.

#include "dev/kit/editor_click_id.h"

#include <array>

namespace vorelix::dev {
namespace {

struct EditorClickSlotPrefix {
    std::string_view prefix;
    EditorClickKind kind;
    std::size_t count;
};

// The longer row prefixes come before "editor_row_", which begins each of them.
constexpr std::array<EditorClickSlotPrefix, 7> kEditorClickSlotPrefixes = {{
    {"editor_action_", EditorClickKind::kAction, 16},
    {"editor_geometry_", EditorClickKind::kGeometry, 4},
    {"editor_row_delete_", EditorClickKind::kRowDelete, 5},
    {"editor_row_insert_", EditorClickKind::kRowInsert, 5},
    {"editor_row_up_", EditorClickKind::kRowUp, 5},
    {"editor_row_down_", EditorClickKind::kRowDown, 5},
    {"editor_row_", EditorClickKind::kRow, 5},
}};

// The slot number of `digits` below `count`; none for an empty text, another byte than 0-9 or a
// number at or above `count` (however many digits it has).
bool ReadEditorClickSlot(std::string_view digits, std::size_t count, std::size_t& index) noexcept {
    if (digits.empty()) {
        return false;
    }
    std::size_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        // Once at the count the number only grows: keep it there and read on for the bytes.
        value = value >= count ? count : value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (value >= count) {
        return false;
    }
    index = value;
    return true;
}

}  // namespace

EditorClickId ParseEditorClickId(std::string_view id) noexcept {
    if (id == kEditorClickGeometryTools) {
        return {};
    }
    for (const EditorClickSlotPrefix& slot : kEditorClickSlotPrefixes) {
        if (!id.starts_with(slot.prefix)) {
            continue;
        }
        std::size_t index = 0;
        if (!ReadEditorClickSlot(id.substr(slot.prefix.size()), slot.count, index)) {
            return {EditorClickKind::kBadSlot, 0};
        }
        return {slot.kind, index};
    }
    return {};
}

}  // namespace vorelix::dev
