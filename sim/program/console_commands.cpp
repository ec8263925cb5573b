// The console and chat: what clients say, the commands they (or the server's console) run,
// game events fired as the game fires its own, and the console variables.
#include "sim/program/script_command.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "sdk/command.h"
#include "sim/program/escaped_text.h"
#include "sim/server/sim_command_buffer.h"

namespace vorelix::sim::program {
namespace {

// Stands for "no upper limit" in the rows at the end: no argument count can exceed the largest
// size_t, so chat text, command arguments and event pairs may run to as many words as the script
// gives.
constexpr std::size_t kConsoleAnyCount = std::numeric_limits<std::size_t>::max();

// Runs `line` as the client in `slot` (or the console) runs a command; a line the engine
// dispatches nothing for (overflowing, unknown command) is a script error.
bool RunGameCommand(ScriptSession& session, std::string_view command, std::int32_t slot,
                    std::string_view line, std::string& error) {
    // The engine's reason is collected apart from `error`, which is written only on failure and
    // then starts with the script command's name, as in "cmd ran nothing: Unknown command: foo."
    std::string run_error;
    if (!session.World().engine.RunCommand(slot, line, run_error)) {
        error = std::string(command) + " ran nothing: " + run_error;
        if (!error.ends_with('.')) {
            error += '.';  // the engine's "Unknown command: NAME"
        }
        return false;
    }
    return true;
}

// The game's say with the text in one pair of quotes, as a client sends it: the game shows
// what is inside them, quotes of the text's own included.
bool Say(ScriptSession& session, const ScriptArguments& arguments, std::string_view command,
         std::string_view game_command, std::string& error) {
    // The slot is checked before any text is built, so a bad slot ends the command with nothing
    // run.
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, command, arguments[0], &slot, error)) {
        return false;
    }
    // Everything after the slot becomes one quoted argument, spaces included: `say 3 hello there`
    // runs the line say "hello there" for slot 3.
    const std::string line =
        std::string(game_command) + " \"" + std::string(ArgumentText(arguments, 1)) + "\"";
    return RunGameCommand(session, command, slot, line, error);
}

// The first name is the script command's, for error sentences; the second is the game command that
// is run.
bool SayAll(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    return Say(session, arguments, "say", "say", error);
}

// The two names differ here: errors say "sayteam" as the script spells it, while the game's
// command is "say_team".
bool SayTeam(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    return Say(session, arguments, "sayteam", "say_team", error);
}

// The exact word "server" keeps the console's slot; any other first argument has to pass both slot
// checks below before the command runs.
bool Cmd(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = sdk::kConsoleCommandSlot;
    if (arguments[0] != "server") {
        // This check comes ahead of ParseClientSlot so that a word which is no number gets a
        // sentence naming both accepted forms, "server" included.
        if (!ParseWholeNumber(arguments[0], &slot)) {
            error =
                "cmd takes a slot number or \"server\", not \"" + std::string(arguments[0]) + "\".";
            return false;
        }
        if (!ParseClientSlot(session, "cmd", arguments[0], &slot, error)) {
            return false;
        }
    }
    // Unlike Say, the rest of the line is passed on without added quotes, so `cmd 2 say_team hi`
    // runs say_team hi as slot 2 and the command splits its own arguments.
    return RunGameCommand(session, "cmd", slot, ArgumentText(arguments, 1), error);
}

// Folds ASCII letters only and does not depend on the locale: 'Q' becomes 'q', while digits,
// underscores and bytes above 127 come back unchanged.
char Lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first because the loop indexes both texts by the length of `a`; without
// that check a shorter `b` would be read past its end.
bool SameKey(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

// All pairs are checked and collected before anything is fired, so a malformed or repeated key is
// a script error that leaves the game untouched. The pairs keep the order in which they were
// given.
bool Event(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    const std::string_view name = arguments[0];
    server::GameEventValues values;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view pair = arguments[i];
        const std::size_t equals = pair.find('=');
        // The first '=' splits the pair, so "text=a=b" gives the key "text" and the value "a=b".
        // An empty key is refused, but an empty value is accepted: "text=" stores no characters.
        if (equals == std::string_view::npos || equals == 0) {
            error =
                "event takes KEY=VALUE pairs after the name, not \"" + std::string(pair) + "\".";
            return false;
        }
        const std::string_view key = pair.substr(0, equals);
        // The game finds keys without regard to case: a second one would overwrite the first.
        for (const auto& [given, value] : values) {
            if (SameKey(given, key)) {
                error = "event was given the key \"" + std::string(key) + "\" twice.";
                return false;
            }
        }
        values.emplace_back(key, pair.substr(equals + 1));
    }
    // An event the manager does not make is a result for the script to read in the output, not a
    // script error, so this branch also returns true.
    if (!session.World().engine.GameEvents().Fire(name, values)) {
        session.Print("[sim] event " + EscapedText(name) + " failed: the manager made no event\n");
        return true;
    }
    session.Print("[sim] event " + EscapedText(name) + " fired\n");
    return true;
}

