// Steam user data: the updates the plug-in sent to Steam's game-server interface.
#include "sim/program/script_command.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {
namespace {

// Every update recorded since the last `steam`, in order; each is printed once. A run that keeps
// its records bounded may have let the oldest go: their number comes first.
bool Steam(ScriptSession& session, const ScriptArguments&, std::string&) {
    const std::uint64_t dropped =
        session.World().engine.SteamGameServer().TakeDroppedUserDataCalls();
    if (dropped != 0) {
        session.Print("[sim] steam user data: " + std::to_string(dropped) +
                      " older updates were not kept\n");
    }
    const std::vector<engine::SimSteamGameServer::UserDataCall> calls =
        session.World().engine.SteamGameServer().TakeUserDataCalls();
    for (const auto& call : calls) {
        session.Print("[sim] steam user data steamId=" + std::to_string(call.steamId) +
                      " name=" + EscapedText(call.name) + " score=" + std::to_string(call.score) +
                      " result=" + (call.result ? "true" : "false") + "\n");
    }
    return true;
}

}  // namespace

std::span<const ScriptCommand> SteamCommands() {
    static constexpr std::array kRows = {
        ScriptCommand{"steam", "",
                      "Prints the user-data updates (Steam id, name, score) that Steam's "
                      "game-server interface received since the last steam, with its answer. "
                      "vorelix_sim keeps the newest 1024 of them: a line before them counts "
                      "those it let go.",
                      0, 0, &Steam},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
