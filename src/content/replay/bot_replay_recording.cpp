/*
 * Writes a recording as compact JSON, formats ticks and sizes for display, and decides for each
 * frame whether the recorded aim and attack still hold. BotReplayRecordingToJson reserves space
 * from EstimateMemoryBytes, then WriteBotReplayRecordingJson appends the envelope, the player,
 * each frame through AppendFrame and, last, the optional marker. The helpers append to one string
 * owned by the caller, so order of calls is order in the document. The key and member helpers add
 * no commas; the calling code places each separator. No state is kept between calls.
 */
#include "content/replay/bot_replay_recording.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <system_error>

#include "json/json_writer.h"
#include "os/clock.h"
#include "runtime/text_trim.h"

namespace vorelix::training {
namespace {

constexpr double kSecondsPerTick = 1.0 / kBotReplayTickRate;  // 0.015625, exact

// The rifles and sniper rifles, whose recorded aim and attack the sniper AI may take over.
constexpr std::string_view kSniperAiControlWeapons[] = {
    "weapon_ak47",  "weapon_aug",           "weapon_famas", "weapon_galilar",
    "weapon_m4a1",  "weapon_m4a1_silencer", "weapon_sg556", "weapon_awp",
    "weapon_g3sg1", "weapon_scar20",        "weapon_ssg08",
};

// Horizontal speeds up to 20 units per second count as standing for the attack's release.
constexpr float kSniperAiStillSpeedSquared = 400.0F;

// `value` with two decimals and `unit` after it, or `fallback` when it cannot be printed.
std::string FormatFixed2(double value, std::string_view unit, std::string_view fallback) {
    char buffer[48];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 2);
    // Fixed notation of a very large double can need hundreds of digits; to_chars then reports an
    // error instead of overrunning the buffer, and the fallback is used.
    if (result.ec != std::errc() || result.ptr == buffer) {
        return std::string(fallback);
    }
    std::string text(buffer, result.ptr);
    text.append(unit);
    return text;
}

// Plain decimal of any integer, appended.
template <class Integer>
void AppendInteger(std::string& out, Integer value) {
    // The longest 64-bit values, 18446744073709551615 and -9223372036854775808, take 20
    // characters, so the conversion cannot run out of room and its error code is not tested.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    // Player and map names are free text; an unescaped quote or backslash in one would break the
    // document.
    json::AppendJsonEscaped(out, text);
    out.push_back('"');
}

// `"name":` — every member name is a fixed ASCII identifier, so it needs no escaping.
void AppendKey(std::string& out, std::string_view name) {
    out.push_back('"');
    out.append(name);
    out.append("\":");
}

void AppendFloatMember(std::string& out, std::string_view name, float value) {
    AppendKey(out, name);
    AppendJsonFloat(out, value);
}

template <class Integer>
void AppendIntegerMember(std::string& out, std::string_view name, Integer value) {
    AppendKey(out, name);
    AppendInteger(out, value);
}

void AppendInputHistoryEntry(std::string& out, const BotReplayInputHistoryEntry& entry) {
    out.append("{\"viewAngles\":");
    AppendJsonAngles(out, entry.viewAngles);
    out.append(",\"shootPosition\":");
    AppendJsonVector(out, entry.shootPosition);
    out.push_back(',');
    AppendFloatMember(out, "renderTickFraction", entry.renderTickFraction);
    out.push_back(',');
    AppendFloatMember(out, "playerTickFraction", entry.playerTickFraction);
    out.push_back('}');
}

void AppendSubtickMove(std::string& out, const BotReplaySubtickMove& move) {
    out.push_back('{');
    AppendIntegerMember(out, "button", move.button);
    // Written as a JSON boolean, with the commas on both sides included in the literal, so no
    // separator is pushed before "when".
    out.append(move.pressed ? ",\"pressed\":true," : ",\"pressed\":false,");
    AppendFloatMember(out, "when", move.when);
    out.push_back(',');
    AppendFloatMember(out, "analogForwardDelta", move.analogForwardDelta);
    out.push_back(',');
    AppendFloatMember(out, "analogLeftDelta", move.analogLeftDelta);
    out.push_back(',');
    AppendFloatMember(out, "pitchDelta", move.pitchDelta);
    out.push_back(',');
    AppendFloatMember(out, "yawDelta", move.yawDelta);
    out.push_back('}');
}

// The command's fields lie flat beside the frame's own. "cmdForwardMove" comes from the user
// command and "forwardMove" from the movement input, whose own CmdForwardMove, CmdLeftMove and
// CmdUpMove are not written.
void AppendFrame(std::string& out, const BotReplayFrame& frame) {
    const BotReplayUserCmd& cmd = frame.userCmd;
    out.push_back('{');
    AppendIntegerMember(out, "index", frame.index);
    out.append(",\"position\":");
    AppendJsonVector(out, frame.position);
    out.append(",\"viewRotation\":");
    AppendJsonAngles(out, frame.viewRotation);
    out.append(",\"absVelocity\":");
    AppendJsonVector(out, frame.absVelocity);
    out.append(",\"baseVelocity\":");
    AppendJsonVector(out, frame.baseVelocity);
    out.push_back(',');
    AppendIntegerMember(out, "buttons0", cmd.buttons0);
    out.push_back(',');
    AppendIntegerMember(out, "buttons1", cmd.buttons1);
    out.push_back(',');
    AppendIntegerMember(out, "buttons2", cmd.buttons2);
    out.push_back(',');
    AppendFloatMember(out, "cmdForwardMove", cmd.cmdForwardMove);
    out.push_back(',');
    AppendFloatMember(out, "cmdLeftMove", cmd.cmdLeftMove);
    out.push_back(',');
    AppendFloatMember(out, "cmdUpMove", cmd.cmdUpMove);
    out.push_back(',');
    AppendIntegerMember(out, "cmdImpulse", cmd.cmdImpulse);
    out.push_back(',');
    AppendIntegerMember(out, "cmdRandomSeed", cmd.cmdRandomSeed);
    out.push_back(',');
    AppendIntegerMember(out, "cmdMouseDx", cmd.cmdMouseDx);
    out.push_back(',');
    AppendIntegerMember(out, "cmdMouseDy", cmd.cmdMouseDy);
    out.push_back(',');
    AppendIntegerMember(out, "cmdConsumedServerAngleChanges", cmd.cmdConsumedServerAngleChanges);
    out.push_back(',');
    AppendIntegerMember(out, "cmdFlags", cmd.cmdFlags);
    out.push_back(',');
    AppendIntegerMember(out, "attack1StartHistoryIndex", cmd.attack1StartHistoryIndex);
    out.push_back(',');
    AppendIntegerMember(out, "attack2StartHistoryIndex", cmd.attack2StartHistoryIndex);
    out.append(",\"inputHistory\":[");
    // The comma goes before each element but the first, so an empty list becomes [] and no
    // trailing comma, which JSON forbids, can appear.
    for (std::size_t i = 0; i < cmd.inputHistory.size(); ++i) {
        if (i != 0) {
            out.push_back(',');
        }
        AppendInputHistoryEntry(out, cmd.inputHistory[i]);
    }
    out.append("],\"subtickMoves\":[");
    for (std::size_t i = 0; i < cmd.subtickMoves.size(); ++i) {
        if (i != 0) {
            out.push_back(',');
        }
        AppendSubtickMove(out, cmd.subtickMoves[i]);
    }
    out.append("],");
    AppendFloatMember(out, "forwardMove", frame.movementInput.ForwardMove);
    out.push_back(',');
    AppendFloatMember(out, "leftMove", frame.movementInput.LeftMove);
    out.push_back(',');
    AppendFloatMember(out, "upMove", frame.movementInput.UpMove);
    out.append(",\"lastMovementImpulses\":");
    AppendJsonVector(out, frame.movementInput.LastMovementImpulses);
    out.append(",\"oldViewAngles\":");
    AppendJsonAngles(out, frame.movementInput.OldViewAngles);
    out.append(",\"activeWeaponDesignerName\":");
    // An empty weapon name is written as null, so a reader has to accept null as well as a string.
    if (frame.activeWeaponDesignerName.empty()) {
        out.append("null");
    } else {
        AppendQuoted(out, frame.activeWeaponDesignerName);
    }
    out.push_back('}');
}

}  // namespace

