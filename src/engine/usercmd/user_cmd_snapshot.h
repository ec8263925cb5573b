#pragma once
// UserCmdSnapshot: one user command as the movement hook hands it to its consumers. The hook
// fills the fields only when the command passes its basic checks; otherwise it stays all zero.
// Consumers receive it by reference for the length of one call and never keep it.

#include <array>
#include <cstdint>

namespace google::protobuf {
class Message;
}

namespace vorelix::movement {

struct UserCmdSnapshot {
    // The game's command object given to RunCommand.
    void* command = nullptr;
    // The command's protobuf message, 16 bytes into the command object; read and written
    // through UserCmd (user_cmd.h).
    google::protobuf::Message* message = nullptr;
    // The 32-bit word at byte 8 of the command object.
    std::int32_t commandNumber = 0;
    // The first word of the button-state block at byte 88: a virtual-table address inside
    // server.dll when the layout is the audited one.
    std::uint64_t buttonStateHeader = 0;
    // The block's three button words (bytes 96, 104, 112), in the game's numbering: word 0
    // holds the buttons held, word 1 marks a newly pressed button, word 2 a released one.
    std::array<std::uint64_t, 3> buttons{};
};

}  // namespace vorelix::movement
