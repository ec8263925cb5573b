// Steam user data: the updates the plug-in sent to Steam's game-server interface.
#include "sim/program/script_command.h"

#include <array>
#include <string>
#include <vector>

#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {
namespace {

// Every update recorded since the last `steam`, in order; each is printed once.
bool Steam(ScriptSession& session, const ScriptArguments&, std::string&) {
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
                      "game-server interface received since the last steam, with its answer.",
                      0, 0, &Steam},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
