// The technique texts of a lineup: the keys its movement text reads as, both languages' tables,
// the mouse-button labels, the technique and instruction lines, and the label of a published
// throw analysis.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nades/tools/nades_lineup_data.h"
#include "nades/tools/throw_technique_texts.h"

namespace vorelix::nades {
namespace {

// Aliases match as whole words after trimming and ignoring case; separators are not folded in
// general. That is why "running_tow_steps" has an alias while "running tow steps" comes back as
// typed, and "w-tap" reads as "w" while "w tap" does not. Blank text and "jump" both become
// "standing", so the key alone can't tell a jump throw from a standing one.
TEST(ThrowTechniqueTextsTest, MovementTextsReadAsTechniqueKeys) {
    const struct {
        std::string_view movement;
        std::string_view key;
    } cases[] = {
        {"", "standing"},
        {" \t\n", "standing"},
        {"Standing", "standing"},
        {"JUMP", "standing"},
        {"w", "w"},
        {"W_Tap", "w"},
        {" w-tap ", "w"},
        {"running", "running"},
        {"Run", "running"},
        {"running_one_step", "running_one_step"},
        {"Running-One-Step", "running_one_step"},
        {"running one step", "running_one_step"},
        {"running_two_steps", "running_two_steps"},
        {"running-two-steps", "running_two_steps"},
        {"RUNNING TWO STEPS", "running_two_steps"},
        {"running_tow_steps", "running_two_steps"},
        {"walking", "walking"},
        {"Walk", "walking"},
        {"walking_one_step", "walking_one_step"},
        {"walking-one-step", "walking_one_step"},
        {"walking one step", "walking_one_step"},
        {"walking_two_steps", "walking_two_steps"},
        {"walking-two-steps", "walking_two_steps"},
        {"walking two steps", "walking_two_steps"},
        {"Walking_Tow_Steps", "walking_two_steps"},
        {"crouching", "crouching"},
        {"Crouch", "crouching"},
        {"OTHER", "other"},
        // No alias: the trimmed text itself, its case kept.
        {" Sprint\t", "Sprint"},
        {"running tow steps", "running tow steps"},
        {"walking-tow-steps", "walking-tow-steps"},
        {"w tap", "w tap"},
    };
    // The quotes in the failure message make blank and padded movements visible.
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeThrowTechniqueKey(c.movement), c.key) << "'" << c.movement << "'";
    }
}

