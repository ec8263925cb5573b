/*
 * Formats pose values through snprintf into fixed stack buffers and hands them on as strings. Both
 * pose formatters go through FormatPoseTriple, which accepts a text only when it fits whole, so a
 * cut-off number is not passed on. Strings are allocated inside try blocks because the functions
 * are noexcept. Failure looks different to each caller: two emptied strings, a command with zero
 * angles, or an empty string.
 */
#include "nades/tools/pose_commands.h"

#include <cstdio>
#include <new>

namespace vorelix::nades {
namespace {

// A client command's text is at most 127 characters.
constexpr std::size_t kPoseCommandBuffer = 128;
// Three floats of any size at "%.6f" (at most 46 characters each) and the verb.
constexpr std::size_t kSetangBuffer = 192;

// The formatted text when it fits the buffer of `Size` with its NUL; false otherwise.
template <std::size_t Size>
bool FormatPoseTriple(const char* format, float a, float b, float c, std::string& out) {
    char buffer[Size];
    const int written = std::snprintf(buffer, sizeof(buffer), format, static_cast<double>(a),
                                      static_cast<double>(b), static_cast<double>(c));
    // snprintf returns the length the whole text needs without its NUL, so a result equal to the
    // buffer size already means a cut: with 128 bytes, 127 characters pass and 128 do not.
    if (written < 1 || static_cast<std::size_t>(written) >= sizeof(buffer)) {
        return false;
    }
    out.assign(buffer, static_cast<std::size_t>(written));
    return true;
}

}  // namespace

bool FormatPoseClientCommands(float x, float y, float z, float pitch, float yaw, float roll,
                              std::string& setpos, std::string& setang) noexcept {
    try {
        std::string pos;
        std::string ang;
        if (FormatPoseTriple<kPoseCommandBuffer>("setpos %.6f %.6f %.6f", x, y, z, pos) &&
            FormatPoseTriple<kPoseCommandBuffer>("setang %.6f %.6f %.6f", pitch, yaw, roll, ang)) {
            // Both texts exist before either output changes, so a failing setang cannot leave a
            // new setpos beside an old setang.
            setpos = std::move(pos);
            setang = std::move(ang);
            return true;
        }
    } catch (const std::bad_alloc&) {
    }
    setpos.clear();
    setang.clear();
    return false;
}

std::string FormatSetangCommand(float pitch, float yaw, float roll) noexcept {
    try {
        std::string text;
        if (FormatPoseTriple<kSetangBuffer>("setang %.6f %.6f %.6f", pitch, yaw, roll, text)) {
            return text;
        }
        return "setang 0 0 0";
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string FormatCoordinate(float value) noexcept {
    // The longest finite float takes a sign, 39 digits, the point and 3 decimals, 44 characters in
    // all.
    char buffer[64];
    const int written = std::snprintf(buffer, sizeof(buffer), "%.3f", static_cast<double>(value));
    if (written < 1 || static_cast<std::size_t>(written) >= sizeof(buffer)) {
        return {};
    }
    try {
        return std::string(buffer, static_cast<std::size_t>(written));
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace vorelix::nades
