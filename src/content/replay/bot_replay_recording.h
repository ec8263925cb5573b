#pragma once
// A recorded player movement: one frame per user command of the recorded player, 64 frames per
// second of play, as held in memory (`BotReplayRecording`) and as text (the replay document, a
// JSON object on one line).
//
// The writer appends the document with no spaces, members in a fixed order, floats as "%.9g"
// prints them in the C locale (NaN and infinities as 0) and texts escaped as JSON. The reader
// takes a parsed root value and the caller's options, checks every member and bound, and reports
// the first failure as one English sentence. A document holds 2 to 19,200 frames, names a map
// runtime::IsValidMapName accepts (once cut of white space), and its durationSeconds, when it has
// one, is a finite float32 not below 0; the reader keeps no duration.
//
// Pure functions apart from CurrentUnixTimeMilliseconds, which reads the process clock; any
// thread; recordings are shared read-only once loaded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_field_reader.h"
#include "runtime/status.h"

namespace vorelix::json {
struct JsonValue;
}

namespace vorelix::training {

// Five minutes at 64 frames per second: the recorders stop here and the reader refuses more.
inline constexpr std::size_t kBotReplayMaxFrames = 19200;
inline constexpr std::size_t kBotReplayMinFrames = 2;
inline constexpr int kBotReplayTickRate = 64;

struct BotReplayVector {
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
    friend bool operator==(const BotReplayVector&, const BotReplayVector&) = default;
};

struct BotReplayAngles {
    float pitch = 0.0F;
    float yaw = 0.0F;
    float roll = 0.0F;
    friend bool operator==(const BotReplayAngles&, const BotReplayAngles&) = default;
};

struct BotReplayInputHistoryEntry {
    BotReplayAngles viewAngles;
    BotReplayVector shootPosition;
    float renderTickFraction = 0.0F;
    float playerTickFraction = 0.0F;
    friend bool operator==(const BotReplayInputHistoryEntry&,
                           const BotReplayInputHistoryEntry&) = default;
};

struct BotReplaySubtickMove {
    std::uint64_t button = 0;
    bool pressed = false;
    float when = 0.0F;
    float analogForwardDelta = 0.0F;
    float analogLeftDelta = 0.0F;
    float pitchDelta = 0.0F;
    float yawDelta = 0.0F;
    friend bool operator==(const BotReplaySubtickMove&, const BotReplaySubtickMove&) = default;
};

struct BotReplayUserCmd {
    std::uint64_t buttons0 = 0;
    std::uint64_t buttons1 = 0;
    std::uint64_t buttons2 = 0;
    float cmdForwardMove = 0.0F;
    float cmdLeftMove = 0.0F;
    float cmdUpMove = 0.0F;
    std::int32_t cmdImpulse = 0;
    std::int32_t cmdRandomSeed = 0;
    std::int32_t cmdMouseDx = 0;
    std::int32_t cmdMouseDy = 0;
    std::uint32_t cmdConsumedServerAngleChanges = 0;
    std::int32_t cmdFlags = 0;
    std::int32_t attack1StartHistoryIndex = -1;
    std::int32_t attack2StartHistoryIndex = -1;
    BotReplayAngles commandViewAngles;  // not written; the reader copies viewRotation
    std::vector<BotReplayInputHistoryEntry> inputHistory;
    std::vector<BotReplaySubtickMove> subtickMoves;
    friend bool operator==(const BotReplayUserCmd&, const BotReplayUserCmd&) = default;
};

struct BotReplayMovementInput {
    // Not written; the reader copies the command's cmdForwardMove, cmdLeftMove, cmdUpMove.
    float CmdForwardMove = 0.0F;
    float CmdLeftMove = 0.0F;
    float CmdUpMove = 0.0F;
    float ForwardMove = 0.0F;
    float LeftMove = 0.0F;
    float UpMove = 0.0F;
    BotReplayVector LastMovementImpulses;
    BotReplayAngles OldViewAngles;
    friend bool operator==(const BotReplayMovementInput&, const BotReplayMovementInput&) = default;
};

struct BotReplayFrame {
    std::int32_t index = 0;
    BotReplayVector position;
    BotReplayAngles viewRotation;
    BotReplayVector absVelocity;
    BotReplayVector baseVelocity;
    BotReplayUserCmd userCmd;
    BotReplayMovementInput movementInput;
    std::string activeWeaponDesignerName;  // empty when none; written as null
    friend bool operator==(const BotReplayFrame&, const BotReplayFrame&) = default;
};

struct BotReplaySniperAiMarker {
    std::int32_t aimReleaseFrame = 0;
    std::int32_t attackReleaseFrame = 0;
    std::optional<std::string> source;  // written only when set (empty counts as set)
    friend bool operator==(const BotReplaySniperAiMarker&,
                           const BotReplaySniperAiMarker&) = default;
};

struct BotReplayRecording {
    std::int32_t playerId = 0;
    std::string playerName;
    std::int32_t team = 0;  // 2 T, 3 CT, 0 none
    std::string map;
    std::vector<BotReplayFrame> frames;
    std::int64_t createdAtUnixMs = 0;
    std::optional<BotReplaySniperAiMarker> sniperAi;

