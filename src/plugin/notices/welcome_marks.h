#pragma once
// Welcome marks: per slot, the player session for which the training-menu welcome was
// scheduled, so that a player is welcomed once per session however often the game puts the
// client in the server. 0 = none. Pure; TrainingNotices holds the marks.

#include <array>
#include <cstdint>

namespace vorelix::plugin::notices {

using WelcomeMarks = std::array<std::uint64_t, 64>;

// Marks `session` for `slot` and returns true when a welcome must be scheduled: the slot is
// 0..63, the session is not 0 and the slot is not already marked with it.
bool MarkWelcomeScheduled(WelcomeMarks& marks, std::int32_t slot, std::uint64_t session) noexcept;

// The scheduled welcome still belongs to the slot: its captured session is the slot's mark and
// the slot's current session (0 when the slot has none).
bool WelcomeStillDue(const WelcomeMarks& marks, std::int32_t slot, std::uint64_t captured_session,
                     std::uint64_t slot_session) noexcept;

// Forgets the slot's mark (scheduling failed, or the client left); nothing out of range.
void ForgetWelcome(WelcomeMarks& marks, std::int32_t slot) noexcept;

}  // namespace vorelix::plugin::notices
