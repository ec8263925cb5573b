// Applying a recorded command to a live bot command, with the fields resolved once per message
// type (user_cmd_replay_writer.h).
#include "engine/usercmd/user_cmd_replay_writer.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <vector>

#include "engine/usercmd/user_cmd_detail.h"
#include "runtime/assign_error.h"

namespace vorelix::movement {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using runtime::AssignErrorView;

constexpr std::uint64_t kAttack = UserCmd::kAttackButtons;
constexpr std::size_t kMax = UserCmd::kMaxListEntries;
constexpr std::string_view kFilterAllocation =
    "UserCmd replay subtick filtering allocation failed.";

// The subtick list to write, at most kMaxListEntries entries: the live attack entries (reduced
// to their attack bits) unless the recording's attacks replace them, then the recorded entries
// without their attack bits unless replayed (an entry left without a button is dropped), their
// view deltas zeroed unless the view is applied. Throws only on allocation.
void FilterSubtickMoves(const std::vector<UserCmdSubtickMove>& live,
                        const std::vector<UserCmdSubtickMove>& recorded,
                        const ReplayApplyOptions& options, std::vector<UserCmdSubtickMove>& moves) {
    const std::size_t limit = std::min(live.size() + recorded.size(), kMax);
    moves.reserve(limit);
    if (options.replayAttacks && options.applyView) {
        moves.assign(recorded.begin(), recorded.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min(recorded.size(), kMax)));
        return;
    }
    if (!options.replayAttacks) {
        for (UserCmdSubtickMove entry : live) {
            if ((entry.button & kAttack) != 0 && moves.size() < limit) {
                entry.button &= kAttack;
                moves.push_back(entry);
            }
        }
    }
    for (UserCmdSubtickMove entry : recorded) {
        if (moves.size() == limit) {
            break;
        }
        if (!options.replayAttacks && (entry.button & kAttack) != 0) {
            entry.button &= ~kAttack;
            if (entry.button == 0) {
                continue;
            }
        }
        if (!options.applyView) {
            entry.pitchDelta = 0.0f;
            entry.yawDelta = 0.0f;
        }
        moves.push_back(entry);
    }
}

// On the first frame of a playback, an attack held in the recording without a press in word 1
// or an entry in the list gets one: pressed in word 1, not released in word 2, and a pressed
// entry at the front of the list (0x800 ends up before 0x1). Throws only on allocation.
void AddFirstFramePresses(UserCmd::ButtonWords& buttons, std::vector<UserCmdSubtickMove>& moves) {
    std::uint64_t edges = buttons[0] & kAttack & ~buttons[1];
    for (const UserCmdSubtickMove& entry : moves) {
        edges &= ~entry.button;
    }
    if (edges == 0) {
        return;
    }
    buttons[1] |= edges;
    buttons[2] &= ~edges;
    for (const std::uint64_t bit : {std::uint64_t{0x1}, std::uint64_t{0x800}}) {
        if ((edges & bit) != 0) {
            moves.insert(moves.begin(),
                         UserCmdSubtickMove{bit, true, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
        }
    }
}

constexpr std::string_view kReplayMoveNames[7] = {
    "button",      "pressed",  "when", "analog_forward_delta", "analog_left_delta",
    "pitch_delta", "yaw_delta"};

}  // namespace

bool UserCmdReplayWriter::WriteVector(std::array<UserCmdFieldSlot, 3>& axes, const Target& target,
                                      const std::array<float, 3>& value,
                                      std::string& error) noexcept {
    for (std::size_t i = 0; i < axes.size(); ++i) {
        if (!detail::SetTargetField<float>(axes[i], target, detail::kVectorAxisFields[i],
                                           detail::kFloatField, &Reflection::SetFloat, value[i],
                                           error)) {
            return false;
        }
    }
    return true;
}

bool UserCmdReplayWriter::WriteButtonWords(const Target& state, const UserCmd::ButtonWords& words,
                                           std::string& error) noexcept {
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!detail::SetTargetField<std::uint64_t>(words_[i], state, detail::kButtonWordFields[i],
                                                   detail::kUInt64Field, &Reflection::SetUInt64,
                                                   words[i], error)) {
            return false;
        }
    }
    return true;
}

