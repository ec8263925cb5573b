#pragma once
// The no-map-data notice: what a training start that failed for missing scenario data leaves
// for the player, and the rules that decide when it is shown, kept or dropped. Pure;
// TrainingNotices holds the one pending record and sends the texts.

#include <cstdint>
#include <optional>
#include <string>

#include "plugin/map/map_lifecycle_record.h"

namespace vorelix::training {
class StartTrainingPayload;
}  // namespace vorelix::training

namespace vorelix::plugin::notices {

struct NoMapDataNotice {
    std::string moduleKey;
    std::string map;
    std::string locale;
    // The map generation the start failed in; 0 when no map was active.
    std::uint64_t mapGeneration = 0;
    // Never 0 (see NextNoticeSequence): a task that captured it shows only this notice.
    std::uint64_t sequence = 0;

    friend bool operator==(const NoMapDataNotice&, const NoMapDataNotice&) = default;
};

// The value after `sequence`, wrapping from the largest value to 1, never 0.
std::uint64_t NextNoticeSequence(std::uint64_t sequence) noexcept;

// The record of a failed start: the request's module; its map, or the active map when it
// names none; its locale, or "en"; the active map's generation (0 without one); `sequence`.
// Throws only std::bad_alloc.
NoMapDataNotice MakeNoMapDataNotice(const training::StartTrainingPayload& request,
                                    const MapLifecycleRecord& map, std::uint64_t sequence);

// What a show attempt does with the pending notice.
enum class NoticeShowStep : std::uint8_t {
    kNothingPending = 0,
    // No map is active, or the map changed since the start failed: the notice goes unseen.
    kDrop = 1,
    // No human to tell yet: the notice waits for the next human who joins.
    kKeep = 2,
    kShow = 3,
};

// `has_target`: a valid, connected human was found to tell (the requester, else the first).
NoticeShowStep DecideNoticeShow(const std::optional<NoMapDataNotice>& pending,
                                const MapLifecycleRecord& map, bool has_target) noexcept;

// A notice task scheduled for a joining player runs only while the notice it captured is still
// the pending one and the player's session still holds the slot (`slot_session` 0 when none).
bool NoticeTaskStillDue(const std::optional<NoMapDataNotice>& pending,
                        std::uint64_t captured_sequence, std::uint64_t captured_session,
                        std::uint64_t slot_session) noexcept;

}  // namespace vorelix::plugin::notices