std::uint64_t BotReplayRecording::EstimateMemoryBytes() const noexcept {
    std::uint64_t bytes = 128;
    for (const BotReplayFrame& frame : frames) {
        // Fixed weights per item rather than sizeof or capacity. A frame with two subtick moves,
        // one history entry and "weapon_ak47" counts 168 + 56 + 40 + 11 = 275 bytes; 64 such
        // frames give 128 + 17600 = 17728. The casts keep the products in 64 bits.
        bytes += 168 + 28 * static_cast<std::uint64_t>(frame.userCmd.subtickMoves.size()) +
                 40 * static_cast<std::uint64_t>(frame.userCmd.inputHistory.size()) +
                 frame.activeWeaponDesignerName.size();
    }
    return bytes;
}

// The pair is (aim, attack), and true means that the recorded value still applies. Without a
// marker, or with a weapon outside the list, both stay true. Nothing is remembered between frames,
// so switching to an unlisted weapon after the release gives control back to the recording.
std::pair<bool, bool> BotReplayRecording::SniperAiControlAt(
    const BotReplayFrame& frame) const noexcept {
    if (!sniperAi) {
        return {true, true};
    }
    // Trimming and ignoring case let " Weapon_AK47 " match; an empty name matches nothing.
    const std::string_view weapon = runtime::TrimWhitespace(frame.activeWeaponDesignerName);
    const bool controlled = std::any_of(
        std::begin(kSniperAiControlWeapons), std::end(kSniperAiControlWeapons),
        [weapon](std::string_view name) { return runtime::EqualsIgnoreCase(weapon, name); });
    if (!controlled) {
        return {true, true};
    }
    // The release frame itself is already released: with aimReleaseFrame 100, frame 99 gives true
    // and frame 100 false.
    const bool aim = frame.index < sniperAi->aimReleaseFrame;
    const float speed_squared =
        frame.absVelocity.x * frame.absVelocity.x + frame.absVelocity.y * frame.absVelocity.y;
    // The attack is released only when the frame is reached and the body is slow enough; vertical
    // speed is left out. Past the release frame, a velocity of (12, 16) gives 144 + 256 = 400 and
    // releases, while (15, 15) gives 450 and keeps the recorded attack. It can change back when
    // the speed rises again.
    const bool attack = !(frame.index >= sniperAi->attackReleaseFrame &&
                          speed_squared <= kSniperAiStillSpeedSquared);
    return {aim, attack};
}

