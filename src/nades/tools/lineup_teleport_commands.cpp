#include "nades/tools/lineup_teleport_commands.h"

#include <charconv>
#include <cstddef>
#include <system_error>

#include "runtime/text_trim.h"
#include "runtime/world_position.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kTeleportSetPos = "setpos";
constexpr std::string_view kTeleportSetAng = "setang";

// How far a lineup's stored pose lies above the position the player is put at: 64 for lineups in
// world coordinates and professional ones, 44 for the other sources.
constexpr float kWorldLineupHeightOffset = 64.0F;
constexpr float kDefaultLineupHeightOffset = 44.0F;

bool TeleportPieceStartsWith(std::string_view piece, std::string_view verb) noexcept {
    return piece.size() >= verb.size() &&
           runtime::EqualsIgnoreCase(piece.substr(0, verb.size()), verb);
}

std::string TeleportCommandText(std::string_view verb, float a, float b, float c) {
    std::string text(verb);
    text += ' ';
    text += FloatToString(a);
    text += ' ';
    text += FloatToString(b);
    text += ' ';
    text += FloatToString(c);
    return text;
}

// Whether `numbers` (a "setpos" piece after its verb) are three numbers, whatever their values:
// "nan", infinities and values beyond a float's range included.
bool IsNumberTriple(std::string_view numbers) noexcept {
    std::size_t count = 0;
    std::size_t at = 0;
    while (true) {
        while (at < numbers.size() && runtime::IsTrimmedSpace(numbers[at])) {
            ++at;
        }
        if (at == numbers.size()) {
            return count == 3;
        }
        const std::size_t begin = at;
        while (at < numbers.size() && !runtime::IsTrimmedSpace(numbers[at])) {
            ++at;
        }
        double value = 0.0;
        const char* const last = numbers.data() + at;
        const std::from_chars_result parsed =
            std::from_chars(numbers.data() + begin, last, value, std::chars_format::general);
        if ((parsed.ec != std::errc() && parsed.ec != std::errc::result_out_of_range) ||
            parsed.ptr != last || ++count > 3) {
            return false;
        }
    }
}

}  // namespace

float LineupTeleportHeightOffset(const NadesItem& item) noexcept {
    return item.positionFromWorldCoordinates || runtime::EqualsIgnoreCase(item.sourceType, "pro")
               ? kWorldLineupHeightOffset
               : kDefaultLineupHeightOffset;
}

LineupTeleportCommands BuildLineupTeleportCommands(std::string_view pos, float height_offset) {
    LineupTeleportCommands result;
    std::string_view rest = runtime::TrimWhitespace(pos);
    while (true) {
        const std::size_t end = rest.find(';');
        const std::string_view piece = runtime::TrimWhitespace(rest.substr(0, end));
        const bool is_pos = TeleportPieceStartsWith(piece, kTeleportSetPos);
        if (is_pos || TeleportPieceStartsWith(piece, kTeleportSetAng)) {
            float a = 0.0F;
            float b = 0.0F;
            float c = 0.0F;
            const std::string_view numbers = piece.substr(kTeleportSetPos.size());
            // ParseFloatTriple skips the white space around the numbers itself.
            const bool parsed = ParseFloatTriple(numbers, a, b, c);
            // A position that is no place in the world makes the whole pose unusable: run without
            // it, the pose would only turn the player.
            if (is_pos && ((parsed && !runtime::IsFiniteWorldPosition(a, b, c - height_offset)) ||
                           (!parsed && IsNumberTriple(numbers)))) {
                return {};
            }
            if (parsed) {
                if (is_pos) {
                    const float z = c - height_offset;
                    result.commands.push_back(TeleportCommandText(kTeleportSetPos, a, b, z));
                    result.position = NadesFloatVector3{a, b, z};
                } else {
                    result.commands.push_back(TeleportCommandText(kTeleportSetAng, a, b, c));
                }
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return result;
}

}  // namespace vorelix::nades
