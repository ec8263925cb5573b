// The replay document reader: the typed member readers and ParseBotReplayRecordingJson.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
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
using json::JsonMember;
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

// A member name and the value that stands for it in the object being read: the first member
// with exactly that key, else the first whose key matches in any letter case; null for none.
struct Field {
    std::string_view name;
    const JsonValue* value;
};

Field FieldOf(const JsonValue& object, std::string_view name) noexcept {
    return {name, object.FindMemberAnyCase(name)};
}

// Byte-equal texts. Member keys are short: a few word loads, with the last word overlapping the
// one before it, are cheaper than a call out to memcmp for each key.
std::uint64_t Word8(const char* bytes) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::uint32_t Word4(const char* bytes) noexcept {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

inline bool SameText(std::string_view a, std::string_view b) noexcept {
    const std::size_t size = a.size();
    if (size != b.size()) {
        return false;
    }
    const char* left = a.data();
    const char* right = b.data();
    if (size >= 8) {
        for (std::size_t i = 0; i + 8 < size; i += 8) {
            if (Word8(left + i) != Word8(right + i)) {
                return false;
            }
        }
        return Word8(left + size - 8) == Word8(right + size - 8);
    }
    if (size >= 4) {
        return Word4(left) == Word4(right) && Word4(left + size - 4) == Word4(right + size - 4);
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (left[i] != right[i]) {
            return false;
        }
    }
    return true;
}

// The fields of one object, each looked up as `FieldOf` would, in one walk over its members
// rather than one per name. `Next` hands them out in the order of `names`, which is the order
// the reader reads them in. The names differ from one another in any letter case, so a key
// stands for one of them at most.
template <std::size_t N>
class ObjectFields {
  public:
    ObjectFields(const JsonValue& object, const std::array<std::string_view, N>& names) noexcept
        : names_(names) {
        const auto& members = object.members;
        // What the writer writes: the names in their order, exactly. A later member with one of
        // the keys again changes nothing, since the first exact key stands.
        if (members.size() >= N) {
            std::size_t i = 0;
            while (i < N && SameText(members[i].key, names[i])) {
                values_[i] = &members[i].value;
                ++i;
            }
            if (i == N) {
                return;
            }
            values_.fill(nullptr);
        }
        std::array<const JsonValue*, N> any_case{};
        for (const JsonMember& member : members) {
            const std::string_view key = member.key;
            for (std::size_t i = 0; i < N; ++i) {
                if (SameText(key, names[i])) {
                    if (values_[i] == nullptr) {
                        values_[i] = &member.value;
                    }
                    break;
                }
                if (runtime::EqualsIgnoreCase(key, names[i])) {
                    if (any_case[i] == nullptr) {
                        any_case[i] = &member.value;
                    }
                    break;
                }
            }
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (values_[i] == nullptr) {
                values_[i] = any_case[i];
            }
        }
    }

    Field Next() noexcept {
        const std::size_t i = next_++;
        return {names_[i], values_[i]};
    }

  private:
    const std::array<std::string_view, N>& names_;
    std::array<const JsonValue*, N> values_{};
    std::size_t next_ = 0;
};

template <std::size_t N>
consteval bool DistinctInAnyCase(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (runtime::EqualsIgnoreCase(names[i], names[j])) {
                return false;
            }
        }
    }
    return true;
}

constexpr std::array<std::string_view, 3> kVectorFields = {"x", "y", "z"};
constexpr std::array<std::string_view, 3> kAngleFields = {"pitch", "yaw", "roll"};
constexpr std::array<std::string_view, 4> kInputHistoryFields = {
    "viewAngles", "shootPosition", "renderTickFraction", "playerTickFraction"};
constexpr std::array<std::string_view, 7> kSubtickMoveFields = {
    "button", "pressed", "when", "analogForwardDelta", "analogLeftDelta", "pitchDelta", "yawDelta"};
