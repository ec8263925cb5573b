#pragma once
// The throw records every part of the throw analysis stands on: the observation of the throwing
// player taken once per user command (NadesThrowSample), the observed grenade throw
// (NadesThrowEvent) and its export form (NadesThrowEventRecord), the options of the technique
// analysis (ThrowAnalysisOptions), and the pose records of a throw's interaction point: the
// standing pose from which a lineup is thrown (NadesInteractionPoint) and the pose observed
// closest to the throw, from which the ground under it is searched while no point is known
// (NadesNearThrowPose). Beside them the small predicates and accessors over samples that the
// capture, the analysis and the interaction-point search share.
//
// Units: positions and distances in game units, velocities in game units per second, angles in
// degrees (pitch, yaw, roll), server times and tick intervals in seconds of server time.
//
// Plain values: copies are deep, moves go member by member. Nothing here checks ranges; whoever
// fills a record (the live capture, the lineup data reader) bounds its values. Pure; any thread.
// Only the functions that build texts (MakeThrowEventRecord, MakeInteractionPointFromSample) can
// throw, and only std::bad_alloc.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nades/analysis/nades_vector3.h"

namespace vorelix::nades {

// The user-command button bits the analysis reads from button word 0 and from sub-tick moves.
inline constexpr std::uint64_t kNadesButtonAttack = 0x1;
inline constexpr std::uint64_t kNadesButtonJump = 0x2;
inline constexpr std::uint64_t kNadesButtonDuck = 0x4;
inline constexpr std::uint64_t kNadesButtonForward = 0x8;
inline constexpr std::uint64_t kNadesButtonBack = 0x10;
inline constexpr std::uint64_t kNadesButtonMoveLeft = 0x200;
inline constexpr std::uint64_t kNadesButtonMoveRight = 0x400;
inline constexpr std::uint64_t kNadesButtonAttack2 = 0x800;
inline constexpr std::uint64_t kNadesButtonSpeed = 0x10000;
// Both attack buttons.
inline constexpr std::uint64_t kNadesAttackButtons = kNadesButtonAttack | kNadesButtonAttack2;

// The pawn flag bits of NadesThrowSample::pawnFlags.
inline constexpr std::uint32_t kNadesPawnOnGround = 0x1;
inline constexpr std::uint32_t kNadesPawnFrozen = 0x20;

// Where in the processing of its command a sample was taken. Live capture takes preRunCommand
// samples only; any value other than these three is unknown.
enum class NadesSamplePhase : std::int32_t {
    kPreRunCommand = 0,   // before the movement code runs the command
    kPostRunCommand = 1,  // after it ran
    kFrameDone = 2,
};

// "preRunCommand", "postRunCommand", "frameDone", or "unknown" for any other value.
std::string_view NadesSamplePhaseName(NadesSamplePhase phase) noexcept;

// One sub-tick input event of a user command.
struct NadesSubtickMove {
    std::uint64_t button = 0;  // button mask of the event
    bool pressed = false;      // a press; false for a release
    double when = 0;           // sub-tick fraction as the command carries it
    double forwardDelta = 0;   // analog forward change carried by the event
    double leftDelta = 0;      // analog left change carried by the event

    bool operator==(const NadesSubtickMove&) const = default;
};

// A velocity derived from two positions: the positions' times, ticks and command numbers, and how
// it was derived. Live capture never attaches one.
struct NadesVelocityEstimate {
    NadesVector3 value;
    std::string method;
    double intervalSeconds = 0;
    double sourceStartTime = 0;
    double sourceEndTime = 0;
    std::int64_t sourceStartTick = 0;
    std::int64_t sourceEndTick = 0;
    std::uint32_t sourceStartCommand = 0;
    std::uint32_t sourceEndCommand = 0;

