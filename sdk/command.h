#pragma once
// The engine's console command as its dispatch (ICvar slot 20) and a command's callback object
// receive it: `CCommand`, the line split into arguments; `CommandContext`, who runs it; and
// `ICommandCallback`, the object registered for a command (ICvar slot 42).
//
// Tokenising follows the game's console: blanks separate arguments, a '"' at the start of an
// argument runs to the next '"' (or the end of the line) and the quotes are not part of it, and
// each break character (the cvar system gives its set, ICvar slot 32) is an argument of its own.
// The line is kept as given: `ArgS` is the raw text after the first argument. A line of
// kCommandMaxLineLength or more characters does not fit the buffer: the tokenizer reports
// kCommandOverflowWarning through the warning function (tier0's Warning in the game) and
// yields no arguments.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

// The tokenizer's buffer, in characters, its terminating zero included.
inline constexpr std::size_t kCommandBufferSize = 511;
// The shortest line that overflows the buffer.
inline constexpr std::size_t kCommandMaxLineLength = kCommandBufferSize - 1;
// Arguments kept of one line; those after are dropped (ArgS still holds them).
inline constexpr int kCommandMaxArgs = 64;
inline constexpr const char* kCommandOverflowWarning =
    "CCommand::Tokenize: Encountered command which overflows the tokenizer buffer.. Skipping!\n";

// tier0's Warning: a printf-style format and its arguments. The tokenizer passes its warning
// as the format; it holds no '%'.
using CommandWarningFn = void(VORELIX_GAME_CALL*)(const char* format, ...);
// tier0.dll's export of it.
inline constexpr std::string_view kTier0WarningExport = "Warning";

// A set of bytes, one flag per byte value: the characters that are arguments of their own.
struct CommandBreakSet {
    std::array<std::uint8_t, 256> member{};

    constexpr bool Contains(char c) const noexcept {
        return member[static_cast<unsigned char>(c)] != 0;
    }
};

// The set of the given characters.
constexpr CommandBreakSet MakeCommandBreakSet(std::string_view characters) noexcept {
    CommandBreakSet set;
    for (const char c : characters) {
        set.member[static_cast<unsigned char>(c)] = 1;
    }
    return set;
}

// One tokenised console line. It holds no pointer into itself, so a copy is independent; the
// texts it returns live as long as the object and until the next Tokenize or Reset.
class CCommand {
  public:
    CCommand() = default;

    // Replaces the content with `line` (null reads as an empty line) split by the rules above,
    // `break_set` null meaning no break characters. Returns false for a line that overflows the
    // buffer: `warning` (when not null) gets kCommandOverflowWarning and the command is empty.
    bool Tokenize(const char* line, const CommandBreakSet* break_set, CommandWarningFn warning);

    // No line, no arguments.
    void Reset() noexcept;

    int ArgC() const noexcept { return argc_; }
    // Argument `index`, "" outside 0..ArgC()-1.
    const char* Arg(int index) const noexcept;
    const char* operator[](int index) const noexcept { return Arg(index); }
    // The raw text after the first argument, from its first non-blank character; "" when the
    // line has one argument or none.
    const char* ArgS() const noexcept { return line_.data() + argsOffset_; }
    // The whole line as tokenised; "" after an overflow.
    const char* GetCommandString() const noexcept { return line_.data(); }

  private:
    // Each argument takes its characters and a zero; only a break character or a closing quote
    // ends one without a blank, so the arguments never take more than the line plus one zero
    // per argument.
    static constexpr std::size_t kArgBufferSize = kCommandBufferSize + kCommandMaxArgs;

    int argc_ = 0;
    std::uint16_t argsOffset_ = 0;                             // into line_
    std::array<std::uint16_t, kCommandMaxArgs> argOffsets_{};  // into args_
    std::array<char, kCommandBufferSize> line_{};
    std::array<char, kArgBufferSize> args_{};
};

// Who runs a command: the player's slot, or kConsoleCommandSlot for the server console.
inline constexpr std::int32_t kConsoleCommandSlot = -1;
struct CommandContext {
    std::int32_t target = 0;  // the command target; 0 for the dispatches the system makes
    std::int32_t playerSlot = kConsoleCommandSlot;
};
static_assert(sizeof(CommandContext) == 8);

// The object registered for a console command; the engine calls its one slot when the command
// runs, in the game convention.
class ICommandCallback {
  public:
    virtual VORELIX_GAME_CALL void CommandCallback(const CommandContext& context,
                                                   const CCommand& command) = 0;  // 0

  protected:
    ~ICommandCallback() = default;
};

}  // namespace vorelix::sdk
