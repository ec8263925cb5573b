#pragma once
// SimGameServer: what the game server object answers (INetworkServerService slot 23, read
// through the engine's interfaces). The game side moves it: GameFrame advances its tick and
// sets its time to tick × secondsPerTick, StartupServer makes its map the current one. The time
// per tick is what the engine globals report as the tick interval and how far the game moves a
// pawn in one command; tests may set it. Game thread only.

#include <cstdint>
#include <string>

namespace vorelix::sim::server {

struct SimGameServer {
    bool running = true;  // false: slot 23 answers null
    std::string mapName = "de_dust2";
    bool mapActive = true;  // false: no globals and no map name
    std::int32_t tick = 0;
    float time = 0.0F;
    float secondsPerTick = 1.0F / 64.0F;
};

}  // namespace vorelix::sim::server