    bool operator==(const NadesVelocityEstimate&) const = default;
};

// The bounds of the current throw: a sample belongs to it only when its server time lies strictly
// between them (NadesThrowSample::IsInsideWindow). Either bound may be absent.
struct NadesSampleWindow {
    std::optional<double> lower;
    std::optional<double> upper;
};

// One observation of the throwing player per user command, in declared order. The known flags
// tell which observations are valid; an optional is absent when the engine did not deliver it.
struct NadesThrowSample {
    std::uint32_t commandNumber = 0;
    // The engine's server clock when the sample was taken.
    std::optional<std::int64_t> serverTick;
    std::optional<double> serverTime;
    std::optional<double> tickInterval;
    NadesSamplePhase phase = NadesSamplePhase::kPreRunCommand;
    // Buttons, moves and sub-tick moves are valid.
    bool inputKnown = false;
    bool positionKnown = false;
    bool viewKnown = false;
    // absVelocity and baseVelocity are valid.
    bool velocityKnown = false;
    bool baseVelocityKnown = false;
    // The pawn was frozen (pawn flag 0x20).
    bool frozen = false;
    // The sample does not continue its predecessor (never set by live capture).
    bool discontinuity = false;
    // The command's three button words; bit 0x1 of word 0 is attack, 0x800 attack2.
    std::uint64_t buttons0 = 0;
    std::uint64_t buttons1 = 0;
    std::uint64_t buttons2 = 0;
    // Analog movement input.
    double forwardMove = 0;
    double leftMove = 0;
    // All the command's sub-tick moves, in command order.
    std::vector<NadesSubtickMove> subtickMoves;
    // Feet position, the command's view angles and the pawn's absolute velocity.
    NadesVector3 position;
    NadesAngles viewAngles;
    NadesVector3 absVelocity;
    std::optional<NadesVelocityEstimate> velocityEstimate;
    NadesVector3 baseVelocity;
    // Bit 0x1 on ground, bit 0x20 frozen.
    std::optional<std::uint32_t> pawnFlags;
    // The entity stood on, and whether it is the world (present exactly with the handle).
    std::optional<std::uint32_t> groundEntityHandle;
    std::optional<bool> groundIsStatic;
    // 0 standing to 1 fully ducked, and the posture flags.
    std::optional<double> duckAmount;
    std::optional<bool> ducked;
    std::optional<bool> ducking;
    std::optional<bool> isWalking;
    // The active grenade: pin pulled, its throw time (server seconds) and throw strength.
    std::optional<bool> grenadePinPulled;
    std::optional<double> grenadeThrowTime;
    std::optional<double> grenadeThrowStrength;

    // serverTime present and finite, serverTick present, tickInterval finite in (0, 0.1].
    bool HasServerClock() const noexcept;
    // HasServerClock without the server tick.
    bool HasTimeAndTickInterval() const noexcept;
    // HasServerClock, a known finite position and view, neither frozen nor discontinuous.
    // inputKnown is not required.
    bool IsCompleteObservation() const noexcept;
    // IsCompleteObservation, on ground (pawn flag 0x1) and standing on the world.
    bool IsOnStaticGround() const noexcept;
    // HasServerClock and the server time more than 1e-6 inside each present bound.
    bool IsInsideWindow(const NadesSampleWindow& window) const noexcept;
    // `next` continues this sample: both complete, same phase, the next command and tick, about
    // one tick later, and no more displacement than the larger velocity explains (+ 4 units).
    bool IsContiguousNext(const NadesThrowSample& next) const noexcept;
    // `b` is the command after `a`: both timed, neither frozen, b not discontinuous, the next
    // command number (and tick when both have one), and b later by one tick interval of a
    // within a quarter of it. The phase is not compared.
    static bool IsNextStep(const NadesThrowSample& a, const NadesThrowSample& b) noexcept;

