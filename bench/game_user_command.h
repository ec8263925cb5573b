#pragma once
// GameUserCommand: a user command object as the game lays it out, for benchmarks that run a
// client's command through a movement services' RunCommand: its number at byte 8, its protobuf
// message at byte 16 and the button-state block at byte 88 (the header, then the held, pressed
// and released words). Each Next() is the next command a client sends: a new number.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "user_command.pb.h"

namespace vorelix::bench {

class GameUserCommand {
  public:
    // `header` is the button-state block's header; `held` its first word. The message is empty
    // until the caller fills it (Message()).
    explicit GameUserCommand(std::uint64_t header, std::uint64_t held = 0) {
        message_ = new (bytes_ + 16) CUserCmdMessage();
        std::memcpy(bytes_ + 88, &header, sizeof(header));
        std::memcpy(bytes_ + 96, &held, sizeof(held));
    }
    ~GameUserCommand() { message_->~CUserCmdMessage(); }
    GameUserCommand(const GameUserCommand&) = delete;
    GameUserCommand& operator=(const GameUserCommand&) = delete;

    CUserCmdMessage& Message() noexcept { return *message_; }

    // The next command: a new number, as a client sends them.
    void* Next() noexcept {
        ++number_;
        std::memcpy(bytes_ + 8, &number_, sizeof(number_));
        return bytes_;
    }

  private:
    alignas(16) std::byte bytes_[128] = {};
    CUserCmdMessage* message_ = nullptr;
    std::int32_t number_ = 0;
};

}  // namespace vorelix::bench
