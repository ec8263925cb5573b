// DevSceneEditorModule: deleting the Replay files that an edit stopped referencing.
//
// Dropping a Replay reference only queues the file's name. A pass deletes a queued file once
// neither the live draft nor any saved draft of the same map and module names it, so a Replay the
// saved scene still uses survives until the scene is saved without it. Nothing is deleted on
// doubt: a draft directory that cannot be read, an entry that is a link, a folder or a name the
// store would never write, or a draft that cannot be read stops the pass and keeps every file.
// A name leaves the queue only when its file is gone; the next edit that queues a name or the
// next ".save" runs the pass again.

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "content/local_scene_store.h"
#include "content/scenario/spray_dataset.h"
#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_replay_refs.h"
#include "runtime/text_trim.h"

namespace vorelix::dev {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEditorCleanupDraftExtension = ".json";
constexpr std::string_view kEditorCleanupDirectoryFailedText =
    "Saved draft directory could not be inspected.";
constexpr std::string_view kEditorCleanupUnsafeDraftText =
    "A saved draft cannot be inspected safely for Replay references.";
constexpr std::array<content::SprayDataset, content::kSprayDatasetCount> kEditorCleanupDatasets = {
    content::SprayDataset::kNoviceBeginner, content::SprayDataset::kNormal,
    content::SprayDataset::kAdvanced, content::SprayDataset::kExpert,
    content::SprayDataset::kTransfer};

// A missing directory, a missing element on the way or a name the system refuses: nothing there.
bool EditorCleanupIsMissing(const std::error_code& failure) noexcept {
    return failure == std::errc::no_such_file_or_directory ||
           failure == std::errc::not_a_directory || failure == std::errc::invalid_argument;
}

// The stem read in the path's native characters, so that no conversion can fail on the way.
bool EditorCleanupIsSafeStem(const fs::path& stem) {
    const auto& native = stem.native();
    if (native.size() > content::kSafeSceneNameMaxLength) {
        return false;
    }
    std::string name;
    using Unit = std::make_unsigned_t<fs::path::value_type>;
    for (const fs::path::value_type character : native) {
        if (static_cast<Unit>(character) > 0x7FU) {
            return false;
        }
        name.push_back(static_cast<char>(character));
    }
    return content::IsSafeSceneName(name);
}

bool EditorCleanupNames(const std::vector<std::string>& names, std::string_view name) noexcept {
    return std::any_of(names.begin(), names.end(), [name](const std::string& listed) {
        return runtime::EqualsIgnoreCase(listed, name);
    });
}

// Whether a Spray group or Sniper path of `draft` names the Replay `name`.
bool EditorCleanupDraftNames(const DraftState& draft, std::string_view name) noexcept {
    return std::any_of(draft.sprayBots.begin(), draft.sprayBots.end(),
                       [name](const DraftSprayBot& group) {
                           return runtime::EqualsIgnoreCase(group.replay, name);
                       }) ||
           std::any_of(draft.sniperPaths.begin(), draft.sniperPaths.end(),
                       [name](const DraftSniperPath& path) {
                           return runtime::EqualsIgnoreCase(path.replay, name);
                       });
}

// Whether `directory` holds a draft to read. False with the refusal's sentence in `error` when
// the directory or a ".json" entry cannot be trusted; throws filesystem_error when listing fails.
bool EditorCleanupScanDirectory(const fs::path& directory, bool& holdsDrafts, std::string& error) {
    holdsDrafts = false;
    std::error_code failure;
    const fs::file_status status = fs::symlink_status(directory, failure);
    if (failure || status.type() == fs::file_type::not_found) {
        if (status.type() == fs::file_type::not_found || EditorCleanupIsMissing(failure)) {
            return true;
        }
        error.assign(kEditorCleanupDirectoryFailedText);
        return false;
    }
    // The walk follows no link, not even the directory's own.
    if (status.type() != fs::file_type::directory) {
        error.assign(kEditorCleanupDirectoryFailedText);
        return false;
    }
    const fs::path extension(kEditorCleanupDraftExtension);
    fs::directory_iterator entry(directory, failure);
    for (const fs::directory_iterator end; !failure && entry != end; entry.increment(failure)) {
        const fs::path& path = entry->path();
        if (path.extension().native() != extension.native()) {
            continue;
        }
        std::error_code entryFailure;
        const fs::file_status entryStatus = entry->symlink_status(entryFailure);
        if (entryFailure) {
            if (EditorCleanupIsMissing(entryFailure)) {
                continue;
            }
            throw fs::filesystem_error("saved draft status", path, entryFailure);
        }
        if (entryStatus.type() != fs::file_type::regular || !EditorCleanupIsSafeStem(path.stem())) {
            error.assign(kEditorCleanupUnsafeDraftText);
            return false;
        }
        holdsDrafts = true;
    }
    if (failure) {
        throw fs::filesystem_error("saved draft listing", directory, failure);
    }
    return true;
}

}  // namespace

