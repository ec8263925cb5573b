#pragma once
// The words both technique labels of an analysed throw are built from, in English and in Chinese
// (UTF-8): the label of a lineup's published analysis (DescribePublishedTechnique) and the label
// of a live throw's debug readout (DescribeThrowTechnique). Each label has its own rule and its
// own extra words; the words below read the same in both.
//
// Constants only; any thread.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace vorelix::nades {

// The run-up patterns and the attack buttons of an analysis, in the order of the word arrays
// below.
inline constexpr std::array<std::string_view, 3> kTechniqueRunupPatterns = {"one-step", "two-step",
                                                                            "continuous"};
inline constexpr std::array<std::string_view, 3> kTechniqueButtons = {"left", "right", "both"};

// The index of `word` in `words`, or words.size() when it is not there (exact bytes).
template <std::size_t N>
constexpr std::size_t TechniqueWordIndex(const std::array<std::string_view, N>& words,
                                         std::string_view word) noexcept {
    return static_cast<std::size_t>(std::find(words.begin(), words.end(), word) - words.begin());
}

struct ThrowTechniqueWords {
    // Whole labels.
    std::string_view fall;
    std::string_view duckAfterJump;
    // Base labels.
    std::string_view wStart;
    std::string_view shiftWStart;
    std::string_view shiftWTap;
    std::string_view forwardTap;
    std::string_view running;
    std::string_view walking;
    std::string_view crouching;
    std::string_view inPlace;
    // Appended to a base label, with no separator.
    std::string_view jumpThrowSuffix;
    std::string_view throwSuffix;
    // By kTechniqueRunupPatterns: the running, then the walking run-ups.
    std::array<std::string_view, 3> runups;
    std::array<std::string_view, 3> walkups;
    // By kTechniqueButtons.
    std::array<std::string_view, 3> buttons;
};

inline constexpr ThrowTechniqueWords kEnglishTechniqueWords = {
    .fall = "Throw while falling",
    .duckAfterJump = "Jump from standing, then crouch and throw",
    .wStart = "W start",
    .shiftWStart = "Shift+W start",
    .shiftWTap = "Shift+W tap",
    .forwardTap = "Forward tap",
    .running = "Running",
    .walking = "Walking",
    .crouching = "Crouching",
    .inPlace = "In place",
    .jumpThrowSuffix = " jump throw",
    .throwSuffix = " throw",
    .runups = {"One-step run", "Two-step run", "Continuous run"},
    .walkups = {"One-step walk", "Two-step walk", "Continuous walk"},
    .buttons = {"Left click", "Right click", "Both buttons"},
};

inline constexpr ThrowTechniqueWords kChineseTechniqueWords = {
    .fall = "掉落中投掷",
    .duckAfterJump = "站立起跳后蹲下投掷",
    .wStart = "W起步",
    .shiftWStart = "Shift+W起步",
    .shiftWTap = "Shift+W点按",
    .forwardTap = "W点按",
    .running = "跑动",
    .walking = "静步",
    .crouching = "蹲下",
    .inPlace = "原地",
    .jumpThrowSuffix = "跳投",
    .throwSuffix = "投掷",
    .runups = {"跑一步", "跑两步", "持续跑动"},
    .walkups = {"静步一步", "静步两步", "持续静步"},
    .buttons = {"左键", "右键", "双键"},
};

constexpr const ThrowTechniqueWords& GetThrowTechniqueWords(bool chinese) noexcept {
    return chinese ? kChineseTechniqueWords : kEnglishTechniqueWords;
}

}  // namespace vorelix::nades
