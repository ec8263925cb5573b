/*
 * Reads typed chat text into values: a module alias, separate words, integers, switches, a bot
 * weapon row or a map name. The parsers answer none for text they cannot read as a whole, which
 * callers can tell apart from a valid 0 or false. Weapon text is normalised into a fixed buffer
 * and compared with the table rows, while the map functions build a new string and check it before
 * handing it over.
 */
#include "preaim/preaim_chat.h"

#include <algorithm>
#include <array>
#include <limits>

#include "preaim/preaim_bot_weapon_table.h"
#include "runtime/assign_error.h"
#include "runtime/map_name.h"
#include "runtime/text_trim.h"

namespace vorelix::preaim {
namespace {

constexpr bool IsChatPrefix(char c) noexcept {
    return c == '!' || c == '.' || c == '/';
}

// The text after its leading spaces and one prefix character.
constexpr std::string_view SkipSpacesAndPrefix(std::string_view text) noexcept {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    // Only one prefix goes, and spaces after it stay. For "! word" the alias match therefore sees
    // an empty first word, while the splitter skips the space and finds "word".
    if (at < text.size() && IsChatPrefix(text[at])) {
        ++at;
    }
    return text.substr(at);
}

constexpr std::string_view kWeaponClassPrefix = "weapon_";

// Appends `text` without spaces, '-' and '_', letters lowered; false when that passes `limit`.
template <std::size_t N>
bool AppendNormalizedWeapon(std::string_view text, std::array<char, N>& out,
                            std::size_t& length) noexcept {
    for (const char c : text) {
        if (c == ' ' || c == '-' || c == '_') {
            continue;
        }
        // Checked before the write, so the buffer cannot overrun. Skipped characters do not count
        // towards the limit.
        if (length == N) {
            return false;
        }
        out[length++] = runtime::AsciiLower(c);
    }
    return true;
}

// The weapon class of a table row with its "weapon_" and every '_' removed, compared with
// `normalized`.
bool RowClassEquals(std::string_view weapon_class, std::string_view normalized) noexcept {
    if (weapon_class.starts_with(kWeaponClassPrefix)) {
        weapon_class.remove_prefix(kWeaponClassPrefix.size());
    }
    std::size_t at = 0;
    for (const char c : weapon_class) {
        if (c == '_') {
            continue;
        }
        // The row's letters are compared as they stand against lowered text, so table classes must
        // be in lower case. The size test comes first to keep the index inside `normalized`.
        if (at == normalized.size() || normalized[at] != c) {
            return false;
        }
        ++at;
    }
    // Both texts must end together: "m4a1" matches row 8 and not row 9, whose class reduces to
    // "m4a1silencer".
    return at == normalized.size();
}

}  // namespace

bool MatchPreAimModuleAlias(std::string_view text) noexcept {
    const std::string_view rest = SkipSpacesAndPrefix(text);
    const std::string_view word = rest.substr(0, rest.find(' '));
    if (word.empty()) {
        return false;
    }
    for (const std::string_view alias : kPreAimModuleAliases) {
        if (runtime::EqualsIgnoreCase(word, alias)) {
            return true;
        }
    }
    return false;
}

ChatArguments SplitChatArguments(std::string_view text) noexcept {
    ChatArguments arguments;
    const std::string_view rest = SkipSpacesAndPrefix(text);
    std::size_t at = 0;
    // Words beyond kMaxWords are dropped without a sign to the caller.
    while (arguments.count < ChatArguments::kMaxWords) {
        while (at < rest.size() && rest[at] == ' ') {
            ++at;
        }
        if (at == rest.size()) {
            break;
        }
        // The last word has no space after it; find then gives npos, which min brings down to the
        // text's end so that the next round stops.
        const std::size_t end = std::min(rest.find(' ', at), rest.size());
        arguments.words[arguments.count++] = rest.substr(at, end - at);
        at = end;
    }
    return arguments;
}

std::optional<std::int64_t> ParseIntegerInRange(std::string_view text, std::int64_t min,
                                                std::int64_t max) noexcept {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // The magnitude in unsigned arithmetic: a negative number may reach 2^63.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the product cannot wrap. For a positive number at magnitude
        // 922337203685477580, a next digit of 7 reaches the limit exactly and passes, while 8
        // lowers the quotient to ...579 and is refused.
        if (magnitude > (limit - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    std::int64_t value = 0;
    if (!negative) {
        value = static_cast<std::int64_t>(magnitude);
    } else if (magnitude == limit) {
        // 2^63 has no positive int64 counterpart, so negating it as below would overflow; the
        // minimum is given directly.
        value = std::numeric_limits<std::int64_t>::min();
    } else {
        value = -static_cast<std::int64_t>(magnitude);
    }
    if (value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint64_t> ParseBotWeaponChoice(std::string_view text) noexcept {
    if (runtime::EqualsIgnoreCase(text, "random")) {
        return 0;
    }
    // Numbers come before names, and "0" gives the same choice as "random". A number outside 0..18
    // is not refused here but goes on to the name comparison.
    if (const auto number = ParseIntegerInRange(text, 0, PreAimBotWeaponTable::kRowCount)) {
        return static_cast<std::uint64_t>(*number);
    }
    // A class name may be typed whole: its "weapon_" goes as it goes from the rows.
    if (runtime::EqualsIgnoreCase(text.substr(0, kWeaponClassPrefix.size()), kWeaponClassPrefix)) {
        text.remove_prefix(kWeaponClassPrefix.size());
    }
    std::array<char, kPreAimBotWeaponTextLimit> buffer{};
    std::size_t length = 0;
    // An empty text or a bare "weapon_" leaves length 0 and is refused. "Weapon_AK-47" becomes
    // "ak47" and gives row 2.
    if (!AppendNormalizedWeapon(text, buffer, length) || length == 0) {
        return std::nullopt;
    }
    const std::string_view normalized(buffer.data(), length);
    for (std::size_t row = 0; row < PreAimBotWeaponTable::kRows.size(); ++row) {
        if (RowClassEquals(PreAimBotWeaponTable::kRows[row].weaponClass, normalized)) {
            return row + 1;
        }
    }
    return std::nullopt;
}

std::optional<bool> ParseOnOff(std::string_view text) noexcept {
    constexpr std::array<std::string_view, 4> kOn = {"on", "1", "true", "yes"};
    constexpr std::array<std::string_view, 4> kOff = {"off", "0", "false", "no"};
    for (const std::string_view word : kOn) {
        if (runtime::EqualsIgnoreCase(text, word)) {
            return true;
        }
    }
    for (const std::string_view word : kOff) {
        if (runtime::EqualsIgnoreCase(text, word)) {
            return false;
        }
    }
    return std::nullopt;
}

std::string ApplyPreAimMapRule(std::string_view typed) {
    std::string map;
    // "dust2" becomes "de_dust2"; "CS_Office" has '_' as its third character and is only lowered,
    // as is text with a '/'. The size test guards the index.
    const bool prefixed =
        typed.find('/') == std::string_view::npos && (typed.size() < 3 || typed[2] != '_');
    map.reserve(typed.size() + (prefixed ? 3 : 0));
    if (prefixed) {
        map.append("de_");
    }
    for (const char c : typed) {
        map.push_back(runtime::AsciiLower(c));
    }
    return map;
}

bool ResolvePreAimMapName(std::string_view typed, std::string& map, std::string& error) noexcept {
    // Both outputs are cleared before `typed` is read, so `typed` must not view either of them.
    map.clear();
    error.clear();
    try {
        std::string resolved = ApplyPreAimMapRule(typed);
        if (runtime::IsValidMapName(resolved)) {
            // `map` receives the name only after it proved valid; on failure it stays empty. An
            // exception while building the name also ends in the invalid-name text, since nothing
            // may leave this noexcept function.
            map.swap(resolved);
            return true;
        }
    } catch (...) {
    }
    runtime::AssignErrorView(error, kPreAimMapNameInvalid);
    return false;
}

}  // namespace vorelix::preaim
