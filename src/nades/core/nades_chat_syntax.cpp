/*
 * Turns one chat line into a record of everything it could mean, then into one handler step and
 * the kind of player that step serves. ClassifyNadesChatLine tokenizes the text and runs the small
 * parsers over it, some on the raw line and some on the tokens. RouteNadesChatLine reduces that
 * record to the first matching route, and GateOfRoute maps the route to a gate. Lines routed to
 * the module word have their second token looked up by ClassifyNadesSubcommand. No state is kept
 * between calls; parsers report bad input through an empty optional or an unset flag.
 */
#include "nades/core/nades_chat_syntax.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include "runtime/text_trim.h"

namespace vorelix::nades {
namespace {

using runtime::EqualsIgnoreCase;

// Compared with the whole first token, so "nadesx" is not the module word.
constexpr std::array<std::string_view, 3> kModuleWords = {"nades", "nade", "css_nades"};

// The dot commands in the order the handler tests them; ".save" is added only while a save is
// possible.
constexpr std::array<std::pair<std::string_view, NadesDotCommand>, 19> kChatDotWords = {{
    {"clear", NadesDotCommand::kClear},
    {"r", NadesDotCommand::kRethrow},
    {"back", NadesDotCommand::kBack},
    {"fav", NadesDotCommand::kFavorite},
    {"unfav", NadesDotCommand::kUnfavorite},
    {"m", NadesDotCommand::kSource},
    {"s", NadesDotCommand::kWall},
    {"n", NadesDotCommand::kMarkers},
    {"ct", NadesDotCommand::kCtBot},
    {"t", NadesDotCommand::kTBot},
    {"kick", NadesDotCommand::kKick},
    {"kickall", NadesDotCommand::kKickAll},
    {"boundstart", NadesDotCommand::kBoundStart},
    {"boundend", NadesDotCommand::kBoundEnd},
    {"boundback", NadesDotCommand::kBoundBack},
    {"boundclear", NadesDotCommand::kBoundClear},
    {"linestart", NadesDotCommand::kLineStart},
    {"lineback", NadesDotCommand::kLineBack},
    {"lineend", NadesDotCommand::kLineEnd},
}};

// Looked up by exact word, so the order of the rows carries no meaning. The empty word in the last
// row is what makes the module word alone open the menu.
constexpr std::array<std::pair<std::string_view, NadesSubcommand>, 23> kChatSubcommandWords = {{
    {"menu", NadesSubcommand::kMenu},
    {"open", NadesSubcommand::kMenu},
    {"record", NadesSubcommand::kRecord},
    {"replay", NadesSubcommand::kReplay},
    {"s", NadesSubcommand::kWall},
    {"wall", NadesSubcommand::kWall},
    {"commandwall", NadesSubcommand::kWall},
    {"n", NadesSubcommand::kMarkers},
    {"markers", NadesSubcommand::kMarkers},
    {"points", NadesSubcommand::kMarkers},
    {"nadepoints", NadesSubcommand::kMarkers},
    {"m", NadesSubcommand::kSource},
    {"mine", NadesSubcommand::kSource},
    {"source", NadesSubcommand::kSource},
    {"map", NadesSubcommand::kMap},
    {"reload", NadesSubcommand::kReload},
    {"refresh", NadesSubcommand::kReload},
    {"restart", NadesSubcommand::kReload},
    {"stop", NadesSubcommand::kStop},
    {"exit", NadesSubcommand::kStop},
    {"status", NadesSubcommand::kStatus},
    {"help", NadesSubcommand::kHelp},
    {"", NadesSubcommand::kMenu},
}};

// Compares with the ASCII range directly, so neither the C locale nor the signedness of char
// affects bytes above 127.
bool IsChatDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Decimal digits only, worth `min`..`max`; the reading stops as soon as the value passes `max`,
// so no length of digits overflows.
std::optional<std::uint64_t> ReadChatDecimal(std::string_view text, std::uint64_t min,
                                             std::uint64_t max) noexcept {
    // Without this an empty text would skip the loop and read as 0.
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!IsChatDigit(c)) {
            return std::nullopt;
        }
        // The value is at most `max` before each step, so a step reaches at most max * 10 + 9.
        // With a limit of 256, "300" goes 3, 30, 300 and stops there. Leading zeros add nothing,
        // so "007" reads as 7.
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > max) {
            return std::nullopt;
        }
    }
    // The lower bound can only be tested after the last digit, because the first digits of a valid
    // number may still be below it.
    if (value < min) {
        return std::nullopt;
    }
    return value;
}

