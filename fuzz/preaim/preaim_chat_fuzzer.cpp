// Any bytes as a ".prefire" chat line. No crash; the split gives at most eight words, each
// non-empty, free of spaces, inside the line and after the one before, the same words as a split
// written the long way; the command matches exactly when that split's first word is an alias
// directly after the prefix; a number lies in its bounds and is written as one; a bot weapon
// choice is a row of the table (0..18) and on/off a word of their lists, both the same in upper
// case; a resolved map passes the map-name check and is the rule's name, a refused one answers
// the one sentence.
//
// The first byte chooses the bounds of the numbers; the rest is the line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/commands/chat_word_checks.h"
#include "preaim/preaim_chat.h"
#include "runtime/map_name.h"
#include "runtime/text_trim.h"

namespace {

namespace p = vorelix::preaim;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool Inside(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// The split written the long way: spaces, one prefix, then words between spaces.
std::vector<std::string_view> ReferenceWords(std::string_view line, bool& word_after_prefix) {
    std::size_t at = line.find_first_not_of(' ');
    if (at == std::string_view::npos) {
        at = line.size();
    }
    if (at < line.size() && (line[at] == '!' || line[at] == '.' || line[at] == '/')) {
        ++at;
    }
    word_after_prefix = at < line.size() && line[at] != ' ';
    std::vector<std::string_view> words;
    while (words.size() < p::ChatArguments::kMaxWords) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos) {
            break;
        }
        const std::size_t end = line.find(' ', at);
        words.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
        at = end == std::string_view::npos ? line.size() : end;
    }
    return words;
}

void CheckNumber(std::string_view word, std::int64_t min, std::int64_t max) {
    const auto value = p::ParseIntegerInRange(word, min, max);
    if (!value) {
        return;
    }
    Check(*value >= min && *value <= max && vorelix::fuzz::WritesNumber(word, *value));
}

void CheckWord(std::string_view word, std::int64_t min, std::int64_t max) {
    CheckNumber(word, min, max);
    const auto weapon = p::ParseBotWeaponChoice(word);
    Check(!weapon || *weapon <= 18);
    Check(p::ParseBotWeaponChoice(vorelix::fuzz::AsciiUpper(word)) == weapon);
    const auto on_off = p::ParseOnOff(word);
    Check(p::ParseOnOff(vorelix::fuzz::AsciiUpper(word)) == on_off);
    if (on_off) {
        constexpr std::array<std::string_view, 8> kWords = {"on",  "1", "true",  "yes",
                                                            "off", "0", "false", "no"};
        bool listed = false;
        for (std::size_t i = 0; i < kWords.size(); ++i) {
            if (vorelix::runtime::EqualsIgnoreCase(word, kWords[i])) {
                listed = true;
                Check(*on_off == (i < 4));
            }
        }
        Check(listed);
    }
    std::string map = "stale";
    std::string error = "stale";
    if (p::ResolvePreAimMapName(word, map, error)) {
        Check(error.empty() && vorelix::runtime::IsValidMapName(map) &&
              map == p::ApplyPreAimMapRule(word));
    } else {
        Check(map.empty() && error == p::kPreAimMapNameInvalid);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // Bounds: the route range, a small signed one or the whole of 64 bits.
    constexpr std::int64_t kLow = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kHigh = std::numeric_limits<std::int64_t>::max();
    const std::array<std::array<std::int64_t, 2>, 3> kBounds = {
        {{1, 4096}, {-5, 5}, {kLow, kHigh}}};
    const auto& bounds = kBounds[data[0] % kBounds.size()];
    const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);

    const p::ChatArguments arguments = p::SplitChatArguments(line);
    bool word_after_prefix = false;
    const std::vector<std::string_view> expected = ReferenceWords(line, word_after_prefix);
    Check(arguments.count <= p::ChatArguments::kMaxWords && arguments.count == expected.size());
    for (std::size_t i = 0; i < arguments.count; ++i) {
        const std::string_view word = arguments.words[i];
        Check(!word.empty() && word.find(' ') == std::string_view::npos && Inside(word, line) &&
              word.data() == expected[i].data() && word.size() == expected[i].size());
        Check(i == 0 || word.data() > arguments.words[i - 1].data());
        Check(arguments.Word(i) == word);
        CheckWord(word, bounds[0], bounds[1]);
    }
    Check(arguments.Word(arguments.count).empty());

    bool alias = false;
    if (word_after_prefix && arguments.count > 0) {
        for (const std::string_view name : p::kPreAimModuleAliases) {
            alias = alias || vorelix::runtime::EqualsIgnoreCase(arguments.words[0], name);
        }
    }
    Check(p::MatchPreAimModuleAlias(line) == alias);
    Check(p::MatchPreAimModuleAlias(vorelix::fuzz::AsciiUpper(line)) == alias);

    // The whole line as one word, spaces and all.
    CheckWord(line, bounds[0], bounds[1]);
    return 0;
}
