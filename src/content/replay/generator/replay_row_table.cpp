#include "content/replay/generator/replay_row_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <set>
#include <span>
#include <utility>

#include "runtime/text_trim.h"

namespace vorelix::content {
namespace {

using training::BotReplayAngles;
using training::BotReplayFrame;
using training::BotReplayRecording;
using training::BotReplayVector;

// Our own button bits: attack, forward, secondary attack.
constexpr std::uint64_t kButtonAttack = 1;
constexpr std::uint64_t kButtonForward = 8;
constexpr std::uint64_t kButtonAttack2 = 2048;
constexpr std::size_t kMaxWaypoints = 8;
constexpr std::size_t kHoldFrames = 32;   // at the last waypoint, before the 128-frame floor
constexpr std::size_t kSprayFrames = 30;  // a Spray row fires this long once it stops
constexpr std::int64_t kDefaultCreatedAtUnixMs = 1792400000000;
constexpr float kEyeHeight = 64.0F;

std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && runtime::IsTrimmedSpace(line[at])) {
            ++at;
        }
        const std::size_t start = at;
        while (at < line.size() && !runtime::IsTrimmedSpace(line[at])) {
            ++at;
        }
        if (at > start) {
            words.push_back(line.substr(start, at - start));
        }
    }
    return words;
}

