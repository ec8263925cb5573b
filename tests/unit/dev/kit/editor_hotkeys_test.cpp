// The editor's hotkeys: the key assignment taken or refused as a whole, the key display with its
// crouch form, the words each press runs per draft, and the key shown beside an editor action.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dev/kit/editor_hotkeys.h"

namespace vorelix::dev {
namespace {

// A key assignment of the nine names, "sniperRecordKey" replaced by `record` (a JSON member text,
// or nothing when empty) and `extra` members added.
std::string EditorHotkeyPayload(std::string_view record = R"("sniperRecordKey":"MOUSE4")",
                                std::string_view extra = "") {
    // Holds eight of the nine names and leaves the object open so that members can follow. Two
    // names share the key "[", which the parser must accept.
    std::string text =
        R"({"menuKey":"F7","undoKey":"CTRL+Y","playerKey":"P","sprayHideKey":"H",)"
        R"("sprayPeekKey":"J","prefireTargetKey":"[","sniperPointKey":"[","sniperEndKey":"]")";
    // The comma is added together with the record member, so an empty text leaves the name out and
    // the JSON stays valid. This gives the case of a missing key.
    if (!record.empty()) {
        text += ",";
        text += record;
    }
    // Text given as `extra` must start with its own comma.
    text += extra;
    text += "}";
    return text;
}

// The payload is an owned string because many rows are joined at run time. The name serves only to
// label a failure.
struct EditorHotkeyPayloadCase {
    std::string name;
    std::string payload;
    std::string_view error;  // empty: taken
};

// A key may be empty or up to 24 bytes of printable ASCII without blanks, and all nine names must
// be there, spelled exactly. There are two refusals: the snapshot text for something that is not a
// JSON object or is too long, and the binding text for an object with a bad or missing key.
TEST(EditorKitHotkeysTest, AKeyAssignmentIsTakenOrRefusedAsAWhole) {
    const std::string all_empty =
        R"({"menuKey":"","undoKey":"","playerKey":"","sprayHideKey":"","sprayPeekKey":"",)"
        R"("prefireTargetKey":"","sniperPointKey":"","sniperEndKey":"","sniperRecordKey":""})";
    // Unknown members are ignored, so the size alone must refuse this one. With the 4000 letters
    // the payload comes to 4185 bytes, past the limit of 4096.
    const std::string big_unknown = R"(,"other":")" + std::string(4000, 'x') + "\"";
    const EditorHotkeyPayloadCase cases[] = {
        {"nine keys", EditorHotkeyPayload(), ""},
        {"all empty", all_empty, ""},
        {"24 bytes", EditorHotkeyPayload(R"("sniperRecordKey":")" + std::string(24, '~') + "\""),
         ""},
        {"other members ignored", EditorHotkeyPayload(R"("sniperRecordKey":"R")", R"(,"x":1)"), ""},
        {"first of a repeated name",
         EditorHotkeyPayload(R"("sniperRecordKey":"MOUSE4")", R"(,"sniperRecordKey":"a b")"), ""},
        {"25 bytes", EditorHotkeyPayload(R"("sniperRecordKey":")" + std::string(25, 'A') + "\""),
         kHotkeyBindingInvalidText},
        {"a space", EditorHotkeyPayload(R"("sniperRecordKey":"A B")"), kHotkeyBindingInvalidText},
        {"a control byte", EditorHotkeyPayload(R"("sniperRecordKey":"A\u0001")"),
         kHotkeyBindingInvalidText},
        {"a byte above 0x7E", EditorHotkeyPayload("\"sniperRecordKey\":\"\xC3\xA9\""),
         kHotkeyBindingInvalidText},
        {"a missing key", EditorHotkeyPayload(""), kHotkeyBindingInvalidText},
        {"not a string", EditorHotkeyPayload(R"("sniperRecordKey":4)"), kHotkeyBindingInvalidText},
        {"name in another case", EditorHotkeyPayload(R"("SniperRecordKey":"R")"),
         kHotkeyBindingInvalidText},
        {"not JSON", "{\"menuKey\":", kHotkeySnapshotInvalidText},
        {"an array", "[]", kHotkeySnapshotInvalidText},
        {"over 4096 bytes", EditorHotkeyPayload(R"("sniperRecordKey":"R")", big_unknown),
         kHotkeySnapshotInvalidText},
    };
    for (const EditorHotkeyPayloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start with old content. Success has to replace the key and clear the error,
        // while a refusal has to leave the earlier assignment untouched, even if the bad key comes
        // last in the payload.
        HotkeyBindings bindings{{"menuKey", "OLD"}};
        std::string error = "stale";
        const bool taken = ParseHotkeyBindings(c.payload, bindings, error);
        EXPECT_EQ(taken, c.error.empty());
        EXPECT_EQ(error, c.error);
        if (taken) {
            // The size also shows that the unknown members were not stored beside the nine names.
            EXPECT_EQ(bindings.size(), kHotkeyBindingNames.size());
            EXPECT_NE(bindings["menuKey"], "OLD");
        } else {
            EXPECT_EQ(bindings, (HotkeyBindings{{"menuKey", "OLD"}}));
        }
    }
    // The table shows just that a repeated name is accepted; here the value kept is checked. The
    // second value has a blank and would be refused if it were used.
    HotkeyBindings bindings;
    std::string error;
    ASSERT_TRUE(ParseHotkeyBindings(
        EditorHotkeyPayload(R"("sniperRecordKey":"MOUSE4")", R"(,"sniperRecordKey":"a b")"),
        bindings, error));
    EXPECT_EQ(bindings["sniperRecordKey"], "MOUSE4");
    EXPECT_EQ(bindings["undoKey"], "CTRL+Y");
}