// "[sim] cvar NAME=VALUE type=TYPE", with " refuses=yes" while the plug-in cannot reach it.
std::string CvarLine(engine::SimConsole& console, std::string_view name) {
    // The name comes from the script as typed, so the escaped form is what goes into each variant
    // of the line.
    const std::string shown = EscapedText(name);
    // FindAny also finds a variable that was made to refuse, which lets its value still be shown;
    // Find, used further down, misses it, and that difference is what prints refuses=yes.
    const sdk::ConVarData* data = console.Data(console.FindAny(name));
    if (data == nullptr) {
        return "[sim] cvar " + shown + " missing\n";
    }
    // A value without a text form shows as the bare words (no text), while an empty value shows as
    // nothing between '=' and the space before type=.
    const std::optional<std::string> value = server::SimConVarText(*data);
    return "[sim] cvar " + shown + "=" + (value ? EscapedText(*value) : "(no text)") +
           " type=" + std::string(server::SimConVarTypeName(data->type)) +
           (console.Find(name) == sdk::kConVarNone ? " refuses=yes" : "") + "\n";
}

// Any change is made first and the variable is read back afterwards, so the last line printed
// shows the state that resulted. A missing variable or a rejected value is reported in the output,
// and the command itself succeeds.
bool Cvar(ScriptSession& session, const ScriptArguments& arguments, std::string&) {
    engine::SimConsole& console = session.World().engine.Console();
    const std::string_view name = arguments[0];
    if (arguments.size() > 1) {
        // The quotes are dropped before the keywords are compared, so "missing" and "refuse" act
        // as keywords in quotes as well.
        const std::string_view value = server::SimUnquotedValue(ArgumentText(arguments, 1));
        if (value == "missing") {
            console.RemoveConVar(name);
        } else if (value == "refuse") {
            // After this, Find misses the variable but FindAny does not, so a later `cvar NAME
            // VALUE` can still set it through the branch below.
            console.RefuseConVar(name);
        } else if (sdk::ConVarData* data = console.Data(console.FindAny(name));
                   data != nullptr && !server::SimSetConVarText(*data, value)) {
            // Reached only for a variable that exists but cannot take the text in its type. A name
            // with no variable skips the setting without a message here, and the closing line
            // reports it as missing.
            session.Print("[sim] cvar " + EscapedText(name) + " refused " + EscapedText(value) +
                          ": not a " + std::string(server::SimConVarTypeName(data->type)) +
                          " value\n");
        }
    }
    session.Print(CvarLine(console, name));
    return true;
}

}  // namespace

// The span points into the static table inside, so it stays valid after the return and callers
// need not copy the rows.
std::span<const ScriptCommand> ConsoleCommands() {
    // The two numbers in a row are its least and greatest argument counts. The handlers read
    // arguments[0] without checking, so no minimum here may drop below 1; say, sayteam and cmd ask
    // for 2 because they also need text after the slot.
    static constexpr std::array kRows = {
        ScriptCommand{
            "say", "SLOT TEXT",
            "The player in SLOT says TEXT in chat: the game's say command, run as the client runs "
            "it (through the console's dispatch, so the plug-in sees it first); \"[sim] chat\" "
            "shows the line when the game's say ran.",
            2, kConsoleAnyCount, &SayAll},
        ScriptCommand{"sayteam", "SLOT TEXT",
                      "The same with the game's say_team (\"[sim] teamchat\").", 2,
                      kConsoleAnyCount, &SayTeam},
        ScriptCommand{
            "cmd", "SLOT|server COMMAND [ARGS]",
            "Runs the console command COMMAND with ARGS (as typed) as the client in SLOT runs "
            "it, or as the server's console does (slot -1), through the console's dispatch.",
            2, kConsoleAnyCount, &Cmd},
        ScriptCommand{
            "event", "NAME [KEY=VALUE ...]",
            "Fires the game event NAME as the game fires its own (created, set and fired "
            "through the game-event manager, where the plug-in's hook sees it). Each VALUE is "
            "stored as text, as the game's events hold it: number getters read a whole or "
            "decimal number, a boolean any integer other than 0; keys are matched without "
            "regard to case.",
            1, kConsoleAnyCount, &Event},
        ScriptCommand{
            "cvar", "NAME [VALUE|missing|refuse]",
            "Prints the console variable NAME as \"[sim] cvar NAME=VALUE type=TYPE\" (or \"[sim] "
            "cvar NAME missing\"); with VALUE (as typed, one pair of double quotes around it "
            "dropped: '\"\"' is the empty value) sets it in its type first, as the "
            "server's console does. \"missing\" removes the variable (any of them: the server's "
            "command buffer then hands a line that sets it to the game, which ignores it, so "
            "\"cvar sv_spawn_afk_bomb_drop_time missing\" takes the AFK bomb policy away); "
            "\"refuse\" makes the "
            "plug-in's look-ups miss it (\" refuses=yes\"), so its reads and writes fail while "
            "the server's command buffer still sets it.",
            1, kConsoleAnyCount, &Cvar},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
