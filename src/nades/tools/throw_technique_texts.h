#pragma once
// The technique texts of a lineup, as the lineup entry HUD shows them: a technique line ("Run one
// step | Left click | Throw") and an instruction line ("Run one step, then throw"), in English,
// or in Chinese for a Chinese locale (IsChineseLocale: trimmed, two or more bytes beginning "zh"
// in any case); every other locale, the empty one included, gets English. Chinese texts are
// UTF-8.
//
// A lineup's free movement text is read as a technique key: "standing", "w", "running",
// "running_one_step", "running_two_steps", "walking", "walking_one_step", "walking_two_steps",
// "crouching" or "other", each with its aliases (any case); any other text is its own key.
// "other" and the keys of no alias have no texts. A lineup with a published throw analysis is
// described by that analysis instead, in the analysis's exact, case-sensitive words.
//
// Pure functions over the item and the locale; any thread. Texts returned as views are constants.
// Nothing throws but the allocation of a returned line (std::bad_alloc).

#include <optional>
#include <string>
#include <string_view>

namespace vorelix::nades {

struct NadesItem;
struct NadesItemTranslation;

// The mouse-button and throw words of one language.
struct ThrowButtonLabels {
    std::string_view left;
    std::string_view right;
    std::string_view both;
    // The plain throw ("Throw"); named so because `throw` is a keyword.
    std::string_view throwLabel;
    std::string_view jumpThrow;

    bool operator==(const ThrowButtonLabels&) const = default;
};

// The texts of one technique key in one language.
struct ThrowTechniqueTexts {
    std::string_view label;
    std::string_view throwInstruction;
    std::string_view jumpThrowInstruction;

    bool operator==(const ThrowTechniqueTexts&) const = default;
};

// The translation of a lineup's texts: the first found (FindLineupTranslation) of `locale`; its
// part before the first '-' ("pt-br" tries "pt"); for a Chinese locale "zh-CN", then "zh"; "en";
// else the item's first entry. Null when the item has no translations.
const NadesItemTranslation* SelectLineupTranslation(const NadesItem& item,
                                                    std::string_view locale) noexcept;

// The technique key of a movement text, trimmed of white space: "standing" for an empty text,
// the key of the first alias it equals ignoring case, else the trimmed text as it is.
std::string NormalizeThrowTechniqueKey(std::string_view movement);

// True when the lineup needs a jump, or its trimmed movement text is "jump" in any case.
bool IsJumpThrowLineup(std::string_view movement, bool need_jump) noexcept;

// The button and throw words of the locale's language.
ThrowButtonLabels GetThrowButtonLabels(std::string_view locale) noexcept;

// The label of a mouse-button text, trimmed and in any case: "right_click", "right-click",
// "right click", "right"; "both_click", "both-click", "both", "left+right", "both buttons";
// "left_click", "left-click", "left click", "left". Empty for any other text.
std::string_view LocalizeMouseButton(std::string_view mouse_button,
                                     std::string_view locale) noexcept;

// The texts of a technique key (compared exactly) in the locale's language; none for "other" and
// for a key outside the table.
std::optional<ThrowTechniqueTexts> GetThrowTechniqueTexts(std::string_view key,
                                                          std::string_view locale) noexcept;

// The technique line. With a published analysis, DescribePublishedTechnique. Otherwise the key's
// label, then " | " and the button label when the lineup names a button, then " | " and the jump
// throw or throw word ("Standing | Jump throw"); for a key without texts the button and " | "
// when there is one, then "Custom jump throw" or "Custom throw".
std::string DescribeLineupTechnique(const NadesItem& item, std::string_view locale);

// The instruction line: the selected translation's instruction when it is not blank (as stored);
// otherwise empty for a lineup with a published analysis and for the keys "standing" and
// "other", else the key's jump-throw or throw instruction (empty for a key without texts).
std::string DescribeLineupInstruction(const NadesItem& item, std::string_view locale);

// The label of the lineup's published throw analysis, in Chinese when `chinese`: the button text
// ("Left click", "Right click", "Both buttons" for the analysis's "left", "right", "both"), then
// " · " when both are present, then the movement text ("One-step run jump throw", "Throw while
// falling", ...). Empty when the lineup has no analysis or neither text applies.
std::string DescribePublishedTechnique(const NadesItem& item, bool chinese);

}  // namespace vorelix::nades
