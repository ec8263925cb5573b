#pragma once
// The scene library's answers as the desktop app sends them: the size and shape of the payload,
// the identity every answer carries, the result of each operation and the synchronisation status
// of the local drafts. Each member is read by its exact key, the first one of a repeated key
// counting. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dev/kit/editor_library.h"

namespace vorelix::json {
struct JsonValue;
}  // namespace vorelix::json

namespace vorelix::dev {

// The longest answer payload read.
inline constexpr std::size_t kMaxLibraryAnswerBytes = 262144;
// The most scenes of a list answer, status rows and removed replays of one answer.
inline constexpr std::size_t kMaxLibraryAnswerRows = 4096;
// The most rows of a plan, import or batch answer.
inline constexpr std::size_t kMaxLibrarySyncRows = 256;
// The longest string member of a plan row, scene name of a list row and replay name.
inline constexpr std::size_t kMaxSyncPreviewRowText = 4096;
inline constexpr std::size_t kMaxLibrarySceneNameBytes = 1024;
inline constexpr std::size_t kMaxRemovedReplayNameBytes = 128;
inline constexpr std::size_t kPlanTokenLength = 64;
// The latest time of a status row: the end of the year 9999 in Unix milliseconds.
inline constexpr std::int64_t kMaxSyncedAtUnixMs = 253402300799999;

// The directory under the scene root that holds the desktop app's preview copies.
std::string_view ScenePreviewsDirectory() noexcept;

// The text of the first member `key` of `object` when it is a string; empty otherwise (a missing
// member, another type, not an object).
std::string_view JsonObjectStringField(const json::JsonValue& object,
                                       std::string_view key) noexcept;

// The payload parsed into `root`: false (with the reason) when it is longer than
// kMaxLibraryAnswerBytes, does not parse or is not an object.
bool ReadLibraryAnswer(std::string_view payload, json::JsonValue& root, std::string& error);

// The members that say which request an answer belongs to, and whether it is a result.
struct LibraryAnswerIdentity {
    std::string_view requestId;
    std::string_view operation;
    std::string_view module;
    std::string_view map;
    std::string_view dataset;
    bool success = false;
};
// Views into `root`: valid while it lives unchanged.
LibraryAnswerIdentity ReadLibraryAnswerIdentity(const json::JsonValue& root) noexcept;

// A negative answer's code: "conflict", "busy" or "unavailable" as given, anything else (or none)
// "invalid".
std::string_view LibraryAnswerErrorCode(const json::JsonValue& root) noexcept;

// What an answer is checked against: the pending request (its id and scene) and the draft (its
// scene type word and map, which removed replays must name).
struct LibraryAnswerRequest {
    std::string_view requestId;
    std::string_view operation;
    std::string_view scene;
    std::string_view module;
    std::string_view map;
};

// One row of an import or batch answer: "ADD", "UPDATE" or "SKIP".
struct LibrarySyncRow {
    std::string action;
    std::string source;
    std::string target;
    std::string id;
};

// A result answer, by operation: "list" fills `scenes`; "extract" and "preview" `sceneId`,
// `targetId` and `targetName` (empty when missing); "plan" `plan` (its rows followed by one
// "DELETE_REPLAY" row per removed replay); "import" and "batch" `syncRows` and `removedReplays`.
struct AuthoringAnswer {
    std::vector<LibrarySceneRow> scenes;
    std::string sceneId;
    std::string targetId;
    std::string targetName;
    SyncPlan plan;
    std::vector<LibrarySyncRow> syncRows;
    std::vector<std::string> removedReplays;
};

// The result members of a successful answer to `request` checked by every rule of its operation.
// False with one sentence when a rule is broken (or the operation has no result); an import or
// batch answer then keeps in `answer.syncRows` the rows read before the fault. Throws only
// std::bad_alloc.
bool ParseAuthoringAnswer(const json::JsonValue& root, const LibraryAnswerRequest& request,
                          AuthoringAnswer& answer, std::string& error);

// The string member `key` of a plan row: false with "Invalid sync preview row." when the row is
// not an object or the member is missing, not a string or longer than kMaxSyncPreviewRowText.
bool ParseSyncPreviewRow(const json::JsonValue& row, std::string_view key, std::string& text,
                         std::string& error);

// The answer's "removedReplays" as "DELETE_REPLAY" rows (the name as `source`): none when the
// member is missing; "Invalid Replay cleanup list." when it is not an array of at most
// kMaxLibraryAnswerRows entries, "Invalid Replay cleanup row." when an entry is not an object
// naming `module`, `map` and a name of 1 to 128 bytes without '/', '\', CR or LF.
bool ParseReplayCleanupRows(const json::JsonValue& root, std::string_view module,
                            std::string_view map, std::vector<SyncPlanRow>& rows,
                            std::string& error);

// The "syncStatus" rows of a successful status answer by authoring id: false with one sentence
// when the list or a row breaks a rule or an authoring id repeats. A time that is a fraction or
// not a number counts as 0. Throws only std::bad_alloc.
bool ParseSyncStatusAnswer(const json::JsonValue& root,
                           std::unordered_map<std::string, SyncStatusEntry>& status,
                           std::string& error);

}  // namespace vorelix::dev
