#pragma once
// engine2.dll's server-side clients as the simulated game lays them out: the network game
// server (what INetworkServerService slot 23 answers) with its client list, a 32-bit count and
// an array of client pointers indexed by player slot, and each client object (its own virtual
// table of the CServerSideClientBase family, its player slot and its name pointer). The build
// derives the positions the plug-in reads into the audit header from these records
// (write_game_audit_main.cpp), so the plug-in's audited layout and the simulator's cannot part.

#include <cstddef>
#include <cstdint>

namespace vorelix::sim::game {

struct Engine2ServerSideClient {
    const void* const* vtable = nullptr;
    std::uint8_t reserved0[0x38] = {};
    const char* name = nullptr;  // NUL-terminated; null while the engine holds none
    std::uint8_t reserved1[0x10] = {};
    std::int32_t playerSlot = -1;
    std::uint32_t reserved2 = 0;
};

struct Engine2NetworkGameServer {
    const void* const* vtable = nullptr;
    std::uint8_t reserved0[0x48] = {};
    std::int32_t clientCount = 0;
    std::uint32_t reserved1 = 0;
    Engine2ServerSideClient* const* clients = nullptr;
};

static_assert(offsetof(Engine2ServerSideClient, name) == 0x40);
static_assert(offsetof(Engine2ServerSideClient, playerSlot) == 0x58);
static_assert(offsetof(Engine2NetworkGameServer, clientCount) == 0x50);
static_assert(offsetof(Engine2NetworkGameServer, clients) == 0x58);

}  // namespace vorelix::sim::game
