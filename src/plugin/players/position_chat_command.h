#pragma once
// PositionChatCommand: ".gp" or ".getpos" in chat (PositionChatText's matcher) answers the
// sender with his pose as the "setpos X Y Z;setang PITCH YAW ROLL" line. A reading command needs
// only a live human, whoever holds the training. It owns its chat handler's registration and
// reaches the players and the chat only through what Prepare gives it.
//
// The handler consumes every line the matcher takes, answered or not, and passes every other.
// The answer goes to the sender's chat (nothing for a slot outside 0..63), one of:
//   the pose line;
//   "[VORELIX] getpos requires a live human player." (unresolved, a bot, dead, or the life
//    state unreadable: the look-ups' own sentences are not for the player);
//   the angles' look-up sentence (the eye angles, else the view angles), else
//   "[VORELIX] getpos failed to read player angles.";
//   the position's look-up sentence, else "[VORELIX] getpos failed to read player position.";
//   "[VORELIX] getpos failed to format player pose.".
// Console lines at registration:
//   "[VORELIX] getpos chat commands registered: .gp/.getpos"
//   "[VORELIX] getpos chat command registration failed: <the service's sentence, or unknown>"
//
// Game thread only. Unprepared, the handler passes every line and registration fails.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/chat_message.h"
#include "players/player_identity.h"
#include "players/player_view.h"
#include "plugin/console/console_printf.h"
#include "runtime/game_thread_checker.h"

namespace vorelix::commands {
class CommandService;
}  // namespace vorelix::commands

namespace vorelix::hooks {
class HookGroup;
}  // namespace vorelix::hooks

namespace vorelix::plugin {

// The sender as the command reads him, as the PlayerService answers (PositionReaderOf). A
// failed look-up may leave `error` as it was. Each may throw std::bad_alloc, none other.
struct PositionReader {
    using VectorRead = std::function<bool(const players::PlayerRef& player,
                                          players::PlayerVector& value, std::string& error)>;

    std::function<std::optional<players::PlayerRef>(const players::PlayerIdentity& speaker,
                                                    std::string& error)>
        resolve;
    std::function<bool(const players::PlayerRef& player)> isBot;
    std::function<bool(const players::PlayerRef& player, bool& alive, std::string& error)> isAlive;
    VectorRead eyeAngles;
    VectorRead viewAngles;
    VectorRead position;
};

// What the command acts through, given once at Prepare.
struct PositionChatCommandPorts {
    PositionReader reader;
    // One text to one slot's chat; a refused text is dropped.
    std::function<void(std::uint32_t slot, std::string_view text)> printChat;
    ConsolePrintf print = nullptr;
};

class PositionChatCommand {
  public:
    static constexpr std::string_view kLiveHumanOnly =
        "[VORELIX] getpos requires a live human player.";
    static constexpr std::string_view kAnglesUnreadable =
        "[VORELIX] getpos failed to read player angles.";
    static constexpr std::string_view kPositionUnreadable =
        "[VORELIX] getpos failed to read player position.";
    static constexpr std::string_view kPoseUnformatted =
        "[VORELIX] getpos failed to format player pose.";

    PositionChatCommand() = default;
    PositionChatCommand(const PositionChatCommand&) = delete;
    PositionChatCommand& operator=(const PositionChatCommand&) = delete;

    // Binds the command to the calling thread, the game thread.
    void Prepare(PositionChatCommandPorts ports);

    // The chat handler, registered in `owner`, which outlives this object's use of it or
    // releases it first. False, with its line, when the service refuses it.
    bool Register(commands::CommandService& commands, hooks::HookGroup& owner);

    commands::ChatDecision Handle(const commands::ChatMessage& message);

  private:
    bool Prepared() const noexcept;
    void Answer(std::int32_t slot, std::string_view text) const;

    PositionChatCommandPorts ports_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::plugin
