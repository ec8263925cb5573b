/*
 * Turns the editor's chat text into words, action kinds, options and scene names.
 * SplitEditorCommand cuts the line; its words then go to the table lookup, the chat filter or one
 * of the argument parsers, which report bad input by an empty optional or false. Scene names take
 * two steps, parsing into parts and formatting the parts into a file name and a display name, and
 * ParseSceneReference chains them. The functions share only constant tables, but the words stay
 * tied to the line they were cut from.
 */
#include "dev/kit/editor_command.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include "runtime/text_trim.h"

namespace vorelix::dev {
namespace {

// The line's trim: every byte up to and including the blank (0x00-0x20).
constexpr bool IsEditorCommandTrimmed(char c) noexcept {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
    // negative there and be trimmed as if they were control bytes.
    return static_cast<unsigned char>(c) <= 0x20;
}

constexpr std::string_view TrimEditorCommand(std::string_view text) noexcept {
    while (!text.empty() && IsEditorCommandTrimmed(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsEditorCommandTrimmed(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// What ends a word: a blank, a tab, a carriage return or a line feed.
constexpr std::string_view kEditorCommandBreaks = " \t\r\n";

// The first words whose rest of the line is one word (a scene name with blanks).
constexpr bool TakesEditorCommandRest(std::string_view word) noexcept {
    return runtime::EqualsIgnoreCase(word, "save") || runtime::EqualsIgnoreCase(word, "load") ||
           runtime::EqualsIgnoreCase(word, "try");
}

constexpr std::string_view kEditorMenuWord = "editmenu";

// Narrower than the line's trim: a line feed or another control byte in a scene name is not a
// blank, so ParseSceneNameWithNumber refuses it.
constexpr bool IsEditorSceneNameBlank(char c) noexcept {
    return c == ' ' || c == '\t';
}

// The reserved device names a file may not be called; the name is compared in any ASCII case.
bool IsEditorDeviceName(std::string_view name) noexcept {
    for (const std::string_view device : {"con", "prn", "aux", "nul"}) {
        if (runtime::EqualsIgnoreCase(name, device)) {
            return true;
        }
    }
    // The length test comes first so that name[3] exists. "com1" goes on to the head comparison,
    // while "com0" and "com10" are ordinary names.
    if (name.size() != 4 || name[3] < '1' || name[3] > '9') {
        return false;
    }
    const std::string_view head = name.substr(0, 3);
    return runtime::EqualsIgnoreCase(head, "com") || runtime::EqualsIgnoreCase(head, "lpt");
}

}  // namespace

// The position is the kind's number, so this order must stay that of EditorActionKind; swapping
// two words would make each run the other's action.
const std::array<std::string_view, kEditorActionKindCount> kEditorActionWords = {
    "edit",      "mark",      "del",        "insert",     "undo",       "t",
    "ct",        "botmodel",  "place",      "record",     "save",       "list",
    "load",      "try",       "prefire",    "path",       "replayref",  "boundstart",
    "boundend",  "boundback", "boundclear", "linestart",  "lineend",    "lineback",
    "lineclear", "movebot",   "movetarget", "gototarget", "editstatus",
};

EditorCommandTokens SplitEditorCommand(std::string_view line) noexcept {
    EditorCommandTokens result;
    std::string_view rest = TrimEditorCommand(line);
    if (!rest.empty() && (rest.front() == '.' || rest.front() == '/' || rest.front() == '!')) {
        rest.remove_prefix(1);
    }
    while (result.count < EditorCommandTokens::kMaxTokens) {
        // Trims again on each turn because the previous turn left the break in front of the rest.
        // This also means that a run of blanks never yields an empty word.
        rest = TrimEditorCommand(rest);
        if (rest.empty()) {
            break;
        }
        const std::size_t stop = rest.find_first_of(kEditorCommandBreaks);
        const std::string_view token = rest.substr(0, stop);
        result.tokens[result.count++] = token;
        // ".save Long A#3" gives the two words "save" and "Long A#3". With nothing after the
        // command the count stays 1, so callers can tell a missing name from a given one.
        if (result.count == 1 && TakesEditorCommandRest(token)) {
            const std::string_view name = TrimEditorCommand(rest.substr(token.size()));
            if (!name.empty()) {
                result.tokens[result.count++] = name;
            }
            break;
        }
        if (stop == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(stop);
    }
    return result;
}

std::string_view EditorActionWord(std::uint8_t kind) noexcept {
    return kind < kEditorActionWords.size() ? kEditorActionWords[kind] : std::string_view();
}

std::optional<std::uint8_t> FindEditorActionKind(std::string_view word) noexcept {
    for (std::size_t kind = 0; kind < kEditorActionWords.size(); ++kind) {
        if (runtime::EqualsIgnoreCase(word, kEditorActionWords[kind])) {
            return static_cast<std::uint8_t>(kind);
        }
    }
    return std::nullopt;
}

// Needs the bare first word, already stripped of its prefix. An unknown word has no kind and
// passes only if it is "editmenu".
bool IsEditorChatWord(std::string_view word, bool active, bool trying) noexcept {
    const std::optional<std::uint8_t> kind = FindEditorActionKind(word);
    // Comparing the optional itself is fine for an unknown word: an empty optional equals no
    // value.
    if (kind == static_cast<std::uint8_t>(EditorActionKind::kEdit)) {
        return true;
    }
    const bool menu = runtime::EqualsIgnoreCase(word, kEditorMenuWord);
    if (!active) {
        return trying && menu;
    }
    if (menu) {
        return true;
    }
    // The HUD's own actions are not chat words.
    return kind && *kind != static_cast<std::uint8_t>(EditorActionKind::kMoveTarget) &&
           *kind != static_cast<std::uint8_t>(EditorActionKind::kGoToTarget);
}

std::optional<PathCommandOptions> ParsePathCommandOptions(
    const EditorCommandTokens& tokens) noexcept {
    const std::string_view mode = tokens.At(2);
    const std::string_view movement = tokens.At(3);
    const bool duel = runtime::EqualsIgnoreCase(mode, "duel");
    if (!duel && !runtime::EqualsIgnoreCase(mode, "cross")) {
        return std::nullopt;
    }
    PathCommandOptions options;
    if (runtime::EqualsIgnoreCase(movement, "point")) {
        // The movement is set to a literal and not to the typed word, so it has one spelling
        // whatever the letter case and does not depend on the chat line staying alive.
        options.movement = "points";
    } else if (runtime::EqualsIgnoreCase(movement, "replay")) {
        options.movement = "replay";
    } else {
        return std::nullopt;
    }
    // At() gives an empty view for a word that was not typed, so absent flags need no count check.
    // The flags may come in either order but, unlike the mode and movement, must be in lower case.
    const std::string_view first = tokens.At(4);
    const std::string_view second = tokens.At(5);
    for (const std::string_view flag : {first, second}) {
        if (!flag.empty() && flag != "--trace" && flag != "--reset") {
            return std::nullopt;
        }
    }
    if (!first.empty() && first == second) {
        return std::nullopt;
    }
    options.trace = first == "--trace" || second == "--trace";
    options.reset = first == "--reset" || second == "--reset";
    if (options.trace && !duel) {
        return std::nullopt;
    }
    return options;
}

std::optional<std::uint32_t> ParsePrefireBotCount(std::string_view text) noexcept {
    constexpr std::uint32_t kMaxPrefireBots = 64;
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so the value never exceeds 64 * 10 + 9 = 649 and cannot
        // overflow however long the text is. Leading zeros pass: "064" is 64.
        if (value > kMaxPrefireBots) {
            return std::nullopt;
        }
    }
    return value;
}

std::optional<float> ParsePrefireSpawnRatio(std::string_view text) noexcept {
    float value = 0.0F;
    const char* const end = text.data() + text.size();
    // std::from_chars ignores the locale and skips neither blanks nor a plus sign, so " 0.5" and
    // "+0.5" fail. It stops at the first byte that does not fit, hence the comparison with the
    // end: "0.5x" is refused. NaN needs its own test because both range comparisons are false for
    // it.
    const std::from_chars_result read = std::from_chars(text.data(), end, value);
    if (text.empty() || read.ec != std::errc() || read.ptr != end || std::isnan(value) ||
        value < 0.0F || value > 1.0F) {
        return std::nullopt;
    }
    // "-0" reads as negative zero; the ratio keeps the plain one.
    return value + 0.0F;
}

bool CheatsAllowEditing(const std::optional<std::string>& text,
                        std::optional<float> value) noexcept {
    // Without the text the numeric value is not consulted, even if there is one.
    if (!text) {
        return false;
    }
    const std::string_view trimmed = TrimEditorCommand(*text);
    if (trimmed == "1" || runtime::EqualsIgnoreCase(trimmed, "true")) {
        return true;
    }
    return value && *value >= 0.5F;
}

bool ParseSceneNameWithNumber(std::string_view text, SceneNameParts& parts) {
    // Cleared first, so nothing of an earlier name survives. After a false return the parts may be
    // half filled and must not be used.
    parts = SceneNameParts{};
    while (!text.empty() && IsEditorSceneNameBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsEditorSceneNameBlank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return false;
    }
    std::string_view name = text;
    const std::size_t hash = text.find('#');
    // Splits at the first '#'. A second one lands among the digits and is refused there, as in
    // "A#2#3".
    if (hash != std::string_view::npos) {
        const std::string_view digits = text.substr(hash + 1);
        // At most six digits keep the value within 999999 and the sum from overflowing.
        if (digits.empty() || digits.size() > 6 || digits.front() == '0') {
            return false;
        }
        std::uint32_t number = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') {
                return false;
            }
            number = number * 10 + static_cast<std::uint32_t>(c - '0');
        }
        // Only "#1" gets this far and fails: 1 is what a name without a number already means, so
        // "A#1" would be a second spelling of "A".
        if (number < 2) {
            return false;
        }
        name = text.substr(0, hash);
        if (name.empty() || IsEditorSceneNameBlank(name.back())) {
            return false;
        }
        parts.number = number;
    }
    for (const char c : name) {
        if (IsEditorSceneNameBlank(c)) {
            // Only the first blank of a run is written: "Long  A" becomes "Long A" and "long_a". A
            // trailing blank cannot occur, as the text was trimmed and a blank before '#' refused.
            if (!parts.displayBase.empty() && parts.displayBase.back() != ' ') {
                parts.displayBase += ' ';
                parts.fileBase += '_';
            }
        } else if (c >= 'A' && c <= 'Z') {
            parts.fileBase += runtime::AsciiLower(c);
            parts.displayBase += c;
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            parts.fileBase += c;
            parts.displayBase += c;
        } else {
            return false;
        }
        // Both bases grow by one byte at a time together, so this one test bounds the two and
        // stops an overlong name early.
        if (parts.fileBase.size() > kMaxSceneFileName) {
            return false;
        }
    }
    return !parts.fileBase.empty();
}

bool FormatSceneNameWithNumber(const SceneNameParts& parts, std::string& fileName,
                               std::string& displayName) {
    if (parts.number < 1 || parts.number > kMaxSceneNumber) {
        return false;
    }
    std::string file = parts.fileBase;
    std::string display = parts.displayBase;
    if (parts.number > 1) {
        const std::string number = std::to_string(parts.number);
        file += '_';
        file += number;
        display += '#';
        display += number;
    }
    // Tests the finished name, number included: "con" is refused but "con" with number 2 becomes
    // "con_2" and passes. A base of 63 bytes fits alone, yet with "_2" it reaches 65 and is
    // refused.
    if (IsEditorDeviceName(file) || file.empty() || file.size() > kMaxSceneFileName ||
        display.size() > kMaxSceneFileName) {
        return false;
    }
    // The outputs are written only once everything has passed, so a failure leaves the caller's
    // strings as they were.
    fileName = std::move(file);
    displayName = std::move(display);
    return true;
}

bool ParseSceneReference(std::string_view text, std::string& fileName, std::string& displayName) {
    SceneNameParts parts;
    // "Long A#3" becomes the file name "long_a_3" and the display name "Long A#3".
    return ParseSceneNameWithNumber(text, parts) &&
           FormatSceneNameWithNumber(parts, fileName, displayName);
}

}  // namespace vorelix::dev
