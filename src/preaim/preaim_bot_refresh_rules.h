#pragma once
// The rules a Prefire bot refresh pass decides by, free of the game: the pass's budgets (set-ups
// up to the active bot count, two surplus removals), what becomes of a bot the module does not
// manage yet, and how a pass finishes (its reason, the follow-up pass, the request for missing
// bots). The module's refresh (pre_aim_module_bot_refresh.cpp) applies them to the live bots.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorelix::preaim {

// The set-ups and removals one pass may make; what it could not make is counted as deferred.
struct PreAimRefreshBudget {
    static constexpr std::uint64_t kRemovalsPerPass = 2;

    std::uint64_t setupBudget = 0;  // the active bot count
    std::uint64_t removalBudget = kRemovalsPerPass;
    std::uint64_t setups = 0;
    std::uint64_t removals = 0;
    std::uint64_t deferredSetups = 0;
    std::uint64_t deferredRemovals = 0;

    // Counts a set-up and says yes while the budget lasts; else counts it deferred.
    bool TakeSetup() noexcept;
    bool TakeRemoval() noexcept;
    bool Deferred() const noexcept { return deferredSetups != 0 || deferredRemovals != 0; }
    // The follow-up pass: 100 ms when something was deferred, else 64 ms.
    std::int64_t FollowUpDelayMs() const noexcept { return Deferred() ? 100 : 64; }
};

// A bot that is listed, not human, and has no binding.
struct PreAimUnmanagedBotFacts {
    bool correctionRunning = false;  // a team correction of this session holds it
    bool managedCountReached = false;
    std::optional<std::uint8_t> team;  // none when it cannot be read
    std::uint8_t expectedTeam = 0;
    bool bindingsFull = false;  // the bindings number the active bot count
};

enum class PreAimUnmanagedBotAction : std::uint8_t {
    kCorrectionRunning,  // leave it to its correction
    kSurplus,            // remove it (within the budget)
    kUnreadableTeam,     // leave it for a later pass
    kCorrectTeam,        // start its team correction
    kAdopt,              // bind it to the cycle's next target
};

PreAimUnmanagedBotAction ClassifyUnmanagedBot(const PreAimUnmanagedBotFacts& facts) noexcept;

// How a pass ended up.
struct PreAimRefreshPassFacts {
    bool waiting = false;             // a surplus bot could not be removed
    bool unmanagedSeen = false;       // an unmanaged bot was met
    bool correctionsRunning = false;  // a team correction is under way
    bool pending = false;             // something needs another pass
    bool deferred = false;            // a set-up or removal was refused for lack of budget
    std::int64_t nextDelayMs = 64;    // the longest wait a binding asked for
};

struct PreAimRefreshFinish {
    std::string_view reason;
    // The "bot-provision-waiting" event's reason; empty for no event.
    std::string_view waitingEvent;
    // The follow-up pass; none when the pass is complete.
    std::optional<std::int64_t> refreshDelayMs;
    // The reason of a request for the missing bots; empty for no request.
    std::string_view missingBotsReason;
    // The quota is synchronised ("refresh-complete") once the count is reached.
    bool syncWhenComplete = false;
};

PreAimRefreshFinish ChooseRefreshFinish(const PreAimRefreshPassFacts& facts) noexcept;

}  // namespace vorelix::preaim
