// Suppressing a bot's movement by its buttons (user_cmd.h); the forced crouch is a bot writer's
// (user_cmd_bot_writer.cpp).
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <array>

#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_detail.h"
#include "runtime/assign_error.h"

namespace vorelix::movement {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using runtime::AssignErrorView;

// "subtick_moves" of `base` when it is a repeated message and `base` has reflection.
const FieldDescriptor* FindSubtickList(const Message& base, const Reflection*& reflection,
                                       std::string& error) noexcept {
    return detail::FindFieldOfKind(base, "subtick_moves", detail::kSubtickMovesList, reflection,
                                   error);
}

}  // namespace

bool UserCmd::SuppressMovement(Message* command, std::string& error) noexcept {
    error.clear();
    if (command == nullptr) {
        AssignErrorView(error, detail::kInvalidMessage);
        return false;
    }
    constexpr std::string_view unavailable = "UserCmd movement suppression fields are unavailable.";
    try {
        // Everything is checked through read-only access first, so that a refused command
        // gains no nested message either.
        const Message* base = GetNested(*command, "base", error);
        if (base == nullptr) {
            return false;
        }
        const Reflection* reflection = nullptr;
        const FieldDescriptor* list = GetNested(*base, "buttons_pb", error) != nullptr
                                          ? FindSubtickList(*base, reflection, error)
                                          : nullptr;
        if (list == nullptr) {
            AssignErrorView(error, unavailable);
            return false;
        }
        const int count = reflection->FieldSize(*base, list);
        if (count < 0 || static_cast<std::size_t>(count) > kMaxListEntries) {
            AssignErrorView(error, "UserCmd movement suppression exceeds the subtick bound.");
            return false;
        }

        Message* mutableBase = MutableNested(*command, "base", error);
        Message* state =
            mutableBase != nullptr ? MutableNested(*mutableBase, "buttons_pb", error) : nullptr;
        if (state == nullptr) {
            return false;
        }
        if (!SetFloat(*mutableBase, "forwardmove", 0.0f, error) ||
            !SetFloat(*mutableBase, "leftmove", 0.0f, error) ||
            !SetFloat(*mutableBase, "upmove", 0.0f, error)) {
            return false;
        }
        for (const std::string_view name : detail::kButtonWordFields) {
            std::uint64_t word = 0;
            if (!GetUInt64(*state, name, word, error) ||
                !SetUInt64(*state, name, word & ~kMovementButtons, error)) {
                return false;
            }
        }
        for (int index = 0; index < count; ++index) {
            Message& entry = *reflection->MutableRepeatedMessage(mutableBase, list, index);
            std::uint64_t button = 0;
            if (!GetUInt64(entry, "button", button, error) ||
                !SetUInt64(entry, "button", button & ~kMovementButtons, error)) {
                return false;
            }
            if (!SetFloat(entry, "analog_forward_delta", 0.0f, error) ||
                !SetFloat(entry, "analog_left_delta", 0.0f, error)) {
                AssignErrorView(error, "UserCmd subtick movement field has an unexpected type.");
                return false;
            }
        }
        return true;
    } catch (...) {
        AssignErrorView(error, "UserCmd movement suppression threw an exception.");
        return false;
    }
}

}  // namespace vorelix::movement
