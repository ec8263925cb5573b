#pragma once
// The scene editor's records of the desktop app's scene library and of the map's local drafts:
// a local draft row, an official scene row, a synchronisation status entry and a synchronisation
// plan. Plain values; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorelix::dev {

// One local draft of the map: its file name, display name and authoring id.
struct LocalDraftRow {
    std::string fileName;
    std::string displayName;
    std::string authoringId;
};

// One official scene of the library's last list answer, and the local draft linked to it.
struct LibrarySceneRow {
    std::string id;
    std::string name;
    std::string draftId;
};

// Whether the library holds a local draft (absent: the answer said null), and since when.
struct SyncStatusEntry {
    std::optional<bool> synced;
    std::int64_t syncedAtUnixMs = 0;
};

// One row of a synchronisation plan: "ADD", "UPDATE", "SKIP", "CONFLICT" or "DELETE_REPLAY".
struct SyncPlanRow {
    std::string action;
    std::string source;
    std::string target;
    std::string message;
};

// The library's last plan answer: its token (64 lower-case hexadecimal digits) and its rows.
struct SyncPlan {
    std::string planToken;
    std::vector<SyncPlanRow> rows;
};

}  // namespace vorelix::dev
