#include "nades/analysis/throw_button_analysis.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace vorelix::nades {
namespace {

// Edges less than this apart form one group of simultaneous edges; a time this far past the
// creation time still counts as at or before it.
constexpr double kButtonTimeEpsilon = 1e-6;
// The range a sub-tick move's `when` must lie in to be used.
constexpr double kButtonSubtickWhenMin = -0.125;
constexpr double kButtonSubtickWhenMax = 1.125;

// One press-hold-release cycle of the attack buttons, as the scan builds it.
struct ReleaseCandidate {
    // Sample index where the cycle was opened; -1 while it is not open.
    std::int32_t pressIndex = -1;
    // Sample index where the last held attack bit was released.
    std::int32_t releaseIndex = -1;
    // Sample index of the first release of a held attack bit.
    std::int32_t firstReleaseIndex = -1;
    // The cycle ended with nothing held.
    bool complete = false;
    // The held combination changed while something stayed held.
    bool changedWhileHeld = false;
    // Held attack bits were released in more than one edge group.
    bool staggered = false;
    // An attack bit was pressed while another was held, before any release.
    bool builtInSequence = false;
    // A sample of the dual hold showed the pin pulled.
    bool pinSeen = false;
    // Samples, at distinct times, in which both attack bits were held before the release began.
    std::uint64_t dualHoldCount = 0;
    std::optional<double> lastDualTime;
    // The attack bits held just before the first release.
    std::uint64_t heldBeforeRelease = 0;
    std::vector<ButtonTransition> transitions;
    std::vector<std::string> conflicts;

