#include "content/local_sniper_replay_folder.h"

#include <system_error>
#include <utility>

#include "content/local_scene_store.h"
#include "content/local_sniper_replay.h"
#include "os/file_write.h"

namespace vorelix::content {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPendingEnding = ".json.gz.pending";

// Whether `path` is an entry of `kind` itself, not a link to one.
bool IsEntryOfKind(const fs::path& path, os::FileEntryKind kind) noexcept {
    os::FileEntryKind found = os::FileEntryKind::kMissing;
    std::error_code failure;
    return os::InspectFileEntry(path, found, failure) && found == kind;
}

// The entry's name without `ending` when it is a safe name followed by `ending`; else empty.
std::string SafeStem(const fs::path& entry, std::string_view ending) {
    const fs::path name = entry.filename();
    // A name that is not ASCII fails the rule anyway; its conversion is not tried.
    for (const auto unit : name.native()) {
        if (static_cast<unsigned>(unit) >= 0x80) {
            return {};
        }
    }
    const std::string text = name.string();
    if (text.size() <= ending.size() || !text.ends_with(ending)) {
        return {};
    }
    std::string stem = text.substr(0, text.size() - ending.size());
    return IsSafeSceneName(stem) ? stem : std::string();
}

// Removes the regular NAME.json.gz.pending files of `replays`; how many.
std::size_t RemovePendingFiles(const fs::path& replays) {
    std::size_t removed = 0;
    std::error_code failure;
    fs::directory_iterator entries(replays, failure);
    const fs::directory_iterator end;
    for (; !failure && entries != end; entries.increment(failure)) {
        const fs::path& file = entries->path();
        if (SafeStem(file, kPendingEnding).empty() ||
            !IsEntryOfKind(file, os::FileEntryKind::kRegularFile)) {
            continue;
        }
        std::error_code removal;
        if (fs::remove(file, removal)) {
            ++removed;
        }
    }
    return removed;
}

std::size_t SweepPendingFiles(const fs::path& root) {
    const fs::path sniper = root / "sniper";
    if (!IsEntryOfKind(sniper, os::FileEntryKind::kDirectory)) {
        return 0;
    }
    std::size_t removed = 0;
    std::size_t maps = 0;
    std::error_code failure;
    fs::directory_iterator entries(sniper, failure);
    const fs::directory_iterator end;
    for (; !failure && entries != end && maps < kLocalSceneListLimit; entries.increment(failure)) {
        const fs::path& map = entries->path();
        if (SafeStem(map, "").empty() || !IsEntryOfKind(map, os::FileEntryKind::kDirectory)) {
            continue;
        }
        ++maps;
        const fs::path replays = map / "replays";
        if (IsEntryOfKind(replays, os::FileEntryKind::kDirectory)) {
            removed += RemovePendingFiles(replays);
        }
    }
    return removed;
}

}  // namespace

std::size_t LocalSniperReplayFolder::Open(fs::path root) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
        root_ = std::move(root);
        if (root_.empty() || !root_.is_absolute()) {
            return 0;
        }
        return SweepPendingFiles(root_);
    } catch (...) {
        // Out of memory: what was removed so far stays removed, the rest waits for the next
        // opening.
        return 0;
    }
}

bool LocalSniperReplayFolder::Save(std::string_view map, std::string_view name,
                                   std::string_view document, std::string& error) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    return SaveLocalSniperReplay(root_, map, name, document, error);
}

}  // namespace vorelix::content
