/*
 * Runs the lines queued for the server's console and gives the game variables a text form that can
 * be read and written. SetConsole fills the console with the known variables and commands. Run
 * then takes the queue and sends each line one of three ways: to the bot AI tree loader, into a
 * variable, or to the game callback. The same conversion helpers serve queued lines and the direct
 * reads and writes by name, so both follow the same rules for what a type accepts.
 */
#include "sim/server/sim_command_buffer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <future>
#include <utility>

#include "sdk/engine_memory.h"

namespace vorelix::sim::server {
namespace {

// The value is kept as text whatever the type is; the console's addVariable receives it together
// with the type.
struct GameVariable {
    std::string_view name;
    sdk::ConVarType type;
    std::string_view value;
};

// The game's bot and match settings the training modules read and write, each in the game's own
// type, with the game's defaults.
constexpr GameVariable kGameVariables[] = {
    {"bot_quota", sdk::ConVarType::kInt32, "0"},
    {"bot_quota_mode", sdk::ConVarType::kString, "normal"},
    {"bot_join_after_player", sdk::ConVarType::kString, "false"},
    {"bot_join_team", sdk::ConVarType::kString, "any"},
    {"bot_auto_vacate", sdk::ConVarType::kInt32, "1"},
    {"mp_autoteambalance", sdk::ConVarType::kInt32, "1"},
    {"mp_limitteams", sdk::ConVarType::kInt32, "2"},
    {"mp_autokick", sdk::ConVarType::kInt32, "1"},
    // The practice server's settings (a Nades start writes them all).
    {"tv_enable", sdk::ConVarType::kBool, "false"},
    {"sv_cheats", sdk::ConVarType::kBool, "false"},
    {"sv_alltalk", sdk::ConVarType::kBool, "false"},
    {"sv_full_alltalk", sdk::ConVarType::kBool, "false"},
    {"sv_infinite_ammo", sdk::ConVarType::kInt32, "0"},
    {"sv_auto_adjust_bot_difficulty", sdk::ConVarType::kBool, "true"},
    {"bot_chatter", sdk::ConVarType::kString, "normal"},
    {"bot_freeze", sdk::ConVarType::kBool, "false"},
    {"bot_prefix", sdk::ConVarType::kString, ""},
    {"bot_zombie", sdk::ConVarType::kBool, "false"},
    {"sv_grenade_trajectory_prac_pipreview", sdk::ConVarType::kBool, "false"},
    {"sv_grenade_trajectory_prac_trailtime", sdk::ConVarType::kFloat32, "4"},
    {"mp_freezetime", sdk::ConVarType::kInt32, "15"},
    {"mp_team_intro_time", sdk::ConVarType::kFloat32, "6.5"},
    {"mp_teammates_are_enemies", sdk::ConVarType::kBool, "false"},
    {"mp_buy_anywhere", sdk::ConVarType::kInt32, "0"},
    {"mp_buytime", sdk::ConVarType::kFloat32, "20"},
    {"mp_timelimit", sdk::ConVarType::kFloat32, "0"},
    {"mp_roundtime", sdk::ConVarType::kFloat32, "1.92"},
    {"mp_roundtime_defuse", sdk::ConVarType::kFloat32, "1.92"},
    {"mp_roundtime_hostage", sdk::ConVarType::kFloat32, "2"},
    {"mp_ignore_round_win_conditions", sdk::ConVarType::kBool, "false"},
    {"mp_maxmoney", sdk::ConVarType::kInt32, "16000"},
    {"mp_startmoney", sdk::ConVarType::kInt32, "800"},
    {"mp_playercashawards", sdk::ConVarType::kBool, "true"},
    {"mp_teamcashawards", sdk::ConVarType::kBool, "true"},
    {"mp_give_player_c4", sdk::ConVarType::kBool, "true"},
    {"mp_death_drop_c4", sdk::ConVarType::kBool, "true"},
    {"mp_death_drop_gun", sdk::ConVarType::kInt32, "1"},
    {"mp_death_drop_grenade", sdk::ConVarType::kInt32, "2"},
    {"mp_free_armor", sdk::ConVarType::kInt32, "0"},
    {"mp_respawn_immunitytime", sdk::ConVarType::kFloat32, "4"},
    {"mp_respawn_on_death_t", sdk::ConVarType::kBool, "false"},
    {"mp_respawn_on_death_ct", sdk::ConVarType::kBool, "false"},
    {"ammo_grenade_limit_total", sdk::ConVarType::kInt32, "4"},
    {"bot_allow_grenades", sdk::ConVarType::kBool, "true"},
    {"bot_allow_shotguns", sdk::ConVarType::kBool, "true"},
    {"bot_allow_pistols", sdk::ConVarType::kBool, "true"},
    {"bot_allow_rifles", sdk::ConVarType::kBool, "true"},
    {"bot_allow_snipers", sdk::ConVarType::kBool, "true"},
    {"bot_difficulty", sdk::ConVarType::kInt32, "2"},
    {"custom_bot_difficulty", sdk::ConVarType::kInt32, "0"},
    {"bot_dont_shoot", sdk::ConVarType::kBool, "false"},
    {"bot_stop", sdk::ConVarType::kBool, "false"},
    {"bot_max_vision_distance_override", sdk::ConVarType::kFloat32, "-1"},
    {"mp_warmup_pausetimer", sdk::ConVarType::kBool, "false"},
    {"mp_warmuptime", sdk::ConVarType::kFloat32, "30"},
    // Seconds before an idle bomb carrier drops the bomb.
    {"sv_spawn_afk_bomb_drop_time", sdk::ConVarType::kFloat32, "15"},
    // The developers' bot pool's settings: the game mode's alias, the bots' deference to humans,
    // respawn waves, the bomb's pick-up, the death camera's timings and the match restart.
    {"game_alias", sdk::ConVarType::kString, ""},
    {"bot_defer_to_human_goals", sdk::ConVarType::kBool, "false"},
    {"bot_defer_to_human_items", sdk::ConVarType::kBool, "true"},
    {"mp_respawnwavetime_t", sdk::ConVarType::kFloat32, "10"},
    {"mp_respawnwavetime_ct", sdk::ConVarType::kFloat32, "10"},
    {"mp_use_respawn_waves", sdk::ConVarType::kInt32, "0"},
    {"sv_max_deathmatch_respawns_per_tick", sdk::ConVarType::kInt32, "2"},
    {"mp_anyone_can_pickup_c4", sdk::ConVarType::kBool, "false"},
    {"spec_freeze_deathanim_time", sdk::ConVarType::kFloat32, "0.8"},
    {"spec_freeze_time", sdk::ConVarType::kFloat32, "3"},
    {"spec_freeze_time_lock", sdk::ConVarType::kFloat32, "2"},
    {"spec_freeze_traveltime", sdk::ConVarType::kFloat32, "0.3"},
    {"mp_restartgame", sdk::ConVarType::kInt32, "0"},
};

// The game's own commands the training modules run by line; the console knows their names, and
// a dispatch of one hands its line to this buffer.
constexpr std::string_view kGameCommands[] = {"mp_warmup_end", "mp_bot_ai_bt_clear_cache",
                                              "mp_bot_ai_bt"};

// Accepts the text only when the number uses all of it and fits T: "12ab" stops early, "70000" is
// out of range for a 16-bit type, and "-1" is refused for an unsigned one. `out` is written only
// on success, so a caller's old value survives a failure.
template <class T>
bool ParseWhole(std::string_view text, T& out) {
    if (text.empty()) {
        return false;
    }
    T value{};
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    out = value;
    return true;
}

// to_chars writes the shortest text that reads back as the same value, without regard to locale,
// so 6.5F gives "6.5". It adds no terminating null, which is why the string is built up to the
// returned pointer. 64 characters are ample for every type used here.
template <class T>
std::string NumberText(T value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

constexpr std::string_view kLineBlanks = " \t";

// A line's name (up to its first blank or tab) and its argument (the rest without the blanks
// around it).
struct CommandLineParts {
    std::string_view name;
    std::string_view argument;
};

// "mp_freezetime  15 " gives the name "mp_freezetime" and the argument "15". Both parts are views
// into `line`, so the line's text must outlive them. A line that begins with a blank gets an empty
// name.
CommandLineParts SplitCommandLine(std::string_view line) {
    const std::size_t blank = line.find_first_of(kLineBlanks);
    CommandLineParts parts{line.substr(0, blank), {}};
    if (blank != std::string_view::npos) {
        std::string_view argument = line.substr(blank);
        // When only blanks follow the name, find_first_not_of returns npos; the min limits the
        // removal to the argument's size, leaving it empty. The search for the last character then
        // finds nothing either, and the length becomes 0.
        argument.remove_prefix(std::min(argument.find_first_not_of(kLineBlanks), argument.size()));
        const std::size_t last = argument.find_last_not_of(kLineBlanks);
        parts.argument = argument.substr(0, last == std::string_view::npos ? 0 : last + 1);
    }
    return parts;
}

}  // namespace

// Removes one surrounding pair only. Two quotes with nothing between them give an empty value,
// while a single quote character is returned as it is, because the size check keeps it from
// counting as both ends.
std::string_view SimUnquotedValue(std::string_view value) noexcept {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Reads the first slot's value only. The number and bool texts it returns are ones
// SimSetConVarText accepts back for the same type.
std::optional<std::string> SimConVarText(const sdk::ConVarData& data) {
    if (data.values == nullptr) {
        return std::nullopt;
    }
    const sdk::ConVarValue& value = data.values[0];
    switch (data.type) {
        case sdk::ConVarType::kBool:
            return std::string(value.asBool ? "true" : "false");
        case sdk::ConVarType::kInt16:
            return NumberText(value.asInt16);
        case sdk::ConVarType::kUInt16:
            return NumberText(value.asUInt16);
        case sdk::ConVarType::kInt32:
            return NumberText(value.asInt32);
        case sdk::ConVarType::kUInt32:
            return NumberText(value.asUInt32);
        case sdk::ConVarType::kInt64:
            return NumberText(value.asInt64);
        case sdk::ConVarType::kUInt64:
            return NumberText(value.asUInt64);
        case sdk::ConVarType::kFloat32:
            return NumberText(value.asFloat32);
        case sdk::ConVarType::kFloat64:
            return NumberText(value.asFloat64);
        case sdk::ConVarType::kString:
            return std::string(value.asString.text != nullptr ? value.asString.text : "");
        // Types without a text form here, such as colours and vectors, give no value at all, which
        // differs from the empty text of an empty string variable.
        default:
            return std::nullopt;
    }
}

// Numbers and bools are parsed into a copy first and stored only after the parse succeeded, so
// refused text leaves the variable as it was. The new value then goes to every user slot, not just
// the one that SimConVarText reads.
bool SimSetConVarText(sdk::ConVarData& data, std::string_view text) {
    if (data.values == nullptr) {
        return false;
    }
    sdk::ConVarValue parsed = data.values[0];
    bool ok = false;
    switch (data.type) {
        case sdk::ConVarType::kBool:
            if (text == "true" || text == "false") {
                parsed.asBool = text == "true";
                ok = true;
            } else if (std::int64_t number = 0; ParseWhole(text, number)) {
                // Any whole number works for a bool: "0" is false, "1" and "2" are true. Other
                // words, and "True" with a capital, are refused.
                parsed.asBool = number != 0;
                ok = true;
            }
            break;
        case sdk::ConVarType::kInt16:
            ok = ParseWhole(text, parsed.asInt16);
            break;
        case sdk::ConVarType::kUInt16:
            ok = ParseWhole(text, parsed.asUInt16);
            break;
        case sdk::ConVarType::kInt32:
            ok = ParseWhole(text, parsed.asInt32);
            break;
        case sdk::ConVarType::kUInt32:
            ok = ParseWhole(text, parsed.asUInt32);
            break;
        case sdk::ConVarType::kInt64:
            ok = ParseWhole(text, parsed.asInt64);
            break;
        case sdk::ConVarType::kUInt64:
            ok = ParseWhole(text, parsed.asUInt64);
            break;
        case sdk::ConVarType::kFloat32:
            ok = ParseWhole(text, parsed.asFloat32);
            break;
        case sdk::ConVarType::kFloat64:
            ok = ParseWhole(text, parsed.asFloat64);
            break;
        case sdk::ConVarType::kString:
            // Strings are assigned slot by slot and return from here, past the copy loop below.
            // Copying the value as that loop does would leave every slot with the same text
            // pointer instead of its own string.
            for (std::uint32_t slot = 0; slot < data.userSlotCount; ++slot) {
                if (!sdk::EngineStringAssign(data.values[slot].asString, text)) {
                    return false;
                }
            }
            return true;
        default:
            return false;
    }
    if (!ok) {
        return false;
    }
    for (std::uint32_t slot = 0; slot < data.userSlotCount; ++slot) {
        data.values[slot] = parsed;
    }
    return true;
}

// The names must stay in the order of ConVarType's numeric values, since the value is the index.
// The signed index lets the check catch negative values as well as those past the last type, and
// both give "invalid".
std::string_view SimConVarTypeName(sdk::ConVarType type) noexcept {
    constexpr std::string_view kNames[] = {"bool",  "int16",   "uint16",  "int32",   "uint32",
                                           "int64", "uint64",  "float32", "float64", "string",
                                           "color", "vector2", "vector3", "vector4", "qangle"};
    const auto index = static_cast<std::int16_t>(type);
    return index >= 0 && index < sdk::kConVarTypeCount ? kNames[index] : "invalid";
}

// Either callback may be empty, in which case that part of the registration is skipped.
void SimCommandBuffer::SetConsole(Console console) {
    console_ = std::move(console);
    if (console_.addVariable) {
        for (const GameVariable& variable : kGameVariables) {
            console_.addVariable(variable.name, variable.type, variable.value);
        }
    }
    if (console_.addCommand) {
        for (const std::string_view name : kGameCommands) {
            // The callback captures this buffer, so the buffer must stay at its address and alive
            // for as long as the console can dispatch these commands.
            console_.addCommand(name, [this](std::string_view line) { HandOver(line); });
        }
    }
}

void SimCommandBuffer::Announce(const std::string& text) const {
    if (observer_) {
        observer_(text);
    }
}

void SimCommandBuffer::Run(const std::function<void(std::string_view line)>& game) {
    // Taken whole first: a line may hand over another, which waits for the next run.
    const std::vector<std::string> lines = std::exchange(pending_, {});
    // `line` is a view of an entry in `lines`, so trimming it only shortens the view. The loop
    // removes every trailing line feed and carriage return, and the announcement then adds exactly
    // one line feed back.
    for (std::string_view line : lines) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        Announce("[sim] server command: " + std::string(line) + "\n");
        const auto [name, argument] = SplitCommandLine(line);
        // Matched in exact letter case and before the variable lookup. With no argument the loader
        // still runs and clears the tree.
        if (name == "mp_bot_ai_bt") {
            LoadBotAiTree(argument);
            continue;
        }
        sdk::ConVarData* variable =
            console_.variable && !name.empty() ? console_.variable(name) : nullptr;
        // A variable's name alone is not an assignment and goes on to the game callback. An
        // argument of two quotes is not empty yet, so it gets through here and, once unquoted,
        // sets a string variable to the empty text.
        if (variable != nullptr && !argument.empty()) {
            SimSetConVarText(*variable, SimUnquotedValue(argument));
            // A line that names a known variable and has an argument ends here whether or not the
            // type took the text, so the game callback does not see it.
            continue;
        }
        // Bots added and kicked, and the level change, are the game side's.
        if (game) {
            game(line);
        }
    }
}

std::optional<std::string> SimCommandBuffer::VariableText(std::string_view name) const {
    // No console lookup, an unknown name and a type without a text form all give the same empty
    // result.
    const sdk::ConVarData* variable = console_.variable ? console_.variable(name) : nullptr;
    return variable != nullptr ? SimConVarText(*variable) : std::nullopt;
}

// Takes the text as it stands, without removing quotes as Run does, and takes effect at once
// instead of waiting in the queue. False means that the variable is unknown or that its type
// refused the text.
bool SimCommandBuffer::SetVariableText(std::string_view name, std::string_view text) {
    sdk::ConVarData* variable = console_.variable ? console_.variable(name) : nullptr;
    return variable != nullptr && SimSetConVarText(*variable, text);
}

void SimCommandBuffer::LoadBotAiTree(std::string_view argument) {
    const std::string path(SimUnquotedValue(argument));
    // The path is recorded and the loaded flag reset before the load is tried, so after a failed
    // load the path stays known with the flag false.
    botAiTree_ = path;
    botAiTreeLoaded_ = false;
    if (path.empty()) {
        Announce("[sim] bot ai tree cleared\n");
        return;
    }
    std::string loader = "none";
    if (console_.loadKv3File) {
        // The game loads its KV3 files on worker threads, never on the game thread.
        botAiTreeLoaded_ = std::async(std::launch::async, [this, &path, &loader] {
                               return console_.loadKv3File(path, loader);
                           }).get();
    }
    // Without a loader callback this still reports the path, with result=false and loader=none.
    Announce("[sim] bot ai tree path=" + path + " result=" + (botAiTreeLoaded_ ? "true" : "false") +
             " loader=" + loader + "\n");
}

}  // namespace vorelix::sim::server
