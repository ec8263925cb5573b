#pragma once
// Where the SprayControl module gets the scenarios of a map and dataset: the official file of
// the catalogue (content/scenario/spray_scenario.h) from the content pack, or, with use local
// set, the player's own scenes under root/spray/map/dataset/*.json, one scenario per file named
// like the file.
//
// Load fills the caller's file or leaves it default: one bad local file fails the whole load and
// no partial list is ever returned. Every failure of Load goes through RecordFailure, so the
// caller's error and the last error hold the same sentence (listed in the .cpp); ListMaps writes
// its own and changes no counter. The pack entry's bytes are zero-filled on every path.
//
// Game thread only, checked in debug builds by Reset, SetLocalRoot, Load, ListMaps and
// RecordFailure from the first use to Reset, which lets go, so the next Prepare may come from
// another thread; no locks; the content store is not owned and may serve other threads.
// Nothing throws.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "content/packed_content_store.h"
#include "content/scenario/spray_scenario.h"
#include "runtime/game_thread_checker.h"

namespace vorelix::content {

class SprayScenarioSource {
  public:
    // Forgets the store and the root, clears the flags, the counters and the texts.
    void Reset() noexcept;

    // The module binds the store after its preparing reset and copies the store's state into
    // ready; before each Load it sets the root and whether the scenes are local.
    void SetContentStore(const PackedContentStore* store) noexcept { contentStore_ = store; }
    void SetLocalRoot(std::filesystem::path root, bool use_local) noexcept;
    void SetReady(bool ready) noexcept { ready_ = ready; }

    bool Load(std::string_view map, SprayScenarioFile& out, std::string& error,
              SprayDataset dataset) noexcept;
    // The maps that have scenarios of `dataset`, ascending byte order, no repeats.
    bool ListMaps(std::vector<std::string>& maps, std::string& error,
                  SprayDataset dataset) const noexcept;
    // Copies `text` into `error` and the last error; always false.
    bool RecordFailure(std::string_view text, std::string& error) noexcept;

    const PackedContentStore* ContentStore() const noexcept { return contentStore_; }
    const std::filesystem::path& LocalRoot() const noexcept { return localRoot_; }
    bool UseLocal() const noexcept { return useLocal_; }
    bool Ready() const noexcept { return ready_; }
    std::uint64_t LoadCount() const noexcept { return loadCount_; }
    std::uint64_t ContentOpenFailures() const noexcept { return contentOpenFailures_; }
    std::uint64_t ParseFailures() const noexcept { return parseFailures_; }
    const std::string& RequestedMap() const noexcept { return requestedMap_; }
    std::uint64_t ScenarioCount() const noexcept { return scenarioCount_; }
    ContentPackStatus LastContentStatus() const noexcept { return lastContentStatus_; }
    const std::string& LastError() const noexcept { return lastError_; }

  private:
    bool LoadLocal(std::string_view map, SprayScenarioFile& out, std::string& error,
                   SprayDataset dataset);
    bool LoadOfficial(std::string_view map, SprayScenarioFile& out, std::string& error,
                      SprayDataset dataset);

    const PackedContentStore* contentStore_ = nullptr;
    std::filesystem::path localRoot_;
    bool useLocal_ = false;
    bool ready_ = false;
    std::uint64_t loadCount_ = 0;
    std::uint64_t contentOpenFailures_ = 0;
    std::uint64_t parseFailures_ = 0;
    std::string requestedMap_;
    std::uint64_t scenarioCount_ = 0;
    ContentPackStatus lastContentStatus_ = ContentPackStatus::kNone;
    std::string lastError_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::content
