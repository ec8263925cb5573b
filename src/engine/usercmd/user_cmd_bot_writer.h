#pragma once
// UserCmdBotWriter: what a training module writes into its bot's commands every tick (the
// steering's move and the forced crouch), with each field looked up once per message type (a
// field slot each, user_cmd_field_slot.h) rather than by name on every write.
//
// Same outcome, sentences and partial writes as UserCmd::WriteMove and UserCmd::OverrideButtons
// (user_cmd.h), which are a writer used once. One object per consumer of a bot's commands; game
// thread only (like UserCmd); never throws.

#include <array>
#include <cstdint>
#include <string>

#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_field_slot.h"

namespace vorelix::movement {

class UserCmdBotWriter {
  public:
    // UserCmd::WriteMove.
    bool WriteMove(UserCmd::Message* command, const UserCmdMove& move, std::string& error) noexcept;
    // A path's steering: the forward and left move alone, the view angles left as they are
    // (WriteMove without them).
    bool WriteSteering(UserCmd::Message* command, float forwardMove, float leftMove,
                       std::string& error) noexcept;
    // UserCmd::OverrideButtons: everything is read and checked before the first write, so a
    // refused command is left as it was.
    bool OverrideButtons(UserCmdSnapshot& snapshot, std::uint64_t previousCrouchMask,
                         std::string& error) noexcept;

  private:
    using Target = detail::WriteTarget;

    // The command's base message made writable; false on a null command or a base that is not
    // one.
    bool MutableBase(google::protobuf::Message* command, Target& base, std::string& error) noexcept;
    // The forward and left move of `base`, the command's base message.
    bool WriteForwardLeft(const Target& base, float forwardMove, float leftMove,
                          std::string& error) noexcept;

    UserCmdFieldSlot base_;
    UserCmdFieldSlot buttons_;
    UserCmdFieldSlot view_;
    std::array<UserCmdFieldSlot, 3> words_;
    std::array<UserCmdFieldSlot, 3> angles_;
    UserCmdFieldSlot forwardMove_;
    UserCmdFieldSlot leftMove_;
    UserCmdFieldSlot subtickMoves_;
    UserCmdFieldSlot moveButton_;
};

}  // namespace vorelix::movement
