// The debug readout of one analysed throw: the technique label, the bounded reason lists, the
// lines before the marker with their conditions and order, the marker's outcome lines, the
// sampling line and the language test, in English and Chinese.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nades/tools/throw_debug_readout.h"

namespace vorelix::nades {
namespace {

// One throw and its label in both languages. The first seven members are copied into an otherwise
// default analysis; the last two are what DescribeThrowTechnique has to answer for it.
struct TechniqueCase {
    std::string_view movement;
    std::string_view airAction;
    std::string_view posture;
    std::string_view motionPattern;
    // True in the rows whose airAction is "jump" and in the falling row, where it must not turn
    // the label into a jump throw.
    bool needJump;
    // "one-step", "two-step" and "continuous" have their own wording for running and walking;
    // another value such as "three-step" falls back to the plain gait.
    std::string_view runupPattern;
    // "matched" uses the pattern as it is, and "candidate" puts "Candidate" or "疑似" in front.
    // "unknown" drops the pattern: running with "one-step" then reads "Running throw".
    std::string_view runupConfidence;
    std::string_view english;
    std::string_view chinese;
};

TEST(ThrowDebugReadoutTest, TechniqueLabelsInBothLanguages) {
    // The rows also fix which rule comes first. The crouch transition suffix appears where posture
    // is "transition" and motionPattern is "stationary", except when falling; standing with an
    // unknown pattern gets none. A jump throw from "w" is told by how it started, a grounded one
    // by the tap.
    const TechniqueCase kCases[] = {
        // Falling wins over everything and gets no suffix.
        {"running", "fall", "transition", "stationary", true, "one-step", "matched",
         "Throw while falling", "掉落中投掷"},
        // A jump from standing with a late crouch, with or without the jump flag.
        {"standing", "jump", "duck-after-jump", "stationary", true, "", "unknown",
         "Jump from standing, then crouch and throw", "站立起跳后蹲下投掷"},
        {"other", "grounded", "duck-after-jump", "unknown", false, "", "unknown",
         "Jump from standing, then crouch and throw", "站立起跳后蹲下投掷"},
        {"w", "jump", "standing", "forward-jump-start", true, "", "unknown", "W start jump throw",
         "W起步跳投"},
        {"w", "jump", "standing", "shift-forward-jump-start", true, "", "unknown",
         "Shift+W start jump throw", "Shift+W起步跳投"},
        {"w", "grounded", "standing", "shift-directional-tap", false, "", "unknown",
         "Shift+W tap throw", "Shift+W点按投掷"},
        {"w", "grounded", "standing", "directional-tap", false, "", "unknown", "Forward tap throw",
         "W点按投掷"},
        {"w", "grounded", "standing", "unknown", false, "", "unknown", "Forward tap throw",
         "W点按投掷"},
        {"running", "jump", "standing", "ground-runup", true, "one-step", "matched",
         "One-step run jump throw", "跑一步跳投"},
        {"running", "jump", "standing", "ground-runup", true, "one-step", "candidate",
         "Candidate One-step run jump throw", "疑似跑一步跳投"},
        {"running", "jump", "standing", "ground-runup", true, "two-step", "matched",
         "Two-step run jump throw", "跑两步跳投"},
        {"running", "grounded", "standing", "ground-runup", false, "continuous", "candidate",
         "Candidate Continuous run throw", "疑似持续跑动投掷"},
        {"walking", "grounded", "standing", "ground-runup", false, "one-step", "matched",
         "One-step walk throw", "静步一步投掷"},
        {"walking", "jump", "standing", "ground-runup", true, "two-step", "candidate",
         "Candidate Two-step walk jump throw", "疑似静步两步跳投"},
        {"walking", "grounded", "standing", "ground-runup", false, "continuous", "matched",
         "Continuous walk throw", "持续静步投掷"},
        // No decided run-up: the plain gait; a candidate keeps its prefix.
        {"running", "grounded", "standing", "ground-runup", false, "one-step", "unknown",
         "Running throw", "跑动投掷"},
        {"walking", "grounded", "standing", "ground-runup", false, "three-step", "matched",
         "Walking throw", "静步投掷"},
        {"walking", "grounded", "standing", "ground-runup", false, "unknown", "candidate",
         "Candidate Walking throw", "疑似静步投掷"},
        {"crouching", "jump", "transition", "stationary", true, "", "unknown",
         "Crouching jump throw (crouch transition)", "蹲下跳投（蹲姿变化中）"},
        {"crouching", "grounded", "crouched", "stationary", false, "", "unknown", "Crouching throw",
         "蹲下投掷"},
        {"standing", "grounded", "standing", "stationary", false, "", "unknown", "In place throw",
         "原地投掷"},
        {"standing", "grounded", "transition", "unknown", false, "", "unknown", "In place throw",
         "原地投掷"},
        {"other", "grounded", "transition", "stationary", false, "", "unknown",
         "In place throw (crouch transition)", "原地投掷（蹲姿变化中）"},
        {"running", "grounded", "transition", "stationary", false, "", "unknown",
         "Running throw (crouch transition)", "跑动投掷（蹲姿变化中）"},
        {"other", "grounded", "standing", "complex", false, "", "unknown", "Complex movement throw",
         "复合移动投掷"},
        {"other", "jump", "standing", "complex", true, "", "unknown", "Complex movement jump throw",
         "复合移动跳投"},
        {"other", "unknown", "unknown", "unknown", false, "", "unknown",
         "Uncertain/complex action throw", "未确定/复杂动作投掷"},
        // Labels match exactly.
        {"Running", "Fall", "standing", "unknown", false, "one-step", "matched",
         "Uncertain/complex action throw", "未确定/复杂动作投掷"},
    };
    for (const TechniqueCase& c : kCases) {
        // A fresh analysis for each row keeps the members of one case from reaching the next.
        ThrowTechniqueAnalysis analysis;
        analysis.movement = c.movement;
        analysis.airAction = c.airAction;
        analysis.posture = c.posture;
        analysis.motionPattern = c.motionPattern;
        analysis.needJump = c.needJump;
        analysis.runup.pattern = c.runupPattern;
        analysis.runup.confidence = c.runupConfidence;
        EXPECT_EQ(DescribeThrowTechnique(analysis, false), c.english) << c.english;
        EXPECT_EQ(DescribeThrowTechnique(analysis, true), c.chinese) << c.english;
    }
}

TEST(ThrowDebugReadoutTest, EvidenceJoinedUpToTheItemThatCrossesTheBound) {
    using Reasons = std::vector<std::string>;
    EXPECT_EQ(DescribeEvidenceConfidence(Reasons{}), "insufficient-evidence");
    // Joining two empty items would give ", ", so the placeholder depends on whether some item has
    // text and not on whether the list is empty.
    EXPECT_EQ(DescribeEvidenceConfidence(Reasons{"", ""}), "insufficient-evidence");
    // An empty item keeps its place and its separators; it is not skipped.
    EXPECT_EQ(DescribeEvidenceConfidence(Reasons{"a", "", "b"}), "a, , b");
    EXPECT_EQ(DescribeEvidenceConfidence(Reasons{"", "only"}), ", only");

    // 30 codes of 40 bytes: after six the text is 250 bytes, past 220; the sixth stays whole.
    Reasons codes;
    std::string expected;
    for (int i = 0; i < 30; ++i) {
        // Numbers from 100 to 129 keep the codes apart and of equal length, and the padding brings
        // each to 40 bytes.
        std::string code = "code-" + std::to_string(100 + i) + "-";
        code.resize(40, 'x');
        // Five codes with four separators make 5 * 40 + 4 * 2 = 208 bytes, not yet past 220, so a
        // sixth is added; 208 + 2 + 40 = 250 ends the text.
        if (i < 6) {
            expected += (i > 0 ? ", " : "") + code;
        }
        codes.push_back(code);
    }
    EXPECT_EQ(DescribeEvidenceConfidence(codes), expected);
    EXPECT_EQ(expected.size(), 250u);

    // Exactly 220 bytes is not past the bound; the next item crosses it and ends the text.
    const std::string exact(220, 'e');
    // Appending ", b" to 220 bytes makes 223, so "c" is left out.
    EXPECT_EQ(DescribeEvidenceConfidence(Reasons{exact, "b", "c"}), exact + ", b");
    const std::string longer(221, 'l');
    // The bound is tested after an item is added and does not cut into one: 221 bytes are already
    // past it, but they stay whole.
    EXPECT_EQ(DescribeEvidenceConfidence(Reasons{longer, "b"}), longer);
}

// The test is a bare two-letter prefix: "zhx" passes without being a Chinese locale, a leading
// space fails, and so do texts shorter than two letters.
TEST(ThrowDebugReadoutTest, ChineseOnlyForLocalesBeginningWithLowerCaseZh) {
    const struct {
        std::string_view locale;
        bool chinese;
    } kCases[] = {
        {"zh", true},  {"zh-cn", true}, {"zh-TW", true}, {"zhx", true},  {"ZH", false},
        {"Zh", false}, {"z", false},    {"", false},     {" zh", false}, {"en", false},
    };
    for (const auto& c : kCases) {
        // The quotes make the empty locale and the leading space visible in a failure.
        EXPECT_EQ(IsDebugReadoutChinese(c.locale), c.chinese) << "'" << c.locale << "'";
    }
}

TEST(ThrowDebugReadoutTest, MinimalRecordGivesTheMainAndRunupTimingLinesOnly) {
    // A default record has no creation time, no point and no measurements, so what it prints are
    // the fallback texts.
    const NadesThrowDebugRecord record;
    const ThrowDebugReadout english = ComposeThrowDebugReadout(record, false);
    // The main line and the timing line are printed even without data, with "unknown" in the open
    // places; the other leading lines are left out entirely.
    EXPECT_EQ(english.leading,
              (std::vector<std::string>{
                  "[Nades debug] Buttons unknown · Uncertain/complex action throw; preparation "
                  "stance: unknown.",
                  "[Nades debug] Observed ground run-up unknown; W-to-Jump unknown.",
              }));
    // Without a confirmed creation the sampling line changes its wording and leaves out the run-up
    // version, but still names the point version.
    EXPECT_EQ(english.sampling,
              "[Nades debug] Projectile creation unconfirmed; interaction references use "
              "near-event observations; point single-interaction-point-v3.");

    const ThrowDebugReadout chinese = ComposeThrowDebugReadout(record, true);
    EXPECT_EQ(chinese.leading,
              (std::vector<std::string>{
                  "[Nades debug] 按键未确定·未确定/复杂动作投掷；准备姿态：未确定。",
                  "[Nades debug] 观测助跑 未确定；W到跳跃 未确定。",
              }));
    EXPECT_EQ(chinese.sampling,
              "[Nades debug] 弹体创建时间未确认；交互点按投掷事件附近观测选取；点位 "
              "single-interaction-point-v3。");
}

// A record that turns every conditional line on.
NadesThrowDebugRecord FullRecord() {
    NadesThrowDebugRecord record;
    record.event.weapon = "weapon_smokegrenade";
    // Its presence matters for the text, not its value: it selects the label createTime, while the
    // number printed is creationTime below.
    record.event.createTime = 12.0;
    // Printed as 12.3456789, so nine significant digits are kept.
    record.creationTime = 12.345678912;
    ThrowTechniqueAnalysis& analysis = record.analysis;
    analysis.movement = "running";
    analysis.airAction = "jump";
    analysis.posture = "standing";
    analysis.motionPattern = "ground-runup";
    analysis.needJump = true;
    analysis.mouseButton = "left";
    analysis.throwStrength = 0.75;
    analysis.runup.pattern = "one-step";
    analysis.runup.confidence = "matched";
    analysis.runup.reasons = {"one-step-template", "terminal-plateau"};
    // The measurements from here on show the rounding: speed and distance get two decimals
    // (250.123 to 250.12, 101.257 to 101.26), times get one (120.04 to 120.0, 64.96 to 65.0, 87.66
    // to 87.7).
    analysis.runup.evidence.peakSpeed = 250.123;
    analysis.runup.evidence.longestPlateauMs = 120.04;
    analysis.runup.evidence.terminalPlateauMs = 64.96;
    analysis.evidence.groundRunupMs = 412.31;
    analysis.evidence.groundRunupDistance = 101.257;
    analysis.evidence.forwardToJumpMs = 87.66;
    // Turns the batch line on; the count itself is not printed.
    analysis.sampling.coalescedBatches = 2;
    // Filled together with the button reasons so that the text has to choose: the conflicts are
    // shown and the button reasons are not.
    analysis.buttonEvidence.conflicts = {"release-order-conflict"};
    analysis.buttonEvidence.reasons = {"button-reason"};
    // The middle code is held back while the run-up confidence is "matched", so the evidence line
    // lists the other two.
    analysis.reasons = {"forward-held", "step-count-not-observed", "jump-after-run"};
    NadesInteractionPoint point;
    // Yields the crouching text of the main line although posture says "standing": the point's own
    // stance wins.
    point.crouching = true;
    record.interaction.point = point;
    return record;
}

// The eight lines in order, counted from 0. The cases further down refer to them by this index, so
// adding or moving a line here means renumbering their removed values.
const std::vector<std::string> kFullEnglish = {
    "[Nades debug] Left click · One-step run jump throw; preparation stance: hold Ctrl to crouch.",
    "[Nades debug] Same-clock pose observations batched with input edges retained; within-batch "
    "subtick ordering is uncertain. Raw observations are retained.",
    "[Nades debug] Observed ground run-up 412.3ms / 101.26 units; W-to-Jump 87.7ms.",
    "[Nades debug] Ground peak speed 250.12; longest near-peak interval 120.0ms; terminal "
    "interval 65.0ms.",
    "[Nades debug] Observed throwStrength associated with this throw: 0.75.",
    "[Nades debug] Conflicting button evidence; buttons unknown: release-order-conflict",
    "[Nades debug] Run-up subtype evidence: one-step-template, terminal-plateau",
    "[Nades debug] Evidence: forward-held, jump-after-run",
};

TEST(ThrowDebugReadoutTest, EveryConditionalLineInItsOrder) {
    const ThrowDebugReadout english = ComposeThrowDebugReadout(FullRecord(), false);
    EXPECT_EQ(english.leading, kFullEnglish);
    EXPECT_EQ(english.sampling,
              "[Nades debug] Samples: before RunCommand; projectile createTime=12.3456789 (engine "
              "time); run-up analysis observed-runup-v5; point single-interaction-point-v3.");

    // The Chinese text has the same eight lines in the same order, and codes such as
    // release-order-conflict stay untranslated.
    const ThrowDebugReadout chinese = ComposeThrowDebugReadout(FullRecord(), true);
    EXPECT_EQ(chinese.leading,
              (std::vector<std::string>{
                  "[Nades debug] 左键·跑一步跳投；准备姿态：请按住 Ctrl 蹲下。",
                  "[Nades debug] 已按同一引擎时刻合并重复位姿观测，保留输入边沿；批内 subtick "
                  "先后存在不确定性，原始记录已保留。",
                  "[Nades debug] 观测助跑 412.3ms / 101.26单位；W到跳跃 87.7ms。",
                  "[Nades debug] 地面峰值速度 250.12；最长稳定段 120.0ms；末段稳定 65.0ms。",
                  "[Nades debug] 本次投掷关联的实测 throwStrength=0.75。",
                  "[Nades debug] 按键证据冲突，按键未确定：release-order-conflict",
                  "[Nades debug] 助跑细分依据：one-step-template, terminal-plateau",
                  "[Nades debug] 证据说明：forward-held, jump-after-run",
              }));
    EXPECT_EQ(chinese.sampling,
              "[Nades debug] 采样在RunCommand前；弹体 createTime=12.3456789（引擎时间）；助跑算法 "
              "observed-runup-v5；点位 single-interaction-point-v3。");
}

TEST(ThrowDebugReadoutTest, EachConditionalLineFollowsItsCondition) {
    const struct {
        std::string_view name;
        // Applied to a fresh full record, so the cases do not build on each other.
        std::function<void(ThrowTechniqueAnalysis&)> change;
        // The line of kFullEnglish that goes, or -1 when the lines after the main line stay.
        int removed;
        // The line that takes its place, if any.
        std::string_view added;
    } kCases[] = {
        {"no batches", [](auto& a) { a.sampling.coalescedBatches = 0; }, 1, ""},
        {"no peak speed", [](auto& a) { a.runup.evidence.peakSpeed.reset(); }, 3, ""},
        {"no longest plateau", [](auto& a) { a.runup.evidence.longestPlateauMs.reset(); }, 3, ""},
        {"no terminal plateau", [](auto& a) { a.runup.evidence.terminalPlateauMs.reset(); }, 3, ""},
        {"no strength", [](auto& a) { a.throwStrength.reset(); }, 4, ""},
        // Without conflicts the button reasons show only while the button is unknown.
        {"no conflicts, button known", [](auto& a) { a.buttonEvidence.conflicts.clear(); }, 5, ""},
        {"no conflicts, button unknown",
         [](auto& a) {
             // With the conflicts gone and the button unknown, the reason set in FullRecord takes
             // the same place in the list.
             a.buttonEvidence.conflicts.clear();
             a.mouseButton = "unknown";
         },
         5, "[Nades debug] Buttons unknown: button-reason"},
        {"conflicts win over button reasons", [](auto& a) { a.mouseButton = "unknown"; }, -1, ""},
        {"no button reasons, button unknown",
         [](auto& a) {
             a.buttonEvidence.conflicts.clear();
             // Without a reason to show, the line disappears; it does not fall back to the
             // "insufficient-evidence" placeholder.
             a.buttonEvidence.reasons.clear();
             a.mouseButton = "unknown";
         },
         5, ""},
        {"no run-up reasons", [](auto& a) { a.runup.reasons.clear(); }, 6, ""},
        {"walking keeps run-up reasons", [](auto& a) { a.movement = "walking"; }, -1, ""},
        {"run-up reasons only for a gait", [](auto& a) { a.movement = "w"; }, 6, ""},
        {"step count shown while the run-up is unknown",
         [](auto& a) { a.runup.confidence = "unknown"; }, 7,
         "[Nades debug] Evidence: forward-held, step-count-not-observed, jump-after-run"},
        {"step count alone is no evidence",
         [](auto& a) { a.reasons = {"step-count-not-observed"}; }, 7, ""},
        {"step count alone while the run-up is unknown",
         [](auto& a) {
             // The code stands alone here, so the unknown confidence decides between this line and
             // none.
             a.reasons = {"step-count-not-observed"};
             a.runup.confidence = "unknown";
         },
         7, "[Nades debug] Evidence: step-count-not-observed"},
        {"no reasons", [](auto& a) { a.reasons.clear(); }, 7, ""},
    };
    for (const auto& c : kCases) {
        NadesThrowDebugRecord record = FullRecord();
        c.change(record.analysis);
        // Skips the main line, because changes to movement or mouseButton alter it as well.
        std::vector<std::string> expected(kFullEnglish.begin() + 1, kFullEnglish.end());
        if (c.removed >= 1) {
            // removed counts from the main line but expected starts one line later, so removed 5
            // is index 4 here.
            const auto at = expected.begin() + (c.removed - 1);
            if (c.added.empty()) {
                expected.erase(at);
            } else {
                *at = c.added;
            }
        }
        const ThrowDebugReadout readout = ComposeThrowDebugReadout(record, false);
        // begin() + 1 below is valid only on a list that is not empty.
        ASSERT_FALSE(readout.leading.empty()) << c.name;
        EXPECT_EQ(std::vector<std::string>(readout.leading.begin() + 1, readout.leading.end()),
                  expected)
            << c.name;
    }
}

TEST(ThrowDebugReadoutTest, RunupTimingPlacesAreUnknownSeparately) {
    NadesThrowDebugRecord record;
    record.analysis.evidence.forwardToJumpMs = 87.66;
    // A distance without a duration is not shown: the run-up part needs groundRunupMs, so it reads
    // "unknown" as a whole.
    record.analysis.evidence.groundRunupDistance = 55;
    // Index 1, because the default record has no batch line between the main line and this one.
    EXPECT_EQ(ComposeThrowDebugReadout(record, false).leading.at(1),
              "[Nades debug] Observed ground run-up unknown; W-to-Jump 87.7ms.");
    EXPECT_EQ(ComposeThrowDebugReadout(record, true).leading.at(1),
              "[Nades debug] 观测助跑 未确定；W到跳跃 87.7ms。");

    record.analysis.evidence.forwardToJumpMs.reset();
    // Zero is a measurement, not a missing value: it prints as 0.0ms and brings the distance of 55
    // back with it.
    record.analysis.evidence.groundRunupMs = 0;
    EXPECT_EQ(ComposeThrowDebugReadout(record, false).leading.at(1),
              "[Nades debug] Observed ground run-up 0.0ms / 55.00 units; W-to-Jump unknown.");
    EXPECT_EQ(ComposeThrowDebugReadout(record, true).leading.at(1),
              "[Nades debug] 观测助跑 0.0ms / 55.00单位；W到跳跃 未确定。");
}

TEST(ThrowDebugReadoutTest, FormattedLinesAreCutToTheirBuffers) {
    NadesThrowDebugRecord record = FullRecord();
    ThrowTechniqueAnalysis& analysis = record.analysis;
    // 1e300 prints as 301 digits: each formatted value outgrows its buffer.
    analysis.evidence.groundRunupMs = 1e300;
    analysis.evidence.forwardToJumpMs = 1e300;
    analysis.runup.evidence.peakSpeed = 1e300;
    // Longer than the whole sampling line may be, so the cut falls inside the version text.
    record.analysis.runup.version = std::string(300, 'v');

    const ThrowDebugReadout readout = ComposeThrowDebugReadout(record, false);
    const std::string runupPrefix = "[Nades debug] Observed ground run-up ";
    // Index 2 here: the full record has the batch line in front.
    const std::string& timing = readout.leading.at(2);
    // The offsets below count from the end of this prefix and mean nothing if it differs.
    ASSERT_EQ(timing.substr(0, runupPrefix.size()), runupPrefix);
    // The first value keeps 95 bytes of digits, the second 63.
    const std::string digits = "0123456789";
    // The cut takes the unit and the distance along: after 95 digits the text goes straight on
    // with the next label.
    EXPECT_EQ(timing.find_first_not_of(digits, runupPrefix.size()), runupPrefix.size() + 95)
        << timing;
    // "; W-to-Jump " is 12 bytes long, so the second value starts at 95 + 12 = 107 after the
    // prefix.
    EXPECT_EQ(timing.substr(runupPrefix.size() + 95, 12), "; W-to-Jump ");
    EXPECT_EQ(timing.find_first_not_of(digits, runupPrefix.size() + 107),
              runupPrefix.size() + 107 + 63);
    // 107 bytes, 63 digits and the final period, which is added after the cut value and therefore
    // survives.
    EXPECT_EQ(timing.size(), runupPrefix.size() + 107 + 64);
    EXPECT_EQ(timing.back(), '.');

    const std::string& peak = readout.leading.at(3);
    // This line is cut as a whole and not value by value: the speed alone fills it, and neither
    // the intervals nor the period remain.
    EXPECT_EQ(peak.size(), 223u);
    // rfind from position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(peak.rfind("[Nades debug] Ground peak speed 1", 0), 0u) << peak;

    EXPECT_EQ(readout.sampling.size(), 239u);
    EXPECT_EQ(readout.sampling.rfind("[Nades debug] Samples: before RunCommand; projectile ", 0),
              0u);
    // Ending in a letter of the version shows that the point version and the period are lost.
    EXPECT_EQ(readout.sampling.back(), 'v');
}

TEST(ThrowDebugReadoutTest, StanceTextsWithAndWithoutAPoint) {
    const struct {
        // An empty std::optional<bool> still gives an engaged outer value, a point of unknown
        // stance; std::nullopt leaves the outer one empty, which is no point at all.
        std::optional<std::optional<bool>> point;  // outer: a point; inner: its crouching
        std::string_view airAction;
        // Matters in the rows without a point: a point with crouching false reads "standing." even
        // when this is "crouched". Without one, "crouched" gives the Ctrl text on the ground but
        // not in a jump.
        std::string_view posture;
        std::string_view english;
        std::string_view chinese;
    } kCases[] = {
        {std::optional<bool>(true), "grounded", "standing", "hold Ctrl to crouch.",
         "请按住 Ctrl 蹲下。"},
        {std::optional<bool>(false), "grounded", "crouched", "standing.", "站立。"},
        {std::optional<bool>(), "grounded", "duck-before-jump", "stance unknown; adjust manually.",
         "姿态未确定，请自行调整。"},
        {std::nullopt, "jump", "duck-before-jump",
         "hold Ctrl to crouch; preparation point unknown.", "请按住 Ctrl 蹲下；准备点未确定。"},
        {std::nullopt, "grounded", "crouched", "hold Ctrl to crouch; preparation point unknown.",
         "请按住 Ctrl 蹲下；准备点未确定。"},
        {std::nullopt, "jump", "crouched", "unknown.", "未确定。"},
        {std::nullopt, "jump", "duck-after-jump",
         "jump standing, then press Ctrl; preparation point unknown.",
         "站立起跳，再按 Ctrl；准备点未确定。"},
        {std::nullopt, "grounded", "standing", "unknown.", "未确定。"},
    };
    for (const auto& c : kCases) {
        NadesThrowDebugRecord record;
        record.analysis.airAction = c.airAction;
        record.analysis.posture = c.posture;
        if (c.point.has_value()) {
            NadesInteractionPoint point;
            point.crouching = *c.point;
            record.interaction.point = point;
        }
        const std::string english = ComposeThrowDebugReadout(record, false).leading.at(0);
        const std::string chinese = ComposeThrowDebugReadout(record, true).leading.at(0);
        const std::string englishStance = "; preparation stance: " + std::string(c.english);
        const std::string chineseStance = "；准备姿态：" + std::string(c.chinese);
        // Compares the end alone, since the technique label in front varies with the row.
        EXPECT_TRUE(english.ends_with(englishStance)) << english;
        EXPECT_TRUE(chinese.ends_with(chineseStance)) << chinese;
    }
}

TEST(ThrowDebugReadoutTest, ButtonLabelsOfTheMainLine) {
    const struct {
        // Matched with its exact letter case: "Left" is treated like an unknown button.
        std::string_view mouseButton;
        std::string_view english;
        std::string_view chinese;
    } kCases[] = {
        {"left", "Left click", "左键"},
        {"right", "Right click", "右键"},
        {"both", "Both buttons", "双键"},
        {"unknown", "Buttons unknown", "按键未确定"},
        {"Left", "Buttons unknown", "按键未确定"},
    };
    for (const auto& c : kCases) {
        NadesThrowDebugRecord record;
        // Pins the technique to "In place throw", so just the button text varies.
        record.analysis.movement = "standing";
        record.analysis.mouseButton = c.mouseButton;
        // English sets spaces around the middle dot and Chinese does not.
        EXPECT_EQ(ComposeThrowDebugReadout(record, false).leading.at(0),
                  "[Nades debug] " + std::string(c.english) +
                      " · In place throw; preparation stance: unknown.");
        EXPECT_EQ(ComposeThrowDebugReadout(record, true).leading.at(0),
                  "[Nades debug] " + std::string(c.chinese) + "·原地投掷；准备姿态：未确定。");
    }
}

TEST(ThrowDebugReadoutTest, SamplingLineNamesTheProjectileClock) {
    NadesThrowDebugRecord record;
    record.creationTime = 1234.5;
    record.analysis.runup.version = "runup-v9";
    record.interaction.version = "point-v7";
    // With no createTime the label falls back to spawnTime.
    record.event.spawnTime = 1234.5;
    EXPECT_EQ(ComposeThrowDebugReadout(record, false).sampling,
              "[Nades debug] Samples: before RunCommand; projectile spawnTime=1234.5 (engine "
              "time); run-up analysis runup-v9; point point-v7.");
    // Both clocks are set from here on, and createTime wins.
    record.event.createTime = 1234.5;
    EXPECT_EQ(ComposeThrowDebugReadout(record, false).sampling,
              "[Nades debug] Samples: before RunCommand; projectile createTime=1234.5 (engine "
              "time); run-up analysis runup-v9; point point-v7.");
    EXPECT_EQ(ComposeThrowDebugReadout(record, true).sampling,
              "[Nades debug] 采样在RunCommand前；弹体 createTime=1234.5（引擎时间）；助跑算法 "
              "runup-v9；点位 point-v7。");
    // Without a confirmed creation the event's clocks do not matter.
    record.creationTime.reset();
    EXPECT_EQ(ComposeThrowDebugReadout(record, false).sampling,
              "[Nades debug] Projectile creation unconfirmed; interaction references use "
              "near-event observations; point point-v7.");
}

TEST(ThrowDebugReadoutTest, MarkerOutcomeLines) {
    // No reasons yet, so the line ends in the same placeholder that DescribeEvidenceConfidence
    // gives.
    NadesDebugPointSelection selection;
    EXPECT_EQ(DescribeMissingInteractionPoint(selection, false),
              "[Nades debug] No usable ground interaction point: insufficient-evidence");
    selection.reasons = {"no-ground-hit", "start-solid"};
    EXPECT_EQ(DescribeMissingInteractionPoint(selection, false),
              "[Nades debug] No usable ground interaction point: no-ground-hit, start-solid");
    EXPECT_EQ(DescribeMissingInteractionPoint(selection, true),
              "[Nades debug] 无法找到可用的地面交互点：no-ground-hit, start-solid");

    using Lines = std::vector<std::string_view>;
    // The first argument chooses between a near-throw reference, which takes two lines, and a
    // ground interaction point, which takes one.
    EXPECT_EQ(DescribeInteractionMarkerReady(true, false),
              (Lines{"[Nades debug] Near-throw ground reference ready. Touch its marker and press "
                     "E to return to that same point and aim.",
                     "[Nades debug] Reference placement restores position and aim; movement "
                     "speed and release timing remain manual."}));
    EXPECT_EQ(
        DescribeInteractionMarkerReady(true, true),
        (Lines{"[Nades debug] 出手附近的地面参考交互点已生成。触碰模型后按E返回同一点并瞄准。",
               "[Nades debug] 参考点仅用于定位和瞄准，跑动速度和出手时机需自行复现。"}));
    EXPECT_EQ(DescribeInteractionMarkerReady(false, false),
              (Lines{"[Nades debug] Ground interaction point ready. Touch its marker and press E "
                     "to return to that same point and aim; crouching remains manual."}));
    EXPECT_EQ(
        DescribeInteractionMarkerReady(false, true),
        (Lines{"[Nades debug] 地面交互点已生成。触碰模型后按E返回同一点并瞄准；蹲姿需手动保持。"}));

    // An empty error gets a default sentence; other text is passed through behind the tag, with
    // its own period.
    EXPECT_EQ(DescribeInteractionMarkerFailure(""),
              "[Nades debug] Interaction marker unavailable.");
    EXPECT_EQ(DescribeInteractionMarkerFailure("Entity limit reached."),
              "[Nades debug] Entity limit reached.");
}

}  // namespace
}  // namespace vorelix::nades
