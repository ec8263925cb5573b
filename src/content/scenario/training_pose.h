#pragma once
// Where a player or bot stands and looks, as the one-line console form
// "setpos x y z;setang pitch yaw roll" (the form the ".gp" chat command prints).
//
// The text is trimmed of space, tab, CR and LF (vertical tab and form feed are not white space
// here) and holds exactly one ";". Each half is trimmed again and begins with its keyword,
// "setpos" then "setang" in any letter case; the keyword is the first six characters, so no
// space needs to follow it. After it come exactly three numbers separated by those four
// white-space characters: an optional "-" (no "+"), digits with an optional point and fraction
// (one digit at least), and an optional exponent; each is rounded correctly to a float, and a
// value beyond the float range (overflow or underflow to zero) is refused, as are infinity, NaN
// and hexadecimal spellings.
//
// A failure is one of six English sentences (listed in the .cpp beside each step) and an empty
// pose; the caller prefixes its own context. Pure functions; any thread; nothing throws.

#include <array>
#include <string>
#include <string_view>

namespace vorelix::training {

// How far below the position the lowered position lies.
inline constexpr float kTrainingPoseLowering = 64.0F;

struct TrainingPose {
    std::array<float, 3> position{};         // x, y, z as written after setpos
    std::array<float, 3> loweredPosition{};  // x, y and z - 64
    std::array<float, 3> angles{};           // pitch, yaw, roll as written after setang
    std::string text;                        // the pose text trimmed at both ends

    friend bool operator==(const TrainingPose&, const TrainingPose&) = default;
};

// Empties `pose` and `error`, then reads `text`. On false `error` holds the sentence and `pose`
// stays empty (nine zeros, no text).
bool ParseTrainingPose(std::string_view text, TrainingPose& pose, std::string& error) noexcept;

// True, writing `out`, when `text` holds exactly three numbers by the rule above (white space
// around them allowed); otherwise false and `out` untouched.
bool ParsePoseNumbers(std::string_view text, std::array<float, 3>& out) noexcept;

}  // namespace vorelix::training
