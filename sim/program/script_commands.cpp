/*
 * Splits script lines into words and joins the topics' rows into the single command table; the
 * runner uses the one to find a command's name and the other to look it up.
 */
#include <algorithm>
#include <string_view>
#include <vector>

#include "sim/program/script_command.h"

namespace vorelix::sim::program {

// " a  b " gives "a" and "b": runs of blanks count as one, and a blank text gives no words. The
// views point into the caller's text, which must outlive them.
std::vector<std::string_view> SplitWords(std::string_view text) {
    std::vector<std::string_view> words;
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    for (;;) {
        const std::size_t begin = text.find_first_not_of(kSpace);
        if (begin == std::string_view::npos) {
            return words;
        }
        text.remove_prefix(begin);
        // The last word has no blank after it, so npos is cut down to the length that remains.
        const std::size_t end = std::min(text.find_first_of(kSpace), text.size());
        words.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
}

std::span<const ScriptCommand> ScriptCommands() {
    // Built at the first call and never changed afterwards, so the returned span stays valid.
    static const std::vector<ScriptCommand> table = [] {
        std::vector<ScriptCommand> rows;
        for (const auto topic :
             {PluginStartCommands, ConfigCommands, MapCommands, FrameCommands, ClientCommands,
              PlayerCommands, WorldCommands, UserCmdCommands, ConsoleCommands, EntityCommands,
              GrenadeCommands, OutputCommands, HudCommands, SteamCommands, Kv3Commands,
              CrashCommands, PluginEndCommands, HelpCommands}) {
            const std::span<const ScriptCommand> topicRows = topic();
            rows.insert(rows.end(), topicRows.begin(), topicRows.end());
        }
        return rows;
    }();
    return table;
}

}  // namespace vorelix::sim::program