// The lookup takes a key that is already normalized and matches it exactly. "Standing", "run" and
// "" find nothing here, although NormalizeThrowTechniqueKey would turn each of them into a key
// that has a row.
TEST(ThrowTechniqueTextsTest, BothLanguagesTablesHoldEveryKeyButOther) {
    struct Row {
        std::string_view key;
        ThrowTechniqueTexts english;
        ThrowTechniqueTexts chinese;
    };
    // Each text triple holds the label, then the instruction for a plain throw, then the one for a
    // jump throw. All three are strings, so a swapped pair would still compile.
    const Row kRows[] = {
        {"standing",
         {"Standing", "Throw in place", "Jump throw in place"},
         {"站立", "原地投掷", "原地跳投"}},
        {"w",
         {"W tap", "Tap W while throwing; do not hold W",
          "Tap W while jump throwing; do not hold W"},
         {"W 点按", "点按W同时投掷，不要长按W", "点按W同时跳投，不要长按W"}},
        {"running",
         {"Running", "Throw while running", "Jump throw while running"},
         {"跑动", "跑动投掷", "跑动跳投"}},
        {"running_one_step",
         {"Run one step", "Run one step, then throw", "Run one step, then jump throw"},
         {"跑一步", "跑一步后投掷", "跑一步后跳投"}},
        {"running_two_steps",
         {"Run two steps", "Run two steps, then throw", "Run two steps, then jump throw"},
         {"跑两步", "跑两步后投掷", "跑两步后跳投"}},
        {"walking",
         {"Walking", "Throw while walking", "Jump throw while walking"},
         {"静步", "静步投掷", "静步跳投"}},
        {"walking_one_step",
         {"Walk one step", "Walk one step, then throw", "Walk one step, then jump throw"},
         {"静步一步", "静步一步后投掷", "静步一步后跳投"}},
        {"walking_two_steps",
         {"Walk two steps", "Walk two steps, then throw", "Walk two steps, then jump throw"},
         {"静步两步", "静步两步后投掷", "静步两步后跳投"}},
        {"crouching",
         {"Crouch", "Throw while crouching", "Jump throw while crouching"},
         {"蹲下", "蹲下投掷", "蹲下跳投"}},
    };
    for (const Row& row : kRows) {
        // The optional result is compared directly with the expected texts. An empty optional is
        // unequal to any value, so a missing row fails the check without being dereferenced.
        EXPECT_EQ(GetThrowTechniqueTexts(row.key, "en"), row.english) << row.key;
        EXPECT_EQ(GetThrowTechniqueTexts(row.key, ""), row.english) << row.key;
        // The language is trimmed and its case ignored, and a region suffix such as "-TW" still
        // selects the one Chinese table. An empty language selects English.
        EXPECT_EQ(GetThrowTechniqueTexts(row.key, " ZH "), row.chinese) << row.key;
        EXPECT_EQ(GetThrowTechniqueTexts(row.key, "zh-TW"), row.chinese) << row.key;
    }
    // "other" has no row in either language, so code that builds a line for it needs wording of
    // its own, such as "Custom throw".
    for (const std::string_view key : {"other", "Standing", "run", "", "sprint"}) {
        EXPECT_EQ(GetThrowTechniqueTexts(key, "en"), std::nullopt) << key;
        EXPECT_EQ(GetThrowTechniqueTexts(key, "zh"), std::nullopt) << key;
    }
    // The Chinese texts are UTF-8 bytes: "W 点按" and the full-width comma of the W tap.
    const std::optional<ThrowTechniqueTexts> w = GetThrowTechniqueTexts("w", "zh");
    // ASSERT rather than EXPECT: the lines below dereference the optional, which is undefined
    // behavior when it is empty.
    ASSERT_TRUE(w.has_value());
    // Escaped bytes pin the encoding independently of how the compiler reads this source file. The
    // literals in the rows above could be misread in the same way as the table's own and still
    // compare equal.
    EXPECT_EQ(w->label, "W \xE7\x82\xB9\xE6\x8C\x89");
    EXPECT_NE(w->throwInstruction.find("\xEF\xBC\x8C"), std::string_view::npos);
}

TEST(ThrowTechniqueTextsTest, ButtonLabelsByLanguageAndMouseButtonTexts) {
    // The extra parentheses around the braced value are required: the preprocessor doesn't treat
    // braces as grouping, so the commas inside would split it into further macro arguments.
    EXPECT_EQ(
        GetThrowButtonLabels("en-US"),
        (ThrowButtonLabels{"Left click", "Right click", "Both buttons", "Throw", "Jump throw"}));
    // A lone "z" is not enough to select Chinese, so it gets the English labels.
    EXPECT_EQ(GetThrowButtonLabels("z"), GetThrowButtonLabels("en"));
    EXPECT_EQ(GetThrowButtonLabels("\tzh"),
              (ThrowButtonLabels{"左键", "右键", "左右键", "投掷", "跳投"}));
    EXPECT_EQ(GetThrowButtonLabels("zh").left, "\xE5\xB7\xA6\xE9\x94\xAE");

    // The spellings form a fixed list, matched after trimming and ignoring case. "left+right" is
    // on it but "right+left" and "leftclick" are not. Text off the list gives an empty label,
    // which lets a caller leave the button out instead of showing raw input.
    const struct {
        std::string_view button;
        std::string_view english;
        std::string_view chinese;
    } cases[] = {
        {"right_click", "Right click", "右键"},
        {"Right-Click", "Right click", "右键"},
        {"right click", "Right click", "右键"},
        {" RIGHT ", "Right click", "右键"},
        {"both_click", "Both buttons", "左右键"},
        {"both-click", "Both buttons", "左右键"},
        {"Both", "Both buttons", "左右键"},
        {"left+right", "Both buttons", "左右键"},
        {"both buttons", "Both buttons", "左右键"},
        {"left_click", "Left click", "左键"},
        {"LEFT-CLICK", "Left click", "左键"},
        {"left click", "Left click", "左键"},
        {"\tleft\n", "Left click", "左键"},
        {"", "", ""},
        {"middle", "", ""},
        {"right+left", "", ""},
        {"leftclick", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalizeMouseButton(c.button, "en"), c.english) << "'" << c.button << "'";
        EXPECT_EQ(LocalizeMouseButton(c.button, "zh-CN"), c.chinese) << "'" << c.button << "'";
    }
}