bool DevSceneEditorModule::AddPendingReplayCleanup(std::string_view replay, std::string& error) {
    error.clear();
    std::vector<std::string>& queue = recording_.pendingReplayCleanup;
    if (EditorCleanupNames(queue, replay)) {
        return true;
    }
    try {
        queue.emplace_back(replay);
    } catch (const std::bad_alloc&) {
        return Fail(kReplayCleanupQueueText, error);
    }
    return true;
}

bool DevSceneEditorModule::InspectDraftReplays(std::vector<std::string>& names,
                                               std::string& error) {
    names.clear();
    error.clear();
    const DraftState& draft = work_.draft;
    const bool spray = draft.sceneType == EditorSceneType::kSpray;
    const std::string_view module = SceneTypeName(draft.sceneType);
    // Only names the store accepts build the paths: nothing outside the scene root is walked.
    if (!sceneRoot_.is_absolute() || module.empty() || !content::IsSafeSceneName(draft.map)) {
        error.assign(kEditorCleanupDirectoryFailedText);
        return false;
    }
    std::vector<std::string_view> keys;
    if (spray) {
        for (const content::SprayDataset dataset : kEditorCleanupDatasets) {
            keys.push_back(content::SprayDatasetName(dataset));
        }
    } else {
        keys.emplace_back();
    }
    for (const std::string_view key : keys) {
        bool holdsDrafts = false;
        if (!EditorCleanupScanDirectory(
                content::LocalSceneStore::BuildDirectoryPath(sceneRoot_, module, draft.map, key),
                holdsDrafts, error)) {
            names.clear();
            return false;
        }
        if (!holdsDrafts) {
            continue;
        }
        std::vector<content::LocalSceneFile> drafts;
        if (!content::LocalSceneStore::ReadScenesOfMap(
                sceneRoot_, module, draft.map, kEditorCleanupDraftExtension, key, drafts, error)) {
            names.clear();
            return false;
        }
        for (const content::LocalSceneFile& saved : drafts) {
            if (!ReadDraftReplayReferences(saved.content, spray, names, error)) {
                names.clear();
                return false;
            }
        }
    }
    error.clear();
    return true;
}

void DevSceneEditorModule::CleanupReplays(const players::PlayerRef& player) noexcept {
    std::vector<std::string>& queue = recording_.pendingReplayCleanup;
    if (queue.empty()) {
        return;
    }
    try {
        std::vector<std::string> referenced;
        std::string error;
        if (!InspectDraftReplays(referenced, error)) {
            SendPlayerMessage(player.slot, LocalizeFormat(kReplayCleanupFailedText, {error}));
            return;
        }
        const DraftState& draft = work_.draft;
        for (const DraftSprayBot& group : draft.sprayBots) {
            referenced.push_back(group.replay);
        }
        for (const DraftSniperPath& path : draft.sniperPaths) {
            referenced.push_back(path.replay);
        }
        const std::string_view module = SceneTypeName(draft.sceneType);
        for (std::size_t at = 0; at < queue.size();) {
            const std::string name = queue[at];
            if (EditorCleanupNames(referenced, name)) {
                SendPlayerMessage(player.slot,
                                  LocalizeFormat(kReplayCleanupReferencedText, {name}));
                ++at;
                continue;
            }
            if (!content::LocalSceneStore::DeleteReplay(sceneRoot_, module, draft.map, name,
                                                        error)) {
                SendPlayerMessage(player.slot, LocalizeFormat(kReplayCleanupFailedText, {error}));
                ++at;
                continue;
            }
            // An undo must not bring back a reference to a file that is gone.
            std::vector<UndoSnapshot>& undo = work_.undoStack;
            if (std::any_of(undo.begin(), undo.end(), [&name](const UndoSnapshot& snapshot) {
                    return EditorCleanupDraftNames(snapshot.draft, name);
                })) {
                undo.clear();
            }
            queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(at));
            SendPlayerMessage(player.slot, LocalizeFormat(kReplayFileDeletedText, {name}));
        }
    } catch (...) {
        // A failed walk or an exhausted memory: what was not deleted stays queued.
        SendText(player.slot, kReplayCleanupUnexpectedText);
    }
}

}  // namespace vorelix::dev
