#pragma once
// UserCmd: typed, bounded access to a player's user-command message by reflection alone, and
// the command operations the training modules use inside the movement hook's consumers.
//
// The message classes live in the game; this code never includes them. Every field is found by
// name through the message's descriptor (once per thread, then from a per-thread cache) and its
// kind and label are checked before the value is touched: a wrong kind gives that kind's
// sentence ("UserCmd protobuf float field has an unexpected type.") and a read leaves its
// output unchanged. The message tree:
//   top:   base (message), input_history (repeated message),
//          attack1_start_history_index, attack2_start_history_index (int32)
//   base:  buttons_pb {buttonstate1..3: uint64}, viewangles {x, y, z: float},
//          forwardmove, leftmove, upmove (float), impulse, weaponselect, random_seed, mousedx,
//          mousedy, cmd_flags (int32), consumed_server_angle_changes (uint32),
//          subtick_moves (repeated message)
//   input_history entry: view_angles, shoot_position {x, y, z}, render_tick_fraction,
//          player_tick_fraction (float)
//   subtick_moves entry: button (uint64), pressed (bool), when, analog_forward_delta,
//          analog_left_delta, pitch_delta, yaw_delta (float)
//
// Every list is read and written as at most kMaxListEntries entries. Every operation clears
// the error text on entry, returns false with one English sentence on failure, and never
// throws. Game thread only (the cache is per thread and takes no lock).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/usercmd/user_cmd_snapshot.h"

namespace google::protobuf {
class FieldDescriptor;
class Message;
}  // namespace google::protobuf

namespace vorelix::movement {

// One subtick entry of a command.
struct UserCmdSubtickMove {
    std::uint64_t button = 0;
    bool pressed = false;
    float when = 0.0f;
    float forwardDelta = 0.0f;
    float leftDelta = 0.0f;
    float pitchDelta = 0.0f;
    float yawDelta = 0.0f;

    friend bool operator==(const UserCmdSubtickMove&, const UserCmdSubtickMove&) = default;
};

// One input-history entry of a command.
struct UserCmdInputHistoryEntry {
    std::array<float, 3> viewAngles{};
    std::array<float, 3> shootPosition{};
    float renderTickFraction = 0.0f;
    float playerTickFraction = 0.0f;

    friend bool operator==(const UserCmdInputHistoryEntry&,
                           const UserCmdInputHistoryEntry&) = default;
};

// The user-command part of a recorded frame (the replay document stores it).
struct BotReplayUserCmd {
    // buttonstate1 to buttonstate3.
    std::array<std::uint64_t, 3> buttons{};
    float forwardMove = 0.0f;
    float leftMove = 0.0f;
    float upMove = 0.0f;
    std::int32_t impulse = 0;
    std::int32_t randomSeed = 0;
    std::int32_t mouseDx = 0;
    std::int32_t mouseDy = 0;
    std::uint32_t consumedServerAngleChanges = 0;
    std::int32_t commandFlags = 0;
    std::int32_t attack1StartHistoryIndex = -1;
    std::int32_t attack2StartHistoryIndex = -1;
    std::array<float, 3> viewAngles{};
    std::vector<UserCmdInputHistoryEntry> inputHistory;
    std::vector<UserCmdSubtickMove> subtickMoves;

    friend bool operator==(const BotReplayUserCmd&, const BotReplayUserCmd&) = default;
};

// The movement part of a command (bot path movement).
struct UserCmdMove {
    float forwardMove = 0.0f;
    float leftMove = 0.0f;
    std::array<float, 3> viewAngles{};

    friend bool operator==(const UserCmdMove&, const UserCmdMove&) = default;
};

// How a recording is applied to a live bot command.
struct ReplayApplyOptions {
    // Also write view angles, mouse deltas, consumed angle changes, the input history and the
    // subtick pitch and yaw deltas.
    bool applyView = false;
    // Take the attack buttons (kAttackButtons) and the attack history indices from the
    // recording; when false the bot's own attack buttons stay in force.
    bool replayAttacks = false;
    // The first applied frame of a playback: a held attack without a press gets one.
    bool firstFrame = false;
    // The snapshot's button-state words.
    std::array<std::uint64_t, 3> liveButtons{};
    // OR liveButtons into the command's own words before the attack bits are taken from them.
    bool mergeLiveButtons = false;
};

class UserCmd {
  public:
    using Message = google::protobuf::Message;
    using FieldDescriptor = google::protobuf::FieldDescriptor;
    using ButtonWords = std::array<std::uint64_t, 3>;

