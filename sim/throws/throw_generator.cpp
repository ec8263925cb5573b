#include "sim/throws/throw_generator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "nades/analysis/throw_technique_analysis.h"

namespace vorelix::sim::throws {
namespace {

using nades::NadesSubtickMove;
using nades::NadesThrowSample;
using nades::NadesVector3;

// The pawn's movement rule.
constexpr double kRunSpeed = 245.0;
constexpr double kWalkSpeedFactor = 0.52;
constexpr double kDuckSpeedFactor = 0.34;
constexpr double kGroundAccelerate = 5.5;
constexpr double kAirAccelerate = 12.0;
constexpr double kAirWishSpeedCap = 30.0;
constexpr double kFriction = 5.2;
constexpr double kStopSpeed = 80.0;
constexpr double kGravity = 800.0;
constexpr double kJumpImpulse = 301.993377;
constexpr double kDuckPerTick = 0.125;
// Below this horizontal speed friction stops the pawn.
constexpr double kRestSpeed = 0.1;

// Where the pawn stands and looks: a fixed view, along whose yaw it moves.
constexpr NadesVector3 kStartPosition{-1224.5, 318.25, -167.96875};
constexpr double kViewPitch = -12.5;
constexpr double kViewYaw = 35.0;
constexpr double kDegreesToRadians = 0.017453292519943295;
// The floor below the ledge of "fall", far enough down that the pawn never lands on it.
constexpr double kFallFloorDrop = 512.0;

// The pawn's ground: the world's entity handle, and the handle the game reports in the air.
constexpr std::uint32_t kWorldHandle = 0;
constexpr std::uint32_t kNoGroundHandle = 0xFFFFFFFF;
// m_fFlags: on ground, fully ducked.
constexpr std::uint32_t kFlagOnGround = nades::kNadesPawnOnGround;
constexpr std::uint32_t kFlagDucked = 0x2;

// The left-click throw strength.
constexpr double kLeftClickStrength = 1.0;

// The event's identities.
constexpr std::int32_t kPlayerSlot = 0;
constexpr std::uint64_t kOwnerSessionId = 1000;
constexpr std::uint32_t kPawnHandle = 0x00054081;
constexpr std::uint32_t kProjectileHandle = 0x000580C4;

// The sub-tick fractions of the scripted edges.
constexpr double kAttackPressWhen = 0.25;
constexpr double kAttackReleaseWhen = 0.5;
constexpr double kForwardPressWhen = 0.3;
constexpr double kForwardReleaseWhen = 0.2;
constexpr double kJumpPressWhen = 0.5;
constexpr double kJumpReleaseWhen = 0.75;
constexpr double kDuckPressWhen = 0.4;

// Ticks between the attack press and the action, and the forward key's hold after a creation.
constexpr int kAttackHoldBeforeAction = 24;
constexpr int kForwardHeldAfterCreation = 4;

constexpr int kNone = -1;
constexpr int kNever = std::numeric_limits<int>::max();

// One throw's script in command indices (the plain sample index of the command), kNone when the
// kind has no such edge.
struct ThrowScript {
    int attackPress = kNone;
    int attackRelease = kNone;
    int creation = kNone;
    int forwardPress = kNone;
    int forwardRelease = kNone;
    int jumpPress = kNone;
    int jumpRelease = kNone;
    int duckPress = kNone;
    // The ground ends under the pawn after this command.
    int ledge = kNone;
    // The speed (walk) key is held throughout.
    bool speedKey = false;
    int sampleCount = 0;
};

ThrowScript MakeThrowScript(ThrowKind kind, int lead) {
    ThrowScript script;
    script.attackPress = lead - kAttackHoldBeforeAction;
    switch (kind) {
        case ThrowKind::kStanding:
            script.attackRelease = lead;
            script.creation = lead + 2;
            break;
        case ThrowKind::kCrouching:
            script.duckPress = 2;
            script.attackRelease = lead;
            script.creation = lead + 2;
            break;
        case ThrowKind::kJump:
            script.jumpPress = lead;
            script.attackRelease = lead;
            script.jumpRelease = lead + 6;
            script.creation = lead + 2;
            break;
        case ThrowKind::kWTap:
            script.forwardPress = lead;
            script.attackRelease = lead + 3;
            script.creation = lead + 5;
            script.forwardRelease = lead + 6;
            break;
        case ThrowKind::kWalkStep:
            script.speedKey = true;
            script.forwardPress = lead;
            script.attackRelease = lead + 32;
            script.creation = lead + 34;
            break;
        case ThrowKind::kRunStep:
            script.forwardPress = lead;
            script.attackRelease = lead + 18;
            script.creation = lead + 20;
            break;
        case ThrowKind::kContinuousRun:
            script.forwardPress = lead;
            script.attackRelease = lead + 141;
            script.creation = lead + 143;
            break;
        case ThrowKind::kFall:
            script.forwardPress = lead;
            script.ledge = lead + 12;
            script.attackRelease = lead + 14;
            script.creation = lead + 16;
            break;
    }
    if (script.forwardPress != kNone && script.forwardRelease == kNone) {
        script.forwardRelease = script.creation + kForwardHeldAfterCreation;
    }
    script.sampleCount = script.creation + kThrowTailTicks + 1;
    return script;
}

// Whether a key pressed at `press` and released at `release` is down at the end of command k.
bool HeldAfter(int k, int press, int release) {
    return press != kNone && press <= k && k < (release == kNone ? kNever : release);
}

// The input of one command: its button word, analog moves, sub-tick moves, and the share of the
// tick during which forward was held.
struct CommandInput {
    std::uint64_t buttons = 0;
    std::uint64_t pressed = 0;
    std::uint64_t released = 0;
    double forwardMove = 0;
    double forwardShare = 0;
    bool jumpPressed = false;
    bool duckHeld = false;
    bool speedHeld = false;
    std::vector<NadesSubtickMove> subtickMoves;
};

void AddKeyEdges(CommandInput& input, int k, std::uint64_t button, int press, double pressWhen,
                 int release, double releaseWhen, double forwardDelta) {
    if (press == k) {
        input.subtickMoves.push_back({button, true, pressWhen, forwardDelta, 0});
        input.pressed |= button;
    }
    if (release == k) {
        input.subtickMoves.push_back({button, false, releaseWhen, -forwardDelta, 0});
        input.released |= button;
    }
    if (HeldAfter(k, press, release)) {
        input.buttons |= button;
    }
}

CommandInput MakeCommandInput(const ThrowScript& script, int k) {
    CommandInput input;
    AddKeyEdges(input, k, nades::kNadesButtonDuck, script.duckPress, kDuckPressWhen, kNone, 0, 0);
    AddKeyEdges(input, k, nades::kNadesButtonAttack, script.attackPress, kAttackPressWhen,
                script.attackRelease, kAttackReleaseWhen, 0);
    AddKeyEdges(input, k, nades::kNadesButtonJump, script.jumpPress, kJumpPressWhen,
                script.jumpRelease, kJumpReleaseWhen, 0);
    AddKeyEdges(input, k, nades::kNadesButtonForward, script.forwardPress, kForwardPressWhen,
                script.forwardRelease, kForwardReleaseWhen, 1.0);
    if (script.speedKey) {
        input.buttons |= nades::kNadesButtonSpeed;
    }
    // A command carries its sub-tick moves in the order they happened.
    std::stable_sort(
        input.subtickMoves.begin(), input.subtickMoves.end(),
        [](const NadesSubtickMove& a, const NadesSubtickMove& b) { return a.when < b.when; });
    const bool forwardHeld = (input.buttons & nades::kNadesButtonForward) != 0;
    input.forwardMove = forwardHeld ? 1.0 : 0.0;
    if (script.forwardPress == k) {
        input.forwardShare = 1.0 - kForwardPressWhen;
    } else if (script.forwardRelease == k) {
        input.forwardShare = kForwardReleaseWhen;
    } else {
        input.forwardShare = forwardHeld ? 1.0 : 0.0;
    }
    input.jumpPressed = script.jumpPress == k;
    input.duckHeld = (input.buttons & nades::kNadesButtonDuck) != 0;
    input.speedHeld = script.speedKey;
    return input;
}

// The pawn between commands.
struct PawnState {
    NadesVector3 position = kStartPosition;
    NadesVector3 velocity;
    bool onGround = true;
    // The height the pawn stands or lands on.
    double floorZ = kStartPosition.z;
    double duckAmount = 0;
    bool ducking = false;
};

double HorizontalSpeed(const NadesVector3& v) {
    return std::hypot(v.x, v.y);
}

// Friction on the ground: the speed falls by max(speed, stop speed) x friction per second.
void ApplyFriction(PawnState& pawn) {
    const double speed = HorizontalSpeed(pawn.velocity);
    if (speed < kRestSpeed) {
        pawn.velocity.x = 0;
        pawn.velocity.y = 0;
        return;
    }
    const double drop = std::max(speed, kStopSpeed) * kFriction * kThrowTickInterval;
    const double scale = std::max(speed - drop, 0.0) / speed;
    pawn.velocity.x *= scale;
    pawn.velocity.y *= scale;
}

// Acceleration along the view's yaw towards `wishSpeed` (capped at `wishCap`), for `share` of the
// tick.
void Accelerate(PawnState& pawn, double wishSpeed, double wishCap, double accelerate,
                double share) {
    if (share <= 0) {
        return;
    }
    const double yaw = kViewYaw * kDegreesToRadians;
    const double dirX = std::cos(yaw);
    const double dirY = std::sin(yaw);
    const double current = pawn.velocity.x * dirX + pawn.velocity.y * dirY;
    const double add = std::min(wishSpeed, wishCap) - current;
    if (add <= 0) {
        return;
    }
    const double gain = std::min(accelerate * wishSpeed * kThrowTickInterval * share, add);
    pawn.velocity.x += gain * dirX;
    pawn.velocity.y += gain * dirY;
}

// Runs one command on the pawn: posture, ground or air movement, the ledge and landing.
void RunCommand(PawnState& pawn, const CommandInput& input, bool groundEndsHere) {
    if (input.duckHeld) {
        pawn.duckAmount = std::min(1.0, pawn.duckAmount + kDuckPerTick);
    }
    pawn.ducking = pawn.duckAmount > 0 && pawn.duckAmount < 1;
    double wishSpeed = kRunSpeed;
    if (input.speedHeld) {
        wishSpeed *= kWalkSpeedFactor;
    }
    if (pawn.duckAmount >= 1) {
        wishSpeed *= kDuckSpeedFactor;
    }
    if (pawn.onGround && input.jumpPressed) {
        pawn.onGround = false;
        pawn.velocity.z = kJumpImpulse;
    }
    if (pawn.onGround) {
        ApplyFriction(pawn);
        Accelerate(pawn, wishSpeed, wishSpeed, kGroundAccelerate, input.forwardShare);
        pawn.position.x += pawn.velocity.x * kThrowTickInterval;
        pawn.position.y += pawn.velocity.y * kThrowTickInterval;
        if (groundEndsHere) {
            // Walked off the ledge: in the air from here, with nothing below for a long way.
            pawn.onGround = false;
            pawn.floorZ -= kFallFloorDrop;
        }
        return;
    }
    Accelerate(pawn, wishSpeed, kAirWishSpeedCap, kAirAccelerate, input.forwardShare);
    // Half the gravity before the move and half after: the exact parabola.
    const double vz = pawn.velocity.z - kGravity * kThrowTickInterval;
    pawn.position.x += pawn.velocity.x * kThrowTickInterval;
    pawn.position.y += pawn.velocity.y * kThrowTickInterval;
    pawn.position.z += (pawn.velocity.z + vz) * 0.5 * kThrowTickInterval;
    pawn.velocity.z = vz;
    if (pawn.position.z <= pawn.floorZ && pawn.velocity.z < 0) {
        pawn.position.z = pawn.floorZ;
        pawn.velocity.z = 0;
        pawn.onGround = true;
    }
}

// The sample of command k: the command's input and the pawn as it is before the command runs.
NadesThrowSample ObserveCommand(const ThrowScript& script, const CommandInput& input,
                                const PawnState& pawn, int k, double creationTime) {
    NadesThrowSample sample;
    sample.commandNumber = kThrowFirstCommand + static_cast<std::uint32_t>(k);
    sample.serverTick = kThrowFirstTick + k;
    sample.serverTime = static_cast<double>(*sample.serverTick) * kThrowTickInterval;
    sample.tickInterval = kThrowTickInterval;
    sample.phase = nades::NadesSamplePhase::kPreRunCommand;
    sample.inputKnown = true;
    sample.positionKnown = true;
    sample.viewKnown = true;
    sample.velocityKnown = true;
    sample.baseVelocityKnown = true;
    sample.buttons0 = input.buttons;
    sample.buttons1 = input.pressed;
    sample.buttons2 = input.released;
    sample.forwardMove = input.forwardMove;
    sample.leftMove = 0;
    sample.subtickMoves = input.subtickMoves;
    sample.position = pawn.position;
    sample.viewAngles = {kViewPitch, kViewYaw, 0};
    sample.absVelocity = pawn.velocity;
    sample.baseVelocity = {};
    const bool ducked = pawn.duckAmount >= 1;
    sample.pawnFlags = (pawn.onGround ? kFlagOnGround : 0) | (ducked ? kFlagDucked : 0);
    sample.groundEntityHandle = pawn.onGround ? kWorldHandle : kNoGroundHandle;
    sample.groundIsStatic = pawn.onGround;
    sample.duckAmount = pawn.duckAmount;
    sample.ducked = ducked;
    sample.ducking = pawn.ducking;
    sample.isWalking = script.speedKey;
    if (k <= script.creation) {
        // The pin is pulled once the press ran and stays pulled until the release ran; the
        // release sets the grenade's throw time. After the creation the grenade has left.
        sample.grenadePinPulled = script.attackPress < k && k <= script.attackRelease;
        sample.grenadeThrowTime = k > script.attackRelease ? creationTime : 0.0;
        sample.grenadeThrowStrength = kLeftClickStrength;
    }
    return sample;
}

double SampleTime(int k) {
    return static_cast<double>(kThrowFirstTick + k) * kThrowTickInterval;
}

std::vector<NadesThrowSample> GeneratePlainSamples(const ThrowScript& script, double creationTime) {
    std::vector<NadesThrowSample> samples;
    samples.reserve(static_cast<std::size_t>(script.sampleCount));
    PawnState pawn;
    for (int k = 0; k < script.sampleCount; ++k) {
        const CommandInput input = MakeCommandInput(script, k);
        samples.push_back(ObserveCommand(script, input, pawn, k, creationTime));
        RunCommand(pawn, input, script.ledge == k);
    }
    return samples;
}

// Every tick after the first as two samples: the earlier with the previous command number and
// the first half of the sub-tick moves, the later with the rest.
std::vector<NadesThrowSample> BatchSamples(const std::vector<NadesThrowSample>& plain) {
    std::vector<NadesThrowSample> raw;
    raw.reserve(plain.size() * 2);
    for (std::size_t k = 0; k < plain.size(); ++k) {
        if (k == 0) {
            raw.push_back(plain[k]);
            continue;
        }
        const std::vector<NadesSubtickMove>& moves = plain[k].subtickMoves;
        const auto split = static_cast<std::ptrdiff_t>((moves.size() + 1) / 2);
        NadesThrowSample earlier = plain[k];
        earlier.commandNumber = plain[k - 1].commandNumber;
        earlier.subtickMoves.assign(moves.begin(), moves.begin() + split);
        NadesThrowSample later = plain[k];
        later.subtickMoves.assign(moves.begin() + split, moves.end());
        raw.push_back(std::move(earlier));
        raw.push_back(std::move(later));
    }
    return raw;
}

nades::NadesThrowEventRecord MakeGeneratedEvent(const std::vector<NadesThrowSample>& plain,
                                                const ThrowScript& script, double creationTime) {
    // Handled on the tick after the creation, the projectile resolved one tick later.
    const NadesThrowSample& handled = plain[static_cast<std::size_t>(script.creation + 1)];
    const NadesThrowSample& resolved = plain[static_cast<std::size_t>(script.creation + 2)];
    nades::NadesThrowEventRecord event = nades::MakeThrowEventRecord();
    event.playerSlot = kPlayerSlot;
    event.ownerSessionId = kOwnerSessionId;
    event.pawnHandle = kPawnHandle;
    event.lastCommandNumber = handled.commandNumber;
    event.weapon = std::string(kThrowWeapon);
    event.projectileHandle = kProjectileHandle;
    event.eventTick = handled.serverTick;
    event.eventTime = handled.serverTime;
    event.createTime = creationTime;
    event.spawnTime = creationTime;
    event.observedTick = resolved.serverTick;
    event.observedTime = resolved.serverTime;
    event.resolutionStatus = "resolved";
    return event;
}

}  // namespace

std::string_view ThrowKindName(ThrowKind kind) noexcept {
    switch (kind) {
        case ThrowKind::kStanding:
            return "standing";
        case ThrowKind::kCrouching:
            return "crouching";
        case ThrowKind::kJump:
            return "jump";
        case ThrowKind::kWTap:
            return "w-tap";
        case ThrowKind::kWalkStep:
            return "walk-step";
        case ThrowKind::kRunStep:
            return "run-step";
        case ThrowKind::kContinuousRun:
            return "continuous-run";
        case ThrowKind::kFall:
            return "fall";
    }
    return "unknown";
}

std::optional<ThrowKind> FindThrowKind(std::string_view name) noexcept {
    for (const ThrowKind kind : kThrowKinds) {
        if (ThrowKindName(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

GeneratedThrow GenerateThrow(ThrowKind kind, const ThrowGeneratorOptions& options) {
    const ThrowScript script =
        MakeThrowScript(kind, std::max(options.leadTicks, kThrowMinLeadTicks));
    GeneratedThrow generated;
    generated.creationTime = SampleTime(script.creation);
    std::vector<NadesThrowSample> plain = GeneratePlainSamples(script, generated.creationTime);
    generated.throwEvent = MakeGeneratedEvent(plain, script, generated.creationTime);
    generated.samples = options.batched ? BatchSamples(plain) : std::move(plain);
    return generated;
}

nades::NadesDebugSampleInput MakeThrowDocumentInput(ThrowKind kind, GeneratedThrow generated) {
    nades::NadesDebugSampleInput input;
    input.map = std::string(kThrowMap);
    input.expectedMode = std::string(ThrowKindName(kind));
    input.creationTime = generated.creationTime;
    input.analysis =
        nades::AnalyzeThrowTechnique(generated.samples, generated.creationTime, generated.options);
    input.samples = std::move(generated.samples);
    input.throwEvent = std::move(generated.throwEvent);
    input.analysisOptions = generated.options;
    return input;
}

}  // namespace vorelix::sim::throws
