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

// Inline: the check on the live type is the cost of every read.
inline const FieldDescriptor* UserCmdSampleReader::Field(FieldSlot& slot, const MessageParts& parts,
                                                         std::string_view name,
                                                         const detail::FieldKind& kind,
                                                         std::string& error) noexcept {
    return detail::FieldOfSlot(slot, *parts.message, parts.type, parts.reflection, name, kind,
                               error);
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
    const FieldDescriptor* list =
        Field(subtickMoves_, base, "subtick_moves", detail::kSubtickMovesList, error);
    if (list == nullptr) {
        return false;
    }
    const int count = std::min(base.reflection->FieldSize(*base.message, list),
                               static_cast<int>(UserCmd::kMaxListEntries));
    if (count == 0) {
        return true;
    }
    try {
        moves.reserve(static_cast<std::size_t>(count));
    } catch (...) {
        runtime::AssignErrorView(error, "UserCmd subtick_moves allocation failed.");
        return false;
    }
    // The entries of one list share their type: its fields are checked on the first entry and
    // serve the others.
    const MessageParts first =
        PartsOf(base.reflection->GetRepeatedMessage(*base.message, list, 0), *list);
    std::array<const FieldDescriptor*, 7> fields{};
    constexpr std::string_view kNames[7] = {
        "button",      "pressed",  "when", "analog_forward_delta", "analog_left_delta",
        "pitch_delta", "yaw_delta"};
    const detail::FieldKind* const kinds[7] = {
        &detail::kUInt64Field, &detail::kBoolField,  &detail::kFloatField, &detail::kFloatField,
        &detail::kFloatField,  &detail::kFloatField, &detail::kFloatField};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i] = Field(move_[i], first, kNames[i], *kinds[i], error);
        if (fields[i] == nullptr) {
            return false;
        }
    }
    const Reflection& reflection = *first.reflection;
    for (int index = 0; index < count; ++index) {
        const Message& entry =
            index == 0 ? *first.message
                       : base.reflection->GetRepeatedMessage(*base.message, list, index);
        UserCmdSubtickMove move;
        move.button = reflection.GetUInt64(entry, fields[0]);
        move.pressed = reflection.GetBool(entry, fields[1]);
        move.when = reflection.GetFloat(entry, fields[2]);
        move.forwardDelta = reflection.GetFloat(entry, fields[3]);
        move.leftDelta = reflection.GetFloat(entry, fields[4]);
        move.pitchDelta = reflection.GetFloat(entry, fields[5]);
        move.yawDelta = reflection.GetFloat(entry, fields[6]);
        moves.push_back(move);  // within the reserved storage: never throws
    }
    return true;
}

bool UserCmdSampleReader::Read(const Message* command, BotReplayUserCmd& out,
                               std::string& error) noexcept {
    MessageParts top;
    MessageParts base;
    return ReadSampled(command, top, base, out, error);
}

