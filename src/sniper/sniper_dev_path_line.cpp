/*
 * Builds the developer's chat line for one path by appending label and coloured value in turn,
 * then shortens it if it is too long. A second function builds the key that identifies such a
 * line.
 */
#include "sniper/sniper_dev_path_line.h"

#include "content/scenario/sniper_scenario.h"
#include "runtime/character_boundary.h"
#include "runtime/console_safe_text.h"

namespace vorelix::sniper {
namespace {

constexpr char kValueColor = '\x04';    // green
constexpr char kDefaultColor = '\x01';  // back to the default colour
constexpr std::string_view kCutMark = "...";

}  // namespace

std::string FormatSniperDevPathLine(const content::SniperPath& path, std::uint64_t path_index,
                                    std::uint64_t path_count) {
    std::string line = "[Sniper Dev] path=";
    line += kValueColor;
    // The id and name come from a scene file: shown as they stand, without the characters
    // that could break or reorder the player's chat line.
    line += path.id.empty() ? std::string("unknown") : runtime::ConsoleSafePlainText(path.id);
    // A path without a name shows its id alone, with no empty brackets.
    if (!path.name.empty()) {
        line += " (";
        line += runtime::ConsoleSafePlainText(path.name);
        line += ')';
    }
    line += kDefaultColor;
    line += " mode=";
    line += kValueColor;
    line += content::SniperPathModeName(path.mode);
    line += kDefaultColor;
    line += " movement=";
    line += kValueColor;
    line += path.movement == content::SniperPathMovement::kPoints
                ? std::string_view("point")
                : content::SniperPathMovementName(path.movement);
    line += kDefaultColor;
    line += " trace=";
    line += kValueColor;
    line += path.trace ? "true" : "false";
    line += kDefaultColor;
    line += ' ';
    // The index is 0-based and shown from 1: index 0 of 3 paths reads "1/3".
    line += std::to_string(path_index + 1);
    line += '/';
    line += std::to_string(path_count);
    // The size counts bytes, colour bytes included. Room for the mark is set aside before the cut,
    // so the result stays within the limit; a character that straddles byte 157 is dropped whole
    // and the line ends slightly shorter.
    if (line.size() > kSniperDevPathLineMaxBytes) {
        const std::string_view kept =
            runtime::CutAtCharacterBoundary(line, kSniperDevPathLineMaxBytes - kCutMark.size());
        line.resize(kept.size());
        line += kCutMark;
    }
    return line;
}

// The session id is written as digits only, so the first ':' always ends it. The two ids follow
// unchanged.
std::string SniperDevPathLineKey(std::uint64_t session_id, std::string_view scenario_id,
                                 std::string_view path_id) {
    std::string key = std::to_string(session_id);
    key += ':';
    key += scenario_id;
    key += ':';
    key += path_id;
    return key;
}

}  // namespace vorelix::sniper
