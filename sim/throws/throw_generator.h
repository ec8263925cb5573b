#pragma once
// The 64 Hz throw generator: the raw per-command samples (NadesThrowSample) of one left-click
// grenade throw, as the plug-in's live capture would take them on a server ticking 64 times a
// second, for the throw analysis' tests, its benchmark and vorelix_throw.
//
// Every kind starts the same way: the pawn stands still on static ground (the world) with a
// grenade out, presses attack (the pin is pulled from the next sample on, the throw strength is
// 1) and holds it; then the kind's action runs and attack is released before the projectile's
// creation time, which is always the server time of a sample (the creation sample). After the
// release the grenade shows its pin in and its throw time set to the creation time; after the
// creation sample the grenade is gone from the observation. The samples run on for 24 ticks after
// the creation, past the analysis' tail.
//
// The kinds and the action each runs (L is the lead: the still ticks before the action):
//   standing        attack released at L, created 2 ticks later
//   crouching       duck pressed in the first ticks (duck amount 0 to 1 over 8 ticks), then as
//                   standing
//   jump            jump pressed and attack released in the same sub-tick moment at L, airborne
//                   from the next sample, created 2 ticks later in the air
//   w-tap           forward pressed at L, attack released 3 ticks later, created at L + 5,
//                   forward released one tick after the creation (a tap of about 92 ms)
//   walk-step       the speed (walk) key held throughout; forward pressed at L, created 34
//                   ticks later while still gaining walking speed
//   run-step        forward pressed at L, created 20 ticks later at about 210 units/s
//   continuous-run  forward pressed at L, created 143 ticks later after more than 2 s at the
//                   full 245 units/s
//   fall            forward pressed at L, the ground ends under the pawn 12 ticks later, attack
//                   released 2 ticks after that and the grenade created 4 ticks into the fall
// Forward stays held until 4 ticks after the creation except in w-tap. Presses and releases are
// sub-tick moves carried by their command beside the held button word.
//
// The pawn moves by the game's ground rule (friction 5.2 with a stop speed of 80, acceleration
// 5.5 towards the wished speed: 245 running, 0.52 of it walking), falls at 800 units/s², jumps
// with 301.993377 units/s and accelerates in the air towards at most 30 units/s. Its view is fixed
// (pitch -12.5, yaw 35) and forward moves it along that yaw.
//
// "batched" is a busy server: from the second engine tick on, every tick delivers two samples at
// the same tick, time and pose. The earlier repeats the previous command number and carries the
// first half of the tick's sub-tick moves; the later carries the command's own number and the
// rest. Deriving the engine tick batches gives back exactly the plain samples.
//
// Pure and deterministic; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "nades/analysis/debug_sample_document.h"
#include "nades/analysis/throw_sample.h"

namespace vorelix::sim::throws {

enum class ThrowKind : std::uint8_t {
    kStanding,
    kCrouching,
    kJump,
    kWTap,
    kWalkStep,
    kRunStep,
    kContinuousRun,
    kFall,
};

inline constexpr std::array<ThrowKind, 8> kThrowKinds = {
    ThrowKind::kStanding, ThrowKind::kCrouching, ThrowKind::kJump,          ThrowKind::kWTap,
    ThrowKind::kWalkStep, ThrowKind::kRunStep,   ThrowKind::kContinuousRun, ThrowKind::kFall,
};

// "standing", "crouching", "jump", "w-tap", "walk-step", "run-step", "continuous-run", "fall".
std::string_view ThrowKindName(ThrowKind kind) noexcept;
// The kind of that name, exactly as ThrowKindName writes it.
std::optional<ThrowKind> FindThrowKind(std::string_view name) noexcept;

// The generated server clock: 64 ticks a second, from tick 12800 (200 s) and command 4200.
inline constexpr double kThrowTickInterval = 1.0 / 64;
inline constexpr std::int64_t kThrowFirstTick = 12800;
inline constexpr std::uint32_t kThrowFirstCommand = 4200;
// Still ticks before the action: at least 32 (attack is pressed 24 ticks before the action),
// 40 unless asked otherwise.
inline constexpr int kThrowMinLeadTicks = 32;
inline constexpr int kThrowDefaultLeadTicks = 40;
// Ticks the samples run on after the creation sample.
inline constexpr int kThrowTailTicks = 24;

// What the generated document names beside the samples.
inline constexpr std::string_view kThrowMap = "de_mirage";
inline constexpr std::string_view kThrowWeapon = "weapon_smokegrenade";

struct ThrowGeneratorOptions {
    // Two samples per engine tick, as a busy server delivers them.
    bool batched = false;
    // Still ticks before the action; values below kThrowMinLeadTicks count as that.
    int leadTicks = kThrowDefaultLeadTicks;
};

// One generated throw: the raw samples in command order, the projectile's creation time (the
// server time of one of the samples), the live analysis options and the resolved throw event.
struct GeneratedThrow {
    std::vector<nades::NadesThrowSample> samples;
    double creationTime = 0;
    nades::ThrowAnalysisOptions options;
    nades::NadesThrowEventRecord throwEvent;
};

GeneratedThrow GenerateThrow(ThrowKind kind, const ThrowGeneratorOptions& options = {});

// The debug document input of a generated throw: map kThrowMap, the kind's name as the expected
// mode, the throw's samples, creation time, event and options, the analysis of those samples
// and an interaction with no point (the generator resolves none).
nades::NadesDebugSampleInput MakeThrowDocumentInput(ThrowKind kind, GeneratedThrow generated);

}  // namespace vorelix::sim::throws
