/*
 * Loads one map's Sniper scenarios into the caller's file, either from local scene files or from
 * the one pack entry the catalogue names for the map. Load clears the results of the previous
 * call, checks the map name and branches on `useLocal`; both branches publish their counts and set
 * `ready` as their last steps. Failures meet in RecordFailure, which keeps the sentence for the
 * caller and in `lastError`. ListMaps follows the same switch, so the maps it offers come from the
 * source that Load would read.
 */
#include "content/sniper_scenario_source.h"

#include <algorithm>
#include <new>
#include <span>
#include <utility>

#include "content/local_scene_store.h"
#include "content/scenario/content_path_hash.h"

namespace vorelix::content {
namespace {

// LoadLocal and ListMaps pass the same module and extension to the local store; changing them in
// one place only would list maps from one set of files and load from another.
constexpr std::string_view kLocalModule = "sniper";
constexpr std::string_view kLocalExtension = ".json";

}  // namespace

void SniperScenarioSource::Reset() noexcept {
    // The check comes before the fields are touched and the unbinding after, so a reset from a
    // second thread is still caught in debug builds.
    gameThread_.Check("SniperScenarioSource");
    contentStore = nullptr;
    localRoot.clear();
    useLocal = false;
    ready = false;
    loadCount = 0;
    contentOpenFailures = 0;
    parseFailures = 0;
    requestedMap.clear();
    scenarioCount = 0;
    pathCount = 0;
    lastContentStatus = ContentPackStatus::kNone;
    lastError.clear();
    // The owner's reset at its Prepare and release: the next use may come from another
    // thread.
    gameThread_.Unbind();
}

// If copying the sentence runs out of memory, a fixed one is tried. Should that fail as well,
// `error` stays empty and the false result is the only sign of failure.
bool SniperScenarioSource::RecordFailure(std::string_view failure, std::string& error) noexcept {
    gameThread_.Check("SniperScenarioSource");
    try {
        error.assign(failure);
        lastError = error;
    } catch (const std::bad_alloc&) {
        error.clear();
        lastError.clear();
        try {
            error = "Sniper scenario store failure.";
        } catch (const std::bad_alloc&) {
        }
    }
    return false;
}

bool SniperScenarioSource::Load(std::string_view map, SniperScenarioFile& out,
                                std::string& error) noexcept {
    gameThread_.Check("SniperScenarioSource");
    // `map` must not point into `out` or `error`, which are emptied before it is read. `ready` is
    // not touched here, so a failed load leaves it as it was.
    out = SniperScenarioFile{};
    error.clear();
    ++loadCount;
    scenarioCount = 0;
    pathCount = 0;
    lastContentStatus = ContentPackStatus::kNone;
    lastError.clear();
    try {
        // Stored before the name is checked, so a refused name is recorded too, and `loadCount`
        // has already counted the request.
        requestedMap.assign(map);
        if (!IsScenarioMapName(map)) {
            return RecordFailure("Sniper scenario request map is invalid.", error);
        }
        // Both helpers build strings and vectors and may throw; this try block keeps such
        // exceptions inside the noexcept Load.
        return useLocal ? LoadLocal(map, out, error) : LoadOfficial(map, out, error);
    } catch (...) {
        out = SniperScenarioFile{};
        scenarioCount = 0;
        pathCount = 0;
        return RecordFailure("Sniper scenario loading failed.", error);
    }
}

bool SniperScenarioSource::LoadLocal(std::string_view map, SniperScenarioFile& out,
                                     std::string& error) {
    std::vector<LocalSceneFile> files;
    std::string store_error;
    if (!LocalSceneStore::ReadScenesOfMap(localRoot, kLocalModule, map, kLocalExtension, "", files,
                                          store_error)) {
        return RecordFailure(store_error, error);
    }
    out.map.assign(map);
    out.scenarios.reserve(files.size());
    std::uint64_t paths = 0;
    for (const LocalSceneFile& file : files) {
        SniperScenarioFile scratch;
        std::string parse_error;
        // The order matters: `front()` is reached only once the size is known to be 1. A file that
        // parses well but holds two scenes, or one whose id differs from `file.name`, is refused
        // like a broken one.
        const bool matches = ParseSniperScenarioFile(file.content, map, scratch, parse_error) &&
                             scratch.map == map && scratch.scenarios.size() == 1 &&
                             scratch.scenarios.front().id == file.name;
        if (!matches) {
            ++parseFailures;
            // Drops the scenes already taken from earlier files, so the caller gets the whole map
            // or nothing.
            out = SniperScenarioFile{};
            pathCount = 0;
            // The parser had no complaint, so one of the later comparisons failed and the message
            // needs a reason of its own.
            if (parse_error.empty()) {
                parse_error = "module, map, filename, or scene count does not match";
            }
            return RecordFailure(
                "Local Sniper scene '" + file.name + "' is invalid: " + parse_error, error);
        }
        // Counted before the scenario is moved away on the next line. Two files with 3 and 2 paths
        // end as `scenarioCount` 2 and `pathCount` 5.
        paths += scratch.scenarios.front().paths.size();
        out.scenarios.push_back(std::move(scratch.scenarios.front()));
    }
    scenarioCount = out.scenarios.size();
    pathCount = paths;
    ready = true;
    return true;
}

bool SniperScenarioSource::LoadOfficial(std::string_view map, SniperScenarioFile& out,
                                        std::string& error) {
    if (contentStore == nullptr || !contentStore->IsOpen()) {
        return RecordFailure("Sniper ContentStore is not ready.", error);
    }
    const std::span<const SniperScenarioCatalogEntry> catalog = SniperScenarioCatalog();
    // The first row with this map wins; the comparison is exact, including letter case.
    const auto row =
        std::find_if(catalog.begin(), catalog.end(),
                     [map](const SniperScenarioCatalogEntry& entry) { return entry.map == map; });
    if (row == catalog.end()) {
        return RecordFailure("No embedded Sniper scenario data exists for this map.", error);
    }

    // The pack is asked by the 64-bit FNV-1a hash of the row's path, so the path must be hashed
    // exactly as the catalogue spells it.
    ContentLease lease = contentStore->ReadEntry(HashBytesFnv1a64(row->path));
    // An entry that opens but holds no bytes counts as an open failure, not as a parse failure.
    if (!lease.Ok() || lease.Bytes().empty()) {
        ++contentOpenFailures;
        // Copied before the lease is released; the message below reads the copy.
        lastContentStatus = lease.Status();
        lease.Release();
        return RecordFailure(
            "Sniper scenario content could not be opened: " + std::string(row->path) +
                " (content error=" + std::string(ContentPackStatusName(lastContentStatus)) + ").",
            error);
    }
    std::string parse_error;
    // Parsing reads the lease's bytes, so the release has to wait until it returns.
    const bool parsed = ParseSniperScenarioFile(lease.Text(), map, out, parse_error);
    lease.Release();
    if (!parsed) {
        ++parseFailures;
        out = SniperScenarioFile{};
        return RecordFailure("Sniper scenario content is invalid: " + std::string(row->path) +
                                 " (" + parse_error + ").",
                             error);
    }
    std::uint64_t paths = 0;
    for (const SniperScenario& scenario : out.scenarios) {
        paths += scenario.paths.size();
    }
    scenarioCount = out.scenarios.size();
    pathCount = paths;
    ready = true;
    return true;
}

bool SniperScenarioSource::ListMaps(std::vector<std::string>& maps,
                                    std::string& error) const noexcept {
    gameThread_.Check("SniperScenarioSource");
    maps.clear();
    error.clear();
    if (useLocal) {
        return LocalSceneStore::ListMaps(localRoot, kLocalModule, kLocalExtension, "", maps, error);
    }
    try {
        if (contentStore == nullptr || !contentStore->IsOpen()) {
            error = "Sniper ContentStore is not ready.";
            return false;
        }
        for (const SniperScenarioCatalogEntry& row : SniperScenarioCatalog()) {
            // Rows whose map name Load would refuse are left out, and a map with several rows is
            // listed once.
            if (IsScenarioMapName(row.map) &&
                std::find(maps.begin(), maps.end(), row.map) == maps.end()) {
                maps.emplace_back(row.map);
            }
        }
        std::sort(maps.begin(), maps.end());
        if (maps.empty()) {
            error = "Sniper scenario map catalog is empty.";
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        maps.clear();
        try {
            error = "Sniper scenario map catalog allocation failed.";
        } catch (const std::bad_alloc&) {
            error.clear();
        }
        return false;
    }
}

}  // namespace vorelix::content
