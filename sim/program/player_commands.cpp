// Players: what the simulated players do (join a team, spawn, die), Steam's answer to a
// client's ticket, and the players as the plug-in knows them.
#include "sim/program/script_command.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {

using sim::server::SimServer;

bool ParseClientSlot(ScriptSession& session, std::string_view command, std::string_view text,
                     std::int32_t* slot, std::string& error) {
    if (!ParseWholeNumber(text, slot)) {
        error = std::string(command) + " needs a slot number, not \"" + std::string(text) + "\".";
        return false;
    }
    if (*slot < 0 || *slot >= SimServer::kMaxClients) {
        error = "slot " + std::to_string(*slot) + " is out of range (0 to " +
                std::to_string(SimServer::kMaxClients - 1) + ").";
        return false;
    }
    if (session.World().engine.Server().Client(*slot) == nullptr) {
        error = "no client is in slot " + std::to_string(*slot) + ".";
        return false;
    }
    return true;
}

namespace {

// The game's refusal (a spawn off T and CT, a kill of the dead) is an outcome to show, as a
// refused connection is, not a fault in the script.
void PrintOutcome(ScriptSession& session, std::string_view command, bool done, std::int32_t slot,
                  std::string_view detail, const std::string& refusal) {
    if (!done) {
        session.Print("[sim] " + std::string(command) + " failed: " + EscapedText(refusal) + "\n");
        return;
    }
    session.Print("[sim] " + std::string(command) + " slot=" + std::to_string(slot) +
                  std::string(detail) + "\n");
}

struct TeamWord {
    std::string_view word;
    std::int32_t team;
};
constexpr std::array kTeamWords = {
    TeamWord{"none", 0},
    TeamWord{"spec", 1},
    TeamWord{"t", 2},
    TeamWord{"ct", 3},
};

bool Team(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "team", arguments[0], &slot, error)) {
        return false;
    }
    const TeamWord* team = nullptr;
    for (const TeamWord& row : kTeamWords) {
        team = row.word == arguments[1] ? &row : team;
    }
    if (team == nullptr) {
        error = "team takes none, spec, t or ct, not \"" + std::string(arguments[1]) + "\".";
        return false;
    }
    std::string refusal;
    const bool done = session.World().engine.Server().SetTeam(slot, team->team, refusal);
    PrintOutcome(session, "team", done, slot, " team=" + std::string(team->word), refusal);
    return true;
}

bool Spawn(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "spawn", arguments.front(), &slot, error)) {
        return false;
    }
    std::string refusal;
    const bool done = session.World().engine.Server().Spawn(slot, refusal);
    PrintOutcome(session, "spawn", done, slot, "", refusal);
    return true;
}

bool Kill(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "kill", arguments.front(), &slot, error)) {
        return false;
    }
    std::string refusal;
    const bool done = session.World().engine.Server().Kill(slot, refusal);
    PrintOutcome(session, "kill", done, slot, "", refusal);
    return true;
}

bool Auth(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "auth", arguments[0], &slot, error)) {
        return false;
    }
    std::int32_t code = 0;
    if (!ParseWholeNumber(arguments[1], &code)) {
        error =
            "auth needs a whole-number response code, not \"" + std::string(arguments[1]) + "\".";
        return false;
    }
    const std::optional<std::size_t> reached =
        session.World().engine.DeliverAuthTicketResponse(slot, code);
    if (!reached.has_value()) {
        error = "the client in slot " + std::to_string(slot) +
                " has no Steam id (a bot or an HLTV client): Steam answers only humans.";
        return false;
    }
    session.Print("[sim] auth slot=" + std::to_string(slot) + " code=" + std::to_string(code) +
                  " callbacks=" + std::to_string(*reached) + "\n");
    return true;
}

std::string_view YesNo(bool value) {
    return value ? "yes" : "no";
}

bool Players(ScriptSession& session, const ScriptArguments&, std::string&) {
    host::PlayersView view;
    std::string read_error;
    if (!session.World().host.ReadPlayers(&view, read_error)) {
        session.Print("[sim] players unavailable: " + EscapedText(read_error) + "\n");
        return true;
    }
    if (!view.ready) {
        session.Print("[sim] players ready=no\n");
        return true;
    }
    std::string text = "[sim] players ready=yes listed=" + std::to_string(view.listed) +
                       " bots=" + std::to_string(view.bots) +
                       " alive=" + std::to_string(view.alive) +
                       " firstHuman=" + std::to_string(view.firstHuman) + "\n";
    for (const host::PlayerView& player : view.players) {
        text += "[sim] player slot=" + std::to_string(player.slot) +
                " userId=" + std::to_string(player.userId) +
                " session=" + std::to_string(player.sessionId) +
                " bot=" + std::string(YesNo(player.bot)) +
                " auth=" + std::string(YesNo(player.authValidated)) +
                " team=" + (player.team ? std::to_string(*player.team) : "?") +
                " alive=" + (player.alive ? std::string(YesNo(*player.alive)) : "?") +
                " name=" + (player.name ? EscapedText(*player.name) : "?") + "\n";
    }
    session.Print(text);
    return true;
}

}  // namespace

std::span<const ScriptCommand> PlayerCommands() {
    static constexpr std::array kRows = {
        ScriptCommand{
            "team", "SLOT none|spec|t|ct",
            "The player in SLOT joins no team, the spectators, T or CT (team numbers 0 to 3); a "
            "living player who changes team dies.",
            2, 2, &Team},
        ScriptCommand{"spawn", "SLOT", "The player in SLOT, on T or CT, spawns alive.", 1, 1,
                      &Spawn},
        ScriptCommand{"kill", "SLOT", "The living player in SLOT dies.", 1, 1, &Kill},
        ScriptCommand{
            "auth", "SLOT CODE",
            "Steam answers the ticket of the human in SLOT with CODE (ValidateAuthTicketResponse "
            "on the game thread; 0 is OK): the engine counts the client authenticated for code "
            "0 and not for another, then every registered callback object for it runs; prints "
            "how many were reached.",
            2, 2, &Auth},
        ScriptCommand{
            "players", "",
            "Prints the players as the plug-in knows them, read through its diagnostics view: "
            "\"ready=no\" alone while its player service is not ready; else how many are listed, "
            "bots and alive and the first human's slot (-1 for none), then each listed player in "
            "the plug-in's order: slot, engine user id, session id, bot, Steam authentication, "
            "team number (0 none, 1 spectator, 2 T, 3 CT), life and name; \"?\" where the "
            "plug-in could not answer.",
            0, 0, &Players},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
