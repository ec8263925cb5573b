/*
 * Loads the Spray scenarios of one map and one dataset, from local scene files or from the content
 * pack, and lists the maps that have any. Load clears the previous results, checks the map name
 * and hands over to LoadLocal or LoadOfficial, which parse JSON documents into the caller's file
 * and set the count and `ready_` last. The dataset goes along on both routes: it narrows the local
 * files, picks the catalogue row and is passed to the scenario parser. Failures of Load pass
 * through RecordFailure, while ListMaps writes only the caller's `error` and leaves the counters
 * and `lastError_` alone.
 */
#include "content/spray_scenario_source.h"
#include "content/scenario/scenario_map_name.h"

#include <algorithm>
#include <new>
#include <utility>

#include "content/local_scene_store.h"
#include "content/scenario/content_path_hash.h"
#include "json/json_document.h"
#include "runtime/assign_error.h"

namespace vorelix::content {
namespace {

using json::JsonType;
using json::JsonValue;

constexpr std::string_view kSprayLocalModule = "spray";
constexpr std::string_view kSprayLocalExtension = ".json";

constexpr char kRequestInvalid[] = "Spray scenario request is invalid.";
constexpr char kSprayStoreNotReady[] = "Spray ContentStore is not ready.";
// Used when a local file is refused although no parser left a reason.
constexpr char kLocalMismatch[] = "module, map, dataset, filename, or scene count does not match";
constexpr char kLoadingFailed[] = "Spray scenario loading failed.";
constexpr char kSprayCatalogEmpty[] = "Spray embedded map catalog is empty.";
constexpr char kSprayCatalogAllocation[] = "Spray map catalog allocation failed.";
constexpr char kStoreFailure[] = "Spray scenario store failure.";

// Shared by LoadOfficial and ListMaps, so both refuse a null or closed store before touching it.
bool IsSprayStoreReady(const PackedContentStore* store) noexcept {
    return store != nullptr && store->IsOpen();
}

// A local file names its dataset, or, without a "dataset" member, is a transfer scene.
bool PassesDatasetGate(const JsonValue& root, SprayDataset dataset) noexcept {
    // A file without the member passes only when transfer scenes are asked for; requests for other
    // datasets refuse it. A member that is present must be a string equal to the dataset's name,
    // letter case included, so a number or null is refused and does not fall back to transfer.
    const JsonValue* member = root.FindMember("dataset");
    if (member == nullptr) {
        return SprayDatasetName(dataset) == "transfer";
    }
    return member->type == JsonType::String && member->text == SprayDatasetName(dataset);
}

}  // namespace

void SprayScenarioSource::Reset() noexcept {
    // Checked while the old thread binding still holds; the binding is dropped only after the
    // fields are back to their defaults.
    gameThread_.Check("SprayScenarioSource");
    contentStore_ = nullptr;
    localRoot_.clear();
    useLocal_ = false;
    ready_ = false;
    loadCount_ = 0;
    contentOpenFailures_ = 0;
    parseFailures_ = 0;
    requestedMap_.clear();
    scenarioCount_ = 0;
    lastContentStatus_ = ContentPackStatus::kNone;
    lastError_.clear();
    // The owner's reset at its Prepare and release: the next use may come from another
    // thread.
    gameThread_.Unbind();
}

// Root and switch are set together, so neither can be left over from an earlier call. They take
// effect at the next Load or ListMaps; with `use_local` false the root is kept but not read.
void SprayScenarioSource::SetLocalRoot(std::filesystem::path root, bool use_local) noexcept {
    gameThread_.Check("SprayScenarioSource");
    localRoot_ = std::move(root);
    useLocal_ = use_local;
}

bool SprayScenarioSource::RecordFailure(std::string_view text, std::string& error) noexcept {
    gameThread_.Check("SprayScenarioSource");
    try {
        std::string copy(text);  // first, in case `text` views the last error
        // The copy and this assignment may run out of memory; the move after them does not
        // allocate. If either throws, the caller gets the fixed sentence and `lastError_` is
        // emptied, so no older failure is left looking current.
        error = copy;
        lastError_ = std::move(copy);
    } catch (...) {
        runtime::AssignErrorView(error, kStoreFailure);
        lastError_.clear();
    }
    return false;
}

bool SprayScenarioSource::Load(std::string_view map, SprayScenarioFile& out, std::string& error,
                               SprayDataset dataset) noexcept {
    gameThread_.Check("SprayScenarioSource");
    try {
        // `map` must not point into `out` or `error`, since both are emptied first. `ready_` keeps
        // its value through a failed load, so it does not tell whether the latest call worked; the
        // return value does.
        out = SprayScenarioFile{};
        error.clear();
        ++loadCount_;
        scenarioCount_ = 0;
        lastContentStatus_ = ContentPackStatus::kNone;
        lastError_.clear();
        // Kept before the name check, so a refused request can still be seen here.
        requestedMap_.assign(map);
        if (!IsScenarioMapName(map)) {
            return RecordFailure(kRequestInvalid, error);
        }
        return useLocal_ ? LoadLocal(map, out, error, dataset)
                         : LoadOfficial(map, out, error, dataset);
    } catch (...) {
        // Only allocations throw on these paths; a lease still held has released its bytes.
        out = SprayScenarioFile{};
        // `scenarioCount_` needs no second reset: it was zeroed on entry, and both helpers set it
        // only after their last step that can throw.
        return RecordFailure(kLoadingFailed, error);
    }
}

bool SprayScenarioSource::LoadLocal(std::string_view map, SprayScenarioFile& out,
                                    std::string& error, SprayDataset dataset) {
    const std::string_view dataset_name = SprayDatasetName(dataset);
    std::vector<LocalSceneFile> scenes;
    std::string store_error;
    // The dataset name goes to the store as well, yet each returned file is still checked against
    // it below.
    if (!LocalSceneStore::ReadScenesOfMap(localRoot_, kSprayLocalModule, map, kSprayLocalExtension,
                                          dataset_name, scenes, store_error)) {
        return RecordFailure(store_error, error);
    }
    out.map.assign(map);
    out.dataset = dataset;
    out.scenarios.reserve(scenes.size());
    for (const LocalSceneFile& scene : scenes) {
        std::string parse_error;
        json::JsonDocument document;
        SprayScenarioFile scratch;
        // Each test relies on the ones before it: the root is examined only after a successful
        // parse, and `front()` is called only with exactly one scenario. The parser writes to
        // `scratch`, so a refused file adds nothing to `out`.
        const bool ok =
            document.Parse(scene.content, parse_error) &&
            PassesDatasetGate(document.Root(), dataset) &&
            ParseSprayScenarioJson(document.Root(), map, scratch, parse_error, dataset) &&
            scratch.map == map && scratch.scenarios.size() == 1 &&
            scratch.scenarios.front().id == scene.name;
        if (!ok) {
            ++parseFailures_;
            // One bad file fails the whole map: if the third of five is refused, the two scenes
            // already moved into `out` are dropped and the last two files are not parsed.
            out = SprayScenarioFile{};
            std::string text = "Local Spray scene '" + scene.name + "' is invalid: ";
            // A parser's own text is preferred. It is empty when, for example, the file parsed but
            // its id differs from `scene.name`, and then the general mismatch text is used.
            text += parse_error.empty() ? std::string_view(kLocalMismatch)
                                        : std::string_view(parse_error);
            return RecordFailure(text, error);
        }
        // `scratch` is made anew for each file, so moving its scenario out is harmless to the next
        // round.
        out.scenarios.push_back(std::move(scratch.scenarios.front()));
    }
    scenarioCount_ = out.scenarios.size();
    ready_ = true;
    return true;
}

bool SprayScenarioSource::LoadOfficial(std::string_view map, SprayScenarioFile& out,
                                       std::string& error, SprayDataset dataset) {
    if (!IsSprayStoreReady(contentStore_)) {
        return RecordFailure(kSprayStoreNotReady, error);
    }
    const std::string_view dataset_name = SprayDatasetName(dataset);
    const auto catalog = SprayScenarioCatalog();
    // Both map and dataset must match, as a map can have one row per dataset; a map known only for
    // another dataset is reported as missing.
    const auto row = std::find_if(catalog.begin(), catalog.end(), [&](const auto& entry) {
        return entry.map == map && entry.dataset == dataset_name;
    });
    if (row == catalog.end()) {
        std::string text = "No embedded Spray scenario data exists for this map and dataset: ";
        text.append(map).append("/").append(dataset_name);
        return RecordFailure(text, error);
    }
    // The entry is looked up by the 64-bit FNV-1a hash of the catalogue path, not by the path
    // text.
    ContentLease lease = contentStore_->ReadEntry(HashBytesFnv1a64(row->path));
    if (!lease.Ok() || lease.Bytes().empty()) {
        ++contentOpenFailures_;
        lastContentStatus_ = lease.Status();
        lease.Release();
        std::string text = "Spray scenario content could not be opened: ";
        text.append(row->path).append(" (content error=");
        text.append(ContentPackStatusName(lease.Status())).append(").");
        return RecordFailure(text, error);
    }
    std::string parse_error;
    bool ok = false;
    {
        json::JsonDocument document;
        // Both parsing steps run before the release because the document is read from the lease's
        // text. The scenario step is skipped when the JSON itself is malformed, so `parse_error`
        // then describes the JSON.
        ok = document.Parse(lease.Text(), parse_error) &&
             ParseSprayScenarioJson(document.Root(), map, out, parse_error, dataset);
        lease.Release();
    }
    if (!ok) {
        ++parseFailures_;
        // Unlike the local route, the parser wrote straight into `out`, so whatever it left there
        // is discarded.
        out = SprayScenarioFile{};
        std::string text = "Spray scenario content is invalid: ";
        text.append(row->path).append(" (").append(parse_error).append(").");
        return RecordFailure(text, error);
    }
    // The count and `ready_` change only here, after every check has passed.
    scenarioCount_ = out.scenarios.size();
    ready_ = true;
    return true;
}

bool SprayScenarioSource::ListMaps(std::vector<std::string>& maps, std::string& error,
                                   SprayDataset dataset) const noexcept {
    gameThread_.Check("SprayScenarioSource");
    maps.clear();
    const std::string_view dataset_name = SprayDatasetName(dataset);
    if (useLocal_) {
        return LocalSceneStore::ListMaps(localRoot_, kSprayLocalModule, kSprayLocalExtension,
                                         dataset_name, maps, error);
    }
    if (!IsSprayStoreReady(contentStore_)) {
        runtime::AssignErrorView(error, kSprayStoreNotReady);
        return false;
    }
    try {
        for (const SprayScenarioCatalogRow& row : SprayScenarioCatalog()) {
            // Filters by dataset first, so a map is listed only if this dataset has a row for it.
            // The search through `maps` drops repeats: rows b, a, b give b, a, which the sort
            // turns into a, b.
            if (row.dataset == dataset_name && IsScenarioMapName(row.map) &&
                std::find(maps.begin(), maps.end(), row.map) == maps.end()) {
                maps.emplace_back(row.map);
            }
        }
        std::sort(maps.begin(), maps.end());
    } catch (...) {
        // The list may be part filled when memory runs out, so it is emptied to keep a failed call
        // from looking like a short catalogue.
        maps.clear();
        runtime::AssignErrorView(error, kSprayCatalogAllocation);
        return false;
    }
    // An empty result is a failure, also when the catalogue has rows but none for this dataset.
    if (maps.empty()) {
        runtime::AssignErrorView(error, kSprayCatalogEmpty);
        return false;
    }
    error.clear();
    return true;
}

}  // namespace vorelix::content
