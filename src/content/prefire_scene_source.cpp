/*
 * Turns a map name into parsed practice scenes. Load empties the outputs and the per-load figures,
 * tests the name, then hands over to LoadLocal or LoadOfficial depending on useLocal_. Both
 * loaders report failure through RecordFailure, so the counter, the caller's text and lastError_
 * change together, and both leave bad_alloc to Load. ListMaps walks the same two sources but
 * writes only to its output parameters. ready_ is a flag for the owner: the loaders raise it and
 * do not consult it.
 */
#include "content/prefire_scene_source.h"

#include <new>
#include <utility>

#include "content/local_scene_store.h"
#include "content/scenario/content_path_hash.h"
#include "content/scenario/prefire_scene_catalog.h"
#include "runtime/assign_error.h"

namespace vorelix::content {

namespace {

constexpr std::string_view kModule = "prefire";
constexpr std::string_view kExtension = ".txt";
constexpr std::size_t kMapNameMaxLength = 64;

constexpr std::string_view kMapInvalid = "Prefire map name is invalid.";
constexpr std::string_view kStoreNotReady = "Prefire ContentStore is not ready.";
constexpr std::string_view kNoEmbeddedData =
    "No embedded Prefire practice data exists for this map.";
constexpr std::string_view kLoadAllocation =
    "Prefire map loading failed because memory allocation failed.";
constexpr std::string_view kCatalogEmpty = "Prefire embedded map catalog is empty.";
constexpr std::string_view kCatalogAllocation = "Prefire map catalog allocation failed.";
constexpr std::string_view kNoLocalMaps = "No local scene maps exist for this module.";

// The maps Load accepts: 1 to 64 of lower-case ASCII letters, digits and "_".
bool IsLoadableMapName(std::string_view map) noexcept {
    if (map.empty() || map.size() > kMapNameMaxLength) {
        return false;
    }
    // Explicit ranges keep the test independent of the locale and shut out ".", "/" and "\", so a
    // name that passes cannot carry a path separator or "..". "map_01" passes; "Map_01" stops at
    // the "M".
    for (const char c : map) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

// Null counts as not ready, so a source that was reset or given no store ends in kStoreNotReady
// instead of a null dereference.
bool IsStoreReady(const PackedContentStore* store) noexcept {
    return store != nullptr && store->IsOpen();
}

}  // namespace

void PrefireSceneSource::Reset() noexcept {
    gameThread_.Check("PrefireSceneSource");
    // Only the pointer is dropped; the store itself belongs to someone else. Until SetContentStore
    // runs again, official loads and listings fail with kStoreNotReady.
    contentStore_ = nullptr;
    localRoot_.clear();
    useLocal_ = false;
    ready_ = false;
    loadCount_ = 0;
    failureCount_ = 0;
    contentOpenFailures_ = 0;
    parseFailures_ = 0;
    entriesConsidered_ = 0;
    scenesLoaded_ = 0;
    lastContentStatus_ = ContentPackStatus::kNone;
    requestedMap_.clear();
    lastError_.clear();
    // The owner's reset at its Prepare and release: the next use may come from another
    // thread.
    gameThread_.Unbind();
}

void PrefireSceneSource::SetContentStore(const PackedContentStore* store) noexcept {
    gameThread_.Check("PrefireSceneSource");
    contentStore_ = store;
    // A snapshot: opening or resetting the store later does not move this flag. LoadOfficial
    // therefore asks the store again before it reads.
    ready_ = IsStoreReady(store);
}

void PrefireSceneSource::SetLocalRoot(std::filesystem::path root) noexcept {
    gameThread_.Check("PrefireSceneSource");
    localRoot_ = std::move(root);
}

// `text` must not view into `error` or lastError_, because both are rewritten while it is still
// being read. The constant false lets a caller fail and return in one statement.
bool PrefireSceneSource::RecordFailure(std::string_view text, std::string& error) noexcept {
    gameThread_.Check("PrefireSceneSource");
    ++failureCount_;
    runtime::AssignErrorView(error, text);
    runtime::AssignErrorView(lastError_, text);
    // Emptiness stands in for a failed copy: a non-empty text with an empty copy gives true !=
    // false and clears both. An empty text with empty copies compares equal and passes.
    if (error.empty() != text.empty() || lastError_.empty() != text.empty()) {
        // Out of memory for one copy: neither text is kept.
        error.clear();
        lastError_.clear();
    }
    return false;
}

bool PrefireSceneSource::Load(std::string_view map, std::vector<PreAimPractice>& practices,
                              std::string& error) noexcept {
    gameThread_.Check("PrefireSceneSource");
    practices.clear();
    error.clear();
    // Counted before the name is tested, so refused names are included.
    ++loadCount_;
    entriesConsidered_ = 0;
    scenesLoaded_ = 0;
    lastContentStatus_ = ContentPackStatus::kNone;
    lastError_.clear();
    try {
        // Stored before validation, so RequestedMap also shows a refused name. The assignment may
        // allocate and therefore sits inside the try; an exception leaving this noexcept function
        // would end the program.
        requestedMap_.assign(map);
        if (!IsLoadableMapName(map)) {
            return RecordFailure(kMapInvalid, error);
        }
        return useLocal_ ? LoadLocal(map, practices, error) : LoadOfficial(map, practices, error);
    } catch (const std::bad_alloc&) {
        // Scenes parsed before memory ran out may already be in the list; a failed load must hand
        // back none.
        practices.clear();
        return RecordFailure(kLoadAllocation, error);
    }
}

bool PrefireSceneSource::LoadLocal(std::string_view map, std::vector<PreAimPractice>& practices,
                                   std::string& error) {
    std::vector<LocalSceneFile> files;
    // Kept apart from `error`, which RecordFailure overwrites while it reads the text passed to
    // it.
    std::string store_error;
    if (!LocalSceneStore::ReadScenesOfMap(localRoot_, kModule, map, kExtension, {}, files,
                                          store_error)) {
        return RecordFailure(store_error, error);
    }
    practices.reserve(files.size());
    for (const LocalSceneFile& file : files) {
        PreAimPractice practice;
        std::string parse_error;
        if (!ParsePrefireScene(file.name, file.content, practice, parse_error)) {
            ++parseFailures_;
            practices.clear();
            std::string text;
            runtime::AssignErrorJoined(text, std::string_view("Local Prefire scene '"), file.name,
                                       std::string_view("' is invalid: "), parse_error);
            return RecordFailure(text, error);
        }
        practices.push_back(std::move(practice));
    }
    // Set only once every file has parsed, unlike LoadOfficial, which counts as it goes. With five
    // files and a bad third one, both figures stay 0.
    entriesConsidered_ = files.size();
    scenesLoaded_ = practices.size();
    ready_ = true;
    return true;
}

bool PrefireSceneSource::LoadOfficial(std::string_view map, std::vector<PreAimPractice>& practices,
                                      std::string& error) {
    if (!IsStoreReady(contentStore_)) {
        return RecordFailure(kStoreNotReady, error);
    }
    ready_ = true;
    for (const PrefireSceneCatalogRow& row : PrefireSceneCatalog()) {
        // The scan runs to the end of the catalogue, so the rows of one map need not stand
        // together for Load.
        if (row.map != map) {
            continue;
        }
        ++entriesConsidered_;
        ContentLease lease = contentStore_->ReadEntry(HashBytesFnv1a64(row.path));
        // An entry that opens but holds no bytes is a failure too; its status is kNone, so the
        // message then ends in "content error=none".
        if (!lease.Ok() || lease.Bytes().empty()) {
            lease.Release();
            ++contentOpenFailures_;
            lastContentStatus_ = lease.Status();
            practices.clear();
            std::string text;
            runtime::AssignErrorJoined(
                text, std::string_view("Prefire content entry could not be opened: "), row.path,
                std::string_view(" (content error="), ContentPackStatusName(lease.Status()),
                std::string_view(")."));
            return RecordFailure(text, error);
        }
        PreAimPractice practice;
        std::string parse_error;
        // The text views the lease's own bytes, so parsing must finish before the release, and the
        // practice must own whatever it keeps. Storing the result first lets one release serve
        // both outcomes.
        const bool parsed = ParsePrefireScene(row.scene, lease.Text(), practice, parse_error);
        lease.Release();
        if (!parsed) {
            ++parseFailures_;
            practices.clear();
            std::string text;
            runtime::AssignErrorJoined(text, std::string_view("Prefire content entry is invalid: "),
                                       row.path, std::string_view(" ("), parse_error,
                                       std::string_view(")."));
            return RecordFailure(text, error);
        }
        practices.push_back(std::move(practice));
        ++scenesLoaded_;
    }
    // Every matching row either adds a practice or returns, so an empty list here means that no
    // row names this map.
    if (practices.empty()) {
        return RecordFailure(kNoEmbeddedData, error);
    }
    return true;
}

bool PrefireSceneSource::ListMaps(std::vector<std::string>& maps,
                                  std::string& error) const noexcept {
    gameThread_.Check("PrefireSceneSource");
    maps.clear();
    error.clear();
    try {
        if (useLocal_) {
            if (!LocalSceneStore::ListMaps(localRoot_, kModule, kExtension, {}, maps, error)) {
                return false;
            }
            // A folder Load refuses (such as one with capitals) would show and never load.
            std::erase_if(maps, [](const std::string& name) { return !IsLoadableMapName(name); });
            // Tested after the filter, since a root holding only refused names is empty just by
            // then.
            if (maps.empty()) {
                runtime::AssignErrorView(error, kNoLocalMaps);
                return false;
            }
            return true;
        }
        if (!IsStoreReady(contentStore_)) {
            runtime::AssignErrorView(error, kStoreNotReady);
            return false;
        }
        for (const PrefireSceneCatalogRow& row : PrefireSceneCatalog()) {
            // Only the last name is compared, which relies on the rows of one map being adjacent:
            // a, a, b lists a, b, while a, b, a would list a twice.
            if (maps.empty() || maps.back() != row.map) {
                maps.emplace_back(row.map);
            }
        }
    } catch (const std::bad_alloc&) {
        maps.clear();
        runtime::AssignErrorView(error, kCatalogAllocation);
        return false;
    }
    if (maps.empty()) {
        runtime::AssignErrorView(error, kCatalogEmpty);
        return false;
    }
    return true;
}

}  // namespace vorelix::content
