#pragma once
// ScriptCommand: one row of vorelix_sim's command table: the command's name, its arguments as
// the help shows them, its help text, how many arguments it takes and its handler. Each topic
// file (plugin_commands.cpp, map_commands.cpp, ...) holds the rows of its commands, and
// ScriptCommands() joins them into the one table that the runner looks commands up in and
// that --help, the script's help and docs/vorelix_sim.md print (command_reference.h), in its
// order. A new command is a row in its topic's file, and the page regenerated.
//
// A handler runs a line whose argument count is in range; it returns false with a sentence in
// `error` for a script error, and leaves `error` as it was when it returns true. An outcome of
// the game or the plug-in (a refused Load or connection) is printed as a "[sim]" line and is not
// a script error.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sim/program/script_session.h"

namespace vorelix::sim::program {

// The words after the command's name, each a view into the one script line, in its order.
using ScriptArguments = std::vector<std::string_view>;
using ScriptHandler = bool (*)(ScriptSession& session, const ScriptArguments& arguments,
                               std::string& error);

struct ScriptCommand {
    std::string_view name;
    std::string_view usage;  // the arguments, as the help shows them
    std::string_view help;
    std::size_t minArguments;
    std::size_t maxArguments;
    ScriptHandler run;
};

// The words of `text` split at white space (space, TAB, CR, LF, VT, FF), each a view into it.
std::vector<std::string_view> SplitWords(std::string_view text);

// The one table, in the order the help shows it.
std::span<const ScriptCommand> ScriptCommands();

// The rows of each topic.
std::span<const ScriptCommand> PluginStartCommands();  // desk, load, allplugins
std::span<const ScriptCommand> ConfigCommands();       // config, showfile, scenes, scenefile
std::span<const ScriptCommand> MapCommands();          // map, startup, endmap
std::span<const ScriptCommand> FrameCommands();        // frames, framethread
std::span<const ScriptCommand> ClientCommands();       // connect, disconnect
std::span<const ScriptCommand> PlayerCommands();  // team, spawn, kill, switchteam ... setpos, give,
                                                  // weapons, weaponswitch, weaponready
std::span<const ScriptCommand> WorldCommands();   // bots, botjoin, botstate, box, shoot
std::span<const ScriptCommand> UserCmdCommands();    // buttons, usercmd
std::span<const ScriptCommand> ConsoleCommands();    // say, sayteam, cmd, event, cvar
std::span<const ScriptCommand> EntityCommands();     // entity, entities, fields
std::span<const ScriptCommand> GrenadeCommands();    // throw, playthrow, projectile, lineups
std::span<const ScriptCommand> OutputCommands();     // output
std::span<const ScriptCommand> HudCommands();        // hudclick, hudclickraw, hudview
std::span<const ScriptCommand> SteamCommands();      // steam (Steam user data)
std::span<const ScriptCommand> Kv3Commands();        // kv3
std::span<const ScriptCommand> CrashCommands();      // crash
std::span<const ScriptCommand> PluginEndCommands();  // unload, status, quit
std::span<const ScriptCommand> HelpCommands();       // help

// The slot that `text` names for `command`, which must hold a client; false with a sentence in
// `error` for a word that is not a number, a slot outside the server's and an empty one.
bool ParseClientSlot(ScriptSession& session, std::string_view command, std::string_view text,
                     std::int32_t* slot, std::string& error);

// The script line's text from argument `first` to the end of the last, its blanks and quotes
// as typed (the comment already cut); `first` must be an argument's index.
inline std::string_view ArgumentText(const ScriptArguments& arguments, std::size_t first) {
    const char* begin = arguments[first].data();
    const char* end = arguments.back().data() + arguments.back().size();
    return {begin, static_cast<std::size_t>(end - begin)};
}

// The whole of `text` as a number of type T, or false.
template <class T>
bool ParseWholeNumber(std::string_view text, T* value) {
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return result == std::errc() && end == text.data() + text.size();
}

}  // namespace vorelix::sim::program
