// The sampled parts of a command read with their fields resolved once per message type
// (user_cmd_sample_reader.h).
#include "engine/usercmd/user_cmd_sample_reader.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>

#include "engine/usercmd/user_cmd_detail.h"
#include "runtime/assign_error.h"

namespace vorelix::movement {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

constexpr std::string_view kSampleWordNames[3] = {"buttonstate1", "buttonstate2", "buttonstate3"};
constexpr std::string_view kSampleAngleNames[3] = {"x", "y", "z"};
constexpr std::string_view kSampleAttackIndexNames[2] = {"attack1_start_history_index",
                                                         "attack2_start_history_index"};

}  // namespace

UserCmdSampleReader::MessageParts UserCmdSampleReader::PartsOf(const Message& message) noexcept {
    return {&message, message.GetDescriptor(), message.GetReflection()};
}

UserCmdSampleReader::MessageParts UserCmdSampleReader::PartsOf(
    const Message& message, const FieldDescriptor& field) noexcept {
    return {&message, field.message_type(), message.GetReflection()};
}

const FieldDescriptor* UserCmdSampleReader::Field(FieldSlot& slot, const MessageParts& parts,
                                                  std::string_view name,
                                                  const detail::FieldKind& kind,
                                                  std::string& error) noexcept {
    // The slot is only trusted on the live type: its index must still lead to a field of its
    // number and of this kind there.
    if (parts.type != nullptr && parts.reflection != nullptr && slot.type == parts.type &&
        slot.index < parts.type->field_count()) {
        const FieldDescriptor* field = parts.type->field(slot.index);
        if (field->number() == slot.number && field->cpp_type() == kind.type &&
            field->is_repeated() == kind.repeated) {
            return field;
        }
    }
    const Reflection* reflection = nullptr;
    const FieldDescriptor* field =
        detail::FindFieldOfKind(*parts.message, name, kind, reflection, error);
    if (field == nullptr) {
        return nullptr;
    }
    slot.type = parts.type;
    slot.index = field->index();
    slot.number = field->number();
    return field;
}

bool UserCmdSampleReader::Nested(FieldSlot& slot, const MessageParts& parts, std::string_view name,
                                 MessageParts& nested, std::string& error) noexcept {
    const FieldDescriptor* field = Field(slot, parts, name, detail::kNestedField, error);
    if (field == nullptr) {
        return false;
    }
    nested = PartsOf(parts.reflection->GetMessage(*parts.message, field), *field);
    return true;
}

template <class T>
bool UserCmdSampleReader::Get(FieldSlot& slot, const MessageParts& parts, std::string_view name,
                              const detail::FieldKind& kind, Getter<T> get, T& value,
                              std::string& error) noexcept {
    const FieldDescriptor* field = Field(slot, parts, name, kind, error);
    if (field == nullptr) {
        return false;
    }
    value = (parts.reflection->*get)(*parts.message, field);
    return true;
}

bool UserCmdSampleReader::ReadSubtickMoves(const MessageParts& base,
                                           std::vector<UserCmdSubtickMove>& moves,
                                           std::string& error) noexcept {
    const FieldDescriptor* field =
        Field(subtickMoves_, base, "subtick_moves", detail::kSubtickMovesList, error);
    if (field == nullptr) {
        return false;
    }
    const int count = std::min(base.reflection->FieldSize(*base.message, field),
                               static_cast<int>(UserCmd::kMaxListEntries));
    try {
        moves.reserve(static_cast<std::size_t>(count));
    } catch (...) {
        runtime::AssignErrorView(error, "UserCmd subtick_moves allocation failed.");
        return false;
    }
    for (int index = 0; index < count; ++index) {
        const MessageParts entry =
            PartsOf(base.reflection->GetRepeatedMessage(*base.message, field, index), *field);
        UserCmdSubtickMove move;
        const bool read = Get(move_[0], entry, "button", detail::kUInt64Field,
                              &Reflection::GetUInt64, move.button, error) &&
                          Get(move_[1], entry, "pressed", detail::kBoolField, &Reflection::GetBool,
                              move.pressed, error) &&
                          Get(move_[2], entry, "when", detail::kFloatField, &Reflection::GetFloat,
                              move.when, error) &&
                          Get(move_[3], entry, "analog_forward_delta", detail::kFloatField,
                              &Reflection::GetFloat, move.forwardDelta, error) &&
                          Get(move_[4], entry, "analog_left_delta", detail::kFloatField,
                              &Reflection::GetFloat, move.leftDelta, error) &&
                          Get(move_[5], entry, "pitch_delta", detail::kFloatField,
                              &Reflection::GetFloat, move.pitchDelta, error) &&
                          Get(move_[6], entry, "yaw_delta", detail::kFloatField,
                              &Reflection::GetFloat, move.yawDelta, error);
        if (!read) {
            return false;
        }
        moves.push_back(move);  // within the reserved storage: never throws
    }
    return true;
}