// In the order the writer writes them.
constexpr std::array<std::string_view, 27> kFrameFields = {
    "index",
    "position",
    "viewRotation",
    "absVelocity",
    "baseVelocity",
    "buttons0",
    "buttons1",
    "buttons2",
    "cmdForwardMove",
    "cmdLeftMove",
    "cmdUpMove",
    "cmdImpulse",
    "cmdRandomSeed",
    "cmdMouseDx",
    "cmdMouseDy",
    "cmdConsumedServerAngleChanges",
    "cmdFlags",
    "attack1StartHistoryIndex",
    "attack2StartHistoryIndex",
    "inputHistory",
    "subtickMoves",
    "forwardMove",
    "leftMove",
    "upMove",
    "lastMovementImpulses",
    "oldViewAngles",
    "activeWeaponDesignerName",
};

static_assert(DistinctInAnyCase(kVectorFields) && DistinctInAnyCase(kAngleFields) &&
              DistinctInAnyCase(kInputHistoryFields) && DistinctInAnyCase(kSubtickMoveFields) &&
              DistinctInAnyCase(kFrameFields));

// The field's value, or the "missing field" failure.
const JsonValue* Required(const Field& field, JsonFieldReader& reader) {
    if (field.value == nullptr) {
        Fail(reader, kMissingField, field.name);
    }
    return field.value;
}

// The field's value, or null when it is absent or JSON null.
const JsonValue* Optional(const Field& field) noexcept {
    return field.value == nullptr || field.value->type == JsonType::Null ? nullptr : field.value;
}

const JsonValue* Optional(const JsonValue& object, std::string_view name) noexcept {
    return Optional(FieldOf(object, name));
}

bool NarrowFloat(const JsonValue& value, float& out) {
    if (value.type != JsonType::Number || !(std::fabs(value.number) < kFloatOverflow)) {
        return false;
    }
    // Between FLT_MAX and the overflow bound the nearest float is FLT_MAX itself; the clamp
    // keeps the conversion inside float's range, where it is defined.
    const double largest = std::numeric_limits<float>::max();
    out = static_cast<float>(std::clamp(value.number, -largest, largest));
    return true;
}

// The typed readers of one field; ReadReplayJsonField below finds the field by name first.

bool ReadField(const Field& field, std::string& out, JsonFieldReader& reader) {
    const JsonValue* value = Required(field, reader);
    if (value == nullptr) {
        return false;
    }
    if (value->type != JsonType::String) {
        return Fail(reader, kStringInvalid, field.name);
    }
    out = value->text;
    return true;
}

// The text of an optional string field: unset for absent or null.
bool ReadOptionalText(const Field& field, std::optional<std::string_view>& out,
                      JsonFieldReader& reader) {
    out.reset();
    const JsonValue* value = Optional(field);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::String) {
        return Fail(reader, kOptionalStringInvalid, field.name);
    }
    out = value->text.view();
    return true;
}

bool ReadField(const Field& field, std::optional<std::string>& out, JsonFieldReader& reader) {
    out.reset();
    std::optional<std::string_view> text;
    if (!ReadOptionalText(field, text, reader)) {
        return false;
    }
    if (text) {
        out.emplace(*text);
    }
    return true;
}

bool ReadField(const Field& field, std::int64_t& out, JsonFieldReader& reader) {
    const JsonValue* value = Required(field, reader);
    if (value == nullptr) {
        return false;
    }
    // AsInteger checks the int64 range before it converts.
    const std::optional<std::int64_t> integer = value->AsInteger();
    if (!integer) {
        return Fail(reader, kIntegerInvalid, field.name);
    }
    out = *integer;
    return true;
}

bool ReadField(const Field& field, std::optional<std::int64_t>& out, JsonFieldReader& reader) {
    out.reset();
    const JsonValue* value = Optional(field);
    if (value == nullptr) {
        return true;
    }
    const std::optional<std::int64_t> integer = value->AsInteger();
    if (!integer) {
        return Fail(reader, kOptionalIntegerInvalid, field.name);
    }
    out = integer;
    return true;
}

