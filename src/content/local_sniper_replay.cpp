#include "content/local_sniper_replay.h"

#include <array>
#include <system_error>
#include <utility>

#include "content/local_scene_store.h"
#include "content/replay/bot_replay_recording.h"
#include "content/replay_store_document.h"
#include "engine/codec/gzip_codec.h"
#include "os/file_write.h"
#include "runtime/assign_error.h"

namespace vorelix::content {
namespace {

namespace fs = std::filesystem;
using runtime::AssignError;
using runtime::AssignErrorJoined;

constexpr char kReplayDirectoryInvalid[] = "Local Sniper Replay directory is invalid.";
constexpr char kPendingInvalid[] = "Local Sniper Replay temporary file is invalid.";

bool IsLocationValid(const fs::path& root, std::string_view map, std::string_view name) noexcept {
    return !root.empty() && root.is_absolute() && IsSafeSceneName(map) && IsSafeSceneName(name);
}

// R/sniper, R/sniper/MAP, R/sniper/MAP/replays, outermost first.
std::array<fs::path, 3> DirectoryLevels(const fs::path& root, std::string_view map) {
    fs::path sniper = root / "sniper";
    fs::path map_folder = sniper / fs::path(map);
    fs::path replays = map_folder / "replays";
    return {std::move(sniper), std::move(map_folder), std::move(replays)};
}

fs::path ReplayFile(const fs::path& replays, std::string_view name, std::string_view ending) {
    fs::path file = replays / fs::path(name);
    file += fs::path(ending);
    return file;
}

// Before creation a missing level passes; after it every level must be a folder. A link never
// passes, at any level, whether or not it leads anywhere: nothing is created or read through one.
bool AreLevelsSafe(const std::array<fs::path, 3>& levels, bool must_exist) noexcept {
    for (const fs::path& level : levels) {
        os::FileEntryKind kind = os::FileEntryKind::kMissing;
        std::error_code failure;
        if (!os::InspectFileEntry(level, kind, failure) || kind == os::FileEntryKind::kLink) {
            return false;
        }
        if (must_exist && kind != os::FileEntryKind::kDirectory) {
            return false;
        }
    }
    return true;
}

enum class Presence : std::uint8_t { kAbsent, kPresent, kUnknown };

// Whether `path` names any entry at all, a link included (not followed): a link planted at
// NAME.json.gz is read, and refused, instead of being passed over for the next file.
Presence PresenceOf(const fs::path& path) noexcept {
    os::FileEntryKind kind = os::FileEntryKind::kMissing;
    std::error_code failure;
    if (!os::InspectFileEntry(path, kind, failure)) {
        return Presence::kUnknown;
    }
    return kind == os::FileEntryKind::kMissing ? Presence::kAbsent : Presence::kPresent;
}

// Whether a load of MAP/NAME would take `document`; else the refusing reader's sentence. A save
// never replaces, so a document saved unreadable would hold its name for good.
bool IsLoadable(std::string_view document, std::string_view map, std::string_view name,
                std::string& error) {
    training::BotReplayRecording recording;
    return training::ParseLocalReplayDocument(document, map, name, recording, error);
}

}  // namespace

bool ReadLocalSniperReplayFile(const fs::path& path, std::string& bytes, std::string& error) {
    switch (os::ReadRegularFile(path, kLocalSniperReplayMaxBytes, bytes)) {
        case os::FileReadResult::kRead:
            error.clear();
            return true;
        case os::FileReadResult::kNotRegularFile:
            AssignError(error, "Local Sniper Replay is missing or is not a regular file.");
            return false;
        case os::FileReadResult::kSizeOutOfRange:
            AssignError(error, "Local Sniper Replay is empty or exceeds its size limit.");
            return false;
        case os::FileReadResult::kOpenFailed:
            AssignError(error, "Local Sniper Replay could not be opened.");
            return false;
        case os::FileReadResult::kReadIncomplete:
            break;
    }
    AssignError(error, "Local Sniper Replay could not be read completely.");
    return false;
}

bool ResolveLocalSniperReplay(const fs::path& root, std::string_view map, std::string_view name,
                              std::string& document, std::string& error) {
    try {
        document.clear();
        if (!IsLocationValid(root, map, name)) {
            AssignError(error, "Local Sniper Replay path is invalid.");
            return false;
        }
        const std::array<fs::path, 3> levels = DirectoryLevels(root, map);
        if (!AreLevelsSafe(levels, false)) {
            AssignError(error, kReplayDirectoryInvalid);
            return false;
        }
        // The first file that exists decides: a broken .json.gz never falls back to the .json.
        for (const bool compressed : {true, false}) {
            const fs::path file = ReplayFile(levels[2], name, compressed ? ".json.gz" : ".json");
            const Presence presence = PresenceOf(file);
            if (presence == Presence::kUnknown) {
                AssignError(error, "Local Sniper Replay could not be inspected.");
                return false;
            }
            if (presence == Presence::kAbsent) {
                continue;
            }
            if (!compressed) {
                return ReadLocalSniperReplayFile(file, document, error);
            }
            std::string bytes;
            if (!ReadLocalSniperReplayFile(file, bytes, error)) {
                return false;
            }
            return engine::GzipCodec(bytes).Decompress(document, error);
        }
        return LocalSceneStore::ReadScene(root / "replays", "sniper", map, name, ".json", "",
                                          document, error, kLocalSniperReplayMaxBytes);
    } catch (...) {
        document.clear();
        AssignError(error, "Local Sniper Replay read failed.");
        return false;
    }
}

bool SaveLocalSniperReplay(const fs::path& root, std::string_view map, std::string_view name,
                           std::string_view document, std::string& error) {
    try {
        if (!IsLocationValid(root, map, name) || document.empty() ||
            document.size() > kLocalSniperReplayMaxBytes) {
            AssignError(error, "Local Sniper Replay name or content is invalid.");
            return false;
        }
        if (!IsLoadable(document, map, name, error)) {
            return false;
        }
        std::string compressed;
        if (!engine::GzipCodec(document).Compress(compressed, error)) {
            return false;
        }
        // Checked before creation, so that no folder is made through a link, and after it, so
        // that a link swapped in meanwhile is not written through.
        const std::array<fs::path, 3> levels = DirectoryLevels(root, map);
        if (!AreLevelsSafe(levels, false)) {
            AssignError(error, kReplayDirectoryInvalid);
            return false;
        }
        std::error_code failure;
        fs::create_directories(levels[2], failure);
        if (failure) {
            AssignErrorJoined(
                error, "Local Sniper Replay directory could not be created: ", failure.message());
            return false;
        }
        if (!AreLevelsSafe(levels, true)) {
            AssignError(error, kReplayDirectoryInvalid);
            return false;
        }
        const fs::path target = ReplayFile(levels[2], name, ".json.gz");
        const fs::path pending = os::PendingPathFor(target);
        // A stale regular pending file is replaced by the write; anything else at its name (a
        // link above all) is left as it is and fails the save.
        os::FileEntryKind pending_kind = os::FileEntryKind::kMissing;
        if (!os::InspectFileEntry(pending, pending_kind, failure) ||
            (pending_kind != os::FileEntryKind::kMissing &&
             pending_kind != os::FileEntryKind::kRegularFile)) {
            AssignError(error, kPendingInvalid);
            return false;
        }
        std::string write_error;
        switch (os::WriteFileThrough(target, compressed, os::FileMove::kMustBeNew, write_error)) {
            case os::FileWriteResult::kWritten:
                error.clear();
                return true;
            case os::FileWriteResult::kWriteFailed:
                // A failed write leaves no pending file of its own; one there now was made by
                // someone else after the inspection above, and the exclusive create lost to it.
                AssignError(error, PresenceOf(pending) == Presence::kAbsent
                                       ? "Local Sniper Replay could not be written."
                                       : kPendingInvalid);
                return false;
            case os::FileWriteResult::kMoveFailed:
                break;
        }
        AssignError(error, "Local Sniper Replay already exists or could not be saved.");
        return false;
    } catch (...) {
        AssignError(error, "Local Sniper Replay write failed.");
        return false;
    }
}

}  // namespace vorelix::content
