// The editor's hotkeys: the key assignment read, the action table and the key display.

#include "dev/kit/editor_hotkeys.h"

#include <initializer_list>
#include <utility>

#include "json/json_value.h"

namespace vorelix::dev {
namespace {

// The name is a view of a string literal, so a row owns nothing and stays valid for the whole
// program.
struct HotkeyActionRow {
    std::string_view name;
    HotkeyAction action;
};

// The size is written out. A thirteenth row fails to compile, but a dropped row leaves a
// value-initialized one, whose empty name would match an empty text as kPlayer (value 0). Change
// the count together with the rows.
constexpr std::array<HotkeyActionRow, 12> kHotkeyActionRows = {{
    {"editor.player", HotkeyAction::kPlayer},
    {"editor.sprayHide", HotkeyAction::kSprayHide},
    {"editor.sprayPeek", HotkeyAction::kSprayPeek},
    {"editor.sprayPeekCrouch", HotkeyAction::kSprayPeekCrouch},
    {"editor.prefireTarget", HotkeyAction::kPrefireTarget},
    {"editor.prefireTargetCrouch", HotkeyAction::kPrefireTargetCrouch},
    {"editor.sniperPoint", HotkeyAction::kSniperPoint},
    {"editor.sniperEnd", HotkeyAction::kSniperEnd},
    {"editor.sniperEndCrouch", HotkeyAction::kSniperEndCrouch},
    {"editor.recordToggle", HotkeyAction::kRecordToggle},
    {"editor.undo", HotkeyAction::kUndo},
    {"editor.menuToggle", HotkeyAction::kMenuToggle},
}};

// A key text: at most 24 bytes, each printable ASCII other than the space.
bool IsHotkeyKeyText(std::string_view text) noexcept {
    if (text.size() > kHotkeyKeyMaxBytes) {
        return false;
    }
    // An empty text skips the loop and passes, which is how an unbound key is accepted.
    for (const char c : text) {
        // After the cast a UTF-8 byte such as 0xC3 compares as 195 and fails the upper bound,
        // whether or not plain char is signed.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E) {
            return false;
        }
    }
    return true;
}

// Copies each word into an owned string, so the result outlives the views in the input.
HotkeyWords HotkeyWordsOf(std::initializer_list<std::string_view> words) {
    HotkeyWords result;
    for (const std::string_view word : words) {
        result.words.emplace_back(word);
    }
    return result;
}

// Keeps the address of `text`, so pass a row with static lifetime, as the callers here do, not a
// temporary.
HotkeyWords HotkeyError(const EditorText& text) {
    HotkeyWords result;
    result.error = &text;
    return result;
}

// Pairs the presses of a group by its id. With freeGroupId "bot3" and no open group, hide gives
// "mark hide bot3"; once openGroupId is "bot3", peek gives "mark peek bot3".
HotkeyWords HotkeySprayWords(HotkeyAction action, const HotkeyWordsInput& input) {
    const std::string_view peek = action == HotkeyAction::kSprayPeekCrouch ? "peekcrouch" : "peek";
    if (input.sprayStatic) {
        if (action == HotkeyAction::kSprayHide) {
            return HotkeyError(kSprayStaticOnlyText);
        }
        // Static groups have no hide point to complete, so a peek goes straight to an unused id.
        return HotkeyWordsOf({"mark", peek, input.freeGroupId});
    }
    if (action == HotkeyAction::kSprayHide) {
        // A second hide press captures the open group's hide point again.
        return HotkeyWordsOf(
            {"mark", "hide", input.openGroupId.empty() ? input.freeGroupId : input.openGroupId});
    }
    if (input.openGroupId.empty()) {
        return HotkeyError(kHotkeyNeedsHideText);
    }
    return HotkeyWordsOf({"mark", peek, input.openGroupId});
}

// `kind` becomes the second word as it stands; without a selected path there is no id for the
// third.
HotkeyWords HotkeySniperWords(std::string_view kind, const HotkeyWordsInput& input) {
    if (input.selectedPathId.empty()) {
        return HotkeyError(kHotkeyNeedsPathText);
    }
    return HotkeyWordsOf({"mark", kind, input.selectedPathId});
}

}  // namespace