    // 128 + per frame 168 + 28 per subtick move + 40 per input-history entry + the weapon
    // name's length: the recording's size in memory, near enough to reserve the document's text.
    std::uint64_t EstimateMemoryBytes() const noexcept;

    // Whether the sniper AI leaves `frame` to the recording: (aim, attack). Both hold without a
    // marker, and for a frame whose weapon, cut of white space, is not a rifle or sniper rifle
    // (compared ignoring case). Otherwise the aim is recorded before the marker's
    // aimReleaseFrame, and the attack is the bot's own from attackReleaseFrame on while the
    // recorded horizontal speed is at most 20 units per second.
    std::pair<bool, bool> SniperAiControlAt(const BotReplayFrame& frame) const noexcept;

    friend bool operator==(const BotReplayRecording&, const BotReplayRecording&) = default;
};

// What a caller of the reader decides.
struct BotReplayParseOptions {
    std::string_view defaultPlayerName;  // when the document names no player
    std::string_view expectedModule;     // empty: any module
    bool allowMissingTickRate = false;   // tickRate may also be absent or null
    bool requireFrameCount = false;      // frameCount present and equal to the frame count
    bool requireCreatedAtUnixMs = false;
};

// Appends the document of `recording`, written for `module` ("nades", "spray", "sniper").
void WriteBotReplayRecordingJson(std::string& out, const BotReplayRecording& recording,
                                 std::string_view module);
// The document as a new text, reserved at the estimate plus 512 bytes.
std::string BotReplayRecordingToJson(const BotReplayRecording& recording, std::string_view module);

// Reads `root` into `out`. On failure the status holds the one sentence and the field path it
// concerns ("frames[12].viewAngles"), and `out` holds no frames and no marker (header fields read
// before the failure may be set; callers discard it).
runtime::Status ReadBotReplayRecordingJson(const json::JsonValue& root,
                                           const BotReplayParseOptions& options,
                                           BotReplayRecording& out);
// As ReadBotReplayRecordingJson, with the sentence alone in `error`.
bool ParseBotReplayRecordingJson(const json::JsonValue& root, const BotReplayParseOptions& options,
                                 BotReplayRecording& out, std::string& error);

// "%.9g" of the float widened to double, C locale; NaN and infinities give "0".
std::string FormatJsonFloat(float value);
void AppendJsonFloat(std::string& out, float value);
void AppendJsonVector(std::string& out, const BotReplayVector& value);
void AppendJsonAngles(std::string& out, const BotReplayAngles& value);

// Ticks at 64 per second as seconds with two decimals ("%.2f", C locale).
std::string FormatTicksAsSeconds(std::uint64_t ticks);

// A size for people, C locale: below 1024 "N B"; below 1 MiB the kibibytes with two decimals
// ("1.50 KB"); else the mebibytes with two decimals ("12.25 MB").
std::string FormatByteSize(std::uint64_t bytes);

// The stamp of a recording made now: the process wall clock in Unix milliseconds.
std::int64_t CurrentUnixTimeMilliseconds() noexcept;

// The typed member readers: `object`'s member `name` (exact key first, else any letter case)
// into `out`; false with the reader's sentence, which names the member, recorded in `reader` at
// that member's path. The optional
// readers leave `out` unset for an absent or null member.
bool ReadReplayJsonField(const json::JsonValue& object, std::string_view name, std::string& out,
                         json::JsonFieldReader& reader);
bool ReadReplayJsonField(const json::JsonValue& object, std::string_view name,
                         std::optional<std::string>& out, json::JsonFieldReader& reader);
bool ReadReplayJsonField(const json::JsonValue& object, std::string_view name, std::int64_t& out,
                         json::JsonFieldReader& reader);
bool ReadReplayJsonField(const json::JsonValue& object, std::string_view name,
                         std::optional<std::int64_t>& out, json::JsonFieldReader& reader);
bool ReadReplayJsonField(const json::JsonValue& object, std::string_view name,
                         std::optional<std::int32_t>& out, json::JsonFieldReader& reader);
bool ReadReplayJsonField(const json::JsonValue& object, std::string_view name, std::uint64_t& out,
                         json::JsonFieldReader& reader);
bool ReadReplayJsonField(const json::JsonValue& object, std::string_view name, float& out,
                         json::JsonFieldReader& reader);
bool ReadReplayJsonField(const json::JsonValue& object, std::string_view name, BotReplayVector& out,
                         json::JsonFieldReader& reader);
bool ReadReplayJsonField(const json::JsonValue& object, std::string_view name, BotReplayAngles& out,
                         json::JsonFieldReader& reader);

}  // namespace vorelix::training
