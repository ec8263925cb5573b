#pragma once
// The game's entity outputs (map I/O) as the system reads them and the simulated server lays
// them out: an output object points at its description, whose first field is the output's
// name; FireOutputInternal fires one output.

#include <cstddef>
#include <cstdint>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

struct EntityOutputDescription {
    const char* name = nullptr;  // NUL-terminated, or null
    std::uint32_t flags = 0;
};
static_assert(offsetof(EntityOutputDescription, name) == 0x00);

// One output of an entity: its connections stay the game's; only the description is read.
struct EntityIOOutput {
    void* connections = nullptr;
    const EntityOutputDescription* description = nullptr;
};
static_assert(offsetof(EntityIOOutput, description) == 0x08);

// (output, activator, caller, value, delay, extra): the value is the game's variant (may be
// null), the delay the seconds before the connections act, `extra` passed on as it came.
using FireOutputInternalFn = void(VORELIX_GAME_CALL*)(void* output, void* activator, void* caller,
                                                      const void* value, float delay, void* extra);

}  // namespace vorelix::sdk
