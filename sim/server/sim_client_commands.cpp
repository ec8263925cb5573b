/*
 * Carries out the position and angle cheats in a line sent by a client. The whole line is
 * announced first, then cut into commands that run one after another, so a refused command does
 * not stop those behind it. Each command passes the name, sv_cheats and number checks in that
 * order before the server is asked to move or turn the pawn.
 */
#include "sim/server/sim_client_commands.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "sdk/command.h"

namespace vorelix::sim::server {
namespace {

using ClientVector = std::array<float, 3>;

// The game's console compares command names without regard to case.
bool SameCommandName(std::string_view name, std::string_view wanted) noexcept {
    // Only `name` is folded to lower case, by adding 32 to the letters A to Z, so `wanted` must
    // already be lower case.
    if (name.size() != wanted.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char a = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
        if (a != wanted[i]) {
            return false;
        }
    }
    return true;
}

// The line's commands: split at each ';' that no open double quote holds.
std::vector<std::string_view> SplitClientLine(std::string_view line) {
    std::vector<std::string_view> commands;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == ';' && !quoted) {
            commands.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last separator is added even when empty: "setpos 1 2 3;" gives two
    // pieces, and RunOne drops the empty one because it has no tokens.
    commands.push_back(line.substr(start));
    return commands;
}

// Arguments 1 to 3 as finite numbers, when the command has exactly those.
std::optional<ClientVector> ThreeNumbers(const sdk::CCommand& command) {
    // The count includes the command's name, hence 4 for three numbers.
    if (command.ArgC() != 4) {
        return std::nullopt;
    }
    ClientVector values{};
    for (int i = 0; i < 3; ++i) {
        const std::string_view text = command.Arg(i + 1);
        const char* const end = text.data() + text.size();
        const auto [stop, fault] = std::from_chars(text.data(), end, values[i]);
        // The number must fill the whole argument: "64x" stops early and is refused. from_chars
        // also accepts "inf" and "nan", which the finite check turns away, and it takes no leading
        // plus sign.
        if (text.empty() || fault != std::errc() || stop != end || !std::isfinite(values[i])) {
            return std::nullopt;
        }
    }
    return values;
}

}  // namespace

void SimClientCommands::Announce(std::int32_t slot, std::string_view what,
                                 std::string_view text) const {
    if (observer_) {
        observer_("[sim] client command slot=" + std::to_string(slot) + std::string(what) +
                  std::string(text) + "\n");
    }
}

void SimClientCommands::Run(std::int32_t slot, std::string_view line) {
    Announce(slot, ": ", line);
    for (const std::string_view command : SplitClientLine(line)) {
        RunOne(slot, command);
    }
}

void SimClientCommands::RunOne(std::int32_t slot, std::string_view text) {
    sdk::CCommand command;
    if (!command.Tokenize(std::string(text).c_str(), nullptr, nullptr) || command.ArgC() == 0) {
        return;
    }
    const std::string_view name = command.Arg(0);
    const bool setpos = SameCommandName(name, "setpos");
    if (!setpos && !SameCommandName(name, "setang")) {
        return;
    }
    constexpr std::string_view kIgnored = " ignored: ";
    // Compares with the text SimConVarText gives for a bool that is on. A variable the console
    // doesn't know yields no text and so counts as off.
    if (buffer_.VariableText("sv_cheats") != "true") {
        Announce(slot, kIgnored, "sv_cheats is off");
        return;
    }
    const std::optional<ClientVector> values = ThreeNumbers(command);
    if (!values) {
        Announce(slot, kIgnored,
                 setpos ? "setpos needs three numbers X Y Z" : "setang needs three numbers P Y R");
        return;
    }
    std::string refusal;
    const bool done = setpos ? server_.SetPosition(slot, *values, nullptr, refusal)
                             : server_.SetViewAngles(slot, *values, refusal);
    if (!done) {
        Announce(slot, kIgnored, refusal);
    }
}

}  // namespace vorelix::sim::server
