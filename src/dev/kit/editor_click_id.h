#pragma once
// The click ids of the editor's HUD layout. A click id is the Panorama element id a client says
// it clicked: either a fixed control ("editor_save", "editor_tab_drafts", ...), told apart by its
// text, or a numbered slot, a prefix ("editor_action_", "editor_row_delete_", ...) followed by the
// slot number, whose meaning is the binding the last render stored in that slot. Click ids come
// from the clients, so any text must be read safely. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorelix::dev {

// The fixed controls of the layout.
inline constexpr std::string_view kEditorClickClose = "editor_close";
inline constexpr std::string_view kEditorClickCancel = "editor_cancel";
inline constexpr std::string_view kEditorClickConfirm = "editor_confirm";
inline constexpr std::string_view kEditorClickPrev = "editor_prev";
inline constexpr std::string_view kEditorClickNext = "editor_next";
inline constexpr std::string_view kEditorClickSave = "editor_save";
inline constexpr std::string_view kEditorClickTry = "editor_try";
inline constexpr std::string_view kEditorClickUndo = "editor_undo";
inline constexpr std::string_view kEditorClickUpdateOfficial = "editor_update_official";
inline constexpr std::string_view kEditorClickNewScene = "editor_new_scene";
inline constexpr std::string_view kEditorClickGeometryTools = "editor_geometry_tools";
inline constexpr std::string_view kEditorClickMouseTools = "editor_mouse_tools";
inline constexpr std::string_view kEditorClickModelAuto = "editor_model_auto";
inline constexpr std::string_view kEditorClickModelT = "editor_model_t";
inline constexpr std::string_view kEditorClickModelCt = "editor_model_ct";
inline constexpr std::string_view kEditorClickLibraryLocal = "editor_library_local";
inline constexpr std::string_view kEditorClickLibraryOfficial = "editor_library_official";
// "editor_tab_" + "capture", "drafts" or "settings".
inline constexpr std::string_view kEditorClickTabPrefix = "editor_tab_";
// Every numbered slot of the action buttons and of the list's rows begins with one of these.
inline constexpr std::string_view kEditorClickActionPrefix = "editor_action_";
inline constexpr std::string_view kEditorClickRowPrefix = "editor_row_";

// What a click id names.
enum class EditorClickKind : std::uint8_t {
    // No numbered slot: a fixed control or an unknown id, told apart by the text.
    kFixed = 0,
    // A numbered slot's prefix whose rest is not a slot number in range: the click is dropped.
    kBadSlot = 1,
    // "editor_action_" 0-15, "editor_geometry_" 0-3, and the list rows' "editor_row_",
    // "editor_row_delete_", "editor_row_insert_", "editor_row_up_", "editor_row_down_" 0-4.
    kAction = 2,
    kGeometry = 3,
    kRow = 4,
    kRowDelete = 5,
    kRowInsert = 6,
    kRowUp = 7,
    kRowDown = 8,
};

struct EditorClickId {
    EditorClickKind kind = EditorClickKind::kFixed;
    // The slot number of a numbered slot; 0 otherwise.
    std::size_t index = 0;
    bool operator==(const EditorClickId&) const = default;
};

// The id's kind and slot. A numbered slot is its prefix followed, to the end of the id, by one
// or more plain decimal digits (leading zeros allowed) naming a slot below the prefix's count;
// anything else after a prefix (nothing, a sign, a letter, a blank, a number out of range) is
// kBadSlot. "editor_geometry_tools" is a fixed control, not a slot.
EditorClickId ParseEditorClickId(std::string_view id) noexcept;

}  // namespace vorelix::dev
