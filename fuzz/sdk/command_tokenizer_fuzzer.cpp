// Any bytes as a console line (the first byte picks the break set): the tokenizer answers within
// its buffers, refuses exactly the lines that overflow it, and every argument is text of the line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "sdk/command.h"

using vorelix::sdk::CCommand;
using vorelix::sdk::CommandBreakSet;

namespace {

int gWarnings = 0;

void VORELIX_GAME_CALL CountWarning(const char* format, ...) {
    if (std::strcmp(format, vorelix::sdk::kCommandOverflowWarning) != 0) {
        std::abort();
    }
    ++gWarnings;
}

constexpr CommandBreakSet kGameBreaks = vorelix::sdk::MakeCommandBreakSet("{}()':");

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const CommandBreakSet* breaks = (data[0] & 1) != 0 ? &kGameBreaks : nullptr;
    // The tokenizer reads up to the first zero, as the engine's C string would end.
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view line(bytes.c_str());

    gWarnings = 0;
    CCommand command;
    const bool fits = command.Tokenize(bytes.c_str(), breaks, CountWarning);
    if (fits != (line.size() < vorelix::sdk::kCommandMaxLineLength) ||
        gWarnings != (fits ? 0 : 1)) {
        std::abort();
    }
    const std::string_view whole(command.GetCommandString());
    if (whole != (fits ? line : std::string_view())) {
        std::abort();
    }
    if (command.ArgC() < 0 || command.ArgC() > vorelix::sdk::kCommandMaxArgs) {
        std::abort();
    }
    const bool allBlank = line.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
    if (fits && (command.ArgC() == 0) != allBlank) {
        std::abort();
    }
    // ArgS is a tail of the line, empty unless there is a second argument, never starting blank.
    const std::string_view argS(command.ArgS());
    if (!whole.ends_with(argS) || (command.ArgC() < 2 && !argS.empty()) ||
        (command.ArgC() >= 2 && (argS.empty() || IsBlank(argS.front())))) {
        std::abort();
    }
    std::size_t total = 0;
    for (int i = 0; i < command.ArgC(); ++i) {
        const std::string_view arg(command.Arg(i));
        total += arg.size();
        if (whole.find(arg) == std::string_view::npos) {
            std::abort();
        }
        if (breaks != nullptr && arg.size() > 1 && breaks->Contains(arg.front()) &&
            whole.find("\"" + std::string(arg)) == std::string_view::npos) {
            std::abort();  // an unquoted break character is an argument of its own
        }
    }
    if (total > whole.size() || command.Arg(command.ArgC())[0] != '\0') {
        std::abort();
    }
    // A copy holds no pointer into the original.
    const CCommand copy = command;
    const std::string firstArg(command.Arg(0));
    const int argc = command.ArgC();
    command.Reset();
    if (std::string_view(copy.GetCommandString()) != (fits ? line : std::string_view()) ||
        copy.Arg(0) != firstArg || copy.ArgC() != argc) {
        std::abort();
    }
    return 0;
}
