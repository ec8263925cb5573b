// User commands: what a simulated client sends every frame, its held buttons and the kind of
// command (normal, null, or one whose button-state header lies outside server.dll).
#include "sim/program/script_command.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {
namespace {

using sim::server::UserCmdMode;

// The whole of `text` as a hexadecimal word, with or without "0x".
bool ParseHexWord(std::string_view text, std::uint64_t* value) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    }
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
    return !text.empty() && result == std::errc() && end == text.data() + text.size();
}

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

bool Buttons(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "buttons", arguments[0], &slot, error)) {
        return false;
    }
    std::uint64_t mask = 0;
    if (!ParseHexWord(arguments[1], &mask)) {
        error =
            "buttons needs a hexadecimal button mask, not \"" + std::string(arguments[1]) + "\".";
        return false;
    }
    if (!session.World().engine.Server().SetHeldButtons(slot, mask, error)) {
        return false;
    }
    session.Print("[sim] buttons slot=" + std::to_string(slot) + " held=" + Hex(mask) + "\n");
    return true;
}

// The buttons a player presses for the menus, by the name of their game action.
struct KeyWord {
    std::string_view word;
    std::uint64_t button;
};
constexpr std::array kKeyWords = {
    KeyWord{"inspect", 0x800000000},    KeyWord{"reload", 0x2000}, KeyWord{"use", 0x20},
    KeyWord{"scoreboard", 0x200000000}, KeyWord{"duck", 0x4},
};

// "use+reload" or "0x20": the buttons of `text`, each word once or more.
bool ParseKeys(std::string_view text, std::uint64_t* mask) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        return ParseHexWord(text, mask) && *mask != 0;
    }
    *mask = 0;
    while (true) {
        const std::size_t plus = text.find('+');
        const std::string_view word = text.substr(0, plus);
        const KeyWord* key = nullptr;
        for (const KeyWord& row : kKeyWords) {
            key = row.word == word ? &row : key;
        }
        if (key == nullptr) {
            return false;
        }
        *mask |= key->button;
        if (plus == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(plus + 1);
    }
}

bool Press(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "press", arguments[0], &slot, error)) {
        return false;
    }
    std::uint64_t mask = 0;
    if (!ParseKeys(arguments[1], &mask)) {
        error =
            "press takes inspect, reload, use, scoreboard or duck (joined by \"+\"), or a "
            "0x-prefixed button word, not \"" +
            EscapedText(arguments[1]) + "\".";
        return false;
    }
    if (!session.World().engine.Server().PressButtons(slot, mask, error)) {
        return false;
    }
    session.Print("[sim] press slot=" + std::to_string(slot) + " buttons=" + Hex(mask) + "\n");
    return true;
}

struct ModeWord {
    std::string_view word;
    UserCmdMode mode;
};
constexpr std::array kModeWords = {
    ModeWord{"normal", UserCmdMode::kNormal},
    ModeWord{"unnumbered", UserCmdMode::kUnnumbered},
    ModeWord{"null", UserCmdMode::kNull},
    ModeWord{"foreign-header", UserCmdMode::kForeignHeader},
    ModeWord{"none", UserCmdMode::kNone},
};

// SLOT repeat N: the client's next N numbered commands keep the last number it sent.
bool Repeat(ScriptSession& session, std::int32_t slot, const ScriptArguments& arguments,
            std::string& error) {
    std::uint32_t commands = 0;
    if (arguments.size() != 3 || !ParseWholeNumber(arguments[2], &commands)) {
        error = "usercmd repeat needs a whole number of commands" +
                (arguments.size() == 3 ? ", not \"" + EscapedText(arguments[2]) + "\"." : ".");
        return false;
    }
    if (!session.World().engine.Server().RepeatUserCmdNumber(slot, commands, error)) {
        return false;
    }
    session.Print("[sim] usercmd slot=" + std::to_string(slot) +
                  " repeats=" + std::to_string(commands) + "\n");
    return true;
}

