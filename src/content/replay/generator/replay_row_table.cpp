/*
 * Turns a text table of replay rows into simulated bot recordings and matches the rows with the
 * spray and sniper catalogues. Parsing validates one row at a time and already runs its whole
 * simulated walk to learn the frame count. Building runs the same walk again, cut to that count,
 * and adds view, buttons, mouse motion and input history to each frame. The two runs agree because
 * a walk depends on its row alone. Parse first, then check the catalogues, and only then build a
 * row or use its catalogue entry without a null test.
 */
#include "content/replay/generator/replay_row_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <set>
#include <span>
#include <utility>

#include "engine/walk/walk_move.h"
#include "runtime/text_trim.h"

namespace vorelix::content {
namespace {

using movement::WalkInput;
using movement::WalkMotion;
using movement::WalkMove;
using training::BotReplayAngles;
using training::BotReplayFrame;
using training::BotReplayRecording;
using training::BotReplayVector;

// Our own button bits: attack, forward, secondary attack.
constexpr std::uint64_t kButtonAttack = 1;
constexpr std::uint64_t kButtonForward = 8;
constexpr std::uint64_t kButtonAttack2 = 2048;
constexpr std::size_t kMaxWaypoints = 8;
// Must stay above kSprayFrames. With arrival at frame 100 the recording has 100 + 1 + 32 = 133
// frames and the burst covers frames 100 to 129, so the release at frame 130 is still recorded.
constexpr std::size_t kHoldFrames = 32;   // at rest, before the 128-frame floor
constexpr std::size_t kSprayFrames = 30;  // a Spray row fires this long once it stands
constexpr float kMaxSpeed = WalkMove::kWalkSpeed;
constexpr float kTick = 1.0F / static_cast<float>(training::kBotReplayTickRate);
constexpr std::int64_t kDefaultCreatedAtUnixMs = 1792400000000;
constexpr float kEyeHeight = 64.0F;

// The words are views into `line`, so they hold only as long as the table's text does. Runs of
// spaces yield no empty words.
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

// The whole text must be the number, so "12x" and an empty text fail. from_chars also reads "inf"
// and "nan", which the finite test turns away before they can reach the walk's arithmetic.
bool ParseFloat(std::string_view text, float& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// Accepts negative numbers; the marker's range is checked later, in ParseReplayRowTable.
bool ParseInt(std::string_view text, std::int32_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Splits at the first two commas only. In "1,2,3,4" the last part is "3,4", which ParseFloat
// refuses, so a fourth number fails too. On failure `out` may be partly written.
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

// A lone "-" means the row has no marker and counts as success. "40/60" gives aim frame 40 and
// attack frame 60. Order and range are not tested here, since the upper limit is the frame count,
// which needs the waypoints.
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

// Across the floor: the walk never leaves its first waypoint's height.
float FlatDistance(const BotReplayVector& a, const BotReplayVector& b) {
    return static_cast<float>(std::hypot(double{b.x} - a.x, double{b.y} - a.y));
}

// Height does not count: waypoints that differ only in z give 0, which the parser refuses because
// the walk would have no direction.
float PathLength(const ReplayRow& row) {
    float length = 0.0F;
    for (std::size_t i = 1; i < row.waypoints.size(); ++i) {
        length += FlatDistance(row.waypoints[i - 1], row.waypoints[i]);
    }
    return length;
}

// Brings an angle into the range above -180 up to and including 180: 181.5 becomes -178.5, and
// -180 becomes 180. It steps by whole turns, so pass angles only a few turns out; the callers here
// are less than one turn out.
float NormalizeYaw(float yaw) {
    while (yaw > 180.0F) {
        yaw -= 360.0F;
    }
    while (yaw <= -180.0F) {
        yaw += 360.0F;
    }
    return yaw;
}

// How far friction carries a pawn at `speed` until it stands.
float SlideDistance(float speed) {
    // Runs the walk's own step with no input instead of a formula, so the result matches what
    // WalkRow will do once it lets go. The loop ends only when the step brings the speed down to
    // zero; a speed of 0 gives distance 0 at once.
    WalkMotion motion{{}, {speed, 0.0F, 0.0F}, std::nullopt};
    while (motion.velocity[0] > 0.0F) {
        motion = WalkMove::Step(motion, {}, kTick);
    }
    return motion.origin[0];
}

// One frame of the walk: the pawn's motion as the frame begins and the input of its command.
struct WalkedFrame {
    WalkMotion motion;
    WalkInput input;
    BotReplayVector direction;  // the way the walk heads (or headed last), unit, flat
    bool walking = false;       // the command moves; else friction has the pawn
};

// The row's walk, `count` frames of it, by the one walking rule: each frame's command heads for
// the next waypoint at the row's speed (its forward and left move turned against the view, a
// tick that would pass the waypoint only reaching it), and lets go for the last waypoint once
// friction would carry the pawn the rest of the way, or at the marker's aim frame if that comes
// first. `arrival` becomes the first frame at rest after that (none: not within `count`).
std::vector<WalkedFrame> WalkRow(const ReplayRow& row, std::size_t count,
                                 std::optional<std::size_t>& arrival) {
    std::vector<WalkedFrame> frames;
    frames.reserve(count);
    arrival.reset();
    const std::vector<BotReplayVector>& points = row.waypoints;
    // Needs at least one waypoint. ReplayRowFrameCount refuses rows with fewer than two before it
    // walks them.
    const BotReplayVector& start = points.front();
    WalkMotion motion{{start.x, start.y, start.z}, {}, std::nullopt};
    std::size_t target = 1;
    bool headingForLast = false;
    BotReplayVector direction{1.0F, 0.0F, 0.0F};
    while (frames.size() < count) {
        const std::size_t index = frames.size();
        const BotReplayVector at{motion.origin[0], motion.origin[1], motion.origin[2]};
        // A loop, not a single test, so that repeated waypoints are passed together. This also
        // keeps the segment length below from being zero: a waypoint equal to the one before it is
        // passed in the same frame.
        while (target < points.size() && FlatDistance(at, points[target]) < 0.001F) {
            ++target;
        }
        const float remaining = target < points.size() ? FlatDistance(at, points[target]) : 0.0F;
        const float speed = std::hypot(motion.velocity[0], motion.velocity[1]);
        // From the Sniper AI marker's aim frame on the bot aims for itself, and a move turned
        // against another view would lead elsewhere: the walk has let go by then.
        const bool aimReleased =
            row.marker && index >= static_cast<std::size_t>(std::max(row.marker->aimFrame, 0));
        // `headingForLast` still holds the previous frame's value, so the friction test waits
        // until one command has headed for the last waypoint. It also spares SlideDistance's inner
        // simulation on the earlier segments. The aim frame is raised to at least 0 above because
        // the parser walks the row before it has checked the marker's range.
        if (aimReleased ||
            (headingForLast && target + 1 == points.size() && remaining <= SlideDistance(speed))) {
            // Letting go is final: `target` only grows, so no later frame walks again, even if the
            // pawn has not quite reached the last waypoint.
            target = points.size();
        }
        const bool walking = target < points.size();
        if (walking) {
            // The view looks along the segment; the move heads for the waypoint from where the
            // pawn is. So the rounding of the steps never turns the view a little every frame,
            // and never keeps the pawn from reaching the waypoint.
            const BotReplayVector& from = points[target - 1];
            // The direction comes from the same two points throughout a segment, so it is bit for
            // bit equal from frame to frame. BuildReplayRowRecording relies on that to detect
            // turns by exact comparison.
            const float length = FlatDistance(from, points[target]);
            direction = {(points[target].x - from.x) / length, (points[target].y - from.y) / length,
                         0.0F};
            headingForLast = target + 1 == points.size();
        }
        // Stores the motion before the step below, so frame i shows where its command starts from
        // and frame i + 1 shows the result.
        WalkedFrame frame{motion, {}, direction, walking};
        // The view swings up to 1.5 degrees to either side of the heading, one swing taking about
        // 63 frames, and goes on while the pawn stands.
        const float sway = static_cast<float>(index) * 0.1F;
        const double looking = std::atan2(direction.y, direction.x);
        frame.input.yawDegrees = NormalizeYaw(
            static_cast<float>(looking * 180.0 / std::numbers::pi) + 1.5F * std::sin(sway));
        if (walking) {
            // The move is a share of the walk speed. A row at half of kWalkSpeed gets 0.5, and
            // less on a tick where `remaining` is shorter than a full step.
            const float step = std::min(row.speed * kTick, remaining);
            const float share = step / kTick / WalkMove::kWalkSpeed;
            const double heading =
                std::atan2(double{points[target].y} - at.y, double{points[target].x} - at.x);
            // The angle from the view to the waypoint, counterclockwise. With the view at 0
            // degrees and the waypoint at 90, forward is 0 and left is the full share. A view
            // swayed by 1.5 degrees is cancelled the same way, so the path stays straight.
            const double aside =
                heading - double{frame.input.yawDegrees} * WalkMove::kRadiansPerDegree;
            frame.input.forward = share * static_cast<float>(std::cos(aside));
            frame.input.left = share * static_cast<float>(std::sin(aside));
        } else if (!arrival && motion.velocity[0] == 0.0F && motion.velocity[1] == 0.0F) {
            // Only a frame that no longer walks can count as arrival, so the standstill before the
            // first step does not. With an aim frame of 0 the pawn never starts and arrival is
            // frame 0.
            arrival = index;
        }
        motion = WalkMove::Step(motion, frame.input, kTick);
        frames.push_back(frame);
    }
    return frames;
}

// A fixed pseudo-random sequence, so that the build writes the same documents every time.
std::uint32_t NextSeed(std::uint32_t& state) {
    // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. A signed type would
    // overflow here.
    state = state * 1664525U + 1013904223U;
    return state;
}

// 32-bit FNV-1a. Seeding from the name keeps a row's random values the same when rows are added or
// reordered. The cast to unsigned char makes the result independent of whether char is signed.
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
    // 14 is the underscore plus 13 characters: "a_1700000000000" gives 1700000000000. Another
    // length, or a tail that is not wholly a number, falls through to the default time.
    if (underscore != std::string_view::npos && name.size() - underscore == 14) {
        const std::string_view digits = name.substr(underscore + 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec == std::errc() && end == digits.data() + digits.size()) {
            return value;
        }
    }
    return kDefaultCreatedAtUnixMs;
}

// `stood`: the frames until the walk stands, the first at rest included.
std::uint64_t ButtonsAt(const ReplayRow& row, std::size_t frame, bool walking, std::size_t stood) {
    std::uint64_t buttons = walking ? kButtonForward : 0;
    if (row.marker) {
        const auto aim = static_cast<std::size_t>(row.marker->aimFrame);
        const auto attack = static_cast<std::size_t>(row.marker->attackFrame);
        // Held for the 8 frames before the aim frame: with aim 40, frames 32 to 39, so the release
        // falls on frame 40. Adding to `frame` rather than subtracting from `aim` avoids unsigned
        // wraparound when aim is below 8. The attack button works alike over 4 frames. A row with
        // a marker does not reach the spray branch.
        if (frame + 8 >= aim && frame < aim) {
            buttons |= kButtonAttack2;
        }
        if (frame + 4 >= attack && frame < attack) {
            buttons |= kButtonAttack;
        }
    } else if (row.module == "spray" && frame + 1 >= stood && frame + 1 < stood + kSprayFrames) {
        // `stood` is the arrival frame plus one, so arrival at 100 fires on frames 100 to 129.
        buttons |= kButtonAttack;
    }
    return buttons;
}

std::string RowError(std::size_t line, std::string_view sentence) {
    return "line " + std::to_string(line) + ": " + std::string(sentence);
}

}  // namespace

// Stops at the first bad line. `rows` then still holds the rows before it, so use it only when the
// result is true. Blank and comment lines are skipped but counted, which keeps the reported line
// numbers those of the text.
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
        // Six fields and two to eight waypoints, so 8 to 14 words. The indexing below relies on
        // this test.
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
        if (!ParseFloat(words[3], row.speed) || row.speed < 1.0F || row.speed > kMaxSpeed) {
            error = RowError(lineNumber, "the speed must be a number from 1 to 250.");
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
        // Comes after the frame count because it needs it. The order of the tests matters: once
        // aim is at least 0 and attack is not below aim, the cast of the attack frame cannot turn
        // a negative number into a huge one.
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

// Returns 0 for a row that cannot be walked or does not come to rest within the maximum.
std::size_t ReplayRowFrameCount(const ReplayRow& row) {
    if (row.waypoints.size() < 2 || row.speed <= 0.0F || row.speed > kMaxSpeed) {
        return 0;
    }
    std::optional<std::size_t> arrival;
    WalkRow(row, kReplayRowMaxFrames, arrival);
    if (!arrival) {
        return 0;
    }
    // Arrival at 200 gives 233 frames. Arrival at 50 gives 83, raised to 128. Arrival at 620 gives
    // 653, cut to 640, which shortens the rest at the end.
    return std::clamp(*arrival + 1 + kHoldFrames, kReplayRowMinFrames, kReplayRowMaxFrames);
}

// Expects a row that ParseReplayRowTable accepted; nothing is validated again here.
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

    std::optional<std::size_t> arrival;
    const std::vector<WalkedFrame> walk = WalkRow(row, ReplayRowFrameCount(row), arrival);
    // For an accepted row the arrival lies within the walk. The fallback puts `stood` past the
    // last frame, so no spray shot would be fired.
    const std::size_t stood = arrival.value_or(walk.size()) + 1;
    std::uint32_t seed = HashName(row.name);
    BotReplayVector lastDirection{1.0F, 0.0F, 0.0F};
    BotReplayAngles previousView;
    std::uint64_t previousButtons = 0;
    recording.frames.reserve(walk.size());
    for (std::size_t i = 0; i < walk.size(); ++i) {
        const WalkedFrame& walked = walk[i];
        const BotReplayVector& direction = walked.direction;
        // The first frame is left out because `lastDirection` starts as a placeholder along x, and
        // a first segment leading elsewhere is no turn.
        const bool turned = i > 0 && walked.walking &&
                            (direction.x != lastDirection.x || direction.y != lastDirection.y);

        BotReplayFrame frame;
        frame.index = static_cast<std::int32_t>(i);
        const std::array<float, 3>& origin = walked.motion.origin;
        const std::array<float, 3>& velocity = walked.motion.velocity;
        const BotReplayVector position{origin[0], origin[1], origin[2]};
        frame.position = position;
        frame.absVelocity = {velocity[0], velocity[1], velocity[2]};
        frame.viewRotation.yaw = walked.input.yawDegrees;
        frame.viewRotation.pitch = 2.0F + std::sin(static_cast<float>(i) * 0.05F);
        frame.activeWeaponDesignerName = row.weapon;

        training::BotReplayUserCmd& cmd = frame.userCmd;
        cmd.buttons0 = ButtonsAt(row, i, walked.walking, stood);
        cmd.buttons1 = cmd.buttons0 & ~previousButtons;  // pressed this frame
        cmd.buttons2 = previousButtons & ~cmd.buttons0;  // released this frame
        cmd.cmdForwardMove = walked.input.forward;
        cmd.cmdLeftMove = walked.input.left;
        // The order of draws from `seed` is part of the output: one here, two for the input
        // history, then one per changed button. An added or moved draw changes the values after
        // it. The shift leaves 31 bits, so the number is not negative.
        cmd.cmdRandomSeed = static_cast<std::int32_t>(NextSeed(seed) >> 1);
        // On the first frame the view is compared with itself, giving no mouse motion. `before`
        // refers to `previousView` itself, so that must not be updated until the last use of
        // `before` below.
        const BotReplayAngles& before = i == 0 ? frame.viewRotation : previousView;
        // 45 counts per degree, negative when the yaw grows. From 179 to -179 the difference 358
        // becomes -2 and gives -90 counts; without the normalizing it would be 16110.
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
        // Each command has exactly one input history entry, so a press points at index 0.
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
                // The moment within the tick is drawn from 0.25 to 0.74. Only the forward button
                // carries a move amount, 1 when pressed and -1 when released.
                cmd.subtickMoves.push_back(training::BotReplaySubtickMove{
                    button, pressed, 0.25F + static_cast<float>(NextSeed(seed) % 50U) / 100.0F,
                    button == kButtonForward ? (pressed ? 1.0F : -1.0F) : 0.0F, 0.0F, 0.0F, 0.0F});
            }
        }
        if (turned) {
            // A turn names no button and carries the change of pitch and yaw at mid-tick. The yaw
            // here is new minus old, the opposite sign to the mouse motion above.
            cmd.subtickMoves.push_back(training::BotReplaySubtickMove{
                0, false, 0.5F, 0.0F, 0.0F, frame.viewRotation.pitch - before.pitch,
                NormalizeYaw(frame.viewRotation.yaw - before.yaw)});
        }

        training::BotReplayMovementInput& input = frame.movementInput;
        input.CmdForwardMove = cmd.cmdForwardMove;
        input.CmdLeftMove = cmd.cmdLeftMove;
        input.CmdUpMove = cmd.cmdUpMove;
        input.ForwardMove = cmd.cmdForwardMove * WalkMove::kWalkSpeed;
        input.LeftMove = cmd.cmdLeftMove * WalkMove::kWalkSpeed;
        input.LastMovementImpulses = {cmd.cmdForwardMove, cmd.cmdLeftMove, cmd.cmdUpMove};
        input.OldViewAngles = before;

        previousView = frame.viewRotation;
        previousButtons = cmd.buttons0;
        lastDirection = direction;
        recording.frames.push_back(std::move(frame));
    }
    return recording;
}

// Returns a pointer into the catalogue itself, or null when no entry has both the row's map and
// name. The module alone decides which catalogue is searched.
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
    // Entries are told apart by address, so this relies on the catalogues returning the same
    // storage on every call.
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
    // The reverse check: each catalogue entry must have been filled by a row. This error has no
    // line number because no row belongs to it.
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
