/*
 * Turns console-variable values into text and back, the engine's type choosing which member of the
 * value is used. Numbers go through std::to_chars and std::from_chars, which ignore the locale, so
 * a printed finite number parses back to the same value. Colours and vectors are parsed into local
 * arrays first and reach the caller's value only once the whole text has converted. A type outside
 * the switches gives no text and cannot be set.
 */
#include "engine/server/convar_value_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace vorelix::engine {
namespace {

template <class T>
void AppendNumber(std::string& text, T value) {
    // A 64-bit integer takes at most 20 characters and the shortest form of a double at most 24,
    // so to_chars cannot run out of room and its error code needs no check.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    text.append(buffer, result.ptr);
}

template <class T>
bool ParseWhole(std::string_view text, T& out) noexcept {
    // The whole text must be one number. from_chars skips no leading blanks and takes no plus
    // sign, and the end check refuses leftovers, so "12x", " 12" and "" all fail.
    T value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return false;
    }
    out = value;
    return true;
}

// Splits on single spaces into exactly `count` parts of T (count 3 or 4 for colours).
template <class T>
bool ParseParts(std::string_view text, T* out, std::size_t count) noexcept {
    // With count 3, "1 2 3" gives "1", "2" and then all that is left, "3". A fourth part would
    // stay in that last piece and fail there; a double space gives an empty part, which fails too.
    // Parts read before a failure are already in `out`.
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t space = text.find(' ');
        const std::string_view part = i + 1 < count ? text.substr(0, space) : text;
        if ((i + 1 < count && space == std::string_view::npos) || !ParseWhole(part, out[i])) {
            return false;
        }
        if (i + 1 < count) {
            text.remove_prefix(space + 1);
        }
    }
    return true;
}

// kVector3 and kQAngle both take the default of three.
std::size_t VectorWidth(sdk::ConVarType type) noexcept {
    switch (type) {
        case sdk::ConVarType::kVector2:
            return 2;
        case sdk::ConVarType::kVector4:
            return 4;
        default:
            return 3;
    }
}

}  // namespace

std::optional<std::string> ConVarValueToText(sdk::ConVarType type,
                                             const sdk::ConVarValue& value) noexcept {
    using sdk::ConVarType;
    // Building the string can run out of memory, and an exception leaving a noexcept function
    // would end the process.
    try {
        std::string text;
        switch (type) {
            case ConVarType::kBool:
                text = value.asBool ? "true" : "false";
                break;
            case ConVarType::kInt16:
                AppendNumber(text, value.asInt16);
                break;
            case ConVarType::kUInt16:
                AppendNumber(text, value.asUInt16);
                break;
            case ConVarType::kInt32:
                AppendNumber(text, value.asInt32);
                break;
            case ConVarType::kUInt32:
                AppendNumber(text, value.asUInt32);
                break;
            case ConVarType::kInt64:
                AppendNumber(text, value.asInt64);
                break;
            case ConVarType::kUInt64:
                AppendNumber(text, value.asUInt64);
                break;
            case ConVarType::kFloat32:
                AppendNumber(text, value.asFloat32);
                break;
            case ConVarType::kFloat64:
                AppendNumber(text, value.asFloat64);
                break;
            case ConVarType::kString:
                // A null engine string reads as empty text, not as a missing value.
                if (value.asString.text != nullptr) {
                    text = value.asString.text;
                }
                break;
            case ConVarType::kColor:
                for (std::size_t i = 0; i < 4; ++i) {
                    if (i > 0) {
                        text.push_back(' ');
                    }
                    AppendNumber(text, static_cast<unsigned>(value.asColor[i]));
                }
                break;
            case ConVarType::kVector2:
            case ConVarType::kVector3:
            case ConVarType::kVector4:
            case ConVarType::kQAngle:
                for (std::size_t i = 0; i < VectorWidth(type); ++i) {
                    if (i > 0) {
                        text.push_back(' ');
                    }
                    AppendNumber(text, value.asVector[i]);
                }
                break;
            default:
                return std::nullopt;
        }
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

bool ConVarValueFromText(sdk::ConVarType type, std::string_view text,
                         sdk::ConVarValue& out) noexcept {
    using sdk::ConVarType;
    switch (type) {
        case ConVarType::kBool: {
            if (text == "true" || text == "false") {
                out.asBool = text == "true";
                return true;
            }
            // Text other than the two words may be a number, true unless it is zero: "0.5" gives
            // true, "0" gives false.
            double number = 0;
            if (!ParseWhole(text, number)) {
                return false;
            }
            out.asBool = number != 0;
            return true;
        }
        case ConVarType::kInt16:
            return ParseWhole(text, out.asInt16);
        case ConVarType::kUInt16:
            return ParseWhole(text, out.asUInt16);
        case ConVarType::kInt32:
            return ParseWhole(text, out.asInt32);
        case ConVarType::kUInt32:
            return ParseWhole(text, out.asUInt32);
        case ConVarType::kInt64:
            return ParseWhole(text, out.asInt64);
        case ConVarType::kUInt64:
            return ParseWhole(text, out.asUInt64);
        case ConVarType::kFloat32:
            return ParseWhole(text, out.asFloat32);
        case ConVarType::kFloat64:
            return ParseWhole(text, out.asFloat64);
        case ConVarType::kString:
            return sdk::EngineStringAssign(out.asString, text);
        case ConVarType::kColor: {
            unsigned parts[4] = {0, 0, 0, 255};
            // Alpha may be left out and stays opaque.
            const std::size_t count = std::count(text.begin(), text.end(), ' ') == 3 ? 4 : 3;
            // Three spaces mean four parts. Any other text is tried as three parts, so it fails
            // unless it has exactly two spaces.
            if (!ParseParts(text, parts, count)) {
                return false;
            }
            // All parts are checked before one is stored, as the cast below would wrap 256 to 0.
            // Negative parts have failed already, since unsigned parsing takes no minus sign.
            for (std::size_t i = 0; i < 4; ++i) {
                if (parts[i] > 255) {
                    return false;
                }
            }
            for (std::size_t i = 0; i < 4; ++i) {
                out.asColor[i] = static_cast<std::uint8_t>(parts[i]);
            }
            return true;
        }
        case ConVarType::kVector2:
        case ConVarType::kVector3:
        case ConVarType::kVector4:
        case ConVarType::kQAngle: {
            float parts[4] = {0, 0, 0, 0};
            if (!ParseParts(text, parts, VectorWidth(type))) {
                return false;
            }
            // All four components are stored, so a two-part vector sets the last two to zero.
            for (std::size_t i = 0; i < 4; ++i) {
                out.asVector[i] = parts[i];
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace vorelix::engine