    bool IsOpen() const noexcept { return pressIndex >= 0; }
};

bool IsValidButtonSubtickWhen(double when) noexcept {
    return std::isfinite(when) && when >= kButtonSubtickWhenMin && when <= kButtonSubtickWhenMax;
}

// The sample's input cannot be followed: unknown, frozen or not continuing its predecessor.
bool IsButtonInputGap(const NadesThrowSample& sample) noexcept {
    return !sample.inputKnown || sample.frozen || sample.discontinuity;
}

bool IsValidButtonThrowStrength(const std::optional<double>& strength) noexcept {
    return strength.has_value() && std::isfinite(*strength) && *strength >= 0.0 && *strength <= 1.0;
}

bool IsButtonPinPulled(const NadesThrowSample& sample) noexcept {
    return sample.grenadePinPulled.has_value() && *sample.grenadePinPulled;
}

bool IsButtonPinReleased(const NadesThrowSample& sample) noexcept {
    return sample.grenadePinPulled.has_value() && !*sample.grenadePinPulled;
}

double ButtonSampleTime(const NadesThrowSample& sample) noexcept {
    return sample.serverTime.value_or(0.0);
}

double ButtonSampleInterval(const NadesThrowSample& sample) noexcept {
    return sample.tickInterval.value_or(0.0);
}

// The attack edges of one sample, sorted by time, and what the collection noticed.
struct ButtonSampleEdges {
    std::vector<ButtonEdge> edges;
    bool invalidSubtick = false;
    bool futureEdge = false;
};

ButtonSampleEdges CollectButtonSampleEdges(const NadesThrowSample& sample, std::int32_t index,
                                           double creationTime, std::uint64_t held,
                                           bool heldKnown) {
    ButtonSampleEdges result;
    const double time = ButtonSampleTime(sample);
    const double interval = ButtonSampleInterval(sample);
    for (const std::uint64_t bit : {kNadesButtonAttack, kNadesButtonAttack2}) {
        bool subtickSeen = false;
        for (const NadesSubtickMove& move : sample.subtickMoves) {
            if ((move.button & bit) == 0) {
                continue;
            }
            subtickSeen = true;
            if (!IsValidButtonSubtickWhen(move.when)) {
                result.invalidSubtick = true;
                continue;
            }
            const double edgeTime = time + move.when * interval;
            if (edgeTime > creationTime + kButtonTimeEpsilon) {
                result.futureEdge = true;
                continue;
            }
            result.edges.push_back(ButtonEdge{
                edgeTime, sample.serverTick, move.when, (edgeTime - creationTime) * 1000.0,
                std::string(technique_labels::kPrecisionSubtick), bit, move.pressed, index});
        }
        if (!subtickSeen && heldKnown && ((held ^ sample.buttons0) & bit) != 0) {
            result.edges.push_back(ButtonEdge{time, sample.serverTick, 0.0,
                                              (time - creationTime) * 1000.0,
                                              std::string(technique_labels::kPrecisionTick), bit,
                                              (sample.buttons0 & bit) != 0, index});
        }
    }
    SortButtonEdges(result.edges);
    return result;
}

// The scan over the history: the completed cycles in order and the one still open (or not).
struct ButtonCycleScan {
    std::vector<ReleaseCandidate> completed;
    ReleaseCandidate current;
};

void OpenButtonCandidate(ReleaseCandidate& candidate, std::int32_t index) {
    candidate.pressIndex = index;
}

// Processes one group of simultaneous edges [first, last) of sample `index`; `held` is the held
// attack bits before the group and becomes those after it.
void ProcessButtonEdgeGroup(ButtonCycleScan& scan, const std::vector<ButtonEdge>& edges,
                            std::size_t first, std::size_t last, std::int32_t index,
                            std::uint64_t& held) {
    std::uint64_t pressed = 0;
    std::uint64_t released = 0;
    for (std::size_t k = first; k < last; ++k) {
        (edges[k].pressed ? pressed : released) |= edges[k].button;
    }
    if (held == 0 && pressed == 0) {
        return;
    }
    ReleaseCandidate& candidate = scan.current;
    if (!candidate.IsOpen()) {
        if (held == 0 && (pressed & ~released) != 0) {
            OpenButtonCandidate(candidate, index);
        }
        if (!candidate.IsOpen() && released != 0) {
            OpenButtonCandidate(candidate, index);
            AddUniqueReason(candidate.conflicts, button_reasons::kReleaseWithoutHeldState);
        }
    }
    if ((pressed & released) != 0) {
        AddUniqueReason(candidate.conflicts, button_reasons::kOpposingEdgesAtSameTime);
    }
    const std::uint64_t releasedHeld = held & released;
    if (releasedHeld != 0) {
        if (candidate.firstReleaseIndex == -1) {
            candidate.firstReleaseIndex = index;
            candidate.heldBeforeRelease = held;
        } else {
            candidate.staggered = true;
        }
    }
    const std::uint64_t after = (held | pressed) & ~released;
    const bool newPress = (pressed & ~held) != 0;
    if (candidate.firstReleaseIndex != -1 && newPress) {
        AddUniqueReason(candidate.conflicts, button_reasons::kPressedAfterReleaseStarted);
    } else if (candidate.firstReleaseIndex == -1 && held != 0 && newPress) {
        candidate.builtInSequence = true;
    }
    if (held != 0 && after != 0 && after != held) {
        candidate.changedWhileHeld = true;
    }
    for (std::size_t k = first; k < last; ++k) {
        candidate.transitions.push_back(
            ButtonTransition{edges[k].TimePoint(), edges[k].button, edges[k].pressed, held, after});
    }
    if (candidate.IsOpen() && releasedHeld != 0 && after == 0) {
        candidate.releaseIndex = index;
        candidate.complete = true;
        if (candidate.heldBeforeRelease == kNadesAttackButtons && candidate.dualHoldCount < 2) {
            AddUniqueReason(candidate.conflicts, button_reasons::kDualHoldNotEstablished);
        }
        scan.completed.push_back(std::move(candidate));
        scan.current = ReleaseCandidate{};
    }
    held = after;
}

// Rebuilds the press-hold-release cycles of the attack buttons over the samples first ... last.
ButtonCycleScan ScanButtonCycles(std::span<const NadesThrowSample> samples, std::int32_t first,
                                 std::int32_t last, double creationTime) {
    ButtonCycleScan scan;
    std::uint64_t held = 0;
    bool heldKnown = false;
    for (std::int32_t i = first; i <= last; ++i) {
        const NadesThrowSample& sample = samples[static_cast<std::size_t>(i)];
        if (IsButtonInputGap(sample)) {
            scan.current = ReleaseCandidate{};
            held = 0;
            heldKnown = false;
            continue;
        }
        const std::uint64_t word = sample.buttons0 & kNadesAttackButtons;
        ButtonSampleEdges collected =
            CollectButtonSampleEdges(sample, i, creationTime, held, heldKnown);
        const std::vector<ButtonEdge>& edges = collected.edges;

        if (!heldKnown) {
            // Learn the held state from the button word as it was before this sample's edges.
            held = word;
            for (auto edge = edges.rbegin(); edge != edges.rend(); ++edge) {
                if (edge->pressed) {
                    held &= ~edge->button;
                } else {
                    held |= edge->button;
                }
            }
            heldKnown = true;
            if (held != 0) {
                OpenButtonCandidate(scan.current, i);
                scan.current.conflicts.emplace_back(button_reasons::kMissingPressBoundary);
            }
        }
        if (collected.invalidSubtick && scan.current.IsOpen()) {
            AddUniqueReason(scan.current.conflicts, button_reasons::kInvalidSubtick);
        }

        for (std::size_t groupStart = 0; groupStart < edges.size();) {
            std::size_t groupEnd = groupStart + 1;
            while (groupEnd < edges.size() &&
                   std::fabs(edges[groupEnd].time - edges[groupStart].time) <= kButtonTimeEpsilon) {
                ++groupEnd;
            }
            ProcessButtonEdgeGroup(scan, edges, groupStart, groupEnd, i, held);
            groupStart = groupEnd;
        }

        if (collected.invalidSubtick && scan.current.IsOpen()) {
            AddUniqueReason(scan.current.conflicts, button_reasons::kInvalidSubtick);
        }

        // The button word is the aggregate of the command: unless an edge past the creation was
        // left out, the held state must end where the word says.
        if (!collected.futureEdge && held != word) {
            if (scan.current.IsOpen()) {
                AddUniqueReason(scan.current.conflicts, button_reasons::kAggregateSubtickConflict);
            } else if (!scan.completed.empty() && scan.completed.back().releaseIndex == i) {
                AddUniqueReason(scan.completed.back().conflicts,
                                button_reasons::kAggregateSubtickConflict);
            }
            held = word;
            if (held != 0 && !scan.current.IsOpen()) {
                OpenButtonCandidate(scan.current, i);
                AddUniqueReason(scan.current.conflicts, button_reasons::kMissingPressBoundary);
            }
        }

        ReleaseCandidate& candidate = scan.current;
        if (candidate.IsOpen() && candidate.firstReleaseIndex == -1 &&
            held == kNadesAttackButtons) {
            if (IsButtonPinReleased(sample)) {
                if (candidate.pinSeen) {
                    AddUniqueReason(candidate.conflicts,
                                    button_reasons::kPinEndedBeforeDualRelease);
                }
                candidate.dualHoldCount = 0;
            } else {
                if (IsButtonPinPulled(sample)) {
                    candidate.pinSeen = true;
                }
                const double time = ButtonSampleTime(sample);
                if (!candidate.lastDualTime.has_value() ||
                    time > *candidate.lastDualTime + kButtonTimeEpsilon) {
                    ++candidate.dualHoldCount;
                    candidate.lastDualTime = time;
                }
            }
        }
    }
    return scan;
}

// The grenade's own throw time in sample j fits a release whose last edge was at `releaseTime`.
bool IsGrenadeTimeAssociated(const NadesThrowSample& sample, double releaseTime,
                             double creationTime) noexcept {
    if (!IsButtonPinReleased(sample) || !sample.grenadeThrowTime.has_value()) {
        return false;
    }
    const double throwTime = *sample.grenadeThrowTime;
    const double interval = ButtonSampleInterval(sample);
    return std::isfinite(throwTime) && throwTime != 0.0 && throwTime >= releaseTime - interval &&
           throwTime <= creationTime + interval;
}

}  // namespace

