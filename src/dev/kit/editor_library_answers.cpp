// The scene library's answers: payload, identity, result and status readers.

#include "dev/kit/editor_library_answers.h"

#include <cmath>
#include <optional>
#include <utility>

#include "dev/kit/editor_scene_file.h"
#include "json/json_value.h"

namespace vorelix::dev {

namespace {

// These fixed sentences go into `error` in place of its earlier text. They quote nothing from the
// payload, so a malformed answer cannot put its own words into the message.
constexpr std::string_view kLibraryAnswerTooLargeText = "The scene library answer is too large.";
constexpr std::string_view kLibraryAnswerNotObjectText =
    "The scene library answer is not a JSON object.";
constexpr std::string_view kLibraryAnswerNoResultText =
    "The scene library answer has no result for this operation.";
constexpr std::string_view kLibraryAnswerSceneListText = "Invalid library scene list.";
constexpr std::string_view kLibraryAnswerSceneRowText = "Invalid library scene row.";
constexpr std::string_view kLibraryAnswerExtractText = "Invalid extracted scene.";
constexpr std::string_view kLibraryAnswerPreviewText = "Invalid scene preview.";
constexpr std::string_view kLibraryAnswerPlanText = "Invalid sync plan.";
// Shared by ParseSyncPreviewRow, for a missing, non-string or overlong member, and by
// ParseLibraryPlan, for an action word it does not know. Both read as one fault to the user.
constexpr std::string_view kLibraryAnswerPreviewRowText = "Invalid sync preview row.";
constexpr std::string_view kLibraryAnswerSyncListText = "Invalid sync result list.";
constexpr std::string_view kLibraryAnswerSyncRowText = "Invalid sync result row.";
constexpr std::string_view kLibraryAnswerCleanupListText = "Invalid Replay cleanup list.";
constexpr std::string_view kLibraryAnswerCleanupRowText = "Invalid Replay cleanup row.";
constexpr std::string_view kLibraryAnswerStatusListText = "Invalid sync status list.";
constexpr std::string_view kLibraryAnswerStatusRowText = "Invalid sync status row.";
constexpr std::string_view kLibraryAnswerStatusDuplicateText =
    "The sync status repeats an authoring id.";

// Replaces whatever `error` held and returns false, so a reader can report a fault and leave in
// one return statement.
bool LibraryAnswerFail(std::string_view sentence, std::string& error) {
    error.assign(sentence);
    return false;
}

// A library text shown in the HUD and written into scene files: no control byte, so that it
// cannot start a line of its own.
bool LibraryAnswerIsDisplayText(std::string_view text, std::size_t limit) noexcept {
    // The limit counts bytes, not characters, so a name in a multi-byte script reaches it sooner.
    // A text of exactly `limit` bytes passes, and so does an empty one.
    if (text.size() > limit) {
        return false;
    }
    for (const char c : text) {
        // Where plain char is signed, a UTF-8 byte such as 0xE2 is negative and would fall under
        // the 0x20 test. The cast keeps names outside ASCII valid.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

// The array member `key` of `root` with at most `limit` items; null otherwise.
const json::JsonValue* LibraryAnswerArray(const json::JsonValue& root, std::string_view key,
                                          std::size_t limit) noexcept {
    const json::JsonValue* list = root.FindMember(key);
    // Missing, not an array and too long all end in the same null, because the callers have one
    // sentence for the three. An empty array is a valid list and is returned.
    if (list == nullptr || list->type != json::JsonType::Array || list->items.size() > limit) {
        return nullptr;
    }
    return list;
}

// A row's string member; none when it is missing or of another type.
std::optional<std::string_view> LibraryAnswerRowString(const json::JsonValue& row,
                                                       std::string_view key) noexcept {
    const json::JsonValue* member = row.FindMember(key);
    if (member == nullptr) {
        return std::nullopt;
    }
    // A member that is present but empty gives an empty view, not nullopt. Row checks rely on that
    // to tell "" from a missing member.
    return member->AsString();
}

// Exact length and lower case both count: 64 digits with a single 'A' among them are refused, not
// converted.
bool LibraryAnswerIsPlanToken(std::string_view token) noexcept {
    if (token.size() != kPlanTokenLength) {
        return false;
    }
    for (const char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool LibraryAnswerIsReplayName(std::string_view name) noexcept {
    if (name.empty() || name.size() > kMaxRemovedReplayNameBytes) {
        return false;
    }
    // The literal holds four separate characters: slash, backslash, carriage return and line feed.
    // One of them anywhere refuses the name, so "a/b" fails while "a b" passes.
    return name.find_first_of("/\\\r\n") == std::string_view::npos;
}

// Replaces `answer.scenes` row by row. A bad row stops the reading and leaves the rows before it
// in place, so the caller must go by the return value and not by whether the list is empty.
bool ParseLibrarySceneList(const json::JsonValue& root, AuthoringAnswer& answer,
                           std::string& error) {
    const json::JsonValue* list = LibraryAnswerArray(root, "scenes", kMaxLibraryAnswerRows);
    if (list == nullptr) {
        return LibraryAnswerFail(kLibraryAnswerSceneListText, error);
    }
    answer.scenes.clear();
    answer.scenes.reserve(list->items.size());
    for (const json::JsonValue& row : list->items) {
        const std::optional<std::string_view> id = LibraryAnswerRowString(row, "id");
        const std::optional<std::string_view> name = LibraryAnswerRowString(row, "name");
        // The has_value tests stand before the dereferences and rely on short-circuit evaluation;
        // swapping them would read an empty optional.
        if (!id.has_value() || !IsOfficialSceneIdText(*id) || !name.has_value() ||
            !LibraryAnswerIsDisplayText(*name, kMaxLibrarySceneNameBytes)) {
            return LibraryAnswerFail(kLibraryAnswerSceneRowText, error);
        }
        const std::optional<std::string_view> draftId = LibraryAnswerRowString(row, "draftId");
        // The link to a draft is optional: a missing, null or numeric "draftId" means no linked
        // draft and ends as an empty string. A string that is present must pass the file name
        // check, or the whole list is refused.
        if (draftId.has_value() && !IsSceneFileNameText(*draftId)) {
            return LibraryAnswerFail(kLibraryAnswerSceneRowText, error);
        }
        // The views point into `root`; copying them into strings lets the answer outlive the
        // parsed document.
        answer.scenes.push_back(LibrarySceneRow{std::string(*id), std::string(*name),
                                                std::string(draftId.value_or(""))});
    }
    return true;
}

// "extract" and "preview": the local scene the desktop app wrote and the official scene it is
// a copy of.
bool ParseLibrarySceneCopy(const json::JsonValue& root, const LibraryAnswerRequest& request,
                           bool preview, AuthoringAnswer& answer, std::string& error) {
    const std::string_view sentence =
        preview ? kLibraryAnswerPreviewText : kLibraryAnswerExtractText;
    const std::string_view sceneId = JsonObjectStringField(root, "sceneId");
    const std::string_view targetId = JsonObjectStringField(root, "targetId");
    const std::string_view targetName = JsonObjectStringField(root, "targetName");
    // The target must be the scene that was asked for, so an answer about another scene is
    // refused. Extract also checks that the target has the form of an official id; preview instead
    // checks that "previewId" repeats the request's id. A missing "targetName" reads as empty and
    // passes.
    if (!IsSceneFileNameText(sceneId) || targetId != request.scene ||
        (!preview && !IsOfficialSceneIdText(targetId)) ||
        !LibraryAnswerIsDisplayText(targetName, kMaxLibrarySceneNameBytes) ||
        (preview && JsonObjectStringField(root, "previewId") != request.requestId)) {
        return LibraryAnswerFail(sentence, error);
    }
    // Assigned after every check has passed, so a refused copy leaves the three members as they
    // were.
    answer.sceneId.assign(sceneId);
    answer.targetId.assign(targetId);
    answer.targetName.assign(targetName);
    return true;
}

// Reads the token and the rows, then appends the replay removals. The token and the rows before a
// fault stay in `answer.plan` when a later row fails, so the plan is complete only after a true
// return.
bool ParseLibraryPlan(const json::JsonValue& root, const LibraryAnswerRequest& request,
                      AuthoringAnswer& answer, std::string& error) {
    const json::JsonValue* list = LibraryAnswerArray(root, "rows", kMaxLibrarySyncRows);
    const std::string_view token = JsonObjectStringField(root, "planToken");
    if (list == nullptr || !LibraryAnswerIsPlanToken(token)) {
        return LibraryAnswerFail(kLibraryAnswerPlanText, error);
    }
    answer.plan.planToken.assign(token);
    answer.plan.rows.clear();
    for (const json::JsonValue& item : list->items) {
        SyncPlanRow row;
        // The action is read first because it decides whether the row also needs a message.
        if (!ParseSyncPreviewRow(item, "action", row.action, error)) {
            return false;
        }
        // "DELETE_REPLAY" is refused here although a plan row may carry it: such rows are made by
        // ParseReplayCleanupRows from "removedReplays", not taken from the answer's own rows.
        if (row.action != "ADD" && row.action != "UPDATE" && row.action != "SKIP" &&
            row.action != "CONFLICT") {
            return LibraryAnswerFail(kLibraryAnswerPreviewRowText, error);
        }
        // A conflict must come with a message; for the other actions a message in the answer is
        // ignored and the row's stays empty. The first member that fails ends the chain, and its
        // sentence is the one in `error`.
        if ((row.action == "CONFLICT" &&
             !ParseSyncPreviewRow(item, "message", row.message, error)) ||
            !ParseSyncPreviewRow(item, "source", row.source, error) ||
            !ParseSyncPreviewRow(item, "target", row.target, error)) {
            return false;
        }
        answer.plan.rows.push_back(std::move(row));
    }
    // Appends to the rows already read, each list under its own limit, so a plan can hold up to
    // 256 + 4096 = 4352 rows.
    return ParseReplayCleanupRows(root, request.module, request.map, answer.plan.rows, error);
}

bool ParseLibrarySyncResult(const json::JsonValue& root, const LibraryAnswerRequest& request,
                            AuthoringAnswer& answer, std::string& error) {
    // Cleared before the list is looked at, so a refused answer cannot show rows of an earlier
    // one. Rows are then added as they pass: if the third is bad, the first two remain for the
    // caller.
    answer.syncRows.clear();
    answer.removedReplays.clear();
    const json::JsonValue* list = LibraryAnswerArray(root, "rows", kMaxLibrarySyncRows);
    if (list == nullptr) {
        return LibraryAnswerFail(kLibraryAnswerSyncListText, error);
    }
    for (const json::JsonValue& item : list->items) {
        const std::optional<std::string_view> action = LibraryAnswerRowString(item, "action");
        const std::optional<std::string_view> source = LibraryAnswerRowString(item, "source");
        const std::optional<std::string_view> target = LibraryAnswerRowString(item, "target");
        const std::optional<std::string_view> id = LibraryAnswerRowString(item, "id");
        // "CONFLICT" is a plan word and is refused in a result. Source, target and id must be
        // strings but may be empty.
        if (!action.has_value() || (*action != "ADD" && *action != "UPDATE" && *action != "SKIP") ||
            !source.has_value() || !target.has_value() || !id.has_value()) {
            return LibraryAnswerFail(kLibraryAnswerSyncRowText, error);
        }
        answer.syncRows.push_back(LibrarySyncRow{std::string(*action), std::string(*source),
                                                 std::string(*target), std::string(*id)});
    }
    // The plan's cleanup reader is reused with a temporary list. Only the names are kept from it,
    // and they reach the answer after every entry has passed; `syncRows` stays filled even if this
    // step fails.
    std::vector<SyncPlanRow> removed;
    if (!ParseReplayCleanupRows(root, request.module, request.map, removed, error)) {
        return false;
    }
    answer.removedReplays.reserve(removed.size());
    for (SyncPlanRow& row : removed) {
        answer.removedReplays.push_back(std::move(row.source));
    }
    return true;
}

}  // namespace

std::string_view ScenePreviewsDirectory() noexcept {
    return "scene-previews";
}

// Folds missing, wrong type and empty into one empty view. Use LibraryAnswerRowString where a
// caller has to tell them apart.
std::string_view JsonObjectStringField(const json::JsonValue& object,
                                       std::string_view key) noexcept {
    const json::JsonValue* member = object.FindMember(key);
    if (member == nullptr) {
        return {};
    }
    return member->AsString().value_or(std::string_view{});
}

bool ReadLibraryAnswer(std::string_view payload, json::JsonValue& root, std::string& error) {
    // Reset before the first check, so that an oversized payload does not leave the previous
    // answer in `root`.
    root = json::JsonValue{};
    // Checked before parsing, which bounds the parser's work and memory. After a parse failure
    // `error` holds the parser's own text, not one of the sentences above.
    if (payload.size() > kMaxLibraryAnswerBytes) {
        return LibraryAnswerFail(kLibraryAnswerTooLargeText, error);
    }
    if (!json::JsonValue::Parse(payload, root, error)) {
        return false;
    }
    if (root.type != json::JsonType::Object) {
        return LibraryAnswerFail(kLibraryAnswerNotObjectText, error);
    }
    return true;
}

LibraryAnswerIdentity ReadLibraryAnswerIdentity(const json::JsonValue& root) noexcept {
    LibraryAnswerIdentity identity;
    identity.requestId = JsonObjectStringField(root, "requestId");
    identity.operation = JsonObjectStringField(root, "operation");
    identity.module = JsonObjectStringField(root, "module");
    identity.map = JsonObjectStringField(root, "map");
    identity.dataset = JsonObjectStringField(root, "dataset");
    // Only the JSON boolean true counts as success. The string "true", the number 1 and a missing
    // member all give false.
    const json::JsonValue* success = root.FindMember("success");
    identity.success =
        success != nullptr && success->type == json::JsonType::Boolean && success->boolean;
    return identity;
}

std::string_view LibraryAnswerErrorCode(const json::JsonValue& root) noexcept {
    const std::string_view code = JsonObjectStringField(root, "errorCode");
    // A known code is returned as a view into `root` and must not outlive it. Listing the codes
    // keeps callers to four possible values.
    if (code == "conflict" || code == "busy" || code == "unavailable") {
        return code;
    }
    return "invalid";
}

bool ParseAuthoringAnswer(const json::JsonValue& root, const LibraryAnswerRequest& request,
                          AuthoringAnswer& answer, std::string& error) {
    // The branch follows the operation that was requested; the one named in the answer is not
    // looked at here, so it has to be compared through the identity beforehand.
    const std::string_view operation = request.operation;
    if (operation == "list") {
        return ParseLibrarySceneList(root, answer, error);
    }
    if (operation == "extract" || operation == "preview") {
        return ParseLibrarySceneCopy(root, request, operation == "preview", answer, error);
    }
    if (operation == "plan") {
        return ParseLibraryPlan(root, request, answer, error);
    }
    if (operation == "import" || operation == "batch") {
        return ParseLibrarySyncResult(root, request, answer, error);
    }
    // Reached for "status", which has its own reader, for "release" and for words that are not
    // operations.
    return LibraryAnswerFail(kLibraryAnswerNoResultText, error);
}

bool ParseSyncPreviewRow(const json::JsonValue& row, std::string_view key, std::string& text,
                         std::string& error) {
    const std::optional<std::string_view> value = LibraryAnswerRowString(row, key);
    // `text` is written only on success, so a failed read leaves the caller's value alone. A text
    // of exactly 4096 bytes still passes.
    if (!value.has_value() || value->size() > kMaxSyncPreviewRowText) {
        return LibraryAnswerFail(kLibraryAnswerPreviewRowText, error);
    }
    text.assign(*value);
    return true;
}

bool ParseReplayCleanupRows(const json::JsonValue& root, std::string_view module,
                            std::string_view map, std::vector<SyncPlanRow>& rows,
                            std::string& error) {
    const json::JsonValue* list = root.FindMember("removedReplays");
    // An answer without the member removes nothing and `rows` stays as it is. A member that is
    // present but null is not an array and fails below.
    if (list == nullptr) {
        return true;
    }
    if (list->type != json::JsonType::Array || list->items.size() > kMaxLibraryAnswerRows) {
        return LibraryAnswerFail(kLibraryAnswerCleanupListText, error);
    }
    for (const json::JsonValue& item : list->items) {
        const std::optional<std::string_view> entryModule = LibraryAnswerRowString(item, "module");
        const std::optional<std::string_view> entryMap = LibraryAnswerRowString(item, "map");
        const std::optional<std::string_view> name = LibraryAnswerRowString(item, "name");
        // An empty optional is unequal to every string, so an entry without "module" fails even
        // when the expected module is empty.
        if (entryModule != module || entryMap != map || !name.has_value() ||
            !LibraryAnswerIsReplayName(*name)) {
            return LibraryAnswerFail(kLibraryAnswerCleanupRowText, error);
        }
        // Rows are appended after those the caller already has, and entries read before a bad one
        // stay there. Target and message remain empty.
        rows.push_back(SyncPlanRow{"DELETE_REPLAY", std::string(*name), {}, {}});
    }
    return true;
}

bool ParseSyncStatusAnswer(const json::JsonValue& root,
                           std::unordered_map<std::string, SyncStatusEntry>& status,
                           std::string& error) {
    status.clear();
    // Rows are collected apart and moved over at the end. With `status` cleared first, a fault
    // leaves it empty, not half filled.
    std::unordered_map<std::string, SyncStatusEntry> rows;
    const json::JsonValue* list = LibraryAnswerArray(root, "syncStatus", kMaxLibraryAnswerRows);
    if (list == nullptr) {
        return LibraryAnswerFail(kLibraryAnswerStatusListText, error);
    }
    for (const json::JsonValue& row : list->items) {
        const std::optional<std::string_view> id = LibraryAnswerRowString(row, "authoringId");
        const json::JsonValue* synced = row.FindMember("synced");
        // "synced" must be present: null is a valid answer and leaves `entry.synced` without a
        // value, while a missing member refuses the whole list.
        if (!id.has_value() || id->size() != kUuidTextLength || synced == nullptr ||
            (synced->type != json::JsonType::Boolean && synced->type != json::JsonType::Null)) {
            return LibraryAnswerFail(kLibraryAnswerStatusRowText, error);
        }
        SyncStatusEntry entry;
        if (synced->type == json::JsonType::Boolean) {
            entry.synced = synced->boolean;
        }
        const json::JsonValue* at = row.FindMember("syncedAtUnixMs");
        // A value that fails this test keeps the time 0 and the row stays valid: 1.5 and -0.5 are
        // dropped because floor changes them. The whole number -1 passes it and is then refused by
        // the range check.
        if (at != nullptr && at->type == json::JsonType::Number &&
            std::floor(at->number) == at->number) {
            // Compared as a double first: a whole number beyond the 64-bit range is out of range
            // too.
            if (at->number < 0.0 || at->number > static_cast<double>(kMaxSyncedAtUnixMs)) {
                return LibraryAnswerFail(kLibraryAnswerStatusRowText, error);
            }
            // The range check has to come first, since converting a double outside the 64-bit
            // range is undefined. The upper bound lies below 2^53, so accepted times convert
            // exactly.
            entry.syncedAtUnixMs = static_cast<std::int64_t>(at->number);
        }
        // emplace does not overwrite an existing key, so a repeated id shows up as false here and
        // refuses the list.
        if (!rows.emplace(std::string(*id), entry).second) {
            return LibraryAnswerFail(kLibraryAnswerStatusDuplicateText, error);
        }
    }
    status = std::move(rows);
    return true;
}

}  // namespace vorelix::dev
