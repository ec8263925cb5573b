#pragma once
// UserCmdReplayWriter: UserCmd::ApplyReplayCommand with every field it reads and writes looked
// up once per message type (a field slot each, user_cmd_field_slot.h) rather than by name on
// every write: a replaying bot's command is written without a descriptor lookup once its first
// command was. The live parts it reads when the bot keeps its own attacks go through a
// UserCmdSampleReader, which resolves its fields the same way.
//
// Same outcome, sentences and partial writes as UserCmd::ApplyReplayCommand (user_cmd.h), which
// is a writer used once. The sub-tick lists it builds keep their storage from one command to
// the next. One object per playback; game thread only (like UserCmd); never throws.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_field_slot.h"
#include "engine/usercmd/user_cmd_sample_reader.h"

namespace vorelix::movement {

class UserCmdReplayWriter {
  public:
    bool Apply(UserCmd::Message* command, const BotReplayUserCmd& recorded,
               const ReplayApplyOptions& options, UserCmd::ButtonWords& buttons,
               std::string& error) noexcept;

  private:
    using Target = detail::WriteTarget;

    // "x", "y" and "z" of the vector message `target`.
    static bool WriteVector(std::array<UserCmdFieldSlot, 3>& axes, const Target& target,
                            const std::array<float, 3>& value, std::string& error) noexcept;
    bool WriteButtonWords(const Target& state, const UserCmd::ButtonWords& words,
                          std::string& error) noexcept;
    bool WriteSubtickMoves(const Target& base, std::string& error) noexcept;
    bool WriteInputHistory(const Target& command,
                           const std::vector<UserCmdInputHistoryEntry>& recorded,
                           std::string& error) noexcept;

    UserCmdSampleReader liveReader_;
    BotReplayUserCmd live_;
    std::vector<UserCmdSubtickMove> moves_;
    UserCmdFieldSlot base_;
    UserCmdFieldSlot buttons_;
    UserCmdFieldSlot view_;
    std::array<UserCmdFieldSlot, 3> words_;
    std::array<UserCmdFieldSlot, 3> angles_;
    // mousedx, mousedy, consumed_server_angle_changes.
    std::array<UserCmdFieldSlot, 3> viewDeltas_;
    // forwardmove, leftmove, upmove, impulse, weaponselect, random_seed, cmd_flags.
    std::array<UserCmdFieldSlot, 7> moveFields_;
    std::array<UserCmdFieldSlot, 2> attackIndices_;
    UserCmdFieldSlot subtickMoves_;
    // button, pressed, when, analog_forward_delta, analog_left_delta, pitch_delta, yaw_delta.
    std::array<UserCmdFieldSlot, 7> move_;
    UserCmdFieldSlot inputHistory_;
    // view_angles and shoot_position of an entry, their x, y and z, and the two fractions.
    std::array<UserCmdFieldSlot, 2> historyVectors_;
    std::array<std::array<UserCmdFieldSlot, 3>, 2> historyAxes_;
    std::array<UserCmdFieldSlot, 2> historyFractions_;
};

}  // namespace vorelix::movement