    // Every list read or written holds at most this many entries.
    static constexpr std::size_t kMaxListEntries = 128;
    // Primary (0x1) and secondary (0x800) attack.
    static constexpr std::uint64_t kAttackButtons = 0x801;
    static constexpr std::uint64_t kCrouchButton = 0x4;
    // The buttons that move a player: 0x2, 0x4, 0x8, 0x10, 0x80, 0x100, 0x200, 0x400.
    static constexpr std::uint64_t kMovementButtons = 0x79e;

    // Field access. Each clears nothing on success except where it says so; on failure the
    // error holds the sentence and a read's output is unchanged.

    // The field `name` of `message`'s type, through the per-thread cache; null when the type
    // has no such field ("UserCmd protobuf field is missing: <name>").
    static const FieldDescriptor* FindField(const Message& message, std::string_view name,
                                            std::string& error) noexcept;
    // A non-repeated message field: read-only (the default instance when unset) or writable.
    static const Message* GetNested(const Message& message, std::string_view name,
                                    std::string& error) noexcept;
    static Message* MutableNested(Message& message, std::string_view name,
                                  std::string& error) noexcept;

    static bool GetFloat(const Message& message, std::string_view name, float& value,
                         std::string& error) noexcept;
    static bool SetFloat(Message& message, std::string_view name, float value,
                         std::string& error) noexcept;
    static bool GetInt32(const Message& message, std::string_view name, std::int32_t& value,
                         std::string& error) noexcept;
    static bool SetInt32(Message& message, std::string_view name, std::int32_t value,
                         std::string& error) noexcept;
    static bool GetUInt32(const Message& message, std::string_view name, std::uint32_t& value,
                          std::string& error) noexcept;
    static bool SetUInt32(Message& message, std::string_view name, std::uint32_t value,
                          std::string& error) noexcept;
    static bool GetUInt64(const Message& message, std::string_view name, std::uint64_t& value,
                          std::string& error) noexcept;
    static bool SetUInt64(Message& message, std::string_view name, std::uint64_t value,
                          std::string& error) noexcept;
    static bool GetBool(const Message& message, std::string_view name, bool& value,
                        std::string& error) noexcept;
    static bool SetBool(Message& message, std::string_view name, bool value,
                        std::string& error) noexcept;

    // The "x", "y", "z" floats of a vector message, stopping at the first failure.
    static bool ReadVector(const Message& vector, std::array<float, 3>& value,
                           std::string& error) noexcept;
    static bool WriteVector(Message& vector, const std::array<float, 3>& value,
                            std::string& error) noexcept;

    // Lists: the output is emptied first; on a failed entry it keeps the entries read so far.
    // "input_history" of the top message.
    static bool ReadInputHistory(const Message& command,
                                 std::vector<UserCmdInputHistoryEntry>& entries,
                                 std::string& error) noexcept;
    // "subtick_moves" of the "base" message.
    static bool ReadSubtickMoves(const Message& base, std::vector<UserCmdSubtickMove>& moves,
                                 std::string& error) noexcept;

    // Command operations. `command` is the snapshot's message; null is refused with
    // "UserCmd protobuf message address is invalid.".

    // The whole command; the output is reset to its defaults first and, on failure, keeps the
    // fields read before the failing one.
    static bool ReadCommand(const Message* command, BotReplayUserCmd& out,
                            std::string& error) noexcept;
    // The movement part (view angles, forward and left move); the read clears `move` first.
    static bool ReadMove(const Message* command, UserCmdMove& move, std::string& error) noexcept;
    static bool WriteMove(Message* command, const UserCmdMove& move, std::string& error) noexcept;

    // Writes `recorded` into the live bot command as `options` say. `buttons` receives the
    // three button words the caller writes back through the snapshot (the recording's words
    // even when the operation fails early). A failed write stops at that point; earlier writes
    // stay in the message.
    static bool ApplyReplayCommand(Message* command, const BotReplayUserCmd& recorded,
                                   const ReplayApplyOptions& options, ButtonWords& buttons,
                                   std::string& error) noexcept;

    // Forces crouch on a bot's command: held in word 0, pressed in word 1 exactly when
    // `previousCrouchMask` did not hold it, never released in word 2, on both the message's
    // words and the snapshot's; crouch is removed from the subtick entries. On success the
    // snapshot's words hold the result (the hook writes them back). A command with more than
    // kMaxListEntries subtick moves is refused unchanged.
    static bool OverrideButtons(UserCmdSnapshot& snapshot, std::uint64_t previousCrouchMask,
                                std::string& error) noexcept;

    // Stops a bot from moving by its command: zero forward, left and up move, kMovementButtons
    // removed from the three words and from every subtick entry, whose analog deltas are
    // zeroed. A command with more than kMaxListEntries subtick moves is refused unchanged.
    static bool SuppressMovement(Message* command, std::string& error) noexcept;
};

}  // namespace vorelix::movement