bool ParseFloat(std::string_view text, float& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

bool ParseInt(std::string_view text, std::int32_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ParseWaypoint(std::string_view text, BotReplayVector& out) {
    const std::size_t first = text.find(',');
    const std::size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    return ParseFloat(text.substr(0, first), out.x) &&
           ParseFloat(text.substr(first + 1, second - first - 1), out.y) &&
           ParseFloat(text.substr(second + 1), out.z);
}

bool ParseMarker(std::string_view text, std::optional<ReplayRowMarker>& out) {
    if (text == "-") {
        out.reset();
        return true;
    }
    const std::size_t slash = text.find('/');
    ReplayRowMarker marker;
    if (slash == std::string_view::npos || !ParseInt(text.substr(0, slash), marker.aimFrame) ||
        !ParseInt(text.substr(slash + 1), marker.attackFrame)) {
        return false;
    }
    out = marker;
    return true;
}

float Distance(const BotReplayVector& a, const BotReplayVector& b) {
    const double dx = double{b.x} - a.x;
    const double dy = double{b.y} - a.y;
    const double dz = double{b.z} - a.z;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

float PathLength(const ReplayRow& row) {
    float length = 0.0F;
    for (std::size_t i = 1; i < row.waypoints.size(); ++i) {
        length += Distance(row.waypoints[i - 1], row.waypoints[i]);
    }
    return length;
}

// Frames until the walk reaches its last waypoint (that frame included).
std::size_t MovingFrames(const ReplayRow& row) {
    const double step = double{row.speed} / training::kBotReplayTickRate;
    return static_cast<std::size_t>(std::ceil(PathLength(row) / step)) + 1;
}

// Where the walk is after `distance` units, and the unit direction of its segment.
std::pair<BotReplayVector, BotReplayVector> PointAlong(const ReplayRow& row, float distance) {
    for (std::size_t i = 1; i < row.waypoints.size(); ++i) {
        const BotReplayVector& from = row.waypoints[i - 1];
        const BotReplayVector& to = row.waypoints[i];
        const float length = Distance(from, to);
        if (length <= 0.0F) {
            continue;
        }
        const BotReplayVector direction{(to.x - from.x) / length, (to.y - from.y) / length,
                                        (to.z - from.z) / length};
        if (distance <= length || i + 1 == row.waypoints.size()) {
            const float along = std::min(distance, length);
            return {{from.x + direction.x * along, from.y + direction.y * along,
                     from.z + direction.z * along},
                    direction};
        }
        distance -= length;
    }
    return {row.waypoints.back(), {1.0F, 0.0F, 0.0F}};
}

float NormalizeYaw(float yaw) {
    while (yaw > 180.0F) {
        yaw -= 360.0F;
    }
    while (yaw <= -180.0F) {
        yaw += 360.0F;
    }
    return yaw;
}

// A fixed pseudo-random sequence, so that the build writes the same documents every time.
std::uint32_t NextSeed(std::uint32_t& state) {
    state = state * 1664525U + 1013904223U;
    return state;
}

std::uint32_t HashName(std::string_view name) {
    std::uint32_t hash = 2166136261U;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    return hash;
}

// A name ending in "_" and 13 digits carries the time it was recorded (Unix milliseconds).
std::int64_t CreatedAtOf(std::string_view name) {
    const std::size_t underscore = name.rfind('_');
    std::int64_t value = 0;
    if (underscore != std::string_view::npos && name.size() - underscore == 14) {
        const std::string_view digits = name.substr(underscore + 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec == std::errc() && end == digits.data() + digits.size()) {
            return value;
        }
    }
    return kDefaultCreatedAtUnixMs;
}

std::uint64_t ButtonsAt(const ReplayRow& row, std::size_t frame, std::size_t moving) {
    std::uint64_t buttons = frame + 1 < moving ? kButtonForward : 0;
    if (row.marker) {
        const auto aim = static_cast<std::size_t>(row.marker->aimFrame);
        const auto attack = static_cast<std::size_t>(row.marker->attackFrame);
        if (frame + 8 >= aim && frame < aim) {
            buttons |= kButtonAttack2;
        }
        if (frame + 4 >= attack && frame < attack) {
            buttons |= kButtonAttack;
        }
    } else if (row.module == "spray" && frame + 1 >= moving && frame + 1 < moving + kSprayFrames) {
        buttons |= kButtonAttack;
    }
    return buttons;
}

std::string RowError(std::size_t line, std::string_view sentence) {
    return "line " + std::to_string(line) + ": " + std::string(sentence);
}

}  // namespace

bool ParseReplayRowTable(std::string_view text, std::vector<ReplayRow>& rows, std::string& error) {
    rows.clear();
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = runtime::TrimWhitespace(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string_view> words = SplitWords(line);
        if (words.size() < 8 || words.size() > 6 + kMaxWaypoints) {
            error = RowError(lineNumber,
                             "a row is MODULE MAP NAME SPEED WEAPON MARKER and two to "
                             "eight waypoints.");
            return false;
        }
        ReplayRow row;
        row.line = lineNumber;
        row.module = words[0];
        row.map = words[1];
        row.name = words[2];
        row.weapon = words[4];
        if (row.module != "spray" && row.module != "sniper") {
            error = RowError(lineNumber, "the module must be spray or sniper.");
            return false;
        }
        if (!ParseFloat(words[3], row.speed) || row.speed < 1.0F || row.speed > 400.0F) {
            error = RowError(lineNumber, "the speed must be a number from 1 to 400.");
            return false;
        }
        if (!ParseMarker(words[5], row.marker)) {
            error = RowError(lineNumber, "the marker must be - or AIM/ATTACK.");
            return false;
        }
        for (std::size_t i = 6; i < words.size(); ++i) {
            BotReplayVector point;
            if (!ParseWaypoint(words[i], point)) {
                error = RowError(lineNumber, "a waypoint must be X,Y,Z.");
                return false;
            }
            row.waypoints.push_back(point);
        }
        if (PathLength(row) <= 0.0F) {
            error = RowError(lineNumber, "the waypoints must lead somewhere.");
            return false;
        }
        const std::size_t frames = ReplayRowFrameCount(row);
        if (frames == 0) {
            error = RowError(lineNumber, "the walk must fit 128 to 640 frames.");
            return false;
        }
        if (row.marker &&
            (row.marker->aimFrame < 0 || row.marker->aimFrame > row.marker->attackFrame ||
             static_cast<std::size_t>(row.marker->attackFrame) >= frames)) {
            error = RowError(lineNumber,
                             "the marker's frames must be in order and within the "
                             "recording.");
            return false;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

std::size_t ReplayRowFrameCount(const ReplayRow& row) {
    if (row.waypoints.size() < 2 || row.speed <= 0.0F) {
        return 0;
    }
    const std::size_t moving = MovingFrames(row);
    if (moving > kReplayRowMaxFrames) {
        return 0;
    }
    return std::clamp(moving + kHoldFrames, kReplayRowMinFrames, kReplayRowMaxFrames);
}

BotReplayRecording BuildReplayRowRecording(const ReplayRow& row) {
    BotReplayRecording recording;
    recording.playerId = 1;
    recording.playerName = "Vorelix";
    recording.team = row.module == "spray" ? 2 : 3;
    recording.map = row.map;
    recording.createdAtUnixMs = CreatedAtOf(row.name);
    if (row.marker) {
        recording.sniperAi = training::BotReplaySniperAiMarker{
            row.marker->aimFrame, row.marker->attackFrame, std::string("vorelix rows")};
    }

    const std::size_t frames = ReplayRowFrameCount(row);
    const std::size_t moving = MovingFrames(row);
    const float step = row.speed / static_cast<float>(training::kBotReplayTickRate);
    const float length = PathLength(row);
    std::uint32_t seed = HashName(row.name);
    BotReplayVector lastDirection{1.0F, 0.0F, 0.0F};
    BotReplayAngles previousView;
    std::uint64_t previousButtons = 0;
    recording.frames.reserve(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float distance = std::min(static_cast<float>(i) * step, length);
        const auto [position, direction] = PointAlong(row, distance);
        const bool walking = i + 1 < moving;
        const bool turned =
            i > 0 && walking && (direction.x != lastDirection.x || direction.y != lastDirection.y);

        BotReplayFrame frame;
        frame.index = static_cast<std::int32_t>(i);
        frame.position = position;
        const float sway = static_cast<float>(i) * 0.1F;
        frame.viewRotation.yaw = NormalizeYaw(
            static_cast<float>(std::atan2(direction.y, direction.x) * 180.0 / std::numbers::pi) +
            1.5F * std::sin(sway));
        frame.viewRotation.pitch = 2.0F + std::sin(sway * 0.5F);
        if (walking) {
            frame.absVelocity = {direction.x * row.speed, direction.y * row.speed,
                                 direction.z * row.speed};
        }
        frame.activeWeaponDesignerName = row.weapon;

        training::BotReplayUserCmd& cmd = frame.userCmd;
        cmd.buttons0 = ButtonsAt(row, i, moving);
        cmd.buttons1 = cmd.buttons0 & ~previousButtons;  // pressed this frame
        cmd.buttons2 = previousButtons & ~cmd.buttons0;  // released this frame
        cmd.cmdForwardMove = walking ? 1.0F : 0.0F;
        cmd.cmdRandomSeed = static_cast<std::int32_t>(NextSeed(seed) >> 1);
        const BotReplayAngles& before = i == 0 ? frame.viewRotation : previousView;
        cmd.cmdMouseDx = static_cast<std::int32_t>(
            std::lround(NormalizeYaw(before.yaw - frame.viewRotation.yaw) * 45.0F));
        cmd.cmdMouseDy = static_cast<std::int32_t>(
            std::lround((frame.viewRotation.pitch - before.pitch) * 45.0F));
        cmd.commandViewAngles = frame.viewRotation;
        cmd.inputHistory.push_back(training::BotReplayInputHistoryEntry{
            frame.viewRotation,
            {position.x, position.y, position.z + kEyeHeight},
            static_cast<float>(NextSeed(seed) % 1000U) / 1000.0F,
            static_cast<float>(NextSeed(seed) % 1000U) / 1000.0F});
        if ((cmd.buttons1 & kButtonAttack) != 0) {
            cmd.attack1StartHistoryIndex = 0;
        }
        if ((cmd.buttons1 & kButtonAttack2) != 0) {
            cmd.attack2StartHistoryIndex = 0;
        }
        // One subtick move per button pressed or released, and one where the walk turns.
        const std::uint64_t changed = cmd.buttons1 | cmd.buttons2;
        for (const std::uint64_t button : {kButtonForward, kButtonAttack, kButtonAttack2}) {
            if ((changed & button) != 0) {
                const bool pressed = (cmd.buttons1 & button) != 0;
                cmd.subtickMoves.push_back(training::BotReplaySubtickMove{
                    button, pressed, 0.25F + static_cast<float>(NextSeed(seed) % 50U) / 100.0F,
                    button == kButtonForward ? (pressed ? 1.0F : -1.0F) : 0.0F, 0.0F, 0.0F, 0.0F});
            }
        }
        if (turned) {
            cmd.subtickMoves.push_back(training::BotReplaySubtickMove{
                0, false, 0.5F, 0.0F, 0.0F, frame.viewRotation.pitch - before.pitch,
                NormalizeYaw(frame.viewRotation.yaw - before.yaw)});
        }

        training::BotReplayMovementInput& input = frame.movementInput;
        input.CmdForwardMove = cmd.cmdForwardMove;
        input.CmdLeftMove = cmd.cmdLeftMove;
        input.CmdUpMove = cmd.cmdUpMove;
        input.ForwardMove = walking ? row.speed : 0.0F;
        input.LastMovementImpulses = {cmd.cmdForwardMove, cmd.cmdLeftMove, cmd.cmdUpMove};
        input.OldViewAngles = before;

        previousView = frame.viewRotation;
        previousButtons = cmd.buttons0;
        lastDirection = direction;
        recording.frames.push_back(std::move(frame));
    }
    return recording;
}

const OfficialReplayEntry* FindReplayRowEntry(const ReplayRow& row) {
    const std::span<const OfficialReplayEntry> catalog =
        row.module == "spray" ? SprayReplayCatalog() : SniperReplayCatalog();
    for (const OfficialReplayEntry& entry : catalog) {
        if (entry.map == row.map && entry.replay == row.name) {
            return &entry;
        }
    }
    return nullptr;
}

bool CheckReplayRowsAgainstCatalogues(const std::vector<ReplayRow>& rows, std::string& error) {
    std::set<const OfficialReplayEntry*> filled;
    for (const ReplayRow& row : rows) {
        const OfficialReplayEntry* entry = FindReplayRowEntry(row);
        if (entry == nullptr) {
            error = RowError(row.line, "no " + row.module + " catalogue row is " + row.map + "/" +
                                           row.name + ".");
            return false;
        }
        if (!filled.insert(entry).second) {
            error = RowError(row.line, row.map + "/" + row.name + " has a row already.");
            return false;
        }
    }
    for (const auto catalog : {SprayReplayCatalog(), SniperReplayCatalog()}) {
        for (const OfficialReplayEntry& entry : catalog) {
            if (filled.count(&entry) == 0) {
                error = "no row fills " + std::string(entry.contentPath) + ".";
                return false;
            }
        }
    }
    return true;
}

}  // namespace vorelix::content