struct EditorHotkeyKeyNameCase {
    std::string_view key;
    bool crouch;
    std::string_view shown;
};

// A leading "CTRL+" becomes "Ctrl+" and a leading "MOUSE" becomes "Mouse"; both must match in
// case, so "mouse4" stays as it is. The crouch form exists for the two bracket keys alone. Any
// other key gives an empty text there, which means that no key can be shown.
TEST(EditorKitHotkeysTest, KeyNamesShowCtrlMouseAndTheBracketsCrouchForm) {
    const EditorHotkeyKeyNameCase cases[] = {
        {"F7", false, "F7"},
        {"CTRL+Y", false, "Ctrl+Y"},
        {"CTRL+", false, "Ctrl+"},
        {"CTRL", false, "CTRL"},
        {"MOUSE4", false, "Mouse4"},
        {"MOUSE", false, "Mouse"},
        {"MOUS", false, "MOUS"},
        {"mouse4", false, "mouse4"},
        {"[", false, "["},
        {"[", true, "Ctrl+["},
        {"]", true, "Ctrl+]"},
        {"E", true, ""},
        {"CTRL+[", true, ""},
        {"", false, ""},
        {"", true, ""},
    };
    for (const EditorHotkeyKeyNameCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.crouch ? " crouch" : ""));
        // The key is bound under one name for all rows, as the display depends on the key and not
        // on what it is assigned to.
        const HotkeyBindings bindings{{"playerKey", std::string(c.key)}};
        EXPECT_EQ(FormatHotkeyKeyName(bindings, "playerKey", c.crouch), c.shown);
    }
    // A name missing from the assignment reads like one with an empty key.
    EXPECT_EQ(FormatHotkeyKeyName(HotkeyBindings{}, "playerKey", false), "");
}

// A row expects either words or an error, and the other stays empty or null. The error is a
// pointer because the test asks for one particular text object.
struct EditorHotkeyWordsCase {
    std::string name;
    std::string_view action;
    EditorSceneType type;
    HotkeyWordsInput input;
    std::vector<std::string> words;
    const EditorText* error;
};

