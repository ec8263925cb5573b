#pragma once
// The words of a ".prefire" chat line and the parsers of its sub-commands: which lines are the
// Prefire command (".prefire", "!pf", "/preaim" or the bare word), the line split into at most
// 8 words, whole decimal numbers in a range, bot weapon choices, on/off words and the map name
// a player types. Word comparisons fold ASCII letters only (runtime::EqualsIgnoreCase).
//
// Pure functions of their arguments; any thread. The views of ChatArguments point into the
// text they were split from and live as long as it does.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorelix::preaim {

// Word 0 is the command word itself, word 1 the sub-command, the rest its arguments.
struct ChatArguments {
    static constexpr std::size_t kMaxWords = 8;

    std::array<std::string_view, kMaxWords> words{};
    std::size_t count = 0;

    // Word `index`, or an empty view when the line has fewer words.
    std::string_view Word(std::size_t index) const noexcept {
        return index < count ? words[index] : std::string_view();
    }
};

// The command words, matched ignoring ASCII case.
inline constexpr std::array<std::string_view, 5> kPreAimModuleAliases = {
    "pf", "preaim", "prefire", "css_prefire", "vorelix_preaim_session"};

// Leading spaces and one '!', '.' or '/' skipped, the first word (up to the next space or the
// end) is one of kPreAimModuleAliases. The prefix is optional: "prefire" matches like
// ".prefire"; an empty line and a line that is only the prefix do not.
bool MatchPreAimModuleAlias(std::string_view text) noexcept;

// Leading spaces and one '!', '.' or '/' skipped, the words between spaces, at most
// ChatArguments::kMaxWords; the words after the eighth are ignored.
ChatArguments SplitChatArguments(std::string_view text) noexcept;

// The whole text as a decimal signed 64-bit number (an optional leading '-', no '+', no
// spaces, no overflow) with min <= value <= max; none otherwise.
std::optional<std::int64_t> ParseIntegerInRange(std::string_view text, std::int64_t min,
                                                std::int64_t max) noexcept;

// Longest normalised weapon text ParseBotWeaponChoice compares.
inline constexpr std::size_t kPreAimBotWeaponTextLimit = 64;

// A bot weapon choice of PreAimBotWeaponTable: "random" (any case) is 0; a whole decimal
// number 0..18 is that row; otherwise the text with a leading "weapon_" (any case) removed,
// then spaces, '-' and '_' dropped and ASCII letters lowered (at most 64 characters left) equals
// the weapon class of a row with its "weapon_" and every '_' removed: the first such row. So
// ak-47, AK47 and weapon_ak47 are row 2, m4a1 row 8, m4a1_silencer row 9, "Galil AR" row 7
// (galilar); "M4A4", "SG 553" and "PP Bison" name no class and give none.
std::optional<std::uint64_t> ParseBotWeaponChoice(std::string_view text) noexcept;

// "on", "1", "true", "yes" give true; "off", "0", "false", "no" give false (whole word, any
// case); anything else none.
std::optional<bool> ParseOnOff(std::string_view text) noexcept;

// The answer to a map name no map can have.
inline constexpr std::string_view kPreAimMapNameInvalid = "Prefire map name is invalid.";

// The map a player means by `typed`: ASCII letters lowered and, when the name has no '/' and its
// third character is not '_' (or it is shorter than 3), "de_" in front: mirage is de_mirage,
// cs_office and any name with a '/' stay as typed (lowered). Nothing is trimmed. Throws only
// std::bad_alloc.
std::string ApplyPreAimMapRule(std::string_view typed);

// ApplyPreAimMapRule of `typed` into `map` when the result passes runtime::IsValidMapName;
// otherwise false with kPreAimMapNameInvalid in `error` and `map` empty. `error` is cleared on
// success. Never throws (running out of memory also answers kPreAimMapNameInvalid).
bool ResolvePreAimMapName(std::string_view typed, std::string& map, std::string& error) noexcept;

}  // namespace vorelix::preaim