    bool operator==(const NadesThrowSample&) const = default;
};

// A sample's velocity as the analysis uses it: the raw absolute velocity, or an accepted causal
// position-difference estimate. `method` views one of the two constant labels below.
struct NadesSampleVelocity {
    NadesVector3 value;
    std::string_view method;
    bool estimated = false;
};

inline constexpr std::string_view kNadesVelocityRawAbsolute = "raw-absolute-velocity";
inline constexpr std::string_view kNadesVelocityCausalDifference = "causal-position-difference";

// The record of one observed grenade throw as live capture keeps it.
struct NadesThrowEvent {
    std::string event = "grenade_thrown";
    // Server tick and time when the throw event was handled.
    std::optional<std::int64_t> eventTick;
    std::optional<double> eventTime;
    std::int32_t playerSlot = 0;
    std::uint64_t ownerSessionId = 0;
    // The pawn the live window follows.
    std::optional<std::uint32_t> pawnHandle;
    // Never filled by live capture.
    std::optional<std::int32_t> lastFrameIndex;
    // Command number of the newest sample held when the event was handled.
    std::optional<std::uint32_t> lastCommandNumber;
    std::string weapon;
    // The thrown projectile once resolved: its handle, creation and spawn times, and the server
    // tick and time at which it was resolved.
    std::optional<std::uint32_t> projectileHandle;
    std::optional<double> createTime;
    std::optional<double> spawnTime;
    std::optional<std::int64_t> observedTick;
    std::optional<double> observedTime;
    // Never filled by live capture.
    std::optional<NadesVector3> projectilePosition;
    std::optional<NadesVector3> projectileVelocity;
    // "unresolved" until the projectile search runs, then "resolved" or "notObserved".
    std::string resolutionStatus = "unresolved";

    bool operator==(const NadesThrowEvent&) const = default;
};

// The export form of NadesThrowEvent for the debug document and export. Everything but the three
// texts is optional; an exporter copying a live event marks playerSlot and ownerSessionId present.
struct NadesThrowEventRecord {
    std::string event = "grenade_thrown";
    std::optional<std::int32_t> playerSlot;
    std::optional<std::uint64_t> ownerSessionId;
    std::optional<std::uint32_t> pawnHandle;
    std::optional<std::int32_t> lastFrameIndex;
    std::optional<std::uint32_t> lastCommandNumber;
    std::string weapon;
    std::optional<std::uint32_t> projectileHandle;
    std::optional<std::int64_t> eventTick;
    std::optional<std::int64_t> observedTick;
    std::optional<double> eventTime;
    std::optional<double> createTime;
    std::optional<double> spawnTime;
    std::optional<double> observedTime;
    std::optional<NadesVector3> projectilePosition;
    std::optional<NadesVector3> projectileVelocity;
    std::string resolutionStatus = "unresolved";

    bool operator==(const NadesThrowEventRecord&) const = default;
};

// A record with event "grenade_thrown", every optional absent, an empty weapon and status
// "unresolved".
NadesThrowEventRecord MakeThrowEventRecord();
// The same record holding a copy of `event`, playerSlot and ownerSessionId present.
NadesThrowEventRecord MakeThrowEventRecord(const NadesThrowEvent& event);

// The options of the technique analysis, with the values every live throw uses.
struct ThrowAnalysisOptions {
    // Creation time of the previous finished throw of the same live window, and the server time
    // at which the next throw event interrupted this throw: the bounds of the current throw.
    std::optional<double> previousCreationTime;
    std::optional<double> nextCreationTime;
    // How far back before the creation the history reaches and how far the tail runs after it.
    double maxHistorySeconds = 12.0;
    double maxTailSeconds = 0.25;
    // The preparation anchor: the least stable time, the largest speeds and the tolerances of
    // position, height and duck amount around the anchor pose.
    double anchorMinStableSeconds = 0.125;
    double anchorMaxSpeed = 1.0;
    double anchorMaxVerticalSpeed = 1.0;
    double anchorPositionTolerance = 0.25;
    double anchorVerticalTolerance = 0.25;
    double anchorDuckTolerance = 0.05;

    // {previousCreationTime, nextCreationTime}.
    NadesSampleWindow Window() const { return {previousCreationTime, nextCreationTime}; }

