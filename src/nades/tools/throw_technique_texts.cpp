/*
 * Turns a lineup into the two short texts a player reads: a technique line and an instruction
 * line, in English or Chinese. A lineup with a published throw analysis is worded from that
 * analysis by chained string matches; any other has its free movement text reduced to a key, which
 * is looked up in a constant table. The jump decision is taken from the raw movement text beside
 * the key, because the key no longer carries it. There is no mutable shared state; the tables are
 * constants and each call works on its arguments alone.
 */
#include "nades/tools/throw_technique_texts.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

#include "nades/tools/nades_lineup_data.h"
#include "nades/tools/nades_text.h"
#include "nades/tools/throw_technique_words.h"

namespace vorelix::nades {
namespace {

// `alias` is matched ignoring case, but `key` must be spelled exactly as in kTechniqueTexts, since
// GetThrowTechniqueTexts compares bytes. A key without a row there, such as "other", ends up as a
// custom throw.
struct TechniqueAlias {
    std::string_view alias;
    std::string_view key;
};

// In the order they are tried. The "tow" spellings are kept as the data writes them.
constexpr auto kTechniqueAliases = std::to_array<TechniqueAlias>({
    {"standing", "standing"},
    {"jump", "standing"},
    {"w", "w"},
    {"w_tap", "w"},
    {"w-tap", "w"},
    {"running", "running"},
    {"run", "running"},
    {"running_one_step", "running_one_step"},
    {"running-one-step", "running_one_step"},
    {"running one step", "running_one_step"},
    {"running_two_steps", "running_two_steps"},
    {"running-two-steps", "running_two_steps"},
    {"running two steps", "running_two_steps"},
    {"running_tow_steps", "running_two_steps"},
    {"walking", "walking"},
    {"walk", "walking"},
    {"walking_one_step", "walking_one_step"},
    {"walking-one-step", "walking_one_step"},
    {"walking one step", "walking_one_step"},
    {"walking_two_steps", "walking_two_steps"},
    {"walking-two-steps", "walking_two_steps"},
    {"walking two steps", "walking_two_steps"},
    {"walking_tow_steps", "walking_two_steps"},
    {"crouching", "crouching"},
    {"crouch", "crouching"},
    {"other", "other"},
});

// Both languages sit in one row, so a key has either both sets of texts or none.
struct TechniqueRow {
    std::string_view key;
    ThrowTechniqueTexts english;
    ThrowTechniqueTexts chinese;
};

// The inner braces are positional: label, throw instruction, jump-throw instruction. Swapping the
// last two would still compile and tell players the wrong action.
constexpr auto kTechniqueTexts = std::to_array<TechniqueRow>({
    {"standing",
     {"Standing", "Throw in place", "Jump throw in place"},
     {"站立", "原地投掷", "原地跳投"}},
    {"w",
     {"W tap", "Tap W while throwing; do not hold W", "Tap W while jump throwing; do not hold W"},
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
});

// Positional as well: left, right, both, throw, jump throw.
constexpr ThrowButtonLabels kEnglishButtons = {"Left click", "Right click", "Both buttons", "Throw",
                                               "Jump throw"};
// The word for both buttons differs from the one in kChineseTechniqueWords, so the line of a plain
// lineup and the label of a published one do not read the same there.
constexpr ThrowButtonLabels kChineseButtons = {"左键", "右键", "左右键", "投掷", "跳投"};

// The words only a published label uses: the plain forward movement and the jump throw with no
// base label.
struct PublishedExtraWords {
    std::string_view forward;
    std::string_view jumpThrow;
};

constexpr PublishedExtraWords kEnglishPublishedExtras = {.forward = "Forward",
                                                         .jumpThrow = "Jump throw"};
constexpr PublishedExtraWords kChinesePublishedExtras = {.forward = "W前进", .jumpThrow = "跳投"};

// Compares whole texts ignoring case and does not trim, so the caller trims first.
bool EqualsAnyButtonWord(std::string_view text,
                         std::initializer_list<std::string_view> words) noexcept {
    return std::any_of(words.begin(), words.end(),
                       [text](std::string_view word) { return EqualsIgnoreCase(text, word); });
}

// The inputs of a published label: the analysis's, with the lineup's movement and button when
// the analysis leaves them empty.
struct PublishedInputs {
    // These views own no text; an instance must not outlive the item it was filled from.
    std::string_view movement;
    std::string_view airAction;
    std::string_view posture;
    std::string_view motionPattern;
    std::string_view runupPattern;
    std::string_view runupConfidence;
    // Taken from the item, and given weight only when `jumpKnown` is true.
    bool needJump = false;
    // False leaves the label at its bare base: no throw or jump-throw suffix, and no falling or
    // duck-after-jump label.
    bool jumpKnown = false;
};

// The base label of an analysed movement, empty when no case applies.
std::string_view AnalysedMovementBase(const PublishedInputs& in, const ThrowTechniqueWords& words,
                                      const PublishedExtraWords& extra) {
    // The order of the cases is the priority. A "w" movement is settled here whatever the posture
    // says, and a motion pattern that matches none of the four falls back to the plain forward
    // word.
    if (in.movement == "w") {
        if (in.motionPattern == "forward-jump-start") {
            return words.wStart;
        }
        if (in.motionPattern == "shift-forward-jump-start") {
            return words.shiftWStart;
        }
        if (in.motionPattern == "shift-directional-tap") {
            return words.shiftWTap;
        }
        if (in.motionPattern == "directional-tap") {
            return words.forwardTap;
        }
        return extra.forward;
    }
    if (in.movement == "running" || in.movement == "walking") {
        const bool running = in.movement == "running";
        const std::size_t runup = TechniqueWordIndex(kTechniqueRunupPatterns, in.runupPattern);
        // The step count is named only for a run-up marked exactly "matched". An unknown pattern
        // gives index 3, the array size, so the bound test must stay before the indexing. For
        // example "two-step" gives index 1, "Two-step run" or "Two-step walk".
        if (in.runupConfidence == "matched" && runup < kTechniqueRunupPatterns.size()) {
            return running ? words.runups[runup] : words.walkups[runup];
        }
        return running ? words.running : words.walking;
    }
    // Posture is tested before standing, so a standing movement with a crouched posture reads as
    // crouching.
    if (in.movement == "crouching" || in.posture == "crouched" ||
        in.posture == "duck-before-jump") {
        return words.crouching;
    }
    if (in.movement == "standing" || in.motionPattern == "stationary") {
        return words.inPlace;
    }
    return {};
}

// Puts the movement part together: whole labels first, then base plus suffix. A running movement
// with a matched "one-step" run-up, a known jump and needJump set becomes "One-step run" + " jump
// throw".
std::string DescribeAnalysedMovement(const PublishedInputs& in, const ThrowTechniqueWords& words,
                                     const PublishedExtraWords& extra) {
    if (in.jumpKnown) {
        // Falling wins over needJump, and both labels in this block return without a suffix
        // because they already name the throw.
        if (in.airAction == "fall") {
            return std::string(words.fall);
        }
        if (in.needJump && in.posture == "duck-after-jump") {
            return std::string(words.duckAfterJump);
        }
    }
    std::string text(AnalysedMovementBase(in, words, extra));
    // With the jump unknown, the base stands alone ("Running") rather than claiming either kind of
    // throw.
    if (!in.jumpKnown) {
        return text;
    }
    // A suffix needs a base: the English ones begin with a space. Without a base, a jump still
    // gets its own word and a plain throw gets nothing.
    if (text.empty()) {
        return in.needJump ? std::string(extra.jumpThrow) : std::string();
    }
    text += in.needJump ? words.jumpThrowSuffix : words.throwSuffix;
    return text;
}

}  // namespace

const NadesItemTranslation* SelectLineupTranslation(const NadesItem& item,
                                                    std::string_view locale) noexcept {
    if (const NadesItemTranslation* hit = FindLineupTranslation(item, locale)) {
        return hit;
    }
    // Cuts at the first hyphen, so "zh-Hant-TW" goes straight to "zh" and does not try "zh-Hant".
    if (const std::size_t hyphen = locale.find('-'); hyphen != std::string_view::npos) {
        if (const NadesItemTranslation* hit =
                FindLineupTranslation(item, locale.substr(0, hyphen))) {
            return hit;
        }
    }
    // "zh-TW" has tried "zh" by now and goes on to "zh-CN"; a spelling without a hyphen, such as
    // "zh_TW", first meets both here.
    if (IsChineseLocale(locale)) {
        for (const std::string_view chinese : {std::string_view("zh-CN"), std::string_view("zh")}) {
            if (const NadesItemTranslation* hit = FindLineupTranslation(item, chinese)) {
                return hit;
            }
        }
    }
    if (const NadesItemTranslation* hit = FindLineupTranslation(item, "en")) {
        return hit;
    }
    // The last resort points into the item's own list, so the result must not be used after that
    // list changes or the item is gone.
    return item.translations.empty() ? nullptr : &item.translations.front();
}

std::string NormalizeThrowTechniqueKey(std::string_view movement) {
    const std::string_view trimmed = TrimWhitespace(movement);
    if (trimmed.empty()) {
        return "standing";
    }
    for (const TechniqueAlias& alias : kTechniqueAliases) {
        // The whole text must match, so "run" does not catch "running". "Running One Step" gives
        // "running_one_step", while "run one step" has no alias and stays its own key.
        if (EqualsIgnoreCase(trimmed, alias.alias)) {
            return std::string(alias.key);
        }
    }
    return std::string(trimmed);
}

// Needs the raw movement text: NormalizeThrowTechniqueKey turns "jump" into "standing", so passing
// the key would lose the jump.
bool IsJumpThrowLineup(std::string_view movement, bool need_jump) noexcept {
    return need_jump || EqualsIgnoreCase(TrimWhitespace(movement), "jump");
}

ThrowButtonLabels GetThrowButtonLabels(std::string_view locale) noexcept {
    return IsChineseLocale(locale) ? kChineseButtons : kEnglishButtons;
}

std::string_view LocalizeMouseButton(std::string_view mouse_button,
                                     std::string_view locale) noexcept {
    const ThrowButtonLabels labels = GetThrowButtonLabels(locale);
    const std::string_view button = TrimWhitespace(mouse_button);
    if (EqualsAnyButtonWord(button, {"right_click", "right-click", "right click", "right"})) {
        return labels.right;
    }
    if (EqualsAnyButtonWord(button,
                            {"both_click", "both-click", "both", "left+right", "both buttons"})) {
        return labels.both;
    }
    if (EqualsAnyButtonWord(button, {"left_click", "left-click", "left click", "left"})) {
        return labels.left;
    }
    // Callers take an empty view as "no button named" and leave out its separator too.
    return {};
}

std::optional<ThrowTechniqueTexts> GetThrowTechniqueTexts(std::string_view key,
                                                          std::string_view locale) noexcept {
    for (const TechniqueRow& row : kTechniqueTexts) {
        // Exact comparison, so pass a key from NormalizeThrowTechniqueKey; "Running" would find
        // nothing.
        if (row.key == key) {
            return IsChineseLocale(locale) ? row.chinese : row.english;
        }
    }
    return std::nullopt;
}

std::string DescribeLineupTechnique(const NadesItem& item, std::string_view locale) {
    const bool chinese = IsChineseLocale(locale);
    // The analysis decides alone: even when its label comes out empty, the movement text is not
    // used instead.
    if (item.throwAnalysis.has_value()) {
        return DescribePublishedTechnique(item, chinese);
    }
    const std::optional<ThrowTechniqueTexts> texts =
        GetThrowTechniqueTexts(NormalizeThrowTechniqueKey(item.movement), locale);
    const std::string_view button = LocalizeMouseButton(item.mouseButton, locale);
    const bool jump = IsJumpThrowLineup(item.movement, item.needJump);

    std::string line;
    // An unknown technique still shows its button, as in "Right click | Custom throw"; without a
    // button the separator goes as well.
    if (!texts.has_value()) {
        line = button;
        if (!button.empty()) {
            line += " | ";
        }
        if (chinese) {
            line += jump ? "自定义跳投" : "自定义投法";
        } else {
            line += jump ? "Custom jump throw" : "Custom throw";
        }
        return line;
    }
    // For "running one step" with button "left" and no jump, this yields "Run one step | Left
    // click | Throw".
    const ThrowButtonLabels labels = GetThrowButtonLabels(locale);
    line = texts->label;
    if (!button.empty()) {
        line += " | ";
        line += button;
    }
    line += " | ";
    line += jump ? labels.jumpThrow : labels.throwLabel;
    return line;
}

std::string DescribeLineupInstruction(const NadesItem& item, std::string_view locale) {
    // Only the one selected translation is considered. If its instruction is blank, the generated
    // text follows, even when another language has an instruction.
    if (const NadesItemTranslation* translation = SelectLineupTranslation(item, locale);
        translation != nullptr && !TrimWhitespace(translation->instruction).empty()) {
        return translation->instruction;
    }
    // Generated instructions come from the movement text, which could contradict the analysis
    // shown in the technique line.
    if (item.throwAnalysis.has_value()) {
        return {};
    }
    const std::string key = NormalizeThrowTechniqueKey(item.movement);
    // "standing" does have a row in the table, so without this test it would yield "Throw in
    // place".
    if (key == "standing" || key == "other") {
        return {};
    }
    const std::optional<ThrowTechniqueTexts> texts = GetThrowTechniqueTexts(key, locale);
    if (!texts.has_value()) {
        return {};
    }
    return std::string(IsJumpThrowLineup(item.movement, item.needJump) ? texts->jumpThrowInstruction
                                                                       : texts->throwInstruction);
}

std::string DescribePublishedTechnique(const NadesItem& item, bool chinese) {
    // Guards the dereference below for direct callers; DescribeLineupTechnique has already tested
    // this.
    if (!item.throwAnalysis.has_value()) {
        return {};
    }
    const NadesItemThrowAnalysis& analysis = *item.throwAnalysis;
    const ThrowTechniqueWords& words = GetThrowTechniqueWords(chinese);
    const PublishedExtraWords& extra = chinese ? kChinesePublishedExtras : kEnglishPublishedExtras;

    PublishedInputs in;
    // The item's movement is used as stored, not normalized, so a value such as "Running" or "run"
    // matches no movement case and leaves posture and motion pattern to decide.
    in.movement = analysis.movement.empty() ? item.movement : analysis.movement;
    in.airAction = analysis.airAction;
    in.posture = analysis.posture;
    in.motionPattern = analysis.motionPattern;
    in.runupPattern = analysis.runupPattern;
    in.runupConfidence = analysis.runupConfidence;
    in.needJump = item.needJump;
    // An explicit answer wins, even a false one beside a "fall" air action. Otherwise one of the
    // three named air actions counts as knowing; needJump itself still comes from the item.
    in.jumpKnown =
        analysis.needJumpKnown.has_value()
            ? *analysis.needJumpKnown
            : (in.airAction == "jump" || in.airAction == "grounded" || in.airAction == "fall");
    const std::string_view mouse =
        analysis.mouseButton.empty() ? std::string_view(item.mouseButton) : analysis.mouseButton;

    // Exact match again, for the item's own button too: "left_click" gives index 3 and no button
    // text.
    const std::size_t button_index = TechniqueWordIndex(kTechniqueButtons, mouse);
    std::string text;
    if (button_index < kTechniqueButtons.size()) {
        text = words.buttons[button_index];
    }
    const std::string movement = DescribeAnalysedMovement(in, words, extra);
    // The separator needs both parts, as in "Left click · One-step run jump throw".
    if (!text.empty() && !movement.empty()) {
        text += " · ";
    }
    text += movement;
    return text;
}

}  // namespace vorelix::nades
