/*
 * Turns a scene's text into a PreAimPractice, line by line, stopping at the first refusal.
 * ParseScene cuts the text into lines, reads the settings and the start pose from the first two,
 * then hands "#" lines to ReadDirective and the others to ReadDataLine, which tells targets from
 * guide points. Both pose forms go through ReadPose, which ParsePrefirePose also uses for a single
 * line. The pose, directive and data-line readers return a constant sentence, empty for success,
 * and only the two public functions copy it into `error`.
 */
#include "content/scenario/prefire_scene.h"

#include <array>
#include <charconv>
#include <new>
#include <optional>
#include <utility>

#include "content/scenario/scenario_names.h"
#include "content/scenario/training_pose.h"
#include "runtime/assign_error.h"
#include "runtime/text_trim.h"

namespace vorelix::content {

namespace {

// Refusals travel as views of these constants, so returning one allocates nothing and it stays
// valid after the practice is reset.
constexpr std::string_view kMissingSetang = "Prefire pose is missing its setang segment.";
constexpr std::string_view kSetposCount = "Prefire setpos requires exactly three numbers.";
constexpr std::string_view kSetposNumber = "Prefire setpos contains an invalid number.";
constexpr std::string_view kSetangSegment = "Prefire pose has an invalid setang segment.";
constexpr std::string_view kSetangNumbers = "Prefire setang requires three valid numbers.";
constexpr std::string_view kDuplicateCrouch = "Prefire pose contains duplicate crouching values.";
constexpr std::string_view kCrouchValue = "Prefire crouching value must be true or false.";
constexpr std::string_view kLegacyNumbers = "Prefire legacy pose requires six valid numbers.";
constexpr std::string_view kLegacyCrouch = "Prefire legacy crouching value must be true or false.";
constexpr std::string_view kLegacyExtra = "Prefire legacy pose contains extra values.";
constexpr std::string_view kNameAndContent = "Prefire practice name and content are required.";
constexpr std::string_view kNameInvalid =
    "Prefire practice name contains a path separator, '..' or a control character.";
constexpr std::string_view kTooFewLines =
    "Prefire practice requires settings, a start pose, and targets.";
constexpr std::string_view kSettings =
    "Prefire settings require bot count 0-64 and spawn ratio 0-1.";
constexpr std::string_view kBotModel = "Prefire botModel directive must appear once with T or CT.";
constexpr std::string_view kSceneName = "Prefire sceneName directive needs a safe name.";
constexpr std::string_view kGuideLimit = "Prefire practice exceeds the guide-point limit.";
constexpr std::string_view kGuideNumber = "Prefire guide point contains an invalid number.";
constexpr std::string_view kUnrecognized = "Prefire practice contains an unrecognized data line.";
constexpr std::string_view kTargetLimit = "Prefire practice exceeds the target limit.";
constexpr std::string_view kNoTargets = "Prefire practice contains no target poses.";
constexpr std::string_view kAllocation =
    "Prefire practice parsing failed because memory allocation failed.";

// Prefire's white space is these four alone (no vertical tab, no form feed).
constexpr bool IsSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Not interchangeable with runtime::TrimWhitespace, which also cuts vertical tab and form feed;
// here those two stay part of the text.
std::string_view Trim(std::string_view text) noexcept {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view CutComment(std::string_view text) noexcept {
    const std::size_t hash = text.find('#');
    return hash == std::string_view::npos ? text : text.substr(0, hash);
}

// A pass guarantees at least word.size() characters, which callers rely on when they drop the word
// with substr.
bool StartsWithWord(std::string_view text, std::string_view word) noexcept {
    return text.size() >= word.size() &&
           runtime::EqualsIgnoreCase(text.substr(0, word.size()), word);
}

// Splits off the first token of `text` (which starts at a token or at white space); `text`
// keeps what follows the token.
std::string_view NextToken(std::string_view& text) noexcept {
    std::size_t at = 0;
    while (at < text.size() && IsSpace(text[at])) {
        ++at;
    }
    std::size_t end = at;
    while (end < text.size() && !IsSpace(text[end])) {
        ++end;
    }
    // With only white space left the token is empty and `text` ends up empty, so callers take an
    // empty token as the end.
    const std::string_view token = text.substr(at, end - at);
    text.remove_prefix(end);
    return token;
}

// The tokens of `text`, counted up to `limit`.
std::size_t CountTokens(std::string_view text, std::size_t limit) noexcept {
    // `text` is a copy of the caller's view, which therefore does not move. A limit one above the
    // wanted count tells "exactly" from "more": with limit 4, "1 2 3" gives 3 and "1 2 3 4 5"
    // gives 4.
    std::size_t count = 0;
    while (count < limit && !NextToken(text).empty()) {
        ++count;
    }
    return count;
}

// The first three tokens of `text` as numbers; `rest` is what follows the third.
bool ReadThreeNumbers(std::string_view text, std::array<float, 3>& numbers,
                      std::string_view& rest) noexcept {
    std::string_view tail = text;
    for (int i = 0; i < 3; ++i) {
        if (NextToken(tail).empty()) {
            return false;
        }
    }
    rest = tail;
    // The tail is a suffix of `text`, so the difference in size is the length up to the third
    // token's end: for "0 90 0 true" it is 11 - 5 = 6, and "0 90 0" is parsed.
    return training::ParsePoseNumbers(text.substr(0, text.size() - tail.size()), numbers);
}

// An empty optional means neither word, so that callers can refuse a misspelt value instead of
// taking it for false.
std::optional<bool> ParseBoolWord(std::string_view text) noexcept {
    if (runtime::EqualsIgnoreCase(text, "true")) {
        return true;
    }
    if (runtime::EqualsIgnoreCase(text, "false")) {
        return false;
    }
    return std::nullopt;
}

std::string_view ParseModernPose(std::string_view text, PrefirePose& pose) noexcept {
    const std::size_t first_semicolon = text.find(';');
    if (first_semicolon == std::string_view::npos) {
        return kMissingSetang;
    }
    // ReadPose has checked that `text` begins with "setpos", which holds no semicolon, so this
    // segment has at least six characters. Without that check substr(6) could throw, and in a
    // noexcept function that ends the program.
    const std::string_view setpos = Trim(Trim(text.substr(0, first_semicolon)).substr(6));
    // Counted before parsing, so that a wrong count and a malformed number each get their own
    // sentence.
    if (CountTokens(setpos, 4) != 3) {
        return kSetposCount;
    }
    std::array<float, 3> position{};
    if (!training::ParsePoseNumbers(setpos, position)) {
        return kSetposNumber;
    }
    const std::string_view after = text.substr(first_semicolon + 1);
    const std::size_t second_semicolon = after.find(';');
    // Without a second semicolon the length is npos, and substr takes all that remains.
    const std::string_view second = Trim(after.substr(0, second_semicolon));
    const std::string_view third = second_semicolon == std::string_view::npos
                                       ? std::string_view()
                                       : Trim(after.substr(second_semicolon + 1));
    // One trailing semicolon passes, as it leaves `third` empty; another one after it is refused
    // even with nothing behind it.
    if (third.find(';') != std::string_view::npos || !StartsWithWord(second, "setang")) {
        return kSetangSegment;
    }
    std::array<float, 3> angles{};
    std::string_view inline_crouch;
    if (!ReadThreeNumbers(Trim(second.substr(6)), angles, inline_crouch)) {
        return kSetangNumbers;
    }
    // Everything after the third angle counts as the crouch value: "0 90 0 true x" leaves "true
    // x", which is neither word and is refused.
    inline_crouch = Trim(inline_crouch);
    if (!inline_crouch.empty() && !third.empty()) {
        return kDuplicateCrouch;
    }
    const std::string_view crouch = third.empty() ? inline_crouch : third;
    bool crouching = false;
    if (!crouch.empty()) {
        const std::optional<bool> word = ParseBoolWord(crouch);
        if (!word) {
            return kCrouchValue;
        }
        crouching = *word;
    }
    // "setpos 10 20 164" stores z as 100. The legacy form subtracts nothing, so the same numbers
    // written in the two forms give different poses.
    pose = {position[0], position[1], position[2] - 64.0F, angles[0], angles[1],
            angles[2],   crouching};
    return {};
}

std::string_view ParseLegacyPose(std::string_view text, PrefirePose& pose) noexcept {
    std::array<float, 3> position{};
    std::array<float, 3> angles{};
    std::string_view rest;
    std::string_view after_angles;
    // The order matters: the first call leaves in `rest` the text after the position, which the
    // second reads as the angles.
    if (!ReadThreeNumbers(text, position, rest) || !ReadThreeNumbers(rest, angles, after_angles)) {
        return kLegacyNumbers;
    }
    bool crouching = false;
    const std::string_view seventh = NextToken(after_angles);
    if (!seventh.empty()) {
        const std::optional<bool> word = ParseBoolWord(seventh);
        if (!word) {
            return kLegacyCrouch;
        }
        crouching = *word;
        if (!NextToken(after_angles).empty()) {
            return kLegacyExtra;
        }
    }
    pose = {position[0], position[1], position[2], angles[0], angles[1], angles[2], crouching};
    return {};
}

// The pose reader's sentence, empty on success.
std::string_view ReadPose(std::string_view text, PrefirePose& pose) noexcept {
    // Trimming comes first so that an indented "setpos" is still recognised. Text without that
    // prefix counts as legacy, even when empty, and then fails for want of numbers.
    text = Trim(CutComment(text));
    return StartsWithWord(text, "setpos") ? ParseModernPose(text, pose)
                                          : ParseLegacyPose(text, pose);
}

// "5 0.6": a decimal bot count 0-64 (optional "-", signed 32-bit range) and a number 0-1.
bool ParseSettings(std::string_view line, std::int32_t& bot_count, float& spawn_ratio) {
    std::string_view rest = Trim(CutComment(line));
    const std::string_view count_token = NextToken(rest);
    const std::string_view ratio_token = NextToken(rest);
    // A ratio token implies a count token before it, so the count needs no test for emptiness; a
    // third token is refused.
    if (ratio_token.empty() || !NextToken(rest).empty()) {
        return false;
    }
    const char* const end = count_token.data() + count_token.size();
    std::int32_t count = 0;
    const auto [stop, status] = std::from_chars(count_token.data(), end, count, 10);
    // from_chars stops at the first character it cannot use, so the end check refuses "5.5" and
    // "5x", while the status covers text without digits and overflow.
    if (status != std::errc() || stop != end) {
        return false;
    }
    // The pose number rule reads numbers three at a time; the ratio rides with two zeros so
    // that it is read by that one rule.
    std::string ratio_text(ratio_token);
    // "0.6" becomes "0.6 0 0". The string may allocate, so this function is not noexcept and
    // leaves std::bad_alloc to ParsePrefireScene.
    ratio_text += " 0 0";
    std::array<float, 3> ratio_numbers{};
    if (!training::ParsePoseNumbers(ratio_text, ratio_numbers)) {
        return false;
    }
    const float ratio = ratio_numbers[0];
    // The ratio's range is tested in negated form so that a NaN, which fails every comparison,
    // would be refused as well.
    if (count < 0 || count > kPrefireBotCountMax || !(ratio >= 0.0F && ratio <= 1.0F)) {
        return false;
    }
    bot_count = count;
    spawn_ratio = ratio;
    return true;
}

// Plain ASCII ranges, independent of the locale; the bytes of a non-ASCII UTF-8 character are
// refused.
bool IsSceneNameCharacter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '#' || c == '-' || c == '_';
}

bool IsSafeDisplayName(std::string_view text) noexcept {
    if (text.empty() || text.size() > kPrefireSceneNameMaxLength) {
        return false;
    }
    for (const char c : text) {
        if (!IsSceneNameCharacter(c)) {
            return false;
        }
    }
    return true;
}

// A "#" line: the two directives, or a comment. The sentence, empty when the line passes.
std::string_view ReadDirective(std::string_view line, PreAimPractice& practice,
                               bool& seen_scene_name) {
    // The caller passes a line whose first character is "#", so substr(1) is in range; the trim
    // makes "#botModel CT" and "# botModel CT" read alike.
    std::string_view rest = Trim(line.substr(1));
    const std::string_view word = NextToken(rest);
    rest = Trim(rest);
    if (runtime::EqualsIgnoreCase(word, "botModel")) {
        const std::optional<training::TrainingTeam> team = training::ParseTrainingTeam(rest);
        // has_bot_model doubles as the mark that the directive was seen, so a second one is
        // refused even if it names the same team.
        if (!team || practice.has_bot_model) {
            return kBotModel;
        }
        practice.bot_model_team = *team;
        practice.has_bot_model = true;
    } else if (runtime::EqualsIgnoreCase(word, "sceneName")) {
        // display_name already holds the key and cannot show whether a directive came before,
        // hence the separate flag. `rest` keeps its inner spaces, so "# sceneName Mid A" gives
        // "Mid A".
        if (seen_scene_name || !IsSafeDisplayName(rest)) {
            return kSceneName;
        }
        seen_scene_name = true;
        practice.display_name.assign(rest);
    }
    return {};
}

// A data line, comment cut and trimmed, not empty: a guide point or a target.
std::string_view ReadDataLine(std::string_view line, PreAimPractice& practice) {
    // Without "setpos" the token count decides: three make a guide point, six or more go on to the
    // pose reader, and one, two, four or five are refused.
    if (!StartsWithWord(line, "setpos") && CountTokens(line, 6) < 6) {
        if (CountTokens(line, 4) != 3) {
            return kUnrecognized;
        }
        // The limit is tested before the numbers are read, so a line past it gets the limit's
        // sentence even when it is malformed too.
        if (practice.guide_points.size() >= kPrefireGuidePointLimit) {
            return kGuideLimit;
        }
        std::array<float, 3> point{};
        if (!training::ParsePoseNumbers(line, point)) {
            return kGuideNumber;
        }
        practice.guide_points.push_back({point[0], point[1], point[2]});
        return {};
    }
    if (practice.targets.size() >= kPrefireTargetLimit) {
        return kTargetLimit;
    }
    PrefirePose target;
    const std::string_view failure = ReadPose(line, target);
    if (failure.empty()) {
        practice.targets.push_back(target);
    }
    return failure;
}

std::string_view ParseScene(std::string_view key, std::string_view text, PreAimPractice& practice) {
    if (key.empty() || key.size() > kPrefireSceneKeyMaxLength || text.empty()) {
        return kNameAndContent;
    }
    if (!IsScenarioIdText(key)) {
        return kNameInvalid;
    }
    practice.display_name.assign(key);

    // The entries are views into `text`, so splitting copies no characters.
    std::vector<std::string_view> lines;
    lines.reserve(64);
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // Whatever follows the last line feed is a line too, even if empty: "a\nb\n" gives
            // three entries. Carriage returns stay in the entries until they are trimmed.
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // A first line that is blank or only a comment counts as missing settings, not as invalid
    // ones.
    if (lines.size() < 3 || Trim(CutComment(lines[0])).empty()) {
        return kTooFewLines;
    }
    if (!ParseSettings(lines[0], practice.bot_count, practice.spawn_ratio)) {
        return kSettings;
    }
    if (const std::string_view failure = ReadPose(lines[1], practice.start_pose);
        !failure.empty()) {
        return failure;
    }
    bool seen_scene_name = false;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::string_view line = Trim(lines[i]);
        std::string_view failure;
        // This test must precede the comment cut, which would turn every directive into empty text
        // and so skip it.
        if (!line.empty() && line.front() == '#') {
            failure = ReadDirective(line, practice, seen_scene_name);
        } else if (const std::string_view data = Trim(CutComment(line)); !data.empty()) {
            failure = ReadDataLine(data, practice);
        }
        if (!failure.empty()) {
            return failure;
        }
    }
    if (practice.targets.empty()) {
        return kNoTargets;
    }
    practice.id.assign(key);
    return {};
}

}  // namespace

bool ParsePrefirePose(std::string_view text, PrefirePose& pose, std::string& error) noexcept {
    PrefirePose parsed;
    // Parsing into a local keeps the caller's pose unchanged on a refusal.
    const std::string_view failure = ReadPose(text, parsed);
    if (!failure.empty()) {
        runtime::AssignErrorView(error, failure);
        return false;
    }
    pose = parsed;
    return true;
}

bool ParsePrefireScene(std::string_view key, std::string_view text, PreAimPractice& practice,
                       std::string& error) noexcept {
    // `error` and `practice` are reset before the input is read, so neither `key` nor `text` may
    // view into them.
    error.clear();
    practice = PreAimPractice();
    std::string_view failure;
    // The strings and vectors filled below may allocate; an exception leaving this noexcept
    // function would end the program, so it becomes a refusal here.
    try {
        failure = ParseScene(key, text, practice);
    } catch (const std::bad_alloc&) {
        failure = kAllocation;
    }
    if (!failure.empty()) {
        // A refusal on a later line comes after earlier lines have been stored, so the half-filled
        // record is dropped.
        practice = PreAimPractice();
        runtime::AssignErrorView(error, failure);
        return false;
    }
    return true;
}

}  // namespace vorelix::content