bool UserCmdSampleReader::Read(const Message* command, BotReplayUserCmd& out,
                               std::string& error) noexcept {
    error.clear();
    out.buttons = {};
    out.viewAngles = {};
    out.forwardMove = 0.0f;
    out.leftMove = 0.0f;
    out.subtickMoves.clear();
    if (command == nullptr) {
        runtime::AssignErrorView(error, detail::kInvalidMessage);
        return false;
    }
    MessageParts base;
    MessageParts words;
    MessageParts view;
    if (!Nested(base_, PartsOf(*command), "base", base, error) ||
        !Nested(buttons_, base, "buttons_pb", words, error) ||
        !Nested(view_, base, "viewangles", view, error)) {
        return false;
    }
    for (std::size_t i = 0; i < out.buttons.size(); ++i) {
        if (!Get(words_[i], words, kSampleWordNames[i], detail::kUInt64Field,
                 &Reflection::GetUInt64, out.buttons[i], error)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < out.viewAngles.size(); ++i) {
        if (!Get(angles_[i], view, kSampleAngleNames[i], detail::kFloatField, &Reflection::GetFloat,
                 out.viewAngles[i], error)) {
            return false;
        }
    }
    return Get(forwardMove_, base, "forwardmove", detail::kFloatField, &Reflection::GetFloat,
               out.forwardMove, error) &&
           Get(leftMove_, base, "leftmove", detail::kFloatField, &Reflection::GetFloat,
               out.leftMove, error) &&
           ReadSubtickMoves(base, out.subtickMoves, error);
}

bool UserCmdSampleReader::ReadVector(FieldSlot& slot, const MessageParts& parts,
                                     std::string_view name, std::array<float, 3>& value,
                                     std::string& error) noexcept {
    MessageParts vector;
    if (!Nested(slot, parts, name, vector, error)) {
        return false;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!Get(historyAxes_[i], vector, kSampleAngleNames[i], detail::kFloatField,
                 &Reflection::GetFloat, value[i], error)) {
            return false;
        }
    }
    return true;
}

bool UserCmdSampleReader::ReadInputHistory(const MessageParts& command,
                                           std::vector<UserCmdInputHistoryEntry>& entries,
                                           std::string& error) noexcept {
    const FieldDescriptor* field =
        Field(inputHistory_, command, "input_history", detail::kInputHistoryList, error);
    if (field == nullptr) {
        return false;
    }
    const int count = std::min(command.reflection->FieldSize(*command.message, field),
                               static_cast<int>(UserCmd::kMaxListEntries));
    try {
        entries.reserve(static_cast<std::size_t>(count));
    } catch (...) {
        runtime::AssignErrorView(error, "UserCmd input_history allocation failed.");
        return false;
    }
    for (int index = 0; index < count; ++index) {
        const MessageParts entry =
            PartsOf(command.reflection->GetRepeatedMessage(*command.message, field, index), *field);
        UserCmdInputHistoryEntry read;
        if (!ReadVector(historyVectors_[0], entry, "view_angles", read.viewAngles, error) ||
            !ReadVector(historyVectors_[1], entry, "shoot_position", read.shootPosition, error) ||
            !Get(historyFractions_[0], entry, "render_tick_fraction", detail::kFloatField,
                 &Reflection::GetFloat, read.renderTickFraction, error) ||
            !Get(historyFractions_[1], entry, "player_tick_fraction", detail::kFloatField,
                 &Reflection::GetFloat, read.playerTickFraction, error)) {
            return false;
        }
        entries.push_back(read);  // within the reserved storage: never throws
    }
    return true;
}

bool UserCmdSampleReader::ReadCommand(const Message* command, BotReplayUserCmd& out,
                                      std::string& error) noexcept {
    out.upMove = 0.0f;
    out.impulse = out.randomSeed = out.mouseDx = out.mouseDy = 0;
    out.consumedServerAngleChanges = 0;
    out.commandFlags = 0;
    out.attack1StartHistoryIndex = out.attack2StartHistoryIndex = -1;
    out.inputHistory.clear();
    if (!Read(command, out, error)) {
        return false;
    }
    const MessageParts top = PartsOf(*command);
    MessageParts base;
    return Nested(base_, top, "base", base, error) &&
           Get(rest_[0], base, "upmove", detail::kFloatField, &Reflection::GetFloat, out.upMove,
               error) &&
           Get(rest_[1], base, "impulse", detail::kInt32Field, &Reflection::GetInt32, out.impulse,
               error) &&
           Get(rest_[2], base, "random_seed", detail::kInt32Field, &Reflection::GetInt32,
               out.randomSeed, error) &&
           Get(rest_[3], base, "mousedx", detail::kInt32Field, &Reflection::GetInt32, out.mouseDx,
               error) &&
           Get(rest_[4], base, "mousedy", detail::kInt32Field, &Reflection::GetInt32, out.mouseDy,
               error) &&
           Get(rest_[5], base, "consumed_server_angle_changes", detail::kUInt32Field,
               &Reflection::GetUInt32, out.consumedServerAngleChanges, error) &&
           Get(rest_[6], base, "cmd_flags", detail::kInt32Field, &Reflection::GetInt32,
               out.commandFlags, error) &&
           Get(attackIndices_[0], top, kSampleAttackIndexNames[0], detail::kInt32Field,
               &Reflection::GetInt32, out.attack1StartHistoryIndex, error) &&
           Get(attackIndices_[1], top, kSampleAttackIndexNames[1], detail::kInt32Field,
               &Reflection::GetInt32, out.attack2StartHistoryIndex, error) &&
           ReadInputHistory(top, out.inputHistory, error);
}

}  // namespace vorelix::movement
