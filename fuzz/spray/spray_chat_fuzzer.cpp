// Any bytes as a Spray chat line. No crash; the split of the line (blanks trimmed, one '.', '!'
// or '/' dropped, at most eight words) is the one written the long way here, its words lie in
// the line, and the line is the Spray command exactly when its first word is "spray" or
// "css_spray" in any ASCII case, in upper case too. Every word read as the difficulty lies in
// 0..3 and writes that number. Every word, and the whole line, as a map name: the normalized
// name is at most three bytes longer than the name trimmed, has no blank at either end and no
// upper-case letter, is empty only for a name of blanks, is itself again when normalized, keeps
// its '/' or has a two-letter prefix and '_', and is the Nades form when the name holds no blank
// but spaces; its display name is never empty, "Unknown" for a name of blanks, is the display
// name of the normalized name, and is no longer than the normalized name or a listed map's
// display name.

#include <algorithm>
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
#include "training/drills/bounded_index.h"
#include "training/drills/map_names.h"

namespace {

namespace t = vorelix::training;

constexpr std::size_t kSprayFuzzLongestListedName = 8;  // "Overpass"

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool IsSprayWord(std::string_view word) {
    return vorelix::runtime::EqualsIgnoreCase(word, "spray") ||
           vorelix::runtime::EqualsIgnoreCase(word, "css_spray");
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void CheckMapName(std::string_view name) {
    std::string_view trimmed = name;
    while (!trimmed.empty() && vorelix::fuzz::IsChatBlank(trimmed.front())) {
        trimmed.remove_prefix(1);
    }
    while (!trimmed.empty() && vorelix::fuzz::IsChatBlank(trimmed.back())) {
        trimmed.remove_suffix(1);
    }
    const std::string normalized = t::NormalizeSprayMapName(name);
    Check(normalized.size() <= trimmed.size() + 3);
    Check(normalized.empty() == trimmed.empty());
    Check(normalized.empty() || (!vorelix::fuzz::IsChatBlank(normalized.front()) &&
                                 !vorelix::fuzz::IsChatBlank(normalized.back())));
    Check(std::none_of(normalized.begin(), normalized.end(),
                       [](char c) { return c >= 'A' && c <= 'Z'; }));
    Check(t::NormalizeSprayMapName(normalized) == normalized);
    Check(normalized.empty() || normalized.find('/') != std::string::npos ||
          (normalized.size() >= 4 && IsLetter(normalized[0]) && IsLetter(normalized[1]) &&
           normalized[2] == '_'));
    const bool spaces_only = std::none_of(
        name.begin(), name.end(), [](char c) { return c != ' ' && vorelix::fuzz::IsChatBlank(c); });
    if (spaces_only) {
        Check(t::NormalizeNadesMapName(name) == normalized);
        Check(t::GetMapDisplayName(name) == t::SprayMapDisplayName(name));
    }

    const std::string display = t::SprayMapDisplayName(name);
    Check(!display.empty());
    Check(display == t::SprayMapDisplayName(normalized));
    Check(display.size() <= std::max(normalized.size(), kSprayFuzzLongestListedName));
    if (trimmed.empty()) {
        Check(display == "Unknown");
    }
}

void CheckNumber(std::string_view word) {
    const std::optional<std::uint64_t> value = t::ParseBoundedIndex(word, 3);
    if (!value) {
        return;
    }
    Check(*value <= 3 && vorelix::fuzz::WritesNumber(word, static_cast<std::int64_t>(*value)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    const std::vector<std::string_view> words =
        vorelix::fuzz::ReferenceChatWords(line, vorelix::commands::kMaxChatCommandTokens);
    const vorelix::commands::ChatCommandTokens tokens =
        vorelix::commands::ParseChatCommandTokens(line);
    Check(tokens.count == words.size());
    for (std::size_t i = 0; i < tokens.count; ++i) {
        Check(tokens.tokens[i] == words[i] && vorelix::fuzz::LiesIn(tokens.tokens[i], line));
    }
    const bool command = tokens.count > 0 && IsSprayWord(tokens.tokens[0]);
    Check(vorelix::commands::FirstChatCommandToken(line) ==
          (words.empty() ? std::string_view() : words[0]));

    const std::string upper = vorelix::fuzz::AsciiUpper(line);
    const vorelix::commands::ChatCommandTokens upper_tokens =
        vorelix::commands::ParseChatCommandTokens(upper);
    Check(upper_tokens.count == tokens.count);
    Check((upper_tokens.count > 0 && IsSprayWord(upper_tokens.tokens[0])) == command);

    for (std::size_t i = 0; i < tokens.count; ++i) {
        CheckNumber(tokens.tokens[i]);
        CheckMapName(tokens.tokens[i]);
    }
    CheckMapName(line);
    return 0;
}