// The flag alone is enough; without it the trimmed movement must be the whole word "jump" in any
// case, so "jumping" doesn't count. The test has to see the raw movement, because normalizing it
// first would already have turned "jump" into "standing".
TEST(ThrowTechniqueTextsTest, JumpThrowWhenNeededOrWhenTheMovementIsJump) {
    EXPECT_TRUE(IsJumpThrowLineup("running", true));
    EXPECT_TRUE(IsJumpThrowLineup(" Jump\t", false));
    EXPECT_FALSE(IsJumpThrowLineup("jumping", false));
    EXPECT_FALSE(IsJumpThrowLineup("", false));
}

// Builds a lineup without setting throwAnalysis, so its technique line comes from the movement,
// button and jump flag. Each pair in the list is a locale followed by its instruction, kept in the
// given order, which matters where selection falls back to the first translation.
NadesItem TechniqueLineup(std::string movement, std::string mouse_button, bool need_jump,
                          std::vector<std::pair<std::string, std::string>> instructions = {}) {
    NadesItem item;
    item.movement = std::move(movement);
    item.mouseButton = std::move(mouse_button);
    item.needJump = need_jump;
    // Binding by non-const reference lets the strings be moved out. The vector is a by-value
    // parameter, so this empties only the function's own copy.
    for (auto& [locale, instruction] : instructions) {
        NadesItemTranslation entry;
        entry.locale = std::move(locale);
        entry.instruction = std::move(instruction);
        item.translations.push_back(std::move(entry));
    }
    return item;
}

