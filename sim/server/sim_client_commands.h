#pragma once
// SimClientCommands: what the game does with a line the engine runs as a client's own command
// (IVEngineServer2 ClientCommand, after the console has recorded it).
//
// Every line is announced as "[sim] client command slot=N: TEXT" (TEXT as sent, raw: whoever
// prints it makes it console-safe). The game's console then splits it into commands at each ';'
// outside double quotes and tokenises each (blanks separate arguments, a quoted argument loses
// its quotes). Of those it runs its own cheat commands, their names in any letter case:
// - "setpos X Y Z" moves the pawn the client controls now to (X, Y, Z) as vorelix_sim's setpos
//   does (SimServer::SetPosition: its velocity kept, standing on the floor there);
// - "setang P Y R" turns it to (P, Y, R) (SimServer::SetViewAngles: its view angles, and a
//   player pawn's eye angles), leaving it where it is.
// Either runs only while the game's variable "sv_cheats" is on and with exactly three finite
// numbers; otherwise, or when the server refuses, the game ignores it and says why in one more
// line, "[sim] client command slot=N ignored: REASON". Other commands are the client's own:
// the game leaves them alone. Game thread only.

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "sim/server/sim_command_buffer.h"
#include "sim/server/sim_server.h"

namespace vorelix::sim::server {

class SimClientCommands {
  public:
    // `server` moves and turns the pawns, `buffer` holds the game's variables; both must
    // outlive this.
    SimClientCommands(SimServer& server, const SimCommandBuffer& buffer)
        : server_(server), buffer_(buffer) {}
    SimClientCommands(const SimClientCommands&) = delete;
    SimClientCommands& operator=(const SimClientCommands&) = delete;

    // Prints each announcement (a whole line with its line feed); empty: nothing.
    void SetObserver(std::function<void(std::string_view text)> observer) {
        observer_ = std::move(observer);
    }
    // Runs `line` as the client in `slot` sent it.
    void Run(std::int32_t slot, std::string_view line);

  private:
    void Announce(std::int32_t slot, std::string_view what, std::string_view text) const;
    // One command of the line.
    void RunOne(std::int32_t slot, std::string_view command);

    SimServer& server_;
    const SimCommandBuffer& buffer_;
    std::function<void(std::string_view text)> observer_;
};

}  // namespace vorelix::sim::server
