/*
 * Turns the content pack's JSON document into a list of map and pose pairs and answers look-ups
 * from it. A load first empties the state, then reads the entry by its key, parses the text and
 * hands the tree to ParseBotHidePositions, which writes entries_ as a friend. loaded_ goes up only
 * when both parsing steps have succeeded, and look-ups are gated by it. Exceptions are caught
 * where text is built or copied and come out as false plus a sentence placed by Fail.
 */
#include "training/services/bot_hide_position_store.h"

#include <algorithm>
#include <utility>

#include "content/content_key.h"
#include "json/json_value.h"
#include "runtime/text_trim.h"

namespace vorelix::training {
namespace {

// Settled at compile time, so a read passes this key and handles no path text.
constexpr std::uint64_t kContentKey =
    content::ContentKeyOfNormalisedPath(kBotHidePositionsContentPath);

// `text` into `error`; the short fixed sentence when that cannot allocate.
bool Fail(std::string_view text, std::string& error) noexcept {
    try {
        error.assign(text);
    } catch (...) {
        try {
            error = "Training Bot hide-position failure.";
        } catch (...) {
            // The fixed sentence may need the heap too; an empty error is then the last resort,
            // and the returned false alone reports the failure.
            error.clear();
        }
    }
    return false;
}

// Explicit ranges keep the test free of the locale and refuse bytes above 127. A name of 64
// characters passes, one of 65 fails.
bool IsMapName(std::string_view name) noexcept {
    if (name.empty() || name.size() > kBotHidePositionMapNameMax) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

}  // namespace

// Faults in the root, version or maps return before entries_ is touched; later faults leave the
// entries read so far. loaded_ is left to the caller, which must raise or lower it.
bool ParseBotHidePositions(const json::JsonValue& root, BotHidePositionStore& store,
                           std::string& error) noexcept {
    error.clear();
    if (root.type != json::JsonType::Object) {
        return Fail("Training Bot hide-position root must be an object.", error);
    }
    if (const json::JsonValue* version = root.FindMember("version");
        version != nullptr && (version->type != json::JsonType::Number || version->number != 1.0)) {
        return Fail("Training Bot hide-position version must be 1.", error);
    }
    const json::JsonValue* maps = root.FindMember("maps");
    if (maps == nullptr || maps->type != json::JsonType::Array || maps->items.empty()) {
        return Fail("Training Bot hide-position data contains no maps.", error);
    }
    std::vector<BotHidePosition>& entries = store.entries_;
    entries.clear();
    try {
        entries.reserve(maps->items.size());
        for (const json::JsonValue& item : maps->items) {
            if (item.type != json::JsonType::Object) {
                return Fail("Training Bot hide-position map must be an object.", error);
            }
            const json::JsonValue* map_value = item.FindMember("map");
            const json::JsonValue* pose_value = item.FindMember("hidePosition");
            // A missing or non-string name becomes empty text, which IsMapName refuses, so both
            // cases share the error below.
            const std::string_view map =
                map_value != nullptr ? map_value->AsString().value_or("") : "";
            // The String test is also what makes dereferencing AsString() further down valid.
            if (!IsMapName(map) || pose_value == nullptr ||
                pose_value->type != json::JsonType::String) {
                return Fail("Training Bot hide-position map or hidePosition is invalid.", error);
            }
            // "Arena_1" and "arena_1" count as the same map: the look-up ignores case and takes
            // the first match, so a second entry could not be reached.
            if (std::any_of(entries.begin(), entries.end(), [map](const BotHidePosition& entry) {
                    return runtime::EqualsIgnoreCase(entry.map, map);
                })) {
                return Fail("Training Bot hide-position map is duplicated.", error);
            }
            BotHidePosition entry{.map = std::string(map), .pose = {}};
            std::string pose_error;
            if (!ParseTrainingPose(*pose_value->AsString(), entry.pose, pose_error)) {
                return Fail("Training Bot hide-position pose is invalid for " + entry.map + ": " +
                                pose_error,
                            error);
            }
            entries.push_back(std::move(entry));
        }
    } catch (...) {
        return Fail("Training Bot hide-position failure.", error);
    }
    return true;
}

// Goes further than a failed load, which keeps the counters and the reason.
void BotHidePositionStore::Clear() noexcept {
    gameThread_.Check("BotHidePositionStore");
    entries_.clear();
    loaded_ = false;
    loadAttempts_ = 0;
    openFailures_ = 0;
    parseFailures_ = 0;
    lastContentStatus_ = content::ContentPackStatus::kNone;
    lastError_.clear();
    // The owner's preparation and release: the next use may come from another Load's thread.
    gameThread_.Unbind();
}

// Counts the attempt before the store is tested, so a store that is not ready raises loadAttempts_
// but neither failure counter.
bool BotHidePositionStore::LoadFromContentStore(const content::PackedContentStore* store) noexcept {
    gameThread_.Check("BotHidePositionStore");
    ++loadAttempts_;
    lastError_.clear();
    lastContentStatus_ = content::ContentPackStatus::kNone;
    loaded_ = false;
    entries_.clear();
    if (store == nullptr || !store->IsOpen()) {
        return Fail("Training ContentStore is not ready.", lastError_);
    }
    // The lease zero-fills the bytes when released, here or on the way out of a throw.
    content::ContentLease lease = store->ReadEntry(kContentKey);
    try {
        // An entry that reads well but holds no bytes is counted as an open failure too. The
        // status is taken before the lease is released.
        if (!lease.Ok() || lease.Bytes().empty()) {
            ++openFailures_;
            lastContentStatus_ = lease.Status();
            lease.Release();
            return Fail("Training Bot hide-position content could not be opened.", lastError_);
        }
        json::JsonValue root;
        std::string error;
        // The second step runs only on a tree that parsed, so `error` holds the reason of
        // whichever step failed.
        const bool parsed = json::JsonValue::Parse(lease.Text(), root, error) &&
                            ParseBotHidePositions(root, *this, error);
        lease.Release();
        if (!parsed) {
            ++parseFailures_;
            // Drops the entries accepted before the fault.
            entries_.clear();
            return Fail(error, lastError_);
        }
    } catch (...) {
        lease.Release();
        entries_.clear();
        return Fail("Training Bot hide-position loading failed.", lastError_);
    }
    loaded_ = true;
    return true;
}

bool BotHidePositionStore::FindGlobalHidePosition(std::string_view map, TrainingPose& pose,
                                                  std::string& error) const noexcept {
    gameThread_.Check("BotHidePositionStore");
    pose = TrainingPose{};
    error.clear();
    if (!loaded_) {
        // A failed load's reason is repeated here; with no load yet, or after Clear, lastError_ is
        // empty and the general sentence is used.
        return Fail(lastError_.empty()
                        ? std::string_view("Training Bot hide-position store is not ready.")
                        : std::string_view(lastError_),
                    error);
    }
    const auto found = std::find_if(
        entries_.begin(), entries_.end(),
        [map](const BotHidePosition& entry) { return runtime::EqualsIgnoreCase(entry.map, map); });
    if (found == entries_.end()) {
        return Fail("No global Bot hide position exists for this map.", error);
    }
    try {
        // The copy may throw halfway, so the handler resets `pose` to keep it empty on false.
        pose = found->pose;
    } catch (...) {
        pose = TrainingPose{};
        return Fail("Training Bot hide-position allocation failed.", error);
    }
    return true;
}

}  // namespace vorelix::training
