// Any bytes as the samples of one throw, read in turn: per sample its clock step (the next tick,
// the two halves of an engine tick batch, a skipped or missing tick, a broken interval), its
// known flags, phase, frozen and discontinuity marks, the button word over the bits the analysis
// reads, up to three sub-tick moves (their fractions NaN, infinite or out of range too), its
// motion (velocities, a ground or air step, a teleport, a non-finite position), posture, ground,
// view and grenade observation; then the creation time (on or between the sample times, or not
// finite) and the options' bounds. Exhausted input reads as zeros: a still, complete observation
// on static ground at 64 Hz.
// AnalyzeThrowTechnique never crashes and keeps its own promises: labels from their vocabularies,
// needJump exactly with the jump, a mouse button only from complete, conflict-free button
// evidence, a strength within 0..1, sampling counts that add up, a step candidate only from a
// decided run-up. The result serialises in the debug sample document (without the samples), and
// the document reads back with the JSON reader: every number written is finite or null. The same
// samples always give the same document.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"
#include "nades/analysis/debug_sample_document.h"
#include "nades/analysis/throw_technique_analysis.h"

namespace {

using namespace vorelix::nades;

constexpr std::size_t kMaxFuzzSamples = 256;
constexpr double kFuzzTick = 1.0 / 64;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The button bits a byte picks from, in its bit order; the speed key is the high byte's bit 0.
constexpr std::uint64_t kFuzzButtons[] = {
    kNadesButtonAttack,    kNadesButtonJump,    kNadesButtonDuck,
    kNadesButtonForward,   kNadesButtonBack,    kNadesButtonMoveLeft,
    kNadesButtonMoveRight, kNadesButtonAttack2, kNadesButtonSpeed,
};

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class FuzzBytes {
  public:
    FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

    // A signed byte scaled; 0x80 is NaN, 0x7F infinity, 0x81 a huge value.
    double Scaled(double scale) {
        const auto byte = static_cast<std::int8_t>(Byte());
        if (byte == -128) {
            return kNaN;
        }
        if (byte == 127) {
            return kInfinity;
        }
        if (byte == -127) {
            return -1e300;
        }
        return byte * scale;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::uint64_t ButtonsFrom(std::uint8_t low, std::uint8_t high) {
    std::uint64_t buttons = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if ((low >> bit) & 1) {
            buttons |= kFuzzButtons[bit];
        }
    }
    if (high & 1) {
        buttons |= kNadesButtonSpeed;
    }
    // The other high bits as raw high button bits the analysis must ignore.
    return buttons | (static_cast<std::uint64_t>(high >> 1) << 20);
}

NadesSubtickMove ReadSubtickMove(FuzzBytes& bytes) {
    NadesSubtickMove move;
    const std::uint8_t pick = bytes.Byte();
    move.button = (pick & 0x80) != 0 ? ButtonsFrom(bytes.Byte(), 0) : kFuzzButtons[pick % 9];
    move.pressed = (pick & 0x40) == 0;
    // Mostly within [-0.125, 1.125]; the edges of it, NaN and infinities too.
    move.when = bytes.Scaled(1.0 / 96) + 0.5;
    move.forwardDelta = bytes.Scaled(1.0 / 64);
    move.leftDelta = (pick & 0x20) != 0 ? bytes.Scaled(1.0 / 64) : 0;
    return move;
}

// The next sample after `previous` (the first when there is none).
NadesThrowSample ReadSample(FuzzBytes& bytes, const NadesThrowSample* previous) {
    NadesThrowSample sample;
    if (previous != nullptr) {
        sample = *previous;
        sample.subtickMoves.clear();
        sample.velocityEstimate.reset();
    } else {
        sample.commandNumber = 1000;
        sample.serverTick = 6400;
        sample.serverTime = 100.0;
        sample.tickInterval = kFuzzTick;
        sample.positionKnown = sample.viewKnown = sample.velocityKnown = true;
        sample.baseVelocityKnown = sample.inputKnown = true;
        sample.pawnFlags = kNadesPawnOnGround;
        sample.groundEntityHandle = 0;
        sample.groundIsStatic = true;
        sample.duckAmount = 0;
        sample.ducked = sample.ducking = sample.isWalking = false;
    }
    const std::uint8_t clock = bytes.Byte();
    const std::int64_t tick = sample.serverTick.value_or(6400);
    const double time = sample.serverTime.value_or(100.0);
    bool samePose = false;
    switch (previous == nullptr ? 0 : clock & 7) {
        case 0:  // the next command at the next tick
            sample.commandNumber += 1;
            sample.serverTick = tick + 1;
            sample.serverTime = time + kFuzzTick;
            break;
        case 1:  // the earlier half of a batch: the same command number at the next tick
            sample.serverTick = tick + 1;
            sample.serverTime = time + kFuzzTick;
            break;
        case 2:  // the later half: the next command at the same clock and pose
            sample.commandNumber += 1;
            samePose = true;
            break;
        case 3:  // a skipped tick
            sample.commandNumber += 1;
            sample.serverTick = tick + 2;
            sample.serverTime = time + 2 * kFuzzTick;
            break;
        case 4:
            sample.commandNumber += 1;
            sample.serverTick.reset();
            sample.serverTime = time + kFuzzTick;
            break;
        case 5:
            sample.commandNumber += 1;
            sample.serverTime.reset();
            break;
        case 6:
            sample.commandNumber += 1;
            sample.serverTick = tick + 1;
            sample.tickInterval = bytes.Scaled(1.0 / 1024);
            sample.serverTime = time + sample.tickInterval.value_or(0);
            break;
        default:  // a command number from the bytes
            sample.commandNumber = bytes.Byte() * 0x01010101u;
            sample.serverTick = tick + 1;
            sample.serverTime = time + kFuzzTick;
            break;
    }
    sample.frozen = (clock & 0x08) != 0;
    sample.discontinuity = (clock & 0x10) != 0;
    sample.inputKnown = (clock & 0x20) == 0;
    sample.phase = (clock & 0x40) != 0 ? static_cast<NadesSamplePhase>(bytes.Byte() % 4)
                                       : NadesSamplePhase::kPreRunCommand;
    sample.positionKnown = (clock & 0x80) == 0;

    const std::uint8_t low = bytes.Byte();
    const std::uint8_t high = bytes.Byte();
    sample.buttons0 = ButtonsFrom(low, high);
    sample.forwardMove = (sample.buttons0 & kNadesButtonForward) != 0 ? 1.0 : 0.0;
    sample.leftMove = 0;
    const std::uint8_t extra = bytes.Byte();
    for (int i = 0; i < (extra & 3); ++i) {
        sample.subtickMoves.push_back(ReadSubtickMove(bytes));
    }
    if ((extra & 4) != 0) {
        sample.forwardMove = bytes.Scaled(1.0 / 100);
        sample.leftMove = bytes.Scaled(1.0 / 100);
    }

    if (!samePose) {
        const std::uint8_t motion = bytes.Byte();
        if ((motion & 1) != 0) {
            sample.absVelocity = {bytes.Scaled(2), bytes.Scaled(2), bytes.Scaled(4)};
        }
        if ((motion & 2) != 0) {
            sample.pawnFlags = (motion & 4) != 0 ? 0u : kNadesPawnOnGround;
            const bool onGround = (motion & 4) == 0;
            sample.groundEntityHandle = onGround ? 0u : 0xFFFFFFFFu;
            sample.groundIsStatic = onGround;
        }
        if ((motion & 8) != 0) {
            sample.position = {bytes.Scaled(8), bytes.Scaled(8), bytes.Scaled(1)};
        } else {
            sample.position.x += sample.absVelocity.x * kFuzzTick;
            sample.position.y += sample.absVelocity.y * kFuzzTick;
            sample.position.z += sample.absVelocity.z * kFuzzTick;
        }
        if ((motion & 16) != 0) {
            sample.duckAmount = bytes.Byte() / 200.0;
            sample.ducking = (motion & 32) != 0;
        }
        if ((motion & 64) != 0) {
            sample.viewAngles = {bytes.Scaled(0.7), bytes.Scaled(1.5), 0};
            sample.baseVelocity = {bytes.Scaled(0.05), 0, 0};
        }
        if ((motion & 128) != 0) {
            // The optional observations absent, or a velocity estimate attached.
            const std::uint8_t gaps = bytes.Byte();
            if ((gaps & 1) != 0) {
                sample.pawnFlags.reset();
            }
            if ((gaps & 2) != 0) {
                sample.groundIsStatic.reset();
            }
            if ((gaps & 4) != 0) {
                sample.duckAmount.reset();
            }
            if ((gaps & 8) != 0) {
                sample.velocityKnown = false;
            }
            if ((gaps & 16) != 0) {
                sample.baseVelocityKnown = false;
            }
            if ((gaps & 32) != 0 && sample.serverTime && sample.serverTick) {
                sample.velocityEstimate =
                    NadesVelocityEstimate{{bytes.Scaled(2), bytes.Scaled(2), 0},
                                          "causal-position-difference",
                                          kFuzzTick,
                                          *sample.serverTime - kFuzzTick,
                                          *sample.serverTime,
                                          *sample.serverTick - 1,
                                          *sample.serverTick,
                                          sample.commandNumber - 1,
                                          sample.commandNumber};
            }
        }
    }

    const std::uint8_t grenade = bytes.Byte();
    if ((grenade & 1) != 0) {
        sample.grenadePinPulled = (grenade & 2) != 0;
        sample.grenadeThrowStrength = (grenade & 4) != 0 ? bytes.Scaled(1.0 / 100) : 1.0;
        sample.grenadeThrowTime =
            (grenade & 8) != 0 ? sample.serverTime.value_or(0) + bytes.Scaled(kFuzzTick / 4) : 0.0;
    } else if ((grenade & 2) != 0) {
        sample.grenadePinPulled.reset();
        sample.grenadeThrowStrength.reset();
        sample.grenadeThrowTime.reset();
    }
    return sample;
}

bool OneOf(std::string_view value, std::initializer_list<std::string_view> allowed) {
    for (const std::string_view text : allowed) {
        if (value == text) {
            return true;
        }
    }
    return false;
}

void CheckAnalysis(const ThrowTechniqueAnalysis& analysis, std::size_t sampleCount) {
    Check(analysis.version == "observed-action-v3");
    Check(OneOf(analysis.movement, {"other", "w", "walking", "running", "standing", "crouching"}));
    Check(OneOf(analysis.airAction, {"unknown", "grounded", "jump", "fall"}));
    Check(OneOf(analysis.posture, {"unknown", "standing", "crouched", "transition",
                                   "duck-before-jump", "duck-after-jump"}));
    Check(OneOf(analysis.motionPattern,
                {"unknown", "complex", "directional-tap", "shift-directional-tap",
                 "forward-jump-start", "shift-forward-jump-start", "ground-runup", "stationary"}));
    Check(analysis.needJump == (analysis.airAction == "jump"));
    const ThrowButtonEvidence& buttons = analysis.buttonEvidence;
    Check(OneOf(analysis.mouseButton, {"left", "right", "both", "unknown"}));
    if (analysis.mouseButton != "unknown") {
        Check(buttons.inputComplete && buttons.conflicts.empty());
        Check(analysis.mouseButton == buttons.inputButton);
    }
    Check(buttons.strengthButton == "unknown");
    if (analysis.throwStrength) {
        Check(*analysis.throwStrength >= 0 && *analysis.throwStrength <= 1);
    }
    const SamplingEvidence& sampling = analysis.sampling;
    Check(sampling.rawSampleCount == sampleCount);
    Check(sampling.batches.size() == sampling.coalescedBatches);
    Check(sampling.analysisSampleCount + sampling.coalescedBatches == sampleCount);
    const RunupEvidence& runup = analysis.runup;
    if (!analysis.stepCandidate.empty()) {
        Check(analysis.stepCandidate == runup.pattern && runup.confidence != "unknown");
    }
    Check(OneOf(runup.pattern, {"unknown", "one-step", "two-step", "continuous"}));
    Check(OneOf(runup.confidence, {"unknown", "matched", "candidate"}));
    for (const RunupTemplateMatch& match : runup.matches) {
        Check(match.score >= 0 && match.score <= 1);
    }
}

std::string Document(const std::vector<NadesThrowSample>& samples, double creationTime,
                     const ThrowAnalysisOptions& options) {
    NadesDebugSampleInput input;
    input.map = "de_fuzz";
    input.creationTime = creationTime;
    input.analysisOptions = options;
    input.analysis = AnalyzeThrowTechnique(samples, creationTime, options);
    CheckAnalysis(input.analysis, samples.size());
    // The result alone: the samples' own numbers are the document writer's fuzzer's concern.
    std::string document;
    std::string error;
    Check(SerializeNadesDebugSample(input, document, error));
    vorelix::json::JsonValue root;
    Check(vorelix::json::JsonValue::Parse(document, root, error));
    return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzBytes bytes(data, size);
    const std::size_t count = 1 + bytes.Byte() % kMaxFuzzSamples;
    const std::uint8_t creation = bytes.Byte();
    const std::uint8_t creationIndex = bytes.Byte();
    const std::uint8_t bounds = bytes.Byte();
    std::vector<NadesThrowSample> samples;
    samples.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples.push_back(ReadSample(bytes, samples.empty() ? nullptr : &samples.back()));
    }
    // On a sample's time, between two, or not finite.
    const NadesThrowSample& at = samples[creationIndex % count];
    double creationTime = at.serverTime.value_or(kNaN);
    if ((creation & 0x80) != 0) {
        creationTime += static_cast<std::int8_t>(creation << 1) * (kFuzzTick / 128);
    }
    if (creation == 0x7F) {
        creationTime = kInfinity;
    }
    ThrowAnalysisOptions options;
    if ((bounds & 1) != 0) {
        options.previousCreationTime = samples.front().serverTime.value_or(0) +
                                       static_cast<std::int8_t>(bytes.Byte()) * kFuzzTick;
    }
    if ((bounds & 2) != 0) {
        options.nextCreationTime =
            creationTime + static_cast<std::int8_t>(bytes.Byte()) * kFuzzTick;
    }
    if ((bounds & 4) != 0) {
        options.maxHistorySeconds = bytes.Byte() / 16.0;
        options.maxTailSeconds = bytes.Byte() / 256.0;
    }
    const std::string first = Document(samples, creationTime, options);
    Check(Document(samples, creationTime, options) == first);
    return 0;
}
