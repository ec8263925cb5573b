// Reading a whole command and its movement part (user_cmd.h).
#include <google/protobuf/message.h>

#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_detail.h"
#include "runtime/assign_error.h"

namespace vorelix::movement {

namespace {

using google::protobuf::Message;

using detail::kInvalidMessage;

// Back to the defaults, keeping the lists' storage for the next command.
void ResetCommand(BotReplayUserCmd& out) noexcept {
    out.buttons = {};
    out.forwardMove = out.leftMove = out.upMove = 0.0f;
    out.impulse = out.randomSeed = out.mouseDx = out.mouseDy = 0;
    out.consumedServerAngleChanges = 0;
    out.commandFlags = 0;
    out.attack1StartHistoryIndex = out.attack2StartHistoryIndex = -1;
    out.viewAngles = {};
    out.inputHistory.clear();
    out.subtickMoves.clear();
}

}  // namespace

bool UserCmd::ReadCommand(const Message* command, BotReplayUserCmd& out,
                          std::string& error) noexcept {
    error.clear();
    ResetCommand(out);
    if (command == nullptr) {
        runtime::AssignErrorView(error, kInvalidMessage);
        return false;
    }
    const Message* base = GetNested(*command, "base", error);
    if (base == nullptr) {
        return false;
    }
    const Message* buttons = GetNested(*base, "buttons_pb", error);
    if (buttons == nullptr) {
        return false;
    }
    const Message* view = GetNested(*base, "viewangles", error);
    return view != nullptr && GetUInt64(*buttons, "buttonstate1", out.buttons[0], error) &&
           GetUInt64(*buttons, "buttonstate2", out.buttons[1], error) &&
           GetUInt64(*buttons, "buttonstate3", out.buttons[2], error) &&
           ReadVector(*view, out.viewAngles, error) &&
           GetFloat(*base, "forwardmove", out.forwardMove, error) &&
           GetFloat(*base, "leftmove", out.leftMove, error) &&
           GetFloat(*base, "upmove", out.upMove, error) &&
           GetInt32(*base, "impulse", out.impulse, error) &&
           GetInt32(*base, "random_seed", out.randomSeed, error) &&
           GetInt32(*base, "mousedx", out.mouseDx, error) &&
           GetInt32(*base, "mousedy", out.mouseDy, error) &&
           GetUInt32(*base, "consumed_server_angle_changes", out.consumedServerAngleChanges,
                     error) &&
           GetInt32(*base, "cmd_flags", out.commandFlags, error) &&
           GetInt32(*command, "attack1_start_history_index", out.attack1StartHistoryIndex, error) &&
           GetInt32(*command, "attack2_start_history_index", out.attack2StartHistoryIndex, error) &&
           ReadInputHistory(*command, out.inputHistory, error) &&
           ReadSubtickMoves(*base, out.subtickMoves, error);
}

bool UserCmd::ReadMove(const Message* command, UserCmdMove& move, std::string& error) noexcept {
    error.clear();
    move = UserCmdMove{};
    if (command == nullptr) {
        runtime::AssignErrorView(error, kInvalidMessage);
        return false;
    }
    const Message* base = GetNested(*command, "base", error);
    if (base == nullptr) {
        return false;
    }
    const Message* view = GetNested(*base, "viewangles", error);
    return view != nullptr && ReadVector(*view, move.viewAngles, error) &&
           GetFloat(*base, "forwardmove", move.forwardMove, error) &&
           GetFloat(*base, "leftmove", move.leftMove, error);
}

}  // namespace vorelix::movement
