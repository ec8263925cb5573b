/*
 * Works out whether training may start and gives the answer as a state, a code, a message and a
 * diagnostic. FromLayoutCheck and the named builders make a fresh answer, while
 * ApplyCapabilityFinding folds findings one at a time into an existing one, adding to its
 * diagnostic and moving its state towards the more serious result. An incompatible game outranks
 * other blocks, and a block outranks pending.
 */
#include "training/session/training_availability.h"

#include <algorithm>

#include "json/json_writer.h"

namespace vorelix::training {
namespace {

// Sets state, code and message together so they cannot disagree; the diagnostic is left alone,
// which lets ApplyCapabilityFinding keep what it has gathered.
void SetPair(TrainingAvailability& availability, TrainingAvailabilityState state,
             std::string_view code, std::string_view message) {
    availability.state = state;
    availability.code.assign(code);
    availability.message.assign(message);
}

TrainingAvailability Blocked(std::string_view code, std::string_view message,
                             std::string diagnostic) {
    TrainingAvailability availability;
    SetPair(availability, TrainingAvailabilityState::kBlocked, code, message);
    availability.diagnostic = std::move(diagnostic);
    return availability;
}

bool IsIncompatibleCode(std::uint64_t code) noexcept {
    return std::find(kTrainingIncompatibleNativeCodes.begin(),
                     kTrainingIncompatibleNativeCodes.end(),
                     code) != kTrainingIncompatibleNativeCodes.end();
}

}  // namespace

std::string_view TrainingAvailabilityStateName(TrainingAvailabilityState state) noexcept {
    switch (state) {
        case TrainingAvailabilityState::kReady:
            return "ready";
        case TrainingAvailabilityState::kPending:
            return "pending";
        case TrainingAvailabilityState::kBlocked:
            break;
    }
    // Reached for kBlocked and for a value outside the enumeration, so an unexpected state reads
    // as blocked, not ready.
    return "blocked";
}

TrainingAvailability TrainingAvailability::Pending() {
    TrainingAvailability availability;
    SetPair(availability, TrainingAvailabilityState::kPending, kTrainingEnvironmentPendingCode,
            kTrainingEnvironmentPendingMessage);
    return availability;
}

TrainingAvailability TrainingAvailability::EnvironmentUnavailable(std::string diagnostic) {
    return Blocked(kTrainingEnvironmentUnavailableCode, kTrainingEnvironmentUnavailableMessage,
                   std::move(diagnostic));
}

TrainingAvailability TrainingAvailability::GameIncompatible(std::string diagnostic) {
    return Blocked(kTrainingGameIncompatibleCode, kTrainingGameIncompatibleMessage,
                   std::move(diagnostic));
}

void TrainingAvailability::ApplyCapabilityFinding(TrainingAvailability& availability,
                                                  std::string_view name,
                                                  const TrainingCapabilityFinding& finding) {
    // A found capability with status 1 adds nothing, not even to the diagnostic.
    if (finding.found && finding.status == 1) {
        return;
    }
    // These defaults describe a capability that was not found; its status and error code are then
    // not consulted.
    std::string_view label = "missing";
    std::uint64_t code = 0;
    if (finding.found) {
        label = finding.status == 0 ? "unknown" : "unavailable";
        code = finding.nativeErrorCode;
    }
    const bool incompatible = IsIncompatibleCode(code);
    // Status 0 means still starting only while no error code is set; with a code it counts as a
    // block.
    const bool initialising = finding.found && finding.status == 0 && code == 0;

    std::string fragment;
    if (!availability.diagnostic.empty()) {
        fragment.append("; ");
    }
    fragment.append("capability=").append(name).append(" availability=").append(label);
    fragment.append(" nativeErrorCode=");
    json::AppendUnsignedDecimal(code, fragment);
    availability.diagnostic.append(fragment);

    // The diagnostic has already grown, so findings that lose here are still recorded. A block
    // followed by an initialising capability stays blocked, while pending followed by a missing
    // one becomes blocked.
    if (availability.code == kTrainingGameIncompatibleCode ||
        (availability.state == TrainingAvailabilityState::kBlocked && !incompatible)) {
        return;
    }
    if (incompatible) {
        SetPair(availability, TrainingAvailabilityState::kBlocked, kTrainingGameIncompatibleCode,
                kTrainingGameIncompatibleMessage);
    } else if (initialising) {
        SetPair(availability, TrainingAvailabilityState::kPending, kTrainingEnvironmentPendingCode,
                kTrainingEnvironmentPendingMessage);
    } else {
        SetPair(availability, TrainingAvailabilityState::kBlocked,
                kTrainingEnvironmentUnavailableCode, kTrainingEnvironmentUnavailableMessage);
    }
}

TrainingAvailability TrainingAvailability::FromLayoutCheck(bool verified, bool binaryMismatch) {
    if (verified && !binaryMismatch) {
        return TrainingAvailability{};
    }
    std::string diagnostic = "stage=training-layout verified=";
    diagnostic.append(verified ? "true" : "false");
    diagnostic.append(" binaryMismatch=").append(binaryMismatch ? "true" : "false");
    // A mismatch decides first: verified=true with binaryMismatch=true still gives the
    // incompatible answer.
    return binaryMismatch ? GameIncompatible(std::move(diagnostic))
                          : EnvironmentUnavailable(std::move(diagnostic));
}

}  // namespace vorelix::training
