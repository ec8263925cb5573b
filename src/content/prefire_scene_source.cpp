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
    for (const char c : map) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

bool IsStoreReady(const PackedContentStore* store) noexcept {
    return store != nullptr && store->IsOpen();
}

}  // namespace

void PrefireSceneSource::Reset() noexcept {
    content_store_ = nullptr;
    local_root_.clear();
    use_local_ = false;
    ready_ = false;
    load_count_ = 0;
    failure_count_ = 0;
    content_open_failures_ = 0;
    parse_failures_ = 0;
    entries_considered_ = 0;
    scenes_loaded_ = 0;
    last_content_status_ = ContentPackStatus::kNone;
    requested_map_.clear();
    last_error_.clear();
}

void PrefireSceneSource::SetContentStore(const PackedContentStore* store) noexcept {
    content_store_ = store;
    ready_ = IsStoreReady(store);
}

void PrefireSceneSource::SetLocalRoot(std::filesystem::path root) noexcept {
    local_root_ = std::move(root);
}

bool PrefireSceneSource::RecordFailure(std::string_view text, std::string& error) noexcept {
    ++failure_count_;
    runtime::AssignErrorView(error, text);
    runtime::AssignErrorView(last_error_, text);
    if (error.empty() != text.empty() || last_error_.empty() != text.empty()) {
        // Out of memory for one copy: neither text is kept.
        error.clear();
        last_error_.clear();
    }
    return false;
}

bool PrefireSceneSource::Load(std::string_view map, std::vector<PreAimPractice>& practices,
                              std::string& error) noexcept {
    practices.clear();
    error.clear();
    ++load_count_;
    entries_considered_ = 0;
    scenes_loaded_ = 0;
    last_content_status_ = ContentPackStatus::kNone;
    last_error_.clear();
    try {
        requested_map_.assign(map);
        if (!IsLoadableMapName(map)) {
            return RecordFailure(kMapInvalid, error);
        }
        return use_local_ ? LoadLocal(map, practices, error) : LoadOfficial(map, practices, error);
    } catch (const std::bad_alloc&) {
        practices.clear();
        return RecordFailure(kLoadAllocation, error);
    }
}

bool PrefireSceneSource::LoadLocal(std::string_view map, std::vector<PreAimPractice>& practices,
                                   std::string& error) {
    std::vector<LocalSceneFile> files;
    std::string store_error;
    if (!LocalSceneStore::ReadScenesOfMap(local_root_, kModule, map, kExtension, {}, files,
                                          store_error)) {
        return RecordFailure(store_error, error);
    }
    practices.reserve(files.size());
    for (const LocalSceneFile& file : files) {
        PreAimPractice practice;
        std::string parse_error;
        if (!ParsePrefireScene(file.name, file.content, practice, parse_error)) {
            ++parse_failures_;
            practices.clear();
            std::string text;
            runtime::AssignErrorJoined(text, std::string_view("Local Prefire scene '"), file.name,
                                       std::string_view("' is invalid: "), parse_error);
            return RecordFailure(text, error);
        }
        practices.push_back(std::move(practice));
    }
    entries_considered_ = files.size();
    scenes_loaded_ = practices.size();
    ready_ = true;
    return true;
}

bool PrefireSceneSource::LoadOfficial(std::string_view map, std::vector<PreAimPractice>& practices,
                                      std::string& error) {
    if (!IsStoreReady(content_store_)) {
        return RecordFailure(kStoreNotReady, error);
    }
    ready_ = true;
    for (const PrefireSceneCatalogRow& row : PrefireSceneCatalog()) {
        if (row.map != map) {
            continue;
        }
        ++entries_considered_;
        ContentLease lease = content_store_->ReadEntry(HashBytesFnv1a64(row.path));
        if (!lease.Ok() || lease.Bytes().empty()) {
            lease.Release();
            ++content_open_failures_;
            last_content_status_ = lease.Status();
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
        const bool parsed = ParsePrefireScene(row.scene, lease.Text(), practice, parse_error);
        lease.Release();
        if (!parsed) {
            ++parse_failures_;
            practices.clear();
            std::string text;
            runtime::AssignErrorJoined(text, std::string_view("Prefire content entry is invalid: "),
                                       row.path, std::string_view(" ("), parse_error,
                                       std::string_view(")."));
            return RecordFailure(text, error);
        }
        practices.push_back(std::move(practice));
        ++scenes_loaded_;
    }
    if (practices.empty()) {
        return RecordFailure(kNoEmbeddedData, error);
    }
    return true;
}

bool PrefireSceneSource::ListMaps(std::vector<std::string>& maps,
                                  std::string& error) const noexcept {
    maps.clear();
    error.clear();
    try {
        if (use_local_) {
            if (!LocalSceneStore::ListMaps(local_root_, kModule, kExtension, {}, maps, error)) {
                return false;
            }
            // A folder Load refuses (such as one with capitals) would show and never load.
            std::erase_if(maps, [](const std::string& name) { return !IsLoadableMapName(name); });
            if (maps.empty()) {
                runtime::AssignErrorView(error, kNoLocalMaps);
                return false;
            }
            return true;
        }
        if (!IsStoreReady(content_store_)) {
            runtime::AssignErrorView(error, kStoreNotReady);
            return false;
        }
        for (const PrefireSceneCatalogRow& row : PrefireSceneCatalog()) {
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