// Replaces the command's subtick moves with the first 128 of the filtered moves.
bool UserCmdReplayWriter::WriteSubtickMoves(const Target& base, std::string& error) noexcept {
    const FieldDescriptor* list =
        detail::TargetField(subtickMoves_, base, "subtick_moves", detail::kSubtickMovesList, error);
    if (list == nullptr) {
        return false;
    }
    base.reflection->ClearField(base.message, list);
    const std::size_t count = std::min(moves_.size(), kMax);
    for (std::size_t index = 0; index < count; ++index) {
        const UserCmdSubtickMove& move = moves_[index];
        Message* added = base.reflection->AddMessage(base.message, list);
        if (added == nullptr) {
            AssignErrorView(error, "UserCmd subtick_moves AddMessage failed.");
            return false;
        }
        const Target entry{added, list->message_type(), added->GetReflection()};
        const std::array<float, 5> floats = {move.when, move.forwardDelta, move.leftDelta,
                                             move.pitchDelta, move.yawDelta};
        if (!detail::SetTargetField<std::uint64_t>(move_[0], entry, kReplayMoveNames[0],
                                                   detail::kUInt64Field, &Reflection::SetUInt64,
                                                   move.button, error) ||
            !detail::SetTargetField<bool>(move_[1], entry, kReplayMoveNames[1], detail::kBoolField,
                                          &Reflection::SetBool, move.pressed, error)) {
            return false;
        }
        for (std::size_t i = 0; i < floats.size(); ++i) {
            if (!detail::SetTargetField<float>(move_[i + 2], entry, kReplayMoveNames[i + 2],
                                               detail::kFloatField, &Reflection::SetFloat,
                                               floats[i], error)) {
                return false;
            }
        }
    }
    return true;
}

// Fills the command's input history from the recording: at least min(recorded, 128) entries,
// each of the first 128 it holds written from the recorded entry of its index, or from the
// last recorded entry beyond the recording.
bool UserCmdReplayWriter::WriteInputHistory(const Target& command,
                                            const std::vector<UserCmdInputHistoryEntry>& recorded,
                                            std::string& error) noexcept {
    const FieldDescriptor* list = detail::TargetField(inputHistory_, command, "input_history",
                                                      detail::kInputHistoryList, error);
    if (list == nullptr) {
        return false;
    }
    const Reflection& reflection = *command.reflection;
    const int wanted = static_cast<int>(std::min(recorded.size(), kMax));
    while (reflection.FieldSize(*command.message, list) < wanted) {
        if (reflection.AddMessage(command.message, list) == nullptr) {
            AssignErrorView(error, "UserCmd input_history AddMessage failed.");
            return false;
        }
    }
    const int count =
        std::min(reflection.FieldSize(*command.message, list), static_cast<int>(kMax));
    for (int index = 0; index < count; ++index) {
        const UserCmdInputHistoryEntry& source =
            recorded[std::min(static_cast<std::size_t>(index), recorded.size() - 1)];
        Message* message = reflection.MutableRepeatedMessage(command.message, list, index);
        const Target entry{message, list->message_type(), message->GetReflection()};
        Target view;
        Target shoot;
        if (!detail::MutableTargetNested(historyVectors_[0], entry, "view_angles", view, error) ||
            !WriteVector(historyAxes_[0], view, source.viewAngles, error) ||
            !detail::MutableTargetNested(historyVectors_[1], entry, "shoot_position", shoot,
                                         error) ||
            !WriteVector(historyAxes_[1], shoot, source.shootPosition, error) ||
            !detail::SetTargetField<float>(historyFractions_[0], entry, "render_tick_fraction",
                                           detail::kFloatField, &Reflection::SetFloat,
                                           source.renderTickFraction, error) ||
            !detail::SetTargetField<float>(historyFractions_[1], entry, "player_tick_fraction",
                                           detail::kFloatField, &Reflection::SetFloat,
                                           source.playerTickFraction, error)) {
            return false;
        }
    }
    return true;
}

