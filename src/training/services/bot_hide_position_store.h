#pragma once
// BotHidePositionStore: one hide pose per map, where a training bot off duty stands out of the
// player's way. Loaded once from the content pack's bot hide-position document and looked up
// by map name, letters in any case.
//
// The document is JSON: {"version": 1, "maps": [{"map": NAME, "hidePosition": POSE}, ...]}.
// "version" may be left out; present, it must be the whole number 1. "maps" holds at least one
// element; NAME is 1 to 64 of A-Z, a-z, 0-9 and "_", unique ignoring case; POSE is a training
// pose text ("setpos x y z;setang pitch yaw roll"). Other members are ignored, and of a member
// written twice the first counts. A failed load leaves no entries, and every later look-up
// answers with its reason. The bytes read from the pack are zero-filled before they are
// released, on every path.
//
// Game thread only (checked in debug builds). Nothing throws.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/packed_content_store.h"
#include "content/scenario/training_pose.h"
#include "runtime/game_thread_checker.h"

namespace vorelix::json {
struct JsonValue;
}  // namespace vorelix::json

namespace vorelix::training {

inline constexpr std::string_view kBotHidePositionsContentPath =
    "scripts/ai/_v/10/training/bot-hide-positions.json";
inline constexpr std::size_t kBotHidePositionMapNameMax = 64;

struct BotHidePosition {
    std::string map;  // as written in the document
    TrainingPose pose;
};

class BotHidePositionStore {
  public:
    BotHidePositionStore() = default;
    BotHidePositionStore(const BotHidePositionStore&) = delete;
    BotHidePositionStore& operator=(const BotHidePositionStore&) = delete;

    // Drops the entries, the counters and the last error and status.
    void Clear() noexcept;
    // Replaces the entries with the document in `store` (not owned; null counts as not ready).
    // On false the entries are gone and LastError() says why.
    bool LoadFromContentStore(const content::PackedContentStore* store) noexcept;
    // The pose of `map` (ASCII letters compared in any case). On false `pose` is empty and
    // `error` holds the reason: the failed load's, or that none is loaded or none exists.
    bool FindGlobalHidePosition(std::string_view map, TrainingPose& pose,
                                std::string& error) const noexcept;

    bool Loaded() const noexcept { return loaded_; }
    const std::vector<BotHidePosition>& Entries() const noexcept { return entries_; }
    std::uint64_t LoadAttempts() const noexcept { return loadAttempts_; }
    std::uint64_t OpenFailures() const noexcept { return openFailures_; }
    std::uint64_t ParseFailures() const noexcept { return parseFailures_; }
    // The status of the last failed read, kNone otherwise.
    content::ContentPackStatus LastContentStatus() const noexcept { return lastContentStatus_; }
    const std::string& LastError() const noexcept { return lastError_; }

  private:
    friend bool ParseBotHidePositions(const json::JsonValue& root, BotHidePositionStore& store,
                                      std::string& error) noexcept;

    std::vector<BotHidePosition> entries_;  // in document order
    bool loaded_ = false;
    std::uint64_t loadAttempts_ = 0;
    std::uint64_t openFailures_ = 0;
    std::uint64_t parseFailures_ = 0;
    content::ContentPackStatus lastContentStatus_ = content::ContentPackStatus::kNone;
    std::string lastError_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

// Checks the parsed document `root` and fills `store`'s entries from it, stopping at the first
// fault with its sentence in `error`; entries read before the fault stay for the caller to drop.
bool ParseBotHidePositions(const json::JsonValue& root, BotHidePositionStore& store,
                           std::string& error) noexcept;

}  // namespace vorelix::training
