#pragma once
// The Nades chat handler's classification of a line, without side effects: whether the line is
// exactly one dot command, whether its first token is the module word, the text after a number
// of tokens, the coordinate nudges and command wall words of the lineup tools, a lineup number,
// and which step of the handler a line goes to. Words are compared with 'A'..'Z' folded to
// 'a'..'z' and nothing else folded; white space is runtime/text_trim.h's (the C library's isspace
// in the "C" locale). Pure; any thread.
//
// Three kinds of recognition differ in the prefix they need: a dot command is the whole line,
// '.' and its word, and nothing else (".clear now" is plain chat); a token command ("nades",
// "record", "replay", the command wall words) takes '!', '.', '/' or no prefix; a nudge ("x+2")
// and a lineup number ("3") are plain text that the handler only looks at when the line is no
// command.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "commands/chat_command_tokens.h"

namespace vorelix::nades {

// True when `text` without white space at either end is exactly '.' followed by `word`. Only
// '.' counts as the prefix: "!clear" and ".clear now" are not ".clear".
bool MatchesDotCommand(std::string_view text, std::string_view word) noexcept;

// 1 when the first token is "nades", "nade" or "css_nades", else 0 (no tokens included); the
// value is also the index of the token that follows the module word.
std::size_t IsNadesCommandAlias(const commands::ChatCommandTokens& tokens) noexcept;

// `text` trimmed, one leading '!', '.' or '/' dropped, `count` white-space separated tokens
// skipped, and the remainder trimmed: a view into `text`, empty when fewer tokens remain.
std::string_view ChatRestAfterTokens(std::string_view text, std::size_t count) noexcept;

// The largest lineup number a chat line selects, and the largest wall number ".wall_mark" takes.
inline constexpr std::uint32_t kMaxChatLineupNumber = 256;
inline constexpr std::uint32_t kMaxCommandWallIndex = 64;
// A nudge moves by more than 0 and at most this many units (or degrees of yaw).
inline constexpr float kMaxNudgeDelta = 4096.0F;

// The whole trimmed text as a lineup number: decimal digits only (no sign, no space inside),
// worth 1 to 256; none otherwise, however many digits an out-of-range value has.
std::optional<std::uint32_t> ParseLineupNumber(std::string_view text) noexcept;

// ".wall_mark", ".wall_output" and ".wall_clear" (and "wall mark" ...), with an optional index.
struct CommandWallSubcommand {
    enum class Kind : std::uint8_t { kMark = 0, kOutput = 1, kClear = 2 };
    Kind kind = Kind::kMark;
    std::uint64_t index = 0;
    bool hasIndex = false;
    // Recognised and well formed: at most one index token, 1..64, and only after "mark".
    bool ok = false;
    bool recognized = false;
};

// One wall nudge token ("x+2", "yaw-5"): the axis 'x', 'y', 'z' or 'a' (the yaw) and the signed
// delta.
struct WallNudge {
    char axis = 0;
    float delta = 0.0F;
    bool valid = false;
};

// A whole chat line nudging a capture point or the edited wall (".x+2", "z-1.5 3"): the axis
// 'x', 'y' or 'z', the signed delta and the optional point index 1..256.
struct NudgeCommand {
    char axis = 0;
    float delta = 0.0F;
    std::uint64_t index = 0;
    bool hasIndex = false;
    bool valid = false;
};

// The command wall words from the token after the module word (token 0 without one): "wall"
// then "mark", "output"/"out" or "clear", or one of "wallmark", "wall_mark", "walloutput",
// "wall_output", "wallclear", "wall_clear"; then no token (ok), one index token of 1..64 after a
// mark (ok), or anything else (recognised, not ok).
CommandWallSubcommand ParseWallSubcommand(const commands::ChatCommandTokens& tokens) noexcept;

// One token, trimmed: "yaw" (any case, when more follows) or one of x, y, z, a, then '+' or '-'
// and a decimal number that ends the token and is finite in (0, 4096].
WallNudge ParseWallNudge(std::string_view token) noexcept;

// A whole line, trimmed, with one optional leading '.': a first token of x, y or z (any case),
// '+' or '-' and a number that ends the token, finite in (0, 4096]; then nothing or one index
// token of decimal digits worth 1..256.
NudgeCommand ParseNudgeCommand(std::string_view text) noexcept;

// The dot commands: the whole line is '.' and the word.
enum class NadesDotCommand : std::uint8_t {
    kNone = 0,
    kClear,       // ".clear"
    kRethrow,     // ".r"
    kBack,        // ".back"
    kFavorite,    // ".fav"
    kUnfavorite,  // ".unfav"
    kSource,      // ".m"
    kWall,        // ".s"
    kMarkers,     // ".n"
    kCtBot,       // ".ct"
    kTBot,        // ".t"
    kKick,        // ".kick"
    kKickAll,     // ".kickall"
    kSave,        // ".save", only while a save is possible
    kBoundStart,  // ".boundstart"
    kBoundEnd,    // ".boundend" (and ".boundend try")
    kBoundBack,   // ".boundback"
    kBoundClear,  // ".boundclear"
    kLineStart,   // ".linestart"
    kLineBack,    // ".lineback"
    kLineEnd,     // ".lineend"
};

// What a chat line is, as the handler classifies it before anything runs.
struct NadesChatLine {
    commands::ChatCommandTokens tokens;
    // 1 when token 0 is the module word (the index of the sub-command), else 0.
    std::size_t moduleWord = 0;
    // Token 1 after the module word; empty when the line is the module word alone or has none.
    std::string_view subcommand;
    NadesDotCommand dot = NadesDotCommand::kNone;
    // ".boundend try": a dot line of exactly the two tokens.
    bool boundEndTry = false;
    CommandWallSubcommand wall;
    // The wall nudge of "wall x+2" or "wall_x+2" (after the module word when there is one).
    WallNudge wallNudge;
    bool record = false;  // token 0 "record", any prefix or none
    bool replay = false;  // token 0 "replay", any prefix or none
    bool debug = false;   // a '.' line whose token 0 is "nadedebug"
    // Plain text that the handler looks at only when the line is no command.
    std::optional<std::uint32_t> lineupNumber;
    NudgeCommand nudge;

