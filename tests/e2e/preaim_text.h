#pragma once
// What the Prefire end-to-end tests read of the simulator's output: the lines after a prefix,
// the key=value words of a module line, and whether they show the practice's bots laid out.

#include <algorithm>
#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vorelix::sim::testing {

// The lines of `text` that begin with `prefix`, without it.
inline std::vector<std::string> PreAimLinesAfter(const std::string& text, std::string_view prefix) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) {
            found.push_back(line.substr(prefix.size()));
        }
    }
    return found;
}

// The key=value words of a module line; a value in double quotes keeps its blanks (and quotes).
// A word the line lacks reads as empty.
inline std::map<std::string, std::string> PreAimStatusWords(std::string_view line) {
    std::map<std::string, std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') {
            ++at;
        }
        const std::size_t equals = line.find('=', at);
        if (equals == std::string_view::npos) {
            break;
        }
        std::size_t end = equals + 1;
        if (end < line.size() && line[end] == '"') {
            end = line.find('"', end + 1);
            end = end == std::string_view::npos ? line.size() : end + 1;
        } else {
            end = std::min(line.find(' ', end), line.size());
        }
        // A word without '=' before the key (a line's "[sim] cvar") is no key of its own.
        const std::size_t blank = line.substr(at, equals - at).rfind(' ');
        const std::size_t key = blank == std::string_view::npos ? at : at + blank + 1;
        words[std::string(line.substr(key, equals - key))] =
            std::string(line.substr(equals + 1, end - equals - 1));
        at = end;
    }
    return words;
}

// A word's value without the double quotes a value with blanks is printed in.
inline std::string PreAimUnquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

// The words of the one module line `module PreAim` printed (`printed`); empty without one.
inline std::map<std::string, std::string> PreAimModuleWords(const std::string& printed) {
    const std::vector<std::string> lines = PreAimLinesAfter(printed, "[sim] module PreAim ");
    return lines.size() == 1 ? PreAimStatusWords(lines.front())
                             : std::map<std::string, std::string>{};
}

// Whether a module line's words show bots wanted and every one of them managed and laid out.
inline bool PreAimBotsLaidOut(std::map<std::string, std::string> words) {
    return !words["activeBots"].empty() && words["activeBots"] != "0" &&
           words["activeBots"] == words["laidOut"] && words["activeBots"] == words["managedBots"];
}

}  // namespace vorelix::sim::testing
