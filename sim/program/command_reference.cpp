#include "sim/program/command_reference.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <vector>

#include "sim/program/script_command.h"

namespace vorelix::sim::program {
namespace {

bool IsWordCharacter(std::string_view text, std::size_t index) {
    return index < text.size() && std::isalnum(static_cast<unsigned char>(text[index])) != 0;
}

}  // namespace

const ScriptCommand* FindScriptCommand(std::string_view name) {
    for (const ScriptCommand& command : ScriptCommands()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

std::string CommandSynopsis(const ScriptCommand& command) {
    std::string synopsis(command.name);
    if (!command.usage.empty()) {
        synopsis.append(" ").append(command.usage);
    }
    return synopsis;
}

void WriteCommandColumns(std::ostream& out, std::span<const ScriptCommand> commands) {
    constexpr std::size_t kSynopsisWidth = 20;
    constexpr std::size_t kLineWidth = 96;
    const std::string indent(2 + kSynopsisWidth, ' ');
    for (const ScriptCommand& command : commands) {
        std::string line = "  " + CommandSynopsis(command);
        if (line.size() + 2 > indent.size()) {
            // Too wide for its column with two blanks after it: the synopsis stands alone, the
            // help starts under it.
            out << line << '\n';
            line.clear();
        }
        line.resize(indent.size(), ' ');
        bool first_word = true;
        for (const std::string_view word : SplitWords(command.help)) {
            if (!first_word && line.size() + 1 + word.size() > kLineWidth) {
                out << line << '\n';
                line = indent;
                first_word = true;
            }
            line.append(first_word ? "" : " ").append(word);
            first_word = false;
        }
        out << line << '\n';
    }
}

std::string MarkdownText(std::string_view text) {
    std::string markdown;
    markdown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An underscore inside a word ("say_team") is no emphasis; one at a word's edge may be.
        const bool markup =
            std::string_view("\\`*<>[]").find(c) != std::string_view::npos ||
            (c == '_' && !(i > 0 && IsWordCharacter(text, i - 1) && IsWordCharacter(text, i + 1)));
        if (markup) {
            markdown.push_back('\\');
        }
        markdown.push_back(c);
    }
    return markdown;
}

void WriteCommandMarkdown(std::ostream& out, std::span<const ScriptCommand> commands) {
    // Every name is a lowercase word, so its heading's anchor is the name itself.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        out << (i == 0 ? "" : " · ") << '[' << commands[i].name << "](#" << commands[i].name << ')';
    }
    out << '\n';
    for (const ScriptCommand& command : commands) {
        out << "\n### " << command.name << "\n\n`" << CommandSynopsis(command) << "`\n\n";
        std::string paragraph;
        for (const std::string_view word : SplitWords(command.help)) {
            paragraph.append(paragraph.empty() ? "" : " ").append(word);
        }
        out << MarkdownText(paragraph) << '\n';
    }
}

void WriteReferenceMarkdown(std::ostream& out, std::string_view usage) {
    out << "# vorelix_sim\n"
           "\n"
           "<!-- Written by `vorelix_sim --help-markdown` from the program's usage text and its\n"
           "command table; the test vorelix_sim_reference fails when this file differs. -->\n"
           "\n"
           "The simulated game server with the plug-in, driven by a script: its command line and\n"
           "every command of its script language, in the order `vorelix_sim --help` lists them.\n"
           "Inside a script, `help` lists them too and `help COMMAND` shows one.\n"
           "\n"
           "## Command line\n"
           "\n"
           "```text\n"
        << usage << (usage.ends_with('\n') ? "" : "\n")
        << "```\n"
           "\n"
           "## Script commands\n"
           "\n";
    WriteCommandMarkdown(out, ScriptCommands());
}

}  // namespace vorelix::sim::program
