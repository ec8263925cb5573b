#pragma once
// What a console command's handler is given when the engine runs the command.

#include <cstdint>

#include "sdk/command.h"

namespace vorelix::commands {

struct CommandInvocation {
    // The engine's command context: the caller's player slot, sdk::kConsoleCommandSlot (-1) for
    // the server console. It never comes from the command's text, so a handler may trust it as
    // the caller.
    std::int32_t playerSlot = sdk::kConsoleCommandSlot;
    // The engine's tokenised command; valid only during the handler call.
    const sdk::CCommand* command = nullptr;
};

}  // namespace vorelix::commands