bool UserCmd(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "usercmd", arguments[0], &slot, error)) {
        return false;
    }
    if (arguments[1] == "repeat") {
        return Repeat(session, slot, arguments, error);
    }
    const ModeWord* mode = nullptr;
    for (const ModeWord& row : kModeWords) {
        mode = row.word == arguments[1] ? &row : mode;
    }
    if (mode == nullptr) {
        error = "usercmd takes normal, unnumbered, null, foreign-header, none or repeat N, not \"" +
                EscapedText(arguments[1]) + "\".";
        return false;
    }
    if (arguments.size() != 2) {
        error = "usercmd takes a count only after repeat, not after \"" + std::string(mode->word) +
                "\".";
        return false;
    }
    if (!session.World().engine.Server().SetUserCmdMode(slot, mode->mode, error)) {
        return false;
    }
    session.Print("[sim] usercmd slot=" + std::to_string(slot) +
                  " sends=" + std::string(mode->word) + "\n");
    return true;
}

}  // namespace

std::span<const ScriptCommand> UserCmdCommands() {
    static constexpr std::array kRows = {
        ScriptCommand{
            "buttons", "SLOT MASK",
            "The client in SLOT holds the buttons of MASK (hexadecimal, in the game's button "
            "numbering: 0x1 attack, 0x2 jump, 0x4 duck, 0x20 use, 0x2000 reload, ...) in every "
            "command it "
            "sends from the next frame on; a button pressed or released since its last command "
            "is marked as such in that command. 0 releases all. The movement buttons (0x8 "
            "forward, 0x10 back, 0x200 move left, 0x400 move right) make the command's move, "
            "sent with the pawn's view angles: the game walks a living player 250 units a second "
            "along his view while he holds them, and ground friction brings him to rest once he "
            "lets go. Jump on the floor lifts him at 301 units a second, and gravity (800 "
            "units a second squared) brings him back down to the height he left from; a "
            "vertical velocity written into a pawn lifts it the same way, and a pawn at rest "
            "never falls. players shows his position and velocity. As he walks the game keeps "
            "his flags (0x1 on the ground, 0x2 fully ducked) and ground entity (the world, 0, "
            "on the floor; none in the air); duck (0x4) held takes his duck amount 0.125 a tick "
            "up to 1 (fully ducked), and back down once he lets go (a bot whose crouch flag is "
            "set holds it too); walk (0x10000) held makes him walking. pawn shows them. As the "
            "game's clients do, a command carries one sub-tick move for each button pressed or "
            "released since the last (none when nothing changed), and attack start history "
            "indices of -1 unless it presses attack (0x1) or attack2 (0x800). The game leaves "
            "each command's moves in the pawn's movement services: m_flCmdForwardMove, "
            "m_flCmdLeftMove, m_flCmdUpMove, m_flForwardMove, m_flLeftMove and m_flUpMove the "
            "command's forward, left and up moves, m_vecLastMovementImpulses the three as a "
            "vector and m_vecOldViewAngles the command's view angles.",
            2, 2, &Buttons},
        ScriptCommand{
            "press", "SLOT KEYS",
            "The client in SLOT presses KEYS: inspect, reload, use, scoreboard or duck, several "
            "joined by \"+\" (use+reload), or a 0x-prefixed button word; it holds them in the "
            "next command it sends and releases them in the one after.",
            2, 2, &Press},
        ScriptCommand{
            "usercmd", "SLOT normal|unnumbered|null|foreign-header|none|repeat N",
            "What the client in SLOT sends every frame while its pawn is alive or observing: a "
            "normal command (numbered from 1, one up per command), a normal command numbered 0 "
            "(unnumbered; the numbering goes on after it later), a null command, a command whose "
            "button-state header lies outside server.dll, or none at all (a client gone silent: "
            "the game runs no command for it, and its command numbers and a press wait for the "
            "next command it sends). repeat N: the next N numbered commands keep the number of "
            "the last one sent, as when the game runs a command again (0 cancels). The game's "
            "RunCommand runs each command it is sent.",
            2, 3, &UserCmd},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
