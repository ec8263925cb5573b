/*
 * Turns the record of one throw and its analysis into the English or Chinese lines of a debug
 * readout, and words the messages about an interaction marker. Each public function picks its word
 * table from the `chinese` flag and builds its text from that table, so no state passes between
 * calls. ComposeThrowDebugReadout joins the pieces: a main line made of buttons, technique label
 * and stance, then lines that appear only when their evidence exists, with the sampling line kept
 * apart. Reason codes and version strings pass through untranslated in both languages.
 */
#include "nades/tools/throw_debug_readout.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nades/tools/throw_technique_words.h"

namespace vorelix::nades {
namespace {

namespace labels = technique_labels;

// Stands in for a reason list that is empty or holds only empty strings, so a line ending in a
// colon is never left without a tail.
constexpr std::string_view kInsufficientEvidence = "insufficient-evidence";
// A threshold in bytes after which no further reason is added, not a hard cap: the reason that
// crosses it is kept whole.
constexpr std::size_t kEvidenceTextLimit = 220;
// Compared with the analysis' reasons as an exact string; ComposeThrowDebugReadout leaves it out
// once the run-up has been classified.
constexpr std::string_view kStepCountNotObserved = "step-count-not-observed";
// Used for the lines assembled piece by piece. The patterns and fixed lines in the tables below
// carry the same prefix inside their own text, so a change here must be repeated there.
constexpr std::string_view kDebugPrefix = "[Nades debug] ";

// The readout's words and line patterns in one language. Patterns are printf formats.
struct ReadoutTexts {
    // The technique words only the readout's label uses.
    std::string_view complexMovement;
    std::string_view uncertainAction;
    // Put directly before the technique word, so the English text carries its own trailing space
    // while the Chinese one needs none.
    std::string_view candidate;
    std::string_view crouchTransition;
    // The main line.
    std::string_view buttonsUnknown;
    std::string_view separator;
    std::string_view stanceIntro;
    std::string_view stanceCrouch;
    std::string_view stanceStanding;
    std::string_view stanceUnknown;
    // The noPoint stance texts replace the stance texts above when no ground point was selected;
    // they follow the same stanceIntro.
    std::string_view noPointCrouch;
    std::string_view noPointDuckAfterJump;
    std::string_view noPointUnknown;
    // The conditional lines.
    std::string_view batched;
    // Members that reach snprintf, as a format or as an argument, are const char* because it needs
    // terminated strings; the string_view members are only appended or copied into a std::string.
    const char* runupTiming;
    const char* runupValue;
    // The argument of the last %s in runupValue, not a format itself; it brings its own leading
    // space where the language wants one.
    const char* unit;
    std::string_view unknownValue;
    const char* peak;
    const char* strength;
    std::string_view conflicts;
    std::string_view buttonReasons;
    std::string_view runupReasons;
    std::string_view evidence;
    // The marker's outcome.
    std::string_view noPoint;
    // referenceReady and referenceManual are shown together, for a reference point; pointReady is
    // shown alone, for an exact one.
    std::string_view referenceReady;
    std::string_view referenceManual;
    std::string_view pointReady;
    // The sampling line.
    const char* samplingConfirmed;
    const char* samplingUnconfirmed;
};

// The conversions in each pattern must match, in number, order and type, the arguments its caller
// passes. The format is chosen at run time, so the compiler cannot be relied on to catch a
// mismatch.
constexpr ReadoutTexts kEnglish = {
    .complexMovement = "Complex movement",
    .uncertainAction = "Uncertain/complex action",
    .candidate = "Candidate ",
    .crouchTransition = " (crouch transition)",
    .buttonsUnknown = "Buttons unknown",
    .separator = " · ",
    .stanceIntro = "; preparation stance: ",
    .stanceCrouch = "hold Ctrl to crouch.",
    .stanceStanding = "standing.",
    .stanceUnknown = "stance unknown; adjust manually.",
    .noPointCrouch = "hold Ctrl to crouch; preparation point unknown.",
    .noPointDuckAfterJump = "jump standing, then press Ctrl; preparation point unknown.",
    .noPointUnknown = "unknown.",
    .batched =
        "[Nades debug] Same-clock pose observations batched with input edges retained; "
        "within-batch subtick ordering is uncertain. Raw observations are retained.",
    .runupTiming = "[Nades debug] Observed ground run-up %s; W-to-Jump %s.",
    .runupValue = "%.1fms / %.2f%s",
    .unit = " units",
    .unknownValue = "unknown",
    .peak =
        "[Nades debug] Ground peak speed %.2f; longest near-peak interval %.1fms; terminal "
        "interval %.1fms.",
    .strength = "[Nades debug] Observed throwStrength associated with this throw: %.6g.",
    .conflicts = "[Nades debug] Conflicting button evidence; buttons unknown: ",
    .buttonReasons = "[Nades debug] Buttons unknown: ",
    .runupReasons = "[Nades debug] Run-up subtype evidence: ",
    .evidence = "[Nades debug] Evidence: ",
    .noPoint = "[Nades debug] No usable ground interaction point: ",
    .referenceReady =
        "[Nades debug] Near-throw ground reference ready. Touch its marker and press "
        "E to return to that same point and aim.",
    .referenceManual =
        "[Nades debug] Reference placement restores position and aim; movement "
        "speed and release timing remain manual.",
    .pointReady =
        "[Nades debug] Ground interaction point ready. Touch its marker and press E to "
        "return to that same point and aim; crouching remains manual.",
    .samplingConfirmed =
        "[Nades debug] Samples: before RunCommand; projectile %s=%.9g (engine "
        "time); run-up analysis %s; point %s.",
    .samplingUnconfirmed =
        "[Nades debug] Projectile creation unconfirmed; interaction references "
        "use near-event observations; point %s.",
};

// Each pattern must take the same conversions in the same order as its English counterpart,
// because one call serves both tables. The buffer sizes at those calls count bytes, and a Chinese
// character takes three in UTF-8.
constexpr ReadoutTexts kChinese = {
    .complexMovement = "复合移动",
    .uncertainAction = "未确定/复杂动作",
    .candidate = "疑似",
    .crouchTransition = "（蹲姿变化中）",
    .buttonsUnknown = "按键未确定",
    .separator = "·",
    .stanceIntro = "；准备姿态：",
    .stanceCrouch = "请按住 Ctrl 蹲下。",
    .stanceStanding = "站立。",
    .stanceUnknown = "姿态未确定，请自行调整。",
    .noPointCrouch = "请按住 Ctrl 蹲下；准备点未确定。",
    .noPointDuckAfterJump = "站立起跳，再按 Ctrl；准备点未确定。",
    .noPointUnknown = "未确定。",
    .batched =
        "[Nades debug] 已按同一引擎时刻合并重复位姿观测，保留输入边沿；批内 subtick "
        "先后存在不确定性，原始记录已保留。",
    .runupTiming = "[Nades debug] 观测助跑 %s；W到跳跃 %s。",
    .runupValue = "%.1fms / %.2f%s",
    .unit = "单位",
    .unknownValue = "未确定",
    .peak = "[Nades debug] 地面峰值速度 %.2f；最长稳定段 %.1fms；末段稳定 %.1fms。",
    .strength = "[Nades debug] 本次投掷关联的实测 throwStrength=%.6g。",
    .conflicts = "[Nades debug] 按键证据冲突，按键未确定：",
    .buttonReasons = "[Nades debug] 按键未确定：",
    .runupReasons = "[Nades debug] 助跑细分依据：",
    .evidence = "[Nades debug] 证据说明：",
    .noPoint = "[Nades debug] 无法找到可用的地面交互点：",
    .referenceReady =
        "[Nades debug] 出手附近的地面参考交互点已生成。触碰模型后按E返回同一点并瞄准。",
    .referenceManual = "[Nades debug] 参考点仅用于定位和瞄准，跑动速度和出手时机需自行复现。",
    .pointReady = "[Nades debug] 地面交互点已生成。触碰模型后按E返回同一点并瞄准；蹲姿需手动保持。",
    .samplingConfirmed =
        "[Nades debug] 采样在RunCommand前；弹体 %s=%.9g（引擎时间）；助跑算法 "
        "%s；点位 %s。",
    .samplingUnconfirmed =
        "[Nades debug] 弹体创建时间未确认；交互点按投掷事件附近观测选取；点位 "
        "%s。",
};

// The reference stays valid for the whole run, since both tables are namespace-scope constants.
const ReadoutTexts& TextsOf(bool chinese) noexcept {
    return chinese ? kChinese : kEnglish;
}

// snprintf into a buffer of N bytes: the text as far as it fits, empty when formatting fails.
template <std::size_t N, typename... Args>
std::string FormatInto(const char* format, Args... args) {
    // The arguments go through C varargs, so callers pass numbers and C strings, never a
    // std::string.
    std::array<char, N> buffer{};
    const int written = std::snprintf(buffer.data(), buffer.size(), format, args...);
    if (written < 0) {
        return {};
    }
    // snprintf returns the length the full text would need, not what it stored. With N = 64 and a
    // text of 100 bytes, `written` is 100 and the minimum keeps the 63 bytes that precede the
    // terminator.
    return std::string(buffer.data(), std::min(static_cast<std::size_t>(written), N - 1));
}

// Joins two views with a single reservation; std::string_view has no operator+ to do this
// directly.
std::string Concat(std::string_view head, std::string_view tail) {
    std::string text;
    text.reserve(head.size() + tail.size());
    text += head;
    text += tail;
    return text;
}

// Both conditions are needed: a posture change during any other motion pattern is not labelled as
// a crouch transition.
bool IsCrouchTransition(const ThrowTechniqueAnalysis& analysis) noexcept {
    return analysis.motionPattern == labels::kPatternStationary &&
           analysis.posture == labels::kPostureTransition;
}

// Picks the movement word by precedence: W movement first, then walking or running, crouching,
// standing or a crouch transition, and last the complex pattern. The order matters because
// IsCrouchTransition and the complex test look at other fields than `movement` and would otherwise
// override a known movement.
std::string_view BaseLabel(const ThrowTechniqueAnalysis& analysis, const ThrowTechniqueWords& words,
                           const ReadoutTexts& texts) noexcept {
    const std::string_view movement = analysis.movement;
    if (movement == labels::kMovementW) {
        const std::string_view pattern = analysis.motionPattern;
        if (pattern == labels::kPatternForwardJumpStart) {
            return words.wStart;
        }
        if (pattern == labels::kPatternShiftForwardJumpStart) {
            return words.shiftWStart;
        }
        if (pattern == labels::kPatternShiftDirectionalTap) {
            return words.shiftWTap;
        }
        // Every W pattern not matched above, an unrecognised one included, reads as a forward tap.
        return words.forwardTap;
    }
    if (movement == labels::kMovementWalking || movement == labels::kMovementRunning) {
        const bool running = movement == labels::kMovementRunning;
        const std::size_t runup =
            TechniqueWordIndex(kTechniqueRunupPatterns, analysis.runup.pattern);
        // The specific run-up word needs both a confidence other than unknown and a pattern found
        // in the table; an index at or past the table's size means not found. A candidate
        // confidence passes here, and DescribeThrowTechnique marks it with a prefix. Otherwise the
        // plain running or walking word is used.
        if (analysis.runup.confidence != labels::kRunupUnknown &&
            runup < kTechniqueRunupPatterns.size()) {
            // The run-up and walk-up words are parallel to kTechniqueRunupPatterns, so one index
            // serves both; reordering one list means reordering the others.
            return running ? words.runups[runup] : words.walkups[runup];
        }
        return running ? words.running : words.walking;
    }
    if (movement == labels::kMovementCrouching) {
        return words.crouching;
    }
    if (movement == labels::kMovementStanding || IsCrouchTransition(analysis)) {
        return words.inPlace;
    }
    if (analysis.motionPattern == labels::kPatternComplex) {
        return texts.complexMovement;
    }
    return texts.uncertainAction;
}

std::string_view ButtonsLabel(std::string_view mouseButton, const ThrowTechniqueWords& words,
                              const ReadoutTexts& texts) noexcept {
    // Looks the button up by position, so words.buttons must keep the order of kTechniqueButtons;
    // a value not in that list becomes the unknown text.
    const std::size_t button = TechniqueWordIndex(kTechniqueButtons, mouseButton);
    return button < kTechniqueButtons.size() ? words.buttons[button] : texts.buttonsUnknown;
}

std::string_view StanceText(const ThrowTechniqueAnalysis& analysis,
                            const NadesDebugPointSelection& selection,
                            const ReadoutTexts& texts) noexcept {
    // A selected point decides the stance by itself, even when its crouching state is unknown; the
    // posture of the throw is consulted only without a point.
    if (selection.point.has_value()) {
        const std::optional<bool>& crouching = selection.point->crouching;
        if (!crouching.has_value()) {
            return texts.stanceUnknown;
        }
        // Dereferences the optional to read the bool; testing the optional itself would only say
        // that a value is present.
        return *crouching ? texts.stanceCrouch : texts.stanceStanding;
    }
    // A crouched posture counts only on the ground. Crouched in the air, without one of the two
    // duck and jump postures, falls through to the unknown text.
    if (analysis.posture == labels::kPostureDuckBeforeJump ||
        (analysis.airAction == labels::kAirGrounded &&
         analysis.posture == labels::kPostureCrouched)) {
        return texts.noPointCrouch;
    }
    if (analysis.posture == labels::kPostureDuckAfterJump) {
        return texts.noPointDuckAfterJump;
    }
    return texts.noPointUnknown;
}

// Each half falls back to the unknown word on its own. A run-up of 412.5 ms over 96.3 with no
// W-to-jump time gives "Observed ground run-up 412.5ms / 96.30 units; W-to-Jump unknown." in
// English. The distance is shown only when the run-up time is present.
std::string RunupTimingLine(const ThrowCreationEvidence& evidence, const ReadoutTexts& texts) {
    const std::string runup = evidence.groundRunupMs.has_value()
                                  ? FormatInto<96>(texts.runupValue, *evidence.groundRunupMs,
                                                   evidence.groundRunupDistance, texts.unit)
                                  : std::string(texts.unknownValue);
    const std::string forwardToJump = evidence.forwardToJumpMs.has_value()
                                          ? FormatInto<64>("%.1fms", *evidence.forwardToJumpMs)
                                          : std::string(texts.unknownValue);
    // Both strings are named locals so that their c_str() pointers are still valid during this
    // call.
    return FormatInto<320>(texts.runupTiming, runup.c_str(), forwardToJump.c_str());
}

std::string SamplingLine(const NadesThrowDebugRecord& record, const ReadoutTexts& texts) {
    const std::string& pointVersion = record.interaction.version;
    // Without a creation time the pattern has no place for a clock or the run-up version, so only
    // the point's version is passed.
    if (!record.creationTime.has_value()) {
        return FormatInto<240>(texts.samplingUnconfirmed, pointVersion.c_str());
    }
    // Names the clock after the event field that is present, while the number printed comes from
    // record.creationTime. The pattern prints it with nine significant digits: 1234.56789 stays
    // whole, where six digits would give 1234.57.
    const char* clock = record.event.createTime.has_value() ? "createTime" : "spawnTime";
    return FormatInto<240>(texts.samplingConfirmed, clock, *record.creationTime,
                           record.analysis.runup.version.c_str(), pointVersion.c_str());
}

}  // namespace

// Joins the reasons with commas in their given order. A list with no text at all yields the
// fallback word, so the result is never empty.
std::string DescribeEvidenceConfidence(std::span<const std::string> reasons) {
    const bool anyText = std::any_of(reasons.begin(), reasons.end(),
                                     [](const std::string& reason) { return !reason.empty(); });
    if (!anyText) {
        return std::string(kInsufficientEvidence);
    }
    std::string text;
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += reasons[i];
        // Tested after appending, so reasons of 100, 100 and 50 bytes grow the text to 100, 202
        // and 254 bytes; the third is kept whole and a fourth would be dropped. A text of exactly
        // 220 bytes still takes another reason.
        if (text.size() > kEvidenceTextLimit) {
            break;
        }
    }
    return text;
}