std::string_view DescribeMouseButton(std::uint64_t bits) noexcept {
    switch (bits & kNadesAttackButtons) {
        case kNadesButtonAttack:
            return technique_labels::kButtonLeft;
        case kNadesButtonAttack2:
            return technique_labels::kButtonRight;
        case kNadesAttackButtons:
            return technique_labels::kButtonBoth;
        default:
            return technique_labels::kButtonUnknown;
    }
}

void AnalyzeThrowButtons(ThrowTechniqueAnalysis& analysis,
                         std::span<const NadesThrowSample> samples, double creationTime,
                         const ThrowAnalysisOptions& options) {
    ThrowButtonEvidence& evidence = analysis.buttonEvidence;
    const double x = creationTime;
    if (!std::isfinite(x) || samples.empty()) {
        evidence.reasons.emplace_back(button_reasons::kMissingCreationTimeOrSamples);
        return;
    }

    // The creation sample: the latest timed sample at or before the creation time (the first of
    // equal times), no more than about one tick before it.
    std::int32_t c = -1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const NadesThrowSample& sample = samples[i];
        if (!sample.HasTimeAndTickInterval() || *sample.serverTime > x + kButtonTimeEpsilon) {
            continue;
        }
        if (c < 0 || *sample.serverTime > ButtonSampleTime(samples[static_cast<std::size_t>(c)])) {
            c = static_cast<std::int32_t>(i);
        }
    }
    if (c < 0 || x - ButtonSampleTime(samples[static_cast<std::size_t>(c)]) >
                     1.01 * ButtonSampleInterval(samples[static_cast<std::size_t>(c)])) {
        evidence.reasons.emplace_back(button_reasons::kMissingCreationClock);
        return;
    }
    const auto at = [&samples](std::int32_t index) -> const NadesThrowSample& {
        return samples[static_cast<std::size_t>(index)];
    };

    // The history: contiguous commands back from the creation sample, inside the history limit
    // and after the previous throw's creation.
    std::int32_t s = c;
    while (s > 0 && NadesThrowSample::IsNextStep(at(s - 1), at(s)) &&
           options.maxHistorySeconds >= x - ButtonSampleTime(at(s - 1)) &&
           (!options.previousCreationTime.has_value() ||
            ButtonSampleTime(at(s - 1)) > *options.previousCreationTime)) {
        --s;
    }

    ButtonCycleScan scan = ScanButtonCycles(samples, s, c, x);
    if (scan.completed.empty()) {
        evidence.reasons.emplace_back(button_reasons::kMissingCompleteRelease);
        return;
    }

    // The release: the first completed cycle followed, before the next cycle's press, by a
    // released pin with a grenade throw time that fits it; otherwise the last completed cycle.
    std::size_t chosen = scan.completed.size() - 1;
    std::int32_t association = -1;
    for (std::size_t k = 0; k < scan.completed.size() && association < 0; ++k) {
        const ReleaseCandidate& candidate = scan.completed[k];
        std::int32_t limit = c;
        if (k + 1 < scan.completed.size()) {
            limit = scan.completed[k + 1].pressIndex - 1;
        } else if (scan.current.IsOpen()) {
            limit = scan.current.pressIndex - 1;
        }
        const double releaseTime = candidate.transitions.back().edge.time;
        for (std::int32_t j = candidate.releaseIndex; j <= limit; ++j) {
            if (IsGrenadeTimeAssociated(at(j), releaseTime, x)) {
                chosen = k;
                association = j;
                break;
            }
        }
    }
    ReleaseCandidate& cycle = scan.completed[chosen];

    evidence.transitions = std::move(cycle.transitions);
    evidence.conflicts = std::move(cycle.conflicts);
    evidence.inputComplete = cycle.complete;
    for (std::int32_t i = cycle.pressIndex; i <= c; ++i) {
        const NadesThrowSample& sample = at(i);
        if (IsButtonInputGap(sample)) {
            evidence.inputComplete = false;
            AddUniqueReason(evidence.conflicts, button_reasons::kIncompleteInput);
        }
        for (const NadesSubtickMove& move : sample.subtickMoves) {
            if ((move.button & kNadesAttackButtons) != 0 && !IsValidButtonSubtickWhen(move.when)) {
                evidence.inputComplete = false;
                AddUniqueReason(evidence.conflicts, button_reasons::kInvalidSubtick);
            }
        }
    }
    evidence.buttonsChangedWhileHeld = cycle.changedWhileHeld;
    evidence.staggeredRelease = cycle.staggered;
    evidence.heldButtonsBeforeRelease = cycle.heldBeforeRelease;
    evidence.inputButton = std::string(DescribeMouseButton(cycle.heldBeforeRelease));

    if (cycle.builtInSequence) {
        evidence.reasons.emplace_back(button_reasons::kBuiltInSequence);
    }
    if (cycle.heldBeforeRelease == kNadesAttackButtons && cycle.dualHoldCount >= 2) {
        evidence.reasons.emplace_back(button_reasons::kObservedDualRelease);
    }
    if (cycle.staggered) {
        evidence.reasons.emplace_back(button_reasons::kStaggeredDualRelease);
    }

    // A cycle whose press lies before the history is still sound when the held grenade was seen
    // with the same buttons in at least two samples before the release.
    auto& conflicts = evidence.conflicts;
    if (std::find(conflicts.begin(), conflicts.end(), button_reasons::kMissingPressBoundary) !=
        conflicts.end()) {
        std::uint64_t heldObservations = 0;
        for (std::int32_t i = cycle.pressIndex; i < cycle.firstReleaseIndex; ++i) {
            if (IsButtonPinPulled(at(i)) &&
                (at(i).buttons0 & kNadesAttackButtons) == cycle.heldBeforeRelease) {
                ++heldObservations;
            }
        }
        if (heldObservations >= 2) {
            std::erase(conflicts, button_reasons::kMissingPressBoundary);
            evidence.reasons.emplace_back(button_reasons::kPressBeforeHistoryObserved);
        }
    }

    for (const ButtonTransition& transition : evidence.transitions) {
        if (transition.pressed) {
            continue;
        }
        if (!evidence.firstReleaseEdge.present) {
            evidence.firstReleaseEdge = transition.edge;
        }
        evidence.releaseEdge = transition.edge;
    }

    if (association < 0) {
        if (scan.current.IsOpen()) {
            AddUniqueReason(conflicts, button_reasons::kLaterAttackWithoutAssociation);
        }
        if (scan.completed.size() > 1) {
            AddUniqueReason(conflicts, button_reasons::kMultipleReleasesWithoutAssociation);
        }
    }
    evidence.source = std::string(button_sources::kInputOnly);
    evidence.reasons.emplace_back(button_reasons::kCombinationFromReleaseInput);
    evidence.reasons.emplace_back(button_reasons::kWeaponIdentityNotRecorded);

    if (!evidence.inputComplete) {
        evidence.reasons.emplace_back(button_reasons::kNotAssociatedAcrossInputGap);
        return;
    }

    // The strength: the association sample's when valid, else the last held-pin observation of
    // the cycle with a valid strength.
    std::int32_t heldStrength = -1;
    for (std::int32_t i = cycle.pressIndex; i <= cycle.releaseIndex; ++i) {
        if (IsButtonPinPulled(at(i)) && IsValidButtonThrowStrength(at(i).grenadeThrowStrength)) {
            heldStrength = i;
        }
    }
    std::int32_t strengthIndex = heldStrength;
    if (association >= 0) {
        evidence.engineThrowTime = at(association).grenadeThrowTime;
        evidence.source = std::string(button_sources::kInputWithGrenadeTime);
        if (IsValidButtonThrowStrength(at(association).grenadeThrowStrength)) {
            strengthIndex = association;
        }
    }
    if (strengthIndex < 0) {
        evidence.reasons.emplace_back(button_reasons::kNoStrengthObservation);
    } else {
        const NadesThrowSample& strengthSample = at(strengthIndex);
        const double strength = *strengthSample.grenadeThrowStrength;
        analysis.throwStrength = strength;
        evidence.strengthSampleTime = strengthSample.serverTime;
        evidence.pinPulledAtStrength = strengthSample.grenadePinPulled;
        if (!evidence.engineThrowTime.has_value()) {
            evidence.engineThrowTime = strengthSample.grenadeThrowTime;
        }
        double low = strength;
        double high = strength;
        for (std::int32_t k = cycle.pressIndex; k <= strengthIndex; ++k) {
            const std::optional<double>& value = at(k).grenadeThrowStrength;
            if (IsValidButtonThrowStrength(value) &&
                (IsButtonPinPulled(at(k)) || k == association)) {
                low = std::min(low, *value);
                high = std::max(high, *value);
            }
        }
        evidence.strengthMin = low;
        evidence.strengthMax = high;
        if (association < 0) {
            evidence.source = std::string(button_sources::kInputWithHeldGrenade);
        }
        evidence.reasons.emplace_back(button_reasons::kStrengthIsObservation);
    }
    if (conflicts.empty()) {
        analysis.mouseButton = evidence.inputButton;
    }
}

}  // namespace vorelix::nades
