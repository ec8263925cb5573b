/*
 * Parses a draft's JSON and walks it scenario by scenario, gathering the names in a local list
 * that reaches the caller only when the whole walk has succeeded. One flag picks the array to
 * walk, so Spray and Sniper drafts share the same path. A shape that does not fit ends the walk at
 * once with a fixed sentence, while a parse failure keeps the parser's own.
 */
#include "dev/kit/editor_replay_refs.h"

#include <optional>

#include "json/json_value.h"

namespace vorelix::dev {
namespace {

bool EditorReplayRefsFail(std::string_view sentence, std::string& error) {
    error.assign(sentence);
    return false;
}

}  // namespace

bool ReadDraftReplayReferences(std::string_view text, bool spray, std::vector<std::string>& names,
                               std::string& error) {
    json::JsonValue root;
    if (!json::JsonValue::Parse(text, root, error)) {
        return false;
    }
    const json::JsonValue* scenarios = root.FindMember("scenarios");
    if (scenarios == nullptr || scenarios->type != json::JsonType::Array ||
        scenarios->items.empty()) {
        return EditorReplayRefsFail(kDraftReplayDataInvalidText, error);
    }
    const std::string_view listName = spray ? "bots" : "paths";
    // Collected apart so that a refusal leaves the caller's list as it was.
    std::vector<std::string> found;
    for (const json::JsonValue& scenario : scenarios->items) {
        // A member found means a non-empty object.
        const json::JsonValue* list = scenario.FindMember(listName);
        if (list == nullptr || list->type != json::JsonType::Array) {
            return EditorReplayRefsFail(kDraftReplayDataInvalidText, error);
        }
        for (const json::JsonValue& element : list->items) {
            if (element.type != json::JsonType::Object) {
                return EditorReplayRefsFail(kDraftReplayDataInvalidText, error);
            }
            const json::JsonValue* replay = element.FindMember("replay");
            // Not a fault: the draft writer puts "replay" only into elements that move by a
            // recording, so one built from captured poses or points has none.
            if (replay == nullptr) {
                continue;
            }
            const std::optional<std::string_view> name = replay->AsString();
            if (!name.has_value()) {
                return EditorReplayRefsFail(kDraftReplayNameInvalidText, error);
            }
            found.emplace_back(*name);
        }
    }
    // Appended without removing duplicates: a replay used by two paths is listed twice.
    names.insert(names.end(), found.begin(), found.end());
    error.clear();
    return true;
}

}  // namespace vorelix::dev
