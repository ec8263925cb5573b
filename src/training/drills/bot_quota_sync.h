#pragma once
// ScheduleTrainingBotQuotaSync: the bot quota of a drill session, set now and set again a few
// ticks later, because the server settles its bots over the frames after a change (a bot that
// joins late, a quota the game corrected). `sync(count, label)` runs at once with the caller's
// label, then once each 1, 4 and 20 ticks later on `ticks` with the label followed by
// ":quota-sync:" and the delay in decimal, each only while `still_current()` says the count is
// still wanted (same session, same plan, same count: the caller decides). The repeats live in
// the caller's tick group, so they die with its clean-up.
//
// A repeat that cannot be scheduled (memory) is skipped; the sync at once always runs. Game
// thread only, like the tick group.

#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/scheduled_tick_task_group.h"

namespace vorelix::training {

inline constexpr std::array<std::uint32_t, 3> kTrainingBotQuotaSyncDelays = {1, 4, 20};
inline constexpr std::string_view kTrainingBotQuotaSyncLabel = ":quota-sync:";

// `sync`: void(std::uint64_t count, std::string_view label); `still_current`: bool(). Both are
// copied into every repeat.
template <class Sync, class StillCurrent>
void ScheduleTrainingBotQuotaSync(runtime::ScheduledTickTaskGroup& ticks, std::uint64_t count,
                                  std::string_view label, Sync sync, StillCurrent still_current) {
    sync(count, label);
    for (const std::uint32_t delay : kTrainingBotQuotaSyncDelays) {
        try {
            std::string repeat_label(label);
            repeat_label.append(kTrainingBotQuotaSyncLabel);
            repeat_label.append(std::to_string(delay));
            ticks.ScheduleAfterTicks(
                delay, [sync, still_current, count, repeat_label = std::move(repeat_label)]() {
                    if (still_current()) {
                        sync(count, repeat_label);
                    }
                });
        } catch (const std::bad_alloc&) {
            // This repeat is lost; the others and the sync already made stand.
        }
    }
}

}  // namespace vorelix::training