// A sign and a number that together are the whole of `text`: the delta, finite, with a size in
// (0, 4096]. The number is written as a decimal fraction or with an exponent; a second sign, the
// words for infinity and NaN and hexadecimal forms are not numbers here.
std::optional<float> ReadSignedNudge(std::string_view text) noexcept {
    // Two characters are the least that hold a sign and a digit; the size test also keeps `number`
    // below from being empty when its front is read.
    if (text.size() < 2 || (text.front() != '+' && text.front() != '-')) {
        return std::nullopt;
    }
    const bool negative = text.front() == '-';
    const std::string_view number = text.substr(1);
    // std::from_chars takes a minus sign, "inf" and "nan" by itself, so the character after the
    // sign must already be a digit or a point.
    if (!(number.front() == '.' || IsChatDigit(number.front()))) {
        return std::nullopt;
    }
    float value = 0.0F;
    const char* end = number.data() + number.size();
    const std::from_chars_result parsed =
        std::from_chars(number.data(), end, value, std::chars_format::general);
    // Stopping short of the end rejects trailing text: "0x10" parses as 0 and stops at the 'x'.
    // The range is tested on the size alone, before the sign is applied, so "+1.5e2" gives 150,
    // "-4096" is still accepted and "+0" is not.
    if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(value) || value <= 0.0F ||
        value > kMaxNudgeDelta) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

