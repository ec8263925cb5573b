// The list reads of UserCmd (user_cmd.h): input history and subtick moves, at most
// kMaxListEntries entries each.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>

#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_detail.h"
#include "runtime/assign_error.h"

namespace vorelix::movement {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

bool ReadHistoryEntry(const Message& entry, UserCmdInputHistoryEntry& out,
                      std::string& error) noexcept {
    const Message* view = UserCmd::GetNested(entry, "view_angles", error);
    if (view == nullptr || !UserCmd::ReadVector(*view, out.viewAngles, error)) {
        return false;
    }
    const Message* shoot = UserCmd::GetNested(entry, "shoot_position", error);
    return shoot != nullptr && UserCmd::ReadVector(*shoot, out.shootPosition, error) &&
           UserCmd::GetFloat(entry, "render_tick_fraction", out.renderTickFraction, error) &&
           UserCmd::GetFloat(entry, "player_tick_fraction", out.playerTickFraction, error);
}

bool ReadSubtickEntry(const Message& entry, UserCmdSubtickMove& out, std::string& error) noexcept {
    return UserCmd::GetUInt64(entry, "button", out.button, error) &&
           UserCmd::GetBool(entry, "pressed", out.pressed, error) &&
           UserCmd::GetFloat(entry, "when", out.when, error) &&
           UserCmd::GetFloat(entry, "analog_forward_delta", out.forwardDelta, error) &&
           UserCmd::GetFloat(entry, "analog_left_delta", out.leftDelta, error) &&
           UserCmd::GetFloat(entry, "pitch_delta", out.pitchDelta, error) &&
           UserCmd::GetFloat(entry, "yaw_delta", out.yawDelta, error);
}

// Empties `list`, then appends the first kMaxListEntries entries of the repeated message
// `name` of `message`, each read by `read`.
template <class Entry, class Read>
bool ReadList(const Message& message, std::string_view name, const detail::FieldKind& kind,
              std::string_view allocationText, Read read, std::vector<Entry>& list,
              std::string& error) noexcept {
    error.clear();
    list.clear();
    const Reflection* reflection = nullptr;
    const FieldDescriptor* field = detail::FindFieldOfKind(message, name, kind, reflection, error);
    if (field == nullptr) {
        return false;
    }
    const int count =
        std::min(reflection->FieldSize(message, field), static_cast<int>(UserCmd::kMaxListEntries));
    try {
        list.reserve(static_cast<std::size_t>(count));
    } catch (...) {
        runtime::AssignErrorView(error, allocationText);
        return false;
    }
    for (int index = 0; index < count; ++index) {
        Entry entry;
        if (!read(reflection->GetRepeatedMessage(message, field, index), entry, error)) {
            return false;
        }
        list.push_back(entry);  // within the reserved storage: never throws
    }
    return true;
}

}  // namespace

bool UserCmd::ReadInputHistory(const Message& command,
                               std::vector<UserCmdInputHistoryEntry>& entries,
                               std::string& error) noexcept {
    return ReadList(command, "input_history", detail::kInputHistoryList,
                    "UserCmd input_history allocation failed.", ReadHistoryEntry, entries, error);
}

bool UserCmd::ReadSubtickMoves(const Message& base, std::vector<UserCmdSubtickMove>& moves,
                               std::string& error) noexcept {
    return ReadList(base, "subtick_moves", detail::kSubtickMovesList,
                    "UserCmd subtick_moves allocation failed.", ReadSubtickEntry, moves, error);
}

}  // namespace vorelix::movement
