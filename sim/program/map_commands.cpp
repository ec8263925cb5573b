// The map's life as the engine drives it: map starts and ends.
#include "sim/program/script_command.h"

#include <array>

#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {
namespace {

// StartupServer on `map`, with its "[sim]" line.
void StartMapAndSay(ScriptSession& session, std::string_view map) {
    // The line printed next reads the name back from the server once the start is done, so it
    // shows what the engine recorded and not just what was asked for.
    session.World().engine.Server().StartMap(map);
    session.Print("[sim] server started on " +
                  EscapedText(session.World().engine.GameServer().mapName) + "\n");
}

// front() relies on the row in MapCommands, whose 1, 1 are the least and the most arguments the
// command takes.
bool Map(ScriptSession& session, const ScriptArguments& arguments, std::string&) {
    StartMapAndSay(session, arguments.front());
    return true;
}

bool Startup(ScriptSession& session, const ScriptArguments&, std::string&) {
    // A copy: the map start rewrites the server's map name.
    const std::string map = session.World().engine.GameServer().mapName;
    StartMapAndSay(session, map);
    return true;
}

// Prints no line of its own, unlike the two commands that start a map.
bool EndMap(ScriptSession& session, const ScriptArguments&, std::string&) {
    session.World().engine.Server().EndMap();
    return true;
}

// The map's resource manifest built again, with the engine's manifest or none.
bool Manifest(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    // The row allows at most one argument, so looking at the first is enough. "manifest foo" fails
    // before anything is built.
    const bool withManifest = arguments.empty();
    if (!withManifest && arguments.front() != "null") {
        error = "manifest takes nothing or null.";
        return false;
    }
    // Build() works with the engine's manifest, while a null pointer passed to it stands for an
    // event that carries none. Leaving the argument out and passing null are therefore different
    // requests.
    server::SimResourceManifest& manifest = session.World().engine.ResourceManifest();
    for (const std::string& path :
         withManifest ? manifest.Build() : manifest.Build(static_cast<void*>(nullptr))) {
        session.Print("[sim] manifest resource=" + EscapedText(path) + "\n");
    }
    return true;
}

}  // namespace

// A new command needs its function above and a row here, with its argument bounds matching what
// the function reads.
std::span<const ScriptCommand> MapCommands() {
    // Static, because the returned span only points at the rows and has to stay valid after the
    // call.
    static constexpr std::array kRows = {
        ScriptCommand{
            "map", "NAME",
            "Starts the map NAME as the engine does: StartupServer, with level init inside "
            "it, then on the server's first start the Steam activation notice; a map that "
            "is still running ends first (level shutdown).",
            1, 1, &Map},
        ScriptCommand{
            "startup", "",
            "Starts the server on its current map (StartupServer), as the engine does when "
            "it boots: the same as map with the map the server already has.",
            0, 0, &Startup},
        ScriptCommand{"endmap", "", "Ends the current map (level shutdown).", 0, 0, &EndMap},
        ScriptCommand{
            "manifest", "[null]",
            "Builds the map's resource manifest again, as every map start does (the game-rules "
            "system's slot 7, with the engine's manifest; null: an event without one), and "
            "prints each path added to it.",
            0, 1, &Manifest},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