bool ParseHotkeyBindings(std::string_view payload, HotkeyBindings& bindings, std::string& error) {
    error.clear();
    json::JsonValue root;
    std::string parseError;
    // The size is tested first, so an oversized payload is refused without being parsed. The
    // parser's own message is dropped for the fixed refusal.
    if (payload.size() > kHotkeyPayloadMaxBytes ||
        !json::JsonValue::Parse(payload, root, parseError) || root.type != json::JsonType::Object) {
        error.assign(kHotkeySnapshotInvalidText);
        return false;
    }
    HotkeyBindings parsed;
    for (const std::string_view name : kHotkeyBindingNames) {
        const json::JsonValue* member = root.FindMember(name);
        const std::optional<std::string_view> text =
            member != nullptr ? member->AsString() : std::nullopt;
        // A missing name and a bad text share one refusal, and the first of either ends the read.
        if (!text.has_value() || !IsHotkeyKeyText(*text)) {
            error.assign(kHotkeyBindingInvalidText);
            return false;
        }
        parsed.emplace(std::string(name), std::string(*text));
    }
    // Reached after all nine names have passed, so a failed read leaves the caller's old
    // assignment whole.
    bindings = std::move(parsed);
    return true;
}

std::string FormatHotkeyKeyName(const HotkeyBindings& bindings, std::string_view binding,
                                bool crouch) {
    const auto found = bindings.find(std::string(binding));
    if (found == bindings.end() || found->second.empty()) {
        return {};
    }
    std::string text = found->second;
    if (crouch) {
        // Other keys have no crouch form, so the result is empty, just as for an unbound key. "["
        // becomes "CTRL+[" here and "Ctrl+[" below.
        if (text != "[" && text != "]") {
            return {};
        }
        text.insert(0, "CTRL+");
    }
    if (text.size() >= 5 && text.starts_with("CTRL+")) {
        // Replaces the four letters and keeps the plus sign: "CTRL+K" becomes "Ctrl+K".
        text.replace(0, 4, "Ctrl");
    }
    if (text.size() >= 5 && text.starts_with("MOUSE")) {
        text.replace(0, 5, "Mouse");
    }
    return text;
}

std::optional<HotkeyAction> FindHotkeyAction(std::string_view name) noexcept {
    for (const HotkeyActionRow& row : kHotkeyActionRows) {
        if (row.name == name) {
            return row.action;
        }
    }
    return std::nullopt;
}

// The switch has no default, so a compiler can warn about an unhandled new action; the final
// return covers values outside the enum.
bool HotkeyActionApplies(HotkeyAction action, EditorSceneType type) noexcept {
    switch (action) {
        case HotkeyAction::kSprayHide:
        case HotkeyAction::kSprayPeek:
        case HotkeyAction::kSprayPeekCrouch:
            return type == EditorSceneType::kSpray;
        case HotkeyAction::kPrefireTarget:
        case HotkeyAction::kPrefireTargetCrouch:
            return type == EditorSceneType::kPrefire;
        case HotkeyAction::kSniperPoint:
        case HotkeyAction::kSniperEnd:
        case HotkeyAction::kSniperEndCrouch:
            return type == EditorSceneType::kSniper;
        case HotkeyAction::kRecordToggle:
            return type == EditorSceneType::kSpray || type == EditorSceneType::kSniper;
        case HotkeyAction::kPlayer:
        case HotkeyAction::kUndo:
        case HotkeyAction::kMenuToggle:
            return true;
    }
    return false;
}