bool UserCmdReplayWriter::Apply(Message* command, const BotReplayUserCmd& recorded,
                                const ReplayApplyOptions& options, UserCmd::ButtonWords& buttons,
                                std::string& error) noexcept {
    error.clear();
    buttons = recorded.buttons;
    if (command == nullptr) {
        AssignErrorView(error, detail::kInvalidMessage);
        return false;
    }
    try {
        const Target top = detail::TargetOf(*command);
        Target base;
        Target state;
        Target view;
        if (!detail::MutableTargetNested(base_, top, "base", base, error) ||
            !detail::MutableTargetNested(buttons_, base, "buttons_pb", state, error) ||
            !detail::MutableTargetNested(view_, base, "viewangles", view, error)) {
            return false;
        }

        live_.subtickMoves.clear();
        if (!options.replayAttacks) {
            if (!liveReader_.Read(command, live_, error)) {
                return false;
            }
            UserCmd::ButtonWords words = live_.buttons;
            if (options.mergeLiveButtons) {
                for (std::size_t word = 0; word < words.size(); ++word) {
                    words[word] |= options.liveButtons[word];
                }
            }
            for (std::size_t word = 0; word < words.size(); ++word) {
                buttons[word] = (words[word] & kAttack) | (recorded.buttons[word] & ~kAttack);
            }
        }

        moves_.clear();
        try {
            FilterSubtickMoves(live_.subtickMoves, recorded.subtickMoves, options, moves_);
            if (options.firstFrame && options.replayAttacks) {
                AddFirstFramePresses(buttons, moves_);
            }
        } catch (...) {
            AssignErrorView(error, kFilterAllocation);
            return false;
        }

        if (!WriteButtonWords(state, buttons, error)) {
            return false;
        }
        if (options.applyView &&
            (!WriteVector(angles_, view, recorded.viewAngles, error) ||
             !detail::SetTargetField<std::int32_t>(viewDeltas_[0], base, "mousedx",
                                                   detail::kInt32Field, &Reflection::SetInt32,
                                                   recorded.mouseDx, error) ||
             !detail::SetTargetField<std::int32_t>(viewDeltas_[1], base, "mousedy",
                                                   detail::kInt32Field, &Reflection::SetInt32,
                                                   recorded.mouseDy, error) ||
             !detail::SetTargetField<std::uint32_t>(
                 viewDeltas_[2], base, "consumed_server_angle_changes", detail::kUInt32Field,
                 &Reflection::SetUInt32, recorded.consumedServerAngleChanges, error))) {
            return false;
        }
        if (!detail::SetTargetField<float>(moveFields_[0], base, "forwardmove", detail::kFloatField,
                                           &Reflection::SetFloat, recorded.forwardMove, error) ||
            !detail::SetTargetField<float>(moveFields_[1], base, "leftmove", detail::kFloatField,
                                           &Reflection::SetFloat, recorded.leftMove, error) ||
            !detail::SetTargetField<float>(moveFields_[2], base, "upmove", detail::kFloatField,
                                           &Reflection::SetFloat, recorded.upMove, error) ||
            !detail::SetTargetField<std::int32_t>(moveFields_[3], base, "impulse",
                                                  detail::kInt32Field, &Reflection::SetInt32,
                                                  recorded.impulse, error) ||
            !detail::SetTargetField<std::int32_t>(moveFields_[4], base, "weaponselect",
                                                  detail::kInt32Field, &Reflection::SetInt32, 0,
                                                  error) ||
            !detail::SetTargetField<std::int32_t>(moveFields_[5], base, "random_seed",
                                                  detail::kInt32Field, &Reflection::SetInt32,
                                                  recorded.randomSeed, error) ||
            !detail::SetTargetField<std::int32_t>(moveFields_[6], base, "cmd_flags",
                                                  detail::kInt32Field, &Reflection::SetInt32,
                                                  recorded.commandFlags, error)) {
            return false;
        }
        if (options.replayAttacks &&
            (!detail::SetTargetField<std::int32_t>(
                 attackIndices_[0], top, "attack1_start_history_index", detail::kInt32Field,
                 &Reflection::SetInt32, recorded.attack1StartHistoryIndex, error) ||
             !detail::SetTargetField<std::int32_t>(
                 attackIndices_[1], top, "attack2_start_history_index", detail::kInt32Field,
                 &Reflection::SetInt32, recorded.attack2StartHistoryIndex, error))) {
            return false;
        }
        if (options.applyView && !recorded.inputHistory.empty() &&
            !WriteInputHistory(top, recorded.inputHistory, error)) {
            return false;
        }
        return WriteSubtickMoves(base, error);
    } catch (...) {
        AssignErrorView(error, "UserCmd replay apply threw an exception.");
        return false;
    }
}

bool UserCmd::ApplyReplayCommand(Message* command, const BotReplayUserCmd& recorded,
                                 const ReplayApplyOptions& options, ButtonWords& buttons,
                                 std::string& error) noexcept {
    try {
        UserCmdReplayWriter writer;
        return writer.Apply(command, recorded, options, buttons, error);
    } catch (...) {
        buttons = recorded.buttons;
        AssignErrorView(error, "UserCmd replay apply threw an exception.");
        return false;
    }
}

}  // namespace vorelix::movement
