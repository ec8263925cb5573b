/*
 * Cuts a chat line into words, tells from the first whether the line is a devbot command, and maps
 * the second to a sub-command. Callers split first, then ask IsDevbotCommand, then
 * ClassifyDevbotSubCommand, which does not look at the first word again. ParseDevbotCount stands
 * apart and reads one word as a number. The words are views, so the line's text must stay alive
 * while they are read.
 */
#include "dev/kit/devbot_command.h"

#include <limits>

#include "runtime/text_trim.h"

namespace vorelix::dev {

DevbotTokens SplitDevbotCommand(std::string_view text) noexcept {
    DevbotTokens result;
    std::string_view rest = runtime::TrimWhitespace(text);
    // One prefix goes, no more: "!!devbot" keeps its second '!' and matches nothing, while "!
    // devbot" still matches because the loop below skips the blank.
    if (!rest.empty() && (rest.front() == '!' || rest.front() == '.' || rest.front() == '/')) {
        rest.remove_prefix(1);
    }
    std::size_t at = 0;
    while (result.count < result.tokens.size()) {
        while (at < rest.size() && runtime::IsTrimmedSpace(rest[at])) {
            ++at;
        }
        if (at == rest.size()) {
            break;
        }
        std::size_t stop = at;
        while (stop < rest.size() && !runtime::IsTrimmedSpace(rest[stop])) {
            ++stop;
        }
        result.tokens[result.count++] = rest.substr(at, stop - at);
        at = stop;
    }
    return result;
}

bool IsDevbotCommand(const DevbotTokens& tokens) noexcept {
    return tokens.count > 0 && (runtime::EqualsIgnoreCase(tokens.tokens[0], "devbot") ||
                                runtime::EqualsIgnoreCase(tokens.tokens[0], "dbp"));
}

DevbotSubCommand ClassifyDevbotSubCommand(const DevbotTokens& tokens) noexcept {
    if (tokens.count < 2) {
        return DevbotSubCommand::kUsage;
    }
    const std::string_view word = tokens.tokens[1];
    const auto is = [word](std::string_view name) { return runtime::EqualsIgnoreCase(word, name); };
    if (is("status")) {
        return DevbotSubCommand::kStatus;
    }
    if (is("sub")) {
        return DevbotSubCommand::kSub;
    }
    if (is("state")) {
        return DevbotSubCommand::kState;
    }
    if (is("add")) {
        return DevbotSubCommand::kAdd;
    }
    if (is("respawnall")) {
        return DevbotSubCommand::kRespawnAll;
    }
    if (is("respawn")) {
        return tokens.count >= 3 && runtime::EqualsIgnoreCase(tokens.tokens[2], "all")
                   ? DevbotSubCommand::kRespawnAll
                   : DevbotSubCommand::kRespawn;
    }
    // "help", "?" and every unknown word.
    return DevbotSubCommand::kUsage;
}

std::optional<std::uint64_t> ParseDevbotCount(std::string_view word) noexcept {
    if (word.empty()) {
        return std::nullopt;
    }
    constexpr std::uint64_t kDevbotCountMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With
        // 1844674407370955161 read so far, a next digit 5 gives the bound 1844674407370955161 and
        // passes; a 6 gives 1844674407370955160 and is refused.
        if (value > (kDevbotCountMax - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    // Zero, however many digits it is written with, counts as no count.
    if (value == 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace vorelix::dev
