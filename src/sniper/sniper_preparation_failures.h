#pragma once
// The failures of the staged path preparation's replay, player boundary, bot apply and freeze
// stages and of the asynchronous replay load: one row each, F1 to F20, with the event the
// failure logs, the detail it carries when the stage has no text of its own, and the ready
// probes it asks for. The stages fail through these rows only, so a failure's event and probes
// are decided in one place.
//
// Pure; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorelix::sniper {

enum class SniperPreparationFailure : std::uint8_t {
    kReplayPathUnavailable = 1,       // F1: replay stage, no active scenario or path
    kReplayRecordingUnavailable = 2,  // F2: cache lookup error, or the load not queued
    kReplayResumeRefused = 3,         // F3: the player stage not queued
    kReplayLoadStalePath = 4,         // F4: load completion, the active path changed
    kReplayLoadNotStored = 5,         // F5: load completion, the recording not taken over
    kReplayLoadResumeRefused = 6,     // F6: load completion, the player stage not queued
    kReplayLoadFailed = 7,            // F7: load completion, the load failed or was empty
    kReplayLoadTimedOut = 8,          // F8: watchdog, still pending after 5 s
    kReplayLoadTimedOutStale = 9,     // F9: watchdog, the active path changed meanwhile
    kBoundaryPathUnavailable = 10,    // F10: player boundary, no scenario, path or players
    kBoundaryPlayerStale = 11,        // F11: player boundary, the player check failed
    kBoundaryBotStageRefused = 12,    // F12: player boundary, the bot stage not queued
    kBotApplyPathUnavailable = 13,    // F13: bot apply, no path or players
    kBotApplyPlayerStale = 14,        // F14: bot apply, the player check failed
    kBotApplyFailed = 15,             // F15: bot apply, the bot step failed
    kBotApplyFreezeRefused = 16,      // F16: bot apply, the freeze stage not queued
    kFreezePathUnavailable = 17,      // F17: freeze, no path or players
    kFreezePlayerStale = 18,          // F18: freeze, the player check failed
    kFreezeBotStale = 19,             // F19: freeze, the managed bot is stale
    kFreezeRefused = 20,              // F20: freeze, the freeze or ready refused
};

struct SniperPreparationFailureRow {
    SniperPreparationFailure id;
    std::string_view code;  // the event logged with the detail
    // The detail when the stage has no text of its own; empty when the stage's text is always
    // the detail.
    std::string_view detail;
    bool playerProbe = false;
    bool botProbe = false;
};

// F1 to F20, in order.
std::span<const SniperPreparationFailureRow> SniperPreparationFailures() noexcept;
const SniperPreparationFailureRow& SniperPreparationFailureRowOf(
    SniperPreparationFailure id) noexcept;
// The failure's detail: `given` when it is not empty, else the row's own.
std::string_view SniperPreparationFailureDetail(const SniperPreparationFailureRow& row,
                                                std::string_view given) noexcept;
// F8's detail: the timed-out sentence, then " Replay=<name>." and " Reason=<reason>." for each
// that is not empty. Throws std::bad_alloc.
std::string SniperReplayLoadTimeoutDetail(std::string_view replay_name, std::string_view reason);

}  // namespace vorelix::sniper
