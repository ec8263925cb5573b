#pragma once
// The command table as a person reads it, in two forms of the same rows. The columns are what
// `vorelix_sim --help` and the script's `help` print: each command's synopsis (its name and
// usage), its help wrapped at word boundaries in a column beside it, or under it when the
// synopsis is too wide, no line past 96 characters. The Markdown is docs/vorelix_sim.md: the
// program's usage text as it stands, then a contents line and, per command, a heading with its
// name, its synopsis as code and its help as one paragraph with the characters Markdown would
// take for markup escaped. A test holds the file to what the program prints, so a new row or
// option is a regeneration, never a hand edit.

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "sim/program/script_command.h"

namespace vorelix::sim::program {

// The row of ScriptCommands() named exactly `name`, or null.
const ScriptCommand* FindScriptCommand(std::string_view name);

// "name usage", or the name alone for a command without arguments.
std::string CommandSynopsis(const ScriptCommand& command);

void WriteCommandColumns(std::ostream& out, std::span<const ScriptCommand> commands);

// `text` as Markdown shows it literally in a paragraph.
std::string MarkdownText(std::string_view text);

void WriteCommandMarkdown(std::ostream& out, std::span<const ScriptCommand> commands);

// The whole reference page: `usage` (the program's --help text before its commands) in a code
// block, then the rows of ScriptCommands().
void WriteReferenceMarkdown(std::ostream& out, std::string_view usage);

}  // namespace vorelix::sim::program
