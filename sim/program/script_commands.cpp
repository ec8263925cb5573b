#include <vector>

#include "sim/program/script_command.h"

namespace vorelix::sim::program {

std::span<const ScriptCommand> ScriptCommands() {
    static const std::vector<ScriptCommand> table = [] {
        std::vector<ScriptCommand> rows;
        for (const auto topic : {PluginStartCommands, ConfigCommands, MapCommands, FrameCommands,
                                 ClientCommands, PlayerCommands, UserCmdCommands, ConsoleCommands,
                                 EntityCommands, OutputCommands, HudCommands, SteamCommands,
                                 Kv3Commands, CrashCommands, PluginEndCommands, HelpCommands}) {
            const std::span<const ScriptCommand> topicRows = topic();
            rows.insert(rows.end(), topicRows.begin(), topicRows.end());
        }
        return rows;
    }();
    return table;
}

}  // namespace vorelix::sim::program