bool ReadField(const Field& field, std::optional<std::int32_t>& out, JsonFieldReader& reader) {
    out.reset();
    std::optional<std::int64_t> integer;
    if (!ReadField(field, integer, reader)) {
        return false;
    }
    if (!integer) {
        return true;
    }
    if (*integer < std::numeric_limits<std::int32_t>::min() ||
        *integer > std::numeric_limits<std::int32_t>::max()) {
        return Fail(reader, kOptionalInt32Range, field.name);
    }
    out = static_cast<std::int32_t>(*integer);
    return true;
}

bool ReadField(const Field& field, std::uint64_t& out, JsonFieldReader& reader) {
    const JsonValue* value = Required(field, reader);
    if (value == nullptr) {
        return false;
    }
    // 2^64 and above would make the conversion undefined, so they are refused with the rest.
    if (value->type != JsonType::Number || !(value->number >= 0.0 && value->number < kTwoTo64)) {
        return Fail(reader, kUint64Invalid, field.name);
    }
    out = static_cast<std::uint64_t>(value->number);
    return true;
}

bool ReadField(const Field& field, float& out, JsonFieldReader& reader) {
    const JsonValue* value = Required(field, reader);
    if (value == nullptr) {
        return false;
    }
    if (!NarrowFloat(*value, out)) {
        return Fail(reader, kFloatInvalid, field.name);
    }
    return true;
}

// The three float members `names` of the object `field` names, into `first`, `second` and
// `third`; `invalid` is the refusal of a value that is no object. The reader's path steps into the
// object only when a member is refused, which the second pass then reports.
bool ReadFloatTriple(const Field& field, std::string_view invalid,
                     const std::array<std::string_view, 3>& names, float& first, float& second,
                     float& third, JsonFieldReader& reader) {
    const JsonValue* value = Required(field, reader);
    if (value == nullptr) {
        return false;
    }
    if (value->type != JsonType::Object) {
        return Fail(reader, invalid, field.name);
    }
    ObjectFields fields(*value, names);
    const Field a = fields.Next();
    const Field b = fields.Next();
    const Field c = fields.Next();
    if (a.value != nullptr && b.value != nullptr && c.value != nullptr &&
        NarrowFloat(*a.value, first) && NarrowFloat(*b.value, second) &&
        NarrowFloat(*c.value, third)) {
        return true;
    }
    const JsonFieldReader::Step in_object = reader.Member(field.name);
    return ReadField(a, first, reader) && ReadField(b, second, reader) &&
           ReadField(c, third, reader);
}

bool ReadField(const Field& field, BotReplayVector& out, JsonFieldReader& reader) {
    return ReadFloatTriple(field, kVectorInvalid, kVectorFields, out.x, out.y, out.z, reader);
}

bool ReadField(const Field& field, BotReplayAngles& out, JsonFieldReader& reader) {
    return ReadFloatTriple(field, kAngleInvalid, kAngleFields, out.pitch, out.yaw, out.roll,
                           reader);
}

