#pragma once
// The Sniper chat line: whether a line is one of the module's commands, and what it asks for.
//
// A Sniper line is one whose first word (commands::ParseChatCommandTokens: blanks trimmed, one
// leading '.', '!' or '/' dropped) is one of the ten command words, ASCII case-insensitive and
// whole: "sniper", "css_sniper" with a sub-command in the second word and its argument in the
// third (later words ignored); the shortcuts "next", "prev", "previous", "restart"; and the
// weapon shortcuts "awp", "css_awp" (weapon_awp), "ssg", "css_ssg" (weapon_ssg08). The css_
// forms are shortcuts only: ".sniper css_awp" is an unknown sub-command.
//
// Pure; any thread. Never throws, never allocates; the views point into the line.

#include <array>
#include <cstdint>
#include <string_view>

namespace vorelix::sniper {

inline constexpr std::array<std::string_view, 10> kSniperChatCommandWords{
    "sniper",  "css_sniper", "next",    "prev", "previous",
    "restart", "awp",        "css_awp", "ssg",  "css_ssg"};

inline constexpr std::string_view kSniperAwpClass = "weapon_awp";
inline constexpr std::string_view kSniperSsgClass = "weapon_ssg08";

// What a line asks for.
enum class SniperChatAction : std::uint8_t {
    kNone,      // not a Sniper line
    kMenu,      // no sub-command, "menu", "open": the Main page
    kBotAi,     // "ai": tell the difficulty, or set it to the argument
    kMap,       // "map": the Maps page, or a start on the argument's map
    kStop,      // "stop", "exit"
    kStatus,    // "status"
    kWeapon,    // "awp", "ssg" and the four weapon shortcuts
    kNext,      // "next"
    kPrevious,  // "prev", "previous"
    kRestart,   // "restart"
    kHelp,      // "help"
    kUnknown,   // any other sub-command
};

struct SniperChatRequest {
    SniperChatAction action = SniperChatAction::kNone;
    // The word that named the action as typed: the sub-command, or the shortcut itself; empty
    // for ".sniper" alone.
    std::string_view subcommand;
    // The third word of a "sniper" line; empty without one (hasArgument false).
    std::string_view argument;
    bool hasArgument = false;
    // kWeapon: kSniperAwpClass or kSniperSsgClass.
    std::string_view weapon;
    // The line began (after blanks) with '.', '!' or '/'.
    bool prefixed = false;
};

bool IsSniperChatCommand(std::string_view text) noexcept;

SniperChatRequest ClassifySniperChatLine(std::string_view text) noexcept;

// Whether the request changes the session as written: stop, a weapon, the scenario steps and
// restart always; "ai" and "map" only with their argument. Reading and opening pages do not.
bool SniperChatRequestChangesSession(const SniperChatRequest& request) noexcept;

}  // namespace vorelix::sniper