bool ChatStartsWithIgnoreCase(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// The text behind the dot is not trimmed again, so ". clear" does not match. The emptiness test
// must come first, since front() and substr(1) need a character.
bool MatchesDotCommand(std::string_view text, std::string_view word) noexcept {
    const std::string_view trimmed = runtime::TrimWhitespace(text);
    return !trimmed.empty() && trimmed.front() == '.' && EqualsIgnoreCase(trimmed.substr(1), word);
}

std::size_t IsNadesCommandAlias(const commands::ChatCommandTokens& tokens) noexcept {
    if (tokens.count == 0) {
        return 0;
    }
    for (const std::string_view word : kModuleWords) {
        if (EqualsIgnoreCase(tokens.tokens[0], word)) {
            // Callers use this as an offset into the tokens: the wall word is token 1 in "nades
            // wall mark" and token 0 in "wall mark".
            return 1;
        }
    }
    return 0;
}

std::string_view ChatRestAfterTokens(std::string_view text, std::size_t count) noexcept {
    std::string_view rest = runtime::TrimWhitespace(text);
    // Only one prefix character goes, once, before any token is skipped: "!!nades" still starts
    // with a '!' afterwards. With `count` 2, "!nades map my  map" leaves "my  map", inner spacing
    // intact.
    if (!rest.empty() && (rest.front() == '!' || rest.front() == '.' || rest.front() == '/')) {
        rest.remove_prefix(1);
    }
    for (std::size_t skipped = 0; skipped < count; ++skipped) {
        rest = runtime::TrimWhitespace(rest);
        if (rest.empty()) {
            return {};
        }
        std::size_t end = 0;
        while (end < rest.size() && !runtime::IsTrimmedSpace(rest[end])) {
            ++end;
        }
        rest.remove_prefix(end);
    }
    return runtime::TrimWhitespace(rest);
}

std::optional<std::uint32_t> ParseLineupNumber(std::string_view text) noexcept {
    const std::optional<std::uint64_t> value =
        ReadChatDecimal(runtime::TrimWhitespace(text), 1, kMaxChatLineupNumber);
    if (!value) {
        return std::nullopt;
    }
    // The cast loses nothing, since the value is at most 256.
    return static_cast<std::uint32_t>(*value);
}

CommandWallSubcommand ParseWallSubcommand(const commands::ChatCommandTokens& tokens) noexcept {
    CommandWallSubcommand result;
    const std::size_t first = IsNadesCommandAlias(tokens);
    // Covers both a line without tokens and the module word alone. The result returned here still
    // says kMark by default, so `kind` means something only when `recognized` is set.
    if (first >= tokens.count) {
        return result;
    }
    const std::string_view word = tokens.tokens[first];
    std::size_t after = first + 1;
    using Kind = CommandWallSubcommand::Kind;
    if (EqualsIgnoreCase(word, "wall")) {
        // A bare "wall" stays unrecognised, which lets "nades wall" go on to the sub-command table
        // instead of the wall edit.
        if (after >= tokens.count) {
            return result;
        }
        const std::string_view action = tokens.tokens[after];
        if (EqualsIgnoreCase(action, "mark")) {
            result.kind = Kind::kMark;
        } else if (EqualsIgnoreCase(action, "output") || EqualsIgnoreCase(action, "out")) {
            result.kind = Kind::kOutput;
        } else if (EqualsIgnoreCase(action, "clear")) {
            result.kind = Kind::kClear;
        } else {
            // Also the way out for "wall x+2", which ClassifyNadesChatLine then tries as a nudge.
            return result;
        }
        // Steps over the action word, so `after` is the index position in both spellings: 3 in
        // "nades wall mark 5", 1 in "wall_mark 5".
        ++after;
    } else if (EqualsIgnoreCase(word, "wallmark") || EqualsIgnoreCase(word, "wall_mark")) {
        result.kind = Kind::kMark;
    } else if (EqualsIgnoreCase(word, "walloutput") || EqualsIgnoreCase(word, "wall_output")) {
        result.kind = Kind::kOutput;
    } else if (EqualsIgnoreCase(word, "wallclear") || EqualsIgnoreCase(word, "wall_clear")) {
        result.kind = Kind::kClear;
    } else {
        return result;
    }
    // Set before the index is looked at, so "wall mark 99" is still routed as a wall edit, with
    // `ok` false, rather than treated as plain chat.
    result.recognized = true;
    if (after == tokens.count) {
        result.ok = true;
        return result;
    }
    if (after + 1 != tokens.count) {
        return result;
    }
    const std::optional<std::uint64_t> index =
        ReadChatDecimal(tokens.tokens[after], 1, kMaxCommandWallIndex);
    if (!index) {
        return result;
    }
    result.index = *index;
    result.hasIndex = true;
    // An index after output or clear is stored but leaves `ok` false, so callers must test `ok`
    // before using the index.
    result.ok = result.kind == Kind::kMark;
    return result;
}

WallNudge ParseWallNudge(std::string_view token) noexcept {
    WallNudge result;
    const std::string_view text = runtime::TrimWhitespace(token);
    if (text.size() <= 2) {
        return result;
    }
    char axis = 0;
    std::string_view rest;
    // "yaw" has to be tried before the single letters, or "yaw+5" would be taken as axis 'y'
    // followed by "aw+5" and fail. Both "yaw+5" and "a+5" give axis 'a' and delta 5.
    if (text.size() > 3 && ChatStartsWithIgnoreCase(text, "yaw")) {
        axis = 'a';
        rest = text.substr(3);
    } else {
        axis = runtime::AsciiLower(text.front());
        if (axis != 'x' && axis != 'y' && axis != 'z' && axis != 'a') {
            return result;
        }
        rest = text.substr(1);
    }
    const std::optional<float> delta = ReadSignedNudge(rest);
    if (!delta) {
        return result;
    }
    result.axis = axis;
    result.delta = *delta;
    result.valid = true;
    return result;
}

NudgeCommand ParseNudgeCommand(std::string_view text) noexcept {
    NudgeCommand result;
    std::string_view line = runtime::TrimWhitespace(text);
    // Axis, sign and one digit make three characters, the shortest nudge. The same length is
    // required again once the dot is gone.
    if (line.size() < 3) {
        return result;
    }
    if (line.front() == '.') {
        line.remove_prefix(1);
        if (line.size() < 3) {
            return result;
        }
    }
    std::size_t end = 0;
    while (end < line.size() && !runtime::IsTrimmedSpace(line[end])) {
        ++end;
    }
    const std::string_view first = line.substr(0, end);
    // The line may be long enough while its first token is not: "x +2 3" has only "x" here. A
    // space after the dot, as in ". x+2", leaves this token empty.
    if (first.size() < 3) {
        return result;
    }
    const char axis = runtime::AsciiLower(first.front());
    if (axis != 'x' && axis != 'y' && axis != 'z') {
        return result;
    }
    const std::optional<float> delta = ReadSignedNudge(first.substr(1));
    if (!delta) {
        return result;
    }
    const std::string_view rest = runtime::TrimWhitespace(line.substr(end));
    if (!rest.empty()) {
        // Everything after the first token must be the index, so "x+2 3 4" fails on the inner
        // space. A bad index voids the whole nudge; the axis and delta are written only after this
        // point. "z-1.5 3" gives axis 'z', delta -1.5 and index 3.
        const std::optional<std::uint64_t> index = ReadChatDecimal(rest, 1, kMaxChatLineupNumber);
        if (!index) {
            return result;
        }
        result.index = *index;
        result.hasIndex = true;
    }
    result.axis = axis;
    result.delta = *delta;
    result.valid = true;
    return result;
}

// A lineup number or a plain nudge does not count, so "3" or "x+2" alone leaves this false.
bool NadesChatLine::IsCommand() const noexcept {
    return moduleWord != 0 || dot != NadesDotCommand::kNone || boundEndTry || wall.recognized ||
           wallNudge.valid || record || replay || debug;
}

NadesChatLine ClassifyNadesChatLine(std::string_view text, bool save_allowed) noexcept {
    NadesChatLine line;
    line.tokens = commands::ParseChatCommandTokens(text);
    const commands::ChatCommandTokens& tokens = line.tokens;
    line.moduleWord = IsNadesCommandAlias(tokens);
    if (line.moduleWord != 0 && tokens.count >= 2) {
        line.subcommand = tokens.tokens[1];
    }
    // Each test compares the whole line, so ".kickall" cannot be taken for ".kick" although that
    // word comes first.
    for (const auto& [word, command] : kChatDotWords) {
        if (MatchesDotCommand(text, word)) {
            line.dot = command;
            break;
        }
    }
    if (line.dot == NadesDotCommand::kNone && save_allowed && MatchesDotCommand(text, "save")) {
        line.dot = NadesDotCommand::kSave;
    }
    const std::string_view trimmed = runtime::TrimWhitespace(text);
    const bool dotted = !trimmed.empty() && trimmed.front() == '.';
    // The table above cannot match a line of two tokens, so this form has its own flag and `dot`
    // stays kNone.
    line.boundEndTry = dotted && tokens.count == 2 &&
                       EqualsIgnoreCase(tokens.tokens[0], "boundend") &&
                       EqualsIgnoreCase(tokens.tokens[1], "try");
    line.wall = ParseWallSubcommand(tokens);
    const std::size_t at = line.moduleWord;
    // `at` skips the module word: "nades wall x+2" has at 1 and three tokens, "wall x+2" has at 0
    // and two. The exact count means a further word voids the nudge.
    if (tokens.count == at + 2 && EqualsIgnoreCase(tokens.tokens[at], "wall")) {
        line.wallNudge = ParseWallNudge(tokens.tokens[at + 1]);
    } else if (tokens.count == at + 1 && tokens.tokens[at].size() > 5 &&
               ChatStartsWithIgnoreCase(tokens.tokens[at], "wall_")) {
        // Drops "wall_", so "wall_yaw-5" is parsed as "yaw-5". "wall_mark" gets here too, but 'm'
        // is no axis and the nudge stays invalid.
        line.wallNudge = ParseWallNudge(tokens.tokens[at].substr(5));
    }
    if (tokens.count != 0) {
        // Only token 0 is tested and later words are ignored. "nades record" does not set this
        // flag; it reaches recording through the sub-command table.
        line.record = EqualsIgnoreCase(tokens.tokens[0], "record");
        line.replay = EqualsIgnoreCase(tokens.tokens[0], "replay");
        line.debug = dotted && EqualsIgnoreCase(tokens.tokens[0], "nadedebug");
    }
    line.lineupNumber = ParseLineupNumber(text);
    line.nudge = ParseNudgeCommand(text);
    return line;
}

NadesChatRoute RouteNadesChatLine(const NadesChatLine& line) noexcept {
    if (!line.IsCommand()) {
        return NadesChatRoute::kNone;
    }
    const bool module = line.moduleWord != 0;
    // Matches the word after the module word, and is false for a line without one. It lets "nades
    // boundstart" share the route of ".boundstart".
    const auto sub = [&](std::string_view word) {
        return module && EqualsIgnoreCase(line.subcommand, word);
    };
    const NadesDotCommand dot = line.dot;
    if (line.debug || sub("nadedebug")) {
        return NadesChatRoute::kDebug;
    }
    // A malformed but recognised wall command takes this route as well, so the code serving it has
    // to look at `wall.ok`.
    if (line.wall.recognized || line.wallNudge.valid) {
        return NadesChatRoute::kWallEdit;
    }
    if (dot == NadesDotCommand::kBoundStart || sub("boundstart")) {
        return NadesChatRoute::kBoundStart;
    }
    if (dot == NadesDotCommand::kBoundEnd || line.boundEndTry || sub("boundend")) {
        return NadesChatRoute::kBoundEnd;
    }
    if (dot == NadesDotCommand::kBoundBack || sub("boundback")) {
        return NadesChatRoute::kBoundBack;
    }
    if (dot == NadesDotCommand::kBoundClear || sub("boundclear")) {
        return NadesChatRoute::kBoundClear;
    }
    if (dot == NadesDotCommand::kLineStart || sub("linestart")) {
        return NadesChatRoute::kLineStart;
    }
    if (dot == NadesDotCommand::kLineBack || sub("lineback")) {
        return NadesChatRoute::kLineBack;
    }
    if (dot == NadesDotCommand::kLineEnd || sub("lineend")) {
        return NadesChatRoute::kLineEnd;
    }
    // From here on only the dot form or a bare word is tested. "nades fav" therefore falls through
    // to kModuleWord, where the sub-command table does not know it.
    if (dot == NadesDotCommand::kFavorite) {
        return NadesChatRoute::kFavorite;
    }
    if (dot == NadesDotCommand::kUnfavorite) {
        return NadesChatRoute::kUnfavorite;
    }
    if (dot == NadesDotCommand::kSave) {
        return NadesChatRoute::kSave;
    }
    if (line.record) {
        return NadesChatRoute::kRecord;
    }
    if (line.replay) {
        return NadesChatRoute::kReplay;
    }
    switch (dot) {
        case NadesDotCommand::kClear:
            return NadesChatRoute::kClearEffects;
        case NadesDotCommand::kRethrow:
            return NadesChatRoute::kRethrow;
        case NadesDotCommand::kBack:
            return NadesChatRoute::kReturnToThrow;
        case NadesDotCommand::kWall:
            return NadesChatRoute::kToggleWall;
        case NadesDotCommand::kMarkers:
            return NadesChatRoute::kToggleMarkers;
        case NadesDotCommand::kCtBot:
            return NadesChatRoute::kCtBot;
        case NadesDotCommand::kTBot:
            return NadesChatRoute::kTBot;
        case NadesDotCommand::kKick:
            return NadesChatRoute::kKick;
        case NadesDotCommand::kKickAll:
            return NadesChatRoute::kKickAll;
        case NadesDotCommand::kSource:
            return NadesChatRoute::kToggleSource;
        // The dot commands without a case here have already returned above. A new one needs a test
        // there or a case here, or its line ends as kNone.
        default:
            break;
    }
    return module ? NadesChatRoute::kModuleWord : NadesChatRoute::kNone;
}

NadesChatGate GateOfRoute(NadesChatRoute route) noexcept {
    switch (route) {
        case NadesChatRoute::kDebug:
            return NadesChatGate::kAnyPlayer;
        case NadesChatRoute::kWallEdit:
        case NadesChatRoute::kBoundStart:
        case NadesChatRoute::kBoundEnd:
        case NadesChatRoute::kBoundBack:
        case NadesChatRoute::kBoundClear:
        case NadesChatRoute::kLineStart:
        case NadesChatRoute::kLineBack:
        case NadesChatRoute::kLineEnd:
            return NadesChatGate::kBindFirst;
        // Routes not listed get the strictest gate, so a new route serves only the bound player
        // until it is added above. kNone lands here too, so the gate alone does not tell that
        // there is a command.
        default:
            return NadesChatGate::kBoundOnly;
    }
}

// Takes the word without its module word. Words that RouteNadesChatLine handles itself, such as
// "boundstart", are kUnknown here.
NadesSubcommand ClassifyNadesSubcommand(std::string_view word) noexcept {
    for (const auto& [name, subcommand] : kChatSubcommandWords) {
        if (EqualsIgnoreCase(word, name)) {
            return subcommand;
        }
    }
    return NadesSubcommand::kUnknown;
}

bool IsDebugStateChange(std::span<const std::string_view> arguments) noexcept {
    if (arguments.empty()) {
        return true;
    }
    const std::string_view first = arguments.front();
    // Tested before the word count because export may carry further words; "on now", by contrast,
    // is turned down by the count below.
    if (EqualsIgnoreCase(first, "export")) {
        return true;
    }
    if (arguments.size() > 1) {
        return false;
    }
    return EqualsIgnoreCase(first, "on") || EqualsIgnoreCase(first, "off") ||
           EqualsIgnoreCase(first, "clear") || EqualsIgnoreCase(first, "toggle");
}

}  // namespace vorelix::nades
