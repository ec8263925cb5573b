// The replay document reader: the typed member readers and ParseBotReplayRecordingJson.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "content/replay/bot_replay_recording.h"
#include "json/json_field_reader.h"
#include "json/json_value.h"
#include "runtime/assign_error.h"
#include "runtime/map_name.h"
#include "runtime/text_trim.h"

namespace vorelix::training {
namespace {

using json::JsonFieldReader;
using json::JsonType;
using json::JsonValue;
using runtime::AssignErrorJoined;
using runtime::AssignErrorView;

constexpr char kMissingField[] = "Replay document is missing field: ";
constexpr char kStringInvalid[] = "Replay string field is invalid: ";
constexpr char kOptionalStringInvalid[] = "Replay optional string field is invalid: ";
constexpr char kIntegerInvalid[] = "Replay integer field is invalid: ";
constexpr char kOptionalIntegerInvalid[] = "Replay optional integer field is invalid: ";
constexpr char kOptionalInt32Range[] = "Replay optional int32 field is out of range: ";
constexpr char kUint64Invalid[] = "Replay uint64 field is invalid: ";
constexpr char kFloatInvalid[] = "Replay float field is invalid: ";
constexpr char kVectorInvalid[] = "Replay vector field is invalid: ";
constexpr char kAngleInvalid[] = "Replay angle field is invalid: ";
constexpr char kBoolInvalid[] = "Replay bool field is invalid: ";

constexpr char kRootNotObject[] = "Replay document root is not an object.";
constexpr char kInt32Range[] = "Replay int32 field is out of range.";
constexpr char kUint32Range[] = "Replay uint32 field is out of range.";
constexpr char kVersionUnsupported[] = "Replay document version is unsupported.";
constexpr char kTickRateUnsupported[] = "Replay document tickRate is unsupported.";
constexpr char kMapEmpty[] = "Replay document map is empty.";
constexpr char kMapInvalid[] = "Replay document map is invalid.";
constexpr char kDurationInvalid[] = "Replay document durationSeconds is invalid.";
constexpr char kFramesInvalid[] = "Replay frames field is invalid.";
constexpr char kTooFewFrames[] = "Replay document has too few frames.";
constexpr char kTooManyFrames[] = "Replay document has too many frames.";
constexpr char kFrameCountMismatch[] = "Replay frameCount does not match frames.";
constexpr char kPlayerInvalid[] = "Replay player field is invalid.";
constexpr char kTeamInvalid[] = "Replay player team must be T (2) or CT (3).";
constexpr char kFrameAllocation[] = "Replay frame allocation failed.";
constexpr char kFrameEntryInvalid[] = "Replay frame entry is invalid.";
constexpr char kMarkersInvalid[] = "Replay markers field is invalid.";
constexpr char kSniperAiInvalid[] = "Replay sniperAi marker is invalid.";

// 2^64 and the first double that no longer rounds to a finite float32 (FLT_MAX plus half its
// last step: the reader accepts what "%.9g" writes for FLT_MAX, 3.40282347e+38, which lies
// just above FLT_MAX itself).
constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr double kFloatOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103

// The sentence that names the member `name`, at that member.
bool Fail(JsonFieldReader& reader, std::string_view sentence, std::string_view name) {
    std::string joined;
    AssignErrorJoined(joined, sentence, name);
    return reader.FailAt(name, joined);
}

// A sentence of its own, at the member `name`.
bool FailAt(JsonFieldReader& reader, std::string_view name, std::string_view sentence) {
    return reader.FailAt(name, sentence);
}

// The member `name`, or the "missing field" failure.
const JsonValue* Required(const JsonValue& object, std::string_view name, JsonFieldReader& reader) {
    const JsonValue* value = object.FindMemberAnyCase(name);
    if (value == nullptr) {
        Fail(reader, kMissingField, name);
    }
    return value;
}

// The member `name`, or null when it is absent or JSON null.
const JsonValue* Optional(const JsonValue& object, std::string_view name) {
    const JsonValue* value = object.FindMemberAnyCase(name);
    return value == nullptr || value->type == JsonType::Null ? nullptr : value;
}

bool NarrowFloat(const JsonValue& value, float& out) {
    if (value.type != JsonType::Number || !(std::fabs(value.number) < kFloatOverflow)) {
        return false;
    }
    // Between FLT_MAX and the overflow bound the nearest float is FLT_MAX itself; the clamp
    // keeps the conversion inside float's range, where it is defined.
    const double largest = std::numeric_limits<float>::max();
    out = static_cast<float>(std::fmax(-largest, std::fmin(largest, value.number)));
    return true;
}

bool ReadInt32(const JsonValue& object, std::string_view name, std::int32_t& out,
               JsonFieldReader& reader) {
    std::int64_t value = 0;
    if (!ReadReplayJsonField(object, name, value, reader)) {
        return false;
    }
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return FailAt(reader, name, kInt32Range);
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

bool ReadUint32(const JsonValue& object, std::string_view name, std::uint32_t& out,
                JsonFieldReader& reader) {
    std::int64_t value = 0;
    if (!ReadReplayJsonField(object, name, value, reader)) {
        return false;
    }
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
        return FailAt(reader, name, kUint32Range);
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool ReadPressed(const JsonValue& object, bool& out, JsonFieldReader& reader) {
    const JsonValue* value = Required(object, "pressed", reader);
    if (value == nullptr) {
        return false;
    }
    if (value->type != JsonType::Boolean) {
        return Fail(reader, kBoolInvalid, "pressed");
    }
    out = value->boolean;
    return true;
}

// The optional text members that fall back when blank: the player's name, the weapon, the
// marker's source.
std::optional<std::string_view> NonBlankText(const std::optional<std::string>& text) {
    if (!text || json::IsBlankText(*text)) {
        return std::nullopt;
    }
    return std::string_view(*text);
}

// An optional array member: null for absent or JSON null, else the array or a failure.
bool OptionalArray(const JsonValue& object, std::string_view name, std::string_view invalid,
                   const JsonValue*& out, JsonFieldReader& reader) {
    out = Optional(object, name);
    if (out != nullptr && out->type != JsonType::Array) {
        return FailAt(reader, name, invalid);
    }
    return true;
}

// An optional list of objects (absent or null: empty), each read by `readEntry` into a new
// element of `out`; the two texts are the list's refusals.
template <typename Entry, typename ReadEntry>
bool ReadEntryList(const JsonValue& frame, std::string_view name, std::string_view fieldInvalid,
                   std::string_view entryInvalid, std::vector<Entry>& out, JsonFieldReader& reader,
                   ReadEntry readEntry) {
    const JsonValue* list = nullptr;
    if (!OptionalArray(frame, name, fieldInvalid, list, reader)) {
        return false;
    }
    if (list == nullptr) {
        return true;
    }
    out.reserve(list->items.size());
    const JsonFieldReader::Step in_list = reader.Member(name);
    for (std::size_t i = 0; i < list->items.size(); ++i) {
        const JsonFieldReader::Step in_entry = reader.Item(i);
        const JsonValue& item = list->items[i];
        if (item.type != JsonType::Object) {
            return reader.Fail(entryInvalid);
        }
        if (!readEntry(item, out.emplace_back())) {
            return false;
        }
    }
    return true;
}

bool ReadInputHistory(const JsonValue& frame, std::vector<BotReplayInputHistoryEntry>& out,
                      JsonFieldReader& reader) {
    return ReadEntryList(
        frame, "inputHistory", "Replay inputHistory field is invalid.",
        "Replay inputHistory entry is invalid.", out, reader,
        [&reader](const JsonValue& item, BotReplayInputHistoryEntry& entry) {
            return ReadReplayJsonField(item, "viewAngles", entry.viewAngles, reader) &&
                   ReadReplayJsonField(item, "shootPosition", entry.shootPosition, reader) &&
                   ReadReplayJsonField(item, "renderTickFraction", entry.renderTickFraction,
                                       reader) &&
                   ReadReplayJsonField(item, "playerTickFraction", entry.playerTickFraction,
                                       reader);
        });
}

bool ReadSubtickMoves(const JsonValue& frame, std::vector<BotReplaySubtickMove>& out,
                      JsonFieldReader& reader) {
    return ReadEntryList(
        frame, "subtickMoves", "Replay subtickMoves field is invalid.",
        "Replay subtickMoves entry is invalid.", out, reader,
        [&reader](const JsonValue& item, BotReplaySubtickMove& move) {
            return ReadReplayJsonField(item, "button", move.button, reader) &&
                   ReadPressed(item, move.pressed, reader) &&
                   ReadReplayJsonField(item, "when", move.when, reader) &&
                   ReadReplayJsonField(item, "analogForwardDelta", move.analogForwardDelta,
                                       reader) &&
                   ReadReplayJsonField(item, "analogLeftDelta", move.analogLeftDelta, reader) &&
                   ReadReplayJsonField(item, "pitchDelta", move.pitchDelta, reader) &&
                   ReadReplayJsonField(item, "yawDelta", move.yawDelta, reader);
        });
}

// One element of `frames`, members in the order the writer writes them.
bool ReadFrame(const JsonValue& element, BotReplayFrame& frame, JsonFieldReader& reader) {
    if (element.type != JsonType::Object) {
        return reader.Fail(kFrameEntryInvalid);
    }
    BotReplayUserCmd& cmd = frame.userCmd;
    BotReplayMovementInput& movement = frame.movementInput;
    if (!ReadInt32(element, "index", frame.index, reader) ||
        !ReadReplayJsonField(element, "position", frame.position, reader) ||
        !ReadReplayJsonField(element, "viewRotation", frame.viewRotation, reader) ||
        !ReadReplayJsonField(element, "absVelocity", frame.absVelocity, reader) ||
        !ReadReplayJsonField(element, "baseVelocity", frame.baseVelocity, reader) ||
        !ReadReplayJsonField(element, "buttons0", cmd.buttons0, reader) ||
        !ReadReplayJsonField(element, "buttons1", cmd.buttons1, reader) ||
        !ReadReplayJsonField(element, "buttons2", cmd.buttons2, reader) ||
        !ReadReplayJsonField(element, "cmdForwardMove", cmd.cmdForwardMove, reader) ||
        !ReadReplayJsonField(element, "cmdLeftMove", cmd.cmdLeftMove, reader) ||
        !ReadReplayJsonField(element, "cmdUpMove", cmd.cmdUpMove, reader) ||
        !ReadInt32(element, "cmdImpulse", cmd.cmdImpulse, reader) ||
        !ReadInt32(element, "cmdRandomSeed", cmd.cmdRandomSeed, reader) ||
        !ReadInt32(element, "cmdMouseDx", cmd.cmdMouseDx, reader) ||
        !ReadInt32(element, "cmdMouseDy", cmd.cmdMouseDy, reader) ||
        !ReadUint32(element, "cmdConsumedServerAngleChanges", cmd.cmdConsumedServerAngleChanges,
                    reader) ||
        !ReadInt32(element, "cmdFlags", cmd.cmdFlags, reader) ||
        !ReadInt32(element, "attack1StartHistoryIndex", cmd.attack1StartHistoryIndex, reader) ||
        !ReadInt32(element, "attack2StartHistoryIndex", cmd.attack2StartHistoryIndex, reader) ||
        !ReadInputHistory(element, cmd.inputHistory, reader) ||
        !ReadSubtickMoves(element, cmd.subtickMoves, reader) ||
        !ReadReplayJsonField(element, "forwardMove", movement.ForwardMove, reader) ||
        !ReadReplayJsonField(element, "leftMove", movement.LeftMove, reader) ||
        !ReadReplayJsonField(element, "upMove", movement.UpMove, reader) ||
        !ReadReplayJsonField(element, "lastMovementImpulses", movement.LastMovementImpulses,
                             reader) ||
        !ReadReplayJsonField(element, "oldViewAngles", movement.OldViewAngles, reader)) {
        return false;
    }
    std::optional<std::string> weapon;
    if (!ReadReplayJsonField(element, "activeWeaponDesignerName", weapon, reader)) {
        return false;
    }
    if (NonBlankText(weapon)) {
        frame.activeWeaponDesignerName = std::move(*weapon);
    }
    cmd.commandViewAngles = frame.viewRotation;
    movement.CmdForwardMove = cmd.cmdForwardMove;
    movement.CmdLeftMove = cmd.cmdLeftMove;
    movement.CmdUpMove = cmd.cmdUpMove;
    return true;
}

bool ReadPlayer(const JsonValue& root, const BotReplayParseOptions& options,
                BotReplayRecording& out, JsonFieldReader& reader) {
    const JsonValue* player = Optional(root, "player");
    if (player == nullptr) {
        out.playerName.assign(options.defaultPlayerName);
        return true;
    }
    if (player->type != JsonType::Object) {
        return FailAt(reader, "player", kPlayerInvalid);
    }
    const JsonFieldReader::Step in_player = reader.Member("player");
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> team;
    std::optional<std::string> name;
    if (!ReadReplayJsonField(*player, "id", id, reader) ||
        !ReadReplayJsonField(*player, "team", team, reader)) {
        return false;
    }
    if (team && *team != 2 && *team != 3) {
        return FailAt(reader, "team", kTeamInvalid);
    }
    if (!ReadReplayJsonField(*player, "name", name, reader)) {
        return false;
    }
    out.playerId = id.value_or(0);
    out.team = team.value_or(0);
    if (NonBlankText(name)) {
        out.playerName = std::move(*name);
    } else {
        out.playerName.assign(options.defaultPlayerName);
    }
    return true;
}

// The marker, when the document carries one that names frames of this recording.
bool ReadMarker(const JsonValue& root, BotReplayRecording& out, JsonFieldReader& reader) {
    const JsonValue* markers = Optional(root, "markers");
    if (markers == nullptr) {
        return true;
    }
    if (markers->type != JsonType::Object) {
        return FailAt(reader, "markers", kMarkersInvalid);
    }
    const JsonFieldReader::Step in_markers = reader.Member("markers");
    const JsonValue* sniper = Optional(*markers, "sniperAi");
    if (sniper == nullptr) {
        return true;
    }
    if (sniper->type != JsonType::Object) {
        return FailAt(reader, "sniperAi", kSniperAiInvalid);
    }
    const JsonFieldReader::Step in_marker = reader.Member("sniperAi");
    std::optional<std::int32_t> version;
    std::optional<std::string> source;
    std::optional<std::int32_t> aim;
    std::optional<std::int32_t> attack;
    if (!ReadReplayJsonField(*sniper, "version", version, reader) ||
        !ReadReplayJsonField(*sniper, "source", source, reader) ||
        !ReadReplayJsonField(*sniper, "aimReleaseFrame", aim, reader) ||
        !ReadReplayJsonField(*sniper, "attackReleaseFrame", attack, reader)) {
        return false;
    }
    const auto names_a_frame = [&out](const std::optional<std::int32_t>& index) {
        return index && *index >= 0 && static_cast<std::size_t>(*index) < out.frames.size();
    };
    if (version != 1 || !names_a_frame(aim) || !names_a_frame(attack)) {
        return true;  // a marker of another version, or one for other frames, is dropped
    }
    BotReplaySniperAiMarker& marker = out.sniperAi.emplace();
    marker.aimReleaseFrame = std::min(*aim, *attack);
    marker.attackReleaseFrame = *attack;
    marker.source.emplace();
    if (NonBlankText(source)) {
        marker.source = std::move(*source);
    }
    return true;
}

// Everything from the frame storage on: frames, then the marker.
bool ReadFramesAndMarker(const JsonValue& frames, const JsonValue& root, BotReplayRecording& out,
                         JsonFieldReader& reader) {
    try {
        out.frames.reserve(frames.items.size());
    } catch (const std::bad_alloc&) {
        return reader.FailAt("frames", kFrameAllocation, runtime::StatusKind::kInternal);
    }
    {
        const JsonFieldReader::Step in_frames = reader.Member("frames");
        for (std::size_t i = 0; i < frames.items.size(); ++i) {
            const JsonFieldReader::Step in_frame = reader.Item(i);
            if (!ReadFrame(frames.items[i], out.frames.emplace_back(), reader)) {
                return false;
            }
        }
    }
    return ReadMarker(root, out, reader);
}

// `durationSeconds` is not kept (the frames give the length), but one that is there must be a
// length: a float32 that is finite and not negative. Absent or null passes.
bool ReadDuration(const JsonValue& root, JsonFieldReader& reader) {
    const JsonValue* duration = Optional(root, "durationSeconds");
    float seconds = 0.0F;
    if (duration != nullptr && (!NarrowFloat(*duration, seconds) || seconds < 0.0F)) {
        return FailAt(reader, "durationSeconds", kDurationInvalid);
    }
    return true;
}

bool ParseHeaderAndBody(const JsonValue& root, const BotReplayParseOptions& options,
                        BotReplayRecording& out, JsonFieldReader& reader) {
    if (root.type != JsonType::Object) {
        return reader.Fail(kRootNotObject);
    }
    std::int64_t version = 0;
    if (!ReadReplayJsonField(root, "version", version, reader)) {
        return false;
    }
    if (version < std::numeric_limits<std::int32_t>::min() ||
        version > std::numeric_limits<std::int32_t>::max()) {
        return FailAt(reader, "version", kInt32Range);
    }
    if (version != 1) {
        return FailAt(reader, "version", kVersionUnsupported);
    }
    if (!options.expectedModule.empty()) {
        std::string module;
        if (!ReadReplayJsonField(root, "module", module, reader)) {
            return false;
        }
        if (!runtime::EqualsIgnoreCase(module, options.expectedModule)) {
            std::string sentence;
            AssignErrorJoined(sentence, "Replay document does not belong to ",
                              options.expectedModule, ".");
            return FailAt(reader, "module", sentence);
        }
    }
    std::optional<std::int32_t> tick_rate;
    if (!ReadReplayJsonField(root, "tickRate", tick_rate, reader)) {
        return false;
    }
    // A tick rate of 0 says nothing the frames could be played at: only an absent one may stand
    // for the 64 every recorder writes.
    const bool tick_rate_ok =
        tick_rate == kBotReplayTickRate || (options.allowMissingTickRate && !tick_rate);
    if (!tick_rate_ok) {
        return FailAt(reader, "tickRate", kTickRateUnsupported);
    }
    std::string map;
    if (!ReadReplayJsonField(root, "map", map, reader)) {
        return false;
    }
    const std::string_view trimmed_map = runtime::TrimWhitespace(map);
    if (trimmed_map.empty()) {
        return FailAt(reader, "map", kMapEmpty);
    }
    // The map is handed to the engine and names folders: only a name it takes is kept.
    if (!runtime::IsValidMapName(trimmed_map)) {
        return FailAt(reader, "map", kMapInvalid);
    }
    out.map.assign(trimmed_map);
    if (options.requireCreatedAtUnixMs) {
        if (!ReadReplayJsonField(root, "createdAtUnixMs", out.createdAtUnixMs, reader)) {
            return false;
        }
    } else {
        std::optional<std::int64_t> created;
        if (!ReadReplayJsonField(root, "createdAtUnixMs", created, reader)) {
            return false;
        }
        out.createdAtUnixMs = created.value_or(0);
    }
    if (!ReadDuration(root, reader)) {
        return false;
    }
    std::optional<std::int32_t> frame_count;
    if (options.requireFrameCount) {
        std::int32_t required = 0;
        if (!ReadInt32(root, "frameCount", required, reader)) {
            return false;
        }
        frame_count = required;
    } else if (!ReadReplayJsonField(root, "frameCount", frame_count, reader)) {
        return false;
    }
    const JsonValue* frames = Required(root, "frames", reader);
    if (frames == nullptr) {
        return false;
    }
    if (frames->type != JsonType::Array) {
        return FailAt(reader, "frames", kFramesInvalid);
    }
    if (frames->items.size() < kBotReplayMinFrames) {
        return FailAt(reader, "frames", kTooFewFrames);
    }
    if (frames->items.size() > kBotReplayMaxFrames) {
        return FailAt(reader, "frames", kTooManyFrames);
    }
    // A non-positive count that nobody required is ignored.
    if (frame_count && (options.requireFrameCount || *frame_count > 0) &&
        static_cast<std::size_t>(*frame_count) != frames->items.size()) {
        return FailAt(reader, "frameCount", kFrameCountMismatch);
    }
    if (!ReadPlayer(root, options, out, reader)) {
        return false;
    }
    if (!ReadFramesAndMarker(*frames, root, out, reader)) {
        out = BotReplayRecording();
        return false;
    }
    return true;
}

}  // namespace

bool ReadReplayJsonField(const JsonValue& object, std::string_view name, std::string& out,
                         JsonFieldReader& reader) {
    const JsonValue* value = Required(object, name, reader);
    if (value == nullptr) {
        return false;
    }
    if (value->type != JsonType::String) {
        return Fail(reader, kStringInvalid, name);
    }
    out = value->text;
    return true;
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name,
                         std::optional<std::string>& out, JsonFieldReader& reader) {
    out.reset();
    const JsonValue* value = Optional(object, name);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::String) {
        return Fail(reader, kOptionalStringInvalid, name);
    }
    out = value->text;
    return true;
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name, std::int64_t& out,
                         JsonFieldReader& reader) {
    const JsonValue* value = Required(object, name, reader);
    if (value == nullptr) {
        return false;
    }
    // AsInteger checks the int64 range before it converts.
    const std::optional<std::int64_t> integer = value->AsInteger();
    if (!integer) {
        return Fail(reader, kIntegerInvalid, name);
    }
    out = *integer;
    return true;
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name,
                         std::optional<std::int64_t>& out, JsonFieldReader& reader) {
    out.reset();
    const JsonValue* value = Optional(object, name);
    if (value == nullptr) {
        return true;
    }
    const std::optional<std::int64_t> integer = value->AsInteger();
    if (!integer) {
        return Fail(reader, kOptionalIntegerInvalid, name);
    }
    out = integer;
    return true;
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name,
                         std::optional<std::int32_t>& out, JsonFieldReader& reader) {
    out.reset();
    std::optional<std::int64_t> integer;
    if (!ReadReplayJsonField(object, name, integer, reader)) {
        return false;
    }
    if (!integer) {
        return true;
    }
    if (*integer < std::numeric_limits<std::int32_t>::min() ||
        *integer > std::numeric_limits<std::int32_t>::max()) {
        return Fail(reader, kOptionalInt32Range, name);
    }
    out = static_cast<std::int32_t>(*integer);
    return true;
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name, std::uint64_t& out,
                         JsonFieldReader& reader) {
    const JsonValue* value = Required(object, name, reader);
    if (value == nullptr) {
        return false;
    }
    // 2^64 and above would make the conversion undefined, so they are refused with the rest.
    if (value->type != JsonType::Number || !(value->number >= 0.0 && value->number < kTwoTo64)) {
        return Fail(reader, kUint64Invalid, name);
    }
    out = static_cast<std::uint64_t>(value->number);
    return true;
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name, float& out,
                         JsonFieldReader& reader) {
    const JsonValue* value = Required(object, name, reader);
    if (value == nullptr) {
        return false;
    }
    if (!NarrowFloat(*value, out)) {
        return Fail(reader, kFloatInvalid, name);
    }
    return true;
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name, BotReplayVector& out,
                         JsonFieldReader& reader) {
    const JsonValue* value = Required(object, name, reader);
    if (value == nullptr) {
        return false;
    }
    if (value->type != JsonType::Object) {
        return Fail(reader, kVectorInvalid, name);
    }
    const JsonFieldReader::Step in_vector = reader.Member(name);
    return ReadReplayJsonField(*value, "x", out.x, reader) &&
           ReadReplayJsonField(*value, "y", out.y, reader) &&
           ReadReplayJsonField(*value, "z", out.z, reader);
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name, BotReplayAngles& out,
                         JsonFieldReader& reader) {
    const JsonValue* value = Required(object, name, reader);
    if (value == nullptr) {
        return false;
    }
    if (value->type != JsonType::Object) {
        return Fail(reader, kAngleInvalid, name);
    }
    const JsonFieldReader::Step in_angles = reader.Member(name);
    return ReadReplayJsonField(*value, "pitch", out.pitch, reader) &&
           ReadReplayJsonField(*value, "yaw", out.yaw, reader) &&
           ReadReplayJsonField(*value, "roll", out.roll, reader);
}

runtime::Status ReadBotReplayRecordingJson(const JsonValue& root,
                                           const BotReplayParseOptions& options,
                                           BotReplayRecording& out) {
    out = BotReplayRecording();
    JsonFieldReader reader;
    try {
        ParseHeaderAndBody(root, options, out, reader);
    } catch (const std::bad_alloc&) {
        // Any other allocation the frames need (their lists and texts, the path) fails the same
        // way; the steps have left by now, so the failure stands at the root.
        out = BotReplayRecording();
        reader.Fail(kFrameAllocation, runtime::StatusKind::kInternal);
    }
    return reader.TakeStatus();
}

bool ParseBotReplayRecordingJson(const JsonValue& root, const BotReplayParseOptions& options,
                                 BotReplayRecording& out, std::string& error) {
    const runtime::Status status = ReadBotReplayRecordingJson(root, options, out);
    AssignErrorView(error, status.Message());
    return status.IsOk();
}

}  // namespace vorelix::training
