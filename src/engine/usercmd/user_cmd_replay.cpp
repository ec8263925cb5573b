// Applying a recorded command to a live bot command (user_cmd.h).
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <vector>

#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_detail.h"
#include "runtime/assign_error.h"

namespace vorelix::movement {

namespace {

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

// Fills the command's input history from the recording: at least min(recorded, 128) entries,
// each of the first 128 it holds written from the recorded entry of its index, or from the
// last recorded entry beyond the recording.
bool WriteInputHistory(Message& command, const std::vector<UserCmdInputHistoryEntry>& recorded,
                       std::string& error) {
    const Reflection* reflection = nullptr;
    const FieldDescriptor* field = detail::FindFieldOfKind(
        command, "input_history", detail::kInputHistoryList, reflection, error);
    if (field == nullptr) {
        return false;
    }
    const int wanted = static_cast<int>(std::min(recorded.size(), kMax));
    while (reflection->FieldSize(command, field) < wanted) {
        if (reflection->AddMessage(&command, field) == nullptr) {
            AssignErrorView(error, "UserCmd input_history AddMessage failed.");
            return false;
        }
    }
    const int count = std::min(reflection->FieldSize(command, field), static_cast<int>(kMax));
    for (int index = 0; index < count; ++index) {
        const UserCmdInputHistoryEntry& source =
            recorded[std::min(static_cast<std::size_t>(index), recorded.size() - 1)];
        Message* entry = reflection->MutableRepeatedMessage(&command, field, index);
        Message* view = UserCmd::MutableNested(*entry, "view_angles", error);
        if (view == nullptr || !UserCmd::WriteVector(*view, source.viewAngles, error)) {
            return false;
        }
        Message* shoot = UserCmd::MutableNested(*entry, "shoot_position", error);
        if (shoot == nullptr || !UserCmd::WriteVector(*shoot, source.shootPosition, error) ||
            !UserCmd::SetFloat(*entry, "render_tick_fraction", source.renderTickFraction, error) ||
            !UserCmd::SetFloat(*entry, "player_tick_fraction", source.playerTickFraction, error)) {
            return false;
        }
    }
    return true;
}

// Replaces the command's subtick moves with the first 128 of `moves`.
bool WriteSubtickMoves(Message& base, const std::vector<UserCmdSubtickMove>& moves,
                       std::string& error) {
    const Reflection* reflection = nullptr;
    const FieldDescriptor* field = detail::FindFieldOfKind(
        base, "subtick_moves", detail::kSubtickMovesList, reflection, error);
    if (field == nullptr) {
        return false;
    }
    reflection->ClearField(&base, field);
    const std::size_t count = std::min(moves.size(), kMax);
    for (std::size_t index = 0; index < count; ++index) {
        const UserCmdSubtickMove& move = moves[index];
        Message* entry = reflection->AddMessage(&base, field);
        if (entry == nullptr) {
            AssignErrorView(error, "UserCmd subtick_moves AddMessage failed.");
            return false;
        }
        if (!UserCmd::SetUInt64(*entry, "button", move.button, error) ||
            !UserCmd::SetBool(*entry, "pressed", move.pressed, error) ||
            !UserCmd::SetFloat(*entry, "when", move.when, error) ||
            !UserCmd::SetFloat(*entry, "analog_forward_delta", move.forwardDelta, error) ||
            !UserCmd::SetFloat(*entry, "analog_left_delta", move.leftDelta, error) ||
            !UserCmd::SetFloat(*entry, "pitch_delta", move.pitchDelta, error) ||
            !UserCmd::SetFloat(*entry, "yaw_delta", move.yawDelta, error)) {
            return false;
        }
    }
    return true;
}

bool WriteButtonWords(Message& state, const UserCmd::ButtonWords& words, std::string& error) {
    return UserCmd::SetUInt64(state, "buttonstate1", words[0], error) &&
           UserCmd::SetUInt64(state, "buttonstate2", words[1], error) &&
           UserCmd::SetUInt64(state, "buttonstate3", words[2], error);
}

}  // namespace

bool UserCmd::ApplyReplayCommand(Message* command, const BotReplayUserCmd& recorded,
                                 const ReplayApplyOptions& options, ButtonWords& buttons,
                                 std::string& error) noexcept {
    error.clear();
    buttons = recorded.buttons;
    if (command == nullptr) {
        AssignErrorView(error, detail::kInvalidMessage);
        return false;
    }
    try {
        Message* base = MutableNested(*command, "base", error);
        Message* state = base != nullptr ? MutableNested(*base, "buttons_pb", error) : nullptr;
        Message* view = state != nullptr ? MutableNested(*base, "viewangles", error) : nullptr;
        if (view == nullptr) {
            return false;
        }

        ButtonWords live{};
        std::vector<UserCmdSubtickMove> liveMoves;
        if (!options.replayAttacks) {
            if (!GetUInt64(*state, "buttonstate1", live[0], error) ||
                !GetUInt64(*state, "buttonstate2", live[1], error) ||
                !GetUInt64(*state, "buttonstate3", live[2], error)) {
                return false;
            }
            if (options.mergeLiveButtons) {
                for (std::size_t word = 0; word < live.size(); ++word) {
                    live[word] |= options.liveButtons[word];
                }
            }
            if (!ReadSubtickMoves(*base, liveMoves, error)) {
                return false;
            }
            for (std::size_t word = 0; word < live.size(); ++word) {
                buttons[word] = (live[word] & kAttack) | (recorded.buttons[word] & ~kAttack);
            }
        }

        std::vector<UserCmdSubtickMove> moves;
        try {
            FilterSubtickMoves(liveMoves, recorded.subtickMoves, options, moves);
            if (options.firstFrame && options.replayAttacks) {
                AddFirstFramePresses(buttons, moves);
            }
        } catch (...) {
            AssignErrorView(error, kFilterAllocation);
            return false;
        }

        if (!WriteButtonWords(*state, buttons, error)) {
            return false;
        }
        if (options.applyView && (!WriteVector(*view, recorded.viewAngles, error) ||
                                  !SetInt32(*base, "mousedx", recorded.mouseDx, error) ||
                                  !SetInt32(*base, "mousedy", recorded.mouseDy, error) ||
                                  !SetUInt32(*base, "consumed_server_angle_changes",
                                             recorded.consumedServerAngleChanges, error))) {
            return false;
        }
        if (!SetFloat(*base, "forwardmove", recorded.forwardMove, error) ||
            !SetFloat(*base, "leftmove", recorded.leftMove, error) ||
            !SetFloat(*base, "upmove", recorded.upMove, error) ||
            !SetInt32(*base, "impulse", recorded.impulse, error) ||
            !SetInt32(*base, "weaponselect", 0, error) ||
            !SetInt32(*base, "random_seed", recorded.randomSeed, error) ||
            !SetInt32(*base, "cmd_flags", recorded.commandFlags, error)) {
            return false;
        }
        if (options.replayAttacks && (!SetInt32(*command, "attack1_start_history_index",
                                                recorded.attack1StartHistoryIndex, error) ||
                                      !SetInt32(*command, "attack2_start_history_index",
                                                recorded.attack2StartHistoryIndex, error))) {
            return false;
        }
        if (options.applyView && !recorded.inputHistory.empty() &&
            !WriteInputHistory(*command, recorded.inputHistory, error)) {
            return false;
        }
        return WriteSubtickMoves(*base, moves, error);
    } catch (...) {
        AssignErrorView(error, "UserCmd replay apply threw an exception.");
        return false;
    }
}

}  // namespace vorelix::movement
