#pragma once
// TrainingNotices: the training chat notices. The welcome after a human joins, the no-map-data
// notice after a start that failed for missing scenario data, the desktop's buy hint, and what
// every start attempt's outcome does for the player. It owns their state (the welcome marks, the
// pending notice and its sequence, the buy-hint cooldowns) and reaches the scheduler, the chat,
// the players, the coordinator and the menus only through what Prepare gives it. Texts go to one
// slot as chat text with their colour tags turned into chat colours; a refused text is dropped.
// Game thread only; nothing here throws. Unprepared, every call does nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "plugin/map/map_lifecycle_record.h"
#include "plugin/notices/buy_hint_cooldowns.h"
#include "plugin/notices/no_map_data_notice.h"
#include "plugin/notices/welcome_marks.h"

namespace vorelix::i18n {
class Localizer;
}  // namespace vorelix::i18n

namespace vorelix::runtime {
class MainScheduler;
}  // namespace vorelix::runtime

namespace vorelix::training {
class StartTrainingPayload;
struct TrainingCoordinatorStatus;
}  // namespace vorelix::training

namespace vorelix::plugin::notices {

// The players as the notices see them; each may throw std::bad_alloc, none other.
struct NoticeRoster {
    // The slot's current session id; 0 when the slot holds none.
    std::function<std::uint64_t(std::int32_t slot)> slotSession;
    // The player's session is the slot's current one, its client valid and connected, human.
    std::function<bool(const players::PlayerRef& player)> isCurrentHuman;
    // The first valid, connected human, when there is one.
    std::function<std::optional<players::PlayerRef>()> firstHuman;
    std::function<bool(const players::PlayerRef& player)> isBot;
    // Every listed player; false when the list could not be read.
    std::function<bool(std::vector<players::PlayerRef>& listed)> list;
};

// What the notices act through, given once at Prepare; the referenced objects outlive them.
struct TrainingNoticePorts {
    runtime::MainScheduler& scheduler;
    i18n::Localizer& localizer;
    const MapLifecycleRecord& map;
    NoticeRoster roster;
    // One chat text to one slot; false when it was refused.
    std::function<bool(std::uint32_t slot, std::string_view text)> printChat;
    // The coordinator's status now: its state and the locale the desktop set (empty: none).
    std::function<const training::TrainingCoordinatorStatus&()> coordinatorStatus;
    // A training module's menu name in `locale`.
    std::function<std::string(std::string_view module, std::string_view locale)> moduleName;
    // The training menus' input refreshed, for `reason`.
    std::function<void(std::string_view reason)> refreshMenuInput;
    // One line to the server console (a notice whose texts failed inside).
    std::function<void(const std::string& line)> printConsole;
};

class TrainingNotices {
  public:
    static constexpr std::int64_t kWelcomeDelayNs = 1'200'000'000;
    static constexpr std::int64_t kNoMapDataNoticeDelayNs = 1'400'000'000;

    TrainingNotices() = default;
    TrainingNotices(const TrainingNotices&) = delete;
    TrainingNotices& operator=(const TrainingNotices&) = delete;

    void Prepare(TrainingNoticePorts ports);

    // Put-in-server, for a human with a registered session: a welcome 1.2 s later, once per
    // session (nothing when the slot is already marked with `session_id`).
    void ScheduleTrainingMenuWelcome(std::int32_t slot, std::uint64_t session_id) noexcept;
    // The two welcome texts, to a valid, connected human in `slot` only.
    void ShowTrainingMenuWelcome(std::int32_t slot) noexcept;
    // Put-in-server, while a notice is pending: shows it to `player` 1.4 s later, while the
    // notice and the player's session are unchanged; at once when scheduling fails.
    void ScheduleTrainingNoMapDataNotice(const players::PlayerRef& player) noexcept;
    // After every start attempt (`requester` is the player who asked, when one did): a failure
    // refreshes the menu input ("training-start-failed"); "TRAINING_MAP_DATA_MISSING" remembers
    // the notice and shows it; any other outcome clears a pending notice.
    void HandleTrainingStartOutcome(const training::StartTrainingPayload& payload, bool success,
                                    const training::TrainingCoordinatorStatus& status,
                                    std::optional<players::PlayerRef> requester) noexcept;
    // Replaces the pending notice with the request's (cleared when building it fails).
    void RememberNoMapDataNotice(const training::StartTrainingPayload& payload) noexcept;
    // Shows the pending notice to the requester when it is a current, valid, connected human,
    // else to the first human; kept while there is none; dropped once its map has ended.
    void ShowPendingNoMapDataNotice(std::optional<players::PlayerRef> requester) noexcept;
    // The notice's two texts to `player` (nothing for a negative slot or a bot).
    void ShowNoMapDataNotice(const players::PlayerRef& player,
                             const NoMapDataNotice& notice) noexcept;
    void ClearPendingNoMapDataNotice() noexcept;
    bool HasPendingNoMapDataNotice() const noexcept { return pending_.has_value(); }
    // The desktop's "training.buyHint": while a training is active, the buy hint to every human
    // at most once a second each (on the process clock); true when at least one text was
    // accepted.
    bool ShowTrainingBuyHint() noexcept;
    // The slot's welcome mark and buy-hint cooldown forgotten (its client left), so the next
    // session in the slot is welcomed again.
    void ForgetSlot(std::int32_t slot) noexcept;
    // Every buy-hint cooldown back to 0 (the training menus' and the menu input's resets).
    void ClearBuyHintCooldowns() noexcept;
    // The per-Load state: no marks, no pending notice, sequence 0, no cooldowns.
    void Reset() noexcept;

  private:
    std::uint64_t SlotSession(std::int32_t slot) const;
    bool IsCurrentHuman(const players::PlayerRef& player) const;
    // "[VORELIX] <what> slot=<slot>" to the console.
    void PrintFailure(std::string_view what, std::int32_t slot) const noexcept;

    std::optional<TrainingNoticePorts> ports_;
    // Per slot the session a welcome was scheduled for.
    WelcomeMarks welcomeScheduledSessions_{};
    std::optional<NoMapDataNotice> pending_;
    // The sequence the pending notice's records take.
    std::uint64_t noticeSequence_ = 0;
    // Per slot the buy hint's steady-clock deadline.
    BuyHintCooldowns buyHintCooldownUntil_{};
};

}  // namespace vorelix::plugin::notices
