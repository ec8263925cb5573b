// Any bytes as a ".devbot" chat line. No crash; the split of the line (C white space trimmed,
// one '!', '.' or '/' dropped, at most four words) is the one written the long way here, and its
// words lie in the line. The line is the command, and names the same sub-command, in upper case
// too; a line of fewer than two words, or whose second word is none of the sub-command words,
// asks for the usage. Every word, and the whole line, read as a count gives a value exactly when
// it is made of digits only and writes a number from 1 to 2^64 - 1, and then that number.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dev/kit/devbot_command.h"
#include "fuzz/commands/chat_word_checks.h"
#include "runtime/text_trim.h"

namespace {

namespace d = vorelix::dev;

constexpr std::size_t kDevbotFuzzMaxWords = 4;
constexpr std::string_view kDevbotFuzzLargestCount = "18446744073709551615";
constexpr std::array<std::string_view, 6> kDevbotFuzzSubWords = {"status", "sub",        "state",
                                                                 "add",    "respawnall", "respawn"};

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckCount(std::string_view word) {
    const std::optional<std::uint64_t> count = d::ParseDevbotCount(word);
    bool digits = !word.empty();
    for (const char c : word) {
        digits = digits && c >= '0' && c <= '9';
    }
    std::string_view significant = word;
    while (!significant.empty() && significant.front() == '0') {
        significant.remove_prefix(1);
    }
    const bool fits = significant.size() < kDevbotFuzzLargestCount.size() ||
                      (significant.size() == kDevbotFuzzLargestCount.size() &&
                       significant <= kDevbotFuzzLargestCount);
    const bool expected = digits && !significant.empty() && fits;
    Check(count.has_value() == expected);
    if (count) {
        Check(*count >= 1 && std::to_string(*count) == significant);
    }
}

bool IsSubWord(std::string_view word) {
    for (const std::string_view sub : kDevbotFuzzSubWords) {
        if (vorelix::runtime::EqualsIgnoreCase(word, sub)) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    const std::vector<std::string_view> words =
        vorelix::fuzz::ReferenceChatWords(line, kDevbotFuzzMaxWords);
    const d::DevbotTokens tokens = d::SplitDevbotCommand(line);
    Check(tokens.count == words.size());
    for (std::size_t i = 0; i < tokens.count; ++i) {
        Check(tokens.tokens[i] == words[i] && !tokens.tokens[i].empty() &&
              vorelix::fuzz::LiesIn(tokens.tokens[i], line));
    }
    const bool command = d::IsDevbotCommand(tokens);
    Check(command == (!words.empty() && (vorelix::runtime::EqualsIgnoreCase(words[0], "devbot") ||
                                         vorelix::runtime::EqualsIgnoreCase(words[0], "dbp"))));

    const d::DevbotSubCommand sub = d::ClassifyDevbotSubCommand(tokens);
    Check((sub == d::DevbotSubCommand::kUsage) == (words.size() < 2 || !IsSubWord(words[1])));

    const std::string upper = vorelix::fuzz::AsciiUpper(line);
    const d::DevbotTokens upper_tokens = d::SplitDevbotCommand(upper);
    Check(upper_tokens.count == tokens.count);
    Check(d::IsDevbotCommand(upper_tokens) == command);
    Check(d::ClassifyDevbotSubCommand(upper_tokens) == sub);

    for (std::size_t i = 0; i < tokens.count; ++i) {
        CheckCount(tokens.tokens[i]);
    }
    CheckCount(line);
    return 0;
}
