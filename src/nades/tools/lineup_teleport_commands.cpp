#include "nades/tools/lineup_teleport_commands.h"

#include <cstddef>

#include "runtime/text_trim.h"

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
            // ParseFloatTriple skips the white space around the numbers itself.
            if (ParseFloatTriple(piece.substr(kTeleportSetPos.size()), a, b, c)) {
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