// Builds the label as an optional candidate prefix, the movement word, a throw or jump-throw
// suffix and an optional crouch note. A fall, and then a duck after the jump, return early because
// their words are used as complete labels; a throw that is both reads as a fall.
std::string DescribeThrowTechnique(const ThrowTechniqueAnalysis& analysis, bool chinese) {
    const ThrowTechniqueWords& words = GetThrowTechniqueWords(chinese);
    const ReadoutTexts& texts = TextsOf(chinese);
    if (analysis.airAction == labels::kAirFall) {
        return std::string(words.fall);
    }
    if (analysis.posture == labels::kPostureDuckAfterJump) {
        return std::string(words.duckAfterJump);
    }
    std::string label;
    // The run-up confidence matters only for walking and running, so a candidate value left on any
    // other movement adds no prefix.
    if ((analysis.movement == labels::kMovementWalking ||
         analysis.movement == labels::kMovementRunning) &&
        analysis.runup.confidence == labels::kRunupCandidate) {
        label += texts.candidate;
    }
    label += BaseLabel(analysis, words, texts);
    label += analysis.needJump ? words.jumpThrowSuffix : words.throwSuffix;
    // A stationary throw during a posture change can get the same in-place word as a standing one;
    // this note tells them apart.
    if (IsCrouchTransition(analysis)) {
        label += texts.crouchTransition;
    }
    return label;
}

