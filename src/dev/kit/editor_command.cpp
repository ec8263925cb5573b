#include "dev/kit/editor_command.h"

namespace vorelix::dev {

const std::array<std::string_view, kEditorActionKindCount> kEditorActionWords = {
    "edit",      "mark",      "del",        "insert",     "undo",       "t",
    "ct",        "botmodel",  "place",      "record",     "save",       "list",
    "load",      "try",       "prefire",    "path",       "replayref",  "boundstart",
    "boundend",  "boundback", "boundclear", "linestart",  "lineend",    "lineback",
    "lineclear", "movebot",   "movetarget", "gototarget", "editstatus",
};

EditorCommandTokens SplitEditorCommand(std::string_view) noexcept {
    return {};
}
std::string_view EditorActionWord(std::uint8_t) noexcept {
    return {};
}
std::optional<std::uint8_t> FindEditorActionKind(std::string_view) noexcept {
    return {};
}
bool IsEditorChatWord(std::string_view, bool, bool) noexcept {
    return false;
}
std::optional<PathCommandOptions> ParsePathCommandOptions(const EditorCommandTokens&) noexcept {
    return {};
}
std::optional<std::uint32_t> ParsePrefireBotCount(std::string_view) noexcept {
    return {};
}
std::optional<float> ParsePrefireSpawnRatio(std::string_view) noexcept {
    return {};
}
bool CheatsAllowEditing(const std::optional<std::string>&, std::optional<float>) noexcept {
    return false;
}
bool ParseSceneNameWithNumber(std::string_view, SceneNameParts&) {
    return false;
}
bool FormatSceneNameWithNumber(const SceneNameParts&, std::string&, std::string&) {
    return false;
}
bool ParseSceneReference(std::string_view, std::string&, std::string&) {
    return false;
}

}  // namespace vorelix::dev
