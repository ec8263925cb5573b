// Clients: humans and bots that connect and leave.
#include "sim/program/script_command.h"

#include <array>
#include <cstdint>
#include <sstream>

#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {
namespace {

bool Connect(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    const bool bot = arguments.size() == 2;
    if (bot && arguments[1] != "bot") {
        error = "connect takes a name and nothing or \"bot\", not \"" + std::string(arguments[1]) +
                "\".";
        return false;
    }
    std::int32_t slot = -1;
    std::string connect_error;
    sim::server::SimServer& server = session.World().engine.Server();
    if (!server.Connect(arguments.front(), bot, &slot, connect_error)) {
        // Like a refused Load: the server's answer, not a fault in the script.
        session.Print("[sim] connect failed: " + EscapedText(connect_error) + "\n");
        return true;
    }
    const sim::server::SimClient& client = *server.Client(slot);
    std::ostringstream line;
    line << "[sim] " << (bot ? "bot " : "client ") << EscapedText(client.name)
         << " connected: slot=" << slot << " userid=" << client.userId
         << " steamid=" << client.steamId << '\n';
    session.Print(line.str());
    return true;
}

bool Disconnect(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    const std::string_view text = arguments.front();
    std::int32_t slot = -1;
    if (!ParseWholeNumber(text, &slot)) {
        error = "disconnect needs a slot number, not \"" + std::string(text) + "\".";
        return false;
    }
    sim::server::SimServer& server = session.World().engine.Server();
    const sim::server::SimClient* client = server.Client(slot);
    if (client == nullptr) {
        error = "no client is in slot " + std::to_string(slot) + ".";
        return false;
    }
    const std::string name = client->name;
    std::string ignored;  // the slot holds a client: Disconnect cannot fail
    server.Disconnect(slot, sim::server::SimServer::kDisconnectByUser, ignored);
    session.Print("[sim] " + EscapedText(name) + " disconnected: slot=" + std::to_string(slot) +
                  " reason=" + std::to_string(sim::server::SimServer::kDisconnectByUser) + "\n");
    return true;
}

}  // namespace

std::span<const ScriptCommand> ClientCommands() {
    static constexpr std::array kRows = {
        ScriptCommand{
            "connect", "NAME [bot]",
            "Connects a human client (or with \"bot\" a bot) named NAME into the lowest free "
            "slot.",
            1, 2, &Connect},
        ScriptCommand{"disconnect", "SLOT", "Disconnects the client in SLOT.", 1, 1, &Disconnect},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