// Matches the first two characters in lower case: "zh" and "zh-CN" are Chinese, while "ZH", "z"
// and an empty locale select English.
bool IsDebugReadoutChinese(std::string_view locale) noexcept {
    return locale.size() >= 2 && locale.substr(0, 2) == "zh";
}

// Fills `leading` in display order, from two lines (main and run-up timing) up to eight when all
// the optional evidence is present.
ThrowDebugReadout ComposeThrowDebugReadout(const NadesThrowDebugRecord& record, bool chinese) {
    const ThrowTechniqueWords& words = GetThrowTechniqueWords(chinese);
    const ReadoutTexts& texts = TextsOf(chinese);
    const ThrowTechniqueAnalysis& analysis = record.analysis;

    ThrowDebugReadout readout;
    readout.sampling = SamplingLine(record, texts);

    std::string main(kDebugPrefix);
    main += ButtonsLabel(analysis.mouseButton, words, texts);
    main += texts.separator;
    main += DescribeThrowTechnique(analysis, chinese);
    main += texts.stanceIntro;
    main += StanceText(analysis, record.interaction, texts);
    readout.leading.push_back(std::move(main));

    if (analysis.sampling.coalescedBatches > 0) {
        readout.leading.emplace_back(texts.batched);
    }
    readout.leading.push_back(RunupTimingLine(analysis.evidence, texts));

    const GroundObservation& ground = analysis.runup.evidence;
    // The pattern prints all three numbers, so one missing value drops the whole line.
    if (ground.peakSpeed.has_value() && ground.longestPlateauMs.has_value() &&
        ground.terminalPlateauMs.has_value()) {
        readout.leading.push_back(FormatInto<224>(
            texts.peak, *ground.peakSpeed, *ground.longestPlateauMs, *ground.terminalPlateauMs));
    }
    if (analysis.throwStrength.has_value()) {
        readout.leading.push_back(FormatInto<192>(texts.strength, *analysis.throwStrength));
    }

    const ThrowButtonEvidence& buttons = analysis.buttonEvidence;
    // Conflicts take precedence over plain reasons, so at most one button line appears. The
    // reasons are shown only while the button is unknown; with a known button they stay out of the
    // readout.
    if (!buttons.conflicts.empty()) {
        readout.leading.push_back(
            Concat(texts.conflicts, DescribeEvidenceConfidence(buttons.conflicts)));
    } else if (analysis.mouseButton == labels::kButtonUnknown && !buttons.reasons.empty()) {
        readout.leading.push_back(
            Concat(texts.buttonReasons, DescribeEvidenceConfidence(buttons.reasons)));
    }

    if ((analysis.movement == labels::kMovementRunning ||
         analysis.movement == labels::kMovementWalking) &&
        !analysis.runup.reasons.empty()) {
        readout.leading.push_back(
            Concat(texts.runupReasons, DescribeEvidenceConfidence(analysis.runup.reasons)));
    }

    // The missing step count is worth showing only while the run-up stays unclassified; with any
    // other confidence that reason is filtered out.
    const bool stepCountShown = analysis.runup.confidence == labels::kRunupUnknown;
    std::vector<std::string> evidence;
    for (const std::string& reason : analysis.reasons) {
        if (stepCountShown || reason != kStepCountNotObserved) {
            evidence.push_back(reason);
        }
    }
    // Tests the filtered copy rather than analysis.reasons: if the step count was the only reason
    // and was dropped, no line is added, instead of one that claims insufficient evidence.
    if (!evidence.empty()) {
        readout.leading.push_back(Concat(texts.evidence, DescribeEvidenceConfidence(evidence)));
    }
    return readout;
}

std::string DescribeMissingInteractionPoint(const NadesDebugPointSelection& selection,
                                            bool chinese) {
    // With no reasons given, the line ends in "insufficient-evidence".
    return Concat(TextsOf(chinese).noPoint, DescribeEvidenceConfidence(selection.reasons));
}

// Returns one view per line to print. They point into the constant text tables, so they remain
// valid after the call.
std::vector<std::string_view> DescribeInteractionMarkerReady(bool reference, bool chinese) {
    const ReadoutTexts& texts = TextsOf(chinese);
    if (reference) {
        return {texts.referenceReady, texts.referenceManual};
    }
    return {texts.pointReady};
}

// Takes no language flag: the caller's error is shown as given, and an empty one is replaced by an
// English sentence.
std::string DescribeInteractionMarkerFailure(std::string_view error) {
    return Concat(kDebugPrefix,
                  error.empty() ? std::string_view("Interaction marker unavailable.") : error);
}

}  // namespace vorelix::nades
