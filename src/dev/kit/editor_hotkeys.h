#pragma once
// The editor's hotkeys. The desktop app owns the keyboard: it sends the key assignment (nine
// named bindings, each a key text the editor only shows) and names each press by an action
// ("editor.player", ...). A press does what the matching chat command does, so it becomes editor
// words that run through the command language. Here: the reader of the key assignment, the
// action table with the words each action runs, and the display of keys. Pure; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dev/kit/editor_command.h"
#include "dev/kit/editor_draft.h"
#include "dev/kit/editor_keys.h"

namespace vorelix::dev {

// Binding name -> key text; an empty text (or a missing name) is an unbound key.
using HotkeyBindings = std::unordered_map<std::string, std::string>;

// The nine binding names, in the order the key assignment is read.
inline constexpr std::array<std::string_view, 9> kHotkeyBindingNames = {
    "menuKey",          "undoKey",        "playerKey",    "sprayHideKey",    "sprayPeekKey",
    "prefireTargetKey", "sniperPointKey", "sniperEndKey", "sniperRecordKey",
};
// The longest key text, and the longest key assignment, in bytes.
inline constexpr std::size_t kHotkeyKeyMaxBytes = 24;
inline constexpr std::size_t kHotkeyPayloadMaxBytes = 4096;

// The refusals of a key assignment.
inline constexpr std::string_view kHotkeySnapshotInvalidText =
    "Invalid scene editor hotkey snapshot.";
inline constexpr std::string_view kHotkeyBindingInvalidText =
    "Invalid scene editor hotkey binding.";
inline constexpr std::string_view kHotkeyApplyFailedText =
    "Scene editor hotkey snapshot could not be applied.";

// A key assignment: a JSON object of at most 4096 bytes whose first member of each of the nine
// names is a string of at most 24 bytes 0x21..0x7E (empty allowed); other members are ignored.
// True with `bindings` holding exactly the nine names; false with `error` set (one of the two
// refusals above) and `bindings` unchanged.
bool ParseHotkeyBindings(std::string_view payload, HotkeyBindings& bindings, std::string& error);

// The display of one binding: empty when unbound. The crouch form exists only for the keys "["
// and "]" ("CTRL+" in front). A leading "CTRL+" is shown "Ctrl+", a leading "MOUSE" "Mouse".
std::string FormatHotkeyKeyName(const HotkeyBindings& bindings, std::string_view binding,
                                bool crouch);

// The editor's hotkey actions.
enum class HotkeyAction : std::uint8_t {
    kPlayer,
    kSprayHide,
    kSprayPeek,
    kSprayPeekCrouch,
    kPrefireTarget,
    kPrefireTargetCrouch,
    kSniperPoint,
    kSniperEnd,
    kSniperEndCrouch,
    kRecordToggle,
    kUndo,
    kMenuToggle,
};

// The action of an exact name ("editor.player", ...); none for any other text.
std::optional<HotkeyAction> FindHotkeyAction(std::string_view name) noexcept;
// Whether the action counts in a draft of `type`.
bool HotkeyActionApplies(HotkeyAction action, EditorSceneType type) noexcept;

// What the words of a press depend on.
struct HotkeyWordsInput {
    // The player crouches (read only for the plain Prefire target).
    bool crouching = false;
    // The selected Sniper path; empty when none.
    std::string_view selectedPathId;
    // The Spray dataset uses static peek points.
    bool sprayStatic = false;
    // The id of the last Spray group when it has a hide point and no peek point; else empty.
    std::string_view openGroupId;
    // The first Spray group id no group uses.
    std::string_view freeGroupId;
    bool recording = false;
    bool pendingReplay = false;
};

// The editor words a press runs, or the message that says why none can be built.
struct HotkeyWords {
    std::vector<std::string> words;
    const EditorText* error = nullptr;
};

// The words of `action` (any but kMenuToggle, which runs no words).
HotkeyWords BuildHotkeyWords(HotkeyAction action, const HotkeyWordsInput& input);

// What the key of an editor action depends on.
struct HotkeyLabelInput {
    EditorSceneType sceneType = EditorSceneType::kNone;
    bool sprayStatic = false;
    // The last Spray group has a hide point and no peek point.
    bool lastGroupOpen = false;
    std::uint8_t geometryCapture = kNoGeometryCapture;
    bool pendingReplay = false;
};

// The binding whose key does what an editor action does, and whether in its crouch form.
struct HotkeyLabelBinding {
    std::string_view binding;
    bool crouch = false;
    bool operator==(const HotkeyLabelBinding&) const = default;
};

// The binding of `action` (its word and first argument); none when no key does the same.
std::optional<HotkeyLabelBinding> FindHotkeyLabelBinding(const EditorAction& action,
                                                         const HotkeyLabelInput& input);

}  // namespace vorelix::dev
