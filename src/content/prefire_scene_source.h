#pragma once
// Loads every Prefire scene of one map, from the content pack through the compiled-in catalogue
// (content/scenario/prefire_scene_catalog.h) or from the local scene store's "prefire" folder,
// and lists the maps that have scenes.
//
// The owner resets the source when it prepares, then gives it the content store; before each
// Load it sets the local root and whether to read local scenes. One bad catalogue entry or local
// file fails the whole load and leaves the output empty. Every entry's lease is released
// (zero-filled) as soon as its scene is parsed, on success and failure alike. Every failure of
// Load is recorded (counter and last error); ListMaps changes no counter. Nothing throws.
//
// Game thread only, checked in debug builds by Reset, the two setters that take arguments,
// Load, ListMaps and RecordFailure from the first use to Reset, which lets go (the owner resets
// at its Prepare and release, so the next Load may come from another thread); no locks (the
// content store serves its reads itself).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "content/packed_content_store.h"
#include "content/scenario/prefire_scene.h"
#include "runtime/game_thread_checker.h"

namespace vorelix::content {

class PrefireSceneSource {
  public:
    // Forgets the store and the root, clears the flags, the counters and the texts.
    void Reset() noexcept;

    // The store official scenes come from (not owned; may be null); ready copies whether it is
    // open.
    void SetContentStore(const PackedContentStore* store) noexcept;
    void SetLocalRoot(std::filesystem::path root) noexcept;
    void SetUseLocal(bool use_local) noexcept { useLocal_ = use_local; }

    // Every scene of `map` (1 to 64 of a-z, 0-9 and "_"), in catalogue order or the store's.
    bool Load(std::string_view map, std::vector<PreAimPractice>& practices,
              std::string& error) noexcept;

    // The catalogue's maps in its order, or the local maps that Load accepts.
    bool ListMaps(std::vector<std::string>& maps, std::string& error) const noexcept;

    // Counts the failure and copies `text` into `error` and the last error; always false.
    bool RecordFailure(std::string_view text, std::string& error) noexcept;

    bool Ready() const noexcept { return ready_; }
    bool UseLocal() const noexcept { return useLocal_; }
    const std::filesystem::path& LocalRoot() const noexcept { return localRoot_; }
    std::uint64_t LoadCount() const noexcept { return loadCount_; }
    std::uint64_t FailureCount() const noexcept { return failureCount_; }
    std::uint64_t ContentOpenFailures() const noexcept { return contentOpenFailures_; }
    std::uint64_t ParseFailures() const noexcept { return parseFailures_; }
    std::uint64_t EntriesConsidered() const noexcept { return entriesConsidered_; }
    std::uint64_t ScenesLoaded() const noexcept { return scenesLoaded_; }
    ContentPackStatus LastContentStatus() const noexcept { return lastContentStatus_; }
    const std::string& RequestedMap() const noexcept { return requestedMap_; }
    const std::string& LastError() const noexcept { return lastError_; }

  private:
    bool LoadLocal(std::string_view map, std::vector<PreAimPractice>& practices,
                   std::string& error);
    bool LoadOfficial(std::string_view map, std::vector<PreAimPractice>& practices,
                      std::string& error);

    const PackedContentStore* contentStore_ = nullptr;
    std::filesystem::path localRoot_;
    bool useLocal_ = false;
    bool ready_ = false;
    std::uint64_t loadCount_ = 0;
    std::uint64_t failureCount_ = 0;
    std::uint64_t contentOpenFailures_ = 0;
    std::uint64_t parseFailures_ = 0;
    std::uint64_t entriesConsidered_ = 0;
    std::uint64_t scenesLoaded_ = 0;
    ContentPackStatus lastContentStatus_ = ContentPackStatus::kNone;
    std::string requestedMap_;
    std::string lastError_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::content
