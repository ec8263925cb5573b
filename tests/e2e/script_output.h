#pragma once
// vorelix_sim's script runner on an installed plug-in, for end-to-end tests that read what a user
// of the simulator reads: the script's printed lines, without the frame counter's tick lines.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/installed_plugin.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {

// Runs `script` as fast as it goes, without the install folder; whether it ran, with all it
// printed (tick lines too) in `output`.
inline bool RunScriptText(InstalledPlugin& plugin, std::string_view script, std::string& output) {
    std::ostringstream out;
    ScriptRunner runner({plugin.Host(), plugin.Engine(), nullptr}, out,
                        ScriptRunner::Pacing::kAsFastAsPossible);
    std::istringstream in{std::string(script)};
    const bool ran = runner.Run(in);
    output = out.str();
    return ran;
}

// The by-hand script file at `path` run as fast as it goes on the installed plug-in, to its end
// and the plug-in's unload: everything it printed. Failing to open or run it fails the test.
inline std::string RunScriptFile(InstalledPlugin& plugin, const char* path) {
    std::ostringstream out;
    {
        ScriptRunner runner({plugin.Host(), plugin.Engine(), &plugin.Install()}, out,
                            ScriptRunner::Pacing::kAsFastAsPossible);
        std::ifstream script(path);
        EXPECT_TRUE(script.is_open()) << path;
        EXPECT_TRUE(runner.Run(script)) << out.str();
        runner.Finish();
    }
    return out.str();
}

// Runs `set_up` then `script` as fast as they go and returns what vorelix_sim would print, tick
// lines left out. `with_install`: the plug-in's install folder is handed to the runner (for
// `config` and `showfile`).
inline std::string RunScriptLines(InstalledPlugin& plugin, std::string_view set_up,
                                  std::string_view script, bool with_install = true) {
    std::ostringstream out;
    {
        ScriptRunner runner(
            {plugin.Host(), plugin.Engine(), with_install ? &plugin.Install() : nullptr}, out,
            ScriptRunner::Pacing::kAsFastAsPossible);
        std::istringstream in{std::string(set_up) + std::string(script)};
        EXPECT_TRUE(runner.Run(in)) << out.str();
        runner.Finish();
    }
    std::string text;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("[sim] tick ")) {
            text += line + "\n";
        }
    }
    return text;
}

// Each of `lines` begins a line of `text` (with `whole_lines`: is a whole line of it), in this
// order.
inline void ExpectLinesInOrder(const std::string& text, const std::vector<std::string>& lines,
                               bool whole_lines) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = text.find("\n" + line + (whole_lines ? "\n" : ""), at);
        EXPECT_NE(found, std::string::npos) << line << "\nafter offset " << at << " in\n" << text;
        at = found != std::string::npos ? found + 1 : at;
    }
}

// What Nades told the player in `slot` in `text`: his chat lines holding "[Nades]", each after
// its "[sim] hud slot=N dest=3: " (the training menu's welcome, which may reach him at any
// frame, is left out).
inline std::vector<std::string> NadesChatTo(const std::string& text, int slot) {
    const std::string prefix = "[sim] hud slot=" + std::to_string(slot) + " dest=3: ";
    std::vector<std::string> told;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix) && line.find("[Nades]") != std::string::npos) {
            told.push_back(line.substr(prefix.size()));
        }
    }
    return told;
}

// The lines of `text` that begin with `prefix`, in order.
inline std::vector<std::string> TextLinesStartingWith(const std::string& text,
                                                      std::string_view prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace vorelix::sim::testing
