#pragma once
// Whether a training module can run now: `TrainingAvailability`, ready, pending (the
// environment is still coming up; ask again later) or blocked (not in this game session), with
// an upper-case code, a message for the player and a diagnostic for support. Built by the
// coordinator's readiness check, the plug-in core's availability check and the two building
// blocks here. Plain values and functions on the game thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/fnv1a.h"

namespace vorelix::training {

enum class TrainingAvailabilityState : std::uint8_t { kReady = 0, kPending = 1, kBlocked = 2 };

// "ready", "pending", "blocked"; any other value "blocked".
std::string_view TrainingAvailabilityStateName(TrainingAvailabilityState state) noexcept;

inline constexpr std::string_view kTrainingEnvironmentPendingCode = "TRAINING_ENVIRONMENT_PENDING";
inline constexpr std::string_view kTrainingEnvironmentPendingMessage =
    "Waiting for the training environment to finish initializing.";
inline constexpr std::string_view kTrainingEnvironmentUnavailableCode =
    "TRAINING_ENVIRONMENT_UNAVAILABLE";
inline constexpr std::string_view kTrainingEnvironmentUnavailableMessage =
    "The training environment could not be initialized. Restart CS2 and try again.";
inline constexpr std::string_view kTrainingGameIncompatibleCode = "TRAINING_CS2_INCOMPATIBLE";
inline constexpr std::string_view kTrainingGameIncompatibleMessage =
    "Training is temporarily unavailable after a CS2 update. Please check Discord for progress "
    "and update announcements.";

// The native error codes of capabilities that a game update broke (game events, user commands,
// KV3 content, localization, teleport, player weapons, entity life cycle, trace, entity outputs,
// resource manifest); they alone lead to TRAINING_CS2_INCOMPATIBLE.
inline constexpr std::array<std::uint64_t, 10> kTrainingIncompatibleNativeCodes = {
    1503, 1703, 1803, 2105, 2403, 2503, 2603, 2703, 2803, 2903,
};

// What the capability list says about one capability: found or not, its status (0 not yet
// brought up, 1 ready, 2 unavailable) and its native error code.
struct TrainingCapabilityFinding {
    bool found = false;
    std::uint8_t status = 0;
    std::uint64_t nativeErrorCode = 0;
};

struct TrainingAvailability {
    TrainingAvailabilityState state = TrainingAvailabilityState::kReady;
    std::string code;                 // empty when ready
    std::string message;              // for the player; empty when ready
    std::uint64_t mapGeneration = 0;  // set by the coordinator; 0 in the values built here
    std::string diagnostic;           // fragments joined by "; "

    friend bool operator==(const TrainingAvailability&, const TrainingAvailability&) = default;

    // Pending, TRAINING_ENVIRONMENT_PENDING with its message, empty diagnostic.
    static TrainingAvailability Pending();
    // Blocked, TRAINING_ENVIRONMENT_UNAVAILABLE with its message and `diagnostic`.
    static TrainingAvailability EnvironmentUnavailable(std::string diagnostic);
    // Blocked, TRAINING_CS2_INCOMPATIBLE with its message and `diagnostic`.
    static TrainingAvailability GameIncompatible(std::string diagnostic);

    // Folds one capability of the plug-in's capability list into `availability`. The list is
    // any type whose Find(FNV-1a 64 of the name) gives the first record with that id or null,
    // a record with `state` (0, 1, 2) and `errorCode` (the plug-in's CapabilityList, which
    // lives above this area).
    template <class CapabilityListT>
    static void ApplyCapability(const CapabilityListT& list, TrainingAvailability& availability,
                                std::string_view name) {
        TrainingCapabilityFinding finding;
        if (const auto* record = list.Find(runtime::Fnv1a64(name)); record != nullptr) {
            finding.found = true;
            finding.status = static_cast<std::uint8_t>(record->state);
            finding.nativeErrorCode = static_cast<std::uint64_t>(record->errorCode);
        }
        ApplyCapabilityFinding(availability, name, finding);
    }

    // A ready capability changes nothing. Any other appends "capability=<name>
    // availability=<missing|unknown|unavailable> nativeErrorCode=<code>" to the diagnostic
    // ("; " between fragments) and then, unless the code is already TRAINING_CS2_INCOMPATIBLE
    // or the state is blocked and this capability is not incompatible, sets state, code and
    // message: game incompatible for one of kTrainingIncompatibleNativeCodes, pending for one
    // found with status 0 and code 0 (still initialising), environment unavailable otherwise.
    // Over any fold order: incompatible over blocked over pending over ready, and within one
    // state the first capability keeps its code and message.
    static void ApplyCapabilityFinding(TrainingAvailability& availability, std::string_view name,
                                       const TrainingCapabilityFinding& finding);

    // Ready when verified without a binary mismatch; otherwise blocked (game incompatible with
    // a mismatch, environment unavailable without) with the diagnostic
    // "stage=training-layout verified=<true|false> binaryMismatch=<true|false>".
    static TrainingAvailability FromLayoutCheck(bool verified, bool binaryMismatch);
};

}  // namespace vorelix::training