// The words are the same as those of a typed command, with the id filled in from the draft. A
// crouching player turns "target" into "targetcrouch" just as the crouch action does. Points and
// ends need a selected path, and without it the result is an error with no words.
TEST(EditorKitHotkeysTest, EachActionCountsInItsSceneTypesAndBuildsItsWords) {
    using T = EditorSceneType;
    HotkeyWordsInput none;
    HotkeyWordsInput crouching;
    crouching.crouching = true;
    HotkeyWordsInput path;
    path.selectedPathId = "path2";
    HotkeyWordsInput spray;
    spray.freeGroupId = "bot3";
    // This input has both a free id and an open group. The hide action must then name "bot2", the
    // open group, because a second press sets the hide position again instead of starting "bot3".
    HotkeyWordsInput open = spray;
    open.openGroupId = "bot2";
    // With static peek points there is no hide step, so hide is refused and peek may start a group
    // under the free id. Without this flag a peek needs an open group.
    HotkeyWordsInput fixed = spray;
    fixed.sprayStatic = true;
    // Both flags are set to test their order: the running recording is ended first, and the next
    // press saves it. Testing the pending replay first would send "save" during the recording.
    HotkeyWordsInput recording;
    recording.recording = true;
    recording.pendingReplay = true;
    HotkeyWordsInput waiting;
    waiting.pendingReplay = true;
    const EditorHotkeyWordsCase cases[] = {
        {"player", "editor.player", T::kSniper, none, {"mark", "player"}, nullptr},
        {"undo", "editor.undo", T::kPrefire, none, {"undo"}, nullptr},
        {"target", "editor.prefireTarget", T::kPrefire, none, {"mark", "target"}, nullptr},
        {"target crouched",
         "editor.prefireTarget",
         T::kPrefire,
         crouching,
         {"mark", "targetcrouch"},
         nullptr},
        {"crouch target",
         "editor.prefireTargetCrouch",
         T::kPrefire,
         none,
         {"mark", "targetcrouch"},
         nullptr},
        {"point", "editor.sniperPoint", T::kSniper, path, {"mark", "point", "path2"}, nullptr},
        {"end", "editor.sniperEnd", T::kSniper, path, {"mark", "end", "path2"}, nullptr},
        {"end crouch",
         "editor.sniperEndCrouch",
         T::kSniper,
         path,
         {"mark", "endcrouch", "path2"},
         nullptr},
        {"point without a path", "editor.sniperPoint", T::kSniper, none, {}, &kHotkeyNeedsPathText},
        {"hide, new group",
         "editor.sprayHide",
         T::kSpray,
         spray,
         {"mark", "hide", "bot3"},
         nullptr},
        {"hide again", "editor.sprayHide", T::kSpray, open, {"mark", "hide", "bot2"}, nullptr},
        {"peek", "editor.sprayPeek", T::kSpray, open, {"mark", "peek", "bot2"}, nullptr},
        {"peek crouch",
         "editor.sprayPeekCrouch",
         T::kSpray,
         open,
         {"mark", "peekcrouch", "bot2"},
         nullptr},
        {"peek without hide", "editor.sprayPeek", T::kSpray, spray, {}, &kHotkeyNeedsHideText},
        {"static hide", "editor.sprayHide", T::kSpray, fixed, {}, &kSprayStaticOnlyText},
        {"static peek",
         "editor.sprayPeekCrouch",
         T::kSpray,
         fixed,
         {"mark", "peekcrouch", "bot3"},
         nullptr},
        {"record start", "editor.recordToggle", T::kSniper, none, {"record", "start"}, nullptr},
        {"record save", "editor.recordToggle", T::kSpray, waiting, {"record", "save"}, nullptr},
        {"record end before save",
         "editor.recordToggle",
         T::kSpray,
         recording,
         {"record", "end"},
         nullptr},
    };
    for (const EditorHotkeyWordsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<HotkeyAction> action = FindHotkeyAction(c.action);
        // The action is dereferenced below, so an unknown name must end the test here.
        ASSERT_TRUE(action.has_value());
        EXPECT_TRUE(HotkeyActionApplies(*action, c.type));
        const HotkeyWords words = BuildHotkeyWords(*action, c.input);
        EXPECT_EQ(words.words, c.words);
        // This compares addresses, so another text with the same wording would not pass.
        EXPECT_EQ(words.error, c.error);
    }
}

// Knowing a name and accepting it are separate steps. The lookup finds these actions whatever the
// draft is, and the scene type then rules them out, so a caller needs both answers before it
// builds words.
TEST(EditorKitHotkeysTest, ActionsOutsideTheirSceneTypesOrTheTableAreNotTheEditors) {
    using T = EditorSceneType;
    const std::pair<std::string_view, T> refused[] = {
        {"editor.sprayHide", T::kPrefire},    {"editor.sprayPeek", T::kSniper},
        {"editor.prefireTarget", T::kSpray},  {"editor.prefireTargetCrouch", T::kSniper},
        {"editor.sniperPoint", T::kPrefire},  {"editor.sniperEndCrouch", T::kSpray},
        {"editor.recordToggle", T::kPrefire},
    };
    for (const auto& [name, type] : refused) {
        SCOPED_TRACE(name);
        const std::optional<HotkeyAction> action = FindHotkeyAction(name);
        ASSERT_TRUE(action.has_value());
        EXPECT_FALSE(HotkeyActionApplies(*action, type));
    }
    // Names match exactly: another case, a trailing blank or the bare prefix finds nothing, and
    // neither does a name from outside the editor.
    for (const std::string_view name :
         {"editor.Player", "EDITOR.undo", "editor.", "editor.undo ", "nades.throw", ""}) {
        EXPECT_FALSE(FindHotkeyAction(name).has_value()) << name;
    }
}

// An action with its arguments and the state of the draft, and the binding whose key belongs
// beside it. No value means that no key is shown.
struct EditorHotkeyLabelCase {
    std::string name;
    EditorActionKind kind;
    std::vector<std::string> arguments;
    HotkeyLabelInput input;
    std::optional<HotkeyLabelBinding> binding;
};

