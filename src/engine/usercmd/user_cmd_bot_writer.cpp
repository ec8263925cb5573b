// A bot's move and forced crouch written with the fields resolved once per message type
// (user_cmd_bot_writer.h).
#include "engine/usercmd/user_cmd_bot_writer.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <utility>

#include "engine/usercmd/user_cmd_detail.h"
#include "runtime/assign_error.h"

namespace vorelix::movement {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using runtime::AssignErrorView;

// Crouch held, pressed exactly when the last command's crouch mask did not hold it, never
// released.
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

// The message field `field` of `parent`, made when unset, as a target with the type and
// reflection it was read with (`read`): every message of one type shares its reflection.
bool MakeWritable(const detail::WriteTarget& parent, const FieldDescriptor* field,
                  const detail::ReadTarget& read, detail::WriteTarget& writable,
                  std::string& error) noexcept {
    try {
        writable = {parent.reflection->MutableMessage(parent.message, field), read.type,
                    read.reflection};
        return true;
    } catch (...) {
        // Creating the nested message could not allocate.
        AssignErrorView(error, detail::kNestedField.text);
        return false;
    }
}

}  // namespace

bool UserCmdBotWriter::WriteForwardLeft(const Target& base, float forwardMove, float leftMove,
                                        std::string& error) noexcept {
    return detail::SetTargetField<float>(forwardMove_, base, "forwardmove", detail::kFloatField,
                                         &Reflection::SetFloat, forwardMove, error) &&
           detail::SetTargetField<float>(leftMove_, base, "leftmove", detail::kFloatField,
                                         &Reflection::SetFloat, leftMove, error);
}

bool UserCmdBotWriter::MutableBase(Message* command, Target& base, std::string& error) noexcept {
    error.clear();
    if (command == nullptr) {
        AssignErrorView(error, detail::kInvalidMessage);
        return false;
    }
    return detail::MutableTargetNested(base_, detail::TargetOf(*command), "base", base, error);
}

bool UserCmdBotWriter::WriteMove(Message* command, const UserCmdMove& move,
                                 std::string& error) noexcept {
    Target base;
    Target view;
    if (!MutableBase(command, base, error) ||
        !detail::MutableTargetNested(view_, base, "viewangles", view, error)) {
        return false;
    }
    for (std::size_t i = 0; i < angles_.size(); ++i) {
        if (!detail::SetTargetField<float>(angles_[i], view, detail::kVectorAxisFields[i],
                                           detail::kFloatField, &Reflection::SetFloat,
                                           move.viewAngles[i], error)) {
            return false;
        }
    }
    return WriteForwardLeft(base, move.forwardMove, move.leftMove, error);
}

bool UserCmdBotWriter::WriteSteering(Message* command, float forwardMove, float leftMove,
                                     std::string& error) noexcept {
    Target base;
    return MutableBase(command, base, error) &&
           WriteForwardLeft(base, forwardMove, leftMove, error);
}

bool UserCmdBotWriter::OverrideButtons(UserCmdSnapshot& snapshot, std::uint64_t previousCrouchMask,
                                       std::string& error) noexcept {
    error.clear();
    Message* command = snapshot.message;
    if (command == nullptr) {
        AssignErrorView(error, detail::kInvalidMessage);
        return false;
    }
    // Read and checked first: the words, the sub-tick list, its bound and its entries' button.
    const detail::ReadTarget top = detail::TargetOf(std::as_const(*command));
    const FieldDescriptor* baseField = nullptr;
    const FieldDescriptor* stateField = nullptr;
    detail::ReadTarget base;
    detail::ReadTarget state;
    if (!detail::TargetNested(base_, top, "base", baseField, base, error) ||
        !detail::TargetNested(buttons_, base, "buttons_pb", stateField, state, error)) {
        return false;
    }
    UserCmd::ButtonWords words{};
    for (std::size_t word = 0; word < words.size(); ++word) {
        const FieldDescriptor* field = detail::TargetField(
            words_[word], state, detail::kButtonWordFields[word], detail::kUInt64Field, error);
        if (field == nullptr) {
            return false;
        }
        words[word] = state.reflection->GetUInt64(*state.message, field);
    }
    const FieldDescriptor* list =
        detail::TargetField(subtickMoves_, base, "subtick_moves", detail::kSubtickMovesList, error);
    if (list == nullptr) {
        AssignErrorView(error, "UserCmd button override subtick field is unavailable.");
        return false;
    }
    const int count = base.reflection->FieldSize(*base.message, list);
    if (count < 0 || static_cast<std::size_t>(count) > UserCmd::kMaxListEntries) {
        AssignErrorView(error, "UserCmd button override exceeds the subtick bound.");
        return false;
    }
    // The entries of one list share their type: the first entry's field serves them all.
    const FieldDescriptor* entryButton = nullptr;
    const Reflection* entryReflection = nullptr;
    if (count > 0) {
        const Message& first = base.reflection->GetRepeatedMessage(*base.message, list, 0);
        const detail::ReadTarget entry{&first, list->message_type(), first.GetReflection()};
        entryButton =
            detail::TargetField(moveButton_, entry, "button", detail::kUInt64Field, error);
        if (entryButton == nullptr) {
            return false;
        }
        entryReflection = entry.reflection;
    }

    UserCmd::ButtonWords snapshotWords = snapshot.buttons;
    ForceCrouch(snapshotWords, previousCrouchMask);
    ForceCrouch(words, previousCrouchMask);

    Target mutableBase;
    Target mutableState;
    if (!MakeWritable({command, top.type, top.reflection}, baseField, base, mutableBase, error) ||
        !MakeWritable(mutableBase, stateField, state, mutableState, error)) {
        return false;
    }
    for (std::size_t word = 0; word < words.size(); ++word) {
        if (!detail::SetTargetField<std::uint64_t>(
                words_[word], mutableState, detail::kButtonWordFields[word], detail::kUInt64Field,
                &Reflection::SetUInt64, words[word], error)) {
            return false;
        }
    }
    for (int index = 0; index < count; ++index) {
        Message* entry =
            mutableBase.reflection->MutableRepeatedMessage(mutableBase.message, list, index);
        const std::uint64_t button = entryReflection->GetUInt64(*entry, entryButton);
        if ((button & UserCmd::kCrouchButton) != 0) {
            entryReflection->SetUInt64(entry, entryButton, button & ~UserCmd::kCrouchButton);
        }
    }
    snapshot.buttons = snapshotWords;
    return true;
}

bool UserCmd::WriteMove(Message* command, const UserCmdMove& move, std::string& error) noexcept {
    UserCmdBotWriter writer;
    return writer.WriteMove(command, move, error);
}

bool UserCmd::OverrideButtons(UserCmdSnapshot& snapshot, std::uint64_t previousCrouchMask,
                              std::string& error) noexcept {
    UserCmdBotWriter writer;
    return writer.OverrideButtons(snapshot, previousCrouchMask, error);
}

}  // namespace vorelix::movement