HotkeyWords BuildHotkeyWords(HotkeyAction action, const HotkeyWordsInput& input) {
    switch (action) {
        case HotkeyAction::kPlayer:
            return HotkeyWordsOf({"mark", "player"});
        case HotkeyAction::kUndo:
            return HotkeyWordsOf({"undo"});
        case HotkeyAction::kRecordToggle:
            // A running recording ends first, even while an older replay waits for its save.
            if (input.recording) {
                return HotkeyWordsOf({"record", "end"});
            }
            // Repeated presses walk through start, end and, if a replay is still pending, save.
            return HotkeyWordsOf({"record", input.pendingReplay ? "save" : "start"});
        case HotkeyAction::kPrefireTarget:
            // The plain key follows the player's stance, while the crouch action below forces
            // "targetcrouch".
            return HotkeyWordsOf({"mark", input.crouching ? "targetcrouch" : "target"});
        case HotkeyAction::kPrefireTargetCrouch:
            return HotkeyWordsOf({"mark", "targetcrouch"});
        case HotkeyAction::kSniperPoint:
            return HotkeySniperWords("point", input);
        case HotkeyAction::kSniperEnd:
            return HotkeySniperWords("end", input);
        case HotkeyAction::kSniperEndCrouch:
            return HotkeySniperWords("endcrouch", input);
        case HotkeyAction::kSprayHide:
        case HotkeyAction::kSprayPeek:
        case HotkeyAction::kSprayPeekCrouch:
            return HotkeySprayWords(action, input);
        case HotkeyAction::kMenuToggle:
            // The result has neither words nor an error, so a caller must not read empty words as
            // a refusal.
            break;
    }
    return {};
}

// Works backwards from BuildHotkeyWords: it finds the key for a given action. The returned binding
// names are literals, so they outlive `action`.
std::optional<HotkeyLabelBinding> FindHotkeyLabelBinding(const EditorAction& action,
                                                         const HotkeyLabelInput& input) {
    const std::string_view first =
        action.arguments.empty() ? std::string_view() : std::string_view(action.arguments.front());
    switch (static_cast<EditorActionKind>(action.kind)) {
        case EditorActionKind::kUndo:
            return HotkeyLabelBinding{"undoKey"};
        case EditorActionKind::kBoundBack:
            // The undo key stands for this action just while the same geometry is being captured;
            // kLineBack follows the same rule.
            if (input.geometryCapture == kBoundaryCapture) {
                return HotkeyLabelBinding{"undoKey"};
            }
            break;
        case EditorActionKind::kLineBack:
            if (input.geometryCapture == kGuideLineCapture) {
                return HotkeyLabelBinding{"undoKey"};
            }
            break;
        case EditorActionKind::kPlace:
            if (input.sceneType == EditorSceneType::kSpray) {
                return HotkeyLabelBinding{
                    input.sprayStatic || input.lastGroupOpen ? "sprayPeekKey" : "sprayHideKey"};
            }
            break;
        case EditorActionKind::kRecord:
            // The key passes no extra words, so "start bot2" or a save with a flag gets no label.
            if (action.arguments.size() == 1 &&
                (first == "start" || (first == "save" && input.pendingReplay))) {
                return HotkeyLabelBinding{"sniperRecordKey"};
            }
            break;
        case EditorActionKind::kMark:
            if (first == "player") {
                return HotkeyLabelBinding{"playerKey"};
            }
            if (first == "target" || first == "targetcrouch") {
                // The second member is the crouch flag that FormatHotkeyKeyName takes:
                // "targetcrouch" on "[" shows as "Ctrl+[".
                return HotkeyLabelBinding{"prefireTargetKey", first == "targetcrouch"};
            }
            if (first == "point") {
                return HotkeyLabelBinding{"sniperPointKey"};
            }
            if (first == "end" || first == "endcrouch") {
                return HotkeyLabelBinding{"sniperEndKey", first == "endcrouch"};
            }
            break;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace vorelix::dev