    // The module word or any command flag is set.
    bool IsCommand() const noexcept;
};

// `text` classified; `save_allowed` is whether ".save" counts (coordinate capture enabled and
// the data source exactly "official"). The views point into `text`.
NadesChatLine ClassifyNadesChatLine(std::string_view text, bool save_allowed) noexcept;

// The step a recognised command runs, in the handler's order of tests: the first that matches.
enum class NadesChatRoute : std::uint8_t {
    kNone = 0,  // no command
    // Any real player.
    kDebug,
    // The bound training player, bound first when nobody is.
    kWallEdit,
    kBoundStart,
    kBoundEnd,
    kBoundBack,
    kBoundClear,
    kLineStart,
    kLineBack,
    kLineEnd,
    // The bound training player only.
    kFavorite,
    kUnfavorite,
    kSave,
    kRecord,
    kReplay,
    kClearEffects,
    kRethrow,
    kReturnToThrow,
    kToggleWall,
    kToggleMarkers,
    kCtBot,
    kTBot,
    kKick,
    kKickAll,
    kToggleSource,
    kModuleWord,  // the sub-command table
};

NadesChatRoute RouteNadesChatLine(const NadesChatLine& line) noexcept;

// Who a route serves: any real player, the training player bound first when nobody is, or only
// the bound training player.
enum class NadesChatGate : std::uint8_t { kAnyPlayer, kBindFirst, kBoundOnly };
NadesChatGate GateOfRoute(NadesChatRoute route) noexcept;

// The sub-commands of the module word that reach its table (token 1; empty for none).
enum class NadesSubcommand : std::uint8_t {
    kMenu = 0,  // none, "menu", "open"
    kRecord,
    kReplay,
    kWall,     // "s", "wall", "commandwall"
    kMarkers,  // "n", "markers", "points", "nadepoints"
    kSource,   // "m", "mine", "source"
    kMap,      // with or without a name
    kReload,   // "reload", "refresh", "restart"
    kStop,     // "stop", "exit"
    kStatus,
    kHelp,
    kUnknown,
};
NadesSubcommand ClassifyNadesSubcommand(std::string_view word) noexcept;

// Whether the arguments of ".nadedebug" (the words after the command word) change the debug
// mode: none (a toggle), "on", "off", "clear" or "toggle" alone, and "export" with any words.
// "status" and the lines the debug mode answers with its usage change nothing.
bool IsDebugStateChange(std::span<const std::string_view> arguments) noexcept;

}  // namespace vorelix::nades
