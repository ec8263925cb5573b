// The Sniper chat line recognised and classified.

#include "sniper/sniper_chat_command.h"

#include "commands/chat_command_tokens.h"
#include "runtime/text_trim.h"

namespace vorelix::sniper {
namespace {

// One table row: a word, the action it stands for, and a weapon class that is filled in only for
// kWeapon rows.
struct SniperChatWordRow {
    std::string_view word;
    SniperChatAction action;
    std::string_view weapon;
};

// The shortcut words (a first word other than "sniper" and "css_sniper").
constexpr std::array<SniperChatWordRow, 8> kSniperChatShortcutRows{{
    {"next", SniperChatAction::kNext, {}},
    {"prev", SniperChatAction::kPrevious, {}},
    {"previous", SniperChatAction::kPrevious, {}},
    {"restart", SniperChatAction::kRestart, {}},
    {"awp", SniperChatAction::kWeapon, kSniperAwpClass},
    {"css_awp", SniperChatAction::kWeapon, kSniperAwpClass},
    {"ssg", SniperChatAction::kWeapon, kSniperSsgClass},
    {"css_ssg", SniperChatAction::kWeapon, kSniperSsgClass},
}};

// The sub-commands of "sniper".
constexpr std::array<SniperChatWordRow, 14> kSniperChatSubcommandRows{{
    {"menu", SniperChatAction::kMenu, {}},
    {"open", SniperChatAction::kMenu, {}},
    {"ai", SniperChatAction::kBotAi, {}},
    {"map", SniperChatAction::kMap, {}},
    {"stop", SniperChatAction::kStop, {}},
    {"exit", SniperChatAction::kStop, {}},
    {"status", SniperChatAction::kStatus, {}},
    {"awp", SniperChatAction::kWeapon, kSniperAwpClass},
    {"ssg", SniperChatAction::kWeapon, kSniperSsgClass},
    {"next", SniperChatAction::kNext, {}},
    {"prev", SniperChatAction::kPrevious, {}},
    {"previous", SniperChatAction::kPrevious, {}},
    {"restart", SniperChatAction::kRestart, {}},
    {"help", SniperChatAction::kHelp, {}},
}};

// Returns a pointer into the given table, or null when no row matches. Both callers pass the
// constant tables above, so the pointer stays valid.
template <std::size_t N>
const SniperChatWordRow* FindSniperChatRow(const std::array<SniperChatWordRow, N>& rows,
                                           std::string_view word) noexcept {
    for (const SniperChatWordRow& row : rows) {
        if (runtime::EqualsIgnoreCase(word, row.word)) {
            return &row;
        }
    }
    return nullptr;
}

bool IsSniperCommandWord(std::string_view word) noexcept {
    for (const std::string_view name : kSniperChatCommandWords) {
        if (runtime::EqualsIgnoreCase(word, name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Looks at the first word alone, so a line such as ".sniper nonsense" is still a Sniper command
// and is later classified as kUnknown.
bool IsSniperChatCommand(std::string_view text) noexcept {
    return IsSniperCommandWord(commands::FirstChatCommandToken(text));
}

// Narrows in steps: not a command, then a shortcut, then "sniper" with its sub-command. A line
// that is no command returns the default request, with action kNone and prefixed false even if it
// began with a prefix.
SniperChatRequest ClassifySniperChatLine(std::string_view text) noexcept {
    SniperChatRequest request;
    // Most lines are ordinary chat: only a command word is worth splitting the line for.
    if (!IsSniperChatCommand(text)) {
        return request;
    }
    const commands::ChatCommandTokens tokens = commands::ParseChatCommandTokens(text);
    request.prefixed = commands::HasChatCommandPrefix(text);
    // The check above matched the first word against the command words, so there is a first token
    // to read here.
    const std::string_view first = tokens.tokens[0];
    // The table holds eight of the ten command words, so a miss leaves only "sniper" and
    // "css_sniper". Words after a shortcut are ignored: ".next 3" gives kNext with hasArgument
    // false. A command word added to the list without a row here would be treated like "sniper".
    if (const SniperChatWordRow* row = FindSniperChatRow(kSniperChatShortcutRows, first)) {
        request.action = row->action;
        request.subcommand = first;
        request.weapon = row->weapon;
        return request;
    }
    // "sniper" or "css_sniper".
    if (tokens.count < 2) {
        request.action = SniperChatAction::kMenu;
        return request;
    }
    // For ".sniper map de_dust2" the sub-command is "map" and the argument "de_dust2". Both keep
    // the case in which they were typed.
    request.subcommand = tokens.tokens[1];
    if (tokens.count > 2) {
        request.argument = tokens.tokens[2];
        request.hasArgument = true;
    }
    if (const SniperChatWordRow* row =
            FindSniperChatRow(kSniperChatSubcommandRows, request.subcommand)) {
        request.action = row->action;
        request.weapon = row->weapon;
    } else {
        // The sub-command stays in the request, so a reply can quote the word that was not
        // recognised.
        request.action = SniperChatAction::kUnknown;
    }
    return request;
}

bool SniperChatRequestChangesSession(const SniperChatRequest& request) noexcept {
    switch (request.action) {
        case SniperChatAction::kStop:
        case SniperChatAction::kWeapon:
        case SniperChatAction::kNext:
        case SniperChatAction::kPrevious:
        case SniperChatAction::kRestart:
            return true;
        // Only the presence of an argument counts, not its value: ".sniper ai" gives false, while
        // ".sniper ai 2" and ".sniper ai x" both give true.
        case SniperChatAction::kBotAi:
        case SniperChatAction::kMap:
            return request.hasArgument;
        // Covers kNone, kMenu, kStatus, kHelp and kUnknown. A new action also ends up here, so one
        // that changes the session needs its own case above.
        default:
            return false;
    }
}

}  // namespace vorelix::sniper
