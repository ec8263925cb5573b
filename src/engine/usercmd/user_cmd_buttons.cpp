// Rewriting a bot's buttons: forced crouch and suppressed movement (user_cmd.h). Both refuse a
// command with more than kMaxListEntries subtick moves before they change anything.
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

constexpr std::array<std::string_view, 3> kButtonWordNames = {"buttonstate1", "buttonstate2",
                                                              "buttonstate3"};

// "subtick_moves" of `base` when it is a repeated message and `base` has reflection.
const FieldDescriptor* FindSubtickList(const Message& base, const Reflection*& reflection,
                                       std::string& error) noexcept {
    return detail::FindFieldOfKind(base, "subtick_moves", detail::kSubtickMovesList, reflection,
                                   error);
}

void ForceCrouch(UserCmd::ButtonWords& words, std::uint64_t previousCrouchMask) noexcept {
    constexpr std::uint64_t crouch = UserCmd::kCrouchButton;
    words[0] |= crouch;
    if ((previousCrouchMask & crouch) == 0) {
        words[1] |= crouch;
    } else {
        words[1] &= ~crouch;
    }
    words[2] &= ~crouch;
}

}  // namespace

bool UserCmd::OverrideButtons(UserCmdSnapshot& snapshot, std::uint64_t previousCrouchMask,
                              std::string& error) noexcept {
    error.clear();
    Message* command = snapshot.message;
    if (command == nullptr) {
        AssignErrorView(error, detail::kInvalidMessage);
        return false;
    }
    try {
        const Message* base = GetNested(*command, "base", error);
        const Message* state = base != nullptr ? GetNested(*base, "buttons_pb", error) : nullptr;
        if (state == nullptr) {
            return false;
        }
        ButtonWords words{};
        for (std::size_t word = 0; word < words.size(); ++word) {
            if (!GetUInt64(*state, kButtonWordNames[word], words[word], error)) {
                return false;
            }
        }
        const Reflection* reflection = nullptr;
        const FieldDescriptor* list = FindSubtickList(*base, reflection, error);
        if (list == nullptr) {
            AssignErrorView(error, "UserCmd button override subtick field is unavailable.");
            return false;
        }
        const int count = reflection->FieldSize(*base, list);
        if (count < 0 || static_cast<std::size_t>(count) > kMaxListEntries) {
            AssignErrorView(error, "UserCmd button override exceeds the subtick bound.");
            return false;
        }
        std::array<std::uint64_t, kMaxListEntries> entryButtons{};
        for (int index = 0; index < count; ++index) {
            if (!GetUInt64(reflection->GetRepeatedMessage(*base, list, index), "button",
                           entryButtons[static_cast<std::size_t>(index)], error)) {
                return false;
            }
        }

        ButtonWords snapshotWords = snapshot.buttons;
        ForceCrouch(snapshotWords, previousCrouchMask);
        ForceCrouch(words, previousCrouchMask);

        Message* mutableBase = MutableNested(*command, "base", error);
        Message* mutableState =
            mutableBase != nullptr ? MutableNested(*mutableBase, "buttons_pb", error) : nullptr;
        if (mutableState == nullptr) {
            return false;
        }
        for (std::size_t word = 0; word < words.size(); ++word) {
            if (!SetUInt64(*mutableState, kButtonWordNames[word], words[word], error)) {
                return false;
            }
        }
        for (int index = 0; index < count; ++index) {
            const std::uint64_t button = entryButtons[static_cast<std::size_t>(index)];
            if ((button & kCrouchButton) != 0 &&
                !SetUInt64(*reflection->MutableRepeatedMessage(mutableBase, list, index), "button",
                           button & ~kCrouchButton, error)) {
                return false;
            }
        }
        snapshot.buttons = snapshotWords;
        return true;
    } catch (...) {
        AssignErrorView(error, "UserCmd button override threw an exception.");
        return false;
    }
}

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
        for (const std::string_view name : kButtonWordNames) {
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