bool ReadInt32(const Field& field, std::int32_t& out, JsonFieldReader& reader) {
    std::int64_t value = 0;
    if (!ReadField(field, value, reader)) {
        return false;
    }
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return FailAt(reader, field.name, kInt32Range);
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

bool ReadUint32(const Field& field, std::uint32_t& out, JsonFieldReader& reader) {
    std::int64_t value = 0;
    if (!ReadField(field, value, reader)) {
        return false;
    }
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
        return FailAt(reader, field.name, kUint32Range);
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool ReadBool(const Field& field, bool& out, JsonFieldReader& reader) {
    const JsonValue* value = Required(field, reader);
    if (value == nullptr) {
        return false;
    }
    if (value->type != JsonType::Boolean) {
        return Fail(reader, kBoolInvalid, field.name);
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

// An optional list of objects (absent or null: empty), each read by `readEntry` into a new
// element of `out`; the two texts are the list's refusals.
template <typename Entry, typename ReadEntry>
bool ReadEntryList(const Field& field, std::string_view fieldInvalid, std::string_view entryInvalid,
                   std::vector<Entry>& out, JsonFieldReader& reader, ReadEntry readEntry) {
    const JsonValue* list = Optional(field);
    if (list == nullptr) {
        return true;
    }
    if (list->type != JsonType::Array) {
        return FailAt(reader, field.name, fieldInvalid);
    }
    out.reserve(list->items.size());
    const JsonFieldReader::Step in_list = reader.Member(field.name);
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

bool ReadInputHistory(const Field& field, std::vector<BotReplayInputHistoryEntry>& out,
                      JsonFieldReader& reader) {
    return ReadEntryList(field, "Replay inputHistory field is invalid.",
                         "Replay inputHistory entry is invalid.", out, reader,
                         [&reader](const JsonValue& item, BotReplayInputHistoryEntry& entry) {
                             ObjectFields fields(item, kInputHistoryFields);
                             return ReadField(fields.Next(), entry.viewAngles, reader) &&
                                    ReadField(fields.Next(), entry.shootPosition, reader) &&
                                    ReadField(fields.Next(), entry.renderTickFraction, reader) &&
                                    ReadField(fields.Next(), entry.playerTickFraction, reader);
                         });
}

bool ReadSubtickMoves(const Field& field, std::vector<BotReplaySubtickMove>& out,
                      JsonFieldReader& reader) {
    return ReadEntryList(field, "Replay subtickMoves field is invalid.",
                         "Replay subtickMoves entry is invalid.", out, reader,
                         [&reader](const JsonValue& item, BotReplaySubtickMove& move) {
                             ObjectFields fields(item, kSubtickMoveFields);
                             return ReadField(fields.Next(), move.button, reader) &&
                                    ReadBool(fields.Next(), move.pressed, reader) &&
                                    ReadField(fields.Next(), move.when, reader) &&
                                    ReadField(fields.Next(), move.analogForwardDelta, reader) &&
                                    ReadField(fields.Next(), move.analogLeftDelta, reader) &&
                                    ReadField(fields.Next(), move.pitchDelta, reader) &&
                                    ReadField(fields.Next(), move.yawDelta, reader);
                         });
}

// One element of `frames`, members in the order the writer writes them (kFrameFields).
bool ReadFrame(const JsonValue& element, BotReplayFrame& frame, JsonFieldReader& reader) {
    if (element.type != JsonType::Object) {
        return reader.Fail(kFrameEntryInvalid);
    }
    BotReplayUserCmd& cmd = frame.userCmd;
    BotReplayMovementInput& movement = frame.movementInput;
    ObjectFields fields(element, kFrameFields);
    std::optional<std::string_view> weapon;
    if (!ReadInt32(fields.Next(), frame.index, reader) ||
        !ReadField(fields.Next(), frame.position, reader) ||
        !ReadField(fields.Next(), frame.viewRotation, reader) ||
        !ReadField(fields.Next(), frame.absVelocity, reader) ||
        !ReadField(fields.Next(), frame.baseVelocity, reader) ||
        !ReadField(fields.Next(), cmd.buttons0, reader) ||
        !ReadField(fields.Next(), cmd.buttons1, reader) ||
        !ReadField(fields.Next(), cmd.buttons2, reader) ||
        !ReadField(fields.Next(), cmd.cmdForwardMove, reader) ||
        !ReadField(fields.Next(), cmd.cmdLeftMove, reader) ||
        !ReadField(fields.Next(), cmd.cmdUpMove, reader) ||
        !ReadInt32(fields.Next(), cmd.cmdImpulse, reader) ||
        !ReadInt32(fields.Next(), cmd.cmdRandomSeed, reader) ||
        !ReadInt32(fields.Next(), cmd.cmdMouseDx, reader) ||
        !ReadInt32(fields.Next(), cmd.cmdMouseDy, reader) ||
        !ReadUint32(fields.Next(), cmd.cmdConsumedServerAngleChanges, reader) ||
        !ReadInt32(fields.Next(), cmd.cmdFlags, reader) ||
        !ReadInt32(fields.Next(), cmd.attack1StartHistoryIndex, reader) ||
        !ReadInt32(fields.Next(), cmd.attack2StartHistoryIndex, reader) ||
        !ReadInputHistory(fields.Next(), cmd.inputHistory, reader) ||
        !ReadSubtickMoves(fields.Next(), cmd.subtickMoves, reader) ||
        !ReadField(fields.Next(), movement.ForwardMove, reader) ||
        !ReadField(fields.Next(), movement.LeftMove, reader) ||
        !ReadField(fields.Next(), movement.UpMove, reader) ||
        !ReadField(fields.Next(), movement.LastMovementImpulses, reader) ||
        !ReadField(fields.Next(), movement.OldViewAngles, reader) ||
        !ReadOptionalText(fields.Next(), weapon, reader)) {
        return false;
    }
    if (weapon && !json::IsBlankText(*weapon)) {
        frame.activeWeaponDesignerName.assign(*weapon);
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

// Asks the memory for `value`'s members ahead of their use, as far as a frame's worth of them.
// Each frame's members are a block of their own away from the last frame's (in a document's arena,
// past everything the frame holds), which the hardware does not fetch ahead by itself; the reader
// asks for the next frame's while it reads this one.
void PrefetchMembers(const JsonValue& value) noexcept {
    constexpr std::size_t kCacheLine = 64;
    constexpr std::size_t kMostBytes = kFrameFields.size() * sizeof(JsonMember);
    const auto* bytes = reinterpret_cast<const char*>(value.members.data());
    const std::size_t size = std::min(value.members.size() * sizeof(JsonMember), kMostBytes);
    for (std::size_t offset = 0; offset < size; offset += kCacheLine) {
        __builtin_prefetch(bytes + offset);
    }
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
            if (i + 1 < frames.items.size()) {
                PrefetchMembers(frames.items[i + 1]);
            }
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
        if (!ReadInt32(FieldOf(root, "frameCount"), required, reader)) {
            return false;
        }
        frame_count = required;
    } else if (!ReadReplayJsonField(root, "frameCount", frame_count, reader)) {
        return false;
    }
    const JsonValue* frames = Required(FieldOf(root, "frames"), reader);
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
    return ReadField(FieldOf(object, name), out, reader);
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name,
                         std::optional<std::string>& out, JsonFieldReader& reader) {
    return ReadField(FieldOf(object, name), out, reader);
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name, std::int64_t& out,
                         JsonFieldReader& reader) {
    return ReadField(FieldOf(object, name), out, reader);
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name,
                         std::optional<std::int64_t>& out, JsonFieldReader& reader) {
    return ReadField(FieldOf(object, name), out, reader);
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name,
                         std::optional<std::int32_t>& out, JsonFieldReader& reader) {
    return ReadField(FieldOf(object, name), out, reader);
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name, std::uint64_t& out,
                         JsonFieldReader& reader) {
    return ReadField(FieldOf(object, name), out, reader);
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name, float& out,
                         JsonFieldReader& reader) {
    return ReadField(FieldOf(object, name), out, reader);
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name, BotReplayVector& out,
                         JsonFieldReader& reader) {
    return ReadField(FieldOf(object, name), out, reader);
}

bool ReadReplayJsonField(const JsonValue& object, std::string_view name, BotReplayAngles& out,
                         JsonFieldReader& reader) {
    return ReadField(FieldOf(object, name), out, reader);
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