void AppendJsonFloat(std::string& out, float value) {
    // std::to_chars with a precision prints as printf does in the C locale, so no locale can
    // turn the decimal point into a comma.
    if (!std::isfinite(value)) {
        // JSON has no token for NaN or infinity, and to_chars would print "nan" or "inf", which a
        // parser rejects.
        out.push_back('0');
        return;
    }
    char buffer[64];
    // Nine significant digits are enough to read any float back to the same value: 0.1F prints as
    // 0.100000001. The general format drops trailing zeros, so 1.0F is just 1.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value),
                                      std::chars_format::general, 9);
    if (result.ec != std::errc() || result.ptr == buffer) {
        out.push_back('0');
        return;
    }
    out.append(buffer, result.ptr);
}

std::string FormatJsonFloat(float value) {
    std::string text;
    AppendJsonFloat(text, value);
    return text;
}

void AppendJsonVector(std::string& out, const BotReplayVector& value) {
    out.append("{\"x\":");
    AppendJsonFloat(out, value.x);
    out.append(",\"y\":");
    AppendJsonFloat(out, value.y);
    out.append(",\"z\":");
    AppendJsonFloat(out, value.z);
    out.push_back('}');
}

void AppendJsonAngles(std::string& out, const BotReplayAngles& value) {
    out.append("{\"pitch\":");
    AppendJsonFloat(out, value.pitch);
    out.append(",\"yaw\":");
    AppendJsonFloat(out, value.yaw);
    out.append(",\"roll\":");
    AppendJsonFloat(out, value.roll);
    out.push_back('}');
}

std::string FormatTicksAsSeconds(std::uint64_t ticks) {
    char buffer[32];
    // A tick is a power-of-two fraction of a second, so only the printing rounds: 96 ticks give
    // "1.50" and a single tick, 0.015625 s, gives "0.02". Even the largest count needs 21
    // characters, which fits the buffer.
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(ticks) * kSecondsPerTick,
                      std::chars_format::fixed, 2);
    if (result.ec != std::errc() || result.ptr == buffer) {
        return "0.00";
    }
    return std::string(buffer, result.ptr);
}

