/*
 * Turns the stored wall document into placements for one map, and turns placements back into text
 * of the same form. Load reads the packed entry, parses it, lets CollectWallPoses pick the pose
 * strings of the first entry that matches the map, and passes each to ParseWallPose.
 * FormatWallPose undoes the height and yaw shifts of ParseWallPose, and BuildWallOutputLines wraps
 * its poses in an object with the "map" and "getpos" members that the reader expects of an entry.
 * A broken document rule fails the whole load, whereas a pose string that cannot be parsed is
 * merely dropped.
 */
#include "nades/tools/command_wall_config.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "content/content_key.h"
#include "content/packed_content_store.h"
#include "json/json_field_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "runtime/text_trim.h"
#include "runtime/world_position.h"
#include "training/drills/map_names.h"

namespace vorelix::nades {
namespace {

using json::JsonFieldReader;
using json::JsonType;
using json::JsonValue;

// The height between a pose's eye point and the wall's base point.
constexpr float kWallPoseHeight = 44.0F;

// kNone also covers empty segments and any other command; ParseWallPose skips those instead of
// refusing the pose.
enum class WallPoseKeyword { kNone, kSetpos, kSetang };

constexpr bool IsWallPoseSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimWallPoseSpace(std::string_view text) noexcept {
    while (!text.empty() && IsWallPoseSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsWallPoseSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The keyword a trimmed segment begins with, and in `rest` what follows it.
WallPoseKeyword MatchPoseKeyword(std::string_view segment, std::string_view& rest) noexcept {
    constexpr std::size_t kLength = 6;
    // The word must end right after its six characters, so "setpos_exact 1 2 3" is not taken for
    // "setpos". Only a space or a tab may follow, although trimming also removes line breaks.
    if (segment.size() < kLength ||
        (segment.size() > kLength && segment[kLength] != ' ' && segment[kLength] != '\t')) {
        return WallPoseKeyword::kNone;
    }
    const std::string_view word = segment.substr(0, kLength);
    rest = segment.substr(kLength);
    if (runtime::EqualsIgnoreCase(word, "setpos")) {
        return WallPoseKeyword::kSetpos;
    }
    if (runtime::EqualsIgnoreCase(word, "setang")) {
        return WallPoseKeyword::kSetang;
    }
    return WallPoseKeyword::kNone;
}

// One whole token as a float: a decimal number, or one of the words for infinity and NaN.
std::optional<float> ReadPoseNumber(std::string_view token) noexcept {
    // The sign is split off only to recognise the words and check the first character; the numeric
    // conversion below reads the whole token, minus included. "-inf" therefore gives negative
    // infinity through the last return, and "-.5" goes through the conversion.
    const bool negative = !token.empty() && token.front() == '-';
    const std::string_view body = negative ? token.substr(1) : token;
    float value = 0.0F;
    if (runtime::EqualsIgnoreCase(body, "inf") || runtime::EqualsIgnoreCase(body, "infinity")) {
        value = std::numeric_limits<float>::infinity();
    } else if (runtime::EqualsIgnoreCase(body, "nan")) {
        value = std::numeric_limits<float>::quiet_NaN();
    } else {
        // Only a digit or a point may follow the sign: no '+', and none of the other spellings
        // of infinity and NaN that the conversion would take.
        if (body.empty() ||
            !(body.front() == '.' || (body.front() >= '0' && body.front() <= '9'))) {
            return std::nullopt;
        }
        const char* end = token.data() + token.size();
        const std::from_chars_result parsed =
            std::from_chars(token.data(), end, value, std::chars_format::general);
        // The conversion has to use up the token: "12abc" stops at 'a' and is refused, as is a
        // number outside the range of a float.
        if (parsed.ec != std::errc() || parsed.ptr != end) {
            return std::nullopt;
        }
        return value;
    }
    return negative ? -value : value;
}

// The first `N` numbers after a keyword; none when fewer are there or one of them is unreadable.
template <std::size_t N>
std::optional<std::array<float, N>> ReadWallPoseNumbers(std::string_view rest) noexcept {
    std::array<float, N> values{};
    std::size_t position = 0;
    // When the text runs out, begin equals position and the token is empty, which ReadPoseNumber
    // refuses; that is how too few numbers are noticed. Text after the last wanted number is never
    // looked at, so the roll in "setang 0 30 0" is ignored.
    for (float& value : values) {
        while (position < rest.size() && IsWallPoseSpace(rest[position])) {
            ++position;
        }
        const std::size_t begin = position;
        while (position < rest.size() && !IsWallPoseSpace(rest[position])) {
            ++position;
        }
        const std::optional<float> number = ReadPoseNumber(rest.substr(begin, position - begin));
        if (!number) {
            return std::nullopt;
        }
        value = *number;
    }
    return values;
}

// Null for a member that is missing or null.
const JsonValue* WallMember(const JsonValue& object, std::string_view key) noexcept {
    const JsonValue* value = object.FindMember(key);
    return value != nullptr && value->type != JsonType::Null ? value : nullptr;
}

// The plain comparison comes first and spares building two normalized strings when the names
// already agree. Otherwise both sides go through the same normalization, so a folder in front of
// either name does not prevent a match.
bool WallMapNamesMatch(std::string_view entry_map, std::string_view map_name) {
    return runtime::EqualsIgnoreCase(entry_map, map_name) ||
           runtime::EqualsIgnoreCase(NormalizeCommandWallMapName(entry_map),
                                     NormalizeCommandWallMapName(map_name));
}

// The pose texts of the entry that names the map, checked as far as the document's rules go;
// a refusal is recorded in the reader at the value it concerns.
bool CollectWallPoses(const JsonValue& root, std::string_view map_name,
                      std::vector<std::string_view>& poses, bool& found, JsonFieldReader& reader) {
    if (root.type != JsonType::Object) {
        return reader.Fail("root must be a JSON object.");
    }
    const JsonValue* maps = root.FindMember("maps");
    if (maps == nullptr || maps->type != JsonType::Array) {
        return reader.FailAt("maps", "field 'maps' must be an array.");
    }
    const JsonFieldReader::Step at_maps = reader.Member("maps");
    // Entries are checked in order only up to the first match. A malformed entry before the match
    // fails the load, one after it goes unnoticed, and a second entry for the same map is never
    // used.
    for (std::size_t i = 0; i < maps->items.size(); ++i) {
        const JsonValue& entry = maps->items[i];
        const JsonFieldReader::Step at_entry = reader.Item(i);
        // Messages count from 1 while the reader's path takes the zero-based index: the first
        // entry is "#1" in the text and Item(0) in the path.
        const std::string number = std::to_string(i + 1);
        if (entry.type != JsonType::Object) {
            return reader.FailJoinedAt({}, "map entry #", number, " must be an object.");
        }
        const JsonValue* map = WallMember(entry, "map");
        // An explicit null is reported as missing here; a number or an empty string gets the
        // "non-empty string" message instead.
        if (map == nullptr) {
            return reader.FailJoinedAt("map", "map entry #", number, ": field 'map' is required.");
        }
        if (map->type != JsonType::String || map->text.empty()) {
            return reader.FailJoinedAt("map", "map entry #", number,
                                       ": field 'map' must be a non-empty string.");
        }
        const std::string_view entry_map = *map->AsString();
        if (!WallMapNamesMatch(entry_map, map_name)) {
            continue;
        }
        // Set before "getpos" is checked, so a load can fail with found true: the map was named
        // but its poses break a rule.
        found = true;
        const JsonValue* getpos = entry.FindMember("getpos");
        if (getpos == nullptr || getpos->type != JsonType::Array) {
            return reader.FailJoinedAt("getpos", "map entry '", entry_map,
                                       "' field 'getpos' must be an array.");
        }
        const JsonFieldReader::Step at_getpos = reader.Member("getpos");
        poses.reserve(getpos->items.size());
        for (std::size_t k = 0; k < getpos->items.size(); ++k) {
            const JsonValue& pose = getpos->items[k];
            if (pose.type != JsonType::String || pose.text.empty()) {
                const JsonFieldReader::Step at_pose = reader.Item(k);
                return reader.FailJoinedAt({}, "map entry '", entry_map, "' getpos #",
                                           std::to_string(k + 1), " must be a non-empty string.");
            }
            poses.push_back(*pose.AsString());
        }
        return true;
    }
    // No entry names the map. This is a success with found still false, which callers must tell
    // apart from a refusal.
    return true;
}

}  // namespace

runtime::Status CommandWallConfig::Load(const content::PackedContentStore* store,
                                        std::string_view map_name,
                                        std::vector<CommandWallPlacement>& placements,
                                        bool& found) {
    // Both outputs are reset before the first check, so no early return leaves results of a
    // previous load behind.
    placements.clear();
    found = false;
    if (store == nullptr || !store->IsOpen()) {
        return runtime::Status(runtime::StatusKind::kUnavailable,
                               "Nades command wall ContentStore is not ready.");
    }
    // The lease zero-fills the document's bytes when it goes, on every path out of here.
    content::ContentLease lease =
        store->ReadEntry(content::MakeContentKey(kCommandWallContentPath).key);
    // An entry that opens but holds no bytes is treated like one that could not be read.
    if (!lease.Ok() || lease.Bytes().empty()) {
        lease.Release();
        std::string text = "Nades command wall content could not be opened: ";
        text.append(kCommandWallContentPath).append(" (content error=");
        text.append(content::ContentPackStatusName(lease.Status())).append(").");
        return runtime::Status(runtime::StatusKind::kUnreadable, text);
    }
    JsonFieldReader reader;
    JsonValue root;
    std::string parse_error;
    // From here on only root and parse_error are used, which is why the lease can be released
    // before the result is examined.
    const bool parsed = JsonValue::Parse(lease.Text(), root, parse_error);
    lease.Release();
    if (!parsed) {
        std::string text = "Nades command wall JSON parse failed";
        if (!parse_error.empty()) {
            text.append(": ").append(parse_error);
        }
        text.push_back('.');
        reader.Fail(text);
        return reader.TakeStatus();
    }
    // These are views of strings held by root, so root has to outlive the loop that parses them.
    std::vector<std::string_view> poses;
    if (!CollectWallPoses(root, map_name, poses, found, reader)) {
        // The document breaks a rule: no placements, as the reader promises.
        return reader.TakeStatus();
    }
    placements.reserve(poses.size());
    for (const std::string_view pose : poses) {
        // An unreadable pose is skipped without a message, so placements can be shorter than
        // "getpos", or empty although found is true.
        if (const std::optional<CommandWallPlacement> placement = ParseWallPose(pose)) {
            placements.push_back(*placement);
        }
    }
    return {};
}

bool CommandWallConfig::Load(const content::PackedContentStore* store, std::string_view map_name,
                             std::vector<CommandWallPlacement>& placements, bool& found,
                             std::string& error) {
    const runtime::Status status = Load(store, map_name, placements, found);
    error.assign(status.Message());
    return status.IsOk();
}

// Segments are separated by ';' and may come in either order. When a keyword is repeated the last
// one counts, even if its numbers are unreadable: that resets the earlier value and the pose is
// refused.
std::optional<CommandWallPlacement> ParseWallPose(std::string_view pose) noexcept {
    std::optional<std::array<float, 3>> position;
    std::optional<std::array<float, 2>> angles;
    std::size_t begin = 0;
    while (begin <= pose.size()) {
        // Without a further ';' the end is the text's length, so begin then moves one past it and
        // the loop stops. An empty pose gets a single pass over an empty segment.
        const std::size_t end = std::min(pose.find(';', begin), pose.size());
        const std::string_view segment = TrimWallPoseSpace(pose.substr(begin, end - begin));
        std::string_view rest;
        switch (MatchPoseKeyword(segment, rest)) {
            case WallPoseKeyword::kSetpos:
                position = ReadWallPoseNumbers<3>(rest);
                break;
            case WallPoseKeyword::kSetang:
                angles = ReadWallPoseNumbers<2>(rest);
                break;
            case WallPoseKeyword::kNone:
                break;
        }
        begin = end + 1;
    }
    if (!position || !angles) {
        return std::nullopt;
    }
    // The wall is turned a quarter from the view direction and based below the eye point: "setpos
    // 10 20 100;setang 0 30 0" gives z 56 and yaw 120. The pitch must be readable but is not kept.
    const std::optional<float> yaw = NormalizeAngle180((*angles)[1] + 90.0F);
    if (!yaw) {
        return std::nullopt;
    }
    return CommandWallPlacement{(*position)[0], (*position)[1], (*position)[2] - kWallPoseHeight,
                                *yaw};
}

std::string NormalizeCommandWallMapName(std::string_view map_name) {
    std::string name = training::NormalizeNadesMapName(map_name);
    const std::size_t separator = name.find_last_of("/\\");
    // A name that ends in a separator is left whole, since cutting there would leave nothing;
    // otherwise "a/b/c" becomes "c".
    if (separator != std::string::npos && separator + 1 < name.size()) {
        name.erase(0, separator + 1);
    }
    return name;
}

// ParseWallPose accepts "inf" and "nan" as coordinates, so a parsed placement is not necessarily
// one that passes this check.
bool IsValidWallPlacement(const CommandWallPlacement& placement) noexcept {
    return runtime::IsFiniteWorldPosition(placement.x, placement.y, placement.z) &&
           std::isfinite(placement.yaw);
}

std::string FormatFixed6(float value) {
    char buffer[48];
    const std::to_chars_result printed = std::to_chars(
        buffer, buffer + sizeof(buffer), static_cast<double>(value), std::chars_format::fixed, 6);
    const auto length = printed.ptr - buffer;
    // Any finite float fits: the largest has 39 digits before the point, which with a sign, the
    // point and six decimals makes 47 characters.
    if (printed.ec != std::errc() || length < 1 || length > 47) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

// Reverses ParseWallPose: z 56 and yaw 120 are written as height 100 and yaw 30. Pitch and roll
// are always written as zero, so the pitch of a pose that was read in does not survive the round
// trip.
std::string FormatWallPose(const CommandWallPlacement& placement) {
    const float back_yaw = placement.yaw - 90.0F;
    std::string pose = "setpos ";
    pose.append(FormatFixed6(placement.x)).push_back(' ');
    pose.append(FormatFixed6(placement.y)).push_back(' ');
    pose.append(FormatFixed6(placement.z + kWallPoseHeight)).append(";setang 0.000000 ");
    // If the angle cannot be normalized, the unnormalized value is printed so that the field is
    // still filled.
    pose.append(FormatFixed6(NormalizeAngle180(back_yaw).value_or(back_yaw)));
    pose.append(" 0.000000");
    return pose;
}

std::string EscapeWallOutputText(std::string_view text) {
    return json::EscapeJsonText(text);
}

std::vector<std::string> BuildWallOutputLines(std::string_view map_name,
                                              std::span<const CommandWallPlacement> placements) {
    std::vector<std::string> lines;
    // Five lines surround the poses: the opening brace, the map, the opening of the array and the
    // two closing lines. Two placements thus give seven lines.
    lines.reserve(placements.size() + 5);
    lines.emplace_back("{");
    std::string map_line = "  \"map\": \"";
    json::AppendJsonEscaped(map_line, map_name);
    map_line.append("\",");
    lines.push_back(std::move(map_line));
    lines.emplace_back("  \"getpos\": [");
    for (std::size_t i = 0; i < placements.size(); ++i) {
        std::string line = "    \"";
        json::AppendJsonEscaped(line, FormatWallPose(placements[i]));
        line.push_back('"');
        // JSON allows no comma after the last element, so only the lines before it get one.
        if (i + 1 < placements.size()) {
            line.push_back(',');
        }
        lines.push_back(std::move(line));
    }
    lines.emplace_back("  ]");
    lines.emplace_back("}");
    return lines;
}

}  // namespace vorelix::nades
