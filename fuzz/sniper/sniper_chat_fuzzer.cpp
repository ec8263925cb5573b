// Any bytes as a Sniper chat line. No crash; the line is the module's exactly when its first
// word, split the long way (blanks trimmed, one '.', '!' or '/' dropped, up to the next blank), is
// one of the ten command words in any ASCII case; the classification agrees with that, its words
// lie inside the line and are the split's, a weapon is one of the two rifles, the prefix flag is
// the line's first byte after blanks, and the same line in upper case asks for the same. Every
// word read as the difficulty (and as a number of the first byte's bound) lies in its bound and
// is written as that number.
//
// The first byte is the bound of the numbers; the rest is the line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/chat_command_tokens.h"
#include "fuzz/commands/chat_word_checks.h"
#include "runtime/text_trim.h"
#include "sniper/sniper_chat_command.h"
#include "training/drills/bounded_index.h"

namespace {

namespace s = vorelix::sniper;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckNumber(std::string_view word, std::uint64_t maximum) {
    const std::optional<std::uint64_t> value = vorelix::training::ParseBoundedIndex(word, maximum);
    if (!value) {
        return;
    }
    Check(*value <= maximum &&
          vorelix::fuzz::WritesNumber(word, static_cast<std::int64_t>(*value)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint64_t maximum = data[0];
    const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);

    bool prefixed = false;
    const std::vector<std::string_view> words =
        vorelix::fuzz::ReferenceChatWords(line, vorelix::commands::kMaxChatCommandTokens, prefixed);
    bool command = false;
    if (!words.empty()) {
        for (const std::string_view name : s::kSniperChatCommandWords) {
            command = command || vorelix::runtime::EqualsIgnoreCase(words[0], name);
        }
    }
    Check(s::IsSniperChatCommand(line) == command);

    const s::SniperChatRequest request = s::ClassifySniperChatLine(line);
    Check((request.action != s::SniperChatAction::kNone) == command);
    Check(vorelix::fuzz::LiesIn(request.subcommand, line) &&
          vorelix::fuzz::LiesIn(request.argument, line));
    if (command) {
        Check(request.prefixed == prefixed);
        const bool shortcut = !vorelix::runtime::EqualsIgnoreCase(words[0], "sniper") &&
                              !vorelix::runtime::EqualsIgnoreCase(words[0], "css_sniper");
        if (shortcut) {
            Check(request.subcommand.data() == words[0].data() && !request.hasArgument);
        } else if (words.size() < 2) {
            Check(request.action == s::SniperChatAction::kMenu && request.subcommand.empty());
        } else {
            Check(request.subcommand.data() == words[1].data() &&
                  request.subcommand.size() == words[1].size());
            Check(request.hasArgument == (words.size() > 2));
            Check(!request.hasArgument || (request.argument.data() == words[2].data() &&
                                           request.argument.size() == words[2].size()));
        }
    } else {
        Check(request.subcommand.empty() && request.argument.empty() && !request.hasArgument);
    }
    Check((request.action == s::SniperChatAction::kWeapon) ==
          (request.weapon == s::kSniperAwpClass || request.weapon == s::kSniperSsgClass));
    Check(!s::SniperChatRequestChangesSession(request) || command);

    const std::string upper = vorelix::fuzz::AsciiUpper(line);
    Check(s::ClassifySniperChatLine(upper).action == request.action);

    for (const std::string_view word : words) {
        CheckNumber(word, 3);
        CheckNumber(word, maximum);
    }
    CheckNumber(line, maximum);
    return 0;
}
