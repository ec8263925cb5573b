// The command operations of UserCmd (user_cmd.h).
#include "engine/usercmd/user_cmd.h"

#include "runtime/assign_error.h"

namespace vorelix::movement {

namespace {
constexpr std::string_view kUnfinished = "UserCmd operation is not available yet.";
}

bool UserCmd::ReadCommand(const Message*, BotReplayUserCmd& out, std::string& error) noexcept {
    out = BotReplayUserCmd{};
    runtime::AssignErrorView(error, kUnfinished);
    return false;
}

bool UserCmd::ReadMove(const Message*, UserCmdMove& move, std::string& error) noexcept {
    move = UserCmdMove{};
    runtime::AssignErrorView(error, kUnfinished);
    return false;
}

bool UserCmd::WriteMove(Message*, const UserCmdMove&, std::string& error) noexcept {
    runtime::AssignErrorView(error, kUnfinished);
    return false;
}

bool UserCmd::ApplyReplayCommand(Message*, const BotReplayUserCmd& recorded,
                                 const ReplayApplyOptions&, ButtonWords& buttons,
                                 std::string& error) noexcept {
    buttons = recorded.buttons;
    runtime::AssignErrorView(error, kUnfinished);
    return false;
}

bool UserCmd::OverrideButtons(UserCmdSnapshot&, std::uint64_t, std::string& error) noexcept {
    runtime::AssignErrorView(error, kUnfinished);
    return false;
}

bool UserCmd::SuppressMovement(Message*, std::string& error) noexcept {
    runtime::AssignErrorView(error, kUnfinished);
    return false;
}

}  // namespace vorelix::movement
