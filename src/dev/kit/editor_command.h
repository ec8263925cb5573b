#pragma once
// The scene editor's command language: a chat line split into at most six words, the table of the
// 29 command words that an editor action names by its index, the words the editor's chat handler
// takes in each state, and the grammar of a scene name with a number (".save", ".load", ".try").
// Pure; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorelix::dev {

// At most six words, each a view into the line it was split from (which must outlive it).
struct EditorCommandTokens {
    static constexpr std::size_t kMaxTokens = 6;
    std::array<std::string_view, kMaxTokens> tokens{};
    std::size_t count = 0;

    // Token `index`; empty at or beyond the count.
    std::string_view At(std::size_t index) const noexcept {
        return index < count ? tokens[index] : std::string_view();
    }
};

// The line trimmed of bytes 0x00-0x20 at both ends, one leading ".", "/" or "!" dropped, then up
// to six words split at blanks, tabs, carriage returns and line feeds. After a first word "save",
// "load" or "try" (any letter case) the trimmed rest of the line is one word, inner blanks kept.
EditorCommandTokens SplitEditorCommand(std::string_view line) noexcept;

// The server lines an editor start runs through the server's command buffer, in this order:
// cheats and talk on, bots idle, no team limits, no freeze, warm-up or round end, respawns,
// 99999 money, no buying, the bot quota at nothing, the warm-up ended.
inline constexpr std::array<std::string_view, 32> kSceneEditorStartLines = {
    "sv_cheats 1",
    "sv_alltalk 1",
    "sv_full_alltalk 1",
    "sv_infinite_ammo 1",
    "bot_chatter 0",
    "bot_freeze 0",
    "bot_join_after_player true",
    "bot_join_team any",
    "bot_auto_vacate 0",
    "bot_zombie 0",
    "mp_limitteams 0",
    "mp_autoteambalance 0",
    "mp_autokick 0",
    "mp_freezetime 0",
    "mp_team_intro_time 0",
    "mp_roundtime 60",
    "mp_roundtime_defuse 60",
    "mp_roundtime_hostage 60",
    "mp_ignore_round_win_conditions 1",
    "mp_give_player_c4 0",
    "mp_death_drop_c4 0",
    "mp_respawn_on_death_t 1",
    "mp_respawn_on_death_ct 1",
    "mp_maxmoney 99999",
    "mp_startmoney 99999",
    "mp_buytime 0",
    "mp_buy_anywhere 0",
    "bot_quota_mode fill",
    "bot_quota 0",
    "mp_warmup_pausetimer 0",
    "mp_warmuptime 0",
    "mp_warmup_end",
};

// The command words; an EditorAction's kind is the index of its word.
enum class EditorActionKind : std::uint8_t {
    kEdit = 0,
    kMark = 1,
    kDel = 2,
    kInsert = 3,
    kUndo = 4,
    kT = 5,
    kCt = 6,
    kBotModel = 7,
    kPlace = 8,
    kRecord = 9,
    kSave = 10,
    kList = 11,
    kLoad = 12,
    kTry = 13,
    kPrefire = 14,
    kPath = 15,
    kReplayRef = 16,
    kBoundStart = 17,
    kBoundEnd = 18,
    kBoundBack = 19,
    kBoundClear = 20,
    kLineStart = 21,
    kLineEnd = 22,
    kLineBack = 23,
    kLineClear = 24,
    kMoveBot = 25,
    kMoveTarget = 26,
    kGoToTarget = 27,
    kEditStatus = 28,
};
inline constexpr std::size_t kEditorActionKindCount = 29;
// An action takes at most this many arguments.
inline constexpr std::size_t kEditorActionMaxArguments = 5;

// The word of each kind, in kind order ("edit", "mark", ..., "editstatus").
extern const std::array<std::string_view, kEditorActionKindCount> kEditorActionWords;
// The word of `kind`; empty above 28.
std::string_view EditorActionWord(std::uint8_t kind) noexcept;
// The kind whose word equals `word` after ASCII case folding; none otherwise.
std::optional<std::uint8_t> FindEditorActionKind(std::string_view word) noexcept;

// One editor action, whatever its source (chat, hotkey, HUD click): the kind and its arguments.
struct EditorAction {
    std::uint8_t kind = static_cast<std::uint8_t>(EditorActionKind::kEditStatus);
    std::vector<std::string> arguments;
    bool operator==(const EditorAction&) const = default;
};

// What a HUD element runs when clicked: its binding type (0-27), the action, the text it acts on,
// a refusal reason that, when not empty, is all it reports, and whether it asks first.
struct MenuBinding {
    std::uint8_t type = 0;
    EditorAction action;
    std::string argument;
    std::string disabledReason;
    bool requiresConfirmation = false;
};

// Whether the editor's chat handler takes a line whose first word is `word`: "edit" always;
// while inactive only "editmenu" besides, and only while a try session exists; while active the
// command words of chat and "editmenu" ("movetarget" and "gototarget" are HUD actions only).
bool IsEditorChatWord(std::string_view word, bool active, bool trying) noexcept;

// The options of ".path <id> <cross|duel> <point|replay> [--trace] [--reset]" (tokens 2-5): the
// movement word ("points" for "point", "replay"), and the two flags. None when token 2 is neither
// "cross" nor "duel", token 3 neither "point" nor "replay" (any letter case), token 4 or 5 is a
// word other than the flags, both are the same flag, or "--trace" comes with a mode other than
// "duel".
struct PathCommandOptions {
    std::string_view movement;
    bool trace = false;
    bool reset = false;
};
std::optional<PathCommandOptions> ParsePathCommandOptions(
    const EditorCommandTokens& tokens) noexcept;

// ".prefire bots N": a whole decimal 0-64. ".prefire ratio R": a decimal number 0-1 written whole
// (no trailing text; not a number refused).
std::optional<std::uint32_t> ParsePrefireBotCount(std::string_view text) noexcept;
std::optional<float> ParsePrefireSpawnRatio(std::string_view text) noexcept;

// Whether "sv_cheats" allows editing: its text, trimmed of bytes 0x00-0x20, is "1" or "true" in
// any letter case; else its numeric value is at least 0.5. False when the text cannot be read.
bool CheatsAllowEditing(const std::optional<std::string>& text,
                        std::optional<float> value) noexcept;

// A scene name as typed, with an optional number ("Long A#3"): the file name base (lower case,
// blanks as "_"), the display base (case as typed, one blank per run), the number (1 when none).
struct SceneNameParts {
    std::string fileBase;
    std::string displayBase;
    std::uint32_t number = 1;
};
inline constexpr std::uint32_t kMaxSceneNumber = 999999;
inline constexpr std::size_t kMaxSceneFileName = 64;

// False for an empty name, a number that is not 2-999999 written without a leading zero, a blank
// before "#", a character other than letters, digits, "_", "-" and blanks, or a file base above
// 64 bytes.
bool ParseSceneNameWithNumber(std::string_view text, SceneNameParts& parts);
// The file name (base, "_" and the number above 1) and the display name (base, "#" and the
// number above 1); false for a number outside 1-999999, a reserved device name ("con", "prn",
// "aux", "nul", "com1"-"com9", "lpt1"-"lpt9"), a file name outside 1-64 bytes or a display name
// above 64 bytes.
bool FormatSceneNameWithNumber(const SceneNameParts& parts, std::string& fileName,
                               std::string& displayName);
// Both of the above.
bool ParseSceneReference(std::string_view text, std::string& fileName, std::string& displayName);

}  // namespace vorelix::dev
