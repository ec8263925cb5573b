// The replay document reader: every refusal by its sentence, what each caller's options accept,
// the frame bounds, the marker rules, member names in any case, and the floats at the edges of
// float32.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "json/json_value.h"
#include "unit/content/replay/bot_replay_fixture.h"

namespace vorelix::training {
namespace {

using json::JsonMember;
using json::JsonType;
using json::JsonValue;

// Drives the replay reader with documents that differ from a good one in a known way.
// EditedDocument builds a fixture recording, sends it through the writer and the JSON parser, and
// lets Apply change the resulting tree; OptionsFor then supplies the options of one of two
// callers. Tests that need only the sentence call ParseBotReplayRecordingJson, and those that also
// check the field path call ReadBotReplayRecordingJson. Because the starting document comes from
// the writer, a change in its member names or layout can break the edits here as well as the
// reading. The tests share no mutable state.
enum class Caller { kStore, kNades };

// Both callers get the same fallback name, so one table can mix them. The store tolerates an
// absent or null tickRate, but not a wrong one such as 0 or 32. Nades wants its own module name, a
// frameCount and a createdAtUnixMs, and keeps the default for the tick rate, under which a missing
// one is refused.
BotReplayParseOptions OptionsFor(Caller caller) {
    BotReplayParseOptions options;
    options.defaultPlayerName = "fallback";
    if (caller == Caller::kStore) {
        options.allowMissingTickRate = true;
    } else {
        options.expectedModule = "nades";
        options.requireFrameCount = true;
        options.requireCreatedAtUnixMs = true;
    }
    return options;
}

// Uses EXPECT because ASSERT needs a function that returns void. On bad JSON the test is marked as
// failed, with the parser's error and the text, but the value is still returned and the caller
// goes on with it.
JsonValue ParsedJson(std::string_view text) {
    JsonValue value;
    std::string error;
    EXPECT_TRUE(JsonValue::Parse(text, value, error)) << error << ": " << text;
    return value;
}

// One change to a document: the member at `path` (keys, or decimal indices into arrays) set to
// the JSON `value` (added when absent), or removed when `value` is empty.
struct Edit {
    // Must hold at least one step, since Apply takes the last one without looking. For example
    // {"frames", "0", "position", "y"} names one number in the first frame.
    std::vector<std::string> path;
    // This is JSON text, so a string value carries its own quotes: "\"5\"" sets a string and "5" a
    // number. The text "null" sets a JSON null, which is not the same as removing the member; the
    // reader often treats the two differently, as with version.
    std::optional<std::string> value;
};

// Walks to the container of the last step, then sets, adds or removes the member there. For
// {"frames", "0", "position", "y"} the loop stops at the position object and "y" is handled after
// it. A failed ASSERT leaves only this function: the test is marked as failed, but the caller goes
// on with the document as it is.
void Apply(JsonValue& root, const Edit& edit) {
    JsonValue* node = &root;
    // Stops one short of the end, because the last step may name a member that does not exist yet
    // and must not be looked up as a container.
    for (std::size_t i = 0; i + 1 < edit.path.size(); ++i) {
        const std::string& step = edit.path[i];
        if (node->type == JsonType::Array) {
            // An array step has to be a decimal index within the array. Both stoul and at throw
            // otherwise, so a wrong path in a table ends the test instead of leaving the document
            // quietly unedited.
            node = &node->items.at(std::stoul(step));
            continue;
        }
        const JsonValue* found = node->FindMember(step);
        ASSERT_NE(found, nullptr) << step;
        // FindMember hands out a pointer to const, but the tree belongs to a root that was passed
        // in as non-const, so writing through the pointer is allowed.
        node = const_cast<JsonValue*>(found);
    }
    const std::string& last = edit.path.back();
    if (node->type == JsonType::Array) {
        // An array entry can be replaced but not removed: removal would shift the entries after it
        // and change what later edits with an index refer to.
        ASSERT_TRUE(edit.value.has_value());
        node->items.at(std::stoul(last)) = ParsedJson(*edit.value);
        return;
    }
    auto& members = node->members;
    for (auto it = members.begin(); it != members.end(); ++it) {
        // The comparison is exact, unlike the reader's. That lets an edit for "CMDFLAGS" add a
        // second member beside "cmdFlags" instead of overwriting it, which the tests of names in
        // other cases depend on.
        if (it->key == last) {
            if (edit.value) {
                it->value = ParsedJson(*edit.value);
            } else {
                // Erasing invalidates the iterator, so the function must return before the loop
                // advances it.
                members.erase(it);
            }
            return;
        }
    }
    if (edit.value) {
        // A new member goes to the end of the object, so edits add members in the order they are
        // listed. After removing "map" and adding "MAP" and then "Map", the first of the two in
        // the document is "MAP".
        members.push_back(JsonMember{last, ParsedJson(*edit.value)});
    }
}

// The document of a 3-frame recording written for Nades (one input-history entry and one
// subtick move per frame, a marker), with `edits` applied.
JsonValue EditedDocument(const std::vector<Edit>& edits, std::size_t frames = 3) {
    // One history entry and one subtick move per frame mean that paths through "inputHistory" or
    // "subtickMoves" may use index "0" only. The default of three frames allows the frame steps
    // "0" to "2".
    BotReplayRecording recording = test::MakeTestRecording(frames, 1, 1);
    // The marker names frames 0 and 1, so the recording needs at least two frames for the unedited
    // document to keep it.
    recording.sniperAi = BotReplaySniperAiMarker{0, 1, std::string("editor")};
    JsonValue root = ParsedJson(BotReplayRecordingToJson(recording, "nades"));
    // The edits run in order on the same tree, and a later one sees the result of those before it.
    // A row that renames a member therefore removes the old key and adds the new one as two edits.
    for (const Edit& edit : edits) {
        Apply(root, edit);
    }
    return root;
}

// A recording with frames and a marker, so that a reader that leaves it unreset shows.
BotReplayRecording StaleRecording() {
    BotReplayRecording stale = test::MakeTestRecording(2);
    stale.sniperAi = BotReplaySniperAiMarker{0, 1, std::string("stale")};
    return stale;
}

using Path = std::vector<std::string>;
// The frame edits go to the first frame, whose fixture values are the plainest: index 0, buttons0
// 1 and position x 100.5.
const Path kFrame0{"frames", "0"};
// Puts the steps to the first frame before `rest`: InFrame0({"position", "y"}) gives {"frames",
// "0", "position", "y"}. The constant is copied, so it stays usable for the next row.
Path InFrame0(std::initializer_list<std::string> rest) {
    Path path = kFrame0;
    path.insert(path.end(), rest);
    return path;
}

// Most rows make one change to a good document, so the sentence can only come from that change.
// Integers fail in two stages: a value that is no int64, such as 1.5 or 1e19, is an invalid
// integer, while 2147483648 is a valid integer that is out of int32 range. Rows with two or more
// edits settle which member is read when several could stand for a name, or which of two faults is
// reported.
TEST(BotReplayReaderTest, RefusalsGiveTheirSentenceAndKeepNoFrames) {
    // One entry more than the limit, made of empty objects. None of them is a readable frame, so
    // the expected sentence also shows that the count is checked before the first frame is read.
    // The row with the single frame "[{}]" shows the same at the lower bound, and there the
    // frameCount of 3 no longer matches either.
    const std::string too_many_frames = [] {
        std::string text = "[";
        // The bound is inclusive on purpose: it gives kBotReplayMaxFrames + 1 entries.
        for (std::size_t i = 0; i <= kBotReplayMaxFrames; ++i) {
            text += i == 0 ? "{}" : ",{}";
        }
        return text + "]";
    }();
    const struct {
        const char* name;
        Caller caller;
        // Rows that replace the frames list must mind frameCount, which the writer set to 3. The
        // row with 19201 frames removes it, so that a mismatch cannot be the reason for the
        // refusal.
        std::vector<Edit> edits;
        // Compared as a whole sentence, so rewording a message in the reader means changing it
        // here too. Some sentences name the member and some, such as the int32 range one, do not.
        std::string error;
        bool fromFrames;  // a failure from the frame storage on empties the whole recording
    } cases[] = {
        // The header.
        {"no version",
         Caller::kStore,
         {{{"version"}, {}}},
         "Replay document is missing field: version",
         false},
        {"version null",
         Caller::kStore,
         {{{"version"}, "null"}},
         "Replay integer field is invalid: version",
         false},
        {"version as text",
         Caller::kStore,
         {{{"version"}, "\"1\""}},
         "Replay integer field is invalid: version",
         false},
        {"version 1.5",
         Caller::kStore,
         {{{"version"}, "1.5"}},
         "Replay integer field is invalid: version",
         false},
        {"version beyond int64",
         Caller::kStore,
         {{{"version"}, "1e19"}},
         "Replay integer field is invalid: version",
         false},
        {"version beyond int32",
         Caller::kStore,
         {{{"version"}, "2147483648"}},
         "Replay int32 field is out of range.",
         false},
        {"version 2",
         Caller::kStore,
         {{{"version"}, "2"}},
         "Replay document version is unsupported.",
         false},
        {"Nades: no module",
         Caller::kNades,
         {{{"module"}, {}}},
         "Replay document is missing field: module",
         false},
        {"Nades: module a number",
         Caller::kNades,
         {{{"module"}, "5"}},
         "Replay string field is invalid: module",
         false},
        {"Nades: module nade",
         Caller::kNades,
         {{{"module"}, "\"nade\""}},
         "Replay document does not belong to nades.",
         false},
        {"Nades: module sniper",
         Caller::kNades,
         {{{"module"}, "\"sniper\""}},
         "Replay document does not belong to nades.",
         false},
        {"tickRate 32",
         Caller::kStore,
         {{{"tickRate"}, "32"}},
         "Replay document tickRate is unsupported.",
         false},
        {"Nades: tickRate 32",
         Caller::kNades,
         {{{"tickRate"}, "32"}},
         "Replay document tickRate is unsupported.",
         false},
        {"Nades: tickRate 0",
         Caller::kNades,
         {{{"tickRate"}, "0"}},
         "Replay document tickRate is unsupported.",
         false},
        {"Nades: tickRate null",
         Caller::kNades,
         {{{"tickRate"}, "null"}},
         "Replay document tickRate is unsupported.",
         false},
        {"Nades: no tickRate",
         Caller::kNades,
         {{{"tickRate"}, {}}},
         "Replay document tickRate is unsupported.",
         false},
        {"the store: tickRate 0",
         Caller::kStore,
         {{{"tickRate"}, "0"}},
         "Replay document tickRate is unsupported.",
         false},
        {"tickRate as text",
         Caller::kStore,
         {{{"tickRate"}, "\"64\""}},
         "Replay optional integer field is invalid: tickRate",
         false},
        {"tickRate beyond int32",
         Caller::kStore,
         {{{"tickRate"}, "4294967360"}},
         "Replay optional int32 field is out of range: tickRate",
         false},
        {"no map", Caller::kStore, {{{"map"}, {}}}, "Replay document is missing field: map", false},
        {"map null",
         Caller::kStore,
         {{{"map"}, "null"}},
         "Replay string field is invalid: map",
         false},
        {"map only white space",
         Caller::kStore,
         {{{"map"}, "\" \\t\\n\\u000b\\f\\r\""}},
         "Replay document map is empty.",
         false},
        {"a map with a space",
         Caller::kStore,
         {{{"map"}, "\"de dust2\""}},
         "Replay document map is invalid.",
         false},
        {"a map that climbs out",
         Caller::kStore,
         {{{"map"}, "\"../de_dust2\""}},
         "Replay document map is invalid.",
         false},
        {"a map with a command after it",
         Caller::kNades,
         {{{"map"}, "\"de_dust2;quit\""}},
         "Replay document map is invalid.",
         false},
        {"a map of 65 characters",
         Caller::kStore,
         {{{"map"}, "\"" + std::string(65, 'm') + "\""}},
         "Replay document map is invalid.",
         false},
        {"durationSeconds negative",
         Caller::kStore,
         {{{"durationSeconds"}, "-0.015625"}},
         "Replay document durationSeconds is invalid.",
         false},
        {"durationSeconds beyond float32",
         Caller::kNades,
         {{{"durationSeconds"}, "1e39"}},
         "Replay document durationSeconds is invalid.",
         false},
        {"durationSeconds as text",
         Caller::kStore,
         {{{"durationSeconds"}, "\"long\""}},
         "Replay document durationSeconds is invalid.",
         false},
        {"createdAtUnixMs as text",
         Caller::kStore,
         {{{"createdAtUnixMs"}, "\"1\""}},
         "Replay optional integer field is invalid: createdAtUnixMs",
         false},
        {"Nades: no createdAtUnixMs",
         Caller::kNades,
         {{{"createdAtUnixMs"}, {}}},
         "Replay document is missing field: createdAtUnixMs",
         false},
        {"Nades: createdAtUnixMs 1.5",
         Caller::kNades,
         {{{"createdAtUnixMs"}, "1.5"}},
         "Replay integer field is invalid: createdAtUnixMs",
         false},
        {"Nades: no frameCount",
         Caller::kNades,
         {{{"frameCount"}, {}}},
         "Replay document is missing field: frameCount",
         false},
        {"Nades: frameCount beyond int32",
         Caller::kNades,
         {{{"frameCount"}, "2147483648"}},
         "Replay int32 field is out of range.",
         false},
        {"Nades: frameCount 0",
         Caller::kNades,
         {{{"frameCount"}, "0"}},
         "Replay frameCount does not match frames.",
         false},
        {"Nades: frameCount -1",
         Caller::kNades,
         {{{"frameCount"}, "-1"}},
         "Replay frameCount does not match frames.",
         false},
        {"frameCount 2 for 3 frames",
         Caller::kStore,
         {{{"frameCount"}, "2"}},
         "Replay frameCount does not match frames.",
         false},
        {"frameCount beyond int32",
         Caller::kStore,
         {{{"frameCount"}, "3000000000"}},
         "Replay optional int32 field is out of range: frameCount",
         false},
        {"no frames",
         Caller::kStore,
         {{{"frames"}, {}}},
         "Replay document is missing field: frames",
         false},
        {"frames null",
         Caller::kStore,
         {{{"frames"}, "null"}},
         "Replay frames field is invalid.",
         false},
        {"frames an object",
         Caller::kStore,
         {{{"frames"}, "{}"}},
         "Replay frames field is invalid.",
         false},
        {"one frame",
         Caller::kStore,
         {{{"frames"}, "[{}]"}},
         "Replay document has too few frames.",
         false},
        {"19201 frames",
         Caller::kStore,
         {{{"frames"}, too_many_frames}, {{"frameCount"}, {}}},
         "Replay document has too many frames.",
         false},
        {"player a number",
         Caller::kStore,
         {{{"player"}, "5"}},
         "Replay player field is invalid.",
         false},
        {"player an array",
         Caller::kStore,
         {{{"player"}, "[]"}},
         "Replay player field is invalid.",
         false},
        {"team 0",
         Caller::kStore,
         {{{"player", "team"}, "0"}},
         "Replay player team must be T (2) or CT (3).",
         false},
        {"team 1",
         Caller::kStore,
         {{{"player", "team"}, "1"}},
         "Replay player team must be T (2) or CT (3).",
         false},
        {"team as text",
         Caller::kStore,
         {{{"player", "team"}, "\"3\""}},
         "Replay optional integer field is invalid: team",
         false},
        {"player id beyond int32",
         Caller::kStore,
         {{{"player", "id"}, "-2147483649"}},
         "Replay optional int32 field is out of range: id",
         false},
        {"player name a number",
         Caller::kStore,
         {{{"player", "name"}, "5"}},
         "Replay optional string field is invalid: name",
         false},
        // A frame.
        {"a frame that is a number",
         Caller::kStore,
         {{kFrame0, "5"}},
         "Replay frame entry is invalid.",
         true},
        {"the last frame null",
         Caller::kStore,
         {{{"frames", "2"}, "null"}},
         "Replay frame entry is invalid.",
         true},
        {"no index",
         Caller::kStore,
         {{InFrame0({"index"}), {}}},
         "Replay document is missing field: index",
         true},
        {"index 1.5",
         Caller::kStore,
         {{InFrame0({"index"}), "1.5"}},
         "Replay integer field is invalid: index",
         true},
        {"index beyond int32",
         Caller::kStore,
         {{InFrame0({"index"}), "2147483648"}},
         "Replay int32 field is out of range.",
         true},
        {"no position",
         Caller::kStore,
         {{InFrame0({"position"}), {}}},
         "Replay document is missing field: position",
         true},
        {"position an array",
         Caller::kStore,
         {{InFrame0({"position"}), "[1,2,3]"}},
         "Replay vector field is invalid: position",
         true},
        {"position without y",
         Caller::kStore,
         {{InFrame0({"position", "y"}), {}}},
         "Replay document is missing field: y",
         true},
        {"position x as text",
         Caller::kStore,
         {{InFrame0({"position", "x"}), "\"1\""}},
         "Replay float field is invalid: x",
         true},
        {"viewRotation a number",
         Caller::kStore,
         {{InFrame0({"viewRotation"}), "1"}},
         "Replay angle field is invalid: viewRotation",
         true},
        {"viewRotation roll null",
         Caller::kStore,
         {{InFrame0({"viewRotation", "roll"}), "null"}},
         "Replay float field is invalid: roll",
         true},
        {"absVelocity null",
         Caller::kStore,
         {{InFrame0({"absVelocity"}), "null"}},
         "Replay vector field is invalid: absVelocity",
         true},
        {"no baseVelocity",
         Caller::kStore,
         {{InFrame0({"baseVelocity"}), {}}},
         "Replay document is missing field: baseVelocity",
         true},
        {"buttons0 -1",
         Caller::kStore,
         {{InFrame0({"buttons0"}), "-1"}},
         "Replay uint64 field is invalid: buttons0",
         true},
        {"buttons1 2^64",
         Caller::kStore,
         {{InFrame0({"buttons1"}), "18446744073709551616"}},
         "Replay uint64 field is invalid: buttons1",
         true},
        {"buttons2 1e300",
         Caller::kStore,
         {{InFrame0({"buttons2"}), "1e300"}},
         "Replay uint64 field is invalid: buttons2",
         true},
        {"buttons2 true",
         Caller::kStore,
         {{InFrame0({"buttons2"}), "true"}},
         "Replay uint64 field is invalid: buttons2",
         true},
        {"cmdForwardMove 1e39",
         Caller::kStore,
         {{InFrame0({"cmdForwardMove"}), "1e39"}},
         "Replay float field is invalid: cmdForwardMove",
         true},
        {"cmdLeftMove -1e39",
         Caller::kStore,
         {{InFrame0({"cmdLeftMove"}), "-1e39"}},
         "Replay float field is invalid: cmdLeftMove",
         true},
        {"cmdUpMove halfway past the largest float",
         Caller::kStore,
         {{InFrame0({"cmdUpMove"}), "340282356779733661637539395458142568448"}},
         "Replay float field is invalid: cmdUpMove",
         true},
        {"cmdImpulse beyond int32",
         Caller::kStore,
         {{InFrame0({"cmdImpulse"}), "2147483648"}},
         "Replay int32 field is out of range.",
         true},
        {"cmdRandomSeed below int32",
         Caller::kStore,
         {{InFrame0({"cmdRandomSeed"}), "-2147483649"}},
         "Replay int32 field is out of range.",
         true},
        {"no cmdMouseDx",
         Caller::kStore,
         {{InFrame0({"cmdMouseDx"}), {}}},
         "Replay document is missing field: cmdMouseDx",
         true},
        {"cmdMouseDy 0.5",
         Caller::kStore,
         {{InFrame0({"cmdMouseDy"}), "0.5"}},
         "Replay integer field is invalid: cmdMouseDy",
         true},
        {"cmdConsumedServerAngleChanges -1",
         Caller::kStore,
         {{InFrame0({"cmdConsumedServerAngleChanges"}), "-1"}},
         "Replay uint32 field is out of range.",
         true},
        {"cmdConsumedServerAngleChanges 2^32",
         Caller::kStore,
         {{InFrame0({"cmdConsumedServerAngleChanges"}), "4294967296"}},
         "Replay uint32 field is out of range.",
         true},
        {"cmdFlags null",
         Caller::kStore,
         {{InFrame0({"cmdFlags"}), "null"}},
         "Replay integer field is invalid: cmdFlags",
         true},
        {"no attack2StartHistoryIndex",
         Caller::kStore,
         {{InFrame0({"attack2StartHistoryIndex"}), {}}},
         "Replay document is missing field: attack2StartHistoryIndex",
         true},
        {"inputHistory an object",
         Caller::kStore,
         {{InFrame0({"inputHistory"}), "{}"}},
         "Replay inputHistory field is invalid.",
         true},
        {"an inputHistory entry that is a number",
         Caller::kStore,
         {{InFrame0({"inputHistory", "0"}), "1"}},
         "Replay inputHistory entry is invalid.",
         true},
        {"an inputHistory entry without viewAngles",
         Caller::kStore,
         {{InFrame0({"inputHistory", "0", "viewAngles"}), {}}},
         "Replay document is missing field: viewAngles",
         true},
        {"an inputHistory entry with shootPosition null",
         Caller::kStore,
         {{InFrame0({"inputHistory", "0", "shootPosition"}), "null"}},
         "Replay vector field is invalid: shootPosition",
         true},
        {"an inputHistory entry without renderTickFraction",
         Caller::kStore,
         {{InFrame0({"inputHistory", "0", "renderTickFraction"}), {}}},
         "Replay document is missing field: renderTickFraction",
         true},
        {"an inputHistory entry with playerTickFraction as text",
         Caller::kStore,
         {{InFrame0({"inputHistory", "0", "playerTickFraction"}), "\"0\""}},
         "Replay float field is invalid: playerTickFraction",
         true},
        {"subtickMoves as text",
         Caller::kStore,
         {{InFrame0({"subtickMoves"}), "\"\""}},
         "Replay subtickMoves field is invalid.",
         true},
        {"a subtickMoves entry null",
         Caller::kStore,
         {{InFrame0({"subtickMoves", "0"}), "null"}},
         "Replay subtickMoves entry is invalid.",
         true},
        {"a subtick move without button",
         Caller::kStore,
         {{InFrame0({"subtickMoves", "0", "button"}), {}}},
         "Replay document is missing field: button",
         true},
        {"a subtick move with button 2^64",
         Caller::kStore,
         {{InFrame0({"subtickMoves", "0", "button"}), "1.8446744073709552e19"}},
         "Replay uint64 field is invalid: button",
         true},
        {"a subtick move without pressed",
         Caller::kStore,
         {{InFrame0({"subtickMoves", "0", "pressed"}), {}}},
         "Replay document is missing field: pressed",
         true},
        {"a subtick move with pressed 1",
         Caller::kStore,
         {{InFrame0({"subtickMoves", "0", "pressed"}), "1"}},
         "Replay bool field is invalid: pressed",
         true},
        {"a subtick move with pressed null",
         Caller::kStore,
         {{InFrame0({"subtickMoves", "0", "pressed"}), "null"}},
         "Replay bool field is invalid: pressed",
         true},
        {"a subtick move without yawDelta",
         Caller::kStore,
         {{InFrame0({"subtickMoves", "0", "yawDelta"}), {}}},
         "Replay document is missing field: yawDelta",
         true},
        {"a subtick move with when 1e40",
         Caller::kStore,
         {{InFrame0({"subtickMoves", "0", "when"}), "1e40"}},
         "Replay float field is invalid: when",
         true},
        {"no upMove",
         Caller::kStore,
         {{InFrame0({"upMove"}), {}}},
         "Replay document is missing field: upMove",
         true},
        {"lastMovementImpulses a number",
         Caller::kStore,
         {{InFrame0({"lastMovementImpulses"}), "0"}},
         "Replay vector field is invalid: lastMovementImpulses",
         true},
        {"oldViewAngles without yaw",
         Caller::kStore,
         {{InFrame0({"oldViewAngles", "yaw"}), {}}},
         "Replay document is missing field: yaw",
         true},
        {"the weapon a number",
         Caller::kStore,
         {{InFrame0({"activeWeaponDesignerName"}), "1"}},
         "Replay optional string field is invalid: activeWeaponDesignerName",
         true},
        // Which member stands for a name, and which fault speaks first.
        {"two faults in a frame: the first member read speaks",
         Caller::kStore,
         {{InFrame0({"upMove"}), "null"}, {InFrame0({"index"}), {}}},
         "Replay document is missing field: index",
         true},
        {"a bad exact key beside a good one in capitals",
         Caller::kStore,
         {{InFrame0({"cmdFlags"}), "1.5"}, {InFrame0({"CMDFLAGS"}), "0"}},
         "Replay integer field is invalid: cmdFlags",
         true},
        {"no exact key: the first in any case",
         Caller::kStore,
         {{InFrame0({"cmdFlags"}), {}},
          {InFrame0({"CmdFlags"}), "1.5"},
          {InFrame0({"CMDFLAGS"}), "0"}},
         "Replay integer field is invalid: cmdFlags",
         true},
        {"a vector member in capitals",
         Caller::kStore,
         {{InFrame0({"position", "x"}), {}}, {InFrame0({"position", "X"}), "\"1\""}},
         "Replay float field is invalid: x",
         true},
        {"a subtick move's pressed in capitals",
         Caller::kStore,
         {{InFrame0({"subtickMoves", "0", "pressed"}), {}},
          {InFrame0({"subtickMoves", "0", "PRESSED"}), "1"}},
         "Replay bool field is invalid: pressed",
         true},
        {"an inputHistory entry's angles in capitals",
         Caller::kStore,
         {{InFrame0({"inputHistory", "0", "viewAngles"}), {}},
          {InFrame0({"inputHistory", "0", "VIEWANGLES"}), "[]"}},
         "Replay angle field is invalid: viewAngles",
         true},
        {"a frame's list in capitals",
         Caller::kStore,
         {{InFrame0({"subtickMoves"}), {}}, {InFrame0({"SubtickMoves"}), "1"}},
         "Replay subtickMoves field is invalid.",
         true},
        {"a frame's weapon in capitals",
         Caller::kStore,
         {{InFrame0({"activeWeaponDesignerName"}), {}},
          {InFrame0({"ACTIVEWEAPONDESIGNERNAME"}), "false"}},
         "Replay optional string field is invalid: activeWeaponDesignerName",
         true},
        // The marker.
        {"markers an array",
         Caller::kStore,
         {{{"markers"}, "[]"}},
         "Replay markers field is invalid.",
         true},
        {"sniperAi a number",
         Caller::kStore,
         {{{"markers", "sniperAi"}, "1"}},
         "Replay sniperAi marker is invalid.",
         true},
        {"a marker version as text",
         Caller::kStore,
         {{{"markers", "sniperAi", "version"}, "\"1\""}},
         "Replay optional integer field is invalid: version",
         true},
        {"a marker source that is a number",
         Caller::kStore,
         {{{"markers", "sniperAi", "source"}, "1"}},
         "Replay optional string field is invalid: source",
         true},
        {"a marker aim frame of 0.5",
         Caller::kStore,
         {{{"markers", "sniperAi", "aimReleaseFrame"}, "0.5"}},
         "Replay optional integer field is invalid: aimReleaseFrame",
         true},
        {"a marker attack frame beyond int32",
         Caller::kStore,
         {{{"markers", "sniperAi", "attackReleaseFrame"}, "2147483648"}},
         "Replay optional int32 field is out of range: attackReleaseFrame",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, because a refusal is expected to empty it; one shared object
        // would be stale only for the first row.
        BotReplayRecording read = StaleRecording();
        // Starts with a text that no row expects, so a refusal that forgets to set the error fails
        // the comparison below.
        std::string error = "stale";
        // The document is a temporary that is gone after this statement, so whatever is looked at
        // in `read` afterwards must be its own data and not point into the JSON tree.
        EXPECT_FALSE(ParseBotReplayRecordingJson(EditedDocument(c.edits), OptionsFor(c.caller),
                                                 read, error));
        EXPECT_EQ(error, c.error);
        // Holds for header refusals as well: a caller that ignores the return value finds no old
        // frames to play and no old marker.
        EXPECT_TRUE(read.frames.empty());
        EXPECT_FALSE(read.sniperAi.has_value());
        // A header refusal may leave header members already read in the recording, so full
        // equality with an empty recording is asked only of the rows that fail later.
        if (c.fromFrames) {
            EXPECT_TRUE(read == BotReplayRecording());
        }
    }
}

// A refusal deep in the frames keeps its sentence and names the path to the member it concerns.
TEST(BotReplayReaderTest, RefusalsNameTheirFieldPath) {
    // The sentence gives at most the last key, so "y" alone would not say which vector or which
    // frame is meant. The path supplies that: member names are joined by dots and array positions
    // stand in brackets. An out-of-range cmdImpulse has a sentence without any name, and only the
    // path "frames[0].cmdImpulse" tells where it was.
    const struct {
        std::vector<Edit> edits;
        const char* error;
        // Written with the names the document uses, from the root down. Faults outside the frames
        // have paths too, such as "player.team" or plain "map".
        const char* field;
    } cases[] = {
        {{{{"frames", "12", "inputHistory", "0", "viewAngles"}, {}}},
         "Replay document is missing field: viewAngles",
         "frames[12].inputHistory[0].viewAngles"},
        {{{{"frames", "12", "viewRotation"}, {}}},
         "Replay document is missing field: viewRotation",
         "frames[12].viewRotation"},
        {{{{"frames", "3", "position", "y"}, "\"1\""}},
         "Replay float field is invalid: y",
         "frames[3].position.y"},
        {{{{"frames", "13", "subtickMoves", "0"}, "null"}},
         "Replay subtickMoves entry is invalid.",
         "frames[13].subtickMoves[0]"},
        {{{{"frames", "5"}, "1"}}, "Replay frame entry is invalid.", "frames[5]"},
        {{{{"frames", "0", "cmdImpulse"}, "2147483648"}},
         "Replay int32 field is out of range.",
         "frames[0].cmdImpulse"},
        {{{{"player", "team"}, "1"}}, "Replay player team must be T (2) or CT (3).", "player.team"},
        {{{{"markers", "sniperAi", "source"}, "1"}},
         "Replay optional string field is invalid: source",
         "markers.sniperAi.source"},
        {{{{"map"}, "\"  \""}}, "Replay document map is empty.", "map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        BotReplayRecording read;
        // Fourteen frames give indices 0 to 13, enough for the rows at 12 and 13, whose two digits
        // must both appear in the path. The default of three frames would make Apply throw on
        // these rows.
        const runtime::Status status = ReadBotReplayRecordingJson(EditedDocument(c.edits, 14),
                                                                  OptionsFor(Caller::kStore), read);
        EXPECT_EQ(status.Message(), c.error);
        EXPECT_EQ(status.Field(), c.field);
        // Holds for a missing member, a wrong type, a number out of range and a value that is not
        // allowed alike: the kind does not tell them apart, the sentence does.
        EXPECT_EQ(status.Kind(), runtime::StatusKind::kMalformed);
        EXPECT_TRUE(read.frames.empty());
    }
    // The same document without edits is accepted, so the refusals above come from the edits and
    // not from the greater number of frames.
    BotReplayRecording read;
    EXPECT_TRUE(ReadBotReplayRecordingJson(EditedDocument({}, 14), OptionsFor(Caller::kStore), read)
                    .IsOk());
}

TEST(BotReplayReaderTest, ARootThatIsNoObjectIsRefused) {
    // The last text is a JSON string whose content looks like an object. It must be refused by its
    // type and not parsed a second time.
    for (const char* text : {"[]", "null", "1", "\"{}\""}) {
        SCOPED_TRACE(text);
        BotReplayRecording read = StaleRecording();
        std::string error;
        EXPECT_FALSE(
            ParseBotReplayRecordingJson(ParsedJson(text), OptionsFor(Caller::kStore), read, error));
        EXPECT_EQ(error, "Replay document root is not an object.");
        // Nothing of the header has been read at this point, so the stale recording must be back
        // to its defaults as a whole, not only without frames and marker.
        EXPECT_TRUE(read == BotReplayRecording());
    }
}

// The counterpart of the table of refusals: the same kinds of change, under options or at values
// where they do no harm. With no expected module the store does not look at "module", so even the
// number 5 passes. The store also takes a frameCount of 0 or -1 as if none were given, whereas
// Nades refuses both. A durationSeconds of 0 passes beside three frames, because the length is not
// compared with their number.
TEST(BotReplayReaderTest, EachCallerAcceptsWhatItsOptionsAllow) {
    const struct {
        const char* name;
        Caller caller;
        std::vector<Edit> edits;
        // True in each row. A row with false would fail the frame count at the end of the loop,
        // since a refusal leaves no frames; refusals belong in
        // RefusalsGiveTheirSentenceAndKeepNoFrames.
        bool accepted;
    } cases[] = {
        {"the store: no tickRate", Caller::kStore, {{{"tickRate"}, {}}}, true},
        {"the store: tickRate null", Caller::kStore, {{{"tickRate"}, "null"}}, true},
        {"the store: no module", Caller::kStore, {{{"module"}, {}}}, true},
        {"the store: module a number", Caller::kStore, {{{"module"}, "5"}}, true},
        {"the store: no frameCount", Caller::kStore, {{{"frameCount"}, {}}}, true},
        {"the store: frameCount 0", Caller::kStore, {{{"frameCount"}, "0"}}, true},
        {"the store: frameCount -1", Caller::kStore, {{{"frameCount"}, "-1"}}, true},
        {"the store: no createdAtUnixMs", Caller::kStore, {{{"createdAtUnixMs"}, {}}}, true},
        {"Nades: module Nades", Caller::kNades, {{{"module"}, "\"Nades\""}}, true},
        {"Nades: module NADES", Caller::kNades, {{{"module"}, "\"NADES\""}}, true},
        {"Nades: tickRate 64", Caller::kNades, {}, true},
        {"either: no durationSeconds", Caller::kNades, {{{"durationSeconds"}, {}}}, true},
        {"either: durationSeconds null", Caller::kNades, {{{"durationSeconds"}, "null"}}, true},
        {"either: durationSeconds 0 however many frames",
         Caller::kNades,
         {{{"durationSeconds"}, "0"}},
         true},
        {"either: a workshop map", Caller::kNades, {{{"map"}, "\"workshop/123/aim-map\""}}, true},
        {"either: a map of 64 characters",
         Caller::kStore,
         {{{"map"}, "\"" + std::string(64, 'm') + "\""}},
         true},
        {"either: members nobody reads",
         Caller::kNades,
         {{{"extra"}, "[1,{}]"}, {InFrame0({"extra"}), "null"}},
         true},
        {"either: a frame member in capitals after its exact key",
         Caller::kNades,
         {{InFrame0({"INDEX"}), "\"x\""}, {InFrame0({"position", "Y"}), "null"}},
         true},
        {"either: list entry members in capitals after their exact keys",
         Caller::kNades,
         {{InFrame0({"inputHistory", "0", "VIEWANGLES"}), "1"},
          {InFrame0({"subtickMoves", "0", "Pressed"}), "null"}},
         true},
        {"either: createdAtUnixMs at -2^63",
         Caller::kNades,
         {{{"createdAtUnixMs"}, "-9223372036854775808"}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotReplayRecording read;
        std::string error;
        EXPECT_EQ(
            ParseBotReplayRecordingJson(EditedDocument(c.edits), OptionsFor(c.caller), read, error),
            c.accepted)
            << error;
        // Accepting the document must not cost a frame: the three that were written are all there,
        // also where frameCount was removed or set to 0 or -1.
        EXPECT_EQ(read.frames.size(), 3U);
    }
}

// Tries both sides of each bound: 1 and 2, then the maximum and one more. Both callers must answer
// alike, because the bounds do not depend on the options.
TEST(BotReplayReaderTest, TheFrameBoundsAreTwoAndNineteenThousandTwoHundred) {
    const struct {
        std::size_t frames;
        std::string error;  // empty: accepted
    } cases[] = {
        {1, "Replay document has too few frames."},
        {2, ""},
        {kBotReplayMaxFrames, ""},
        {kBotReplayMaxFrames + 1, "Replay document has too many frames."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        // Built without history entries or subtick moves, which keeps the documents at the upper
        // bound small. The writer itself sets no limit, so it can produce the documents that the
        // reader has to refuse.
        const BotReplayRecording recording = test::MakeTestRecording(c.frames, 0, 0);
        // Parsed once and used for both callers. The module is "nades" because that caller insists
        // on it, while the store ignores it.
        const JsonValue root = ParsedJson(BotReplayRecordingToJson(recording, "nades"));
        for (const Caller caller : {Caller::kStore, Caller::kNades}) {
            BotReplayRecording read;
            std::string error;
            EXPECT_EQ(ParseBotReplayRecordingJson(root, OptionsFor(caller), read, error),
                      c.error.empty());
            EXPECT_EQ(error, c.error);
            // A refused recording must have no frames at all, not the first 19200 of them.
            EXPECT_EQ(read.frames.size(), c.error.empty() ? c.frames : 0U);
        }
    }
}

// Shows which header values are trimmed, kept or replaced. White space around the map is cut, but
// a player name keeps its own: " Ann " stays as it is, and only a name that is blank throughout
// gives way to the fallback. A null team reads as 0, meaning none, although a written 0 is
// refused.
TEST(BotReplayReaderTest, HeaderValuesAreReadAsTheyStandOrFallBack) {
    const struct {
        const char* name;
        // One change per row at most. The other columns keep the fixture's values, so a change
        // that spills over into another header field is caught too.
        std::vector<Edit> edits;
        std::string map;
        std::int32_t id;
        std::string player;
        std::int32_t team;
        std::int64_t created;
    } cases[] = {
        {"as written", {}, "de_mirage", 7, "Recorder", 3, 1700000000123},
        {"a map cut at both ends",
         {{{"map"}, "\" \\tde_dust2\\r\\n\""}},
         "de_dust2",
         7,
         "Recorder",
         3,
         1700000000123},
        {"no player", {{{"player"}, {}}}, "de_mirage", 0, "fallback", 0, 1700000000123},
        {"player null", {{{"player"}, "null"}}, "de_mirage", 0, "fallback", 0, 1700000000123},
        {"an empty player", {{{"player"}, "{}"}}, "de_mirage", 0, "fallback", 0, 1700000000123},
        {"a blank name",
         {{{"player", "name"}, "\" \\t \""}},
         "de_mirage",
         7,
         "fallback",
         3,
         1700000000123},
        {"a name null",
         {{{"player", "name"}, "null"}},
         "de_mirage",
         7,
         "fallback",
         3,
         1700000000123},
        {"a name kept uncut",
         {{{"player", "name"}, "\" Ann \""}},
         "de_mirage",
         7,
         " Ann ",
         3,
         1700000000123},
        {"team null", {{{"player", "team"}, "null"}}, "de_mirage", 7, "Recorder", 0, 1700000000123},
        {"team 2", {{{"player", "team"}, "2"}}, "de_mirage", 7, "Recorder", 2, 1700000000123},
        {"no createdAtUnixMs", {{{"createdAtUnixMs"}, {}}}, "de_mirage", 7, "Recorder", 3, 0},
        {"createdAtUnixMs null", {{{"createdAtUnixMs"}, "null"}}, "de_mirage", 7, "Recorder", 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotReplayRecording read;
        std::string error;
        // ASSERT leaves the test at the first row that is refused, so rows after it are not tried.
        // Without it the comparisons below would report an empty recording instead of the reason.
        ASSERT_TRUE(ParseBotReplayRecordingJson(EditedDocument(c.edits), OptionsFor(Caller::kStore),
                                                read, error))
            << error;
        EXPECT_EQ(read.map, c.map);
        EXPECT_EQ(read.playerId, c.id);
        EXPECT_EQ(read.playerName, c.player);
        EXPECT_EQ(read.team, c.team);
        EXPECT_EQ(read.createdAtUnixMs, c.created);
    }
}

// Reads one changed member of the first frame. An absent or null list is an empty list, and an
// absent or blank weapon is an empty name, so older or sparser documents do not fail on them; the
// members the reader insists on are in the table of refusals.
TEST(BotReplayReaderTest, FrameValuesAreReadAsTheyStandOrFallBack) {
    const struct {
        const char* name;
        std::vector<Edit> edits;
        // Frame 0 is written with 1. A fraction is cut and not rounded, so 2.9 gives 2. The
        // largest row is 2^64 - 2048, the biggest double below 2^64, and must arrive exactly; the
        // next double up, 2^64 itself, is refused elsewhere.
        std::uint64_t buttons0;
        std::size_t history;
        std::size_t subticks;
        std::string weapon;
    } cases[] = {
        {"as written", {}, 1, 1, 1, "weapon_awp"},
        {"buttons0 2.9 cut toward zero", {{InFrame0({"buttons0"}), "2.9"}}, 2, 1, 1, "weapon_awp"},
        {"buttons0 -0", {{InFrame0({"buttons0"}), "-0"}}, 0, 1, 1, "weapon_awp"},
        {"buttons0 just below 2^64",
         {{InFrame0({"buttons0"}), "18446744073709549568"}},
         18446744073709549568ULL,
         1,
         1,
         "weapon_awp"},
        {"no inputHistory", {{InFrame0({"inputHistory"}), {}}}, 1, 0, 1, "weapon_awp"},
        {"inputHistory null", {{InFrame0({"inputHistory"}), "null"}}, 1, 0, 1, "weapon_awp"},
        {"subtickMoves null", {{InFrame0({"subtickMoves"}), "null"}}, 1, 1, 0, "weapon_awp"},
        {"no weapon", {{InFrame0({"activeWeaponDesignerName"}), {}}}, 1, 1, 1, ""},
        {"a blank weapon", {{InFrame0({"activeWeaponDesignerName"}), "\"  \""}}, 1, 1, 1, ""},
        {"a weapon kept uncut",
         {{InFrame0({"activeWeaponDesignerName"}), "\" weapon_ak47\""}},
         1,
         1,
         1,
         " weapon_ak47"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotReplayRecording read;
        std::string error;
        ASSERT_TRUE(ParseBotReplayRecordingJson(EditedDocument(c.edits), OptionsFor(Caller::kStore),
                                                read, error))
            << error;
        // The edits of this table touch the first frame only, so this is the one to look at.
        const BotReplayFrame& frame = read.frames.at(0);
        EXPECT_EQ(frame.userCmd.buttons0, c.buttons0);
        EXPECT_EQ(frame.userCmd.inputHistory.size(), c.history);
        EXPECT_EQ(frame.userCmd.subtickMoves.size(), c.subticks);
        EXPECT_EQ(frame.activeWeaponDesignerName, c.weapon);
    }
}

// The position in the array decides the order, and "index" is only a stored number: 9, 1, -4 is
// neither sorted nor refused, and negative values are allowed. Code that uses the index must not
// take it for a position in `frames`.
TEST(BotReplayReaderTest, FramesKeepTheirOrderAndIndicesAsWritten) {
    BotReplayRecording read;
    std::string error;
    ASSERT_TRUE(ParseBotReplayRecordingJson(
        EditedDocument({{{"frames", "0", "index"}, "9"}, {{"frames", "2", "index"}, "-4"}}),
        OptionsFor(Caller::kStore), read, error))
        << error;
    ASSERT_EQ(read.frames.size(), 3U);
    EXPECT_EQ(read.frames[0].index, 9);
    EXPECT_EQ(read.frames[1].index, 1);
    EXPECT_EQ(read.frames[2].index, -4);
    // The fixture gives frame i the x value 100.5 + i, so 100.5 first and 102.5 last prove that
    // the frames were not sorted by their changed indices.
    EXPECT_EQ(read.frames[0].position.x, 100.5F);
    EXPECT_EQ(read.frames[2].position.x, 102.5F);
}

// A marker of the wrong type refuses the document, but one whose values cannot be used is dropped
// and the recording is still read. To be kept it needs version 1 and two release frames within the
// recording, here 0 to 2. An aim frame after the attack frame is lowered to it: aim 2 with attack
// 1 becomes 1 and 1.
TEST(BotReplayReaderTest, TheMarkerIsKeptOnlyWhenItNamesFramesOfTheRecording) {
    const Path marker{"markers", "sniperAi"};
    // Builds the path of one marker member: at("source") gives {"markers", "sniperAi", "source"}.
    // `marker` is captured by reference, which is fine while the lambda stays inside this test.
    const auto at = [&marker](const char* member) {
        Path path = marker;
        path.emplace_back(member);
        return path;
    };
    const struct {
        const char* name;
        std::vector<Edit> edits;
        // Empty where the marker is dropped. The row with aim 7 and attack 1 is among these, so
        // the range is checked before the aim frame is lowered; the other way round, it would end
        // up as a valid 1 and 1. A missing source reads as an empty string and not as an absent
        // one, so the writer would write the marker again.
        std::optional<BotReplaySniperAiMarker> expected;
    } cases[] = {
        {"as written", {}, BotReplaySniperAiMarker{0, 1, std::string("editor")}},
        {"aim after attack takes the attack frame",
         {{at("aimReleaseFrame"), "2"}, {at("attackReleaseFrame"), "1"}},
         BotReplaySniperAiMarker{1, 1, std::string("editor")}},
        {"the last frame",
         {{at("aimReleaseFrame"), "2"}, {at("attackReleaseFrame"), "2"}},
         BotReplaySniperAiMarker{2, 2, std::string("editor")}},
        {"no source", {{at("source"), {}}}, BotReplaySniperAiMarker{0, 1, std::string()}},
        {"source null", {{at("source"), "null"}}, BotReplaySniperAiMarker{0, 1, std::string()}},
        {"a blank source", {{at("source"), "\" \""}}, BotReplaySniperAiMarker{0, 1, std::string()}},
        {"a source kept uncut",
         {{at("source"), "\" rec \""}},
         BotReplaySniperAiMarker{0, 1, std::string(" rec ")}},
        {"no markers", {{{"markers"}, {}}}, std::nullopt},
        {"markers null", {{{"markers"}, "null"}}, std::nullopt},
        {"markers empty", {{{"markers"}, "{}"}}, std::nullopt},
        {"sniperAi null", {{marker, "null"}}, std::nullopt},
        {"no version", {{at("version"), {}}}, std::nullopt},
        {"version 2", {{at("version"), "2"}}, std::nullopt},
        {"an attack frame equal to the frame count",
         {{at("attackReleaseFrame"), "3"}},
         std::nullopt},
        {"an aim frame beyond the frames", {{at("aimReleaseFrame"), "7"}}, std::nullopt},
        {"a negative aim frame", {{at("aimReleaseFrame"), "-1"}}, std::nullopt},
        {"no attack frame", {{at("attackReleaseFrame"), {}}}, std::nullopt},
        {"an aim frame null", {{at("aimReleaseFrame"), "null"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotReplayRecording read;
        std::string error;
        ASSERT_TRUE(ParseBotReplayRecordingJson(EditedDocument(c.edits), OptionsFor(Caller::kStore),
                                                read, error))
            << error;
        // Compares the optional as a whole: whether there is a marker at all, and then both frames
        // and the source.
        EXPECT_EQ(read.sniperAi, c.expected);
    }
}

TEST(BotReplayReaderTest, MemberNamesMatchInAnyCaseAndAnExactNameComesFirst) {
    // The writer's document with every member name of the header, the first frame, its vectors
    // and its lists in capitals.
    BotReplayRecording recording = test::MakeTestRecording(3, 1, 1);
    recording.sniperAi = BotReplaySniperAiMarker{0, 1, std::string("editor")};
    std::string upper = BotReplayRecordingToJson(recording, "nades");
    bool in_string = false;
    bool is_key = false;
    // Walks the text quote by quote. At an opening quote, the next quote of any kind and the next
    // quote followed by a colon are the same character only if the string is a key: true for
    // "index":0, false for "weapon_awp" followed by a brace. This works because no string in this
    // recording contains an escaped quote, so a name with one must not be used here.
    for (std::size_t i = 0; i < upper.size(); ++i) {
        if (upper[i] == '"') {
            in_string = !in_string;
            // A key is a string followed by a colon.
            is_key = in_string && upper.find("\":", i + 1) == upper.find('"', i + 1);
            continue;
        }
        // Values have to keep their case, or the map, the names and the marker's source would no
        // longer equal those of the recording below.
        if (in_string && is_key && upper[i] >= 'a' && upper[i] <= 'z') {
            upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
        }
    }
    // Guards the loop itself: if it changed nothing, the document would read back equal and the
    // test would prove nothing.
    ASSERT_NE(upper.find("\"ACTIVEWEAPONDESIGNERNAME\":"), std::string::npos);
    ASSERT_NE(upper.find("\"weapon_awp\""), std::string::npos);  // values stay as they were
    for (const Caller caller : {Caller::kStore, Caller::kNades}) {
        BotReplayRecording read;
        std::string error;
        ASSERT_TRUE(ParseBotReplayRecordingJson(ParsedJson(upper), OptionsFor(caller), read, error))
            << error;
        // Equality of whole recordings covers the optional members as well. One that was not found
        // by its name in capitals would fall back without an error, and only shows here as a
        // difference.
        EXPECT_TRUE(read == recording);
    }

    // Both parses below fill the same object, so the second also shows that a former result is
    // replaced: the map goes from "de_mirage" to "de_first".
    BotReplayRecording read;
    std::string error;
    ASSERT_TRUE(ParseBotReplayRecordingJson(
        EditedDocument({{{"MAP"}, "\"de_first\""}, {{"Map"}, "\"de_second\""}}),
        OptionsFor(Caller::kStore), read, error))
        << error;
    EXPECT_EQ(read.map, "de_mirage");  // the exact key before any other case
    ASSERT_TRUE(ParseBotReplayRecordingJson(
        EditedDocument({{{"map"}, {}}, {{"MAP"}, "\"de_first\""}, {{"Map"}, "\"de_second\""}}),
        OptionsFor(Caller::kStore), read, error))
        << error;
    EXPECT_EQ(read.map, "de_first");  // no exact key: the first in any case
}

// Every object's members, at every depth, in the opposite order.
void ReverseMembers(JsonValue& value) {
    // Besides changing the order, this turns the first of two repeated keys into the last, which
    // is how one text serves two rows with opposite results.
    std::reverse(value.members.begin(), value.members.end());
    for (JsonMember& member : value.members) {
        ReverseMembers(member.value);
    }
    // The items are visited but keep their places, because the order of frames, history entries
    // and subtick moves is part of what is recorded. A plain value has neither members nor items,
    // which ends the recursion.
    for (JsonValue& item : value.items) {
        ReverseMembers(item);
    }
}

// The order of members must not matter, except between two with the same name, where the first
// counts and the other is not even checked. With index 0 followed by index "zero" the document is
// accepted; reversed, "zero" comes first and is refused.
TEST(BotReplayReaderTest, MembersAreFoundInAnyOrderAndARepeatedKeyReadsItsFirst) {
    BotReplayRecording recording = test::MakeTestRecording(3, 2, 2);
    recording.sniperAi = BotReplaySniperAiMarker{0, 1, std::string("editor")};
    // The repeated keys are put in as text, because Apply overwrites a member with the same exact
    // key and so cannot make a repeated one.
    const std::string written = BotReplayRecordingToJson(recording, "nades");
    const struct {
        const char* name;
        std::string find;  // its first occurrence (frame 0) is replaced; empty: no change
        // Contains the searched text again with a second member put in, before or after the good
        // one. The searches rely on the writer's compact form and member order: the first
        // "{\"x\":" lies in the position of frame 0, hence the path "frames[0].position.x".
        std::string replace;
        bool reversed;
        std::string error;  // empty: read back as written
        std::string field;
    } cases[] = {
        {"every member in reverse", "", "", true, "", ""},
        {"a bad index after the good one", "{\"index\":0,", "{\"index\":0,\"index\":\"zero\",",
         false, "", ""},
        {"a bad index after the good one, in reverse", "{\"index\":0,",
         "{\"index\":0,\"index\":\"zero\",", true, "Replay integer field is invalid: index",
         "frames[0].index"},
        {"a bad index before the good one", "{\"index\":0,", "{\"index\":\"zero\",\"index\":0,",
         false, "Replay integer field is invalid: index", "frames[0].index"},
        {"a bad position after the good one",
         ",\"viewRotation\":", ",\"position\":[],\"viewRotation\":", false, "", ""},
        {"a bad position after the good one, in reverse",
         ",\"viewRotation\":", ",\"position\":[],\"viewRotation\":", true,
         "Replay vector field is invalid: position", "frames[0].position"},
        {"a bad x before the good one", "{\"x\":", "{\"x\":\"one\",\"x\":", false,
         "Replay float field is invalid: x", "frames[0].position.x"},
        {"a bad pressed before the good one", "\"pressed\":", "\"pressed\":\"no\",\"pressed\":",
         false, "Replay bool field is invalid: pressed", "frames[0].subtickMoves[0].pressed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = written;
        if (!c.find.empty()) {
            const std::size_t at = text.find(c.find);
            // Fails when the writer's layout has changed and the pattern no longer occurs; replace
            // would throw on such a position.
            ASSERT_NE(at, std::string::npos);
            text.replace(at, c.find.size(), c.replace);
        }
        // Parsing has to keep both members of a repeated key in the tree, in the order of the
        // text. If it merged them, the rows with a bad second member would no longer test the
        // reader.
        JsonValue root = ParsedJson(text);
        if (c.reversed) {
            ReverseMembers(root);
        }
        for (const Caller caller : {Caller::kStore, Caller::kNades}) {
            BotReplayRecording read;
            const runtime::Status status =
                ReadBotReplayRecordingJson(root, OptionsFor(caller), read);
            // For accepted rows this compares with an empty string, so a successful status must
            // carry neither a message nor a field.
            EXPECT_EQ(status.Message(), c.error);
            EXPECT_EQ(status.Field(), c.field);
            if (c.error.empty()) {
                EXPECT_TRUE(read == recording);
            }
        }
    }
}

// Compares floats by their bit pattern. With == negative zero equals zero, so a lost sign would go
// unnoticed; as bits they are 0x80000000 and 0.
std::uint32_t Bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// Takes each value through the writer, the JSON text and the reader. Finite values must come back
// with the same bits, which nine digits allow even for subnormals with few bits of precision. NaN
// and the infinities are lost on purpose: they are written as 0 and come back as positive zero.
TEST(BotReplayReaderTest, FloatsAtTheEdgesOfFloat32AreWrittenAndReadBack) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        float written;
        // The exact text is checked besides the value read, so a writer that used more or fewer
        // digits would fail even if the number still came back right.
        std::string text;
        float read;
    } cases[] = {
        {"the smallest subnormal", std::numeric_limits<float>::denorm_min(), "1.40129846e-45",
         std::numeric_limits<float>::denorm_min()},
        {"a subnormal", 1.0e-40F, "9.9999461e-41", 1.0e-40F},
        {"the smallest normal", FLT_MIN, "1.17549435e-38", FLT_MIN},
        {"the largest", FLT_MAX, "3.40282347e+38", FLT_MAX},
        {"the most negative", -FLT_MAX, "-3.40282347e+38", -FLT_MAX},
        {"negative zero", -0.0F, "-0", -0.0F},
        {"one tenth", 0.1F, "0.100000001", 0.1F},
        {"NaN", nan, "0", 0.0F},
        {"infinity", inf, "0", 0.0F},
        {"minus infinity", -inf, "0", 0.0F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotReplayRecording recording = test::MakeTestRecording(2, 1, 1);
        BotReplayFrame& frame = recording.frames[1];
        // The same value goes into a vector, a history entry, a subtick move and an angle, so that
        // each of these kinds of member is tried with it. The frame is the second one, and the
        // fixture gave it one entry in each list, so index 0 exists.
        frame.position.y = c.written;
        frame.userCmd.inputHistory[0].playerTickFraction = c.written;
        frame.userCmd.subtickMoves[0].yawDelta = c.written;
        frame.movementInput.OldViewAngles.roll = c.written;
        const std::string text = BotReplayRecordingToJson(recording, "spray");
        // The closing brace ends the number: without it, an expected "0" would also match the
        // start of "0.100000001". It relies on playerTickFraction being the last member of its
        // entry.
        EXPECT_NE(text.find("\"playerTickFraction\":" + c.text + "}"), std::string::npos) << text;
        BotReplayRecording read;
        std::string error;
        ASSERT_TRUE(
            ParseBotReplayRecordingJson(ParsedJson(text), OptionsFor(Caller::kStore), read, error))
            << error;
        const BotReplayFrame& got = read.frames[1];
        EXPECT_EQ(Bits(got.position.y), Bits(c.read));
        EXPECT_EQ(Bits(got.userCmd.inputHistory[0].playerTickFraction), Bits(c.read));
        EXPECT_EQ(Bits(got.userCmd.subtickMoves[0].yawDelta), Bits(c.read));
        EXPECT_EQ(Bits(got.movementInput.OldViewAngles.roll), Bits(c.read));
    }
}

// A decimal slightly above the largest float still rounds down to it. The limit lies halfway to
// 2^128, about 3.40282357e38: the two large texts here are above FLT_MAX but below that limit and
// are accepted, while exactly halfway is refused in the first table. A plain comparison with
// FLT_MAX would refuse them wrongly.
TEST(BotReplayReaderTest, NumbersBetweenTheLargestFloatAndItsRoundingLimitReadAsTheLargest) {
    const struct {
        const char* text;
        float read;
    } cases[] = {
        {"3.4028235e38", FLT_MAX},
        {"-3.40282356e38", -FLT_MAX},
        {"1e-50", 0.0F},  // below the smallest subnormal: zero, as narrowing gives
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        BotReplayRecording read;
        std::string error;
        ASSERT_TRUE(ParseBotReplayRecordingJson(EditedDocument({{InFrame0({"upMove"}), c.text}}),
                                                OptionsFor(Caller::kStore), read, error))
            << error;
        // The member "upMove" fills UpMove; CmdUpMove beside it is rebuilt from "cmdUpMove" and is
        // not touched by this edit. The bits are compared so that the sign of the result counts as
        // well.
        EXPECT_EQ(Bits(read.frames[0].movementInput.UpMove), Bits(c.read));
    }
}

}  // namespace
}  // namespace vorelix::training
