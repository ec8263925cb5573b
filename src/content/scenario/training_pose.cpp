/*
 * Turns a one-line console pose into its position, lowered position, angles and kept text, or
 * refuses it with one fixed sentence. ParseTrainingPose applies its rules in a fixed order, so the
 * first failing rule picks the sentence. It cuts the keyword off each half and hands the rest to
 * ParsePoseNumbers, which splits it into tokens; ReadFloat then checks the grammar of a token
 * before converting it. Halves and tokens are views into the caller's text, and no state outlives
 * a call.
 */
#include "content/scenario/training_pose.h"

#include <charconv>
#include <cstddef>
#include <new>
#include <system_error>

#include "runtime/assign_error.h"
#include "runtime/text_trim.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kEmpty = "Training pose is empty.";
constexpr std::string_view kForm = "Training pose must be 'setpos x y z;setang pitch yaw roll'.";
constexpr std::string_view kKeywords = "Training pose must contain setpos followed by setang.";
constexpr std::string_view kCoordinates = "Training pose setpos contains invalid coordinates.";
constexpr std::string_view kAngles = "Training pose setang contains invalid angles.";
constexpr std::string_view kAllocation = "Training pose allocation failed.";

// Both keywords have this length, so one constant serves the comparison and the cut in either
// half; a keyword of another length would break both.
constexpr std::size_t kKeywordLength = 6;

// Vertical tab and form feed are not white space in a pose.
constexpr bool IsPoseSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

constexpr std::string_view TrimPoseSpace(std::string_view text) noexcept {
    while (!text.empty() && IsPoseSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsPoseSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

constexpr bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// "-"? digits ("." digits?)? | "-"? "." digits, then (e|E) sign? digits: the whole token.
bool IsDecimalToken(std::string_view token) noexcept {
    std::size_t i = 0;
    if (i < token.size() && token[i] == '-') {
        ++i;
    }
    // Digits on both sides of the point share this count, so "5." and ".5" pass with one digit
    // each, while "-" and "." have none and fail.
    std::size_t digits = 0;
    while (i < token.size() && IsDigit(token[i])) {
        ++i;
        ++digits;
    }
    if (i < token.size() && token[i] == '.') {
        ++i;
        while (i < token.size() && IsDigit(token[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
            ++i;
        }
        std::size_t exponentDigits = 0;
        while (i < token.size() && IsDigit(token[i])) {
            ++i;
            ++exponentDigits;
        }
        // An exponent sign alone is not enough: "1e" and "1e+" are refused here.
        if (exponentDigits == 0) {
            return false;
        }
    }
    // Leftover characters refuse the token: in "0x10" the scan stops at "x" with i at 1 of 4.
    return i == token.size();
}

// The grammar is checked first, so from_chars sees only decimal forms; it rounds correctly and
// reports overflow and underflow alike as out of range.
bool ReadFloat(std::string_view token, float& value) noexcept {
    if (!IsDecimalToken(token)) {
        return false;
    }
    const char* const end = token.data() + token.size();
    const auto [last, ec] = std::from_chars(token.data(), end, value, std::chars_format::general);
    // "1e39" fits the grammar but exceeds the largest float, so `ec` is set and the token is
    // refused instead of becoming infinity.
    return ec == std::errc{} && last == end;
}

// "SETPOS1 2 3" passes and leaves "1 2 3" for the number step. "setposition 1 2 3" passes too, but
// its rest begins with "ition", so it fails later with the coordinates sentence.
bool StartsWithKeyword(std::string_view half, std::string_view keyword) noexcept {
    return half.size() >= kKeywordLength &&
           runtime::EqualsIgnoreCase(half.substr(0, kKeywordLength), keyword);
}

}  // namespace

bool ParsePoseNumbers(std::string_view text, std::array<float, 3>& out) noexcept {
    // Collected locally and copied out at the end, so a bad third token cannot leave `out` half
    // written.
    std::array<float, 3> numbers{};
    std::size_t i = 0;
    for (float& number : numbers) {
        while (i < text.size() && IsPoseSpace(text[i])) {
            ++i;
        }
        // Too few numbers end here: "1 2" runs out of text on the third round.
        if (i == text.size()) {
            return false;
        }
        const std::size_t start = i;
        while (i < text.size() && !IsPoseSpace(text[i])) {
            ++i;
        }
        if (!ReadFloat(text.substr(start, i - start), number)) {
            return false;
        }
    }
    while (i < text.size() && IsPoseSpace(text[i])) {
        ++i;
    }
    // A fourth token refuses the text: "1 2 3 4" stops at "4".
    if (i != text.size()) {
        return false;
    }
    out = numbers;
    return true;
}

bool ParseTrainingPose(std::string_view text, TrainingPose& pose, std::string& error) noexcept {
    // `text` must not point into `pose` or `error`, because both are emptied before it is read.
    pose = TrainingPose{};
    error.clear();
    const auto fail = [&error](std::string_view message) noexcept {
        runtime::AssignErrorView(error, message);
        return false;
    };

    // 1. Trim; nothing left.
    const std::string_view trimmed = TrimPoseSpace(text);
    if (trimmed.empty()) {
        return fail(kEmpty);
    }
    // 2. Exactly one ";".
    const std::size_t semicolon = trimmed.find(';');
    // "setpos 1 2 3;" gets past this step and fails on its empty second half; a closing ";" after
    // the roll makes two and fails here.
    if (semicolon == std::string_view::npos ||
        trimmed.find(';', semicolon + 1) != std::string_view::npos) {
        return fail(kForm);
    }
    // 3-4. Both halves trimmed, each beginning with its keyword.
    const std::string_view first = TrimPoseSpace(trimmed.substr(0, semicolon));
    const std::string_view second = TrimPoseSpace(trimmed.substr(semicolon + 1));
    if (!StartsWithKeyword(first, "setpos") || !StartsWithKeyword(second, "setang")) {
        return fail(kKeywords);
    }
    // 5-6. Three numbers after each keyword.
    std::array<float, 3> position{};
    if (!ParsePoseNumbers(TrimPoseSpace(first.substr(kKeywordLength)), position)) {
        return fail(kCoordinates);
    }
    std::array<float, 3> angles{};
    if (!ParsePoseNumbers(TrimPoseSpace(second.substr(kKeywordLength)), angles)) {
        return fail(kAngles);
    }
    // 7. Fill the pose; keeping the text is the one allocation.
    try {
        // The step that can throw comes before the numbers are stored, and the exception must be
        // caught here because the function is noexcept.
        pose.text.assign(trimmed);
    } catch (const std::bad_alloc&) {
        pose = TrainingPose{};
        return fail(kAllocation);
    }
    pose.position = position;
    // A written z of 3 gives a lowered z of -61; x and y stay the same.
    pose.loweredPosition = {position[0], position[1], position[2] - kTrainingPoseLowering};
    pose.angles = angles;
    return true;
}

}  // namespace vorelix::training