    bool operator==(const ThrowAnalysisOptions&) const = default;
};

// A standing pose from which a lineup is thrown.
struct NadesInteractionPoint {
    NadesVector3 feetPosition;
    NadesAngles viewAngles;
    // The pose is the throw's reference pose; false for a point taken from the stable
    // preparation before a short action.
    bool reference = true;
    std::optional<bool> crouching;
    // 0 (standing) to 1 (fully ducked).
    std::optional<double> duckAmount;
    // The observation the point came from: its server time and tick, its user command number and
    // its index in the throw's raw samples.
    std::optional<double> sourceTime;
    std::optional<std::int64_t> sourceTick;
    std::optional<std::uint32_t> sourceCommandNumber;
    std::optional<std::uint64_t> sourceSampleIndex;
    // The entity handle of the ground under the feet.
    std::optional<std::uint32_t> groundEntityHandle;
    // What kind of observation the point came from ("raw-sample", "published-result") and how it
    // was chosen ("ground-near-throw", "canonical-interaction-pose").
    std::string sourceKind = "raw-sample";
    std::string method;

    // True when the six numbers of feetPosition and viewAngles are all finite.
    bool HasFinitePose() const noexcept {
        return std::isfinite(feetPosition.x) && std::isfinite(feetPosition.y) &&
               std::isfinite(feetPosition.z) && std::isfinite(viewAngles.pitch) &&
               std::isfinite(viewAngles.yaw) && std::isfinite(viewAngles.roll);
    }

    bool operator==(const NadesInteractionPoint&) const = default;
};

// The pose of the player observed closest to the throw; the ground probe starts from it. Its
// members mean what the point's do. sourceKind tells where it was taken: "raw-sample" from a
// sample, "grenade-event-observation" from the pawn when the throw event was handled,
// "published-ground-probe" from lineup data.
struct NadesNearThrowPose {
    NadesVector3 nearPosition;
    NadesAngles viewAngles;
    std::optional<bool> crouching;
    std::optional<double> duckAmount;
    std::optional<double> sourceTime;
    std::optional<std::int64_t> sourceTick;
    std::optional<std::uint32_t> sourceCommandNumber;
    std::optional<std::uint64_t> sourceSampleIndex;
    std::string sourceKind;

    bool operator==(const NadesNearThrowPose&) const = default;
};

// True when x, y and z are all finite (positions and velocities alike).
bool IsFinitePosition(const NadesVector3& vector) noexcept;
// True when pitch, yaw and roll are all finite.
bool AreFiniteAngles(const NadesAngles& angles) noexcept;
// True when the three components compare equal; a NaN component never does.
bool VectorsEqual(const NadesVector3& a, const NadesVector3& b) noexcept;
bool VectorsEqual(const NadesAngles& a, const NadesAngles& b) noexcept;
// True when `value` is present and equal to `x`.
bool OptionalEqualsValue(const std::optional<double>& value, double x) noexcept;
// True when both are absent, or both present and equal.
bool OptionalTickEquals(const std::optional<std::int64_t>& a,
                        const std::optional<std::int64_t>& b) noexcept;

// The sample's velocity: the absolute velocity when velocityKnown (absent when it is not finite,
// without looking at the estimate); otherwise the velocity estimate when it is a one-tick causal
// position difference that ends at this sample and agrees with its clock; otherwise absent.
std::optional<NadesSampleVelocity> SelectSampleVelocity(const NadesThrowSample& sample) noexcept;
// The duck amount when present, finite and within [0, 1].
std::optional<double> GetSampleDuckAmount(const NadesThrowSample& sample) noexcept;
// With a valid duck amount: false at most 0.15, true at least 0.85, absent between. Without one,
// the sample's ducked flag.
std::optional<bool> GetSampleCrouchState(const NadesThrowSample& sample) noexcept;
// The index of `sample` in `samples`, searched from the last element: the same command number,
// server time and tick (each both absent or both equal), position and view angles.
std::optional<std::size_t> FindSampleIndex(std::span<const NadesThrowSample> samples,
                                           const NadesThrowSample& sample) noexcept;
// The interaction point the sample shows: its pose, posture, clock and ground, its index in
// `samples`, source kind "raw-sample" and the given method.
NadesInteractionPoint MakeInteractionPointFromSample(const NadesThrowSample& sample,
                                                     std::span<const NadesThrowSample> samples,
                                                     std::string_view method, bool reference);

}  // namespace vorelix::nades