// The unit is chosen before rounding: 1023 gives "1023 B", 1536 "1.50 KB" and 1048576 "1.00 MB",
// while 1048575 is still under the limit and prints as "1024.00 KB". Megabytes are the largest
// unit, however big the value.
std::string FormatByteSize(std::uint64_t bytes) {
    constexpr std::uint64_t kKilobyte = 1024;
    constexpr std::uint64_t kMegabyte = kKilobyte * kKilobyte;
    if (bytes < kKilobyte) {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), bytes);
        std::string text(buffer, result.ptr);
        text.append(" B");
        return text;
    }
    if (bytes < kMegabyte) {
        return FormatFixed2(static_cast<double>(bytes) / 1024.0, " KB", "0.00 KB");
    }
    return FormatFixed2(static_cast<double>(bytes) / 1048576.0, " MB", "0.00 MB");
}

std::int64_t CurrentUnixTimeMilliseconds() noexcept {
    // Wall-clock time can jump when the system clock is set, so it suits a creation stamp and not
    // the measuring of intervals.
    return os::WallNowMs();
}

void WriteBotReplayRecordingJson(std::string& out, const BotReplayRecording& recording,
                                 std::string_view module) {
    // Text is appended, not replaced; what `out` already holds stays in front. This version
    // belongs to the document; the marker further down carries its own.
    out.append("{\"version\":1,\"module\":");
    AppendQuoted(out, module);
    out.append(",\"map\":");
    AppendQuoted(out, recording.map);
    out.push_back(',');
    AppendIntegerMember(out, "tickRate", kBotReplayTickRate);
    out.push_back(',');
    AppendIntegerMember(out, "createdAtUnixMs", recording.createdAtUnixMs);
    out.push_back(',');
    // Derived from the number of frames, one per tick, not from any stored time: 640 frames give
    // 10 seconds. The product is formed in double and narrowed once.
    AppendFloatMember(
        out, "durationSeconds",
        static_cast<float>(static_cast<double>(recording.frames.size()) * kSecondsPerTick));
    out.push_back(',');
    AppendIntegerMember(out, "frameCount", static_cast<std::uint64_t>(recording.frames.size()));
    out.append(",\"player\":{");
    AppendIntegerMember(out, "id", recording.playerId);
    out.append(",\"name\":");
    AppendQuoted(out, recording.playerName);
    // For any other team value the member is left out altogether, not written as null.
    if (recording.team == 2 || recording.team == 3) {
        out.push_back(',');
        AppendIntegerMember(out, "team", recording.team);
    }
    out.append("},\"frames\":[");
    for (std::size_t i = 0; i < recording.frames.size(); ++i) {
        if (i != 0) {
            out.push_back(',');
        }
        AppendFrame(out, recording.frames[i]);
    }
    out.push_back(']');
    // The marker is written only when it names a source; otherwise "markers" is absent.
    // SniperAiControlAt does not look at the source.
    if (recording.sniperAi && recording.sniperAi->source) {
        const BotReplaySniperAiMarker& marker = *recording.sniperAi;
        out.append(",\"markers\":{\"sniperAi\":{\"version\":1,\"source\":");
        AppendQuoted(out, *marker.source);
        out.push_back(',');
        AppendIntegerMember(out, "aimReleaseFrame", marker.aimReleaseFrame);
        out.push_back(',');
        AppendIntegerMember(out, "attackReleaseFrame", marker.attackReleaseFrame);
        // Closes "sniperAi" and "markers"; the outermost object is closed by the push after this
        // block, with or without a marker.
        out.append("}}");
    }
    out.push_back('}');
}

std::string BotReplayRecordingToJson(const BotReplayRecording& recording, std::string_view module) {
    std::string text;
    // A starting size, not a bound: the key names of one frame alone take more than the 168 bytes
    // counted for it, and the string grows as needed. The extra 512 go towards the envelope.
    text.reserve(static_cast<std::size_t>(recording.EstimateMemoryBytes() + 512));
    WriteBotReplayRecordingJson(text, recording, module);
    return text;
}

}  // namespace vorelix::training
