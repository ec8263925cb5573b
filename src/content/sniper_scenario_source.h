#pragma once
// Where the Sniper module gets a map's scenarios: the official file of `SniperScenarioCatalog`
// from the content pack, or, with `useLocal`, the local scenes under root/sniper/map/ (one
// ".json" file per scenario, named like its scenario's id).
//
// The module resets the source when it prepares and at teardown, then sets `contentStore`,
// copies the store's readiness into `ready`, and before each Load sets `localRoot` and
// `useLocal`. Load sets `ready` only when it succeeds and keeps no scenarios: the caller's file
// holds them. Every failure of Load goes through RecordFailure, leaves a default file and one
// sentence (file contents quoted as written: print them console-safe); one bad local file
// fails the whole load. The pack entry's lease is released (zero-filled) on every path.
//
// Game thread only, checked in debug builds by the four operations (not the fields) from the
// first use to Reset, which lets go, so the next Prepare may come from another thread; no
// locks. Nothing throws.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "content/packed_content_store.h"
#include "content/scenario/sniper_scenario.h"
#include "runtime/game_thread_checker.h"

namespace vorelix::content {

class SniperScenarioSource {
  public:
    const PackedContentStore* contentStore = nullptr;  // not owned; may be null
    std::filesystem::path localRoot;
    bool useLocal = false;
    bool ready = false;
    std::uint64_t loadCount = 0;
    std::uint64_t contentOpenFailures = 0;  // failed catalogue entry reads
    std::uint64_t parseFailures = 0;        // files that failed to parse or to match
    std::string requestedMap;               // the map of the last Load
    std::uint64_t scenarioCount = 0;        // of the last successful Load
    std::uint64_t pathCount = 0;            // over those scenarios
    ContentPackStatus lastContentStatus = ContentPackStatus::kNone;  // of the last failed read
    std::string lastError;

    // Every field back to its default (no store, no root).
    void Reset() noexcept;

    // The scenarios of `map` into `out` (reset first, and again on failure).
    bool Load(std::string_view map, SniperScenarioFile& out, std::string& error) noexcept;

    // The maps with scenarios, sorted byte-wise; changes no counter and no last error.
    bool ListMaps(std::vector<std::string>& maps, std::string& error) const noexcept;

    // Copies `failure` into `error` and `lastError`; always false. Counts nothing.
    bool RecordFailure(std::string_view failure, std::string& error) noexcept;

  private:
    bool LoadLocal(std::string_view map, SniperScenarioFile& out, std::string& error);
    bool LoadOfficial(std::string_view map, SniperScenarioFile& out, std::string& error);
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::content