bool UserCmdSampleReader::ReadSampled(const Message* command, MessageParts& top, MessageParts& base,
                                      BotReplayUserCmd& out, std::string& error) noexcept {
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
    MessageParts words;
    MessageParts view;
    top = PartsOf(*command);
    if (!Nested(base_, top, "base", base, error) ||
        !Nested(buttons_, base, "buttons_pb", words, error) ||
        !Nested(view_, base, "viewangles", view, error)) {
        return false;
    }
    for (std::size_t i = 0; i < out.buttons.size(); ++i) {
        if (!Get(words_[i], words, detail::kButtonWordFields[i], detail::kUInt64Field,
                 &Reflection::GetUInt64, out.buttons[i], error)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < out.viewAngles.size(); ++i) {
        if (!Get(angles_[i], view, detail::kVectorAxisFields[i], detail::kFloatField,
                 &Reflection::GetFloat, out.viewAngles[i], error)) {
            return false;
        }
    }
    return Get(forwardMove_, base, "forwardmove", detail::kFloatField, &Reflection::GetFloat,
               out.forwardMove, error) &&
           Get(leftMove_, base, "leftmove", detail::kFloatField, &Reflection::GetFloat,
               out.leftMove, error) &&
           ReadSubtickMoves(base, out.subtickMoves, error);
}

bool UserCmdSampleReader::ReadMove(const Message* command, UserCmdMove& move,
                                   std::string& error) noexcept {
    error.clear();
    move = UserCmdMove{};
    if (command == nullptr) {
        runtime::AssignErrorView(error, detail::kInvalidMessage);
        return false;
    }
    MessageParts base;
    MessageParts view;
    const MessageParts top = PartsOf(*command);
    if (!Nested(base_, top, "base", base, error) ||
        !Nested(view_, base, "viewangles", view, error)) {
        return false;
    }
    for (std::size_t i = 0; i < move.viewAngles.size(); ++i) {
        if (!Get(angles_[i], view, detail::kVectorAxisFields[i], detail::kFloatField,
                 &Reflection::GetFloat, move.viewAngles[i], error)) {
            return false;
        }
    }
    return Get(forwardMove_, base, "forwardmove", detail::kFloatField, &Reflection::GetFloat,
               move.forwardMove, error) &&
           Get(leftMove_, base, "leftmove", detail::kFloatField, &Reflection::GetFloat,
               move.leftMove, error);
}

bool UserCmdSampleReader::ResolveVector(FieldSlot& slot, const MessageParts& parts,
                                        std::string_view name, ResolvedVector& vector,
                                        std::string& error) noexcept {
    vector.field = Field(slot, parts, name, detail::kNestedField, error);
    if (vector.field == nullptr) {
        return false;
    }
    const MessageParts value =
        PartsOf(parts.reflection->GetMessage(*parts.message, vector.field), *vector.field);
    vector.reflection = value.reflection;
    for (std::size_t i = 0; i < vector.axes.size(); ++i) {
        vector.axes[i] =
            Field(historyAxes_[i], value, detail::kVectorAxisFields[i], detail::kFloatField, error);
        if (vector.axes[i] == nullptr) {
            return false;
        }
    }
    return true;
}

void UserCmdSampleReader::ReadVector(const Reflection& reflection, const Message& message,
                                     const ResolvedVector& vector,
                                     std::array<float, 3>& value) noexcept {
    const Message& nested = reflection.GetMessage(message, vector.field);
    for (std::size_t i = 0; i < value.size(); ++i) {
        value[i] = vector.reflection->GetFloat(nested, vector.axes[i]);
    }
}

bool UserCmdSampleReader::ReadInputHistory(const MessageParts& command,
                                           std::vector<UserCmdInputHistoryEntry>& entries,
                                           std::string& error) noexcept {
    const FieldDescriptor* list =
        Field(inputHistory_, command, "input_history", detail::kInputHistoryList, error);
    if (list == nullptr) {
        return false;
    }
    const int count = std::min(command.reflection->FieldSize(*command.message, list),
                               static_cast<int>(UserCmd::kMaxListEntries));
    if (count == 0) {
        return true;
    }
    try {
        entries.reserve(static_cast<std::size_t>(count));
    } catch (...) {
        runtime::AssignErrorView(error, "UserCmd input_history allocation failed.");
        return false;
    }
    // As for the sub-tick moves: the first entry's fields serve every entry.
    const MessageParts first =
        PartsOf(command.reflection->GetRepeatedMessage(*command.message, list, 0), *list);
    ResolvedVector view;
    ResolvedVector shoot;
    const FieldDescriptor* render = nullptr;
    const FieldDescriptor* player = nullptr;
    if (!ResolveVector(historyVectors_[0], first, "view_angles", view, error) ||
        !ResolveVector(historyVectors_[1], first, "shoot_position", shoot, error) ||
        (render = Field(historyFractions_[0], first, "render_tick_fraction", detail::kFloatField,
                        error)) == nullptr ||
        (player = Field(historyFractions_[1], first, "player_tick_fraction", detail::kFloatField,
                        error)) == nullptr) {
        return false;
    }
    const Reflection& reflection = *first.reflection;
    for (int index = 0; index < count; ++index) {
        const Message& entry =
            index == 0 ? *first.message
                       : command.reflection->GetRepeatedMessage(*command.message, list, index);
        UserCmdInputHistoryEntry read;
        ReadVector(reflection, entry, view, read.viewAngles);
        ReadVector(reflection, entry, shoot, read.shootPosition);
        read.renderTickFraction = reflection.GetFloat(entry, render);
        read.playerTickFraction = reflection.GetFloat(entry, player);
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
    // The sampled parts leave the base message resolved for the rest of it.
    MessageParts top;
    MessageParts base;
    if (!ReadSampled(command, top, base, out, error)) {
        return false;
    }
    return Get(rest_[0], base, "upmove", detail::kFloatField, &Reflection::GetFloat, out.upMove,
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
