/*
 * Settles what one refresh pass may do and how it ends, from counters and facts the caller
 * gathered. Only the budget changes state; the two choosing functions take the first case that
 * holds, so the order of their tests is the priority among cases.
 */
#include "preaim/preaim_bot_refresh_rules.h"

#include <algorithm>

namespace vorelix::preaim {

bool PreAimRefreshBudget::TakeSetup() noexcept {
    if (setups >= setupBudget) {
        ++deferredSetups;
        return false;
    }
    ++setups;
    return true;
}

bool PreAimRefreshBudget::TakeRemoval() noexcept {
    if (removals >= removalBudget) {
        ++deferredRemovals;
        return false;
    }
    ++removals;
    return true;
}

PreAimUnmanagedBotAction ClassifyUnmanagedBot(const PreAimUnmanagedBotFacts& facts) noexcept {
    if (facts.correctionRunning) {
        return PreAimUnmanagedBotAction::kCorrectionRunning;
    }
    if (facts.managedCountReached) {
        return PreAimUnmanagedBotAction::kSurplus;
    }
    if (!facts.team.has_value()) {
        return PreAimUnmanagedBotAction::kUnreadableTeam;
    }
    if (*facts.team != facts.expectedTeam) {
        return PreAimUnmanagedBotAction::kCorrectTeam;
    }
    // Tested after the team, so a bot on the wrong team is sent to correction even when the
    // bindings are full.
    if (facts.bindingsFull) {
        return PreAimUnmanagedBotAction::kSurplus;
    }
    return PreAimUnmanagedBotAction::kAdopt;
}

PreAimRefreshFinish ChooseRefreshFinish(const PreAimRefreshPassFacts& facts) noexcept {
    const std::int64_t follow_up = facts.deferred ? 100 : 64;
    PreAimRefreshFinish finish;
    if (facts.waiting) {
        finish.reason = "stale-cleanup";
        finish.waitingEvent = finish.reason;
        finish.refreshDelayMs = follow_up;
    } else if (facts.unmanagedSeen || facts.correctionsRunning) {
        finish.reason = facts.correctionsRunning ? "team-correction" : "new-bot-settle";
        finish.waitingEvent = finish.reason;
        finish.refreshDelayMs = follow_up;
        // A correction under way or a pending set-up holds back the request for more bots; only
        // the follow-up pass is asked for.
        if (!facts.correctionsRunning && !facts.pending) {
            finish.missingBotsReason = "new-bot-settle-missing-bots";
        }
    } else if (facts.pending) {
        finish.reason = "pending-setup";
        // The longer wait wins: 250 ms asked by a binding stays 250, while 64 with a deferral
        // becomes 100.
        finish.refreshDelayMs = std::max(facts.nextDelayMs, follow_up);
    } else {
        finish.reason = "complete";
        finish.missingBotsReason = "refresh-missing-bots";
        finish.syncWhenComplete = true;
    }
    return finish;
}

}  // namespace vorelix::preaim