// The technique line joins label, button and throw word with " | " and drops an empty or unknown
// button. With "w-tap", no button, the jump flag set and locale "z", the key is "w" and the
// language English, giving "W tap | Jump throw". A movement without a table row puts the custom
// wording last, after the button.
TEST(ThrowTechniqueTextsTest, TechniqueAndInstructionLinesOfALineupWithoutAnalysis) {
    struct Case {
        NadesItem item;
        std::string_view locale;
        std::string_view technique;
        std::string_view instruction;
    };
    // Standing lineups expect an empty instruction even though the table has "Throw in place" for
    // that key. The last row shows that a translation in an unrelated language still supplies the
    // instruction when no better one exists, while the technique line stays in the requested
    // language.
    const Case kCases[] = {
        {TechniqueLineup("Run", "left_click", false), "en", "Running | Left click | Throw",
         "Throw while running"},
        {TechniqueLineup("Run", "left_click", true), "en", "Running | Left click | Jump throw",
         "Jump throw while running"},
        {TechniqueLineup("jump", "", false), "en", "Standing | Jump throw", ""},
        {TechniqueLineup("", "", false), "en", "Standing | Throw", ""},
        {TechniqueLineup("sprint", "", false), "en", "Custom throw", ""},
        {TechniqueLineup("sprint", "left", false), "en", "Left click | Custom throw", ""},
        {TechniqueLineup("sprint", "both", true), "en", "Both buttons | Custom jump throw", ""},
        {TechniqueLineup("other", "", false), "zh-CN", "自定义投法", ""},
        {TechniqueLineup("other", "right", true), " ZH ", "右键 | 自定义跳投", ""},
        {TechniqueLineup("running_one_step", "left", false), "en",
         "Run one step | Left click | Throw", "Run one step, then throw"},
        {TechniqueLineup("standing", "", true), "zh", "站立 | 跳投", ""},
        {TechniqueLineup("walk", "right-click", false), "zh-TW", "静步 | 右键 | 投掷", "静步投掷"},
        {TechniqueLineup("w-tap", "", true), "z", "W tap | Jump throw",
         "Tap W while jump throwing; do not hold W"},
        {TechniqueLineup("crouch", "middle", false), "", "Crouch | Throw", "Throw while crouching"},
        // A translation's instruction wins unless it is blank.
        {TechniqueLineup("run", "", false, {{"en", "  Stand on the box  "}}), "en",
         "Running | Throw", "  Stand on the box  "},
        {TechniqueLineup("run", "", false, {{"en", " \t "}}), "en", "Running | Throw",
         "Throw while running"},
        {TechniqueLineup("jump", "", false, {{"pt", "Pule"}, {"en", "Jump"}}), "pt-br",
         "Standing | Jump throw", "Pule"},
        {TechniqueLineup("sprint", "", false, {{"de", "Sprinten"}}), "en", "Custom throw",
         "Sprinten"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(DescribeLineupTechnique(c.item, c.locale), c.technique)
            << c.item.movement << " '" << c.locale << "'";
        EXPECT_EQ(DescribeLineupInstruction(c.item, c.locale), c.instruction)
            << c.item.movement << " '" << c.locale << "'";
    }
}

// The order is: exact locale, the part before the first hyphen, "zh-cn" for Chinese requests,
// English, then the first entry. "zh_TW" has no hyphen to cut at, so it misses "zh" and reaches
// "zh-cn", whereas "zh-TW" stops at "zh".
TEST(ThrowTechniqueTextsTest, SelectLineupTranslationTriesLocaleLanguageChineseEnglishFirst) {
    // Each instruction names its own entry, so a result shows which one was picked. German comes
    // first so that falling back to English can be told apart from falling back to the first
    // entry; the padded " EN " shows that stored locales are trimmed and case-folded too.
    const NadesItem item = TechniqueLineup(
        "", "", false, {{"de", "de"}, {"pt", "pt"}, {" EN ", "en"}, {"zh", "zh"}, {"zh-cn", "cn"}});
    const struct {
        std::string_view locale;
        std::string_view instruction;
    } cases[] = {
        {"pt-br", "pt"}, {"PT", "pt"},  {" zh-TW ", "zh"},  // " zh" before the hyphen is "zh"
        {"zh_TW", "cn"}, {"Zh", "zh"},  {"fr", "en"},
        {"", "en"},      {"-de", "en"}, {"de-AT-x", "de"},
    };
    for (const auto& c : cases) {
        const NadesItemTranslation* chosen = SelectLineupTranslation(item, c.locale);
        // Stops the test before a null result is dereferenced on the next line.
        ASSERT_NE(chosen, nullptr) << c.locale;
        EXPECT_EQ(chosen->instruction, c.instruction) << c.locale;
    }
    const NadesItem no_english = TechniqueLineup("", "", false, {{"fr", "fr"}, {"de", "de"}});
    // Compares addresses: the result points into the item's own translations and is not a copy. It
    // is valid only while the item lives and its vector isn't reallocated.
    EXPECT_EQ(SelectLineupTranslation(no_english, "ru"), &no_english.translations[0]);
    EXPECT_EQ(SelectLineupTranslation(NadesItem{}, "en"), nullptr);
}

// One analysis together with the lineup fields around it. needJump is the lineup's own flag and
// says whether the throw is a jump throw; the analysis decides whether that flag may be used in
// the label.
struct PublishedCase {
    NadesItemThrowAnalysis analysis;
    std::string itemMovement;
    std::string itemButton;
    bool needJump = false;
    std::string_view english;
    std::string_view chinese;
};

// Seven strings in a row are easy to swap: movement, air action, posture, motion, run-up, run-up
// confidence, mouse button. Leaving out jump_known keeps the field unset, which differs from
// false: when unset, a non-empty air action makes the jump state known; false makes it unknown
// whatever the air action says.
NadesItemThrowAnalysis Analysis(std::string movement, std::string air_action, std::string posture,
                                std::string motion, std::string runup, std::string confidence,
                                std::string mouse, std::optional<bool> jump_known = std::nullopt) {
    NadesItemThrowAnalysis analysis;
    analysis.version = "1";
    analysis.movement = std::move(movement);
    analysis.airAction = std::move(air_action);
    analysis.posture = std::move(posture);
    analysis.motionPattern = std::move(motion);
    analysis.runupPattern = std::move(runup);
    analysis.runupConfidence = std::move(confidence);
    analysis.mouseButton = std::move(mouse);
    analysis.needJumpKnown = jump_known;
    return analysis;
}

// A known jump state adds a throw or jump-throw ending chosen by needJump, not by the air action:
// "duck-after-jump" with air action "jump" but needJump false reads "In place throw". A run-up
// pattern counts only with confidence "matched", so a "likely" two-step walk is just "Walking
// throw". Parts are joined with " · ", and both buttons read "双键" here instead of "左右键".
TEST(ThrowTechniqueTextsTest, PublishedAnalysisLabelsInBothLanguages) {
    const PublishedCase kCases[] = {
        {Analysis("running", "jump", "", "", "one-step", "matched", "both"), "", "", true,
         "Both buttons · One-step run jump throw", "双键 · 跑一步跳投"},
        {Analysis("walking", "grounded", "", "", "continuous", "matched", "left"), "", "", false,
         "Left click · Continuous walk throw", "左键 · 持续静步投掷"},
        {Analysis("walking", "grounded", "", "", "two-step", "likely", "right"), "", "", false,
         "Right click · Walking throw", "右键 · 静步投掷"},
        {Analysis("running", "", "", "", "two-step", "matched", ""), "", "", false, "Two-step run",
         "跑两步"},  // jump not known: the base label alone
        {Analysis("", "fall", "", "", "", "", "left"), "w", "", true,
         "Left click · Throw while falling", "左键 · 掉落中投掷"},
        // needJumpKnown false overrides the air action: no falling text and no suffix.
        {Analysis("running", "fall", "", "", "", "", "", false), "", "", true, "Running", "跑动"},
        {Analysis("standing", "jump", "duck-after-jump", "", "", "", ""), "", "", true,
         "Jump from standing, then crouch and throw", "站立起跳后蹲下投掷"},
        {Analysis("standing", "jump", "duck-after-jump", "", "", "", ""), "", "", false,
         "In place throw", "原地投掷"},
        {Analysis("w", "jump", "", "forward-jump-start", "", "", ""), "", "", true,
         "W start jump throw", "W起步跳投"},
        {Analysis("w", "grounded", "", "shift-forward-jump-start", "", "", ""), "", "", false,
         "Shift+W start throw", "Shift+W起步投掷"},
        {Analysis("w", "", "", "shift-directional-tap", "", "", ""), "", "", false, "Shift+W tap",
         "Shift+W点按"},
        {Analysis("w", "", "", "directional-tap", "", "", ""), "", "", false, "Forward tap",
         "W点按"},
        {Analysis("w", "", "", "stationary", "", "", ""), "", "", false, "Forward", "W前进"},
        {Analysis("other", "grounded", "crouched", "", "", "", ""), "", "", false,
         "Crouching throw", "蹲下投掷"},
        {Analysis("other", "jump", "duck-before-jump", "", "", "", ""), "", "", true,
         "Crouching jump throw", "蹲下跳投"},
        {Analysis("other", "grounded", "", "stationary", "", "", ""), "", "", false,
         "In place throw", "原地投掷"},
        {Analysis("other", "jump", "", "", "", "", "", true), "", "", true, "Jump throw", "跳投"},
        {Analysis("other", "jump", "", "", "", "", ""), "", "left", false, "Left click", "左键"},
        {Analysis("other", "", "", "", "", "", "Left"), "", "", false, "", ""},
        // The lineup's movement and button stand in for empty ones; words match exactly.
        {Analysis("", "grounded", "", "", "", "", ""), "running", "right", false,
         "Right click · Running throw", "右键 · 跑动投掷"},
        {Analysis("", "grounded", "", "", "", "", ""), "Running", "right_click", false, "", ""},
    };
    // Each case goes through both entry points. DescribeLineupTechnique must return the published
    // label whenever an analysis is present, even an empty one: the last row expects "", not
    // "Running | Right click | Throw".
    for (const PublishedCase& c : kCases) {
        NadesItem item;
        item.movement = c.itemMovement;
        item.mouseButton = c.itemButton;
        item.needJump = c.needJump;
        item.throwAnalysis = c.analysis;
        EXPECT_EQ(DescribePublishedTechnique(item, false), c.english) << c.english;
        EXPECT_EQ(DescribePublishedTechnique(item, true), c.chinese) << c.chinese;
        EXPECT_EQ(DescribeLineupTechnique(item, "en"), c.english) << c.english;
        EXPECT_EQ(DescribeLineupTechnique(item, "ZH-hk"), c.chinese) << c.chinese;
    }
}

// With an analysis present the instruction from the technique table is dropped, so "running" no
// longer yields "Throw while running". A translation's own instruction is still shown.
TEST(ThrowTechniqueTextsTest, PublishedAnalysisSilencesTheTechniqueInstruction) {
    NadesItem item = TechniqueLineup("running", "left", false);
    item.throwAnalysis = Analysis("running", "grounded", "", "", "", "", "");
    EXPECT_EQ(DescribeLineupInstruction(item, "en"), "");
    NadesItemTranslation english;
    english.locale = "en";
    english.instruction = "Aim at the antenna";
    item.translations.push_back(english);
    EXPECT_EQ(DescribeLineupInstruction(item, "en"), "Aim at the antenna");
    // Without an analysis the published label is empty, even though movement and button are filled
    // in; those two only fill gaps in an existing analysis.
    EXPECT_EQ(DescribePublishedTechnique(TechniqueLineup("running", "left", false), false), "");
}

}  // namespace
}  // namespace vorelix::nades