// This is the reverse of building words: it starts from an action and asks which hotkey would do
// the same now. The answer may depend on the state, so a label has to be looked up again when the
// draft changes.
TEST(EditorKitHotkeysTest, TheKeyOfAnEditorActionFollowsTheDraft) {
    using K = EditorActionKind;
    HotkeyLabelInput plain;
    // Stepping back shares the undo key, but only for the capture that is running: "boundback" has
    // it while a boundary is captured and loses it while a line is drawn.
    HotkeyLabelInput boundary;
    boundary.geometryCapture = kBoundaryCapture;
    HotkeyLabelInput line;
    line.geometryCapture = kGuideLineCapture;
    HotkeyLabelInput spray;
    spray.sceneType = EditorSceneType::kSpray;
    // "place" follows the next step of a Spray group: the hide key for a new group, the peek key
    // once the last group is open, and the peek key at once with static peek points.
    HotkeyLabelInput open = spray;
    open.lastGroupOpen = true;
    HotkeyLabelInput fixed = spray;
    fixed.sprayStatic = true;
    HotkeyLabelInput prefire;
    prefire.sceneType = EditorSceneType::kPrefire;
    // "record save" has the record key only while a replay is waiting. "record end" has none, even
    // with this input.
    HotkeyLabelInput waiting;
    waiting.pendingReplay = true;
    const HotkeyLabelBinding undo{"undoKey"};
    const HotkeyLabelBinding record{"sniperRecordKey"};
    // The argument count matters for "record", where "start" with a bot id has no key, but not for
    // "mark target", where the extra word is ignored. The crouch words keep the name of the plain
    // key and set the second member, which selects the crouch form of the key display. "mark hide"
    // with a group id has no key even in a Spray draft.
    const EditorHotkeyLabelCase cases[] = {
        {"undo", K::kUndo, {}, plain, undo},
        {"boundback while bounding", K::kBoundBack, {}, boundary, undo},
        {"boundback while drawing a line", K::kBoundBack, {}, line, std::nullopt},
        {"lineback while drawing a line", K::kLineBack, {}, line, undo},
        {"lineback idle", K::kLineBack, {}, plain, std::nullopt},
        {"place, new group", K::kPlace, {}, spray, HotkeyLabelBinding{"sprayHideKey"}},
        {"place, open group", K::kPlace, {}, open, HotkeyLabelBinding{"sprayPeekKey"}},
        {"place, static peek", K::kPlace, {}, fixed, HotkeyLabelBinding{"sprayPeekKey"}},
        {"place in Prefire", K::kPlace, {}, prefire, std::nullopt},
        {"record start", K::kRecord, {"start"}, plain, record},
        {"record save waiting", K::kRecord, {"save"}, waiting, record},
        {"record save idle", K::kRecord, {"save"}, plain, std::nullopt},
        {"record start with more", K::kRecord, {"start", "bot1"}, plain, std::nullopt},
        {"record end", K::kRecord, {"end"}, waiting, std::nullopt},
        {"mark player", K::kMark, {"player"}, plain, HotkeyLabelBinding{"playerKey"}},
        {"mark target", K::kMark, {"target", "x"}, plain, HotkeyLabelBinding{"prefireTargetKey"}},
        {"mark targetcrouch",
         K::kMark,
         {"targetcrouch"},
         plain,
         HotkeyLabelBinding{"prefireTargetKey", true}},
        {"mark point", K::kMark, {"point", "path1"}, plain, HotkeyLabelBinding{"sniperPointKey"}},
        {"mark end", K::kMark, {"end"}, plain, HotkeyLabelBinding{"sniperEndKey"}},
        {"mark endcrouch",
         K::kMark,
         {"endcrouch"},
         plain,
         HotkeyLabelBinding{"sniperEndKey", true}},
        {"mark hide", K::kMark, {"hide", "bot1"}, spray, std::nullopt},
        {"save", K::kSave, {}, plain, std::nullopt},
    };
    for (const EditorHotkeyLabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditorAction action;
        // The action stores its kind as a plain 8-bit number, the same numbering as the command
        // word table, hence the cast.
        action.kind = static_cast<std::uint8_t>(c.kind);
        action.arguments = c.arguments;
        // The comparison covers the binding's name and its crouch flag, and an absent binding
        // equals nothing but another absent one.
        EXPECT_EQ(FindHotkeyLabelBinding(action, c.input), c.binding);
    }
}

}  // namespace
}  // namespace vorelix::dev
